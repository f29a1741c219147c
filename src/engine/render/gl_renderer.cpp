// The OpenGL renderer: per camera clear, opaque meshes near to far, terrain, sky, transparent things
// far to near and post-render handlers; one sun shadow map a frame; then both GUIs and present.
#include "engine/render/gl_renderer.h"

#include "engine/core/engine_core.h"
#include "engine/render/window.h"
#include "engine/ui/ui_system.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "platform/time.h"

#include <stb_image_write.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <limits>
#include <chrono>
#include <cmath>
#include <filesystem>

namespace rb {

// ---------------------------------------------------------------------------------------------
// [Types]
// ---------------------------------------------------------------------------------------------

struct GlRenderer::Pass {
    Camera* camera = nullptr;
    Target target;
    // Clip matrices of the pass. For a flipped target `proj` already contains the mirrored y, so
    // everything derived from viewProj, the culling planes included, agrees with it.
    Mat4 view{1}, proj{1}, viewProj{1}, invViewProj{1};
    Vec3 camPos{0}, camRight{1, 0, 0}, camUp{0, 1, 0}, camForward{0, 0, 1};
    // Plane normals point into the view and have length one, so dot(normal, point) + w is a signed
    // distance in world units.
    Vec4 planes[6];
    // Unique per pass, taken from passStamp_. bindProgram compares it with the stamp on the
    // program to send the pass-wide uniforms once per program and pass.
    uint64_t stamp = 0;
    // One bit per layer; -1 has every bit set and so lets all layers through.
    int cullingMask = -1;
    float farClip = 1000, drawDistance = 1000;
    bool shadows = false;
    GLint viewport[4] = {0, 0, 0, 0};
    // sunDir is the way the light travels, so the sun itself is seen along -sunDir. A sunColor of
    // zero means there is no sun, and renderSky then leaves out the disc.
    Vec3 sunDir{0, -1, 0}, sunColor{0}, ambientSky{0.4f}, ambientGround{0.3f}, fogColor{0.7f};
    // x is the mode (0 off, 1 linear, 2 exponential, 3 for the remaining mode), followed by start
    // distance, end distance and density.
    Vec4 fogParams{0};
    int pointCount = 0;
    // Up to four lights, nearest first; w of a position holds the light's range.
    Vec4 pointPos[4], pointColor[4];
    // Variant bits passed to res_->program; 0 selects programs without shadow lookups.
    int shadowVariant = 0;
    float detailReach = 1; // fraction of the draw distance small props keep
    // Level-of-detail distances are given for a 60-degree camera 720 pixels tall: a perspective
    // pass multiplies its distances by lodScale, an orthographic one uses lodFixed for every object.
    float lodScale = 1, lodFixed = -1;
};

// One submesh drawn with one pass of its shader. The pointers are borrowed: items are built and
// drawn inside a single renderWithPose call and are not kept afterwards.
struct GlRenderer::DrawItem {
    GpuMesh* mesh = nullptr;
    Program* program = nullptr;
    const Material* material = nullptr;
    PassState state;
    uint32_t firstIndex = 0, indexCount = 0;
    Mat4 model{1};
    // From the camera to the centre of the bounding sphere; the sort key within a queue.
    float distance = 0;
    // Items at 2500 or above go to the transparent list, the others to the opaque one.
    int queue = 2000;
    bool receiveShadows = true;
};

// The frame's lists of components on active objects, filled by gather(). A listed object can go
// away or be disabled before it is drawn, so users test the Ref and the enabled state again at the
// time of drawing.
struct GlRenderer::Gathered {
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
    Ref<RenderSettings> settings;
};

// The GPU side of one terrain: a vertex buffer per chunk, a single index buffer shared by all
// chunks, and the materials. terrainGpu() finds it by `owner` and rebuilds the geometry when the
// data object or the revision differs from what is recorded here.
struct GlRenderer::TerrainGpu {
    Ref<Terrain> owner;
    // Weak, so this cache does not keep height data alive after the terrain has let go of it. An
    // expired pointer compares unequal to any live data and so counts as stale.
    std::weak_ptr<TerrainData> data;
    // The largest 64-bit value stands for "nothing uploaded yet".
    uint64_t revision = ~0ull;
    struct Chunk {
        GLuint vao = 0, vbo = 0;
        Vec3 min{0}, max{0}; // terrain-local
    };
    std::vector<Chunk> chunks;
    GLuint ibo = 0;
    struct Lod {
        uint32_t first = 0, count = 0;
    } lods[4];
    std::shared_ptr<Material> material;        // template, or the built-in two-read terrain
    std::shared_ptr<Material> layered;         // near ground at high detail: one read per layer
    std::vector<std::shared_ptr<Texture>> materialInputs; // what the built-in materials were made from
    std::vector<float> tilingInputs;
    // Frees the GL objects but leaves the materials, which follow their own inputs. The struct has
    // no destructor that does this, so it has to be called, with the context alive, before an
    // entry is erased or refilled.
    void release() {
        for (Chunk& c : chunks) {
            if (c.vao) glDeleteVertexArrays(1, &c.vao);
            if (c.vbo) glDeleteBuffers(1, &c.vbo);
        }
        chunks.clear();
        if (ibo) glDeleteBuffers(1, &ibo);
        ibo = 0;
    }
};

namespace {

// Texture unit kept for the shadow map. renderWithPose binds either the real map or a dummy depth
// texture to it at the start of a pass.
constexpr int kShadowUnit = 15;
constexpr int kTerrainCells = 32; // cells per chunk side
constexpr int kTerrainSide = kTerrainCells + 1;
// Size of the fixed quad index buffer: 16384 quads use 65536 vertices and 98304 indices. A
// particle system with more particles than this has the rest left out of the draw.
constexpr size_t kMaxStreamQuads = 16384;

// A clip-space point is inside when -w <= x <= w, and likewise for y and z, so each plane is the
// matrix's last row plus or minus another row. glm indexes columns first, hence the gathering of
// rows. The order is left, right, bottom, top, near, far.
void extractPlanes(const Mat4& m, Vec4 planes[6]) {
    const Vec4 r0(m[0][0], m[1][0], m[2][0], m[3][0]);
    const Vec4 r1(m[0][1], m[1][1], m[2][1], m[3][1]);
    const Vec4 r2(m[0][2], m[1][2], m[2][2], m[3][2]);
    const Vec4 r3(m[0][3], m[1][3], m[2][3], m[3][3]);
    planes[0] = r3 + r0;
    planes[1] = r3 - r0;
    planes[2] = r3 + r1;
    planes[3] = r3 - r1;
    planes[4] = r3 + r2;
    planes[5] = r3 - r2;
    // Divides the whole plane, w included, by the normal's length. Without it sphereVisible would
    // compare a radius in metres with a number in another scale.
    for (int i = 0; i < 6; ++i) planes[i] /= glm::length(Vec3(planes[i]));
}

// Rejects a sphere only when it lies wholly behind one plane. Near a corner of the view a sphere
// can be outside and still pass, which costs a needless draw but does not lose a visible object.
bool sphereVisible(const Vec4 planes[6], Vec3 c, float r) {
    for (int i = 0; i < 6; ++i)
        if (glm::dot(Vec3(planes[i]), c) + planes[i].w < -r) return false;
    return true;
}

bool boxVisible(const Vec4 planes[6], Vec3 mn, Vec3 mx) {
    for (int i = 0; i < 6; ++i) {
        const Vec3 n(planes[i]);
        // The box corner furthest along the plane's normal: if even that one is behind the plane,
        // the whole box is. A normal of (1, 0, -1) picks (mx.x, mx.y, mn.z).
        const Vec3 p(n.x >= 0 ? mx.x : mn.x, n.y >= 0 ? mx.y : mn.y, n.z >= 0 ? mx.z : mn.z);
        if (glm::dot(n, p) + planes[i].w < 0) return false;
    }
    return true;
}

// The inverse of the camera's pose, followed by a mirrored z. Engine cameras look along +z while
// the glm projections expect the view along -z, so a point 5 m ahead of the camera gets a
// view-space z of -5.
Mat4 viewFromPose(Vec3 position, Quat rotation) {
    const Mat4 world = glm::translate(Mat4(1), position) * glm::mat4_cast(rotation);
    return glm::scale(Mat4(1), Vec3(1, 1, -1)) * glm::inverse(world);
}

// Camera rotations that look along each cube face (+x, -x, +y, -y, +z, -z) with the face's up.
Quat cubeFaceRotation(int face) {
    static const Vec3 kEuler[6] = {{0, 90, 0}, {0, 270, 0}, {270, 0, 0}, {90, 0, 0}, {0, 0, 0}, {0, 180, 0}};
    // Clamped so a face number outside 0 to 5 picks the nearest entry and does not read past the
    // table.
    return quatFromEuler(kEuler[std::clamp(face, 0, 5)]);
}

// Drops alpha and scales by `k` without clamping, so a light with an intensity above 1 keeps
// values above 1.
Vec3 rgb(Color c, float k = 1) { return Vec3(c.r, c.g, c.b) * k; }

// Bilinear, edges clamped: for the bound 2D texture of a render target (scene picture, shadow map).
void linearClampSampling() {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// Turns pixels counted from the top left into clip space. On an 800-pixel-wide screen x = 200
// becomes 200 / 800 * 2 - 1 = -0.5; y is negated because clip space points up.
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
const char* kShadowVertex = R"(
void main() { gl_Position = rb_MVP * vec4(a_position, 1.0); }
)";
// The colour goes nowhere, as the shadow framebuffer has no colour attachment; only the depth
// written by the rasteriser is kept.
const char* kShadowFragment = R"(
void main() { fragColor = vec4(1.0); }
)";
// Shadow casters with see-through parts (leaves): texels under the material's cutoff cast nothing.
const char* kCutoutShadowVertex = R"(
out vec2 v_uv;
out float v_alpha;
void main() {
    v_uv = a_uv;
    v_alpha = a_color.a;
    gl_Position = rb_MVP * vec4(a_position, 1.0);
}
)";
const char* kCutoutShadowFragment = R"(
in vec2 v_uv;
in float v_alpha;
uniform sampler2D u_texture;
uniform float u_cutoff;
uniform float u_alpha;
void main() {
    if (texture(u_texture, v_uv).a * v_alpha * u_alpha < u_cutoff) discard;
    fragColor = vec4(1.0);
}
)";

// Each ground layer's brightness pattern, relative to its mean and halved (0.5 = the mean), in one
// channel of a small tiling texture; `means` gets each layer's mean colour.
std::shared_ptr<Texture> terrainDetailAtlas(const std::vector<std::shared_ptr<Texture>>& layers, Vec4 means[4]) {
    constexpr int kSize = 256;
    auto t = std::make_shared<Texture>();
    t->width = t->height = kSize;
    t->path = "(terrain detail)";
    // 128 is close to 0.5, the value for "as bright as the mean", so a layer that is absent or
    // unusable leaves a neutral pattern in its channel.
    t->rgba.assign(static_cast<size_t>(kSize * kSize * 4), 128);
    for (int i = 0; i < 4; ++i) {
        means[i] = Vec4(0.5f, 0.5f, 0.5f, 1);
        const Texture* l = static_cast<size_t>(i) < layers.size() ? layers[static_cast<size_t>(i)].get() : nullptr;
        // Needs the pixels in memory, and all of them. A layer that fails the test keeps the grey
        // mean set above and the neutral channel.
        if (!l || l->width <= 0 || l->height <= 0 || l->rgba.size() < static_cast<size_t>(l->width) * l->height * 4) continue;
        // Doubles, because a bright 2048 x 2048 layer sums to about 1.07 billion, far past the
        // 16.7 million up to which a float counts whole numbers exactly.
        double sum[3] = {0, 0, 0};
        const size_t n = static_cast<size_t>(l->width) * static_cast<size_t>(l->height);
        for (size_t p = 0; p < n; ++p)
            for (int c = 0; c < 3; ++c) sum[c] += l->rgba[p * 4 + static_cast<size_t>(c)];
        const Vec3 mean(static_cast<float>(sum[0] / n / 255), static_cast<float>(sum[1] / n / 255), static_cast<float>(sum[2] / n / 255));
        means[i] = Vec4(mean, 1);
        // The floor keeps the division further down away from zero for a black layer.
        const float meanLum = std::max(glm::dot(mean, Vec3(0.3f, 0.59f, 0.11f)), 0.01f);
        // Box-average the layer down to the atlas size.
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                // Source texels covered by one atlas texel, end exclusive. A 1024-wide layer gives
                // x = 3 the columns 12 to 15. For a layer narrower than the atlas the range would
                // be empty, so x0 + 1 forces at least one texel and `count` cannot be zero.
                const int x0 = x * l->width / kSize, x1 = std::max(x0 + 1, (x + 1) * l->width / kSize);
                const int y0 = y * l->height / kSize, y1 = std::max(y0 + 1, (y + 1) * l->height / kSize);
                float lum = 0;
                int count = 0;
                for (int yy = y0; yy < y1; ++yy)
                    for (int xx = x0; xx < x1; ++xx) {
                        const uint8_t* px = &l->rgba[(static_cast<size_t>(yy) * l->width + xx) * 4];
                        lum += (0.3f * px[0] + 0.59f * px[1] + 0.11f * px[2]) / 255.0f;
                        ++count;
                    }
                // Brightness relative to the layer's mean, halved so there is room above it: an
                // average spot gives 0.5, one twice as bright gives 1.0, and anything brighter is
                // clamped when stored.
                const float d = lum / static_cast<float>(count) / meanLum * 0.5f;
                t->rgba[(static_cast<size_t>(y) * kSize + x) * 4 + static_cast<size_t>(i)] = static_cast<uint8_t>(std::clamp(d, 0.0f, 1.0f) * 255);
            }
    }
    return t;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// [Set-up]
// ---------------------------------------------------------------------------------------------

