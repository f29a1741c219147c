// Loaders for textures, meshes, terrain data, materials, shaders and render textures, and the
// built-in primitive meshes. Files are read through the formats library and stb_image.
#include "engine/render/render_assets.h"

#include "engine/core/mesh_file_read.h"
#include "engine/formats/heightfield_file.h"
#include "engine/formats/json_fields.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "platform/render.h"

#include <stb_image.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace rb {

// ---------------------------------------------------------------------------------------------
// [Textures]
// ---------------------------------------------------------------------------------------------

std::shared_ptr<Texture> decodeTexture(const std::string& file) {
    int w = 0, h = 0, n = 0;
    // The last argument asks for four channels whatever the file holds, so the buffer is always
    // width x height x 4 bytes: 64x32 gives 8192. n receives the file's own channel count.
    unsigned char* data = stbi_load(file.c_str(), &w, &h, &n, 4);
    // stb_image may have no reason to give, and a string cannot be built from a null pointer,
    // hence the fallback.
    if (!data) throw ContentError(file + ": not a readable image (" + std::string(stbi_failure_reason() ? stbi_failure_reason() : "?") + ")");
    auto t = std::make_shared<Texture>();
    t->width = w;
    t->height = h;
    // Widening each factor before multiplying keeps the byte count of a large image from
    // overflowing int.
    t->rgba.assign(data, data + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    stbi_image_free(data);
    // Remembered so that ensureTexturePixels() can decode the file again once the pixels have been
    // dropped.
    t->sourceFile = file;
    return t;
}

// Makes sure the pixels are in memory, reading the source file again if needed. Returns true at
// once when the buffer is already full, and false, leaving the texture as it was, when the pixels
// cannot be restored.
bool ensureTexturePixels(Texture& t) {
    // Negative sizes count as 0, so an empty texture never passes as complete. One-channel
    // textures need a byte per pixel, others four.
    const size_t bytes = static_cast<size_t>(std::max(t.width, 0)) * static_cast<size_t>(std::max(t.height, 0)) * (t.channels == 1 ? 1 : 4);
    if (bytes > 0 && t.rgba.size() >= bytes) return true;
    // The decode below always yields four channels, so a one-channel texture cannot be refilled
    // this way; nor can one that did not come from a file.
    if (t.sourceFile.empty() || t.channels != 4) return false;
    int w = 0, h = 0, n = 0;
    unsigned char* data = stbi_load(t.sourceFile.c_str(), &w, &h, &n, 4);
    if (!data) {
        log::warn("{}: cannot be read again ({})", t.sourceFile, stbi_failure_reason() ? stbi_failure_reason() : "?");
        return false;
    }
    // A file replaced by one of another size is refused: bytes was worked out from the old size,
    // and the texture's width and height would no longer describe the pixels.
    const bool same = w == t.width && h == t.height;
    if (same) t.rgba.assign(data, data + bytes);
    else log::warn("{}: changed size since it was loaded ({}x{}, was {}x{})", t.sourceFile, w, h, t.width, t.height);
    stbi_image_free(data);
    return same;
}

// ---------------------------------------------------------------------------------------------
// [Built-in meshes]
// ---------------------------------------------------------------------------------------------

namespace {

// Gathers vertices and triangles for the primitives below. Callers give a rough outward direction
// instead of minding the winding; done() moves the mesh out, so a builder makes one mesh.
struct Builder {
    Mesh m;
    uint32_t vertex(Vec3 p, Vec3 n, Vec2 uv) {
        m.vertices.push_back(p);
        m.normals.push_back(n);
        m.uv.push_back(uv);
        return static_cast<uint32_t>(m.vertices.size() - 1);
    }
    // Front faces: cross(b - a, c - a) points out of the surface.
    void triangle(uint32_t a, uint32_t b, uint32_t c, Vec3 outward) {
        // A negative dot product means the corners run the wrong way round, and swapping the last
        // two turns the face over. The direction need not be exact or of unit length, just on the
        // outer side.
        const Vec3 e = glm::cross(m.vertices[b] - m.vertices[a], m.vertices[c] - m.vertices[a]);
        if (glm::dot(e, outward) >= 0) m.triangles.insert(m.triangles.end(), {a, b, c});
        else m.triangles.insert(m.triangles.end(), {a, c, b});
    }
    // Corners must follow the outline in order, either way round, because the square is split
    // along the diagonal from a to c.
    void quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d, Vec3 outward) {
        triangle(a, b, c, outward);
        triangle(a, c, d, outward);
    }
    std::shared_ptr<Mesh> done(const char* name) {
        // Runs once all vertices are in, since the bounds are computed from them.
        m.recalculateBounds();
        m.path = name;
        return std::make_shared<Mesh>(std::move(m));
    }
};

// A cube of side 1 centred on the origin. Each face has its own four vertices, 24 in all, because
// a shared corner could not carry three flat normals.
std::shared_ptr<Mesh> makeCube() {
    Builder b;
    const Vec3 axes[3] = {Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)};
    for (int a = 0; a < 3; ++a)
        for (int s = -1; s <= 1; s += 2) {
            const Vec3 n = axes[a] * static_cast<float>(s);
            // The two other axes span the face: for the x faces u runs along y and v along z. On
            // negative faces the corners run the other way round, which the builder corrects.
            const Vec3 u = axes[(a + 1) % 3] * 0.5f, v = axes[(a + 2) % 3] * 0.5f;
            const Vec3 c = n * 0.5f;
            uint32_t i0 = b.vertex(c - u - v, n, {0, 1}), i1 = b.vertex(c + u - v, n, {1, 1});
            uint32_t i2 = b.vertex(c + u + v, n, {1, 0}), i3 = b.vertex(c - u + v, n, {0, 0});
            b.quad(i0, i1, i2, i3, n);
        }
    return b.done("Builtin/Cube");
}

