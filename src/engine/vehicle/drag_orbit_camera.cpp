// The drag-orbit camera: drag and pinch (or mouse and wheel) set where it wants to be around its
// target; it eases there, pulls in before walls and stays above the ground.
#include "platform/orbit_camera.h"

#include "platform/engine.h"
#include "platform/input.h"
#include "platform/physics.h"
#include "platform/time.h"

#include <algorithm>
#include <cmath>

namespace rb {

namespace {
float shortestDelta(float from, float to) {
    float d = std::fmod(to - from, 360.0f);
    if (d > 180) d -= 360;
    if (d < -180) d += 360;
    return d;
}
} // namespace

void DragOrbitCamera::onEnable() {
    // Take over from wherever the camera is now, so switching to this camera does not jump.
    seeded_ = false;
    dragging_ = false;
    pinchStart_ = 0;
    clearReach_ = -1;
}

void DragOrbitCamera::lateUpdate() {
    Transform* t = target.get();
    if (!t) return;
    if (!seeded_) {
        const Vec3 pivot = t->position() + targetOffset;
        const Vec3 d = transform().position() - pivot;
        const float len = glm::length(d);
        if (len > 0.01f) {
            yaw = glm::degrees(std::atan2(-d.x, -d.z));
            pitch = glm::degrees(std::asin(std::clamp(d.y / len, -1.0f, 1.0f)));
            distance = len;
        } else {
            yaw = t->eulerAngles().y;
        }
        distance = std::clamp(distance, minDistance, maxDistance);
        pitch = std::clamp(pitch, minPitch, maxPitch);
        wantYaw_ = yaw;
        wantPitch_ = pitch;
        wantDistance_ = distance;
        seeded_ = true;
    }
    readDrag();
    readZoom();
    place(engine().time().unscaledDeltaTime());
}

void DragOrbitCamera::readDrag() {
    Input& in = engine().input();
    Vec2 delta(0);
    const auto& touches = in.touches();
    if (touches.size() == 1) {
        delta = touches[0].delta;
    } else if (touches.empty() && in.mouseButton(0)) {
        // "Mouse X" / "Mouse Y" carry this frame's mouse movement (y up).
        delta = Vec2(in.axisRaw("Mouse X"), -in.axisRaw("Mouse Y")) * 10.0f;
        dragging_ = true;
    } else {
        dragging_ = false;
    }
    wantYaw_ += delta.x * dragSpeed;
    wantPitch_ = std::clamp(wantPitch_ + delta.y * dragSpeed, minPitch, maxPitch);
}

void DragOrbitCamera::readZoom() {
    Input& in = engine().input();
    const float scroll = in.axisRaw("Mouse ScrollWheel") * 10.0f; // wheel steps this frame
    if (scroll != 0) wantDistance_ *= std::exp(-scroll * zoomSpeed);
    const auto& touches = in.touches();
    if (touches.size() == 2) {
        const float span = glm::length(touches[0].position - touches[1].position);
        if (pinchStart_ > 0) wantDistance_ *= std::exp(-(span - pinchStart_) * pinchSpeed);
        pinchStart_ = span;
    } else {
        pinchStart_ = 0;
    }
    wantDistance_ = std::clamp(wantDistance_, minDistance, maxDistance);
}

void DragOrbitCamera::place(float dt) {
    Transform* t = target.get();
    const float k = 1 - std::exp(-std::max(smoothing, 0.0f) * std::max(dt, 0.0f));
    yaw += shortestDelta(yaw, wantYaw_) * k;
    pitch += (wantPitch_ - pitch) * k;
    distance += (wantDistance_ - distance) * k;

    const Vec3 pivot = t->position() + targetOffset;
    const Vec3 dir = quatFromEuler(Vec3(pitch, yaw, 0)) * Vec3(0, 0, -1);
    float reach = distance;
    Vec3 at = pivot + dir * reach;
    if (engine().hasPhysics()) {
        Physics& physics = engine().physics();
        RaycastHit hit;
        // In front of anything between the target and the camera.
        if (physics.sphereCast(pivot, 0.2f, dir, hit, reach, obstacleMask)) reach = std::max(0.3f, hit.distance - 0.1f);
        // Pulled in at once, let out gradually once the way is clear, so the camera never pops back.
        if (clearReach_ >= 0 && reach > clearReach_) reach = std::min(reach, clearReach_ + letOutSpeed * std::max(dt, 0.0f));
        clearReach_ = reach;
        at = pivot + dir * reach;
        // Never below the ground.
        RaycastHit ground;
        if (physics.raycast(at + Vec3(0, 50, 0), Vec3(0, -1, 0), ground, 100, obstacleMask) && at.y < ground.point.y + groundClearance)
            at.y = ground.point.y + groundClearance;
    }
    transform().setPosition(at);
    transform().lookAt(pivot);
}

} // namespace rb
