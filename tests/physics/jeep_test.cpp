// The proving-ground jeep under its VehicleController: top speed, stopping, the handbrake on the
// 30 % slope, low range, reverse, control off, speed-sensitive steering, tilt, rpm, dents and
// repair, and the console script that drives it.
#include "physics_fixture.h"

#include "engine/vehicle/vehicle_types.h"
#include "platform/input.h"
#include "platform/vehicle.h"

#include <cstdio>
#include <fstream>

namespace rb::test {
namespace {

// Each test starts with the proving ground freshly loaded and the jeep settled on its wheels, then
// feeds it input, runs whole engine frames and reads the controller, body and wheels back. Input
// goes in as axis overrides, keys or acceleration, or straight into the controller's fields. An
// axis override stays in force after the helper that set it returns, until it is replaced or
// load() clears it. The jeep, vc and rb pointers belong to the scene loaded last, so settings made
// on them do not carry over a load(), and a reading needed later must be copied out first.
class JeepTest : public PhysicsTest {
protected:
    // Vehicle types are registered here because SetUp() runs after the constructor and loads a
    // scene that contains a VehicleController.
    JeepTest() : PhysicsTest(gameAssetRoots()) { registerVehicleTypes(TypeRegistry::instance()); }
    // Overrides are cleared before the load so that the 30 settling frames, half a second, run
    // without leftover throttle or steering. An ASSERT here returns only from load() itself, not
    // from the test that called it.
    void load() {
        engine().input().clearAxisOverride("Vertical");
        engine().input().clearAxisOverride("Horizontal");
        engine().loadNow("proving_ground");
        jeep = scene().find("Jeep");
        ASSERT_NE(jeep, nullptr);
        vc = jeep->getComponent<VehicleController>();
        rb = jeep->getComponent<Rigidbody>();
        ASSERT_NE(vc, nullptr);
        ASSERT_NE(rb, nullptr);
        frames(30);
    }
    void SetUp() override { load(); }
    Input& input() { return engine().input(); }
    // Frames at 60 per second, as the game runs.
    void frames(int n) {
        for (int i = 0; i < n; ++i) engine().frame(1.0f / 60.0f);
    }
    // The frame count is truncated. A call with 1.0f / 60.0f still gives exactly one frame,
    // because the float nearest to 1/60 is slightly above it and the product rounds to 1. Tests
    // use that to sample the jeep after every frame.
    void drive(float vertical, float seconds) {
        input().setAxisOverride("Vertical", vertical);
        frames(static_cast<int>(seconds * 60));
    }
    // The condition is tested before each frame, so nothing runs if it already holds. Reaching the
    // limit, 3600 frames by default, ends the loop silently, so callers must check afterwards that
    // the goal was met.
    void driveUntil(float vertical, const std::function<bool()>& done, float limit = 60) {
        input().setAxisOverride("Vertical", vertical);
        for (int i = 0; i < static_cast<int>(limit * 60) && !done(); ++i) frames(1);
    }
    // Puts the jeep on the ground at (x, z) facing `yaw`, tilted to the ground, still.
    void place(float x, float z, Vec3 euler) {
        // The ray starts at y = 50 and sees only the terrain layer, so it cannot hit the jeep
        // itself. It finds the topmost terrain, and a miss leaves the jeep where it was.
        RaycastHit hit;
        ASSERT_TRUE(physics().raycast(Vec3(x, 50, z), Vec3(0, -1, 0), hit, 100, layerBit(layers::Terrain)));
        jeep->transform().setPosition(hit.point + Vec3(0, 0.15f, 0));
        jeep->transform().setEulerAngles(euler);
        rb->setVelocity(Vec3(0));
        rb->setAngularVelocity(Vec3(0));
    }
    float speed() const { return glm::length(rb->velocity()); }
    float steerOf(int i) const { return vc->wheels[static_cast<size_t>(i)]->steerAngle; }

