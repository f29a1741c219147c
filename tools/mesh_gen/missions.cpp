// Mission markers: the glowing ring a mission point stands in, its flag, and the disc the minimap
// shows. White vertex colours: each point's materials give the colour.
#include "mesh_gen/meshes.h"

#include <cmath>

namespace rb::tools {

namespace {
constexpr float kPi = 3.14159265358979f;

// A torus lying in the x/z plane around the origin.
void torus(MeshBuilder& b, float radius, float tube, int segments, int sides) {
    const uint32_t first = static_cast<uint32_t>(b.vertexCount());
    for (int i = 0; i <= segments; ++i) {
        const float a = 2 * kPi * static_cast<float>(i) / static_cast<float>(segments);
        const glm::vec3 dir(std::sin(a), 0, std::cos(a));
        for (int j = 0; j <= sides; ++j) {
            const float c = 2 * kPi * static_cast<float>(j) / static_cast<float>(sides);
            const glm::vec3 n = dir * std::cos(c) + glm::vec3(0, std::sin(c), 0);
            b.vertex(dir * radius + n * tube, n,
                     {static_cast<float>(i) / static_cast<float>(segments), static_cast<float>(j) / static_cast<float>(sides)});
        }
    }
    const uint32_t row = static_cast<uint32_t>(sides + 1);
    for (int i = 0; i < segments; ++i) {
        for (int j = 0; j < sides; ++j) {
            const uint32_t a = first + static_cast<uint32_t>(i) * row + static_cast<uint32_t>(j);
            b.quad(a, a + row, a + row + 1, a + 1);
        }
    }
}

std::vector<glm::vec2> circle(float radius, int segments) {
    std::vector<glm::vec2> out;
    for (int i = 0; i < segments; ++i) {
        const float a = -2 * kPi * static_cast<float>(i) / static_cast<float>(segments);
        out.push_back({radius * std::sin(a), radius * std::cos(a)});
    }
    return out;
}
} // namespace

void writeMissionMarkers(ToolContext& ctx) {
    {
        // 4.5 m across the middle of the tube: a jeep fits inside with room to spare.
        MeshBuilder b;
        b.setMaterial("mission_glow");
        b.setColor(grey(1));
        torus(b, 4.5f, 0.22f, 48, 8);
        ctx.write("Meshes/mission_ring.rbmesh", b.build());
    }
    {
        // A 6 m pole with a pennant at the top, standing on the origin, the cloth towards +X.
        MeshBuilder b;
        b.setMaterial("trim");
        b.setColor(grey(0.85f));
        b.cylinder({0, 0, 0}, {0, 6.2f, 0}, 0.07f, 10);
        b.setMaterial("mission_flag");
        b.setColor(grey(1));
        b.box({0.9f, 5.55f, 0}, {0.85f, 0.55f, 0.03f});
        ctx.write("Meshes/mission_flag.rbmesh", b.build());
    }
    {
        // The minimap's dot: a flat disc 1 m across (scaled in the scene), a ring of white around it.
        MeshBuilder b;
        b.setMaterial("mission_map");
        b.setColor(grey(1));
        extrudeConvex(b, circle(0.5f, 24), 0, 0.05f);
        b.setMaterial("map_outline");
        extrudeConvex(b, circle(0.62f, 24), -0.05f, 0);
        ctx.write("Meshes/mission_map_marker.rbmesh", b.build());
    }
}

} // namespace rb::tools
