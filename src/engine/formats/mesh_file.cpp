// Mesh data and the .rbmesh binary file: vertex arrays, u32 triangles, named submeshes, bounds.
// Layout is documented in docs/formats.md; every read is bounds-checked before anything is allocated.
#include "engine/formats/mesh_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <glm/common.hpp>

#include "engine/formats/bytes.h"

namespace rb::formats {

namespace {

constexpr char kMagic[4] = {'R', 'B', 'M', 'S'};
constexpr uint32_t kHasNormals = 1u << 0;
constexpr uint32_t kHasUvs = 1u << 1;
constexpr uint32_t kHasColors = 1u << 2;
constexpr uint32_t kKnownAttributes = kHasNormals | kHasUvs | kHasColors;
constexpr size_t kHeaderSize = 4 + 4 * 5 + 4 * 6;

bool finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Bounds may be stored with float rounding slack; accept a tiny tolerance relative to the size.
bool boundsContain(const MeshBounds& b, const glm::vec3& p) {
    for (int i = 0; i < 3; ++i) {
        const float slack = 1e-4f * std::max(1.0f, std::max(std::fabs(b.min[i]), std::fabs(b.max[i])));
        if (p[i] < b.min[i] - slack || p[i] > b.max[i] + slack) {
            return false;
        }
    }
    return true;
}

Result<MeshData> fail(std::string what) { return Result<MeshData>::failure("rbmesh: " + what); }

} // namespace

void MeshData::updateBounds() {
    if (positions.empty()) {
        bounds = {};
        return;
    }
    bounds.min = bounds.max = positions.front();
    for (const glm::vec3& p : positions) {
        bounds.min = glm::min(bounds.min, p);
        bounds.max = glm::max(bounds.max, p);
    }
}

std::string validateMesh(const MeshData& mesh) {
    const size_t n = mesh.positions.size();
    if (n > kMaxMeshVertices) {
        return "too many vertices (" + std::to_string(n) + ")";
    }
    if (mesh.indices.size() > kMaxMeshIndices) {
        return "too many indices (" + std::to_string(mesh.indices.size()) + ")";
    }
    if (!mesh.normals.empty() && mesh.normals.size() != n) {
        return "normal count " + std::to_string(mesh.normals.size()) + " differs from vertex count " + std::to_string(n);
    }
    if (!mesh.uvs.empty() && mesh.uvs.size() != n) {
        return "uv count " + std::to_string(mesh.uvs.size()) + " differs from vertex count " + std::to_string(n);
    }
    if (!mesh.colors.empty() && mesh.colors.size() != n) {
        return "colour count " + std::to_string(mesh.colors.size()) + " differs from vertex count " + std::to_string(n);
    }
    if (mesh.indices.size() % 3 != 0) {
        return "index count " + std::to_string(mesh.indices.size()) + " is not a multiple of 3";
    }
    for (size_t i = 0; i < mesh.indices.size(); ++i) {
        if (mesh.indices[i] >= n) {
            return "index " + std::to_string(i) + " is " + std::to_string(mesh.indices[i]) + ", out of range for " + std::to_string(n) + " vertices";
        }
    }
    if (mesh.subMeshes.size() > kMaxSubMeshes) {
        return "too many submeshes (" + std::to_string(mesh.subMeshes.size()) + ")";
    }
    for (size_t i = 0; i < mesh.subMeshes.size(); ++i) {
        const SubMesh& s = mesh.subMeshes[i];
        if (s.firstIndex % 3 != 0 || s.indexCount % 3 != 0) {
            return "submesh " + std::to_string(i) + " does not start and end on whole triangles";
        }
        if (uint64_t(s.firstIndex) + s.indexCount > mesh.indices.size()) {
            return "submesh " + std::to_string(i) + " runs past the end of the index list";
        }
        if (s.material.size() > kMaxMaterialNameLength) {
            return "submesh " + std::to_string(i) + " material name is longer than 255 bytes";
        }
    }
    if (!finite(mesh.bounds.min) || !finite(mesh.bounds.max)) {
        return "bounds are not finite";
    }
    for (int a = 0; a < 3; ++a) {
        if (mesh.bounds.min[a] > mesh.bounds.max[a]) {
            return "bounds minimum exceeds maximum";
        }
    }
    for (size_t i = 0; i < n; ++i) {
        if (!finite(mesh.positions[i])) {
            return "vertex " + std::to_string(i) + " position is not finite";
        }
        if (!boundsContain(mesh.bounds, mesh.positions[i])) {
            return "vertex " + std::to_string(i) + " lies outside the stored bounds";
        }
    }
    for (size_t i = 0; i < mesh.normals.size(); ++i) {
        if (!finite(mesh.normals[i])) {
            return "vertex " + std::to_string(i) + " normal is not finite";
        }
    }
    for (size_t i = 0; i < mesh.uvs.size(); ++i) {
        if (!std::isfinite(mesh.uvs[i].x) || !std::isfinite(mesh.uvs[i].y)) {
            return "vertex " + std::to_string(i) + " uv is not finite";
        }
    }
    return {};
}

Result<std::vector<uint8_t>> encodeMesh(const MeshData& mesh) {
    if (std::string err = validateMesh(mesh); !err.empty()) {
        return Result<std::vector<uint8_t>>::failure("rbmesh: " + err);
    }
    uint32_t attributes = 0;
    attributes |= mesh.normals.empty() ? 0 : kHasNormals;
    attributes |= mesh.uvs.empty() ? 0 : kHasUvs;
    attributes |= mesh.colors.empty() ? 0 : kHasColors;

    ByteWriter w;
    w.bytes(kMagic, 4);
    w.u32(kMeshFileVersion);
    w.u32(uint32_t(mesh.positions.size()));
    w.u32(uint32_t(mesh.indices.size()));
    w.u32(uint32_t(mesh.subMeshes.size()));
    w.u32(attributes);
    for (int i = 0; i < 3; ++i) {
        w.f32(mesh.bounds.min[i]);
    }
    for (int i = 0; i < 3; ++i) {
        w.f32(mesh.bounds.max[i]);
    }
    for (const glm::vec3& p : mesh.positions) {
        w.f32(p.x), w.f32(p.y), w.f32(p.z);
    }
    for (const glm::vec3& nrm : mesh.normals) {
        w.f32(nrm.x), w.f32(nrm.y), w.f32(nrm.z);
    }
    for (const glm::vec2& uv : mesh.uvs) {
        w.f32(uv.x), w.f32(uv.y);
    }
    for (uint32_t c : mesh.colors) {
        w.u32(c);
    }
    for (uint32_t idx : mesh.indices) {
        w.u32(idx);
    }
    for (const SubMesh& s : mesh.subMeshes) {
        w.u32(s.firstIndex);
        w.u32(s.indexCount);
        w.u32(uint32_t(s.material.size()));
        w.text(s.material);
    }
    return Result<std::vector<uint8_t>>::success(w.take());
}

Result<MeshData> decodeMesh(std::span<const uint8_t> bytes) {
    ByteReader r(bytes);
    if (bytes.size() < kHeaderSize) {
        return fail("file is " + std::to_string(bytes.size()) + " bytes, shorter than the header");
    }
    char magic[4];
    r.readBytes(magic, 4);
    if (std::memcmp(magic, kMagic, 4) != 0) {
        return fail("not a mesh file (bad magic)");
    }
    uint32_t version = 0, vertexCount = 0, indexCount = 0, subMeshCount = 0, attributes = 0;
    r.readU32(version);
    if (version != kMeshFileVersion) {
        return fail("unsupported version " + std::to_string(version) + " (expected " + std::to_string(kMeshFileVersion) + ")");
    }
    r.readU32(vertexCount);
    r.readU32(indexCount);
    r.readU32(subMeshCount);
    r.readU32(attributes);
    if (attributes & ~kKnownAttributes) {
        return fail("unknown attribute flags " + std::to_string(attributes));
    }
    if (vertexCount > kMaxMeshVertices) {
        return fail("vertex count " + std::to_string(vertexCount) + " is over the limit");
    }
    if (indexCount > kMaxMeshIndices) {
        return fail("index count " + std::to_string(indexCount) + " is over the limit");
    }
    if (indexCount % 3 != 0) {
        return fail("index count " + std::to_string(indexCount) + " is not a multiple of 3");
    }
    if (subMeshCount > kMaxSubMeshes) {
        return fail("submesh count " + std::to_string(subMeshCount) + " is over the limit");
    }
    MeshData mesh;
    for (int i = 0; i < 3; ++i) {
        r.readF32(mesh.bounds.min[i]);
    }
    for (int i = 0; i < 3; ++i) {
        r.readF32(mesh.bounds.max[i]);
    }

    // Size everything before allocating, so a lying header cannot make us allocate gigabytes.
    uint64_t perVertex = 12;
    perVertex += (attributes & kHasNormals) ? 12 : 0;
    perVertex += (attributes & kHasUvs) ? 8 : 0;
    perVertex += (attributes & kHasColors) ? 4 : 0;
    const uint64_t arrays = perVertex * vertexCount + 4ull * indexCount + 12ull * subMeshCount;
    if (arrays > r.remaining()) {
        return fail("truncated: header promises " + std::to_string(arrays) + " bytes of data, " + std::to_string(r.remaining()) + " present");
    }

    mesh.positions.resize(vertexCount);
    for (glm::vec3& p : mesh.positions) {
        r.readF32(p.x), r.readF32(p.y), r.readF32(p.z);
    }
    if (attributes & kHasNormals) {
        mesh.normals.resize(vertexCount);
        for (glm::vec3& nrm : mesh.normals) {
            r.readF32(nrm.x), r.readF32(nrm.y), r.readF32(nrm.z);
        }
    }
    if (attributes & kHasUvs) {
        mesh.uvs.resize(vertexCount);
        for (glm::vec2& uv : mesh.uvs) {
            r.readF32(uv.x), r.readF32(uv.y);
        }
    }
    if (attributes & kHasColors) {
        mesh.colors.resize(vertexCount);
        for (uint32_t& c : mesh.colors) {
            r.readU32(c);
        }
    }
    mesh.indices.resize(indexCount);
    for (uint32_t& idx : mesh.indices) {
        r.readU32(idx);
    }
    mesh.subMeshes.resize(subMeshCount);
    for (uint32_t i = 0; i < subMeshCount; ++i) {
        SubMesh& s = mesh.subMeshes[i];
        uint32_t nameLength = 0;
        if (!r.readU32(s.firstIndex) || !r.readU32(s.indexCount) || !r.readU32(nameLength)) {
            return fail("truncated in submesh " + std::to_string(i));
        }
        if (nameLength > kMaxMaterialNameLength) {
            return fail("submesh " + std::to_string(i) + " material name length " + std::to_string(nameLength) + " is over 255");
        }
        s.material.resize(nameLength);
        if (!r.readBytes(s.material.data(), nameLength)) {
            return fail("truncated in submesh " + std::to_string(i) + " material name");
        }
    }
    if (!r.atEnd()) {
        return fail(std::to_string(r.remaining()) + " unexpected bytes after the last submesh");
    }
    if (std::string err = validateMesh(mesh); !err.empty()) {
        return fail(err);
    }
    return Result<MeshData>::success(std::move(mesh));
}

Status saveMesh(const std::string& path, const MeshData& mesh) {
    auto bytes = encodeMesh(mesh);
    if (!bytes) {
        return path + ": " + bytes.error();
    }
    return writeFile(path, bytes.value());
}

Result<MeshData> loadMesh(const std::string& path) {
    auto bytes = readFile(path);
    if (!bytes) {
        return Result<MeshData>::failure(bytes.error());
    }
    auto mesh = decodeMesh(bytes.value());
    if (!mesh) {
        return Result<MeshData>::failure(path + ": " + mesh.error());
    }
    return mesh;
}

} // namespace rb::formats
