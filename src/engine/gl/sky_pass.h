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
    struct Dome {
        GLuint vao = 0, vbo = 0, ibo = 0;
        GLsizei indices = 0;
    };
    // The full dome, and a coarser one for pictures of a few dozen pixels (reflection faces),
    // where the full one's vertices and triangles cost more than the pixels it covers.
    Dome dome_, coarseDome_;
    static Dome makeDome(int columns);
};

} // namespace rb
