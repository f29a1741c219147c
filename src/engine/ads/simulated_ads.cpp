// The simulated ad network: loads on a worker thread, events handed over on the main thread, and
// the full-screen cards built from retained-UI components.
#include "engine/ads/simulated_ads.h"

#include "engine/core/engine_core.h"
#include "platform/assets.h"
#include "platform/audio.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/registry.h"
#include "platform/scene.h"
#include "platform/time.h"
#include "platform/ui.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace rb {

// ---------------------------------------------------------------------------------------------
// [Config]
// ---------------------------------------------------------------------------------------------

namespace {
// Plays the part of an ad network inside the game, from its settings file to the full-screen card.
// A load goes from the main thread to a worker, which decides whether the ad fills and queues an
// event; beginFrame() collects the events that are due and calls the ad's handlers on the main
// thread. Showing a loaded ad stops game time and sound and puts up the card, and closing it
// restores both. The job, event and in-flight lists are shared under one mutex, while ad status
// and the card belong to the main thread.
std::vector<std::string> table(const Json& j, const char* key, const std::string& file) {
    // A missing key gives an empty table, which tr() later turns into empty text.
    if (!j.contains(key)) return {};
    const Json& t = j[key];
    if (!t.is_array()) throw ContentError(file + ": " + key + ": expected [English, Russian]");
    std::vector<std::string> out;
    for (const Json& s : t) {
        if (!s.is_string()) throw ContentError(file + ": " + key + ": expected strings");
        out.push_back(s.get<std::string>());
    }
    return out;
}

// Reads three or four numbers; with three the alpha is 1, so [0.2, 0.4, 0.6] becomes an opaque
// colour. A missing key keeps the fallback, while a wrong shape throws.
Color color(const Json& j, const char* key, Color fallback, const std::string& file) {
    if (!j.contains(key)) return fallback;
    const Json& c = j[key];
    if (!c.is_array() || (c.size() != 3 && c.size() != 4)) throw ContentError(file + ": " + key + ": expected [r, g, b]");
    for (const Json& v : c)
        if (!v.is_number()) throw ContentError(file + ": " + key + ": expected numbers");
    return {c[0].get<float>(), c[1].get<float>(), c[2].get<float>(), c.size() == 4 ? c[3].get<float>() : 1.0f};
}

float seconds(const Json& j, const char* key, float fallback, float lo, float hi, const std::string& file) {
    if (!j.contains(key)) return fallback;
    if (!j[key].is_number()) throw ContentError(file + ": " + key + ": expected seconds");
    const float v = j[key].get<float>();
    // Both bounds are allowed. The test is written as a negated "inside" so that NaN, which fails
    // both comparisons, is refused too.
    if (!(v >= lo && v <= hi)) throw ContentError(file + ": " + key + ": expected " + formatNumber(lo) + " to " + formatNumber(hi) + " seconds");
    return v;
}

// The first "{}" of `pattern` replaced by `value`.
std::string withValue(const std::string& pattern, const std::string& value) {
    // "Close in {} s" with "5" gives "Close in 5 s"; the 2 skips the braces. A pattern without
    // braces comes back unchanged.
    const size_t at = pattern.find("{}");
    return at == std::string::npos ? pattern : pattern.substr(0, at) + value + pattern.substr(at + 2);
}
} // namespace

// Starts from the default configuration and passes each current number or colour as the fallback,
// so absent keys keep their defaults. A value of the wrong type or range throws a ContentError
// that names the file and key. Fill rates are not read here: they come from readFillFile() and
// applyFillRates().
AdNetworkConfig AdNetworkConfig::fromFile(const std::filesystem::path& path) {
    const std::string file = path.string();
    const Json j = readJsonFile(path);
    if (!j.is_object()) throw ContentError(file + ": expected an object");
    AdNetworkConfig c;
    c.latency = seconds(j, "latency", c.latency, 0, 10, file);
    c.interstitialSeconds = seconds(j, "interstitialSeconds", c.interstitialSeconds, 0, 60, file);
    c.rewardedSeconds = seconds(j, "rewardedSeconds", c.rewardedSeconds, 0, 120, file);
    if (j.contains("languageKey")) {
        if (!j["languageKey"].is_string()) throw ContentError(file + ": languageKey: expected a settings key");
        c.languageKey = j["languageKey"].get<std::string>();
    }
    // Unlike the numbers above, a text whose key is absent becomes an empty table.
    c.badge = table(j, "badge", file);
    c.closeIn = table(j, "closeIn", file);
    c.close = table(j, "close", file);
    c.rewardIn = table(j, "rewardIn", file);
    c.rewardEarned = table(j, "rewardEarned", file);
    c.skip = table(j, "skip", file);
    if (j.contains("creatives")) {
        if (!j["creatives"].is_array()) throw ContentError(file + ": creatives: expected an array");
        for (const Json& k : j["creatives"]) {
            if (!k.is_object()) throw ContentError(file + ": creatives: expected objects");
            // Creatives keep their order in the file, which is the order show() goes through them.
            Creative cr;
            cr.title = table(k, "title", file);
            cr.body = table(k, "body", file);
            cr.color = color(k, "color", cr.color, file);
            cr.accent = color(k, "accent", cr.accent, file);
            c.creatives.push_back(std::move(cr));
        }
    }
    return c;
}

