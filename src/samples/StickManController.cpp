// Turn first, then walk along the heading that turn left, keeping whatever gravity does vertically.
#include "samples/StickManController.h"

#include "platform/animator.h"
#include "platform/engine.h"
#include "platform/physics.h"
#include "platform/time.h"

namespace rb {

// Held keys become a yaw change scaled by frame time and a signed speed, which sets the body's
// velocity and feeds the animator.
void StickManController::update() {
    const Input& in = engine().input();
    const float dt = engine().time().deltaTime();
    Transform& t = transform();
    if (in.key(Left) || in.key(Right)) {
        Vec3 e = t.localEulerAngles();
        // Left wins when both keys are held; at 360 degrees per second, a 0.02 s frame turns 7.2
        // degrees.
        e.y += in.key(Left) ? -TurnSpeed * dt : TurnSpeed * dt;
        t.setLocalEulerAngles(e);
    }
    const float speed = in.key(Slow) ? MoveSpeed / 3 : MoveSpeed;
    const float vertical = Physic ? Physic->velocity().y : 0.0f;
    float along = 0;
    if (in.key(Forward)) along = speed;
    else if (in.key(Backward)) along = -speed;
    const Vec3 forward = t.forward();
    // With no walk key held, this zeroes horizontal velocity, so sideways pushes last only until
    // the next update.
    if (Physic) Physic->setVelocity({along * forward.x, vertical, along * forward.z});
    if (Animation) Animation->setFloat("Speed", along);
}

} // namespace rb
