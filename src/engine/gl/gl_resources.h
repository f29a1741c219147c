// GPU copies of engine data: textures (and render targets), meshes, shader programs with their
// uniform tables, and a small cache of fixed-function state. Only engine/gl includes GL.
#pragma once

#include "platform/mesh.h"
#include "platform/render.h"

#include <epoxy/gl.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace rb {

// Interleaved vertex of every mesh the renderer uploads.
struct GpuVertex {
    float px, py, pz;
    float nx, ny, nz;
    float u, v;
    uint8_t r, g, b, a;
};
static_assert(sizeof(GpuVertex) == 36);

enum Attrib : GLuint { kAttribPosition = 0, kAttribNormal = 1, kAttribUv = 2, kAttribColor = 3 };

// Declares GpuVertex's attributes on the bound vertex array and array buffer.
inline void bindGpuVertexLayout() {
    glEnableVertexAttribArray(kAttribPosition);
    glVertexAttribPointer(kAttribPosition, 3, GL_FLOAT, GL_FALSE, sizeof(GpuVertex), reinterpret_cast<void*>(0));
    glEnableVertexAttribArray(kAttribNormal);
    glVertexAttribPointer(kAttribNormal, 3, GL_FLOAT, GL_FALSE, sizeof(GpuVertex), reinterpret_cast<void*>(12));
    glEnableVertexAttribArray(kAttribUv);
    glVertexAttribPointer(kAttribUv, 2, GL_FLOAT, GL_FALSE, sizeof(GpuVertex), reinterpret_cast<void*>(24));
    glEnableVertexAttribArray(kAttribColor);
    glVertexAttribPointer(kAttribColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(GpuVertex), reinterpret_cast<void*>(32));
}

struct GpuMesh {
    std::weak_ptr<Mesh> owner;
    const Mesh* raw = nullptr;
    GLuint vao = 0, vbo = 0, ibo = 0;
    uint64_t revision = ~0ull;
    size_t vertexCapacity = 0, indexCapacity = 0;
    uint32_t indexCount = 0;
    bool hasColors = false;
};

struct GpuTexture {
    std::weak_ptr<Texture> owner;
    const Texture* raw = nullptr;
    GLuint texture = 0; // 2D or cube
    GLuint asCube = 0;  // a 2D image copied onto six faces, when a cube sampler wants it
    GLuint fbo = 0;     // render textures: one per face for cubes
    GLuint faceFbo[6] = {};
    GLuint depth = 0; // depth renderbuffer
    uint64_t revision = ~0ull, generation = ~0ull;
    int width = 0, height = 0;
    bool cube = false;
    bool coverage = false; // one channel, sampled as white with it in alpha
    bool compact = false;  // 16-bit colour (an opaque image on things in the world)
};

struct UniformInfo {
    std::string name;
    GLint location = -1;
    GLenum type = 0;
    GLint size = 1;
    int unit = -1;           // samplers
    std::string texelSizeOf; // "X_TexelSize": the texture property X
};

struct Program {
    GLuint id = 0;
    bool failed = false;
    std::vector<UniformInfo> materialUniforms; // everything not starting with rb_
    // Renderer uniforms (location -1 when unused).
    GLint model = -1, view = -1, proj = -1, viewProj = -1, mvp = -1, invViewProj = -1, normalMatrix = -1, cameraPos = -1;
    GLint sunDir = -1, sunColor = -1, ambientSky = -1, ambientGround = -1, fogColor = -1, fogParams = -1, time = -1;
    GLint shadowMatrix = -1, shadowParams = -1, shadowMap = -1, pointCount = -1, pointPos = -1, pointColor = -1;
    uint64_t passStamp = 0; // the camera pass whose uniforms are loaded
    const Material* lastMaterial = nullptr;
    uint64_t lastMaterialStamp = 0;
};

struct PassState {
    BlendMode blend = BlendMode::Off;
    bool zWrite = true, zTest = true;
    CullMode cull = CullMode::Back;
};

class GlResources {
public:
    GlResources();
    ~GlResources();

