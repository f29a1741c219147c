// Rendering data components: materials, render textures, camera maths, settings look-ups,
// shader globals, field codecs and the registration of every render component type.
#include "platform/engine.h"
#include "platform/particles.h"
#include "platform/render.h"
#include "platform/scene.h"

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <limits>
#include <string>

namespace rb {

// ---------------------------------------------------------------------------------------------
// [RenderTexture]
// ---------------------------------------------------------------------------------------------

RenderTexture::RenderTexture(int w, int h, int depthBits, Format f) : depth(depthBits), format(f) {
    // The size is stored as given. A zero or negative width or height is not refused here; it
    // shows up later as a false result from create().
    width = w;
    height = h;
    repeat = false;
}

// Allocates nothing itself: it sets the flag and reports whether the size is usable, so a 0 by 256
// texture returns false.
bool RenderTexture::create() {
    created_ = true;
    return width > 0 && height > 0;
}

void RenderTexture::release() {
    created_ = false;
    // The generation moves on with each release, even if create() was never called, so a number
    // remembered from before the release no longer matches.
    ++generation_;
}

// ---------------------------------------------------------------------------------------------
// [Material]
// ---------------------------------------------------------------------------------------------

Material::Material() : Material(Shader::find("Standard")) {}

// Goes through setShader so that a new material starts with the shader's default values. A null
// shader is allowed and leaves the value maps empty.
Material::Material(std::shared_ptr<Shader> s) { setShader(std::move(s)); }

// The copy gets its own value maps but shares the shader and the textures, which are held by
// shared pointers. Clearing the path marks it as not belonging to a file, which is what stops
// instanceMaterial from cloning it again on the next call.
std::shared_ptr<Material> Material::clone() const {
    auto m = std::make_shared<Material>(*this);
    m->path.clear();
    return m;
}

// Fills in defaults only for names the material has no value for, so values set earlier survive a
// change of shader. If "gloss" is 0.8 and the new shader's default is 0.5, it stays 0.8. Values
// that only the former shader used are kept too, and a null shader leaves all values alone.
void Material::setShader(std::shared_ptr<Shader> s) {
    shader = std::move(s);
    if (!shader) return;
    for (const auto& p : shader->properties) {
        switch (p.kind) {
        case ShaderProperty::Kind::Float:
            // Defaults of every kind sit in a four-component value; a float uses only its x.
            if (!floats.count(p.name)) floats.emplace(p.name, p.value.x);
            break;
        case ShaderProperty::Kind::Color:
            if (!colors.count(p.name)) colors.emplace(p.name, Color{p.value.x, p.value.y, p.value.z, p.value.w});
            break;
        case ShaderProperty::Kind::Vector:
            if (!vectors.count(p.name)) vectors.emplace(p.name, p.value);
            break;
        case ShaderProperty::Kind::Texture: break; // the renderer binds the default texture
        }
    }
}

// Looks the name up as a view first, so a std::string is built only when the entry is new. The
// other setters follow the same pattern.
void Material::setFloat(std::string_view n, float v) {
    if (auto it = floats.find(n); it != floats.end()) it->second = v;
    else floats.emplace(std::string(n), v);
}

// Reads the material's own values only. Shader defaults need no second look-up because setShader
// has already copied them in; an unknown name gives 0.
float Material::getFloat(std::string_view n) const {
    if (auto it = floats.find(n); it != floats.end()) return it->second;
    return 0;
}

void Material::setColor(std::string_view n, Color c) {
    if (auto it = colors.find(n); it != colors.end()) it->second = c;
    else colors.emplace(std::string(n), c);
}

// Colours and vectors live in separate maps, and a name may be stored as either kind. The colour
// map is asked first, then a vector is read as r, g, b, a from x, y, z, w. An unknown name gives
// transparent black.
Color Material::getColor(std::string_view n) const {
    if (auto it = colors.find(n); it != colors.end()) return it->second;
    if (auto it = vectors.find(n); it != vectors.end()) return {it->second.x, it->second.y, it->second.z, it->second.w};
    return {0, 0, 0, 0};
}

void Material::setVector(std::string_view n, Vec4 v) {
    if (auto it = vectors.find(n); it != vectors.end()) it->second = v;
    else vectors.emplace(std::string(n), v);
}

// Mirror image of getColor: here the vector map wins over the colour map when both hold the name.
Vec4 Material::getVector(std::string_view n) const {
    if (auto it = vectors.find(n); it != vectors.end()) return it->second;
    if (auto it = colors.find(n); it != colors.end()) return {it->second.r, it->second.g, it->second.b, it->second.a};
    return Vec4(0);
}

// A null texture is stored like any other, so the entry remains and hasProperty still finds the
// name, while getTexture returns null just as it does for an unknown name.
void Material::setTexture(std::string_view n, std::shared_ptr<Texture> t) {
    if (auto it = textures.find(n); it != textures.end()) it->second = std::move(t);
    else textures.emplace(std::string(n), std::move(t));
}

std::shared_ptr<Texture> Material::getTexture(std::string_view n) const {
    if (auto it = textures.find(n); it != textures.end()) return it->second;
    return nullptr;
}

// The shader has to be asked as well, because setShader does not copy texture properties into the
// material; without that test an unset texture slot would seem not to exist.
bool Material::hasProperty(std::string_view n) const {
    return floats.count(n) || colors.count(n) || vectors.count(n) || textures.count(n) || (shader && shader->property(n));
}

// ---------------------------------------------------------------------------------------------
// [Camera]
// ---------------------------------------------------------------------------------------------

namespace {
// Size in pixels of what the camera draws to: its target texture if it has one, otherwise the
// screen. It is read anew on each call, so the pixel maths below follows a resize.
Vec2 targetSize(const Camera& c) {
    if (c.targetTexture) return {static_cast<float>(c.targetTexture->width), static_cast<float>(c.targetTexture->height)};
    const Screen& s = c.engine().screen();
    return {static_cast<float>(s.width), static_cast<float>(s.height)};
}
} // namespace

// Clamps the edges of the normalised rect, not its width and height, so a part hanging outside the
// target is cut off instead of shifted. With x = -0.25 and width = 1 on an 800 pixel target, the
// edges become 0 and 0.75, giving 0 to 600. A rect wholly outside ends with width or height 0. Its
// y counts from the bottom of the target.
Rect Camera::pixelRect() const {
    const Vec2 t = targetSize(*this);
    const float x0 = std::clamp(rect.x, 0.0f, 1.0f), y0 = std::clamp(rect.y, 0.0f, 1.0f);
    const float x1 = std::clamp(rect.x + rect.width, 0.0f, 1.0f), y1 = std::clamp(rect.y + rect.height, 0.0f, 1.0f);
    return {x0 * t.x, y0 * t.y, std::max(0.0f, x1 - x0) * t.x, std::max(0.0f, y1 - y0) * t.y};
}

void Camera::setPixelRect(Rect p) {
    const Vec2 t = targetSize(*this);
    // A target without area would mean dividing by zero, so the old rect is kept. The new rect is
    // not clamped here; pixelRect does that when it is read.
    if (t.x <= 0 || t.y <= 0) return;
    rect = {p.x / t.x, p.y / t.y, p.width / t.x, p.height / t.y};
}

int Camera::pixelWidth() const { return static_cast<int>(std::lround(pixelRect().width)); }
int Camera::pixelHeight() const { return static_cast<int>(std::lround(pixelRect().height)); }

// A positive override wins. Otherwise the ratio comes from the clamped pixel rect, so it changes
// with the target's size, and a rect without height counts as square to avoid dividing by zero.
float Camera::aspect() const {
    if (aspectOverride_ > 0) return aspectOverride_;
    const Rect r = pixelRect();
    return r.height > 0 ? r.width / r.height : 1.0f;
}

Mat4 Camera::worldToCameraMatrix() const {
    // Camera space of the left-handed world looks down +z; GL's looks down -z: flip z.
    const Transform& t = transform();
    // Only position and rotation go in. The transform's scale is left out, so scaling the camera's
    // object does not stretch the view.
    Mat4 world = glm::translate(Mat4(1), t.position()) * glm::mat4_cast(t.rotation());
    // The flip is the leftmost factor and so acts last, after the point is in camera space: a
    // point 5 units ahead goes from z = 5 to z = -5.
    return glm::scale(Mat4(1), Vec3(1, 1, -1)) * glm::inverse(world);
}

Mat4 Camera::projectionMatrix() const {
    const float a = aspect();
    // The planes are pulled into a usable order before the matrix is built: near 0 and far 0
    // become 0.0001 and 0.0011. The camera's own fields are not changed.
    const float n = std::max(nearClipPlane, 0.0001f);
    const float f = std::max(farClipPlane, n + 0.001f);
    // orthographicSize is half the visible height: size 5 at aspect 2 shows 10 units from bottom
    // to top and 20 across. In the perspective case fieldOfView is the vertical angle in degrees.
    if (orthographic) return glm::ortho(-orthographicSize * a, orthographicSize * a, -orthographicSize, orthographicSize, n, f);
    return glm::perspective(glm::radians(std::clamp(fieldOfView, 0.01f, 179.0f)), a, n, f);
}

// Returns pixels in x and y, with y counted down from the top of the target, and in z the depth
// along the camera's forward axis, which is negative behind the camera. That depth is what
// screenToWorldPoint expects back.
Vec3 Camera::worldToScreenPoint(Vec3 w) const {
    const Vec4 view = worldToCameraMatrix() * Vec4(w, 1);
    const Vec4 clip = projectionMatrix() * view;
    // A point in the camera's own plane has w near 0 and cannot be divided; the factor 0 puts it
    // at the centre of the pixel rect.
    const float iw = std::fabs(clip.w) > 1e-8f ? 1.0f / clip.w : 0.0f;
    const Vec2 ndc(clip.x * iw, clip.y * iw);
    const Rect r = pixelRect();
    const float xb = r.x + (ndc.x * 0.5f + 0.5f) * r.width;
    const float yb = r.y + (ndc.y * 0.5f + 0.5f) * r.height;
    // The rect counts y from the bottom and callers count from the top, hence the subtraction. On
    // a full 800 by 600 target, ndc (0, 0.5) gives yb = 450 and returns (400, 150).
    return {xb, targetSize(*this).y - yb, -view.z};
}

// Runs worldToScreenPoint backwards: from pixels to the range -1 to 1, then to camera space at
// depth s.z, then to the world. An empty rect gives 0 for the axis concerned, which is the middle
// of the view.
Vec3 Camera::screenToWorldPoint(Vec3 s) const {
    const Rect r = pixelRect();
    const float yb = targetSize(*this).y - s.y;
    const float nx = r.width > 0 ? (s.x - r.x) / r.width * 2 - 1 : 0;
    const float ny = r.height > 0 ? (yb - r.y) / r.height * 2 - 1 : 0;
    Vec3 view;
    // Orthographic size does not depend on depth, so s.z only sets how far ahead the point lies.
    // It is negated because camera space here looks down -z.
    if (orthographic) view = Vec3(nx * orthographicSize * aspect(), ny * orthographicSize, -s.z);
    else {
        const float t = std::tan(glm::radians(fieldOfView) * 0.5f);
        // The visible half height grows with depth. At 90 degrees t is 1, so ny = 0.5 at depth 10
        // lies 5 units above the axis. Depth 0 gives the camera's own position for every pixel.
        view = Vec3(nx * s.z * t * aspect(), ny * s.z * t, -s.z);
    }
    return Vec3(glm::inverse(worldToCameraMatrix()) * Vec4(view, 1));
}

void Camera::render() {
    // Without graphics, as in a headless run, this does nothing, so callers need not check first.
    if (engine().hasGraphics()) engine().graphics().renderCamera(*this);
}

// False means nothing was drawn because there is no cube or no graphics; otherwise the result is
// the renderer's own.
bool Camera::renderToCubemap(const std::shared_ptr<RenderTexture>& cube, int faceMask) {
    if (!cube || !engine().hasGraphics()) return false;
    return engine().graphics().renderToCubemap(*this, cube, faceMask);
}

Camera* Camera::main(const Scene& scene) {
    // Asked every frame by the sound and the renderer. The cameras are searched for again only when
    // the scene's structure changed; which of them is enabled is read on every call, since a switch
    // does not move the version.
    static const Scene* cachedScene = nullptr;
    // One cache serves all callers and has no lock, so calls must not overlap between threads. It
    // remembers a single scene: asking about two scenes in turn searches again each time.
    static uint64_t cachedVersion = 0;
    static std::vector<Ref<Camera>> cameras;
    if (cachedScene != &scene || cachedVersion != scene.version()) {
        cameras.clear();
        for (Camera* c : scene.findObjectsOfType<Camera>()) cameras.emplace_back(c);
        cachedScene = &scene;
        cachedVersion = scene.version();
    }
    Camera* first = nullptr;
    for (const Ref<Camera>& r : cameras) {
        Camera* c = r.get();
        // A reference can come back null, so it is tested before the enabled state is read.
        if (!c || !c->enabled()) continue;
        // An enabled camera tagged MainCamera wins at once, wherever it stands in the list.
        // Failing that, the first enabled one is returned, and null if none is enabled.
        if (c->gameObject().compareTag("MainCamera")) return c;
        if (!first) first = c;
    }
    return first;
}

// ---------------------------------------------------------------------------------------------
// [Settings, renderers, terrain]
// ---------------------------------------------------------------------------------------------

RenderSettings* RenderSettings::find(const Scene& scene) {
    // Takes the first enabled settings component in search order. Nothing is cached, so each call
    // searches the scene, and callers must handle null.
    for (RenderSettings* s : scene.findObjectsOfType<RenderSettings>())
        if (s->enabled()) return s;
    return nullptr;
}

// Replaces slot 0 only and leaves the other slots as they are; an empty list gets its first slot.
void MeshRenderer::setMaterial(std::shared_ptr<Material> m) {
    if (materials.empty()) materials.push_back(std::move(m));
    else materials.front() = std::move(m);
}

// Gives a material that may be changed without affecting other users. One loaded from a file or
// held elsewhere is cloned first. The clone has no path and one owner, so later calls return the
// same object until someone else holds it too.
Material& MeshRenderer::instanceMaterial(int i) {
    if (materials.empty()) materials.push_back(std::make_shared<Material>());
    // Out of range indices go to the nearest slot: with two materials, 5 means slot 1 and -1 means
    // slot 0. The list is never empty at this point, which the clamp relies on.
    const size_t k = static_cast<size_t>(std::clamp(i, 0, static_cast<int>(materials.size()) - 1));
    // Must be a reference, so that a new or cloned material replaces the one in the slot.
    auto& m = materials[k];
    if (!m) m = std::make_shared<Material>();
    else if (!m->path.empty() || m.use_count() > 1) m = m->clone();
    return *m;
}

Bounds MeshRenderer::worldBounds() const {
    const MeshFilter* f = gameObject().getComponent<MeshFilter>();
    const Mesh* m = f ? f->current() : nullptr;
    // Without a mesh the bounds shrink to a point at the object's position.
    if (!m) return {transform().position(), Vec3(0)};
    const Mat4 w = transform().localToWorldMatrix();
    const Vec3 c = Vec3(w * Vec4(m->bounds.center, 1));
    Vec3 e(0);
    // Adds the absolute parts of each transformed half axis, which gives the smallest axis-aligned
    // box around the turned one without visiting its eight corners. Extents (1, 2, 3) turned 90
    // degrees about z become (2, 1, 3). Only the matrix columns for the axes are used, so
    // translation affects the centre alone.
    for (int i = 0; i < 3; ++i) e += glm::abs(Vec3(w[i]) * m->bounds.extents[i]);
    return {c, e};
}

// Height data is looked up relative to the terrain's position, and the result is a world height.
// Only position counts: rotation and scale are not applied. Without data the terrain acts as a
// flat plane at its own height.
float Terrain::sampleHeight(Vec3 world) const {
    if (!terrainData) return transform().position().y;
    const Vec3 o = transform().position();
    return o.y + terrainData->heightAt(world.x - o.x, world.z - o.z);
}

// ---------------------------------------------------------------------------------------------
// [Graphics globals]
// ---------------------------------------------------------------------------------------------

void Graphics::setGlobalTexture(std::string_view name, std::shared_ptr<Texture> t) {
    // A null texture keeps its entry, and globalTexture then returns null, the same as for a name
    // never set.
    if (auto it = globalTextures_.find(name); it != globalTextures_.end()) it->second = std::move(t);
    else globalTextures_.emplace(std::string(name), std::move(t));
}

std::shared_ptr<Texture> Graphics::globalTexture(std::string_view name) const {
    auto it = globalTextures_.find(name);
    return it != globalTextures_.end() ? it->second : nullptr;
}

float Graphics::globalFloat(std::string_view name) const {
    auto it = globalFloats_.find(name);
    // A global never set reads as 0, so callers cannot tell it from one set to 0.
    return it != globalFloats_.end() ? it->second : 0.0f;
}

Color Graphics::globalColor(std::string_view name) const {
    auto it = globalColors_.find(name);
    return it != globalColors_.end() ? it->second : Color{0, 0, 0, 0};
}

// ---------------------------------------------------------------------------------------------
// [Codecs]
// ---------------------------------------------------------------------------------------------

namespace {
// Accepts either the exact name or its whole-number index in the table. For shadow types, "Soft"
// and 2 both give the third value, while "soft", 3 and 2.0 are refused. The table must therefore
// be in the order of the enum's values. On failure v is left unchanged.
template <class E, size_t N> void readEnum(const Json& j, E& v, const char* const (&names)[N], const char* what) {
    if (j.is_string())
        for (size_t i = 0; i < N; ++i)
            if (j.get<std::string>() == names[i]) {
                v = static_cast<E>(i);
                return;
            }
    if (j.is_number_integer() && j.get<int>() >= 0 && j.get<int>() < static_cast<int>(N)) {
        v = static_cast<E>(j.get<int>());
        return;
    }
    // Lists the accepted names in the error, for example: expected a light type: "Directional",
    // "Point", "Spot".
    std::string all;
    for (size_t i = 0; i < N; ++i) all += (i ? ", " : "") + std::string("\"") + names[i] + "\"";
    throw ContentError(std::string("expected ") + what + ": " + all);
}

// The position in each of these tables is the enum's numeric value, used for both reading and
// writing. A new enum value needs its name at the matching place, and reordering a table changes
// what stored numbers mean.
const char* const kClearFlags[] = {"Skybox", "SolidColor", "Depth", "Nothing"};
const char* const kLightTypes[] = {"Directional", "Point", "Spot"};
const char* const kShadows[] = {"None", "Hard", "Soft"};
const char* const kFogModes[] = {"Linear", "Exponential", "ExponentialSquared"};
const char* const kShapes[] = {"Point", "Sphere", "Hemisphere", "Cone", "Box"};
const char* const kSpaces[] = {"Local", "World"};
} // namespace

// Defines the three codec functions for one enum. Values are written by name, which readEnum takes
// back. Writing and printing index the table directly, so the value must lie within it.
#define RB_ENUM_CODEC(Type, table, what)                                                                                                             \
    void FieldCodec<Type>::read(const Json& j, Type& v, const FieldContext&) { readEnum(j, v, table, what); }                                        \
    Json FieldCodec<Type>::write(const Type& v) { return table[static_cast<int>(v)]; }                                                               \
    std::string FieldCodec<Type>::print(const Type& v) { return table[static_cast<int>(v)]; }

RB_ENUM_CODEC(CameraClearFlags, kClearFlags, "clear flags")
RB_ENUM_CODEC(LightType, kLightTypes, "a light type")
RB_ENUM_CODEC(LightShadows, kShadows, "a shadow type")
RB_ENUM_CODEC(FogMode, kFogModes, "a fog mode")
RB_ENUM_CODEC(ParticleShape, kShapes, "a particle shape")
RB_ENUM_CODEC(ParticleSpace, kSpaces, "a simulation space")
#undef RB_ENUM_CODEC

// ---------------------------------------------------------------------------------------------
// [Registration]
// ---------------------------------------------------------------------------------------------

namespace {
// Particle collision settings scene files and the console may set only within a range.
constexpr float kMax = std::numeric_limits<float>::max();
// The member pointer is captured by value, so the returned function stays valid after this call
// ends.
auto getFloat(float ParticleSystem::*member) {
    return [member](const ParticleSystem& p) { return p.*member; };
}
// Builds a setter that checks before it assigns, so a refused value leaves the old one in place.
// Only the pointer to the name is captured, so the name must outlive the setter, as a string
// literal does.
auto setFloat(const char* name, float ParticleSystem::*member, float lo, float hi) {
    return [=](ParticleSystem& p, float v) {
        // Written as "not inside the range" so that NaN, which fails every comparison, is refused
        // as well. With kMax as the upper limit infinity is refused too, and the message says only
        // "or more".
        if (!(v >= lo && v <= hi))
            throw ContentError(std::string(name) + " must be " +
                               (hi == kMax ? formatNumber(lo) + " or more" : "between " + formatNumber(lo) + " and " + formatNumber(hi)) + ", not " +
                               formatNumber(v));
        p.*member = v;
    };
}
} // namespace

void registerRenderTypes(TypeRegistry& r) {
    // Camera stands for the whole set: if it is present, everything below is skipped. It must
    // therefore not be registered anywhere else beforehand.
    if (r.find("Camera")) return; // once per process
    // aspect and pixelRect are properties instead of fields because they are worked out on
    // reading. Writing pixelRect ends up in rect, so of the two the later write decides.
    r.add<Camera>("Camera")
        .field("fieldOfView", &Camera::fieldOfView)
        .field("orthographic", &Camera::orthographic)
        .field("orthographicSize", &Camera::orthographicSize)
        .field("nearClipPlane", &Camera::nearClipPlane)
        .field("farClipPlane", &Camera::farClipPlane)
        .field("objectDistance", &Camera::objectDistance)
        .field("cullingMask", &Camera::cullingMask)
        .field("clearFlags", &Camera::clearFlags)
        .field("backgroundColor", &Camera::backgroundColor)
        .field("depth", &Camera::depth)
        .field("rect", &Camera::rect)
        .field("targetTexture", &Camera::targetTexture)
        .field("allowHDR", &Camera::allowHDR)
        .field("renderingPath", &Camera::renderingPath)
        .field("refreshRate", &Camera::refreshRate)
        .field("liveMask", &Camera::liveMask)
        .property<float>(
            "aspect", [](const Camera& c) { return c.aspect(); }, [](Camera& c, float a) { c.setAspect(a); })
        .property<Rect>(
            "pixelRect", [](const Camera& c) { return c.pixelRect(); }, [](Camera& c, Rect p) { c.setPixelRect(p); })
        .handler("render", &Camera::render);
    // The member type is published as lightType, so that is the key data has to use.
    r.add<Light>("Light")
        .field("lightType", &Light::type)
        .field("color", &Light::color)
        .field("intensity", &Light::intensity)
        .field("range", &Light::range)
        .field("spotAngle", &Light::spotAngle)
        .field("shadows", &Light::shadows)
        .field("shadowStrength", &Light::shadowStrength)
        .field("cullingMask", &Light::cullingMask);
    // fogMode goes through the enum codec above, so both "Linear" and 0 are accepted.
    r.add<RenderSettings>("RenderSettings")
        .field("ambientSkyColor", &RenderSettings::ambientSkyColor)
        .field("ambientGroundColor", &RenderSettings::ambientGroundColor)
        .field("ambientIntensity", &RenderSettings::ambientIntensity)
        .field("fog", &RenderSettings::fog)
        .field("fogColor", &RenderSettings::fogColor)
        .field("fogMode", &RenderSettings::fogMode)
        .field("fogDensity", &RenderSettings::fogDensity)
        .field("fogStartDistance", &RenderSettings::fogStartDistance)
        .field("fogEndDistance", &RenderSettings::fogEndDistance)
        .field("skybox", &RenderSettings::skybox)
        .field("sun", &RenderSettings::sun);
    // material is a second way to reach slot 0 of materials, null when the list is empty. Reading
    // it returns the shared material without cloning, unlike instanceMaterial.
    r.add<MeshRenderer>("MeshRenderer")
        .field("materials", &MeshRenderer::materials)
        .property<std::shared_ptr<Material>>(
            "material", [](const MeshRenderer& m) { return m.materials.empty() ? nullptr : m.materials.front(); },
            [](MeshRenderer& m, const std::shared_ptr<Material>& mat) { m.setMaterial(mat); })
        .field("castShadows", &MeshRenderer::castShadows)
        .field("receiveShadows", &MeshRenderer::receiveShadows);
    r.add<Terrain>("Terrain")
        .field("terrainData", &Terrain::terrainData)
        .field("layers", &Terrain::layers)
        .field("layerTiling", &Terrain::layerTiling)
        .field("materialTemplate", &Terrain::materialTemplate)
        .field("castShadows", &Terrain::castShadows);
    // Members with a permitted range are properties with checking setters. The unsigned seed and
    // collision mask pass through int, so -1 is stored as 4294967295, all bits set, and reads back
    // as -1. The cast on emit picks the overload that takes a count.
    r.add<ParticleSystem>("ParticleSystem")
        .field("playOnAwake", &ParticleSystem::playOnAwake)
        .field("looping", &ParticleSystem::looping)
        .field("duration", &ParticleSystem::duration)
        .field("emissionRate", &ParticleSystem::emissionRate)
        .field("rateOverDistance", &ParticleSystem::rateOverDistance)
        .field("maxParticles", &ParticleSystem::maxParticles)
        .field("startLifetime", &ParticleSystem::startLifetime)
        .field("startSpeed", &ParticleSystem::startSpeed)
        .field("startSize", &ParticleSystem::startSize)
        .field("startRotation", &ParticleSystem::startRotation)
        .field("angularVelocity", &ParticleSystem::angularVelocity)
        .field("startColor", &ParticleSystem::startColor)
        .field("endColor", &ParticleSystem::endColor)
        .field("endSize", &ParticleSystem::endSize)
        .field("gravityModifier", &ParticleSystem::gravityModifier)
        .field("drag", &ParticleSystem::drag)
        .field("shape", &ParticleSystem::shape)
        .field("radius", &ParticleSystem::radius)
        .field("angle", &ParticleSystem::angle)
        .field("boxSize", &ParticleSystem::boxSize)
        .field("simulationSpace", &ParticleSystem::simulationSpace)
        .field("material", &ParticleSystem::material)
        .field("texture", &ParticleSystem::texture)
        .field("additive", &ParticleSystem::additive)
        .property<int>(
            "randomSeed", [](const ParticleSystem& p) { return static_cast<int>(p.randomSeed); },
            [](ParticleSystem& p, int s) { p.randomSeed = static_cast<uint32_t>(s); })
        .field("collision", &ParticleSystem::collision)
        .property<int>(
            "collidesWith", [](const ParticleSystem& p) { return static_cast<int>(p.collidesWith); },
            [](ParticleSystem& p, int m) { p.collidesWith = static_cast<uint32_t>(m); })
        .property<float>("bounce", getFloat(&ParticleSystem::bounce), setFloat("bounce", &ParticleSystem::bounce, 0, 1))
        .property<float>("dampen", getFloat(&ParticleSystem::dampen), setFloat("dampen", &ParticleSystem::dampen, 0, 1))
        .property<float>("lifetimeLoss", getFloat(&ParticleSystem::lifetimeLoss), setFloat("lifetimeLoss", &ParticleSystem::lifetimeLoss, 0, 1))
        .property<float>("minKillSpeed", getFloat(&ParticleSystem::minKillSpeed), setFloat("minKillSpeed", &ParticleSystem::minKillSpeed, 0, kMax))
        .property<float>("radiusScale", getFloat(&ParticleSystem::radiusScale), setFloat("radiusScale", &ParticleSystem::radiusScale, 0, kMax))
        .property<int>(
            "maxCollisionEvents", [](const ParticleSystem& p) { return p.maxCollisionEvents; },
            [](ParticleSystem& p, int n) {
                // Zero is allowed; a negative count is refused before anything is stored.
                if (n < 0) throw ContentError("maxCollisionEvents must be 0 or more, not " + std::to_string(n));
                p.maxCollisionEvents = n;
            })
        .readOnly<int>("particleCount", [](const ParticleSystem& p) { return p.particleCount(); })
        .readOnly<int>("collisionsLastStep", [](const ParticleSystem& p) { return p.collisionsLastStep(); })
        .readOnly<bool>("isPlaying", [](const ParticleSystem& p) { return p.isPlaying(); })
        .handler("play", &ParticleSystem::play)
        .handler("stop", &ParticleSystem::stopEmitting)
        .handler("clear", &ParticleSystem::clear)
        .handler("emit", static_cast<void (ParticleSystem::*)(int)>(&ParticleSystem::emit));
    // Stands behind the same Camera check as the types above, as any type added here will.
    r.add<SkidMarks>("SkidMarks")
        .field("maxMarks", &SkidMarks::maxMarks)
        .field("markWidth", &SkidMarks::markWidth)
        .field("groundOffset", &SkidMarks::groundOffset)
        .field("minDistance", &SkidMarks::minDistance)
        .field("material", &SkidMarks::material)
        .field("texture", &SkidMarks::texture)
        .handler("clearMarks", &SkidMarks::clearMarks);
}

} // namespace rb
