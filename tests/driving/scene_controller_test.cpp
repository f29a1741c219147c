// The driving scene controller: gas-station price and purchase, repair, coin shop, the timed
// track, pause, camera cycling, the lever, minimap zoom, share view and the way to the garage.
#include "driving_fixture.h"

#include "platform/time.h"
#include <cmath>
#include <limits>

#include <functional>

using namespace rb;
using rb::test::DrivingTest;

namespace {
// Puts the car in a gas station with a given fuel level and runs one physics step of the
// controller (it runs before the car's own burn in every step).
void atGasStation(DrivingTest& d, float fuel) {
    d.state().fuelCount = fuel;
    d.main().isEnterGasStation = true;
    d.step();
}
} // namespace

TEST_F(DrivingTest, GasStationPriceAndPurchase) {
    open();
    struct Case {
        float fuel;
        int money, price;
        const char* label;
    } cases[] = {{57.5f, 100, 42, "$42"}, {56.5f, 100, 44, "$44"}, {100, 100, 0, "$0"}, {57, 30, 43, "$30"}};
    for (const auto& c : cases) {
        main().playerMoney = c.money;
        atGasStation(*this, c.fuel);
        EXPECT_TRUE(t->active("Canvas/GasStationMenu")) << c.fuel;
        EXPECT_EQ(main().fuelCostValue(), c.price) << c.fuel;
        EXPECT_EQ(text("Canvas/GasStationMenu/BuyFuelText"), c.label) << c.fuel;
    }
    // Balance 30, price 43: the label shows 30, so 30 is charged and buys 30 units; the coins and
    // the fuel are stored in one batch.
    const float before = state().fuelCount;
    t->prefs.batches.clear();
    main().OnGasStationBuyFuelClick();
    EXPECT_EQ(main().playerMoney, 0);
    EXPECT_EQ(prefs().getInt("playerMoney"), 0);
    EXPECT_FLOAT_EQ(state().fuelCount, before + 30);
    EXPECT_FLOAT_EQ(prefs().getFloat("car0fuelcount"), before + 30);
    EXPECT_EQ(t->prefs.batches, (std::vector<std::vector<std::string>>{{"playerMoney", "car0fuelcount"}}));
    // With no coins left nothing is charged and nothing is added, even from a stored negative balance.
    for (int money : {0, -13}) {
        main().playerMoney = money;
        atGasStation(*this, 50);
        main().OnGasStationBuyFuelClick();
        EXPECT_EQ(main().playerMoney, money);
        EXPECT_NEAR(state().fuelCount, 50, 0.01f); // the idle burn of the step
    }
    // A full refill: the price comes from the rounded level, so the tank may end a little over 100,
    // which the car clamps at its next step (the stored float keeps the unclamped value).
    main().playerMoney = 100;
    atGasStation(*this, 57.5f);
    main().OnGasStationBuyFuelClick();
    EXPECT_EQ(main().playerMoney, 58);
    EXPECT_NEAR(prefs().getFloat("car0fuelcount"), 99.5f, 0.01f);
    step();
    EXPECT_LE(state().fuelCount, 100.0f);

    // Fuel 100: the price is 0 and buying changes nothing.
    main().playerMoney = 50;
    atGasStation(*this, 100);
    main().OnGasStationBuyFuelClick();
    EXPECT_EQ(main().playerMoney, 50);

    main().isEnterGasStation = false;
    step();
    EXPECT_FALSE(t->active("Canvas/GasStationMenu"));
}

TEST_F(DrivingTest, BuyingFuelLiftsTheFuelOverState) {
    open();
    state().fuelCount = 0.001f;
    t->engine->input().setAxisOverride("Vertical", 1); // revving burns the last drop
    for (int i = 0; i < 60 && !main().isFuelOver; ++i) step();
    ASSERT_TRUE(main().isFuelOver);
    step();
    EXPECT_TRUE(t->active("Canvas/FuelOverMenu"));
    EXPECT_FALSE(controller().controlEnabled);
    main().playerMoney = 100;
    atGasStation(*this, 0);
    main().OnGasStationBuyFuelClick();
    EXPECT_FALSE(main().isFuelOver);
    EXPECT_FALSE(t->active("Canvas/FuelOverMenu"));
    EXPECT_TRUE(controller().controlEnabled);
    step();
    EXPECT_TRUE(controller().controlEnabled);
    EXPECT_FALSE(t->active("Canvas/FuelOverMenu"));
}

