// The follow, map, switching, mouse-look and orbit cameras on small scenes.
#include "support/game_engine.h"

#include "cameras/CarCameras.h"
#include "cameras/FollowCameras.h"
#include "cameras/MouseOrbitImproved.h"
#include "cameras/cameraControl.h"
#include "cameras/miniMapCameraControl.h"
#include "cameras/mouseLook.h"
#include "platform/input.h"
#include "platform/render.h"
#include "platform/time.h"

#include <gtest/gtest.h>

using namespace rb;
using rb::test::GameEngine;
using rb::test::TempAssets;

namespace {

const char* kScene = R"({"objects": [
  {"name": "Car0", "position": [0, 0, 0]}, {"name": "Car1", "position": [10, 0, 0]},
  {"name": "Car2", "position": [20, 0, 0]}, {"name": "Car3", "position": [30, 0, 0]},
  {"name": "Follow", "position": [0, 5, -10], "components": [{"type": "Camera"}, {"type": "followTargetCar"},
     {"type": "setTargetCar", "cars": ["Car0", "Car1", "Car2", "Car3"]}]},
  {"name": "Selected", "components": [{"type": "Camera"}, {"type": "followTargetCar", "target": "Car3"}]},
  {"name": "Selector", "components": [{"type": "selectCarScript", "cars": ["Car0", "Car1", "Car2", "Car3"], "camera": "Selected", "carIndex": 1}]},
  {"name": "Map", "components": [{"type": "Camera", "enabled": false}, {"type": "miniMapCameraControl"}]},
  {"name": "CamA", "components": [{"type": "Camera"}]}, {"name": "CamB", "components": [{"type": "Camera"}]},
  {"name": "CamC", "components": [{"type": "Camera"}]},
  {"name": "Switch", "components": [{"type": "cameraControl", "cameras": ["CamA", "CamB", "CamC"]}]},
  {"name": "Look", "components": [{"type": "mouseLook"}]},
  {"name": "Wall", "position": [0, 1, -3], "components": [{"type": "BoxCollider", "size": [10, 4, 0.2]}]},
  {"name": "Orbit", "position": [0, 1, -8], "components": [{"type": "Camera"}, {"type": "MouseOrbitImproved", "target": "Car0", "distance": 10}]},
  {"name": "Jeep", "position": [50, 0, 0], "children": [{"name": "Main_Camera_OnBoard", "position": [0, 1.4, 0.2],
     "components": [{"type": "mouseLook", "enabled": false, "sensitivityX": 4}]}]},
  {"name": "Rig", "components": [{"type": "Camera"}, {"type": "CarCameras", "target": "Jeep"}, {"type": "onboardMouseLook"}]}
]})";

struct CameraTest : ::testing::Test {
    explicit CameraTest() {
        assets.write("scenes/build.json", R"({"scenes": ["cams"]})");
        assets.write("scenes/cams.json", kScene);
        t = std::make_unique<GameEngine>(assets);
    }
    void open() { t->engine->loadNow("cams"); }
    template <class T> T& get(const std::string& path) { return t->component<T>(path); }
    Input& input() { return t->engine->input(); }
    void tap(Key k) {
        input().setKey(k, true);
        t->frames(1);
        input().setKey(k, false);
        t->frames(1);
    }
    TempAssets assets;
    std::unique_ptr<GameEngine> t;
};

} // namespace

