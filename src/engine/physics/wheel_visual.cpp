// A visual wheel following its wheel collider's pose every frame.
#include "platform/physics.h"

namespace rb {

void WheelVisual::update() {
    WheelCollider* w = wheel.get();
    if (!w) return;
    Vec3 p;
    Quat q;
    if (w->transform().parent() == transform().parent()) {
        // Siblings on the car (the usual set-up): the pose in the car's space is enough.
        w->getLocalPose(p, q);
        transform().setLocalPosition(p);
        transform().setLocalRotation(q);
        return;
    }
    w->getWorldPose(p, q);
    transform().setPosition(p);
    transform().setRotation(q);
}

} // namespace rb
