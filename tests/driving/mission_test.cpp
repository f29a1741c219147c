// Missions on the small driving scene: offer, start, target and end with the reward, a mission
// without target, the hand-over and return of a lent vehicle, and the start point's return.
#include "driving_fixture.h"

#include "missions/MissionScript.h"

#include <nlohmann/json.hpp>

using namespace rb;

namespace {
// A mission root with its three volumes (target optional) and its dialogs on its own canvas.
nlohmann::json mission(const std::string& name, int reward, bool target, nlohmann::json extra = nlohmann::json::object()) {
    using J = nlohmann::json;
    // The box is centred on pos and measures 8 x 4 x 8, so the default start at z 20 reaches from
    // z 16 to 24 and leaves a car at the origin outside.
    auto volume = [](const char* n, const char* type, J pos) {
        return J{{"name", n},
                 {"layer", "Trigger"},
                 {"position", pos},
                 {"components", J::array({J{{"type", "BoxCollider"}, {"isTrigger", true}, {"size", {8, 4, 8}}}, J{{"type", type}}})}};
    };
    // Dialogs begin inactive, so one that is found open was opened during the test. The text names
    // become child objects, which the UIText paths below refer to.
    auto dialog = [](const char* n, std::vector<const char*> texts) {
        J children = J::array();
        for (const char* t : texts) children.push_back(J{{"name", t}, {"components", J::array({J{{"type", "Text"}}})}});
        return J{{"name", n}, {"active", false}, {"children", children}};
    };
    const std::string p = name + "/";
    J m = {{"name", name}, {"children", J::array()}};
    // The start, target and end keys of extra move the volumes; a key left out keeps the default
    // position given here.
    m["children"].push_back(volume("Start", "MissionStartScript", extra.value("start", J{0, 1, 20})));
    if (target) m["children"].push_back(volume("Target", "MissionTargetScript", extra.value("target", J{0, 1, -40})));
    m["children"].push_back(volume("End", "MissionEndtScript", extra.value("end", J{30, 1, 0})));
    m["children"].push_back(
        J{{"name", "Dialogs"},
          {"components", J::array({J{{"type", "Canvas"}}})},
          {"children", J::array({dialog("Offer", {"Name", "Text", "Money"}), dialog("TargetDialog", {"Text"}), dialog("EndDialog", {"Text"})})}});
    J c = {{"type", "MissionScript"},
           {"missionStart", p + "Start"},
           {"missionEnd", p + "End"},
           {"missionReward", reward},
           {"startMissionDialog", p + "Dialogs/Offer"},
           {"missionNameUIText", p + "Dialogs/Offer/Name"},
           {"missionUIText", p + "Dialogs/Offer/Text"},
           {"missionMoneyUIText", p + "Dialogs/Offer/Money"},
           {"targetMissionDialog", p + "Dialogs/TargetDialog"},
           {"missionTargetUIText", p + "Dialogs/TargetDialog/Text"},
           {"endMissionDialog", p + "Dialogs/EndDialog"},
           {"missionEndUIText", p + "Dialogs/EndDialog/Text"},
           {"missionNameText", {name + " run", name + " рейс"}},
           {"missionText", {"Go", "Вперёд"}},
           {"missionTargetText", {"Target reached", "Цель достигнута"}},
           {"missionEndText", {"Done", "Готово"}}};
    // Without this field the mission has no target stage and goes from its start directly to its
    // end.
    if (target) c["missionTarget"] = p + "Target";
    // The three position keys were used up above. The rest are copied as fields of the mission
    // component, which is how Lend gets missionStartEnableObject.
    for (auto& [k, v] : extra.items())
        if (k != "start" && k != "target" && k != "end") c[k] = v;
    m["components"] = J::array({c});
    return m;
}

struct MissionTest : test::DrivingTest {
    // The base constructor has already written the plain scene and created the engine. Overwriting
    // the file still works because open() loads it later.
    MissionTest() {
        auto doc = nlohmann::json::parse(test::kDrivingScene);
        auto& objects = doc["objects"];
        objects.push_back(mission("Haul", 250, true));
        objects.push_back(mission("Sprint", 100, false, {{"start", {-30, 1, 0}}, {"end", {-30, 1, -60}}}));
        // The lent vehicle: a second jeep, parked off until the mission hands it over.
        objects.push_back({{"name", "Truck"}, {"template", "Cars/carJeep2Prefab"}, {"active", false}, {"position", {40, 0.2, -30}}});
        objects.push_back(
            mission("Lend", 75, false,
                    {{"start", {40, 1, 40}}, {"end", {80, 1, 40}}, {"missionStartEnableObject", "Truck"}, {"missionEndDisableObject", "Truck"}}));
        // Each mission root must be listed here by name as well as added to the objects, so a new
        // mission needs both.
        for (auto& o : objects)
            if (o["name"] == "mainSceneObject") o["components"][0]["missions"] = {"Haul", "Sprint", "Lend"};
        this->scene.write("scenes/landscape.json", doc.dump());
    }
    MissionScript& m(const std::string& name) { return t->component<MissionScript>(name); }
    // Puts a car at a point (at rest) and lets the physics step deliver what it entered and left.
    void putCar(GameObject& car, Vec3 at) {
        car.transform().setPosition(at);
        // Clearing both velocities keeps speed from before the move from carrying the car out of
        // the volume.
        if (auto* b = car.getComponent<Rigidbody>()) {
            b->setVelocity(Vec3(0));
            b->setAngularVelocity(Vec3(0));
        }
        // After putCar the tests expect a dialog to be open already, so both the volume's event
        // and the script's reaction to it have to fit into these two steps.
        step();
        step();
    }
    Vec3 pos(const std::string& path) { return t->engine->scene().findPath(path)->transform().position(); }
    bool on(const std::string& path) { return t->active(path); }
    float now() { return t->engine->time().time(); }
};
} // namespace

