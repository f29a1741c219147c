// The garage on its real scene: fresh-install state, lock table, carousel, purchase flow, coin
// reward, driving away, options screen and language switch.
#include "support/game_engine.h"

#include "garage/DesktopOptions.h"
#include "garage/changeCarScript.h"
#include "platform/audio.h"
#include "platform/display.h"
#include "platform/input.h"
#include "platform/quality.h"

#include "options.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

using namespace rb;

namespace {
constexpr const char* kCtrl = "GarageController";
const char* kMenu = "Canvas/GarageMenu/";

struct GarageTest : ::testing::Test {
    test::GameEngine t;
    changeCarScript& g() { return t.component<changeCarScript>(kCtrl); }
    void open() {
        t.engine->loadNow("garage");
        t.frames(1);
    }
    bool on(const std::string& name) { return t.active(std::string(kMenu) + name); }
    std::string text(const std::string& path) { return t.engine->scene().findPath(path)->getComponentInChildren<Text>(true)->text; }
    // Clicks a point of the 480 x 320 GUI canvas on the 1280 x 720 screen.
    void tap(float x, float y) {
        t.engine->input().setMousePosition({x * 1280 / 480, y * 720 / 320});
        t.engine->input().setMouseButton(0, true);
        t.frames(1);
        t.engine->input().setMouseButton(0, false);
        t.frames(1);
    }
    std::vector<GuiDrawCommand> drawn() { return t.engine->gui().drawList(); }
};
} // namespace

TEST_F(GarageTest, FreshInstall) {
    open();
    EXPECT_EQ(t.prefs.getInt("playerMoney"), 100);
    EXPECT_EQ(text("Canvas/CoinPanel/CoinText"), "$100");
    EXPECT_EQ(g().carIndex, 0);
    EXPECT_EQ(g().carLocked, (std::vector<int>{0, 1, 1, 1, 1}));
    EXPECT_TRUE(g().isParticles);
    EXPECT_FALSE(g().isDecals);
    EXPECT_TRUE(g().isButtons);
    EXPECT_FALSE(g().isGyro);
    EXPECT_FLOAT_EQ(g().cameraFarValue(), 100);
    for (const char* k : {"isRain", "isDay"}) {
        ASSERT_TRUE(t.prefs.hasKey(k));
        EXPECT_GE(t.prefs.getInt(k), 0);
        EXPECT_LE(t.prefs.getInt(k), 2);
    }
    EXPECT_EQ(t.prefs.getInt("isParticles"), 1);
    EXPECT_EQ(t.prefs.getInt("isDecalsOn"), 0);
    EXPECT_TRUE(t.prefs.hasKey("scene"));
    EXPECT_FALSE(t.prefs.hasKey("car2open"));
    EXPECT_FALSE(t.prefs.hasKey("isButtons"));
    EXPECT_TRUE(on("buttonNext")); // jeep 0 is open
    EXPECT_FALSE(on("buttonBuy"));
    ASSERT_TRUE(g().currentVhicle);
    EXPECT_EQ(g().currentVhicle->name(), "carJeep1");
}

TEST_F(GarageTest, StoredValuesOpenLockAndChooseOptions) {
    t.prefs.setInt("car2open", 0);    // written by other means: stays locked
    t.prefs.setInt("car3open", 7);    // any non-zero value opens
    t.prefs.setInt("isParticles", 2); // counts as off
    t.prefs.setInt("isButtons", 2);   // counts as buttons
    t.prefs.setFloat("cameraFar", 60);
    open();
    EXPECT_EQ(g().carLocked, (std::vector<int>{0, 1, 0, 1, 1}));
    EXPECT_FALSE(g().isParticles);
    EXPECT_TRUE(g().isButtons);
    EXPECT_FALSE(g().isGyro);
    EXPECT_FLOAT_EQ(g().cameraFarValue(), 60);
}

