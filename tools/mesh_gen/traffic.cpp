// Traffic cars: a pick-up and a police car (with a light bar and two siren lamps), their wheels
// and sidecars, and the siren lamp disc. The traffic truck is the work truck of props.cpp.
#include <cmath>
#include <string>

#include "engine/formats/mesh_file.h"
#include "engine/formats/vehicle_sidecar.h"
#include "mesh_gen/meshes.h"

namespace rb::tools {

namespace {

using glm::vec3;

// One car's measurements in body space: +Z is forward, y = 0 is the ground and z = 0 lies midway
// between the axles. buildBody and sidecarFor each derive front, rear and half width from these
// fields, so the mesh and the collision box match only while both use the same formulas.
struct TrafficCarDesign {
    const char* name;
    const char* displayName;
    vec3 paint;
    float wheelbase, track, wheelRadius, wheelWidth;
    // frontOverhang is measured from the front axle and the rear end follows from length: the
    // pick-up's front is at 1.5 + 0.9 = 2.4 and its rear at 2.4 - 5.0 = -2.6.
    float length, width, frontOverhang;
    float sillY, beltY, roofY;
    float cabinRear, cabinFront; // z of the cabin's ends
    bool bed;                    // open load bed behind the cab
    bool lightBar;
    float mass;
};

// The values are positional, so a field added to or moved in the struct must be added or moved in
// both entries.
const TrafficCarDesign kCars[] = {
    {"botPickup",
     "Pick-up",
     {0.78f, 0.74f, 0.66f},
     3.0f,
     1.6f,
     0.38f,
     0.26f,
     5.0f,
     1.85f,
     0.9f,
     0.6f,
     1.1f,
     1.78f,
     -0.45f,
     0.95f,
     true,
     false,
     1900.0f},
    {"botPolice",
     "Police",
     {0.92f, 0.93f, 0.95f},
     2.8f,
     1.56f,
     0.36f,
     0.25f,
     4.7f,
     1.8f,
     0.95f,
     0.45f,
     0.98f,
     1.55f,
     -1.55f,
     0.75f,
     false,
     true,
     1600.0f},
};

constexpr float kSpacing = 0.11f;    // edge length on the painted body: fine enough to dent
constexpr float kFarSpacing = 0.45f; // the stand-in seen from afar

// Builds the whole body in one builder, where material and colour hold until they are set again;
// the cabin and the bed walls rely on the paint set for the lower body. The spacing reaches only
// the painted blocks, so bumpers, sacks and plain boxes are the same in the near and the far mesh.
void buildBody(const TrafficCarDesign& s, MeshBuilder& b, float spacing) {
    const float front = s.wheelbase * 0.5f + s.frontOverhang;
    const float rear = front - s.length;
    const float hw = s.width * 0.5f;
    const float clear = s.wheelRadius + 0.08f;
    // Lower body with arches lifted over both axles.
    b.setMaterial("paint");
    b.setColor(grey(1.0f));
    const vec3 lowC(0.0f, 0.5f * (s.sillY + s.beltY), 0.5f * (front + rear));
    const vec3 lowH(hw, 0.5f * (s.beltY - s.sillY), 0.5f * s.length);
    // The callback works on points relative to the block's centre, so it adds lowC to compare them
    // with body heights and takes it off again on return.
    b.roundedBlock(lowC, lowH, 0.1f, spacing, [=](vec3 q) {
        const float z = q.z + lowC.z;
        float y = q.y + lowC.y;
        for (float az : {s.wheelbase * 0.5f, -s.wheelbase * 0.5f}) {
            const float dz = z - az;
            if (std::fabs(dz) < clear) {
                // Height of a circle of radius clear around the axle. On the pick-up it peaks at
                // 0.38 + 0.46 = 0.84 right over the axle; towards the ends of the range it drops
                // below the sill, where nothing needs lifting.
                const float arch = s.wheelRadius + std::sqrt(clear * clear - dz * dz);
                if (arch > s.sillY) {
                    // The side is squeezed up rather than cut: a point on the sill (t = 0) rises
                    // to the arch, while one on the belt (t = 1) stays where it is.
                    const float t = (y - s.sillY) / (s.beltY - s.sillY);
                    y = std::max(y, arch + (s.beltY - arch) * t);
                }
            }
        }
        // The bonnet slopes down to the nose.
        if (q.y > 0 && z > s.cabinFront) y -= 0.12f * (z - s.cabinFront) / (front - s.cabinFront) * (q.y / lowH.y);
        return vec3(q.x, y - lowC.y, q.z);
    });
    // Cabin with glass all round.
    const float bottom = s.beltY - 0.06f;
    const vec3 cabC(0.0f, 0.5f * (bottom + s.roofY), 0.5f * (s.cabinFront + s.cabinRear));
    const vec3 cabH(hw - 0.05f, 0.5f * (s.roofY - bottom), 0.5f * (s.cabinFront - s.cabinRear));
    b.roundedBlock(
        cabC, cabH, 0.08f, spacing,
        [=](vec3 q) {
            // t runs from 0 at the cabin's foot to 1 at the roof. It narrows the roof by a tenth
            // and pulls the windscreen's top edge back by 0.35, on the pick-up from z = 0.95 to
            // 0.6.
            const float t = std::clamp((q.y + cabH.y) / (2 * cabH.y), 0.0f, 1.0f);
            const float z = q.z - t * (q.z > 0 ? 0.35f : 0.15f) * std::fabs(q.z) / cabH.z;
            return vec3(q.x * (1 - 0.1f * t), q.y, z);
        },
        glm::mat4(1.0f),
        [=](vec3 c, vec3 n) -> std::string {
            // Glass lies only in a band between belt and roof, 1.17 to 1.70 on the pick-up. The
            // limits on x and z below keep the corner pillars painted.
            if (c.y < s.beltY + 0.07f || c.y > s.roofY - 0.08f) return {};
            if (std::fabs(n.z) > 0.5f && std::fabs(c.x) < hw - 0.18f) return "glass";
            if (std::fabs(n.x) > 0.6f && c.z < s.cabinFront - 0.2f && c.z > s.cabinRear + 0.12f) return "glass";
            return {};
        });
    if (s.bed) {
        // The bed runs from 5 cm behind the cab to the rear end. Its walls start 4 cm below the
        // belt, so no gap shows where they meet the body.
        const float bedFront = s.cabinRear - 0.05f, bedLen = bedFront - rear, wall = 0.3f;
        for (float side : {-1.0f, 1.0f})
            b.roundedBlock({side * (hw - 0.05f), s.beltY + wall * 0.5f - 0.04f, bedFront - bedLen * 0.5f}, {0.05f, wall * 0.5f, bedLen * 0.5f}, 0.03f,
                           spacing);
        b.roundedBlock({0.0f, s.beltY + wall * 0.5f - 0.04f, rear + 0.05f}, {hw - 0.02f, wall * 0.5f, 0.05f}, 0.03f, spacing);
        b.setMaterial("trim");
        b.setColor(grey(0.2f));
        // The floor's top is 1.5 cm above the belt, otherwise the painted block would hide it.
        b.box({0.0f, s.beltY + 0.005f, bedFront - bedLen * 0.5f}, {hw - 0.12f, 0.01f, bedLen * 0.5f - 0.1f});
        // A few sacks in the bed.
        b.setMaterial("cargo");
        b.setColor(formats::packRgba(150, 120, 80));
        b.roundedBlock({-0.3f, s.beltY + 0.14f, bedFront - 0.6f}, {0.35f, 0.13f, 0.3f}, 0.1f, 0.12f);
        b.roundedBlock({0.35f, s.beltY + 0.14f, bedFront - 0.9f}, {0.3f, 0.13f, 0.35f}, 0.1f, 0.12f);
    }
    if (s.lightBar) {
        // Black doors and bonnet stripe: vertex colours darken the white paint.
        b.setMaterial("trim");
        b.setColor(grey(0.08f));
        for (float side : {-1.0f, 1.0f})
            b.box({side * (hw + 0.005f), 0.5f * (s.sillY + s.beltY) + 0.05f, 0.5f * (s.cabinFront + s.cabinRear)},
                  {0.01f, 0.5f * (s.beltY - s.sillY) - 0.12f, 0.5f * (s.cabinFront - s.cabinRear) - 0.05f});
        // The light bar's base across the roof; the lamps themselves are separate objects.
        b.setColor(grey(0.15f));
        b.box({0.0f, s.roofY + 0.04f, cabC.z}, {hw * 0.6f, 0.04f, 0.14f});
        b.setMaterial("lights");
        b.setColor(formats::packRgba(230, 30, 25));
        // Each lamp spans 0.06 to 0.58 of the half width, which leaves a gap in the middle and
        // stays on the base. The tops are 0.11 + 0.05 = 0.16 above the roof, the same figure
        // sidecarFor adds to the collision box, so change both together.
        b.box({-hw * 0.32f, s.roofY + 0.11f, cabC.z}, {hw * 0.26f, 0.05f, 0.11f});
        b.setColor(formats::packRgba(30, 70, 240));
        b.box({hw * 0.32f, s.roofY + 0.11f, cabC.z}, {hw * 0.26f, 0.05f, 0.11f});
    }
    // Bumpers, grille, chassis.
    b.setMaterial("trim");
    // The lightBar flag also picks the bumper shade: dark on the police car, light grey on the
    // pick-up.
    b.setColor(grey(s.lightBar ? 0.12f : 0.55f));
    b.roundedBlock({0.0f, s.sillY + 0.08f, front + 0.05f}, {hw + 0.03f, 0.1f, 0.09f}, 0.05f, 0.12f);
    b.roundedBlock({0.0f, s.sillY + 0.08f, rear - 0.04f}, {hw + 0.02f, 0.1f, 0.08f}, 0.05f, 0.12f);
    b.setColor(grey(0.1f));
    b.box({0.0f, 0.5f * (s.beltY + s.sillY) - 0.02f, front + 0.005f}, {hw * 0.5f, 0.12f, 0.02f});
    // Narrow enough to pass between the wheels: on the pick-up it ends at x = 0.575, while the
    // tyres begin at 0.8 - 0.13 = 0.67.
    b.box({0.0f, s.wheelRadius * 0.9f, 0.5f * (front + rear)}, {hw - 0.35f, 0.12f, 0.5f * s.length - 0.4f});
    for (float az : {s.wheelbase * 0.5f, -s.wheelbase * 0.5f})
        b.cylinder({-0.5f * s.track + 0.1f, s.wheelRadius, az}, {0.5f * s.track - 0.1f, s.wheelRadius, az}, 0.05f, 8);
    // Head and tail lamps.
    b.setMaterial("lights");
    for (float side : {-1.0f, 1.0f}) {
        b.setColor(formats::packRgba(255, 250, 225));
        b.box({side * (hw - 0.25f), s.beltY - 0.2f, front + 0.01f}, {0.16f, 0.06f, 0.03f});
        b.setColor(formats::packRgba(210, 20, 15));
        b.box({side * (hw - 0.12f), s.beltY - 0.15f, rear - 0.01f}, {0.08f, 0.1f, 0.03f});
    }
}

// Describes the car for use with the meshes. The paths set here are also the ones writeTrafficCars
// writes to, so the names cannot drift apart.
formats::VehicleSidecar sidecarFor(const TrafficCarDesign& s) {
    formats::VehicleSidecar car;
    const float front = s.wheelbase * 0.5f + s.frontOverhang, rear = front - s.length, hw = s.width * 0.5f;
    car.name = s.name;
    car.displayName = s.displayName;
    car.bodyMesh = std::string("Meshes/") + s.name + ".rbmesh";
    car.wheelMesh = std::string("Meshes/") + s.name + "_wheel.rbmesh";
    car.paintTexture = "Textures/car_paint.png";
    car.paintColor = s.paint;
    car.wheelRadius = s.wheelRadius;
    car.wheelWidth = s.wheelWidth;
    // Wheel centres sit one radius up, so the tyres just touch y = 0. Left is negative x.
    const float wx = 0.5f * s.track, wz = 0.5f * s.wheelbase, wy = s.wheelRadius;
    // Four-wheel drive (the landscape is dirt), front-wheel steering.
    car.wheels = {
        {"FL", {-wx, wy, wz}, true, true}, {"FR", {wx, wy, wz}, true, true}, {"RL", {-wx, wy, -wz}, false, true}, {"RR", {wx, wy, -wz}, false, true}};
    // The box starts 5 cm below the sill, not at the ground, leaving the height beneath it to the
    // wheels. For the police car it runs from 0.40 to 1.55 + 0.16 = 1.71.
    const float bottom = s.sillY - 0.05f, top = s.roofY + (s.lightBar ? 0.16f : 0.0f);
    car.collisionCentre = {0.0f, 0.5f * (bottom + top), 0.5f * (front + rear)};
    car.collisionSize = {s.width, top - bottom, s.length};
    car.centreOfMass = {0.0f, s.sillY + 0.1f, 0.5f * (front + rear) + 0.2f};
    car.mass = s.mass;
    car.suspensionTravel = 0.22f;
    // The driver's eye is left of the middle, just under half way up the windows and 0.5 behind
    // the cabin's front; its target dips 0.1 per metre, about 6 degrees.
    const vec3 eye(-hw * 0.36f, s.beltY + 0.45f * (s.roofY - s.beltY), s.cabinFront - 0.5f);
    car.anchors["Main_Camera_OnBoard"] = {eye, lookEuler(eye, eye + vec3(0.0f, -0.1f, 1.0f))};
    const vec3 wheelCam(-hw - 1.0f, wy + 0.55f, -wz + 1.7f);
    car.anchors["Main_Camera_WheelRL"] = {wheelCam, lookEuler(wheelCam, vec3(-wx, wy, -wz))};
    const vec3 lowCam(hw + 0.45f, 0.32f, front + 0.25f);
    car.anchors["Main_Camera_Bottom_Right"] = {lowCam, lookEuler(lowCam, vec3(hw * 0.6f, 0.7f, rear))};
    car.fireEmitter = {0.0f, s.beltY, front - 0.6f};
    car.smokeEmitter = {0.0f, s.beltY + 0.1f, front - 0.8f};
    return car;
}

// A round lamp facing +Z with a soft rim: the siren lamp turns it towards the camera.
formats::MeshData sirenLamp() {
    MeshBuilder b;
    b.setMaterial("siren");
    b.setColor(grey(1.0f));
    constexpr int kSegments = 16;
    // A face each way, each with its own normals, so it shows from behind too.
    for (float side : {1.0f, -1.0f}) {
        const uint32_t centre = b.vertex({0, 0, 0}, {0, 0, side}, {0.5f, 0.5f});
        std::vector<uint32_t> rim;
        for (int i = 0; i < kSegments; ++i) {
            const float a = 6.2831853f * float(i) / kSegments;
            // The texture coordinates follow the rim, so the disc takes the largest circle that
            // fits in the image: angle 0 maps to (1, 0.5).
            rim.push_back(
                b.vertex({std::cos(a) * 0.5f, std::sin(a) * 0.5f, 0}, {0, 0, side}, {0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a)}));
        }
        for (int i = 0; i < kSegments; ++i) {
            // The modulo closes the fan: the last segment, 15, joins back to rim vertex 0.
            const uint32_t a = rim[size_t(i)], c = rim[size_t((i + 1) % kSegments)];
            // The back face swaps two corners so that its winding agrees with its reversed normal.
            if (side > 0) b.triangle(centre, a, c);
            else b.triangle(centre, c, a);
        }
    }
    return b.build();
}

} // namespace

