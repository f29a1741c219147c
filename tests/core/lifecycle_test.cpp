// Lifecycle order, execution order, activation, destroy, time scale, routines and weak references.
#include "support/test_engine.h"

#include "platform/routine.h"
#include "platform/scene.h"

#include <gtest/gtest.h>

using namespace rb;

namespace {
// All recorders append to this one list, so the order of calls across different objects and
// components can be read from it. It is global and outlives a single test, which is why SetUp
// clears it.
std::vector<std::string> gLog;

class Recorder : public Component {
public:
    std::string label;
    // Filled from the scene file by object name. In scene "one" object a names b, which is listed
    // after it, so the reference can only be resolved once both objects exist.
    Ref<GameObject> other;
    void awake() override { gLog.push_back(label + ".awake"); }
    void onEnable() override { gLog.push_back(label + ".enable"); }
    void start() override { gLog.push_back(label + ".start"); }
    void fixedUpdate() override { gLog.push_back(label + ".fixed"); }
    void update() override { gLog.push_back(label + ".update"); }
    void lateUpdate() override { gLog.push_back(label + ".late"); }
    void onGui() override { gLog.push_back(label + ".gui"); }
    void onDisable() override { gLog.push_back(label + ".disable"); }
    void onDestroy() override { gLog.push_back(label + ".destroy"); }
    void onSceneLoaded() override { gLog.push_back(label + ".loaded"); }
};
// Has no code of its own: a separate type is needed because the execution order is registered per
// type.
class Early : public Recorder {};

class Waiter : public Component {
public:
    // The last point the routine reached: 1 before the one-second wait, 2 after it, 3 one frame
    // later.
    int stage = 0;
    void start() override { startRoutine(*this, run()); }
    Routine run() {
        stage = 1;
        co_await waitSeconds(1);
        stage = 2;
        co_await nextFrame();
        stage = 3;
    }
};

void registerTypes() {
    // The static initialiser runs the lambda once per process, so calling this from every SetUp
    // registers the types a single time.
    static bool done = [] {
        TypeRegistry::instance().add<Recorder>("Recorder").field("label", &Recorder::label).field("other", &Recorder::other);
        // The other types here declare no order and -100 sorts ahead of them: "early" logs before
        // "a" although its object b comes later in the file.
        TypeRegistry::instance().add<Early>("Early").field("label", &Early::label).executionOrder(-100);
        TypeRegistry::instance().add<Waiter>("Waiter").field("stage", &Waiter::stage);
        return true;
    }();
    (void)done;
}

struct LifecycleTest : ::testing::Test {
    void SetUp() override {
        registerTypes();
        gLog.clear();
        // The position in this list is the scene index, so "two" has index 1.
        assets.write("scenes/build.json", R"({"scenes": ["one", "two"]})");
        assets.write("scenes/one.json", R"({"objects": [
            {"name": "a", "components": [{"type": "Recorder", "label": "a", "other": "b"}]},
            {"name": "b", "components": [{"type": "Recorder", "label": "b"}, {"type": "Early", "label": "early"}]},
            {"name": "off", "active": false, "components": [{"type": "Recorder", "label": "off"}]}
        ]})");
        assets.write("scenes/two.json", R"({"objects": [{"name": "c", "components": [{"type": "Recorder", "label": "c"}]}]})");
        t = std::make_unique<test::TestEngine>(assets);
    }
    std::vector<std::string> take() {
        // Copies, then clears, so the next take holds just the calls made since this one.
        auto v = gLog;
        gLog.clear();
        return v;
    }
    test::TempAssets assets;
    // Declared after assets so that the engine is destroyed first, while the assets it was built
    // on are still alive.
    std::unique_ptr<test::TestEngine> t;
};
} // namespace

TEST_F(LifecycleTest, CreationForAllBeforeAnyStartThenPassesInOrder) {
    t->engine->loadNow("one");
    // Creation runs for every active object (execution order first, then file order) before any start.
    EXPECT_EQ(take(), (std::vector<std::string>{"early.awake", "early.enable", "a.awake", "a.enable", "b.awake", "b.enable", "early.loaded",
                                                "a.loaded", "b.loaded"}));
    // Frame 1 (1/60 s) has no physics step yet; frame 2 reaches 0.0333 s and takes one.
    t->frames(2);
    // Each phase runs over all components before the next phase begins, and start comes once,
    // ahead of the first update. In frame 2 the physics step runs before update. Object "off" is
    // inactive and logs nothing.
    EXPECT_EQ(take(), (std::vector<std::string>{"early.start", "a.start", "b.start", "early.update", "a.update", "b.update",
                                                "early.late",  "a.late",  "b.late",  "early.gui",    "a.gui",    "b.gui",
                                                "early.fixed", "a.fixed", "b.fixed", "early.update", "a.update", "b.update",
                                                "early.late",  "a.late",  "b.late",  "early.gui",    "a.gui",    "b.gui"}));
    auto* a = t->engine->scene().findPath("a")->getComponent<Recorder>();
    ASSERT_TRUE(a->other);
    EXPECT_EQ(a->other->name(), "b");
}

