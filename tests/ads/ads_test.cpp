// The simulated ad network and the advertising controller on the real loader and garage scenes:
// failover and retry, rewards, early closes, the ads-off purchase, and main-thread delivery.
#include "support/game_engine.h"

#include "ads/AdsScript.h"
#include "engine/ads/simulated_ads.h"
#include "garage/changeCarScript.h"
#include "platform/audio.h"
#include "platform/time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

using namespace rb;

namespace {
const std::string kI1 = "ridgeback-interstitial-1", kI2 = "ridgeback-interstitial-2";
const std::string kR1 = "ridgeback-rewarded-1", kR2 = "ridgeback-rewarded-2";

struct AdsTest : ::testing::Test {
    test::GameEngine t;
    SimulatedAds& net() { return t.backends->ads(); }
    AdsScript& ads() { return t.component<AdsScript>("Ads"); }
    changeCarScript& garage() { return t.component<changeCarScript>("GarageController"); }
    bool overlay() {
        GameObject* o = t.engine->scene().findPath("AdOverlay");
        return o && o->activeSelf();
    }
    void runSeconds(float s) { t.frames(static_cast<int>(s * 60 + 0.5f)); }
    // Starts the game from the loader with these fill rates and runs until the garage is up.
    void boot(const std::string& fill = "") {
        if (!fill.empty()) {
            ASSERT_EQ(net().config().applyFillRates(fill), "");
        }
        t.engine->loadNow("loader");
        for (int i = 0; i < 600 && t.engine->loadedSceneIndex() != 1; ++i) t.frames(1);
        ASSERT_EQ(t.engine->loadedSceneIndex(), 1);
        t.frames(2);
    }
    void closeAd() {
        ASSERT_TRUE(overlay());
        t.engine->scene().findPath("AdOverlay/Card/Close")->getComponent<Button>()->click();
        t.frames(2);
    }
    std::vector<std::string> loads(const std::string& prefix) {
        std::vector<std::string> out;
        for (const auto& id : net().loadLog())
            if (id.rfind(prefix, 0) == 0) out.push_back(id);
        return out;
    }
};
} // namespace

TEST_F(AdsTest, InterstitialAfterGarageLoadPausesTimeAndSoundUntilClosed) {
    boot();
    ASSERT_TRUE(overlay());
    EXPECT_EQ(t.engine->time().timeScale(), 0);
    EXPECT_TRUE(t.engine->audio().paused());
    const float frozen = t.engine->time().time();
    runSeconds(2);
    EXPECT_EQ(t.engine->time().time(), frozen);
    // Closable only once the countdown has run out.
    EXPECT_FALSE(t.active("AdOverlay/Card/Close"));
    runSeconds(3.5f);
    closeAd();
    EXPECT_FALSE(overlay());
    EXPECT_EQ(t.engine->time().timeScale(), 1) << "the garage's own time scale comes back";
    EXPECT_FALSE(t.engine->audio().paused());
    EXPECT_GT(t.engine->time().time(), frozen);
    EXPECT_EQ(t.prefs.getInt("isShowAds"), 1);
    EXPECT_TRUE(t.active("Ads/AdsCanvas/NoAdsButton"));
    EXPECT_EQ(loads("ridgeback-interstitial"), (std::vector<std::string>{kI1, kI1})) << "closing loads the next one";
}

TEST_F(AdsTest, NothingBeneathTheCardTakesAPress) {
    boot();
    ASSERT_TRUE(overlay());
    // The "No ads" button's middle on the 1280 x 720 screen (bottom right of the 800 x 480 canvas).
    const float scale = std::sqrt(1280.0f / 800 * 720.0f / 480);
    const Vec2 noAds{1280 - (20 + 75) * scale, 720 - (20 + 23) * scale};
    auto press = [&] {
        t.engine->input().setMousePosition(noAds);
        t.engine->input().setMouseButton(0, true);
        t.frames(1);
        t.engine->input().setMouseButton(0, false);
        t.frames(1);
    };
    press();
    EXPECT_FALSE(t.active("Ads/AdsCanvas/StoreDialog"));
    runSeconds(5);
    closeAd();
    press();
    EXPECT_TRUE(t.active("Ads/AdsCanvas/StoreDialog")) << "the same press reaches the button once the card is gone";
}

