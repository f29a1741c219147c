// Rigid bodies on real Bullet: falling and resting, drag, centre of mass that stays where it was
// put, frozen rotation, settings kept while inactive, teleports, interpolation, sleep, determinism.
#include "physics_fixture.h"

namespace rb::test {
namespace {

using BodyTest = PhysicsTest;

// Corner i takes its signs from the bits of i: bit 0 gives x, bit 1 y, bit 2 z, so corner 5 is
// (+x, -y, +z). The index list relies on this numbering.
std::shared_ptr<Mesh> boxMesh(Vec3 half) {
    auto m = std::make_shared<Mesh>();
    for (int i = 0; i < 8; ++i) m->vertices.push_back(Vec3(i & 1 ? half.x : -half.x, i & 2 ? half.y : -half.y, i & 4 ? half.z : -half.z));
    // Two triangles per side, in the order -z, +z, -y, +y, -x, +x. By the right-hand rule their
    // normals point into the box; swapping two indices of a triple would flip its normal.
    m->triangles = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1, 2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    return m;
}

TEST_F(BodyTest, BoxFallsAndComesToRestOnTheGround) {
    ground();
    GameObject& o = object("Crate", Vec3(0, 5, 0));
    box(o, Vec3(1));
    Rigidbody& rb = body(o, 10);
    seconds(0.5f);
    EXPECT_LT(o.transform().position().y, 4.0f);
    EXPECT_LT(rb.velocity().y, -3.0f);
    seconds(4); // settles, then two quiet seconds put it to sleep
    EXPECT_NEAR(o.transform().position().y, 0.5f, 0.02f);
    EXPECT_LT(glm::length(rb.velocity()), 0.05f);
    EXPECT_TRUE(rb.isSleeping());
    // 500 on a mass of 10 adds 50 to the velocity. No step runs before the checks, so the impulse
    // has to wake the body and show in velocity() at once.
    rb.addForce(Vec3(0, 500, 0), ForceMode::Impulse);
    EXPECT_FALSE(rb.isSleeping());
    EXPECT_NEAR(rb.velocity().y, 50, 1e-3f);
}

TEST_F(BodyTest, DragSlowsABodyByOneOverOnePlusDragEachStep) {
    for (float drag : {0.01f, 0.3f, 3.0f}) {
        // Earlier pucks stay in the scene and keep gliding, so the starts are spread out at x = 1,
        // 30 and 300 to keep them from touching.
        GameObject& o = object("Puck", Vec3(drag * 100, 50, 0));
        box(o, Vec3(0.5f));
        Rigidbody& rb = body(o, 1);
        rb.setUseGravity(false);
        rb.setDrag(drag);
        rb.setVelocity(Vec3(10, 0, 0));
        steps(50);
        // For drag 3 this is 10 / 1.06^50, about 0.54. Continuous decay, 10 * e^-3, would give
        // 0.50 and miss the tolerance.
        EXPECT_NEAR(rb.velocity().x, 10 * std::pow(1 / (1 + drag * 0.02f), 50.0f), 0.02f) << "drag " << drag;
    }
}

TEST_F(BodyTest, CentreOfMassStaysWhereItWasPutWhenTheCollisionMeshIsReplaced) {
    GameObject& o = object("Hull", Vec3(0, 3, 0));
    auto& mc = o.addComponent<MeshCollider>();
    mc.setSharedMesh(boxMesh(Vec3(1, 0.4f, 2)));
    Rigidbody& rb = body(o, 1200);
    EXPECT_NEAR(glm::length(rb.centerOfMass()), 0, 1e-4f); // follows the shape until set
    rb.setCenterOfMass(Vec3(0, -0.3f, 0.4f));
    // A dented copy, as the damage component hands over.
    auto dented = boxMesh(Vec3(1, 0.4f, 2));
    // Pulling the front side back from z = 2 to 1.4 moves the middle of the mesh to about z =
    // -0.3, so a centre recomputed from the new shape would show.
    for (Vec3& v : dented->vertices)
        if (v.z > 0) v += Vec3(0, 0, -0.6f);
    mc.setSharedMesh(dented);
    steps(1);
    EXPECT_NEAR(glm::length(rb.centerOfMass() - Vec3(0, -0.3f, 0.4f)), 0, 1e-5f);
    EXPECT_NEAR(glm::length(rb.worldCenterOfMass() - (o.transform().position() + Vec3(0, -0.3f, 0.4f))), 0, 1e-3f);
    // Colliders added later do not move a set centre either; resetting follows them again.
    GameObject& nose = object("Nose", Vec3(0, 0, 3), &o.transform());
    box(nose, Vec3(1));
    EXPECT_NEAR(glm::length(rb.centerOfMass() - Vec3(0, -0.3f, 0.4f)), 0, 1e-5f);
    rb.resetCenterOfMass();
    // The dented hull alone centres behind z = 0, so the nose at z = 3 has to be counted for the
    // result to pass 0.1.
    EXPECT_GT(rb.centerOfMass().z, 0.1f);
}

TEST_F(BodyTest, FrozenRotationKeepsABodyUprightWhenHitOffCentre) {
    ground();
    GameObject& o = object("Figure", Vec3(0, 1, 0));
    o.addComponent<CapsuleCollider>();
    Rigidbody& rb = body(o, 70);
    rb.setFreezeRotation(true);
    EXPECT_TRUE(rb.freezeRotation());
    steps(5);
    // 2000 / 70 gives about 28.6 units per second sideways. Acting 0.8 above the object's origin,
    // it would spin a body that is free to rotate.
    rb.addForceAtPosition(Vec3(2000, 0, 0), o.transform().position() + Vec3(0, 0.8f, 0), ForceMode::Impulse);
    seconds(1);
    EXPECT_NEAR(glm::length(rb.angularVelocity()), 0, 1e-5f);
    EXPECT_NEAR(std::fabs(glm::dot(o.transform().up(), Vec3(0, 1, 0))), 1, 1e-5f);
    EXPECT_GT(o.transform().position().x, 1);
}

TEST_F(BodyTest, SettingsMadeWhileInactiveApplyWhenTheBodyJoins) {
    GameObject& o = object("Parked", Vec3(0, 5, 0));
    // Deactivated before the components are added, so the setters below run while record() is null
    // and the values have to wait for activation.
    o.setActive(false);
    box(o, Vec3(1));
    Rigidbody& rb = body(o, 1);
    rb.setMass(250);
    rb.setUseGravity(false);
    rb.setVelocity(Vec3(0, 0, 3));
    rb.setCenterOfMass(Vec3(0, -0.2f, 0));
    steps(3);
    EXPECT_EQ(rb.record(), nullptr);
    o.setActive(true);
    EXPECT_NE(rb.record(), nullptr);
    steps(50);
    // 3 units per second over 50 steps of 0.02 s is 3 units; the three steps taken while inactive
    // add nothing.
    EXPECT_NEAR(o.transform().position().z, 3, 0.1f);
    EXPECT_NEAR(o.transform().position().y, 5, 1e-4f);
    EXPECT_FLOAT_EQ(rb.mass(), 250);
    EXPECT_NEAR(rb.centerOfMass().y, -0.2f, 1e-6f);
    // Leaving keeps what it had.
    o.setActive(false);
    EXPECT_NEAR(rb.velocity().z, 3, 1e-4f);
}

TEST_F(BodyTest, MovingTheTransformTeleportsTheBodyAndKeepsItsVelocity) {
    GameObject& o = object("Crate", Vec3(0, 10, 0));
    box(o, Vec3(1));
    Rigidbody& rb = body(o, 5);
    rb.setUseGravity(false);
    rb.setVelocity(Vec3(1, 0, 0));
    steps(10);
    o.transform().setPosition(Vec3(100, 10, 0));
    steps(1);
    // One step at speed 1 adds 0.02 to the new place. Were the jump of nearly 100 units read as
    // motion, the velocity would be in the thousands.
    EXPECT_NEAR(rb.position().x, 100.02f, 1e-3f);
    EXPECT_NEAR(rb.velocity().x, 1, 1e-4f);
}

TEST_F(BodyTest, InterpolatedBodiesShowPosesBetweenStepsAndGameCodeSeesTheSimulation) {
    GameObject& o = object("Glider", Vec3(0, 10, 0));
    box(o, Vec3(1));
    Rigidbody& rb = body(o, 5);
    rb.setUseGravity(false);
    rb.setInterpolation(RigidbodyInterpolation::Interpolate);
    rb.setVelocity(Vec3(5, 0, 0));
    struct StepProbe final : Component {
        std::vector<float> seen;
        Ref<Rigidbody> rb;
        void fixedUpdate() override { seen.push_back(transform().position().x - rb->position().x); }
    };
    // A static initialiser runs once per process, so repeating the test does not register the type
    // again.
    static bool once = [] {
        TypeRegistry::instance().add<StepProbe>("StepProbe");
        return true;
    }();
    (void)once;
    auto& probe = o.addComponent<StepProbe>();
    // Has to be set before the first frame, as fixedUpdate dereferences it.
    probe.rb.reset(&rb);
    float last = -1;
    for (int i = 0; i < 120; ++i) {
        // A frame of 1/60 s is shorter than the 0.02 s step, so about one frame in six runs no
        // step; the shown position still has to advance then.
        engine().frame(1.0f / 60.0f);
        const float shown = o.transform().position().x;
        EXPECT_GT(shown, last);
        last = shown;
        // Between the last two simulated poses: one step behind the simulation at most.
        EXPECT_LE(shown, rb.position().x + 1e-4f);
        EXPECT_GE(shown, rb.position().x - 5 * 0.02f - 1e-4f);
    }
    // Every-step code sees the simulated pose, not the shown one.
    for (float d : probe.seen) EXPECT_NEAR(d, 0, 1e-5f);
    // Frames between steps move smoothly: the shown speed is the body's speed, not 0 then 2x.
    float prev = o.transform().position().x;
    for (int i = 0; i < 12; ++i) {
        engine().frame(1.0f / 60.0f);
        const float x = o.transform().position().x;
        // Speed 5 is about 0.083 per frame. Raw step poses would move 0.1 or 0, which would read
        // as 6 or 0 here.
        EXPECT_NEAR((x - prev) * 60, 5, 0.01f);
        prev = x;
    }
}

TEST_F(BodyTest, KinematicBodiesFollowTheirTransformExactly) {
    GameObject& o = object("Lift", Vec3(0, 0, 0));
    box(o, Vec3(3, 0.2f, 3));
    Rigidbody& rb = body(o, 1);
    rb.setIsKinematic(true);
    for (int i = 1; i <= 50; ++i) {
        o.transform().setPosition(Vec3(0, 0.02f * i, 0));
        steps(1);
    }
    EXPECT_NEAR(rb.position().y, 1, 1e-5f);
    EXPECT_NEAR(o.transform().position().y, 1, 1e-6f);
}

class DeterminismTest : public ::testing::Test {};

TEST_F(DeterminismTest, TheSameSceneRunsTheSameTwice) {
    auto run = [] {
        // TestBody is pure virtual in gtest and needs a definition before the struct can be
        // created. gtest does not call SetUp on a hand-made instance, so what go() uses must exist
        // after construction.
        struct Run : PhysicsTest {
            void TestBody() override {}
            std::vector<float> go() {
                ground();
                auto terrainObject = &object("Hills", Vec3(-50, 0, 20));
                terrainObject->addComponent<TerrainCollider>().setTerrainData(hills(50, 2, 2));
                Car c = car(Vec3(0, 0.1f, 0));
                for (int i = 0; i < 8; ++i) {
                    // Crates 0, 3 and 6 share x = 0 and start at heights 3, 6 and 9, so they come
                    // down on one another and the run includes contacts between bodies.
                    GameObject& o = object("Crate" + std::to_string(i), Vec3(static_cast<float>(i % 3), 3.0f + static_cast<float>(i), 6.0f));
                    box(o, Vec3(0.8f));
                    body(o, 3);
                }
                std::vector<float> out;
                for (int s = 0; s < 300; ++s) {
                    for (int k = 0; k < 4; ++k) c.wheels[static_cast<size_t>(k)]->motorTorque = 400;
                    c.wheels[0]->steerAngle = c.wheels[1]->steerAngle = 10 * std::sin(s * 0.05f);
                    steps(1);
                }
                scene().visit([&](GameObject& o) {
                    const Vec3 p = o.transform().position();
                    const Quat q = o.transform().rotation();
                    out.insert(out.end(), {p.x, p.y, p.z, q.x, q.y, q.z, q.w});
                    return true;
                });
                return out;
            }
        } r;
        return r.go();
    };
    // The fixture is local to the lambda, so the first world is destroyed before the second is
    // built.
    const std::vector<float> a = run(), b = run();
    ASSERT_EQ(a.size(), b.size());
    // Exact equality, since a tolerance would hide small drift. Seven floats are stored per
    // object, so value 15 is the y position of the third one visited.
    for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << "value " << i;
}

} // namespace
} // namespace rb::test
