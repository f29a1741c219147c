// Trailers: mass and centre of mass on start, the brake rules and grip rules as tables, the support
// leg in both states, hitching to a tow ball and letting go, and trailers missing their parts.
#include "support/game_engine.h"

#include "platform/physics.h"
#include "platform/scene.h"
#include "platform/ui.h"
#include "platform/vehicle.h"
#include "vehicle/TrailerControl.h"

#include <gtest/gtest.h>

using namespace rb;

namespace {

// A car with a tow ball 0.3 m in front of a trailer's coupling, on flat ground, and the HUD button.
std::string scene(const std::string& trailerExtra = "", const std::string& wheels = R"(["Trailer/WheelL", "Trailer/WheelR"])") {
    // The coupling sits at z -5 + 2.5 = -2.5 and the ball at -2.2, both at height 0.5. Their
    // trigger radii, 0.3 and 0.15, add up to more than the 0.3 gap, so they overlap from the
    // start. trailerExtra must begin with a comma; it follows the trailer's other fields, so a key
    // repeated there has to win over the earlier one, which is how a test sets COM or support to
    // null.
    return R"({"objects": [
  {"name": "Ground", "position": [0, -0.5, 0], "components": [{"type": "BoxCollider", "size": [400, 1, 400]}]},
  {"name": "Car", "position": [0, 0.6, 0], "components": [
    {"type": "Rigidbody", "mass": 1500}, {"type": "BoxCollider", "size": [1.8, 1, 4]},
    {"type": "VehicleController"}],
   "children": [{"name": "head", "position": [0, -0.1, -2.2], "components": [{"type": "SphereCollider", "isTrigger": true, "radius": 0.15}]}]},
  {"name": "Trailer", "position": [0, 0.5, -5.0], "components": [
    {"type": "Rigidbody", "mass": 100}, {"type": "BoxCollider", "center": [0, 0.2, 0], "size": [1.6, 0.5, 2.4]},
    {"type": "TrailerControl", "support": "Trailer/SupportLeg", "supportUpY": 0.3, "supportLength": 0.3,
     "wColAll": )" +
           wheels + R"(, "COM": "Trailer/COM", "trailerMass": 500, "cargoMass": 700)" + trailerExtra + R"(},
    {"type": "TrailerHitch", "couplingPoint": [0, 0, 2.5]}],
   "children": [
    {"name": "COM", "position": [0, 0.1, 0.2]},
    {"name": "SupportLeg", "position": [0, 0.2, 2.2]},
    {"name": "Coupling", "position": [0, 0, 2.5], "components": [{"type": "SphereCollider", "isTrigger": true, "radius": 0.3}]},
    {"name": "WheelL", "position": [-0.8, -0.1, 0], "components": [{"type": "WheelCollider", "radius": 0.33, "suspensionDistance": 0.15}]},
    {"name": "WheelR", "position": [0.8, -0.1, 0], "components": [{"type": "WheelCollider", "radius": 0.33, "suspensionDistance": 0.15}]}]},
  {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
    {"name": "HitchButton", "active": false, "components": [{"type": "Button"}],
     "children": [{"name": "Text", "components": [{"type": "Text"}]}]}]}
]})";
}

struct Trailers : ::testing::Test {
    // May be called several times in one test: each call rewrites the scene file and replaces the
    // engine, which ends every reference taken from the previous one.
    void open(const std::string& text = scene()) {
        assets.write("scenes/build.json", R"({"scenes": ["yard"]})");
        assets.write("scenes/yard.json", text);
        t = std::make_unique<test::GameEngine>(assets);
        t->engine->loadNow("yard");
        // Gives the components their start before a test reads what they set up, such as the mass.
        t->frames(2);
    }
    TrailerControl& trailer() { return t->component<TrailerControl>("Trailer"); }
    TrailerHitch& hitch() { return t->component<TrailerHitch>("Trailer"); }
    Transform& leg() { return t->engine->scene().findPath("Trailer/SupportLeg")->transform(); }
    void steps(int n) {
        // The target is fixed before the loop, so frames that run no physics step do not count
        // towards n.
        const uint64_t end = t->engine->physicsSteps() + static_cast<uint64_t>(n);
        while (t->engine->physicsSteps() < end) t->frames(1);
    }
    // Must outlive the engine, hence declared first.
    test::TempAssets assets;
    std::unique_ptr<test::GameEngine> t;
};

} // namespace

