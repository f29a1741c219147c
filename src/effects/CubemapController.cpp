// Cube map refresh: one scene render per face, the sharp, encoded and blurred copies written into
// their cube faces by the face-writer camera's quad.
#include "effects/CubemapController.h"

#include "platform/engine.h"
#include "platform/log.h"
#include "platform/mesh.h"
#include "platform/quality.h"
#include "platform/scene.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace rb {

namespace {

// Objects made at run time are told apart by a number of their own.
std::string numbered(const char* prefix) {
    static std::atomic<int> next{1};
    return prefix + std::to_string(next++);
}

std::shared_ptr<RenderTexture> makeTexture(int edge, int depth, RenderTexture::Format format, bool cube) {
    auto t = std::make_shared<RenderTexture>(edge, edge, depth, format);
    if (cube) {
        t->dimension = RenderTexture::Dimension::Cube;
        t->isPowerOfTwo = true;
    }
    t->create();
    return t;
}

std::shared_ptr<Material> materialFor(const std::shared_ptr<Shader>& s) { return s ? std::make_shared<Material>(s) : nullptr; }

// Faces at most this wide skip the edge-smoothing pass.
constexpr int kSmoothedFaceEdge = 128;

} // namespace

Vec3 CubemapController::faceCameraEuler(int face) {
    switch (face) {
    case 0: return {0, 90, 0};
    case 1: return {0, 270, 0};
    case 2: return {270, 0, 0};
    case 3: return {90, 0, 0};
    case 4: return {0, 0, 0};
    case 5: return {180, 0, 180};
    default: return {0, 0, 0};
    }
}

Vec3 CubemapController::faceCubeEuler(int face) {
    switch (face) {
    case 0: return {0, 90, 180};
    case 1: return {0, 270, 180};
    case 2: return {270, 0, 180};
    case 3: return {90, 0, 180};
    case 4: return {0, 0, 180};
    case 5: return {180, 0, 360};
    default: return {0, 0, 180};
    }
}

Vec3 CubemapController::faceCubeScale(int face) {
    switch (face) {
    case 0:
    case 1: return {2, 1, 1};
    case 2:
    case 3: return {1, 2, 1};
    case 4:
    case 5: return {1, 1, 2};
    default: return {1, 1, 1};
    }
}

void CubemapController::bindGlobals(const std::shared_ptr<Texture>& cube, const std::shared_ptr<Texture>& hdr, const std::shared_ptr<Texture>& blur) {
    if (!engine().hasGraphics()) return;
    Graphics& g = engine().graphics();
    g.setGlobalTexture("_Cube", cube);
    g.setGlobalTexture("_CubeHDR", hdr);
    g.setGlobalTexture("_CubeBlurHDR", blur);
}

