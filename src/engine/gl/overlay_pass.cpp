// Both GUIs over the window.
#include "engine/gl/overlay_pass.h"

#include "engine/core/engine_core.h"
#include "engine/gl/window.h"
#include "engine/ui/ui_system.h"

#include <algorithm>

namespace rb {

namespace {

// The constructor compiles one textured, vertex-coloured program and records the vertex layout in
// a vertex array. Each draw() refills the batch from the UI system, uploads it whole and issues
// one indexed call per batch entry, in batch order, so later entries land on top. Positions are in
// screen units with y down, and the vertex shader maps them to clip space: on an 800 by 600 screen
// (400, 150) becomes (0, 0.5).
const char* kOverlayVertex = R"(
uniform vec2 u_screen;
out vec2 v_uv;
out vec4 v_color;
void main() {
    v_uv = a_uv;
    v_color = a_color;
    gl_Position = vec4(a_position.x / u_screen.x * 2.0 - 1.0, 1.0 - a_position.y / u_screen.y * 2.0, 0.0, 1.0);
}
)";
const char* kOverlayFragment = R"(
in vec2 v_uv;
in vec4 v_color;
uniform sampler2D u_texture;
void main() { fragColor = texture(u_texture, v_uv) * v_color; }
)";

} // namespace

OverlayPass::OverlayPass(DrawContext& ctx, Window& window, UiSystem* ui) : ctx_(ctx), window_(window), ui_(ui) {
    program_ = ctx_.res.compile("overlay", kOverlayVertex, kOverlayFragment);
    // Overlay: 2D vertices (x, y, u, v, rgba8).
    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &vbo_);
    glGenBuffers(1, &ibo_);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    // The vertex array remembers this binding, so it has to be made while vao_ is bound.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
    glEnableVertexAttribArray(kAttribPosition);
    glVertexAttribPointer(kAttribPosition, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex2D), reinterpret_cast<void*>(0));
    glEnableVertexAttribArray(kAttribUv);
    glVertexAttribPointer(kAttribUv, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex2D), reinterpret_cast<void*>(8));
    glEnableVertexAttribArray(kAttribColor);
    // Two floats of position and two of uv come first, hence offset 16; normalised, a colour byte
    // of 255 reaches the shader as 1.0.
    glVertexAttribPointer(kAttribColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex2D), reinterpret_cast<void*>(16));
    glBindVertexArray(0);
}

OverlayPass::~OverlayPass() {
    glDeleteVertexArrays(1, &vao_);
    GLuint bufs[] = {vbo_, ibo_};
    glDeleteBuffers(2, bufs);
}

void OverlayPass::draw() {
    batch_.clear();
    if (ui_) ui_->draw(batch_);
    if (batch_.draws().empty() || !program_ || program_->failed) return;
    RenderTarget t;
    window_.drawableSize(t.width, t.height);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, t.width, t.height);
    glDisable(GL_SCISSOR_TEST);
    glUseProgram(program_->id);
    // The program was bound directly, so the context's record is set by hand; with no current
    // material, the next particle draw binds its own again.
    ctx_.currentProgram = program_;
    ctx_.currentMaterial = nullptr;
    ctx_.res.apply({BlendMode::Alpha, false, false, CullMode::Off}, false);
    // Layout uses the engine's screen size while the viewport uses drawable pixels; at least 1
    // keeps the shader from dividing by zero.
    const Screen& s = ctx_.engine.screen();
    for (const UniformInfo& u : program_->materialUniforms)
        if (u.name == "u_screen") glUniform2f(u.location, static_cast<float>(std::max(s.width, 1)), static_cast<float>(std::max(s.height, 1)));
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(batch_.vertices().size() * sizeof(Vertex2D)), batch_.vertices().data(), GL_STREAM_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(batch_.indices().size() * 4), batch_.indices().data(), GL_STREAM_DRAW);
    for (const auto& d : batch_.draws()) {
        if (d.texture) ctx_.res.keepFullColour(*d.texture);
        GLuint tex = d.texture ? ctx_.res.texture(d.texture) : ctx_.res.whiteTexture();
        // Without a usable texture the entry shows its vertex colours alone.
        if (!tex) tex = ctx_.res.whiteTexture();
        ctx_.bindTexture(0, GL_TEXTURE_2D, tex);
        // Indices are 4 bytes each, so firstIndex 6 starts at byte 24.
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(d.indexCount), GL_UNSIGNED_INT,
                       reinterpret_cast<void*>(static_cast<uintptr_t>(d.firstIndex) * 4));
        ++ctx_.stats.drawCalls;
    }
    glBindVertexArray(0);
}

} // namespace rb
