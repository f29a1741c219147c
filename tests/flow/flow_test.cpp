// The loader's bar against scripted load progress, and the music player's choice of clips.
#include "support/test_engine.h"

#include "engine/core/async_state.h"

#include "flow/FirstScene.h"
#include "flow/SaveNotices.h"
#include "flow/flow_types.h"
#include "flow/musicScript.h"
#include "platform/audio.h"

#include <gtest/gtest.h>

#include <map>

using namespace rb;

namespace {
// A scene manager whose background load reports whatever progress the test sets.
struct ScriptedLoads : SceneManager {
    std::shared_ptr<AsyncOperation::State> state;
    AsyncOperation op;
    float progress = 0;
    int requestedIndex = -1;
    void loadScene(std::string_view) override {}
    void loadScene(int) override {}
    AsyncOperation loadSceneAsync(std::string_view) override { return op; }
    AsyncOperation loadSceneAsync(int i) override {
        requestedIndex = i;
        return op;
    }
    std::string loadedSceneName() const override { return "loader"; }
    int loadedSceneIndex() const override { return 0; }
    int sceneCountInBuild() const override { return 3; }
    void quit() override {}
};

struct FlowTest : ::testing::Test {
    void SetUp() override {
        static bool reg = [] {
            registerFlowTypes(TypeRegistry::instance());
            return true;
        }();
        (void)reg;
        t = std::make_unique<test::TestEngine>(assets);
    }
    test::TempAssets assets;
    std::unique_ptr<test::TestEngine> t;
};
} // namespace

TEST_F(FlowTest, LoaderWaitsOneSecondThenStretchesProgressOverTheBar) {
    // The real engine's background load, observed through a wrapper that can override progress.
    assets.write("scenes/build.json", R"({"scenes": ["loader", "garage"]})");
    assets.write("scenes/garage.json", R"({"objects": []})");
    t = std::make_unique<test::TestEngine>(assets);
    struct Probe : SceneManager {
        EngineCore* real;
        AsyncOperation op;
        int calls = 0;
        void loadScene(std::string_view n) override { real->loadScene(n); }
        void loadScene(int i) override { real->loadScene(i); }
        AsyncOperation loadSceneAsync(std::string_view n) override { return op = real->loadSceneAsync(n); }
        AsyncOperation loadSceneAsync(int i) override {
            ++calls;
            return op = real->loadSceneAsync(i);
        }
        std::string loadedSceneName() const override { return real->loadedSceneName(); }
        int loadedSceneIndex() const override { return real->loadedSceneIndex(); }
        int sceneCountInBuild() const override { return real->sceneCountInBuild(); }
        void quit() override {}
    } probe;
    probe.real = t->engine.get();
    t->engine->overrideSceneManager(&probe);

    GameObject& bar = t->engine->scene().createObject("bar");
    auto& image = bar.addComponent<Image>();
    image.fillAmount = 0.7f;
    GameObject& o = t->engine->scene().createObject("loader");
    auto& loader = o.addComponent<FirstScene>();
    loader.progressImage.reset(&image);

    t->frames(59); // game time 0.983 s
    EXPECT_EQ(probe.calls, 0);
    EXPECT_FLOAT_EQ(image.fillAmount, 0); // the bar stays empty during the first second
    EXPECT_EQ(t->prefs.getInt("menuIndex"), 0);
    EXPECT_TRUE(t->prefs.hasKey("menuIndex"));
    t->frames(2);
    EXPECT_EQ(probe.calls, 1);
    EXPECT_TRUE(probe.op.allowSceneActivation());
    t->frames(2);
    EXPECT_EQ(t->engine->loadedSceneName(), "garage"); // the garage replaced the loader
}

TEST_F(FlowTest, ProgressMapsToTheBar) {
    ScriptedLoads loads;
    loads.state = std::make_shared<AsyncOperation::State>();
    loads.op = AsyncOperation(loads.state);
    t->engine->overrideSceneManager(&loads);
    GameObject& o = t->engine->scene().createObject("loader");
    auto& loader = o.addComponent<FirstScene>();
    t->frames(62);
    EXPECT_EQ(loads.requestedIndex, 1);
    struct Case {
        float progress, percent;
    } cases[] = {{0.0f, 0.0f}, {0.45f, 0.45f}, {0.89f, 0.89f}, {0.9f, 1.0f}, {1.0f, 1.0f / 0.9f}};
    for (const auto& c : cases) {
        loads.op.setAllowSceneActivation(false);
        loads.state->progress = c.progress;
        t->frames(1);
        EXPECT_FLOAT_EQ(loader.percent, c.percent) << c.progress;
        if (c.progress >= 0.9f) {
            EXPECT_TRUE(loads.op.allowSceneActivation()); // asked again at 0.9 and above
        }
    }
}

