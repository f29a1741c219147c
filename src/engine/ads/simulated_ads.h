// The simulated ad network: no network access. Loads run on a worker thread and finish after a
// short latency, filled or not by a per-ad-unit fill rate; every event is queued and handed to the
// game on the main thread at the start of a frame. Shown ads are full-screen cards on a retained-UI
// canvas kept across scene loads, with a countdown and a close button; game time and sound are
// paused while a card is up.
#pragma once

#include "engine/core/system.h"
#include "platform/ads.h"
#include "platform/math.h"
#include "platform/object.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace rb {

class Engine;
class Text;
class TypeRegistry;

struct AdNetworkConfig {
    float latency = 0.6f;               // seconds from a load to its result
    float interstitialSeconds = 5;      // before an interstitial can be closed
    float rewardedSeconds = 15;         // a rewarded ad pays once watched this long
    double defaultFill = 1;             // fill rate of ad units not listed
    std::map<std::string, double> fill; // per ad unit id, 0 (never fills) .. 1 (always)
    std::string languageKey;            // settings key holding the index into the text tables
    struct Creative {
        std::vector<std::string> title, body; // language tables
        Color color{0.2f, 0.3f, 0.2f, 1};
        Color accent{0.93f, 0.62f, 0.2f, 1};
    };
    std::vector<Creative> creatives;
    // Card labels, language tables: the "Ad" badge, "Close in {}", "Close", "Reward in {} s ...", "Reward earned".
    std::vector<std::string> badge, closeIn, close, rewardIn, rewardEarned, skip;

    // Reads the network description (creatives, timings, labels). Throws ContentError naming the file.
    static AdNetworkConfig fromFile(const std::filesystem::path& file);
    // Fill rates from a JSON file {"default": 1, "fill": {"unit id": 0.0, ...}}; a missing file
    // changes nothing, a broken one is reported and ignored.
    void readFillFile(const std::filesystem::path& file);
    // "id=rate,id=rate" ("*" sets the default). Returns an error message, empty when understood.
    std::string applyFillRates(const std::string& text);
};

class SimulatedAds;

// The card's engine component: its close button calls Close.
class AdOverlay : public Component {
public:
    void Close();
    SimulatedAds* network = nullptr;
};

class SimulatedAds : public Ads, public System {
public:
    // Windowed runs' worker also waits the latency on the wall clock; every run hands a result over
    // once the latency has passed in unscaled engine time.
    SimulatedAds(Engine& engine, AdNetworkConfig config, uint64_t seed);
    ~SimulatedAds() override;
    // The worker's wall-clock wait, on in windowed runs; tests turn it on headless.
    void setWallClock(bool on) { wallClock_ = on; }

    // -- Ads --
    void initialize(std::function<void()> onComplete) override;
    std::shared_ptr<InterstitialAd> createInterstitial(const std::string& adUnitId) override;
    std::shared_ptr<RewardedAd> createRewarded(const std::string& adUnitId) override;
    bool isShowing() const override { return showing_ != nullptr; }

    // -- System --
    void beginFrame() override;

    AdNetworkConfig& config() { return config_; }
    // The player dismissed the card (its close button).
    void closeShown();
    // Thread that produced the last load result, for tests: never the main thread.
    std::thread::id lastWorkerThread() const;
    // Loads started so far, per ad unit id, in order (tests and the console read this).
    const std::vector<std::string>& loadLog() const { return loadLog_; }

    struct AdCore;

private:
    struct Event {
        enum class Kind { Loaded, FailedToLoad, Opening, FailedToShow, EarnedReward, Closed, Initialized } kind;
        std::weak_ptr<Ad> ad;
        AdCore* core = nullptr; // valid while `ad` is
        std::string message;
        double due = 0;    // unscaled engine time from which it may be handed over
        uint64_t load = 0; // load id of a load result
    };
    struct Job {
        uint64_t load = 0;
        std::weak_ptr<Ad> ad;
        AdCore* core = nullptr;
        double fill = 1;
        double due = 0;
        // When the answer arrives on the wall clock: loads in flight together wait out their
        // latency together, as requests on a network do.
        std::chrono::steady_clock::time_point wallDue{};
    };
    friend struct AdCore;
    void startLoad(const std::shared_ptr<Ad>& ad, AdCore& core);
    void show(const std::shared_ptr<Ad>& ad, AdCore& core);
    void post(Event e);
    void workerLoop();
    void deliver(const Event& e);
    void buildOverlay();
    void updateOverlay();
    void setOverlayVisible(bool on);
    const std::string& tr(const std::vector<std::string>& table) const;
    double now() const;

    Engine& engine_;
    AdNetworkConfig config_;
    bool wallClock_;

    // Shared with the worker, under mutex_.
    mutable std::mutex mutex_;
    std::condition_variable wake_, posted_;
    std::deque<Job> jobs_;
    std::vector<Event> events_;
    std::map<uint64_t, double> inFlight_; // loads whose result is not posted yet -> when due
    std::vector<std::function<void()>> initCallbacks_;
    std::thread::id lastWorker_;
    bool stop_ = false;
    std::mt19937_64 rng_;
    std::thread worker_;

    // Main thread only.
    uint64_t nextLoad_ = 1;
    std::vector<std::string> loadLog_;
    std::shared_ptr<Ad> showing_;
    AdCore* showingCore_ = nullptr;
    double shownAt_ = 0;
    bool rewardSent_ = false;
    float savedTimeScale_ = 1;
    bool pausedAudio_ = false;
    size_t nextCreative_ = 0;
    Ref<GameObject> overlay_;
    Ref<Text> title_, body_, countdown_, badge_, closeLabel_;
    Ref<GameObject> closeButton_, card_, stripe_;
};

void registerAdNetworkTypes(TypeRegistry& registry);

} // namespace rb
