// The traffic car's navigation: route laps, arrival and the next waypoint's speed limit, speed-limit
// braking, the random walk over successors and dead ends, stand-still and the reversing manoeuvre,
// parking on unusable waypoints, the return of a car that cannot free itself, and a driven lap.
#include "traffic_fixture.h"

using namespace rb;
using rb::test::TrafficTest;
using rb::test::waypointNode;

TEST_F(TrafficTest, EmptyRouteParksOnTheBrakesAndSaysSoOnce) {
    open(Json::array(), Json::object());
    step(100);
    carBotScript& b = bot();
    EXPECT_TRUE(b.parked());
    EXPECT_EQ(b.inputTorque, 0);
    EXPECT_EQ(b.inputSteer, 0);
    EXPECT_FLOAT_EQ(wheel("FL").brakeTorque, 50);
    EXPECT_FLOAT_EQ(wheel("FL").motorTorque, 0);
    EXPECT_LT(glm::length(body().velocity()), 0.05f);
    EXPECT_EQ(logLines("has no route"), 1);
    // The same in random mode without a first waypoint.
    b.randomTargets = true;
    step(5);
    EXPECT_TRUE(b.parked());
}

TEST_F(TrafficTest, MissingWaypointsParkWithoutNaN) {
    open(Json::array({waypointNode("A", {0, 0, 40}), waypointNode("B", {0, 0, 80})}), {{"target", {"A", "B"}}});
    carBotScript& b = bot();
    step(20);
    EXPECT_FALSE(b.parked());
    EXPECT_GT(b.inputTorque, 0);
    object("A").scene().destroyNow(object("A"));
    step(50);
    EXPECT_TRUE(b.parked());
    EXPECT_EQ(b.inputTorque, 0);
    EXPECT_EQ(logLines("does not exist"), 1);
    EXPECT_TRUE(std::isfinite(b.transform().position().x));

    // A zero gear ratio cannot drive: parked with full brakes from creation.
    rb::test::TrafficScene other;
    other.open(Json::array(), {{"gearRatio", {20, 0}}});
    other.step(10);
    EXPECT_TRUE(other.bot().parked());
    EXPECT_FLOAT_EQ(other.wheel("RR").brakeTorque, 5000);
    EXPECT_EQ(other.logLines("gear ratio"), 1);
}

TEST_F(TrafficTest, OneWaypointRouteCountsALapEveryStepWithinReach) {
    open(Json::array({waypointNode("Only", {0, 0, 2})}), {{"target", {"Only"}}});
    carBotScript& b = bot();
    step();
    EXPECT_EQ(b.lap, 1);
    step(4);
    EXPECT_EQ(b.lap, 5);
    EXPECT_EQ(b.currentWaypoint, 0);
}

TEST_F(TrafficTest, RouteWrapsToTheFirstWaypointAndCountsLaps) {
    open(Json::array({waypointNode("A", {0, 0, 30}), waypointNode("B", {0, 0, 60}), waypointNode("C", {0, 0, 3})}),
         {{"target", {"A", "B", "C"}}, {"currentWaypoint", 2}});
    carBotScript& b = bot();
    step();
    EXPECT_EQ(b.currentWaypoint, 0);
    EXPECT_EQ(b.lap, 1);
    EXPECT_NEAR(b.waypointDistance, glm::length(b.transform().position() - object("A").transform().position()), 1e-3f);
    step();
    EXPECT_EQ(b.lap, 1);
}

TEST_F(TrafficTest, ArrivalTakesTheNextWaypointsLimitAtTheReachedOnesDistance) {
    open(Json::array({waypointNode("Near", {0, 0, 3}, 10000), waypointNode("Slow", {0, 0, 60}, 4)}), {{"target", {"Near", "Slow"}}});
    carBotScript& b = bot();
    b.sqrvelz = 25; // as if measured at 5 m/s
    step();
    EXPECT_EQ(b.currentWaypoint, 1);
    const float d = glm::length(b.RelativeWaypointPosition);
    EXPECT_LT(d, 5);
    EXPECT_NEAR(b.inputTorque, -1 / d, 1e-4f);
}

