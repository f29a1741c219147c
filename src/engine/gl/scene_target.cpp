// The lower-resolution 3D picture and its stretch over the window.
#include "engine/gl/scene_target.h"

#include "engine/core/engine_core.h"
#include "engine/gl/window.h"
#include "platform/log.h"

#include <algorithm>
#include <cmath>

namespace rb {

namespace {

// The lower-resolution 3D picture stretched over the window: a full-screen quad from the unit quad.
const char* kResolveVertex = R"(
out vec2 v_uv;
void main() {
    v_uv = a_uv;
    gl_Position = vec4(a_position.xy * 2.0 - 1.0, 0.0, 1.0);
}
)";
const char* kResolveFragment = R"(
in vec2 v_uv;
uniform sampler2D u_texture;
void main() { fragColor = texture(u_texture, v_uv); }
)";

} // namespace

SceneTarget::SceneTarget(DrawContext& ctx, Window& window) : ctx_(ctx), window_(window) {
    program_ = ctx_.res.compile("resolve", kResolveVertex, kResolveFragment);
}

RenderTarget SceneTarget::screen() const {
    RenderTarget t;
    t.screen = true;
    if (used_) {
        t.fbo = fbo_;
        t.width = width_;
        t.height = height_;
    } else window_.drawableSize(t.width, t.height);
    return t;
}

void SceneTarget::prepare() {
    int w, h;
    window_.drawableSize(w, h);
    const QualityPreset& q = ctx_.engine.quality().current();
    const float scale = std::clamp(q.renderScale, 0.25f, 1.0f);
    if (maxSamples_ < 0) {
        GLint most = 0;
        glGetIntegerv(GL_MAX_SAMPLES, &most);
        maxSamples_ = most;
    }
    int samples = std::min(q.msaa, maxSamples_);
    if (samples < 2) samples = 0;
    used_ = false;
    // Drawn through the target even at full size without multisampling: the window has no depth
    // buffer of its own, and a 1:1 copy of the finished picture costs about a millisecond.
    if (w <= 0 || h <= 0) return;
    const int sw = std::max(1, static_cast<int>(std::lround(w * scale))), sh = std::max(1, static_cast<int>(std::lround(h * scale)));
    // A multisampled target the device refused: try it with one sample a pixel.
    if (samples && refusedW_ == sw && refusedH_ == sh && refusedSamples_ == samples) samples = 0;
    if (sw != width_ || sh != height_ || samples != samples_ || !fbo_) {
        if (refusedW_ == sw && refusedH_ == sh && refusedSamples_ == samples) return; // told once
        release();
        // The picture ends in a texture, not a renderbuffer: it is stretched over the window by a
        // textured quad, which a software rasteriser draws faster than a scaled framebuffer blit.
        glGenTextures(1, &color_);
        glBindTexture(GL_TEXTURE_2D, color_);
        // Stored blue-first where the API allows (an unsized format with BGRA data chooses the
        // driver's B8G8R8A8): the layout of the window's own pixels, which Mesa's software
        // rasteriser needs to stretch the picture on its fast path for plain textured rectangles.
        // (A multisampled picture is resolved into it by a blit, which wants the same format as
        // the multisampled buffer: RGBA8 then.)
        if (epoxy_is_desktop_gl() && !samples) glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, sw, sh, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        else glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, sw, sh, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        linearClampSampling();
        glBindTexture(GL_TEXTURE_2D, 0);
        ctx_.forgetTextures();
        glGenFramebuffers(1, &resolveFbo_);
        glBindFramebuffer(GL_FRAMEBUFFER, resolveFbo_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color_, 0);
        // With several samples a pixel the cameras draw into multisampled buffers, resolved into
        // the texture at the end; without, straight into the texture.
        glGenFramebuffers(1, &fbo_);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        if (samples) {
            glGenRenderbuffers(1, &msColor_);
            glBindRenderbuffer(GL_RENDERBUFFER, msColor_);
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, sw, sh);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msColor_);
        } else {
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color_, 0);
        }
        glGenRenderbuffers(1, &depth_);
        glBindRenderbuffer(GL_RENDERBUFFER, depth_);
        if (samples) glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24, sw, sh);
        else glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, sw, sh);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
        const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (!complete) {
            log::warn("graphics: the {}x{} scene target with {} samples is not supported; {}", sw, sh, samples,
                      samples ? "trying it without multisampling" : "drawing straight to the window, without a depth buffer");
            release();
            refusedW_ = sw;
            refusedH_ = sh;
            refusedSamples_ = samples;
            return;
        }
        width_ = sw;
        height_ = sh;
        samples_ = samples;
    }
    used_ = true;
}

void SceneTarget::release() {
    if (fbo_) glDeleteFramebuffers(1, &fbo_);
    if (resolveFbo_) glDeleteFramebuffers(1, &resolveFbo_);
    if (color_) glDeleteTextures(1, &color_);
    if (msColor_) glDeleteRenderbuffers(1, &msColor_);
    if (depth_) glDeleteRenderbuffers(1, &depth_);
    fbo_ = resolveFbo_ = color_ = msColor_ = depth_ = 0;
    width_ = height_ = samples_ = 0;
}

void SceneTarget::resolve() {
    if (!used_) return;
    used_ = false;
    glDisable(GL_SCISSOR_TEST);
    if (samples_) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFbo_);
        glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    int w, h;
    window_.drawableSize(w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, w, h);
    if (!program_ || program_->failed) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, resolveFbo_);
        glBlitFramebuffer(0, 0, width_, height_, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return;
    }
    glUseProgram(program_->id);
    ctx_.currentProgram = program_;
    ctx_.currentMaterial = nullptr;
    ctx_.res.apply({BlendMode::Off, false, false, CullMode::Off}, false);
    ctx_.bindTexture(0, GL_TEXTURE_2D, color_);
    ctx_.drawUnitQuad();
}

} // namespace rb