namespace {
// A sound device whose voices play until the test ends them.
struct FakeAudio : Audio {
    std::map<int, bool> playing;
    std::vector<const AudioClip*> started;
    VoiceParams last; // of the latest play or update
    float buses[2] = {1, 1};
    int next = 1;
    int play(std::shared_ptr<const AudioClip> clip, const VoiceParams& p) override {
        started.push_back(clip.get());
        playing[next] = true;
        last = p;
        return next++;
    }
    void update(int, const VoiceParams& p) override { last = p; }
    void setBusVolume(AudioBus b, float v) override { buses[b == AudioBus::Music] = v; }
    float busVolume(AudioBus b) const override { return buses[b == AudioBus::Music]; }
    void stop(int v) override { playing[v] = false; }
    std::map<int, float> fades; // voice -> seconds of its fade-out
    void fadeOut(int v, float seconds) override {
        playing[v] = false;
        fades[v] = seconds;
    }
    bool isPlaying(int v) const override {
        auto it = playing.find(v);
        return it != playing.end() && it->second;
    }
    void setListener(Vec3, Quat) override {}
    void setMasterVolume(float) override {}
    void setPaused(bool) override {}
    bool paused() const override { return false; }
    void endAll() {
        for (auto& [v, p] : playing) p = false;
    }
};

struct MusicTest : FlowTest {
    std::vector<std::shared_ptr<AudioClip>> clips(int n) {
        std::vector<std::shared_ptr<AudioClip>> v;
        for (int i = 0; i < n; ++i) v.push_back(std::make_shared<AudioClip>());
        return v;
    }
    // Counts which clip index each of `rounds` endings picks.
    std::vector<int> play(int count, int rounds) {
        t->engine->setAudio(&audio);
        GameObject& o = t->engine->scene().createObject("music");
        o.addComponent<AudioSource>();
        auto& m = o.addComponent<musicScript>();
        m.musicClips = clips(count);
        std::vector<int> hits(static_cast<size_t>(count));
        t->frames(1);
        for (int r = 0; r < rounds; ++r) {
            audio.endAll();
            t->frames(1);
        }
        for (const AudioClip* c : audio.started)
            for (int i = 0; i < count; ++i)
                if (m.musicClips[static_cast<size_t>(i)].get() == c) ++hits[static_cast<size_t>(i)];
        return hits;
    }
    FakeAudio audio;
};
} // namespace

TEST_F(MusicTest, TheLastClipIsNeverChosen) {
    auto five = play(5, 4000);
    EXPECT_EQ(five[4], 0);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(five[static_cast<size_t>(i)], 1000, 150) << i; // about 1/4 each
}

TEST_F(MusicTest, TwoClipsPlayTheFirstOneClipRepeats) { EXPECT_EQ(play(2, 50), (std::vector<int>{51, 0})); }

TEST_F(MusicTest, OneClipRepeatsAndAStoppedSourceRestarts) {
    EXPECT_EQ(play(1, 10), (std::vector<int>{11}));
    // Stopped by something else: a new clip starts in the next frame.
    auto* source = t->engine->scene().findPath("music")->getComponent<AudioSource>();
    source->stop();
    t->frames(1);
    EXPECT_TRUE(source->isPlaying());
}

TEST_F(MusicTest, TracksPlayOnTheMusicBusAndFadeInAndOut) {
    t->engine->setAudio(&audio);
    GameObject& o = t->engine->scene().createObject("music");
    auto& source = o.addComponent<AudioSource>();
    source.volume = 0.5f;
    auto& m = o.addComponent<musicScript>();
    auto clip = std::make_shared<AudioClip>();
    clip->sampleRate = 100;
    clip->samples.resize(1200); // 12 s
    m.musicClips = {clip};
    m.fadeSeconds = 2;
    t->frames(1);
    EXPECT_EQ(audio.last.bus, AudioBus::Music);
    EXPECT_EQ(source.bus, AudioBus::Music);
    EXPECT_LT(m.fadeGain(), 0.05f); // starts silent
    struct Case {
        int frames; // after the last case
        float gain;
    } cases[] = {{59, 0.5f}, {60, 1}, {8 * 60, 1}, {57, 0.5f}};
    for (const Case& c : cases) {
        t->frames(c.frames);
        t->frames(1); // the source passes the volume on in the frame after the fade sets it
        EXPECT_NEAR(m.fadeGain(), c.gain, 0.03f);
        EXPECT_NEAR(audio.last.volume, 0.5f * m.fadeGain(), 0.03f);
    }
}