// A sphere of radius 0.5 in rows from the +y pole down to the -y pole: 17 rows of 25 vertices, 425
// in all, and 720 triangles.
std::shared_ptr<Mesh> makeSphere() {
    Builder b;
    const int rings = 16, segments = 24;
    for (int r = 0; r <= rings; ++r) {
        const float phi = 3.14159265f * static_cast<float>(r) / rings;
        // The extra column repeats the first position with u = 1. Without it the last strip would
        // run from u near 1 back to 0 and squeeze the whole texture into one segment.
        for (int s = 0; s <= segments; ++s) {
            const float th = 6.2831853f * static_cast<float>(s) / segments;
            const Vec3 n(std::sin(phi) * std::sin(th), std::cos(phi), std::sin(phi) * std::cos(th));
            b.vertex(n * 0.5f, n, {static_cast<float>(s) / segments, static_cast<float>(r) / rings});
        }
    }
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            // a is the vertex at this row and column and c the one below it: row 1, column 2 gives
            // 27 and 52.
            const uint32_t a = static_cast<uint32_t>(r * (segments + 1) + s), c = a + static_cast<uint32_t>(segments + 1);
            // The sum of two opposite corners points away from the centre, which is all the
            // winding test needs.
            const Vec3 out = b.m.vertices[a] + b.m.vertices[c + 1];
            // A pole's row is a single point, so one triangle of each square there would have no
            // area; the first row skips the upper one and the last row the lower one.
            if (r > 0) b.triangle(a, a + 1, c + 1, out);
            if (r < rings - 1) b.triangle(a, c + 1, c, out);
        }
    return b.done("Builtin/Sphere");
}

// A closed cylinder of radius 0.5 and height 1 along y. Each segment has ten vertices of its own,
// four on the side and three on each cap, so the shading breaks sharply at the rim.
std::shared_ptr<Mesh> makeCylinder() {
    Builder b;
    const int segments = 24;
    for (int s = 0; s < segments; ++s) {
        const float a0 = 6.2831853f * static_cast<float>(s) / segments, a1 = 6.2831853f * static_cast<float>(s + 1) / segments;
        const Vec3 n0(std::sin(a0), 0, std::cos(a0)), n1(std::sin(a1), 0, std::cos(a1));
        const float u0 = static_cast<float>(s) / segments, u1 = static_cast<float>(s + 1) / segments;
        uint32_t i0 = b.vertex(n0 * 0.5f + Vec3(0, -0.5f, 0), n0, {u0, 1}), i1 = b.vertex(n1 * 0.5f + Vec3(0, -0.5f, 0), n1, {u1, 1});
        uint32_t i2 = b.vertex(n1 * 0.5f + Vec3(0, 0.5f, 0), n1, {u1, 0}), i3 = b.vertex(n0 * 0.5f + Vec3(0, 0.5f, 0), n0, {u0, 0});
        // The sum of the two edge normals points out through the middle of the segment.
        b.quad(i0, i1, i2, i3, n0 + n1);
        for (int cap = -1; cap <= 1; cap += 2) {
            const Vec3 n(0, static_cast<float>(cap), 0);
            uint32_t c = b.vertex(n * 0.5f, n, {0.5f, 0.5f});
            // Maps the cap onto the circle inscribed in the texture: the centre is (0.5, 0.5) and
            // the rim point on +z is (0.5, 1).
            uint32_t p0 = b.vertex(n0 * 0.5f + n * 0.5f, n, {0.5f + n0.x * 0.5f, 0.5f + n0.z * 0.5f});
            uint32_t p1 = b.vertex(n1 * 0.5f + n * 0.5f, n, {0.5f + n1.x * 0.5f, 0.5f + n1.z * 0.5f});
            b.triangle(c, p0, p1, n);
        }
    }
    return b.done("Builtin/Cylinder");
}

