// The traffic car's two levels of detail: carried along the terrain far from the player's vehicle,
// simulated near it. The change-over either way keeps the car where it was, at its speed and
// heading, on the ground; carried it still follows its route, brakes for speed limits and counts
// laps; its wheels roll with it.
#include "traffic_fixture.h"

#include "platform/mesh.h"
#include "platform/render.h"
#include "platform/vehicle.h"

using namespace rb;
using rb::test::TrafficTest;
using rb::test::waypointNode;

namespace {

// Gentle hills rising to the north: 600 m square, its corner at (-300, -300).
float hill(float x, float z) { return 0.03f * z + 0.4f * std::sin(0.05f * x) * std::cos(0.04f * z); }

struct DetailTest : TrafficTest {
    // A circular route of 50 m radius round (50, 0), two opposite waypoints of it limited to `limit`
    // (m/s)^2, a terrain under it
    // and a player's vehicle `playerAt`.
    void openOnHills(float limit, Vec3 playerAt) {
        Json objects = Json::array(), route = Json::array();
        for (int i = 0; i < 12; ++i) {
            const float a = 6.2831853f * static_cast<float>(i) / 12;
            const float x = 50 - 50 * std::cos(a), z = 50 * std::sin(a);
            const std::string name = "W" + std::to_string(i);
            objects.push_back(waypointNode(name, {x, hill(x, z), z}, i % 6 == 0 ? limit : 10000));
            route.push_back(name);
        }
        open(objects, {{"target", route}, {"currentWaypoint", 1}}, Vec3(0, hill(0, 0) + 0.56f, 0), false);
        auto data = std::make_shared<TerrainData>();
        data->width = data->depth = 301;
        data->spacing = 2;
        data->heights.resize(301 * 301);
        for (int z = 0; z < 301; ++z)
            for (int x = 0; x < 301; ++x) data->heights[static_cast<size_t>(z * 301 + x)] = hill(x * 2.0f - 300, z * 2.0f - 300);
        Scene& scene = t->engine->scene();
        GameObject& land = scene.createObject("Land");
        land.transform().setPosition(Vec3(-300, 0, -300));
        land.setLayer(layers::Terrain);
        land.addComponent<Terrain>().terrainData = data;
        land.addComponent<TerrainCollider>().setTerrainData(data);
        player = &scene.createObject("Player");
        player->transform().setPosition(playerAt);
        player->addComponent<VehicleController>();
        // Grip as the landscape's cars have it.
        for (const char* w : {"FL", "FR", "RL", "RR"}) wheel(w).gripScale = 0.005f;
        bot().frictionForwardMinValue = 200;
        bot().frictionSidewaysMinValue = 150;
    }
    // How far the car's body is above the terrain under its origin.
    float clearance() { return body().position().y - hill(body().position().x, body().position().z); }

    GameObject* player = nullptr;
};

// Steps `n` times and reports the largest step-to-step changes of the car's motion.
struct Watch {
    float speedJump = 0, clearanceJump = 0, climbRate = 0, tiltRate = 0, travelJump = 0;
    float lowest = 1e9f;
};

Watch watch(DetailTest& s, int n) {
    Watch w;
    Rigidbody& b = s.body();
    float speed = glm::length(b.velocity()), clear = s.clearance(), travel = s.wheel("FL").suspensionExtension();
    for (int i = 0; i < n; ++i) {
        s.step();
        const float v = glm::length(b.velocity()), c = s.clearance(), e = s.wheel("FL").suspensionExtension();
        const Vec3 wv = b.angularVelocity();
        w.speedJump = std::max(w.speedJump, std::fabs(v - speed));
        w.clearanceJump = std::max(w.clearanceJump, std::fabs(c - clear));
        // Along the slope the car climbs at most the slope's share of its speed.
        w.climbRate = std::max(w.climbRate, std::fabs(b.velocity().y) - 0.06f * v);
        w.tiltRate = std::max(w.tiltRate, std::max(std::fabs(wv.x), std::fabs(wv.z)));
        w.travelJump = std::max(w.travelJump, std::fabs(e - travel));
        w.lowest = std::min(w.lowest, c);
        speed = v;
        clear = c;
        travel = e;
    }
    return w;
}

} // namespace

