// What every pass of the GL renderer shares: the target and the camera's view being drawn, the
// render list gathered from the scene, the bound program, material and textures, the sun's shadow
// uniforms, the frame's figures and the streamed quads. Inside the GL backend only.
#pragma once

#include "engine/gl/gl_renderer.h"
#include "engine/gl/gl_resources.h"
#include "platform/object.h"
#include "platform/particles.h"
#include "platform/render.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace rb {

class EngineCore;

// Where a camera draws: the window (or the lower-resolution scene target), a render texture or
// one face of a cube.
struct RenderTarget {
    GLuint fbo = 0;
    int width = 0, height = 0; // of the whole target, pixels
    bool flip = false;         // cube faces: y-flipped projection
    bool screen = false;
};

// One camera's draw: its view, frustum, lighting and detail distances.
struct CameraPass {
    Camera* camera = nullptr;
    RenderTarget target;
    Mat4 view{1}, proj{1}, viewProj{1}, invViewProj{1};
    Vec3 camPos{0}, camRight{1, 0, 0}, camUp{0, 1, 0}, camForward{0, 0, 1};
    Vec4 planes[6];
    uint64_t stamp = 0;
    int cullingMask = -1;
    float farClip = 1000, drawDistance = 1000;
    float objectDistance = 1000; // mesh renderers' limit: the far clip or the camera's objectDistance
    bool shadows = false;
    GLint viewport[4] = {0, 0, 0, 0};
    Vec3 sunDir{0, -1, 0}, sunColor{0}, ambientSky{0.4f}, ambientGround{0.3f}, fogColor{0.7f};
    Vec4 fogParams{0};
    int pointCount = 0;
    Vec4 pointPos[4], pointColor[4];
    int shadowVariant = 0;
    // The variant every lit draw uses: the shadowed one whenever the level has shadows, also for
    // cameras and things that get none (its shadow strength uniform is zero there), so a shader
    // is linked once rather than twice (each linked program costs the driver about a megabyte).
    int litVariant = 0;
    float detailReach = 1; // fraction of the draw distance small props keep
    // Level-of-detail distances are given for a 60-degree camera 720 pixels tall: a perspective
    // pass multiplies its distances by lodScale, an orthographic one uses lodFixed for every object.
    float lodScale = 1, lodFixed = -1;
    // Orthographic views are maps: drawn alike at every quality level (no draw-distance culling,
    // terrain detail by the map's own scale), with this many metres to a pixel.
    bool orthographic = false;
    float metresPerPixel = 0;

    // A texture picture of 128 pixels or fewer (a reflection face): a coarser sky, stand-ins by
    // the distance to a thing's middle.
    bool smallPicture() const { return !target.screen && std::max(viewport[2], viewport[3]) <= 128; }
};

// What the scene holds to draw, gathered once a frame.
struct RenderList {
    struct R {
        Ref<MeshRenderer> renderer;
        Ref<MeshFilter> filter;
    };
    std::vector<R> renderers;
    std::vector<Ref<ParticleSystem>> particles;
    std::vector<Ref<SkidMarks>> skids;
    std::vector<Ref<Terrain>> terrains;
    std::vector<Ref<Light>> lights;
    std::vector<Ref<Camera>> cameras;
    Ref<RenderSettings> settings;                 // the first enabled of allSettings
    std::vector<Ref<RenderSettings>> allSettings; // on active objects, in hierarchy order
};

// The sun's shadow map as the lit shaders read it; written by the shadow map pass.
struct ShadowUniforms {
    Mat4 matrix{1};
    float boxSize = 1; // metres across the shadow map
    float strength = 0;
    int size = 0; // texels a side
    bool soft = false;
    bool ready = false; // drawn this frame
    // Whether a sphere overlaps the shadow map's box (seen from the sun).
    bool inBox(Vec3 centre, float radius) const;
};

// Texture unit of the shadow map in the lit shaders.
constexpr int kShadowUnit = 15;

class DrawContext {
public:
    // `graphics` holds the shader globals materials fall back on.
    DrawContext(EngineCore& engine, GlResources& res, const Graphics& graphics);
    ~DrawContext();
    DrawContext(const DrawContext&) = delete;
    DrawContext& operator=(const DrawContext&) = delete;

    void bindTexture(int unit, GLenum target, GLuint texture);
    // After a texture was bound behind this cache's back (creating one, say).
    void forgetTextures();
    // Uses the program and loads the camera pass's uniforms into it once per pass.
    bool bindProgram(CameraPass& pass, Program& program);
    void bindMaterial(Program& program, const Material& material, const std::shared_ptr<Texture>* mainTex);
    // bindMaterial unless this material is the one bound last.
    void useMaterial(Program& program, const Material& material);
    // The unit quad (0..1, two triangles): blits, the scene's stretch over the window.
    void drawUnitQuad();
    // The unit square (0..1, flipped for a flipped target) with its texture coordinates spanning
    // uvMin..uvMax, through a program already bound.
    void drawUvQuad(const Program& prog, bool flip, Vec2 uvMin, Vec2 uvMax);
    // Quads streamed from the CPU (particles, the sun's disc, viewport quads): four vertices each.
    void drawStreamed(const GpuVertex* vertices, size_t quads);
    size_t streamCapacity() const { return streamQuads_; }
    // After a draw of this many triangles into a large picture. A software rasteriser keeps every
    // triangle submitted since its last flush binned in memory (about half a kilobyte each) until
    // it has drawn them, and a camera's things or ground are tens of thousands: past a budget the
    // triangles so far are flushed, and this thread waits until those of the flush before are
    // drawn. At most two budgets are held then, while the rasteriser's threads stay busy.
    void submitted(long triangles);

    EngineCore& engine;
    GlResources& res;
    RenderList list;
    ShadowUniforms shadow;
    RenderStats stats;
    uint64_t passStamp = 0;
    Program* currentProgram = nullptr;
    const Material* currentMaterial = nullptr;
    // A renderer without materials draws in plain white, as a sign that one is missing.
    std::shared_ptr<Material> defaultMaterial;

private:
    const Graphics& graphics_;
    GLuint boundTextures_[16] = {};
    GLenum boundTargets_[16] = {};
    GLuint quadVao_ = 0, quadVbo_ = 0; // unit quad 0..1
    GLuint streamVao_ = 0, streamVbo_ = 0, streamIbo_ = 0;
    size_t streamQuads_ = 0;
    long sinceFlush_ = 0;      // triangles submitted since the last budget's flush
    GLsync flushed_ = nullptr; // drawn once that flush's triangles are
};

// Frustum planes of a view-projection matrix, and tests against them.
void extractPlanes(const Mat4& m, Vec4 planes[6]);
bool sphereVisible(const Vec4 planes[6], Vec3 c, float r);
bool boxVisible(const Vec4 planes[6], Vec3 mn, Vec3 mx);
Mat4 viewFromPose(Vec3 position, Quat rotation);
// Bilinear, edges clamped: for the bound 2D texture of a render target (scene picture, shadow map).
void linearClampSampling();

} // namespace rb