// Merges fill rates from an optional file into the present ones. A missing file changes nothing,
// and a ContentError is logged rather than passed on.
void AdNetworkConfig::readFillFile(const std::filesystem::path& path) {
    std::error_code ec;
    // The error_code form reports a failed lookup as "does not exist" instead of throwing.
    if (!std::filesystem::exists(path, ec)) return;
    try {
        const Json j = readJsonFile(path);
        auto rate = [&](const Json& v, const std::string& what) {
            if (!v.is_number() || v.get<double>() < 0 || v.get<double>() > 1)
                throw ContentError(path.string() + ": " + what + ": expected a fill rate from 0 to 1");
            return v.get<double>();
        };
        // Rates gather in locals and reach the configuration after the whole file has been
        // checked, so a bad entry near the end cannot leave half of the file applied.
        std::map<std::string, double> rates;
        double def = defaultFill;
        if (!j.is_object()) throw ContentError(path.string() + ": expected {\"default\": 1, \"fill\": {...}}");
        if (j.contains("default")) def = rate(j["default"], "default");
        if (j.contains("fill")) {
            if (!j["fill"].is_object()) throw ContentError(path.string() + ": fill: expected {\"ad unit id\": rate}");
            for (const auto& [id, v] : j["fill"].items()) rates[id] = rate(v, "fill." + id);
        }
        defaultFill = def;
        // Units the file does not name keep the rate they had.
        for (auto& [id, r] : rates) fill[id] = r;
    } catch (const ContentError& e) {
        // A hand-edited file must not stop the game: every ad unit keeps filling.
        log::warn("ads: {}; ignoring the fill file", e.what());
    }
}

// Takes a list such as "*=0,unitA=1", which makes unitA fill every time and units without a rate
// of their own never. Returns an empty string on success, otherwise a message, with the
// configuration left as it was. Empty text is a success that changes nothing.
std::string AdNetworkConfig::applyFillRates(const std::string& text) {
    std::map<std::string, double> rates;
    double def = defaultFill;
    std::stringstream ss(text);
    std::string item;
    while (std::getline(ss, item, ',')) {
        // The last '=' splits the item, so an id may contain one: "a=b=0.5" sets "a=b" to 0.5. A
        // split at position 0 would mean an empty id.
        const size_t eq = item.rfind('=');
        if (eq == std::string::npos || eq == 0) return "expected ID=RATE, not '" + item + "'";
        const std::string id = item.substr(0, eq), value = item.substr(eq + 1);
        char* end = nullptr;
        const double r = std::strtod(value.c_str(), &end);
        // strtod stops at the first character it cannot use, so the end pointer must have reached
        // the terminator: "0.5x" is refused. The negated range test also refuses "nan".
        if (value.empty() || *end != '\0' || !(r >= 0 && r <= 1)) return "fill rate of '" + id + "' must be 0 to 1, not '" + value + "'";
        if (id == "*") def = r;
        else rates[id] = r;
    }
    defaultFill = def;
    for (auto& [id, r] : rates) fill[id] = r;
    return {};
}

// ---------------------------------------------------------------------------------------------
// [Ad objects]
// ---------------------------------------------------------------------------------------------

