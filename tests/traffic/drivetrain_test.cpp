// The traffic car's drivetrain: gear changes with their lockouts and neutral pause, the torque line
// and over-revolution, the steering limit by speed, the grip rules and floors, and the wheel output.
#include "traffic_fixture.h"

using namespace rb;
using rb::test::TrafficTest;

namespace {

// engineRPM that makes CalculateStiffness measure `kph` in `gear` with 0.4 m wheels.
float rpmFor(float kph, float ratio) { return kph * ratio * 1000 / (0.4f * 2 * 3.14f * 60); }

struct Airborne : TrafficTest {
    // High above nothing, without gravity, the wheels spin freely under the torque the test gives
    // them: the car writes nothing to them while it is not alive.
    void SetUp() override {
        open(Json::array(), {{"isAlife", false}}, Vec3(0, 50, 0), false);
        body().setUseGravity(false);
    }
    void drive(float motor, float brake) {
        for (const char* w : {"FL", "FR", "RL", "RR"}) {
            wheel(w).motorTorque = motor;
            wheel(w).brakeTorque = brake;
        }
    }
};

} // namespace

TEST_F(Airborne, GearsChangeOnTheThresholdsWithLockoutsAndANeutralPause) {
    carBotScript& b = bot();
    drive(60, 0);
    int steps = 0;
    while (b.currentGear == 0 && steps++ < 2000) step();
    ASSERT_EQ(b.currentGear, 1);
    // The step of the change: revolutions of the old gear above the limit, neutral, no way down.
    EXPECT_GT(b.engineRPM, b.maxEngineRPM);
    EXPECT_TRUE(b.neutral());
    EXPECT_FALSE(b.shiftDownAllowed());
    EXPECT_FLOAT_EQ(b.engineTorque, 0.01f);
    step();
    // The new ratio shows in the next step; the 0.01 s pause ended inside it, the torque was cut once more.
    EXPECT_NEAR(b.engineRPM, b.averageWheelRevolutions() / 4 * 20, 1);
    EXPECT_LT(b.engineRPM, b.maxEngineRPM);
    EXPECT_FLOAT_EQ(b.engineTorque, 0.01f);
    EXPECT_FALSE(b.neutral());
    step();
    EXPECT_NEAR(b.engineTorque, 250 + (b.engineRPM - 700) * 250 / 4300, 0.01f);

    // Brought down below the down-shift threshold at once, the box waits out the lockout of 1 s.
    drive(0, 5000);
    step(3);
    ASSERT_LT(b.engineRPM, b.minEngineRPM);
    int held = 0;
    while (b.currentGear == 1 && held++ < 100) step();
    EXPECT_EQ(b.currentGear, 0);
    EXPECT_GT(held, 35); // about 1 s of 0.02 s steps after the up-shift, minus the steps above
    EXPECT_LT(held, 50);
    EXPECT_FALSE(b.shiftUpAllowed());
    // Gear 0 below the threshold: no further change down.
    step(10);
    EXPECT_EQ(b.currentGear, 0);
    EXPECT_FALSE(b.overRevving());
    EXPECT_FLOAT_EQ(b.engineTorque, 250); // idle and standstill revolutions take the low torque
}

TEST_F(Airborne, TopGearOverRevolutionCutsTheTorqueAndSkipsTheRest) {
    carBotScript& b = bot();
    b.currentGear = 3;
    b.minEngineRPM = -1; // no change down while the wheels spin up
    drive(80, 0);
    int steps = 0;
    while (b.engineRPM <= b.maxEngineRPM && steps++ < 3000) step();
    ASSERT_GT(b.engineRPM, b.maxEngineRPM);
    EXPECT_EQ(b.currentGear, 3);
    EXPECT_FLOAT_EQ(b.engineTorque, 0.01f);
    EXPECT_TRUE(b.overRevving());
    EXPECT_LT(b.startRPM, b.engineRPM); // the rest of the step did not run: the previous revolutions stay
    const float kept = b.startRPM;
    step();
    EXPECT_EQ(b.startRPM, kept);
}

TEST_F(Airborne, EngineSoundPitchFollowsTheRevolutions) {
    carBotScript& b = bot();
    AudioSource& sound = t->component<AudioSource>("Bot");
    step();
    EXPECT_FLOAT_EQ(sound.pitch, 0.3f); // still wheels: idle pitch
    drive(40, 0);
    int steps = 0;
    while (std::fabs(b.engineRPM) < 700 && steps++ < 500) step();
    step();
    EXPECT_NEAR(sound.pitch, std::fabs(b.engineRPM / 5000), 1e-5f);
}

