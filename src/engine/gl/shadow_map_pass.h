// The sun's shadow map: one a frame, fitted to the main camera's view, drawn from the sun with the
// simplest stand-in of every caster (and the terrain). The lit shaders read it through ShadowUniforms.
#pragma once

#include "engine/gl/draw_context.h"

namespace rb {

class TerrainPass;

class ShadowMapPass {
public:
    ShadowMapPass(DrawContext& ctx, TerrainPass& terrain);
    ~ShadowMapPass();
    ShadowMapPass(const ShadowMapPass&) = delete;
    ShadowMapPass& operator=(const ShadowMapPass&) = delete;

    // Forgets last frame's map; call before update().
    void beginFrame() { ctx_.shadow.ready = false; }
    // Draws the map for this camera's view when the sun casts shadows.
    void update(Camera& camera);
    // Whether `camera` receives this frame's shadows.
    bool fittedTo(const Camera& camera) const { return ctx_.shadow.ready && &camera == camera_; }
    GLuint texture() const { return texture_; }
    // The lit programs' variant that reads the map (with four taps when soft).
    int variant() const { return GlResources::kVariantShadows | (ctx_.shadow.soft ? GlResources::kVariantSoft : 0); }

private:
    void drawCasters(const Mat4& lightViewProj, const Vec3& focus);
    DrawContext& ctx_;
    TerrainPass& terrain_;
    Program* program_ = nullptr;
    Program* cutoutProgram_ = nullptr;
    GLint cutoutCutoff_ = -1, cutoutAlpha_ = -1;
    GLuint fbo_ = 0, texture_ = 0;
    const Camera* camera_ = nullptr; // the camera the map was fitted to this frame
};

} // namespace rb
