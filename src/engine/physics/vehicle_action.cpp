// The wheels of a rigid body on Bullet: the ray fan under each tyre and the per-substep run of the
// wheel model on the body's velocities (gravity first, then suspension, brakes and tyres).
#include "engine/physics/vehicle_action.h"

#include "engine/physics/bullet_util.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/terrain_shape.h"

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <algorithm>
#include <cmath>

namespace rb {

// ---------------------------------------------------------------------------------------------
// [Caster]
// ---------------------------------------------------------------------------------------------

namespace {

// One filter for both the broadphase gathering and the rays, so a wheel ignores its own body,
// trigger volumes, objects without an ObjectInfo and layers set to ignore each other.
bool wheelMayTouch(const PhysicsWorld& world, const BodyRecord& body, const btCollisionObject* co) {
    if (co == body.body.get()) return false;
    if (co->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE) return false; // trigger volumes
    auto* info = static_cast<const ObjectInfo*>(co->getUserPointer());
    if (!info) return false;
    const int mine = body.owner->gameObject().layer();
    const int theirs = info->body ? info->body->owner->gameObject().layer() : info->collider->owner->gameObject().layer();
    return world.layersCollide(mine, theirs);
}

struct Gather final : btBroadphaseAabbCallback {
    Gather(const PhysicsWorld& w, const BodyRecord& b, std::vector<BulletWheelCaster::Candidate>& out) : world(w), body(b), found(out) {}
    bool process(const btBroadphaseProxy* proxy) override {
        auto* co = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        if (!wheelMayTouch(world, body, co)) return true;
        const btCollisionShape* shape = co->getCollisionShape();
        // The cast relies on heightfields in this world being built as TerrainShape; a plain
        // Bullet heightfield here would be read as the wrong type.
        const auto* terrain = shape->getShapeType() == TERRAIN_SHAPE_PROXYTYPE ? static_cast<const TerrainShape*>(shape) : nullptr;
        // The inverse is worked out once per gathering because every ray of every wheel needs it
        // to enter terrain space.
        found.push_back({co, terrain, terrain ? co->getWorldTransform().inverse() : btTransform::getIdentity()});
        return true;
    }
    const PhysicsWorld& world;
    const BodyRecord& body;
    std::vector<BulletWheelCaster::Candidate>& found;
};

struct WheelRay final : btCollisionWorld::ClosestRayResultCallback {
    WheelRay(const PhysicsWorld& w, const BodyRecord& self, const btVector3& from, const btVector3& to)
        : ClosestRayResultCallback(from, to), world(w), body(self) {
        // The subsimplex default strays by centimetres on large boxes; GJK stays on the surface.
        m_flags |= btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
    }
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return wheelMayTouch(world, body, static_cast<const btCollisionObject*>(proxy->m_clientObject));
    }
    // Returning the unchanged fraction drops a hit without shortening the ray, so surfaces behind
    // it can still be found. The base class stores what it is given without choosing the nearer
    // hit, so callers must pass only hits closer than m_closestHitFraction.
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
        const int child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        ColliderRecord* c = world.colliderOf(r.m_collisionObject, child);
        if (!c || c->trigger) return m_closestHitFraction;
        hit = c;
        return ClosestRayResultCallback::addSingleResult(r, normalInWorldSpace);
    }
    const PhysicsWorld& world;
    const BodyRecord& body;
    ColliderRecord* hit = nullptr;
};

} // namespace