TEST_F(DetailTest, ChangesOverBothWaysWithoutJumpFallOrSpin) {
    openOnHills(10000, Vec3(0, 0, 900));
    carBotScript& b = bot();
    seconds(1);
    EXPECT_TRUE(b.carried()) << "far from the player's vehicle";
    EXPECT_TRUE(body().isKinematic());
    seconds(15);
    ASSERT_TRUE(b.carried());
    const float carriedSpeed = glm::length(body().velocity());
    EXPECT_GT(carriedSpeed, 8);
    // The wheels roll with the carried car: their revolutions give its speed.
    const float wheelSpeed = wheel("FL").rpm() / 60 * 6.2831853f * wheel("FL").radius;
    EXPECT_NEAR(wheelSpeed, carriedSpeed, 0.5f);

    struct Case {
        const char* what;
        Vec3 player;
        bool carried;
    };
    for (const Case& c : {Case{"handed to the simulation", Vec3(50, 0, 0), false}, Case{"carried again", Vec3(0, 0, 900), true},
                          Case{"simulated once more", Vec3(50, 0, 0), false}}) {
        SCOPED_TRACE(c.what);
        player->transform().setPosition(c.player);
        const int changes = b.detailChanges();
        const Vec3 before = body().position();
        const Watch w = watch(*this, 100);
        EXPECT_EQ(b.carried(), c.carried);
        EXPECT_EQ(b.detailChanges(), changes + 1);
        EXPECT_FALSE(b.isRear);
        EXPECT_GT(glm::length(body().position() - before), 10) << "it drove on";
        EXPECT_LT(w.speedJump, 0.6f);
        EXPECT_LT(w.clearanceJump, 0.06f);
        EXPECT_LT(w.climbRate, 0.5f);
        EXPECT_LT(w.tiltRate, 0.5f) << "rad/s of pitch or roll";
        EXPECT_LT(w.travelJump, 0.15f);
        EXPECT_GT(w.lowest, -0.1f) << "under the ground";
        EXPECT_GT(body().transform().up().y, 0.99f);
        seconds(5);
    }
}

TEST_F(DetailTest, CarriedCarDrivesItsRouteAsTheSimulatedOneDoes) {
    // The same route driven twice, simulated (the player's vehicle close by) and carried (far off):
    // laps, pace, speed near the two 8 m/s waypoints and the line round the circle agree.
    struct Run {
        float laps = 0, meanSpeed = 0, fastestNear = 0, nearest = 1e9f, furthest = 0;
        int manoeuvres = 0;
    };
    auto drive = [&](Vec3 playerAt, bool carried) {
        openOnHills(64, playerAt);
        carBotScript& b = bot();
        Run r;
        double speed = 0;
        int samples = 0;
        for (int i = 0; i < 100 * 50; ++i) {
            step();
            EXPECT_EQ(b.carried(), carried) << "at step " << i;
            const Vec3 p = b.transform().position();
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
                ADD_FAILURE() << "NaN at step " << i;
                break;
            }
            if (i < 300) continue;
            const float rad = glm::length(Vec2(p.x - 50, p.z));
            r.nearest = std::min(r.nearest, rad);
            r.furthest = std::max(r.furthest, rad);
            speed += std::sqrt(b.sqrvelz);
            ++samples;
            if (b.waypointDistance < 10 && b.currentWaypoint % 6 == 0) r.fastestNear = std::max(r.fastestNear, std::sqrt(b.sqrvelz));
            if (carried) {
                EXPECT_NEAR(clearance(), 0, 0.2f) << "at step " << i;
            }
        }
        r.laps = static_cast<float>(b.lap) + static_cast<float>(b.currentWaypoint) / 12;
        r.meanSpeed = static_cast<float>(speed / samples);
        r.manoeuvres = b.manoeuvres();
        t.reset();
        spdlog::set_default_logger(previousLogger);
        previousLogger.reset();
        return r;
    };
    const Run sim = drive(Vec3(50, 0, 20), false);
    const Run car = drive(Vec3(0, 0, 900), true);
    std::printf("simulated: %.2f laps, %.1f m/s, %.1f near the waypoints, %.1f..%.1f m round; carried: %.2f laps, %.1f m/s, %.1f, %.1f..%.1f m\n",
                sim.laps, sim.meanSpeed, sim.fastestNear, sim.nearest, sim.furthest, car.laps, car.meanSpeed, car.fastestNear, car.nearest,
                car.furthest);
    EXPECT_GE(car.laps, 2);
    EXPECT_NEAR(car.laps, sim.laps, 0.25f * sim.laps);
    EXPECT_NEAR(car.meanSpeed, sim.meanSpeed, 0.2f * sim.meanSpeed);
    EXPECT_NEAR(car.fastestNear, sim.fastestNear, 0.2f * sim.fastestNear);
    EXPECT_GT(car.nearest, 35);
    EXPECT_LT(car.furthest, 60);
    EXPECT_EQ(car.manoeuvres, 0);
}

TEST_F(DetailTest, SimulatedWithoutAPlayersVehicle) {
    // Without a player's vehicle in the scene there is no one to be far from.
    openOnHills(10000, Vec3(0, 0, 900));
    seconds(2);
    ASSERT_TRUE(bot().carried());
    t->engine->scene().destroyNow(*player);
    step(2);
    EXPECT_FALSE(bot().carried());
    EXPECT_FALSE(body().isKinematic());
}
