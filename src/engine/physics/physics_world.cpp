// The physics world: Bullet set-up, membership of bodies and colliders, the step (push, substeps
// with wheels, pull), interpolated poses for rendering, contact messages and the queries.
#include "engine/physics/physics_world.h"

#include "engine/core/engine_core.h"
#include "engine/physics/bullet_util.h"
#include "engine/physics/terrain_shape.h"
#include "engine/physics/vehicle_action.h"
#include "platform/log.h"
#include "platform/mesh.h"
#include "platform/scene.h"
#include "platform/time.h"
#include <BulletCollision/CollisionDispatch/btSimulationIslandManager.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <algorithm>
#include <cmath>

namespace rb {

// ---------------------------------------------------------------------------------------------
// [Filter] which collision objects may touch: layers, statics, a body and its own triggers
// ---------------------------------------------------------------------------------------------

namespace {

// For a rigid body the layer of the body's own object counts for all its solid colliders, as they
// share one collision object. A trigger volume or static collider uses the layer of its own
// object.
int layerOf(const ObjectInfo& i) {
    if (i.body) return i.body->owner->gameObject().layer();
    if (i.collider) return i.collider->owner->gameObject().layer();
    return 0;
}

// The body an object moves with: the body itself, or the one a trigger volume rides on. Null means
// that it belongs to the static world.
BodyRecord* movingBodyOf(const ObjectInfo& i) { return i.body ? i.body : (i.collider ? i.collider->body : nullptr); }

// Asked by the broadphase when two bounding boxes begin to overlap, not in each step. A change of
// the layer rules therefore reaches existing pairs only through refilter.
class LayerFilter final : public btOverlapFilterCallback {
public:
    explicit LayerFilter(const PhysicsWorld& w) : world_(w) {}
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
        auto* a = static_cast<const btCollisionObject*>(p0->m_clientObject);
        auto* b = static_cast<const btCollisionObject*>(p1->m_clientObject);
        auto* ia = static_cast<const ObjectInfo*>(a->getUserPointer());
        auto* ib = static_cast<const ObjectInfo*>(b->getUserPointer());
        if (!ia || !ib) return true;
        BodyRecord* ba = movingBodyOf(*ia);
        BodyRecord* bb = movingBodyOf(*ib);
        if (!ba && !bb) return false; // two static things never meet
        if (ba == bb) return false;   // a body and its own trigger volumes
        return world_.layersCollide(layerOf(*ia), layerOf(*ib));
    }

private:
    const PhysicsWorld& world_;
};

// Two solids neither of which the simulation moves (static ground, kinematic bodies) have nothing to
// solve and raise no messages: their pair is never computed. Trigger volumes still see both.
class WorldDispatcher final : public btCollisionDispatcher {
public:
    using btCollisionDispatcher::btCollisionDispatcher;
    // Trigger volumes carry CF_NO_CONTACT_RESPONSE, so hasContactResponse is false for them and
    // their pairs go on to Bullet's own test.
    bool needsCollision(const btCollisionObject* a, const btCollisionObject* b) override {
        if (a->isStaticOrKinematicObject() && b->isStaticOrKinematicObject() && a->hasContactResponse() && b->hasContactResponse()) return false;
        return btCollisionDispatcher::needsCollision(a, b);
    }
};

// Bullet walks every collision object each substep: to refresh bounding boxes, to number the
// islands and to save kinematic states. The landscape's static colliders (its trees, the terrain) are
// more than a thousand objects none of these passes changes: static, asleep and not a body, they
// get their island marks once when added and are left out of those walks. The other objects are
// walked in the world's own order, so bounding boxes, island numbers and contact order come out as
// Bullet's own walk gives them.
class World;

// Replaces Bullet's two walks over all objects with walks over World::others(). Both must see the
// same objects in the same order, since the position in the walk is the body's number in the
// union-find. The methods are defined after World because they need its full type.
class IslandManager final : public btSimulationIslandManager {
public:
    explicit IslandManager(World& w) : world_(w) {}
    void updateActivationState(btCollisionWorld* colWorld, btDispatcher* dispatcher) override;
    void storeIslandActivationState(btCollisionWorld* colWorld) override;

private:
    World& world_;
};

// Bullet's dynamics world with a second list, others_, of the objects that its regular passes have
// to visit. Adding and removing keep the list up to date; it is put in order when next asked for.
class World final : public btDiscreteDynamicsWorld {
public:
    World(btDispatcher* d, btBroadphaseInterface* b, btConstraintSolver* s, btCollisionConfiguration* c) : btDiscreteDynamicsWorld(d, b, s, c) {
        // The base constructor has already made a standard island manager. It is destroyed and
        // freed the way Bullet would do it, and the new one comes from the same allocator, because
        // the base destructor will release it with btAlignedFree.
        if (m_ownsIslandManager) {
            m_islandManager->~btSimulationIslandManager();
            btAlignedFree(m_islandManager);
        }
        void* mem = btAlignedAlloc(sizeof(IslandManager), 16);
        m_islandManager = new (mem) IslandManager(*this);
        m_ownsIslandManager = true;
    }

    // Bullet's addRigidBody ends up here too, so bodies and plain objects both enter the list.
    // Flags and activation state must be set before the object is added, as they decide here
    // whether it counts as fixed. A fixed object gets the marks that the skipped walks would
    // otherwise give it.
    void addCollisionObject(btCollisionObject* o, int group, int mask) override {
        btDiscreteDynamicsWorld::addCollisionObject(o, group, mask);
        if (fixed(*o)) {
            o->setIslandTag(-1);
            o->setCompanionId(-2);
            o->setHitFraction(1);
            return;
        }
        others_.push_back(o);
        sorted_ = false;
    }
    // Bullet's own removal of a body does not come back through removeCollisionObject below, so
    // both ways out forget the object themselves. Forgetting it twice does no harm.
    void removeRigidBody(btRigidBody* b) override {
        forget(b);
        btDiscreteDynamicsWorld::removeRigidBody(b);
    }
    void removeCollisionObject(btCollisionObject* o) override {
        forget(o);
        btDiscreteDynamicsWorld::removeCollisionObject(o);
    }

    // Fixed objects are left out, so whoever moves one must call updateSingleAabb, as placeStatic
    // does.
    void updateAabbs() override {
        if (getForceUpdateAllAabbs()) return btDiscreteDynamicsWorld::updateAabbs();
        for (btCollisionObject* o : others())
            if (o->isActive()) updateSingleAabb(o);
    }
    void saveKinematicState(btScalar timeStep) override {
        for (btCollisionObject* o : others()) {
            btRigidBody* b = btRigidBody::upcast(o);
            if (b && b->getActivationState() != ISLAND_SLEEPING && b->isKinematicObject()) b->saveKinematicState(timeStep);
        }
    }

    // Every object but the fixed ones, in the world's order (removals swap objects about).
    const std::vector<btCollisionObject*>& others() {
        // Sorted on demand, so adding or removing many objects in a row costs one sort at the next
        // walk.
        if (sorted_) return others_;
        std::sort(others_.begin(), others_.end(),
                  [](const btCollisionObject* a, const btCollisionObject* b) { return a->getWorldArrayIndex() < b->getWorldArrayIndex(); });
        sorted_ = true;
        return others_;
    }

private:
    // Static colliders are created static and asleep and stay so (moved, they refresh their box
    // themselves); a rigid body can change its kind at any time and is always walked.
    static bool fixed(const btCollisionObject& o) {
        // A rigid body fails the first test whatever its flags. A trigger volume fails the others,
        // being neither flagged static nor asleep.
        return !btRigidBody::upcast(&o) && o.isStaticObject() && o.getActivationState() == ISLAND_SLEEPING;
    }
    void forget(btCollisionObject* o) {
        // A fixed object is not found here, but the order is still marked as stale: removing it
        // makes Bullet move the world's last object into its slot, and that object's index
        // changes.
        if (auto it = std::find(others_.begin(), others_.end(), o); it != others_.end()) others_.erase(it);
        sorted_ = false;
    }