GlRenderer::GlRenderer(EngineCore& engine, Window& window, UiSystem* ui)
    : engine_(engine), window_(window), ui_(ui), res_(std::make_unique<GlResources>()), gathered_(std::make_unique<Gathered>()) {
    // Compiling needs a current GL context. A program may come back null or marked as failed, so
    // the code that draws with these tests for that first.
    overlayProgram_ = res_->compile("overlay", kOverlayVertex, kOverlayFragment);
    shadowProgram_ = res_->compile("shadow caster", kShadowVertex, kShadowFragment);
    resolveProgram_ = res_->compile("resolve", kResolveVertex, kResolveFragment);
    cutoutShadowProgram_ = res_->compile("cutout shadow caster", kCutoutShadowVertex, kCutoutShadowFragment);
    // Uniform locations are looked up once here. Without this program drawShadowCasters falls back
    // to solid shadows.
    if (cutoutShadowProgram_ && !cutoutShadowProgram_->failed) {
        cutoutShadowCutoff_ = glGetUniformLocation(cutoutShadowProgram_->id, "u_cutoff");
        cutoutShadowAlpha_ = glGetUniformLocation(cutoutShadowProgram_->id, "u_alpha");
    }
    // Fallbacks: the sky for settings without a skybox, the blit for calls without a material, and
    // the default for renderers with an empty material list.
    skyMaterial_ = std::make_shared<Material>(Shader::find("Skybox/Hemisphere"));
    blitMaterial_ = std::make_shared<Material>(Shader::find("Hidden/Blit"));
    defaultMaterial_ = std::make_shared<Material>(Shader::find("Standard"));

    // Overlay: 2D vertices (x, y, u, v, rgba8).
    glGenVertexArrays(1, &overlayVao_);
    glGenBuffers(1, &overlayVbo_);
    glGenBuffers(1, &overlayIbo_);
    // A vertex array object records the element buffer bound while it is active, so the index
    // buffer has to be bound after this line for later draws to find it.
    glBindVertexArray(overlayVao_);
    glBindBuffer(GL_ARRAY_BUFFER, overlayVbo_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, overlayIbo_);
    glEnableVertexAttribArray(kAttribPosition);
    // Interleaved layout: position at byte 0, uv at byte 8, colour at byte 16. A change to the
    // order of Vertex2D's fields must be repeated in these offsets.
    glVertexAttribPointer(kAttribPosition, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex2D), reinterpret_cast<void*>(0));
    glEnableVertexAttribArray(kAttribUv);
    glVertexAttribPointer(kAttribUv, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex2D), reinterpret_cast<void*>(8));
    glEnableVertexAttribArray(kAttribColor);
    // GL_TRUE maps the colour bytes 0..255 to 0..1 for the shader.
    glVertexAttribPointer(kAttribColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex2D), reinterpret_cast<void*>(16));

    // Unit quad for blits and the sky: positions and uvs 0..1.
    const GpuVertex quad[6] = {
        {0, 0, 0, 0, 0, 1, 0, 0, 255, 255, 255, 255}, {1, 0, 0, 0, 0, 1, 1, 0, 255, 255, 255, 255}, {1, 1, 0, 0, 0, 1, 1, 1, 255, 255, 255, 255},
        {0, 0, 0, 0, 0, 1, 0, 0, 255, 255, 255, 255}, {1, 1, 0, 0, 0, 1, 1, 1, 255, 255, 255, 255}, {0, 1, 0, 0, 0, 1, 0, 1, 255, 255, 255, 255},
    };
    glGenVertexArrays(1, &quadVao_);
    glGenBuffers(1, &quadVbo_);
    glBindVertexArray(quadVao_);
    glBindBuffer(GL_ARRAY_BUFFER, quadVbo_);
    glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
    // Comes after the buffer bind, because attribute pointers refer to whichever GL_ARRAY_BUFFER
    // is bound when they are set.
    bindGpuVertexLayout();

    // Streamed quads (particles, viewport quads) with a fixed quad index pattern.
    glGenVertexArrays(1, &streamVao_);
    glGenBuffers(1, &streamVbo_);
    glGenBuffers(1, &streamIbo_);
    glBindVertexArray(streamVao_);
    glBindBuffer(GL_ARRAY_BUFFER, streamVbo_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, streamIbo_);
    bindGpuVertexLayout();
    std::vector<uint32_t> idx;
    idx.reserve(kMaxStreamQuads * 6);
    // Each quad is two triangles, corners 0-1-2 and 0-2-3; quad 1 therefore gives 4, 5, 6, 4, 6,
    // 7. Callers upload only four vertices per quad, in order around its edge, and draw six
    // indices for each.
    for (uint32_t q = 0; q < kMaxStreamQuads; ++q) idx.insert(idx.end(), {q * 4, q * 4 + 1, q * 4 + 2, q * 4, q * 4 + 2, q * 4 + 3});
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(idx.size() * 4), idx.data(), GL_STATIC_DRAW);
    streamQuads_ = kMaxStreamQuads;
    // Unbound so that a later element-buffer bind does not replace the index buffer recorded in
    // this vertex array.
    glBindVertexArray(0);

    // Sky dome: unit directions from 90 degrees below the horizon to the zenith, with a seam column
    // so the panorama's u runs 0..1 around without wrapping inside a triangle.
    {
        // Elevations in degrees, spaced closely above the horizon (0, 4, 9, 15) and widely towards
        // the zenith (65, 78, 90).
        const float elev[] = {-90, -40, -15, -5, 0, 4, 9, 15, 22, 30, 40, 52, 65, 78, 90};
        const int rings = static_cast<int>(std::size(elev)), cols = 48;
        std::vector<GpuVertex> dv;
        for (int r = 0; r < rings; ++r)
            for (int c = 0; c <= cols; ++c) {
                // The angle runs from -pi to pi over 48 steps. Column 24 has th = 0, which is the
                // +z direction, so the middle of a panorama lies straight ahead along +z. Column
                // 48 repeats the direction of column 0 with u = 1.
                const float th = -3.14159265f + 6.2831853f * static_cast<float>(c) / cols, el = glm::radians(elev[r]);
                const Vec3 d(std::cos(el) * std::sin(th), std::sin(el), std::cos(el) * std::cos(th));
                // Rows stop a hair short of the panorama's bottom edge, which would blend with its top.
                const float v = 0.002f + 0.996f * (1.0f - std::max(d.y, 0.0f));
                // Because d.y is clamped at 0 for v, every row from the horizon down uses v =
                // 0.998 and repeats the panorama's lowest line; the zenith gets 0.002. The normal
                // is the direction itself.
                dv.push_back({d.x, d.y, d.z, d.x, d.y, d.z, static_cast<float>(c) / cols, v, 255, 255, 255, 255});
            }
        std::vector<uint32_t> di;
        for (int r = 0; r + 1 < rings; ++r)
            for (int c = 0; c < cols; ++c) {
                // `a` and `b` are neighbours on one ring, `cc` and `d` the vertices above them on
                // the next. A ring has cols + 1 = 49 vertices because of the seam column, so that
                // is the stride.
                const uint32_t a = static_cast<uint32_t>(r * (cols + 1) + c), b = a + 1, cc = a + static_cast<uint32_t>(cols + 1), d = cc + 1;
                di.insert(di.end(), {a, cc, b, b, cc, d});
            }
        glGenVertexArrays(1, &domeVao_);
        glGenBuffers(1, &domeVbo_);
        glGenBuffers(1, &domeIbo_);
        glBindVertexArray(domeVao_);
        glBindBuffer(GL_ARRAY_BUFFER, domeVbo_);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(dv.size() * sizeof(GpuVertex)), dv.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, domeIbo_);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(di.size() * 4), di.data(), GL_STATIC_DRAW);
        bindGpuVertexLayout();
        // 14 bands of 48 cells with six indices each make 4032.
        domeIndices_ = static_cast<GLsizei>(di.size());
        glBindVertexArray(0);
    }

    glClearDepth(1.0);
    glDisable(GL_DITHER);
    fillCapabilities();
    // Published last, when the programs, buffers and capabilities are in place.
    engine_.setGraphics(this);
}

// Withdraws itself only if it is still the registered graphics service, so another one set in the
// meantime stays. The GL calls below need the context, so the window has to outlive this object;
// the member order in DeviceBackends sees to that.
GlRenderer::~GlRenderer() {
    if (engine_.hasGraphics() && &engine_.graphics() == this) engine_.setGraphics(nullptr);
    for (auto& t : terrains_) t->release();
    GLuint vaos[] = {overlayVao_, quadVao_, streamVao_, domeVao_};
    // glDelete calls ignore names that are 0, so objects that were not created need no test here.
    glDeleteVertexArrays(4, vaos);
    GLuint bufs[] = {overlayVbo_, overlayIbo_, quadVbo_, streamVbo_, streamIbo_, domeVbo_, domeIbo_};
    glDeleteBuffers(7, bufs);
    if (shadowFbo_) glDeleteFramebuffers(1, &shadowFbo_);
    if (shadowTex_) glDeleteTextures(1, &shadowTex_);
    releaseSceneTarget();
}

void GlRenderer::fillCapabilities() {
    Capabilities& c = engine_.mutableCapabilities();
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    const bool desktop = epoxy_is_desktop_gl();
    // Desktop GL 4.5 or later reports 45, any other context from major version 3 on reports 30,
    // and older ones 20. Desktop 4.3, for example, is 30.
    c.shaderLevel = desktop && (major > 4 || (major == 4 && minor >= 5)) ? 45 : major >= 3 ? 30 : 20;
    c.renderTextures = true;
    c.cubemapRenderTextures = true;
    // Half-float colour targets: try one.
    GLuint tex = 0, fbo = 0;
    // Asks the driver by building a 4 x 4 RGBA16F framebuffer and testing whether it is complete;
    // both objects are deleted again below.
    glGenTextures(1, &tex);
    // Selects the unit explicitly, because the raw bind that follows bypasses the record
    // bindTexture keeps of what each unit holds.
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
    // glGetString can return null, from which a std::string must not be built, so "?" stands in.
    c.device = std::string(r ? r : "?") + " / " + (v ? v : "?");
    log::info("graphics: {} (shader level {}, half-float targets {})", c.device, c.shaderLevel, c.halfFloatRenderTextures ? "yes" : "no");
}

bool GlRenderer::running() const { return window_.running(); }

// Drops the Refs into the old scene and resets the frame mark, so the next gather walks the new
// scene even within the same frame. The material pointer is forgotten too, since a new material
// could be created at the old address and be taken for the one already bound.
void GlRenderer::sceneWillLoad() {
    gatherFrame_ = ~0ull;
    gathered_ = std::make_unique<Gathered>();
    currentMaterial_ = nullptr;
}

// ---------------------------------------------------------------------------------------------
// [Frame]
// ---------------------------------------------------------------------------------------------

void GlRenderer::gather(bool force) {
    const uint64_t frame = engine_.time().frameCount();
    // Without `force` the scene is walked at most once per frame number, so cameras and cubemap
    // renders can call this freely.
    if (!force && gatherFrame_ == frame) return;
    gatherFrame_ = frame;
    Gathered& g = *gathered_;
    g.renderers.clear();
    g.particles.clear();
    g.skids.clear();
    g.terrains.clear();
    g.lights.clear();
    g.cameras.clear();
    g.settings.reset();
    engine_.scene().visit([&](GameObject& o) {
        // Only the object's active state is tested here. A component's own enabled flag is left to
        // the drawing code, so switching one off after the gather still takes effect in the same
        // frame.
        if (!o.activeInHierarchy()) return true;
        for (const auto& c : o.components()) {
            Component* comp = c.get();
            // The filter is looked up once and stored beside its renderer. It may be null; such a
            // pair is skipped when drawing.
            if (auto* r = dynamic_cast<MeshRenderer*>(comp)) g.renderers.push_back({Ref<MeshRenderer>(r), Ref<MeshFilter>(o.getComponent<MeshFilter>())});
            else if (auto* p = dynamic_cast<ParticleSystem*>(comp)) g.particles.emplace_back(p);
            else if (auto* s = dynamic_cast<SkidMarks*>(comp)) g.skids.emplace_back(s);
            else if (auto* t = dynamic_cast<Terrain*>(comp)) g.terrains.emplace_back(t);
            else if (auto* l = dynamic_cast<Light*>(comp)) g.lights.emplace_back(l);
            else if (auto* cam = dynamic_cast<Camera*>(comp)) g.cameras.emplace_back(cam);
            else if (auto* rs = dynamic_cast<RenderSettings*>(comp)) {
                // The first enabled settings component met in the walk is used and later ones are
                // ignored.
                if (!g.settings && rs->enabled()) g.settings.reset(rs);
            }
        }
        return true;
    });
}

// Particles are stepped by the particle simulation system (headless too); the renderer only draws.
void GlRenderer::afterUpdate() { gather(true); }

// Draws all cameras of a frame; the GUI and the swap follow in present(). The order matters: the
// scene target is chosen before any camera asks for screenTarget(), and the shadow map is drawn
// before the camera that reads it.
void GlRenderer::render() {
    gather(false);
    stats_ = {};
    // Set again only when updateShadowMap runs to its end, so a frame without a usable sun draws
    // without shadow lookups.
    shadowsReady_ = false;
    prepareSceneTarget();
    // One shadow map a frame, fitted to the main camera.
    const QualityPreset& q = engine_.quality().current();
    Camera* main = Camera::main(engine_.scene());
    if (q.shadows && q.shadowMapSize > 0 && main) updateShadowMap(*main);

    std::vector<Camera*> cams;
    for (auto& r : gathered_->cameras)
        if (Camera* c = r.get(); c && c->isActiveAndEnabled()) cams.push_back(c);
    // Lower depth is drawn first. The stable sort keeps cameras of equal depth in the order they
    // were gathered.
    std::stable_sort(cams.begin(), cams.end(), [](Camera* a, Camera* b) { return a->depth < b->depth; });
    // Cameras drawn last into a small part of the screen (the minimap) are drawn after the 3D
    // picture is stretched over the window, at the window's own resolution: sharp at every level,
    // and a few thousand pixels cost next to nothing.
    auto inset = [](const Camera* c) {
        // The rectangle is in fractions of the screen: 0.25 x 0.3 covers 0.075 and counts as an
        // inset, while 0.5 x 0.5 covers exactly 0.25 and does not. A camera with its own texture
        // is not an inset.
        const Rect r = c->rect;
        return !c->targetTexture && r.width * r.height < 0.25f;
    };
    // Walks back from the end, so only an unbroken run of insets at the end of the order is held
    // back. An inset with a large camera after it stays part of the 3D picture, since drawing it
    // later would put it on top.
    size_t firstInset = cams.size();
    while (firstInset > 0 && inset(cams[firstInset - 1])) --firstInset;
    if (firstInset == 0) firstInset = cams.size(); // nothing full-screen under them: draw as usual
    for (size_t i = 0; i < cams.size(); ++i) {
        // After resolveScene() screenTarget() returns the window, so this camera and the following
        // ones draw there directly. With no insets this point is not reached and drawOverlay()
        // resolves instead.
        if (i == firstInset) {
            glFlush();
            resolveScene();
        }
        renderCamera(*cams[i]);
    }
    if (cams.empty()) {
        // Nothing renders the screen: clear it rather than show stale pixels.
        const Target t = screenTarget();
        glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
        glViewport(0, 0, t.width, t.height);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 1);
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // The depth mask was changed directly, behind the state cached in res_, so that cache must
        // be forgotten or a later apply() could skip a change it needs.
        res_->invalidateState();
    }
}