TEST_F(Trailers, MassAndCentreOfMassComeFromTheTrailerAndItsCargo) {
    open();
    ASSERT_TRUE(trailer().usable());
    Rigidbody& body = t->component<Rigidbody>("Trailer");
    // trailerMass 500 plus cargoMass 700, in place of the 100 the Rigidbody was given in the
    // scene.
    EXPECT_FLOAT_EQ(body.mass(), 1200);
    EXPECT_EQ(body.centerOfMass(), Vec3(0, 0.1f, 0.2f));
    // A later cargo change is not weighed again.
    trailer().cargoMass = 5000;
    steps(3);
    EXPECT_FLOAT_EQ(body.mass(), 1200);
}

TEST_F(Trailers, BrakesOpposeTheRollingDirectionAtFullTorque) {
    open();
    TrailerControl& tc = trailer();
    // Full torque needs input and speed of strictly opposite sign, however small: -0.01 at 0.1
    // km/h is enough. With either at zero, or both of one sign, only the light drag of 50 remains.
    // No frame runs between setting the fields and reading the result, so physics has no say in
    // it.
    struct Case {
        float input, speed, brake;
    } cases[] = {{-1, 10, 5000},    {-0.01f, 0.1f, 5000}, {-1, 0, 50}, {-1, -3, 50}, {1, -0.05f, 5000},
                 {0.2f, -20, 5000}, {1, 0, 50},           {1, 12, 50}, {0, 30, 50},  {0, -30, 50}};
    for (const Case& c : cases) {
        tc.inputTorque = c.input;
        tc.carSpeedKPH = c.speed;
        EXPECT_FLOAT_EQ(tc.brakeTorque(), c.brake) << "input " << c.input << " at " << c.speed << " km/h";
    }
}

TEST_F(Trailers, GripRulesAtLowAndHighSpeed) {
    open();
    TrailerControl& tc = trailer();
    struct Case {
        float speed, sx, sz, input;
        // In every row the asymptote is half the extremum. The sliding rows fit 300 - sx: 50 gives
        // 250, 2 gives 298, and 290 would give 10 but is held at 100. At 0.5 km/h the sideways
        // value fits 2500 / 0.5 = 5000, while a speed of exactly 0 gives the plain 2500.
        float sideExt, sideAsym, fwdExt, fwdAsym;
    } cases[] = {
        {0, 0, 0, 0, 2500, 1250, 2500, 1250},     // standing still
        {0.5f, 0, 0, 0, 5000, 2500, 2500, 1250},  // grows as it slows
        {-1, 1, 0.5f, 0, 2500, 1250, 2500, 1250}, // backwards alike
        {20, 50, 30, 0.5f, 250, 125, 250, 125},   // sliding takes grip away
        {20, 290, 30, 0.5f, 100, 50, 100, 50},    // down to the floors
        {14, 2, 0.5f, 0, 298, 149, 2500, 1250},   // sx of 2 is not "little sliding"
    };
    for (const Case& c : cases) {
        tc.carSpeedKPH = c.speed;
        tc.inputTorque = c.input;
        // Speed and input have to be set before this call: the first two rows differ in speed
        // alone and expect different sideways grip.
        tc.setGrip(c.sx, c.sz);
        SCOPED_TRACE(testing::Message() << c.speed << " km/h, sx " << c.sx);
        EXPECT_NEAR(tc.sidewaysCurve().extremumValue, c.sideExt, 0.5f);
        EXPECT_NEAR(tc.sidewaysCurve().asymptoteValue, c.sideAsym, 0.5f);
        EXPECT_NEAR(tc.forwardCurve().extremumValue, c.fwdExt, 0.5f);
        EXPECT_NEAR(tc.forwardCurve().asymptoteValue, c.fwdAsym, 0.5f);
        // The grip changes are carried by the curve values alone, so the stiffness must not scale
        // them a second time.
        EXPECT_FLOAT_EQ(tc.forwardCurve().stiffness, 1);
    }
}

