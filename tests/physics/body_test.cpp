// Rigid bodies on real Bullet: falling and resting, drag, centre of mass, interpolation, determinism.
#include "physics_fixture.h"

namespace rb::test {
namespace {

using BodyTest = PhysicsTest;

TEST_F(BodyTest, BoxFallsAndComesToRestOnTheGround) {
    ground();
    GameObject& o = object("Crate", Vec3(0, 5, 0));
    box(o, Vec3(1));
    Rigidbody& rb = body(o, 10);
    seconds(0.5f);
    EXPECT_LT(o.transform().position().y, 4.0f);
    EXPECT_LT(rb.velocity().y, -3.0f);
    seconds(3);
    EXPECT_NEAR(o.transform().position().y, 0.5f, 0.02f);
    EXPECT_LT(glm::length(rb.velocity()), 0.05f);
}

} // namespace
} // namespace rb::test