TEST_F(GarageTest, CarouselWrapsAndClampsPastTheEnd) {
    open();
    struct Step {
        int dec, expected;
    } steps[] = {{-1, 4}, {1, 0}, {3, 3}, {3, 0}, {1, 1}, {-3, 4}, {-1, 3}};
    for (const auto& s : steps) {
        g().OnChangeCarClick(s.dec);
        EXPECT_EQ(g().carIndex, s.expected) << s.dec;
        EXPECT_EQ(g().currentVhicle->name(), "carJeep" + std::to_string(s.expected + 1));
    }
    t.frames(1);
    int jeeps = 0;
    for (GameObject* r : t.engine->scene().roots()) jeeps += r->name().rfind("carJeep", 0) == 0;
    EXPECT_EQ(jeeps, 1); // one jeep on show at a time
    EXPECT_TRUE(on("buttonBuy"));
    EXPECT_TRUE(on("priceText"));
    EXPECT_FALSE(on("buttonNext"));
    EXPECT_EQ(text("Canvas/GarageMenu/priceText"), "$1000");
}

TEST_F(GarageTest, BuyingWithExactlyThePriceAndWithOneCoinLess) {
    t.prefs.setInt("playerMoney", 300);
    open();
    g().OnChangeCarClick(1);
    g().OnBuyCarClick();
    EXPECT_TRUE(t.active("Canvas/SureMenu"));
    EXPECT_FALSE(on("buttonLeft"));
    EXPECT_FALSE(on("buttonBuy"));
    t.prefs.batches.clear();
    g().OnSureYesClick();
    // The coins and the jeep land in one batch: a crash cannot keep one without the other.
    EXPECT_EQ(t.prefs.batches, (std::vector<std::vector<std::string>>{{"playerMoney", "car2open"}}));
    EXPECT_EQ(g().playerMoney, 0);
    EXPECT_EQ(t.prefs.getInt("playerMoney"), 0);
    EXPECT_EQ(t.prefs.getInt("car2open"), 1);
    EXPECT_TRUE(on("buttonNext"));
    EXPECT_FALSE(on("buttonBuy"));
    EXPECT_TRUE(on("buttonLeft"));
    EXPECT_FALSE(t.active("Canvas/SureMenu"));
    EXPECT_EQ(text("Canvas/CoinPanel/CoinText"), "$0");

    g().OnPurchaseSuccess(599); // one coin short of jeep 3
    g().OnChangeCarClick(1);
    g().OnBuyCarClick();
    EXPECT_TRUE(t.active("Canvas/NotEnoughMenu"));
    EXPECT_FALSE(t.active("Canvas/SureMenu"));
    // Asking for coins brings the arrows back but leaves the buy button hidden and the price shown.
    g().OnNotEnoughBuyMoneyClick();
    EXPECT_FALSE(t.active("Canvas/NotEnoughMenu"));
    EXPECT_TRUE(on("buttonLeft"));
    EXPECT_FALSE(on("buttonBuy"));
    EXPECT_TRUE(on("priceText"));
    g().OnPurchaseSuccess(10); // the reward
    EXPECT_EQ(t.prefs.getInt("playerMoney"), 609);
    EXPECT_EQ(text("Canvas/CoinPanel/CoinText"), "$609");
}

TEST_F(GarageTest, NextStoresTheChoiceThenDrawsTheLoadingLabel) {
    t.prefs.setInt("scene", 1); // back from the driving scene: nothing drawn
    open();
    EXPECT_EQ(g().scene, 1);
    EXPECT_TRUE(drawn().empty());
    g().OnChangeCarClick(-1);
    g().carLocked[4] = 0;
    g().Next();
    EXPECT_EQ(t.prefs.getInt("carIndex"), 4); // stored before the load starts
    EXPECT_EQ(t.prefs.getInt("scene"), 1);
    t.frames(1);
    ASSERT_EQ(drawn().size(), 1u);
    EXPECT_EQ(drawn()[0].text, "Loading...");
    EXPECT_EQ(drawn()[0].rect, (Rect{190, 155, 100, 30}));
    EXPECT_EQ(t.prefs.getInt("scene"), 0);
    t.frames(2);
    EXPECT_EQ(t.engine->loadedSceneName(), "landscape");
}

