// The advertising controller: lives for the whole run on the loader's object, keeps one interstitial
// and one rewarded ad loaded (ad unit ids tried in order, then again from the first after a growing
// pause), offers an interstitial after each scene load, pays rewarded ads into the garage's coins,
// and reports the purchase that switches interstitials off.
#pragma once

#include "platform/ads.h"
#include "platform/object.h"
#include "platform/routine.h"

#include <memory>
#include <string>
#include <vector>

namespace rb {

class AdsScript : public Component {
public:
    std::vector<std::string> bannerAdUnitIds;
    std::vector<std::string> interstitialAdUnitIds;
    std::vector<std::string> rewardedAdUnitIds;
    int interstitialIndex = 0;
    int rewardedAdIndex = 0;
    bool testMode = true;
    std::vector<int> ScenesShowBanner;
    bool isAdsReady = false;
    int loadedLevel = 0;
    int isShowAds = 1;
    int rewardedType = 0;
    Ref<Component> mainObject; // the garage controller of the last garage load
    Ref<GameObject> NoAdsButton;
    Ref<GameObject> purchaseDialog;
    std::vector<std::string> purchaseSuccess, purchaseFailed;
    int language = 0;
    // After the last id of a kind fails, loading starts again from the first id after this pause,
    // doubled after every further round that fails, up to the maximum.
    float retryFirstSeconds = 30;
    float retryMaxSeconds = 300;

    void awake() override;
    void start() override;
    void update() override;
    void onSceneLoaded() override;
    void onDestroy() override;

    void ShowRewardedVideo(int type);
    void RequestRewarded();
    void ShowInterstitial();
    void LoadInterstitial();
    void LoadRewardedAd();
    void OnPurchaseSuccess(bool showAds);
    void OnPurchaseFailed();
    void OnPurchaseDialogClick();

    // Event handlers, run on the main thread.
    void HandleOnAdLoaded();
    void HandleOnAdFailedToLoad(const std::string& message);
    void HandleOnAdOpened();
    void HandleOnAdClosed();
    void HandleOnAdLeavingApplication();
    void HandleRewardedAdLoaded();
    void HandleRewardedAdFailedToLoad(const std::string& message);
    void HandleRewardedAdOpening();
    void HandleRewardedAdFailedToShow(const std::string& message);
    void HandleUserEarnedReward(const AdReward& reward);
    void HandleRewardedAdClosed();

    Routine ShowBannerWhenReady();

    // Unscaled time at which a kind that ran out of ids loads again; negative when none is due.
    float interstitialRetryAt() const { return interstitialRetryAt_; }
    float rewardedRetryAt() const { return rewardedRetryAt_; }

private:
    void setDialogText(const std::vector<std::string>& table);
    const std::string& tr(const std::vector<std::string>& table) const;
    float scheduleRetry(float& delay);
    const std::string* idAt(const std::vector<std::string>& ids, int& index) const;
    float now() const;

    std::shared_ptr<InterstitialAd> interstitial;
    std::shared_ptr<RewardedAd> rewardedAd;
    std::function<void()> initCallback_;
    float interstitialRetryAt_ = -1, rewardedRetryAt_ = -1;
    float interstitialDelay_ = 0, rewardedDelay_ = 0; // the next pause; 0: the first
};

// The simulated store behind the "No ads" button: a dialog that sells the switch-off of
// interstitials without any payment, and hands the result to the advertising controller.
class NoAdsStore : public Component {
public:
    Ref<AdsScript> ads;
    Ref<GameObject> storeDialog;
    Ref<GameObject> buttonLabel, titleLabel, messageLabel, buyLabel, cancelLabel;
    std::vector<std::string> buttonText, titleText, messageText, buyText, cancelText;
    int garageSceneIndex = 1;

    void start() override { relabel(); }
    void update() override;
    void onSceneLoaded() override;

    void OnNoAdsClick();
    void OnStoreBuyClick();
    void OnStoreCancelClick();

private:
    void relabel();
    int language() const;
    int shownLanguage_ = -1;
    bool inGarage_ = false;
    bool hiddenByWindow_ = false; // an immediate-mode window (the options screen) covers the corner
};

} // namespace rb
