// The OpenGL renderer: per camera clear, opaque meshes near to far, terrain, sky, transparent things
// far to near and post-render handlers; one sun shadow map a frame; then both GUIs and present.
#include "engine/gl/gl_renderer.h"

#include "engine/core/engine_core.h"
#include "engine/gl/draw_context.h"
#include "engine/gl/object_pass.h"
#include "engine/gl/overlay_pass.h"
#include "engine/gl/particle_pass.h"
#include "engine/gl/scene_target.h"
#include "engine/gl/shadow_map_pass.h"
#include "engine/gl/sky_pass.h"
#include "engine/gl/terrain_pass.h"
#include "engine/gl/window.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "platform/time.h"

#include <stb_image_write.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <utility>

namespace rb {

namespace {

// Camera rotations that look along each cube face (+x, -x, +y, -y, +z, -z) with the face's up.
Quat cubeFaceRotation(int face) {
    static const Vec3 kEuler[6] = {{0, 90, 0}, {0, 270, 0}, {270, 0, 0}, {90, 0, 0}, {0, 0, 0}, {0, 180, 0}};
    return quatFromEuler(kEuler[std::clamp(face, 0, 5)]);
}

Vec3 rgb(Color c, float k = 1) { return Vec3(c.r, c.g, c.b) * k; }

} // namespace

// ---------------------------------------------------------------------------------------------
// [Set-up]
// ---------------------------------------------------------------------------------------------

struct GlRenderer::PassClock {
    enum Part { Outside, Shadow, Cameras, Stretch, Insets, Gui, Swap, Count };
    static constexpr const char* kNames[Count] = {"update and physics", "shadow map", "3D cameras", "stretch", "inset cameras", "GUI", "swap"};
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
    double lastCpu = threadCpuMs();
    double total[Count] = {}, cpu[Count] = {};
    int frames = 0;
    bool finish = true; // RB_PASS_TIMES=2: no finishes, the main thread's wall and processor time per part
    static double threadCpuMs() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
    }
};

void GlRenderer::markPass(int part) {
    if (!passClock_) return;
    if (passClock_->finish) glFinish();
    const auto now = std::chrono::steady_clock::now();
    const double cpu = PassClock::threadCpuMs();
    passClock_->total[part] += std::chrono::duration<double, std::milli>(now - passClock_->last).count();
    passClock_->cpu[part] += cpu - passClock_->lastCpu;
    passClock_->last = now;
    passClock_->lastCpu = cpu;
    if (part != PassClock::Swap || ++passClock_->frames < 120) return;
    std::string line;
    for (int i = 0; i < PassClock::Count; ++i)
        line += fmt::format("{}{} {:.2f}", i ? ", " : "", PassClock::kNames[i], passClock_->total[i] / passClock_->frames);
    if (!passClock_->finish) {
        line += "; main thread busy:";
        for (int i = 0; i < PassClock::Count; ++i)
            line += fmt::format("{}{} {:.2f}", i ? ", " : " ", PassClock::kNames[i], passClock_->cpu[i] / passClock_->frames);
    }
    log::info("frame parts, ms: {}", line);
    const bool finish = passClock_->finish;
    *passClock_ = {};
    passClock_->finish = finish;
}

GlRenderer::GlRenderer(EngineCore& engine, Window& window, UiSystem* ui) : engine_(engine), window_(window), res_(std::make_unique<GlResources>()) {
    ctx_ = std::make_unique<DrawContext>(engine_, *res_, *this);
    sceneTarget_ = std::make_unique<SceneTarget>(*ctx_, window_);
    terrain_ = std::make_unique<TerrainPass>(*ctx_);
    shadowMap_ = std::make_unique<ShadowMapPass>(*ctx_, *terrain_);
    objects_ = std::make_unique<ObjectPass>(*ctx_);
    particles_ = std::make_unique<ParticlePass>(*ctx_);
    sky_ = std::make_unique<SkyPass>(*ctx_);
    overlay_ = std::make_unique<OverlayPass>(*ctx_, window_, ui);
    blitMaterial_ = std::make_shared<Material>(Shader::find("Hidden/Blit"));
    if (const char* t = std::getenv("RB_PASS_TIMES"); t && (std::string(t) == "1" || std::string(t) == "2")) {
        passClock_ = std::make_unique<PassClock>();
        passClock_->finish = std::string(t) == "1";
    }
    glClearDepth(1.0);
    glDisable(GL_DITHER);
    fillCapabilities();
    engine_.setGraphics(this);
}

GlRenderer::~GlRenderer() {
    if (pairFbo_) glDeleteFramebuffers(1, &pairFbo_);
    if (engine_.hasGraphics() && &engine_.graphics() == this) engine_.setGraphics(nullptr);
}

void GlRenderer::fillCapabilities() {
    Capabilities& c = engine_.mutableCapabilities();
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    const bool desktop = epoxy_is_desktop_gl();
    c.shaderLevel = desktop && (major > 4 || (major == 4 && minor >= 5)) ? 45 : major >= 3 ? 30 : 20;
    c.renderTextures = true;
    c.cubemapRenderTextures = true;
    // Half-float colour targets: try one.
    GLuint tex = 0, fbo = 0;
    glGenTextures(1, &tex);
    glActiveTexture(GL_TEXTURE0 + GlResources::kUploadUnit);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, 4, 4, 0, GL_RGBA, GL_HALF_FLOAT, nullptr);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    c.halfFloatRenderTextures = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &tex);
    const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const char* v = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    c.device = std::string(r ? r : "?") + " / " + (v ? v : "?");
    log::info("graphics: {} (shader level {}, half-float targets {})", c.device, c.shaderLevel, c.halfFloatRenderTextures ? "yes" : "no");
}

bool GlRenderer::running() const { return window_.running(); }

void GlRenderer::sceneWillLoad() {
    listScene_ = nullptr;
    kept_.clear();
    ctx_->list = {};
    ctx_->currentMaterial = nullptr;
    // The scene's components make their programs as they start (a reflection draws its whole map
    // at once): one build of the compiler's tables serves them all, given back as the first frame
    // starts drawing.
    if (!std::exchange(compilerHeldForScene_, true)) ctx_->res.holdCompiler();
}

