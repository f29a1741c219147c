// The advertising network as the game sees it: interstitial and rewarded ads per ad unit id, loaded
// with a request and shown over the game. Every event reaches its handler on the main thread, at the
// start of a frame, whatever thread produced it; handlers may create, load or drop ads.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace rb {

// A request with no options (no targeting, no keywords).
struct AdRequest {};

// The network's own reward description; the game may ignore it.
struct AdReward {
    std::string type;
    double amount = 0;
};

// One ad object per load: create, subscribe, load once, show once.
class Ad {
public:
    virtual ~Ad() = default;
    virtual const std::string& adUnitId() const = 0;
    // Starts loading; completion is reported by exactly one of onAdLoaded / onAdFailedToLoad.
    virtual void loadAd(const AdRequest& request) = 0;
    // True only while a show can start.
    virtual bool isLoaded() const = 0;
    // Presents the ad over the game; onAdClosed follows when the player dismisses it.
    virtual void show() = 0;

    std::function<void()> onAdLoaded;
    std::function<void(const std::string& message)> onAdFailedToLoad;
    std::function<void()> onAdOpening;
    std::function<void()> onAdClosed;
};

class InterstitialAd : public Ad {};

class RewardedAd : public Ad {
public:
    std::function<void(const std::string& message)> onAdFailedToShow;
    // Once the ad has been watched to the end; never for an ad closed early.
    std::function<void(const AdReward& reward)> onUserEarnedReward;
};

class Ads {
public:
    virtual ~Ads() = default;
    // Loads may start right after this call; `onComplete` runs on the main thread once ready.
    virtual void initialize(std::function<void()> onComplete) = 0;
    virtual std::shared_ptr<InterstitialAd> createInterstitial(const std::string& adUnitId) = 0;
    virtual std::shared_ptr<RewardedAd> createRewarded(const std::string& adUnitId) = 0;
    // An ad is on screen (game time and sound are paused meanwhile).
    virtual bool isShowing() const = 0;
};

} // namespace rb
