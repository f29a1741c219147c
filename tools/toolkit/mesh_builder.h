// MeshBuilder: accumulates triangles grouped by material and emits formats::MeshData.
// Primitives (boxes, rounded blocks, cylinders, lathes, spheres) for the generated props and cars.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/formats/mesh_file.h"

namespace rb::tools {

// Front faces: the geometric normal cross(v1 - v0, v2 - v0) points out of the surface.
class MeshBuilder {
public:
    void setMaterial(const std::string& name);
    void setColor(uint32_t rgba) { color_ = rgba; }
    uint32_t color() const { return color_; }

    uint32_t vertex(glm::vec3 position, glm::vec3 normal, glm::vec2 uv = {0, 0});
    void triangle(uint32_t a, uint32_t b, uint32_t c);
    // a b c d go around the quad so that cross(b - a, d - a) points out.
    void quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d);

    size_t vertexCount() const { return positions_.size(); }
    glm::vec3& position(uint32_t i) { return positions_[i]; }
    glm::vec3& normal(uint32_t i) { return normals_[i]; }
    uint32_t& vertexColor(uint32_t i) { return colors_[i]; }

    // Flat-shaded box (24 vertices), optionally turned by `transform`.
    void box(glm::vec3 centre, glm::vec3 halfSize, const glm::mat4& transform = glm::mat4(1.0f));
    // Smooth, evenly tessellated rounded box; `shape` may move each surface point (local space,
    // before `transform`) to taper or shear the block. Vertices are shared, normals are smooth.
    void roundedBlock(glm::vec3 centre, glm::vec3 halfSize, float radius, float spacing, const std::function<glm::vec3(glm::vec3)>& shape = {},
                      const glm::mat4& transform = glm::mat4(1.0f),
                      const std::function<std::string(glm::vec3 centroid, glm::vec3 normal)>& classify = {});
    // Cylinder from `a` to `b`; caps optional.
    void cylinder(glm::vec3 a, glm::vec3 b, float radius, int segments, bool caps = true);
    // Tube of constant radius along a polyline (bull bars, rails, stick limbs).
    void tube(const std::vector<glm::vec3>& points, float radius, int segments);
    // Surface of revolution about the local X axis (wheels): profile points are (x, radius);
    // the profile must run so that the outside is on its right when walking along it... see .cpp.
    void latheX(const std::vector<glm::vec2>& profile, int segments, const glm::mat4& transform,
                const std::function<float(float x, float angle)>& radiusOffset = {});
    // UV sphere (ellipsoid when `radii` differ); `displace` may push points along the normal.
    void ellipsoid(glm::vec3 centre, glm::vec3 radii, int rings, int segments, const std::function<float(glm::vec3 unitDir)>& displace = {});
    // Upward-facing grid in the x/z plane.
    void grid(glm::vec2 minXZ, glm::vec2 maxXZ, float y, int cellsX, int cellsZ, float uvScale = 1.0f);

    // Appends another builder's triangles, transformed, keeping its materials and colours.
    void append(const MeshBuilder& other, const glm::mat4& transform = glm::mat4(1.0f));

    // Recomputes smooth normals (area weighted) for vertices [first, end), welding equal positions.
    void smoothNormals(uint32_t firstVertex);

    formats::MeshData build() const;

private:
    struct Tri {
        uint32_t a, b, c;
        uint32_t material;
    };
    std::vector<glm::vec3> positions_;
    std::vector<glm::vec3> normals_;
    std::vector<glm::vec2> uvs_;
    std::vector<uint32_t> colors_;
    std::vector<Tri> tris_;
    std::vector<std::string> materials_{"default"};
    uint32_t material_ = 0;
    uint32_t color_ = 0xFFFFFFFFu;
};

glm::mat4 translation(glm::vec3 t);
glm::mat4 rotationY(float degrees);
glm::mat4 rotationX(float degrees);
glm::mat4 rotationZ(float degrees);
glm::mat4 scaling(glm::vec3 s);

} // namespace rb::tools
