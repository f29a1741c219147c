// The drag-orbit camera: takes over where the camera is, turns with a mouse or one-finger drag,
// zooms with the wheel or a pinch, eases instead of snapping, stays out of walls and the ground.
#include "physics_fixture.h"

#include "engine/vehicle/vehicle_types.h"
#include "platform/input.h"
#include "platform/orbit_camera.h"

namespace rb::test {
namespace {

class OrbitTest : public PhysicsTest {
protected:
    OrbitTest() {
        registerVehicleTypes(TypeRegistry::instance());
        ground();
        target_ = &object("Car", Vec3(0, 0, 0));
        cam_ = &object("Camera", Vec3(0, 3, -8));
        orbit_ = &cam_->addComponent<DragOrbitCamera>();
        orbit_->target.reset(&target_->transform());
        orbit_->targetOffset = Vec3(0, 1, 0);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) engine().frame(1.0f / 60.0f);
    }
    Vec3 pivot() const { return target_->transform().position() + orbit_->targetOffset; }
    float distance() const { return glm::length(cam_->transform().position() - pivot()); }
    Input& input() { return engine().input(); }

    GameObject* target_;
    GameObject* cam_;
    DragOrbitCamera* orbit_;
};

TEST_F(OrbitTest, TakesOverFromWhereTheCameraIsWithoutAJump) {
    const Vec3 before = cam_->transform().position();
    frames(1);
    EXPECT_NEAR(glm::length(cam_->transform().position() - before), 0, 1e-3f);
    EXPECT_NEAR(distance(), glm::length(Vec3(0, 2, -8)), 1e-3f);
    // It looks at the target.
    EXPECT_GT(glm::dot(cam_->transform().forward(), glm::normalize(pivot() - cam_->transform().position())), 0.999f);
}

TEST_F(OrbitTest, MouseDragTurnsItAroundTheTargetAndItEasesThere) {
    frames(1);
    const float yaw0 = orbit_->yaw;
    input().setMousePosition(Vec2(400, 300));
    frames(1);
    input().setMouseButton(0, true);
    for (int i = 1; i <= 10; ++i) {
        input().setMousePosition(Vec2(400 + 30.0f * i, 300));
        frames(1);
    }
    input().setMouseButton(0, false);
    EXPECT_NEAR(orbit_->targetYaw() - yaw0, 300 * orbit_->dragSpeed, 0.5f);
    EXPECT_LT(std::fabs(orbit_->yaw - yaw0), std::fabs(orbit_->targetYaw() - yaw0)); // not there yet: easing
    frames(120);
    EXPECT_NEAR(orbit_->yaw, orbit_->targetYaw(), 0.05f);
    EXPECT_NEAR(distance(), glm::length(Vec3(0, 2, -8)), 0.05f); // same distance, other side
    EXPECT_GT(std::fabs(cam_->transform().position().x), 7);     // a quarter turn round to the side
}

TEST_F(OrbitTest, WheelAndPinchZoomWithinTheLimits) {
    frames(1);
    const float d0 = orbit_->targetDistance();
    input().addScroll(2);
    frames(1);
    EXPECT_LT(orbit_->targetDistance(), d0);
    for (int i = 0; i < 40; ++i) {
        input().addScroll(-3);
        frames(1);
    }
    EXPECT_FLOAT_EQ(orbit_->targetDistance(), orbit_->maxDistance);
    // Two fingers spreading apart bring it closer.
    auto pinch = [&](float span) {
        Touch a, b;
        a.id = 1;
        b.id = 2;
        a.position = Vec2(500 - span / 2, 300);
        b.position = Vec2(500 + span / 2, 300);
        a.phase = b.phase = Touch::Phase::Moved;
        input().setTouches({a, b});
        frames(1);
    };
    const float before = orbit_->targetDistance();
    for (float span = 100; span <= 400; span += 20) pinch(span);
    input().setTouches({});
    EXPECT_LT(orbit_->targetDistance(), before * 0.5f);
    EXPECT_GE(orbit_->targetDistance(), orbit_->minDistance);
}

TEST_F(OrbitTest, OneFingerDragTurnsItToo) {
    frames(1);
    const float pitch0 = orbit_->targetPitch();
    Touch t;
    t.id = 3;
    t.phase = Touch::Phase::Moved;
    t.delta = Vec2(0, 20);
    for (int i = 0; i < 5; ++i) {
        input().setTouches({t});
        frames(1);
    }
    input().setTouches({});
    EXPECT_NEAR(orbit_->targetPitch() - pitch0, 100 * orbit_->dragSpeed, 0.5f);
}

TEST_F(OrbitTest, StaysAboveTheGroundAndInFrontOfWalls) {
    orbit_->minPitch = -60; // allowed to look from below: the ground still stops it
    frames(1);
    input().setMouseButton(0, true);
    input().setMousePosition(Vec2(400, 300));
    frames(1);
    input().setMousePosition(Vec2(400, 0)); // drag up: pitch goes down under the horizon
    frames(1);
    input().setMouseButton(0, false);
    frames(120);
    EXPECT_LT(orbit_->pitch, -5);
    EXPECT_GE(cam_->transform().position().y, orbit_->groundClearance - 1e-3f);
    // A wall between the target and the camera pulls the camera in front of it.
    GameObject& wall = object("Wall", Vec3(0, 2, 3));
    box(wall, Vec3(20, 6, 0.5f));
    orbit_->yaw = 180;
    orbit_->pitch = 10;
    orbit_->setEnabled(false);
    orbit_->setEnabled(true);
    cam_->transform().setPosition(pivot() + Vec3(0, 1.5f, 8));
    frames(30);
    EXPECT_LT(cam_->transform().position().z, 2.75f);
    EXPECT_GT(cam_->transform().position().z, 0);
    // The wall gone, it goes back out smoothly rather than in one jump.
    scene().destroyNow(wall);
    Vec3 last = cam_->transform().position();
    float biggest = 0;
    for (int i = 0; i < 120; ++i) {
        frames(1);
        biggest = std::max(biggest, glm::length(cam_->transform().position() - last));
        last = cam_->transform().position();
    }
    EXPECT_LT(biggest, 0.2f);
    EXPECT_GT(distance(), orbit_->distance - 0.1f);
}

TEST_F(OrbitTest, DisabledItLeavesTheCameraAlone) {
    frames(1);
    orbit_->setEnabled(false);
    const Vec3 before = cam_->transform().position();
    target_->transform().setPosition(Vec3(50, 0, 50));
    frames(30);
    EXPECT_EQ(cam_->transform().position(), before);
    orbit_->setEnabled(true);
    frames(120);
    EXPECT_LT(glm::length(cam_->transform().position() - pivot()), orbit_->maxDistance + 0.01f);
}

} // namespace
} // namespace rb::test