TEST_F(TrafficTest, SpeedLimitBrakesHarderCloserToTheWaypoint) {
    struct Case {
        float distance, sqrSpeed, limit, input;
    } cases[] = {
        {10, 144, 100, -0.1f}, {10, 64, 100, 0.5f},  {14, 144, 100, -1 / 14.0f}, {16, 144, 100, 0.5f},
        {10, 101, 100, -0.1f}, {10, 100, 100, 0.5f}, {10, 0.5f, 0, -0.1f},
    };
    for (const Case& c : cases) {
        rb::test::TrafficScene one;
        // The waypoint right ahead at the car's own height (the car's origin is above the ground).
        one.open(Json::array({waypointNode("W", {0, 0, 0.55f + 0}, c.limit)}), {{"target", {"W"}}});
        one.object("W").transform().setPosition(one.bot().transform().position() + Vec3(0, 0, c.distance));
        one.bot().sqrvelz = c.sqrSpeed;
        one.step();
        EXPECT_NEAR(one.bot().inputTorque, c.input, 2e-3f) << c.distance << " m, " << c.sqrSpeed << " > " << c.limit;
    }
}

TEST_F(TrafficTest, RandomWalkPicksOnlySuccessorsAndBrakesAtDeadEnds) {
    open(Json::array({waypointNode("A", {0, 0, 2}, 10000, {"B", "C"}), waypointNode("B", {-60, 0, 60}, 10000, {"D"}),
                      waypointNode("C", {60, 0, 60}, 10000, {"D"}), waypointNode("D", {0, 0, 200}), waypointNode("End", {0, 0, -2}, 0)}),
         {{"randomTargets", true}, {"randomTarget", "A"}});
    carBotScript& b = bot();
    std::set<std::string> picked;
    for (int i = 0; i < 40; ++i) {
        b.randomTarget.reset(&object("A"));
        step();
        ASSERT_TRUE(b.randomTarget);
        picked.insert(b.randomTarget->name());
    }
    EXPECT_EQ(picked, (std::set<std::string>{"B", "C"}));
    EXPECT_EQ(b.lap, 0);
    EXPECT_EQ(b.currentWaypoint, 0);

    // A dead end keeps its place and brakes; its limit of 0 only brakes a moving car.
    b.randomTarget.reset(&object("End"));
    b.sqrvelz = 0;
    step();
    EXPECT_EQ(b.randomTarget.get(), &object("End"));
    EXPECT_FLOAT_EQ(b.inputTorque, -1);
}

TEST_F(TrafficTest, StandingCarBacksAwayAfterItsStopCountAndDrivesOn) {
    // Not alive, the car cannot move: it stands, reverses by the timers and stands again.
    open(Json::array({waypointNode("W", {10, 0, 30})}), {{"target", {"W"}}, {"isAlife", false}});
    carBotScript& b = bot();
    step();
    ASSERT_TRUE(b.isStop);
    const float standing = b.stopTime;
    int steps = 1;
    while (!b.isRear && steps < 500) {
        step();
        ++steps;
    }
    ASSERT_TRUE(b.isRear);
    const float began = b.manoeuvreStart();
    EXPECT_GT(began - standing, 2);
    EXPECT_LE(began - standing, 2.02f + 1e-4f);
    EXPECT_FLOAT_EQ(b.inputTorque, -1);
    const Vec3 rel = b.RelativeWaypointPosition;
    EXPECT_NEAR(b.inputSteer, -rel.x / glm::length(rel), 1e-5f);
    EXPECT_LT(b.inputSteer, 0); // the waypoint lies to the right: the wheels turn left
    // While reversing the aim is not refreshed.
    step(10);
    EXPECT_EQ(b.RelativeWaypointPosition, rel);
    EXPECT_FLOAT_EQ(b.inputTorque, -1);
    while (b.isRear && steps < 1000) {
        step();
        ++steps;
    }
    EXPECT_FALSE(b.isStop);
    EXPECT_GT(b.stopTime, 0);
    EXPECT_FLOAT_EQ(b.inputTorque, -1); // the step that ended it kept the reversing inputs
    step();
    EXPECT_NEAR(b.inputTorque, 0.5f, 1e-6f) << "aiming again";
    EXPECT_TRUE(b.isStop); // still standing: a new stand-still begins
    EXPECT_EQ(b.manoeuvres(), 1);
}

