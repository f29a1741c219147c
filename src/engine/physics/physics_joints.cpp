// Joints: a ball-and-socket joint between two bodies (a trailer on its tow ball) or a body and a
// world point, built lazily once both bodies are in the world and dropped before either leaves.
#include "engine/physics/bullet_util.h"
#include "engine/physics/physics_world.h"
#include "platform/engine.h"

namespace rb {

namespace {
PhysicsWorld* worldOf(const Component& c) {
    Engine& e = c.engine();
    return e.hasPhysics() ? static_cast<PhysicsWorld*>(&e.physics()) : nullptr;
}

// A point of a body's object in the body's simulation frame (its origin at the centre of mass).
btVector3 bodyPoint(const BodyRecord& b, Vec3 objectLocal) { return toBt(objectLocal * b.owner->transform().lossyScale() - b.com); }
} // namespace

void BallJoint::onEnable() {
    if (PhysicsWorld* w = worldOf(*this)) w->addJoint(*this);
}
void BallJoint::onDisable() {
    if (PhysicsWorld* w = worldOf(*this)) w->removeJoint(*this);
}
void BallJoint::rebuild() {
    if (record_) record_->dirty = true;
}
bool BallJoint::isBuilt() const { return record_ && record_->constraint; }

void PhysicsWorld::addJoint(BallJoint& j) {
    if (j.record_) return;
    auto rec = std::make_unique<JointRecord>();
    rec->owner = &j;
    rec->ref.reset(&j);
    j.record_ = rec.get();
    joints_.push_back(std::move(rec));
}

void PhysicsWorld::removeJoint(BallJoint& j) {
    JointRecord* r = j.record_;
    if (!r) return;
    releaseJoint(*r);
    j.record_ = nullptr;
    std::erase_if(joints_, [&](const auto& p) { return p.get() == r; });
}

void PhysicsWorld::releaseJoint(JointRecord& j) {
    if (j.constraint) world_->removeConstraint(j.constraint.get());
    j.constraint.reset();
    j.a = j.b = nullptr;
}

void PhysicsWorld::buildJoint(JointRecord& j) {
    releaseJoint(j);
    BallJoint& o = *j.owner;
    BodyRecord* a = bodyFor(o);
    Rigidbody* other = o.connectedBody.get();
    BodyRecord* b = other ? other->record_ : nullptr;
    if (!a || (other && !b) || a == b) return; // waits until both are in the world
    if (!other && j.toBody) return;            // its body was destroyed: never a world pin instead
    j.dirty = false;
    j.toBody = other != nullptr;
    j.a = a;
    j.b = b;
    const Transform& ta = a->owner->transform();
    // The anchor in a's object space, from the joint's own object.
    j.anchorA = ta.inverseTransformPoint(o.transform().transformPoint(o.anchor)) / ta.lossyScale();
    const Vec3 worldAnchor = ta.transformPoint(j.anchorA);
    if (o.autoConfigureConnectedAnchor) j.anchorB = b ? b->owner->transform().inverseTransformPoint(worldAnchor) : worldAnchor;
    else j.anchorB = o.connectedAnchor;
    o.connectedAnchor = j.anchorB;
    if (b) j.constraint = std::make_unique<btPoint2PointConstraint>(*a->body, *b->body, bodyPoint(*a, j.anchorA), bodyPoint(*b, j.anchorB));
    else j.constraint = std::make_unique<btPoint2PointConstraint>(*a->body, bodyPoint(*a, j.anchorA));
    // Pull most of a step's drift back in the next step: a tow hitch that stretched at speed
    // would let the trailer lag and then jerk.
    j.constraint->setParam(BT_CONSTRAINT_ERP, 0.8f);
    j.constraint->setParam(BT_CONSTRAINT_CFM, 0.0f);
    // The three rows of a ball joint far from the centres of mass are tightly coupled through the
    // rotations: the world's few solver passes leave it stretching, these few more do not.
    j.constraint->setOverrideNumSolverIterations(40);
    world_->addConstraint(j.constraint.get(), !o.enableCollision);
    a->body->activate(true);
    if (b) b->body->activate(true);
}

void PhysicsWorld::placeJoints() {
    for (auto& jp : joints_) {
        JointRecord& j = *jp;
        BallJoint* o = j.ref.get();
        if (!o) continue;
        // A body that left the world (or a connection changed) rebuilds the joint.
        const Rigidbody* other = o->connectedBody.get();
        if (j.constraint && (bodyFor(*o) != j.a || (other ? other->record_ : nullptr) != j.b)) j.dirty = true;
        if (j.dirty) buildJoint(j);
        if (!j.constraint) continue;
        // Centres of mass move when colliders or mass settings change: keep the pivots on the anchors.
        j.constraint->setPivotA(bodyPoint(*j.a, j.anchorA));
        if (j.b) j.constraint->setPivotB(bodyPoint(*j.b, j.anchorB));
        else j.constraint->setPivotB(toBt(j.anchorB));
    }
}

} // namespace rb
