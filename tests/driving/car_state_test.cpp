// The player car's state: fuel from the store, burn and clamp, the fuel display, collision damage,
// wreck state, water and the tagged trigger volumes.
#include "driving_fixture.h"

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
