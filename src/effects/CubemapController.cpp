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
#include <string>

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

    using F = RenderTexture::Format;
    rtHdr_ = makeTexture(cubemapSize, 24, F::ARGBHalf, false);
    rtEncode_ = makeTexture(cubemapSize, 24, F::ARGB32, false);
    const int blurEdge = std::clamp(blurTextureSize, 16, 1024);
    const F blurFormat = blurHalfFloat ? F::ARGBHalf : F::ARGB32;
    rtBlurHdr_ = makeTexture(blurEdge, 0, blurFormat, false);
    rtBlurEncode_ = makeTexture(blurEdge, 24, F::ARGB32, false);
    rtHdrTwin_ = makeTexture(cubemapSize, 24, F::ARGBHalf, false);
    rtBlurTwin_ = makeTexture(blurEdge, 0, blurFormat, false);

    Scene& scene = engine().scene();
    GameObject& sceneCamObject = scene.createObject(numbered("cubemapCamera_"), &transform());
    sceneCamObject.transform().setLocalPosition(Vec3(0));
    sceneCamObject.transform().setLocalRotation(Quat(1, 0, 0, 0));
    Camera& sceneCam = sceneCamObject.addComponent<Camera>();
    sceneCam.fieldOfView = 90;
    sceneCam.setAspect(1);
    sceneCam.backgroundColor = {0, 0, 0, 1};
    sceneCam.allowHDR = true;
    sceneCam.targetTexture = rtHdr_;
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
}

void CubemapController::update() {
    if (colorSpace == 0 || colorSpace == -1) encodeMatPass = 0;
    else if (colorSpace == 1) encodeMatPass = 1;
    const int rate = static_cast<int>(refreshRate);
    if (stopUpdate || rate <= 0) return;
    for (int i = 0; i < rate; ++i) {
        UpdateCubemap(faceToRender);
        faceToRender = faceToRender >= 5 ? 0 : faceToRender + 1;
    }
}

void CubemapController::writeFace(const std::shared_ptr<RenderTexture>& cube, int face, const std::shared_ptr<Texture>& image, bool blurred) {
    CubemapFace& writer = *cubemapFace_;
    Camera& camera = *cubemapCameraEncode_;
    quadMat_->setTexture("_MainTex", image);
    writer.offset = blurred ? 0.405f : writer.offset;
    const float o = blurred ? writer.offset : 0;
    // The quad alone, straight into the face: a camera render around it (view set-up, lighting,
    // a walk over the render list for nothing) costs more than the quad on a software renderer.
    if (engine().hasGraphics() && engine().graphics().blitToCubeFace(image, cube, face, *quadMat_, blurred ? 1 : 0, Vec2(o), Vec2(1 - o))) return;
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
    if (!cubemap_ || !cubemapCameraEncode_ || !cubemapFace_) return;
    Graphics* g = engine().hasGraphics() ? &engine().graphics() : nullptr;

    if (cubemapCamera_) {
        Camera& cam = *cubemapCamera_;
        cam.farClipPlane = farClip;
        cam.nearClipPlane = nearClip;
        cam.cullingMask = cullingMask;
        cam.renderingPath = renderingPath;
        cam.transform().setRotation(quatFromEuler(faceCameraEuler(face)));
        cam.targetTexture = rtHdr_;
        cam.render();
    }
    // rtHdr through a material, in place: drawn into its twin, which then takes its place.
    auto filter = [&](std::shared_ptr<RenderTexture>& image, std::shared_ptr<RenderTexture>& twin, Material& m, int pass) {
        g->blit(image, twin, &m, pass);
        std::swap(image, twin);
    };
    // Edge smoothing only where it can show: a face of 128 pixels or fewer is seen blurred or as a
    // small reflection on curved paint, and the pass (a full read-after-write stall on a software
    // renderer) costs more than it buys there.
    if (g && aaMat_ && rtHdr_->width > kSmoothedFaceEdge) filter(rtHdr_, rtHdrTwin_, *aaMat_, -1);
    if (g && face == 3 && shadowed && shadowMat_) filter(rtHdr_, rtHdrTwin_, *shadowMat_, -1);

    if (Transform* cube = cubemapFace_->cube.get()) {
        cube->setLocalEulerAngles(faceCubeEuler(face));
        cube->setLocalScale(faceCubeScale(face));
    }

    // The face as rendered, then packed into 8-bit channels.
    writeFace(cubemapLdr_, face, rtHdr_, false);
    if (g) g->blit(rtHdr_, rtEncode_, encodeMat_.get(), encodeMatPass);
    writeFace(cubemap_, face, rtEncode_, false);

    // The blur source: the encoded cube map seen through the sampling cube ahead of the writer.
    Camera& writerCam = *cubemapCameraEncode_;
    writerCam.targetTexture = rtBlurHdr_;
    writerCam.render();
    writerCam.targetTexture = rtEncode_;
    if (blurMat_) {
        blurMat_->setFloat("blurSize", 1.66f / static_cast<float>(rtBlurHdr_->width));
        if (g)
            for (int i = 0; i < std::clamp(blurIterations, 0, 8); ++i) {
                filter(rtBlurHdr_, rtBlurTwin_, *blurMat_, 0);
                filter(rtBlurHdr_, rtBlurTwin_, *blurMat_, 1);
            }
    }
    if (g) g->blit(rtBlurHdr_, rtBlurEncode_, encodeMat_.get(), encodeMatPass);
    writeFace(cubemapBlur_, face, rtBlurEncode_, true);
}

void CubemapController::release() {
    Scene& scene = engine().scene();
    if (cubemapFace_ && cubemapFace_->cube) scene.destroyNow(cubemapFace_->cube->gameObject());
    if (cubemapCamera_) scene.destroyNow(cubemapCamera_->gameObject());
    if (cubemapCameraEncode_) scene.destroyNow(cubemapCameraEncode_->gameObject());
    cubemapCamera_.reset();
    cubemapCameraEncode_.reset();
    cubemapFace_.reset();
    for (auto* t : {&rtHdr_, &rtEncode_, &rtBlurHdr_, &rtBlurEncode_, &rtHdrTwin_, &rtBlurTwin_, &cubemapLdr_, &cubemap_, &cubemapBlur_}) {
        if (*t) (*t)->release();
        t->reset();
    }
    for (auto* m : {&aaMat_, &encodeMat_, &cubeMat_, &quadMat_, &blurMat_, &shadowMat_}) m->reset();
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
