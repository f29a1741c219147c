// The wheels of one rigid body as a Bullet action: every substep it casts the ground under each
// wheel and runs the wheel model on the body's velocities. It runs in Bullet's pre-tick, before
// velocities are integrated and contacts solved, so the held car and the step agree.
#pragma once

#include "engine/physics/wheel_model.h"

#include <BulletDynamics/Dynamics/btActionInterface.h>
#include <btBulletDynamicsCommon.h>

#include <vector>

namespace rb {

class PhysicsWorld;
class TerrainShape;
struct BodyRecord;

// Ground under a wheel from a fan of rays along the suspension, across the tyre's lower rim; it
// skips the wheel's own body, trigger volumes and layers the body does not collide with.
class BulletWheelCaster final : public wheels::WheelCaster {
public:
    BulletWheelCaster(PhysicsWorld& world, const BodyRecord& body) : world_(world), body_(body) {}
    bool cast(const wheels::WheelQuery& q, wheels::GroundContact& contact) override;
    void setRays(int n) { rays_ = n; }
    // The objects the wheels may touch in this substep, found once for all of them: every ray is
    // then tested against these few instead of walking the broadphase each time.
    void gather(const btVector3& aabbMin, const btVector3& aabbMax);

    struct Candidate {
        const btCollisionObject* object;
        const TerrainShape* terrain; // the terrain's rays are tested in its own space, here
        btTransform toLocal;
    };

private:
    PhysicsWorld& world_;
    const BodyRecord& body_;
    int rays_ = 5;
    std::vector<Candidate> candidates_;
};

class VehicleAction final : public btActionInterface {
public:
    VehicleAction(PhysicsWorld& world, BodyRecord& body);

    // Once per physics step: mounts from the transforms, tuning and inputs from the components.
    // Returns the substeps this body's suspension wants for a step of dt.
    int prepareStep(float dt);
    // One substep.
    void updateAction(btCollisionWorld* world, btScalar h) override;
    // A step of a kinematic body: nothing is cast or solved, the wheels roll with the body's motion
    // (spin from its speed along each wheel's heading) with their suspension at rest.
    void roll(float dt);
    void debugDraw(btIDebugDraw*) override {}

private:
    PhysicsWorld& world_;
    BodyRecord& body_;
    BulletWheelCaster caster_;
    std::vector<wheels::Wheel> wheels_;
    std::vector<wheels::SolverBody> bodies_;
    bool inputsChanged_ = false;
};

} // namespace rb
