// The scene target: the 3D picture at the level's fraction of the window (multisampled when the
// level asks), stretched over the window before the GUIs are drawn.
#pragma once

#include "engine/gl/draw_context.h"

namespace rb {

class Window;

class SceneTarget {
public:
    SceneTarget(DrawContext& ctx, Window& window);
    ~SceneTarget() { release(); }
    SceneTarget(const SceneTarget&) = delete;
    SceneTarget& operator=(const SceneTarget&) = delete;

    // (Re)allocates the target for this frame's size and level (at every level: the window has
    // no depth buffer); the window itself only when the device refuses the target.
    void prepare();
    // Stretches the picture over the window (once a frame; later calls do nothing).
    void resolve();
    // Whether the 3D picture is drawn through the target (false when the device refused it and
    // cameras draw straight into the window).
    bool enabled() const { return fbo_ != 0; }
    // Where cameras that draw to the screen draw.
    RenderTarget screen() const;

private:
    void release();
    DrawContext& ctx_;
    Window& window_;
    Program* program_ = nullptr;
    // With multisampling the cameras draw into msColor_, resolved into color_ at the end.
    GLuint fbo_ = 0, resolveFbo_ = 0, color_ = 0, msColor_ = 0, depth_ = 0;
    int width_ = 0, height_ = 0, samples_ = 0;
    int maxSamples_ = -1;                                   // the device's limit, asked once
    int refusedW_ = 0, refusedH_ = 0, refusedSamples_ = -1; // a scene target the device refused
    bool used_ = false;
};

} // namespace rb
