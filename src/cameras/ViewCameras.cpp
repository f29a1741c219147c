// The full map, camera switching, mouse look and the mouse orbit.
#include "cameras/CarCameras.h"
#include "cameras/MouseOrbitImproved.h"
#include "cameras/cameraControl.h"
#include "cameras/miniMapCameraControl.h"
#include "cameras/mouseLook.h"

#include "platform/engine.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/time.h"

#include <algorithm>

namespace rb {

// ---------------------------------------------------------------------------------------------
// [miniMapCameraControl]
// ---------------------------------------------------------------------------------------------

void miniMapCameraControl::start() {
    // The size is read once, at start. On a 1920 by 1080 screen the rectangle's left edge is 960 -
    // 540 = 420 and its side 1060.
    screenWidth = static_cast<float>(engine().screen().width);
    screenHeight = static_cast<float>(engine().screen().height);
    // A square of the screen's height less 20 pixels, 10 above the bottom, its left edge where a
    // full-height centred square would start.
    if (auto* cam = gameObject().getComponent<Camera>())
        cam->setPixelRect({screenWidth * 0.5f - screenHeight * 0.5f, 10, screenHeight - 20, screenHeight - 20});
}

void miniMapCameraControl::update() { miniMapDisplay(); }

void miniMapCameraControl::miniMapDisplay() {
    if (!engine().input().keyDown(Key::M)) return;
    auto* cam = gameObject().getComponent<Camera>();
    // The flag flips even without a Camera on this object, so the key still stops and resumes
    // time.
    isMapDisplay = !isMapDisplay;
    if (cam) cam->setEnabled(isMapDisplay);
    // Closing the map sets the scale to 1, whatever it was before the map opened.
    engine().time().setTimeScale(isMapDisplay ? 0.0f : 1.0f);
}

// ---------------------------------------------------------------------------------------------
// [cameraControl]
// ---------------------------------------------------------------------------------------------

void cameraControl::update() {
    if (engine().input().keyDown(Key::C)) ChangeCamera();
}

void cameraControl::ChangeCamera() {
    if (cameras.empty()) {
        if (!reportedEmpty_) log::info("cameraControl on '{}': no cameras to switch between", gameObject().name());
        reportedEmpty_ = true;
        return;
    }
    const int count = static_cast<int>(cameras.size());
    // With three cameras the number runs 0, 1, 2, 0. A number already past the end also returns to
    // 0.
    camNumber = camNumber >= count - 1 ? 0 : camNumber + 1;
    for (int i = 0; i < count; ++i) {
        if (i == camNumber || !cameras[static_cast<size_t>(i)]) continue;
        if (auto* cam = cameras[static_cast<size_t>(i)]->getComponent<Camera>()) cam->setEnabled(false);
    }
    // Switched on after the loop, so an object listed twice ends up on even if its other entry was
    // just switched off.
    if (const auto& chosen = cameras[static_cast<size_t>(camNumber)])
        if (auto* cam = chosen->getComponent<Camera>()) cam->setEnabled(true);
}

// ---------------------------------------------------------------------------------------------
// [mouseLook]
// ---------------------------------------------------------------------------------------------

float mouseLook::ClampAngle(float angle, float min, float max) { return CarCameras::ClampAngle(angle, min, max); }

void mouseLook::start() {
    // Keeps physics from turning a body whose rotation this component sets itself.
    if (auto* body = gameObject().getComponent<Rigidbody>()) body->setFreezeRotation(true);
    // The rest pose: update applies both angles relative to it, and Recenter returns to it.
    originalRotation = transform().localRotation();
    started_ = true;
}

void mouseLook::Recenter() {
    rotationX = 0;
    rotationY = 0;
    // Before start the rest pose has not been captured, so only the angles are cleared.
    if (started_) transform().setLocalRotation(originalRotation);
}

void mouseLook::update() {
    const Input& in = engine().input();
    const bool yaw = axes != RotationAxes::MouseY;
    const bool pitch = axes != RotationAxes::MouseX;
    // ClampAngle takes off at most one full turn before it limits. With limits of -360 and 360,
    // 365 becomes 5 and turning can go on; with -60 and 60, 70 stops at 60.
    if (yaw) rotationX = ClampAngle(rotationX + in.axis("Mouse X") * sensitivityX, minimumX, maximumX);
    if (pitch) rotationY = ClampAngle(rotationY + in.axis("Mouse Y") * sensitivityY, minimumY, maximumY);
    // Rebuilt from the rest pose on each update instead of turning the current rotation further,
    // so rounding errors do not build up.
    Quat q = originalRotation;
    if (yaw) q = q * angleAxis(rotationX, kWorldUp);
    // Applied after the yaw, so the pitch tilts about the already turned sideways axis. The
    // negated axis reverses the sense of the tilt.
    if (pitch) q = q * angleAxis(rotationY, -kRight);
    transform().setLocalRotation(q);
}

// Lends mouse control to the anchor the camera rig is locked to while the button is held. The
// wanted look is worked out afresh on each update and compared with the one switched on before, so
// releasing the button, leaving a locked mode or changing anchors all end the old look the same
// way.
void onboardMouseLook::update() {
    auto* rig = gameObject().getComponent<CarCameras>();
    mouseLook* look = nullptr;
    if (rig && rig->isActiveAndEnabled() && rig->locked && rig->mtarget && engine().input().mouseButton(button))
        look = rig->mtarget->gameObject().getComponent<mouseLook>();
    // The old look is disabled and recentred before the new one is enabled, so an anchor left
    // behind faces its rest direction again.
    if (active_ && active_.get() != look) {
        active_->setEnabled(false);
        active_->Recenter();
        active_.reset();
    }
    if (look && !look->enabled()) look->setEnabled(true);
    // Remembers the look for the next update; null when none is wanted.
    active_.reset(look);
}

// ---------------------------------------------------------------------------------------------
// [MouseOrbitImproved]
// ---------------------------------------------------------------------------------------------

void MouseOrbitImproved::start() {
    // Starting from the present orientation lets the orbit continue from the view set in the
    // scene.
    const Vec3 e = transform().eulerAngles();
    x = e.y;
    y = e.x;
    if (auto* body = gameObject().getComponent<Rigidbody>()) body->setFreezeRotation(true);
}

void MouseOrbitImproved::lateUpdate() {
    if (!target) return;
    const Input& in = engine().input();
    // Yaw grows with distance: at speed 120 and distance 5, one unit of mouse movement turns 12
    // degrees. Pitch ignores distance and turns 2.4.
    x += in.axis("Mouse X") * xSpeed * distance * 0.02f;
    y -= in.axis("Mouse Y") * ySpeed * 0.02f;
    y = mouseLook::ClampAngle(y, yMinLimit, yMaxLimit);
    const Quat rotation = quatFromEuler({y, x, 0});
    distance = std::clamp(distance - in.axis("Mouse ScrollWheel") * 5, distanceMin, distanceMax);
    const Vec3 targetPos = target->position();
    // Anything between the target and the camera pulls the camera in front of it.
    RaycastHit hit;
    if (engine().hasPhysics() && engine().physics().linecast(targetPos, transform().position(), hit)) distance -= hit.distance;
    transform().setRotation(rotation);
    // Stepping back along the camera's own view direction keeps the target in the centre of the
    // view.
    transform().setPosition(targetPos + rotation * Vec3(0, 0, -distance));
}

} // namespace rb
