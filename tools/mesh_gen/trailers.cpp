// The towable trailers of the landscape: an open flatbed that carries crates and a water tank
// trailer, each on one axle with a support leg behind the coupling head, and their sidecars.
// Trailer body space: +Z towards the coupling, origin on the ground under the axle.
#include <cmath>
#include <string>

#include "engine/formats/vehicle_sidecar.h"
#include "mesh_gen/meshes.h"

namespace rb::tools {

namespace {

using glm::vec3;

// Drawbar A-frame from the front corners of the chassis to the coupling head.
void drawbar(MeshBuilder& b, float halfWidth, float y, float frontZ, vec3 hitch) {
    // The helpers here set their own material and colour and leave them set, so a caller must
    // choose again before drawing more parts.
    b.setMaterial("trim");
    b.setColor(grey(0.15f));
    // One tube bent at its middle point makes both arms. The bend lies 0.15 behind the hitch,
    // inside the coupling cylinder, which starts 0.2 behind it and so covers the joint.
    b.tube({{-halfWidth, y, frontZ}, hitch - vec3(0, 0, 0.15f), {halfWidth, y, frontZ}}, 0.04f, 8);
    // The coupling head: a cup that sits over the tow ball.
    b.cylinder(hitch - vec3(0, 0, 0.2f), hitch + vec3(0, 0, 0.02f), 0.05f, 10);
    b.ellipsoid(hitch + vec3(0, 0.02f, 0.0f), {0.07f, 0.06f, 0.08f}, 6, 10);
}

// Bends a tube over each wheel as a half circle around the axle, then adds the axle itself. x is
// half the track, which puts the arc over the middle of the tyre.
void fenders(MeshBuilder& b, float x, float r) {
    b.setMaterial("trim");
    b.setColor(grey(0.2f));
    for (float side : {-1.0f, 1.0f}) {
        std::vector<vec3> arc;
        for (int k = 0; k <= 10; ++k) {
            const float a = 3.14159265f * float(k) / 10.0f;
            // Eleven points run from front to back at 8 cm beyond the tyre. With r = 0.33 the arc
            // starts at y = 0.33, z = 0.41 and its top is at 0.33 + 0.41 = 0.74.
            arc.push_back({side * x, r + std::sin(a) * (r + 0.08f), std::cos(a) * (r + 0.08f)});
        }
        b.tube(arc, 0.045f, 6);
    }
    b.cylinder({-x, r, 0.0f}, {x, r, 0.0f}, 0.04f, 8); // axle
}

void tailLamps(MeshBuilder& b, float x, float y, float z) {
    b.setMaterial("lights");
    b.setColor(formats::packRgba(210, 20, 15));
    for (float side : {-1.0f, 1.0f}) {
        b.box({side * x, y, z}, {0.08f, 0.04f, 0.02f});
    }
}

// Fills in what both trailers have in common. boxSize holds full extents, unlike the half extents
// the mesh builder's blocks take. The paint colour is not set here, so each caller adds it before
// saving.
formats::VehicleSidecar sidecar(const std::string& name, const char* display, float r, float width, float track, vec3 hitch, vec3 legTop, vec3 cargo,
                                vec3 boxCentre, vec3 boxSize, float mass) {
    formats::VehicleSidecar car;
    car.name = name;
    car.displayName = display;
    car.bodyMesh = "Meshes/" + name + ".rbmesh";
    car.wheelMesh = "Meshes/" + name + "_wheel.rbmesh";
    car.paintTexture = "Textures/car_paint.png";
    car.wheelRadius = r;
    car.wheelWidth = width;
    // Both wheels are at z = 0 because the origin is under the axle, and they neither steer nor
    // drive.
    car.wheels = {{"L", {-track * 0.5f, r, 0.0f}, false, false}, {"R", {track * 0.5f, r, 0.0f}, false, false}};
    car.collisionCentre = boxCentre;
    car.collisionSize = boxSize;
    car.centreOfMass = {0.0f, boxCentre.y - 0.1f, 0.15f}; // a little nose weight keeps it stable in tow
    car.mass = mass;
    car.suspensionTravel = 0.14f;
    // The anchors are plain points with no rotation of their own, in the trailer's body space.
    car.anchors["Hitch"] = {hitch, {0, 0, 0}};
    car.anchors["SupportLeg"] = {legTop, {0, 0, 0}};
    car.anchors["Cargo"] = {cargo, {0, 0, 0}};
    return car;
}

// Builds the flatbed's body, wheel and sidecar, then its crates as a separate mesh that can be
// left off the trailer. The bed is centred 0.1 ahead of the axle, so it runs from z = -1.2 to 1.4.
void writeFlatbed(ToolContext& ctx) {
    const float r = 0.33f, track = 1.62f, hw = 0.78f, len = 2.6f, floorY = 0.64f, wallH = 0.28f;
    MeshBuilder b;
    b.setMaterial("paint");
    b.roundedBlock({0.0f, floorY - 0.05f, 0.1f}, {hw, 0.06f, len * 0.5f}, 0.03f, 0.1f);
    for (float side : {-1.0f, 1.0f}) {
        b.roundedBlock({side * (hw - 0.03f), floorY + wallH * 0.5f, 0.1f}, {0.03f, wallH * 0.5f, len * 0.5f}, 0.02f, 0.1f);
    }
    for (float z : {0.1f - len * 0.5f + 0.03f, 0.1f + len * 0.5f - 0.03f}) {
        // The end walls stop at hw - 0.06 = 0.72, exactly the inner face of the side walls, so the
        // two do not overlap at the corners.
        b.roundedBlock({0.0f, floorY + wallH * 0.5f, z}, {hw - 0.06f, wallH * 0.5f, 0.03f}, 0.02f, 0.1f);
    }
    b.setMaterial("wood");
    b.setColor(formats::packRgba(150, 110, 70));
    // The planks' top is at 0.662, above the painted slab's 0.65, so the wood is what shows. The
    // Cargo anchor at 0.66 sets the load down on it.
    b.box({0.0f, floorY + 0.012f, 0.1f}, {hw - 0.07f, 0.01f, len * 0.5f - 0.07f});
    // The coupling point is 1.15 ahead of the bed, at z = 2.55. The leg is measured back from it,
    // so it moves along when the drawbar's length changes.
    const vec3 hitch(0.0f, 0.5f, 0.1f + len * 0.5f + 1.15f);
    drawbar(b, hw * 0.8f, floorY - 0.12f, 0.1f + len * 0.5f, hitch);
    fenders(b, track * 0.5f, r);
    tailLamps(b, hw - 0.12f, floorY - 0.03f, 0.1f - len * 0.5f - 0.03f);
    const vec3 legTop(0.0f, 0.52f, hitch.z - 0.45f);
    formats::VehicleSidecar car = sidecar("trailer_flatbed", "Flatbed trailer", r, 0.2f, track, hitch, legTop, {0.0f, floorY + 0.02f, 0.1f},
                                          {0.0f, floorY + 0.1f, 0.1f}, {2.0f * hw, 0.5f, len}, 450.0f);
    car.paintColor = {0.2f, 0.42f, 0.62f};
    ctx.write(car.bodyMesh, b.build());
    ctx.write(car.wheelMesh, buildWheel(r, 0.2f, grey(0.7f), 5).build());
    ctx.check(formats::saveVehicleSidecar(ctx.path("Meshes/" + car.name + ".json"), car));

    // Its load: a stack of lashed crates, origin on the bed.
    MeshBuilder crates;
    crates.setMaterial("wood");
    const float h = 0.23f; // half a crate
    // Each spot is the middle of a crate's underside. Five crates form a pile, four below and one
    // on top at y = 2 * h = 0.46; the sixth stands alone at the rear.
    const vec3 spots[] = {{-0.3f, 0.0f, 0.7f}, {0.3f, 0.0f, 0.7f},   {-0.3f, 0.0f, 0.15f},
                          {0.3f, 0.0f, 0.15f}, {0.0f, 2 * h, 0.42f}, {-0.3f, 0.0f, -0.6f}};
    for (const vec3& p : spots) {
        crates.setColor(formats::packRgba(175, 125, 72));
        // The boards are 1 cm narrower on each side than the bands around them, so the bands stand
        // out and the faces do not coincide.
        crates.box(p + vec3(0.0f, h, 0.0f), {h - 0.01f, h, h - 0.01f});
        crates.setColor(formats::packRgba(115, 78, 44));
        for (float y : {0.03f, 2 * h - 0.03f}) {
            crates.box(p + vec3(0.0f, y, 0.0f), {h, 0.03f, h});
        }
    }
    crates.setMaterial("trim");
    crates.setColor(formats::packRgba(200, 150, 20));
    // The straps cross the middles of the two lower rows. The upper crate covers z = 0.19 to 0.65,
    // so it sits between them and neither strap cuts through it.
    for (float z : {0.15f, 0.7f}) {
        crates.box({0.0f, 2 * h + 0.01f, z}, {0.55f, 0.01f, 0.025f}); // straps
    }
    ctx.write("Meshes/cargo_crates.rbmesh", crates.build());
}

// Builds the tank trailer from the frame up: tankY follows from frameY, and the filler, the
// collision box and the Cargo anchor follow from tankY. Changing the frame height therefore moves
// them all.
void writeTank(ToolContext& ctx) {
    const float r = 0.36f, track = 1.7f, hw = 0.72f, len = 3.0f, frameY = 0.72f, tankR = 0.62f;
    MeshBuilder b;
    b.setMaterial("trim");
    b.setColor(grey(0.18f));
    for (float side : {-1.0f, 1.0f}) {
        b.box({side * (hw - 0.1f), frameY, 0.1f}, {0.05f, 0.06f, len * 0.5f});
    }
    for (float z : {0.1f - len * 0.5f + 0.2f, 0.1f, 0.1f + len * 0.5f - 0.2f}) {
        // The cradles' tops are at 0.83 and the drum's lowest line at 0.82, so the tank rests
        // slightly in them with no gap.
        b.box({0.0f, frameY + 0.08f, z}, {hw - 0.05f, 0.03f, 0.06f}); // cradles
    }
    // The tank: a capsule-ended drum along Z, with a filler on top.
    const float tankY = frameY + 0.1f + tankR;
    b.setMaterial("cargo");
    b.setColor(grey(0.92f));
    // The drum is shortened by half a tank radius at each end, and the flattened ellipsoids
    // centred on those ends fill that length again: 1.29 + 0.31 = 1.6, the front end of the frame.
    // Drum and ends both use 28 segments so that their edges meet.
    b.cylinder({0.0f, tankY, 0.1f - len * 0.5f + tankR * 0.5f}, {0.0f, tankY, 0.1f + len * 0.5f - tankR * 0.5f}, tankR, 28, false);
    b.ellipsoid({0.0f, tankY, 0.1f - len * 0.5f + tankR * 0.5f}, {tankR, tankR, tankR * 0.5f}, 10, 28);
    b.ellipsoid({0.0f, tankY, 0.1f + len * 0.5f - tankR * 0.5f}, {tankR, tankR, tankR * 0.5f}, 10, 28);
    b.setMaterial("paint");
    for (float z : {0.1f - len * 0.25f, 0.1f + len * 0.25f}) {
        // The bands are 1.5 cm larger in radius than the drum, which keeps them visible on its
        // surface.
        b.cylinder({0.0f, tankY, z - 0.06f}, {0.0f, tankY, z + 0.06f}, tankR + 0.015f, 28);
    }
    // The filler starts 5 cm below the tank's top because the drum curves away beneath it: 0.16 to
    // the side the surface is already about 2 cm lower.
    b.cylinder({0.0f, tankY + tankR - 0.05f, 0.4f}, {0.0f, tankY + tankR + 0.12f, 0.4f}, 0.16f, 16);
    const vec3 hitch(0.0f, 0.5f, 0.1f + len * 0.5f + 1.1f);
    drawbar(b, hw * 0.75f, frameY - 0.05f, 0.1f + len * 0.5f, hitch);
    fenders(b, track * 0.5f, r);
    tailLamps(b, hw - 0.12f, frameY, 0.1f - len * 0.5f - 0.02f);
    const vec3 legTop(0.0f, 0.52f, hitch.z - 0.45f);
    // The collision box reaches from the frame's underside at 0.66 to the tank's top at 2.06,
    // giving a centre of 1.36 and a height of 1.40. The filler rises above it.
    formats::VehicleSidecar car =
        sidecar("trailer_tank", "Water tank trailer", r, 0.22f, track, hitch, legTop, {0.0f, tankY, 0.1f},
                {0.0f, (frameY - 0.06f + tankY + tankR) * 0.5f, 0.1f}, {2.0f * hw, tankY + tankR - frameY + 0.06f, len}, 650.0f);
    car.paintColor = {0.7f, 0.25f, 0.12f};
    ctx.write(car.bodyMesh, b.build());
    ctx.write(car.wheelMesh, buildWheel(r, 0.22f, grey(0.75f), 6).build());
    ctx.check(formats::saveVehicleSidecar(ctx.path("Meshes/" + car.name + ".json"), car));
}

// The support leg: a post with a small wheel, origin at its top; it slides down out of the drawbar.
void writeLeg(ToolContext& ctx) {
    MeshBuilder b;
    b.setMaterial("trim");
    b.setColor(grey(0.25f));
    // The post reaches 0.12 above the origin, so part of it remains above the anchor point as the
    // leg moves down. The wheel's lowest point is 0.575 below the origin.
    b.cylinder({0.0f, 0.12f, 0.0f}, {0.0f, -0.42f, 0.0f}, 0.032f, 8);
    b.box({0.0f, -0.44f, 0.0f}, {0.05f, 0.03f, 0.05f});
    b.setMaterial("tyre");
    b.cylinder({-0.035f, -0.5f, 0.0f}, {0.035f, -0.5f, 0.0f}, 0.075f, 12);
    ctx.write("Meshes/trailer_leg.rbmesh", b.build());
}

// The jeeps' tow ball on a short receiver bar; origin at the ball's centre, bar towards +Z.
void writeTowBall(ToolContext& ctx) {
    MeshBuilder b;
    b.setMaterial("trim");
    b.setColor(grey(0.12f));
    b.box({0.0f, -0.09f, 0.16f}, {0.035f, 0.035f, 0.16f});
    // The neck ends 1.5 cm inside the ball, whose underside is at -0.045, so the two join without
    // a gap.
    b.cylinder({0.0f, -0.09f, 0.0f}, {0.0f, -0.03f, 0.0f}, 0.018f, 8);
    b.setColor(grey(0.6f));
    // Ball and coupling head are both built around the hitch point, so placing this origin on a
    // trailer's Hitch anchor puts the ball inside the cup.
    b.ellipsoid({0.0f, 0.0f, 0.0f}, {0.045f, 0.045f, 0.045f}, 8, 12);
    ctx.write("Meshes/tow_ball.rbmesh", b.build());
}

} // namespace

// The four writers share no state and can run in any order. One leg mesh serves both trailers, as
// each puts its leg anchor at y = 0.52 and 0.45 behind the hitch.
void writeTrailers(ToolContext& ctx) {
    writeFlatbed(ctx);
    writeTank(ctx);
    writeLeg(ctx);
    writeTowBall(ctx);
}

} // namespace rb::tools