    GameObject* jeep = nullptr;
    VehicleController* vc = nullptr;
    Rigidbody* rb = nullptr;
};

TEST_F(JeepTest, RestsOnItsWheelsAtIdle) {
    EXPECT_EQ(vc->gear(), 1);
    EXPECT_NEAR(vc->engineRPM(), vc->idleRPM, 1);
    EXPECT_NEAR(vc->speedKPH(), 0, 0.05f);
    for (auto& w : vc->wheels) {
        EXPECT_TRUE(w->isGrounded());
        // An extension of 0.5 is half the suspension travel, leaving room to move both ways.
        EXPECT_NEAR(w->suspensionExtension(), 0.5f, 0.06f);
    }
    EXPECT_NEAR(jeep->transform().position().y, 0, 0.02f);
    EXPECT_NEAR(rb->centerOfMass().y, 0.55f, 1e-5f);
}

TEST_F(JeepTest, AcceleratesThroughTheGearsToAPlausibleTopSpeedInAStraightLine) {
    int topGear = 1;
    float at10 = 0;
    for (int i = 0; i < 36 * 60; ++i) {
        drive(1, 1.0f / 60.0f);
        topGear = std::max(topGear, vc->gear());
        // This samples after 601 frames, just over ten seconds of full throttle.
        if (i == 10 * 60) at10 = vc->speedKPH();
        ASSERT_LT(vc->engineRPM(), vc->maxRPM + 350);
    }
    EXPECT_GT(at10, 90); // 0-100 in about ten seconds
    EXPECT_GT(vc->speedKPH(), 135);
    EXPECT_LT(vc->speedKPH(), 200);
    EXPECT_GE(topGear, 4);
    EXPECT_LT(std::fabs(jeep->transform().position().x), 1.5f);
    EXPECT_GT(jeep->transform().up().y, 0.99f);
}

TEST_F(JeepTest, StopsFromOneHundredInAPlausibleDistanceStraight) {
    driveUntil(1, [&] { return vc->speedKPH() >= 100; });
    ASSERT_GE(vc->speedKPH(), 100);
    const Vec3 start = jeep->transform().position();
    const float yaw = jeep->transform().eulerAngles().y;
    // Braking ends just above zero speed because holding the axis back at a standstill would
    // engage reverse and spoil the distance.
    driveUntil(
        -1, [&] { return vc->speedKPH() < 0.5f; }, 10);
    const float distance = jeep->transform().position().z - start.z;
    EXPECT_GT(distance, 30);
    EXPECT_LT(distance, 55);
    EXPECT_LT(std::fabs(jeep->transform().position().x - start.x), 1);
    // The remainder wraps the difference into -180 to 180 degrees: a yaw going from 1 to 359
    // differs by 358, which becomes -2 and passes.
    EXPECT_LT(std::fabs(std::remainder(jeep->transform().eulerAngles().y - yaw, 360.0f)), 3);
}

struct SlopeCase {
    const char* name;
    Vec3 euler;
};
class JeepSlopeTest : public JeepTest, public ::testing::WithParamInterface<SlopeCase> {};

// The pitch or roll of 16.7 degrees in each case is the arctangent of 0.30, which lays the jeep
// parallel to the slope. Four seconds of settling come before the start position is taken, so the
// landing does not count as creep.
TEST_P(JeepSlopeTest, HandbrakeHoldsOnTheThirtyPercentSlopeWithoutCreepOrJitter) {
    place(-70, 35, GetParam().euler);
    vc->handbrakeInput = 1;
    frames(4 * 60);
    const Vec3 start = rb->position();
    float fastest = 0;
    for (int i = 0; i < 10 * 60; ++i) {
        frames(1);
        // The peak speed catches jitter that rocks back and forth and would leave no trace in the
        // distance between start and end.
        fastest = std::max(fastest, speed());
    }
    EXPECT_LT(glm::length(rb->position() - start), 0.005f);
    EXPECT_LT(fastest, 0.005f);
    for (auto& w : vc->wheels) EXPECT_TRUE(w->isGrounded());
    // Released, it rolls away downhill.
    vc->handbrakeInput = 0;
    vc->controlEnabled = false; // nobody presses anything: no hold brake from the driver either
    vc->holdBrakeTorque = 0;
    frames(3 * 60);
    // Only the uphill and downhill cases have zero roll. Parked across the slope, the wheels point
    // along the contour, so releasing the brakes need not make it roll away.
    if (GetParam().euler.z == 0) {
        EXPECT_GT(glm::length(rb->position() - start), 0.5f);
    }
}

INSTANTIATE_TEST_SUITE_P(Facing, JeepSlopeTest,
                         ::testing::Values(SlopeCase{"uphill", {-16.7f, 0, 0}}, SlopeCase{"downhill", {16.7f, 180, 0}},
                                           SlopeCase{"across", {0, 90, 16.7f}}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(JeepTest, LowRangeDoublesTheDriveTorque) {
    // The first physics step from rest, with the same engine state both times. Low range may pull
    // away in second where first would only spin the wheels: in the gear it picks, it doubles the
    // torque that gear gives in high range.
    const float step = engine().time().fixedDeltaTime();
    input().setAxisOverride("Vertical", 1);
    engine().frame(step);
    const float normal = vc->driveTorque();
    ASSERT_GT(normal, 1000);
    float wheels = 0;
    for (auto& w : vc->driveWheels) wheels += w->motorTorque;
    EXPECT_NEAR(wheels, normal, normal * 0.05f);
    // Reloading restores the state at rest. It also clears the throttle and replaces the
    // controller, so both the multiplier and the axis have to be set after it.
    load();
    vc->lowRangeMultiplier = 2;
    input().setAxisOverride("Vertical", 1);
    engine().frame(step);
    ASSERT_GE(vc->gear(), 1);
    // The first measurement is taken as first gear's, so it is scaled by the ratio of the gear now
    // engaged. With ratios of 4 and 2, for example, second gear would give half of normal, and low
    // range would bring it back to normal. The assertion above keeps reverse, gear -1, from
    // indexing outside the array.
    const float inGear = normal * vc->gearRatios[static_cast<size_t>(vc->gear() - 1)] / vc->gearRatios[0];
    EXPECT_NEAR(vc->driveTorque(), 2 * inGear, normal * 1e-3f);
}

TEST_F(JeepTest, LowRangeKeepsTheGearboxInSecondAndShiftsDownToIt) {
    vc->lowRangeMultiplier = 2;
    int highest = 1;
    for (int i = 0; i < 20 * 60; ++i) {
        drive(1, 1.0f / 60.0f);
        highest = std::max(highest, vc->gear());
    }
    EXPECT_EQ(highest, 2);
    // Second gear at the limiter: the transfer case turns the engine twice as fast for the speed.
    EXPECT_GT(vc->speedKPH(), 30);
    EXPECT_LT(vc->speedKPH(), 55);
    vc->lowRangeMultiplier = 1;
    driveUntil(
        1, [&] { return vc->gear() >= 4; }, 30);
    ASSERT_GE(vc->gear(), 4);
    vc->lowRangeMultiplier = 2;
    // A tenth of a second is six frames, so the gearbox has to drop straight to second rather than
    // wait out a normal gear hold.
    drive(1, 0.1f);
    EXPECT_EQ(vc->gear(), 2);
}

TEST_F(JeepTest, WithControlDisabledDrivingInputIsIgnored) {
    vc->controlEnabled = false;
    input().setAxisOverride("Horizontal", 1);
    input().setKey(Key::Space, true);
    drive(1, 3);
    EXPECT_LT(std::fabs(vc->speedKPH()), 0.5f);
    EXPECT_EQ(vc->controls().throttle, 0);
    EXPECT_EQ(vc->controls().handbrake, 0);
    EXPECT_EQ(steerOf(0), 0);
    EXPECT_EQ(vc->gear(), 1);
    // A car on the move with control taken away coasts, it does not keep driving.
    vc->controlEnabled = true;
    // The key and the steering override from the first half are still in force and would act as
    // soon as control returns, so both are released before the run-up.
    input().setKey(Key::Space, false);
    input().clearAxisOverride("Horizontal");
    drive(1, 4);
    const float before = vc->speedKPH();
    ASSERT_GT(before, 40);
    vc->controlEnabled = false;
    drive(1, 2);
    EXPECT_LT(vc->speedKPH(), before);
    // The comparison accepts zero or negative torque, so engine braking while coasting is allowed.
    EXPECT_EQ(vc->driveTorque() > 0, false);
}

TEST_F(JeepTest, HandbrakeInputAtOneBrakesFullyAndCutsTheEngine) {
    drive(1, 4);
    ASSERT_GT(vc->speedKPH(), 50);
    vc->handbrakeInput = 1;
    // The throttle stays fully open throughout, so the stop shows that the handbrake overrides it.
    // Unlike the Space key, which is tested on the rear wheels, this input must brake all the
    // wheels.
    driveUntil(
        1, [&] { return vc->speedKPH() < 0.5f; }, 8);
    EXPECT_LT(vc->speedKPH(), 0.5f);
    EXPECT_EQ(vc->driveTorque(), 0);
    for (auto& w : vc->wheels) EXPECT_GE(w->brakeTorque, vc->handbrakeTorque);
    drive(1, 2);
    EXPECT_LT(speed(), 0.05f);
}

TEST_F(JeepTest, HoldingBackAtAStandstillEngagesReverse) {
    drive(-1, 3);
    EXPECT_EQ(vc->gear(), -1);
    EXPECT_LT(vc->speedKPH(), -5);
    EXPECT_LT(jeep->transform().position().z, -1);
    // Forward again: it brakes first, then takes first gear.
    driveUntil(
        1, [&] { return vc->gear() == 1; }, 5);
    EXPECT_EQ(vc->gear(), 1);
    // First gear may engage only once the backward roll has nearly ended, within 1.5 km/h of rest.
    EXPECT_GT(vc->speedKPH(), -1.5f);
}

TEST_F(JeepTest, EngineRpmFollowsTheWheelsThroughTheGearbox) {
    driveUntil(1, [&] { return vc->speedKPH() >= 80; });
    const WheelCollider& w = *vc->driveWheels[0];
    const float ratio = vc->gearRatios[static_cast<size_t>(vc->gear() - 1)] * vc->finalDrive;
    // Wheel rpm times gear ratio times final drive gives the engine speed without clutch slip; the
    // 6 % margin leaves room for slip and smoothing. The index is valid only in a forward gear.
    EXPECT_NEAR(vc->engineRPM(), std::fabs(w.rpm()) * ratio, vc->engineRPM() * 0.06f);
    EXPECT_GT(vc->engineRPM(), vc->shiftDownRPM * 0.9f);
    EXPECT_LT(vc->engineRPM(), vc->shiftUpRPM * 1.05f);
}

TEST_F(JeepTest, SteeringNarrowsWithSpeed) {
    input().setAxisOverride("Horizontal", 1);
    frames(60);
    EXPECT_NEAR(steerOf(0), vc->maxSteerAngle, 0.01f);
    EXPECT_EQ(steerOf(2), 0); // rear wheels do not steer
    input().setAxisOverride("Horizontal", 0);
    driveUntil(1, [&] { return vc->speedKPH() >= 125; });
    input().setAxisOverride("Horizontal", 1);
    // Half a second lets the steering angle move to the narrow limit before it is read.
    frames(30);
    EXPECT_LE(steerOf(0), vc->minSteerAngle + 0.5f);
    EXPECT_GT(steerOf(0), vc->minSteerAngle - 0.5f);
}

TEST_F(JeepTest, SpaceIsTheHandbrakeOnTheRearWheels) {
    input().setKey(Key::Space, true);
    frames(2);
    EXPECT_EQ(vc->controls().handbrake, 1);
    EXPECT_GE(vc->wheels[2]->brakeTorque, vc->handbrakeTorque);
    EXPECT_GE(vc->wheels[3]->brakeTorque, vc->handbrakeTorque);
    EXPECT_LT(vc->wheels[0]->brakeTorque, vc->handbrakeTorque);
}

class JeepTiltTest : public JeepTest {
protected:
    // With the usual load skipped, jeep, vc and rb are null until the test calls load() itself.
    void SetUp() override {} // each test stores the option first
};

TEST_F(JeepTiltTest, TiltSteersOnlyWhenTheGarageChoseTilt) {
    for (int isButtons : {0, 1}) {
        // The preference has to be stored before load(), since the freshly loaded controller is
        // what must pick it up.
        engine_->prefs.setInt("isButtons", isButtons);
        load();
        // A sideways part of 0.3 in a vector of about unit length is a tilt of roughly 17 degrees.
        input().setAcceleration(Vec3(0.3f, -0.95f, 0));
        frames(60);
        if (isButtons == 0) EXPECT_GT(steerOf(0), 10) << "tilt";
        else EXPECT_EQ(steerOf(0), 0) << "buttons";
        input().setAcceleration(Vec3(0), false);
    }
}

// A box body mesh, finely cut so a dent shows.
std::shared_ptr<Mesh> bodyMesh() {
    auto m = std::make_shared<Mesh>();
    const int n = 12;
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j) {
            const float u = static_cast<float>(i) / n, v = static_cast<float>(j) / n;
            m->vertices.push_back(Vec3(-0.9f + 1.8f * u, 0.6f + 0.7f * v, -2.15f)); // rear face
            m->vertices.push_back(Vec3(-0.9f + 1.8f * u, 0.6f + 0.7f * v, 2.15f));  // front face
        }
    for (uint32_t k = 0; k + 5 < m->vertices.size(); k += 2) m->triangles.insert(m->triangles.end(), {k, k + 2, k + 4});
    m->recalculateBounds();
    return m;
}

TEST_F(JeepTest, ACrashDentsTheBodyAndARepairStraightensOnlyThoseDents) {
    auto& filter = jeep->addComponent<MeshFilter>();
    // The shared mesh stays as the undamaged reference. The filter's own mesh is null until the
    // first dent, which is how the test later tells that the crash happened.
    filter.sharedMesh = bodyMesh();
    vc->damageMeshes = {Ref<MeshFilter>(&filter)};
    place(0, -35, Vec3(0, 180, 0)); // facing the wall at z = -60
    frames(30);
    // Low speed alone would already hold at the start, so the position is checked too. At z =
    // -57.5 the front face, 2.15 m ahead of the origin, is at -59.65, right by the wall.
    driveUntil(
        1, [&] { return jeep->transform().position().z < -57.5f && speed() < 1; }, 8);
    ASSERT_NE(filter.mesh, nullptr) << "no dent: the crash did not happen";
    const Mesh& dented = *filter.mesh;
    const Mesh& original = *filter.sharedMesh;
    float deepest = 0;
    for (size_t k = 0; k < dented.vertices.size(); ++k) deepest = std::max(deepest, glm::length(dented.vertices[k] - original.vertices[k]));
    EXPECT_GT(deepest, 0.02f);
    EXPECT_LE(deepest, vc->maxDent + 1e-4f);
    EXPECT_GT(dented.revision, 0u);
    // Another component's dent on the same mesh, which the repair must leave alone.
    filter.mesh->vertices[0] += Vec3(0, 0.05f, 0);
    // Vertex 0 lies on the rear face, away from the impact, so its whole offset counts as the
    // foreign dent. That is why the straightness loop below starts at 1 and vertex 0 is compared
    // with this offset instead.
    const Vec3 foreign = filter.mesh->vertices[0] - original.vertices[0];
    vc->repairRequested = true;
    frames(static_cast<int>((vc->repairTime + 0.2f) * 60));
    EXPECT_FALSE(vc->repairRequested);
    for (size_t k = 1; k < dented.vertices.size(); ++k) ASSERT_NEAR(glm::length(filter.mesh->vertices[k] - original.vertices[k]), 0, 1e-4f) << k;
    EXPECT_NEAR(glm::length(filter.mesh->vertices[0] - original.vertices[0] - foreign), 0, 1e-4f);
}

TEST_F(JeepTest, TheBodyPitchesUnderBrakingAndRollsInTurnsWithoutTipping) {
    driveUntil(1, [&] { return vc->speedKPH() >= 80; });
    float nose = 0;
    input().setAxisOverride("Vertical", -1);
    for (int i = 0; i < 60; ++i) {
        frames(1);
        // The forward vector points below the horizon when the nose dips, so the sign is flipped
        // to make a dive positive: a y of -0.05 is a dive of about 2.9 degrees.
        nose = std::max(nose, -glm::degrees(std::asin(jeep->transform().forward().y)));
    }
    EXPECT_GT(nose, 0.5f); // dives a little
    EXPECT_LT(nose, 6);
    // A slalom at 60 km/h, on a clear lane of the flat pad.
    load();
    place(85, -95, Vec3(0));
    frames(30);
    driveUntil(1, [&] { return vc->speedKPH() >= 60; });
    float roll = 0;
    for (int i = 0; i < 5 * 60; ++i) {
        // Heading roughly follows the integral of the steering. A cosine integrates to a sine that
        // swings equally to both sides, while a sine would keep the heading on one side and carry
        // the jeep off the lane. One weave takes about 2.5 seconds.
        input().setAxisOverride("Horizontal", std::cos(i / 60.0f * 2.5f)); // weaves about a straight line
        input().setAxisOverride("Vertical", vc->speedKPH() < 60 ? 1.0f : 0.0f);
        frames(1);
        roll = std::max(roll, std::fabs(glm::degrees(std::asin(jeep->transform().right().y))));
        ASSERT_GT(jeep->transform().up().y, 0.9f) << "tipped at frame " << i;
    }
    EXPECT_GT(roll, 1); // it leans
    EXPECT_LT(roll, 10);
    EXPECT_GT(vc->speedKPH(), 40);
}

TEST_F(JeepTest, StaysOnItsWheelsDrivingFlatOutOverHills) {
    auto data = std::make_shared<TerrainData>();
    data->width = data->depth = 201;
    // 201 samples 2 m apart span 400 m, so with its corner at (-200, 30, 0) the land covers x from
    // -200 to 200 and z from 0 to 400.
    data->spacing = 2;
    data->heights.resize(201 * 201);
    for (int z = 0; z < 201; ++z)
        for (int x = 0; x < 201; ++x)
            data->heights[static_cast<size_t>(z * 201 + x)] = 3 * std::sin(x * 0.09f) * std::cos(z * 0.07f) + 0.6f * std::sin((x + 2 * z) * 0.23f);
    GameObject& land = object("Hills", Vec3(-200, 30, 0));
    land.setLayer(layers::Terrain);
    land.addComponent<TerrainCollider>().setTerrainData(data);
    // The hills peak below y = 34, under the ray's start at 50 and above the proving ground, so
    // the jeep lands on them. Their collider must exist before this call.
    place(0, 60, Vec3(0, 0, 0));
    frames(60);
    int airborneFrames = 0, driven = 0;
    for (int i = 0; i < 20 * 60; ++i) {
        ++driven;
        input().setAxisOverride("Horizontal", 0.3f * std::sin(i / 60.0f));
        drive(1, 1.0f / 60.0f);
        ASSERT_GT(jeep->transform().up().y, 0.5f) << "rolled over at frame " << i;
        const Vec3 p = jeep->transform().position();
        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
        // The height check stays 5 m inside the edges, where the lookup has terrain on all sides.
        // Adding 200 turns world x into the terrain's own x; z needs no shift.
        if (p.x > -195 && p.x < 195 && p.z > 5 && p.z < 395) {
            ASSERT_GT(p.y, 30 + data->heightAt(p.x + 200, p.z) - 0.5f) << "fell into the hills at frame " << i;
        }
        bool any = false;
        for (auto& w : vc->wheels) any = any || w->isGrounded();
        if (!any) ++airborneFrames;
        // The run ends 10 m before the far edge, so driving off the land is not mistaken for
        // falling through it.
        if (p.z > 390) break;
    }
    EXPECT_GT(jeep->transform().position().z, 250); // it got somewhere
    std::printf("over the hills: %d of %d frames airborne, %.0f km/h at the end\n", airborneFrames, driven, vc->speedKPH());
    // Flat out over 3 m crests it leaves the ground now and then, never for long: nothing damps its
    // roll or pitch in the air, and the gearbox holds a gear at least two seconds.
    EXPECT_LT(airborneFrames, driven / 3);
}

// No force rights a car: tipped past its balance it falls onto its side and stays there.
TEST_F(JeepTest, ATippingCarFallsOverAndStaysOver) {
    rb->setCenterOfMass(Vec3(0, 0.95f, 0.1f)); // tips past about 40 degrees
    place(85, -60, Vec3(0, 0, 48));            // up on its left wheels
    // Rolled by 48 degrees about its origin, the jeep would have its lower side in the ground with
    // only the 0.15 m lift from place(), so it is raised further.
    jeep->transform().setPosition(jeep->transform().position() + Vec3(0, 0.9f, 0));
    frames(6 * 60);
    // An up vector with y below 0.3 means more than about 72 degrees from upright.
    EXPECT_LT(jeep->transform().up().y, 0.3f);
}

TEST_F(JeepTest, TheConsoleReadsAndSetsTheControllerAndTheBody) {
    EXPECT_EQ(engine_->console("get Jeep VehicleController gear"), 0);
    EXPECT_NE(engine_->out.str().find("Jeep VehicleController gear = 1"), std::string::npos);
    EXPECT_EQ(engine_->console("expect get Jeep Rigidbody centerOfMass == (0, 0.55, 0.1)\n"
                               "expect get Jeep Rigidbody drag == 0.01\n"
                               "expect get Jeep Rigidbody angularDrag == 0.05\n"
                               "expect get Jeep Rigidbody speed < 0.05\n"
                               "expect get Jeep VehicleController repairRequested == false\n"
                               "set Jeep VehicleController lowRangeMultiplier 2\n"
                               "set Jeep VehicleController controlEnabled false\n"
                               "set Jeep Rigidbody mass 1800\n"),
              0)
        << engine_->out.str();
    // Reading the fields directly shows that the console's set commands reached this very
    // controller and body, not just that they reported success.
    EXPECT_EQ(vc->lowRangeMultiplier, 2);
    EXPECT_FALSE(vc->controlEnabled);
    EXPECT_EQ(rb->mass(), 1800);
}

// This builds its engine by hand instead of using the fixture, in the same order: types, engine,
// asset loaders, then physics. The loaders and vehicle types must be in place before the script
// runs, and physics is released before the engine it was created from.
TEST(JeepScript, TheProvingGroundScriptPasses) {
    registerTestTypes();
    TempAssets assets;
    TestEngine t(assets, gameAssetRoots());
    registerAssetLoaders(t.engine->assets());
    auto physics = createPhysics(*t.engine);
    registerVehicleTypes(TypeRegistry::instance());
    std::ifstream in(std::string(RB_SOURCE_DIR) + "/tests/physics/scenarios/proving_ground.txt");
    ASSERT_TRUE(in);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(t.console(text.str()), 0) << t.out.str();
    physics.reset();
}

} // namespace
} // namespace rb::test