void CubemapController::onEnable() {
    const Capabilities& caps = engine().capabilities();
    const char* failure = nullptr;
    if (!cubeShader || !encodeShader || !quadShader) failure = "Not all shaders";
    else if (caps.shaderLevel < 30) failure = "Not supported Shader Model 3.0";
    else if (!caps.renderTextures) failure = "Not supported Render Textures";
    else if (!caps.halfFloatRenderTextures) failure = "Not supported ARGBHalf(Floating-point) Render Textures";
    if (failure) {
        log::info("{}", failure);
        setEnabled(false);
        return;
    }
    release(); // a second enable without a disable in between builds one set, not two

    encodeMat_ = materialFor(encodeShader);
    cubeMat_ = materialFor(cubeShader);
    quadMat_ = materialFor(quadShader);
    blurMat_ = materialFor(blurShader);
    shadowMat_ = materialFor(shadowShader);
    if (quadShader->name == "Hidden/Face Quad" && encodeShader->name == "Hidden/RGBM Encode") {
        quadAndEncodeMat_ = materialFor(Shader::find("Hidden/Face Quad And RGBM"));
        blurredFaceMat_ = materialFor(Shader::find("Hidden/Blurred Face RGBM"));
    }

    using F = RenderTexture::Format;
    for (auto& image : faceHdr_) image = makeTexture(cubemapSize, 24, F::ARGBHalf, false);
    pendingFaces_ = 0;
    rtEncode_ = makeTexture(cubemapSize, 24, F::ARGB32, false);
    blurEdge_ = std::clamp(blurTextureSize, 16, 1024);
    blurHalf_ = blurHalfFloat;
    rtHdrTwin_ = makeTexture(cubemapSize, 24, F::ARGBHalf, false);

    Scene& scene = engine().scene();
    GameObject& sceneCamObject = scene.createObject(numbered("cubemapCamera_"), &transform());
    sceneCamObject.transform().setLocalPosition(Vec3(0));
    sceneCamObject.transform().setLocalRotation(Quat(1, 0, 0, 0));
    Camera& sceneCam = sceneCamObject.addComponent<Camera>();
    sceneCam.fieldOfView = 90;
    sceneCam.setAspect(1);
    sceneCam.backgroundColor = {0, 0, 0, 1};
    sceneCam.allowHDR = true;
    sceneCam.targetTexture = faceHdr_[0];
    sceneCam.setEnabled(false); // renders only when told
    cubemapCamera_ = &sceneCam;

    GameObject& writerObject = scene.createObject(numbered("cubemapCameraRgbm_"), &transform());
    writerObject.transform().setLocalPosition(Vec3(0));
    writerObject.transform().setLocalRotation(Quat(1, 0, 0, 0));
    writerObject.setLayer(gameObject().layer());
    Camera& writer = writerObject.addComponent<Camera>();
    writer.cullingMask = 1 << gameObject().layer();
    writer.clearFlags = CameraClearFlags::Nothing;
    writer.fieldOfView = 45;
    writer.setAspect(1);
    writer.renderingPath = 0;
    writer.setEnabled(false);
    writer.targetTexture = rtEncode_;
    writer.depth = 24;
    cubemapCameraEncode_ = &writer;
    CubemapFace& face = writerObject.addComponent<CubemapFace>();
    face.matCube = cubeMat_;
    face.matQuad = quadMat_;
    face.Create();
    cubemapFace_ = &face;

    cubemapLdr_ = makeTexture(cubemapSize, 24, F::Default, true);
    cubemap_ = makeTexture(cubemapSize, 24, F::Default, true);
    cubemapBlur_ = makeTexture(128, 24, F::Default, true);

    bindGlobals(cubemapLdr_, cubemap_, cubemapBlur_);
    if (antialiasingShader) aaMat_ = materialFor(antialiasingShader);
    face.matCube->setTexture("_CubeStatic", cubemap_);

    // The whole map once, at once: the programs of every pass, and the software rasteriser's code
    // for each of them, are made here, while the scene starts, instead of in the frames after it
    // appears (a stall of a few hundred milliseconds); and those frames show the surroundings
    // rather than the blank map. The refresh cycle itself is unchanged.
    if (engine().hasGraphics() && !stopUpdate && static_cast<int>(refreshRate) > 0) {
        pickEncodePass();
        for (int f = 0; f < 6; ++f) renderFace(f);
        Batch all;
        all.faces = {0, 1, 2, 3, 4, 5};
        all.rounds = blurMat_ ? std::clamp(blurIterations, 0, 8) : 0;
        while (!advance(all)) {}
        // Six faces at once only here.
        for (BlurImages& set : spareBlur_) releaseBlurImages(set);
        spareBlur_.clear();
    }
}

void CubemapController::pickEncodePass() {
    if (colorSpace == 0 || colorSpace == -1) encodeMatPass = 0;
    else if (colorSpace == 1) encodeMatPass = 1;
}