TEST_F(GarageTest, OptionsScreen) {
    open();
    t.engine->quality().setLevel(3);
    g().OnOptionsClick();
    EXPECT_FALSE(t.active("Canvas/MainMenu"));
    t.frames(1);
    auto cmds = drawn();
    ASSERT_EQ(cmds.size(), 9u); // the eight controls and, before the back button, the way to page two
    EXPECT_TRUE(cmds[1].on);    // medium, level 3
    EXPECT_FALSE(cmds[3].on);   // tilt off
    EXPECT_TRUE(cmds[4].on);    // buttons on
    EXPECT_EQ(cmds[5].style.normal.textColor, (Color{0, 0, 0, 1}));

    tap(100, 170); // tilt
    EXPECT_EQ(t.prefs.getInt("isButtons"), 0);
    EXPECT_TRUE(g().isGyro);
    EXPECT_FALSE(drawn()[4].on); // the buttons toggle shows off in the same pass
    tap(300, 170);               // buttons
    EXPECT_EQ(t.prefs.getInt("isButtons"), 1);

    tap(200, 70); // the selected quality: nothing changes
    EXPECT_EQ(t.engine->quality().level(), 3);
    tap(200, 120); // high
    EXPECT_EQ(t.engine->quality().level(), 4);
    tap(200, 20); // low
    EXPECT_EQ(t.engine->quality().level(), 0);

    tap(100, 240); // particles off: inactive background, white text
    EXPECT_EQ(t.prefs.getInt("isParticles"), 0);
    EXPECT_EQ(g().particlesStyle.normal.background, g().inactiveTexture);
    EXPECT_EQ(g().particlesStyle.normal.textColor, (Color{1, 1, 1, 1}));
    tap(100, 240); // and on again: active background, black text
    EXPECT_EQ(t.prefs.getInt("isParticles"), 1);
    EXPECT_EQ(g().particlesStyle.normal.textColor, (Color{0, 0, 0, 1}));
    tap(300, 240); // decals on
    EXPECT_EQ(t.prefs.getInt("isDecalsOn"), 1);

    EXPECT_FALSE(t.prefs.hasKey("cameraFar"));
    tap(40, 300); // back
    EXPECT_FLOAT_EQ(t.prefs.getFloat("cameraFar"), 100);
    EXPECT_EQ(g().scene, 0);
    EXPECT_TRUE(t.active("Canvas/MainMenu"));
    t.frames(1);
    EXPECT_TRUE(drawn().empty());
}

TEST_F(GarageTest, FreerideOpenDrawsNothing) {
    open();
    g().isFreerideOpen = true;
    g().OnOptionsClick();
    t.frames(1);
    EXPECT_TRUE(drawn().empty());
    g().scene = 2;
    t.frames(1);
    EXPECT_TRUE(drawn().empty());
}

TEST_F(GarageTest, RussianRelabelsExactlySixTexts) {
    open();
    std::map<std::string, std::string> before;
    t.engine->scene().visit([&](GameObject& o) {
        if (auto* tx = o.getComponent<Text>()) before[o.path()] = tx->text;
        return true;
    });
    g().OnRusClick();
    EXPECT_EQ(t.prefs.getInt("language"), 1);
    std::map<std::string, std::string> changed;
    t.engine->scene().visit([&](GameObject& o) {
        if (auto* tx = o.getComponent<Text>())
            if (before[o.path()] != tx->text) changed[o.path()] = tx->text;
        return true;
    });
    EXPECT_EQ(changed, (std::map<std::string, std::string>{
                           {"Canvas/MainMenu/buttonPlay/Text", "Свободная езда"},
                           {"Canvas/MainMenu/buttonOptions/Text", "Настройки"},
                           {"Canvas/GarageMenu/buttonBack/Text", "Назад"},
                           {"Canvas/GarageMenu/buttonNext/Text", "Поехали"},
                           {"Canvas/SureMenu/Text", "Купить этот джип?"},
                           {"Canvas/NotEnoughMenu/Text", "Недостаточно монет"},
                       }));
    g().OnOptionsClick(); // the GUI pass follows the switch too
    t.frames(1);
    EXPECT_EQ(drawn()[0].text, "Низкое");
    g().OnEngClick();
    EXPECT_EQ(t.prefs.getInt("language"), 0);
    EXPECT_EQ(text("Canvas/MainMenu/buttonPlay"), "Free ride");
}

