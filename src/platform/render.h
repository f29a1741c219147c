// Rendering as the game sees it: shaders, materials with named properties, render textures,
// cameras, lights, mesh renderers, scene render settings, terrain, and the Graphics service.
#pragma once

#include "platform/assets.h"
#include "platform/mesh.h"
#include "platform/object.h"
#include "platform/quality.h"
#include "platform/registry.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rb {

class Scene;

// ---------------------------------------------------------------------------------------------
// [Shaders] GLSL in the GLES 3.0 subset; the renderer adds the version line and its uniforms
// ---------------------------------------------------------------------------------------------

enum class BlendMode { Off, Alpha, Additive, Premultiplied, Multiply };
enum class CullMode { Back, Front, Off };

// One pass: a vertex and a fragment program and the fixed-function state they draw with.
// Programs see the attributes a_position, a_normal, a_uv, a_color and the renderer's uniforms
// (rb_Model, rb_View, rb_Proj, rb_MVP, rb_NormalMatrix, rb_CameraPos, rb_SunDir, rb_SunColor,
// rb_AmbientSky, rb_AmbientGround, rb_FogColor, rb_FogParams, rb_Time, rb_Shadow*, rb_Point*),
// plus one uniform per material or global property, named as the property ("_Color", "_MainTex").
struct ShaderPass {
    std::string vertex, fragment;
    BlendMode blend = BlendMode::Off;
    bool zWrite = true;
    bool zTest = true;
    CullMode cull = CullMode::Back;
};

struct ShaderProperty {
    enum class Kind { Float, Color, Vector, Texture } kind = Kind::Float;
    std::string name;
    Vec4 value{0};              // Float: x; Color and Vector: xyzw
    std::string defaultTexture; // Texture: "white", "black", "grey", or "" (white)
};

class Shader : public Asset {
public:
    std::string name;
    std::vector<ShaderPass> passes;
    std::vector<ShaderProperty> properties; // with their defaults; new materials start from these
    int renderQueue = 2000;                 // 2000 opaque, 2450 alpha-tested, 3000 transparent, 1000 sky
    bool castShadows = true;                // drawn into the sun's shadow map when its renderer casts

    int passCount() const { return static_cast<int>(passes.size()); }
    const ShaderProperty* property(std::string_view name) const;

    // A built-in shader by name: "Standard", "Car Paint", "Illumin", "Terrain", "Unlit/Texture",
    // "Unlit/Color", "Unlit/Transparent", "Particles/Alpha Blended", "Particles/Additive",
    // "Skybox/Hemisphere", "Hidden/Blit" and the reflection helpers "Hidden/Cube Sample",
    // "Hidden/Face Quad", "Hidden/RGBM Encode", "Hidden/Blur", "Hidden/Darken". Null if unknown.
    static std::shared_ptr<Shader> find(std::string_view name);
};

// Parses a shader file: GLSL with "//@" directives. "//@shader NAME", "//@queue N",
// "//@property NAME float|color|vector|texture VALUE...", "//@noshadow", then per pass
// "//@pass blend=off|alpha|additive|premultiplied|multiply zwrite=on|off ztest=on|off
// cull=back|front|off" followed by "//@vertex" and "//@fragment" sections. Throws ContentError.
std::shared_ptr<Shader> parseShader(std::string_view source, const std::string& nameForErrors);

// ---------------------------------------------------------------------------------------------
// [Textures] image textures live in assets.h; render textures are drawn into by cameras and blits
// ---------------------------------------------------------------------------------------------

// Image textures (Texture) are sampled with uv (0, 0) at the image's top-left pixel (row 0).
// Render textures are sampled with uv (0, 0) at the bottom-left of what was drawn into them.
class RenderTexture : public Texture {
public:
    enum class Format { Default, ARGB32, ARGBHalf };
    enum class Dimension { Tex2D, Cube };

    RenderTexture() = default;
    RenderTexture(int w, int h, int depthBits, Format f = Format::Default);

    int depth = 24; // depth buffer bits: 0, 16 or 24
    Format format = Format::Default;
    Dimension dimension = Dimension::Tex2D;
    bool isPowerOfTwo = false; // kept for content; sizes are used as given
    bool useMipMap = false;

    // GPU storage is made on first use; create() only marks the texture as wanted.
    bool create();
    // Frees the GPU storage at the next frame; the texture can be used (and created) again.
    void release();
    bool isCreated() const { return created_; }
    bool isHalfFloat() const { return format == Format::ARGBHalf; }
    bool isCube() const { return dimension == Dimension::Cube; }
    // Bumped by release() and by size or format changes the renderer must follow.
    uint64_t generation() const { return generation_; }
    void markChanged() { ++generation_; }

private:
    bool created_ = false;
    uint64_t generation_ = 0;
};

