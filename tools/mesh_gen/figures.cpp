// The stick figure's parts and the paint shop's booth. The figure is built from separate parts
// (torso, head, one limb shape used for every arm and leg) so its animator can swing each about
// its own joint: a limb hangs down -Y from its pivot at the origin.
#include <cmath>

#include "mesh_gen/meshes.h"

namespace rb::tools {

namespace {

constexpr float kPi = 3.14159265f;

void writeStickFigure(ToolContext& ctx) {
    MeshBuilder torso;
    torso.setMaterial("figure");
    torso.setColor(colorOf({0.95f, 0.55f, 0.15f}));
    // A spine with shoulders and hips: pivot at the hips, the neck 0.6 above.
    torso.tube({{0, 0, 0}, {0, 0.6f, 0}}, 0.06f, 10);
    torso.tube({{-0.2f, 0.55f, 0}, {0.2f, 0.55f, 0}}, 0.045f, 8);
    torso.tube({{-0.11f, 0.02f, 0}, {0.11f, 0.02f, 0}}, 0.045f, 8);
    torso.ellipsoid({0, 0.3f, 0}, {0.13f, 0.2f, 0.09f}, 8, 12);
    ctx.write("Meshes/stickman_torso.rbmesh", torso.build());

    MeshBuilder head;
    head.setMaterial("figure");
    head.setColor(colorOf({0.98f, 0.85f, 0.7f}));
    head.ellipsoid({0, 0.13f, 0}, {0.11f, 0.13f, 0.11f}, 10, 14);
    head.setColor(grey(0.1f));
    head.ellipsoid({-0.04f, 0.16f, 0.095f}, {0.018f, 0.022f, 0.012f}, 4, 6); // eyes look along +Z
    head.ellipsoid({0.04f, 0.16f, 0.095f}, {0.018f, 0.022f, 0.012f}, 4, 6);
    ctx.write("Meshes/stickman_head.rbmesh", head.build());

    // Upper and lower limbs: 0.42 long each with round joints at both ends.
    for (const char* name : {"stickman_limb", "stickman_shin"}) {
        MeshBuilder limb;
        limb.setMaterial("figure");
        limb.setColor(colorOf({0.2f, 0.35f, 0.8f}));
        limb.tube({{0, 0, 0}, {0, -0.42f, 0}}, 0.04f, 8);
        limb.ellipsoid({0, 0, 0}, glm::vec3(0.05f), 5, 8);
        limb.ellipsoid({0, -0.42f, 0}, glm::vec3(0.045f), 5, 8);
        if (std::string(name) == "stickman_shin") {
            limb.setColor(grey(0.15f));
            limb.box({0, -0.45f, 0.05f}, {0.05f, 0.03f, 0.1f}); // a foot pointing forward
        }
        ctx.write(std::string("Meshes/") + name + ".rbmesh", limb.build());
    }

    // The figure's ground: a square yard with a darker path round it and corner posts.
    MeshBuilder yard;
    yard.setMaterial("stickman_ground");
    yard.setColor(colorOf({0.45f, 0.62f, 0.32f}));
    yard.grid({-30, -30}, {30, 30}, 0, 30, 30, 0.5f);
    yard.setMaterial("concrete");
    yard.setColor(grey(0.85f));
    for (int i = 0; i < 4; ++i) {
        const float a = float(i) * kPi * 0.5f;
        const glm::vec3 c(std::cos(a) * 14, 0.6f, std::sin(a) * 14);
        yard.box(c, {0.4f, 0.6f, 0.4f});
    }
    ctx.write("Meshes/stickman_yard.rbmesh", yard.build());
}

void writePaintBooth(ToolContext& ctx) {
    // A spray booth 12 x 10 m, 5 m high, open towards -Z where the camera stands: grated floor,
    // pale walls with a dark skirting, light panels in the ceiling.
    MeshBuilder b;
    b.setMaterial("floor");
    b.setColor(grey(0.72f));
    b.grid({-6, -5}, {6, 5}, 0, 12, 10, 0.5f);
    b.setMaterial("wall");
    b.setColor(colorOf({0.86f, 0.88f, 0.9f}));
    b.box({0, 2.5f, 5.1f}, {6.2f, 2.5f, 0.1f});
    b.box({-6.1f, 2.5f, 0}, {0.1f, 2.5f, 5.2f});
    b.box({6.1f, 2.5f, 0}, {0.1f, 2.5f, 5.2f});
    b.setColor(grey(0.25f));
    b.box({0, 0.15f, 4.98f}, {6.0f, 0.15f, 0.03f});
    b.box({-5.98f, 0.15f, 0}, {0.03f, 0.15f, 5.0f});
    b.box({5.98f, 0.15f, 0}, {0.03f, 0.15f, 5.0f});
    b.setMaterial("ceiling");
    b.setColor(grey(0.8f));
    b.box({0, 5.05f, 0}, {6.2f, 0.05f, 5.2f});
    b.setMaterial("lights");
    b.setColor(grey(1.0f));
    for (float x : {-3.0f, 0.0f, 3.0f}) {
        b.box({x, 4.98f, 0}, {0.35f, 0.02f, 3.5f});
    }
    // A glowing strip along the back wall (the shop's second glow).
    b.setMaterial("shop_neon2");
    b.setColor(grey(1.0f));
    b.box({0, 3.6f, 4.97f}, {5.6f, 0.06f, 0.03f});
    b.box({0, 0.45f, 4.97f}, {5.6f, 0.04f, 0.03f});
    // Spray guns on their hoses at the back wall.
    b.setMaterial("trim");
    b.setColor(grey(0.3f));
    for (float x : {-4.0f, 4.0f}) {
        b.tube({{x, 3.2f, 5.0f}, {x, 2.0f, 4.85f}, {x + 0.3f, 1.2f, 4.9f}}, 0.025f, 6);
        b.box({x + 0.3f, 1.15f, 4.85f}, {0.06f, 0.12f, 0.04f});
    }
    // The test pad in front of the opening: a concrete apron 16 x 14 m with knee-high kerb blocks
    // round its three outer sides, so a test lap stays on it.
    b.setMaterial("floor");
    b.setColor(grey(0.55f));
    b.grid({-8, -19}, {8, -5}, 0, 16, 14, 1.0f);
    b.setMaterial("trim");
    for (int i = 0; i < 8; ++i) {
        b.setColor(i % 2 ? grey(0.85f) : colorOf({0.8f, 0.2f, 0.12f}));
        const float x = -7.0f + 2.0f * float(i);
        b.box({x, 0.35f, -19.3f}, {1.0f, 0.35f, 0.3f});
    }
    for (float side : {-1.0f, 1.0f})
        for (int i = 0; i < 7; ++i) {
            b.setColor(i % 2 ? grey(0.85f) : colorOf({0.8f, 0.2f, 0.12f}));
            b.box({side * 8.3f, 0.35f, -6.0f - 2.0f * float(i)}, {0.3f, 0.35f, 1.0f});
        }
    ctx.write("Meshes/paintshop_booth.rbmesh", b.build());

    // The glowing ring round the jeep's spot on the floor (its own material: the shop's second glow).
    MeshBuilder ring;
    ring.setMaterial("shop_neon");
    ring.setColor(grey(1.0f));
    std::vector<glm::vec3> loop;
    for (int i = 0; i <= 48; ++i) {
        const float a = float(i) / 48.0f * 2 * kPi;
        loop.push_back({std::cos(a) * 3.4f, 0.03f, std::sin(a) * 3.4f});
    }
    ring.tube(loop, 0.05f, 6);
    ctx.write("Meshes/paintshop_ring.rbmesh", ring.build());
}

} // namespace

void writeFigures(ToolContext& ctx) {
    writeStickFigure(ctx);
    writePaintBooth(ctx);
}

} // namespace rb::tools