TEST_F(GarageTest, OutOfRangeLanguageFallsBackToEnglishWarnsOnceAndIsNotWrittenBack) {
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(10000);
    auto previous = spdlog::default_logger();
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("capture", sink));
    t.prefs.setInt("language", 7);
    open();
    EXPECT_EQ(text("Canvas/MainMenu/buttonPlay"), "Free ride");
    g().OnOptionsClick();
    t.frames(600); // ten seconds of the options screen, every text looked up every frame
    EXPECT_EQ(drawn()[0].text, "Low");
    EXPECT_EQ(t.prefs.getInt("language"), 7);
    spdlog::set_default_logger(previous);
    int warnings = 0;
    for (const std::string& line : sink->last_formatted())
        if (line.find("language") != std::string::npos) ++warnings;
    EXPECT_EQ(warnings, 1);
    g().OnRusClick(); // a real choice is stored as ever
    EXPECT_EQ(t.prefs.getInt("language"), 1);
}

// Only 0 and 1 are ever stored; anything else opens the first screen with nothing drawn over it,
// and a tap on the options screen never reaches the main menu under it.
TEST_F(GarageTest, StoredSceneOutsideItsValuesCountsAsTheFirstScreen) {
    for (int stored : {2, 3, -1, 99}) {
        t.prefs.setInt("scene", stored);
        open();
        EXPECT_EQ(g().scene, 0) << stored;
        t.frames(1);
        EXPECT_TRUE(drawn().empty()) << stored;
    }
    g().scene = 3; // the options screen over an active main menu
    t.frames(1);
    ASSERT_TRUE(t.active("Canvas/MainMenu"));
    // Every control of the options screen but the back button, some of them over main-menu buttons.
    const Vec2 controls[] = {{240, 30}, {240, 80}, {240, 130}, {145, 180}, {325, 180}, {145, 240}, {325, 240}};
    for (Vec2 c : controls) tap(c.x, c.y);
    EXPECT_FALSE(t.engine->quitRequested());
    EXPECT_TRUE(t.active("Canvas/MainMenu"));
    EXPECT_FALSE(t.active("Canvas/GarageMenu"));
    EXPECT_EQ(t.prefs.getInt("language"), 0);
    EXPECT_EQ(g().scene, 3);
}

TEST_F(GarageTest, TheChosenQualityIsStoredAndAppliedAtTheNextStart) {
    open();
    EXPECT_FALSE(t.prefs.hasKey("qualityLevel"));
    g().OnOptionsClick();
    t.frames(1);
    tap(200, 120); // high
    EXPECT_EQ(t.prefs.getInt("qualityLevel"), 4);
    tap(200, 20); // low
    EXPECT_EQ(t.prefs.getInt("qualityLevel"), 0);

    Quality next; // a new launch
    applyStartQuality(next, t.prefs, -1);
    EXPECT_EQ(next.level(), 0);
    applyStartQuality(next, t.prefs, 5); // the command line wins
    EXPECT_EQ(next.level(), 5);
    t.prefs.setInt("qualityLevel", 42); // not a preset: the default stays
    Quality fresh;
    applyStartQuality(fresh, t.prefs, -1);
    EXPECT_EQ(fresh.level(), Quality().level());
}