// Casts a fan of rays from the tyre's rim and keeps the one that meets ground at the least
// suspension travel. It sees only what the last gather() collected, so that must have run for the
// current substep.
bool BulletWheelCaster::cast(const wheels::WheelQuery& q, wheels::GroundContact& contact) {
    // Radians from straight down towards the wheel's forward. The straight ray comes first, and
    // since a later ray must be strictly nearer, it wins ties.
    static const float kAngles1[] = {0};
    static const float kAngles3[] = {0, 0.52f, -0.52f};
    static const float kAngles5[] = {0, 0.4f, -0.4f, 0.8f, -0.8f};
    // Other counts round down to a fan that exists: 4 gives 3 rays, 2 gives 1, and anything above
    // 5 gives 5.
    const float* angles = rays_ >= 5 ? kAngles5 : rays_ >= 3 ? kAngles3 : kAngles1;
    const int count = rays_ >= 5 ? 5 : rays_ >= 3 ? 3 : 1;
    const float r = q.radius;
    const float span = q.length + r;
    float best = 1e30f;
    contact = wheels::GroundContact{};
    for (int i = 0; i < count; ++i) {
        // The rim point at this angle, followed down the suspension from a radius above full
        // compression (so a wheel pushed into a slope still finds the surface) to full droop.
        const Vec3 rim = r * (std::cos(angles[i]) * q.down + std::sin(angles[i]) * q.forward);
        const btVector3 from = toBt(q.top - q.down * r + rim), to = toBt(q.top + q.down * q.length + rim);
        WheelRay cb(world_, body_, from, to);
        const btTransform fromT(btMatrix3x3::getIdentity(), from), toT(btMatrix3x3::getIdentity(), to);
        // One callback serves all candidates of a ray, so each hit shortens the ray for the
        // objects after it.
        for (const Candidate& k : candidates_) {
            const btCollisionObject* co = k.object;
            if (k.terrain) {
                btScalar f = cb.m_closestHitFraction;
                btVector3 n;
                bool handled = false;
                if (k.terrain->raycast(k.toLocal * from, k.toLocal * to, f, n, handled)) {
                    btCollisionWorld::LocalShapeInfo part{0, 0};
                    btCollisionWorld::LocalRayResult hit(co, &part, co->getWorldTransform().getBasis() * n, f);
                    cb.addSingleResult(hit, true);
                }
                // A handled miss is final too; only a segment crossing too many cells falls
                // through to Bullet's own test.
                if (handled) continue;
            }
            btCollisionWorld::rayTestSingle(fromT, toT, const_cast<btCollisionObject*>(co), co->getCollisionShape(), co->getWorldTransform(), cb);
        }
        if (!cb.hasHit() || !cb.hit) continue;
        // Travel is measured from full compression. With radius 0.3 and length 0.2 the span is
        // 0.5: a fraction of 0.6 gives 0, a fraction of 1 gives 0.2 (full droop), and anything
        // below 0.6 is negative, a wheel pushed past its stop.
        const float t = -r + cb.m_closestHitFraction * span;
        if (t >= best) continue;
        best = t;
        contact.hit = true;
        contact.travel = t;
        contact.point = toGlm(cb.m_hitPointWorld);
        Vec3 n = toGlm(cb.m_hitNormalWorld);
        const float nl = glm::length(n);
        // A normal too short to normalise is replaced by the suspension's up direction, and the
        // next line turns the others to face the wheel.
        n = nl > 1e-6f ? n / nl : -q.down;
        if (glm::dot(n, q.down) > 0) n = -n;
        contact.normal = n;
        contact.collider = cb.hit->owner;
        contact.body = nullptr;
        // Static ground leaves the body null. A kinematic body keeps its velocity but gets zero
        // inverse mass and inertia, so a moving platform carries the wheel without being pushed
        // back.
        if (const btRigidBody* rb = btRigidBody::upcast(cb.m_collisionObject); rb && !rb->isStaticObject()) {
            contact.body = rb;
            wheels::SolverBody& s = contact.bodyState;
            s.v = toGlm(rb->getLinearVelocity());
            s.w = toGlm(rb->getAngularVelocity());
            s.com = toGlm(rb->getCenterOfMassPosition());
            s.invMass = rb->isKinematicObject() ? 0 : rb->getInvMass();
            s.invInertia = rb->isKinematicObject() ? glm::mat3(0.0f) : toGlm(rb->getInvInertiaTensorWorld());
        }
    }
    return contact.hit;
}