// A one-sided square of side 1 lying in the xz plane and facing +y.
std::shared_ptr<Mesh> makePlane() {
    Builder b;
    const Vec3 n(0, 1, 0);
    uint32_t i0 = b.vertex({-0.5f, 0, -0.5f}, n, {0, 1}), i1 = b.vertex({0.5f, 0, -0.5f}, n, {1, 1});
    uint32_t i2 = b.vertex({0.5f, 0, 0.5f}, n, {1, 0}), i3 = b.vertex({-0.5f, 0, 0.5f}, n, {0, 0});
    b.quad(i0, i1, i2, i3, n);
    return b.done("Builtin/Plane");
}

std::shared_ptr<Mesh> makeQuad() {
    // Faces -z: seen the right way round by a camera looking along +z.
    Builder b;
    const Vec3 n(0, 0, -1);
    uint32_t i0 = b.vertex({-0.5f, -0.5f, 0}, n, {0, 1}), i1 = b.vertex({0.5f, -0.5f, 0}, n, {1, 1});
    uint32_t i2 = b.vertex({0.5f, 0.5f, 0}, n, {1, 0}), i3 = b.vertex({-0.5f, 0.5f, 0}, n, {0, 0});
    b.quad(i0, i1, i2, i3, n);
    return b.done("Builtin/Quad");
}

} // namespace

// Builds a new mesh on each call. An unknown name gives null, which the mesh loader takes as the
// sign to look for a file.
std::shared_ptr<Mesh> builtinMesh(std::string_view name) {
    std::shared_ptr<Mesh> m;
    if (name == "Builtin/Cube") m = makeCube();
    else if (name == "Builtin/Sphere") m = makeSphere();
    else if (name == "Builtin/Cylinder") m = makeCylinder();
    else if (name == "Builtin/Plane") m = makePlane();
    else if (name == "Builtin/Quad") m = makeQuad();
    return m;
}

// ---------------------------------------------------------------------------------------------
// [Loaders]
// ---------------------------------------------------------------------------------------------

