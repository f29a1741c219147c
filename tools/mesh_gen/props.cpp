// Props and work vehicles: traffic truck, trailer, trees, rocks, gas station, track gates, stick
// figure, turntable, showroom, compass arrow, coin, crate and a water plane.
#include <cmath>
#include <string>
#include <vector>

#include <glm/common.hpp>
#include <glm/geometric.hpp>

#include "engine/formats/mesh_file.h"
#include "engine/formats/vehicle_sidecar.h"
#include "mesh_gen/meshes.h"
#include "toolkit/noise.h"
#include "toolkit/rng.h"

namespace rb::tools {

namespace {

using glm::vec2;
using glm::vec3;

void addCameraAnchors(formats::VehicleSidecar& car, float hw, float eyeY, float eyeZ, float front, float rear, vec3 rlWheel) {
    const vec3 eye(-hw * 0.4f, eyeY, eyeZ);
    car.anchors["Main_Camera_OnBoard"] = {eye, lookEuler(eye, eye + vec3(0.0f, -0.12f, 1.0f))};
    const vec3 wheelCam(-hw - 1.1f, rlWheel.y + 0.6f, rlWheel.z + 1.9f);
    car.anchors["Main_Camera_WheelRL"] = {wheelCam, lookEuler(wheelCam, rlWheel)};
    const vec3 lowCam(hw + 0.45f, 0.35f, front + 0.25f);
    car.anchors["Main_Camera_Bottom_Right"] = {lowCam, lookEuler(lowCam, vec3(hw * 0.6f, 0.8f, rear))};
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Traffic truck and trailer
// ---------------------------------------------------------------------------------------------
void writeTruck(ToolContext& ctx) {
    const float R = 0.5f, wb = 3.8f, track = 1.9f, hw = 1.2f;
    const float front = wb * 0.5f + 1.3f, rear = -wb * 0.5f - 1.6f;
    MeshBuilder b;
    b.setMaterial("paint");
    // Cab over the front axle, rounded, with a big windscreen.
    const float cabRear = front - 2.0f;
    b.roundedBlock(
        {0.0f, 1.95f, 0.5f * (front + cabRear)}, {hw, 1.0f, 1.0f}, 0.16f, 0.1f,
        [=](vec3 q) {
            const float t = std::clamp((q.y + 1.0f) / 2.0f, 0.0f, 1.0f);
            return vec3(q.x, q.y, q.z - (q.z > 0.0f ? 0.18f * t * t : 0.0f));
        },
        glm::mat4(1.0f),
        [=](vec3 c, vec3 n) -> std::string {
            if (c.y > 2.15f && c.y < 2.8f &&
                ((n.z > 0.5f && std::fabs(c.x) < hw - 0.12f) || (std::fabs(n.x) > 0.7f && c.z > front - 1.0f && c.z < front - 0.25f))) {
                return "glass";
            }
            return {};
        });
    // Cargo box: white with the paint colour as a stripe (vertex colour).
    b.setMaterial("cargo");
    b.setColor(grey(0.95f));
    b.roundedBlock({0.0f, 2.15f, 0.5f * (cabRear - 0.1f + rear)}, {hw + 0.05f, 1.2f, 0.5f * (cabRear - 0.1f - rear)}, 0.06f, 0.15f);
    b.setMaterial("trim");
    b.setColor(grey(0.12f));
    b.box({0.0f, 0.72f, 0.5f * (front + rear)}, {0.55f, 0.2f, 0.5f * (front - rear) - 0.2f});
    b.box({0.0f, 0.75f, front + 0.05f}, {hw + 0.02f, 0.18f, 0.1f});
    for (float side : {-1.0f, 1.0f}) {
        for (float az : {wb * 0.5f, -wb * 0.5f}) {
            std::vector<vec3> flare;
            for (int k = 0; k <= 12; ++k) {
                const float a = 3.14159265f * float(k) / 12.0f;
                flare.push_back({side * (hw + 0.02f), R + std::sin(a) * (R + 0.12f), az + std::cos(a) * (R + 0.12f)});
            }
            b.tube(flare, 0.05f, 8);
        }
        b.box({side * (hw + 0.12f), 2.3f, front - 0.3f}, {0.04f, 0.22f, 0.04f});
    }
    for (float az : {wb * 0.5f, -wb * 0.5f}) {
        b.cylinder({-track * 0.5f + 0.1f, R, az}, {track * 0.5f - 0.1f, R, az}, 0.08f, 10);
    }
    b.setMaterial("lights");
    for (float side : {-1.0f, 1.0f}) {
        b.setColor(formats::packRgba(255, 250, 225));
        b.box({side * (hw - 0.25f), 1.2f, front + 0.01f}, {0.16f, 0.08f, 0.02f});
        b.setColor(formats::packRgba(210, 20, 15));
        b.box({side * (hw - 0.15f), 1.0f, rear - 0.01f}, {0.1f, 0.12f, 0.02f});
    }
    formats::VehicleSidecar car;
    car.name = "truck";
    car.displayName = "Truck";
    car.bodyMesh = "Meshes/truck.rbmesh";
    car.wheelMesh = "Meshes/truck_wheel.rbmesh";
    car.paintTexture = "Textures/car_paint.png";
    car.paintColor = {0.16f, 0.42f, 0.62f};
    car.wheelRadius = R;
    car.wheelWidth = 0.34f;
    car.wheels = {{"FL", {-track * 0.5f, R, wb * 0.5f}, true, false},
                  {"FR", {track * 0.5f, R, wb * 0.5f}, true, false},
                  {"RL", {-track * 0.5f, R, -wb * 0.5f}, false, true},
                  {"RR", {track * 0.5f, R, -wb * 0.5f}, false, true}};
    car.collisionCentre = {0.0f, 1.9f, 0.5f * (front + rear)};
    car.collisionSize = {2.0f * hw + 0.1f, 2.9f, front - rear};
    car.centreOfMass = {0.0f, 1.0f, 0.3f};
    car.mass = 5500.0f;
    car.suspensionTravel = 0.25f;
    addCameraAnchors(car, hw, 2.5f, front - 0.7f, front, rear, {-track * 0.5f, R, -wb * 0.5f});
    car.fireEmitter = {0.0f, 1.2f, front - 0.6f};
    car.smokeEmitter = {0.0f, 1.5f, front - 0.8f};
    ctx.write(car.bodyMesh, b.build());
    ctx.write(car.wheelMesh, buildWheel(R, 0.34f, grey(0.75f), 8).build());
    ctx.check(formats::saveVehicleSidecar(ctx.path("Meshes/truck.json"), car));
}

void writeTrailer(ToolContext& ctx) {
    // A single-axle box trailer; body origin on the ground under the axle, drawbar towards +Z.
    const float R = 0.33f, track = 1.5f, hw = 0.75f, len = 2.4f, floorY = 0.62f, wallH = 0.45f;
    MeshBuilder b;
    b.setMaterial("paint");
    b.roundedBlock({0.0f, floorY - 0.05f, 0.1f}, {hw, 0.06f, len * 0.5f}, 0.03f, 0.09f);
    for (float side : {-1.0f, 1.0f}) {
        b.roundedBlock({side * (hw - 0.03f), floorY + wallH * 0.5f, 0.1f}, {0.03f, wallH * 0.5f, len * 0.5f}, 0.02f, 0.09f);
    }
    for (float z : {0.1f - len * 0.5f + 0.03f, 0.1f + len * 0.5f - 0.03f}) {
        b.roundedBlock({0.0f, floorY + wallH * 0.5f, z}, {hw - 0.06f, wallH * 0.5f, 0.03f}, 0.02f, 0.09f);
    }
    b.setMaterial("trim");
    b.setColor(grey(0.15f));
    const vec3 hitch(0.0f, 0.5f, 0.1f + len * 0.5f + 1.2f);
    b.tube({{-hw * 0.8f, floorY - 0.12f, 0.1f + len * 0.5f}, hitch, {hw * 0.8f, floorY - 0.12f, 0.1f + len * 0.5f}}, 0.04f, 8);
    b.cylinder(hitch - vec3(0, 0, 0.12f), hitch + vec3(0, 0, 0.06f), 0.05f, 10);
    b.cylinder({-track * 0.5f, R, 0.0f}, {track * 0.5f, R, 0.0f}, 0.04f, 8);
    for (float side : {-1.0f, 1.0f}) {
        std::vector<vec3> fender;
        for (int k = 0; k <= 10; ++k) {
            const float a = 3.14159265f * float(k) / 10.0f;
            fender.push_back({side * (track * 0.5f), R + std::sin(a) * (R + 0.08f), std::cos(a) * (R + 0.08f)});
        }
        b.tube(fender, 0.04f, 6);
    }
    // Support leg with its little wheel, just behind the hitch.
    const vec3 legTop(0.0f, 0.55f, hitch.z - 0.35f);
    b.cylinder(legTop + vec3(0, 0.25f, 0), legTop - vec3(0, 0.38f, 0), 0.03f, 8);
    b.cylinder(legTop - vec3(0.03f, 0.47f, 0), legTop - vec3(-0.03f, 0.47f, 0), 0.08f, 12);
    b.setMaterial("lights");
    b.setColor(formats::packRgba(210, 20, 15));
    for (float side : {-1.0f, 1.0f}) {
        b.box({side * (hw - 0.12f), floorY - 0.02f, 0.1f - len * 0.5f - 0.02f}, {0.08f, 0.04f, 0.02f});
    }
    formats::VehicleSidecar car;
    car.name = "trailer";
    car.displayName = "Trailer";
    car.bodyMesh = "Meshes/trailer.rbmesh";
    car.wheelMesh = "Meshes/trailer_wheel.rbmesh";
    car.paintTexture = "Textures/car_paint.png";
    car.paintColor = {0.75f, 0.76f, 0.78f};
    car.wheelRadius = R;
    car.wheelWidth = 0.2f;
    car.wheels = {{"L", {-track * 0.5f, R, 0.0f}, false, false}, {"R", {track * 0.5f, R, 0.0f}, false, false}};
    car.collisionCentre = {0.0f, floorY + wallH * 0.5f - 0.05f, 0.1f};
    car.collisionSize = {2.0f * hw, wallH + 0.12f, len};
    car.centreOfMass = {0.0f, floorY, 0.25f};
    car.mass = 350.0f;
    car.suspensionTravel = 0.15f;
    car.anchors["Hitch"] = {hitch, {0, 0, 0}};
    car.anchors["SupportLeg"] = {legTop - vec3(0, 0.55f, 0), {0, 0, 0}};
    car.anchors["Cargo"] = {{0.0f, floorY + 0.02f, 0.1f}, {0, 0, 0}};
    car.fireEmitter = {0.0f, floorY + 0.3f, 0.1f};
    car.smokeEmitter = {0.0f, floorY + 0.5f, 0.1f};
    ctx.write(car.bodyMesh, b.build());
    ctx.write(car.wheelMesh, buildWheel(R, 0.2f, grey(0.7f), 5).build());
    ctx.check(formats::saveVehicleSidecar(ctx.path("Meshes/trailer.json"), car));

    MeshBuilder crate;
    crate.setMaterial("wood");
    crate.setColor(formats::packRgba(170, 120, 70));
    crate.box({0.0f, 0.3f, 0.0f}, {0.4f, 0.3f, 0.4f});
    crate.setColor(formats::packRgba(120, 80, 45));
    for (float y : {0.05f, 0.55f}) {
        crate.box({0.0f, y, 0.0f}, {0.42f, 0.04f, 0.42f});
    }
    ctx.write("Meshes/cargo_crate.rbmesh", crate.build());
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Nature: trees and rocks
// ---------------------------------------------------------------------------------------------
MeshBuilder cone(float y0, float y1, float radius, int segments, uint32_t seed, uint32_t color) {
    MeshBuilder c;
    c.setMaterial("foliage");
    c.setColor(color);
    // Lathe about X, turned so the axis points up (+Y).
    c.latheX({{y0, 0.0f}, {y0, radius}, {y0 + (y1 - y0) * 0.35f, radius * 0.72f}, {y1, 0.0f}}, segments, rotationZ(90.0f),
             [=](float x, float a) { return (x < y1 - 0.01f) ? 0.12f * radius * gradientNoise(a * 1.6f, x, seed) : 0.0f; });
    return c;
}

// Each tree and rock comes in three levels of detail: as built, simpler (a fifth of the
// triangles) and a crude silhouette for far away and the minimap. The levels keep their submeshes
// in the same order, so one material list draws any of them; a level may leave a part out.
constexpr int kDetailLevels = 3;

std::string lodName(const std::string& base, int lod) { return lod == 0 ? base : base + "_lod" + std::to_string(lod); }

MeshBuilder pineTree(int lod) {
    MeshBuilder b;
    b.setMaterial("bark");
    b.setColor(formats::packRgba(110, 80, 55));
    if (lod < 2) {
        b.cylinder({0, -0.3f, 0}, {0, 7.5f, 0}, 0.22f, lod == 0 ? 10 : 5);
    }
    b.setMaterial("foliage");
    const float tiers[4][3] = {{1.4f, 4.6f, 2.3f}, {2.9f, 6.0f, 1.8f}, {4.3f, 7.3f, 1.35f}, {5.6f, 8.6f, 0.85f}};
    if (lod == 2) {
        b.append(cone(1.4f, 8.6f, 2.2f, 5, 40u, colorOf(vec3(0.13f, 0.33f, 0.16f))));
        return b;
    }
    for (int i = 0; i < 4; ++i) {
        const uint32_t c = colorOf(glm::mix(vec3(0.1f, 0.28f, 0.14f), vec3(0.16f, 0.38f, 0.18f), float(i) / 3.0f));
        b.append(cone(tiers[i][0], tiers[i][1], tiers[i][2], lod == 0 ? 14 : 6, 40u + uint32_t(i), c));
    }
    return b;
}

MeshBuilder broadleafTree(int lod) {
    MeshBuilder b;
    b.setMaterial("bark");
    b.setColor(formats::packRgba(105, 78, 52));
    if (lod < 2) {
        b.cylinder({0, -0.3f, 0}, {0, 3.6f, 0}, 0.28f, lod == 0 ? 10 : 5);
    }
    if (lod == 0) {
        b.cylinder({0, 2.6f, 0}, {1.2f, 4.4f, 0.3f}, 0.12f, 8);
        b.cylinder({0, 2.9f, 0}, {-0.9f, 4.6f, -0.6f}, 0.12f, 8);
    }
    b.setMaterial("foliage");
    if (lod == 2) {
        b.setColor(colorOf(vec3(0.26f, 0.46f, 0.14f)));
        b.ellipsoid({0.1f, 4.9f, 0}, vec3(2.4f, 1.9f, 2.3f), 3, 6);
        return b;
    }
    Rng rng(77);
    const vec3 blobs[6] = {{0, 5.0f, 0}, {1.3f, 4.5f, 0.3f}, {-1.1f, 4.7f, -0.6f}, {0.3f, 4.2f, 1.2f}, {-0.2f, 5.9f, 0.1f}, {0.4f, 4.4f, -1.1f}};
    for (int i = 0; i < 6; ++i) {
        const float r = rng.range(1.2f, 1.7f);
        const uint32_t seed = rng.next();
        const uint32_t color = colorOf(glm::mix(vec3(0.2f, 0.4f, 0.12f), vec3(0.32f, 0.52f, 0.16f), rng.uniform()));
        if (lod == 1 && i % 2 == 1) {
            continue; // three bigger blobs stand in for six
        }
        b.setColor(color);
        const float grow = lod == 0 ? 1.0f : 1.25f;
        b.ellipsoid(blobs[i], vec3(r, r * 0.85f, r) * grow, lod == 0 ? 8 : 4, lod == 0 ? 12 : 6,
                    [=](vec3 d) { return 0.18f * gradientNoise(d.x * 2.5f + d.y, d.z * 2.5f - d.y, seed); });
    }
    return b;
}

MeshBuilder birchTree(int lod) {
    MeshBuilder b;
    b.setMaterial("birch_bark");
    b.setColor(grey(0.95f));
    if (lod == 0) {
        b.tube({{0, -0.3f, 0}, {0.1f, 3.0f, 0.05f}, {0.25f, 6.5f, 0.1f}}, 0.13f, 10);
        b.cylinder({0.1f, 3.6f, 0.05f}, {0.9f, 5.2f, 0.2f}, 0.06f, 6);
    } else if (lod == 1) {
        b.cylinder({0, -0.3f, 0}, {0.2f, 6.0f, 0.08f}, 0.13f, 5);
    }
    b.setMaterial("foliage");
    if (lod == 2) {
        b.setColor(colorOf(vec3(0.42f, 0.58f, 0.22f)));
        b.ellipsoid({0.2f, 5.6f, 0.15f}, vec3(1.4f, 1.9f, 1.3f), 3, 6);
        return b;
    }
    Rng rng(91);
    const vec3 blobs[4] = {{0.25f, 6.4f, 0.1f}, {0.8f, 5.4f, 0.2f}, {-0.4f, 5.6f, -0.2f}, {0.2f, 4.8f, 0.6f}};
    for (const vec3& c : blobs) {
        const uint32_t seed = rng.next();
        b.setColor(colorOf(glm::mix(vec3(0.36f, 0.55f, 0.2f), vec3(0.48f, 0.62f, 0.24f), rng.uniform())));
        b.ellipsoid(c, vec3(0.85f, 1.25f, 0.85f), lod == 0 ? 7 : 4, lod == 0 ? 10 : 5,
                    [=](vec3 d) { return 0.2f * gradientNoise(d.x * 3.0f, d.z * 3.0f + d.y, seed); });
    }
    return b;
}

void writeTrees(ToolContext& ctx) {
    for (int lod = 0; lod < kDetailLevels; ++lod) {
        ctx.write(lodName("Meshes/tree_pine", lod) + ".rbmesh", pineTree(lod).build());
        ctx.write(lodName("Meshes/tree_broadleaf", lod) + ".rbmesh", broadleafTree(lod).build());
        ctx.write(lodName("Meshes/tree_birch", lod) + ".rbmesh", birchTree(lod).build());
    }
}

void writeRocks(ToolContext& ctx) {
    const vec3 radii[3] = {{1.0f, 0.7f, 0.85f}, {1.3f, 0.55f, 1.0f}, {0.8f, 0.9f, 0.75f}};
    const int rings[kDetailLevels] = {12, 5, 3}, segments[kDetailLevels] = {18, 8, 5};
    for (int i = 0; i < 3; ++i) {
        for (int lod = 0; lod < kDetailLevels; ++lod) {
            MeshBuilder b;
            b.setMaterial("rock");
            b.setColor(grey(0.62f + 0.08f * float(i)));
            const uint32_t seed = 500u + uint32_t(i);
            b.ellipsoid({0, 0.25f, 0}, radii[i], rings[lod], segments[lod], [=](vec3 d) {
                const float r = ridged(d.x * 1.7f + 3.0f, d.z * 1.7f + d.y * 1.3f, seed, {4, 2.0f, 0.5f, 0});
                return 0.35f * (r - 0.5f) + 0.12f * gradientNoise(d.y * 4.0f, d.x * 4.0f - d.z, seed + 9);
            });
            // Settle the rock: nothing below 15 cm under its origin (it is partly buried).
            for (uint32_t v = 0; v < b.vertexCount(); ++v) {
                b.position(v).y = std::max(b.position(v).y, -0.15f);
            }
            b.smoothNormals(0);
            ctx.write(lodName("Meshes/rock_" + std::to_string(i), lod) + ".rbmesh", b.build());
        }
    }
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Gas station, track gates
// ---------------------------------------------------------------------------------------------
void writeGasStation(ToolContext& ctx) {
    // Origin at the pad centre on the ground; the pumps and the sign face +Z (the road).
    MeshBuilder b;
    b.setMaterial("concrete");
    b.setColor(grey(0.95f));
    b.box({0.0f, 0.06f, 0.0f}, {10.0f, 0.08f, 7.0f});
    // Pump islands with two pumps each.
    for (float x : {-3.2f, 3.2f}) {
        b.setMaterial("concrete");
        b.setColor(grey(0.8f));
        b.box({x, 0.2f, 0.0f}, {0.6f, 0.08f, 2.6f});
        for (float z : {-1.3f, 1.3f}) {
            b.setMaterial("paint");
            b.setColor(formats::packRgba(200, 30, 30));
            b.box({x, 1.05f, z}, {0.35f, 0.78f, 0.25f});
            b.setColor(grey(0.95f));
            b.box({x, 1.9f, z}, {0.37f, 0.08f, 0.27f});
            b.setMaterial("glass");
            b.setColor(formats::packRgba(40, 60, 50));
            b.box({x, 1.45f, z + 0.255f}, {0.22f, 0.14f, 0.01f});
            b.setMaterial("trim");
            b.setColor(grey(0.1f));
            b.tube({{x + 0.36f, 1.3f, z}, {x + 0.55f, 0.9f, z + 0.1f}, {x + 0.4f, 0.6f, z + 0.2f}}, 0.025f, 6);
        }
    }
    // Canopy on four columns.
    b.setMaterial("paint");
    b.setColor(grey(0.92f));
    for (float x : {-3.2f, 3.2f}) {
        for (float z : {-2.4f, 2.4f}) {
            b.box({x, 2.4f, z}, {0.15f, 2.3f, 0.15f});
        }
    }
    b.box({0.0f, 4.95f, 0.0f}, {6.0f, 0.25f, 4.2f});
    b.setColor(formats::packRgba(200, 30, 30));
    b.box({0.0f, 4.75f, 0.0f}, {6.05f, 0.08f, 4.25f});
    b.setMaterial("lights");
    b.setColor(formats::packRgba(255, 252, 235));
    for (float x : {-3.2f, 0.0f, 3.2f}) {
        b.box({x, 4.69f, 0.0f}, {0.6f, 0.02f, 2.6f});
    }
    // Shop behind the pumps.
    b.setMaterial("wall");
    b.setColor(formats::packRgba(225, 215, 190));
    b.box({0.0f, 1.6f, -5.6f}, {4.0f, 1.6f, 1.3f});
    b.setColor(formats::packRgba(200, 30, 30));
    b.box({0.0f, 3.3f, -5.6f}, {4.1f, 0.12f, 1.4f});
    b.setMaterial("glass");
    b.setColor(formats::packRgba(60, 80, 95));
    b.box({-1.5f, 1.4f, -4.29f}, {1.6f, 0.8f, 0.02f});
    b.setColor(grey(0.2f));
    b.box({2.0f, 1.1f, -4.29f}, {0.5f, 1.1f, 0.02f});
    // Sign by the road: a pole and a double-sided board.
    b.setMaterial("trim");
    b.setColor(grey(0.3f));
    b.cylinder({7.5f, 0.0f, 5.5f}, {7.5f, 5.2f, 5.5f}, 0.12f, 10);
    b.setMaterial("sign");
    b.setColor(grey(1.0f));
    const float sx = 7.5f, sy = 5.2f, sz = 5.5f, w = 1.6f, h = 0.8f;
    texturedQuad(b, {sx - w, sy, sz + 0.06f}, {sx + w, sy, sz + 0.06f}, {sx + w, sy + 2 * h, sz + 0.06f}, {sx - w, sy + 2 * h, sz + 0.06f}, true);
    texturedQuad(b, {sx + w, sy, sz - 0.06f}, {sx - w, sy, sz - 0.06f}, {sx - w, sy + 2 * h, sz - 0.06f}, {sx + w, sy + 2 * h, sz - 0.06f}, true);
    b.setMaterial("trim");
    b.box({sx, sy + h, sz}, {w + 0.05f, h + 0.05f, 0.05f});
    ctx.write("Meshes/gas_station.rbmesh", b.build());
}

void writeGate(ToolContext& ctx, bool finish) {
    // Origin on the road centre; cars drive through along +Z. The banner reads from both sides.
    const float half = 5.5f, height = finish ? 5.6f : 4.8f;
    MeshBuilder b;
    b.setMaterial("paint");
    for (float side : {-1.0f, 1.0f}) {
        if (finish) {
            // Striped red and white posts.
            for (int i = 0; i < 8; ++i) {
                b.setColor(i % 2 ? grey(0.95f) : formats::packRgba(200, 30, 30));
                const float y0 = height * float(i) / 8.0f, y1 = height * float(i + 1) / 8.0f;
                b.cylinder({side * half, y0, 0.0f}, {side * half, y1, 0.0f}, 0.22f, 14, i == 0 || i == 7);
            }
        } else {
            b.setColor(formats::packRgba(30, 140, 60));
            b.box({side * half, height * 0.5f, 0.0f}, {0.2f, height * 0.5f, 0.2f});
            b.box({side * half, 0.1f, 0.0f}, {0.45f, 0.1f, 0.45f});
        }
    }
    b.setColor(finish ? grey(0.15f) : formats::packRgba(30, 140, 60));
    b.box({0.0f, height - 0.1f, 0.0f}, {half + 0.3f, 0.14f, 0.16f});
    b.setMaterial(finish ? "banner_finish" : "banner_start");
    b.setColor(grey(1.0f));
    const float by0 = height - 1.45f, by1 = height - 0.25f, bx = half - 0.6f;
    // Front face (seen by a car coming along +Z looks at -Z side) and back face.
    texturedQuad(b, {bx, by0, -0.08f}, {-bx, by0, -0.08f}, {-bx, by1, -0.08f}, {bx, by1, -0.08f}, true);
    texturedQuad(b, {-bx, by0, 0.08f}, {bx, by0, 0.08f}, {bx, by1, 0.08f}, {-bx, by1, 0.08f}, true);
    b.setMaterial("trim");
    b.setColor(grey(0.2f));
    b.box({0.0f, 0.5f * (by0 + by1), 0.0f}, {bx + 0.04f, 0.5f * (by1 - by0) + 0.04f, 0.06f});
    ctx.write(finish ? "Meshes/gate_finish.rbmesh" : "Meshes/gate_start.rbmesh", b.build());
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Garage, turntable, stick figure, small props
// ---------------------------------------------------------------------------------------------
void writeGarage(ToolContext& ctx) {
    // A showroom 24 m x 16 m x 7 m seen from inside; origin at the floor centre, the back wall at +Z.
    const float hx = 12.0f, hz = 8.0f, h = 7.0f;
    MeshBuilder b;
    b.setMaterial("floor");
    b.setColor(grey(1.0f));
    b.grid({-hx, -hz}, {hx, hz}, 0.0f, 24, 16, 0.25f);
    b.setMaterial("wall");
    auto wall = [&](vec3 bl, vec3 br, vec3 tr, vec3 tl, uint32_t c) {
        b.setColor(c);
        const vec3 n = glm::normalize(glm::cross(br - bl, tl - bl));
        const uint32_t a = b.vertex(bl, n, {0, 0}), d = b.vertex(br, n, {glm::length(br - bl) * 0.25f, 0});
        const uint32_t e = b.vertex(tr, n, {glm::length(br - bl) * 0.25f, h * 0.25f}), f = b.vertex(tl, n, {0, h * 0.25f});
        b.quad(a, d, e, f);
    };
    // Inward-facing walls: back, left, right, front (behind the camera).
    wall({hx, 0, hz}, {-hx, 0, hz}, {-hx, h, hz}, {hx, h, hz}, formats::packRgba(70, 78, 92));
    wall({-hx, 0, hz}, {-hx, 0, -hz}, {-hx, h, -hz}, {-hx, h, hz}, formats::packRgba(150, 155, 165));
    wall({hx, 0, -hz}, {hx, 0, hz}, {hx, h, hz}, {hx, h, -hz}, formats::packRgba(150, 155, 165));
    wall({-hx, 0, -hz}, {hx, 0, -hz}, {hx, h, -hz}, {-hx, h, -hz}, formats::packRgba(150, 155, 165));
    b.setMaterial("ceiling");
    b.setColor(grey(0.35f));
    {
        const uint32_t a = b.vertex({-hx, h, -hz}, {0, -1, 0}), c = b.vertex({hx, h, -hz}, {0, -1, 0});
        const uint32_t d = b.vertex({hx, h, hz}, {0, -1, 0}), e = b.vertex({-hx, h, hz}, {0, -1, 0});
        b.quad(a, c, d, e);
    }
    // An accent stripe on the back wall and a skirting all round.
    b.setMaterial("trim");
    b.setColor(formats::packRgba(242, 158, 28));
    b.box({0.0f, 2.2f, hz - 0.05f}, {hx, 0.12f, 0.05f});
    b.setColor(grey(0.15f));
    b.box({0.0f, 0.1f, hz - 0.04f}, {hx, 0.1f, 0.04f});
    b.box({-hx + 0.04f, 0.1f, 0.0f}, {0.04f, 0.1f, hz});
    b.box({hx - 0.04f, 0.1f, 0.0f}, {0.04f, 0.1f, hz});
    b.setMaterial("lights");
    b.setColor(grey(1.0f));
    for (float x : {-6.0f, 0.0f, 6.0f}) {
        for (float z : {-4.0f, 0.0f, 4.0f}) {
            b.box({x, h - 0.03f, z}, {1.4f, 0.03f, 0.35f});
        }
    }
    ctx.write("Meshes/garage.rbmesh", b.build());

    MeshBuilder t;
    t.setMaterial("turntable");
    // A low disc, radius 3.2 m, with a bevelled edge; coloured rings and radial marks on top.
    t.latheX({{0.0f, 0.0f},
              {0.0f, 3.2f},
              {0.12f, 3.2f},
              {0.16f, 3.12f},
              {0.16f, 3.0f},
              {0.16f, 2.95f},
              {0.16f, 2.85f},
              {0.16f, 2.8f},
              {0.16f, 1.3f},
              {0.16f, 1.25f},
              {0.16f, 1.15f},
              {0.16f, 1.1f},
              {0.16f, 0.0f}},
             96, rotationZ(90.0f));
    for (uint32_t v = 0; v < t.vertexCount(); ++v) {
        const vec3 p = t.position(v);
        const float r = std::sqrt(p.x * p.x + p.z * p.z);
        const bool top = p.y > 0.15f;
        const bool ring = top && ((r > 2.84f && r < 2.96f) || (r > 1.14f && r < 1.26f));
        t.vertexColor(v) = ring ? formats::packRgba(242, 158, 28) : grey(top ? 0.32f : 0.2f);
    }
    ctx.write("Meshes/turntable.rbmesh", t.build());
}

void writeFigureAndSmallProps(ToolContext& ctx) {
    {
        // Stick figure, 1.8 m tall, feet on the origin, facing +Z.
        MeshBuilder b;
        b.setMaterial("figure");
        b.setColor(formats::packRgba(30, 30, 34));
        b.ellipsoid({0, 1.62f, 0}, vec3(0.13f, 0.15f, 0.13f), 10, 14);
        const float r = 0.045f;
        b.tube({{0, 1.47f, 0}, {0, 0.95f, 0}}, r, 8);
        b.tube({{-0.2f, 1.38f, 0}, {0.2f, 1.38f, 0}}, r, 8);
        b.tube({{-0.2f, 1.38f, 0}, {-0.32f, 1.1f, 0.04f}, {-0.36f, 0.82f, 0.08f}}, r, 8);
        b.tube({{0.2f, 1.38f, 0}, {0.32f, 1.1f, 0.04f}, {0.36f, 0.82f, 0.08f}}, r, 8);
        b.tube({{-0.1f, 0.95f, 0}, {0.1f, 0.95f, 0}}, r, 8);
        b.tube({{-0.1f, 0.95f, 0}, {-0.14f, 0.5f, 0.02f}, {-0.15f, 0.05f, 0}, {-0.15f, 0.03f, 0.14f}}, r, 8);
        b.tube({{0.1f, 0.95f, 0}, {0.14f, 0.5f, 0.02f}, {0.15f, 0.05f, 0}, {0.15f, 0.03f, 0.14f}}, r, 8);
        ctx.write("Meshes/stick_figure.rbmesh", b.build());
        // One limb for animated figures: a rod from the joint at the origin down to -Y one metre.
        MeshBuilder limb;
        limb.setMaterial("figure");
        limb.setColor(formats::packRgba(30, 30, 34));
        limb.tube({{0, 0, 0}, {0, -1, 0}}, r, 8);
        ctx.write("Meshes/stick_limb.rbmesh", limb.build());
    }
    {
        // Compass arrow: points along +Z, red head and white tail, lying in the x/z plane.
        MeshBuilder b;
        b.setMaterial("compass");
        b.setColor(formats::packRgba(220, 40, 35));
        extrudeConvex(b, {{-0.35f, 0.0f}, {0.35f, 0.0f}, {0.0f, 0.8f}}, -0.05f, 0.05f);
        b.setColor(grey(0.95f));
        extrudeConvex(b, {{-0.12f, -0.6f}, {0.12f, -0.6f}, {0.12f, 0.0f}, {-0.12f, 0.0f}}, -0.04f, 0.04f);
        ctx.write("Meshes/compass_arrow.rbmesh", b.build());
    }
    {
        MeshBuilder b;
        b.setMaterial("coin");
        b.setColor(formats::packRgba(240, 190, 50));
        // Standing coin, face towards +Z: a lathe about X turned to Z.
        b.latheX({{-0.04f, 0.0f}, {-0.04f, 0.34f}, {-0.03f, 0.36f}, {0.03f, 0.36f}, {0.04f, 0.34f}, {0.04f, 0.0f}}, 32, rotationY(-90.0f));
        ctx.write("Meshes/coin.rbmesh", b.build());
    }
    {
        MeshBuilder b;
        b.setMaterial("water");
        b.setColor(grey(1.0f));
        b.grid({-1.0f, -1.0f}, {1.0f, 1.0f}, 0.0f, 32, 32, 0.5f);
        ctx.write("Meshes/water_plane.rbmesh", b.build());
    }
}

} // namespace

void writeWorkVehicles(ToolContext& ctx) {
    writeTruck(ctx);
    writeTrailer(ctx);
}

void writeProps(ToolContext& ctx) {
    writeTrees(ctx);
    writeRocks(ctx);
    writeGasStation(ctx);
    writeGate(ctx, false);
    writeGate(ctx, true);
    writeGarage(ctx);
    writeFigureAndSmallProps(ctx);
}

} // namespace rb::tools