struct SimulatedAds::AdCore {
    // startLoad() moves Fresh to Loading, deliver() to Loaded or Failed, show() to Showing and
    // closeShown() to Done. Nothing leads back to Fresh, so one object serves for one load and at
    // most one showing.
    enum class Status { Fresh, Loading, Loaded, Failed, Showing, Done };
    // Not owned: the network has to outlive any call to load() or show() on its ads.
    SimulatedAds* network = nullptr;
    std::string unit;
    bool rewarded = false;
    Status status = Status::Fresh;

    void load(const std::shared_ptr<Ad>& self) { network->startLoad(self, *this); }
    void show(const std::shared_ptr<Ad>& self) { network->show(self, *this); }
};

namespace {
// Gives the interstitial and rewarded interfaces the same behaviour by forwarding to the core
// inside the object. Instances must be held by a shared_ptr, as shared_from_this() requires, which
// is why the create functions use make_shared.
template <class Base> class SimAd final : public Base, public std::enable_shared_from_this<SimAd<Base>> {
public:
    SimAd(SimulatedAds& network, std::string unit, bool rewarded) {
        core.network = &network;
        core.unit = std::move(unit);
        core.rewarded = rewarded;
    }
    const std::string& adUnitId() const override { return core.unit; }
    void loadAd(const AdRequest&) override { core.load(this->shared_from_this()); }
    // Turns true when beginFrame() delivers the Loaded event, not at the moment the worker
    // finishes, and false again once the ad is shown.
    bool isLoaded() const override { return core.status == SimulatedAds::AdCore::Status::Loaded; }
    void show() override { core.show(this->shared_from_this()); }
    SimulatedAds::AdCore core;
};
} // namespace

// ---------------------------------------------------------------------------------------------
// [Network]
// ---------------------------------------------------------------------------------------------

SimulatedAds::SimulatedAds(Engine& engine, AdNetworkConfig config, uint64_t seed)
    : engine_(engine), config_(std::move(config)), wallClock_(!engine.headless()), rng_(seed ^ 0xad5eedull) {
    // Started in the body, when all members are constructed, because the thread uses the mutex,
    // the queues and the generator at once.
    worker_ = std::thread([this] { workerLoop(); });
}

// Stops the worker before the members it uses are destroyed. Jobs still queued are dropped without
// an event.
SimulatedAds::~SimulatedAds() {
    {
        // Setting the flag under the mutex keeps it from falling between the worker's check of its
        // condition and its going to sleep, where the wake-up would be lost.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    worker_.join();
    if (overlay_) overlay_->setActive(false);
}

// Unscaled time, because show() sets the time scale to 0: on the scaled clock the countdowns and
// due times would stand still under the card.
double SimulatedAds::now() const { return engine_.time().unscaledTime(); }

// The callback does not run inside this call but from beginFrame(). Event and callback are pushed
// under one lock, so the two lists stay matched by order.
void SimulatedAds::initialize(std::function<void()> onComplete) {
    Event e{Event::Kind::Initialized, {}, nullptr, {}, now(), 0};
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(e));
    initCallbacks_.push_back(std::move(onComplete));
}

std::shared_ptr<InterstitialAd> SimulatedAds::createInterstitial(const std::string& adUnitId) {
    return std::make_shared<SimAd<InterstitialAd>>(*this, adUnitId, false);
}

std::shared_ptr<RewardedAd> SimulatedAds::createRewarded(const std::string& adUnitId) {
    // The flag has to agree with the base class, since deliver() casts to RewardedAd on the
    // strength of it.
    return std::make_shared<SimAd<RewardedAd>>(*this, adUnitId, true);
}

std::thread::id SimulatedAds::lastWorkerThread() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastWorker_;
}

// Queues an event for beginFrame(), so an ad's handlers do not run inside the loadAd(), show() or
// close that caused them. One posted by a handler waits for the next frame, as that frame's events
// are already taken out.
void SimulatedAds::post(Event e) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(e));
}

