// Ball joints: a body hangs from a world point and swings on it, two bodies stay joined at their
// anchors while one drags the other, and letting go (disable, a body leaving) frees them.
#include "physics_fixture.h"

using namespace rb;
using rb::test::PhysicsTest;

namespace {
struct Joints : PhysicsTest {};
} // namespace

TEST_F(Joints, BodyHangsFromAWorldPointAndSwings) {
    GameObject& bob = object("Bob", {1, 5, 0});
    box(bob, Vec3(0.2f));
    body(bob, 10);
    auto& j = bob.addComponent<BallJoint>();
    j.anchor = {-1, 0, 0}; // the pivot one metre to the bob's left, at (0, 5, 0)
    steps(1);
    ASSERT_TRUE(j.isBuilt());
    EXPECT_NEAR(glm::length(j.connectedAnchor - Vec3(0, 5, 0)), 0.0f, 1e-4f);
    float lowest = 5;
    for (int n = 0; n < 100; ++n) {
        steps(1);
        const Vec3 pivot = bob.transform().transformPoint(j.anchor);
        EXPECT_LT(glm::length(pivot - Vec3(0, 5, 0)), 0.02f) << "step " << n;
        lowest = std::min(lowest, bob.transform().position().y);
    }
    EXPECT_LT(lowest, 4.2f); // it swung down, on the arm's length

    j.setEnabled(false); // lets go: it falls freely
    const float y = bob.transform().position().y;
    seconds(1);
    EXPECT_LT(bob.transform().position().y, y - 2);
}

TEST_F(Joints, TwoBodiesStayJoinedWhileOneDragsTheOther) {
    ground();
    GameObject& car = object("Car", {0, 0.5f, 0});
    box(car, {1.8f, 1, 4});
    Rigidbody& carBody = body(car, 1500);
    GameObject& trailer = object("Trailer", {0, 0.5f, -4});
    box(trailer, {1.6f, 1, 2.5f});
    body(trailer, 800);
    auto& j = trailer.addComponent<BallJoint>();
    j.anchor = {0, 0, 2};
    j.connectedBody.reset(&carBody);
    steps(2);
    ASSERT_TRUE(j.isBuilt());
    EXPECT_NEAR(glm::length(j.connectedAnchor - Vec3(0, 0, -2)), 0.0f, 1e-3f); // where the anchor was, in the car's space
    for (int n = 0; n < 150; ++n) {
        carBody.addForce({0, 0, 30000}); // more than both boxes' sliding friction
        steps(1);
        const Vec3 a = trailer.transform().transformPoint(j.anchor);
        const Vec3 b = car.transform().transformPoint(j.connectedAnchor);
        ASSERT_LT(glm::length(a - b), 0.05f) << "step " << n;
    }
    EXPECT_GT(trailer.transform().position().z, 2.0f); // towed along
    EXPECT_GT(trailer.transform().position().y, 0.3f); // and not sunk into the ground

    car.setActive(false); // the connected body leaves the world: the joint lets go, no crash
    steps(3);
    EXPECT_FALSE(j.isBuilt());
    car.setActive(true);
    steps(2);
    EXPECT_TRUE(j.isBuilt());

    // The connected body destroyed: the trailer is let go, not pinned where the car was.
    scene().destroy(car);
    steps(3);
    EXPECT_FALSE(j.isBuilt());
}