TEST(AdNetworkConfig, FillRatesFromTheFileAndTheCommandLine) {
    struct Case {
        std::string rates, error;
    };
    for (const Case& c :
         {Case{"a=0,b=0.5,*=0.25", ""}, Case{"a", "expected ID=RATE, not 'a'"}, Case{"a=2", "fill rate of 'a' must be 0 to 1, not '2'"},
          Case{"=1", "expected ID=RATE, not '=1'"}, Case{"a=x", "fill rate of 'a' must be 0 to 1, not 'x'"}}) {
        AdNetworkConfig cfg;
        EXPECT_EQ(cfg.applyFillRates(c.rates), c.error) << c.rates;
        if (c.error.empty()) {
            EXPECT_EQ(cfg.fill.at("a"), 0);
            EXPECT_EQ(cfg.fill.at("b"), 0.5);
            EXPECT_EQ(cfg.defaultFill, 0.25);
        } else {
            EXPECT_TRUE(cfg.fill.empty()) << "a bad option changes nothing";
            EXPECT_EQ(cfg.defaultFill, 1);
        }
    }
    test::TempAssets dir;
    AdNetworkConfig cfg;
    cfg.readFillFile(dir.root() / "absent.json");
    EXPECT_EQ(cfg.defaultFill, 1);
    dir.write("broken.json", R"({"default": 0, "fill": {"x": 7}})");
    cfg.readFillFile(dir.root() / "broken.json");
    EXPECT_EQ(cfg.defaultFill, 1) << "a damaged file leaves every id filling";
    EXPECT_TRUE(cfg.fill.empty());
    dir.write("ads_fill.json", R"({"default": 0.5, "fill": {"ridgeback-interstitial-1": 0}})");
    cfg.readFillFile(dir.root() / "ads_fill.json");
    EXPECT_EQ(cfg.defaultFill, 0.5);
    EXPECT_EQ(cfg.fill.at("ridgeback-interstitial-1"), 0);
    // The command line comes after the file and wins.
    EXPECT_EQ(cfg.applyFillRates("ridgeback-interstitial-1=1"), "");
    EXPECT_EQ(cfg.fill.at("ridgeback-interstitial-1"), 1);
}

TEST_F(AdsTest, FailoverOrderForBothKinds) {
    // The first ids fail: the second ones load; the interstitial index falls back to 0 when it
    // opens, the rewarded index as soon as it loads.
    boot(kI1 + "=0," + kR1 + "=0");
    EXPECT_FALSE(overlay()) << "the second interstitial was still loading when the garage came";
    runSeconds(1);
    EXPECT_EQ(loads("ridgeback-rewarded"), (std::vector<std::string>{kR1, kR2}));
    EXPECT_EQ(ads().rewardedAdIndex, 0);
    EXPECT_EQ(ads().interstitialIndex, 1);
    ads().ShowInterstitial();
    t.frames(1);
    ASSERT_TRUE(overlay());
    EXPECT_EQ(ads().interstitialIndex, 0);
    runSeconds(6);
    closeAd();
    runSeconds(1);
    EXPECT_EQ(loads("ridgeback-interstitial"), (std::vector<std::string>{kI1, kI2, kI1, kI2}));
}

TEST_F(AdsTest, AllIdsFailingRetryFromTheFirstAfterAGrowingPause) {
    boot("*=0");
    runSeconds(1);
    EXPECT_EQ(loads("ridgeback-rewarded"), (std::vector<std::string>{kR1, kR2}));
    EXPECT_EQ(ads().rewardedAdIndex, 0);
    EXPECT_EQ(ads().interstitialIndex, 0);
    EXPECT_FALSE(overlay());
    // Nothing loaded: a request does nothing and pays nothing.
    garage().OnBuyMoneyClick();
    t.frames(2);
    EXPECT_FALSE(overlay());
    EXPECT_EQ(garage().playerMoney, 100);
    // 30 s later both kinds go round again, then after a pause twice as long each time, up to
    // the maximum (300 s in the game; 100 s here to keep the run short).
    ads().retryMaxSeconds = 100;
    const float first = ads().rewardedRetryAt();
    EXPECT_NEAR(first - t.engine->time().unscaledTime(), 30, 3);
    float last = first;
    for (float pause : {60.0f, 100.0f, 100.0f}) {
        runSeconds(last - t.engine->time().unscaledTime() + 2);
        EXPECT_NEAR(ads().rewardedRetryAt() - last, pause, 1.5f);
        last = ads().rewardedRetryAt();
    }
    EXPECT_EQ(loads("ridgeback-rewarded").size(), 8u);
    EXPECT_EQ(loads("ridgeback-interstitial").size(), 8u);
    // The network fills again: the next round loads and the garage can earn coins.
    net().config().applyFillRates("*=1");
    runSeconds(last - t.engine->time().unscaledTime() + 2);
    EXPECT_LT(ads().rewardedRetryAt(), 0);
    garage().OnBuyMoneyClick();
    t.frames(2);
    EXPECT_TRUE(overlay());
}