// The driver's copies of what the last scene alone used go with it.
void GlRenderer::assetsReleased() { ctx_->res.collectGarbage(); }

void GlRenderer::finish() { glFinish(); }

void GlRenderer::prepare(const std::vector<std::shared_ptr<Asset>>& assets) {
    // Textures and meshes first: the materials' trial draws then find them uploaded.
    for (int kind = 0; kind < 2; ++kind)
        for (const auto& a : assets)
            if ((dynamic_cast<Material*>(a.get()) != nullptr) == (kind == 1)) warming_.push_back(a);
    std::reverse(warming_.begin(), warming_.end()); // taken from the back
}

// A software rasteriser compiles its own code for each program and state the first time they
// draw, which makes the first frames of a new scene slow. Drawing every program of the coming
// scene's materials once, into a corner of this frame's 3D picture before its cameras clear it,
// moves that work into the frames before.
void GlRenderer::warmUp(double budgetMs) {
    if (warming_.empty()) return;
    const auto start = std::chrono::steady_clock::now();
    ctx_->res.holdCompiler(); // one build of the compiler's tables for the whole run
    while (!warming_.empty() && std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() < budgetMs) {
        const std::shared_ptr<Asset> a = std::move(warming_.back());
        warming_.pop_back();
        if (auto t = std::dynamic_pointer_cast<Texture>(a)) {
            ctx_->res.texture(t);
        } else if (auto m = std::dynamic_pointer_cast<Mesh>(a)) {
            // (A mesh read from a file gives its arrays up once uploaded: ask the upload.)
            const GpuMesh* gm = ctx_->res.mesh(m);
            if (!gm || gm->indexCount < 3) continue;
            bool have = false;
            for (const auto& w : warmMeshes_)
                if (const GpuMesh* wg = ctx_->res.mesh(w)) have = have || wg->hasColors == gm->hasColors;
            if (!have && warmMeshes_.size() < 2) warmMeshes_.push_back(m);
        } else if (auto mat = std::dynamic_pointer_cast<Material>(a)) {
            warmMaterial(*mat);
        }
    }
    ctx_->res.releaseCompiler();
    if (warming_.empty()) warmMeshes_.clear();
    ctx_->currentProgram = nullptr;
    ctx_->currentMaterial = nullptr;
    ctx_->res.invalidateState();
    glBindVertexArray(0);
}