// The overlay step also brings the 3D picture to the window if that has not happened yet, so it
// has to run before the swap even when there is no GUI.
void GlRenderer::present() {
    drawOverlay();
    window_.swap();
    // Keeps the finished frame's numbers, as render() clears stats_ at the start of the next one.
    lastStats_ = stats_;
    if (++frames_ % 120 == 0) res_->collectGarbage();
    // Handled after the swap: captureScreen() draws the frame again into the back buffer and reads
    // it from there.
    if (window_.takeScreenshotRequest()) {
        const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
        char name[64];
        std::strftime(name, sizeof(name), "ridgeback-%Y%m%d-%H%M%S.png", std::localtime(&now));
        const std::string path = (std::filesystem::path(picturesFolder()) / name).string();
        // An empty string means success; otherwise it holds the reason.
        std::string err = screenshot(path);
        if (err.empty()) log::info("screenshot saved to {}", path);
        else log::warn("screenshot {} failed: {}", path, err);
    }
}

GlRenderer::Target GlRenderer::screenTarget() const {
    Target t;
    t.screen = true;
    // sceneUsed_ is true between prepareSceneTarget() and resolveScene(). Outside that span the
    // screen is the window itself, so the same call can return different targets within one frame.
    if (sceneUsed_) {
        t.fbo = sceneFbo_;
        t.width = sceneW_;
        t.height = sceneH_;
    } else window_.drawableSize(t.width, t.height);
    return t;
}

void GlRenderer::prepareSceneTarget() {
    int w, h;
    window_.drawableSize(w, h);
    const QualityPreset& q = engine_.quality().current();
    // The 3D picture is never drawn larger than the window, nor at less than a quarter of its
    // width and height.
    const float scale = std::clamp(q.renderScale, 0.25f, 1.0f);
    // The driver's limit is asked for once; a negative value means not asked yet.
    if (maxSamples_ < 0) {
        GLint most = 0;
        glGetIntegerv(GL_MAX_SAMPLES, &most);
        maxSamples_ = most;
    }
    // A preset asking for 8 samples on a device that allows 4 gets 4. Below 2 there is nothing to
    // resolve, so 0 and 1 both become 0, the mark for no multisampling.
    int samples = std::min(q.msaa, maxSamples_);
    if (samples < 2) samples = 0;
    // Cleared first and set only at the end, so each early return below means that the cameras
    // draw straight to the window.
    sceneUsed_ = false;
    // At full scale without multisampling an extra target would bring nothing. A window without
    // area, such as a minimised one, cannot have a target either.
    if ((scale >= 0.999f && !samples) || w <= 0 || h <= 0) return;
    // A 1280 x 720 window at scale 0.75 gives 960 x 540; the lower bound of 1 keeps rounding from
    // producing an empty texture.
    const int sw = std::max(1, static_cast<int>(std::lround(w * scale))), sh = std::max(1, static_cast<int>(std::lround(h * scale)));
    if (sw != sceneW_ || sh != sceneH_ || samples != sceneSamples_ || !sceneFbo_) {
        // releaseSceneTarget() zeroes the recorded size, so without this memory an unsupported
        // combination would be built and reported again each frame. A different size or sample
        // count is still tried.
        if (refusedW_ == sw && refusedH_ == sh && refusedSamples_ == samples) return; // told once
        releaseSceneTarget();
        // The picture ends in a texture, not a renderbuffer: it is stretched over the window by a
        // textured quad, which a software rasteriser draws faster than a scaled framebuffer blit.
        glGenTextures(1, &sceneColor_);
        glBindTexture(GL_TEXTURE_2D, sceneColor_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, sw, sh, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        linearClampSampling();
        glBindTexture(GL_TEXTURE_2D, 0);
        // The raw binds above changed a unit behind bindTexture's back. Clearing the whole record
        // makes the next bindTexture calls really bind.
        for (GLuint& b : boundTextures_) b = 0;
        // This framebuffer has just the colour texture. It receives the resolved samples, and it
        // is the source of the fallback blit when the resolve program cannot be used.
        glGenFramebuffers(1, &sceneResolveFbo_);
        glBindFramebuffer(GL_FRAMEBUFFER, sceneResolveFbo_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, sceneColor_, 0);
        // With several samples a pixel the cameras draw into multisampled buffers, resolved into
        // the texture at the end; without, straight into the texture.
        glGenFramebuffers(1, &sceneFbo_);
        glBindFramebuffer(GL_FRAMEBUFFER, sceneFbo_);
        if (samples) {
            glGenRenderbuffers(1, &sceneMsColor_);
            glBindRenderbuffer(GL_RENDERBUFFER, sceneMsColor_);
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, sw, sh);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, sceneMsColor_);
        } else {
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, sceneColor_, 0);
        }
        glGenRenderbuffers(1, &sceneDepth_);
        glBindRenderbuffer(GL_RENDERBUFFER, sceneDepth_);
        // All attachments of a framebuffer must have the same number of samples or it is
        // incomplete, so the depth buffer follows the colour buffer's choice.
        if (samples) glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24, sw, sh);
        else glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, sw, sh);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, sceneDepth_);
        const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (!complete) {
            log::warn("graphics: the {}x{} scene target with {} samples is not supported; drawing straight to the window", sw, sh, samples);
            releaseSceneTarget();
            refusedW_ = sw;
            refusedH_ = sh;
            refusedSamples_ = samples;
            return;
        }
        sceneW_ = sw;
        sceneH_ = sh;
        sceneSamples_ = samples;
    }
    sceneUsed_ = true;
}

// Frees whatever exists, so it also cleans up a half-built target. Zeroing the names and sizes
// makes a second call do nothing and lets prepareSceneTarget() see that there is no target.
void GlRenderer::releaseSceneTarget() {
    if (sceneFbo_) glDeleteFramebuffers(1, &sceneFbo_);
    if (sceneResolveFbo_) glDeleteFramebuffers(1, &sceneResolveFbo_);
    if (sceneColor_) glDeleteTextures(1, &sceneColor_);
    if (sceneMsColor_) glDeleteRenderbuffers(1, &sceneMsColor_);
    if (sceneDepth_) glDeleteRenderbuffers(1, &sceneDepth_);
    sceneFbo_ = sceneResolveFbo_ = sceneColor_ = sceneMsColor_ = sceneDepth_ = 0;
    sceneW_ = sceneH_ = sceneSamples_ = 0;
}

void GlRenderer::resolveScene() {
    // Callable more than once a frame: the first call clears the flag and does the work, later
    // ones return here. Clearing it also turns screenTarget() over to the window.
    if (!sceneUsed_) return;
    sceneUsed_ = false;
    // The scissor test limits blits as well as draws, so a rectangle left over from a camera would
    // cut the picture.
    glDisable(GL_SCISSOR_TEST);
    if (sceneSamples_) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, sceneFbo_);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, sceneResolveFbo_);
        // GL allows a multisampled source to be blitted only at equal size, so the samples are
        // first resolved into the texture one to one, and the stretching to the window happens
        // afterwards.
        glBlitFramebuffer(0, 0, sceneW_, sceneH_, 0, 0, sceneW_, sceneH_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    int w, h;
    window_.drawableSize(w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, w, h);
    // Without the resolve program a filtered blit does the stretching.
    if (!resolveProgram_ || resolveProgram_->failed) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, sceneResolveFbo_);
        glBlitFramebuffer(0, 0, sceneW_, sceneH_, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return;
    }
    glUseProgram(resolveProgram_->id);
    currentProgram_ = resolveProgram_;
    currentMaterial_ = nullptr;
    // A plain copy: no blending, no depth write or test, no culling.
    res_->apply({BlendMode::Off, false, false, CullMode::Off}, false);
    bindTexture(0, GL_TEXTURE_2D, sceneColor_);
    drawUnitQuad();
}

GlRenderer::Target GlRenderer::textureTarget(const std::shared_ptr<RenderTexture>& rt, int face) {
    // `face` 0 to 5 selects one side of a cube, -1 the texture as a whole. A cube side is square,
    // so its width serves as the height. `flip` is set for cube sides only and makes
    // renderWithPose mirror the projection.
    GpuTexture& g = res_->renderTarget(rt);
    Target t;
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
    // Does nothing when render() has already gathered; a call made from elsewhere still gets this
    // frame's lists.
    gather(false);
    const bool toTexture = camera.targetTexture != nullptr;
    if (toTexture && camera.targetTexture->isCube()) return; // cubes are drawn face by face
    const Target target = toTexture ? textureTarget(camera.targetTexture, -1) : screenTarget();
    // The sun's shadow map is fitted to the main camera's view: other cameras would find their
    // ground outside it (and a minimap's few pixels would not show shadows anyway).
    const bool shadows = !toTexture && shadowsReady_ && &camera == shadowCamera_;
    renderWithPose(camera, target, camera.transform().position(), camera.transform().rotation(), false, shadows);
}

// Bit f of faceMask selects face f in the order of cubeFaceRotation, so a mask of 5 draws +x and
// +y. The camera lends its position and settings while its rotation is replaced for each face.
// Faces are drawn without shadows, as the map is fitted to the main camera's view.
bool GlRenderer::renderToCubemap(Camera& camera, const std::shared_ptr<RenderTexture>& cube, int faceMask) {
    if (!cube || !cube->isCube()) return false;
    gather(false);
    for (int f = 0; f < 6; ++f) {
        if (!(faceMask & (1 << f))) continue;
        const Target target = textureTarget(cube, f);
        renderWithPose(camera, target, camera.transform().position(), cubeFaceRotation(f), true, false);
    }
    return true;
}

