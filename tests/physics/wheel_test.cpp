// Wheels: the model on a mock caster (suspension at rest, braked hold without creep, spin, grip
// limits, sprung masses, substeps) and wheel colliders on real Bullet (rpm from the spin, world
// pose, no sinking at 150 km/h over hills).
#include "physics_fixture.h"

#include "engine/physics/wheel_model.h"

namespace rb::test {
namespace {

using wheels::GroundContact;
using wheels::SolverBody;
using wheels::Wheel;
using wheels::WheelQuery;

// Ground as a plane through the origin with the given normal (a slope when tilted).
class PlaneCaster final : public wheels::WheelCaster {
public:
    explicit PlaneCaster(Vec3 normal = Vec3(0, 1, 0)) : n_(glm::normalize(normal)) {}
    bool cast(const WheelQuery& q, GroundContact& c) override {
        // Travel t at which the disc touches: dot(top + down t, n) = r, the disc's lowest point
        // towards the plane being a radius from its centre.
        const float along = glm::dot(q.down, n_);
        if (along >= 0) return false;
        const float t = (q.radius - glm::dot(q.top, n_)) / along;
        if (t > q.length) return false;
        c.hit = true;
        c.travel = t;
        c.normal = n_;
        c.point = q.top + q.down * t - n_ * q.radius;
        ++casts;
        return true;
    }
    int casts = 0;

private:
    Vec3 n_;
};

// One wheel under a point mass: enough body for the wheel to carry.
struct Rig {
    Wheel wheel;
    std::vector<SolverBody> bodies{1};
    Vec3 position{0, 0.6f, 0};
    float mass = 400;
    Rig() {
        bodies[0].invMass = 1 / mass;
        wheel.state.sprungMass = mass;
        wheel.tuning.spring = {35000, 4500, 0.5f};
        wheel.tuning.mass = 20;
    }
    void step(wheels::WheelCaster& caster, int n = 1, Vec3 g = Vec3(0, -9.81f, 0), float h = 0.02f) {
        for (int i = 0; i < n; ++i) {
            SolverBody& b = bodies[0];
            b.gravityDv = g * h;
            b.v += b.gravityDv;
            b.com = position;
            wheel.query.top = position + Vec3(0, 0.125f, 0);
            wheel.query.radius = 0.4f;
            wheel.query.length = 0.25f;
            wheel.query.forward = Vec3(0, 0, 1);
            wheels::stepWheels(std::span<Wheel>(&wheel, 1), bodies, caster, g, h);
            position += bodies[0].v * h;
        }
    }
};

struct SpringCase {
    float spring, damper, target;
};
class SuspensionTest : public ::testing::TestWithParam<SpringCase> {};

TEST_P(SuspensionTest, SettlesAtItsTargetPositionCarryingItsWeight) {
    Rig rig;
    rig.wheel.tuning.spring = {GetParam().spring, GetParam().damper, GetParam().target};
    PlaneCaster ground;
    rig.step(ground, 300);
    EXPECT_NEAR(rig.wheel.state.travel, GetParam().target * 0.25f, 1e-3f);
    EXPECT_NEAR(rig.wheel.state.load, rig.mass * 9.81f, rig.mass * 9.81f * 0.01f);
    EXPECT_NEAR(rig.bodies[0].v.y, 0, 1e-3f);
    EXPECT_TRUE(rig.wheel.state.grounded);
}

INSTANTIATE_TEST_SUITE_P(Springs, SuspensionTest,
                         ::testing::Values(SpringCase{35000, 4500, 0.5f}, SpringCase{20000, 2000, 0.3f}, SpringCase{90000, 9000, 0.8f},
                                           SpringCase{35000, 1200, 0.5f}));

TEST(WheelModel, ABrakedWheelOnASlopeHoldsWithoutCreepOrJitter) {
    const float grade = std::atan(0.3f);
    PlaneCaster slope(Vec3(0, std::cos(grade), -std::sin(grade))); // rising along +z
    Rig rig;
    rig.position = Vec3(0, 0.6f, 0);
    rig.wheel.input.brakeTorque = 1500;
    rig.step(slope, 200); // settle
    const Vec3 start = rig.position;
    float fastest = 0;
    for (int i = 0; i < 500; ++i) {
        rig.step(slope);
        fastest = std::max(fastest, glm::length(rig.bodies[0].v));
    }
    EXPECT_LT(glm::length(rig.position - start), 1e-3f);
    EXPECT_LT(fastest, 1e-3f);
    EXPECT_EQ(rig.wheel.state.angularVelocity, 0);
}

TEST(WheelModel, AnUnbrakedWheelRollsDownTheSlope) {
    const float grade = std::atan(0.3f);
    PlaneCaster slope(Vec3(0, std::cos(grade), -std::sin(grade)));
    Rig rig;
    rig.step(slope, 100);
    EXPECT_LT(rig.bodies[0].v.z, -1.0f); // downhill is -z
    EXPECT_LT(rig.wheel.state.angularVelocity, -1.0f);
}

TEST(WheelModel, RpmIsTheWheelsOwnSpinAndFollowsTheGround) {
    for (float speed : {10.0f, -6.0f}) {
        Rig rig;
        rig.position = Vec3(0, 0.4f, 0);
        PlaneCaster ground;
        for (int i = 0; i < 50; ++i) {
            rig.bodies[0].v.z = speed; // a body too heavy for one wheel to slow
            rig.step(ground);
        }
        const float rpm = rig.wheel.state.angularVelocity * 60 / 6.28318530718f;
        EXPECT_NEAR(rpm, speed / (6.28318530718f * 0.4f) * 60, std::fabs(speed) * 0.02f) << speed;
        EXPECT_NEAR(rig.wheel.state.forwardSlip, 0, 0.02f);
    }
}

TEST(WheelModel, MotorTorqueSpinsAWheelInTheAirByItsInertia) {
    Rig rig;
    rig.wheel.tuning.dampingRate = 0;
    rig.wheel.input.motorTorque = 100;
    PlaneCaster none(Vec3(0, -1, 0)); // never under the wheel
    rig.step(none, 50, Vec3(0));
    EXPECT_FALSE(rig.wheel.state.grounded);
    EXPECT_NEAR(rig.wheel.state.angularVelocity, 100 * 1.0f / rig.wheel.tuning.inertia(), 1e-2f);
    // A brake stops it and does not spin it the other way.
    rig.wheel.input.motorTorque = 0;
    rig.wheel.input.brakeTorque = 500;
    rig.step(none, 50, Vec3(0));
    EXPECT_EQ(rig.wheel.state.angularVelocity, 0);
}

TEST(WheelModel, TooMuchTorqueSpinsTheTyreAndTheForceFollowsTheCurve) {
    Rig rig;
    rig.position = Vec3(0, 0.4f, 0);
    rig.wheel.input.motorTorque = 4000;
    rig.wheel.tuning.forward = {0.5f, 1.0f, 1.5f, 0.6f, 1};
    PlaneCaster ground;
    float push = 0;
    for (int i = 0; i < 20; ++i) {
        rig.bodies[0].v.z = 5; // held at speed: only the tyre's push in each step is measured
        rig.step(ground);
        push = (rig.bodies[0].v.z - 5) * rig.mass / 0.02f;
    }
    EXPECT_GT(rig.wheel.state.forwardSlip, 1.5f); // past the asymptote slip: spinning
    EXPECT_NEAR(push, 0.6f * rig.wheel.state.load, 0.05f * rig.wheel.state.load);
}

struct SprungCase {
    const char* name;
    Vec3 com;
    float frontShare;
};
class SprungMassTest : public ::testing::TestWithParam<SprungCase> {};

TEST_P(SprungMassTest, WheelsShareTheMassByWhereTheCentreOfMassSits) {
    const std::vector<Vec3> tops = {{-0.8f, 0.5f, 1.3f}, {0.8f, 0.5f, 1.3f}, {-0.8f, 0.5f, -1.3f}, {0.8f, 0.5f, -1.3f}};
    const auto m = wheels::sprungMasses(1500, GetParam().com, tops);
    ASSERT_EQ(m.size(), 4u);
    EXPECT_NEAR(m[0] + m[1] + m[2] + m[3], 1500, 1e-2f);
    EXPECT_NEAR((m[0] + m[1]) / 1500, GetParam().frontShare, 1e-3f);
    EXPECT_NEAR(m[0], m[1], 1e-2f); // centred left to right
}

INSTANTIATE_TEST_SUITE_P(Centres, SprungMassTest,
                         ::testing::Values(SprungCase{"middle", {0, 0.4f, 0}, 0.5f}, SprungCase{"forward", {0, 0.4f, 0.26f}, 0.6f},
                                           SprungCase{"back", {0, 0.4f, -0.65f}, 0.25f}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(WheelModel, SubstepsFollowTheStiffestSuspension) {
    EXPECT_EQ(wheels::substepsFor(0.02f, 35000, 400, 4500), 1);
    EXPECT_GT(wheels::substepsFor(0.02f, 400000, 400, 4500), 1);
    EXPECT_GT(wheels::substepsFor(0.1f, 35000, 400, 4500), 1);
    EXPECT_EQ(wheels::substepsFor(0.02f, 1e9f, 1, 1e9f), 8);
    EXPECT_EQ(wheels::substepsFor(0.02f, 35000, 0, 4500), 1);
}

// ---------------------------------------------------------------------------------------------

using WheelColliderTest = PhysicsTest;

TEST_F(WheelColliderTest, RpmMatchesTheRollingSpeedForwardsAndBackwards) {
    ground();
    Car c = car(Vec3(0, 0.05f, 0));
    seconds(1);
    for (float v : {15.0f, -8.0f}) {
        c.rb->setVelocity(Vec3(0, 0, v));
        seconds(0.5f);
        const float speed = glm::dot(c.rb->velocity(), c.root->transform().forward());
        for (WheelCollider* w : c.wheels) EXPECT_NEAR(w->rpm(), speed / (6.28318530718f * w->radius) * 60, std::fabs(speed) * 0.3f) << v;
        EXPECT_EQ(c.wheels[0]->rpm() > 0, v > 0);
    }
}

TEST_F(WheelColliderTest, WorldPoseSitsTheVisualWheelOnTheGroundWithSteerAndSpin) {
    ground();
    Car c = car(Vec3(3, 0.05f, 4), 30);
    seconds(1.5f);
    WheelCollider& fl = *c.wheels[0];
    fl.steerAngle = 20;
    Vec3 p;
    Quat q;
    fl.getWorldPose(p, q);
    EXPECT_NEAR(p.y, fl.radius, 0.01f); // the tyre touches the ground
    const Vec3 expected = fl.transform().transformPoint(fl.center) - fl.transform().up() * (fl.suspensionExtension() * fl.suspensionDistance);
    EXPECT_NEAR(glm::length(p - expected), 0, 1e-4f);
    const Vec3 heading = q * Vec3(0, 0, 1);
    EXPECT_NEAR(glm::degrees(std::atan2(heading.x, heading.z)), 50, 0.5f); // car's 30 plus 20 of steer
    WheelHit hit;
    ASSERT_TRUE(fl.getGroundHit(hit));
    EXPECT_NEAR(hit.point.y, 0, 1e-3f);
    EXPECT_NEAR(hit.force, fl.sprungMass() * 9.81f, fl.sprungMass() * 9.81f * 0.05f);
}

TEST_F(WheelColliderTest, AtOneHundredFiftyKilometresAnHourOverHillsNoWheelSinks) {
    auto data = hills(150, 2, 3);
    GameObject& land = object("Hills", Vec3(-150, 0, -30));
    land.setLayer(layers::Terrain);
    land.addComponent<TerrainCollider>().setTerrainData(data);
    RaycastHit h;
    ASSERT_TRUE(physics().raycast(Vec3(0, 50, 0), Vec3(0, -1, 0), h));
    Car c = car(h.point + Vec3(0, 0.1f, 0));
    seconds(1);
    const float v = 150 / 3.6f;
    c.rb->setVelocity(c.root->transform().forward() * v);
    for (WheelCollider* w : c.wheels) w->motorTorque = 600;
    float worst = 1e9f;
    for (int i = 0; i < 150; ++i) { // 3 s, 125 m of hills
        steps(1);
        for (WheelCollider* w : c.wheels) {
            Vec3 hub;
            Quat q;
            w->getWorldPose(hub, q);
            const float ground = data->heightAt(hub.x + 150, hub.z + 30);
            worst = std::min(worst, hub.y - ground);
        }
        ASSERT_GT(c.root->transform().position().y,
                  data->heightAt(c.root->transform().position().x + 150, c.root->transform().position().z + 30) - 0.3f)
            << "the car went into the ground at step " << i;
    }
    // The hub never dips more than a little below a radius over the ground under it (a slope
    // brings the surface closer than straight down).
    EXPECT_GT(worst, c.wheels[0]->radius * 0.8f);
    EXPECT_GT(glm::length(c.rb->velocity()), 30);
}

} // namespace
} // namespace rb::test