// Takes one mission through its whole course by placing the car in each volume and calling the
// button handlers directly. Language 1 selects the second string of each text pair.
TEST_F(MissionTest, StartTargetEndPaysTheRewardOnTheStoredBalance) {
    prefs().setInt("language", 1);
    open();
    // The scene text leaves both volumes active, so finding them off shows that they were switched
    // off after loading.
    EXPECT_FALSE(on("Haul/Target"));
    EXPECT_FALSE(on("Haul/End"));
    EXPECT_EQ(text("Haul/Dialogs/Offer/Money"), "250$");
    EXPECT_EQ(text("Haul/Dialogs/Offer/Name"), "Haul рейс");
    EXPECT_FALSE(on("Haul/Dialogs/Offer"));

    putCar(car(), pos("Haul/Start"));
    EXPECT_TRUE(on("Haul/Dialogs/Offer"));
    // Set directly before the click, with no step between, so no fuel burns and the stored level
    // must be exactly 64.
    state().fuelCount = 64;
    m("Haul").ButtonStartMissionYesClick();
    EXPECT_FLOAT_EQ(prefs().getFloat("car0fuelcount"), 64);
    EXPECT_FALSE(on("Haul/Start"));
    EXPECT_TRUE(on("Haul/Target"));
    EXPECT_TRUE(on("compas"));
    EXPECT_TRUE(main().isInProgress);
    EXPECT_EQ(main().compasTarget.get(), t->engine->scene().findPath("Haul/Target"));
    EXPECT_FALSE(on("Sprint")) << "other missions are off for the rest of the scene load";
    EXPECT_FALSE(on("Lend"));
    // Dialogs close in a physics step and not in the click itself, so one step has to run before
    // this is checked.
    step();
    EXPECT_FALSE(on("Haul/Dialogs/Offer")) << "no offer while a mission runs";
    t->frames(1);
    const Vec3 toTarget = glm::normalize(pos("Haul/Target") - pos("compas"));
    // A dot product of unit vectors above 0.999 means that the compass points within about 2.6
    // degrees of the target.
    EXPECT_GT(glm::dot(t->engine->scene().findPath("compas")->transform().forward(), toTarget), 0.999f);

    putCar(car(), pos("Haul/Target"));
    EXPECT_TRUE(on("Haul/Dialogs/TargetDialog"));
    m("Haul").ButtonTargetMissionClick();
    step();
    EXPECT_FALSE(on("Haul/Dialogs/TargetDialog"));
    EXPECT_FALSE(on("Haul/Target"));
    EXPECT_TRUE(on("Haul/End"));
    EXPECT_EQ(main().compasTarget.get(), t->engine->scene().findPath("Haul/End"));

    // The scene's copy and the store differ: the reward goes onto the stored balance, and the scene
    // then shows what is stored.
    prefs().setInt("playerMoney", 40);
    putCar(car(), pos("Haul/End"));
    EXPECT_TRUE(on("Haul/Dialogs/EndDialog"));
    // Drops the batches recorded so far, so that the count below covers this click alone.
    t->prefs.batches.clear();
    m("Haul").ButtonEndMissionClick();
    // 40 stored plus the reward of 250 makes 290; adding to the scene's own 100 would have given
    // 350.
    EXPECT_EQ(main().playerMoney, 290);
    EXPECT_EQ(prefs().getInt("playerMoney"), 290);
    // The car's fuel and the reward are stored in one batch.
    ASSERT_EQ(t->prefs.batches.size(), 1u);
    EXPECT_EQ(t->prefs.batches[0].back(), "playerMoney");
    EXPECT_FALSE(main().isInProgress);
    EXPECT_FALSE(on("compas"));
    EXPECT_FALSE(on("Haul/End"));
    // The time of completion is kept, and the wait before the mission is offered again counts from
    // it.
    EXPECT_FLOAT_EQ(m("Haul").missionTimerValue(), now());
    step();
    EXPECT_EQ(text("Canvas/CoinText"), "$290");
    EXPECT_FALSE(on("Haul/Dialogs/EndDialog"));
}