namespace {

// Parse errors are rethrown as ContentError with the file's name, so callers deal with one kind of
// failure.
Json readJson(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw ContentError(file.string() + ": cannot be read");
    std::stringstream ss;
    ss << in.rdbuf();
    try {
        return Json::parse(ss.str());
    } catch (const Json::exception& e) {
        throw ContentError(file.string() + ": not valid JSON: " + e.what());
    }
}

std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw ContentError(file.string() + ": cannot be read");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Field reads go through the checked helpers: a wrong type, an out-of-range number or an integer
// that does not fit is reported as "FILE: field ..." instead of escaping as a bare JSON exception or
// wrapping round to a different value.
namespace fields = formats::json_fields;

// Three numbers leave the fourth at 1, so [1, 0, 0] is an opaque red. Any other count is refused.
Vec4 readVec4(const Json& j, const std::string& what) {
    if (!j.is_array() || (j.size() != 3 && j.size() != 4)) throw fields::FieldError(what + " expected [r, g, b] or [r, g, b, a]");
    Vec4 v(0, 0, 0, 1);
    for (size_t i = 0; i < j.size(); ++i) v[static_cast<int>(i)] = fields::number(j[i], what + "[" + std::to_string(i) + "]");
    return v;
}

// Takes a real JSON boolean; 1 or "true" in quotes is refused instead of converted.
bool readFlag(const Json& j, const char* key, const std::string& where) {
    const Json& v = fields::member(j, key, where);
    if (!v.is_boolean()) throw fields::FieldError(where + "." + key + " is not true or false");
    return v.get<bool>();
}

// {"shader": "Car Paint", "renderQueue": 2000, "properties": {"_Color": [1, 0, 0], "_Reflection": 0.4,
//  "_MainTex": "Textures/car_paint", "_Offset": {"vector": [0, 0, 1, 1]}}}
std::shared_ptr<Material> loadMaterial(Assets& assets, const std::filesystem::path& file) {
    const Json j = readJson(file);
    const std::string where = file.string();
    if (!j.is_object()) throw ContentError(where + ": expected a material object");
    try {
        // Unknown keys are refused, so a misspelt "renderqueue" is reported instead of quietly
        // leaving the default queue.
        for (auto it = j.begin(); it != j.end(); ++it)
            if (it.key() != "shader" && it.key() != "renderQueue" && it.key() != "properties")
                throw fields::FieldError("unknown field '" + it.key() + "'");
        const std::string shaderName = j.contains("shader") ? fields::text(j, "shader", "material") : std::string("Standard");
        // A shader that is already known by name wins; otherwise the name is loaded as an asset.
        std::shared_ptr<Shader> shader = Shader::find(shaderName);
        if (!shader) {
            try {
                shader = assets.get<Shader>(shaderName);
            } catch (const ContentError& e) {
                // Turned into a field error so that the outer handler can put the material's file
                // in front, telling the reader both what failed and which material asked for it.
                throw fields::FieldError(std::string("shader: ") + e.what());
            }
        }
        auto m = std::make_shared<Material>(shader);
        if (j.contains("renderQueue")) m->renderQueue = fields::integer(j, "renderQueue", "material");
        if (j.contains("properties")) {
            const Json& p = j["properties"];
            if (!p.is_object()) throw fields::FieldError("material.properties is not an object");
            for (auto it = p.begin(); it != p.end(); ++it) {
                const std::string what = "material.properties." + it.key();
                // Null when the shader does not declare the property. The value is still set, with
                // its kind judged from the JSON alone.
                const ShaderProperty* decl = shader->property(it.key());
                if (it->is_number()) m->setFloat(it.key(), fields::number(*it, what));
                else if (it->is_string()) {
                    try {
                        m->setTexture(it.key(), assets.get<Texture>(it->get<std::string>()));
                    } catch (const ContentError& e) {
                        throw fields::FieldError(what + ": " + e.what());
                    }
                } else if (it->is_array()) {
                    Vec4 v = readVec4(*it, what);
                    // A bare array is a colour unless the shader declares the property a vector;
                    // the {"vector": [...]} form below forces a vector whatever the shader says.
                    if (decl && decl->kind == ShaderProperty::Kind::Vector) m->setVector(it.key(), v);
                    else m->setColor(it.key(), Color{v.x, v.y, v.z, v.w});
                } else if (it->is_object() && it->contains("vector")) {
                    m->setVector(it.key(), readVec4((*it)["vector"], what + ".vector"));
                } else {
                    throw fields::FieldError(what + " expected a number, a colour, a texture path or {\"vector\": [...]}");
                }
            }
        }
        return m;
    } catch (const fields::FieldError& e) {
        throw ContentError(where + ": " + e.what());
    }
}

// {"width": 256, "height": 256, "depth": 24, "format": "ARGBHalf", "cube": false}
std::shared_ptr<RenderTexture> loadRenderTexture(const std::filesystem::path& file) {
    // Width and height are required. A missing depth means 24 bits, a missing format Default, and
    // a missing cube flag leaves the dimension as it was constructed.
    const Json j = readJson(file);
    const std::string where = file.string();
    auto t = std::make_shared<RenderTexture>();
    try {
        const char* const what = "render texture";
        t->width = fields::integer(j, "width", what);
        t->height = fields::integer(j, "height", what);
        t->depth = j.contains("depth") ? fields::integer(j, "depth", what) : 24;
        const std::string f = j.contains("format") ? fields::text(j, "format", what) : std::string("Default");
        if (f == "Default") t->format = RenderTexture::Format::Default;
        else if (f == "ARGB32") t->format = RenderTexture::Format::ARGB32;
        else if (f == "ARGBHalf") t->format = RenderTexture::Format::ARGBHalf;
        else throw fields::FieldError("render texture.format: expected Default, ARGB32 or ARGBHalf");
        if (j.contains("cube") && readFlag(j, "cube", what)) t->dimension = RenderTexture::Dimension::Cube;
    } catch (const fields::FieldError& e) {
        throw ContentError(where + ": " + e.what());
    }
    // The limits are checked after the try block, so these messages get the file name here. Both
    // ends are allowed: 1 and 8192 pass, 0 and 8193 do not.
    if (t->width < 1 || t->height < 1 || t->width > 8192 || t->height > 8192) throw ContentError(where + ": size must be 1..8192");
    if (t->depth != 0 && t->depth != 16 && t->depth != 24) throw ContentError(where + ": depth must be 0, 16 or 24");
    return t;
}

} // namespace

