// Trigger volumes on real Bullet: one enter and one leave per pair on both parties and on the body
// that carries a child collider, leaves when an object goes away inside, enters when a volume moves
// onto a sleeping body, and nothing between two static things.
#include "physics_fixture.h"

namespace rb::test {
namespace {

// Drops, moves, disables and destroys objects around trigger volumes and counts the messages each
// side received. The helpers put a MessageLog on every volume and ball; a test runs the simulation
// with seconds() or steps() and then asks the logs how often a named party entered or left. Most
// counts are exact, so a repeated message fails a test just as a lost one does. Checks made
// straight after setActive(false), with no step between, require the leave to be delivered inside
// that call.
class TriggerTest : public PhysicsTest {
protected:
    // A volume tagged `tag`, its lower face `bottom` above the ground.
    GameObject& volume(const std::string& name, Vec3 center, Vec3 size, const std::string& tag = "GasStation") {
        // The object's position is the middle of the box: a height of 2 centred at y 6 fills y 5
        // to 7.
        GameObject& v = object(name, center);
        v.setTag(tag);
        v.setLayer(layers::Trigger);
        box(v, size).setIsTrigger(true);
        v.addComponent<MessageLog>();
        return v;
    }
    GameObject& ball(const std::string& name, Vec3 at, float radius = 0.3f) {
        GameObject& b = object(name, at);
        b.addComponent<SphereCollider>().setRadius(radius);
        body(b, 2);
        b.addComponent<MessageLog>();
        return b;
    }
    // Dereferences unchecked, so the object must have been given a MessageLog.
    static MessageLog& log(GameObject& o) { return *o.getComponent<MessageLog>(); }
};

TEST_F(TriggerTest, BodyFallingThroughEntersAndLeavesOnceOnBothSides) {
    GameObject& v = volume("Station", Vec3(0, 6, 0), Vec3(4, 2, 4));
    GameObject& b = ball("Ball", Vec3(0, 10, 0));
    // Free fall covers about 30 m in this time, so the ball is far below the volume's lower face
    // at y 5 and the leave has happened.
    seconds(2.5f); // falls through the volume and on, there is no ground
    EXPECT_EQ(log(v).count("enter", "Ball"), 1);
    EXPECT_EQ(log(v).count("exit", "Ball"), 1);
    EXPECT_EQ(log(b).count("enter", "Station"), 1);
    EXPECT_EQ(log(b).count("exit", "Station"), 1);
    EXPECT_EQ(log(b).entries.front().what, "enter");
    // Passing through a volume must not count as a solid contact as well.
    EXPECT_EQ(log(b).count("collision"), 0);
}

TEST_F(TriggerTest, TheOtherColliderCarriesItsTagAndBody) {
    volume("Station", Vec3(0, 1, 0), Vec3(4, 2, 4), "GasStation");
    ground();
    GameObject& car = object("Car", Vec3(0, 3, 0));
    body(car, 100);
    struct TagCheck final : Component {
        std::string tag;
        // Starts true, so this flag alone would pass even if no message came. The tag check before
        // it is what proves that onTriggerEnter ran.
        bool bodyIsNull = true;
        void onTriggerEnter(Collider& other) override {
            tag = other.gameObject().tag();
            bodyIsNull = other.attachedRigidbody() == nullptr;
        }
    };
    // A static initialiser runs once per process, so repeating the test does not register the type
    // twice. It has to come before addComponent<TagCheck>.
    static bool once = [] {
        TypeRegistry::instance().add<TagCheck>("TagCheck");
        return true;
    }();
    (void)once;
    // The collider sits on the child while TagCheck sits on the car, so the message has to travel
    // up to the body's object.
    GameObject& child = object("Hull", Vec3(0, 0.5f, 0), &car.transform());
    box(child, Vec3(1));
    auto& check = car.addComponent<TagCheck>();
    seconds(1.5f);
    EXPECT_EQ(check.tag, "GasStation");
    EXPECT_TRUE(check.bodyIsNull); // the station is static
}

TEST_F(TriggerTest, AChildCollidersMessagesReachTheObjectOfItsBody) {
    GameObject& v = volume("Mud", Vec3(0, 0.5f, 0), Vec3(6, 1, 6), "mud");
    ground();
    GameObject& car = object("Car", Vec3(0, 2, 0));
    body(car, 500);
    car.addComponent<MessageLog>();
    GameObject& hull = object("Hull", Vec3(0, 0.5f, 0), &car.transform());
    box(hull, Vec3(1.5f, 0.8f, 3));
    hull.addComponent<MessageLog>();
    seconds(1.5f);
    EXPECT_EQ(log(car).count("enter", "Mud"), 1);
    EXPECT_EQ(log(hull).count("enter", "Mud"), 1);
    EXPECT_EQ(log(v).count("enter", "Hull"), 1); // the collider's own object names the other party
    // Two objects on the car's side hear of the contact, but the volume counts one collider, not
    // Hull and Car separately.
    EXPECT_EQ(log(v).count("enter"), 1);
}

TEST_F(TriggerTest, DeactivatingInsideLeavesAndReactivatingEntersAgain) {
    GameObject& v = volume("Station", Vec3(0, 1, 0), Vec3(6, 2, 6));
    ground();
    GameObject& b = ball("Ball", Vec3(0, 0.5f, 0));
    seconds(0.5f);
    ASSERT_EQ(log(v).count("enter"), 1);
    b.setActive(false);
    EXPECT_EQ(log(v).count("exit", "Ball"), 1); // at once, while the ball still exists
    seconds(0.5f);
    // The steps after the deactivation must not report the same leave again.
    EXPECT_EQ(log(v).count("exit"), 1);
    EXPECT_EQ(log(v).count("enter"), 1);
    b.setActive(true);
    seconds(0.2f);
    EXPECT_EQ(log(v).count("enter", "Ball"), 2);
    EXPECT_EQ(log(v).count("exit"), 1);
}

TEST_F(TriggerTest, DestroyingOrDisablingInsideLeavesOnce) {
    GameObject& v = volume("Station", Vec3(0, 1, 0), Vec3(10, 2, 4));
    ground();
    GameObject& a = ball("A", Vec3(-3, 0.5f, 0));
    GameObject& b = ball("B", Vec3(0, 0.5f, 0));
    GameObject& c = ball("C", Vec3(3, 0.5f, 0));
    seconds(0.5f);
    ASSERT_EQ(log(v).count("enter"), 3);
    // Three ways to go while inside: destroyed at once, collider disabled, destroyed through
    // destroy(). The counts are read after half a second, and only from the logs of v and b, since
    // a and c are gone by then.
    scene().destroyNow(a);
    b.getComponent<SphereCollider>()->setEnabled(false);
    scene().destroy(c);
    seconds(0.5f);
    EXPECT_EQ(log(v).count("exit", "A"), 1);
    EXPECT_EQ(log(v).count("exit", "B"), 1);
    EXPECT_EQ(log(v).count("exit", "C"), 1);
    EXPECT_EQ(log(b).count("exit", "Station"), 1); // B's own components still listen
    // The volume itself going away lets the remaining party leave too.
    GameObject& d = ball("D", Vec3(0, 0.5f, 1));
    seconds(0.3f);
    ASSERT_EQ(log(d).count("enter", "Station"), 1);
    v.setActive(false);
    EXPECT_EQ(log(d).count("exit", "Station"), 1);
}

TEST_F(TriggerTest, AVolumeMovedOntoASleepingBodyEnters) {
    ground();
    GameObject& b = ball("Ball", Vec3(0, 0.3f, 0));
    seconds(4);
    // Without this the test could pass on a ball that was still awake and never cover the sleeping
    // case.
    ASSERT_TRUE(b.getComponent<Rigidbody>()->isSleeping());
    GameObject& v = volume("Follower", Vec3(30, 1, 0), Vec3(3, 2, 3), "Untagged");
    // Lets the volume take part in steps while far away, so the later enter comes from the move
    // and not from its creation.
    steps(2);
    EXPECT_EQ(log(v).count("enter"), 0);
    v.transform().setPosition(Vec3(0, 1, 0));
    steps(2);
    EXPECT_EQ(log(v).count("enter", "Ball"), 1);
    EXPECT_EQ(log(b).count("enter", "Follower"), 1);
    v.transform().setPosition(Vec3(-30, 1, 0));
    steps(2);
    EXPECT_EQ(log(v).count("exit", "Ball"), 1);
}

TEST_F(TriggerTest, TwoStaticThingsRaiseNothing) {
    GameObject& v = volume("Zone", Vec3(0, 0, 0), Vec3(10, 4, 10));
    GameObject& rock = object("Rock", Vec3(0, 0, 0));
    // The rock gets no body and lies wholly inside the zone, so the two overlap from the first
    // step on.
    box(rock, Vec3(1));
    rock.addComponent<MessageLog>();
    seconds(0.5f);
    EXPECT_TRUE(log(v).entries.empty());
    EXPECT_TRUE(log(rock).entries.empty());
}

TEST_F(TriggerTest, WheelsRollOverALowVolumeInsteadOfStandingOnIt) {
    ground();
    volume("Slab", Vec3(0, 0.1f, 0), Vec3(8, 0.2f, 8), "water");
    Car c = car(Vec3(0, 0.05f, 0));
    seconds(2);
    for (WheelCollider* w : c.wheels) {
        WheelHit hit;
        ASSERT_TRUE(w->getGroundHit(hit));
        // The slab fills y 0 to 0.2 around the wheels, so a wheel that took it for ground would
        // name Slab here.
        EXPECT_EQ(hit.collider->gameObject().name(), "Ground");
        EXPECT_NEAR(w->suspensionExtension(), 0.5f, 0.05f);
    }
}

} // namespace
} // namespace rb::test