// In Russian no text that shows is left in English: every text with Latin letters is either set by
// a component from a language table or carries its own pair of labels. Panels are shown the way
// the game shows them; the garage also follows a switch made while it runs.
TEST_F(GarageTest, EveryShownTextOfEverySceneFollowsTheLanguage) {
    std::vector<std::string> english;
    auto check = [&](const std::string& where) {
        t.frames(2);
        t.engine->scene().visit([&](GameObject& o) {
            if (!o.activeInHierarchy()) return true;
            if (auto* tx = o.getComponent<Text>())
                for (char c : tx->text)
                    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
                        english.push_back(where + " " + o.path() + ": " + tx->text);
                        break;
                    }
            return true;
        });
    };
    t.prefs.setInt("language", 1);
    t.prefs.setInt("playerMoney", 5000);
    for (const char* scene : {"loader", "landscape"}) {
        t.engine->loadNow(scene);
        check(scene);
    }
    open();
    check("main menu");
    g().OnPlayClick();
    g().OnChangeCarClick(1);
    check("showroom, locked jeep");
    g().OnBuyCarClick();
    check("confirmation");
    g().OnSureNoClick();
    g().playerMoney = 0;
    g().OnBuyCarClick();
    check("not enough");
    g().OnNotEnoughOkClick();
    for (const char* panel : {"Canvas/ShopMenu", "Canvas/ShopMenu/purchaseSuccess"}) t.engine->scene().findPath(panel)->setActive(true);
    check("coin shop, success");
    g().OnPurchaseSuccessClick();
    for (const char* panel : {"Canvas/ShopMenu", "Canvas/ShopMenu/purchaseFailed"}) t.engine->scene().findPath(panel)->setActive(true);
    check("coin shop, failure");
    EXPECT_EQ(english, std::vector<std::string>{});

    t.prefs.setInt("language", 0);
    open();
    EXPECT_EQ(text("Canvas/MainMenu/buttonExit"), "Exit");
    g().OnRusClick();
    t.frames(1);
    EXPECT_EQ(text("Canvas/MainMenu/buttonExit"), "Выход");
    EXPECT_EQ(text("Canvas/MainMenu/Title"), "РИДЖБЕК");
    g().OnEngClick();
    t.frames(1);
    EXPECT_EQ(text("Canvas/MainMenu/buttonExit"), "Exit");
}