// Draws one complete view: matrices and culling planes, lights, clear, opaque meshes, terrain,
// sky, the transparent things, then the post-render handlers. Target and pose are parameters, so a
// cube face can use the same camera with another rotation.
void GlRenderer::renderWithPose(Camera& camera, const Target& target, Vec3 position, Quat rotation, bool cubeFace, bool shadows) {
    ++stats_.cameras;
    Pass p;
    p.camera = &camera;
    p.target = target;
    // A fresh stamp makes bindProgram send the pass uniforms again to each program this view uses.
    p.stamp = ++passStamp_;
    p.shadows = shadows;
    p.cullingMask = camera.cullingMask;
    p.farClip = camera.farClipPlane;
    p.drawDistance = engine_.quality().current().drawDistance;
    // From 0.4 at no detail to 1 at full detail; a density of 0.5 gives 0.7.
    p.detailReach = 0.4f + 0.6f * std::clamp(engine_.quality().current().detailDensity, 0.0f, 1.0f);
    p.camPos = position;
    p.camRight = rotation * kRight;
    p.camUp = rotation * kWorldUp;
    p.camForward = rotation * kForward;
    p.view = viewFromPose(position, rotation);

    // Viewport in target pixels (the screen may be drawn at another size than the engine's).
    if (cubeFace) {
        // The 90-degree square view covers exactly one side of the cube. The near plane is held
        // above zero and the far plane beyond the near one, as the perspective matrix divides by
        // both the near-to-far depth and the aspect.
        p.proj = glm::perspective(glm::radians(90.0f), 1.0f, std::max(camera.nearClipPlane, 0.0001f),
                                  std::max(camera.farClipPlane, camera.nearClipPlane + 0.001f));
        p.viewport[0] = p.viewport[1] = 0;
        p.viewport[2] = target.width;
        p.viewport[3] = target.height;
    } else {
        p.proj = camera.projectionMatrix();
        Rect r = camera.pixelRect();
        float sx = 1, sy = 1;
        // pixelRect() is in engine screen pixels. With a 1280-wide screen and a 960-wide scene
        // target sx is 0.75, so a viewport starting at 640 starts at 480 in the target.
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
    // Returns before anything is bound or cleared, and before the height is used as a divisor.
    if (p.viewport[2] <= 0 || p.viewport[3] <= 0) return;
    // Mirroring y also reverses the winding of the triangles as seen on screen, which is why the
    // flip flag goes along to res_->apply.
    if (target.flip) p.proj = glm::scale(Mat4(1), Vec3(1, -1, 1)) * p.proj;
    {
        const float tan30 = std::tan(glm::radians(30.0f));
        // Relative to the 720-pixel reference: a viewport 1440 pixels high gives 0.5, so objects
        // count as half as far away and keep their finer meshes longer.
        const float pixels = 720.0f / static_cast<float>(std::max(p.viewport[3], 1));
        // The distance at which a 60-degree camera would see the same height, used for all objects
        // since size on screen does not depend on distance here. A half-height of 10 on 720 pixels
        // gives 10 / 0.577, about 17.3.
        if (!cubeFace && camera.orthographic) p.lodFixed = std::max(camera.orthographicSize, 0.0f) / tan30 * pixels;
        else {
            const float fov = cubeFace ? 90.0f : std::clamp(camera.fieldOfView, 1.0f, 179.0f);
            // A wider view makes things smaller and so counts as further away: 90 degrees on 720
            // pixels gives 1 / 0.577, about 1.73.
            p.lodScale = std::tan(glm::radians(fov * 0.5f)) / tan30 * pixels;
        }
    }
    p.viewProj = p.proj * p.view;
    p.invViewProj = glm::inverse(p.viewProj);
    extractPlanes(p.viewProj, p.planes);

    // Lighting: the settings' sun or the brightest directional light, ambient, fog, point lights.
    const RenderSettings* settings = gathered_->settings.get();
    const Light* sun = settings && settings->sun ? settings->sun.get() : nullptr;
    std::vector<const Light*> points;
    for (auto& lr : gathered_->lights) {
        const Light* l = lr.get();
        if (!l || !l->isActiveAndEnabled() || !(l->cullingMask & (1 << l->gameObject().layer()))) continue;
        if (l->type == LightType::Directional) {
            // A sun named in the settings is kept. Otherwise the directional light with the
            // highest intensity is taken.
            if (!sun || (!(settings && settings->sun) && l->intensity > sun->intensity)) sun = l;
        } else points.push_back(l);
    }
    // Without an active sun the colour stays zero, which leaves only ambient and point lights and
    // also hides the sun's disc.
    if (sun && sun->isActiveAndEnabled()) {
        p.sunDir = glm::normalize(sun->transform().forward());
        p.sunColor = rgb(sun->color, sun->intensity);
    }
    if (settings) {
        p.ambientSky = rgb(settings->ambientSkyColor, settings->ambientIntensity);
        p.ambientGround = rgb(settings->ambientGroundColor, settings->ambientIntensity);
        p.fogColor = rgb(settings->fogColor);
        // With fog off the mode in x stays 0 and the other three values are unused.
        if (settings->fog) {
            const float mode = settings->fogMode == FogMode::Linear ? 1.0f : settings->fogMode == FogMode::Exponential ? 2.0f : 3.0f;
            p.fogParams = Vec4(mode, settings->fogStartDistance, settings->fogEndDistance, settings->fogDensity);
        }
    } else {
        // A fixed bluish sky and brownish ground light for scenes without settings.
        p.ambientSky = Vec3(0.45f, 0.5f, 0.58f);
        p.ambientGround = Vec3(0.3f, 0.28f, 0.25f);
    }
    // Nearest first, because only four slots exist and the loop below fills them in this order.
    std::sort(points.begin(), points.end(), [&](const Light* a, const Light* b) {
        return glm::length(a->transform().position() - position) < glm::length(b->transform().position() - position);
    });
    for (const Light* l : points) {
        if (p.pointCount >= 4) break;
        const Vec3 lp = l->transform().position();
        // A light with a range of 20 m cannot reach anything within a draw distance of 500 m once
        // it is more than 520 m away, so it does not take up a slot.
        if (glm::length(lp - position) > l->range + p.drawDistance) continue;
        p.pointPos[p.pointCount] = Vec4(lp, std::max(l->range, 0.01f));
        p.pointColor[p.pointCount] = Vec4(rgb(l->color, l->intensity), 1);
        ++p.pointCount;
    }

    // Target and clear.
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    glViewport(p.viewport[0], p.viewport[1], p.viewport[2], p.viewport[3]);
    // glClear ignores the viewport but obeys the scissor rectangle. Without it a minimap's clear
    // would wipe the whole screen.
    glEnable(GL_SCISSOR_TEST);
    glScissor(p.viewport[0], p.viewport[1], p.viewport[2], p.viewport[3]);
    GLbitfield clear = 0;
    switch (camera.clearFlags) {
    case CameraClearFlags::Skybox:
    case CameraClearFlags::SolidColor:
        clear = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT;
        break;
    // Keeps the colours already there and clears only the depth, so this camera draws on top of
    // the previous ones.
    case CameraClearFlags::Depth: clear = GL_DEPTH_BUFFER_BIT; break;
    case CameraClearFlags::Nothing: break;
    }
    if (clear) {
        const Color bg = camera.backgroundColor;
        glClearColor(bg.r, bg.g, bg.b, bg.a);
        // glClear obeys the depth mask as well: with depth writes left off by an earlier
        // transparent draw the old depth would remain.
        glDepthMask(GL_TRUE);
        res_->invalidateState();
        glClear(clear);
    }
    glDisable(GL_SCISSOR_TEST);
    // Something is bound to this unit in every pass, so a program that samples the shadow map
    // finds a depth texture even when there is no map.
    bindTexture(kShadowUnit, GL_TEXTURE_2D, shadows && shadowsReady_ ? shadowTex_ : res_->dummyShadow());
    // Forgetting both makes the first draw of the pass bind its program and material anew,
    // whatever was drawn before.
    currentProgram_ = nullptr;
    currentMaterial_ = nullptr;

    // Nonzero only when this view was given shadows and the map exists. The soft bit is added on
    // top of the shadow bit, not used alone.
    const int shadowVariant =
        shadows && shadowsReady_ ? GlResources::kVariantShadows | (shadowSoft_ ? GlResources::kVariantSoft : 0) : 0;
    p.shadowVariant = shadowVariant;

    // Visible mesh renderers, split into opaque and transparent draws.
    std::vector<DrawItem> opaque, transparent;
    for (auto& rr : gathered_->renderers) {
        MeshRenderer* r = rr.renderer.get();
        MeshFilter* f = rr.filter.get();
        if (!r || !f || !r->isActiveAndEnabled()) continue;
        if (!(p.cullingMask & (1 << r->gameObject().layer()))) continue;
        Mesh* mesh = f->current();
        if (!mesh || mesh->vertices.empty()) continue;
        const Mat4 model = r->transform().localToWorldMatrix();
        const Vec3 center = Vec3(model * Vec4(mesh->bounds.center, 1));
        // The largest axis scale makes the sphere enclose the mesh under uneven scaling too:
        // extents of (1, 1, 1) scaled by (2, 1, 1) give a radius of 1.73 * 2, about 3.46.
        const float scale = std::max({glm::length(Vec3(model[0])), glm::length(Vec3(model[1])), glm::length(Vec3(model[2]))});
        const float radius = glm::length(mesh->bounds.extents) * scale;
        if (!sphereVisible(p.planes, center, radius)) continue;
        // Small things go first as the preset's draw distance shrinks: a 1 m rock at a quarter of
        // it, a 5 m tree at about two thirds, anything 8 m across or more at the full distance; the
        // preset's detail density pulls small things in further. Nothing is drawn past far clip.
        const float dist = glm::length(center - position);
        // Worked through: a radius of 0.5 m clamps to the 0.25 share, so with a draw distance of
        // 600 and a detailReach of 0.7 it is drawn up to 600 * 0.25 * 0.7 = 105 m.
        const float reach = p.drawDistance * std::clamp(radius / 8.0f, 0.25f, 1.0f) * (radius < 8.0f ? p.detailReach : 1.0f);
        // Measured to the near side of the sphere, so a large object does not vanish while part of
        // it is still in reach.
        if (dist - radius > std::min(reach, p.farClip)) continue;
        const float lodDistance = p.lodFixed >= 0 ? p.lodFixed : std::max(dist - radius, 0.0f) * p.lodScale;
        const std::shared_ptr<Mesh>& meshPtr = f->meshForDistance(lodDistance);
        if (!meshPtr || meshPtr->vertices.empty()) continue;
        // From here on the submesh ranges must come from the chosen level of detail; the mesh used
        // for culling may have others.
        mesh = meshPtr.get();
        GpuMesh* gm = res_->mesh(meshPtr);
        if (!gm) continue;
        // A mesh without submeshes counts as one that covers all its indices.
        const size_t subCount = std::max<size_t>(1, mesh->subMeshes.size());
        for (size_t s = 0; s < subCount; ++s) {
            // A renderer without materials draws in plain white, as a sign that one is missing.
            const auto& mat = r->materials.empty() ? defaultMaterial_ : r->materials[std::min(s, r->materials.size() - 1)];
            // With fewer materials than submeshes the last one is repeated: of two materials,
            // submesh 2 uses index 1. An empty slot skips just that submesh.
            if (!mat || !mat->shader) continue;
            DrawItem it;
            it.mesh = gm;
            it.material = mat.get();
            it.model = model;
            it.distance = dist;
            it.queue = mat->queue();
            // Things wholly outside the shadow map's box skip its lookups (the far half of the view).
            it.receiveShadows = r->receiveShadows && (!shadowVariant || inShadowBox(center, radius));
            if (mesh->subMeshes.empty()) {
                it.firstIndex = 0;
                it.indexCount = gm->indexCount;
            } else {
                // Both values are clamped to what was uploaded, so a range that is too long cannot
                // make the draw read past the index buffer.
                it.firstIndex = std::min(mesh->subMeshes[s].firstIndex, gm->indexCount);
                it.indexCount = std::min(mesh->subMeshes[s].indexCount, gm->indexCount - it.firstIndex);
            }
            if (!it.indexCount) continue;
            // One item for each pass of the shader, so a material with two passes is drawn twice
            // with its own state each time.
            for (int pass = 0; pass < mat->shader->passCount(); ++pass) {
                // Objects that do not receive shadows get the program without the lookups, which
                // spares the reads of the map.
                it.program = res_->program(mat->shader, pass, it.receiveShadows ? shadowVariant : 0);
                if (!it.program) continue;
                const ShaderPass& sp = mat->shader->passes[static_cast<size_t>(pass)];
                it.state = {sp.blend, sp.zWrite, sp.zTest, sp.cull};
                (it.queue >= 2500 ? transparent : opaque).push_back(it);
            }
        }
    }
    // The queue comes first, then near to far, so that the depth test can reject the hidden pixels
    // of things further back before they are shaded.
    std::sort(opaque.begin(), opaque.end(), [](const DrawItem& a, const DrawItem& b) {
        if (a.queue != b.queue) return a.queue < b.queue;
        return a.distance < b.distance;
    });
    drawItems(p, opaque);
    // A software rasteriser draws what was submitted once it is flushed, while this thread goes
    // on submitting: flushing between the big parts of a frame keeps both busy.
    glFlush();

    for (auto& tr : gathered_->terrains)
        if (Terrain* t = tr.get(); t && t->isActiveAndEnabled() && (p.cullingMask & (1 << t->gameObject().layer()))) drawTerrain(p, *t, false);

    glFlush();
    // Drawn after the opaque parts with the depth test on, so the sky is shaded only where nothing
    // covers it, and before the transparent things, which blend over it.
    if (camera.clearFlags == CameraClearFlags::Skybox) renderSky(p);

    // Transparent meshes, particle systems and skid marks, far to near.
    struct Late {
        float distance;
        int kind; // 0 mesh item, 1 particles, 2 skid marks
        size_t index;
        // Set for kinds 1 and 2, where `kind` decides the type it is cast back to; kind 0 uses
        // `index` into the transparent list instead.
        void* object;
    };
    std::vector<Late> late;
    for (size_t i = 0; i < transparent.size(); ++i) late.push_back({transparent[i].distance, 0, i, nullptr});
    for (auto& pr : gathered_->particles) {
        ParticleSystem* ps = pr.get();
        if (!ps || !ps->isActiveAndEnabled() || ps->particleCount() == 0) continue;
        if (!(p.cullingMask & (1 << ps->gameObject().layer()))) continue;
        // A particle system is sorted as a whole by its object's position; the order within it is
        // settled in drawParticles.
        late.push_back({glm::length(ps->transform().position() - position), 1, 0, ps});
    }
    for (auto& sr : gathered_->skids) {
        SkidMarks* sk = sr.get();
        if (!sk || !sk->isActiveAndEnabled() || !(p.cullingMask & (1 << sk->gameObject().layer()))) continue;
        late.push_back({1e9f, 2, 0, sk}); // on the ground under everything else transparent
    }
    // Stable, so entries at equal distance keep the order in which they were added, such as the
    // two passes of one mesh.
    std::stable_sort(late.begin(), late.end(), [](const Late& a, const Late& b) { return a.distance > b.distance; });
    for (const Late& l : late) {
        if (l.kind == 0) {
            // A list of one keeps this mesh at its place between the particle systems, since
            // drawItems would otherwise draw all meshes in one go.
            std::vector<DrawItem> one{transparent[l.index]};
            drawItems(p, one);
        } else if (l.kind == 1) {
            drawParticles(p, *static_cast<ParticleSystem*>(l.object));
        } else {
            SkidMarks& sk = *static_cast<SkidMarks*>(l.object);
            const std::shared_ptr<Mesh>& m = sk.mesh();
            GpuMesh* gm = res_->mesh(m);
            if (!gm || !gm->indexCount) continue;
            // Without a material of their own the marks are drawn with the alpha-blended particle
            // material around their texture.
            std::shared_ptr<Material> mat = sk.material ? sk.material : particleMaterial(sk.texture, false);
            if (!mat || !mat->shader) continue;
            DrawItem it;
            it.mesh = gm;
            it.material = mat.get();
            it.indexCount = gm->indexCount;
            // Only the first pass is drawn. The item's model matrix stays the identity, so the
            // vertices are taken as world positions.
            it.program = res_->program(mat->shader, 0);
            if (!it.program) continue;
            const ShaderPass& sp = mat->shader->passes[0];
            it.state = {sp.blend, sp.zWrite, sp.zTest, sp.cull};
            std::vector<DrawItem> one{it};
            drawItems(p, one);
        }
    }

    // Post-render handlers on the camera's object (face writers draw their quads here).
    activePass_ = &p;
    for (const auto& c : camera.gameObject().components())
        if (auto* h = dynamic_cast<PostRenderHandler*>(c.get()); h && c->enabled()) h->onPostRender(camera);
    // `p` is a local that ends with this call, so the pointer must not outlive it.
    // drawViewportQuad does nothing while it is null.
    activePass_ = nullptr;
    glBindVertexArray(0);
}

// ---------------------------------------------------------------------------------------------
// [Programs and materials]
// ---------------------------------------------------------------------------------------------

void GlRenderer::bindTexture(int unit, GLenum target, GLuint texture) {
    // Skips a bind that is already in place. That only holds while the record is true: code that
    // calls glBindTexture directly has to use a unit not relied on here or clear the record, as
    // prepareSceneTarget does.
    if (boundTextures_[unit] == texture && boundTargets_[unit] == target) return;
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(target, texture);
    boundTextures_[unit] = texture;
    boundTargets_[unit] = target;
}

bool GlRenderer::bindProgram(Pass& p, Program& prog) {
    // Two things are tracked separately: which program is in use, and whether it already has this
    // pass's uniforms. A program can be left and returned to within a pass without sending the
    // latter again.
    if (currentProgram_ != &prog) {
        glUseProgram(prog.id);
        currentProgram_ = &prog;
        // Uniform values belong to a program, so the material has to be sent again after a switch
        // even if it is the same one.
        currentMaterial_ = nullptr;
    }
    if (prog.passStamp == p.stamp) return true;
    prog.passStamp = p.stamp;
    auto m4 = [](GLint loc, const Mat4& m) {
        // A location below zero means the program does not use that uniform.
        if (loc >= 0) glUniformMatrix4fv(loc, 1, GL_FALSE, glm::value_ptr(m));
    };
    auto v3 = [](GLint loc, Vec3 v) {
        if (loc >= 0) glUniform3f(loc, v.x, v.y, v.z);
    };
    auto v4 = [](GLint loc, Vec4 v) {
        if (loc >= 0) glUniform4f(loc, v.x, v.y, v.z, v.w);
    };
    m4(prog.view, p.view);
    m4(prog.proj, p.proj);
    m4(prog.viewProj, p.viewProj);
    m4(prog.invViewProj, p.invViewProj);
    v3(prog.cameraPos, p.camPos);
    v3(prog.sunDir, p.sunDir);
    v3(prog.sunColor, p.sunColor);
    v3(prog.ambientSky, p.ambientSky);
    v3(prog.ambientGround, p.ambientGround);
    v3(prog.fogColor, p.fogColor);
    v4(prog.fogParams, p.fogParams);
    const float t = engine_.time().time();
    // The time in seconds at four speeds: after 40 s the vector is (2, 40, 80, 120).
    v4(prog.time, Vec4(t / 20, t, t * 2, t * 3));
    m4(prog.shadowMatrix, shadowMatrix_);
    // Strength, size of one map texel in uv, soft flag and the receive flag. A strength of 0
    // stands for no shadows; drawItems overwrites the values per object when a map is in use.
    v4(prog.shadowParams, Vec4(p.shadows && shadowsReady_ ? shadowStrength_ : 0.0f, shadowSize_ > 0 ? 1.0f / static_cast<float>(shadowSize_) : 0.0f,
                               shadowSoft_ ? 1.0f : 0.0f, 1.0f));
    if (prog.pointCount >= 0) glUniform1i(prog.pointCount, p.pointCount);
    if (prog.pointPos >= 0 && p.pointCount > 0) glUniform4fv(prog.pointPos, p.pointCount, glm::value_ptr(p.pointPos[0]));
    if (prog.pointColor >= 0 && p.pointCount > 0) glUniform4fv(prog.pointColor, p.pointCount, glm::value_ptr(p.pointColor[0]));
    return true;
}

void GlRenderer::bindMaterial(Program& prog, const Material& mat, const std::shared_ptr<Texture>* mainTex) {
    // Walks the uniforms listed on the program and finds a value for each: the material's own
    // first, then the global of that name. `mainTex`, when given, replaces the material's main
    // texture, which is how blit() passes its source without changing the material.
    const Shader* shader = mat.shader.get();
    auto textureFor = [&](const std::string& name) -> std::shared_ptr<Texture> {
        if (mainTex && name == "_MainTex") return *mainTex;
        if (auto it = mat.textures.find(name); it != mat.textures.end() && it->second) return it->second;
        return globalTexture(name);
    };
    for (const UniformInfo& u : prog.materialUniforms) {
        switch (u.type) {
        case GL_SAMPLER_2D: {
            auto t = textureFor(u.name);
            GLuint id = 0;
            // A cube render target cannot be bound as a 2D texture, so it is treated like an
            // absent one and the default below is used.
            if (t && !(dynamic_cast<RenderTexture*>(t.get()) && static_cast<RenderTexture*>(t.get())->isCube())) id = res_->texture(t);
            if (!id) {
                // The shader may name the default of this property; without a property, or with a
                // name other than black or grey, it is white.
                const ShaderProperty* sp = shader ? shader->property(u.name) : nullptr;
                const std::string def = sp ? sp->defaultTexture : "white";
                id = def == "black" ? res_->blackTexture() : def == "grey" ? res_->greyTexture() : res_->whiteTexture();
            }
            bindTexture(u.unit, GL_TEXTURE_2D, id);
            break;
        }
        case GL_SAMPLER_CUBE: bindTexture(u.unit, GL_TEXTURE_CUBE_MAP, res_->cubeTexture(textureFor(u.name))); break;
        case GL_FLOAT: {
            float v = 0;
            if (auto it = mat.floats.find(u.name); it != mat.floats.end()) v = it->second;
            else v = globalFloat(u.name);
            glUniform1f(u.location, v);
            break;
        }
        case GL_INT: {
            // Whole numbers are kept as floats in a material and cut towards zero here.
            float v = mat.getFloat(u.name);
            glUniform1i(u.location, static_cast<int>(v));
            break;
        }
        case GL_FLOAT_VEC2:
        case GL_FLOAT_VEC3:
        case GL_FLOAT_VEC4: {
            // Looked up in this order: texel size, colour, vector, then the global colour of that
            // name.
            Vec4 v(0);
            if (!u.texelSizeOf.empty()) {
                auto t = textureFor(u.texelSizeOf);
                const float w = t ? static_cast<float>(std::max(t->width, 1)) : 1.0f, h = t ? static_cast<float>(std::max(t->height, 1)) : 1.0f;
                // For a 256 x 128 texture this is (1/256, 1/128, 256, 128). Without a texture it
                // counts as 1 x 1, so nothing is divided by zero.
                v = Vec4(1 / w, 1 / h, w, h);
            } else if (auto c = mat.colors.find(u.name); c != mat.colors.end()) v = Vec4(c->second.r, c->second.g, c->second.b, c->second.a);
            else if (auto vv = mat.vectors.find(u.name); vv != mat.vectors.end()) v = vv->second;
            else {
                const Color g = globalColor(u.name);
                v = Vec4(g.r, g.g, g.b, g.a);
            }
            if (u.type == GL_FLOAT_VEC2) glUniform2f(u.location, v.x, v.y);
            else if (u.type == GL_FLOAT_VEC3) glUniform3f(u.location, v.x, v.y, v.z);
            else glUniform4f(u.location, v.x, v.y, v.z, v.w);
            break;
        }
        default: break;
        }
    }
}

void GlRenderer::drawItems(Pass& p, std::vector<DrawItem>& items) {
    // Draws in the order given and sends only what changes: neighbours that share program and
    // material cost just their matrices and the draw call.
    for (DrawItem& it : items) {
        if (!bindProgram(p, *it.program)) continue;
        // bindProgram sets currentMaterial_ to null when the program changes, so this test also
        // covers a known material under a new program.
        if (currentMaterial_ != it.material) {
            bindMaterial(*it.program, *it.material, nullptr);
            currentMaterial_ = it.material;
        }
        res_->apply(it.state, p.target.flip);
        Program& prog = *it.program;
        if (prog.model >= 0) glUniformMatrix4fv(prog.model, 1, GL_FALSE, glm::value_ptr(it.model));
        if (prog.mvp >= 0) glUniformMatrix4fv(prog.mvp, 1, GL_FALSE, glm::value_ptr(p.viewProj * it.model));
        if (prog.normalMatrix >= 0) {
            // The inverse transpose keeps normals at right angles to a surface that is scaled
            // unevenly: with a scale of (2, 1, 1) the x part of a normal is halved, not doubled.
            const glm::mat3 n = glm::transpose(glm::inverse(glm::mat3(it.model)));
            glUniformMatrix3fv(prog.normalMatrix, 1, GL_FALSE, glm::value_ptr(n));
        }
        // The last value differs from object to object, so it cannot be left to the values
        // bindProgram sends once per pass.
        if (prog.shadowParams >= 0 && p.shadows && shadowsReady_)
            glUniform4f(prog.shadowParams, shadowStrength_, 1.0f / static_cast<float>(std::max(shadowSize_, 1)), shadowSoft_ ? 1.0f : 0.0f,
                        it.receiveShadows ? 1.0f : 0.0f);
        glBindVertexArray(it.mesh->vao);
        // The last argument is an offset in bytes into the index buffer: firstIndex 300 starts at
        // byte 1200.
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(it.indexCount), GL_UNSIGNED_INT,
                       reinterpret_cast<void*>(static_cast<uintptr_t>(it.firstIndex) * 4));
        ++stats_.drawCalls;
        stats_.triangles += it.indexCount / 3;
    }
}