void BulletWheelCaster::gather(const btVector3& aabbMin, const btVector3& aabbMax) {
    candidates_.clear();
    Gather cb(world_, body_, candidates_);
    world_.bullet().getBroadphase()->aabbTest(aabbMin, aabbMax, cb);
}

// ---------------------------------------------------------------------------------------------
// [Action]
// ---------------------------------------------------------------------------------------------

VehicleAction::VehicleAction(PhysicsWorld& world, BodyRecord& body) : world_(world), body_(body), caster_(world, body) {}

// Copies the components' settings into the wheel records and returns how many substeps this step
// needs. It also sizes wheels_, which updateAction indexes by wheel, so it must run again after
// the body's wheel list changes and before the next substep.
int VehicleAction::prepareStep(float dt) {
    caster_.setRays(world_.wheelRays());
    const size_t n = body_.wheels.size();
    wheels_.resize(n);
    std::vector<Vec3> tops(n);
    for (size_t i = 0; i < n; ++i) {
        WheelRecord& w = *body_.wheels[i];
        const WheelCollider& c = *w.owner;
        Vec3 scale;
        // Mounts are kept in the body's frame, so each substep can place them from the body's
        // current pose without reading transforms again.
        const Pose rel = world_.relativePose(body_, c.transform(), scale);
        w.localUp = rel.q * Vec3(0, 1, 0);
        w.localDown = -w.localUp;
        w.localTop = rel.p + rel.q * (scale * c.center);
        w.steer = c.steerAngle;
        w.localForward = angleAxis(c.steerAngle, w.localUp) * (rel.q * Vec3(0, 0, 1));
        wheels::WheelTuning& t = w.wheel.tuning;
        t.radius = std::max(0.01f, c.radius);
        t.mass = c.mass;
        t.suspensionDistance = std::max(0.0f, c.suspensionDistance);
        t.forceAppPointDistance = c.forceAppPointDistance;
        t.dampingRate = c.wheelDampingRate;
        t.spring = c.suspensionSpring;
        t.forward = c.forwardFriction;
        t.sideways = c.sidewaysFriction;
        t.gripScale = c.gripScale;
        // A parked car wakes up when its brakes come off or a motor starts pulling.
        if (std::fabs(w.wheel.input.motorTorque - c.motorTorque) > 1e-3f || std::fabs(w.wheel.input.brakeTorque - c.brakeTorque) > 1e-3f)
            inputsChanged_ = true;
        // Stored only after the comparison above, since these are the values the next step
        // compares with.
        w.wheel.input.motorTorque = c.motorTorque;
        w.wheel.input.brakeTorque = c.brakeTorque;
        tops[i] = w.localTop;
    }
    // Needs every mount, hence a second loop: a wheel's share of the mass depends on where all of
    // them sit around the centre of mass.
    const std::vector<float> sprung = wheels::sprungMasses(body_.owner->mass(), body_.com, tops);
    int substeps = 1;
    for (size_t i = 0; i < n; ++i) {
        WheelRecord& w = *body_.wheels[i];
        w.wheel.state.sprungMass = sprung[i];
        // All wheels run at the same rate, so the most demanding spring sets it.
        substeps = std::max(substeps, wheels::substepsFor(dt, w.wheel.tuning.spring.spring, sprung[i], w.wheel.tuning.spring.damper));
    }
    // Coming down fast, a step would carry the wheels through their whole travel and the bump stop
    // at once: finer substeps let the springs and the stop take the landing in turn.
    const btRigidBody& b = *body_.body;
    const Vec3 down = toGlm(b.getOrientation()) * Vec3(0, -1, 0);
    const float approach = glm::dot(toGlm(b.getLinearVelocity()), down);
    float travel = 1;
    // The shortest suspension decides, held between 0.05 and 1: travels of 0.3 and 0.2 give 0.2,
    // and a wheel with none gives 0.05 rather than zero.
    for (WheelRecord* w : body_.wheels) travel = std::min(travel, std::max(w->wheel.tuning.suspensionDistance, 0.05f));
    if (approach > 0) substeps = std::max(substeps, wheels::landingSubstepsFor(dt, approach, travel));
    return substeps;
}

