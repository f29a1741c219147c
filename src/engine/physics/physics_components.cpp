// The physics components' side: Rigidbody, the colliders and WheelCollider reach their records in
// the world (or keep their settings while outside it), plus the field codecs of curves and springs.
#include "engine/physics/bullet_util.h"
#include "engine/physics/physics_world.h"
#include "platform/engine.h"
#include "platform/mesh.h"
#include "platform/time.h"

#include <cmath>

namespace rb {

namespace {

// Null when the engine runs without physics, which leaves the components working on their stored
// settings. The cast relies on the engine's physics being a PhysicsWorld.
PhysicsWorld* worldOf(const Component& c) {
    Engine& e = c.engine();
    return e.hasPhysics() ? static_cast<PhysicsWorld*>(&e.physics()) : nullptr;
}

btRigidBody* bodyOf(BodyRecord* r) { return r ? r->body.get() : nullptr; }

// For callers that hold a record: the world is dereferenced without a check, so call this only
// after testing record_.
PhysicsWorld& worldOf(BodyRecord*, const Component& c) { return *worldOf(c); }

} // namespace

Rigidbody* RaycastHit::rigidbody() const { return collider ? collider->attachedRigidbody() : nullptr; }
Transform* RaycastHit::transform() const { return collider ? &collider->transform() : nullptr; }

// ---------------------------------------------------------------------------------------------
// [Rigidbody]
// ---------------------------------------------------------------------------------------------

Rigidbody::~Rigidbody() = default;

void Rigidbody::onEnable() {
    if (PhysicsWorld* w = worldOf(*this)) w->addBody(*this);
}

void Rigidbody::onDisable() {
    if (PhysicsWorld* w = worldOf(*this)) w->removeBody(*this);
}

// Bullet puts a body's origin at its centre of mass, so the rotated offset is taken off again to
// get the object's position. With com (0, 1, 0), no rotation and the body at (0, 3, 0), the result
// is (0, 2, 0).
Vec3 Rigidbody::position() const {
    if (btRigidBody* b = bodyOf(record_)) {
        const btTransform& x = b->getWorldTransform();
        return toGlm(x.getOrigin()) - toGlm(x.getRotation()) * record_->com;
    }
    return transform().position();
}

Quat Rigidbody::rotation() const {
    if (btRigidBody* b = bodyOf(record_)) return toGlm(b->getWorldTransform().getRotation());
    return transform().rotation();
}

// The transform is always written. Without a record, or with a kinematic body, that is all that
// happens here.
void Rigidbody::movePosition(Vec3 p) {
    transform().setPosition(p);
    if (!record_ || !record_->dynamic()) return;
    // A dynamic body is placed at once, so position() agrees before the next step.
    btRigidBody& b = *record_->body;
    btTransform x = b.getWorldTransform();
    // The reverse of position(): the centre of mass goes to p plus the rotated offset, with the
    // body's present rotation kept.
    x.setOrigin(toBt(p + toGlm(x.getRotation()) * record_->com));
    b.setWorldTransform(x);
    // A sleeping body is not simulated, so without waking it would hang at its new place.
    b.activate(true);
    const Transform& t = transform();
    // All three poses get the same value, leaving no old pose to blend from. It is read back from
    // the transform, so it matches what the transform reports.
    record_->synced = record_->prev = record_->cur = Pose{t.position(), t.rotation()};
}

void Rigidbody::moveRotation(Quat q) {
    // Read before anything turns, because position() depends on the body's rotation. The object
    // then turns about its own position, and the centre of mass swings around it.
    const Vec3 p = position();
    transform().setRotation(q);
    if (!record_ || !record_->dynamic()) return;
    btRigidBody& b = *record_->body;
    // glm's product of a quaternion and a vector assumes unit length; a scaled q would misplace
    // the centre of mass below.
    q = glm::normalize(q);
    b.setWorldTransform(toBt(p + q * record_->com, q));
    b.activate(true);
    const Transform& t = transform();
    record_->synced = record_->prev = record_->cur = Pose{t.position(), t.rotation()};
}

// A kinematic body answers with the velocity kept in its record, not with Bullet's. Outside the
// world the stored setting is the answer.
Vec3 Rigidbody::velocity() const {
    if (record_ && !record_->dynamic()) return record_->kinematicV;
    if (btRigidBody* b = bodyOf(record_)) return toGlm(b->getLinearVelocity());
    return settings_.velocity;
}

// The setting is kept as well, so a value given outside the world is not lost. Setting zero does
// not wake a sleeping body.
void Rigidbody::setVelocity(Vec3 v) {
    settings_.velocity = v;
    if (btRigidBody* b = bodyOf(record_)) {
        b->setLinearVelocity(toBt(v));
        if (v != Vec3(0)) b->activate(true);
    }
}

Vec3 Rigidbody::angularVelocity() const {
    if (record_ && !record_->dynamic()) return record_->kinematicW;
    if (btRigidBody* b = bodyOf(record_)) return toGlm(b->getAngularVelocity());
    return settings_.angularVelocity;
}

void Rigidbody::setAngularVelocity(Vec3 w) {
    settings_.angularVelocity = w;
    if (btRigidBody* b = bodyOf(record_)) {
        b->setAngularVelocity(toBt(w));
        if (w != Vec3(0)) b->activate(true);
    }
}

// The spin adds w x r, with r measured from the centre of mass. For w = (0, 1, 0) and r = (2, 0,
// 0) that is (0, 0, -2) on top of the linear velocity.
Vec3 Rigidbody::getPointVelocity(Vec3 p) const { return velocity() + glm::cross(angularVelocity(), p - worldCenterOfMass()); }

void Rigidbody::setMass(float m) {
    // The lower bound keeps the mass above zero, so the divisions by it in addForce() stay finite.
    settings_.mass = std::max(m, 1e-6f);
    if (record_) worldOf(record_, *this).massChanged(*record_);
}

void Rigidbody::setDrag(float d) {
    settings_.drag = std::max(0.0f, d);
    if (record_) worldOf(record_, *this).bodySettingsChanged(*record_);
}

void Rigidbody::setAngularDrag(float d) {
    settings_.angularDrag = std::max(0.0f, d);
    if (record_) worldOf(record_, *this).bodySettingsChanged(*record_);
}

// Inside the world this is the centre in use, which can differ from the setting when none was
// chosen explicitly.
Vec3 Rigidbody::centerOfMass() const { return record_ ? record_->com : settings_.centerOfMass; }

void Rigidbody::setCenterOfMass(Vec3 local) {
    // The flag tells a chosen centre of (0, 0, 0) from no choice at all; resetCenterOfMass()
    // clears both.
    settings_.explicitCenterOfMass = true;
    settings_.centerOfMass = local;
    if (record_) worldOf(record_, *this).massChanged(*record_);
}

void Rigidbody::resetCenterOfMass() {
    settings_.explicitCenterOfMass = false;
    settings_.centerOfMass = Vec3(0);
    if (record_) worldOf(record_, *this).massChanged(*record_);
}

// Outside the world the stored local centre is rotated and moved with the object, but not scaled.
Vec3 Rigidbody::worldCenterOfMass() const {
    if (btRigidBody* b = bodyOf(record_)) return toGlm(b->getCenterOfMassPosition());
    return transform().position() + transform().rotation() * settings_.centerOfMass;
}

Vec3 Rigidbody::inertiaTensor() const {
    if (btRigidBody* b = bodyOf(record_)) {
        const btVector3 inv = b->getInvInertiaDiagLocal();
        // Bullet stores the inverse of each principal inertia, so 0.25 is reported as 4. An
        // inverse of zero means no torque can turn that axis; it is reported as 0 instead of
        // dividing by zero.
        return Vec3(inv.x() > 0 ? 1 / inv.x() : 0, inv.y() > 0 ? 1 / inv.y() : 0, inv.z() > 0 ? 1 / inv.z() : 0);
    }
    // With no body there is no inertia to read, so a rough figure from the mass stands in: mass 10
    // gives 1 on each axis.
    return Vec3(settings_.mass * 0.1f);
}

void Rigidbody::setUseGravity(bool g) {
    settings_.useGravity = g;
    if (record_) {
        worldOf(record_, *this).bodySettingsChanged(*record_);
        // A resting body that has fallen asleep would not notice the changed gravity until
        // something else woke it.
        record_->body->activate(true);
    }
}

void Rigidbody::setIsKinematic(bool k) {
    // Setting the same value again does no work in the world and does not wake the body.
    if (settings_.isKinematic == k) return;
    settings_.isKinematic = k;
    if (record_) {
        PhysicsWorld& w = worldOf(record_, *this);
        w.massChanged(*record_);
        w.bodySettingsChanged(*record_);
        record_->body->activate(true);
    }
}

void Rigidbody::setDetectCollisions(bool d) {
    if (settings_.detectCollisions == d) return;
    settings_.detectCollisions = d;
    if (record_) worldOf(record_, *this).collisionsChanged(*record_);
}

// Changes only the rotation bits; frozen position axes stay as they are.
void Rigidbody::setFreezeRotation(bool f) {
    if (f) setConstraints(settings_.constraints | rigidbodyConstraints::FreezeRotation);
    else setConstraints(settings_.constraints & ~rigidbodyConstraints::FreezeRotation);
}

void Rigidbody::setConstraints(int c) {
    // Bits outside FreezeAll are dropped, so the stored value holds known constraints only.
    settings_.constraints = c & rigidbodyConstraints::FreezeAll;
    if (record_) worldOf(record_, *this).bodySettingsChanged(*record_);
}

void Rigidbody::setMaxAngularVelocity(float w) { settings_.maxAngularVelocity = std::max(0.0f, w); }

void Rigidbody::setSleepThreshold(float t) {
    settings_.sleepThreshold = std::max(0.0f, t);
    if (record_) worldOf(record_, *this).bodySettingsChanged(*record_);
}

// False outside the world, where there is no body to sleep.
bool Rigidbody::isSleeping() const {
    btRigidBody* b = bodyOf(record_);
    return b && !b->isActive();
}

void Rigidbody::sleep() {
    if (btRigidBody* b = bodyOf(record_); b && record_->dynamic()) {
        // Both velocities are cleared first; otherwise the body would take up its old motion again
        // on waking.
        b->setLinearVelocity(btVector3(0, 0, 0));
        b->setAngularVelocity(btVector3(0, 0, 0));
        b->forceActivationState(ISLAND_SLEEPING);
    }
}

void Rigidbody::wakeUp() {
    if (btRigidBody* b = bodyOf(record_)) {
        // The state is forced only when the body really sleeps. activate(true) also resets
        // Bullet's idle timer, so a body about to fall asleep gets its full waiting time again.
        if (b->getActivationState() == ISLAND_SLEEPING) b->forceActivationState(ACTIVE_TAG);
        b->activate(true);
    }
}

// Force and Acceleration add up in the record, while Impulse and VelocityChange alter the velocity
// at once. Outside the world the first two are dropped and the last two change the stored
// velocity. Kinematic bodies ignore all four.
void Rigidbody::addForce(Vec3 f, ForceMode mode) {
    btRigidBody* b = bodyOf(record_);
    if (settings_.isKinematic) return;
    switch (mode) {
    case ForceMode::Force:
        if (record_) record_->force += f;
        break;
    case ForceMode::Acceleration:
        // Multiplied by the mass so that it cancels out later: an acceleration of 3 on mass 2 adds
        // a force of 6.
        if (record_) record_->force += f * settings_.mass;
        break;
    case ForceMode::Impulse:
        // Bullet divides an impulse by the mass itself; the stored velocity needs that done by
        // hand, so 10 on mass 5 adds 2.
        if (b) b->applyCentralImpulse(toBt(f));
        else settings_.velocity += f / settings_.mass;
        break;
    case ForceMode::VelocityChange:
        // The mass is multiplied in because Bullet divides it out again. Going through an impulse
        // also respects the body's linear factor, which a plain velocity write would not.
        if (b) b->applyCentralImpulse(toBt(f * settings_.mass));
        else settings_.velocity += f;
        break;
    }
    if (b) b->activate(true);
}

// The force is given in the body's own axes and turned into world axes first.
void Rigidbody::addRelativeForce(Vec3 f, ForceMode mode) { addForce(rotation() * f, mode); }

// Unlike addForce(), nothing is kept outside the world: without a body the call has no effect in
// any mode.
void Rigidbody::addTorque(Vec3 t, ForceMode mode) {
    btRigidBody* b = bodyOf(record_);
    if (settings_.isKinematic || !b) return;
    const glm::mat3 invI = toGlm(b->getInvInertiaTensorWorld());
    switch (mode) {
    case ForceMode::Force: record_->torque += t; break;
    // Torque is inertia times angular acceleration, and Bullet holds only the inverse tensor, so
    // it is inverted back here.
    case ForceMode::Acceleration: record_->torque += glm::inverse(invI) * t; break;
    case ForceMode::Impulse: b->applyTorqueImpulse(toBt(t)); break;
    // A change of spin needs no inertia and is added directly. The angular factor is applied by
    // hand, since setAngularVelocity() does not apply it, and keeps locked axes still.
    case ForceMode::VelocityChange: b->setAngularVelocity(b->getAngularVelocity() + toBt(t) * b->getAngularFactor()); break;
    }
    b->activate(true);
}

void Rigidbody::addRelativeTorque(Vec3 t, ForceMode mode) { addTorque(rotation() * t, mode); }

void Rigidbody::addForceAtPosition(Vec3 f, Vec3 p, ForceMode mode) {
    btRigidBody* b = bodyOf(record_);
    if (settings_.isKinematic || !b) return;
    // The lever arm starts at the centre of mass, not at the object's position; a force through
    // the centre gives no torque.
    const Vec3 r = p - toGlm(b->getCenterOfMassPosition());
    switch (mode) {
    case ForceMode::Force:
        record_->force += f;
        // For r = (2, 0, 0) and f = (0, 0, 4) the torque gains (0, -8, 0).
        record_->torque += glm::cross(r, f);
        break;
    case ForceMode::Acceleration:
        record_->force += f * settings_.mass;
        record_->torque += glm::cross(r, f * settings_.mass);
        break;
    // applyImpulse() takes the point relative to the centre of mass and changes both linear and
    // angular velocity.
    case ForceMode::Impulse: b->applyImpulse(toBt(f), toBt(r)); break;
    // Scaled by the mass, so the centre of mass changes speed by f while the added spin still
    // depends on the inertia.
    case ForceMode::VelocityChange: b->applyImpulse(toBt(f * settings_.mass), toBt(r)); break;
    }
    b->activate(true);
}

// ---------------------------------------------------------------------------------------------
// [Colliders]
// ---------------------------------------------------------------------------------------------

Collider::~Collider() = default;

void Collider::onEnable() {
    if (PhysicsWorld* w = worldOf(*this)) w->addCollider(*this);
}

void Collider::onDisable() {
    if (PhysicsWorld* w = worldOf(*this)) w->removeCollider(*this);
}

// The setters below end here. Before the collider has a record, the new value simply stays in its
// field.
void Collider::shapeChanged() {
    if (record_)
        if (PhysicsWorld* w = worldOf(*this)) w->colliderChanged(*this);
}

void Collider::setIsTrigger(bool t) {
    if (isTrigger_ == t) return;
    isTrigger_ = t;
    shapeChanged();
}

// Friction and bounciness take the same path as a change of shape, so the world hears of them
// through colliderChanged() too.
void Collider::setFriction(float f) {
    friction_ = std::max(0.0f, f);
    shapeChanged();
}

void Collider::setBounciness(float b) {
    bounciness_ = std::clamp(b, 0.0f, 1.0f);
    shapeChanged();
}

// Without a body in the record, the search goes from this object up through its parents. A
// disabled or inactive Rigidbody is passed over, so one further up can be the answer.
Rigidbody* Collider::attachedRigidbody() const {
    if (record_ && record_->body) return record_->body->owner;
    for (const Transform* t = &transform(); t; t = t->parent())
        if (Rigidbody* rb = t->gameObject().getComponent<Rigidbody>(); rb && rb->isActiveAndEnabled()) return rb;
    return nullptr;
}

void BoxCollider::setCenter(Vec3 c) {
    center_ = c;
    shapeChanged();
}
void BoxCollider::setSize(Vec3 s) {
    size_ = s;
    shapeChanged();
}
void SphereCollider::setCenter(Vec3 c) {
    center_ = c;
    shapeChanged();
}
void SphereCollider::setRadius(float r) {
    radius_ = r;
    shapeChanged();
}
void CapsuleCollider::setCenter(Vec3 c) {
    center_ = c;
    shapeChanged();
}
void CapsuleCollider::setRadius(float r) {
    radius_ = r;
    shapeChanged();
}
void CapsuleCollider::setHeight(float h) {
    height_ = h;
    shapeChanged();
}
void CapsuleCollider::setDirection(int d) {
    // One of three axis indices; values outside go to the nearest, so 5 becomes 2.
    direction_ = std::clamp(d, 0, 2);
    shapeChanged();
}
void MeshCollider::setSharedMesh(std::shared_ptr<Mesh> mesh) {
    mesh_ = std::move(mesh);
    shapeChanged();
}
void MeshCollider::setConvex(bool c) {
    convex_ = c;
    shapeChanged();
}
void TerrainCollider::setTerrainData(std::shared_ptr<TerrainData> data) {
    data_ = std::move(data);
    shapeChanged();
}

// ---------------------------------------------------------------------------------------------
// [WheelCollider]
// ---------------------------------------------------------------------------------------------

void WheelCollider::onEnable() {
    if (PhysicsWorld* w = worldOf(*this)) w->addWheel(*this);
}

void WheelCollider::onDisable() {
    if (PhysicsWorld* w = worldOf(*this)) w->removeWheel(*this);
}

// Radians per second to turns per minute: 10 rad/s gives about 95.5.
float WheelCollider::rpm() const { return wheel_ ? wheel_->wheel.state.angularVelocity * 60.0f / 6.28318530718f : 0.0f; }

// A wheel without a body counts as off the ground, whatever its state says.
bool WheelCollider::isGrounded() const { return wheel_ && wheel_->body && wheel_->wheel.state.grounded; }

// On false, `hit` keeps its old contents, so callers must test the result before reading it.
bool WheelCollider::getGroundHit(WheelHit& hit) const {
    if (!isGrounded()) return false;
    const wheels::WheelState& s = wheel_->wheel.state;
    hit.point = s.contact.point;
    hit.normal = s.contact.normal;
    hit.forwardDir = s.forwardDir;
    hit.sidewaysDir = s.sidewaysDir;
    hit.force = s.load;
    hit.forwardSlip = s.forwardSlip;
    hit.sidewaysSlip = s.sidewaysSlip;
    hit.collider = s.contact.collider;
    return true;
}

float WheelCollider::sprungMass() const { return wheel_ ? wheel_->wheel.state.sprungMass : 0.0f; }

// From 0, fully compressed, to 1, fully extended: a travel of 0.05 over a distance of 0.2 gives
// 0.25. A wheel without a body counts as extended, and the same early return avoids dividing by a
// zero distance.
float WheelCollider::suspensionExtension() const {
    if (!wheel_ || !wheel_->body || suspensionDistance <= 0) return 1;
    return std::clamp(wheel_->wheel.state.travel / suspensionDistance, 0.0f, 1.0f);
}

// Both pose methods take their values from here, so they show the same wheel. `spin` is in
// radians.
void WheelCollider::shownTravelAndSpin(float& travel, float& spin) const {
    // The resting place for a wheel with no body: a target of 0.5 over a distance of 0.3 shows it
    // 0.15 down.
    travel = std::clamp(suspensionSpring.targetPosition, 0.0f, 1.0f) * suspensionDistance;
    spin = 0;
    if (wheel_ && wheel_->body) {
        const wheels::WheelState& s = wheel_->wheel.state;
        travel = s.travel;
        spin = s.spinAngle;
        // Shown with the body's interpolation, so the wheel stays on the body between steps.
        if (wheel_->body->owner->interpolation() == RigidbodyInterpolation::Interpolate && wheel_->body->showing) {
            const PhysicsWorld* w = worldOf(*this);
            // An alpha of 1 means the newest step, so without a world nothing is blended.
            const float a = w ? w->interpolationAlpha() : 1;
            // From 0.10 to 0.20 with alpha 0.25 the wheel is shown at 0.125.
            travel = wheel_->prevTravel + (s.travel - wheel_->prevTravel) * a;
            // The angle is turned back by the part of the step not yet shown, so no previous angle
            // is needed. At 10 rad/s, a step of 0.02 s and alpha 0.25, that is 0.15 rad.
            spin = s.spinAngle - s.angularVelocity * engine().time().fixedDeltaTime() * (1 - a);
        }
    }
}

void WheelCollider::getWorldPose(Vec3& position, Quat& rotation) const {
    const Transform& t = transform();
    float travel, spin;
    shownTravelAndSpin(travel, spin);
    // The centre goes through the whole transform, scale included, while the travel is a world
    // distance down the object's up axis.
    position = t.transformPoint(center) - t.up() * travel;
    // Read from the right: the wheel spins about its axle, then steers, then follows the object.
    // With spin and steering swapped, the axle would not turn with the steering.
    rotation = t.rotation() * angleAxis(steerAngle, Vec3(0, 1, 0)) * angleAxis(glm::degrees(spin), Vec3(1, 0, 0));
}

// The pose in the space of this object's parent, for a visual that hangs under the same parent.
void WheelCollider::getLocalPose(Vec3& position, Quat& rotation) const {
    const Transform& t = transform();
    float travel, spin;
    shownTravelAndSpin(travel, spin);
    const Quat q = t.localRotation();
    // The local scale is applied to the centre before rotating, as the transform itself would do;
    // the travel is left unscaled.
    position = t.localPosition() + q * (center * t.localScale()) - q * Vec3(0, travel, 0);
    rotation = q * angleAxis(steerAngle, Vec3(0, 1, 0)) * angleAxis(glm::degrees(spin), Vec3(1, 0, 0));
}

// ---------------------------------------------------------------------------------------------
// [Codecs]
// ---------------------------------------------------------------------------------------------

namespace {
// A missing key gives the fallback, but a key with a value of another type is an error and not
// treated as missing.
float number(const Json& j, const char* key, float fallback) {
    auto it = j.find(key);
    if (it == j.end()) return fallback;
    if (!it->is_number()) throw ContentError(std::string(key) + ": expected a number");
    return it->get<float>();
}
} // namespace

// The array form sets all five values in order; the object form changes only the keys it names and
// leaves the rest of `v` as it was.
void FieldCodec<WheelFrictionCurve>::read(const Json& j, WheelFrictionCurve& v, const FieldContext&) {
    if (j.is_array()) {
        float f[5];
        detail::readFloats(j, f, 5, "[extremumSlip, extremumValue, asymptoteSlip, asymptoteValue, stiffness]");
        v = {f[0], f[1], f[2], f[3], f[4]};
        return;
    }
    if (!j.is_object()) throw ContentError("expected a friction curve: an object or five numbers");
    // Names are checked before any value is read, so a misspelt key is reported instead of
    // silently leaving the old value.
    for (auto it = j.begin(); it != j.end(); ++it)
        if (it.key() != "extremumSlip" && it.key() != "extremumValue" && it.key() != "asymptoteSlip" && it.key() != "asymptoteValue" &&
            it.key() != "stiffness")
            throw ContentError("unknown friction curve key '" + it.key() + "'");
    // Values are gathered in a copy, so an error halfway through leaves `v` untouched.
    WheelFrictionCurve c = v;
    c.extremumSlip = number(j, "extremumSlip", c.extremumSlip);
    c.extremumValue = number(j, "extremumValue", c.extremumValue);
    c.asymptoteSlip = number(j, "asymptoteSlip", c.asymptoteSlip);
    c.asymptoteValue = number(j, "asymptoteValue", c.asymptoteValue);
    c.stiffness = number(j, "stiffness", c.stiffness);
    v = c;
}

// Writes the object form with all five keys, which read() accepts back whatever `v` held before.
Json FieldCodec<WheelFrictionCurve>::write(const WheelFrictionCurve& v) {
    return Json{{"extremumSlip", v.extremumSlip},
                {"extremumValue", v.extremumValue},
                {"asymptoteSlip", v.asymptoteSlip},
                {"asymptoteValue", v.asymptoteValue},
                {"stiffness", v.stiffness}};
}

// The numbers come in the same order as in the array form of read().
std::string FieldCodec<WheelFrictionCurve>::print(const WheelFrictionCurve& v) {
    return "(" + formatNumber(v.extremumSlip) + ", " + formatNumber(v.extremumValue) + ", " + formatNumber(v.asymptoteSlip) + ", " +
           formatNumber(v.asymptoteValue) + ", " + formatNumber(v.stiffness) + ")";
}

// The same two forms as for friction curves: three numbers in order, or an object whose absent
// keys keep their present values.
void FieldCodec<JointSpring>::read(const Json& j, JointSpring& v, const FieldContext&) {
    if (j.is_array()) {
        float f[3];
        detail::readFloats(j, f, 3, "[spring, damper, targetPosition]");
        v = {f[0], f[1], f[2]};
        return;
    }
    if (!j.is_object()) throw ContentError("expected a spring: an object or three numbers");
    for (auto it = j.begin(); it != j.end(); ++it)
        if (it.key() != "spring" && it.key() != "damper" && it.key() != "targetPosition") throw ContentError("unknown spring key '" + it.key() + "'");
    v.spring = number(j, "spring", v.spring);
    v.damper = number(j, "damper", v.damper);
    v.targetPosition = number(j, "targetPosition", v.targetPosition);
}

Json FieldCodec<JointSpring>::write(const JointSpring& v) {
    return Json{{"spring", v.spring}, {"damper", v.damper}, {"targetPosition", v.targetPosition}};
}

std::string FieldCodec<JointSpring>::print(const JointSpring& v) {
    return "(" + formatNumber(v.spring) + ", " + formatNumber(v.damper) + ", " + formatNumber(v.targetPosition) + ")";
}

// A boolean works too: true means Interpolate, false None. Names are accepted in two spellings
// each, so "NONE" ends in the error below.
void FieldCodec<RigidbodyInterpolation>::read(const Json& j, RigidbodyInterpolation& v, const FieldContext&) {
    if (j.is_boolean()) {
        v = j.get<bool>() ? RigidbodyInterpolation::Interpolate : RigidbodyInterpolation::None;
        return;
    }
    if (j.is_string()) {
        const std::string s = j.get<std::string>();
        if (s == "none" || s == "None") {
            v = RigidbodyInterpolation::None;
            return;
        }
        if (s == "interpolate" || s == "Interpolate") {
            v = RigidbodyInterpolation::Interpolate;
            return;
        }
    }
    throw ContentError("expected \"none\" or \"interpolate\"");
}

// Always a lower-case name, even where the value was read from a boolean.
Json FieldCodec<RigidbodyInterpolation>::write(const RigidbodyInterpolation& v) {
    return v == RigidbodyInterpolation::Interpolate ? "interpolate" : "none";
}

// Goes through write(), so the printed name and the saved one cannot differ.
std::string FieldCodec<RigidbodyInterpolation>::print(const RigidbodyInterpolation& v) { return write(v).get<std::string>(); }

} // namespace rb
