// Siren lamp: faces the camera every frame, then switches its mesh renderer on after the off phase
// and off after the on phase, each phase ending in the first frame strictly past its time.
#include "vehicle/sirenLightScript.h"

#include "platform/engine.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "platform/time.h"

namespace rb {

namespace {
void showLamp(GameObject& o, bool on) {
    if (MeshRenderer* r = o.getComponent<MeshRenderer>()) r->setEnabled(on);
}
} // namespace

void sirenLightScript::start() {
    for (const Transform* t = &transform(); t && !body_; t = t->parent()) body_.reset(t->gameObject().getComponent<Rigidbody>());
    showLamp(gameObject(), false);
    startTime = engine().time().time();
}

void sirenLightScript::update() {
    // Headless nobody sees the lamp; on a kinematic body (a car its script moves instead of the
    // simulation) it neither turns nor blinks until the car is simulated again.
    if (engine().headless() && body_ && body_->isKinematic()) return;
    const float now = engine().time().time();
    Transform* eye = camera.get();
    if (!eye) {
        if (!mainCamera_)
            if (Camera* main = Camera::main(engine().scene())) mainCamera_.reset(&main->transform());
        eye = mainCamera_.get();
    }
    if (eye) transform().lookAt(eye->position(), kWorldUp);
    if (!isLight && now > startTime + stopTime) {
        isLight = true;
        showLamp(gameObject(), true);
        startTime = now;
    }
    if (isLight && now > startTime + lightTime) {
        isLight = false;
        showLamp(gameObject(), false);
        startTime = now;
    }
}

} // namespace rb
