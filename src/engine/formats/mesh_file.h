// Mesh data and the .rbmesh binary file: vertex arrays, u32 triangles, named submeshes, bounds.
// decodeMesh() checks every count and index against the bytes it has; bad input gives an error string.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/formats/result.h"

namespace rb::formats {

struct SubMesh {
    std::string material;    // material name the renderer looks up, e.g. "paint", "glass"
    uint32_t firstIndex = 0; // into MeshData::indices, a multiple of 3
    uint32_t indexCount = 0; // a multiple of 3
};

struct MeshBounds {
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};
};

struct MeshData {
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals; // empty or one per vertex
    std::vector<glm::vec2> uvs;     // empty or one per vertex
    std::vector<uint32_t> colors;   // empty or one per vertex: RGBA8 packed as R | G<<8 | B<<16 | A<<24
    std::vector<uint32_t> indices;  // triangles, counter-clockwise seen from outside in a left-handed world
    std::vector<SubMesh> subMeshes; // empty: the whole index list is one part with no material name
    MeshBounds bounds;

    size_t vertexCount() const { return positions.size(); }
    size_t triangleCount() const { return indices.size() / 3; }
    // Sets bounds to the box around all positions (zero box when there are none).
    void updateBounds();
};

inline uint32_t packRgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16) | (uint32_t(a) << 24);
}

constexpr uint32_t kMeshFileVersion = 1;
constexpr uint32_t kMaxMeshVertices = 1u << 24;
constexpr uint32_t kMaxMeshIndices = 1u << 26;
constexpr uint32_t kMaxSubMeshes = 4096;
constexpr uint32_t kMaxMaterialNameLength = 255;

// Empty when the mesh is consistent: array sizes, index range, submesh ranges, finite values,
// bounds enclosing every vertex.
std::string validateMesh(const MeshData& mesh);

Result<std::vector<uint8_t>> encodeMesh(const MeshData& mesh);
Result<MeshData> decodeMesh(std::span<const uint8_t> bytes);

Status saveMesh(const std::string& path, const MeshData& mesh);
Result<MeshData> loadMesh(const std::string& path);

} // namespace rb::formats