TEST_F(CameraTest, FollowDampsHeadingAndHeightFrameByFrame) {
    open();
    followTargetCar& f = get<followTargetCar>("Follow");
    Transform& car = t->engine->scene().findPath("Car0")->transform();
    Transform& cam = f.transform();
    // Heading 350 towards 10 goes +20 through 0, closing rotationDamping x dt of the gap each frame;
    // the height closes heightDamping x dt of its gap.
    car.setEulerAngles({0, 10, 0});
    cam.setEulerAngles({0, 350, 0});
    cam.setPosition({0, 5, -4});
    const float dt = 1.0f / 60;
    float heading = 350, height = 5;
    for (int frame = 1; frame <= 4; ++frame) {
        t->frames(1);
        float d = 10 - heading;
        d = d - std::floor(d / 360) * 360;
        if (d > 180) d -= 360;
        heading = wrap360(heading + d * 3 * dt);
        height += (0 + 1.5f - height) * 2 * dt;
        EXPECT_NEAR(wrap360(cam.eulerAngles().y + 0.0f), heading, 0.6f) << frame; // the look-at tilts, the heading stays
        EXPECT_NEAR(cam.position().y, height, 1e-3f) << frame;
        EXPECT_NEAR(glm::length(Vec2(cam.position().x, cam.position().z)), 4, 1e-3f) << frame;
    }
    // A damping x dt of 1 or more snaps the height in one frame.
    f.heightDamping = 60;
    cam.setPosition({0, 9, -4});
    t->frames(1);
    EXPECT_NEAR(cam.position().y, 1.5f, 1e-4f);
    // No target: the camera stays put.
    f.target.reset();
    const Vec3 before = cam.position();
    t->frames(3);
    EXPECT_EQ(cam.position(), before);
}

TEST_F(CameraTest, CarChoiceByStoredIndex) {
    struct Case {
        std::optional<int> stored;
        const char* follow;   // setTargetCar: the stored index, else car 0
        const char* selected; // selectCarScript: its own index, only when the key exists
    } cases[] = {{std::nullopt, "Car0", "Car3"}, {2, "Car2", "Car1"}, {3, "Car3", "Car1"}, {7, nullptr, "Car1"}, {-1, nullptr, "Car1"}};
    for (const Case& c : cases) {
        t = std::make_unique<GameEngine>(assets);
        if (c.stored) t->prefs.setInt("carIndex", *c.stored);
        open();
        t->frames(1);
        const auto& follow = get<followTargetCar>("Follow").target;
        if (c.follow) EXPECT_EQ(follow->gameObject().name(), c.follow);
        else EXPECT_FALSE(follow) << "an index outside the list leaves the camera alone";
        EXPECT_EQ(get<followTargetCar>("Selected").target->gameObject().name(), c.selected);
    }
}

TEST_F(CameraTest, MapViewportAndPause) {
    t->console("screen 1920 1080");
    open();
    t->frames(1);
    Camera& cam = get<Camera>("Map");
    EXPECT_EQ(cam.pixelRect(), (Rect{420, 10, 1060, 1060}));
    EXPECT_FALSE(cam.enabled()) << "start leaves the camera alone";
    tap(Key::M);
    EXPECT_TRUE(get<miniMapCameraControl>("Map").isMapDisplay);
    EXPECT_TRUE(cam.enabled());
    EXPECT_EQ(t->engine->time().timeScale(), 0);
    tap(Key::M);
    EXPECT_FALSE(cam.enabled());
    EXPECT_EQ(t->engine->time().timeScale(), 1);
}

TEST_F(CameraTest, CameraSwitchingCycles) {
    open();
    cameraControl& s = get<cameraControl>("Switch");
    auto on = [&](const char* p) { return get<Camera>(p).enabled(); };
    tap(Key::C); // from entry 0 the first press selects entry 1
    EXPECT_EQ(s.camNumber, 1);
    EXPECT_TRUE(!on("CamA") && on("CamB") && !on("CamC"));
    s.camNumber = 2;
    s.ChangeCamera();
    EXPECT_EQ(s.camNumber, 0);
    EXPECT_TRUE(on("CamA") && !on("CamB") && !on("CamC"));
    // One entry: C keeps selecting it; none: nothing happens.
    s.cameras.resize(1);
    s.ChangeCamera();
    EXPECT_EQ(s.camNumber, 0);
    EXPECT_TRUE(on("CamA"));
    s.cameras.clear();
    s.ChangeCamera();
    EXPECT_EQ(s.camNumber, 0);
}