// Restart, the garage and quitting all store what was burnt, so a new drive does not start full.
TEST_F(DrivingTest, FuelBurntIsStoredWhenTheSceneIsLeft) {
    struct Way {
        const char* name;
        std::function<void(DrivingTest&)> leave;
    } ways[] = {
        {"restart", [](DrivingTest& d) { d.t->engine->loadNow("landscape"); }},
        {"garage",
         [](DrivingTest& d) {
             d.main().OnGarageClick();
             d.t->frames(1);
         }},
        {"quit", [](DrivingTest& d) { d.t->engine->unloadScene(); }},
    };
    for (const Way& w : ways) {
        prefs().setFloat("car0fuelcount", 100);
        open();
        state().fuelCount = 63.25f;
        w.leave(*this);
        EXPECT_FLOAT_EQ(prefs().getFloat("car0fuelcount"), 63.25f) << w.name;
    }
}

TEST_F(DrivingTest, CoinShopMovesThePanelAndBooksTheCoins) {
    open();
    main().isEnterGasStation = true;
    main().OnBuyMoneyMenuClick();
    EXPECT_FALSE(main().isEnterGasStation);
    EXPECT_EQ(t->engine->scene().findPath("Canvas/BuyMoneyMenu")->transform().localPosition(), Vec3(0, 50, 0));
    main().OnPurchaseSuccess(300);
    EXPECT_TRUE(main().isEnterGasStation);
    EXPECT_EQ(prefs().getInt("playerMoney"), 400);
    EXPECT_EQ(t->engine->scene().findPath("Canvas/BuyMoneyMenu")->transform().localPosition(), Vec3(0, 1850, 0));
    main().OnBuyMoneyMenuClick();
    main().OnPurchaseFailed();
    EXPECT_FALSE(main().isEnterGasStation);
    EXPECT_EQ(t->engine->scene().findPath("Canvas/BuyMoneyMenu")->transform().localPosition(), Vec3(0, 1850, 0));
}

TEST_F(DrivingTest, RepairNeedsAHundredCoins) {
    open();
    car().transform().setPosition({30, 0.5f, 30});
    state().hitPoints = -5;
    t->frames(2);
    ASSERT_TRUE(t->active("Canvas/RepairMenu"));

    main().playerMoney = 99;
    main().OnRepairCoinsClick();
    EXPECT_TRUE(t->active("Canvas/RepairNotEnough"));
    EXPECT_TRUE(t->active("Canvas/RepairMenu"));
    EXPECT_EQ(main().playerMoney, 99);
    EXPECT_FALSE(state().isAlife);
    main().OnRepairCoinsNotEnoughClick();
    EXPECT_FALSE(t->active("Canvas/RepairNotEnough"));

    main().playerMoney = 100;
    main().OnRepairCoinsClick();
    EXPECT_EQ(main().playerMoney, 0);
    EXPECT_EQ(prefs().getInt("playerMoney"), 0);
    EXPECT_FALSE(t->active("Canvas/RepairMenu"));
    EXPECT_TRUE(state().isAlife);
    EXPECT_EQ(state().hitPoints, 1000);
    EXPECT_TRUE(controller().controlEnabled);
    EXPECT_FALSE(t->active("carJeep1/Fire")); // the repair puts the fire and the smoke out
    EXPECT_FALSE(t->active("carJeep1/Smoke"));
    t->frames(3);
    EXPECT_LT(glm::length(car().transform().position() - Vec3(0, 0.2f, 0)), 1.0f); // back at the spawn point
}

TEST_F(DrivingTest, TimedTrackWinsAndStoresTheKey) {
    open();
    state().isStart = true;
    t->frames(60);
    EXPECT_GT(main().startTime, 0);
    EXPECT_NEAR(main().gameTime, 59, 0.05f);
    state().isFinish = true;
    t->frames(1);
    EXPECT_TRUE(main().isWin);
    EXPECT_TRUE(main().isGameOver);
    EXPECT_FALSE(main().isEnableControls);
    EXPECT_EQ(controller().handbrakeInput, 1);
    EXPECT_EQ(prefs().getInt("track1Won"), 1);
    EXPECT_TRUE(t->active("Canvas/YouWinMenu"));
    EXPECT_EQ(text("Canvas/YouWinMenu/YouWinText"), "You win!");
    EXPECT_EQ(text("Canvas/YouWinMenu/GarageText"), "Garage");
    // After a win the camera button does nothing; the share button still opens the orbit view.
    main().ChangeCamera();
    EXPECT_EQ(main().cameraIndex, 0);
    main().OnShareClick();
    EXPECT_FALSE(t->active("Canvas/YouWinMenu"));
    EXPECT_TRUE(t->active("Canvas/shareBtn"));
    EXPECT_FALSE(t->component<CarCameras>("Main Camera").enabled());
    EXPECT_TRUE(t->component<DragOrbitCamera>("Main Camera").enabled());
    // Its way back: the win panel again, with the player's own camera.
    main().OnShareBackClick();
    EXPECT_TRUE(t->active("Canvas/YouWinMenu"));
    EXPECT_FALSE(t->active("Canvas/shareBtn"));
    EXPECT_TRUE(t->component<CarCameras>("Main Camera").enabled());
    EXPECT_FALSE(t->component<DragOrbitCamera>("Main Camera").enabled());
}