void CubemapController::update() {
    pickEncodePass();
    const int rate = static_cast<int>(refreshRate);
    if (stopUpdate || rate <= 0) return;
    // Last frame's faces start on their way; every batch takes its next step, the oldest first
    // (the blur sources read the packed cube map before this frame's packing writes into it).
    if (pendingFaces_ && cubemap_) {
        Batch b;
        for (int f = 0; f < 6; ++f)
            if (pendingFaces_ & (1 << f)) b.faces.push_back(f);
        b.rounds = blurMat_ ? std::clamp(blurIterations, 0, 8) : 0;
        batches_.push_back(std::move(b));
    }
    pendingFaces_ = 0;
    for (Batch& b : batches_) b.step = advance(b) ? -1 : b.step;
    std::erase_if(batches_, [](const Batch& b) { return b.step < 0; });
    for (int i = 0; i < rate; ++i) {
        UpdateCubemap(faceToRender);
        faceToRender = faceToRender >= 5 ? 0 : faceToRender + 1;
    }
}

void CubemapController::writeFace(const std::shared_ptr<RenderTexture>& cube, int face, const std::shared_ptr<Texture>& image, bool blurred, Vec2 lo,
                                  Vec2 hi) {
    CubemapFace& writer = *cubemapFace_;
    Camera& camera = *cubemapCameraEncode_;
    quadMat_->setTexture("_MainTex", image);
    writer.offset = blurred ? 0.405f : writer.offset;
    const float o = blurred ? writer.offset : 0;
    // The quad alone, straight into the face: a camera render around it (view set-up, lighting,
    // a walk over the render list for nothing) costs more than the quad on a software renderer.
    const Vec2 size = hi - lo;
    if (engine().hasGraphics() && engine().graphics().blitToCubeFace(image, cube, face, *quadMat_, blurred ? 1 : 0, lo + size * o, hi - size * o))
        return;
    writer.renderQuad = true;
    writer.renderBlurQuad = blurred;
    // The quad covers the whole face without depth: the sampling cube the camera would draw first
    // is painted over, so it is left out of these renders.
    const int mask = camera.cullingMask;
    camera.cullingMask = 0;
    camera.renderToCubemap(cube, 1 << face);
    camera.cullingMask = mask;
    writer.renderQuad = false;
    writer.renderBlurQuad = false;
}

void CubemapController::UpdateCubemap(int face) {
    ++facesRendered;
    lastFace = face;
    if (!cubemap_ || !cubemapCameraEncode_ || !cubemapFace_ || face < 0 || face > 5) return;
    renderFace(face);
    // Filtered and into the cube maps at the next frame's update: reading the image now would make
    // this thread wait until the software rasteriser has drawn it, while it could be submitting
    // the frame.
    pendingFaces_ |= 1 << face;
}

void CubemapController::renderFace(int face) {
    std::shared_ptr<RenderTexture>& image = faceHdr_[static_cast<size_t>(face)];
    if (cubemapCamera_) {
        Camera& cam = *cubemapCamera_;
        cam.farClipPlane = farClip;
        cam.nearClipPlane = nearClip;
        cam.objectDistance = objectDistance;
        cam.cullingMask = cullingMask;
        cam.renderingPath = renderingPath;
        cam.transform().setRotation(quatFromEuler(faceCameraEuler(face)));
        cam.targetTexture = image;
        cam.render();
    }
}

CubemapController::BlurImages CubemapController::takeBlurImages(int slots) {
    for (auto it = spareBlur_.begin(); it != spareBlur_.end(); ++it)
        if (it->slots == slots) {
            BlurImages b = std::move(*it);
            spareBlur_.erase(it);
            return b;
        }
    using F = RenderTexture::Format;
    const F format = blurHalf_ ? F::ARGBHalf : F::ARGB32;
    auto make = [&] {
        auto t = std::make_shared<RenderTexture>(blurEdge_ * slots, blurEdge_, 0, format);
        t->create();
        return t;
    };
    return {make(), make(), nullptr, slots};
}

void CubemapController::releaseBlurImages(BlurImages& set) {
    for (auto* t : {&set.image, &set.twin, &set.encoded}) {
        if (*t) (*t)->release();
        t->reset();
    }
    set.slots = 0;
}

