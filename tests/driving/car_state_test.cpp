// The player car's state: fuel from the store, burn and clamp, the fuel display, collision damage,
// wreck state, water and the tagged trigger volumes.
#include "driving_fixture.h"

#include "driving/DrivingControls.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace rb;
using rb::test::DrivingTest;

TEST_F(DrivingTest, FirstLaunchWithAnEmptyStore) {
    open();
    EXPECT_EQ(prefs().getInt("carIndex"), 0);
    EXPECT_EQ(prefs().getInt("playerMoney"), 100);
    EXPECT_EQ(car().name(), "carJeep1");
    EXPECT_FLOAT_EQ(prefs().getFloat("car0fuelcount"), 100); // the first drive creates the car's fuel key
    // An absent "isParticles" reads 0: grass and snow go off, every one of them.
    int on = 0;
    t->engine->scene().visit([&](GameObject& o) {
        on += (o.name() == "GrassParticles" || o.name() == "SnowParticles") && o.activeSelf();
        return true;
    });
    EXPECT_EQ(on, 0);
    EXPECT_FALSE(t->active("compas"));
    EXPECT_FALSE(t->active("Canvas/FuelOverMenu"));
    EXPECT_EQ(text("Canvas/FuelOverMenu/Text"), "Out of fuel");
    EXPECT_EQ(text("Canvas/CoinText"), "$100");
    EXPECT_EQ(t->component<CarCameras>("Main Camera").target.get(), &car().transform());
}

TEST_F(DrivingTest, StoredValuesPickTheJeepFuelAndLanguage) {
    prefs().setInt("carIndex", 1);
    prefs().setInt("isParticles", 1);
    prefs().setInt("language", 1);
    prefs().setFloat("car1fuelcount", 100.4f); // left by a purchase
    open();
    EXPECT_EQ(car().name(), "carJeep2");
    EXPECT_TRUE(t->active("GrassParticles"));
    EXPECT_EQ(text("Canvas/GasStationMenu/Text"), "Заправка");
    EXPECT_LE(state().fuelCount, 100.0f); // clamped at the first physics step
}

TEST_F(DrivingTest, OutOfRangeStoredValuesFallBack) {
    prefs().setInt("carIndex", 7); // no template 8
    prefs().setInt("language", 5);
    open();
    EXPECT_EQ(car().name(), "carJeep1");
    EXPECT_EQ(main().currentVehicleIndex, 0);
    EXPECT_EQ(text("Canvas/FuelOverMenu/Text"), "Out of fuel");
}

TEST_F(DrivingTest, FuelBurnsByEngineRevolutionsAndClamps) {
    open();
    const float rpm = controller().engineRPM();
    ASSERT_GT(rpm, 500); // a running engine idles
    state().fuelCount = 50;
    step();
    EXPECT_NEAR(state().fuelCount, 50 - controller().engineRPM() / 700000.0f, 0.0005f);

    state().fuelCount = 0.0001f; // the next step goes below 0: exactly 0 and fuel over
    step();
    EXPECT_EQ(state().fuelCount, 0.0f);
    EXPECT_TRUE(main().isFuelOver);
    step();
    EXPECT_TRUE(t->active("Canvas/FuelOverMenu"));
    EXPECT_FALSE(controller().controlEnabled);
}

TEST_F(DrivingTest, FuelDisplayRoundsHalvesToEven) {
    open();
    struct Case {
        float fuel;
        const char* shown;
    } cases[] = {{57.25f, "57.2"}, {57.75f, "57.8"}, {100.0f, "100"}, {0.5f, "0.5"}};
    for (const auto& c : cases) {
        // Shown after one step's burn, which is far below a tenth: offset it so the display sees c.fuel.
        const float burn = controller().engineRPM() / 700000.0f;
        state().fuelCount = c.fuel + burn;
        step();
        EXPECT_EQ(text("Canvas/FuelCountText"), c.shown) << c.fuel;
    }
    controller().controlEnabled = false; // the display keeps its last text
    state().fuelCount = 12.3f;
    step();
    EXPECT_EQ(text("Canvas/FuelCountText"), "0.5");
}