TEST_F(AdsTest, RewardReachesTheGarageOnlyWhenWatchedToTheEnd) {
    boot();
    runSeconds(6);
    closeAd(); // the interstitial
    // Closed early: no coins, and the card said so.
    garage().OnBuyMoneyClick();
    t.frames(2);
    ASSERT_TRUE(overlay());
    EXPECT_NE(t.engine->scene().findPath("AdOverlay/Card/Countdown")->getComponent<Text>()->text.find("pays nothing"), std::string::npos);
    runSeconds(5);
    closeAd();
    EXPECT_EQ(garage().playerMoney, 100);
    EXPECT_EQ(t.prefs.getInt("playerMoney"), 100);
    // Watched to the end: 10 coins on the balance, the label and in the store; a new ad loads.
    runSeconds(1);
    garage().OnBuyMoneyClick();
    runSeconds(15.5f);
    closeAd();
    EXPECT_EQ(garage().playerMoney, 110);
    EXPECT_EQ(t.prefs.getInt("playerMoney"), 110);
    EXPECT_EQ(t.engine->scene().findPath("Canvas/CoinPanel/CoinText")->getComponent<Text>()->text, "$110");
    runSeconds(1);
    EXPECT_EQ(loads("ridgeback-rewarded").size(), 3u);
    EXPECT_EQ(ads().rewardedType, 10);
}

TEST_F(AdsTest, StoredAdsSetting) {
    struct Case {
        int stored;
        bool interstitial, button;
    };
    for (Case c : {Case{0, false, false}, Case{1, true, true}, Case{7, true, true}, Case{-1, true, true}}) {
        SCOPED_TRACE(c.stored);
        test::GameEngine e;
        e.prefs.setInt("isShowAds", c.stored);
        e.engine->loadNow("loader");
        for (int i = 0; i < 600 && e.engine->loadedSceneIndex() != 1; ++i) e.frames(1);
        e.frames(2);
        GameObject* o = e.engine->scene().findPath("AdOverlay");
        EXPECT_EQ(o && o->activeSelf(), c.interstitial);
        EXPECT_EQ(e.active("Ads/AdsCanvas/NoAdsButton"), c.button);
        EXPECT_EQ(e.prefs.getInt("isShowAds"), c.stored) << "a damaged value is read as 1, not rewritten";
        if (c.stored == 0) {
            // Ads off stops interstitials only: coins for a rewarded ad still come.
            e.component<changeCarScript>("GarageController").OnBuyMoneyClick();
            e.frames(2);
            o = e.engine->scene().findPath("AdOverlay");
            EXPECT_TRUE(o && o->activeSelf());
        }
    }
}

TEST_F(AdsTest, NoAdsPurchaseThroughTheSimulatedStore) {
    t.prefs.setInt("language", 1);
    boot();
    runSeconds(6);
    closeAd();
    t.engine->scene().findPath("Ads/AdsCanvas/NoAdsButton")->getComponent<Button>()->click();
    EXPECT_TRUE(t.active("Ads/AdsCanvas/StoreDialog"));
    EXPECT_EQ(t.engine->scene().findPath("Ads/AdsCanvas/StoreDialog/buttonBuy/Text")->getComponent<Text>()->text, "Купить");
    // Cancel: the failure text, ads still on.
    t.engine->scene().findPath("Ads/AdsCanvas/StoreDialog/buttonCancel")->getComponent<Button>()->click();
    EXPECT_TRUE(t.active("Ads/AdsCanvas/PurchaseDialog"));
    EXPECT_EQ(t.engine->scene().findPath("Ads/AdsCanvas/PurchaseDialog/Text")->getComponent<Text>()->text, ads().purchaseFailed[1]);
    ads().OnPurchaseDialogClick();
    EXPECT_TRUE(t.active("Ads/AdsCanvas/NoAdsButton"));
    ads().OnPurchaseSuccess(true);
    ads().OnPurchaseDialogClick();
    EXPECT_EQ(ads().isShowAds, 1);
    EXPECT_TRUE(t.active("Ads/AdsCanvas/NoAdsButton"));
    // Buy: stored off at once, the button goes when the dialog closes, no interstitial any more.
    t.engine->scene().findPath("Ads/AdsCanvas/NoAdsButton")->getComponent<Button>()->click();
    t.engine->scene().findPath("Ads/AdsCanvas/StoreDialog/buttonBuy")->getComponent<Button>()->click();
    EXPECT_EQ(t.prefs.getInt("isShowAds"), 0);
    EXPECT_EQ(t.engine->scene().findPath("Ads/AdsCanvas/PurchaseDialog/Text")->getComponent<Text>()->text, ads().purchaseSuccess[1]);
    EXPECT_TRUE(t.active("Ads/AdsCanvas/NoAdsButton"));
    ads().OnPurchaseDialogClick();
    EXPECT_FALSE(t.active("Ads/AdsCanvas/NoAdsButton"));
    runSeconds(1);
    ads().ShowInterstitial();
    t.frames(2);
    EXPECT_FALSE(overlay());
}

