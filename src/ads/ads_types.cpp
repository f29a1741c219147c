// Fields and handlers of the advertising components, as scene files, buttons and the console see them.
#include "ads/ads_types.h"

#include "ads/AdsScript.h"
#include "platform/registry.h"

namespace rb {

// Publishes the two advertising components to the type registry, tying a string name to a member
// pointer for each field and handler so that they can be reached by name. The controller is
// registered first, then the store, whose "ads" field refers to the controller and whose execution
// order places it after the controller. The string is the name outsiders use, so renaming a C++
// member does not change it, while changing the string breaks whatever refers to it.
void registerAdvertisingTypes(TypeRegistry& r) {
    using A = AdsScript;
    // The retry times go through getters because the members behind them are private, and they are
    // read only so that the schedule changes only inside the controller. Of the ad event handlers,
    // only HandleOnAdLeavingApplication gets a name here. ShowRewardedVideo takes an int and
    // OnPurchaseSuccess a bool.
    r.add<A>("AdsScript")
        .field("bannerAdUnitIds", &A::bannerAdUnitIds)
        .field("interstitialAdUnitIds", &A::interstitialAdUnitIds)
        .field("rewardedAdUnitIds", &A::rewardedAdUnitIds)
        .field("interstitialIndex", &A::interstitialIndex)
        .field("rewardedAdIndex", &A::rewardedAdIndex)
        .field("testMode", &A::testMode)
        .field("ScenesShowBanner", &A::ScenesShowBanner)
        .field("isAdsReady", &A::isAdsReady)
        .field("loadedLevel", &A::loadedLevel)
        .field("isShowAds", &A::isShowAds)
        .field("rewardedType", &A::rewardedType)
        .field("mainObject", &A::mainObject)
        .field("NoAdsButton", &A::NoAdsButton)
        .field("purchaseDialog", &A::purchaseDialog)
        .field("purchaseSuccess", &A::purchaseSuccess)
        .field("purchaseFailed", &A::purchaseFailed)
        .field("language", &A::language)
        .field("retryFirstSeconds", &A::retryFirstSeconds)
        .field("retryMaxSeconds", &A::retryMaxSeconds)
        .readOnly<float>("interstitialRetryAt", [](const A& a) { return a.interstitialRetryAt(); })
        .readOnly<float>("rewardedRetryAt", [](const A& a) { return a.rewardedRetryAt(); })
        .handler("ShowRewardedVideo", &A::ShowRewardedVideo)
        .handler("RequestRewarded", &A::RequestRewarded)
        .handler("ShowInterstitial", &A::ShowInterstitial)
        .handler("LoadInterstitial", &A::LoadInterstitial)
        .handler("LoadRewardedAd", &A::LoadRewardedAd)
        .handler("OnPurchaseSuccess", &A::OnPurchaseSuccess)
        .handler("OnPurchaseFailed", &A::OnPurchaseFailed)
        .handler("OnPurchaseDialogClick", &A::OnPurchaseDialogClick)
        .handler("HandleOnAdLeavingApplication", &A::HandleOnAdLeavingApplication);
    using S = NoAdsStore;
    // The language last shown and the garage and window flags are private run-time state and get
    // no name here.
    r.add<S>("NoAdsStore")
        // After the controller's scene hook, which reads the stored ads setting.
        .executionOrder(10)
        .field("ads", &S::ads)
        .field("storeDialog", &S::storeDialog)
        .field("buttonLabel", &S::buttonLabel)
        .field("titleLabel", &S::titleLabel)
        .field("messageLabel", &S::messageLabel)
        .field("buyLabel", &S::buyLabel)
        .field("cancelLabel", &S::cancelLabel)
        .field("buttonText", &S::buttonText)
        .field("titleText", &S::titleText)
        .field("messageText", &S::messageText)
        .field("buyText", &S::buyText)
        .field("cancelText", &S::cancelText)
        .field("garageSceneIndex", &S::garageSceneIndex)
        .handler("OnNoAdsClick", &S::OnNoAdsClick)
        .handler("OnStoreBuyClick", &S::OnStoreBuyClick)
        .handler("OnStoreCancelClick", &S::OnStoreCancelClick);
}

} // namespace rb