TEST_F(DrivingTest, FinishWithoutStartWinsAtOnce) {
    open();
    state().isFinish = true;
    t->frames(1);
    EXPECT_TRUE(main().isWin);
}

TEST_F(DrivingTest, TimedTrackLossKeepsTheHandbrakeAndBlocksAWin) {
    open();
    main().timeToWin = 0.5f;
    state().isStart = true;
    // A remaining time that rounds to 0.00 or -0.00 is no loss; the first -0.01 is.
    for (int i = 0; i < 120 && !main().isLoose; ++i) {
        t->frames(1);
        if (!main().isLoose) {
            EXPECT_GE(main().gameTime, 0);
        }
    }
    ASSERT_TRUE(main().isLoose);
    EXPECT_LE(main().gameTime, -0.01f);
    EXPECT_TRUE(main().isGameOver);
    controller().handbrakeInput = 0;
    t->frames(1);
    EXPECT_EQ(controller().handbrakeInput, 1); // applied again every frame
    state().isFinish = true;
    t->frames(1);
    EXPECT_FALSE(main().isWin);
    main().OnPauseClick(); // refused once the game is over
    EXPECT_FALSE(main().isPaused);
}

TEST_F(DrivingTest, PauseStopsTimeAndTheClock) {
    open();
    state().isStart = true;
    t->frames(10);
    main().OnPauseClick();
    main().OnPauseClick(); // twice in one frame: still running
    t->frames(1);
    EXPECT_EQ(t->engine->time().timeScale(), 1);
    main().OnPauseClick();
    EXPECT_EQ(t->engine->time().timeScale(), 1); // takes effect at the next GUI pass
    t->frames(1);
    EXPECT_EQ(t->engine->time().timeScale(), 0);
    const float left = main().gameTime;
    t->frames(120);
    EXPECT_FLOAT_EQ(main().gameTime, left);
    ASSERT_EQ(t->engine->gui().drawList().size(), 4u);
    EXPECT_EQ(t->engine->gui().drawList()[1].text, "Pause");
    main().OnPauseClick(); // resumes at once
    EXPECT_EQ(t->engine->time().timeScale(), 1);
    EXPECT_FALSE(main().isPaused);
}

TEST_F(DrivingTest, PauseMenuButtonsRestartAndGoToTheGarage) {
    open();
    main().OnPauseClick();
    t->frames(1);
    // Restart (140, 180, 80, 30) on the 480 x 320 canvas over 1280 x 720.
    auto tapCanvas = [&](float x, float y) {
        t->engine->input().setMousePosition({x * 1280 / 480, y * 720 / 320});
        t->engine->input().setMouseButton(0, true);
        t->frames(1);
        t->engine->input().setMouseButton(0, false);
        t->frames(1);
    };
    Ref<GameObject> oldCar(&car());
    tapCanvas(180, 195);
    t->frames(1);
    EXPECT_EQ(t->engine->loadedSceneName(), "landscape");
    EXPECT_FALSE(oldCar); // a fresh scene
    EXPECT_EQ(t->engine->time().timeScale(), 1);
    main().OnPauseClick();
    t->frames(1);
    tapCanvas(300, 195);
    t->frames(1);
    EXPECT_EQ(t->engine->loadedSceneName(), "garage");
    EXPECT_EQ(prefs().getInt("scene"), 1);
}

TEST_F(DrivingTest, GarageHandlerLeavesTimeAlone) {
    open();
    t->engine->time().setTimeScale(0.5f);
    main().OnGarageClick();
    t->frames(1);
    EXPECT_EQ(t->engine->loadedSceneName(), "garage");
    EXPECT_EQ(prefs().getInt("scene"), 1);
}

TEST_F(DrivingTest, CameraCycleHandsIndexSixToTheOrbitCamera) {
    open();
    auto& rig = t->component<CarCameras>("Main Camera");
    auto& orbit = t->component<DragOrbitCamera>("Main Camera");
    for (int expected = 1; expected <= 5; ++expected) {
        main().ChangeCamera();
        EXPECT_EQ(main().cameraIndex, expected);
        EXPECT_TRUE(rig.enabled());
        EXPECT_FALSE(orbit.enabled());
    }
    main().ChangeCamera();
    EXPECT_EQ(main().cameraIndex, 6);
    EXPECT_FALSE(rig.enabled());
    EXPECT_TRUE(orbit.enabled());
    EXPECT_EQ(orbit.target.get(), &car().transform());
    main().ChangeCamera();
    EXPECT_EQ(main().cameraIndex, 0);
    EXPECT_TRUE(rig.enabled());
    EXPECT_FALSE(orbit.enabled());

    rig.Cameras.pop_back(); // a six-entry rig never reaches the orbit camera
    for (int i = 0; i < 6; ++i) main().ChangeCamera();
    EXPECT_EQ(main().cameraIndex, 0);
    EXPECT_TRUE(rig.enabled());
}

