// A visual wheel following its wheel collider's pose every frame.
#include "engine/physics/physics_world.h"
#include "platform/engine.h"
#include "platform/physics.h"

namespace rb {

void WheelVisual::update() {
    WheelCollider* w = wheel.get();
    if (!w) return;
    // Headless nothing draws the model, and a kinematic body's wheels (a car its script moves
    // instead of the simulation) feed nothing but the eye: left where they are.
    if (engine().headless()) {
        const WheelRecord* r = w->wheelRecord();
        if (const Rigidbody* b = r && r->body ? r->body->owner : w->attachedRigidbody(); b && b->isKinematic()) return;
    }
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