TEST_F(DrivingTest, CollisionDamageAboveFiveMetresPerSecond) {
    open();
    Collision hit;
    struct Case {
        Vec3 relative;
        float lost;
    } cases[] = {{{0, 0, 5}, 0}, {{3, 4, 0}, 0}, {{0, 5.5f, 0}, 55}, {{0, 0, -120}, 1200}};
    for (const auto& c : cases) {
        state().hitPoints = 1000;
        hit.relativeVelocity = c.relative;
        state().onCollisionEnter(hit);
        EXPECT_FLOAT_EQ(1000 - state().hitPoints, c.lost) << c.relative.x << " " << c.relative.y << " " << c.relative.z;
    }
    // 1200 lost wrecks an intact car at the next frame: alive off, fire and smoke on, pinned at -1;
    // the controller, which runs earlier in the frame, opens the repair panel the frame after.
    t->frames(2);
    EXPECT_FALSE(state().isAlife);
    EXPECT_EQ(state().hitPoints, -1);
    EXPECT_TRUE(t->active("carJeep1/Fire"));
    EXPECT_TRUE(t->active("carJeep1/Smoke"));
    EXPECT_TRUE(t->active("Canvas/RepairMenu"));
    EXPECT_FALSE(controller().controlEnabled);
}

TEST_F(DrivingTest, SmokeBelowTwoHundredStillDrivable) {
    open();
    state().hitPoints = 150;
    t->frames(1);
    EXPECT_TRUE(t->active("carJeep1/Smoke"));
    EXPECT_FALSE(t->active("carJeep1/Fire"));
    EXPECT_TRUE(state().isAlife);
}

TEST_F(DrivingTest, ACrashIntoTheWallCostsHitPoints) {
    open();
    t->engine->input().setAxisOverride("Vertical", 1);
    for (int i = 0; i < 60 * 12 && state().hitPoints == 1000; ++i) t->frames(1);
    EXPECT_LT(state().hitPoints, 1000);
}

TEST_F(DrivingTest, WaterWrecksTheCarWhateverItsHitPoints) {
    open();
    EXPECT_TRUE(state().isAlife);
    car().transform().setPosition({100, 0.5f, 0});
    t->frames(5);
    EXPECT_FALSE(state().isAlife);
    EXPECT_EQ(state().hitPoints, -1);
}

TEST_F(DrivingTest, StartGateStartsTheClock) {
    open();
    car().transform().setPosition({-100, 0.5f, 0});
    t->frames(5);
    EXPECT_TRUE(state().isStart);
    EXPECT_GT(main().startTime, 0);
    EXPECT_LT(main().gameTime, 60);
}

// A fall onto the wheels costs what a crash at the landing's vertical speed costs: nothing up to
// 5 m/s (a drop of about 1.2 m), ten hit points per m/s above.
TEST_F(DrivingTest, AFallCostsHitPointsByItsLandingSpeed) {
    struct Case {
        float height;
        float lost; // at least
        float most;
    } cases[] = {{0.8f, 0, 0}, {5, 80, 130}, {25, 190, 260}};
    for (const Case& c : cases) {
        open();
        car().transform().setPosition({20, 0.2f + c.height, 20});
        car().transform().setEulerAngles({0, 0, 0});
        car().getComponent<Rigidbody>()->setVelocity(Vec3(0));
        state().hitPoints = 1000;
        t->frames(4 * 60);
        const float lost = 1000 - state().hitPoints;
        EXPECT_GE(lost, c.lost) << c.height << " m";
        EXPECT_LE(lost, c.most) << c.height << " m";
    }
}