TEST_F(LifecycleTest, ActivationDestroyAndWeakReferences) {
    t->engine->loadNow("one");
    t->frames(1);
    take();
    Scene& s = t->engine->scene();
    // findPath also returns inactive objects, which is how the test gets hold of "off" to switch
    // it on.
    GameObject* off = s.findPath("off");
    EXPECT_EQ(s.find("off"), nullptr); // look-ups by name see active objects only
    off->setActive(true);
    // awake was held back while the object was inactive. setActive runs it and enable before
    // returning, without waiting for a frame.
    EXPECT_EQ(take(), (std::vector<std::string>{"off.awake", "off.enable"}));
    t->frames(1);
    EXPECT_EQ(take().front(), "off.start"); // start comes before its first frame

    Ref<GameObject> ref(s.findPath("a"));
    Ref<Recorder> comp(ref->getComponent<Recorder>());
    s.destroy(*ref);
    EXPECT_TRUE(ref); // deferred destroys happen at the end of the frame
    t->frames(1);
    EXPECT_FALSE(ref);
    EXPECT_FALSE(comp);
    // The frame's ordinary calls are in the log as well, so the two hooks are searched for instead
    // of comparing the whole list.
    auto log = take();
    EXPECT_NE(std::find(log.begin(), log.end(), "a.disable"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "a.destroy"), log.end());

    Ref<GameObject> b(s.findPath("b"));
    s.destroyNow(*b);
    EXPECT_FALSE(b);
    // destroyNow runs the hooks before it returns: disable for both components, then destroy for
    // both. They go in component order here, not execution order, or "early" would come first.
    EXPECT_EQ(take(), (std::vector<std::string>{"b.disable", "early.disable", "b.destroy", "early.destroy"}));
}

TEST_F(LifecycleTest, LoadReplacesSceneButKeepsMarkedObjects) {
    t->engine->loadNow("one");
    Scene& s = t->engine->scene();
    s.keepAcrossLoads(*s.findPath("b"));
    t->frames(1);
    // Drops the b.loaded of the first load, so the one looked for below can only come from loading
    // "two".
    take();
    t->engine->scenes().loadScene("two");
    EXPECT_NE(s.findPath("a"), nullptr); // replaced at the end of the frame
    t->frames(1);
    EXPECT_EQ(s.findPath("a"), nullptr);
    ASSERT_NE(s.findPath("b"), nullptr);
    ASSERT_NE(s.findPath("c"), nullptr);
    EXPECT_EQ(t->engine->loadedSceneName(), "two");
    EXPECT_EQ(t->engine->loadedSceneIndex(), 1);
    auto log = take();
    EXPECT_NE(std::find(log.begin(), log.end(), "b.loaded"), log.end()); // kept objects hear about the load
    EXPECT_EQ(std::find(log.begin(), log.end(), "b.destroy"), log.end());
}

TEST_F(LifecycleTest, TimeScaleZeroStopsGameTimeAndPhysicsButNotFrames) {
    t->engine->loadNow("one");
    t->frames(60);
    EXPECT_EQ(t->engine->physicsSteps(), 50u); // 1 s of 0.02 s steps
    EXPECT_NEAR(t->engine->time().time(), 1.0f, 1e-4f);
    // Empties the log so that the counts below cover only the 30 frames at scale 0.
    take();
    t->engine->time().setTimeScale(0);
    t->frames(30);
    EXPECT_EQ(t->engine->physicsSteps(), 50u);
    EXPECT_NEAR(t->engine->time().time(), 1.0f, 1e-4f);
    auto log = take();
    EXPECT_EQ(std::count(log.begin(), log.end(), "a.update"), 30);
    EXPECT_EQ(std::count(log.begin(), log.end(), "a.gui"), 30);
    EXPECT_EQ(std::count(log.begin(), log.end(), "a.fixed"), 0);
}

TEST_F(LifecycleTest, RoutinesWaitGameSecondsAndFrames) {
    GameObject& o = t->engine->scene().createObject("w");
    auto& w = o.addComponent<Waiter>();
    // The first frame calls start, which runs the routine as far as its first co_await.
    t->frames(1);
    EXPECT_EQ(w.stage, 1);
    t->engine->time().setTimeScale(0);
    t->frames(120); // paused game time: the wait does not advance
    EXPECT_EQ(w.stage, 1);
    t->engine->time().setTimeScale(1);
    // 59 frames are 0.983 s, just short of the wait.
    t->frames(59);
    EXPECT_EQ(w.stage, 1);
    t->frames(2);
    // Frame 60 lands on the 1 s mark, where rounding decides whether the wait ends then or on
    // frame 61. Ending on 60 lets nextFrame pass on 61, so the stage may be 2 or 3 here; one more
    // frame makes it 3 either way.
    EXPECT_GE(w.stage, 2);
    t->frames(1);
    EXPECT_EQ(w.stage, 3);
}

TEST_F(LifecycleTest, BackgroundLoadHoldsAtNinetyPercentUntilAllowed) {
    t->engine->loadNow("one");
    AsyncOperation op = t->engine->scenes().loadSceneAsync("two");
    // Set before any frame runs, so the load has no chance to activate the scene first.
    op.setAllowSceneActivation(false);
    for (int i = 0; i < 200 && op.progress() < 0.9f; ++i) {
        EXPECT_LT(op.progress(), 0.9f);
        t->frames(1);
        // Test frames take little real time, so the sleep gives the background load time to work.
        // The cap of 200 rounds ends the loop if progress does not reach 0.9.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Extra frames show that the load is really held, not merely one frame away from activating.
    t->frames(3);
    EXPECT_FLOAT_EQ(op.progress(), 0.9f);
    EXPECT_FALSE(op.isDone());
    EXPECT_EQ(t->engine->loadedSceneName(), "one");
    op.setAllowSceneActivation(true);
    t->frames(1);
    EXPECT_TRUE(op.isDone());
    EXPECT_FLOAT_EQ(op.progress(), 1.0f);
    EXPECT_EQ(t->engine->loadedSceneName(), "two");
}