void SimulatedAds::startLoad(const std::shared_ptr<Ad>& ad, AdCore& core) {
    if (core.status != AdCore::Status::Fresh) {
        // One load per ad object, as on a real network: report it rather than load twice.
        post({Event::Kind::FailedToLoad, ad, &core, "The ad object was already loaded; create a new one", now(), 0});
        return;
    }
    core.status = AdCore::Status::Loading;
    loadLog_.push_back(core.unit);
    // The rate is settled at the time of the request and travels in the job, so the worker does
    // not read the fill table while the main thread may change it.
    auto it = config_.fill.find(core.unit);
    // The job carries two due times: one on the game's clock, which decides the frame of delivery,
    // and one on the steady clock, which tells the worker how long to sleep.
    Job job{nextLoad_++,
            ad,
            &core,
            it != config_.fill.end() ? it->second : config_.defaultFill,
            now() + config_.latency,
            std::chrono::steady_clock::now() +
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(config_.latency))};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded under the same lock that queues the job, so beginFrame() cannot miss a load
        // that is under way. It has to come before the next line, which moves the job away.
        inFlight_[job.load] = job.due;
        jobs_.push_back(std::move(job));
    }
    wake_.notify_all();
}

// Handles jobs one at a time in order of request, holding the mutex except while it waits. With
// one latency for all, that is also the order of their due times: at 0.6 s, loads made at 0 and
// 0.1 come due at 0.6 and 0.7.
void SimulatedAds::workerLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
        if (stop_) return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        // A windowed run waits on the wall clock as a network would; headless runs leave the
        // latency to the main thread's clock alone. The wait ends at the job's own due time, not a
        // latency after the previous job: two loads asked for together (the interstitial and the
        // rewarded ad at start) answer together, and the main thread, which waits for results due
        // by its clock, is not held for one latency per load (0.6 s frozen on the loader).
        if (wallClock_ && config_.latency > 0)
            if (wake_.wait_until(lock, job.wallDue, [&] { return stop_; })) return;
        // Rates of 1 and 0 are certain and draw no random number, so they do not shift the
        // sequence for other loads. A rate of 0.25 fills when the draw from 0 up to 1 is below
        // 0.25.
        const bool filled = job.fill >= 1 || (job.fill > 0 && std::uniform_real_distribution<double>(0, 1)(rng_) < job.fill);
        // Stamped with the job's due time rather than the present, so a headless worker that
        // finishes at once still delivers on the right frame. The core pointer is passed along
        // without being read on this thread.
        Event e{filled ? Event::Kind::Loaded : Event::Kind::FailedToLoad, job.ad, job.core, {}, job.due, job.load};
        if (!filled) e.message = "No fill";
        lastWorker_ = std::this_thread::get_id();
        events_.push_back(std::move(e));
        // Done under the same lock as the push above, so the main thread finds either the load in
        // flight or its event, never neither.
        inFlight_.erase(job.load);
        posted_.notify_all();
    }
}

// Puts a loaded ad on screen. Refusals are reported as FailedToShow events and leave the status
// alone, so an ad turned away because another is up stays loaded and can be shown later.
void SimulatedAds::show(const std::shared_ptr<Ad>& ad, AdCore& core) {
    if (core.status != AdCore::Status::Loaded) {
        post({Event::Kind::FailedToShow, ad, &core, "The ad is not loaded", now(), 0});
        return;
    }
    if (showing_) {
        post({Event::Kind::FailedToShow, ad, &core, "Another ad is on screen", now(), 0});
        return;
    }
    core.status = AdCore::Status::Showing;
    // Holding the ad here keeps it alive while it is on screen, even if the game drops its own
    // pointer; showingCore_ points into it.
    showing_ = ad;
    showingCore_ = &core;
    shownAt_ = now();
    rewardSent_ = false;
    savedTimeScale_ = engine_.time().timeScale();
    engine_.time().setTimeScale(0);
    // Sound is paused, and the pause remembered, only if it was playing. Otherwise the close would
    // start audio that the game itself had paused.
    if (engine_.hasAudio() && !engine_.audio().paused()) {
        engine_.audio().setPaused(true);
        pausedAudio_ = true;
    }
    buildOverlay();
    if (!config_.creatives.empty()) {
        // The running count wraps round the list: with three creatives, count 3 shows index 0
        // again.
        const AdNetworkConfig::Creative& c = config_.creatives[nextCreative_++ % config_.creatives.size()];
        if (title_) title_->text = tr(c.title);
        if (body_) body_->text = tr(c.body);
        if (card_)
            if (auto* img = card_->getComponent<Image>()) img->color = c.color;
        if (stripe_)
            if (auto* img = stripe_->getComponent<Image>()) img->color = c.accent;
        if (countdown_) countdown_->color = c.accent;
    }
    if (badge_) badge_->text = tr(config_.badge);
    setOverlayVisible(true);
    // Fills in the countdown and the close button now, so the card does not appear with what the
    // previous ad left on it.
    updateOverlay();
    log::info("ads: showing {} ad '{}'", core.rewarded ? "rewarded" : "interstitial", core.unit);
    post({Event::Kind::Opening, ad, &core, {}, now(), 0});
}

