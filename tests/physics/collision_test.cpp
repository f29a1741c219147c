// Collisions on real Bullet: the impact speed from before the step, contacts naming this and the
// other collider (children of a body included), both parties told, and layers that pass through.
#include "physics_fixture.h"

namespace rb::test {
namespace {

using CollisionTest = PhysicsTest;

// Dereferences the lookup unchecked, so the object must have been given a MessageLog.
MessageLog& log(GameObject& o) { return *o.getComponent<MessageLog>(); }

// The height is the gap under the crate, which starts at 0.5 + height; the bounciness goes on both
// colliders.
struct DropCase {
    float height;
    float bounciness;
};

// PhysicsTest already brings in testing::Test, so just the parameter interface is mixed in;
// TestWithParam would add a second Test base.
class DropTest : public PhysicsTest, public ::testing::WithParamInterface<DropCase> {};

TEST_P(DropTest, RelativeVelocityIsTheSpeedOfImpactNotOfTheBounce) {
    const DropCase k = GetParam();
    GameObject& g = ground();
    g.getComponent<BoxCollider>()->setBounciness(k.bounciness);
    g.addComponent<MessageLog>();
    GameObject& crate = object("Crate", Vec3(0, 0.5f + k.height, 0));
    BoxCollider& bc = box(crate, Vec3(1));
    bc.setBounciness(k.bounciness);
    body(crate, 20);
    crate.addComponent<MessageLog>();
    // Fall time plus a margin: from 5 units, about 1.01 + 0.3 s. A bouncy crate may have left the
    // ground again by then, so the first entry is the one examined.
    seconds(std::sqrt(2 * k.height / 9.81f) + 0.3f);
    const MessageLog::Entry* hit = log(crate).first("collision");
    ASSERT_NE(hit, nullptr);
    const float impact = std::sqrt(2 * 9.81f * k.height);
    const Collision& c = hit->collision;
    // Seen from the crate the ground comes up at it; within one step of free fall.
    EXPECT_NEAR(c.relativeVelocity.y, impact, 9.81f * 0.02f + 0.05f);
    EXPECT_NEAR(c.relativeVelocity.x, 0, 0.01f);
    EXPECT_EQ(c.collider, g.getComponent<BoxCollider>());
    EXPECT_EQ(c.rigidbody, nullptr);
    EXPECT_EQ(c.gameObject, &g);
    ASSERT_FALSE(c.contacts.empty());
    for (const ContactPoint& p : c.contacts) {
        EXPECT_EQ(p.thisCollider, &bc);
        EXPECT_EQ(p.otherCollider, g.getComponent<BoxCollider>());
        EXPECT_GT(p.normal.y, 0.99f);                      // out of the ground, towards the crate
        EXPECT_NEAR(p.point.y, 0, 0.02f + impact * 0.02f); // within one step of travel
        EXPECT_LE(p.separation, 0.01f);
    }
    // The ground hears of it too, mirrored.
    const MessageLog::Entry* mirrored = log(g).first("collision");
    ASSERT_NE(mirrored, nullptr);
    EXPECT_NEAR(mirrored->collision.relativeVelocity.y, -c.relativeVelocity.y, 1e-4f);
    EXPECT_EQ(mirrored->collision.rigidbody, crate.getComponent<Rigidbody>());
    EXPECT_LT(mirrored->collision.contacts.front().normal.y, -0.99f);
    // A bouncing crate can separate and land again, which may count as another enter, so the exact
    // count is left to the drops without bounce.
    if (k.bounciness == 0) {
        EXPECT_EQ(log(crate).count("collision"), 1); // it stays down: one enter
    }
}

INSTANTIATE_TEST_SUITE_P(Heights, DropTest, ::testing::Values(DropCase{1, 0}, DropCase{5, 0}, DropCase{5, 0.9f}, DropCase{20, 0}));

TEST_F(CollisionTest, ContactsNameTheChildColliderThatHitAndTheBodyHearsIt) {
    GameObject& g = ground();
    GameObject& car = object("Car", Vec3(0, 3, 0));
    car.transform().setEulerAngles(Vec3(20, 0, 0)); // nose down
    body(car, 800);
    car.addComponent<MessageLog>();
    GameObject& nose = object("Nose", Vec3(0, 0, 1.5f), &car.transform());
    BoxCollider& noseBox = box(nose, Vec3(1.6f, 0.6f, 1));
    nose.addComponent<MessageLog>();
    GameObject& tail = object("Tail", Vec3(0, 0, -1.5f), &car.transform());
    box(tail, Vec3(1.6f, 0.6f, 1));
    tail.addComponent<MessageLog>();
    // Timed for the nose alone: at this tilt its lowest edge starts about 2.03 up and lands after
    // 0.64 s, while the tail's, about 3.06 up, would need 0.79 s.
    seconds(0.75f);
    // The car object has no collider of its own, so this entry has to come from a child's hit.
    const MessageLog::Entry* first = log(car).first("collision");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->other, "Ground");
    EXPECT_EQ(first->collision.contacts.front().thisCollider, &noseBox);
    EXPECT_GE(log(nose).count("collision"), 1);
    EXPECT_EQ(log(nose).first("collision")->collision.contacts.front().thisCollider, &noseBox);
    (void)g;
}

TEST_F(CollisionTest, HeadOnBodiesBothHearTheClosingSpeed) {
    GameObject& a = object("A", Vec3(-5, 5, 0));
    box(a, Vec3(1));
    Rigidbody& ra = body(a, 10);
    ra.setUseGravity(false);
    ra.setVelocity(Vec3(6, 0, 0));
    a.addComponent<MessageLog>();
    GameObject& b = object("B", Vec3(5, 5, 0));
    box(b, Vec3(1));
    Rigidbody& rb = body(b, 10);
    rb.setUseGravity(false);
    rb.setVelocity(Vec3(-4, 0, 0));
    b.addComponent<MessageLog>();
    // The facing sides start 9 apart and close at 6 + 4 = 10, so they meet after about 0.9 s.
    seconds(1.5f);
    ASSERT_EQ(log(a).count("collision", "B"), 1);
    ASSERT_EQ(log(b).count("collision", "A"), 1);
    // The other body's velocity minus the listener's own: -4 - 6 = -10 for A, and 6 - (-4) = 10
    // for B.
    EXPECT_NEAR(log(a).first("collision")->collision.relativeVelocity.x, -10, 0.01f);
    EXPECT_NEAR(log(b).first("collision")->collision.relativeVelocity.x, 10, 0.01f);
    EXPECT_EQ(log(a).first("collision")->collision.rigidbody, &rb);
}

TEST_F(CollisionTest, KinematicOnStaticRaisesNothingButPushesDynamic) {
    ground();
    GameObject& pusher = object("Pusher", Vec3(-4, 1, 0));
    // Height 2 centred at y = 1 puts the underside at ground level, so the pair is in touch from
    // the start and the zero count below is a real check.
    box(pusher, Vec3(1, 2, 3));
    body(pusher, 100).setIsKinematic(true);
    pusher.addComponent<MessageLog>();
    GameObject& crate = object("Crate", Vec3(0, 0.5f, 0));
    box(crate, Vec3(1));
    body(crate, 5);
    seconds(0.5f);
    EXPECT_EQ(log(pusher).count("collision", "Ground"), 0);
    for (int i = 0; i < 100; ++i) {
        // A hundred moves of 0.05 lead from x = -4 to 1. The leading side ends at 1.5, so a crate
        // pushed squarely ends with its centre near 2 or beyond.
        pusher.transform().setPosition(pusher.transform().position() + Vec3(0.05f, 0, 0));
        steps(1);
    }
    EXPECT_EQ(log(pusher).count("collision", "Crate"), 1);
    EXPECT_GT(crate.transform().position().x, 1.0f);
    EXPECT_NEAR(pusher.transform().position().x, 1, 1e-3f);
}

TEST_F(CollisionTest, IgnoredLayersPassThroughWithoutAWord) {
    GameObject& g = ground();
    g.addComponent<MessageLog>();
    GameObject& ghost = object("Ghost", Vec3(0, 2, 0));
    ghost.setLayer(layers::Props);
    box(ghost, Vec3(1));
    body(ghost, 1);
    ghost.addComponent<MessageLog>();
    // Set before the first step, so no contact has formed yet. The query below swaps the two
    // layers, so the setting has to hold in either order.
    world().ignoreLayerCollision(layers::Props, layers::Terrain);
    EXPECT_TRUE(world().getIgnoreLayerCollision(layers::Terrain, layers::Props));
    seconds(1.5f);
    // Free fall for 1.5 s covers about 11 units, so an unhindered ghost ends near y = -9.
    EXPECT_LT(ghost.transform().position().y, -2.0f);
    EXPECT_TRUE(log(ghost).entries.empty());
    EXPECT_TRUE(log(g).entries.empty());
}

} // namespace
} // namespace rb::test
