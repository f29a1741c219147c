// Content JSON files: the landscape layout and the vehicle sidecar round-trip, and a bad file
// gives one error that names the field.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/formats/landscape_layout.h"
#include "engine/formats/vehicle_sidecar.h"

using namespace rb::formats;

namespace {

// The layout every test in this file starts from. It has to parse without errors, because the
// error cases damage one field at a time and expect that field to be the one reported. The cases
// also index element 0 of the spawns, gas stations, roads and trees, so none of those lists may be
// left empty.
LandscapeLayout sampleLayout() {
    LandscapeLayout l;
    l.sizeX = l.sizeZ = 1024;
    l.minCorner = {-512, -512};
    l.cellSize = 2;
    l.heightfield = "Terrain/landscape.rbheight";
    l.splatMap = "Terrain/landscape_splat.png";
    // Position comes first, then yaw: the round trip expects 93.5 back as the yaw of spawn 0.
    l.spawns = {{{1.5f, 40.25f, -360}, 93.5f}};
    l.gasStations = {{{300, 41, -100}, 98, 14, {300, 43, -100}, {16, 4, 12}}};
    l.track.start = {"Start", {10, 50, 20}, 45, 10, 2, 4};
    l.track.finish = {"Finish", {-10, 52, 200}, 270, 10, 2, 4};
    l.track.length = 900;
    l.track.timeToWin = 90;
    l.track.path = {{10, 50, 20}, {-10, 52, 200}};
    l.waterLevel = 30;
    l.lakes = {{{-120, 30, -150}, 85, 58, {-210, -210}, {-30, -90}}};
    l.mud = {{{5, 41, 6}, 9}};
    l.snow = {{250, 91, 270}, {470, 110, 450}};
    l.snowLine = 91;
    l.trees = {{{1, 2, 3}, 45, 1.1f, 2}};
    l.rocks = {{{4, 5, 6}, 10, 0.7f, 1}};
    // Three points, one more than the minimum of two that the parser accepts for a road.
    l.roads = {{"loop", 8, true, {{0, 40, -360}, {180, 42, -330}, {320, 45, -220}}}};
    l.missions = {{{0, 40, -330}, {350, 100, 350}, {-357, 44, 95}}};
    l.trafficRoute = {{2, 40, -360}, {20, 40, -358}};
    return l;
}

// The valid vehicle that the sidecar tests serialise or damage. It is built anew on each call with
// the same values, so a test can call it again to get the expected value of a field.
VehicleSidecar sampleCar() {
    VehicleSidecar v;
    v.name = "carJeep2";
    v.displayName = "Ranger";
    v.bodyMesh = "Meshes/carJeep2.rbmesh";
    v.wheelMesh = "Meshes/carJeep2_wheel.rbmesh";
    v.paintTexture = "Textures/car_paint.png";
    v.paintColor = {0.1f, 0.2f, 0.46f};
    v.wheelRadius = 0.4f;
    v.wheelWidth = 0.28f;
    // The first flag is the steered one. The two wheels differ in it, so a reader that mixed up
    // the wheels or always returned the same flag would fail the round trip. RR must stay at index
    // 1, where the tests look for it.
    v.wheels = {{"FL", {-0.81f, 0.4f, 1.45f}, true, true}, {"RR", {0.81f, 0.4f, -1.45f}, false, true}};
    v.collisionCentre = {0, 1.2f, 0.1f};
    v.collisionSize = {1.9f, 1.4f, 4.75f};
    v.centreOfMass = {0, 0.8f, 0.2f};
    v.mass = 2000;
    v.suspensionTravel = 0.25f;
    v.anchors["Main_Camera_OnBoard"] = {{-0.34f, 1.5f, 0.0f}, {6.8f, 0, 0}};
    v.fireEmitter = {0, 1.1f, 1.9f};
    v.smokeEmitter = {0, 1.2f, 1.7f};
    return v;
}

// Applies `edit` to the JSON text of `layout` and parses it back.
template <typename Edit> Result<LandscapeLayout> parseEditedLayout(Edit edit) {
    // The JSON is made from a new sample on every call, so an edit in one case can't leak into the
    // next.
    nlohmann::json j = nlohmann::json::parse(layoutToJson(sampleLayout()));
    edit(j);
    return parseLandscapeLayout(j.dump());
}

} // namespace

// Writes the sample to text, parses it and checks chosen fields from most sections, not every
// field. Positions are compared exactly, so the text must keep enough digits to restore each
// float.
TEST(LandscapeLayoutJson, RoundTrip) {
    const LandscapeLayout in = sampleLayout();
    auto out = parseLandscapeLayout(layoutToJson(in));
    // A fatal check, so that value() is not reached when parsing has failed.
    ASSERT_TRUE(out.ok()) << out.error();
    const LandscapeLayout& l = out.value();
    EXPECT_EQ(l.spawns[0].position, in.spawns[0].position);
    EXPECT_FLOAT_EQ(l.spawns[0].yaw, 93.5f);
    EXPECT_EQ(l.track.start.tag, "Start");
    EXPECT_EQ(l.track.finish.position, in.track.finish.position);
    EXPECT_EQ(l.gasStations[0].triggerSize, in.gasStations[0].triggerSize);
    EXPECT_EQ(l.lakes[0].max, in.lakes[0].max);
    EXPECT_EQ(l.roads[0].points, in.roads[0].points);
    EXPECT_TRUE(l.roads[0].closed);
    EXPECT_EQ(l.trees[0].kind, 2);
    EXPECT_EQ(l.missions[0].target, in.missions[0].target);
    EXPECT_EQ(l.trafficRoute, in.trafficRoute);
    EXPECT_FLOAT_EQ(l.snowLine, 91.0f);
}

