// A live reflection cube map around its object, refreshed a few faces a frame and published as the
// global textures "_Cube" (as rendered), "_CubeHDR" (packed into 8-bit channels) and "_CubeBlurHDR"
// (blurred, for rough paint).
#pragma once

#include "platform/math.h"
#include "platform/object.h"
#include "platform/render.h"

#include <array>
#include <memory>
#include <vector>

namespace rb {

class CubemapFace;

class CubemapController : public Component {
public:
    enum class RefreshRate : int32_t { Slow = 1, Medium = 2, Fast = 4, VeryFast = 6 };

    bool stopUpdate = false;
    int cubemapSize = 256;
    RefreshRate refreshRate = RefreshRate::Medium;
    float farClip = 100;
    float nearClip = 0.1f;
    int renderingPath = 0;
    int colorSpace = 0; // 0 gamma (or -1, unset), 1 linear: picks the encode pass
    int cullingMask = -1;
    bool shadowed = false;
    std::shared_ptr<Texture> blankCubemap;
    std::shared_ptr<Shader> antialiasingShader;
    std::shared_ptr<Shader> encodeShader;
    std::shared_ptr<Shader> cubeShader;
    std::shared_ptr<Shader> quadShader;
    std::shared_ptr<Shader> blurShader;
    std::shared_ptr<Shader> shadowShader;
    // The blur's working images: their edge, and whether they hold half floats. The blur source is
    // the encoded cube map (RGBM, every channel within 0..1), so 8-bit images lose nothing there;
    // a smaller edge widens the blur in angle and costs a quarter per halving.
    int blurTextureSize = 256;
    bool blurHalfFloat = true;
    // Rounds of the two blur passes. On a smaller image each round spreads further in angle, so a
    // 128-pixel image with one round blurs about as wide as 256 pixels with two.
    int blurIterations = 2;
    // How far the faces show things (mesh renderers), 0: to the far clip. The terrain and the sky
    // always go to the far clip.
    float objectDistance = 0;

    void onEnable() override;
    void update() override;
    void onDisable() override;
    void UpdateCubemap(int face);

    // Run-time state, readable from the console and the tests.
    int faceToRender = 1;
    int encodeMatPass = 0;
    Vec3 lastPos{0};
    // Faces refreshed since the component was made, and the last one (tests and benchmarks).
    int facesRendered = 0;
    int lastFace = -1;
    bool running() const { return cubemap_ != nullptr; }

    static Vec3 faceCameraEuler(int face);
    static Vec3 faceCubeEuler(int face);
    static Vec3 faceCubeScale(int face);

private:
    void bindGlobals(const std::shared_ptr<Texture>& cube, const std::shared_ptr<Texture>& hdr, const std::shared_ptr<Texture>& blur);
    void release();
    // The face writer renders the quad it is given into one face of `cube`.
    // A blurred face shows the part lo..hi of `image`.
    void writeFace(const std::shared_ptr<RenderTexture>& cube, int face, const std::shared_ptr<Texture>& image, bool blurred, Vec2 lo = Vec2(0),
                   Vec2 hi = Vec2(1));
    void pickEncodePass();
    // The scene camera's picture of one face, into that face's image.
    void renderFace(int face);
    // A set of faces on its way from the scene images into the cube maps.
    struct Batch;
    // One step of a batch: the filters and the sharp and packed faces, the blur sources, each blur
    // pass, the blurred faces. True once the blurred faces are written.
    bool advance(Batch& b);

    std::shared_ptr<Material> aaMat_, encodeMat_, cubeMat_, quadMat_, blurMat_, shadowMat_;
    // The plain quad and the packing in one pass into both cube maps, where the scene uses the
    // built-in quad and encode shaders.
    std::shared_ptr<Material> quadAndEncodeMat_;
    // The blurred face's quad with the packing in the same pass (the same shaders).
    std::shared_ptr<Material> blurredFaceMat_;
    std::shared_ptr<RenderTexture> cubemapLdr_, cubemap_, cubemapBlur_;
    // The scene camera's image of each face. A face drawn in one frame goes into the cube maps at
    // the next frame's update (bit f of pendingFaces_ until then), when the rasteriser has drawn it.
    std::array<std::shared_ptr<RenderTexture>, 6> faceHdr_;
    int pendingFaces_ = 0;
    std::shared_ptr<RenderTexture> rtEncode_;
    // The blur's images for a batch: each face has its square, side by side, so a step draws every
    // face into one image (one picture for the rasteriser to take up, not one a face). `twin` has
    // the shape of `image`: a pass over an image writes its twin, and the two swap, so no pass reads
    // the texture it draws into (which would cost a copy first). `encoded` only where the blurred
    // face cannot be packed in the pass that writes it.
    struct BlurImages {
        std::shared_ptr<RenderTexture> image, twin, encoded;
        int slots = 0;
    };
    // Each step reads what the step before it drew. The software rasteriser makes this thread wait
    // for that drawing at such a read, so a batch takes one step a frame, when the step before it
    // is drawn: a few frames from the scene render to the blurred face, and no waits. The faces of
    // a frame go through the steps together, each face with its own blur images.
    struct Batch {
        std::vector<int> faces;
        BlurImages blur; // from the blur sources on
        int rounds = 0;  // of the two blur passes
        int step = 0;
    };
    std::vector<Batch> batches_; // oldest first
    std::vector<BlurImages> spareBlur_;
    int blurEdge_ = 256;
    bool blurHalf_ = true;
    BlurImages takeBlurImages(int slots);
    static void releaseBlurImages(BlurImages& set);
    std::shared_ptr<RenderTexture> rtHdrTwin_;
    Ref<Camera> cubemapCamera_;
    Ref<Camera> cubemapCameraEncode_;
    Ref<CubemapFace> cubemapFace_;
};

// On the face-writer camera: after that camera renders, one full-viewport quad shows `matQuad`.
class CubemapFace : public Component, public PostRenderHandler {
public:
    std::shared_ptr<Material> matCube;
    std::shared_ptr<Material> matQuad;
    bool renderQuad = false;
    bool renderBlurQuad = false;
    Ref<Transform> cube;
    float offset = 0;

    // Builds the sampling cube 2.207 ahead of this object.
    void Create();
    void onPostRender(Camera& camera) override;

    // The sampling cube's mesh: eight corners, twelve triangles, normals out through the corners.
    static std::shared_ptr<Mesh> makeSamplingCube();
};

} // namespace rb