// Takes the card down and gives time and sound back to the game. A rewarded ad may be closed at
// any moment, at the price of the reward; an interstitial holds until its time is up, by the same
// limit that updateOverlay() uses for the button.
void SimulatedAds::closeShown() {
    if (!showing_) return;
    const double watched = now() - shownAt_;
    if (!showingCore_->rewarded && watched < config_.interstitialSeconds) return; // not closable yet
    showingCore_->status = AdCore::Status::Done;
    // Posted before the reset below, since the event needs both the ad and its core. A reward was
    // queued earlier by beginFrame(), so its handler runs before this one.
    post({Event::Kind::Closed, showing_, showingCore_, {}, now(), 0});
    if (showingCore_->rewarded && !rewardSent_) log::info("ads: rewarded ad '{}' closed early; no reward", showingCore_->unit);
    showing_.reset();
    showingCore_ = nullptr;
    setOverlayVisible(false);
    engine_.time().setTimeScale(savedTimeScale_);
    if (pausedAudio_ && engine_.hasAudio()) engine_.audio().setPaused(false);
    pausedAudio_ = false;
}

// The main thread's step for each frame: first the card's clock and reward, then collecting the
// due events under the lock, then the handlers with the lock released.
void SimulatedAds::beginFrame() {
    if (showing_) {
        // The game may set its time scale while the card is up (a scene's start-up does): keep
        // what it asked for, to restore at the close, and hold time still meanwhile.
        if (engine_.time().timeScale() != 0) {
            savedTimeScale_ = engine_.time().timeScale();
            engine_.time().setTimeScale(0);
        }
        if (showingCore_->rewarded && !rewardSent_ && now() - shownAt_ >= config_.rewardedSeconds) {
            // Set together with the post, so the reward goes out once however long the card stays
            // up.
            rewardSent_ = true;
            post({Event::Kind::EarnedReward, showing_, showingCore_, {}, now(), 0});
        }
        updateOverlay();
    }

    // Due events move into these locals so that the handlers run after the lock is gone. A handler
    // that calls loadAd() takes the same mutex again and would otherwise deadlock.
    std::vector<Event> ready;
    std::vector<std::function<void()>> inits;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Read once, so the wait and the split below judge by the same moment.
        const double t = now();
        // A load due by now has its result by now, however slow the worker was: results arrive on
        // the same frame in every run, scripted or played (in play the worker, which started
        // waiting when the load did, is done by then).
        posted_.wait(lock, [&] { return std::none_of(inFlight_.begin(), inFlight_.end(), [&](const auto& l) { return l.second <= t; }); });
        // Events not yet due go to the front and stay; due ones go to the back and are taken, each
        // group in order of arrival. At t = 2, due times 1, 3, 2 leave 3 waiting and hand over 1,
        // then 2.
        auto split = std::stable_partition(events_.begin(), events_.end(), [&](const Event& e) { return e.due > t; });
        ready.assign(std::make_move_iterator(split), std::make_move_iterator(events_.end()));
        events_.erase(split, events_.end());
        for (const Event& e : ready)
            if (e.kind == Event::Kind::Initialized && !initCallbacks_.empty()) {
                inits.push_back(std::move(initCallbacks_.front()));
                initCallbacks_.erase(initCallbacks_.begin());
            }
    }
    // Pairs the n-th Initialized event with the n-th callback. The count moves on even past an
    // empty callback, or the later ones would slip by one.
    size_t init = 0;
    for (const Event& e : ready) {
        if (e.kind == Event::Kind::Initialized) {
            if (init < inits.size() && inits[init]) inits[init]();
            ++init;
            continue;
        }
        deliver(e);
    }
}