TEST_F(Trailers, SupportLegGoesDownUnhitchedAndUpHitched) {
    open();
    // Start 0.2 above the lowest height 0: down 0.01 a step, stopping at the first step at or below it.
    steps(25);
    // A drop of 0.2 takes 20 steps; the other five show that the leg stops there.
    EXPECT_NEAR(leg().localPosition().y, 0.0f, 1e-4f);
    EXPECT_EQ(leg().localPosition().z, 2.2f);
    // Set directly, without a hitch, so that the leg is tested on its own.
    trailer().isConnected = true;
    steps(10);
    // Ten steps of 0.01 up from the bottom.
    EXPECT_NEAR(leg().localPosition().y, 0.1f, 1e-4f);
    steps(30);
    // Up at supportUpY, or past it by less than one step (the steps add up in floating point), and stays.
    const float up = leg().localPosition().y;
    EXPECT_GE(up, 0.3f - 1e-5f);
    EXPECT_LT(up, 0.31f + 1e-5f);
    steps(10);
    // Exact equality is meant: a leg that has arrived is no longer moved, not even by a rounding
    // error.
    EXPECT_EQ(leg().localPosition().y, up);
}

TEST_F(Trailers, HitchAndUnhitchWithTheKeyAndTheButton) {
    open();
    steps(5);
    // Stops the test here if the triggers do not meet, since nothing after it could work.
    ASSERT_TRUE(hitch().inReach());
    GameObject& button = *t->engine->scene().findPath("Canvas/HitchButton");
    t->frames(1);
    EXPECT_TRUE(button.activeSelf());
    EXPECT_EQ(button.getComponentInChildren<Text>()->text, "HITCH");

    // Held for a single frame and then released, so that it counts as one press; the same control
    // also unhitches.
    t->engine->input().setKey(Key::H, true);
    t->frames(1);
    t->engine->input().setKey(Key::H, false);
    steps(2);
    EXPECT_TRUE(hitch().hitched());
    EXPECT_TRUE(trailer().isConnected);
    EXPECT_EQ(button.getComponentInChildren<Text>()->text, "UNHITCH");
    // Towed: the coupling follows the ball.
    Rigidbody& car = t->component<Rigidbody>("Car");
    // The push is repeated before each step. 20000 N on 1500 + 1200 kg is about 7.4 m/s² before
    // losses, so the joint is under real load when the gap is measured.
    for (int n = 0; n < 100; ++n) {
        car.addForce({0, 0, 20000});
        steps(1);
    }
    const Vec3 ball = t->engine->scene().findPath("Car/head")->transform().position();
    const Vec3 coupling = t->engine->scene().findPath("Trailer")->transform().transformPoint({0, 0, 2.5f});
    // The gap began at 0.3, so this shows that the joint closed it and held it. The speed check
    // below rules out a pair that merely stood still.
    EXPECT_LT(glm::length(ball - coupling), 0.05f);
    EXPECT_GT(t->component<Rigidbody>("Trailer").velocity().z, 1.0f);

    button.getComponent<Button>()->click();
    steps(2);
    EXPECT_FALSE(hitch().hitched());
    EXPECT_FALSE(trailer().isConnected);
    // The joint itself has to be gone, not just the flags cleared, or the car would go on pulling
    // the trailer.
    EXPECT_EQ(t->engine->scene().findPath("Trailer")->getComponent<BallJoint>(), nullptr);
}

TEST_F(Trailers, ATowingCarThatGoesAwayLeavesTheTrailerStanding) {
    open();
    steps(3);
    hitch().OnHitchClick();
    steps(2);
    ASSERT_TRUE(hitch().hitched());
    // The car is switched off, not destroyed, so it can still be found: the hitch has to notice
    // that it is inactive.
    t->engine->scene().findPath("Car")->setActive(false);
    steps(3);
    EXPECT_FALSE(hitch().hitched());
    EXPECT_FALSE(trailer().isConnected);
}

TEST_F(Trailers, ATrailerMissingItsPartsStaysInert) {
    struct Case {
        const char* what;
        std::string scene;
    } cases[] = {{"no wheels", scene("", "[]")}, {"no COM", scene(R"(, "COM": null)")}, {"no leg", scene(R"(, "support": null)")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh engine for each case, so trailer() and hitch() are looked up again after it.
        open(c.scene);
        EXPECT_FALSE(trailer().usable());
        // Forces the hitched state, so that the steps also run with a wheel, leg or centre of mass
        // absent.
        trailer().isConnected = true;
        steps(5);
        hitch().OnHitchClick(); // nothing to couple
        steps(2);
        EXPECT_FALSE(hitch().hitched());
    }
    // An empty trailer is a trailer: it weighs its own mass.
    open(scene(R"(, "cargoMass": 0)"));
    // Zero cargo is a valid load, not a missing part: 500 + 0.
    EXPECT_TRUE(trailer().usable());
    EXPECT_FLOAT_EQ(t->component<Rigidbody>("Trailer").mass(), 500);
}
