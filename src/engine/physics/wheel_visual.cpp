// A visual wheel following its wheel collider's pose every frame.
#include "platform/physics.h"

namespace rb {

void WheelVisual::update() {
    WheelCollider* w = wheel.get();
    if (!w) return;
    Vec3 p;
    Quat q;
    w->getWorldPose(p, q);
    transform().setPosition(p);
    transform().setRotation(q);
}

} // namespace rb
