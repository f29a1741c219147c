// The OpenGL renderer: draws every enabled camera by depth (sky, lit meshes, terrain, particles,
// skid marks, the sun's shadow map), then both GUIs, then presents; also the Graphics service.
#pragma once

#include "engine/core/system.h"
#include "engine/render/gl_resources.h"
#include "engine/ui/batch2d.h"
#include "platform/particles.h"
#include "platform/render.h"

#include <memory>
#include <string>
#include <vector>

namespace rb {

class EngineCore;
class Window;
class UiSystem;

struct RenderStats {
    int cameras = 0;
    int drawCalls = 0;
    long triangles = 0;
    int terrainChunks = 0;
    int particles = 0;
};

class GlRenderer : public System, public Graphics {
public:
    // `window` holds the GL context (current on this thread); `ui` draws the GUIs (may be null).
    GlRenderer(EngineCore& engine, Window& window, UiSystem* ui);
    ~GlRenderer() override;
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    // -- System --
    void afterUpdate() override;
    void render() override;
    void present() override;
    void sceneWillLoad() override;
    std::string screenshot(const std::string& path) override;
    std::string saveScreenshot(const std::string& path) override { return screenshot(path); }
    bool canScreenshot() const override { return true; }
    bool running() const override;

    // -- Graphics --
    void renderCamera(Camera& camera) override;
    bool renderToCubemap(Camera& camera, const std::shared_ptr<RenderTexture>& cube, int faceMask) override;
    void blit(const std::shared_ptr<Texture>& source, const std::shared_ptr<RenderTexture>& dest, Material* material = nullptr,
              int pass = -1) override;
    void drawViewportQuad(Material& material, int pass, Vec2 uvMin, Vec2 uvMax) override;
    bool readPixels(const std::shared_ptr<RenderTexture>& texture, std::vector<uint8_t>& rgba) override;
    FrameFigures lastFrameFigures() const override { return {lastStats_.cameras, lastStats_.drawCalls, lastStats_.triangles}; }

    // Draws the last frame again into the back buffer and reads it (RGBA8, top row first).
    bool captureScreen(std::vector<uint8_t>& rgba, int& width, int& height);
    // Figures of the last frame's camera renders.
    const RenderStats& stats() const { return lastStats_; }
    GlResources& resources() { return *res_; }

private:
    struct Target {
        GLuint fbo = 0;
        int width = 0, height = 0; // of the whole target, pixels
        bool flip = false;         // cube faces: y-flipped projection
        bool screen = false;
    };
    struct Pass;
    struct DrawItem;
    struct TerrainGpu;
    struct Gathered;

    void fillCapabilities();
    void gather(bool force);
    void renderWithPose(Camera& camera, const Target& target, Vec3 position, Quat rotation, bool cubeFace, bool shadows);
    void renderSky(Pass& pass);
    void drawItems(Pass& pass, std::vector<DrawItem>& items);
    void drawTerrain(Pass& pass, Terrain& terrain, bool shadowPass);
    void drawParticles(Pass& pass, ParticleSystem& ps);
    void updateShadowMap(Camera& camera);
    void drawShadowCasters(const Mat4& lightViewProj, const Vec3& focus, float radius);
    bool bindProgram(Pass& pass, Program& program);
    void bindMaterial(Program& program, const Material& material, const std::shared_ptr<Texture>* mainTex);
    void bindTexture(int unit, GLenum target, GLuint texture);
    void drawOverlay();
    void drawUnitQuad();
    Target screenTarget() const;
    Target textureTarget(const std::shared_ptr<RenderTexture>& t, int face);
    std::shared_ptr<Material> particleMaterial(const std::shared_ptr<Texture>& texture, bool additive);
    std::shared_ptr<RenderTexture> temporary(int w, int h, RenderTexture::Format format);
    TerrainGpu& terrainGpu(Terrain& terrain);

    EngineCore& engine_;
    Window& window_;
    UiSystem* ui_;
    std::unique_ptr<GlResources> res_;
    std::unique_ptr<Gathered> gathered_;
    std::vector<std::unique_ptr<TerrainGpu>> terrains_;
    Batch2D batch_;
    Program* overlayProgram_ = nullptr;
    Program* shadowProgram_ = nullptr;
    Program* resolveProgram_ = nullptr;
    Program* cutoutShadowProgram_ = nullptr;
    GLint cutoutShadowCutoff_ = -1, cutoutShadowAlpha_ = -1;
    GLuint overlayVao_ = 0, overlayVbo_ = 0, overlayIbo_ = 0;
    GLuint quadVao_ = 0, quadVbo_ = 0;         // unit quad 0..1
    GLuint domeVao_ = 0, domeVbo_ = 0, domeIbo_ = 0;
    GLsizei domeIndices_ = 0;
    GLuint streamVao_ = 0, streamVbo_ = 0, streamIbo_ = 0; // particles and viewport quads
    size_t streamQuads_ = 0;
    // The 3D picture at a lower resolution than the window, scaled up before the GUIs are drawn.
    // With multisampling the cameras draw into sceneMsColor_, resolved into sceneColor_ at the end.
    GLuint sceneFbo_ = 0, sceneResolveFbo_ = 0, sceneColor_ = 0, sceneMsColor_ = 0, sceneDepth_ = 0;
    int sceneW_ = 0, sceneH_ = 0, sceneSamples_ = 0;
    int maxSamples_ = -1; // the device's limit, asked once
    int refusedW_ = 0, refusedH_ = 0, refusedSamples_ = -1; // a scene target the device refused
    bool sceneUsed_ = false;
    void prepareSceneTarget();
    void releaseSceneTarget();
    void resolveScene();
    GLuint shadowFbo_ = 0, shadowTex_ = 0;
    int shadowSize_ = 0;
    Mat4 shadowMatrix_{1};
    float shadowBoxSize_ = 1; // metres across the shadow map
    // Whether a sphere overlaps the shadow map's box (seen from the sun).
    bool inShadowBox(Vec3 centre, float radius) const;
    bool shadowsReady_ = false;
    const Camera* shadowCamera_ = nullptr; // the camera the shadow map was fitted to this frame
    float shadowStrength_ = 0;
    bool shadowSoft_ = false;
    uint64_t passStamp_ = 0;
    Program* currentProgram_ = nullptr;
    const Material* currentMaterial_ = nullptr;
    GLuint boundTextures_[16] = {};
    GLenum boundTargets_[16] = {};
    Pass* activePass_ = nullptr; // during post-render callbacks
    std::shared_ptr<Material> skyMaterial_, blitMaterial_, defaultMaterial_;
    std::vector<std::pair<std::pair<const Texture*, bool>, std::shared_ptr<Material>>> particleMaterials_;
    std::vector<std::shared_ptr<RenderTexture>> temporaries_;
    std::vector<GpuVertex> streamScratch_;
    RenderStats stats_, lastStats_;
    uint64_t frames_ = 0;
    uint64_t gatherFrame_ = ~0ull;
};

} // namespace rb