// The scene going away does not cut the track: its voice fades out on the device (which outlives
// the scene) while the next scene's track fades in from silence.
TEST_F(MusicTest, ATrackFadesOutAcrossASceneChangeWhileTheNextFadesIn) {
    t->engine->setAudio(&audio);
    const Json scene = Json::parse(R"({"objects": [{"name": "Music", "components": [{"type": "AudioSource", "volume": 0.8},
        {"type": "musicScript", "fadeSeconds": 1.5}]}]})");
    auto clip = std::make_shared<AudioClip>();
    clip->sampleRate = 100;
    clip->samples.resize(3000); // 30 s
    auto give = [&] { t->engine->scene().findPath("Music")->getComponent<musicScript>()->musicClips = {clip}; };
    t->engine->showScene(scene, "first");
    give();
    t->frames(120);
    ASSERT_EQ(audio.started.size(), 1u);
    EXPECT_NEAR(audio.last.volume, 0.8f, 0.02f); // faded in
    t->engine->showScene(scene, "second");
    give();
    t->frames(1);
    ASSERT_EQ(audio.started.size(), 2u);
    EXPECT_EQ(audio.fades, (std::map<int, float>{{1, 1.5f}})); // the first track fades, not cut
    EXPECT_LT(audio.last.volume, 0.05f);                       // the second starts silent
    // Stopped by something else, the track fades too and the next one starts in the next frame.
    t->engine->scene().findPath("Music")->getComponent<AudioSource>()->stop();
    t->frames(1);
    EXPECT_EQ(audio.fades.count(2), 1u);
    EXPECT_EQ(audio.started.size(), 3u);
}

TEST_F(MusicTest, AnEmptyListStaysSilent) {
    EXPECT_EQ(play(0, 5), std::vector<int>{});
    EXPECT_TRUE(audio.started.empty());
}

namespace {
bool drawn(const Gui& gui, const std::string& part) {
    for (const auto& c : gui.drawList())
        if (c.text.find(part) != std::string::npos) return true;
    return false;
}
} // namespace

// Broken content in a window: the screen names what is broken and the log, in the stored
// language, and its button quits.
TEST_F(FlowTest, ErrorScreenSaysWhatIsBrokenAndWhereTheLogIsThenQuits) {
    t->prefs.setInt("language", 1);
    t->engine->showScene(Json::parse(R"({"objects": [{"name": "e", "components": [{"type": "ErrorScreen",
        "message": "scenes/garage.json: not valid JSON", "logFile": "/home/p/ridgeback.log"}]}]})"),
                         "error");
    t->frames(2);
    const Gui& gui = t->engine->gui();
    EXPECT_TRUE(drawn(gui, "scenes/garage.json: not valid JSON"));
    EXPECT_TRUE(drawn(gui, "/home/p/ridgeback.log"));
    EXPECT_TRUE(drawn(gui, "Игра не может продолжаться"));
    EXPECT_TRUE(drawn(gui, "Выйти"));
    EXPECT_FALSE(t->engine->quitRequested());
    EXPECT_EQ(t->console("mouse 640 578 click\nrun 1 frames"), 0);
    EXPECT_TRUE(t->engine->quitRequested());
}

namespace {
struct Notices {
    test::TestEngine& t;
    SaveNotices& n;
    explicit Notices(test::TestEngine& te) : t(te), n(make(te)) {}
    static SaveNotices& make(test::TestEngine& te) {
        GameObject& o = te.engine->scene().createObject("SaveNotices");
        te.engine->scene().keepAcrossLoads(o);
        return o.addComponent<SaveNotices>();
    }
};
} // namespace