// ---------------------------------------------------------------------------------------------
// [Sky]
// ---------------------------------------------------------------------------------------------

void GlRenderer::renderSky(Pass& p) {
    const RenderSettings* s = gathered_->settings.get();
    std::shared_ptr<Material> mat = s && s->skybox ? s->skybox : skyMaterial_;
    if (!mat->shader) return;
    if (auto t = mat->mainTexture()) res_->setMipmaps(*t, false); // stretched over the sky: magnified
    // Pass 0 of a sky shader is the dome and pass 1 the sun's disc; further passes are not drawn.
    for (int pass = 0; pass < std::min(2, mat->shader->passCount()); ++pass) {
        Program* prog = res_->program(mat->shader, pass);
        if (!prog) continue;
        bindProgram(p, *prog);
        if (currentMaterial_ != mat.get()) {
            bindMaterial(*prog, *mat, nullptr);
            currentMaterial_ = mat.get();
        }
        const ShaderPass& sp = mat->shader->passes[static_cast<size_t>(pass)];
        // Tested against depth but not written, so the sky stays behind everything. Culling is off
        // because the dome is seen from the inside.
        res_->apply({sp.blend, false, true, CullMode::Off}, p.target.flip);
        if (prog->model >= 0) glUniformMatrix4fv(prog->model, 1, GL_FALSE, glm::value_ptr(Mat4(1)));
        if (pass == 0) {
            glBindVertexArray(domeVao_);
            glDrawElements(GL_TRIANGLES, domeIndices_, GL_UNSIGNED_INT, nullptr);
        } else {
            // The sun's disc: a small quad around the direction it shines from.
            if (glm::dot(p.sunColor, p.sunColor) <= 0) break;
            const Vec3 c = -p.sunDir;
            // For a sun almost overhead the world's up is nearly parallel to its direction and the
            // cross product would shrink to nothing, so the x axis is used instead.
            const Vec3 right = glm::normalize(glm::cross(std::fabs(c.y) > 0.99f ? Vec3(1, 0, 0) : kWorldUp, c));
            const Vec3 up = glm::cross(c, right);
            // Half the disc's width at a distance of 1: a _SunSize of 1 gives 0.03, about 1.7
            // degrees from the centre to an edge.
            const float size = 0.03f * std::max(mat->getFloat("_SunSize"), 0.05f);
            const Vec3 q[4] = {c - (right + up) * size, c + (right - up) * size, c + (right + up) * size, c - (right - up) * size};
            const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            GpuVertex v[4];
            for (int k = 0; k < 4; ++k) v[k] = {q[k].x, q[k].y, q[k].z, 0, 0, 1, uv[k][0], uv[k][1], 255, 255, 255, 255};
            glBindVertexArray(streamVao_);
            glBindBuffer(GL_ARRAY_BUFFER, streamVbo_);
            // New storage for each upload, so the driver does not have to wait for an earlier draw
            // that still reads the old contents.
            glBufferData(GL_ARRAY_BUFFER, sizeof(v), v, GL_STREAM_DRAW);
            // Uses the first six entries of the fixed quad indices, corners 0-1-2 and 0-2-3.
            glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
        }
        ++stats_.drawCalls;
    }
}

// Only issues the draw. The caller has already chosen the program, the textures and the state.
void GlRenderer::drawUnitQuad() {
    glBindVertexArray(quadVao_);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    ++stats_.drawCalls;
}

// ---------------------------------------------------------------------------------------------
// [Terrain]
// ---------------------------------------------------------------------------------------------

