// The drag-orbit camera: while enabled it circles its target, turned by a mouse or one-finger drag,
// zoomed by the wheel or a pinch, kept above the ground and out of walls, and eased, not snapped.
#pragma once

#include "platform/object.h"

#include <cstdint>

namespace rb {

class DragOrbitCamera final : public Component {
public:
    Ref<Transform> target;
    Vec3 targetOffset{0, 1.2f, 0}; // the point orbited, in the target's space
    float distance = 9;
    float minDistance = 3;
    float maxDistance = 30;
    float yaw = 0;    // degrees around the target, 0 behind it looking along +Z
    float pitch = 18; // degrees above the horizon
    float minPitch = -5;
    float maxPitch = 80;
    float dragSpeed = 0.3f;   // degrees per pixel of drag
    float zoomSpeed = 0.15f;  // share of the distance per scroll step
    float pinchSpeed = 0.01f; // share of the distance per pixel of pinch
    float smoothing = 10;     // 1/s: how fast the camera eases to where the input puts it
    float groundClearance = 0.5f;
    float letOutSpeed = 6;                                      // m/s the camera moves back out once nothing stands between
    uint32_t obstacleMask = (1u << 0) | (1u << 9) | (1u << 11); // Default, Terrain, Props

    void onEnable() override;
    void lateUpdate() override;

    // Where the camera is heading (before easing): yaw, pitch and distance after the input.
    float targetYaw() const { return wantYaw_; }
    float targetPitch() const { return wantPitch_; }
    float targetDistance() const { return wantDistance_; }

private:
    void readDrag();
    void readZoom();
    void place(float dt);

    float wantYaw_ = 0, wantPitch_ = 18, wantDistance_ = 9;
    bool dragging_ = false;
    float pinchStart_ = 0;
    bool seeded_ = false;
    float clearReach_ = -1; // how far out the camera was last frame, as walls allowed
};

} // namespace rb
