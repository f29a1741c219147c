// The vehicle effects: which crash clips play and the label, skid-mark life times, mud and snow
// drag in and out, the car-following visibility volume, and the marks a sliding jeep leaves only
// with decals on, never more than its cap.
#include "support/game_engine.h"

#include "platform/gui.h"
#include "platform/particles.h"
#include "platform/physics.h"
#include "platform/scene.h"
#include "platform/time.h"
#include "platform/vehicle.h"
#include "vehicle/VehicleEffects.h"

#include <gtest/gtest.h>

using namespace rb;

namespace {

struct Effects : ::testing::Test {
    Effects() { t.frames(1); }
    Scene& scene() { return t.engine->scene(); }
    // A trigger volume with a tag, and a collider to hand to the handlers as "the other one".
    Collider& volume(const std::string& tag) {
        GameObject& o = scene().createObject(tag + "Volume");
        o.setTag(tag);
        auto& b = o.addComponent<BoxCollider>();
        b.setIsTrigger(true);
        return b;
    }
    void steps(int n) {
        const uint64_t end = t.engine->physicsSteps() + static_cast<uint64_t>(n);
        while (t.engine->physicsSteps() < end) t.frames(1);
    }
    test::GameEngine t;
};

} // namespace

TEST_F(Effects, CrashSoundsNeverPickTheLastOfSeveralClips) {
    GameObject& o = scene().createObject("Barrier");
    auto& cs = o.addComponent<crashSounds>();
    Collider& car = volume("Untagged");
    for (size_t clips : {3u, 1u}) {
        cs.sounds.assign(clips, std::make_shared<AudioClip>());
        int counts[3] = {0, 0, 0};
        for (int n = 0; n < 400; ++n) {
            cs.onTriggerEnter(car);
            ++counts[cs.lastPlayed()];
        }
        if (clips == 3) {
            EXPECT_EQ(counts[2], 0);
            EXPECT_GT(counts[0], 150);
            EXPECT_GT(counts[1], 150);
        } else {
            EXPECT_EQ(counts[0], 400);
        }
    }
    cs.sounds.clear(); // an empty list plays nothing rather than failing
    cs.onTriggerEnter(car);

    // The label is drawn in every GUI pass at its fixed place in screen pixels, also when empty.
    t.frames(1);
    const auto& draws = t.engine->gui().drawList();
    auto label = std::find_if(draws.begin(), draws.end(), [](const GuiDrawCommand& d) { return d.kind == GuiDrawCommand::Kind::Label; });
    ASSERT_NE(label, draws.end());
    EXPECT_EQ(label->rect, (Rect{235, 155, 200, 200}));
    EXPECT_EQ(label->matrix, Mat4(1));
    EXPECT_EQ(label->text, "");
}

TEST_F(Effects, SkidMarkLivesItsLifeTime) {
    GameObject& quick = scene().createObject("Quick");
    quick.addComponent<destroySkidmark>().lifeTime = 0;
    GameObject& mark = scene().createObject("Mark");
    mark.addComponent<destroySkidmark>().lifeTime = 1;
    Ref<GameObject> q(&quick), m(&mark);
    steps(2);
    EXPECT_FALSE(q) << "life time 0: gone at the first step later than its start";
    steps(45); // 0.9 s
    EXPECT_TRUE(m);
    steps(10);
    EXPECT_FALSE(m);
}