// Applies an event to its ad and calls the matching handler, if one is set. Loaded and Failed are
// set here rather than by the worker, which keeps the status on one thread.
void SimulatedAds::deliver(const Event& e) {
    std::shared_ptr<Ad> ad = e.ad.lock();
    if (!ad) return; // the game dropped the ad object: nobody listens any more
    // The core lives inside the ad, so it may be touched only after the lock above succeeded. The
    // local pointer then keeps both alive while a handler runs, even one that drops the game's
    // last pointer.
    AdCore& core = *e.core;
    auto* rewarded = core.rewarded ? static_cast<RewardedAd*>(ad.get()) : nullptr;
    // Copies: a handler may resubscribe or replace the very object it is called on.
    switch (e.kind) {
    case Event::Kind::Loaded: {
        core.status = AdCore::Status::Loaded;
        if (auto f = ad->onAdLoaded) f();
        break;
    }
    case Event::Kind::FailedToLoad: {
        // A refused repeat load of an ad that is already loaded or showing reports its error here
        // without losing that status.
        if (core.status == AdCore::Status::Loading) core.status = AdCore::Status::Failed;
        if (auto f = ad->onAdFailedToLoad) f(e.message);
        break;
    }
    case Event::Kind::Opening:
        if (auto f = ad->onAdOpening) f();
        break;
    case Event::Kind::FailedToShow:
        if (rewarded)
            if (auto f = rewarded->onAdFailedToShow) f(e.message);
        break;
    case Event::Kind::EarnedReward:
        if (rewarded)
            if (auto f = rewarded->onUserEarnedReward) f(AdReward{"coins", 10});
        break;
    case Event::Kind::Closed:
        if (auto f = ad->onAdClosed) f();
        break;
    case Event::Kind::Initialized: break;
    }
}

// ---------------------------------------------------------------------------------------------
// [The card]
// ---------------------------------------------------------------------------------------------

const std::string& SimulatedAds::tr(const std::vector<std::string>& t) const {
    // Static because the function returns a reference, which must stay valid after the call.
    static const std::string empty;
    if (t.empty()) return empty;
    // Read at each call, so a language changed in the settings shows at the next text update. An
    // index outside the table, such as 2 with two entries, falls back to the first.
    int lang = config_.languageKey.empty() ? 0 : engine_.prefs().getInt(config_.languageKey);
    if (lang < 0 || lang >= static_cast<int>(t.size())) lang = 0;
    return t[static_cast<size_t>(lang)];
}

namespace {
// Makes a child with a RectTransform whose two anchors coincide, so sizeDelta is its full size.
// The backdrop, which stretches with its parent, is set up by hand instead.
GameObject& element(Scene& scene, const char* name, Transform& parent, Vec2 anchor, Vec2 pivot, Vec2 position, Vec2 size) {
    GameObject& o = scene.createObject(name, &parent);
    auto& rt = o.addComponent<RectTransform>();
    rt.anchorMin = rt.anchorMax = anchor;
    rt.pivot = pivot;
    rt.sizeDelta = size;
    o.transform().setLocalPosition(Vec3(position, 0));
    return o;
}
Text& label(GameObject& o, int size, TextAnchor align, Color color, bool bold) {
    auto& t = o.addComponent<Text>();
    t.fontSize = size;
    t.alignment = align;
    t.color = color;
    t.bold = bold;
    return t;
}
} // namespace