namespace {

// What each blur pass draws: the blurred face shows only the middle of the blurred image (the
// quad's inset), so each pass draws only what the passes after it read: the last one that middle,
// the earlier ones it widened by the later passes' reach along their axis. `source` is what the
// first pass reads of the blur source.
struct BlurPlan {
    std::vector<std::pair<Vec2, Vec2>> parts;
    Vec2 sourceLo, lastLo, lastHi;
    float blurSize;
};

constexpr float kBlurInset = 0.405f;

BlurPlan blurPlan(int edgePixels, int rounds) {
    BlurPlan plan;
    const float edge = static_cast<float>(edgePixels);
    plan.blurSize = 1.66f / edge;
    const float margin = 2 / edge;
    // Taps reach 3.23 steps of blurSize either side, plus the bilinear read's texel.
    const float reach = 3.2308f * plan.blurSize + 1 / edge;
    plan.parts.resize(static_cast<size_t>(2 * rounds));
    Vec2 lo(kBlurInset - margin), hi(1 - kBlurInset + margin);
    plan.lastLo = lo;
    plan.lastHi = hi;
    for (int k = 2 * rounds - 1; k >= 0; --k) {
        plan.parts[static_cast<size_t>(k)] = {lo, hi};
        const Vec2 axis = k % 2 == 1 ? Vec2(0, 1) : Vec2(1, 0); // pass 1 blurs along v, pass 0 along u
        lo -= axis * reach;
        hi += axis * reach;
    }
    plan.sourceLo = lo;
    return plan;
}

} // namespace

