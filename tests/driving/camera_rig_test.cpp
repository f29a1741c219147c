// The camera rig: the SetCamera table, anchor search, orbit limits and the follow's yaw smoothing.
#include "driving_fixture.h"

using namespace rb;
using rb::test::DrivingTest;

namespace {
struct RigTest : DrivingTest {
    CarCameras& rig() { return t->component<CarCameras>("Main Camera"); }
};
} // namespace

TEST_F(RigTest, ModeTable) {
    open();
    CarCameras& r = rig();
    EXPECT_FLOAT_EQ(r.mDistance, 7);
    struct Case {
        int index;
        const char* mtarget;
        bool locked, mouseOrbit, mapCamera;
        float distance, height, yaw, pitch;
    } cases[] = {
        {0, "carJeep1", false, false, false, 6, 2, 0, -2.5f}, // the car's CameraSetup
        {1, "carJeep1/Main_Camera_OnBoard", true, false, false, 0, 0, 0, 0},
        {2, "carJeep1", false, false, false, 5, 1, 0, 0},
        {5, "carJeep1", false, false, false, 5, 2, 90, -2},
        {7, "carJeep1", false, false, true, 0, 0, 0, 0},
        {8, "carJeep1", false, true, false, 5, 0, 0, 0},
    };
    for (const auto& c : cases) {
        r.SetCamera(c.index);
        EXPECT_EQ(r.mtarget->gameObject().path(), c.mtarget) << c.index;
        EXPECT_EQ(r.locked, c.locked) << c.index;
        EXPECT_EQ(r.mouseOrbit, c.mouseOrbit) << c.index;
        EXPECT_EQ(r.mapCamera, c.mapCamera) << c.index;
        EXPECT_FLOAT_EQ(r.distance, c.distance) << c.index;
        EXPECT_FLOAT_EQ(r.height, c.height) << c.index;
        EXPECT_FLOAT_EQ(r.yawAngle, c.yaw) << c.index;
        EXPECT_FLOAT_EQ(r.pitchAngle, c.pitch) << c.index;
    }
    // Out of range: only the flags clear; an orbit falls back to the follow with its last values.
    r.SetCamera(8);
    for (int bad : {9, -1}) {
        r.SetCamera(bad);
        EXPECT_FALSE(r.mouseOrbit);
        EXPECT_FALSE(r.mapCamera);
        EXPECT_FLOAT_EQ(r.distance, 5);
    }
}

TEST_F(RigTest, AnchorSearchTakesTheLastMatchByTagOrName) {
    open();
    GameObject& second = t->engine->scene().createObject("Main_Camera_OnBoard", &car().transform());
    GameObject& tagged = t->engine->scene().createObject("SomethingElse", &car().transform());
    tagged.setTag("Main_Camera_WheelRL");
    CarCameras& r = rig();
    r.SetCamera(1);
    EXPECT_EQ(r.mtarget.get(), &second.transform());
    r.SetCamera(3);
    EXPECT_EQ(r.mtarget.get(), &tagged.transform());
    // No match: the previous look target stays, and the values are still zeroed.
    r.SetCamera(0);
    t->engine->scene().destroyNow(*t->engine->scene().findPath("carJeep1/Main_Camera_Bottom_Right"));
    r.SetCamera(4);
    EXPECT_EQ(r.mtarget.get(), &car().transform());
    EXPECT_TRUE(r.locked);
    EXPECT_FLOAT_EQ(r.distance, 0);
    EXPECT_FLOAT_EQ(r.pitchAngle, 0);
}

TEST_F(RigTest, OrbitDistanceAndPitchLimits) {
    open();
    CarCameras& r = rig();
    for (auto [in, out] : {std::pair{3.0f, 5.0f}, {31.0f, 5.0f}, {4.0f, 4.0f}, {30.0f, 30.0f}}) {
        r.SetCamera(0);
        r.distance = in;
        r.SetCamera(6);
        EXPECT_FLOAT_EQ(r.distance, out) << in;
    }
    EXPECT_FLOAT_EQ(CarCameras::ClampAngle(-25, -20, 80), -20);
    EXPECT_FLOAT_EQ(CarCameras::ClampAngle(85, -20, 80), 80);
    EXPECT_FLOAT_EQ(CarCameras::ClampAngle(-370, -20, 80), -10);
    // Scrolling by +1 shortens the orbit by 5, never below 4.
    r.distance = 12;
    t->engine->input().setAxisOverride("Mouse ScrollWheel", 1);
    t->frames(1);
    EXPECT_FLOAT_EQ(r.distance, 7);
    t->frames(1);
    EXPECT_FLOAT_EQ(r.distance, 4);
}