TEST_F(MissionTest, WithoutTargetTheEndComesAtOnceAndTheTargetDialogIsLeftAlone) {
    open();
    // Opened by hand as a marker: if the mission handled its target dialog like the others, a step
    // would close it and the check near the end would fail.
    t->engine->scene().findPath("Sprint/Dialogs/TargetDialog")->setActive(true);
    putCar(car(), pos("Sprint/Start"));
    EXPECT_TRUE(on("Sprint/Dialogs/Offer"));
    // No: closed at the next step and not offered again while the car stays inside.
    m("Sprint").ButtonStartMissionNoClick();
    // The first step closes the offer; the second shows that a car still inside does not open it
    // again.
    step();
    step();
    EXPECT_FALSE(on("Sprint/Dialogs/Offer"));
    // The origin lies outside the Sprint start, so the car leaves the volume and enters it anew,
    // which brings the offer back.
    putCar(car(), {0, 0.2f, 0});
    putCar(car(), pos("Sprint/Start"));
    ASSERT_TRUE(on("Sprint/Dialogs/Offer"));
    m("Sprint").ButtonStartMissionYesClick();
    EXPECT_TRUE(on("Sprint/End"));
    EXPECT_EQ(main().compasTarget.get(), t->engine->scene().findPath("Sprint/End"));
    putCar(car(), pos("Sprint/End"));
    EXPECT_TRUE(on("Sprint/Dialogs/TargetDialog")) << "a mission without target never touches its target dialog";
    m("Sprint").ButtonEndMissionClick();
    // The starting balance of 100 plus the reward of 100.
    EXPECT_EQ(main().playerMoney, 200);
}

