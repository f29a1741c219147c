// The sky: a dome of unit directions drawn with the scene's skybox material (the built-in
// hemisphere when it has none), then the sun's disc; behind everything, depth untouched.
#pragma once

#include "engine/gl/draw_context.h"

namespace rb {

class SkyPass {
public:
    explicit SkyPass(DrawContext& ctx);
    ~SkyPass();
    SkyPass(const SkyPass&) = delete;
    SkyPass& operator=(const SkyPass&) = delete;

    void draw(CameraPass& pass);

private:
    DrawContext& ctx_;
    std::shared_ptr<Material> material_;
    GLuint domeVao_ = 0, domeVbo_ = 0, domeIbo_ = 0;
    GLsizei domeIndices_ = 0;
};

} // namespace rb