TEST(LandscapeLayoutJson, ErrorsNameTheField) {
    using json = nlohmann::json;
    // One damaged document: a label for failure messages, the edit that breaks it, and a substring
    // the error must contain. Matching a substring leaves the rest of the message free to change.
    struct Case {
        const char* name;
        std::function<void(json&)> edit;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"no spawns", [](json& j) { j["spawns"] = json::array(); }, "spawns is empty"},
        {"gas station without pad radius", [](json& j) { j["gasStations"][0].erase("padRadius"); }, "gasStations[0].padRadius is missing"},
        {"position of two numbers",
         [](json& j) {
             // nlohmann::json turns this brace list into an array of two numbers, one short of a
             // position.
             j["spawns"][0]["position"] = {1, 2};
         },
         "spawns[0].position is not an array of 3"},
        {"text for a number", [](json& j) { j["water"]["level"] = "high"; }, "water.level is not a number"},
        {"gate without a width", [](json& j) { j["track"]["finish"]["width"] = 0; }, "track.finish must have a positive width"},
        {"road of one point",
         [](json& j) {
             // The outer braces make the list of points and the inner ones a single point, so the
             // road has one point where two are needed.
             j["roads"][0]["points"] = {{1, 2, 3}};
         },
         "roads[0].points needs at least 2"},
        {"tree kind as text", [](json& j) { j["trees"][0]["kind"] = "pine"; }, "trees[0].kind is not an integer"},
        {"newer version", [](json& j) { j["version"] = 9; }, "version 9 is not supported"},
        {"missing snow", [](json& j) { j.erase("snow"); }, "layout.snow is missing"},
    };
    // The checks are non-fatal, so one failing case doesn't hide those after it.
    for (const Case& c : cases) {
        auto r = parseEditedLayout(c.edit);
        EXPECT_FALSE(r.ok()) << c.name;
        EXPECT_NE(r.error().find(c.expected), std::string::npos) << c.name << ": got \"" << r.error() << "\"";
    }
    // Malformed text is tested apart from the table, because an edited json object always dumps as
    // valid JSON.
    EXPECT_NE(parseLandscapeLayout("{ not json").error().find("not valid JSON"), std::string::npos);
}

TEST(VehicleSidecarJson, RoundTrip) {
    auto out = parseVehicleSidecar(vehicleToJson(sampleCar()));
    ASSERT_TRUE(out.ok()) << out.error();
    const VehicleSidecar& v = out.value();
    EXPECT_EQ(v.displayName, "Ranger");
    ASSERT_NE(v.wheel("FL"), nullptr);
    EXPECT_TRUE(v.wheel("FL")->steered);
    EXPECT_FALSE(v.wheel("RR")->steered);
    // Wheels are looked up by name, and RR has to come back with the centre of the second wheel in
    // the sample.
    EXPECT_EQ(v.wheel("RR")->centre, sampleCar().wheels[1].centre);
    // An unknown wheel name gives a null pointer, so callers must test the result.
    EXPECT_EQ(v.wheel("XX"), nullptr);
    EXPECT_EQ(v.anchors.at("Main_Camera_OnBoard").euler, sampleCar().anchors.at("Main_Camera_OnBoard").euler);
    EXPECT_FLOAT_EQ(v.mass, 2000.0f);
}

TEST(VehicleSidecarJson, ErrorsNameTheField) {
    using json = nlohmann::json;
    struct Case {
        const char* name;
        std::function<void(json&)> edit;
        const char* expected;
    };
    // Error paths use an index for list elements, as in wheels[1].centre[1], and the key for
    // anchors. The last case shows that 1 is not accepted in place of true.
    const std::vector<Case> cases = {
        {"no wheels", [](json& j) { j["wheels"] = json::array(); }, "wheels is empty"},
        {"wheel centre as text", [](json& j) { j["wheels"][1]["centre"][1] = "up"; }, "wheels[1].centre[1] is not a number"},
        {"negative mass", [](json& j) { j["mass"] = -5; }, "mass must be positive"},
        {"flat collision box", [](json& j) { j["collisionBox"]["size"][1] = 0; }, "collisionBox.size must be positive"},
        {"anchor without euler", [](json& j) { j["anchors"]["Main_Camera_OnBoard"].erase("euler"); }, "anchors.Main_Camera_OnBoard.euler is missing"},
        {"steered as number", [](json& j) { j["wheels"][0]["steered"] = 1; }, "must be true or false"},
    };
    for (const Case& c : cases) {
        json j = json::parse(vehicleToJson(sampleCar()));
        c.edit(j);
        auto r = parseVehicleSidecar(j.dump());
        EXPECT_FALSE(r.ok()) << c.name;
        EXPECT_NE(r.error().find(c.expected), std::string::npos) << c.name << ": got \"" << r.error() << "\"";
    }
}