// ---------------------------------------------------------------------------------------------
// [Materials] a shader plus named float, colour, vector and texture properties
// ---------------------------------------------------------------------------------------------

class Material : public Asset {
public:
    Material();
    explicit Material(std::shared_ptr<Shader> shader);
    // A copy with the same shader and property values (a renderer's private instance).
    std::shared_ptr<Material> clone() const;

    std::shared_ptr<Shader> shader;
    int renderQueue = -1; // -1: the shader's

    // Properties the material does not hold read as the shader's default, else 0 / (0,0,0,0) / none.
    void setFloat(std::string_view name, float v);
    float getFloat(std::string_view name) const;
    void setInt(std::string_view name, int v) { setFloat(name, static_cast<float>(v)); }
    void setColor(std::string_view name, Color c);
    Color getColor(std::string_view name) const;
    void setVector(std::string_view name, Vec4 v);
    Vec4 getVector(std::string_view name) const;
    void setTexture(std::string_view name, std::shared_ptr<Texture> t);
    std::shared_ptr<Texture> getTexture(std::string_view name) const;
    bool hasProperty(std::string_view name) const;

    // "_Color" and "_MainTex".
    Color color() const { return getColor("_Color"); }
    void setColor(Color c) { setColor("_Color", c); }
    std::shared_ptr<Texture> mainTexture() const { return getTexture("_MainTex"); }
    void setMainTexture(std::shared_ptr<Texture> t) { setTexture("_MainTex", std::move(t)); }

    int passCount() const { return shader ? shader->passCount() : 0; }
    int queue() const { return renderQueue >= 0 ? renderQueue : shader ? shader->renderQueue : 2000; }
    // Applies the shader's property defaults the material does not set yet.
    void setShader(std::shared_ptr<Shader> s);

    std::map<std::string, float, std::less<>> floats;
    std::map<std::string, Color, std::less<>> colors;
    std::map<std::string, Vec4, std::less<>> vectors;
    std::map<std::string, std::shared_ptr<Texture>, std::less<>> textures;
};

// ---------------------------------------------------------------------------------------------
// [Camera]
// ---------------------------------------------------------------------------------------------

enum class CameraClearFlags { Skybox, SolidColor, Depth, Nothing };

class Camera : public Component {
public:
    float fieldOfView = 60; // vertical, degrees
    bool orthographic = false;
    float orthographicSize = 5; // half the view height in world units
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000;
    int cullingMask = -1; // bit n renders layer n
    // Mesh renderers further than this are not drawn (0: as far as the far clip); the terrain and
    // the sky still reach the far clip. A small picture (a reflection face) can keep its hills and
    // leave out the things on them it could only show a pixel or two of.
    float objectDistance = 0;
    CameraClearFlags clearFlags = CameraClearFlags::Skybox;
    Color backgroundColor{0.19f, 0.3f, 0.47f, 0};
    float depth = 0; // cameras render in increasing depth
    // Viewport as fractions of the target, origin at the bottom left (x, y, width, height).
    Rect rect{0, 0, 1, 1};
    std::shared_ptr<RenderTexture> targetTexture; // none: the screen
    bool allowHDR = false;
    int renderingPath = 0; // kept for content; there is one forward path
    // A camera drawing into part of the screen (a minimap) may keep its picture and redraw it at
    // most this many times a second (0: every frame), and then only when something it shows moved
    // or changed (or a second has passed); the kept picture follows the camera's moves every frame,
    // and the layers of liveMask (the car's marker) are drawn over it every frame.
    float refreshRate = 0;
    int liveMask = 0;

    // Width over height: the override if set, else the viewport's.
    float aspect() const;
    void setAspect(float a) { aspectOverride_ = a; }
    void resetAspect() { aspectOverride_ = 0; }
    // The viewport in pixels of the target (the screen's size from the engine), origin bottom left.
    Rect pixelRect() const;
    void setPixelRect(Rect pixels);
    int pixelWidth() const;
    int pixelHeight() const;

    // GL conventions: the view looks down -z; clip space -1..1.
    Mat4 worldToCameraMatrix() const;
    Mat4 projectionMatrix() const;
    // Screen points are pixels with the origin at the top left, as Input reports the mouse;
    // z is the distance along the view direction.
    Vec3 worldToScreenPoint(Vec3 world) const;
    Vec3 screenToWorldPoint(Vec3 screen) const;

    // Renders now, even while disabled (the component being disabled only stops the per-frame render).
    void render();
    // Renders from the camera's position into the faces of a cube render texture named by the bits
    // of faceMask (bit f is face f: +x, -x, +y, -y, +z, -z). False when it cannot (headless).
    bool renderToCubemap(const std::shared_ptr<RenderTexture>& cube, int faceMask = 63);