GlRenderer::TerrainGpu& GlRenderer::terrainGpu(Terrain& terrain) {
    // Finds the entry of this terrain, or adds one, and on the way throws out entries whose
    // terrain no longer exists. The geometry and the materials are then brought up to date
    // independently of each other.
    TerrainGpu* found = nullptr;
    for (auto it = terrains_.begin(); it != terrains_.end();) {
        if (!(*it)->owner) {
            (*it)->release();
            it = terrains_.erase(it);
            continue;
        }
        if ((*it)->owner.get() == &terrain) found = it->get();
        ++it;
    }
    if (!found) {
        terrains_.push_back(std::make_unique<TerrainGpu>());
        found = terrains_.back().get();
        found->owner.reset(&terrain);
    }
    TerrainGpu& g = *found;
    const std::shared_ptr<TerrainData>& data = terrain.terrainData;
    const bool stale = g.data.lock() != data || g.revision != terrain.revision();
    // Data that is smaller than 2 x 2 or short of heights is not uploaded; buffers built earlier
    // then stay in place.
    if (stale && data && data->width >= 2 && data->depth >= 2 && data->heights.size() >= static_cast<size_t>(data->width) * data->depth) {
        g.release();
        g.data = data;
        g.revision = terrain.revision();
        const TerrainData& d = *data;
        // The number of cells, width - 1, divided by 32 and rounded up. 65 samples have 64 cells
        // and need 2 chunks; 66 samples need 3.
        const int chunksX = (d.width - 2) / kTerrainCells + 1, chunksZ = (d.depth - 2) / kTerrainCells + 1;
        // How far the skirts hang down to cover the cracks between neighbouring chunks of
        // different detail: three cells, but at least 2 m. A spacing of 1 m gives 3 m.
        const float skirt = std::max(2.0f, d.spacing * 3.0f);
        // 33 x 33 grid vertices followed by four skirts of 33, 1221 in all. The array is filled
        // again for each chunk.
        std::vector<GpuVertex> verts(static_cast<size_t>(kTerrainSide * kTerrainSide + 4 * kTerrainSide));
        for (int cz = 0; cz < chunksZ; ++cz)
            for (int cx = 0; cx < chunksX; ++cx) {
                TerrainGpu::Chunk c;
                // An inside-out box, so the first vertex sets both ends.
                c.min = Vec3(1e30f);
                c.max = Vec3(-1e30f);
                // Vertices carry the ground-layer weights of the splat map at their spot.
                const Texture* splat = d.splat && d.splat->width > 0 && d.splat->rgba.size() >= static_cast<size_t>(d.splat->width) * d.splat->height * 4
                                           ? d.splat.get() : nullptr;
                // The four layer weights at a spot, blended from the four nearest splat texels.
                // Without a splat map the first layer covers everything.
                auto weights = [&](float u, float v, uint8_t out[4]) {
                    if (!splat) {
                        out[0] = 255, out[1] = out[2] = out[3] = 0;
                        return;
                    }
                    // Texel centres lie half a texel in, hence the -0.5: on a 256-wide map u = 0.5
                    // becomes 127.5, half of texel 127 and half of 128. At the borders the clamp
                    // repeats the edge texel.
                    const float fx = std::clamp(u * static_cast<float>(splat->width) - 0.5f, 0.0f, static_cast<float>(splat->width - 1));
                    const float fy = std::clamp(v * static_cast<float>(splat->height) - 0.5f, 0.0f, static_cast<float>(splat->height - 1));
                    const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
                    const int x1 = std::min(x0 + 1, splat->width - 1), y1 = std::min(y0 + 1, splat->height - 1);
                    const float ax = fx - static_cast<float>(x0), ay = fy - static_cast<float>(y0);
                    auto px = [&](int x, int y, int c) { return static_cast<float>(splat->rgba[(static_cast<size_t>(y) * splat->width + x) * 4 + c]); };
                    for (int c = 0; c < 4; ++c)
                        out[c] = static_cast<uint8_t>(std::lround((px(x0, y0, c) * (1 - ax) + px(x1, y0, c) * ax) * (1 - ay) + (px(x0, y1, c) * (1 - ax) + px(x1, y1, c) * ax) * ay));
                };
                auto sample = [&](int i, int j, float drop) {
                    // The last chunk may reach past the data, and there the edge sample is
                    // repeated. With 40 samples chunk 1 starts at 32, so i = 7 and above all land
                    // on 39 and the surplus triangles have no area. That lets all chunks share one
                    // index buffer.
                    const int gx = std::min(cx * kTerrainCells + i, d.width - 1), gz = std::min(cz * kTerrainCells + j, d.depth - 1);
                    const float x = static_cast<float>(gx) * d.spacing, z = static_cast<float>(gz) * d.spacing;
                    const Vec3 n = d.normalAt(x, z);
                    // The uv runs from 0 to 1 across the whole terrain, not per chunk, to match
                    // the splat map.
                    const float u = static_cast<float>(gx) / static_cast<float>(d.width - 1), v = static_cast<float>(gz) / static_cast<float>(d.depth - 1);
                    uint8_t w[4];
                    weights(u, v, w);
                    GpuVertex vert{x, d.at(gx, gz) - drop, z, n.x, n.y, n.z, u, v, w[0], w[1], w[2], w[3]};
                    GpuVertex& v2 = vert;
                    // The box takes in the lowered skirt vertices too, so a chunk is not culled
                    // while its skirt is in view.
                    c.min = glm::min(c.min, Vec3(v2.px, v2.py, v2.pz));
                    c.max = glm::max(c.max, Vec3(v2.px, v2.py, v2.pz));
                    return v2;
                };
                for (int j = 0; j < kTerrainSide; ++j)
                    for (int i = 0; i < kTerrainSide; ++i) verts[static_cast<size_t>(j * kTerrainSide + i)] = sample(i, j, 0);
                // Copies of the four border rows, lowered by the skirt depth: edge 0 at the low z
                // side, 1 at high x, 2 at high z, 3 at low x. skirtIndex, pos and outs rely on
                // this numbering.
                for (int k = 0; k < kTerrainSide; ++k) {
                    const size_t base = static_cast<size_t>(kTerrainSide * kTerrainSide);
                    verts[base + static_cast<size_t>(k)] = sample(k, 0, skirt);
                    verts[base + static_cast<size_t>(kTerrainSide + k)] = sample(kTerrainCells, k, skirt);
                    verts[base + static_cast<size_t>(2 * kTerrainSide + k)] = sample(k, kTerrainCells, skirt);
                    verts[base + static_cast<size_t>(3 * kTerrainSide + k)] = sample(0, k, skirt);
                }
                glGenVertexArrays(1, &c.vao);
                glGenBuffers(1, &c.vbo);
                glBindVertexArray(c.vao);
                glBindBuffer(GL_ARRAY_BUFFER, c.vbo);
                glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(verts.size() * sizeof(GpuVertex)), verts.data(), GL_STATIC_DRAW);
                bindGpuVertexLayout();
                g.chunks.push_back(c);
            }
        // Shared indices: four levels of detail (every 1st, 2nd, 4th, 8th sample) with skirts.
        std::vector<uint32_t> idx;
        auto grid = [](int i, int j) { return static_cast<uint32_t>(j * kTerrainSide + i); };
        // Skirt vertices follow the 1089 of the grid: edge 2, k = 5 is 1089 + 66 + 5 = 1160.
        auto skirtIndex = [](int edge, int k) { return static_cast<uint32_t>(kTerrainSide * kTerrainSide + edge * kTerrainSide + k); };
        // Winding: seen from above (+y) the grid is front facing; skirts face outwards.
        auto tri = [&](uint32_t a, uint32_t b, uint32_t c, Vec3 pa, Vec3 pb, Vec3 pc, Vec3 out) {
            // Compares the triangle's normal with the side it should face and swaps two corners if
            // they disagree, so callers need not think about the order.
            if (glm::dot(glm::cross(pb - pa, pc - pa), out) >= 0) idx.insert(idx.end(), {a, b, c});
            else idx.insert(idx.end(), {a, c, b});
        };
        auto pos = [](uint32_t v) {
            if (v < static_cast<uint32_t>(kTerrainSide * kTerrainSide))
                return Vec3(static_cast<float>(v % kTerrainSide), 0, static_cast<float>(v / kTerrainSide));
            const int e = static_cast<int>(v - kTerrainSide * kTerrainSide) / kTerrainSide, k = static_cast<int>(v - kTerrainSide * kTerrainSide) % kTerrainSide;
            const float kk = static_cast<float>(k), n = static_cast<float>(kTerrainCells);
            const Vec3 p = e == 0 ? Vec3(kk, 0, 0) : e == 1 ? Vec3(n, 0, kk) : e == 2 ? Vec3(kk, 0, n) : Vec3(0, 0, kk);
            return p - Vec3(0, 1, 0);
        };
        for (int lod = 0; lod < 4; ++lod) {
            // Steps of 1, 2, 4 and 8 samples. The grid part has 2048, 512, 128 and 32 triangles.
            // All levels index the same vertices, and 32 divides by each step, so every level ends
            // exactly on the chunk's border.
            const int s = 1 << lod;
            g.lods[lod].first = static_cast<uint32_t>(idx.size());
            for (int j = 0; j < kTerrainCells; j += s)
                for (int i = 0; i < kTerrainCells; i += s) {
                    const uint32_t a = grid(i, j), b = grid(i + s, j), c = grid(i + s, j + s), dd = grid(i, j + s);
                    tri(a, b, c, pos(a), pos(b), pos(c), Vec3(0, 1, 0));
                    tri(a, c, dd, pos(a), pos(c), pos(dd), Vec3(0, 1, 0));
                }
            const Vec3 outs[4] = {{0, 0, -1}, {1, 0, 0}, {0, 0, 1}, {-1, 0, 0}};
            for (int e = 0; e < 4; ++e)
                for (int k = 0; k < kTerrainCells; k += s) {
                    uint32_t t0, t1;
                    if (e == 0) t0 = grid(k, 0), t1 = grid(k + s, 0);
                    else if (e == 1) t0 = grid(kTerrainCells, k), t1 = grid(kTerrainCells, k + s);
                    else if (e == 2) t0 = grid(k, kTerrainCells), t1 = grid(k + s, kTerrainCells);
                    else t0 = grid(0, k), t1 = grid(0, k + s);
                    // The skirt uses the same step as its level's grid, so its upper edge has the
                    // same vertices as the border it hangs from.
                    const uint32_t b0 = skirtIndex(e, k), b1 = skirtIndex(e, k + s);
                    tri(t0, t1, b1, pos(t0), pos(t1), pos(b1), outs[e]);
                    tri(t0, b1, b0, pos(t0), pos(b1), pos(b0), outs[e]);
                }
            g.lods[lod].count = static_cast<uint32_t>(idx.size()) - g.lods[lod].first;
        }
        glGenBuffers(1, &g.ibo);
        for (auto& c : g.chunks) {
            glBindVertexArray(c.vao);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
        }
        // The last chunk's vertex array is still bound with the shared buffer as its element
        // buffer, so this single upload serves all chunks.
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(idx.size() * 4), idx.data(), GL_STATIC_DRAW);
        glBindVertexArray(0);
    }
    // Materials: the terrain's own template, or the built-in ones made from its layer textures.
    std::vector<std::shared_ptr<Texture>> inputs = terrain.layers;
    // The splat map joins the list so that exchanging it also rebuilds the materials.
    inputs.push_back(data ? data->splat : nullptr);
    if (terrain.materialTemplate) {
        g.material = terrain.materialTemplate;
        // Without a layered material drawTerrain uses the template at every distance. The empty
        // input list differs from any real one, which has at least the splat entry, so taking the
        // template away later brings the built-in materials back.
        g.layered.reset();
        g.materialInputs.clear();
    } else if (!g.material || g.materialInputs != inputs || g.tilingInputs != terrain.layerTiling) {
        g.materialInputs = inputs;
        g.tilingInputs = terrain.layerTiling;
        // Metres per repeat, 8 when not given; the materials receive the reciprocal, here 0.125.
        // The floor of 0.01 avoids a division by zero.
        auto tiling = [&](size_t i) { return i < terrain.layerTiling.size() ? std::max(terrain.layerTiling[i], 0.01f) : 8.0f; };
        g.material = std::make_shared<Material>(Shader::find("Terrain"));
        g.layered = std::make_shared<Material>(Shader::find("Terrain Layers"));
        Vec4 means[4];
        // Reads all layer pixels on the CPU, so it runs only when the inputs changed. The call
        // also fills `means`, which the loop below needs.
        g.material->setTexture("_Detail", terrainDetailAtlas(terrain.layers, means));
        g.material->setFloat("_DetailTiling", 1.0f / tiling(0));
        Vec4 t;
        for (int i = 0; i < 4; ++i) {
            g.material->setColor("_Mean" + std::to_string(i), {means[i].x, means[i].y, means[i].z, 1});
            if (static_cast<size_t>(i) < terrain.layers.size() && terrain.layers[static_cast<size_t>(i)])
                g.layered->setTexture("_Layer" + std::to_string(i), terrain.layers[static_cast<size_t>(i)]);
            t[i] = 1.0f / tiling(static_cast<size_t>(i));
        }
        g.layered->setVector("_Tiling", t);
        if (data && data->splat) {
            res_->setMipmaps(*data->splat, false); // magnified almost everywhere
            g.material->setTexture("_Splat", data->splat);
            g.layered->setTexture("_Splat", data->splat);
        }
    }
    return g;
}

