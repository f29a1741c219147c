// Transform conventions against hand-computed cases: left-handed, Euler Z-X-Y in degrees.
#include "support/test_engine.h"

#include <gtest/gtest.h>

using namespace rb;

namespace {
// Compares component by component with an absolute tolerance. Callers widen it where the result is
// in degrees or the direction is only approximate.
void expectVec(Vec3 a, Vec3 b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}
} // namespace

TEST(Conventions, EulerRotatesForwardAsDocumented) {
    // The last case fixes the order of rotations. Pitch 45 first tips forward to (0, -0.707,
    // 0.707), then yaw 90 carries its Z part over to X, giving (0.707, -0.707, 0). Yaw before
    // pitch would give another result.
    struct Case {
        Vec3 euler, forward, up;
    } cases[] = {
        {{0, 90, 0}, {1, 0, 0}, {0, 1, 0}},                                                                     // yaw 90 turns forward to +X
        {{90, 0, 0}, {0, -1, 0}, {0, 0, 1}},                                                                    // pitch 90 looks down
        {{0, 0, 90}, {0, 0, 1}, {-1, 0, 0}},                                                                    // roll 90 tips up towards -X
        {{0, 180, 0}, {0, 0, -1}, {0, 1, 0}}, {{45, 90, 0}, {0.70711f, -0.70711f, 0}, {0.70711f, 0.70711f, 0}}, // pitch then yaw
    };
    for (const auto& c : cases) {
        Quat q = quatFromEuler(c.euler);
        expectVec(q * kForward, c.forward);
        expectVec(q * kWorldUp, c.up);
    }
}

TEST(Conventions, EulerReadsBackInZeroTo360) {
    // Negative angles come back with 360 added, so -90 reads as 270, and 370 drops a full turn to
    // 10.
    struct Case {
        Vec3 in, out;
    } cases[] = {
        {{0, -90, 0}, {0, 270, 0}}, {{-10, 370, 0}, {350, 10, 0}},  {{10, 20, 30}, {10, 20, 30}},
        {{0, 0, -45}, {0, 0, 315}}, {{30, 200, 10}, {30, 200, 10}},
    };
    // The looser tolerance allows for float error in going to a quaternion and back, measured in
    // degrees.
    for (const auto& c : cases) expectVec(eulerFromQuat(quatFromEuler(c.in)), c.out, 1e-3f);
}

TEST(Conventions, RoundingHalvesToEven) {
    // A tie goes to the even neighbour: 57.5 lies between 57 and 58 and gives 58, while 56.5 gives
    // 56, where rounding halves away from zero would give 57.
    EXPECT_EQ(roundHalfEven(57.5f), 58);
    EXPECT_EQ(roundHalfEven(56.5f), 56);
    EXPECT_EQ(roundHalfEven(572.5f), 572);
    EXPECT_EQ(roundHalfEven(-0.5f), 0);
    EXPECT_EQ(roundHalfEven(-1.5f), -2);
    // The float nearest to 57.2 is about 57.2000008, so the text must not show all the stored
    // digits. Whole numbers get no decimal point.
    EXPECT_EQ(formatNumber(57.2f), "57.2");
    EXPECT_EQ(formatNumber(100.0f), "100");
    EXPECT_EQ(formatNumber(0.01f), "0.01");
}

TEST(Transform, HierarchyConvertsPointsAndDirections) {
    test::TempAssets assets;
    test::TestEngine t(assets);
    Scene& s = t.engine->scene();
    GameObject& parent = s.createObject("parent");
    parent.transform().setPosition({10, 0, 0});
    parent.transform().setEulerAngles({0, 90, 0});
    parent.transform().setLocalScale({2, 2, 2});
    GameObject& child = s.createObject("child", &parent.transform());
    child.transform().setLocalPosition({0, 0, 1}); // one unit ahead of the parent, scaled by 2

    // Scale, then rotation, then position: (0, 0, 1) doubles to (0, 0, 2), yaw 90 turns it to (2,
    // 0, 0), and the parent's position adds 10.
    expectVec(child.transform().position(), {12, 0, 0});
    expectVec(child.transform().forward(), {1, 0, 0});
    expectVec(parent.transform().inverseTransformPoint({12, 0, 0}), {0, 0, 1});
    // Directions ignore scale and position, so the result keeps length 1 under a parent scaled by
    // 2.
    expectVec(parent.transform().transformDirection({0, 0, 1}), {1, 0, 0});
    expectVec(parent.transform().inverseTransformDirection({1, 0, 0}), {0, 0, 1});

    // Re-parenting keeps the world pose.
    child.transform().setParent(nullptr);
    expectVec(child.transform().position(), {12, 0, 0});
    expectVec(child.transform().forward(), {1, 0, 0});
    EXPECT_EQ(child.transform().parent(), nullptr);
}

TEST(Transform, LookAtRotateTranslate) {
    test::TempAssets assets;
    test::TestEngine t(assets);
    Transform& tr = t.engine->scene().createObject("o").transform();
    tr.lookAt({5, 0, 0});
    expectVec(tr.forward(), {1, 0, 0});
    expectVec(tr.up(), {0, 1, 0});
    Quat before = tr.rotation();
    tr.lookAt(tr.position()); // a target on the position changes nothing
    // A dot product of 1 between unit quaternions means the same rotation.
    EXPECT_NEAR(glm::dot(before, tr.rotation()), 1.0f, 1e-6f);
    // Looking along the world's up axis leaves the roll undefined, so this checks that forward
    // still comes out right.
    tr.lookAt({0, -5, 0.0001f}); // straight down: still a valid rotation
    expectVec(tr.forward(), {0, -1, 0}, 1e-3f);

    tr.setRotation(Quat(1, 0, 0, 0));
    tr.rotate(Vec3(0, 90, 0));
    // The move is taken in the object's own axes by default; passing false below uses the world's.
    tr.translate({0, 0, 2}); // along its own forward, now +X
    expectVec(tr.position(), {2, 0, 0});
    tr.translate({0, 0, 2}, false);
    expectVec(tr.position(), {2, 0, 2});
}

TEST(Transform, RevisionGrowsWithEveryChangeOfTheWorldPose) {
    test::TempAssets assets;
    test::TestEngine t(assets);
    Scene& s = t.engine->scene();
    Transform& a = s.createObject("a").transform();
    Transform& b = s.createObject("b").transform();
    Transform& child = s.createObject("child", &a).transform();
    uint64_t last = child.revision();
    // Each call also stores the new count, so it covers only the changes since the previous call.
    auto grew = [&] {
        const uint64_t now = child.revision();
        const bool g = now > last;
        last = now;
        return g;
    };
    a.setPosition({1, 0, 0});
    EXPECT_TRUE(grew()); // a parent moved
    child.setLocalEulerAngles({0, 10, 0});
    EXPECT_TRUE(grew());
    // Raises a's count well above b's. A child revision that merely followed its current parent's
    // count could drop on the move to b.
    for (int i = 0; i < 5; ++i) a.translate({0, 0, 1}); // the old parent has counted far ahead
    child.setParent(&b);
    EXPECT_TRUE(grew());               // re-parented under a parent with a smaller count
    EXPECT_EQ(child.revision(), last); // nothing moved: unchanged
    // The scene keeps a separate count, which must also rise when an object is switched off.
    const uint64_t version = s.version();
    child.gameObject().setActive(false);
    EXPECT_GT(s.version(), version);
}