// Follows the vehicle swap in both directions: current vehicle, controls, camera targets and fuel
// levels must change together, or the player would drive one car while watching another.
TEST_F(MissionTest, LentVehicleIsHandedOverAndTheOwnCarGivenBack) {
    open();
    GameObject& own = car();
    state().fuelCount = 70;
    putCar(own, pos("Lend/Start"));
    m("Lend").ButtonStartMissionYesClick();
    GameObject* truck = t->engine->scene().findPath("Truck");
    ASSERT_TRUE(truck->activeSelf());
    EXPECT_EQ(main().currentVhicle.get(), truck);
    // The mission holds on to the player's own car here so that it can give it back at the end.
    EXPECT_EQ(m("Lend").tempCarObject(), &own);
    EXPECT_FALSE(own.getComponent<VehicleController>()->controlEnabled);
    EXPECT_TRUE(truck->getComponent<VehicleController>()->controlEnabled);
    auto& rig = t->component<CarCameras>("Main Camera");
    EXPECT_EQ(rig.target.get(), &truck->transform());
    EXPECT_EQ(t->component<DragOrbitCamera>("Main Camera").target.get(), &truck->transform());
    // The truck comes from the second jeep template, whose carIndex is 1, hence the key
    // car1fuelcount.
    EXPECT_FLOAT_EQ(prefs().getFloat("car1fuelcount"), 100) << "a vehicle without a stored level starts full";
    EXPECT_FLOAT_EQ(truck->getComponent<CarControl>()->fuelCount, 100);
    // The parked own car cannot start a mission.
    step();
    // The own car still stands where the start volume is, but it is no longer the current vehicle
    // and so does not count as a touch.
    EXPECT_FALSE(m("Lend").isStartTouch);

    t->frames(5);
    truck->getComponent<CarControl>()->fuelCount = 40;
    putCar(*truck, pos("Lend/End"));
    ASSERT_TRUE(on("Lend/Dialogs/EndDialog"));
    m("Lend").ButtonEndMissionClick();
    EXPECT_FALSE(truck->activeSelf());
    EXPECT_EQ(main().currentVhicle.get(), &own);
    EXPECT_TRUE(own.getComponent<VehicleController>()->controlEnabled);
    EXPECT_EQ(rig.target.get(), &own.transform());
    // The tolerance allows for the idle burn during the two steps of putCar. Handing the truck
    // back stores its level under its own key, apart from the own car's.
    EXPECT_NEAR(prefs().getFloat("car1fuelcount"), 40, 0.1f);
    EXPECT_NEAR(own.getComponent<CarControl>()->fuelCount, 70, 0.5f) << "the own car keeps the level it had";
    EXPECT_EQ(main().playerMoney, 175);
}

TEST_F(MissionTest, CompletedMissionOffersItselfAgainAfter300Seconds) {
    open();
    putCar(car(), pos("Haul/Start"));
    m("Haul").ButtonStartMissionYesClick();
    // The handler alone moves the mission on to its end, so the car need not visit the target.
    m("Haul").ButtonTargetMissionClick();
    putCar(car(), pos("Haul/End"));
    m("Haul").ButtonEndMissionClick();
    const float done = now();
    putCar(car(), {0, 0.2f, 0});
    while (now() <= done + 298) t->frames(60);
    while (now() <= done + 299.9f) t->frames(1);
    // Time is now just past 299.9 s after completion, so a start point that came back early would
    // show here.
    EXPECT_FALSE(on("Haul/Start"));
    while (now() <= done + 300) step();
    // One more step after the limit gives the script a step in which the elapsed time is certainly
    // over 300 s.
    step();
    EXPECT_TRUE(on("Haul/Start"));

    // A second run starting well past 300 s: the start point is back at the next step, but
    // the offer stays closed until the run has ended.
    putCar(car(), pos("Haul/Start"));
    // Accepting switches the start point off, but the wait still counts from the first completion
    // and is long over, so the next step switches it on again.
    m("Haul").ButtonStartMissionYesClick();
    step();
    EXPECT_TRUE(on("Haul/Start"));
    // Half a metre to the side is still inside the start box, so the touch registers while the
    // running mission keeps the offer closed.
    putCar(car(), {0.5f, 0.2f, 20});
    EXPECT_TRUE(m("Haul").isStartTouch);
    EXPECT_FALSE(on("Haul/Dialogs/Offer"));
}