void GlRenderer::warmMaterial(const Material& material) {
    if (!material.shader || warmMeshes_.empty()) return;
    const RenderTarget target = sceneTarget_->screen();
    const QualityPreset& q = engine_.quality().current();
    // The variant the cameras will draw with (as bindShadowMap picks it): every camera takes the
    // shadowed one at a level with shadows, so the plain one would be a program nothing uses.
    const int variant = q.shadows && q.shadowMapSize > 0 ? shadowMap_->variant() : 0;
    const GLuint shadowTexture = variant && shadowMap_->texture() ? shadowMap_->texture() : ctx_->res.dummyShadow();
    CameraPass p;
    p.target = target;
    p.stamp = ++ctx_->passStamp;
    p.viewport[2] = p.viewport[3] = 1;
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    glViewport(0, 0, 1, 1);
    for (int pass = 0; pass < material.shader->passCount(); ++pass) {
        const ShaderPass& sp = material.shader->passes[static_cast<size_t>(pass)];
        Program* prog = ctx_->res.program(material.shader, pass, variant);
        if (!prog) continue;
        ctx_->bindTexture(kShadowUnit, GL_TEXTURE_2D, shadowTexture);
        ctx_->bindProgram(p, *prog);
        ctx_->bindMaterial(*prog, material, nullptr);
        ctx_->currentMaterial = nullptr;
        ctx_->res.apply({sp.blend, sp.zWrite, sp.zTest, sp.cull}, false);
        for (const auto& m : warmMeshes_) {
            GpuMesh* gm = ctx_->res.mesh(m);
            if (!gm || gm->indexCount < 3) continue;
            glBindVertexArray(gm->vao);
            glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_INT, nullptr);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// [Frame]
// ---------------------------------------------------------------------------------------------

// The render list is kept until the scene's objects or components change (added, removed,
// re-parented, activated): most frames reuse it without walking the scene. Enabled flags are read
// when drawing; the settings in use (the first enabled) are chosen again every call.
void GlRenderer::gather() {
    const Scene& scene = engine_.scene();
    RenderList& list = ctx_->list;
    if (listScene_ == &scene && listVersion_ == scene.version()) {
        list.settings.reset();
        for (const Ref<RenderSettings>& s : list.allSettings)
            if (RenderSettings* rs = s.get(); rs && rs->enabled()) {
                list.settings.reset(rs);
                break;
            }
        return;
    }
    listScene_ = &scene;
    listVersion_ = scene.version();
    RenderList& g = ctx_->list;
    g.renderers.clear();
    g.particles.clear();
    g.skids.clear();
    g.terrains.clear();
    g.lights.clear();
    g.cameras.clear();
    g.settings.reset();
    g.allSettings.clear();
    engine_.scene().visit([&](GameObject& o) {
        if (!o.activeInHierarchy()) return true;
        for (const auto& c : o.components()) {
            Component* comp = c.get();
            if (auto* r = dynamic_cast<MeshRenderer*>(comp))
                g.renderers.push_back({Ref<MeshRenderer>(r), Ref<MeshFilter>(o.getComponent<MeshFilter>())});
            else if (auto* p = dynamic_cast<ParticleSystem*>(comp)) g.particles.emplace_back(p);
            else if (auto* s = dynamic_cast<SkidMarks*>(comp)) g.skids.emplace_back(s);
            else if (auto* t = dynamic_cast<Terrain*>(comp)) g.terrains.emplace_back(t);
            else if (auto* l = dynamic_cast<Light*>(comp)) g.lights.emplace_back(l);
            else if (auto* cam = dynamic_cast<Camera*>(comp)) g.cameras.emplace_back(cam);
            else if (auto* rs = dynamic_cast<RenderSettings*>(comp)) {
                g.allSettings.emplace_back(rs);
                if (!g.settings && rs->enabled()) g.settings.reset(rs);
            }
        }
        return true;
    });
}

// Particles are stepped by the particle simulation system (headless too); the renderer only draws.
void GlRenderer::afterUpdate() { gather(); }

void GlRenderer::render() {
    markPass(PassClock::Outside);
    if (std::exchange(compilerHeldForScene_, false)) ctx_->res.releaseCompiler();
    gather();
    ctx_->stats = {};
    shadowMap_->beginFrame();
    sceneTarget_->prepare();
    // One shadow map a frame, fitted to the main camera.
    const QualityPreset& q = engine_.quality().current();
    Camera* main = Camera::main(engine_.scene());
    if (q.shadows && q.shadowMapSize > 0 && main) shadowMap_->update(*main);
    warmUp(20);
    markPass(PassClock::Shadow);

    std::vector<Camera*> cams;
    for (auto& r : ctx_->list.cameras)
        if (Camera* c = r.get(); c && c->isActiveAndEnabled()) cams.push_back(c);
    std::stable_sort(cams.begin(), cams.end(), [](Camera* a, Camera* b) { return a->depth < b->depth; });
    // Cameras drawn last into a small part of the screen (the minimap) are drawn after the 3D
    // picture is stretched over the window, at the window's own resolution: sharp at every level,
    // and a few thousand pixels cost next to nothing.
    auto inset = [](const Camera* c) {
        const Rect r = c->rect;
        return !c->targetTexture && r.width * r.height < 0.25f;
    };
    size_t firstInset = cams.size();
    while (firstInset > 0 && inset(cams[firstInset - 1])) --firstInset;
    if (firstInset == 0) firstInset = cams.size(); // nothing full-screen under them: draw as usual
    for (size_t i = 0; i < cams.size(); ++i) {
        if (i == firstInset) {
            markPass(PassClock::Cameras);
            glFlush();
            sceneTarget_->resolve(); // the stretch
            markPass(PassClock::Stretch);
        }
        renderCamera(*cams[i]);
    }
    markPass(firstInset < cams.size() ? PassClock::Insets : PassClock::Cameras);
    if (cams.empty()) clearScreen();
}

void GlRenderer::clearScreen() {
    // Nothing renders the screen: clear it rather than show stale pixels.
    const RenderTarget t = sceneTarget_->screen();
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glViewport(0, 0, t.width, t.height);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    ctx_->res.invalidateState();
}

void GlRenderer::present() {
    drawOverlay();
    window_.swap();
    markPass(PassClock::Swap);
    lastStats_ = ctx_->stats;
    if (++frames_ % 120 == 0) ctx_->res.collectGarbage();
    if (window_.takeScreenshotRequest()) {
        const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
        char name[64];
        std::strftime(name, sizeof(name), "ridgeback-%Y%m%d-%H%M%S.png", std::localtime(&now));
        const std::string path = (std::filesystem::path(picturesFolder()) / name).string();
        std::string err = screenshot(path);
        if (err.empty()) log::info("screenshot saved to {}", path);
        else log::warn("screenshot {} failed: {}", path, err);
    }
}

RenderTarget GlRenderer::textureTarget(const std::shared_ptr<RenderTexture>& rt, int face) {
    GpuTexture& g = ctx_->res.renderTarget(rt);
    RenderTarget t;
    t.fbo = face >= 0 ? g.faceFbo[face] : g.fbo;
    t.width = g.width;
    t.height = g.cube ? g.width : g.height;
    t.flip = face >= 0;
    return t;
}

// ---------------------------------------------------------------------------------------------
// [Cameras]
// ---------------------------------------------------------------------------------------------

void GlRenderer::renderCamera(Camera& camera) {
    gather();
    const bool toTexture = camera.targetTexture != nullptr;
    if (!toTexture && camera.orthographic && camera.refreshRate > 0) {
        renderKept(camera);
        return;
    }
    if (toTexture && camera.targetTexture->isCube()) return; // cubes are drawn face by face
    const RenderTarget target = toTexture ? textureTarget(camera.targetTexture, -1) : sceneTarget_->screen();
    // The sun's shadow map is fitted to the main camera's view: other cameras would find their
    // ground outside it (and a minimap's few pixels would not show shadows anyway).
    const bool shadows = !toTexture && shadowMap_->fittedTo(camera);
    const Vec3 position = camera.transform().position();
    const Quat rotation = camera.transform().rotation();
    if (target.screen && target.fbo == 0 && sceneTarget_->enabled()) {
        // After the stretch, into the window, which has no depth buffer: through a target of the
        // viewport's size that has one.
        drawInset(camera, keptFor(camera), [&](const RenderTarget& t) { renderWithPose(camera, t, position, rotation, false, shadows); });
        return;
    }
    renderWithPose(camera, target, position, rotation, false, shadows);
}

bool GlRenderer::renderToCubemap(Camera& camera, const std::shared_ptr<RenderTexture>& cube, int faceMask) {
    if (!cube || !cube->isCube()) return false;
    gather();
    for (int f = 0; f < 6; ++f) {
        if (!(faceMask & (1 << f))) continue;
        const RenderTarget target = textureTarget(cube, f);
        renderWithPose(camera, target, camera.transform().position(), cubeFaceRotation(f), true, false);
    }
    return true;
}

void GlRenderer::renderWithPose(Camera& camera, const RenderTarget& target, Vec3 position, Quat rotation, bool cubeFace, bool shadows) {
    ++ctx_->stats.cameras;
    CameraPass p;
    p.shadows = shadows;
    if (!setUpView(p, camera, target, position, rotation, cubeFace)) return;
    setUpLighting(p);
    clearTarget(p, camera);
    bindShadowMap(p);

    DrawLists lists;
    objects_->collect(p, lists);
    objects_->draw(p, lists.opaque);
    // A software rasteriser draws what was submitted once it is flushed, while this thread goes
    // on submitting: flushing between the big parts of a frame keeps both busy. A small picture (a
    // reflection face) goes in one piece: each flush costs the rasteriser's threads a round of
    // waking and waiting, more than the little overlap there is worth.
    const bool overlap = p.viewport[2] * p.viewport[3] > 256 * 256;
    if (overlap) glFlush();
    drawTerrains(p);
    if (overlap) glFlush();
    if (camera.clearFlags == CameraClearFlags::Skybox) sky_->draw(p);
    drawTransparent(p, lists.transparent);
    runPostRenderHandlers(p, camera);
    glBindVertexArray(0);
}

// The camera's view, projection, frustum and detail distances in the target's pixels; false when
// its viewport is empty.
bool GlRenderer::setUpView(CameraPass& p, Camera& camera, const RenderTarget& target, Vec3 position, Quat rotation, bool cubeFace) {
    p.camera = &camera;
    p.target = target;
    p.stamp = ++ctx_->passStamp;
    p.cullingMask = camera.cullingMask;
    p.farClip = camera.farClipPlane;
    p.objectDistance = camera.objectDistance > 0 ? std::min(camera.objectDistance, camera.farClipPlane) : camera.farClipPlane;
    p.drawDistance = engine_.quality().current().drawDistance;
    p.detailReach = 0.4f + 0.6f * std::clamp(engine_.quality().current().detailDensity, 0.0f, 1.0f);
    p.camPos = position;
    p.camRight = rotation * kRight;
    p.camUp = rotation * kWorldUp;
    p.camForward = rotation * kForward;
    p.view = viewFromPose(position, rotation);

    // Viewport in target pixels (the screen may be drawn at another size than the engine's).
    if (cubeFace) {
        p.proj = glm::perspective(glm::radians(90.0f), 1.0f, std::max(camera.nearClipPlane, 0.0001f),
                                  std::max(camera.farClipPlane, camera.nearClipPlane + 0.001f));
        p.viewport[0] = p.viewport[1] = 0;
        p.viewport[2] = target.width;
        p.viewport[3] = target.height;
    } else {
        p.proj = camera.projectionMatrix();
        Rect r = camera.pixelRect();
        float sx = 1, sy = 1;
        if (target.screen) {
            const Screen& s = engine_.screen();
            sx = static_cast<float>(target.width) / static_cast<float>(std::max(s.width, 1));
            sy = static_cast<float>(target.height) / static_cast<float>(std::max(s.height, 1));
        }
        p.viewport[0] = static_cast<GLint>(std::lround(r.x * sx));
        p.viewport[1] = static_cast<GLint>(std::lround(r.y * sy));
        p.viewport[2] = static_cast<GLint>(std::lround(r.width * sx));
        p.viewport[3] = static_cast<GLint>(std::lround(r.height * sy));
    }
    if (p.viewport[2] <= 0 || p.viewport[3] <= 0) return false;
    if (target.flip) p.proj = glm::scale(Mat4(1), Vec3(1, -1, 1)) * p.proj;
    {
        const float tan30 = std::tan(glm::radians(30.0f));
        const float pixels = 720.0f / static_cast<float>(std::max(p.viewport[3], 1));
        if (!cubeFace && camera.orthographic) {
            p.lodFixed = std::max(camera.orthographicSize, 0.0f) / tan30 * pixels;
            p.orthographic = true;
            p.metresPerPixel = 2 * std::max(camera.orthographicSize, 0.0f) / static_cast<float>(std::max(p.viewport[3], 1));
        } else {
            const float fov = cubeFace ? 90.0f : std::clamp(camera.fieldOfView, 1.0f, 179.0f);
            p.lodScale = std::tan(glm::radians(fov * 0.5f)) / tan30 * pixels;
        }
    }
    p.viewProj = p.proj * p.view;
    p.invViewProj = glm::inverse(p.viewProj);
    extractPlanes(p.viewProj, p.planes);
    return true;
}

// Lighting: the settings' sun or the brightest directional light, ambient, fog, the four nearest
// point lights.
void GlRenderer::setUpLighting(CameraPass& p) {
    const Vec3 position = p.camPos;
    const RenderSettings* settings = ctx_->list.settings.get();
    const Light* sun = settings && settings->sun ? settings->sun.get() : nullptr;
    std::vector<const Light*> points;
    for (auto& lr : ctx_->list.lights) {
        const Light* l = lr.get();
        if (!l || !l->isActiveAndEnabled() || !(l->cullingMask & (1 << l->gameObject().layer()))) continue;
        if (l->type == LightType::Directional) {
            if (!sun || (!(settings && settings->sun) && l->intensity > sun->intensity)) sun = l;
        } else points.push_back(l);
    }
    if (sun && sun->isActiveAndEnabled()) {
        p.sunDir = glm::normalize(sun->transform().forward());
        p.sunColor = rgb(sun->color, sun->intensity);
    }
    if (settings) {
        p.ambientSky = rgb(settings->ambientSkyColor, settings->ambientIntensity);
        p.ambientGround = rgb(settings->ambientGroundColor, settings->ambientIntensity);
        p.fogColor = rgb(settings->fogColor);
        if (settings->fog) {
            const float mode = settings->fogMode == FogMode::Linear ? 1.0f : settings->fogMode == FogMode::Exponential ? 2.0f : 3.0f;
            p.fogParams = Vec4(mode, settings->fogStartDistance, settings->fogEndDistance, settings->fogDensity);
        }
    } else {
        p.ambientSky = Vec3(0.45f, 0.5f, 0.58f);
        p.ambientGround = Vec3(0.3f, 0.28f, 0.25f);
    }
    std::sort(points.begin(), points.end(), [&](const Light* a, const Light* b) {
        return glm::length(a->transform().position() - position) < glm::length(b->transform().position() - position);
    });
    for (const Light* l : points) {
        if (p.pointCount >= 4) break;
        const Vec3 lp = l->transform().position();
        if (glm::length(lp - position) > l->range + p.drawDistance) continue;
        p.pointPos[p.pointCount] = Vec4(lp, std::max(l->range, 0.01f));
        p.pointColor[p.pointCount] = Vec4(rgb(l->color, l->intensity), 1);
        ++p.pointCount;
    }
}

void GlRenderer::clearTarget(CameraPass& p, const Camera& camera) {
    const RenderTarget& target = p.target;
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    glViewport(p.viewport[0], p.viewport[1], p.viewport[2], p.viewport[3]);
    glEnable(GL_SCISSOR_TEST);
    glScissor(p.viewport[0], p.viewport[1], p.viewport[2], p.viewport[3]);
    GLbitfield clear = 0;
    switch (camera.clearFlags) {
    case CameraClearFlags::Skybox:
    case CameraClearFlags::SolidColor: clear = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT; break;
    case CameraClearFlags::Depth: clear = GL_DEPTH_BUFFER_BIT; break;
    case CameraClearFlags::Nothing: break;
    }
    if (clear) {
        const Color bg = camera.backgroundColor;
        glClearColor(bg.r, bg.g, bg.b, bg.a);
        glDepthMask(GL_TRUE);
        ctx_->res.invalidateState();
        glClear(clear);
    }
    glDisable(GL_SCISSOR_TEST);
}

// The shadow map on its unit for the lit shaders (a blank one when this camera gets no shadows).
void GlRenderer::bindShadowMap(CameraPass& p) {
    const bool shadows = p.shadows && ctx_->shadow.ready;
    ctx_->bindTexture(kShadowUnit, GL_TEXTURE_2D, shadows ? shadowMap_->texture() : ctx_->res.dummyShadow());
    ctx_->currentProgram = nullptr;
    ctx_->currentMaterial = nullptr;
    p.shadowVariant = shadows ? shadowMap_->variant() : 0;
    const QualityPreset& q = engine_.quality().current();
    p.litVariant = q.shadows && q.shadowMapSize > 0 ? shadowMap_->variant() : 0;
}

void GlRenderer::drawTerrains(CameraPass& p) {
    for (auto& tr : ctx_->list.terrains)
        if (Terrain* t = tr.get(); t && t->isActiveAndEnabled() && (p.cullingMask & (1 << t->gameObject().layer()))) terrain_->draw(p, *t);
}

// Transparent meshes, particle systems and skid marks, far to near.
void GlRenderer::drawTransparent(CameraPass& p, const std::vector<DrawItem>& transparent) {
    const Vec3 position = p.camPos;
    struct Late {
        float distance;
        int kind; // 0 mesh item, 1 particles, 2 skid marks
        size_t index;
        void* object;
    };
    std::vector<Late> late;
    for (size_t i = 0; i < transparent.size(); ++i) late.push_back({transparent[i].distance, 0, i, nullptr});
    for (auto& pr : ctx_->list.particles) {
        ParticleSystem* ps = pr.get();
        if (!ps || !ps->isActiveAndEnabled() || ps->particleCount() == 0) continue;
        if (!(p.cullingMask & (1 << ps->gameObject().layer()))) continue;
        late.push_back({glm::length(ps->transform().position() - position), 1, 0, ps});
    }
    for (auto& sr : ctx_->list.skids) {
        SkidMarks* sk = sr.get();
        if (!sk || !sk->isActiveAndEnabled() || !(p.cullingMask & (1 << sk->gameObject().layer()))) continue;
        late.push_back({1e9f, 2, 0, sk}); // on the ground under everything else transparent
    }
    std::stable_sort(late.begin(), late.end(), [](const Late& a, const Late& b) { return a.distance > b.distance; });
    for (const Late& l : late) {
        if (l.kind == 0) {
            objects_->draw(p, transparent[l.index]);
        } else if (l.kind == 1) {
            particles_->draw(p, *static_cast<ParticleSystem*>(l.object));
        } else {
            SkidMarks& sk = *static_cast<SkidMarks*>(l.object);
            objects_->drawSkidMarks(p, sk, sk.material ? sk.material : particles_->material(sk.texture, false));
        }
    }
}

// Post-render handlers on the camera's object (face writers draw their quads here).
void GlRenderer::runPostRenderHandlers(CameraPass& p, Camera& camera) {
    activePass_ = &p;
    for (const auto& c : camera.gameObject().components())
        if (auto* h = dynamic_cast<PostRenderHandler*>(c.get()); h && c->enabled()) h->onPostRender(camera);
    activePass_ = nullptr;
}

// ---------------------------------------------------------------------------------------------
// [Kept pictures: maps redrawn a few times a second]
// ---------------------------------------------------------------------------------------------

struct GlRenderer::KeptPicture {
    Ref<Camera> camera;
    std::shared_ptr<RenderTexture> texture; // the view with a margin all round
    std::shared_ptr<Material> material;     // a plain copy of it
    Vec3 position{0};                       // where the camera was when it was drawn
    Quat rotation{1, 0, 0, 0};
    float size = 0;
    int mask = 0, width = 0, height = 0;
    double drawnAt = -1e9;
    double fullAt = -1e9; // when it was last drawn again (not only found unchanged)
    uint64_t stamp = 0;   // keptStamp of what it was drawn from
    // The viewport's own size with a depth buffer: the kept picture and the live layers over it
    // meet here (the window has no depth buffer), then go to the window as one copy.
    std::shared_ptr<RenderTexture> composite;
    std::shared_ptr<Material> compositeMaterial;
};

GlRenderer::KeptPicture& GlRenderer::keptFor(Camera& camera) {
    KeptPicture* k = nullptr;
    for (auto it = kept_.begin(); it != kept_.end();) {
        if (!(*it)->camera) {
            it = kept_.erase(it);
            continue;
        }
        if ((*it)->camera.get() == &camera) k = it->get();
        ++it;
    }
    if (!k) {
        kept_.push_back(std::make_unique<KeptPicture>());
        k = kept_.back().get();
        k->camera.reset(&camera);
    }
    return *k;
}

// A screen camera's viewport size in window pixels, as setUpView computes it; false when empty.
bool GlRenderer::viewportInWindow(const Camera& camera, const RenderTarget& screen, int& w, int& h) const {
    const Screen& sc = engine_.screen();
    const Rect r = camera.pixelRect();
    const float sx = static_cast<float>(screen.width) / static_cast<float>(std::max(sc.width, 1));
    const float sy = static_cast<float>(screen.height) / static_cast<float>(std::max(sc.height, 1));
    w = static_cast<int>(std::lround(r.width * sx));
    h = static_cast<int>(std::lround(r.height * sy));
    return w > 0 && h > 0;
}

void GlRenderer::drawInset(Camera& camera, KeptPicture& k, const std::function<void(const RenderTarget&)>& draw) {
    const RenderTarget screen = sceneTarget_->screen();
    int w, h;
    if (!viewportInWindow(camera, screen, w, h)) return;
    if (!k.composite || k.composite->width != w || k.composite->height != h) {
        k.composite = std::make_shared<RenderTexture>(w, h, 24);
        k.compositeMaterial = std::make_shared<Material>(Shader::find("Hidden/Blit"));
        k.compositeMaterial->setMainTexture(k.composite);
    }
    const auto target = camera.targetTexture;
    const Rect rect = camera.rect;
    camera.targetTexture = k.composite;
    camera.rect = {0, 0, 1, 1};
    draw(textureTarget(k.composite, -1));
    camera.targetTexture = target;
    camera.rect = rect;
    CameraPass onScreen;
    if (!setUpView(onScreen, camera, screen, camera.transform().position(), camera.transform().rotation(), false)) return;
    activePass_ = &onScreen;
    drawViewportQuad(*k.compositeMaterial, 0, Vec2(0), Vec2(1));
    activePass_ = nullptr;
}

// A hash of what a kept picture of these layers is drawn from: each mesh renderer's switch, pose
// and mesh, each skid-mark ribbon's mesh, the scene's structure. Particles on the layers change
// it every time.
uint64_t GlRenderer::keptStamp(int mask) {
    uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&h](uint64_t v) { h = (h ^ v) * 0x100000001b3ull; };
    mix(engine_.scene().version());
    for (auto& rr : ctx_->list.renderers) {
        MeshRenderer* r = rr.renderer.get();
        MeshFilter* f = rr.filter.get();
        if (!r || !f || !(mask & (1 << r->gameObject().layer()))) continue;
        const bool on = r->isActiveAndEnabled();
        mix(on);
        if (!on) continue;
        const Mesh* m = f->current();
        mix(r->transform().revision());
        mix(reinterpret_cast<uintptr_t>(m));
        mix(m ? m->revision : 0);
    }
    for (auto& sr : ctx_->list.skids) {
        SkidMarks* sk = sr.get();
        if (!sk || !(mask & (1 << sk->gameObject().layer()))) continue;
        const bool on = sk->isActiveAndEnabled();
        mix(on);
        if (on) mix(sk->mesh() ? sk->mesh()->revision : 0);
    }
    for (auto& pr : ctx_->list.particles) {
        ParticleSystem* ps = pr.get();
        if (ps && (mask & (1 << ps->gameObject().layer())) && ps->isActiveAndEnabled() && ps->isPlaying()) mix(++keptTick_);
    }
    return h ? h : 1;
}

void GlRenderer::renderKept(Camera& camera) {
    // Pixels of margin round the viewport: the picture can follow the camera this far between redraws.
    constexpr int kMargin = 16;
    KeptPicture* k = &keptFor(camera);
    const RenderTarget screen = sceneTarget_->screen();
    int w, h;
    if (!viewportInWindow(camera, screen, w, h)) return;
    const int tw = w + 2 * kMargin, th = h + 2 * kMargin;
    const Vec3 pos = camera.transform().position();
    const Quat rot = camera.transform().rotation();
    const float size = std::max(camera.orthographicSize, 0.0001f);
    const float perPixel = 2 * size / static_cast<float>(h);
    Vec2 shift(glm::dot(pos - k->position, rot * kRight), glm::dot(pos - k->position, rot * kWorldUp));
    shift = glm::round(shift / perPixel); // whole pixels: the picture stays sharp as it moves
    const double now = engine_.time().unscaledTime();
    bool due = now - k->drawnAt >= 1.0 / camera.refreshRate || now < k->drawnAt;
    const bool changed = !k->texture || k->width != tw || k->height != th || k->size != size || k->mask != camera.cullingMask ||
                         glm::dot(rot, k->rotation) < 0.99999f || std::fabs(shift.x) > kMargin - 1 || std::fabs(shift.y) > kMargin - 1;
    // A map is mostly ground and props that never move: at its refresh, the picture is drawn
    // again only when something it shows moved, turned, changed its mesh or was switched (and
    // once a second whatever happens, for what that does not see: a material's colour).
    uint64_t stamp = 0;
    if (due && !changed) {
        stamp = keptStamp(camera.cullingMask & ~camera.liveMask);
        if (stamp == k->stamp && now - k->fullAt < 1.0 && now >= k->fullAt) {
            k->drawnAt = now;
            due = false;
        }
    }
    if (due || changed) {
        if (!stamp) stamp = keptStamp(camera.cullingMask & ~camera.liveMask);
        k->stamp = stamp;
        k->fullAt = now;
        if (!k->texture || k->width != tw || k->height != th) {
            k->texture = std::make_shared<RenderTexture>(tw, th, 24);
            k->material = std::make_shared<Material>(Shader::find("Hidden/Blit"));
            k->material->setMainTexture(k->texture);
            k->width = tw;
            k->height = th;
        }
        // Everything but the live layers, into the texture, with the margin round the view.
        const auto target = camera.targetTexture;
        const Rect rect = camera.rect;
        const float ortho = camera.orthographicSize;
        const int mask = camera.cullingMask;
        camera.targetTexture = k->texture;
        camera.rect = {0, 0, 1, 1};
        camera.orthographicSize = size * static_cast<float>(th) / static_cast<float>(h);
        camera.cullingMask = mask & ~camera.liveMask;
        renderWithPose(camera, textureTarget(k->texture, -1), pos, rot, false, false);
        camera.targetTexture = target;
        camera.rect = rect;
        camera.orthographicSize = ortho;
        camera.cullingMask = mask;
        k->position = pos;
        k->rotation = rot;
        k->size = size;
        k->mask = mask;
        k->drawnAt = now;
        shift = Vec2(0);
    }
    // The kept picture in the viewport, moved with the camera since it was drawn ...
    const Vec2 uvMin((kMargin + shift.x) / static_cast<float>(tw), (kMargin + shift.y) / static_cast<float>(th));
    const Vec2 uvMax = uvMin + Vec2(static_cast<float>(w) / static_cast<float>(tw), static_cast<float>(h) / static_cast<float>(th));
    if (!camera.liveMask) {
        CameraPass p;
        if (!setUpView(p, camera, screen, pos, rot, false)) return;
        activePass_ = &p;
        drawViewportQuad(*k->material, 0, uvMin, uvMax);
        activePass_ = nullptr;
        return;
    }
    // ... and the live layers over it, every frame: both through the inset's target with a depth
    // buffer (the window has none), when the picture goes to the window.
    auto drawLive = [&](const RenderTarget& t) {
        CameraPass under;
        if (!setUpView(under, camera, t, pos, rot, false)) return;
        activePass_ = &under;
        drawViewportQuad(*k->material, 0, uvMin, uvMax);
        activePass_ = nullptr;
        const int mask = camera.cullingMask;
        const CameraClearFlags clear = camera.clearFlags;
        camera.cullingMask = mask & camera.liveMask;
        camera.clearFlags = CameraClearFlags::Depth;
        renderWithPose(camera, t, pos, rot, false, false);
        camera.cullingMask = mask;
        camera.clearFlags = clear;
    };
    if (screen.fbo == 0 && sceneTarget_->enabled()) drawInset(camera, *k, drawLive);
    else drawLive(screen);
}

// ---------------------------------------------------------------------------------------------
// [Blits and viewport quads]
// ---------------------------------------------------------------------------------------------

std::shared_ptr<RenderTexture> GlRenderer::temporary(int w, int h, RenderTexture::Format format) {
    for (auto& t : temporaries_)
        if (t->width == w && t->height == h && t->format == format && t.use_count() == 1) return t;
    auto t = std::make_shared<RenderTexture>(w, h, 0, format);
    temporaries_.push_back(t);
    if (temporaries_.size() > 8) temporaries_.erase(temporaries_.begin());
    return t;
}

void GlRenderer::blit(const std::shared_ptr<Texture>& source, const std::shared_ptr<RenderTexture>& dest, Material* material, int pass) {
    blitPart(source, dest, material, pass, Vec2(0), Vec2(1));
}

void GlRenderer::blitPart(const std::shared_ptr<Texture>& source, const std::shared_ptr<RenderTexture>& dest, Material* material, int pass,
                          Vec2 uvMin, Vec2 uvMax) {
    std::shared_ptr<Texture> src = source;
    if (dest && dest->isCube()) return;
    if (src && dest && src.get() == dest.get()) {
        // Reading and writing one texture is undefined: copy it aside first.
        auto tmp = temporary(dest->width, dest->height, dest->format);
        blit(source, tmp, nullptr, 0);
        src = tmp;
    }
    const RenderTarget target = dest ? textureTarget(dest, -1) : sceneTarget_->screen();
    Material& mat = material ? *material : *blitMaterial_;
    if (!mat.shader) return;
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    glViewport(0, 0, target.width, target.height);
    const Vec2 lo = glm::clamp(glm::min(uvMin, uvMax), Vec2(0), Vec2(1)), hi = glm::clamp(glm::max(uvMin, uvMax), Vec2(0), Vec2(1));
    const bool part = lo != Vec2(0) || hi != Vec2(1);
    if (part) {
        // Whole pixels that cover the part.
        const auto x0 = static_cast<GLint>(std::floor(lo.x * static_cast<float>(target.width))),
                   y0 = static_cast<GLint>(std::floor(lo.y * static_cast<float>(target.height)));
        const auto x1 = static_cast<GLint>(std::ceil(hi.x * static_cast<float>(target.width))),
                   y1 = static_cast<GLint>(std::ceil(hi.y * static_cast<float>(target.height)));
        if (x1 <= x0 || y1 <= y0) return;
        glEnable(GL_SCISSOR_TEST);
        glScissor(x0, y0, x1 - x0, y1 - y0);
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
    CameraPass p;
    p.stamp = ++ctx_->passStamp;
    p.target = target;
    const Mat4 unit = glm::ortho(0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 1.0f);
    p.viewProj = unit;
    const int first = pass < 0 ? 0 : pass, last = pass < 0 ? mat.passCount() - 1 : std::min(pass, mat.passCount() - 1);
    for (int i = first; i <= last; ++i) {
        Program* prog = ctx_->res.program(mat.shader, i);
        if (!prog) continue;
        ctx_->bindProgram(p, *prog);
        ctx_->bindMaterial(*prog, mat, &src);
        ctx_->currentMaterial = nullptr;
        const ShaderPass& sp = mat.shader->passes[static_cast<size_t>(i)];
        ctx_->res.apply({sp.blend, false, false, CullMode::Off}, false);
        if (prog->mvp >= 0) glUniformMatrix4fv(prog->mvp, 1, GL_FALSE, glm::value_ptr(unit));
        if (prog->model >= 0) glUniformMatrix4fv(prog->model, 1, GL_FALSE, glm::value_ptr(Mat4(1)));
        ctx_->drawUnitQuad();
    }
    if (part) glDisable(GL_SCISSOR_TEST);
    glBindVertexArray(0);
    ctx_->currentProgram = nullptr;
}

bool GlRenderer::blitToCubeFace(const std::shared_ptr<Texture>& source, const std::shared_ptr<RenderTexture>& cube, int face, Material& material,
                                int pass, Vec2 uvMin, Vec2 uvMax) {
    if (!cube || !cube->isCube() || face < 0 || face > 5 || !material.shader) return false;
    if (source && source.get() == cube.get()) return false; // a face cannot be drawn from its own cube
    const int i = std::clamp(pass, 0, std::max(0, material.passCount() - 1));
    Program* prog = ctx_->res.program(material.shader, i);
    if (!prog) return false;
    drawQuadTo(textureTarget(cube, face), *prog, material, i, source, uvMin, uvMax);
    return true;
}

void GlRenderer::drawQuadTo(const RenderTarget& target, Program& prog, Material& material, int pass, const std::shared_ptr<Texture>& source,
                            Vec2 uvMin, Vec2 uvMax) {
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    glViewport(0, 0, target.width, target.height);
    glDisable(GL_SCISSOR_TEST);
    CameraPass p;
    p.stamp = ++ctx_->passStamp;
    p.target = target;
    // Cube faces are stored upside down against 2D targets, as a camera's face render flips them;
    // the pass's projection is the same unit square the quad is drawn with.
    p.viewProj = glm::ortho(0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 1.0f);
    if (target.flip) p.viewProj = glm::scale(Mat4(1), Vec3(1, -1, 1)) * p.viewProj;
    std::shared_ptr<Texture> src = source;
    ctx_->bindProgram(p, prog);
    ctx_->bindMaterial(prog, material, src ? &src : nullptr);
    ctx_->currentMaterial = nullptr;
    const ShaderPass& sp = material.shader->passes[static_cast<size_t>(pass)];
    ctx_->res.apply({sp.blend, false, false, CullMode::Off}, target.flip);
    ctx_->drawUvQuad(prog, target.flip, uvMin, uvMax);
    ctx_->currentProgram = nullptr;
}

bool GlRenderer::blitToCubeFaces(const std::shared_ptr<Texture>& source, const std::shared_ptr<RenderTexture>& first,
                                 const std::shared_ptr<RenderTexture>& second, int face, Material& material, int pass) {
    if (!pairUsable_ || !first || !second || first == second || !first->isCube() || !second->isCube() || face < 0 || face > 5 || !material.shader)
        return false;
    if (source && (source.get() == first.get() || source.get() == second.get())) return false;
    const int i = std::clamp(pass, 0, std::max(0, material.passCount() - 1));
    Program* prog = ctx_->res.program(material.shader, i);
    if (!prog || prog->failed) return false;
    const GpuTexture& a = ctx_->res.renderTarget(first);
    const GpuTexture& b = ctx_->res.renderTarget(second);
    if (!a.texture || !b.texture || a.width != b.width) return false;
    if (!pairFbo_) glGenFramebuffers(1, &pairFbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, pairFbo_);
    const GLenum side = static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, side, a.texture, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, side, b.texture, 0);
    if (!pairChecked_) {
        static const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
        glDrawBuffers(2, buffers); // kept by the framebuffer
        pairChecked_ = true;
        pairUsable_ = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        if (!pairUsable_) {
            log::info("two cube faces cannot be drawn at once on this device");
            return false;
        }
    }
    RenderTarget target;
    target.fbo = pairFbo_;
    target.width = target.height = a.width;
    target.flip = true; // as every cube face's target (textureTarget)
    drawQuadTo(target, *prog, material, i, source, Vec2(0), Vec2(1));
    return true;
}

void GlRenderer::drawViewportQuad(Material& material, int pass, Vec2 uvMin, Vec2 uvMax) {
    if (!activePass_ || !material.shader) return;
    CameraPass& p = *activePass_;
    Program* prog = ctx_->res.program(material.shader, std::clamp(pass, 0, std::max(0, material.passCount() - 1)));
    if (!prog) return;
    glBindFramebuffer(GL_FRAMEBUFFER, p.target.fbo);
    glViewport(p.viewport[0], p.viewport[1], p.viewport[2], p.viewport[3]);
    ctx_->bindProgram(p, *prog);
    ctx_->bindMaterial(*prog, material, nullptr);
    ctx_->currentMaterial = nullptr;
    const ShaderPass& sp = material.shader->passes[static_cast<size_t>(std::clamp(pass, 0, material.passCount() - 1))];
    ctx_->res.apply({sp.blend, false, false, CullMode::Off}, p.target.flip);
    ctx_->drawUvQuad(*prog, p.target.flip, uvMin, uvMax);
}

bool GlRenderer::readPixels(const std::shared_ptr<RenderTexture>& texture, std::vector<uint8_t>& rgba) {
    if (!texture || texture->isCube()) return false;
    const RenderTarget t = textureTarget(texture, -1);
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    rgba.resize(static_cast<size_t>(t.width) * static_cast<size_t>(t.height) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, t.width, t.height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return glGetError() == GL_NO_ERROR;
}

// ---------------------------------------------------------------------------------------------
// [GUI overlay, screenshots]
// ---------------------------------------------------------------------------------------------

void GlRenderer::drawOverlay() {
    glFlush();
    sceneTarget_->resolve();
    markPass(PassClock::Stretch);
    overlay_->draw();
    markPass(PassClock::Gui);
}

bool GlRenderer::captureScreen(std::vector<uint8_t>& rgba, int& width, int& height) {
    render();
    drawOverlay();
    window_.drawableSize(width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glFinish();
    std::vector<uint8_t> bottomUp(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    if (glGetError() != GL_NO_ERROR) return false;
    rgba.resize(bottomUp.size());
    const size_t row = static_cast<size_t>(width) * 4;
    for (int y = 0; y < height; ++y) std::copy_n(&bottomUp[static_cast<size_t>(height - 1 - y) * row], row, &rgba[static_cast<size_t>(y) * row]);
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255; // the window is opaque
    return true;
}

std::string GlRenderer::screenshot(const std::string& path) {
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    if (!captureScreen(rgba, w, h)) return "the frame could not be read back";
    std::error_code ec;
    const auto parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    if (!stbi_write_png(path.c_str(), w, h, 4, rgba.data(), w * 4)) return "cannot write " + path;
    return {};
}

} // namespace rb
