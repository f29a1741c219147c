// Follow camera placement after every frame, and the car choice on start.
#include "cameras/FollowCameras.h"

#include "platform/engine.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/prefs_keys.h"
#include "platform/time.h"

#include <algorithm>
#include <cmath>

namespace rb {

// Trails a target at a fixed distance with damped heading and height, and picks at start which car
// is trailed. Both start methods go through pointFollowCamera, which sets the target that
// lateUpdate reads on each call. Without a target the camera stays put and one log line is
// written.
void followTargetCar::lateUpdate() {
    if (!target) {
        // The camera stays where it is until someone gives it a target.
        if (!reportedNoTarget_) log::info("followTargetCar on '{}': no target to follow", gameObject().name());
        reportedNoTarget_ = true;
        return;
    }
    // Re-arms the message, so a target lost later is reported once more.
    reportedNoTarget_ = false;
    Transform& self = transform();
    const float dt = engine().time().deltaTime();
    const Vec3 targetPos = target->position();
    const float wantedHeading = target->eulerAngles().y;
    const float wantedHeight = targetPos.y + height;
    float heading = self.eulerAngles().y;
    const float currentHeight = self.position().y;

    // The short way round: the difference wrapped into [0, 360], then into (-180, 180].
    float d = wantedHeading - heading;
    // From heading 350 to 10, d is -340 and wraps to 20; from 10 to 350 it is 340, which the next
    // line turns into -20.
    d = std::clamp(d - std::floor(d / 360.0f) * 360.0f, 0.0f, 360.0f);
    if (d > 180) d -= 360;
    // The clamp stops a long frame from overshooting. With damping 3 and a 0.02 s frame, 6% of the
    // gap is closed.
    heading += d * std::clamp(rotationDamping * dt, 0.0f, 1.0f);
    const float h = std::clamp(heightDamping * dt, 0.0f, 1.0f);

    const Vec3 behind = targetPos - (angleAxis(heading, kWorldUp) * kForward) * distance;
    // Only the height eases from the camera's own position; x and z follow directly from the
    // damped heading.
    pos = Vec3(behind.x, currentHeight + (wantedHeight - currentHeight) * h, behind.z);
    self.setPosition(pos);
    self.lookAt(targetPos, kWorldUp);
}

bool pointFollowCamera(GameObject& cameraObject, const std::vector<Ref<GameObject>>& cars, int index, const char* who) {
    auto* follow = cameraObject.getComponent<followTargetCar>();
    if (!follow) {
        log::info("{} on '{}': no followTargetCar to point", who, cameraObject.name());
        return false;
    }
    // An empty slot is refused like an index out of range, so the dereference below is valid.
    if (index < 0 || index >= static_cast<int>(cars.size()) || !cars[static_cast<size_t>(index)]) {
        log::info("{} on '{}': car {} is not in its list of {}", who, cameraObject.name(), index, cars.size());
        return false;
    }
    follow->target = &cars[static_cast<size_t>(index)]->transform();
    return true;
}

void setTargetCar::start() {
    Prefs& prefs = engine().prefs();
    // A stored index is not checked here; pointFollowCamera refuses a bad one.
    const int index = prefs.hasKey(keys::carIndex.name) ? prefs.getInt(keys::carIndex.name) : 0;
    pointFollowCamera(gameObject(), cars, index, "setTargetCar");
}

void selectCarScript::start() {
    if (!engine().prefs().hasKey(keys::carIndex.name)) return;
    if (!camera) {
        log::info("selectCarScript on '{}': no camera", gameObject().name());
        return;
    }
    pointFollowCamera(camera->gameObject(), cars, carIndex, "selectCarScript");
}

} // namespace rb
