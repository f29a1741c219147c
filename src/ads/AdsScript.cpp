// The advertising controller and the simulated "No ads" store.
#include "ads/AdsScript.h"

#include "platform/engine.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/prefs_keys.h"
#include "platform/registry.h"
#include "platform/scene.h"
#include "platform/time.h"
#include "platform/ui.h"

#include <algorithm>

namespace rb {

namespace {
// Keeps an interstitial and a rewarded ad requested ahead of use, and lets the player turn
// interstitials off through a pretend purchase. AdsScript outlives scene loads: start makes the
// first requests, then the ads' own callbacks drive it, closing one requests the next, and a
// failure tries the next id. When the ids run out, update retries after a growing delay.
// NoAdsStore runs the button and store dialog and reports the outcome to AdsScript. The two share
// isShowAds, which is also stored in prefs, and the language index.
constexpr int kGarageSceneIndex = 1;

// Matches by type name, so this code needs no header for the component it looks for. Inactive
// objects are passed over, and the result is null when nothing matches.
Component* findComponentByType(Scene& scene, std::string_view typeName) {
    Component* found = nullptr;
    scene.visit([&](GameObject& o) {
        if (!o.activeInHierarchy()) return true;
        if (Component* c = o.getComponent(typeName)) {
            found = c;
            return false;
        }
        return true;
    });
    return found;
}

// Clears the four handlers both ad kinds have. They capture a raw `this`, so they must be gone
// before the controller is.
void unsubscribe(Ad& ad) {
    ad.onAdLoaded = nullptr;
    ad.onAdFailedToLoad = nullptr;
    ad.onAdOpening = nullptr;
    ad.onAdClosed = nullptr;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// [Life]
// ---------------------------------------------------------------------------------------------

void AdsScript::awake() { engine().scene().keepAcrossLoads(gameObject()); }

void AdsScript::start() {
    loadedLevel = engine().scenes().loadedSceneIndex();
    if (!engine().hasAds()) {
        log::warn("AdsScript: this run has no ad network");
        return;
    }
    // A callback set beforehand is kept; otherwise the network gets one that does nothing instead
    // of an empty one.
    if (!initCallback_) initCallback_ = [] {};
    engine().ads().initialize(initCallback_);
    LoadRewardedAd();
    LoadInterstitial();
}

void AdsScript::onDestroy() {
    // The network may still hold an ad on screen; its handlers must not reach a dead controller.
    if (interstitial) unsubscribe(*interstitial);
    // A rewarded ad carries two handlers beyond the common four, and they capture `this` as well.
    if (rewardedAd) {
        unsubscribe(*rewardedAd);
        rewardedAd->onAdFailedToShow = nullptr;
        rewardedAd->onUserEarnedReward = nullptr;
    }
    interstitial.reset();
    rewardedAd.reset();
}

// scheduleRetry sets deadlines on this clock and update compares against it, so both must keep
// using the same one.
float AdsScript::now() const { return engine().time().unscaledTime(); }

void AdsScript::update() {
    // Retries count real seconds: a paused game or an ad on screen must not hold them back.
    if (interstitialRetryAt_ >= 0 && now() >= interstitialRetryAt_) {
        // A negative deadline means no retry is pending. It is cleared before the load, because a
        // failure reported during that call may set a new deadline, which clearing afterwards
        // would wipe out.
        interstitialRetryAt_ = -1;
        LoadInterstitial();
    }
    if (rewardedRetryAt_ >= 0 && now() >= rewardedRetryAt_) {
        rewardedRetryAt_ = -1;
        LoadRewardedAd();
    }
}

// The garage part runs before ShowInterstitial, so a stored 0 already holds back the interstitial
// of this same load. Scene 0 shows none.
void AdsScript::onSceneLoaded() {
    const int index = engine().scenes().loadedSceneIndex();
    if (index == kGarageSceneIndex) {
        Component* garage = findComponentByType(engine().scene(), "changeCarScript");
        // Looked up again on each garage load, since HandleUserEarnedReward pays out through this
        // reference.
        mainObject.reset(garage);
        Prefs& prefs = engine().prefs();
        if (!prefs.hasKey(keys::isShowAds.name)) prefs.setInt(keys::isShowAds.name, keys::flagOn);
        isShowAds = prefs.getInt(keys::isShowAds.name);
        // A stored 7, say, would fail the `== 1` test in ShowInterstitial and so act like a
        // purchase. Only the field is corrected; the stored value stays as it was.
        if (isShowAds != 0 && isShowAds != 1) {
            // Only a purchase writes 0; anything else but 0 and 1 is damage, and ads stay on.
            log::warn("AdsScript: stored isShowAds {} is out of range; counting it as 1", isShowAds);
            isShowAds = 1;
        }
        if (isShowAds == 0 && NoAdsButton) NoAdsButton->setActive(false);
    }
    if (index >= kGarageSceneIndex) ShowInterstitial();
}

Routine AdsScript::ShowBannerWhenReady() { co_await waitSeconds(0.5f); }

// ---------------------------------------------------------------------------------------------
// [Requests]
// ---------------------------------------------------------------------------------------------

void AdsScript::ShowRewardedVideo(int type) {
    // Kept until HandleUserEarnedReward passes it to the garage, so it has to be set before the ad
    // is shown.
    rewardedType = type;
    RequestRewarded();
}

// If no ad is ready the request is dropped, not queued: an ad that finishes loading later does not
// show by itself.
void AdsScript::RequestRewarded() {
    if (rewardedAd && rewardedAd->isLoaded()) rewardedAd->show();
}

void AdsScript::ShowInterstitial() {
    if (isShowAds == 1 && interstitial && interstitial->isLoaded()) interstitial->show();
}

// The id at `index`, which starts again at 0 if it was set outside the list; null for an empty list.
const std::string* AdsScript::idAt(const std::vector<std::string>& ids, int& index) const {
    if (!engine().hasAds() || ids.empty()) return nullptr;
    // The correction goes through the reference into the caller's field, so the failure handlers
    // go on counting from a valid index. With three ids, an index of 3 becomes 0.
    if (index < 0 || index >= static_cast<int>(ids.size())) index = 0;
    return &ids[static_cast<size_t>(index)];
}

void AdsScript::LoadInterstitial() {
    const std::string* id = idAt(interstitialAdUnitIds, interstitialIndex);
    if (!id) return;
    interstitial = engine().ads().createInterstitial(*id);
    interstitial->onAdLoaded = [this] { HandleOnAdLoaded(); };
    interstitial->onAdFailedToLoad = [this](const std::string& m) { HandleOnAdFailedToLoad(m); };
    interstitial->onAdOpening = [this] { HandleOnAdOpened(); };
    interstitial->onAdClosed = [this] { HandleOnAdClosed(); };
    // Loading comes last, so that a result reported during the call already finds its handlers.
    interstitial->loadAd(AdRequest{});
}

void AdsScript::LoadRewardedAd() {
    const std::string* id = idAt(rewardedAdUnitIds, rewardedAdIndex);
    if (!id) return;
    rewardedAd = engine().ads().createRewarded(*id);
    rewardedAd->onAdLoaded = [this] { HandleRewardedAdLoaded(); };
    rewardedAd->onAdFailedToLoad = [this](const std::string& m) { HandleRewardedAdFailedToLoad(m); };
    rewardedAd->onAdOpening = [this] { HandleRewardedAdOpening(); };
    rewardedAd->onAdFailedToShow = [this](const std::string& m) { HandleRewardedAdFailedToShow(m); };
    // Coins come only from this callback; onAdClosed just requests the next ad.
    rewardedAd->onUserEarnedReward = [this](const AdReward& r) { HandleUserEarnedReward(r); };
    rewardedAd->onAdClosed = [this] { HandleRewardedAdClosed(); };
    rewardedAd->loadAd(AdRequest{});
}

// Doubles the wait on each call up to the maximum and returns the deadline. With a first wait of
// 10 s and a maximum of 60 s, repeated calls give 10, 20, 40, 60, 60. The caller's `delay` is
// updated in place, and a delay of 0 starts the series over.
float AdsScript::scheduleRetry(float& delay) {
    delay = delay <= 0 ? retryFirstSeconds : std::min(delay * 2, retryMaxSeconds);
    return now() + delay;
}

// ---------------------------------------------------------------------------------------------
// [Events]
// ---------------------------------------------------------------------------------------------

void AdsScript::HandleOnAdLoaded() {
    // A successful load ends the series of growing waits, so the next failure starts again from
    // retryFirstSeconds.
    interstitialDelay_ = 0;
    log::info("HandleAdLoaded event received");
}

void AdsScript::HandleOnAdFailedToLoad(const std::string& message) {
    // With three ids, failures at index 0 and 1 move on at once to 1 and 2; a failure at 2 goes
    // back to 0 and waits. The cast keeps the subtraction signed, so an empty list gives -1 and
    // not a huge number.
    if (interstitialIndex < static_cast<int>(interstitialAdUnitIds.size()) - 1) {
        ++interstitialIndex;
        LoadInterstitial();
    } else {
        interstitialIndex = 0;
        // Every id failed: try the first again later, so interstitials are not gone for the run.
        interstitialRetryAt_ = scheduleRetry(interstitialDelay_);
        log::info("AdsScript: no interstitial ({}); retrying in {} s", message, interstitialDelay_);
    }
}

// The first id regains its priority when an ad opens, in time for the request that
// HandleOnAdClosed makes. Rewarded ads reset their index on loading instead.
void AdsScript::HandleOnAdOpened() { interstitialIndex = 0; }

void AdsScript::HandleOnAdClosed() { LoadInterstitial(); }

void AdsScript::HandleOnAdLeavingApplication() { log::info("HandleAdLeavingApplication event received"); }

void AdsScript::HandleRewardedAdLoaded() {
    rewardedAdIndex = 0;
    rewardedDelay_ = 0;
}

void AdsScript::HandleRewardedAdFailedToLoad(const std::string& message) {
    if (rewardedAdIndex < static_cast<int>(rewardedAdUnitIds.size()) - 1) {
        ++rewardedAdIndex;
        LoadRewardedAd();
    } else {
        rewardedAdIndex = 0;
        // Rewarded ads have their own delay and deadline, so trouble with one kind does not slow
        // the other.
        rewardedRetryAt_ = scheduleRetry(rewardedDelay_);
        log::info("AdsScript: no rewarded ad ({}); retrying in {} s", message, rewardedDelay_);
    }
}

void AdsScript::HandleRewardedAdOpening() { log::info("HandleRewardedAdOpening event received"); }

void AdsScript::HandleRewardedAdFailedToShow(const std::string& message) {
    log::info("HandleRewardedAdFailedToShow event received with message: {}", message);
}

void AdsScript::HandleUserEarnedReward(const AdReward&) {
    // The network's own reward type and amount are ignored: the garage asked for `rewardedType` coins.
    if (Component* garage = mainObject.get()) callHandler(garage->gameObject(), garage->type().name(), "OnPurchaseSuccess", HandlerArg(rewardedType));
    log::info("{}", rewardedAdIndex);
}

void AdsScript::HandleRewardedAdClosed() { LoadRewardedAd(); }

// ---------------------------------------------------------------------------------------------
// [Purchase results]
// ---------------------------------------------------------------------------------------------

const std::string& AdsScript::tr(const std::vector<std::string>& table) const {
    // The result is a reference, so the empty case needs a string that outlives the call. A
    // language outside the table falls back to its first entry.
    static const std::string empty;
    if (table.empty()) return empty;
    return language >= 0 && language < static_cast<int>(table.size()) ? table[static_cast<size_t>(language)] : table[0];
}

void AdsScript::setDialogText(const std::vector<std::string>& table) {
    if (!purchaseDialog) return;
    purchaseDialog->setActive(true);
    if (Text* t = purchaseDialog->getComponentInChildren<Text>(true)) t->text = tr(table);
}

// `showAds` false means the purchase went through. The field changes along with the pref because
// ShowInterstitial reads only the field. The button is left to OnPurchaseDialogClick.
void AdsScript::OnPurchaseSuccess(bool showAds) {
    setDialogText(purchaseSuccess);
    if (!showAds) {
        engine().prefs().setInt(keys::isShowAds.name, keys::flagOff);
        isShowAds = 0;
    }
}

void AdsScript::OnPurchaseFailed() { setDialogText(purchaseFailed); }

void AdsScript::OnPurchaseDialogClick() {
    if (purchaseDialog) purchaseDialog->setActive(false);
    if (isShowAds == 0 && NoAdsButton) NoAdsButton->setActive(false);
}

// ---------------------------------------------------------------------------------------------
// [The simulated store]
// ---------------------------------------------------------------------------------------------

int NoAdsStore::language() const {
    // Any stored value other than Russian counts as English, so callers get one of just two
    // indices.
    const int lang = engine().prefs().getInt(keys::language.name);
    return lang == keys::languageRussian ? lang : keys::languageEnglish;
}

void NoAdsStore::update() {
    // The garage switches the language while this canvas stays up: follow it.
    if (language() != shownLanguage_) relabel();
    // The garage's immediate-mode windows (options, paint shop) have buttons in that corner: the
    // button steps aside while one shows rather than peeking out beneath theirs.
    const bool window = engine().gui().hasFocusTargets();
    // Acts only when the window state changes, not every frame. When the window closes, the button
    // returns only if ads have not been bought off.
    if (inGarage_ && window != hiddenByWindow_ && ads && ads->NoAdsButton) {
        hiddenByWindow_ = window;
        ads->NoAdsButton->setActive(!window && ads->isShowAds != 0);
    }
}

void NoAdsStore::relabel() {
    const int lang = language();
    shownLanguage_ = lang;
    // A missing object or empty table leaves the label as it is; the empty check also keeps the
    // index below from becoming -1. A table too short for the language uses its last entry:
    // language 1 with one entry gives min(1, 0) = 0.
    auto put = [&](const Ref<GameObject>& o, const std::vector<std::string>& table) {
        if (!o || table.empty()) return;
        if (Text* t = o->getComponentInChildren<Text>(true))
            t->text = table[static_cast<size_t>(std::min<int>(lang, static_cast<int>(table.size()) - 1))];
    };
    put(buttonLabel, buttonText);
    put(titleLabel, titleText);
    put(messageLabel, messageText);
    put(buyLabel, buyText);
    put(cancelLabel, cancelText);
    // The result dialog speaks the player's language too.
    if (ads) ads->language = lang;
}

void NoAdsStore::onSceneLoaded() {
    // The button belongs to the garage; elsewhere it would cover the driving scene's controls.
    const bool inGarage = engine().scenes().loadedSceneIndex() == garageSceneIndex;
    // The button is set here as if no window were open; if one is, the next update sees the
    // difference and hides it.
    inGarage_ = inGarage;
    hiddenByWindow_ = false;
    if (ads && ads->NoAdsButton) ads->NoAdsButton->setActive(inGarage && ads->isShowAds != 0);
    if (storeDialog && !inGarage) storeDialog->setActive(false);
    relabel();
}

void NoAdsStore::OnNoAdsClick() {
    relabel();
    if (storeDialog) storeDialog->setActive(true);
}

void NoAdsStore::OnStoreBuyClick() {
    // No payment is taken: the simulated store always completes the purchase.
    if (storeDialog) storeDialog->setActive(false);
    // relabel must come before the result call: it sets `ads->language`, which picks the text of
    // the result dialog.
    relabel();
    if (ads) ads->OnPurchaseSuccess(false);
}

// Cancelling counts as a failed purchase: the result dialog opens with the failure text, and
// isShowAds stays unchanged.
void NoAdsStore::OnStoreCancelClick() {
    if (storeDialog) storeDialog->setActive(false);
    relabel();
    if (ads) ads->OnPurchaseFailed();
}

} // namespace rb