    std::vector<btCollisionObject*> others_;
    bool sorted_ = true;
};

// Numbers the bodies that can move 0, 1, 2 and so on. The numbers are their places in the
// union-find, which is sized to the count and then joined up along the touching pairs. Static and
// kinematic objects get no number, so they do not tie two islands together.
void IslandManager::updateActivationState(btCollisionWorld* colWorld, btDispatcher* dispatcher) {
    int index = 0;
    for (btCollisionObject* o : world_.others()) {
        if (!o->isStaticOrKinematicObject()) o->setIslandTag(index++);
        o->setCompanionId(-1);
        o->setHitFraction(1);
    }
    initUnionFind(index);
    findUnions(dispatcher, colWorld);
}

// Counts the bodies again in the order used above and gives each the root of its group as island
// tag. The list must not change between the two passes.
void IslandManager::storeIslandActivationState(btCollisionWorld*) {
    int index = 0;
    for (btCollisionObject* o : world_.others()) {
        if (!o->isStaticOrKinematicObject()) {
            o->setIslandTag(getUnionFind().find(index));
            // Bullet later reads this number as an index into the world's full object array, so it
            // has to be the world's index and not the position in others_: the third entry here
            // may be number 1200 there.
            getUnionFind().getElement(index).m_sz = o->getWorldArrayIndex();
            o->setCompanionId(-1);
            ++index;
        } else {
            o->setIslandTag(-1);
            o->setCompanionId(-2);
        }
    }
}

// Zero or negative drag means no damping, and the test on dt also keeps the division below valid.
float dragToDamping(float drag, float dt) {
    // Drag slows a body by 1 / (1 + drag dt) per step; Bullet damps by (1 - d)^dt.
    if (drag <= 0 || dt <= 0) return 0;
    // Solves (1 - d)^dt = 1 / (1 + drag dt) for d. Drag 0.5 at dt 0.02 gives 1 - 1.01^-50, about
    // 0.39. The result is a rate per second, so it slows the body by the same factor when the step
    // is cut into substeps.
    return std::clamp(1.0f - std::pow(1.0f + drag * dt, -1.0f / dt), 0.0f, 1.0f);
}

} // namespace

// Reads the setting and not Bullet's flags, so a switch counts at once, while the flags follow in
// applySettings.
bool BodyRecord::dynamic() const { return owner && !owner->settings().isKinematic; }

// ---------------------------------------------------------------------------------------------
// [World]
// ---------------------------------------------------------------------------------------------

PhysicsWorld::PhysicsWorld(EngineCore& engine) : engine_(engine) {
    // Bullet's defaults pre-allocate 4096 contact manifolds and 4096 collision algorithms (about
    // 4 MB, every page touched to thread the free list). A landscape with its cars keeps a few
    // hundred in use; past the pool Bullet allocates from the heap, so nothing changes but memory.
    btDefaultCollisionConstructionInfo pools;
    pools.m_defaultMaxPersistentManifoldPoolSize = 512;
    pools.m_defaultMaxCollisionAlgorithmPoolSize = 512;
    // Created in order of need: the dispatcher takes the configuration, and the world takes plain
    // pointers to all four. The PhysicsWorld stays the owner of the parts.
    config_ = std::make_unique<btDefaultCollisionConfiguration>(pools);
    dispatcher_ = std::make_unique<WorldDispatcher>(config_.get());
    broadphase_ = std::make_unique<btDbvtBroadphase>();
    constraintSolver_ = std::make_unique<btSequentialImpulseConstraintSolver>();
    world_ = std::make_unique<World>(dispatcher_.get(), broadphase_.get(), constraintSolver_.get(), config_.get());
    world_->setGravity(btVector3(0, -9.81f, 0));
    filter_ = std::make_unique<LayerFilter>(*this);
    world_->getPairCache()->setOverlapFilterCallback(filter_.get());
    // The last argument asks for the call before each internal step, so preTick runs once per
    // substep and its impulses are part of that substep's solve.
    world_->setInternalTickCallback(&PhysicsWorld::preTickThunk, this, true);
    // Boxes of sleeping and static objects are not refreshed in each step, which is what lets
    // World skip the fixed ones; code that moves such an object refreshes its box itself.
    world_->setForceUpdateAllAabbs(false);
    // Ten passes for the whole world; a joint raises the number for itself in buildJoint. The
    // split impulse on the next line pushes overlapping bodies apart without adding that push to
    // their velocities.
    world_->getSolverInfo().m_numIterations = 10;
    world_->getSolverInfo().m_splitImpulse = 1;
}

PhysicsWorld::~PhysicsWorld() {
    // Components that outlive the world forget their records; nothing here calls into them.
    for (auto& w : wheels_)
        if (WheelCollider* o = w->ref.get()) o->wheel_ = nullptr;
    // Constraints go while their bodies still exist, as each holds references to the bodies it
    // ties together.
    for (auto& j : joints_) {
        if (BallJoint* o = j->ref.get()) o->record_ = nullptr;
        releaseJoint(*j);
    }
    joints_.clear();
    for (auto& c : colliders_)
        if (Collider* o = c->ref.get()) o->record_ = nullptr;
    for (auto& b : bodies_)
        if (Rigidbody* o = b->ref.get()) o->record_ = nullptr;
    // Objects leave the Bullet world before the records that own them are freed. Solid colliders
    // on a body have no object of their own and leave with the body.
    for (auto& c : colliders_)
        if (c->object) world_->removeCollisionObject(c->object.get());
    for (auto& b : bodies_)
        if (b->body && b->body->isInWorld()) world_->removeRigidBody(b->body.get());
    // Bodies are freed before the colliders, since a body's compound holds plain pointers to the
    // colliders' shapes.
    wheels_.clear();
    bodies_.clear();
    colliders_.clear();
    if (engine_.hasPhysics() && &engine_.physics() == this) engine_.setPhysics(nullptr);
}

Vec3 PhysicsWorld::gravity() const { return toGlm(world_->getGravity()); }

// Bullet hands the new gravity to the awake bodies, also to those that have gravity switched off,
// and passes over the sleeping ones. Marking all bodies makes the next step apply their own
// settings again and puts both cases right.
void PhysicsWorld::setGravity(Vec3 g) {
    world_->setGravity(toBt(g));
    for (auto& b : bodies_) bodySettingsChanged(*b);
}

void PhysicsWorld::ignoreLayerCollision(int a, int b, bool ignore) {
    // Layers run from 0 to 31; other numbers are ignored. The rule is stored both ways round, so
    // the filter may ask in either order.
    if (a < 0 || a > 31 || b < 0 || b > 31) return;
    ignore_[static_cast<size_t>(a)][static_cast<size_t>(b)] = ignore;
    ignore_[static_cast<size_t>(b)][static_cast<size_t>(a)] = ignore;
    refilter();
}

bool PhysicsWorld::getIgnoreLayerCollision(int a, int b) const {
    if (a < 0 || a > 31 || b < 0 || b > 31) return false;
    return ignore_[static_cast<size_t>(a)][static_cast<size_t>(b)];
}

void PhysicsWorld::refilter() {
    // Existing pairs were filtered when they appeared: make the broadphase look again.
    btCollisionObjectArray& objs = world_->getCollisionObjectArray();
    for (int i = 0; i < objs.size(); ++i) world_->refreshBroadphaseProxy(objs[i]);
}

// Returns null for a collider that has left the world. The delivery code relies on this to find
// out whether a handler removed one.
ColliderRecord* PhysicsWorld::colliderById(uint32_t id) const {
    auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : it->second;
}