TEST_F(TrafficTest, SteeringLimitFallsWithSpeedToItsFloor) {
    open(Json::array(), Json::object());
    carBotScript& b = bot();
    struct Case {
        float kph, steer;
    } cases[] = {{0, 40}, {10, 40}, {-10, 40}, {10.3f, 40 - 10.3f / 3}, {30, 30}, {-30, 30}, {60, 20}, {90, 10}, {150, 10}};
    for (const Case& c : cases) {
        b.currentGear = 1;
        b.engineRPM = rpmFor(c.kph, 20);
        b.CalculateStiffness();
        EXPECT_NEAR(b.carSpeedKPH, c.kph, 1e-3f);
        EXPECT_NEAR(b.steer, c.steer, 1e-3f) << c.kph << " km/h";
    }
    // The wheels turn by input times the limit.
    b.inputSteer = -0.5f;
    b.isAlife = true;
    b.SetValuesToColliders();
    EXPECT_FLOAT_EQ(wheel("FL").steerAngle, -5);
    EXPECT_FLOAT_EQ(wheel("RL").steerAngle, 0);
}

TEST_F(TrafficTest, GripFallsWithSlidingSpeedsToItsFloors) {
    open(Json::array(), Json::object());
    carBotScript& b = bot();
    struct Case {
        const char* what;
        float input, kph;
        Vec3 velocity; // local = world: the car stands unturned
        float fE, fA, sE, sA;
    } cases[] = {
        {"standing, no input", 0, 0, {0, 0, 0}, 2500, 1250, 1500, 750},
        {"standing, throttle", 0.5f, 0, {0, 0, 0}, 300, 150, 300, 150},
        {"5 m/s ahead", 0.5f, 18, {0, 0, 5}, 225, 112.5f, 300, 150},
        {"10 m/s ahead: forward floor", 0.5f, 36, {0, 0, 10}, 100, 50, 300, 150},
        {"backwards 5 m/s, braking", -1, -18, {0, 0, -5}, 225, 112.5f, 300, 150},
        {"12 m/s sideways", 0.5f, 20, {12, 0, 0}, 300, 150, 156, 78},
        {"15 m/s sideways: sideways floor", 0.5f, 20, {15, 0, 0}, 300, 150, 100, 50},
        {"rolling 3 m/s without input", 0, 11, {0, 0, 3}, 273, 136.5f, 300, 150},
        {"creeping without input", 0, 3, {1, 0, 2}, 288, 144, 1500, 750},
        {"slow but sliding forward-standing", 0, 20, {2, 0, 0.5f}, 2500, 1250, 296, 148},
    };
    for (const Case& c : cases) {
        b.inputTorque = c.input;
        b.currentGear = 0;
        b.engineRPM = rpmFor(c.kph, 30);
        body().setVelocity(c.velocity);
        b.CalculateStiffness();
        EXPECT_NEAR(b.forwardCurve().extremumValue, c.fE, 1e-3f) << c.what;
        EXPECT_NEAR(b.forwardCurve().asymptoteValue, c.fA, 1e-3f) << c.what;
        EXPECT_NEAR(b.sidewaysCurve().extremumValue, c.sE, 1e-3f) << c.what;
        EXPECT_NEAR(b.sidewaysCurve().asymptoteValue, c.sA, 1e-3f) << c.what;
        // Every wheel carries both curves; slips and stiffness never change.
        for (const char* w : {"FL", "RR"}) {
            EXPECT_EQ(wheel(w).forwardFriction, b.forwardCurve()) << c.what;
            EXPECT_EQ(wheel(w).sidewaysFriction, b.sidewaysCurve()) << c.what;
        }
        EXPECT_FLOAT_EQ(b.forwardCurve().extremumSlip, 1);
        EXPECT_FLOAT_EQ(b.forwardCurve().asymptoteSlip, 2);
        EXPECT_FLOAT_EQ(b.forwardCurve().stiffness, 0.99f);
        EXPECT_FLOAT_EQ(b.sidewaysCurve().stiffness, 1);
    }
}

