// A flat test ground with one traffic car on four wheels and the waypoints a test asks for, and a
// capture of the debug log.
#pragma once

#include "support/game_engine.h"

#include "platform/physics.h"
#include "platform/scene.h"
#include "platform/time.h"
#include "traffic/carBotScript.h"
#include "traffic/wayPointScript.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sstream>

namespace rb::test {

// The car's wheels take the drivetrain's grip figures as multiples of 300 (1 = the load's weight).
inline Json botNode(const Json& fields, Vec3 at = Vec3(0, 0.55f, 0)) {
    Json wheels = Json::array();
    const char* names[] = {"FL", "FR", "RL", "RR"};
    // Same order as names: front axle at z 1.3, rear at -1.3, left at negative x. The loop pairs
    // the two arrays by index, so they must be reordered together.
    const Vec3 hubs[] = {{-0.8f, 0.5f, 1.3f}, {0.8f, 0.5f, 1.3f}, {-0.8f, 0.5f, -1.3f}, {0.8f, 0.5f, -1.3f}};
    Json children = Json::array({{{"name", "COM"}, {"position", {0, 0.35, 0.1}}}, {{"name", "PoV"}}});
    for (int i = 0; i < 4; ++i) {
        children.push_back({{"name", std::string("Wheel") + names[i]},
                            {"position", {hubs[i].x, hubs[i].y, hubs[i].z}},
                            {"components",
                             {{{"type", "WheelCollider"},
                               {"radius", 0.4},
                               {"suspensionDistance", 0.25},
                               {"suspensionSpring", {{"spring", 40000}, {"damper", 4000}, {"targetPosition", 0.5}}},
                               {"gripScale", 1.0 / 300.0}}}}});
        // The wheel is referred to by its scene path, so this string must match the child's name
        // above and the root name "Bot" set at the end.
        wheels.push_back(std::string("Bot/Wheel") + names[i]);
        children.push_back(
            {{"name", std::string("Model") + names[i]}, {"components", {{{"type", "WheelVisual"}, {"wheel", std::string("Bot/Wheel") + names[i]}}}}});
    }
    Json bot = {{"type", "carBotScript"},
                {"wColDrive", wheels},
                {"wColSteer", {"Bot/WheelFL", "Bot/WheelFR"}},
                {"wColAll", wheels},
                {"COM", "Bot/COM"},
                {"PoV", "Bot/PoV"},
                {"gearRatio", {30, 20, 14, 10.5}}};
    // A test's fields go in last and replace a default of the same name whole: passing gearRatio
    // swaps the entire list, it is not merged entry by entry.
    for (auto it = fields.begin(); it != fields.end(); ++it) bot[it.key()] = *it;
    // The body box spans local y 0.4 to 1.4, while a wheel with its hub at 0.5 and radius 0.4
    // already reaches down to 0.1, so the car stands on its wheels and not on its body.
    return {{"name", "Bot"},
            {"layer", "Car"},
            {"position", {at.x, at.y, at.z}},
            {"components",
             {{{"type", "Rigidbody"}, {"mass", 1500}},
              {{"type", "BoxCollider"}, {"center", {0, 0.9, 0}}, {"size", {1.8, 1, 4}}},
              {{"type", "AudioSource"}, {"loop", true}},
              bot}},
            {"children", children}};
}

inline Json waypointNode(const std::string& name, Vec3 at, float speed = 10000, Json next = Json::array()) {
    return {
        {"name", name}, {"position", {at.x, at.y, at.z}}, {"components", {{{"type", "wayPointScript"}, {"speed", speed}, {"nextTargets", next}}}}};
}

struct TrafficScene {
    // Loads a scene of flat ground, the objects given and the car.
    void open(Json objects, const Json& botFields, Vec3 at = Vec3(0, 0.55f, 0), bool ground = true) {
        // The box is 1 high and centred at -0.5, which puts its top face at y = 0. Tests that pass
        // false get no floor at all.
        if (ground)
            objects.push_back({{"name", "Ground"},
                               {"layer", "Terrain"},
                               {"position", {0, -0.5, 0}},
                               {"components", {{{"type", "BoxCollider"}, {"size", {600, 1, 600}}}}}});
        objects.push_back(botNode(botFields, at));
        Json scene = {{"objects", objects}};
        // Both files must be on disk before loadNow, which finds the scene by the name listed
        // here.
        assets.write("scenes/build.json", R"({"scenes": ["traffic"]})");
        assets.write("scenes/traffic.json", scene.dump());
        t = std::make_unique<GameEngine>(assets);
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(logText);
        previousLogger = spdlog::default_logger();
        // Swapped in before the scene loads, so that messages logged during loading are captured
        // too.
        spdlog::set_default_logger(std::make_shared<spdlog::logger>("traffic-test", sink));
        t->engine->loadNow("traffic");
    }
    ~TrafficScene() {
        // The sink writes into logText, which is destroyed before the engine because it is
        // declared after it. Putting the old logger back first keeps shutdown messages away from a
        // dead stream. Without an open() there is nothing to restore.
        if (previousLogger) spdlog::set_default_logger(previousLogger);
    }
    // Runs frames until exactly one more physics step has happened.
    void step(int n = 1) {
        for (int i = 0; i < n; ++i) {
            // A frame may pass without a physics step, so the counter is read afresh for each step
            // and frames run until it changes.
            const uint64_t k = t->engine->physicsSteps();
            while (t->engine->physicsSteps() == k) t->frames(1);
        }
    }
    // Adding 0.5 rounds to the nearest step: 1 s gives 50.5, cut to 50. Without it a quotient just
    // under 50 would lose a step.
    void seconds(float s) { step(static_cast<int>(s / 0.02f + 0.5f)); }
    float now() { return t->engine->time().time(); }
    carBotScript& bot() { return t->component<carBotScript>("Bot"); }
    GameObject& object(const std::string& path) { return *t->engine->scene().findPath(path); }
    WheelCollider& wheel(const char* name) { return t->component<WheelCollider>(std::string("Bot/Wheel") + name); }
    Rigidbody& body() { return t->component<Rigidbody>("Bot"); }
    // Counts matching lines, not matches, over everything logged since open(); compare two calls
    // to see what was added in between.
    int logLines(const std::string& containing) {
        std::istringstream in(logText.str());
        std::string line;
        int n = 0;
        while (std::getline(in, line)) n += line.find(containing) != std::string::npos;
        return n;
    }

    // Declared before the engine so that it is destroyed after it.
    TempAssets assets;
    std::unique_ptr<GameEngine> t;
    std::ostringstream logText;
    std::shared_ptr<spdlog::logger> previousLogger;
};

struct TrafficTest : ::testing::Test, TrafficScene {};

} // namespace rb::test