bool CubemapController::advance(Batch& b) {
    Graphics* g = engine().hasGraphics() ? &engine().graphics() : nullptr;
    const int step = b.step++;
    const int lastBlurPass = 1 + 2 * b.rounds;
    const BlurPlan plan = blurPlan(blurEdge_, b.rounds);

    if (step == 0) {
        // The filters over the scene images. Edge smoothing only where it can show: a face of 128
        // pixels or fewer is seen blurred or as a small reflection on curved paint, and the pass
        // costs more than it buys there. A filtered face is written last, after the others.
        // The standard darkening of the downward face is drawn by the pass that writes the face.
        const bool foldShadow = g && shadowed && shadowMat_ && quadAndEncodeMat_ && shadowMat_->shader && shadowMat_->shader->name == "Hidden/Darken";
        std::vector<int> order;
        for (int f : b.faces) {
            std::shared_ptr<RenderTexture>& image = faceHdr_[static_cast<size_t>(f)];
            bool filtered = false;
            // The image through a material, in place: drawn into the twin, which then takes its place.
            auto filter = [&](Material& m) {
                g->blit(image, rtHdrTwin_, &m, -1);
                std::swap(image, rtHdrTwin_);
                filtered = true;
            };
            if (g && aaMat_ && image->width > kSmoothedFaceEdge) filter(*aaMat_);
            if (g && f == 3 && shadowed && shadowMat_ && !foldShadow) filter(*shadowMat_);
            if (filtered) order.push_back(f);
            else order.insert(order.begin(), f);
        }
        // The faces as rendered, then packed into 8-bit channels: both in one pass where the
        // device can, else the packing straight into its face (the face writer's plain quad over
        // the packed image adds nothing but a pass).
        for (int f : order) {
            std::shared_ptr<RenderTexture>& image = faceHdr_[static_cast<size_t>(f)];
            const bool darkened = foldShadow && f == 3;
            if (darkened) quadAndEncodeMat_->setFloat("_Darkness", shadowMat_->getFloat("_Darkness"));
            const bool written = g && quadAndEncodeMat_ && g->blitToCubeFaces(image, cubemapLdr_, cubemap_, f, *quadAndEncodeMat_, encodeMatPass);
            if (darkened) quadAndEncodeMat_->setFloat("_Darkness", 0);
            if (written) continue;
            if (darkened) { // the device cannot write both faces at once: the darkening pass after all
                g->blit(image, rtHdrTwin_, shadowMat_.get(), -1);
                std::swap(image, rtHdrTwin_);
            }
            writeFace(cubemapLdr_, f, image, false);
            if (!g || !g->blitToCubeFace(image, cubemap_, f, *encodeMat_, encodeMatPass)) {
                if (g) g->blit(image, rtEncode_, encodeMat_.get(), encodeMatPass);
                writeFace(cubemap_, f, rtEncode_, false);
            }
        }
        return false;
    }

    if (step == 1) {
        // The blur sources: the encoded cube map seen through the sampling cube ahead of the
        // writer. Only the square about the middle that the blur reads is drawn: a narrower view
        // into that part of the image shows exactly the pixels the whole view has there.
        Camera& writerCam = *cubemapCameraEncode_;
        const float fov = writerCam.fieldOfView;
        const Rect rect = writerCam.rect;
        const int size = blurEdge_;
        const float edge = static_cast<float>(size);
        const float half = std::clamp(0.5f - std::min(plan.sourceLo.x, plan.sourceLo.y), 0.0f, 0.5f);
        const int first = std::clamp(static_cast<int>(std::floor((0.5f - half) * edge)), 0, size / 2 - 1);
        const float shown = static_cast<float>(size - 2 * first) / edge;
        writerCam.fieldOfView = 2 * glm::degrees(std::atan(std::tan(glm::radians(fov * 0.5f)) * shown));
        const int slots = static_cast<int>(b.faces.size());
        const float n = static_cast<float>(slots);
        b.blur = takeBlurImages(slots);
        writerCam.targetTexture = b.blur.image;
        for (int i = 0; i < slots; ++i) {
            if (Transform* cube = cubemapFace_->cube.get()) {
                cube->setLocalEulerAngles(faceCubeEuler(b.faces[static_cast<size_t>(i)]));
                cube->setLocalScale(faceCubeScale(b.faces[static_cast<size_t>(i)]));
            }
            writerCam.rect = {(static_cast<float>(i) + static_cast<float>(first) / edge) / n, static_cast<float>(first) / edge, shown / n, shown};
            writerCam.render();
        }
        writerCam.targetTexture = rtEncode_;
        writerCam.fieldOfView = fov;
        writerCam.rect = rect;
        return false;
    }

    // A face's square in the batch's images, from its own 0..1.
    const float n = static_cast<float>(std::max(b.blur.slots, 1));
    auto inSlot = [n](size_t i, Vec2 uv) { return Vec2((static_cast<float>(i) + uv.x) / n, uv.y); };

    if (step <= lastBlurPass) {
        const int k = step - 2;
        // The taps' step is the same in pixels along both axes: across, the image is n faces wide.
        blurMat_->setFloat("blurSize", k % 2 == 0 ? plan.blurSize / n : plan.blurSize);
        // A one-pass blur takes its direction from "_BlurAxis" (one program for both); a two-pass
        // one blurs across in pass 0 and down in pass 1.
        const bool axisProperty = blurMat_->passCount() < 2;
        if (axisProperty) blurMat_->setVector("_BlurAxis", k % 2 == 1 ? Vec4(0, 1, 0, 0) : Vec4(1, 0, 0, 0));
        const auto& [lo, hi] = plan.parts[static_cast<size_t>(k)];
        if (g) {
            for (size_t i = 0; i < b.faces.size(); ++i)
                g->blitPart(b.blur.image, b.blur.twin, blurMat_.get(), axisProperty ? 0 : k % 2, inSlot(i, lo), inSlot(i, hi));
            std::swap(b.blur.image, b.blur.twin);
        }
        return false;
    }

    // The blurred faces: packed in the pass that writes them where it can (packing the blurred
    // image's four reads at once rather than each read: alike to within a level, one pass less).
    cubemapFace_->offset = kBlurInset;
    BlurImages& set = b.blur;
    for (size_t i = 0; i < b.faces.size(); ++i) {
        if (g && blurredFaceMat_ &&
            g->blitToCubeFace(set.image, cubemapBlur_, b.faces[i], *blurredFaceMat_, encodeMatPass, inSlot(i, Vec2(kBlurInset)),
                              inSlot(i, Vec2(1 - kBlurInset))))
            continue;
        if (!set.encoded) {
            set.encoded = std::make_shared<RenderTexture>(set.image->width, set.image->height, 24, RenderTexture::Format::ARGB32);
            set.encoded->create();
        }
        if (g) g->blitPart(set.image, set.encoded, encodeMat_.get(), encodeMatPass, inSlot(i, plan.lastLo), inSlot(i, plan.lastHi));
        writeFace(cubemapBlur_, b.faces[i], set.encoded, true, inSlot(i, Vec2(0)), inSlot(i, Vec2(1)));
    }
    spareBlur_.push_back(std::move(set));
    b.blur = {};
    return true;
}

