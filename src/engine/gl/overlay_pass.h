// The overlay: both GUIs (immediate and retained) batched into one vertex stream and drawn over the
// whole window at its own resolution, after the 3D picture is stretched over it.
#pragma once

#include "engine/gl/draw_context.h"
#include "engine/ui/batch2d.h"

namespace rb {

class UiSystem;
class Window;

class OverlayPass {
public:
    OverlayPass(DrawContext& ctx, Window& window, UiSystem* ui);
    ~OverlayPass();
    OverlayPass(const OverlayPass&) = delete;
    OverlayPass& operator=(const OverlayPass&) = delete;

    void draw();

private:
    DrawContext& ctx_;
    Window& window_;
    UiSystem* ui_;
    Batch2D batch_;
    Program* program_ = nullptr;
    GLuint vao_ = 0, vbo_ = 0, ibo_ = 0;
};

} // namespace rb