// Each saving problem shows its own notice, in the stored language, one at a time, until dismissed;
// a later failed write shows again, and a burst of failures shows once.
TEST_F(FlowTest, SaveNoticesTellEachProblemOnceInTheStoredLanguage) {
    t->prefs.health.movedAsidePath = "/home/p/prefs.sqlite.corrupt-20260101T000000Z";
    t->prefs.health.resetKeys = {"playerMoney", "car1fuelcount"};
    t->prefs.health.resetKeysPath = "/home/p/prefs.sqlite.quarantine";
    t->prefs.health.memoryOnly = true;
    Notices s(*t);
    t->frames(2);
    const Gui& gui = t->engine->gui();
    EXPECT_NE(s.n.showing().find("could not be read"), std::string::npos) << s.n.showing();
    EXPECT_TRUE(drawn(gui, "/home/p/prefs.sqlite.corrupt-20260101T000000Z"));
    EXPECT_TRUE(drawn(gui, "OK"));
    // The notice's button closes it (canvas 640 x 360 on 1280 x 720).
    EXPECT_EQ(t->console("mouse 640 578 click\nrun 1 frames"), 0);
    EXPECT_NE(s.n.showing().find("playerMoney, car1fuelcount"), std::string::npos) << s.n.showing();
    EXPECT_NE(s.n.showing().find("/home/p/prefs.sqlite.quarantine"), std::string::npos) << s.n.showing();
    t->prefs.setInt("language", 1);
    t->frames(1);
    EXPECT_NE(s.n.showing().find("Часть сохранённых значений повреждена"), std::string::npos) << s.n.showing();
    EXPECT_TRUE(drawn(gui, "Понятно"));
    s.n.Dismiss();
    EXPECT_NE(s.n.showing().find("Прогресс не сохраняется"), std::string::npos) << s.n.showing();
    s.n.Dismiss();
    t->frames(1);
    EXPECT_EQ(s.n.showing(), "");

    t->prefs.health.failedWrites = 3;
    t->frames(1);
    EXPECT_NE(s.n.showing().find("Не удалось сохранить игру"), std::string::npos) << s.n.showing();
    t->prefs.health.failedWrites = 5;
    t->frames(1);
    s.n.Dismiss();
    t->frames(1);
    EXPECT_EQ(s.n.showing(), "");
    t->prefs.setInt("language", 0);
    t->prefs.health.failedWrites = 6;
    t->frames(1);
    EXPECT_NE(s.n.showing().find("Saving failed"), std::string::npos) << s.n.showing();
    // The notices outlive scene loads.
    assets.write("scenes/build.json", R"({"scenes": ["other"]})");
    assets.write("scenes/other.json", R"({"objects": []})");
    t->engine->loadNow("other");
    t->frames(1);
    EXPECT_NE(s.n.showing().find("Saving failed"), std::string::npos);
}

namespace {
// Another window's button in the top left corner, outside the notice's box.
struct CornerButton : Component {
    int presses = 0;
    void onGui() override {
        if (engine().gui().button({10, 10, 100, 40}, "corner")) ++presses;
    }
};
} // namespace

// The notice is modal: while it shows, nothing around or beneath it takes a press or the focus;
// Escape closes it like its button.
TEST_F(FlowTest, ASaveNoticeHoldsEveryPressAndKeyUntilClosed) {
    t->prefs.health.movedAsidePath = "/home/p/prefs.sqlite.corrupt";
    t->prefs.health.memoryOnly = true; // two notices, one after the other
    static const bool registered = [] {
        TypeRegistry::instance().add<CornerButton>("CornerButton");
        return true;
    }();
    (void)registered;
    auto& corner = t->engine->scene().createObject("Corner").addComponent<CornerButton>();
    Notices s(*t);
    t->frames(2);
    ASSERT_NE(s.n.showing().find("could not be read"), std::string::npos);
    EXPECT_EQ(t->console("mouse 60 30 click\nrun 1 frames"), 0);
    EXPECT_EQ(corner.presses, 0);
    EXPECT_TRUE(t->engine->gui().covers({5, 700})); // the retained UI beneath gets no press either
    // The focus moves over the notice's button alone: Return presses it, not the corner's.
    EXPECT_EQ(t->console("key tab tap\nrun 1 frames\nkey tab tap\nrun 1 frames\nkey return tap\nrun 1 frames"), 0);
    EXPECT_EQ(corner.presses, 0);
    ASSERT_NE(s.n.showing().find("cannot be saved"), std::string::npos) << s.n.showing();
    EXPECT_TRUE(t->engine->gui().cancelAvailable());
    EXPECT_EQ(t->console("key escape tap\nrun 1 frames"), 0);
    EXPECT_EQ(s.n.showing(), "");
    EXPECT_EQ(corner.presses, 0);
    EXPECT_EQ(t->console("run 1 frames\nmouse 60 30 click\nrun 1 frames"), 0);
    EXPECT_EQ(corner.presses, 1);
}