// Culls the chunks, picks their detail and draws them. In the shadow pass the caller has already
// bound the program, the state and the matrix, so only the draw calls are issued here.
void GlRenderer::drawTerrain(Pass& p, Terrain& terrain, bool shadowPass) {
    if (!terrain.terrainData) return;
    TerrainGpu& g = terrainGpu(terrain);
    if (g.chunks.empty() || !g.material || !g.material->shader) return;
    const Vec3 origin = terrain.transform().position();
    // Only the position is used, so the terrain's rotation and scale have no effect; the chunk
    // boxes below are moved in the same way.
    const Mat4 model = glm::translate(Mat4(1), origin);
    const float chunkSize = static_cast<float>(kTerrainCells) * terrain.terrainData->spacing;
    const QualityPreset& q = engine_.quality().current();
    // Stretches or shrinks the detail ranges with the preset: 1 at a draw distance of 650, no less
    // than 0.5 from 325 down.
    const float k = std::clamp(q.drawDistance / 650.0f, 0.5f, 1.5f);
    // Near chunks in front first, so the hills in front hide the ground behind them early.
    struct Visible {
        const TerrainGpu::Chunk* chunk;
        float distance;
        int lod;
        bool inShadow;
    };
    std::vector<Visible> visible;
    visible.reserve(g.chunks.size());
    for (const auto& c : g.chunks) {
        const Vec3 mn = c.min + origin, mx = c.max + origin;
        if (!boxVisible(p.planes, mn, mx)) continue;
        // The distance to the nearest point of the box, 0 when the camera is inside it.
        const float d = glm::length(glm::clamp(p.camPos, mn, mx) - p.camPos);
        if (d > p.farClip) continue;
        // In chunk lengths, so the levels scale with the sample spacing. With 32 m chunks and k =
        // 1 a chunk 50 m away is at 1.56 and gets level 1.
        const float rel = d / (chunkSize * k);
        const bool inShadow = !shadowPass && p.shadowVariant != 0 && inShadowBox((mn + mx) * 0.5f, glm::length(mx - mn) * 0.5f);
        visible.push_back({&c, d, rel < 1.0f ? 0 : rel < 2.2f ? 1 : rel < 4.5f ? 2 : 3, inShadow});
    }
    std::sort(visible.begin(), visible.end(), [](const Visible& a, const Visible& b) { return a.distance < b.distance; });
    // Each layer's own texture on the nearest ground at the most detailed level only: five reads a
    // pixel instead of one.
    const bool layeredNear = g.layered && engine_.quality().level() >= engine_.quality().count() - 1 && !shadowPass;
    // Up to four groups, one program each: the layered or the one-read material, with or without
    // the shadow lookups (chunks wholly outside the shadow map's box go without).
    const bool shadowed = !shadowPass && p.shadowVariant != 0;
    // Bit 0 of the round selects the layered material and bit 1 the shadow lookups. Rounds that
    // cannot occur are skipped, so a terrain without either is drawn in round 0 alone.
    for (int round = 0; round < 4; ++round) {
        const bool layered = (round & 1) != 0, inShadow = (round & 2) != 0;
        if ((layered && !layeredNear) || (inShadow && !shadowed)) continue;
        Material& mat = layered ? *g.layered : *g.material;
        Program* prog = shadowPass ? shadowProgram_ : res_->program(mat.shader, 0, inShadow ? p.shadowVariant : 0);
        if (!prog || prog->failed) return;
        // Already true in the shadow pass, which skips the binding below and keeps the caller's
        // program and matrix.
        bool bound = shadowPass;
        for (const Visible& v : visible) {
            // Only level 0 goes to the layered material. When that is not in use the test is
            // passed over, so level 0 is drawn along with the rest.
            if (layeredNear && (v.lod == 0) != layered) continue;
            if (shadowed && v.inShadow != inShadow) continue;
            // Bound at the first chunk that belongs to the group, so an empty group changes no
            // state.
            if (!bound) {
                bindProgram(p, *prog);
                if (currentMaterial_ != &mat) {
                    bindMaterial(*prog, mat, nullptr);
                    currentMaterial_ = &mat;
                }
                const ShaderPass& sp = mat.shader->passes[0];
                res_->apply({sp.blend, sp.zWrite, sp.zTest, sp.cull}, p.target.flip);
                if (prog->model >= 0) glUniformMatrix4fv(prog->model, 1, GL_FALSE, glm::value_ptr(model));
                if (prog->mvp >= 0) glUniformMatrix4fv(prog->mvp, 1, GL_FALSE, glm::value_ptr(p.viewProj * model));
                // Sent again because drawItems changes this uniform from object to object, while
                // bindProgram sends it just once per pass.
                if (prog->shadowParams >= 0 && inShadow)
                    glUniform4f(prog->shadowParams, shadowStrength_, 1.0f / static_cast<float>(std::max(shadowSize_, 1)), shadowSoft_ ? 1.0f : 0.0f, 1.0f);
                bound = true;
            }
            glBindVertexArray(v.chunk->vao);
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(g.lods[v.lod].count), GL_UNSIGNED_INT,
                           reinterpret_cast<void*>(static_cast<uintptr_t>(g.lods[v.lod].first) * 4));
            ++stats_.drawCalls;
            ++stats_.terrainChunks;
            stats_.triangles += g.lods[v.lod].count / 3;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// [Particles]
// ---------------------------------------------------------------------------------------------

std::shared_ptr<Material> GlRenderer::particleMaterial(const std::shared_ptr<Texture>& texture, bool additive) {
    // One material for each pair of texture and blend mode, so systems that share a texture share
    // a material. The key is a bare address, so the hit is checked against the texture the
    // material really holds.
    const auto key = std::make_pair(static_cast<const Texture*>(texture.get()), additive);
    for (auto it = particleMaterials_.begin(); it != particleMaterials_.end(); ++it)
        if (it->first == key) {
            if (it->second->mainTexture() == texture) return it->second;
            particleMaterials_.erase(it); // the texture at that address changed
            break;
        }
    auto m = std::make_shared<Material>(Shader::find(additive ? "Particles/Additive" : "Particles/Alpha Blended"));
    m->setMainTexture(texture);
    particleMaterials_.push_back({key, m});
    return m;
}

void GlRenderer::drawParticles(Pass& p, ParticleSystem& ps) {
    const auto& parts = ps.particles();
    // Limited by the fixed index buffer; particles past the limit are not drawn.
    const size_t n = std::min(parts.size(), streamQuads_);
    if (!n) return;
    std::shared_ptr<Material> mat = ps.material ? ps.material : particleMaterial(ps.texture, ps.additive);
    if (!mat || !mat->shader) return;
    Program* prog = res_->program(mat->shader, 0);
    if (!prog) return;
    const bool local = ps.simulationSpace == ParticleSpace::Local;
    const Mat4 toWorld = local ? ps.transform().localToWorldMatrix() : Mat4(1);
    // Alpha-blended sprites are drawn far to near.
    std::vector<uint32_t> order(n);
    for (uint32_t i = 0; i < n; ++i) order[i] = i;
    const ShaderPass& sp = mat->shader->passes[0];
    // Additive sprites are summed, which gives the same result in any order, so only alpha
    // blending pays for the sort.
    if (sp.blend == BlendMode::Alpha) {
        std::vector<float> dist(n);
        for (size_t i = 0; i < n; ++i) {
            const Vec3 w = local ? Vec3(toWorld * Vec4(parts[i].position, 1)) : parts[i].position;
            // Depth along the view direction, not the straight distance, as the sprites lie
            // parallel to the picture.
            dist[i] = glm::dot(w - p.camPos, p.camForward);
        }
        std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return dist[a] > dist[b]; });
    }
    streamScratch_.resize(n * 4);
    for (size_t qi = 0; qi < n; ++qi) {
        const Particle& pt = parts[order[qi]];
        // The share of its life a particle has used, from 0 to 1; the small floor keeps a lifetime
        // of 0 from dividing by zero.
        const float t = std::clamp(pt.age / std::max(pt.lifetime, 0.0001f), 0.0f, 1.0f);
        // endSize is a factor on the starting size, and the final 0.5 makes it the distance from
        // centre to edge. Size 2 with endSize 0.5 at half life gives 2 * 0.75 * 0.5 = 0.75.
        const float size = pt.size * (1 + (ps.endSize - 1) * t) * 0.5f;
        // Unlike the size, endColor is the final colour itself and the start colour blends into
        // it.
        const Color c{pt.color.r + (ps.endColor.r - pt.color.r) * t, pt.color.g + (ps.endColor.g - pt.color.g) * t,
                      pt.color.b + (ps.endColor.b - pt.color.b) * t, pt.color.a + (ps.endColor.a - pt.color.a) * t};
        const uint8_t r = static_cast<uint8_t>(std::clamp(c.r, 0.0f, 1.0f) * 255), g = static_cast<uint8_t>(std::clamp(c.g, 0.0f, 1.0f) * 255);
        const uint8_t b = static_cast<uint8_t>(std::clamp(c.b, 0.0f, 1.0f) * 255), a = static_cast<uint8_t>(std::clamp(c.a, 0.0f, 1.0f) * 255);
        const Vec3 w = local ? Vec3(toWorld * Vec4(pt.position, 1)) : pt.position;
        const float rad = glm::radians(pt.rotation), cr = std::cos(rad), sr = std::sin(rad);
        // The camera's right and up axes turned by the particle's rotation, so the sprite faces
        // the picture plane: at 90 degrees R is the camera's up and U points to its left.
        const Vec3 R = (p.camRight * cr + p.camUp * sr) * size, U = (p.camUp * cr - p.camRight * sr) * size;
        const Vec3 corners[4] = {w - R - U, w + R - U, w + R + U, w - R + U};
        // v is 1 at the lower corners and 0 at the upper ones, so the first row of the image is at
        // the top of the sprite.
        const float uvs[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        for (int k = 0; k < 4; ++k)
            streamScratch_[qi * 4 + static_cast<size_t>(k)] = {corners[k].x, corners[k].y, corners[k].z, 0, 1, 0, uvs[k][0], uvs[k][1], r, g, b, a};
    }
    bindProgram(p, *prog);
    if (currentMaterial_ != mat.get()) {
        bindMaterial(*prog, *mat, nullptr);
        currentMaterial_ = mat.get();
    }
    res_->apply({sp.blend, sp.zWrite, sp.zTest, sp.cull}, p.target.flip);
    const Mat4 identity(1);
    // The corners are already in world space, including those of a local system, so the model
    // matrix is the identity.
    if (prog->model >= 0) glUniformMatrix4fv(prog->model, 1, GL_FALSE, glm::value_ptr(identity));
    if (prog->mvp >= 0) glUniformMatrix4fv(prog->mvp, 1, GL_FALSE, glm::value_ptr(p.viewProj));
    glBindVertexArray(streamVao_);
    glBindBuffer(GL_ARRAY_BUFFER, streamVbo_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(streamScratch_.size() * sizeof(GpuVertex)), streamScratch_.data(), GL_STREAM_DRAW);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(n * 6), GL_UNSIGNED_INT, nullptr);
    ++stats_.drawCalls;
    stats_.particles += static_cast<int>(n);
    stats_.triangles += static_cast<long>(n * 2);
}

// ---------------------------------------------------------------------------------------------
// [Shadows]
// ---------------------------------------------------------------------------------------------

void GlRenderer::updateShadowMap(Camera& camera) {
    const QualityPreset& q = engine_.quality().current();
    const RenderSettings* settings = gathered_->settings.get();
    // Chooses the sun in the same order as renderWithPose: the one in the settings, else the
    // strongest directional light.
    const Light* sun = settings && settings->sun ? settings->sun.get() : nullptr;
    if (!sun)
        for (auto& lr : gathered_->lights)
            if (const Light* l = lr.get(); l && l->isActiveAndEnabled() && l->type == LightType::Directional && (!sun || l->intensity > sun->intensity))
                sun = l;
    // Returning here leaves shadowsReady_ false, and the cameras then draw without shadows.
    if (!sun || !sun->isActiveAndEnabled() || sun->shadows == LightShadows::None) return;
    // The map is made on first use and again when the preset asks for another size.
    if (shadowSize_ != q.shadowMapSize) {
        if (shadowFbo_) glDeleteFramebuffers(1, &shadowFbo_);
        if (shadowTex_) glDeleteTextures(1, &shadowTex_);
        shadowSize_ = q.shadowMapSize;
        glGenTextures(1, &shadowTex_);
        glActiveTexture(GL_TEXTURE0 + GlResources::kUploadUnit);
        glBindTexture(GL_TEXTURE_2D, shadowTex_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, shadowSize_, shadowSize_, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
        linearClampSampling();
        // With comparison on, a lookup returns the result of testing a depth against the map, not
        // the stored depth, and linear filtering blends the results of neighbouring texels.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        glGenFramebuffers(1, &shadowFbo_);
        glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowTex_, 0);
        GLenum none = GL_NONE;
        // There is no colour attachment, so both the draw and the read buffer are set to none;
        // some drivers otherwise call the framebuffer incomplete.
        glDrawBuffers(1, &none);
        glReadBuffer(GL_NONE);
    }
    // The light's box around the part of the view the shadow distance covers: the frustum slice's
    // corners in light space, squared up, with room towards the sun for casters above it.
    const Transform& ct = camera.transform();
    const float near = camera.nearClipPlane, far = std::min(q.shadowDistance, camera.farClipPlane);
    // Half the view's height and width at a distance of 1; multiplied by a distance they give the
    // corners of the slice there.
    const float tanY = std::tan(glm::radians(camera.fieldOfView) * 0.5f), tanX = tanY * camera.aspect();
    const Vec3 dir = glm::normalize(sun->transform().forward());
    // For a sun close to vertical the world's up would be parallel to the light, so z serves as
    // the up direction.
    const Quat rot = lookRotation(dir, std::fabs(dir.y) > 0.99f ? Vec3(0, 0, 1) : kWorldUp);
    const Quat toLight = glm::inverse(rot);
    Vec3 lo(1e30f), hi(-1e30f);
    // The eight corners of the slice, at the near plane and at the shadow distance, turned into
    // light space to find the box around them.
    for (float d : {near, far})
        for (float sx : {-1.0f, 1.0f})
            for (float sy : {-1.0f, 1.0f}) {
                const Vec3 corner = ct.position() + ct.rotation() * Vec3(sx * tanX * d, sy * tanY * d, d);
                const Vec3 l = toLight * corner;
                lo = glm::min(lo, l);
                hi = glm::max(hi, l);
            }
    // The box's size moves in steps of 8 m, so texels keep their size while the camera turns a
    // little; the centre snaps to whole texels so edges do not crawl as it moves.
    const float size = std::ceil(std::max(hi.x - lo.x, hi.y - lo.y) / 8.0f + 0.01f) * 8.0f;
    // Ground covered by one texel: a 64 m box on a 2048 map gives about 3 cm.
    const float texel = size / static_cast<float>(shadowSize_);
    Vec3 centre = (lo + hi) * 0.5f;
    centre.x = std::floor(centre.x / texel) * texel;
    centre.y = std::floor(centre.y / texel) * texel;
    constexpr float kCasterReach = 60.0f; // casters this far towards the sun from the slice still count
    const float half = size * 0.5f;
    // The light looks along its own +z, so the eye is placed before the slice's lowest z, a
    // further kCasterReach towards the sun. Without that room a tall object between the sun and
    // the slice would be cut off.
    const Vec3 eye = rot * Vec3(centre.x, centre.y, lo.z - kCasterReach);
    const Mat4 view = viewFromPose(eye, rot);
    // The depth runs from the eye past the far side of the slice by 1 m.
    const Mat4 proj = glm::ortho(-half, half, -half, half, 0.0f, hi.z - lo.z + kCasterReach + 1.0f);
    const Mat4 lightViewProj = proj * view;
    // Maps clip space from -1..1 to 0..1, so one matrix gives both the texture coordinates and the
    // depth to compare.
    const Mat4 bias = glm::translate(Mat4(1), Vec3(0.5f)) * glm::scale(Mat4(1), Vec3(0.5f));
    shadowMatrix_ = bias * lightViewProj;
    shadowBoxSize_ = size;
    shadowStrength_ = std::clamp(sun->shadowStrength, 0.0f, 1.0f);
    // Four filtered taps cost four times one: soft edges only at the most detailed level.
    shadowSoft_ = sun->shadows == LightShadows::Soft && engine_.quality().level() >= engine_.quality().count() - 1;
    const Vec3 snapped = rot * centre;
    const float radius = half * 1.415f;

    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo_);
    glViewport(0, 0, shadowSize_, shadowSize_);
    glDisable(GL_SCISSOR_TEST);
    res_->invalidateState();
    // Depth writes have to be on for the clear to work, and the state cache was dropped before, as
    // this call goes past it.
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_POLYGON_OFFSET_FILL);
    // Pushes the stored depths slightly away from the light, so that a lit surface does not shadow
    // itself through rounding.
    glPolygonOffset(2.0f, 4.0f);
    drawShadowCasters(lightViewProj, snapped, radius);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    shadowsReady_ = true;
    // renderCamera gives shadows only to this camera, as the box fits no other view.
    shadowCamera_ = &camera;
    glFlush(); // rasterised while the cameras are set up
}

// Tests a sphere against the map in its 0..1 coordinates; with a 64 m box a radius of 3.2 m is
// 0.05 there. Only x and y are tested, so it may say yes for something out of the depth range,
// which costs a lookup and no more.
bool GlRenderer::inShadowBox(Vec3 centre, float radius) const {
    const Vec4 c = shadowMatrix_ * Vec4(centre, 1);
    const float r = radius / std::max(shadowBoxSize_, 0.001f);
    return c.x + r >= 0 && c.x - r <= 1 && c.y + r >= 0 && c.y - r <= 1;
}