// A stored balance past the bounds shows saturated, rewards stop at the ceiling, and a carousel
// step of any size lands on a jeep.
TEST_F(GarageTest, ExtremeBalanceAndStepsStayInRange) {
    t.prefs.setInt("playerMoney", INT32_MAX);
    open();
    EXPECT_EQ(text("Canvas/CoinPanel/CoinText"), "$1000000000");
    g().OnPurchaseSuccess(INT32_MAX);
    EXPECT_EQ(t.prefs.getInt("playerMoney"), 1'000'000'000);
    for (int step : {INT32_MAX, INT32_MIN, INT32_MAX - 1, -1}) {
        g().OnChangeCarClick(step);
        EXPECT_GE(g().carIndex, 0) << step;
        EXPECT_LT(g().carIndex, g().carsCount) << step;
    }
    g().carIndex = 1;
    g().OnSureYesClick();
    EXPECT_EQ(t.prefs.getInt("playerMoney"), 1'000'000'000 - g().carPrices[1]);
}

TEST_F(GarageTest, SecondOptionsPageAppliesAndStoresEveryChangeAtOnce) {
    open();
    Display& display = t.engine->display();
    Audio& audio = t.engine->audio();
    EXPECT_FLOAT_EQ(audio.busVolume(AudioBus::Music), 0.7f); // the defaults, applied on start
    EXPECT_FLOAT_EQ(audio.busVolume(AudioBus::Effects), 1.0f);
    g().OnOptionsClick();
    t.frames(1);
    tap(400, 300); // "Sound, screen"
    EXPECT_EQ(g().optionsPage(), 1);
    struct Case {
        float x, y;
        const char* what;
    } taps[] = {{398, 71, "music +"}, {218, 109, "effects -"}, {240, 149, "fullscreen"},
                {218, 189, "size -"}, {143, 229, "vsync"},     {337, 229, "fps"}};
    for (const Case& c : taps) tap(c.x, c.y);
    EXPECT_NEAR(audio.busVolume(AudioBus::Music), 0.8f, 1e-5f);
    EXPECT_NEAR(t.prefs.getFloat("musicVolume"), 0.8f, 1e-5f);
    EXPECT_NEAR(audio.busVolume(AudioBus::Effects), 0.9f, 1e-5f);
    EXPECT_NEAR(t.prefs.getFloat("effectsVolume"), 0.9f, 1e-5f);
    EXPECT_TRUE(display.fullscreen());
    EXPECT_EQ(t.prefs.getInt("isFullscreen"), 1);
    EXPECT_EQ(display.size(), (DisplayMode{1024, 768})); // the next smaller size after 1280 x 720
    EXPECT_EQ(t.prefs.getInt("screenWidth"), 1024);
    EXPECT_EQ(t.prefs.getInt("screenHeight"), 768);
    EXPECT_FALSE(display.vsync());
    EXPECT_EQ(t.prefs.getInt("isVsync"), 0);
    EXPECT_EQ(t.prefs.getInt("isShowFps"), 1);
    bool counter = false;
    for (const auto& c : drawn()) counter |= c.text.size() > 4 && c.text.substr(c.text.size() - 4) == " FPS";
    EXPECT_TRUE(counter);
    // Volumes stop at their ends.
    for (int i = 0; i < 4; ++i) tap(398, 71);
    EXPECT_FLOAT_EQ(t.prefs.getFloat("musicVolume"), 1.0f);
    // In Russian, and Escape goes back to the main menu from this page too.
    g().OnRusClick();
    t.frames(1);
    bool russian = false;
    for (const auto& c : drawn()) russian |= c.text == "Музыка";
    EXPECT_TRUE(russian);
    t.engine->input().setKey(Key::Escape, true);
    t.frames(1);
    t.engine->input().setKey(Key::Escape, false);
    t.frames(1);
    EXPECT_EQ(g().scene, 0);
    EXPECT_TRUE(t.active("Canvas/MainMenu"));
}

namespace {
// A display that refuses every size change.
struct StubbornDisplay : HeadlessDisplay {
    bool setSize(DisplayMode) override { return false; }
};
} // namespace

TEST_F(GarageTest, StoredDesktopOptionsOutOfRangeFallBackAndARefusedSizeKeepsTheOld) {
    struct Case {
        const char* key;
        bool isFloat;
        double value;
    } stored[] = {{"musicVolume", true, 5},     {"effectsVolume", true, -1}, {"screenWidth", false, 1234},
                  {"screenHeight", false, 567}, {"isFullscreen", false, 7},  {"isVsync", false, 1}};
    for (const Case& c : stored) {
        if (c.isFloat) t.prefs.setFloat(c.key, static_cast<float>(c.value));
        else t.prefs.setInt(c.key, static_cast<int>(c.value));
    }
    open();
    EXPECT_FLOAT_EQ(t.engine->audio().busVolume(AudioBus::Music), 0.7f);
    EXPECT_FLOAT_EQ(t.engine->audio().busVolume(AudioBus::Effects), 1.0f);
    EXPECT_EQ(t.engine->display().size(), (DisplayMode{1280, 720}));
    EXPECT_FALSE(t.engine->display().fullscreen());
    EXPECT_FLOAT_EQ(t.prefs.getFloat("musicVolume"), 5); // nothing stored is lost

    StubbornDisplay stubborn;
    Display& original = t.engine->display();
    t.engine->setDisplay(&stubborn);
    auto& page = t.component<DesktopOptions>(kCtrl);
    page.ChangeSize(1);
    EXPECT_EQ(stubborn.size(), (DisplayMode{1280, 720}));
    EXPECT_EQ(t.prefs.getInt("screenWidth"), 1234);
    EXPECT_EQ(page.status(), "The display refused 1366 × 768");
    t.engine->setDisplay(&original);
}

// On a full disk the balance on screen stays the one stored, a jeep whose price could not be saved
// as paid stays locked, and a language switch that was not saved is not shown.
TEST_F(GarageTest, FailedWritesShowWhatIsStored) {
    t.prefs.setInt("playerMoney", 787);
    open();
    t.prefs.failWrites = true;
    g().OnPurchaseSuccess(5);
    EXPECT_EQ(g().playerMoney, 787);
    EXPECT_EQ(text("Canvas/CoinPanel/CoinText"), "$787");
    g().OnChangeCarClick(1);
    g().OnSureYesClick();
    EXPECT_EQ(text("Canvas/CoinPanel/CoinText"), "$787");
    EXPECT_FALSE(t.prefs.hasKey("car2open"));
    EXPECT_EQ(g().carLocked[1], 1);
    g().OnRusClick();
    EXPECT_EQ(g().language, 0);
    EXPECT_GT(t.prefs.saveHealth().failedWrites, 0u);
}
