// The OpenGL renderer: draws every enabled camera by depth, then both GUIs, then presents; also the
// Graphics service. A frame is a few named passes (draw_context.h holds what they share):
//   ShadowMapPass  the sun's shadow map, fitted to the main camera      shadow_map_pass.h
//   SceneTarget    the 3D picture at the level's resolution, stretched  scene_target.h
//   ObjectPass     the mesh renderers a camera sees                     object_pass.h
//   TerrainPass    the terrain's chunks and levels of detail            terrain_pass.h
//   ParticlePass   particle systems as streamed quads                   particle_pass.h
//   SkyPass        the sky dome and the sun's disc                      sky_pass.h
//   OverlayPass    both GUIs over the window                            overlay_pass.h
// This header names no GL type: the rest of the engine sees the renderer, never GL.
#pragma once

#include "engine/core/system.h"
#include "platform/render.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rb {

class EngineCore;
class Window;
class UiSystem;
class GlResources;
class DrawContext;
class ShadowMapPass;
class SceneTarget;
class ObjectPass;
class TerrainPass;
class ParticlePass;
class SkyPass;
class OverlayPass;
struct CameraPass;
struct Program;
struct RenderTarget;
struct DrawItem;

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
    void assetsReleased() override;
    void prepare(const std::vector<std::shared_ptr<Asset>>& assets) override;
    std::string screenshot(const std::string& path) override;
    std::string saveScreenshot(const std::string& path) override { return screenshot(path); }
    bool canScreenshot() const override { return true; }
    bool running() const override;

    // -- Graphics --
    void renderCamera(Camera& camera) override;
    bool renderToCubemap(Camera& camera, const std::shared_ptr<RenderTexture>& cube, int faceMask) override;
    void blit(const std::shared_ptr<Texture>& source, const std::shared_ptr<RenderTexture>& dest, Material* material = nullptr,
              int pass = -1) override;
    void blitPart(const std::shared_ptr<Texture>& source, const std::shared_ptr<RenderTexture>& dest, Material* material, int pass, Vec2 uvMin,
                  Vec2 uvMax) override;
    bool blitToCubeFace(const std::shared_ptr<Texture>& source, const std::shared_ptr<RenderTexture>& cube, int face, Material& material, int pass,
                        Vec2 uvMin, Vec2 uvMax) override;
    bool blitToCubeFaces(const std::shared_ptr<Texture>& source, const std::shared_ptr<RenderTexture>& first,
                         const std::shared_ptr<RenderTexture>& second, int face, Material& material, int pass) override;
    void drawViewportQuad(Material& material, int pass, Vec2 uvMin, Vec2 uvMax) override;
    bool readPixels(const std::shared_ptr<RenderTexture>& texture, std::vector<uint8_t>& rgba) override;
    FrameFigures lastFrameFigures() const override { return {lastStats_.cameras, lastStats_.drawCalls, lastStats_.triangles}; }

    // Draws the last frame again into the back buffer and reads it (RGBA8, top row first).
    bool captureScreen(std::vector<uint8_t>& rgba, int& width, int& height);
    // Waits until the device has drawn everything submitted (benchmarks).
    void finish();
    // Figures of the last frame's camera renders.
    const RenderStats& stats() const { return lastStats_; }
    GlResources& resources() { return *res_; }

private:
    // The unit quad through one pass of `material` over the whole of `target` (bound here).
    void drawQuadTo(const RenderTarget& target, Program& prog, Material& material, int pass, const std::shared_ptr<Texture>& source, Vec2 uvMin,
                    Vec2 uvMax);
    void fillCapabilities();
    void gather();
    // Uploads assets handed to prepare() and readies their materials' programs, for at most
    // `budgetMs` of this frame.
    void warmUp(double budgetMs);
    void warmMaterial(const Material& material);
    // The named steps of one camera's draw.
    void renderWithPose(Camera& camera, const RenderTarget& target, Vec3 position, Quat rotation, bool cubeFace, bool shadows);
    bool setUpView(CameraPass& pass, Camera& camera, const RenderTarget& target, Vec3 position, Quat rotation, bool cubeFace);
    void setUpLighting(CameraPass& pass);
    void clearTarget(CameraPass& pass, const Camera& camera);
    void bindShadowMap(CameraPass& pass);
    void drawTerrains(CameraPass& pass);
    void drawTransparent(CameraPass& pass, const std::vector<DrawItem>& transparent);
    void runPostRenderHandlers(CameraPass& pass, Camera& camera);
    void clearScreen();
    void drawOverlay();
    RenderTarget textureTarget(const std::shared_ptr<RenderTexture>& t, int face);
    // A screen camera with a refresh rate: its kept picture (redrawn when due), then its live layers.
    struct KeptPicture;
    void renderKept(Camera& camera);
    uint64_t keptStamp(int mask);
    uint64_t keptTick_ = 0;
    KeptPicture& keptFor(Camera& camera);
    bool viewportInWindow(const Camera& camera, const RenderTarget& screen, int& w, int& h) const;
    // Draws a screen camera's viewport through a target of its own size with a depth buffer, then
    // copies that into the window (which has none).
    void drawInset(Camera& camera, KeptPicture& k, const std::function<void(const RenderTarget&)>& draw);
    std::vector<std::unique_ptr<KeptPicture>> kept_;
    std::vector<std::shared_ptr<Asset>> warming_;   // what prepare() handed over, not yet done
    std::vector<std::shared_ptr<Mesh>> warmMeshes_; // one with vertex colours, one without
    bool compilerHeldForScene_ = false;             // from a scene's activation to its first frame
    std::shared_ptr<RenderTexture> temporary(int w, int h, RenderTexture::Format format);

    EngineCore& engine_;
    Window& window_;
    std::unique_ptr<GlResources> res_;
    std::unique_ptr<DrawContext> ctx_;
    std::unique_ptr<SceneTarget> sceneTarget_;
    std::unique_ptr<TerrainPass> terrain_;
    std::unique_ptr<ShadowMapPass> shadowMap_;
    std::unique_ptr<ObjectPass> objects_;
    std::unique_ptr<ParticlePass> particles_;
    std::unique_ptr<SkyPass> sky_;
    std::unique_ptr<OverlayPass> overlay_;
    CameraPass* activePass_ = nullptr; // during post-render callbacks
    std::shared_ptr<Material> blitMaterial_;
    // blitToCubeFaces(): one framebuffer, its two faces attached at each call; unusable after an
    // incomplete check.
    unsigned pairFbo_ = 0;
    bool pairChecked_ = false, pairUsable_ = true;
    std::vector<std::shared_ptr<RenderTexture>> temporaries_;
    RenderStats lastStats_;
    // RB_PASS_TIMES=1: a finish after each part of the frame and the parts' mean times in the log
    // every 300 frames (the finishes serialise what normally overlaps); RB_PASS_TIMES=2: no finishes,
    // the main thread's wall-clock and processor time per part (where it waits for the rasteriser).
    struct PassClock;
    std::unique_ptr<PassClock> passClock_;
    void markPass(int part);
    uint64_t frames_ = 0;
    const Scene* listScene_ = nullptr; // the scene and version the render list was gathered from
    uint64_t listVersion_ = 0;
};

} // namespace rb