TEST_F(DrivingTest, LeverTogglesLowRange) {
    open();
    main().wd4 = std::make_shared<Texture>();
    main().wd4L = std::make_shared<Texture>();
    auto& image = t->component<Image>("Canvas/buttonLeaver");
    main().LeaverShift();
    EXPECT_EQ(controller().lowRangeMultiplier, 2);
    EXPECT_EQ(image.sprite, main().wd4L);
    EXPECT_TRUE(main().isLow);
    main().LeaverShift();
    EXPECT_EQ(controller().lowRangeMultiplier, 1);
    EXPECT_EQ(image.sprite, main().wd4);
    EXPECT_FALSE(main().isLow);
}

TEST_F(DrivingTest, MinimapFollowsAndZoomClamps) {
    open();
    step();
    const Vec3 c = car().transform().position();
    const Vec3 m = t->engine->scene().findPath("MiniMapCamera")->transform().position();
    EXPECT_NEAR(m.x, c.x, 0.05f);
    EXPECT_EQ(m.y, 300);
    auto& cam = t->component<Camera>("MiniMapCamera");
    struct Case {
        float size;
        int inc;
        float result;
    } cases[] = {{170, 20, 180}, {60, -20, 50}, {100, 20, 120}, {50, -20, 50}};
    for (const auto& k : cases) {
        cam.orthographicSize = k.size;
        main().MapScale(k.inc);
        EXPECT_EQ(cam.orthographicSize, k.result);
    }
}

TEST_F(DrivingTest, CompassPointsAtItsTargetDuringAMission) {
    open();
    GameObject* compas = t->engine->scene().findPath("compas");
    main().compas.reset(compas);
    main().compasTarget.reset(t->engine->scene().findPath("WaterVolume"));
    main().isInProgress = true;
    t->frames(1);
    const Vec3 f = compas->transform().forward();
    EXPECT_NEAR(f.x, 1, 1e-3f); // the target lies along +X
}

// Stored values at the edges: balances saturate instead of overflowing, a fuel level that is not a
// number counts as absent, and a car index past any jeep (or negative) drives the first jeep.
TEST_F(DrivingTest, StoredExtremesSaturateOrFallBack) {
    struct Case {
        const char* name;
        int32_t money;
        float fuel;
        int32_t carIndex;
        int32_t moneyShown;
    } cases[] = {
        {"richest", INT32_MAX, 57.5f, 0, 1'000'000'000},
        {"poorest", INT32_MIN, 57.5f, 0, -1'000'000'000},
        {"nan fuel", 100, std::numeric_limits<float>::quiet_NaN(), 0, 100},
        {"infinite fuel", 100, std::numeric_limits<float>::infinity(), 0, 100},
        {"last index", 100, 57.5f, INT32_MAX, 100},
        {"negative index", 100, 57.5f, -7, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        t = std::make_unique<test::GameEngine>(scene);
        prefs().setInt("playerMoney", c.money);
        prefs().setInt("carIndex", c.carIndex);
        prefs().setFloat("car0fuelcount", c.fuel);
        open();
        EXPECT_EQ(main().playerMoney, c.moneyShown);
        EXPECT_EQ(car().name(), "carJeep1");
        EXPECT_TRUE(std::isfinite(state().fuelCount));
        if (!std::isfinite(c.fuel)) {
            EXPECT_EQ(prefs().getFloat("car0fuelcount"), 100.0f);
        }

        atGasStation(*this, std::isfinite(c.fuel) ? c.fuel : 100);
        main().OnGasStationBuyFuelClick();
        main().OnPurchaseSuccess(INT32_MAX);
        main().OnRepairCoinsClick();
        EXPECT_EQ(main().playerMoney, prefs().getInt("playerMoney"));
        EXPECT_GE(main().playerMoney, -1'000'000'000);
        EXPECT_LE(main().playerMoney, 1'000'000'000);
    }
    // The poorest balance stays at the floor through a fuel purchase: it pays for nothing, so the
    // tank gets nothing either.
    t = std::make_unique<test::GameEngine>(scene);
    prefs().setInt("playerMoney", -1'000'000'000);
    open();
    atGasStation(*this, 57.5f);
    const float before = state().fuelCount;
    main().OnGasStationBuyFuelClick();
    EXPECT_EQ(prefs().getInt("playerMoney"), -1'000'000'000);
    EXPECT_FLOAT_EQ(state().fuelCount, before);
}