TEST_F(TrafficTest, WheelOutputByInputAndDirection) {
    // FL is driven and braked; RL only braked; FR only driven, so its over-revolution brake holds.
    open(Json::array(), {{"wColDrive", {"Bot/WheelFL", "Bot/WheelFR"}}, {"wColAll", {"Bot/WheelFL", "Bot/WheelRL"}}});
    carBotScript& b = bot();
    struct Case {
        float input, kph;
        float motor, brake; // on FL, in both lists
        float rlBrake;
    } cases[] = {
        {0.5f, 10, 300 * 30 * 0.5f / 2, 0, 0}, {0.5f, 0, 300 * 30 * 0.5f / 2, 0, 0}, {0.5f, -5, 0, 2500, 2500}, {-0.2f, 5, 0, 1000, 1000},
        {-1, 0, -300 * 30 / 2.0f, 0, 0},       {-1, -5, -300 * 30 / 2.0f, 0, 0},     {0, 12, 0, 50, 50},        {-2, 5, 0, 10000, 10000},
    };
    for (const Case& c : cases) {
        b.inputTorque = c.input;
        b.carSpeedKPH = c.kph;
        b.engineTorque = 300;
        b.currentGear = 0;
        b.SetValuesToColliders();
        EXPECT_FLOAT_EQ(wheel("FL").motorTorque, c.motor) << c.input << " at " << c.kph;
        EXPECT_FLOAT_EQ(wheel("FL").brakeTorque, c.brake) << c.input << " at " << c.kph;
        EXPECT_FLOAT_EQ(wheel("RL").brakeTorque, c.rlBrake) << c.input << " at " << c.kph;
        EXPECT_FLOAT_EQ(wheel("FR").motorTorque, 300 * 30 * c.input / 2) << c.input;
        EXPECT_FLOAT_EQ(wheel("FR").brakeTorque, 50) << c.input; // driven only: the light brake
    }
    // Not alive: nothing is written.
    b.isAlife = false;
    b.inputTorque = 1;
    b.inputSteer = 1;
    b.SetValuesToColliders();
    EXPECT_FLOAT_EQ(wheel("FL").brakeTorque, 10000);
    EXPECT_FLOAT_EQ(wheel("FL").steerAngle, 0);
}

TEST_F(TrafficTest, CreationPreparesTheCurvesTheCentreOfMassAndTheRevolutions) {
    open(Json::array(), Json::object());
    carBotScript& b = bot();
    EXPECT_FLOAT_EQ(b.startRPM, b.minEngineRPM) << "before the first step";
    EXPECT_NEAR(glm::length(body().centerOfMass() - Vec3(0, 0.35f, 0.1f)), 0, 1e-5f);
    EXPECT_EQ(b.forwardCurve(), (WheelFrictionCurve{1, 300, 2, 150, 0.99f}));
    EXPECT_EQ(b.sidewaysCurve(), (WheelFrictionCurve{1, 300, 2, 150, 1}));
}

// Headless, a kinematic car's wheel models are left where they are (nothing draws them); once the
// car is simulated again they take their wheels' pose in the next frame.
TEST_F(TrafficTest, HeadlessAKinematicCarsWheelModelsWaitUntilItIsSimulated) {
    open(Json::array(), {{"inputSteer", 0.6f}});
    bot().isAlife = false;
    body().setIsKinematic(true);
    Transform& model = object("Bot/ModelFL").transform();
    step(2);
    t->frames(1);
    const Vec3 held = model.localPosition();
    const Quat turned = model.localRotation();
    wheel("FL").steerAngle = 25;
    step(2);
    t->frames(1);
    EXPECT_EQ(model.localPosition(), held);
    EXPECT_EQ(model.localRotation(), turned);
    body().setIsKinematic(false);
    t->frames(1);
    Vec3 p;
    Quat q;
    wheel("FL").getWorldPose(p, q);
    EXPECT_LT(glm::length(model.position() - p), 1e-4f);
    EXPECT_GT(std::fabs(glm::dot(model.rotation(), q)), 0.99999f);
}

TEST_F(TrafficTest, VisualWheelsFollowTheirWheelsPose) {
    open(Json::array(), {{"inputSteer", 0.6f}});
    bot().isAlife = false; // steer and spin set by hand below
    wheel("FL").steerAngle = 25;
    wheel("FL").motorTorque = 30;
    body().setVelocity({2, 0, 3});
    step(20);
    t->frames(1);
    for (const char* w : {"FL", "RR"}) {
        Vec3 p;
        Quat q;
        wheel(w).getWorldPose(p, q);
        Transform& model = object(std::string("Bot/Model") + w).transform();
        EXPECT_LT(glm::length(model.position() - p), 1e-4f) << w;
        EXPECT_GT(std::fabs(glm::dot(model.rotation(), q)), 0.99999f) << w;
    }
}