// Writes each car's near and far body, its wheel at three levels of detail and its sidecar, then
// the shared lamp and the truck's far wheels.
void writeTrafficCars(ToolContext& ctx) {
    for (const TrafficCarDesign& s : kCars) {
        const formats::VehicleSidecar car = sidecarFor(s);
        MeshBuilder body, far;
        buildBody(s, body, kSpacing);
        buildBody(s, far, kFarSpacing);
        ctx.write(car.bodyMesh, body.build());
        ctx.write(std::string("Meshes/") + s.name + "_lod1.rbmesh", far.build());
        ctx.write(car.wheelMesh, buildWheel(s.wheelRadius, s.wheelWidth, grey(0.7f), 5).build());
        // Level 0 is the wheel written above under the sidecar's own path; only the coarser ones
        // carry a suffix.
        for (int lod = 1; lod <= 2; ++lod) {
            ctx.write(std::string("Meshes/") + s.name + "_wheel_lod" + std::to_string(lod) + ".rbmesh",
                      buildWheel(s.wheelRadius, s.wheelWidth, grey(0.7f), 5, lod).build());
        }
        ctx.check(formats::saveVehicleSidecar(ctx.path(std::string("Meshes/") + s.name + ".json"), car));
    }
    ctx.write("Meshes/siren_lamp.rbmesh", sirenLamp());
    // A plain far-away wheel for the traffic truck (the work truck's own wheel has none).
    for (int lod = 1; lod <= 2; ++lod) {
        ctx.write("Meshes/botTruck_wheel_lod" + std::to_string(lod) + ".rbmesh", buildWheel(0.5f, 0.34f, grey(0.3f), 5, lod).build());
    }
}

} // namespace rb::tools