// A big landing is taken over several physics steps: the springs run onto their bump stops, the
// chassis touches down and takes the rest, so the body's vertical speed falls over a few steps
// instead of flipping in one; it never bounces back up fast, it comes to rest without jitter, and
// the landing still costs its hit points. A small drop costs nothing.
TEST_F(DrivingTest, ALandingIsTakenOverSeveralStepsAndStillCosts) {
    struct Case {
        float height;
        float lostMin, lostMax;
    } cases[] = {{25, 190, 260}, {1, 0, 0}};
    for (const Case& c : cases) {
        open();
        car().transform().setPosition({20, 0.2f + c.height, 20});
        car().transform().setEulerAngles({0, 0, 0});
        Rigidbody& body = *car().getComponent<Rigidbody>();
        body.setVelocity(Vec3(0));
        state().hitPoints = 1000;
        std::vector<float> vy;
        for (int i = 0; i < 300; ++i) {
            step();
            vy.push_back(body.velocity().y);
            if (std::getenv("RB_DROP_TRACE"))
                std::printf("  step %d: y %.3f vy %.3f hp %.0f\n", i, body.position().y, body.velocity().y, state().hitPoints);
        }
        // The step before the wheels first slowed the fall, and the steps until it is stopped.
        size_t peak = 0;
        for (size_t i = 0; i < vy.size(); ++i)
            if (vy[i] < vy[peak]) peak = i;
        size_t stopped = peak;
        while (stopped < vy.size() && vy[stopped] < -0.5f) ++stopped;
        float up = 0;
        for (size_t i = peak; i < vy.size(); ++i) up = std::max(up, vy[i]);
        float restJitter = 0;
        for (size_t i = vy.size() - 50; i < vy.size(); ++i) restJitter = std::max(restJitter, std::fabs(vy[i]));
        std::string trace;
        for (size_t i = peak; i < std::min(vy.size(), peak + 8); ++i) trace += " " + std::to_string(vy[i]).substr(0, 6);
        std::printf("%.0f m drop: vertical speed by step from %.1f m/s:%s | stopped after %zu steps | fastest rebound %.2f m/s | "
                    "at rest %.3f m/s | lost %.0f hit points\n",
                    c.height, vy[peak], trace.c_str(), stopped - peak, up, restJitter, 1000 - state().hitPoints);
        const float lost = 1000 - state().hitPoints;
        EXPECT_GE(lost, c.lostMin) << c.height << " m";
        EXPECT_LE(lost, c.lostMax) << c.height << " m";
        EXPECT_LT(restJitter, 0.05f) << c.height << " m";
        if (c.height > 10) {
            EXPECT_GE(stopped - peak, 3u) << "the fall stopped in fewer than three steps";
            EXPECT_LT(up, 1.0f) << "the body bounced back up";
        }
    }
}

// Nothing rights a car on its roof; after a moment the recover button shows, and R (like the
// button) sets it on its wheels where it is, facing the same way, with the
// same damage and fuel.
TEST_F(DrivingTest, AnOverturnedCarStaysOverUntilRecovered) {
    open();
    GameObject& button = t->engine->scene().createObject("RecoverButton");
    main().recoverButton.reset(&button);
    GameObject& keys = t->engine->scene().createObject("Keys"); // the desktop controls call the handler
    keys.addComponent<DrivingControls>().main.reset(&main().gameObject());
    car().transform().setPosition({30, 2.5f, -40});
    car().transform().setEulerAngles({0, 70, 180}); // on its roof, nose towards 70 degrees
    t->frames(30);
    EXPECT_FALSE(main().canRecover());
    t->frames(4 * 60);
    ASSERT_LT(car().transform().up().y, -0.5f); // still on its roof
    EXPECT_TRUE(main().canRecover());
    EXPECT_TRUE(button.activeSelf());
    state().hitPoints = 640;
    state().fuelCount = 42;
    const Vec3 was = car().transform().position();
    t->engine->input().setKey(Key::R, true);
    t->frames(1);
    t->engine->input().setKey(Key::R, false);
    t->frames(2 * 60);
    EXPECT_GT(car().transform().up().y, 0.95f);
    EXPECT_LT(glm::length(Vec2(car().transform().position().x - was.x, car().transform().position().z - was.z)), 1.0f);
    EXPECT_NEAR(std::remainder(car().transform().eulerAngles().y - 70, 360.0f), 0, 5);
    EXPECT_FLOAT_EQ(state().hitPoints, 640);
    EXPECT_NEAR(state().fuelCount, 42, 0.3f); // less the idle burn
    EXPECT_FALSE(button.activeSelf());
    // Parked, it shows again after the wait.
    t->frames(4 * 60);
    EXPECT_TRUE(main().canRecover());
}
