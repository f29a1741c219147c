// A small driving scene on flat ground with every object the controller looks up, and the jeep
// template wrapping the proving-ground jeep with the car's own components.
#pragma once

#include "support/game_engine.h"

#include "cameras/CarCameras.h"
#include "driving/mainSceneScript.h"
#include "platform/input.h"
#include "platform/orbit_camera.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/vehicle.h"
#include "vehicle/CarControl.h"

#include <gtest/gtest.h>

namespace rb::test {

// Builds a playable test world from text: the scene and the jeep templates are JSON strings that
// the DrivingTest constructor writes into temporary assets before it creates the engine on them.
// No scene is loaded until open(), so a test can set preferences, and a derived fixture can
// replace the scene text, before that call. Afterwards car(), state() and controller() go through
// the main script's current vehicle on each call and so follow a change of car, while step() and
// whole frames move time on.
inline const char* kDrivingScene = R"({"objects": [
  {"name": "Ground", "layer": "Terrain", "position": [0, -0.5, 0], "components": [{"type": "BoxCollider", "size": [400, 1, 400]}]},
  {"name": "Wall", "position": [0, 2, 60], "components": [{"type": "BoxCollider", "size": [40, 4, 1]}]},
  {"name": "PlayerResp0", "position": [0, 0.2, 0]},
  {"name": "Main Camera", "components": [{"type": "Camera"}, {"type": "CarCameras"}, {"type": "DragOrbitCamera", "enabled": false}]},
  {"name": "MiniMapCamera", "euler": [90, 0, 0], "components": [{"type": "Camera", "orthographic": true, "orthographicSize": 120}]},
  {"name": "compas"},
  {"name": "GrassParticles"}, {"name": "GrassParticles"}, {"name": "SnowParticles"},
  {"name": "WaterVolume", "tag": "water", "position": [100, 0, 0], "components": [{"type": "BoxCollider", "isTrigger": true, "size": [10, 4, 10]}]},
  {"name": "StartGate", "tag": "Start", "position": [-100, 1, 0], "components": [{"type": "BoxCollider", "isTrigger": true, "size": [10, 4, 2]}]},
  {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
    {"name": "FuelCountText", "components": [{"type": "Text", "text": "100"}]},
    {"name": "CoinText", "components": [{"type": "Text"}]},
    {"name": "FuelOverMenu", "children": [{"name": "Text", "components": [{"type": "Text"}]}]},
    {"name": "GasStationMenu", "children": [{"name": "Text", "components": [{"type": "Text"}]}, {"name": "BuyFuelText", "components": [{"type": "Text"}]}]},
    {"name": "RepairMenu", "active": false},
    {"name": "RepairNotEnough", "active": false},
    {"name": "BuyMoneyMenu", "position": [0, 1850, 0]},
    {"name": "YouWinMenu", "active": false, "children": [
      {"name": "GarageText", "components": [{"type": "Text"}]}, {"name": "ShareText", "components": [{"type": "Text"}]},
      {"name": "YouWinText", "components": [{"type": "Text"}]}]},
    {"name": "shareBtn", "active": false},
    {"name": "buttonLeaver", "components": [{"type": "Image"}]}
  ]},
  {"name": "mainSceneObject", "components": [{"type": "mainSceneScript", "timeToWin": 60, "nextTrack": "track1Won",
    "playerResps": ["PlayerResp0"], "camera": "Main Camera", "miniMapCamera": "MiniMapCamera",
    "fuelOverMenu": "Canvas/FuelOverMenu", "gasStationMenu": "Canvas/GasStationMenu", "buyMoneyMenu": "Canvas/BuyMoneyMenu",
    "repairMenu": "Canvas/RepairMenu", "repairNotEnough": "Canvas/RepairNotEnough", "youWinMenu": "Canvas/YouWinMenu",
    "shareBtn": "Canvas/shareBtn", "playerMoneyText": "Canvas/CoinText",
    "fuelOverText": ["Out of fuel", "Топливо кончилось"], "gasStationText": ["Gas station", "Заправка"],
    "pauseText": ["Pause", "Пауза"], "restartText": ["Restart", "Заново"], "garageText": ["Garage", "Гараж"],
    "shareText": ["Share", "Поделиться"], "youWinText": ["You win!", "Победа!"]}]}
]})";

// Jeeps 1 and 2 exist (index 0 and 1): enough for the spawn and its fallback.
inline std::string jeepTemplate(int carIndex) {
    // The name counts from one and carIndex from zero: jeepTemplate(1) yields carJeep2 with
    // carIndex 1. The fire and smoke fields name children of this same template, so a renamed
    // child needs its field changed too.
    return R"({"name": "carJeep)" + std::to_string(carIndex + 1) + R"(", "template": "Vehicles/provingJeep", "components": [
        {"type": "CarControl", "carIndex": )" +
           std::to_string(carIndex) + R"(, "fire": "Fire", "smoke": "Smoke"},
        {"type": "CameraSetup", "distance": 6, "height": 2}],
      "children": [{"name": "Main_Camera_OnBoard", "position": [0, 1.4, 0.2]}, {"name": "Main_Camera_WheelRL"},
                   {"name": "Main_Camera_Bottom_Right"}, {"name": "Fire", "active": false}, {"name": "Smoke", "active": false}]})";
}

// GoogleTest constructs a new fixture for each test, so scene files and engine state do not carry
// over from one test to the next.
struct DrivingTest : ::testing::Test {
    DrivingTest() {
        scene.write("scenes/build.json", R"({"scenes": ["loader", "garage", "landscape"]})");
        scene.write("scenes/landscape.json", kDrivingScene);
        scene.write("scenes/garage.json", R"({"objects": []})");
        scene.write("Resources/Cars/carJeep1Prefab.json", jeepTemplate(0));
        scene.write("Resources/Cars/carJeep2Prefab.json", jeepTemplate(1));
        t = std::make_unique<GameEngine>(scene);
    }
    // Stored values that the scene reads at its start must be set before this call. Calling it
    // again reloads the scene, so references to the old objects must be fetched anew.
    void open() {
        t->engine->loadNow("landscape");
        t->frames(30); // settle on the ground
    }
    // Runs frames until exactly one more physics step has happened.
    void step() {
        // A frame may pass without a physics step, so the loop watches the engine's counter
        // instead of running a fixed number of frames. It returns only once the counter moves, so
        // physics must not be stopped here.
        const uint64_t n = t->engine->physicsSteps();
        while (t->engine->physicsSteps() == n) t->frames(1);
    }
    mainSceneScript& main() { return t->component<mainSceneScript>("mainSceneObject"); }
    // Needs a spawned car, so it is valid only after open(). While a mission lends a vehicle, this
    // is the lent one and no longer the player's own.
    GameObject& car() { return *main().currentVhicle; }
    CarControl& state() { return *car().getComponent<CarControl>(); }
    VehicleController& controller() { return *car().getComponent<VehicleController>(); }
    // The path must name an existing object with a Text component, as neither lookup is checked.
    std::string text(const std::string& path) { return t->engine->scene().findPath(path)->getComponent<Text>()->text; }
    Prefs& prefs() { return t->prefs; }

    // Declared before the engine on purpose: members are destroyed in reverse order, so the assets
    // outlive the engine that was built on them.
    TempAssets scene;
    std::unique_ptr<GameEngine> t;
};

} // namespace rb::test