void CubemapController::release() {
    Scene& scene = engine().scene();
    if (cubemapFace_ && cubemapFace_->cube) scene.destroyNow(cubemapFace_->cube->gameObject());
    if (cubemapCamera_) scene.destroyNow(cubemapCamera_->gameObject());
    if (cubemapCameraEncode_) scene.destroyNow(cubemapCameraEncode_->gameObject());
    cubemapCamera_.reset();
    cubemapCameraEncode_.reset();
    cubemapFace_.reset();
    for (auto* t : {&rtEncode_, &rtHdrTwin_, &cubemapLdr_, &cubemap_, &cubemapBlur_}) {
        if (*t) (*t)->release();
        t->reset();
    }
    for (Batch& b : batches_) releaseBlurImages(b.blur);
    batches_.clear();
    for (BlurImages& set : spareBlur_) releaseBlurImages(set);
    spareBlur_.clear();
    for (auto& image : faceHdr_) {
        if (image) image->release();
        image.reset();
    }
    pendingFaces_ = 0;
    for (auto* m : {&aaMat_, &encodeMat_, &cubeMat_, &quadMat_, &blurMat_, &shadowMat_, &quadAndEncodeMat_, &blurredFaceMat_}) m->reset();
}

void CubemapController::onDisable() {
    bindGlobals(blankCubemap, blankCubemap, blankCubemap);
    // Going with the whole object (a scene change): the helper objects go with it.
    if (gameObject().destroyed()) {
        cubemapCamera_.reset();
        cubemapCameraEncode_.reset();
        cubemapFace_.reset();
    }
    release();
}

// ---------------------------------------------------------------------------------------------
// [CubemapFace]
// ---------------------------------------------------------------------------------------------

std::shared_ptr<Mesh> CubemapFace::makeSamplingCube() {
    auto m = std::make_shared<Mesh>();
    m->vertices = {{-0.5f, -0.5f, 0.5f}, {-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, 0.5f},
                   {-0.5f, 0.5f, 0.5f},  {0.5f, 0.5f, 0.5f},    {0.5f, 0.5f, -0.5f},  {-0.5f, 0.5f, -0.5f}};
    m->triangles = {0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4, 0, 3, 5, 5, 4, 0, 3, 2, 6, 6, 5, 3, 2, 1, 7, 7, 6, 2, 1, 0, 4, 4, 7, 1};
    for (const Vec3& v : m->vertices)
        m->normals.push_back(Vec3(v.x > 0 ? 0.5774f : -0.5774f, v.y > 0 ? 0.5774f : -0.5774f, v.z > 0 ? 0.5774f : -0.5774f));
    m->uv.assign(m->vertices.size(), Vec2(0));
    m->recalculateBounds();
    return m;
}

void CubemapFace::Create() {
    GameObject& o = engine().scene().createObject(numbered("cubemap_"), &transform());
    o.transform().setLocalPosition({0, 0, 2.207f});
    o.transform().setLocalRotation(Quat(1, 0, 0, 0));
    o.setLayer(gameObject().layer());
    cube = &o.transform();
    MeshFilter& filter = o.addComponent<MeshFilter>();
    filter.sharedMesh = makeSamplingCube();
    MeshRenderer& r = o.addComponent<MeshRenderer>();
    r.materials = {matCube};
    r.castShadows = false;
    r.receiveShadows = false;
}

void CubemapFace::onPostRender(Camera& /*camera*/) {
    if (!renderQuad || !matQuad || !engine().hasGraphics()) return;
    const int pass = renderBlurQuad ? 1 : 0;
    const float o = renderBlurQuad ? offset : 0;
    engine().graphics().drawViewportQuad(*matQuad, pass, Vec2(o), Vec2(1 - o));
}

} // namespace rb