TEST_F(CameraTest, MouseLookLimits) {
    open();
    mouseLook& l = get<mouseLook>("Look");
    t->frames(1);
    struct Case {
        float mouseY, wantedY;
    } cases[] = {{70.0f / 15, 60}, {-75.0f / 15, -60}, {30.0f / 15, 30}};
    for (const Case& c : cases) {
        l.Recenter();
        input().setAxisOverride("Mouse Y", c.mouseY);
        t->frames(1);
        input().clearAxisOverride("Mouse Y");
        EXPECT_FLOAT_EQ(l.rotationY, c.wantedY) << c.mouseY;
    }
    EXPECT_FLOAT_EQ(mouseLook::ClampAngle(-400, -360, 360), -40);
    EXPECT_FLOAT_EQ(mouseLook::ClampAngle(370, -360, 360), 10);
    // Only yaw turns with MouseX.
    l.Recenter();
    l.axes = mouseLook::RotationAxes::MouseX;
    input().setAxisOverride("Mouse X", 2);
    input().setAxisOverride("Mouse Y", 2);
    t->frames(1);
    EXPECT_FLOAT_EQ(l.rotationX, 30);
    EXPECT_FLOAT_EQ(l.rotationY, 0);
}

TEST_F(CameraTest, OrbitYawScalesWithDistanceAndTheWallPullsItIn) {
    open();
    MouseOrbitImproved& o = get<MouseOrbitImproved>("Orbit");
    t->engine->scene().findPath("Wall")->setActive(false);
    t->frames(2);
    // Yaw per unit of Mouse X is twice as fast at distance 10 as at 5; pitch does not care.
    auto turn = [&](float distance) {
        o.distance = distance;
        const float x0 = o.x, y0 = o.y;
        input().setAxisOverride("Mouse X", 1);
        input().setAxisOverride("Mouse Y", -0.1f);
        t->frames(1);
        input().clearAxisOverride("Mouse X");
        input().clearAxisOverride("Mouse Y");
        return std::pair{o.x - x0, o.y - y0};
    };
    const auto [yaw10, pitch10] = turn(10);
    const auto [yaw5, pitch5] = turn(5);
    EXPECT_NEAR(yaw10, 2 * yaw5, 1e-3f);
    EXPECT_NEAR(pitch10, pitch5, 1e-4f);
    EXPECT_NEAR(yaw5, 120 * 5 * 0.02f, 1e-3f);

    // The wall 3 units behind the target on the line to the camera: the distance drops by 3, and
    // the next frame clamps from the shortened value.
    o.x = 0;
    o.y = 0;
    o.distance = 8;
    t->frames(1); // camera at (0, 0, -8) behind Car0
    t->engine->scene().findPath("Wall")->setActive(true);
    int frames = 0;
    while (o.distance == 8 && frames++ < 10) t->frames(1); // the wall joins the world at the next physics step
    EXPECT_NEAR(o.distance, 8 - 2.9f, 1e-3f) << "its near face is 2.9 from the target";
    EXPECT_NEAR(glm::length(o.transform().position()), o.distance, 1e-3f);
    // Still behind the wall: the next frame starts from 5.1 and comes in front of it, then stays.
    t->frames(1);
    EXPECT_NEAR(o.distance, 8 - 2 * 2.9f, 1e-3f);
    t->frames(3);
    EXPECT_NEAR(o.distance, 8 - 2 * 2.9f, 1e-3f);
}

TEST_F(CameraTest, OnBoardLookOnlyWhileTheRightButtonIsHeld) {
    open();
    t->frames(1);
    mouseLook& look = get<mouseLook>("Jeep/Main_Camera_OnBoard");
    Transform& anchor = look.transform();
    CarCameras& rig = get<CarCameras>("Rig");
    auto turnFor = [&](bool held) {
        input().setMouseButton(1, held);
        input().setAxisOverride("Mouse X", 2);
        t->frames(2);
        input().clearAxisOverride("Mouse X");
        input().setMouseButton(1, false);
        return look.rotationX;
    };
    // The chase camera: the button does nothing.
    EXPECT_FLOAT_EQ(turnFor(true), 0);
    // On board: held, the anchor turns; released, it looks ahead again.
    rig.SetCamera(1);
    EXPECT_GT(turnFor(true), 0);
    EXPECT_TRUE(look.enabled());
    t->frames(1);
    EXPECT_FALSE(look.enabled());
    EXPECT_FLOAT_EQ(look.rotationX, 0);
    EXPECT_NEAR(glm::dot(anchor.localRotation(), Quat(1, 0, 0, 0)), 1, 1e-5f);
    // Not held: no turn.
    EXPECT_FLOAT_EQ(turnFor(false), 0);
}