// Runs one substep: copies the chassis and wheels into solver form, lets stepWheels change the
// velocities, then writes them back to Bullet. prepareStep must have run first.
void VehicleAction::updateAction(btCollisionWorld*, btScalar h) {
    btRigidBody& b = *body_.body;
    bool driven = false;
    for (WheelRecord* w : body_.wheels)
        if (w->wheel.input.motorTorque != 0 || std::fabs(w->wheel.state.angularVelocity) > 0.05f) driven = true;
    if (!b.isActive()) {
        // A sleeping body stays asleep unless a motor pulls, a wheel still turns or an input has
        // changed; otherwise the suspension would keep a parked car awake.
        if (!driven && !inputsChanged_) return;
        b.activate();
    }
    inputsChanged_ = false;
    const btVector3 linearFactor = b.getLinearFactor(), angularFactor = b.getAngularFactor();
    wheels::SolverBody chassis;
    chassis.v = toGlm(b.getLinearVelocity());
    chassis.w = toGlm(b.getAngularVelocity());
    chassis.com = toGlm(b.getCenterOfMassPosition());
    chassis.invMass = b.getInvMass();
    chassis.invInertia = toGlm(b.getInvInertiaTensorWorld());
    chassis.key = &b;
    const Vec3 g = toGlm(world_.bullet().getGravity());
    if (body_.owner->useGravity()) {
        // Gravity enters the velocity before the wheels run, so the springs answer it in the same
        // substep. A locked axis gets none.
        chassis.gravityDv = g * h * toGlm(linearFactor);
        chassis.v += chassis.gravityDv;
    }
    // Taken after gravity, which already carries the linear factor, so that the factors below
    // scale only what the wheels add.
    const Vec3 v0 = chassis.v, w0 = chassis.w;

    const Quat q = toGlm(b.getOrientation());
    // Mounts are measured from the object's origin while Bullet tracks the centre of mass.
    // Upright, with a local centre at y = -0.5 and a world centre at y = 1, the origin is at y =
    // 1.5.
    const Vec3 origin = chassis.com - q * body_.com;
    for (size_t i = 0; i < body_.wheels.size(); ++i) {
        WheelRecord& w = *body_.wheels[i];
        // The solver works on copies. The query is filled in only there, and just the state comes
        // back afterwards.
        wheels_[i] = w.wheel;
        wheels::WheelQuery& query = wheels_[i].query;
        query.top = origin + q * w.localTop;
        query.down = q * w.localDown;
        query.forward = q * w.localForward;
        query.radius = w.wheel.tuning.radius;
        query.length = w.wheel.tuning.suspensionDistance;
    }
    // Everything the ray fans can reach this substep, wherever the body moves in it.
    btVector3 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
    for (const wheels::Wheel& w : wheels_) {
        lo.setMin(toBt(w.query.top));
        hi.setMax(toBt(w.query.top));
    }
    float reach = glm::length(chassis.v) * h + 0.3f;
    // Distance moved in the substep, the wheel's diameter, its suspension and a margin: at 20 m/s
    // with h = 0.01, radius 0.35 and length 0.2, that is 0.2 + 0.7 + 0.2 + 0.3 = 1.4.
    for (const wheels::Wheel& w : wheels_) reach = std::max(reach, glm::length(chassis.v) * h + 2 * w.query.radius + w.query.length + 0.3f);
    caster_.gather(lo - btVector3(reach, reach, reach), hi + btVector3(reach, reach, reach));
    // The chassis must be entry 0, because the results below are read by position: entry 0 is this
    // body, later ones are bodies under the wheels.
    bodies_.assign(1, chassis);
    wheels::stepWheels(wheels_, bodies_, caster_, g, h, world_.wheelSolver());
    for (size_t i = 0; i < body_.wheels.size(); ++i) body_.wheels[i]->wheel.state = wheels_[i].state;

    const wheels::SolverBody& out = bodies_[0];
    // A factor of 0 on an axis discards the wheels' change there but keeps the velocity the body
    // had.
    b.setLinearVelocity(toBt(v0 + (out.v - v0) * toGlm(linearFactor)));
    b.setAngularVelocity(toBt(w0 + (out.w - w0) * toGlm(angularFactor)));
    for (size_t i = 1; i < bodies_.size(); ++i) {
        auto* gb = const_cast<btRigidBody*>(static_cast<const btRigidBody*>(bodies_[i].key));
        // Static and kinematic bodies are not moved by impulses, so only dynamic ones take the
        // reaction, and they are woken so that it shows.
        if (!gb || gb->isStaticOrKinematicObject()) continue;
        gb->setLinearVelocity(toBt(bodies_[i].v));
        gb->setAngularVelocity(toBt(bodies_[i].w));
        gb->activate();
    }
}

