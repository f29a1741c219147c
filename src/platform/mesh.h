// Mesh data the game and the engine share: vertices, normals, UVs, colours, triangles and bounds
// on the CPU (dented by damage, uploaded by the renderer when `revision` changes), the mesh filter
// that puts one on an object, and terrain height data.
//
// A mesh read from a file keeps its arrays only while something on the CPU reads them: the loader
// gives them up once it has checked the file, the renderer once it has uploaded them (the driver
// keeps its own copy). A reader borrows them (`MeshArrays`), which reads the file again if they
// were given up; counts, bounds and submeshes stay whatever happens to the arrays.
#pragma once

#include "platform/assets.h"
#include "platform/object.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rb {

struct Bounds {
    Vec3 center{0};
    Vec3 extents{0};
    Vec3 min() const { return center - extents; }
    Vec3 max() const { return center + extents; }
};

class Mesh : public Asset {
public:
    std::vector<Vec3> vertices;
    std::vector<Vec3> normals;
    std::vector<Vec2> uv;
    std::vector<std::array<uint8_t, 4>> colors; // RGBA8 per vertex, may be empty
    std::vector<uint32_t> triangles;            // three indices per triangle
    struct SubMesh {
        uint32_t firstIndex = 0, indexCount = 0;
        std::string material; // material name hint from the mesh file
    };
    std::vector<SubMesh> subMeshes; // empty: one submesh with every triangle
    Bounds bounds;
    uint64_t revision = 0; // bump after changing vertex data so the renderer re-uploads
    bool dynamic = false;  // changes often (dents): the renderer keeps a streaming buffer
    // The mesh file the arrays were read from, if any (see the top of this file).
    std::string sourceFile;

    void recalculateBounds();
    void recalculateNormals();
    // Marks the vertex data changed.
    void markChanged() { ++revision; }
    // A copy with its own arrays (read from the file if they were given up), for changing.
    std::shared_ptr<Mesh> clone() const;

    // The vertex count, whether or not the arrays are here.
    size_t vertexCount() const { return given_ ? givenVertices_ : vertices.size(); }
    bool hasArrays() const { return !given_; }
    // The arrays, read again from `sourceFile` if they were given up. False when they cannot be had
    // (the file is gone or no longer the mesh it was): the arrays stay empty.
    bool ensureArrays();
    // Drops the arrays of a mesh that can read them again: one read from a file, unchanged since
    // (`revision` 0) and not `dynamic`. False, and nothing dropped, for any other mesh.
    bool giveUpArrays();

private:
    bool given_ = false;
    size_t givenVertices_ = 0, givenIndices_ = 0;
};

// A reader's hold on a mesh's arrays for the length of a scope: read again if they were given up,
// given up again afterwards in that case (a mesh that had them keeps them).
class MeshArrays {
public:
    explicit MeshArrays(Mesh* mesh) : mesh_(mesh), read_(mesh && !mesh->hasArrays()) {
        if (mesh_) mesh_->ensureArrays();
    }
    ~MeshArrays() {
        if (read_) mesh_->giveUpArrays();
    }
    MeshArrays(const MeshArrays&) = delete;
    MeshArrays& operator=(const MeshArrays&) = delete;

private:
    Mesh* mesh_;
    bool read_;
};

class MeshFilter : public Component {
public:
    std::shared_ptr<Mesh> mesh;       // the instance's own mesh once `ownMesh()` was called
    std::shared_ptr<Mesh> sharedMesh; // the asset as loaded

    // Simpler stand-ins for far away: lodMeshes[i] is drawn from lodDistances[i] metres on
    // (from the camera to the mesh's bounds, as a 60-degree camera 720 pixels tall sees it; a
    // camera with fewer pixels or a wider view switches sooner, an orthographic one by its size).
    // Each has the submeshes of `sharedMesh` in the same order. An object with its own mesh
    // (dented) always draws that.
    std::vector<std::shared_ptr<Mesh>> lodMeshes;
    std::vector<float> lodDistances;

    // The object's private copy of its mesh, made on first use (for dents).
    Mesh& ownMesh();
    Mesh* current() const { return mesh ? mesh.get() : sharedMesh.get(); }
    // The mesh to draw at `distance` metres of the reference camera (see lodMeshes).
    const std::shared_ptr<Mesh>& meshForDistance(float distance) const;
    // The last stand-in there is, even for an object with its own mesh; else what it draws.
    const std::shared_ptr<Mesh>& simplestStandIn() const;
};

// A height grid: `width` x `depth` samples, `spacing` metres apart, row-major by z then x,
// origin at the grid's (0, 0) corner in the terrain object's local space.
class TerrainData : public Asset {
public:
    int width = 0, depth = 0;
    float spacing = 1;
    std::vector<float> heights;
    std::shared_ptr<Texture> splat; // ground layer weights (r grass, g dirt, b mud, a snow)

    float sizeX() const { return (width - 1) * spacing; }
    float sizeZ() const { return (depth - 1) * spacing; }
    float at(int x, int z) const;
    // Bilinear height at local (x, z), clamped to the grid.
    float heightAt(float x, float z) const;
    Vec3 normalAt(float x, float z) const;
};

} // namespace rb