    // The first enabled camera tagged "MainCamera", else the first enabled camera; null if none.
    static Camera* main(const Scene& scene);

private:
    float aspectOverride_ = 0;
};

// A component on a camera's object that draws after that camera has rendered (full-viewport quads).
class PostRenderHandler {
public:
    virtual ~PostRenderHandler() = default;
    virtual void onPostRender(Camera& camera) = 0;
};

// ---------------------------------------------------------------------------------------------
// [Lights and scene settings]
// ---------------------------------------------------------------------------------------------

enum class LightType { Directional, Point, Spot };
enum class LightShadows { None, Hard, Soft };

class Light : public Component {
public:
    LightType type = LightType::Directional; // directional lights shine along the object's forward
    Color color{1, 0.96f, 0.88f, 1};
    float intensity = 1;
    float range = 10; // point and spot lights
    float spotAngle = 30;
    LightShadows shadows = LightShadows::None; // the sun casts them at quality levels with shadows
    float shadowStrength = 0.8f;
    int cullingMask = -1;
};

enum class FogMode { Linear, Exponential, ExponentialSquared };

// Ambient light, fog and sky of the scene; the first active one is used.
class RenderSettings : public Component {
public:
    Color ambientSkyColor{0.45f, 0.5f, 0.58f, 1};
    Color ambientGroundColor{0.3f, 0.28f, 0.25f, 1};
    float ambientIntensity = 1;
    bool fog = false;
    Color fogColor{0.7f, 0.78f, 0.86f, 1};
    FogMode fogMode = FogMode::ExponentialSquared;
    float fogDensity = 0.005f;
    float fogStartDistance = 0;
    float fogEndDistance = 300;
    std::shared_ptr<Material> skybox; // none: the built-in sky
    Ref<Light> sun;                   // none: the brightest directional light

    static RenderSettings* find(const Scene& scene);
};

// ---------------------------------------------------------------------------------------------
// [Renderers]
// ---------------------------------------------------------------------------------------------

// Draws the MeshFilter's mesh on the same object; submesh i uses materials[i] (the last one when
// there are fewer materials than submeshes). Disabled: not drawn.
class MeshRenderer : public Component {
public:
    std::vector<std::shared_ptr<Material>> materials;
    bool castShadows = true;
    bool receiveShadows = true;

    Material* sharedMaterial() const { return materials.empty() ? nullptr : materials.front().get(); }
    void setMaterial(std::shared_ptr<Material> m);
    // This renderer's private copy of material i, made on first use (tints that must not spread).
    Material& instanceMaterial(int i = 0);
    // The mesh bounds in world space (zero box without a mesh).
    Bounds worldBounds() const;
};

// A height-field terrain drawn from TerrainData, with up to four ground layers blended by the
// splat map (r, g, b, a weights). The grid's (0, 0) sample sits at the object's position.
class Terrain : public Component {
public:
    std::shared_ptr<TerrainData> terrainData;
    std::vector<std::shared_ptr<Texture>> layers; // one per splat channel
    std::vector<float> layerTiling;               // metres per texture repeat, per layer (default 8)
    std::shared_ptr<Material> materialTemplate;   // none: the built-in "Terrain" shader
    bool castShadows = false;

    // World height of the terrain below (x, z) of a world position.
    float sampleHeight(Vec3 world) const;
    // Call after changing the heights so the renderer rebuilds its geometry.
    void markChanged() { ++revision_; }
    uint64_t revision() const { return revision_; }

private:
    uint64_t revision_ = 0;
};

// ---------------------------------------------------------------------------------------------
// [Graphics] the device service behind Engine::graphics(); a headless twin keeps the globals
// ---------------------------------------------------------------------------------------------

class Graphics {
public:
    virtual ~Graphics() = default;
    // Saves the last presented frame as a PNG; returns an error message, empty on success.
    virtual std::string saveScreenshot(const std::string& /*path*/) { return "no screen to capture"; }

    // Shader globals: used by every material that does not hold a property of the same name.
    void setGlobalTexture(std::string_view name, std::shared_ptr<Texture> t);
    std::shared_ptr<Texture> globalTexture(std::string_view name) const;
    void setGlobalFloat(std::string_view name, float v) { globalFloats_[std::string(name)] = v; }
    float globalFloat(std::string_view name) const;
    void setGlobalColor(std::string_view name, Color c) { globalColors_[std::string(name)] = c; }
    Color globalColor(std::string_view name) const;
    const std::map<std::string, std::shared_ptr<Texture>, std::less<>>& globalTextures() const { return globalTextures_; }
    const std::map<std::string, float, std::less<>>& globalFloats() const { return globalFloats_; }
    const std::map<std::string, Color, std::less<>>& globalColors() const { return globalColors_; }