    // -- textures --
    // The GL texture for an image or render texture, uploading or (re)allocating as needed.
    GLuint texture(const std::shared_ptr<Texture>& t);
    GLuint cubeTexture(const std::shared_ptr<Texture>& t); // a cube, or a 2D image on six faces
    // A render texture's storage and framebuffer(s); face -1 for 2D.
    GpuTexture& renderTarget(const std::shared_ptr<RenderTexture>& t);
    GpuTexture* find(const Texture* t);
    GLuint whiteTexture() const { return white_; }
    GLuint blackTexture() const { return black_; }
    GLuint greyTexture() const { return grey_; }
    GLuint blackCube() const { return blackCube_; }
    GLuint dummyShadow() const { return dummyShadow_; }

    // -- meshes --
    GpuMesh* mesh(const std::shared_ptr<Mesh>& m);
    uint64_t uploadedBytes() const { return uploadedBytes_; }

    // -- programs --
    // Variants: 0 plain, kVariantShadows reads the shadow map, plus kVariantSoft for four taps.
    static constexpr int kVariantShadows = 1, kVariantSoft = 2;
    static constexpr int kUploadUnit = 14; // texture unit used for uploads, never for sampling
    Program* program(const std::shared_ptr<Shader>& shader, int pass, int variant = 0);
    Program* compile(const std::string& name, const std::string& vertex, const std::string& fragment, int variant = 0);
    // Textures drawn mostly magnified (splat maps, sky panoramas) skip mipmaps: cheaper to sample.
    void setMipmaps(const Texture& t, bool on);
    // Images shown as they are on the screen (the GUI's) keep all their colour; the opaque images
    // on things in the world, seen filtered and minified, are held in 16 bits a texel instead of 32.
    void keepFullColour(const Texture& t);
    // The GLSL compiler keeps its tables (Mesa's built-in functions, about 7 MB) from one compile
    // to the next unless told to give them back, and building them again takes a few milliseconds.
    // They are given back after each compile, or after a run of compiles between holdCompiler()
    // and releaseCompiler() (the warm-up's). Held by the first frames, they would be the top of
    // the memory the game ever uses.
    void holdCompiler() { ++compilerHolds_; }
    void releaseCompiler();
    // Version line and defines for this context (desktop core or GLES).
    const std::string& versionHeader() const { return version_; }

    // -- state --
    void apply(const PassState& s, bool flipWinding = false);
    void invalidateState() { stateValid_ = false; }

    // Frees the GPU copies of textures and meshes whose owners are gone; call once a frame.
    void collectGarbage();
    // Failed programs are logged once; this lists their names (tests).
    const std::vector<std::string>& failedPrograms() const { return failed_; }

private:
    void upload(GpuTexture& g, const Texture& t);
    void allocateTarget(GpuTexture& g, RenderTexture& t);
    void freeTexture(GpuTexture& g);
    void freeMesh(GpuMesh& m);
    void uploadMesh(GpuMesh& g, const Mesh& m);
    GLuint solidTexture(uint8_t r, uint8_t g, uint8_t b, uint8_t a);

    std::unordered_map<const Texture*, GpuTexture> textures_;
    std::unordered_map<const Mesh*, GpuMesh> meshes_;
    std::map<std::tuple<const Shader*, int, int>, std::pair<std::weak_ptr<const Shader>, Program>> programs_;
    // The program compile() made last, moved into programs_ under (shader, pass, variant).
    Program& cacheProgram(const std::shared_ptr<Shader>& shader, int pass, int variant);
    // Passes without shadow code of their own, checked once: whether their shadowed variant reads
    // the shadow map at all, or the plain program serves for it.
    struct Shadowless {
        std::weak_ptr<const Shader> owner;
        bool plainServes = false;
    };
    std::map<std::pair<const Shader*, int>, Shadowless> shadowless_;
    std::unordered_map<const Texture*, bool> noMips_;
    std::unordered_set<const Texture*> fullColour_;
    std::vector<std::unique_ptr<Program>> internal_;
    std::vector<std::string> failed_;
    std::vector<GpuVertex> scratch_;
    GLuint white_ = 0, black_ = 0, grey_ = 0, blackCube_ = 0, dummyShadow_ = 0;
    std::string version_;
    PassState state_;
    bool stateValid_ = false, flipped_ = false;
    bool compilerReleasable_ = false, compilerHeld_ = false;
    int compilerHolds_ = 0;
    uint64_t uploadedBytes_ = 0;
};

} // namespace rb
