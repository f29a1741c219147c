// The loose body parts and the collision shell of each jeep, and the list the scene generator reads.
#include "mesh_gen/jeep_damage.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "engine/formats/mesh_file.h"

namespace rb::tools {

namespace {

constexpr float kShellCell = 0.4f; // edge of a collision-shell cell, metres

std::string number(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4g", double(v));
    return buf;
}

std::string vecText(glm::vec3 v) { return "[" + number(v.x) + ", " + number(v.y) + ", " + number(v.z) + "]"; }

// A closed box surface of `size` around `centre`, each face a grid of cells about kShellCell wide.
formats::MeshData collisionShell(glm::vec3 centre, glm::vec3 size) {
    MeshBuilder b;
    b.setMaterial("collision");
    const glm::vec3 h = size * 0.5f;
    for (int axis = 0; axis < 3; ++axis) {
        for (float sign : {1.0f, -1.0f}) {
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            const int nu = std::max(1, int(std::ceil(size[u] / kShellCell)));
            const int nv = std::max(1, int(std::ceil(size[v] / kShellCell)));
            glm::vec3 n(0.0f);
            n[axis] = sign;
            const uint32_t first = uint32_t(b.vertexCount());
            for (int j = 0; j <= nv; ++j) {
                for (int i = 0; i <= nu; ++i) {
                    glm::vec3 p = centre;
                    p[axis] += sign * h[axis];
                    p[u] += -h[u] + size[u] * float(i) / float(nu);
                    p[v] += -h[v] + size[v] * float(j) / float(nv);
                    b.vertex(p, n);
                }
            }
            for (int j = 0; j < nv; ++j) {
                for (int i = 0; i < nu; ++i) {
                    const uint32_t a = first + uint32_t(j * (nu + 1) + i);
                    const uint32_t c = a + uint32_t(nu + 1);
                    // Outward winding: u x v points along +axis, so the -axis faces turn round.
                    if (sign > 0) {
                        b.quad(a, a + 1, c + 1, c);
                    } else {
                        b.quad(a, c, c + 1, a + 1);
                    }
                }
            }
        }
    }
    return b.build();
}

} // namespace

MeshBuilder& LooseParts::add(const std::string& name, glm::vec3 pivot) {
    parts.push_back({name, MeshBuilder{}, pivot});
    return parts.back().mesh;
}

void writeJeepDamage(ToolContext& ctx, const formats::VehicleSidecar& car, const LooseParts& loose, size_t bodyVertices) {
    // Dents need vertices to move: a body much coarser than this shows facets instead of dents.
    if (bodyVertices < 2000) {
        throw std::runtime_error(car.name + ": body has only " + std::to_string(bodyVertices) + " vertices, too few to dent smoothly");
    }
    std::string json = "{\n  \"car\": \"" + car.name + "\",\n  \"parts\": [";
    for (size_t i = 0; i < loose.parts.size(); ++i) {
        const LoosePart& p = loose.parts[i];
        formats::MeshData m = p.mesh.build();
        for (glm::vec3& v : m.positions) {
            v -= p.pivot;
        }
        m.updateBounds();
        const std::string mesh = "Meshes/" + car.name + "_" + p.name;
        ctx.write(mesh + ".rbmesh", m);
        json += std::string(i ? "," : "") + "\n    {\"name\": \"" + p.name + "\", \"mesh\": \"" + mesh + "\", \"pivot\": " + vecText(p.pivot) + "}";
    }
    const std::string collider = "Meshes/" + car.name + "_collider";
    ctx.write(collider + ".rbmesh", collisionShell(car.collisionCentre, car.collisionSize));
    json += "\n  ],\n  \"collider\": \"" + collider + "\",\n  \"bodyVertices\": " + std::to_string(bodyVertices) + "\n}\n";
    ctx.writeText("Meshes/" + car.name + "_damage.json", json);
}

} // namespace rb::tools
