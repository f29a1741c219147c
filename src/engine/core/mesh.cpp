// Mesh bounds and normals, private mesh copies, arrays given up and read again, and terrain
// height sampling.
#include "platform/mesh.h"

#include "engine/core/mesh_file_read.h"
#include "engine/formats/mesh_file.h"
#include "platform/log.h"

#include <algorithm>
#include <cmath>

namespace rb {

// The error return comes before anything in `into` is written, which is what leaves it untouched
// on failure.
std::string readMeshFile(const std::string& file, Mesh& into) {
    auto r = formats::loadMesh(file);
    if (!r) return r.error();
    formats::MeshData d = r.take();
    // The file's arrays are taken rather than copied: a landscape reads a few hundred meshes.
    into.vertices = std::move(d.positions);
    into.normals = std::move(d.normals);
    into.uv = std::move(d.uvs);
    into.colors.clear();
    into.colors.reserve(d.colors.size());
    // Each colour is packed with its first channel in the lowest byte: 0xff102030 becomes {0x30,
    // 0x20, 0x10, 0xff}.
    for (uint32_t c : d.colors)
        into.colors.push_back({static_cast<uint8_t>(c & 0xff), static_cast<uint8_t>((c >> 8) & 0xff), static_cast<uint8_t>((c >> 16) & 0xff),
                               static_cast<uint8_t>(c >> 24)});
    into.triangles = std::move(d.indices);
    into.subMeshes.clear();
    for (const auto& s : d.subMeshes) into.subMeshes.push_back({s.firstIndex, s.indexCount, s.material});
    into.bounds.center = (d.bounds.min + d.bounds.max) * 0.5f;
    into.bounds.extents = (d.bounds.max - d.bounds.min) * 0.5f;
    if (into.normals.size() != into.vertices.size()) into.recalculateNormals();
    return {};
}

// Only a mesh that can be read back unchanged qualifies: it needs a source file, revision 0 and
// must not be dynamic. Submeshes and bounds stay in memory, so ensureArrays does not restore them.
bool Mesh::giveUpArrays() {
    if (given_) return true;
    if (sourceFile.empty() || revision != 0 || dynamic) return false;
    givenVertices_ = vertices.size();
    givenIndices_ = triangles.size();
    // Swapping with an empty temporary frees the storage; clear() would keep the capacity.
    std::vector<Vec3>().swap(vertices);
    std::vector<Vec3>().swap(normals);
    std::vector<Vec2>().swap(uv);
    std::vector<std::array<uint8_t, 4>>().swap(colors);
    std::vector<uint32_t>().swap(triangles);
    given_ = true;
    return true;
}

bool Mesh::ensureArrays() {
    if (!given_) return true;
    // Cleared before reading, so a file that fails is not tried again on each call.
    given_ = false;
    Mesh fresh;
    std::string error = readMeshFile(sourceFile, fresh);
    // The kept submesh ranges and bounds describe the old arrays, so a file whose counts have
    // changed is refused.
    if (error.empty() && (fresh.vertices.size() != givenVertices_ || fresh.triangles.size() != givenIndices_))
        error = "no longer the mesh it was (" + std::to_string(fresh.vertices.size()) + " vertices, was " + std::to_string(givenVertices_) + ")";
    if (!error.empty()) {
        // From now on an empty mesh: drawn as nothing, collided with as nothing, warned about once.
        log::warn("{}: cannot be read again ({})", sourceFile, error);
        return false;
    }
    vertices = std::move(fresh.vertices);
    normals = std::move(fresh.normals);
    uv = std::move(fresh.uv);
    colors = std::move(fresh.colors);
    triangles = std::move(fresh.triangles);
    return true;
}

// Extents are half the size: corners at 0 and 4 on an axis give centre 2 and extent 2. A mesh
// without vertices gets default bounds.
void Mesh::recalculateBounds() {
    ensureArrays();
    if (vertices.empty()) {
        bounds = {};
        return;
    }
    Vec3 lo = vertices[0], hi = vertices[0];
    for (const Vec3& v : vertices) {
        lo = glm::min(lo, v);
        hi = glm::max(hi, v);
    }
    bounds.center = (lo + hi) * 0.5f;
    bounds.extents = (hi - lo) * 0.5f;
}

void Mesh::recalculateNormals() {
    ensureArrays();
    normals.assign(vertices.size(), Vec3(0));
    for (size_t i = 0; i + 2 < triangles.size(); i += 3) {
        const uint32_t a = triangles[i], b = triangles[i + 1], c = triangles[i + 2];
        // Triangles with an index out of range are skipped, and one or two leftover indices at the
        // end are never reached.
        if (a >= vertices.size() || b >= vertices.size() || c >= vertices.size()) continue;
        // Clockwise front faces in a left-handed world: (b - a) x (c - a) points outwards.
        Vec3 n = glm::cross(vertices[b] - vertices[a], vertices[c] - vertices[a]);
        // The cross product is added at its full length, so larger triangles weigh more in a
        // shared vertex's normal.
        normals[a] += n;
        normals[b] += n;
        normals[c] += n;
    }
    for (Vec3& n : normals) {
        float l = glm::length(n);
        // Vertices with no usable triangle get straight up, which avoids dividing by zero.
        n = l > 1e-12f ? n / l : Vec3(0, 1, 0);
    }
}

std::shared_ptr<Mesh> Mesh::clone() const {
    auto m = std::make_shared<Mesh>(*this);
    // Must run before sourceFile is cleared, because a copy of a given-up mesh still needs that
    // file to get its arrays back.
    m->ensureArrays();
    m->path.clear();
    m->sourceFile.clear(); // the copy is for changing: it keeps its arrays
    m->revision = 0;
    return m;
}

// Copies the shared mesh on the first call and returns the same copy afterwards, so edits do not
// reach other users of sharedMesh. Being dynamic keeps giveUpArrays from dropping those edits.
Mesh& MeshFilter::ownMesh() {
    if (!mesh) {
        mesh = sharedMesh ? sharedMesh->clone() : std::make_shared<Mesh>();
        mesh->dynamic = true;
    }
    return *mesh;
}

// Distances must ascend, as the loop stops at the first one not reached. With {20, 50}, distance
// 30 picks level 0 and 60 picks level 1; an empty level keeps the previous pick. An own mesh
// overrides all levels.
const std::shared_ptr<Mesh>& MeshFilter::meshForDistance(float distance) const {
    if (mesh) return mesh;
    const std::shared_ptr<Mesh>* pick = &sharedMesh;
    const size_t n = std::min(lodMeshes.size(), lodDistances.size());
    for (size_t i = 0; i < n && distance >= lodDistances[i]; ++i)
        if (lodMeshes[i]) pick = &lodMeshes[i];
    return *pick;
}

// Searches from the farthest level back and passes over missing or vertexless meshes.
const std::shared_ptr<Mesh>& MeshFilter::simplestStandIn() const {
    const size_t n = std::min(lodMeshes.size(), lodDistances.size());
    for (size_t i = n; i-- > 0;)
        if (lodMeshes[i] && lodMeshes[i]->vertexCount() > 0) return lodMeshes[i];
    return mesh ? mesh : sharedMesh;
}

// Heights are stored row by row along x. Coordinates outside the grid take the nearest edge value,
// which needs width and depth of at least 1.
float TerrainData::at(int x, int z) const {
    x = std::clamp(x, 0, width - 1);
    z = std::clamp(z, 0, depth - 1);
    return heights[static_cast<size_t>(z) * static_cast<size_t>(width) + static_cast<size_t>(x)];
}

float TerrainData::heightAt(float x, float z) const {
    if (width < 2 || depth < 2 || heights.empty()) return 0;
    float gx = std::clamp(x / spacing, 0.0f, static_cast<float>(width - 1));
    float gz = std::clamp(z / spacing, 0.0f, static_cast<float>(depth - 1));
    // Stopping at width - 2 keeps a right-hand neighbour for the far edge: with width 5 and
    // spacing 2, x = 8 gives gx = 4, x0 = 3 and fx = 1, which is exactly the last column.
    int x0 = std::min(static_cast<int>(gx), width - 2), z0 = std::min(static_cast<int>(gz), depth - 2);
    float fx = gx - x0, fz = gz - z0;
    float h00 = at(x0, z0), h10 = at(x0 + 1, z0), h01 = at(x0, z0 + 1), h11 = at(x0 + 1, z0 + 1);
    return (h00 * (1 - fx) + h10 * fx) * (1 - fz) + (h01 * (1 - fx) + h11 * fx) * fz;
}

// Takes the slope from samples one cell to either side. With spacing 1, heights 0 on the left and
// 2 on the right give (-2, 2, 0) before normalizing, a 45 degree lean away from the rise. A grid
// too small to sample yields straight up.
Vec3 TerrainData::normalAt(float x, float z) const {
    const float e = spacing;
    float hl = heightAt(x - e, z), hr = heightAt(x + e, z), hd = heightAt(x, z - e), hu = heightAt(x, z + e);
    return glm::normalize(Vec3(hl - hr, 2 * e, hd - hu));
}

} // namespace rb