TEST_F(TrafficTest, MovingAtOneMetreASecondCountsAsMoving) {
    open(Json::array({waypointNode("W", {0, 0, 60})}), {{"target", {"W"}}, {"isAlife", false}});
    carBotScript& b = bot();
    b.sqrvelz = 1;
    b.isStop = true;
    b.stopTime = -10;
    // sqrvelz is measured again at the end of every step; hold the car at 1 m/s forward.
    body().setUseGravity(false);
    body().setVelocity({0, 0, 1});
    step();
    EXPECT_FALSE(b.isRear);
}

// In water or far below its waypoint a car counts as standing; after three failed manoeuvres it is
// put back on its nearest waypoint, facing the one after.
TEST_F(TrafficTest, CarThatCannotFreeItselfReturnsToItsNearestWaypoint) {
    struct Case {
        const char* what;
        bool water;
        float waypointHeight;
    } cases[] = {{"in water", true, 0.5f}, {"below the world", false, 90.0f}};
    for (const Case& c : cases) {
        rb::test::TrafficScene one;
        Json objects = Json::array({waypointNode("Far", {0, c.waypointHeight, 400}), waypointNode("Near", {0, c.waypointHeight, -60}),
                                    waypointNode("After", {-40, c.waypointHeight, -60})});
        if (c.water)
            objects.push_back({{"name", "Lake"},
                               {"tag", "water"},
                               {"position", {0, 0, 0}},
                               {"components", {{{"type", "BoxCollider"}, {"isTrigger", true}, {"size", {200, 6, 200}}}}}});
        one.open(objects, {{"target", {"Far", "Near", "After"}}});
        carBotScript& b = one.bot();
        int steps = 0;
        while (b.recoveries() == 0 && steps++ < 1500) one.step();
        ASSERT_EQ(b.recoveries(), 1) << c.what;
        EXPECT_EQ(b.manoeuvres(), 4) << c.what;
        EXPECT_GT(steps * 0.02f, 10) << c.what; // three manoeuvres of about 3 s after the first stand-still
        const Vec3 p = b.transform().position();
        EXPECT_NEAR(p.x, 0, 0.5f) << c.what;
        EXPECT_NEAR(p.z, -60, 0.5f) << c.what;
        EXPECT_EQ(b.currentWaypoint, 2) << c.what;
        EXPECT_LT(b.transform().forward().x, -0.99f) << c.what;
    }
}

TEST_F(TrafficTest, DrivesItsRouteRoundAndCountsLaps) {
    // Twelve waypoints on a circle of 50 m round the start, limited to 8 m/s.
    Json objects = Json::array(), route = Json::array();
    for (int i = 0; i < 12; ++i) {
        const float a = 6.2831853f * static_cast<float>(i) / 12;
        const std::string name = "W" + std::to_string(i);
        objects.push_back(waypointNode(name, {50 - 50 * std::cos(a), 0, 50 * std::sin(a)}, 64));
        route.push_back(name);
    }
    open(objects, {{"target", route}, {"currentWaypoint", 1}});
    carBotScript& b = bot();
    float fastest = 0, nearest = 1e9f, furthest = 0;
    for (int i = 0; i < 90 * 50; ++i) {
        step();
        fastest = std::max(fastest, b.carSpeedKPH);
        const Vec3 p = b.transform().position();
        ASSERT_TRUE(std::isfinite(p.x));
        if (i > 200) {
            const float r = glm::length(Vec2(p.x - 50, p.z));
            nearest = std::min(nearest, r);
            furthest = std::max(furthest, r);
        }
        if (getenv("RB_TRACE") && i % 50 == 0)
            printf("%5.1f s (%6.1f %6.1f) kph %5.1f gear %d in %5.2f steer %5.2f wp %d lap %d\n", i * 0.02f, p.x, p.z, b.carSpeedKPH, b.currentGear,
                   b.inputTorque, b.inputSteer, b.currentWaypoint, b.lap);
    }
    EXPECT_GE(b.lap, 2);
    EXPECT_GT(fastest, 20);
    EXPECT_GT(nearest, 35);
    EXPECT_LT(furthest, 60);
    EXPECT_EQ(b.manoeuvres(), 0);
}