    // Renders one camera now (Camera::render).
    virtual void renderCamera(Camera& /*camera*/) {}
    virtual bool renderToCubemap(Camera& /*camera*/, const std::shared_ptr<RenderTexture>& /*cube*/, int /*faceMask*/) { return false; }
    // Draws `source` (as "_MainTex") over the whole of `dest` through a material pass; pass -1 runs
    // every pass in order. No material: a plain copy. Source and dest may be the same texture.
    virtual void blit(const std::shared_ptr<Texture>& /*source*/, const std::shared_ptr<RenderTexture>& /*dest*/, Material* /*material*/ = nullptr,
                      int /*pass*/ = -1) {}
    // As blit, but only the part of `dest` from uvMin to uvMax (fractions of its size, origin at the
    // bottom left) is drawn; the rest keeps what it held. For chains of passes of which only a
    // part is read later: the pixels outside cost nothing.
    virtual void blitPart(const std::shared_ptr<Texture>& source, const std::shared_ptr<RenderTexture>& dest, Material* material, int pass,
                          Vec2 /*uvMin*/, Vec2 /*uvMax*/) {
        blit(source, dest, material, pass);
    }
    // Draws `source` (as "_MainTex") over the whole of one face of the cube render texture `cube`
    // through one material pass, texture coordinates uvMin at the face's bottom-left corner and
    // uvMax at its top-right: what a camera with nothing to draw but a viewport quad would write,
    // without the camera. False when it cannot (no cube, no such face, no device).
    virtual bool blitToCubeFace(const std::shared_ptr<Texture>& /*source*/, const std::shared_ptr<RenderTexture>& /*cube*/, int /*face*/,
                                Material& /*material*/, int /*pass*/, Vec2 /*uvMin*/ = Vec2(0), Vec2 /*uvMax*/ = Vec2(1)) {
        return false;
    }
    // As blitToCubeFace over the whole face, into face `face` of two cube render textures of one
    // size at once: the pass's first output into `first`, its second ("rb_Second") into `second`.
    // False when it cannot.
    virtual bool blitToCubeFaces(const std::shared_ptr<Texture>& /*source*/, const std::shared_ptr<RenderTexture>& /*first*/,
                                 const std::shared_ptr<RenderTexture>& /*second*/, int /*face*/, Material& /*material*/, int /*pass*/) {
        return false;
    }
    // Only inside PostRenderHandler::onPostRender: one quad over the camera's whole viewport,
    // texture coordinates uvMin at its bottom-left corner and uvMax at its top-right.
    virtual void drawViewportQuad(Material& /*material*/, int /*pass*/, Vec2 /*uvMin*/ = Vec2(0), Vec2 /*uvMax*/ = Vec2(1)) {}
    // Reads an RGBA8 copy of a 2D render texture (bottom row first). False when it cannot.
    virtual bool readPixels(const std::shared_ptr<RenderTexture>& /*texture*/, std::vector<uint8_t>& /*rgba*/) { return false; }

    // What the last frame cost the device: camera renders, draw calls and triangles submitted.
    struct FrameFigures {
        int cameras = 0;
        int drawCalls = 0;
        long triangles = 0;
    };
    virtual FrameFigures lastFrameFigures() const { return {}; }

private:
    std::map<std::string, std::shared_ptr<Texture>, std::less<>> globalTextures_;
    std::map<std::string, float, std::less<>> globalFloats_;
    std::map<std::string, Color, std::less<>> globalColors_;
};

// ---------------------------------------------------------------------------------------------
// [Codecs and registration]
// ---------------------------------------------------------------------------------------------

template <> struct FieldCodec<CameraClearFlags> {
    static void read(const Json& j, CameraClearFlags& v, const FieldContext& ctx);
    static Json write(const CameraClearFlags& v);
    static std::string print(const CameraClearFlags& v);
};
template <> struct FieldCodec<LightType> {
    static void read(const Json& j, LightType& v, const FieldContext& ctx);
    static Json write(const LightType& v);
    static std::string print(const LightType& v);
};
template <> struct FieldCodec<LightShadows> {
    static void read(const Json& j, LightShadows& v, const FieldContext& ctx);
    static Json write(const LightShadows& v);
    static std::string print(const LightShadows& v);
};
template <> struct FieldCodec<FogMode> {
    static void read(const Json& j, FogMode& v, const FieldContext& ctx);
    static Json write(const FogMode& v);
    static std::string print(const FogMode& v);
};

// Registers Camera, Light, RenderSettings, MeshRenderer, Terrain, ParticleSystem and SkidMarks.
// Headless runs call it too: the components are data; only the renderer draws them.
void registerRenderTypes(TypeRegistry& registry);

} // namespace rb