// Finds the collider behind a hit. A static collider or trigger has its own object, so the child
// index does not matter. A body's object stands for all its solid colliders, and the index Bullet
// reports picks one of them. An index out of range, or the placeholder of an empty body, gives
// null.
ColliderRecord* PhysicsWorld::colliderOf(const btCollisionObject* object, int childIndex) const {
    auto* info = static_cast<const ObjectInfo*>(object->getUserPointer());
    if (!info) return nullptr;
    if (info->collider) return info->collider;
    if (info->body && childIndex >= 0 && childIndex < static_cast<int>(info->body->children.size()))
        return info->body->children[static_cast<size_t>(childIndex)];
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// [Membership] bodies, colliders and wheels joining and leaving
// ---------------------------------------------------------------------------------------------

BodyRecord* PhysicsWorld::bodyFor(const Component& c) const {
    // Looks on the component's own object first and then upwards, so the nearest body wins. A
    // Rigidbody without a record is not in the world and is passed over, which lets a collider
    // fall through to a body further up.
    for (const Transform* t = &c.transform(); t; t = t->parent()) {
        if (Rigidbody* rb = t->gameObject().getComponent<Rigidbody>(); rb && rb->record_) return rb->record_;
    }
    return nullptr;
}

void PhysicsWorld::addBody(Rigidbody& rb) {
    if (rb.record_) return;
    auto rec = std::make_unique<BodyRecord>();
    BodyRecord& b = *rec;
    b.owner = &rb;
    b.ref.reset(&rb);
    b.id = nextId_++;
    b.info.body = &b;
    // The children list mirrors the compound index for index, with a null entry for the
    // placeholder sphere. That sphere gives a body without colliders valid bounds.
    b.compound = std::make_unique<btCompoundShape>(true, 4);
    b.placeholder = std::make_unique<btSphereShape>(0.01f);
    b.compound->addChildShape(btTransform::getIdentity(), b.placeholder.get());
    b.children.push_back(nullptr);
    // The inertia is provisional; updateMass sets the real one below, once the colliders have been
    // gathered.
    btRigidBody::btRigidBodyConstructionInfo ci(rb.settings_.mass, nullptr, b.compound.get(), btVector3(1, 1, 1));
    b.body = std::make_unique<btRigidBody>(ci);
    b.body->setUserPointer(&b.info);
    const Transform& t = rb.transform();
    // All three poses start equal, so the first step finds nothing to push and interpolation does
    // not slide the body in from somewhere else.
    b.synced = b.prev = b.cur = Pose{t.position(), t.rotation()};
    b.body->setWorldTransform(toBt(b.synced.p, b.synced.q));
    // Must be set before the loops below, as bodyFor recognises a body by its record.
    rb.record_ = &b;
    bodies_.push_back(std::move(rec));

    // Colliders already in the world that belong to this body now move with it.
    for (auto& c : colliders_)
        if (bodyFor(*c->owner) == &b && c->body != &b) {
            detachCollider(*c);
            attachCollider(*c);
        }
    for (auto& w : wheels_)
        if (!w->body || bodyFor(*w->owner) == &b) attachWheel(*w);

    b.massDirty = true;
    updateMass(b);
    // Set after the mass, because updateMass alters the linear velocity when it moves the centre
    // of mass of a turning body.
    b.body->setLinearVelocity(toBt(rb.settings_.velocity));
    b.body->setAngularVelocity(toBt(rb.settings_.angularVelocity));
    if (rb.settings_.detectCollisions) world_->addRigidBody(b.body.get(), static_cast<int>(layerBit(rb.gameObject().layer())), -1);
    // Adding a body resets its gravity to the world's: apply the settings once more.
    b.appliedDt = -1;
    applySettings(b, engine_.time().fixedDeltaTime());
}

void PhysicsWorld::collisionsChanged(BodyRecord& b) {
    const bool detect = b.owner->settings().detectCollisions;
    // The body being in the Bullet world is itself the record of the last state, so calling this
    // without a change does nothing.
    if (detect == b.body->isInWorld()) return;
    // Leaving, its pairs go with it (the contact messages see them end); joining, it is filtered
    // against everything afresh.
    if (!detect) {
        world_->removeRigidBody(b.body.get());
        return;
    }
    // A kinematic body carries Bullet's static flag (no mass); joining with it, it would not be
    // listed with the moving bodies and stay put once dynamic again.
    const int flags = b.body->getCollisionFlags();
    b.body->setCollisionFlags(flags & ~btCollisionObject::CF_STATIC_OBJECT);
    world_->addRigidBody(b.body.get(), static_cast<int>(layerBit(b.owner->gameObject().layer())), -1);
    b.body->setCollisionFlags(flags);
    // Joining the world has overwritten the body's gravity, as in addBody, so the settings must
    // not be taken for already applied.
    b.appliedDt = -1;
    applySettings(b, engine_.time().fixedDeltaTime());
}

void PhysicsWorld::removeBody(Rigidbody& rb) {
    BodyRecord* bp = rb.record_;
    if (!bp) return;
    BodyRecord& b = *bp;
    // Saved in the settings, from which addBody reads them, so a body that is switched off and on
    // again goes on moving as before.
    rb.settings_.velocity = toGlm(b.body->getLinearVelocity());
    rb.settings_.angularVelocity = toGlm(b.body->getAngularVelocity());
    // Joints on this body let go first; they are built again if it comes back.
    for (auto& j : joints_)
        if (j->a == &b || j->b == &b) {
            releaseJoint(*j);
            j->dirty = true;
        }
    if (b.body->isInWorld()) world_->removeRigidBody(b.body.get());
    // Cleared before the colliders and wheels look for a new home, so bodyFor no longer finds this
    // body.
    rb.record_ = nullptr;
    b.vehicle.reset();
    // Wheels wait for another body; colliders that stay active fall back to a parent body or to
    // the static world, those being deactivated with the body just leave it.
    for (WheelRecord* w : b.wheels) w->body = nullptr;
    b.wheels.clear();
    // A copy, because detaching a collider changes the children list. The loop after it adds the
    // trigger volumes that ride on the body: they have no child index and are not in that list.
    std::vector<ColliderRecord*> kids;
    for (ColliderRecord* c : b.children)
        if (c) kids.push_back(c);
    for (auto& c : colliders_)
        if (c->body == &b && c->childIndex < 0) kids.push_back(c.get());
    for (ColliderRecord* c : kids) {
        detachCollider(*c);
        if (c->owner->isActiveAndEnabled()) attachCollider(*c);
    }
    for (auto& w : wheels_)
        if (!w->body && w->owner->isActiveAndEnabled()) attachWheel(*w);
    // The record goes last. Until here the colliders and wheels above still had to be unhooked
    // from it.
    auto it = std::find_if(bodies_.begin(), bodies_.end(), [&](auto& p) { return p.get() == &b; });
    if (it != bodies_.end()) bodies_.erase(it);
}

// The record is held by a unique_ptr, so its address stays the same when the list grows; the
// component, the id map and the Bullet user pointer all refer to it. Attaching comes last, as it
// needs the owner, kind and trigger flag filled in.
void PhysicsWorld::addCollider(Collider& c) {
    if (c.record_) return;
    auto rec = std::make_unique<ColliderRecord>();
    ColliderRecord& r = *rec;
    r.owner = &c;
    r.ref.reset(&c);
    r.id = nextId_++;
    r.trigger = c.isTrigger();
    r.kind = c.kind();
    r.info.collider = &r;
    c.record_ = &r;
    byId_[r.id] = &r;
    if (r.kind == ColliderKind::Mesh) meshRecords_.push_back(&r);
    colliders_.push_back(std::move(rec));
    attachCollider(r);
}

void PhysicsWorld::removeCollider(Collider& c) {
    ColliderRecord* rp = c.record_;
    if (!rp) return;
    // Take it out of the world first, so messages sent from here see a consistent world.
    detachCollider(*rp);
    // From here on neither the component nor its id leads to the record, so a handler that removes
    // the same collider again returns at once.
    c.record_ = nullptr;
    byId_.erase(rp->id);
    meshRecords_.erase(std::remove(meshRecords_.begin(), meshRecords_.end(), rp), meshRecords_.end());
    // Takes the record out of the list but keeps it alive to the end of the function, because the
    // exit messages below still read it.
    std::unique_ptr<ColliderRecord> dying;
    for (auto it = colliders_.begin(); it != colliders_.end(); ++it)
        if (it->get() == rp) {
            dying = std::move(*it);
            colliders_.erase(it);
            break;
        }
    // Leaving while inside: the exits go out now, while the collider still exists.
    const auto events = tracker_.removeCollider(rp->id);
    for (const auto& e : events) {
        ColliderRecord* other = colliderById(e.a == rp->id ? e.b : e.a);
        if (!other) continue;
        deliverTrigger(*other, *rp, false);
        if (other->ref) deliverTrigger(*rp, *other, false);
    }
}

void PhysicsWorld::colliderChanged(Collider& c) {
    ColliderRecord* r = c.record_;
    if (!r) return;
    if (r->trigger != c.isTrigger()) {
        // Switching between solid and trigger changes where the collider lives.
        detachCollider(*r);
        // The flag changes between the two calls, so the new attachment builds the shape and
        // chooses between compound child and separate object for the new role.
        r->trigger = c.isTrigger();
        attachCollider(*r);
        return;
    }
    // Rebuilt at once, so queries see the new shape before the next step.
    detachCollider(*r);
    attachCollider(*r);
}

void PhysicsWorld::attachCollider(ColliderRecord& r) {
    BodyRecord* b = bodyFor(*r.owner);
    // Body and trigger flag must be settled before buildShape, which uses them to choose between a
    // hull and a triangle mesh, and between a box and its surface.
    r.body = b;
    r.childIndex = -1;
    buildShape(r);
    if (!r.trigger && b) {
        addChild(*b, r);
        return;
    }
    r.object = std::make_unique<btCollisionObject>();
    r.object->setCollisionShape(r.shape.get());
    r.object->setUserPointer(&r.info);
    // Bullet multiplies the friction values of the two objects in contact. Storing the square root
    // makes the product the geometric mean: two surfaces of 0.64 are stored as 0.8 each and give
    // 0.64 again. Restitution works the same way.
    r.object->setFriction(std::sqrt(std::max(0.0f, r.owner->friction())));
    r.object->setRestitution(std::sqrt(std::clamp(r.owner->bounciness(), 0.0f, 1.0f)));
    if (r.trigger) {
        r.object->setCollisionFlags(r.object->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
        // Always awake, so a volume moved onto a sleeping body still finds it.
        r.object->setActivationState(DISABLE_DEACTIVATION);
    } else {
        // The callback flag is set for shapes with edge info alone, so other contacts do not pass
        // through adjustInternalEdges.
        r.object->setCollisionFlags(r.object->getCollisionFlags() | btCollisionObject::CF_STATIC_OBJECT |
                                    (r.edges ? btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK : 0));
        r.object->setActivationState(ISLAND_SLEEPING);
    }
    // Flags, sleep state and pose come before the object is added: the first two decide how World
    // lists it, and the pose gives it the right bounding box from the start. The mask of -1 lets
    // all groups through, leaving the choice to LayerFilter.
    placeObject(r);
    world_->addCollisionObject(r.object.get(), static_cast<int>(layerBit(r.owner->gameObject().layer())), -1);
    staticsDirty_ = true;
}

void PhysicsWorld::detachCollider(ColliderRecord& r) {
    if (r.childIndex >= 0 && r.body) removeChild(*r.body, r);
    if (r.object) {
        world_->removeCollisionObject(r.object.get());
        r.object.reset();
        // The map in pushTransforms still holds a pointer to this record. Marking it makes the
        // next step rebuild the map before anything in it is used.
        staticsDirty_ = true;
    }
    r.body = nullptr;
    r.childIndex = -1;
    r.placed = false;
}

void PhysicsWorld::addChild(BodyRecord& b, ColliderRecord& r) {
    if (!b.children.empty() && b.children.back() == nullptr) {
        // The placeholder goes once a real shape holds the bounds.
        b.compound->removeChildShapeByIndex(static_cast<int>(b.children.size() - 1));
        b.children.pop_back();
    }
    r.body = &b;
    // The next free index in the list is also the one Bullet will give the shape, since both grow
    // at the end.
    r.childIndex = static_cast<int>(b.children.size());
    b.children.push_back(&r);
    // The identity pose is temporary: updateMass below moves the children to their places around
    // the new centre of mass.
    b.compound->addChildShape(btTransform::getIdentity(), r.shape.get());
    if (b.body) {
        // A Bullet body has one friction and one restitution, so the first collider in the list
        // decides for the whole body.
        b.body->setFriction(std::sqrt(std::max(0.0f, b.children.front()->owner->friction())));
        b.body->setRestitution(std::sqrt(std::clamp(b.children.front()->owner->bounciness(), 0.0f, 1.0f)));
    }
    b.massDirty = true;
    if (b.body) updateMass(b);
}

void PhysicsWorld::removeChild(BodyRecord& b, ColliderRecord& r) {
    const int i = r.childIndex;
    if (i < 0 || i >= static_cast<int>(b.children.size())) return;
    // Bullet moves the last child into the freed slot; mirror that.
    b.compound->removeChildShapeByIndex(i);
    // With children A, B and C, removing A leaves C, B, and C takes over index 0. If the removed
    // child was the last one, the index now lies past the end and there is nothing to renumber.
    b.children[static_cast<size_t>(i)] = b.children.back();
    b.children.pop_back();
    if (i < static_cast<int>(b.children.size()) && b.children[static_cast<size_t>(i)]) b.children[static_cast<size_t>(i)]->childIndex = i;
    r.childIndex = -1;
    if (b.children.empty()) {
        b.compound->addChildShape(btTransform::getIdentity(), b.placeholder.get());
        b.children.push_back(nullptr);
    }
    b.massDirty = true;
    // Skipped for a body that is out of the world, so removeBody does not work out the mass afresh
    // for each collider it takes off.
    if (b.body && b.body->isInWorld()) updateMass(b);
}

void PhysicsWorld::addWheel(WheelCollider& w) {
    if (w.wheel_) return;
    auto rec = std::make_unique<WheelRecord>();
    rec->owner = &w;
    rec->ref.reset(&w);
    w.wheel_ = rec.get();
    WheelRecord& r = *rec;
    wheels_.push_back(std::move(rec));
    attachWheel(r);
}

void PhysicsWorld::removeWheel(WheelCollider& w) {
    WheelRecord* r = w.wheel_;
    if (!r) return;
    if (BodyRecord* b = r->body) {
        b->wheels.erase(std::remove(b->wheels.begin(), b->wheels.end(), r), b->wheels.end());
        // Without wheels there is no vehicle to apply gravity, so the settings are marked and the
        // next step gives the body Bullet's gravity back.
        if (b->wheels.empty()) b->vehicle.reset();
        bodySettingsChanged(*b);
    }
    w.wheel_ = nullptr;
    wheels_.erase(std::remove_if(wheels_.begin(), wheels_.end(), [&](auto& p) { return p.get() == r; }), wheels_.end());
}

// Ties a wheel to the nearest body above it, leaving its former body first. The vehicle comes with
// a body's first wheel and goes with its last. Without a body the wheel waits: addBody and
// removeBody try again.
void PhysicsWorld::attachWheel(WheelRecord& w) {
    BodyRecord* b = bodyFor(*w.owner);
    if (w.body == b) return;
    if (w.body) {
        auto& v = w.body->wheels;
        v.erase(std::remove(v.begin(), v.end(), &w), v.end());
        if (v.empty()) w.body->vehicle.reset();
    }
    w.body = b;
    if (!b) return;
    b->wheels.push_back(&w);
    if (!b->vehicle) b->vehicle = std::make_unique<VehicleAction>(*this, *b);
    w.wheel.state = wheels::WheelState{};
    // The suspension starts at its target: a target position of 0.5 with a suspension distance of
    // 0.3 gives a travel of 0.15. The previous travel is set to the same value, so no sudden
    // movement shows up.
    w.wheel.state.travel = std::clamp(w.owner->suspensionSpring.targetPosition, 0.0f, 1.0f) * w.owner->suspensionDistance;
    w.prevTravel = w.wheel.state.travel;
    bodySettingsChanged(*b);
}

// No step length is negative, so -1 makes the comparison in applySettings fail and the next call
// applies everything.
void PhysicsWorld::bodySettingsChanged(BodyRecord& b) { b.appliedDt = -1; }

void PhysicsWorld::massChanged(BodyRecord& b) {
    b.massDirty = true;
    updateMass(b);
}

void PhysicsWorld::applySettings(BodyRecord& b, float dt) {
    const Rigidbody::Settings& s = b.owner->settings();
    btRigidBody& body = *b.body;
    // This test watches the step length and the two drags alone. A change to any other setting is
    // applied only if bodySettingsChanged has been called for it.
    if (b.appliedDt == dt && b.appliedDrag == s.drag && b.appliedAngularDrag == s.angularDrag) return;
    b.appliedDt = dt;
    b.appliedDrag = s.drag;
    b.appliedAngularDrag = s.angularDrag;
    body.setDamping(dragToDamping(s.drag, dt), dragToDamping(s.angularDrag, dt));
    int flags = body.getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT;
    if (s.isKinematic) flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    body.setCollisionFlags(flags);
    // A kinematic body never falls asleep. Back to dynamic, the state has to be forced, because
    // Bullet's normal setter refuses to leave DISABLE_DEACTIVATION.
    if (s.isKinematic) body.setActivationState(DISABLE_DEACTIVATION);
    else if (body.getActivationState() == DISABLE_DEACTIVATION) body.forceActivationState(ACTIVE_TAG);
    // Wheeled bodies get their gravity from the wheel solve, so a held car sees it in the same
    // solve that holds it.
    const bool ownGravity = b.vehicle != nullptr;
    // The flag keeps Bullet from writing the world's gravity into the body, for instance when the
    // world's gravity changes.
    body.setFlags(ownGravity ? (body.getFlags() | BT_DISABLE_WORLD_GRAVITY) : (body.getFlags() & ~BT_DISABLE_WORLD_GRAVITY));
    body.setGravity(s.useGravity && !ownGravity ? world_->getGravity() : btVector3(0, 0, 0));
    const int c = s.constraints;
    using namespace rigidbodyConstraints;
    // A factor of 0 on an axis cancels the effect of impulses along or about it, which is how a
    // frozen axis is held.
    body.setLinearFactor(btVector3((c & FreezePositionX) ? 0 : 1, (c & FreezePositionY) ? 0 : 1, (c & FreezePositionZ) ? 0 : 1));
    body.setAngularFactor(btVector3((c & FreezeRotationX) ? 0 : 1, (c & FreezeRotationY) ? 0 : 1, (c & FreezeRotationZ) ? 0 : 1));
    body.setSleepingThresholds(s.sleepThreshold, s.sleepThreshold);
    body.setRestitution(body.getRestitution());
}

// ---------------------------------------------------------------------------------------------
// [Step]
// ---------------------------------------------------------------------------------------------

void PhysicsWorld::preTickThunk(btDynamicsWorld* world, btScalar h) { static_cast<PhysicsWorld*>(world->getWorldUserInfo())->preTick(h); }

// Runs before each substep. Forces become impulses for that substep's length: a force of 100 over
// four substeps of 0.005 gives 0.5 each time, together the 2 that one step of 0.02 would give.
// They are cleared in fixedStep, after the last substep.
void PhysicsWorld::preTick(float h) {
    for (auto& bp : bodies_) {
        BodyRecord& b = *bp;
        if (!b.dynamic()) continue;
        btRigidBody& body = *b.body;
        if (b.force != Vec3(0) || b.torque != Vec3(0)) {
            body.activate();
            body.applyCentralImpulse(toBt(b.force * h));
            body.applyTorqueImpulse(toBt(b.torque * h));
        }
        const float maxW = b.owner->settings().maxAngularVelocity;
        const btVector3 w = body.getAngularVelocity();
        // Scales the spin down and keeps its axis: with a limit of 7, a spin of 14 is halved. A
        // limit of zero or less switches this off.
        if (maxW > 0 && w.length2() > maxW * maxW) body.setAngularVelocity(w * (maxW / w.length()));
    }
    // A second loop, so the wheels of each vehicle work with velocities that already include the
    // forces on all bodies.
    for (auto& bp : bodies_)
        if (bp->vehicle && bp->dynamic() && bp->body->isInWorld()) bp->vehicle->updateAction(world_.get(), h);
}

void PhysicsWorld::fixedStep(float dt) {
    stepping_ = true;
    stepDt_ = dt;
    lastStepTime_ = engine_.time().time();
    // The order matters. New shapes must exist before transforms are pushed onto them, and joints
    // come after both, because their pivots depend on the centres of mass. A scale change found
    // while pushing is rebuilt in the next step.
    rebuildDirty();
    pushTransforms(dt);
    placeJoints();
    // The whole world takes as many substeps as the most demanding vehicle asks for, so all bodies
    // stay in step with each other.
    int substeps = 1;
    for (auto& b : bodies_)
        if (b->vehicle && b->dynamic() && b->body->isInWorld()) substeps = std::max(substeps, b->vehicle->prepareStep(dt));
    // Taken after the poses are pushed and before the solver runs, so collision messages can
    // report the speed of approach and not what is left of it after the impact.
    snapshotVelocities();
    for (auto& w : wheels_) {
        w->prevTravel = w->wheel.state.travel;
        w->prevSpin = w->wheel.state.spinAngle;
    }
    for (auto& b : bodies_)
        if (b->vehicle && !b->dynamic()) b->vehicle->roll(dt);
    lastSubsteps_ = substeps;
    const float h = dt / static_cast<float>(substeps);
    // With a maximum of 0 substeps Bullet makes one step of exactly h and keeps no remainder of
    // time. A step of 0.02 in four substeps is four calls with 0.005.
    for (int i = 0; i < substeps; ++i) world_->stepSimulation(h, 0, h);
    for (auto& b : bodies_) b->force = b->torque = Vec3(0);
    pullTransforms();
    stepping_ = false;
    // Comes last, when the transforms are written back and stepping_ is off, as handlers run game
    // code that may move, add or remove things.
    detectContacts();
}

void PhysicsWorld::rebuildDirty() {
    // Only a scale change marks a collider for a rebuild; a mesh collider also rebuilds when its
    // mesh changes. Without either, the few mesh colliders are all there is to look at.
    if (!anyDirty_) {
        for (size_t i = 0; i < meshRecords_.size(); ++i) {
            ColliderRecord& r = *meshRecords_[i];
            const auto* m = static_cast<const MeshCollider*>(r.owner);
            // The revision noted by buildShape tells whether the mesh changed since. Rebuilding
            // does not alter the list being walked, as detaching and attaching leave meshRecords_
            // alone.
            if (!m->sharedMesh() || m->sharedMesh()->revision == m->builtRevision()) continue;
            detachCollider(r);
            attachCollider(r);
        }
        return;
    }
    anyDirty_ = false;
    for (auto& cp : colliders_) {
        ColliderRecord& r = *cp;
        bool rebuild = r.dirty;
        if (r.kind == ColliderKind::Mesh) {
            const auto* m = static_cast<const MeshCollider*>(r.owner);
            rebuild = rebuild || (m->sharedMesh() && m->sharedMesh()->revision != m->builtRevision());
        }
        if (!rebuild) continue;
        // A new shape means a new collision object or compound child.
        detachCollider(r);
        attachCollider(r);
    }
}

void PhysicsWorld::snapshotVelocities() {
    for (auto& b : bodies_) {
        b->preV = toGlm(b->body->getLinearVelocity());
        b->preW = toGlm(b->body->getAngularVelocity());
        b->preCom = toGlm(b->body->getCenterOfMassPosition());
    }
}

void PhysicsWorld::pushTransforms(float dt) {
    for (auto& bp : bodies_) {
        BodyRecord& b = *bp;
        applySettings(b, dt);
        const Transform& t = b.owner->transform();
        const Pose now{t.position(), t.rotation()};
        btRigidBody& body = *b.body;
        // The synced pose is the one on which scene and simulation last agreed, so a difference
        // means that something other than physics moved the object.
        if (!(now == b.synced)) {
            const Vec3 com = toGlm(body.getCenterOfMassPosition());
            const btTransform target = toBt(now.p + now.q * b.com, now.q);
            if (!b.dynamic()) {
                // A kinematic body sweeps to its new pose and pushes what it meets on the way.
                const Vec3 v = (now.p + now.q * b.com - com) / dt;
                Quat dq = now.q * glm::inverse(toGlm(body.getOrientation()));
                // A quaternion and its negative are the same rotation. Choosing the one with
                // positive w gives the short way round: 10 degrees one way, not 350 the other.
                if (dq.w < 0) dq = -dq;
                // The clamp catches a w that rounding has pushed just above 1, for which acos
                // gives no number. The axis of a tiny rotation is left at zero, since normalising
                // it would divide by almost nothing.
                const float angle = 2 * std::acos(std::clamp(dq.w, -1.0f, 1.0f));
                const Vec3 axis = glm::length(Vec3(dq.x, dq.y, dq.z)) > 1e-6f ? glm::normalize(Vec3(dq.x, dq.y, dq.z)) : Vec3(0);
                b.kinematicV = v;
                b.kinematicW = axis * (angle / dt);
                body.setLinearVelocity(toBt(b.kinematicV));
                body.setAngularVelocity(toBt(b.kinematicW));
                body.setWorldTransform(target);
                body.setInterpolationWorldTransform(target);
            } else {
                // A dynamic body is simply put in its new place and keeps its velocity. Both
                // interpolation poses are set as well, so it does not appear to glide there.
                body.setWorldTransform(target);
                body.setInterpolationWorldTransform(target);
                body.activate(true);
                b.prev = b.cur = now;
            }
            b.synced = now;
            if (body.isInWorld()) world_->updateSingleAabb(&body);
        } else if (!b.dynamic()) {
            // The object did not move in this step, so the velocity from its last move must not
            // linger.
            b.kinematicV = b.kinematicW = Vec3(0);
            body.setLinearVelocity(btVector3(0, 0, 0));
            body.setAngularVelocity(btVector3(0, 0, 0));
        }
        for (ColliderRecord* c : b.children) {
            if (!c) continue;
            Vec3 scale;
            const Pose rel = relativePose(b, c->owner->transform(), scale);
            // An exact comparison works here because relativePose gives identical numbers for a
            // collider that did not move relative to its body.
            if (!c->placed || !(rel == c->applied)) {
                placeChild(b, *c, true);
                if (body.isInWorld()) world_->updateSingleAabb(&body);
            }
            if (scale != c->appliedScale) c->dirty = anyDirty_ = true; // rebuilt next step
        }
    }
    // Static colliders and trigger volumes: most never move. Their transforms and those above are
    // watched, so only the ones under a transform that moved are looked at; a change to the
    // scene's structure, or to the set of colliders, looks at them all again.
    Scene& scene = engine_.scene();
    // Fetched ahead of the branch, so the list is asked for in each step, also when the full pass
    // below looks at all colliders anyway.
    std::vector<Transform*> moved = scene.takeMovedTransforms();
    if (staticsDirty_ || scene.version() != staticsVersion_) {
        staticsDirty_ = false;
        staticsVersion_ = scene.version();
        standing_.clear();
        for (auto& cp : colliders_) {
            ColliderRecord& r = *cp;
            if (!r.object) continue;
            // A collider is listed under its own transform and under each ancestor, as moving any
            // of them moves it too.
            for (Transform* t = &r.owner->transform(); t; t = t->parent()) {
                t->watch();
                standing_[t].push_back(&r);
            }
            placeStatic(r);
        }
        return;
    }
    for (Transform* t : moved) {
        auto it = standing_.find(t);
        if (it == standing_.end()) continue;
        // A collider may come up several times when more than one of its ancestors moved; the
        // revision test in placeStatic makes the repeats cheap.
        for (ColliderRecord* r : it->second) placeStatic(*r);
    }
}

void PhysicsWorld::placeStatic(ColliderRecord& r) {
    if (!r.object) return;
    const Transform& t = r.owner->transform();
    // An unchanged revision skips computing the pose, and a root's local pose is its world pose.
    const uint64_t revision = t.revision();
    if (r.placed && revision == r.appliedRevision) return;
    r.appliedRevision = revision;
    const bool root = t.parent() == nullptr;
    const Pose now = root ? Pose{t.localPosition(), t.localRotation()} : Pose{t.position(), t.rotation()};
    if (!r.placed || !(now == r.applied)) {
        placeObject(r);
        // The world's regular box refresh passes over fixed objects, so a moved one would be
        // missed by the broadphase without this.
        world_->updateSingleAabb(r.object.get());
    }
    if ((root ? t.localScale() : t.lossyScale()) != r.appliedScale) r.dirty = anyDirty_ = true;
}

void PhysicsWorld::writePose(BodyRecord& b, const Pose& pose) {
    Transform& t = b.owner->transform();
    t.setPosition(pose.p);
    t.setRotation(pose.q);
}

void PhysicsWorld::pullTransforms() {
    for (auto& bp : bodies_) {
        BodyRecord& b = *bp;
        if (!b.dynamic()) {
            // Physics does not move a kinematic body. Equal poses make afterFixedSteps leave it
            // alone.
            b.prev = b.cur = b.synced;
            continue;
        }
        const btTransform& x = b.body->getWorldTransform();
        const Quat q = toGlm(x.getRotation());
        // Bullet's origin is the centre of mass; taking off the rotated offset gives the object's
        // own position, the reverse of the sum in pushTransforms.
        const Pose pose{toGlm(x.getOrigin()) - q * b.com, q};
        b.prev = b.cur;
        b.cur = pose;
        // A sleeping body that did not move writes nothing, so its transform is not touched in
        // each step. The previous pose is updated before this test, so it catches up once the body
        // rests.
        if (!b.body->isActive() && pose == b.prev) continue;
        writePose(b, pose);
        const Transform& t = b.owner->transform();
        // Read back and not copied from the pose: going through a parent transform can round the
        // numbers, and the exact comparison in pushTransforms would then take that for a move by
        // game code.
        b.synced = Pose{t.position(), t.rotation()};
    }
}

void PhysicsWorld::afterFixedSteps() {
    // How far the present time lies beyond the last step, as a fraction of a step: 0.005 after a
    // step of 0.02 gives 0.25. Before the first step it is 1.
    alpha_ = stepDt_ > 0 ? std::clamp((engine_.time().time() - lastStepTime_) / stepDt_, 0.0f, 1.0f) : 1;
    for (auto& bp : bodies_) {
        BodyRecord& b = *bp;
        if (b.owner->interpolation() != RigidbodyInterpolation::Interpolate || !b.dynamic() || b.prev == b.cur) continue;
        const Transform& t = b.owner->transform();
        // Game code moved it since we last wrote it (a frame without a step): the next step takes
        // it there; showing an old pose now would undo that.
        if (!(Pose{t.position(), t.rotation()} == (b.showing ? b.shown : b.synced))) {
            b.showing = false;
            continue;
        }
        // Blends from the previous pose to the current one, so the picture runs up to a step
        // behind the simulation but needs no guess about the future.
        const Pose shown{glm::mix(b.prev.p, b.cur.p, alpha_), glm::slerp(b.prev.q, b.cur.q, alpha_)};
        writePose(b, shown);
        // Again the pose as the transform returns it, since beginFrame compares exactly to find
        // out whether game code has moved the object.
        b.shown = Pose{t.position(), t.rotation()};
        b.showing = true;
    }
}

// Undoes what afterFixedSteps wrote for display. An object that no longer has the shown pose was
// moved by game code and is left there; it differs from the synced pose, so the next push carries
// it into the simulation.
void PhysicsWorld::beginFrame() {
    // Game code between steps sees the simulation's poses, unless it moved the object itself.
    for (auto& bp : bodies_) {
        BodyRecord& b = *bp;
        if (!b.showing) continue;
        b.showing = false;
        const Transform& t = b.owner->transform();
        if (!(Pose{t.position(), t.rotation()} == b.shown)) continue;
        writePose(b, b.cur);
        b.synced = Pose{t.position(), t.rotation()};
    }
}

void PhysicsWorld::sceneWillLoad() {
    // Objects of the old scene leave through their disable hooks; nothing carried over is touching.
}

// ---------------------------------------------------------------------------------------------
// [Contacts] touching pairs to trigger and collision messages
// ---------------------------------------------------------------------------------------------

void PhysicsWorld::detectContacts() {
    buckets_.clear();
    // Ordered by the pair's ids, so pairs reach the tracker in an order that does not depend on
    // how Bullet happens to store its manifolds.
    std::map<uint64_t, size_t> index;
    const int n = dispatcher_->getNumManifolds();
    for (int i = 0; i < n; ++i) {
        btPersistentManifold* m = dispatcher_->getManifoldByIndexInternal(i);
        const int np = m->getNumContacts();
        if (np == 0) continue;
        for (int j = 0; j < np; ++j) {
            const btManifoldPoint& pt = m->getContactPoint(j);
            ColliderRecord* c0 = colliderOf(m->getBody0(), pt.m_index0);
            ColliderRecord* c1 = colliderOf(m->getBody1(), pt.m_index1);
            if (!c0 || !c1 || c0 == c1) continue;
            const bool trigger = c0->trigger || c1->trigger;
            // Bullet keeps contact points for pairs that are close but not touching. A trigger
            // counts from actual contact, while solids may be up to 0.005 apart, so that a body
            // resting with a tiny gap still counts as touching.
            if (pt.getDistance() > (trigger ? 0.0f : 0.005f)) continue;
            // The collider with the lower id becomes a, so a pair has one key whichever way round
            // Bullet reports it. Ids 3 and 7 give 3 in the upper 32 bits and 7 in the lower.
            const bool swap = c1->id < c0->id;
            ColliderRecord* a = swap ? c1 : c0;
            ColliderRecord* b = swap ? c0 : c1;
            const uint64_t key = (static_cast<uint64_t>(a->id) << 32) | b->id;
            // A pair may have several contact points, also in different manifolds; they all go
            // into one bucket.
            auto it = index.find(key);
            if (it == index.end()) {
                it = index.emplace(key, buckets_.size()).first;
                buckets_.push_back(ContactBucket{a, b, {}});
            }
            ContactBucket::Point p;
            // Bullet's normal points from body 1 to body 0; ours points towards `a`.
            p.onA = toGlm(swap ? pt.getPositionWorldOnB() : pt.getPositionWorldOnA());
            p.onB = toGlm(swap ? pt.getPositionWorldOnA() : pt.getPositionWorldOnB());
            p.normalOnB = toGlm(swap ? -pt.m_normalWorldOnB : pt.m_normalWorldOnB);
            p.distance = pt.getDistance();
            buckets_[it->second].points.push_back(p);
        }
    }
    for (const auto& [key, i] : index) {
        const ContactBucket& bk = buckets_[i];
        const bool trigger = bk.a->trigger || bk.b->trigger;
        if (trigger) {
            if (!bk.a->body && !bk.b->body) continue;
            tracker_.touch(bk.a->id, bk.b->id, ContactTracker::Kind::Trigger, static_cast<int>(i));
        } else {
            // Two solids send messages only if the simulation moves at least one of them. For
            // triggers it is enough that one side belongs to a body, even a kinematic one.
            const bool anyDynamic = (bk.a->body && bk.a->body->dynamic()) || (bk.b->body && bk.b->body->dynamic());
            if (!anyDynamic) continue;
            tracker_.touch(bk.a->id, bk.b->id, ContactTracker::Kind::Collision, static_cast<int>(i));
        }
    }
    // The tracker turns this step's touches into enter and exit events. An event's data is an
    // index into buckets_, so the events must be dispatched before the next step clears that list.
    dispatch(tracker_.endStep());
}

namespace {
// The components a message about `c` goes to: those on its object and on its body's object.
std::vector<Ref<Component>> receivers(const ColliderRecord& c, unsigned hook) {
    // Weak references, because a handler may destroy components further down the list; those then
    // read as null.
    std::vector<Ref<Component>> out;
    auto add = [&](GameObject& o) {
        if (!o.activeInHierarchy()) return;
        for (auto& comp : o.components())
            if (comp->type().hooks() & hook) out.emplace_back(comp.get());
    };
    GameObject& own = c.owner->gameObject();
    add(own);
    // The body's object is added only when it is a different one, so a collider sitting next to
    // its Rigidbody does not get the message twice.
    if (c.body && c.body->owner && &c.body->owner->gameObject() != &own) add(c.body->owner->gameObject());
    return out;
}
} // namespace

void PhysicsWorld::deliverTrigger(ColliderRecord& self, ColliderRecord& other, bool enter) {
    // Copied out of the record, as a handler may remove the other collider and its record with it.
    // Both the other collider and the receiver are checked again before each call.
    Ref<Collider> otherRef = other.ref;
    for (Ref<Component>& r : receivers(self, kHookTrigger)) {
        Component* c = r.get();
        Collider* o = otherRef.get();
        if (!o) return;
        if (!c || !c->isActiveAndEnabled()) continue;
        if (enter) c->onTriggerEnter(*o);
        else c->onTriggerExit(*o);
    }
}

void PhysicsWorld::deliverCollision(ColliderRecord& self, ColliderRecord& other, const ContactBucket& bk, bool selfIsA) {
    Collision col;
    col.collider = other.owner;
    col.rigidbody = other.body ? other.body->owner : nullptr;
    col.gameObject = &other.owner->gameObject();
    col.transform = &other.owner->transform();
    Vec3 centroid(0);
    for (const auto& p : bk.points) {
        ContactPoint cp;
        cp.point = (p.onA + p.onB) * 0.5f;
        // The stored normal points towards a, so each side receives the one that points towards
        // itself.
        cp.normal = selfIsA ? p.normalOnB : -p.normalOnB;
        cp.thisCollider = self.owner;
        cp.otherCollider = other.owner;
        cp.separation = p.distance;
        col.contacts.push_back(cp);
        centroid += cp.point;
    }
    if (!bk.points.empty()) centroid /= static_cast<float>(bk.points.size());
    // Velocity of the body's material at the middle of the contact points, from the values saved
    // before the step: the linear part plus what the spin adds at that distance from the centre of
    // mass. Something without a body stands still.
    auto preVelocity = [&](const ColliderRecord& r) {
        if (!r.body) return Vec3(0);
        return r.body->preV + glm::cross(r.body->preW, centroid - r.body->preCom);
    };
    // How the other side moves as seen from the receiver: a car driving at 10 into a wall is told
    // -10 along its direction of travel.
    col.relativeVelocity = preVelocity(other) - preVelocity(self);
    Ref<Collider> otherRef = other.ref;
    for (Ref<Component>& r : receivers(self, kHookCollision)) {
        Component* c = r.get();
        if (!otherRef) return;
        if (!c || !c->isActiveAndEnabled()) continue;
        c->onCollisionEnter(col);
    }
}

void PhysicsWorld::dispatch(const std::vector<ContactTracker::Event>& events) {
    for (const auto& e : events) {
        // Looked up by id for each event, because a handler called for an earlier one may have
        // removed a collider.
        ColliderRecord* a = colliderById(e.a);
        ColliderRecord* b = colliderById(e.b);
        if (!a || !b) continue;
        switch (e.type) {
        case ContactTracker::EventType::TriggerEnter:
            // An earlier handler in this loop may already have ended the pair. The mark on the
            // next line is set before the calls, so a handler that removes one of the colliders
            // finds the pair marked.
            if (!tracker_.isActive(e.a, e.b)) break;
            tracker_.markDelivered(e.a, e.b);
            deliverTrigger(*a, *b, true);
            // The first call may have removed either collider, so both are looked up again before
            // the other side is told.
            if ((a = colliderById(e.a)) && (b = colliderById(e.b))) deliverTrigger(*b, *a, true);
            break;
        case ContactTracker::EventType::TriggerExit:
            deliverTrigger(*a, *b, false);
            if ((a = colliderById(e.a)) && (b = colliderById(e.b))) deliverTrigger(*b, *a, false);
            break;
        case ContactTracker::EventType::CollisionEnter: {
            if (!tracker_.isActive(e.a, e.b) || e.data < 0) break;
            // A copy, so the contact points stay as they are whatever the handlers do to the list.
            const ContactBucket bk = buckets_[static_cast<size_t>(e.data)];
            deliverCollision(*a, *b, bk, true);
            if ((a = colliderById(e.a)) && (b = colliderById(e.b))) deliverCollision(*b, *a, bk, false);
            break;
        }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// [Queries]
// ---------------------------------------------------------------------------------------------

namespace {

// The common test of all queries. Null, as for a body's placeholder, is refused; the mask has one
// bit per layer and is compared with the layer of the collider's own object, also for colliders on
// a body.
bool acceptCollider(const ColliderRecord* c, uint32_t mask, QueryTriggers triggers) {
    if (!c) return false;
    if (c->trigger && triggers == QueryTriggers::Ignore) return false;
    return (layerBit(c->owner->gameObject().layer()) & mask) != 0;
}

struct RayCallback final : btCollisionWorld::ClosestRayResultCallback {
    RayCallback(const PhysicsWorld& w, const btVector3& from, const btVector3& to, uint32_t mask, QueryTriggers t)
        : ClosestRayResultCallback(from, to), world(w), layerMask(mask), triggers(t) {
        // Selects Bullet's GJK cast for rays against convex shapes.
        m_flags |= btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
    }
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        auto* co = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        auto* info = static_cast<const ObjectInfo*>(co->getUserPointer());
        if (!info) return false;
        if (info->collider) return acceptCollider(info->collider, layerMask, triggers);
        return info->body != nullptr; // children are tested one by one below
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
        // For a compound Bullet passes the child's index in the field named for triangles. Without
        // shape information the index is -1, which colliderOf does not need for objects with a
        // collider of their own.
        const int child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        ColliderRecord* c = world.colliderOf(r.m_collisionObject, child);
        // Returning the present fraction leaves the search as it was, so the ray goes on through a
        // collider that the query does not want.
        if (!acceptCollider(c, layerMask, triggers)) return m_closestHitFraction;
        hitCollider = c;
        return ClosestRayResultCallback::addSingleResult(r, normalInWorldSpace);
    }
    const PhysicsWorld& world;
    uint32_t layerMask;
    QueryTriggers triggers;
    ColliderRecord* hitCollider = nullptr;
};

struct SweepCallback final : btCollisionWorld::ClosestConvexResultCallback {
    SweepCallback(const PhysicsWorld& w, const btVector3& from, const btVector3& to, float r, uint32_t mask, QueryTriggers t)
        : ClosestConvexResultCallback(from, to), world(w), radius(r), layerMask(mask), triggers(t) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        auto* co = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        auto* info = static_cast<const ObjectInfo*>(co->getUserPointer());
        if (!info) return false;
        if (info->collider) return acceptCollider(info->collider, layerMask, triggers) && mayTouch(*co);
        if (!info->body) return false;
        // A body none of whose colliders the query takes can give no hit: its sweep (often from
        // inside it, as the camera's from its own car) is not worked out at all.
        for (const ColliderRecord* c : info->body->children)
            if (acceptCollider(c, layerMask, triggers)) return mayTouch(*co);
        return false;
    }
    // Whether the swept sphere comes near enough to the object's bounds to touch it (the broadphase
    // tests boxes around the whole sweep, which take in much that the sphere passes far from).
    bool mayTouch(const btCollisionObject& co) const {
        // A margin on top of the exact distance, so that rounding and shape margins do not make
        // the quick test drop a real hit.
        constexpr btScalar kSlack = 0.05f;
        const btCollisionShape* shape = co.getCollisionShape();
        if (shape->getShapeType() == TERRAIN_SHAPE_PROXYTYPE) {
            const auto& terrain = static_cast<const TerrainShape&>(*shape);
            const btTransform toLocal = co.getWorldTransform().inverse();
            // The sweep is taken into the terrain's own space, where its grid lies along the axes.
            return terrain.mayReach(toLocal * m_convexFromWorld, toLocal * m_convexToWorld, radius + kSlack);
        }
        // Shapes made of many parts are not judged by one sphere and go on to the full test.
        if (shape->isConcave() || shape->isCompound()) return true;
        btVector3 centre;
        btScalar bound;
        shape->getBoundingSphere(centre, bound);
        const btVector3 c = co.getWorldTransform() * centre, d = m_convexToWorld - m_convexFromWorld;
        const btScalar len2 = d.length2();
        // The place on the path closest to the shape's centre, limited to its two ends. On a path
        // from x = 0 to x = 10, a centre at 4 gives 0.4 and one at 15 gives 1. A sweep of no
        // length uses its start.
        const btScalar t = len2 > 0 ? std::clamp((c - m_convexFromWorld).dot(d) / len2, btScalar(0), btScalar(1)) : btScalar(0);
        const btScalar reach = bound + radius + kSlack;
        // Compares squares, which spares a square root for each object the broadphase offers.
        return (m_convexFromWorld + d * t - c).length2() <= reach * reach;
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
        const int child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        ColliderRecord* c = world.colliderOf(r.m_hitCollisionObject, child);
        if (!acceptCollider(c, layerMask, triggers)) return m_closestHitFraction;
        hitCollider = c;
        return ClosestConvexResultCallback::addSingleResult(r, normalInWorldSpace);
    }
    const PhysicsWorld& world;
    float radius;
    uint32_t layerMask;
    QueryTriggers triggers;
    ColliderRecord* hitCollider = nullptr;
};

} // namespace

bool PhysicsWorld::raycast(Vec3 origin, Vec3 direction, RaycastHit& hit, float maxDistance, uint32_t mask, QueryTriggers triggers) {
    const float len = glm::length(direction);
    // Written as a negated comparison so that a distance that is not a number is refused as well.
    // On each failing path the caller's hit is left unchanged.
    if (len <= 0 || !(maxDistance > 0)) return false;
    const Vec3 dir = direction / len;
    // Bullet needs a finite end point, so an unlimited ray is cut at 100000. With the direction
    // normalised, the hit fraction times this length is the distance: 0.25 of 40 is 10.
    const float dist = std::isfinite(maxDistance) ? maxDistance : 1e5f;
    const btVector3 from = toBt(origin), to = toBt(origin + dir * dist);
    RayCallback cb(*this, from, to, mask, triggers);
    world_->rayTest(from, to, cb);
    if (!cb.hasHit() || !cb.hitCollider) return false;
    hit.point = toGlm(cb.m_hitPointWorld);
    hit.normal = glm::normalize(toGlm(cb.m_hitNormalWorld));
    hit.distance = cb.m_closestHitFraction * dist;
    hit.collider = cb.hitCollider->owner;
    return true;
}

bool PhysicsWorld::sphereCast(Vec3 origin, float radius, Vec3 direction, RaycastHit& hit, float maxDistance, uint32_t mask, QueryTriggers triggers) {
    const float len = glm::length(direction);
    if (len <= 0 || !(maxDistance > 0) || radius <= 0) return false;
    const Vec3 dir = direction / len;
    const float dist = std::isfinite(maxDistance) ? maxDistance : 1e5f;
    btSphereShape sphere(radius);
    const btTransform from = toBt(origin, Quat(1, 0, 0, 0)), to = toBt(origin + dir * dist, Quat(1, 0, 0, 0));
    SweepCallback cb(*this, from.getOrigin(), to.getOrigin(), radius, mask, triggers);
    world_->convexSweepTest(&sphere, from, to, cb);
    if (!cb.hasHit() || !cb.hitCollider) return false;
    hit.point = toGlm(cb.m_hitPointWorld);
    hit.normal = glm::normalize(toGlm(cb.m_hitNormalWorld));
    // The distance the sphere's centre has travelled when it touches, not the distance from the
    // origin to the contact point.
    hit.distance = cb.m_closestHitFraction * dist;
    hit.collider = cb.hitCollider->owner;
    return true;
}

std::vector<Collider*> PhysicsWorld::overlapSphere(Vec3 center, float radius, uint32_t mask, QueryTriggers triggers) {
    struct Collect final : btCollisionWorld::ContactResultCallback {
        const PhysicsWorld* world;
        uint32_t mask;
        QueryTriggers triggers;
        // Keyed by id, so a collider touched at several points is listed once and the result comes
        // in order of id.
        std::map<uint32_t, Collider*> found;
        bool needsCollision(btBroadphaseProxy* proxy) const override {
            auto* co = static_cast<const btCollisionObject*>(proxy->m_clientObject);
            // Layers and triggers cannot be judged here, as a body may hold several colliders;
            // each contact is tested on its own below.
            return co->getUserPointer() != nullptr;
        }
        btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int i0, const btCollisionObjectWrapper* w1, int,
                                 int i1) override {
            // Bullet also reports points that are near but still apart; those are not overlaps.
            if (cp.getDistance() > 0) return 0;
            // One side is the probe sphere (no user pointer), the other a world object.
            const bool first = w0->getCollisionObject()->getUserPointer() != nullptr;
            const btCollisionObject* o = first ? w0->getCollisionObject() : w1->getCollisionObject();
            ColliderRecord* c = world->colliderOf(o, first ? i0 : i1);
            if (acceptCollider(c, mask, triggers)) found[c->id] = c->owner;
            return 0;
        }
    } cb;
    cb.world = this;
    cb.mask = mask;
    cb.triggers = triggers;
    btSphereShape sphere(std::max(radius, 0.001f));
    // The probe is never added to the world. Having no user pointer is what tells it apart from
    // the world's objects in the callback, and a very small or negative radius is raised to 0.001
    // first.
    btCollisionObject probe;
    probe.setCollisionShape(&sphere);
    probe.setWorldTransform(toBt(center, Quat(1, 0, 0, 0)));
    world_->contactTest(&probe, cb);
    std::vector<Collider*> out;
    for (auto& [id, c] : cb.found) out.push_back(c);
    return out;
}

} // namespace rb