void GlRenderer::drawShadowCasters(const Mat4& lightViewProj, const Vec3& focus, float /*radius*/) {
    if (!shadowProgram_ || shadowProgram_->failed) return;
    // Leaves with holes in their texture cast dappled shadows at the most detailed level; below it
    // they cast solid ones (a texture read and a discard per shadow-map pixel are dear in software).
    const bool cutouts = cutoutShadowProgram_ && !cutoutShadowProgram_->failed && engine_.quality().level() >= engine_.quality().count() - 1;
    Program* bound = nullptr;
    // Binds directly and not through bindProgram, as these programs need few uniforms.
    // currentProgram_ is kept up to date so that bindProgram later knows what is in use.
    auto use = [&](Program* prog) {
        if (bound == prog) return;
        glUseProgram(prog->id);
        bound = currentProgram_ = prog;
        currentMaterial_ = nullptr;
    };
    Vec4 planes[6];
    // Culled against the light's box and not the camera's view, because something behind the
    // camera can still throw its shadow into the picture.
    extractPlanes(lightViewProj, planes);
    for (auto& rr : gathered_->renderers) {
        MeshRenderer* r = rr.renderer.get();
        MeshFilter* f = rr.filter.get();
        if (!r || !f || !r->castShadows || !r->isActiveAndEnabled()) continue;
        Mesh* mesh = f->current();
        if (!mesh || mesh->vertices.empty()) continue;
        const Mat4 model = r->transform().localToWorldMatrix();
        const Vec3 c = Vec3(model * Vec4(mesh->bounds.center, 1));
        const float scale = std::max({glm::length(Vec3(model[0])), glm::length(Vec3(model[1])), glm::length(Vec3(model[2]))});
        const float rad = glm::length(mesh->bounds.extents) * scale;
        if (!sphereVisible(planes, c, rad)) continue;
        // A silhouette is all a shadow shows: the simplest stand-in casts it.
        const std::shared_ptr<Mesh>& meshPtr = f->meshForDistance(std::numeric_limits<float>::max());
        if (!meshPtr || meshPtr->vertices.empty()) continue;
        GpuMesh* gm = res_->mesh(meshPtr);
        if (!gm || !gm->indexCount) continue;
        const Mat4 mvp = lightViewProj * model;
        glBindVertexArray(gm->vao);
        // Submesh by submesh: each casts as its material says (not at all when transparent).
        const size_t subCount = std::max<size_t>(1, meshPtr->subMeshes.size());
        for (size_t sIndex = 0; sIndex < subCount; ++sIndex) {
            const auto& mat = r->materials.empty() ? defaultMaterial_ : r->materials[std::min(sIndex, r->materials.size() - 1)];
            // Transparent materials, shaders that opt out and empty slots cast nothing.
            if (!mat || !mat->shader || !mat->shader->castShadows || mat->queue() >= 2500) continue;
            uint32_t first = 0, count = gm->indexCount;
            if (!meshPtr->subMeshes.empty()) {
                first = std::min(meshPtr->subMeshes[sIndex].firstIndex, gm->indexCount);
                count = std::min(meshPtr->subMeshes[sIndex].indexCount, gm->indexCount - first);
            }
            if (!count) continue;
            // Needs the detail level, a shader with a cutoff and a texture to read the holes from;
            // otherwise the submesh casts a solid shadow.
            const bool cutout = cutouts && mat->shader->property("_Cutoff") && mat->mainTexture();
            Program* prog = cutout ? cutoutShadowProgram_ : shadowProgram_;
            use(prog);
            if (cutout) {
                // Takes the culling of the material's first pass, so leaves that are drawn from
                // both sides also cast from both.
                res_->apply({BlendMode::Off, true, true, mat->shader->passes.empty() ? CullMode::Back : mat->shader->passes[0].cull}, false);
                bindTexture(0, GL_TEXTURE_2D, res_->texture(mat->mainTexture()));
                glUniform1f(cutoutShadowCutoff_, mat->getFloat("_Cutoff"));
                glUniform1f(cutoutShadowAlpha_, mat->getColor("_Color").a);
            } else {
                res_->apply({BlendMode::Off, true, true, CullMode::Back}, false);
            }
            glUniformMatrix4fv(prog->mvp, 1, GL_FALSE, glm::value_ptr(mvp));
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(count), GL_UNSIGNED_INT, reinterpret_cast<void*>(static_cast<uintptr_t>(first) * 4));
            ++stats_.drawCalls;
            stats_.triangles += count / 3;
        }
    }
    // The last mesh may have left the cutout program bound, and drawTerrain binds nothing in its
    // shadow pass.
    use(shadowProgram_);
    res_->apply({BlendMode::Off, true, true, CullMode::Back}, false);
    for (auto& tr : gathered_->terrains) {
        Terrain* t = tr.get();
        if (!t || !t->castShadows || !t->isActiveAndEnabled() || !t->terrainData) continue;
        Pass p;
        p.viewProj = lightViewProj;
        // Detail and order are measured from the centre of the shadow box, so the terrain is
        // finest where the map is used.
        p.camPos = focus;
        p.farClip = 1e9f;
        extractPlanes(lightViewProj, p.planes);
        const Mat4 model = glm::translate(Mat4(1), t->transform().position());
        const Mat4 mvp = lightViewProj * model;
        // Set here because drawTerrain leaves all uniforms alone when it draws shadows.
        glUniformMatrix4fv(shadowProgram_->mvp, 1, GL_FALSE, glm::value_ptr(mvp));
        drawTerrain(p, *t, true);
    }
    glBindVertexArray(0);
}

// ---------------------------------------------------------------------------------------------
// [Blits and viewport quads]
// ---------------------------------------------------------------------------------------------

std::shared_ptr<RenderTexture> GlRenderer::temporary(int w, int h, RenderTexture::Format format) {
    // A use count of 1 means that only this pool holds the texture, so nobody is working with it
    // and it can be handed out again.
    for (auto& t : temporaries_)
        if (t->width == w && t->height == h && t->format == format && t.use_count() == 1) return t;
    auto t = std::make_shared<RenderTexture>(w, h, 0, format);
    temporaries_.push_back(t);
    // Keeps at most eight, dropping the oldest. One that is still in use lives on through its
    // user's pointer.
    if (temporaries_.size() > 8) temporaries_.erase(temporaries_.begin());
    return t;
}

// Draws `source` over the whole of `dest`, or over the screen when `dest` is null. A negative
// `pass` runs all passes of the material one after the other, each reading the same source; a
// number too high is clamped to the last pass.
void GlRenderer::blit(const std::shared_ptr<Texture>& source, const std::shared_ptr<RenderTexture>& dest, Material* material, int pass) {
    std::shared_ptr<Texture> src = source;
    if (dest && dest->isCube()) return;
    if (src && dest && src.get() == dest.get()) {
        // Reading and writing one texture is undefined: copy it aside first.
        auto tmp = temporary(dest->width, dest->height, dest->format);
        blit(source, tmp, nullptr, 0);
        src = tmp;
    }
    const Target target = dest ? textureTarget(dest, -1) : screenTarget();
    Material& mat = material ? *material : *blitMaterial_;
    if (!mat.shader) return;
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    glViewport(0, 0, target.width, target.height);
    glDisable(GL_SCISSOR_TEST);
    Pass p;
    p.stamp = ++passStamp_;
    p.target = target;
    const Mat4 unit = glm::ortho(0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 1.0f);
    p.viewProj = unit;
    const int first = pass < 0 ? 0 : pass, last = pass < 0 ? mat.passCount() - 1 : std::min(pass, mat.passCount() - 1);
    for (int i = first; i <= last; ++i) {
        Program* prog = res_->program(mat.shader, i);
        if (!prog) continue;
        bindProgram(p, *prog);
        bindMaterial(*prog, mat, &src);
        // The source was passed separately, so the same material may come with another texture
        // next time and must not count as already bound.
        currentMaterial_ = nullptr;
        const ShaderPass& sp = mat.shader->passes[static_cast<size_t>(i)];
        res_->apply({sp.blend, false, false, CullMode::Off}, false);
        if (prog->mvp >= 0) glUniformMatrix4fv(prog->mvp, 1, GL_FALSE, glm::value_ptr(unit));
        if (prog->model >= 0) glUniformMatrix4fv(prog->model, 1, GL_FALSE, glm::value_ptr(Mat4(1)));
        drawUnitQuad();
    }
    glBindVertexArray(0);
    // Makes the next user bind its program again.
    currentProgram_ = nullptr;
}

// Draws over the viewport of the camera whose post-render handlers are running; at other times
// there is no active pass and nothing happens. The uv corners choose which part of the textures is
// shown.
void GlRenderer::drawViewportQuad(Material& material, int pass, Vec2 uvMin, Vec2 uvMax) {
    if (!activePass_ || !material.shader) return;
    Pass& p = *activePass_;
    Program* prog = res_->program(material.shader, std::clamp(pass, 0, std::max(0, material.passCount() - 1)));
    if (!prog) return;
    // Bound again because a handler may have blitted into another target before calling this.
    glBindFramebuffer(GL_FRAMEBUFFER, p.target.fbo);
    glViewport(p.viewport[0], p.viewport[1], p.viewport[2], p.viewport[3]);
    bindProgram(p, *prog);
    bindMaterial(*prog, material, nullptr);
    currentMaterial_ = nullptr;
    const ShaderPass& sp = material.shader->passes[static_cast<size_t>(std::clamp(pass, 0, material.passCount() - 1))];
    res_->apply({sp.blend, false, false, CullMode::Off}, p.target.flip);
    Mat4 unit = glm::ortho(0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 1.0f);
    // The same mirroring the projection gets on a cube face, so the quad agrees with the scene
    // under it.
    if (p.target.flip) unit = glm::scale(Mat4(1), Vec3(1, -1, 1)) * unit;
    if (prog->mvp >= 0) glUniformMatrix4fv(prog->mvp, 1, GL_FALSE, glm::value_ptr(unit));
    if (prog->model >= 0) glUniformMatrix4fv(prog->model, 1, GL_FALSE, glm::value_ptr(Mat4(1)));
    const GpuVertex v[4] = {
        {0, 0, 0, 0, 0, 1, uvMin.x, uvMin.y, 255, 255, 255, 255},
        {1, 0, 0, 0, 0, 1, uvMax.x, uvMin.y, 255, 255, 255, 255},
        {1, 1, 0, 0, 0, 1, uvMax.x, uvMax.y, 255, 255, 255, 255},
        {0, 1, 0, 0, 0, 1, uvMin.x, uvMax.y, 255, 255, 255, 255},
    };
    glBindVertexArray(streamVao_);
    glBindBuffer(GL_ARRAY_BUFFER, streamVbo_);
    glBufferData(GL_ARRAY_BUFFER, sizeof(v), v, GL_STREAM_DRAW);
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
    ++stats_.drawCalls;
    glBindVertexArray(0);
}

// Copies a render texture into RGBA bytes, bottom row first as GL delivers it; unlike
// captureScreen it does not turn the rows over. Cubes and null are refused.
bool GlRenderer::readPixels(const std::shared_ptr<RenderTexture>& texture, std::vector<uint8_t>& rgba) {
    if (!texture || texture->isCube()) return false;
    const Target t = textureTarget(texture, -1);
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
    // Does the work only if no inset camera caused it earlier. It comes before the early return
    // below, so the 3D picture reaches the window even when there is no GUI to draw.
    resolveScene();
    batch_.clear();
    if (ui_) ui_->draw(batch_);
    if (batch_.draws().empty() || !overlayProgram_ || overlayProgram_->failed) return;
    Target t;
    window_.drawableSize(t.width, t.height);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, t.width, t.height);
    glDisable(GL_SCISSOR_TEST);
    glUseProgram(overlayProgram_->id);
    currentProgram_ = overlayProgram_;
    currentMaterial_ = nullptr;
    res_->apply({BlendMode::Alpha, false, false, CullMode::Off}, false);
    const Screen& s = engine_.screen();
    // GUI positions are in engine screen pixels while the viewport is the window's drawable area,
    // so the shader divides by the former and the GUI stretches to fit.
    for (const UniformInfo& u : overlayProgram_->materialUniforms)
        if (u.name == "u_screen") glUniform2f(u.location, static_cast<float>(std::max(s.width, 1)), static_cast<float>(std::max(s.height, 1)));
    glBindVertexArray(overlayVao_);
    glBindBuffer(GL_ARRAY_BUFFER, overlayVbo_);
    // All vertices and indices go up once, and each draw then picks its range.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(batch_.vertices().size() * sizeof(Vertex2D)), batch_.vertices().data(), GL_STREAM_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, overlayIbo_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(batch_.indices().size() * 4), batch_.indices().data(), GL_STREAM_DRAW);
    for (const auto& d : batch_.draws()) {
        // Draws without a texture, or with one that cannot be uploaded, use white, so the vertex
        // colour shows unchanged.
        GLuint tex = d.texture ? res_->texture(d.texture) : res_->whiteTexture();
        if (!tex) tex = res_->whiteTexture();
        bindTexture(0, GL_TEXTURE_2D, tex);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(d.indexCount), GL_UNSIGNED_INT, reinterpret_cast<void*>(static_cast<uintptr_t>(d.firstIndex) * 4));
        ++stats_.drawCalls;
    }
    glBindVertexArray(0);
}

// Draws the frame afresh, GUI included, and reads it before any swap, because the back buffer's
// contents are undefined after one.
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
    // GL returns the bottom row first while images start at the top: with a height of 720, row 0
    // is taken from row 719.
    for (int y = 0; y < height; ++y)
        std::copy_n(&bottomUp[static_cast<size_t>(height - 1 - y) * row], row, &rgba[static_cast<size_t>(y) * row]);
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255; // the window is opaque
    return true;
}

std::string GlRenderer::screenshot(const std::string& path) {
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    if (!captureScreen(rgba, w, h)) return "the frame could not be read back";
    std::error_code ec;
    const auto parent = std::filesystem::path(path).parent_path();
    // An error here is not reported on its own; if the folder could not be made, writing the file
    // fails and returns the message.
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    if (!stbi_write_png(path.c_str(), w, h, 4, rgba.data(), w * 4)) return "cannot write " + path;
    return {};
}

} // namespace rb