TEST(AdNetwork, LoadsAskedForTogetherWaitOutOneLatencyNotOneEach) {
    // With the wall clock on, the main thread waits for results due by its own clock. Two loads
    // asked for at once (the interstitial and the rewarded ad at start) must answer together: a
    // worker that waited a latency per job froze the loader for a whole extra latency.
    test::GameEngine t;
    SimulatedAds& net = t.backends->ads();
    net.setWallClock(true);
    net.config().latency = 0.4f;
    auto first = net.createInterstitial("one");
    auto second = net.createRewarded("two");
    const auto start = std::chrono::steady_clock::now();
    first->loadAd(AdRequest{});
    second->loadAd(AdRequest{});
    std::this_thread::sleep_for(std::chrono::milliseconds(450));
    const auto waited = std::chrono::steady_clock::now();
    t.frames(30); // half a second of game time: both loads are due
    const double held = std::chrono::duration<double>(std::chrono::steady_clock::now() - waited).count();
    EXPECT_TRUE(first->isLoaded());
    EXPECT_TRUE(second->isLoaded());
    // One latency had passed before the frames: a second latency in them would hold them ~0.35 s.
    EXPECT_LT(held, 0.25) << "after " << std::chrono::duration<double>(waited - start).count() << " s of waiting";
}

TEST(AdNetwork, EveryEventIsHandledOnTheMainThread) {
    test::GameEngine t;
    SimulatedAds& net = t.backends->ads();
    net.config().rewardedSeconds = 1;
    const std::thread::id main = std::this_thread::get_id();
    std::vector<std::string> seen;
    auto record = [&](const char* what) {
        // A handler off the main thread would race the scene: fail loudly.
        EXPECT_EQ(std::this_thread::get_id(), main) << what;
        seen.push_back(what);
    };
    auto ad = net.createRewarded("unit");
    ad->onAdLoaded = [&] { record("loaded"); };
    ad->onAdFailedToLoad = [&](const std::string&) { record("failed"); };
    ad->onAdOpening = [&] { record("opening"); };
    ad->onAdFailedToShow = [&](const std::string&) { record("failed to show"); };
    ad->onUserEarnedReward = [&](const AdReward&) { record("reward"); };
    ad->onAdClosed = [&] { record("closed"); };
    ad->show(); // not loaded yet
    ad->loadAd(AdRequest{});
    EXPECT_FALSE(ad->isLoaded());
    t.frames(60);
    EXPECT_TRUE(ad->isLoaded());
    EXPECT_NE(net.lastWorkerThread(), main) << "the load itself ran on the worker";
    EXPECT_NE(net.lastWorkerThread(), std::thread::id());
    ad->show();
    EXPECT_TRUE(seen.size() == 2u) << "events wait for the main thread's next frame";
    t.frames(70);
    net.closeShown();
    t.frames(1);
    EXPECT_EQ(seen, (std::vector<std::string>{"failed to show", "loaded", "opening", "reward", "closed"}));
    auto failing = net.createInterstitial("dry");
    net.config().fill["dry"] = 0;
    failing->onAdFailedToLoad = [&](const std::string& m) { record(("failed: " + m).c_str()); };
    failing->loadAd(AdRequest{});
    t.frames(60);
    EXPECT_EQ(seen.back(), "failed: No fill");
}