TEST_F(Effects, DragInAndOutOfMudAndSnow) {
    GameObject& car = scene().createObject("Car");
    Rigidbody& rb = car.addComponent<Rigidbody>();
    rb.setDrag(0.01f);
    rb.setAngularDrag(0.05f);
    auto& d = car.addComponent<DragTriggerScript>();
    d.rb.reset(&rb);
    Collider &mud = volume("mud"), &snow = volume("snow"), &road = volume("road");
    struct Step {
        bool enter;
        Collider* v;
        float drag, angular;
    } steps[] = {
        {true, &road, 0.01f, 0.05f},                                // other tags change nothing
        {true, &snow, 1, 0.3f},       {true, &mud, 3, 0.3f},        // mud over snow
        {true, &snow, 3, 0.3f},                                     // snow does not lower it
        {false, &mud, 0.01f, 0.01f},                                // leaving mud restores, though still in snow
        {false, &road, 0.01f, 0.01f}, {false, &snow, 0.01f, 0.01f}, // already neutral: left alone
        {true, &mud, 3, 0.3f},        {false, &snow, 0.01f, 0.01f}, // leaving either restores
    };
    int n = 0;
    for (const Step& s : steps) {
        if (s.enter) d.onTriggerEnter(*s.v);
        else d.onTriggerExit(*s.v);
        EXPECT_FLOAT_EQ(rb.drag(), s.drag) << "step " << n;
        EXPECT_FLOAT_EQ(rb.angularDrag(), s.angular) << "step " << n;
        ++n;
    }
}

TEST_F(Effects, VisibilityVolumeFollowsTheCarAndSwitchesIt) {
    GameObject& car = scene().createObject("Parked");
    car.transform().setPosition({10, 2, 30});
    GameObject& vol = scene().createObject("Volume");
    auto& v = vol.addComponent<visibleTriggerScript>();
    v.car.reset(&car);
    steps(1);
    EXPECT_EQ(vol.transform().position(), Vec3(10, 2, 30));
    Collider& other = volume("Untagged");
    v.onTriggerExit(other);
    EXPECT_FALSE(car.activeSelf());
    v.onTriggerEnter(other);
    EXPECT_TRUE(car.activeSelf());
}

namespace {

// A jeep on flat ground rolling at speed, then locking its wheels.
struct Marks : ::testing::Test {
    void run(bool decals, int cap, int slides) {
        assets.write("scenes/build.json", R"({"scenes": ["flat"]})");
        assets.write("scenes/flat.json", R"({"objects": [
          {"name": "Ground", "position": [0, -0.5, 0], "components": [{"type": "BoxCollider", "size": [600, 1, 600]}]}]})");
        t = std::make_unique<test::GameEngine>(assets);
        t->prefs.setInt("isDecalsOn", decals ? 1 : 0);
        t->engine->loadNow("flat");
        Resources& res = t->engine->resources();
        GameObject& car = res.instantiate(*res.load("Vehicles/provingJeep"), Vec3(0, 0.1f, -250), Quat(1, 0, 0, 0));
        auto& vc = *car.getComponent<VehicleController>();
        vc.playerInput = false;
        vc.skidMarkTemplate = "Effects/SkidMark";
        vc.maxSkidMarks = cap;
        t->frames(60);
        Rigidbody& body = *car.getComponent<Rigidbody>();
        for (int s = 0; s < slides; ++s) {
            vc.handbrakeInput = 0;
            body.setVelocity(car.transform().forward() * 15.0f);
            t->frames(5);
            vc.handbrakeInput = 1; // every wheel locks and slides
            t->frames(40);
        }
    }
    int marks() {
        int n = 0;
        t->engine->scene().visit([&](GameObject& o) {
            n += o.getComponent<SkidMarks>() != nullptr;
            return true;
        });
        return n;
    }
    test::TempAssets assets;
    std::unique_ptr<test::GameEngine> t;
};

} // namespace

TEST_F(Marks, ASlidingJeepLeavesMarksOnlyWithDecalsOn) {
    run(false, 24, 1);
    EXPECT_EQ(marks(), 0);
    run(true, 24, 1);
    EXPECT_GE(marks(), 2); // a strip per sliding wheel
    int sections = 0;
    t->engine->scene().visit([&](GameObject& o) {
        if (auto* s = o.getComponent<SkidMarks>()) sections += static_cast<int>(s->mesh()->triangles.size() / 6);
        return true;
    });
    EXPECT_GT(sections, 4); // strips with length, not dots
}

TEST_F(Marks, NoMoreMarksAliveThanTheCap) {
    run(true, 5, 4);
    EXPECT_LE(marks(), 5);
    EXPECT_GE(marks(), 4);
}