// Builds the card at the first showing; later ads reuse it and change only texts, colours and
// visibility.
void SimulatedAds::buildOverlay() {
    if (overlay_) return;
    Scene& scene = engine_.scene();
    GameObject& root = scene.createObject("AdOverlay");
    // The card is created in whatever scene is current, so it has to be kept if the game loads
    // another while an ad is up.
    scene.keepAcrossLoads(root);
    auto& canvas = root.addComponent<Canvas>();
    canvas.referenceResolution = {800, 480};
    canvas.matchWidthOrHeight = 0.5f;
    canvas.sortOrder = 10000; // above every canvas of the game
    root.addComponent<AdOverlay>().network = this;
    overlay_.reset(&root);

    const Vec2 centre{0.5f, 0.5f};
    GameObject& backdrop = scene.createObject("Backdrop", &root.transform());
    auto& brt = backdrop.addComponent<RectTransform>();
    brt.anchorMin = {0, 0};
    brt.anchorMax = {1, 1};
    brt.sizeDelta = {0, 0};
    auto& bimg = backdrop.addComponent<Image>();
    bimg.color = {0.02f, 0.02f, 0.03f, 0.9f};
    bimg.raycastTarget = true; // nothing of the game beneath takes a press

    GameObject& card = element(scene, "Card", root.transform(), centre, centre, {0, 0}, {620, 380});
    card.addComponent<Image>().raycastTarget = true;
    card_.reset(&card);
    GameObject& stripe = element(scene, "Stripe", card.transform(), {0.5f, 1}, {0.5f, 1}, {0, 0}, {620, 70});
    stripe.addComponent<Image>().raycastTarget = false;
    stripe_.reset(&stripe);
    badge_.reset(&label(element(scene, "Badge", card.transform(), {0, 1}, {0, 1}, {18, -18}, {300, 34}), 20, TextAnchor::MiddleLeft,
                        {0.08f, 0.08f, 0.08f, 1}, true));
    title_.reset(
        &label(element(scene, "Title", card.transform(), centre, centre, {0, 55}, {560, 70}), 40, TextAnchor::MiddleCenter, {1, 1, 1, 1}, true));
    body_.reset(&label(element(scene, "Body", card.transform(), centre, centre, {0, -35}, {560, 100}), 22, TextAnchor::MiddleCenter,
                       {0.92f, 0.92f, 0.88f, 1}, false));
    countdown_.reset(&label(element(scene, "Countdown", card.transform(), centre, centre, {0, -132}, {580, 72}), 20, TextAnchor::MiddleCenter,
                            {0.93f, 0.62f, 0.2f, 1}, true));

    GameObject& close = element(scene, "Close", card.transform(), {1, 1}, {1, 1}, {-12, -12}, {150, 46});
    close.addComponent<Image>().color = {0.1f, 0.1f, 0.1f, 0.92f};
    auto& button = close.addComponent<Button>();
    // A press finds its way by name: the AdOverlay component on the root, then its "Close"
    // handler, which calls closeShown(). Both strings must match registerAdNetworkTypes().
    button.onClick.push_back({Ref<GameObject>(&root), "AdOverlay", "Close", {}});
    closeButton_.reset(&close);
    // Keys and pads reach only the card while it shows: Return or Escape closes it once it may close.
    auto& focus = root.addComponent<FocusGroup>();
    focus.modal = true;
    focus.cancel.reset(&button);
    focus.first.reset(&button);
    GameObject& closeText = element(scene, "Text", close.transform(), centre, centre, {0, 0}, {150, 46});
    closeLabel_.reset(&label(closeText, 20, TextAnchor::MiddleCenter, {1, 1, 1, 1}, true));
    // Stays hidden until show() has filled in the texts.
    root.setActive(false);
}

void SimulatedAds::setOverlayVisible(bool on) {
    if (overlay_) overlay_->setActive(on);
}

void SimulatedAds::updateOverlay() {
    if (!showing_ || !overlay_) return;
    const double watched = now() - shownAt_;
    if (showingCore_->rewarded) {
        // Rounded up, so with 4.2 seconds left the card says 5, and 0 appears only when the full
        // time has passed, in step with the reward test in beginFrame(). The max keeps a card left
        // open from counting below zero.
        const int left = static_cast<int>(std::ceil(std::max(0.0, config_.rewardedSeconds - watched)));
        if (countdown_) countdown_->text = left > 0 ? withValue(tr(config_.rewardIn), std::to_string(left)) : tr(config_.rewardEarned);
        if (closeLabel_) closeLabel_->text = left > 0 ? tr(config_.skip) : tr(config_.close);
        if (closeButton_) closeButton_->setActive(true);
    } else {
        const int left = static_cast<int>(std::ceil(std::max(0.0, config_.interstitialSeconds - watched)));
        if (countdown_) countdown_->text = left > 0 ? withValue(tr(config_.closeIn), std::to_string(left)) : "";
        if (closeLabel_) closeLabel_->text = tr(config_.close);
        // The button appears when the countdown reaches 0, which is when closeShown() begins to
        // accept the close.
        if (closeButton_) closeButton_->setActive(left == 0);
    }
}

void AdOverlay::Close() {
    if (network) network->closeShown();
}

void registerAdNetworkTypes(TypeRegistry& registry) {
    // Makes a second call do nothing, so the type is not added twice to the same registry.
    if (registry.find("AdOverlay")) return;
    registry.add<AdOverlay>("AdOverlay").handler("Close", &AdOverlay::Close);
}

} // namespace rb
