// The five player jeeps: bodies shaped from evenly tessellated rounded blocks (so dents show),
// per-jeep wheels, and the sidecar JSON that places wheels, cameras, emitters and the collision box.
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <tuple>

#include <glm/common.hpp>
#include <glm/geometric.hpp>

#include "engine/formats/mesh_file.h"
#include "engine/formats/vehicle_sidecar.h"
#include "mesh_gen/jeep_damage.h"
#include "mesh_gen/meshes.h"
#include "toolkit/noise.h"

namespace rb::tools {

namespace {

using glm::vec2;
using glm::vec3;

struct JeepDesign {
    const char* displayName;
    vec3 paint;
    float wheelbase, track, wheelRadius, wheelWidth;
    float length, width;         // body
    float frontOverhang;         // body front beyond the front axle
    float sillY, beltY, roofY;   // bottom of the body, top of the lower body, roof
    float cabinRear, cabinFront; // z of the cabin's ends at the belt line
    float rakeFront, rakeRear;   // how far the cabin's top edges are set in
    float cabinTaper;            // cabin top width as a share of its bottom
    float bodyRound, cabinRound;
    float hoodDrop; // the bonnet falls away towards the front
    bool pickupBed, fourDoor, spare, roofRack, bullBar, snorkel, twoTone;
    vec3 rim;
    int spokes;
    float mass;
};

const JeepDesign kJeeps[5] = {
    // Short-wheelbase two-door, compact and rounded-square.
    {"Scout", {0.36f, 0.45f, 0.2f},
     2.3f,    1.5f,
     0.37f,   0.27f,
     3.7f,    1.72f,
     0.72f,   0.58f,
     1.08f,   1.8f,
     -1.72f,  0.28f,
     0.36f,   0.06f,
     0.93f,   0.12f,
     0.1f,    0.06f,
     false,   false,
     true,    false,
     false,   false,
     false,   {0.12f, 0.12f, 0.13f},
     6,       1350.0f},
    // Long four-door wagon with a roof rack and darker sills.
    {"Ranger", {0.1f, 0.2f, 0.46f},
     2.9f,     1.62f,
     0.4f,     0.28f,
     4.75f,    1.9f,
     0.85f,    0.62f,
     1.16f,    1.92f,
     -2.25f,   0.55f,
     0.45f,    0.1f,
     0.9f,     0.1f,
     0.1f,     0.08f,
     false,    true,
     false,    true,
     false,    false,
     true,     {0.78f, 0.8f, 0.82f},
     5,        2000.0f},
    // Pickup: short cab, open bed, bull bar.
    {"Hauler", {0.62f, 0.08f, 0.06f},
     3.1f,     1.66f,
     0.41f,    0.29f,
     5.1f,     1.92f,
     0.95f,    0.64f,
     1.16f,    1.92f,
     -0.55f,   0.95f,
     0.5f,     0.08f,
     0.9f,     0.09f,
     0.09f,    0.1f,
     true,     false,
     false,    false,
     true,     false,
     false,    {0.85f, 0.85f, 0.85f},
     8,        2100.0f},
    // Boxy expedition truck: upright glass, sharp corners, snorkel, spare and rack.
    {"Brick", {0.56f, 0.49f, 0.31f},
     2.6f,    1.72f,
     0.45f,   0.32f,
     4.3f,    2.0f,
     0.82f,   0.74f,
     1.32f,   2.18f,
     -1.95f,  0.32f,
     0.12f,   0.03f,
     0.97f,   0.04f,
     0.04f,   0.0f,
     false,   true,
     true,    true,
     false,   true,
     true,    {0.2f, 0.2f, 0.18f},
     5,       2400.0f},
    // Round bubble buggy on big tyres.
    {"Bubble", {0.88f, 0.4f, 0.05f},
     2.4f,     1.72f,
     0.47f,    0.37f,
     3.6f,     1.86f,
     0.78f,    0.7f,
     1.22f,    1.86f,
     -1.25f,   0.25f,
     0.58f,    0.45f,
     0.8f,     0.24f,
     0.36f,    0.14f,
     false,    false,
     false,    false,
     false,    false,
     false,    {0.95f, 0.95f, 0.95f},
     4,        1250.0f},
};

constexpr float kSpacing = 0.085f;   // target edge length on the painted body, metres
constexpr float kFarSpacing = 0.35f; // the same on the far-away body

// Height of the wheel-arch opening at z: the body's underside is lifted above each wheel.
float archAt(const JeepDesign& s, float z) {
    const float clear = s.wheelRadius + 0.09f;
    float y = -1e9f;
    for (float az : {s.wheelbase * 0.5f, -s.wheelbase * 0.5f}) {
        const float dz = z - az;
        if (std::fabs(dz) < clear) {
            y = std::max(y, s.wheelRadius + std::sqrt(clear * clear - dz * dz));
        }
    }
    return y;
}

// Bumpers, mirrors and the spare wheel go into `loose`: they bend and shift on their own in a crash.
void buildBody(const JeepDesign& s, MeshBuilder& b, LooseParts& loose, float spacing = kSpacing) {
    const float front = s.wheelbase * 0.5f + s.frontOverhang;
    const float rear = front - s.length;
    const float zc = 0.5f * (front + rear);
    const float hw = s.width * 0.5f;

    // Lower body: sills to belt line, bonnet sloping down, arches cut over the wheels.
    b.setMaterial("paint");
    uint32_t bodyFirst = 0, bodyEnd = 0;
    {
        const vec3 centre(0.0f, 0.5f * (s.sillY + s.beltY), zc);
        const vec3 half(hw, 0.5f * (s.beltY - s.sillY), 0.5f * s.length);
        auto shape = [=](vec3 q) {
            const float z = q.z + zc;
            float y = q.y + centre.y;
            // Wheel arches: the column between the arch and the belt line is squashed evenly,
            // so the underside rises into a tunnel over each wheel without bunching vertices.
            const float arch = archAt(s, z);
            if (arch > s.sillY) {
                const float t = (y - s.sillY) / (s.beltY - s.sillY);
                y = arch + (s.beltY - arch) * t;
            }
            // Bonnet falls away ahead of the cabin.
            if (q.y > 0.0f && z > s.cabinFront) {
                y -= s.hoodDrop * smoothstep(s.cabinFront, front, z) * (q.y / half.y);
            }
            // The nose narrows slightly.
            const float x = q.x * (1.0f - 0.04f * smoothstep(front - 0.6f, front, z));
            return vec3(x, y - centre.y, z - zc);
        };
        bodyFirst = uint32_t(b.vertexCount());
        b.roundedBlock(centre, half, s.bodyRound, spacing, shape);
        bodyEnd = uint32_t(b.vertexCount());
    }
    // Where the lower body's nose (or tail) surface is at (x, y): lamps and grille sit on it.
    auto surfaceZ = [&](float x, float y, bool frontSide) {
        float best = frontSide ? -1e9f : 1e9f;
        for (uint32_t v = bodyFirst; v < bodyEnd; ++v) {
            const vec3 p = b.position(v);
            if (std::fabs(p.x - x) < 0.07f && std::fabs(p.y - y) < 0.07f) {
                best = frontSide ? std::max(best, p.z) : std::min(best, p.z);
            }
        }
        return std::fabs(best) > 1e8f ? (frontSide ? front : rear) : best;
    };
    // Cabin (or the pickup's cab), with windows taken from its faces.
    {
        const float bottom = s.beltY - 0.08f;
        const vec3 centre(0.0f, 0.5f * (bottom + s.roofY), 0.5f * (s.cabinFront + s.cabinRear));
        const vec3 half(hw - 0.03f, 0.5f * (s.roofY - bottom), 0.5f * (s.cabinFront - s.cabinRear));
        auto shape = [=](vec3 q) {
            const float t = std::clamp((q.y + half.y) / (2.0f * half.y), 0.0f, 1.0f);
            const float x = q.x * (1.0f + (s.cabinTaper - 1.0f) * t);
            const float fz = std::max(0.0f, q.z / half.z), rz = std::max(0.0f, -q.z / half.z);
            const float z = q.z - t * (s.rakeFront * fz - s.rakeRear * rz);
            return vec3(x, q.y, z);
        };
        const float winLo = s.beltY + 0.06f, winHi = s.roofY - 0.09f;
        const float midZ = centre.z;
        auto classify = [=](vec3 c, vec3 n) -> std::string {
            if (c.y < winLo || c.y > winHi) {
                return {};
            }
            const float t = std::clamp((c.y - bottom) / (2.0f * half.y), 0.0f, 1.0f);
            const float halfWidthHere = half.x * (1.0f + (s.cabinTaper - 1.0f) * t);
            if (std::fabs(n.z) > 0.55f && std::fabs(c.x) < halfWidthHere - 0.1f) {
                return "glass"; // windscreen and rear window
            }
            const float zFront = s.cabinFront - t * s.rakeFront, zRear = s.cabinRear + t * s.rakeRear;
            if (std::fabs(n.x) > 0.6f && c.z < zFront - 0.14f && c.z > zRear + 0.12f) {
                if (s.fourDoor && std::fabs(c.z - (midZ + 0.1f)) < 0.06f) {
                    return {}; // centre pillar
                }
                if (!s.fourDoor && !s.pickupBed && std::fabs(c.z - (zRear + 0.55f)) < 0.05f) {
                    return {}; // pillar between door glass and rear side window
                }
                return "glass";
            }
            return {};
        };
        b.roundedBlock(centre, half, s.cabinRound, spacing, shape, glm::mat4(1.0f), classify);
    }
    if (s.pickupBed) {
        // Bed sides and tailgate standing on the belt line behind the cab.
        const float bedFront = s.cabinRear - 0.05f, bedLen = bedFront - rear;
        const float wallH = 0.28f;
        for (float side : {-1.0f, 1.0f}) {
            b.roundedBlock({side * (hw - 0.05f), s.beltY + wallH * 0.5f - 0.04f, bedFront - bedLen * 0.5f}, {0.05f, wallH * 0.5f, bedLen * 0.5f},
                           0.03f, spacing);
        }
        b.roundedBlock({0.0f, s.beltY + wallH * 0.5f - 0.04f, rear + 0.05f}, {hw - 0.02f, wallH * 0.5f, 0.05f}, 0.03f, spacing);
        b.setMaterial("trim");
        b.setColor(grey(0.18f));
        b.box({0.0f, s.beltY + 0.005f, bedFront - bedLen * 0.5f}, {hw - 0.12f, 0.01f, bedLen * 0.5f - 0.1f});
    }

    // Trim: bumpers, grille, flares, chassis, mirrors.
    b.setMaterial("trim");
    b.setColor(grey(0.16f));
    const float bumperY = s.sillY + 0.05f;
    for (auto [name, z, half] : {std::tuple{"BumperFront", front + 0.06f, vec3(hw + 0.04f, 0.11f, 0.1f)},
                                 std::tuple{"BumperRear", rear - 0.05f, vec3(hw + 0.02f, 0.1f, 0.09f)}}) {
        MeshBuilder& part = loose.add(name, {0.0f, bumperY, z});
        part.setMaterial("trim");
        part.setColor(grey(0.16f));
        part.roundedBlock({0.0f, bumperY, z}, half, 0.05f, 0.12f);
    }
    {
        const float gTop = s.beltY - s.hoodDrop - 0.08f, gBot = s.sillY + 0.22f;
        const float gz = surfaceZ(0.0f, 0.5f * (gTop + gBot), true);
        b.box({0.0f, 0.5f * (gTop + gBot), gz - 0.01f}, {hw * 0.45f, 0.5f * (gTop - gBot), 0.03f});
        b.setColor(grey(0.5f));
        for (int i = -3; i <= 3; ++i) {
            b.box({float(i) * hw * 0.12f, 0.5f * (gTop + gBot), gz + 0.025f}, {0.015f, 0.5f * (gTop - gBot) - 0.03f, 0.015f});
        }
        b.setColor(grey(0.16f));
    }
    for (float side : {-1.0f, 1.0f}) {
        for (float az : {s.wheelbase * 0.5f, -s.wheelbase * 0.5f}) {
            std::vector<vec3> flare;
            const float clear = s.wheelRadius + 0.1f;
            for (int k = 0; k <= 12; ++k) {
                const float a = 3.14159265f * float(k) / 12.0f;
                flare.push_back({side * (hw + 0.03f), s.wheelRadius + std::sin(a) * clear, az + std::cos(a) * clear});
            }
            b.tube(flare, 0.05f, 8);
        }
        // Mirror on an arm at the front of the cabin.
        const vec3 m(side * (hw + 0.13f), s.beltY + 0.18f, s.cabinFront - 0.12f);
        const vec3 mount(side * (hw - 0.02f), s.beltY + 0.1f, s.cabinFront - 0.12f);
        MeshBuilder& mirror = loose.add(side < 0 ? "MirrorL" : "MirrorR", mount);
        mirror.setMaterial("trim");
        mirror.setColor(grey(0.16f));
        mirror.box(m, {0.05f, 0.08f, 0.03f});
        mirror.cylinder(m - vec3(side * 0.05f, 0, 0), mount, 0.015f, 6);
        // Side step between the wheels.
        b.box({side * (hw + 0.02f), s.sillY + 0.02f, 0.0f}, {0.09f, 0.025f, s.wheelbase * 0.5f - s.wheelRadius - 0.18f});
    }
    // Chassis rails and axles, seen between the wheels.
    b.setColor(grey(0.1f));
    b.box({0.0f, 0.5f * (s.wheelRadius * 0.7f + s.sillY + 0.04f), 0.5f * (front + rear)},
          {hw - 0.32f, 0.5f * (s.sillY + 0.04f - s.wheelRadius * 0.7f), 0.5f * s.length - 0.25f});
    for (float az : {s.wheelbase * 0.5f, -s.wheelbase * 0.5f}) {
        b.cylinder({-0.5f * s.track + 0.1f, s.wheelRadius, az}, {0.5f * s.track - 0.1f, s.wheelRadius, az}, 0.06f, 10);
    }

    // Lights: round headlamps, red tail lamps, amber indicators.
    b.setMaterial("lights");
    const float lampY = std::max(s.beltY - s.hoodDrop - 0.16f, bumperY + 0.22f);
    for (float side : {-1.0f, 1.0f}) {
        const float lampX = side * hw * (0.68f - 0.3f * s.bodyRound);
        const float lampZ = surfaceZ(lampX, lampY, true);
        b.setColor(formats::packRgba(255, 250, 225));
        b.cylinder({lampX, lampY, lampZ - 0.06f}, {lampX, lampY, lampZ + 0.03f}, 0.095f, 18);
        const float blinkX = side * (hw - 0.1f - 0.3f * s.bodyRound);
        b.setColor(formats::packRgba(255, 150, 20));
        b.box({blinkX, bumperY + 0.14f, surfaceZ(blinkX, bumperY + 0.14f, true) + 0.005f}, {0.05f, 0.03f, 0.02f});
        const float tailX = side * (hw - 0.1f - 0.3f * s.bodyRound);
        b.setColor(formats::packRgba(210, 20, 15));
        b.box({tailX, s.beltY - 0.2f, surfaceZ(tailX, s.beltY - 0.2f, false) - 0.005f}, {0.07f, 0.11f, 0.02f});
    }

    // Accessories.
    b.setMaterial("trim");
    b.setColor(grey(0.2f));
    if (s.bullBar) {
        const float y0 = s.sillY, y1 = s.beltY - s.hoodDrop + 0.05f, z = front + 0.22f;
        b.tube({{-hw * 0.7f, y0, z - 0.12f}, {-hw * 0.7f, y1, z}, {hw * 0.7f, y1, z}, {hw * 0.7f, y0, z - 0.12f}}, 0.035f, 8);
        b.tube({{-hw * 0.35f, y0 + 0.05f, z}, {-hw * 0.35f, y1, z}}, 0.03f, 8);
        b.tube({{hw * 0.35f, y0 + 0.05f, z}, {hw * 0.35f, y1, z}}, 0.03f, 8);
    }
    if (s.roofRack) {
        const float y = s.roofY + 0.08f;
        const float zf = s.cabinFront - s.rakeFront - 0.1f, zr = s.cabinRear + s.rakeRear + 0.1f;
        const float x = (hw - 0.03f) * s.cabinTaper - 0.08f;
        b.tube({{-x, y, zr}, {-x, y, zf}, {x, y, zf}, {x, y, zr}, {-x, y, zr}}, 0.025f, 6);
        for (int i = 1; i < 5; ++i) {
            const float z = zr + (zf - zr) * float(i) / 5.0f;
            b.cylinder({-x, y, z}, {x, y, z}, 0.02f, 6);
        }
        for (float sx : {-1.0f, 1.0f}) {
            for (float z : {zr, zf}) {
                b.cylinder({sx * x, s.roofY - 0.02f, z}, {sx * x, y, z}, 0.02f, 6);
            }
        }
    }
    if (s.snorkel) {
        const float x = hw + 0.06f;
        b.tube({{x, s.beltY - 0.25f, s.cabinFront + 0.35f},
                {x, s.beltY + 0.05f, s.cabinFront + 0.05f},
                {x - 0.02f, s.roofY + 0.12f, s.cabinFront - s.rakeFront}},
               0.055f, 10);
        b.box({x - 0.02f, s.roofY + 0.16f, s.cabinFront - s.rakeFront + 0.06f}, {0.07f, 0.05f, 0.09f});
    }
    if (s.spare) {
        MeshBuilder spare = buildWheel(s.wheelRadius, s.wheelWidth * 0.9f, colorOf(s.rim), s.spokes);
        // Axle along Z, outer face towards the back.
        const vec3 hub(0.0f, s.beltY + 0.02f, rear - 0.05f - s.wheelWidth * 0.45f);
        loose.add("SpareWheel", hub).append(spare, translation(hub) * rotationY(90.0f));
    }
}

formats::VehicleSidecar sidecarFor(int index, const JeepDesign& s) {
    formats::VehicleSidecar car;
    const std::string name = "carJeep" + std::to_string(index + 1);
    const float front = s.wheelbase * 0.5f + s.frontOverhang;
    const float rear = front - s.length;
    const float hw = s.width * 0.5f;
    car.name = name;
    car.displayName = s.displayName;
    car.bodyMesh = "Meshes/" + name + ".rbmesh";
    car.wheelMesh = "Meshes/" + name + "_wheel.rbmesh";
    car.paintTexture = "Textures/car_paint.png";
    car.paintColor = s.paint;
    car.wheelRadius = s.wheelRadius;
    car.wheelWidth = s.wheelWidth;
    const float wx = 0.5f * s.track, wz = 0.5f * s.wheelbase, wy = s.wheelRadius;
    car.wheels = {
        {"FL", {-wx, wy, wz}, true, true}, {"FR", {wx, wy, wz}, true, true}, {"RL", {-wx, wy, -wz}, false, true}, {"RR", {wx, wy, -wz}, false, true}};
    const float bottom = s.sillY - 0.05f, top = s.roofY + (s.roofRack ? 0.1f : 0.0f);
    car.collisionCentre = {0.0f, 0.5f * (bottom + top), 0.5f * (front + rear)};
    car.collisionSize = {s.width, top - bottom, s.length};
    car.centreOfMass = {0.0f, s.sillY + 0.2f, 0.5f * (front + rear) + 0.15f};
    car.mass = s.mass;
    car.suspensionTravel = 0.22f + 0.1f * (s.wheelRadius - 0.37f) / 0.1f;
    // Driver sits on the left.
    const vec3 eye(-hw * 0.36f, s.beltY + 0.42f * (s.roofY - s.beltY) + 0.06f, s.cabinFront - 0.55f);
    car.anchors["Main_Camera_OnBoard"] = {eye, lookEuler(eye, eye + vec3(0.0f, -0.12f, 1.0f))};
    const vec3 rl(-wx, wy, -wz);
    const vec3 wheelCam(-hw - 1.0f, wy + 0.55f, -wz + 1.7f);
    car.anchors["Main_Camera_WheelRL"] = {wheelCam, lookEuler(wheelCam, rl)};
    const vec3 lowCam(hw + 0.45f, 0.32f, front + 0.25f);
    car.anchors["Main_Camera_Bottom_Right"] = {lowCam, lookEuler(lowCam, vec3(hw * 0.6f, 0.7f, rear))};
    car.fireEmitter = {0.0f, s.beltY - s.hoodDrop * 0.5f, front - 0.55f};
    car.smokeEmitter = {0.0f, s.beltY - s.hoodDrop * 0.5f + 0.1f, front - 0.75f};
    return car;
}

// The lower body's top under the cabin and the cabin's floor inside the lower body are never seen:
// their triangles go (their vertices stay, for dents).
void dropHiddenFaces(const JeepDesign& s, formats::MeshData& mesh) {
    const float inset = s.cabinRound + 0.05f;
    const float halfX = s.width * 0.5f - 0.03f - inset;
    const float zLo = s.cabinRear + inset, zHi = s.cabinFront - inset;
    auto under = [&](const vec3& p) { return std::fabs(p.x) < halfX && p.z > zLo && p.z < zHi; };
    std::vector<uint32_t> kept;
    kept.reserve(mesh.indices.size());
    for (formats::SubMesh& sm : mesh.subMeshes) {
        const uint32_t first = uint32_t(kept.size());
        for (uint32_t k = sm.firstIndex; k + 2 < sm.firstIndex + sm.indexCount; k += 3) {
            const uint32_t i0 = mesh.indices[k], i1 = mesh.indices[k + 1], i2 = mesh.indices[k + 2];
            const vec3 a = mesh.positions[i0], b = mesh.positions[i1], c = mesh.positions[i2];
            bool hidden = false;
            if (sm.material == "paint" && under(a) && under(b) && under(c)) {
                const vec3 n = glm::normalize(glm::cross(b - a, c - a));
                const float lowest = std::min({a.y, b.y, c.y});
                const float highest = std::max({a.y, b.y, c.y});
                hidden = (n.y > 0.95f && lowest > s.beltY - 0.01f && highest < s.beltY + 0.01f) || (n.y < -0.95f && highest < s.beltY - 0.02f);
            }
            if (!hidden) {
                kept.insert(kept.end(), {i0, i1, i2});
            }
        }
        sm.firstIndex = first;
        sm.indexCount = uint32_t(kept.size()) - first;
    }
    mesh.indices = std::move(kept);
}

// Darker paint below the waist: vertex colours multiply the paint material's colour.
void darkenBelowWaist(const JeepDesign& s, formats::MeshData& mesh) {
    const float waist = s.sillY + 0.42f * (s.beltY - s.sillY);
    for (const formats::SubMesh& sm : mesh.subMeshes) {
        if (sm.material != "paint") {
            continue;
        }
        for (uint32_t k = sm.firstIndex; k < sm.firstIndex + sm.indexCount; ++k) {
            const uint32_t v = mesh.indices[k];
            if (mesh.positions[v].y < waist) {
                mesh.colors[v] = grey(0.55f);
            }
        }
    }
}

} // namespace

void writeJeeps(ToolContext& ctx) {
    for (int i = 0; i < 5; ++i) {
        const JeepDesign& s = kJeeps[i];
        formats::VehicleSidecar car = sidecarFor(i, s);
        MeshBuilder body;
        LooseParts loose;
        buildBody(s, body, loose);
        formats::MeshData mesh = body.build();
        dropHiddenFaces(s, mesh);
        if (s.twoTone) {
            darkenBelowWaist(s, mesh);
        }
        ctx.write(car.bodyMesh, mesh);
        writeJeepDamage(ctx, car, loose, mesh.vertexCount());
        // The far-away body (and the shadow's caster): the same parts on a coarse grid, its
        // submeshes in the body's order so the body's materials fit it.
        MeshBuilder farBody;
        LooseParts farLoose;
        buildBody(s, farBody, farLoose, kFarSpacing);
        formats::MeshData far = farBody.build();
        dropHiddenFaces(s, far);
        if (far.subMeshes.size() != mesh.subMeshes.size()) {
            throw std::runtime_error(car.name + ": the far body's parts differ from the body's");
        }
        for (size_t k = 0; k < far.subMeshes.size(); ++k) {
            if (far.subMeshes[k].material != mesh.subMeshes[k].material) {
                throw std::runtime_error(car.name + ": the far body's parts differ from the body's");
            }
        }
        if (s.twoTone) {
            darkenBelowWaist(s, far);
        }
        ctx.write("Meshes/" + car.name + "_lod1.rbmesh", far);
        // The spare wheel's stand-ins, placed as the loose part places its wheel.
        for (const LoosePart& part : loose.parts) {
            if (part.name != "SpareWheel") {
                continue;
            }
            for (int lod = 1; lod <= 2; ++lod) {
                MeshBuilder spare;
                spare.append(buildWheel(s.wheelRadius, s.wheelWidth * 0.9f, colorOf(s.rim), s.spokes, lod), rotationY(90.0f));
                ctx.write("Meshes/" + car.name + "_SpareWheel_lod" + std::to_string(lod) + ".rbmesh", spare.build());
            }
        }
        ctx.write(car.wheelMesh, buildWheel(s.wheelRadius, s.wheelWidth, colorOf(s.rim), s.spokes).build());
        // The far-away stand-ins, beside the wheel: <wheel>_lod1.rbmesh, then _lod2 for a few pixels.
        for (int lod = 1; lod <= 2; ++lod) {
            ctx.write("Meshes/" + car.name + "_wheel_lod" + std::to_string(lod) + ".rbmesh",
                      buildWheel(s.wheelRadius, s.wheelWidth, colorOf(s.rim), s.spokes, lod).build());
        }
        ctx.check(formats::saveVehicleSidecar(ctx.path("Meshes/" + car.name + ".json"), car));
    }
}

} // namespace rb::tools