// Turns the wheels from the body's kinematic motion instead of from forces: no rays are cast and
// no velocity is written to the body.
void VehicleAction::roll(float dt) {
    constexpr float kTwoPi = 6.28318531f;
    constexpr float kSettleSpeed = 0.2f; // m/s
    const btRigidBody& b = *body_.body;
    const Vec3 v = body_.kinematicV, w = body_.kinematicW, com = toGlm(b.getCenterOfMassPosition());
    const Transform* own = &body_.owner->transform();
    const Quat q = toGlm(b.getOrientation());
    const Vec3 origin = com - q * body_.com;
    for (WheelRecord* r : body_.wheels) {
        const WheelCollider& c = *r->owner;
        const Transform& t = c.transform();
        const Quat steer = angleAxis(c.steerAngle, Vec3(0, 1, 0));
        // A wheel right under the body's object is placed from the body's pose (no world matrices).
        const bool child = t.parent() == own;
        const Vec3 forward = (child ? q * t.localRotation() : t.rotation()) * (steer * Vec3(0, 0, 1));
        const Vec3 hub = child ? origin + q * t.localPosition() : t.position();
        wheels::WheelState& s = r->wheel.state;
        const float radius = std::max(0.01f, c.radius);
        // Speed of the hub, including the body's turning about its centre of mass, along the
        // steered forward: 10 m/s on a 0.5 m radius gives 20 rad/s, negative in reverse.
        s.angularVelocity = glm::dot(v + glm::cross(w, hub - com), forward) / radius;
        s.spinAngle = std::fmod(s.spinAngle + s.angularVelocity * dt, kTwoPi);
        // fmod keeps the sign, so a wheel rolling backwards can reach -0.5, which wraps to about
        // 5.78.
        if (s.spinAngle < 0) s.spinAngle += kTwoPi;
        // The hub eases to its rest position rather than jumping there.
        const float rest = std::clamp(c.suspensionSpring.targetPosition, 0.0f, 1.0f) * std::max(0.0f, c.suspensionDistance);
        // The change per call is capped: with dt = 0.02 the hub moves at most 4 mm.
        s.travel += std::clamp(rest - s.travel, -kSettleSpeed * dt, kSettleSpeed * dt);
        // Clears what an earlier simulated step left, including the contact's collider and body
        // pointers, so that no old ground, load or slip is reported while the body is moved by
        // hand.
        s.grounded = false;
        s.contact = wheels::GroundContact{};
        s.load = s.bumpLoad = 0;
        s.forwardSlip = s.sidewaysSlip = 0;
        s.anchored = false;
    }
}

} // namespace rb