TEST_F(RigTest, FollowTurnsTheShortWayAndSnapsWhenDampingIsFast) {
    open();
    CarCameras& r = rig();
    Transform& cam = t->engine->scene().findPath("Main Camera")->transform();
    car().getComponent<Rigidbody>()->setIsKinematic(true);
    car().transform().setEulerAngles({0, 10, 0});
    cam.setEulerAngles({0, 350, 0});
    t->frames(1);
    const float yaw = cam.eulerAngles().y;
    EXPECT_TRUE(yaw > 350 || yaw < 10) << yaw;         // through 0, not back through 180
    EXPECT_NEAR(r.currentYawRotationAngle, 351, 0.1f); // 350 + 20 * (3 / 60)
    r.rotationDamping = 120;                           // damping x delta time >= 1
    t->frames(1);
    EXPECT_NEAR(wrap360(r.currentYawRotationAngle), 10, 0.05f);
}

TEST_F(RigTest, MapFollowKeepsHeightAndPitch) {
    open();
    CarCameras& r = rig();
    Transform& cam = t->engine->scene().findPath("Main Camera")->transform();
    r.SetCamera(7);
    cam.setPosition({0, 80, 0});
    cam.setEulerAngles({90, 0, 0});
    car().getComponent<Rigidbody>()->setIsKinematic(true);
    car().transform().setPosition({5, 1, 7});
    car().transform().setEulerAngles({0, 30, 0});
    t->frames(1);
    EXPECT_NEAR(cam.position().x, 5, 1e-3f);
    EXPECT_NEAR(cam.position().y, 80, 1e-3f);
    EXPECT_NEAR(cam.position().z, 7, 1e-3f);
}

TEST_F(RigTest, GameOverOrbitCirclesInSlowMotion) {
    open();
    CarCameras& r = rig();
    r.isGameOver = true;
    t->frames(2);
    EXPECT_TRUE(r.mouseOrbit);
    EXPECT_FLOAT_EQ(r.y, 30);
    EXPECT_FLOAT_EQ(t->engine->time().timeScale(), 0.5f);
}

// The follow camera stays above the terrain on a steep descent and outside a building behind
// the car, and lets out again gradually once the way is clear.
TEST_F(RigTest, TheCameraKeepsClearOfTheGroundAndOfBuildings) {
    open();
    Scene& world = t->engine->scene();
    Physics& physics = t->engine->physics();
    const float slope = glm::degrees(std::atan(0.6f));
    GameObject& hill = world.createObject("Hill");
    hill.setLayer(layers::Terrain);
    hill.transform().setPosition({-80, 0, 0});
    hill.transform().setEulerAngles({slope, 0, 0}); // rises towards -z
    hill.addComponent<BoxCollider>().setSize({20, 1, 80});
    auto* body = car().getComponent<Rigidbody>();
    body->setIsKinematic(true);
    RaycastHit under;
    ASSERT_TRUE(physics.raycast({-80, 100, 0}, {0, -1, 0}, under, 200, layerBit(layers::Terrain)));
    car().transform().setPosition(under.point + Vec3(0, 0.5f, 0));
    car().transform().setEulerAngles({slope, 0, 0}); // nose down the hill, the camera uphill behind it
    Transform& cam = t->engine->scene().find("Main Camera")->transform();
    auto clearOfGround = [&](const char* where) {
        RaycastHit ground;
        const Vec3 c = cam.position();
        ASSERT_TRUE(physics.raycast(c + Vec3(0, 300, 0), {0, -1, 0}, ground, 600, layerBit(layers::Terrain))) << where;
        EXPECT_GE(c.y, ground.point.y + 0.29f) << where;
    };
    for (int i = 0; i < 90; ++i) {
        t->frames(1);
        clearOfGround("descent");
    }
    // The wanted place, 7 m back and 1.8 m up, would be inside the hill: the camera rises over the
    // slope and still sees the car.
    const Vec3 pivot = car().transform().position() + Vec3(0, 1.2f, 0);
    EXPECT_FALSE(physics.linecast(cam.position(), pivot, layerBit(layers::Terrain)));
    EXPECT_GT(cam.position().y, pivot.y);

    // A building behind the car on the flat: the camera stays in front of its wall.
    car().transform().setPosition({40, 0.5f, -20});
    car().transform().setEulerAngles({0, 0, 0});
    GameObject& shop = world.createObject("Shop");
    shop.transform().setPosition({40, 3, -26});
    shop.addComponent<BoxCollider>().setSize({12, 6, 4}); // its front wall 4 m behind the car
    for (int i = 0; i < 120; ++i) {
        t->frames(1);
        EXPECT_TRUE(physics.overlapSphere(cam.position(), 0.1f).empty()) << "inside at frame " << i;
        clearOfGround("building");
    }
    EXPECT_LT(glm::length(cam.position() - car().transform().position()), 4.1f);
    // Gone: the camera goes back out to its distance smoothly, not in one jump.
    world.destroyNow(shop);
    Vec3 last = cam.position();
    float biggest = 0;
    for (int i = 0; i < 120; ++i) {
        t->frames(1);
        biggest = std::max(biggest, glm::length(cam.position() - last));
        last = cam.position();
    }
    EXPECT_LT(biggest, 0.2f);
    EXPECT_GT(glm::length(cam.position() - car().transform().position()), 6.5f);
}