void registerRenderAssetLoaders(Assets& assets) {
    // The loaders here share one convention: null when no file matches the path, and a
    // ContentError naming the file when it exists but its content is bad.
    assets.setLoader<Texture>(
        [](Assets& a, std::string_view path) -> std::shared_ptr<Texture> {
            auto file = a.resolve(path, {".png", ".jpg", ".jpeg", ".tga"});
            if (!file) return nullptr;
            return decodeTexture(file->string());
        },
        true);
    assets.setLoader<Mesh>(
        [](Assets& a, std::string_view path) -> std::shared_ptr<Mesh> {
            // Built-in names are tried first, so a file cannot take the place of "Builtin/Cube"
            // and its fellows.
            if (auto b = builtinMesh(path)) return b;
            auto file = a.resolve(path, {".rbmesh"});
            if (!file) return nullptr;
            auto m = std::make_shared<Mesh>();
            if (std::string error = readMeshFile(file->string(), *m); !error.empty()) throw ContentError(file->string() + ": " + error);
            // Checked whole here, so a damaged file is refused at the load; the arrays are read again
            // by whoever needs them (the renderer's upload, a collider, a dent copy).
            m->sourceFile = file->string();
            m->giveUpArrays();
            return m;
        },
        true);
    assets.setLoader<TerrainData>([](Assets& a, std::string_view path) -> std::shared_ptr<TerrainData> {
        auto file = a.resolve(path, {".rbheight"});
        if (!file) return nullptr;
        auto r = formats::loadHeightfield(file->string());
        if (!r) throw ContentError(file->string() + ": " + r.error());
        auto t = std::make_shared<TerrainData>();
        // Comes after the error check, since a failed result has no heightfield to take.
        formats::Heightfield h = r.take();
        t->width = static_cast<int>(h.width);
        t->depth = static_cast<int>(h.depth);
        t->spacing = h.cellSize;
        t->heights = std::move(h.heights);
        // The ground-layer map sits beside the heights: "X.rbheight" + "X_splat.png".
        std::string base(path);
        // The extension is 9 characters long, so "Maps/hill.rbheight" and "Maps/hill" both lead to
        // "Maps/hill_splat".
        if (base.size() > 9 && base.ends_with(".rbheight")) base.resize(base.size() - 9);
        // The layer map is optional: without the image, splat stays null and the terrain still
        // loads.
        if (auto splat = a.resolve(base + "_splat", {".png"})) t->splat = decodeTexture(splat->string());
        if (t->splat) {
            // The map covers the terrain once; repeating it would let the layers of one border
            // bleed into the opposite one.
            t->splat->repeat = false;
            // Set by hand because the image is decoded directly here and not fetched through the
            // texture loader.
            t->splat->path = base + "_splat";
        }
        return t;
    });
    assets.setLoader<Shader>([](Assets& a, std::string_view path) -> std::shared_ptr<Shader> {
        if (auto s = Shader::find(path)) return s;
        auto file = a.resolve(path, {".shader"});
        if (!file) return nullptr;
        return parseShader(readText(*file), file->string());
    });
    assets.setLoader<Material>([](Assets& a, std::string_view path) -> std::shared_ptr<Material> {
        auto file = a.resolve(path, {".mat"});
        if (!file) return nullptr;
        // Passes the assets on, since a material loads its shader and textures by name while it is
        // being read.
        return loadMaterial(a, *file);
    });
    assets.setLoader<RenderTexture>([](Assets& a, std::string_view path) -> std::shared_ptr<RenderTexture> {
        auto file = a.resolve(path, {".rtex"});
        if (!file) return nullptr;
        return loadRenderTexture(*file);
    });
}

} // namespace rb
