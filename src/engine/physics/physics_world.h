// The physics world: a Bullet dynamics world as an engine system. Components hold records; the world
// owns every Bullet object, pushes moved transforms before each step, pulls poses after it, runs the
// wheels of each body, and turns touching pairs into trigger and collision messages.
#pragma once

#include "engine/core/system.h"
#include "engine/physics/contact_tracker.h"
#include "engine/physics/wheel_model.h"
#include "platform/physics.h"

#include <BulletCollision/CollisionShapes/btTriangleInfoMap.h>
#include <btBulletDynamicsCommon.h>

#include <array>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace rb {

class EngineCore;
class VehicleAction;
struct ColliderRecord;
struct BodyRecord;
struct WheelRecord;

// What a Bullet collision object's user pointer leads to.
struct ObjectInfo {
    BodyRecord* body = nullptr;         // a rigid body's compound object
    ColliderRecord* collider = nullptr; // a static collider or a trigger volume
};

// A pose of an object: world position and rotation (scale stays in the shapes).
struct Pose {
    Vec3 p{0};
    Quat q{1, 0, 0, 0};
    bool operator==(const Pose& o) const { return p == o.p && q == o.q; }
};

struct ColliderRecord {
    Collider* owner = nullptr;
    Ref<Collider> ref;
    uint32_t id = 0;
    ColliderKind kind = ColliderKind::Box;
    BodyRecord* body = nullptr; // compound child of this body; null for static colliders and triggers
    int childIndex = -1;
    // Data a shape reads in place come first, so the shape goes before them.
    std::unique_ptr<btStridingMeshInterface> mesh;
    std::unique_ptr<btTriangleInfoMap> edges; // internal-edge data of a static triangle mesh
    std::shared_ptr<const void> keepAlive;    // terrain heights
    std::unique_ptr<btCollisionShape> shape;
    std::unique_ptr<btCollisionObject> object; // static colliders and triggers
    ObjectInfo info;
    bool dirty = true;
    bool trigger = false;
    // The shape's origin and the collider's scale, relative to the collider's object.
    Vec3 shapeOffset{0};
    Vec3 scale{1};
    Vec3 centroid{0}; // volume centre, collider-object space (scaled)
    float volume = 0;
    // Change detection: the pose last applied (world for own objects, body-relative for children).
    Pose applied;
    Vec3 appliedScale{0};
    uint64_t appliedRevision = ~0ull; // the transform's revision when `applied` was taken
    bool placed = false;
};

struct BodyRecord {
    Rigidbody* owner = nullptr;
    Ref<Rigidbody> ref;
    uint32_t id = 0;
    std::unique_ptr<btCompoundShape> compound;
    std::unique_ptr<btCollisionShape> placeholder; // keeps an empty compound's bounds valid
    std::unique_ptr<btRigidBody> body;
    ObjectInfo info;
    std::vector<ColliderRecord*> children; // in compound order (null: the placeholder)
    std::vector<WheelRecord*> wheels;
    std::unique_ptr<VehicleAction> vehicle;
    Vec3 com{0}; // object-local centre of mass in use
    bool massDirty = true;
    // The transform's pose as we last wrote or accepted it; a different pose means game code moved it.
    Pose synced;
    Pose prev, cur; // simulation poses of the last two steps, for interpolation
    Pose shown;     // the interpolated pose written for this frame
    bool showing = false;
    Vec3 force{0}, torque{0};
    Vec3 preV{0}, preW{0}, preCom{0}; // before the step, for relative velocities
    // A kinematic body's motion this step, from the pose game code moved it to (what its velocity
    // reads: Bullet clears its own copy when the step begins).
    Vec3 kinematicV{0}, kinematicW{0};
    float appliedDrag = -1, appliedAngularDrag = -1, appliedDt = -1;
    bool dynamic() const;
};

struct WheelRecord {
    WheelCollider* owner = nullptr;
    Ref<WheelCollider> ref;
    BodyRecord* body = nullptr;
    wheels::Wheel wheel;
    // Mount in the body object's frame, refreshed every step from the transforms.
    Vec3 localTop{0}, localDown{0, -1, 0}, localForward{0, 0, 1}, localUp{0, 1, 0};
    float steer = 0;
    float prevTravel = 0, prevSpin = 0;
};

struct JointRecord {
    BallJoint* owner = nullptr;
    Ref<BallJoint> ref;
    BodyRecord* a = nullptr; // the body the joint's object moves with
    BodyRecord* b = nullptr; // the connected body, null for a world point
    std::unique_ptr<btPoint2PointConstraint> constraint;
    Vec3 anchorA{0}, anchorB{0}; // object spaces of a and b (world space without b)
    bool dirty = true;
    bool toBody = false; // built onto a body: that body gone, the joint waits instead of pinning to the world
};

// The contact points one step found between two colliders (a has the lower id).
struct ContactBucket {
    ColliderRecord* a = nullptr;
    ColliderRecord* b = nullptr;
    struct Point {
        Vec3 onA{0}, onB{0}, normalOnB{0};
        float distance = 0;
    };
    std::vector<Point> points;
};

class PhysicsWorld final : public Physics, public System {
public:
    explicit PhysicsWorld(EngineCore& engine);
    ~PhysicsWorld() override;

    // -- Physics --
    Vec3 gravity() const override;
    void setGravity(Vec3 g) override;
    // (The defaults repeat the interface's, so calls through the world read the same.)
    using Physics::linecast;
    using Physics::raycast;
    bool raycast(Vec3 origin, Vec3 direction, RaycastHit& hit, float maxDistance = kInfinity, uint32_t layerMask = kDefaultRaycastLayers,
                 QueryTriggers triggers = QueryTriggers::Ignore) override;
    bool sphereCast(Vec3 origin, float radius, Vec3 direction, RaycastHit& hit, float maxDistance = kInfinity,
                    uint32_t layerMask = kDefaultRaycastLayers, QueryTriggers triggers = QueryTriggers::Ignore) override;
    std::vector<Collider*> overlapSphere(Vec3 center, float radius, uint32_t layerMask = kAllLayers,
                                         QueryTriggers triggers = QueryTriggers::Ignore) override;
    void ignoreLayerCollision(int a, int b, bool ignore = true) override;
    bool getIgnoreLayerCollision(int a, int b) const override;

    // -- System --
    void beginFrame() override;
    void fixedStep(float dt) override;
    void afterFixedSteps() override;
    void sceneWillLoad() override;

    // -- components --
    void addBody(Rigidbody& rb);
    void removeBody(Rigidbody& rb);
    void addCollider(Collider& c);
    void removeCollider(Collider& c);
    void colliderChanged(Collider& c);
    void addWheel(WheelCollider& w);
    void removeWheel(WheelCollider& w);
    void addJoint(BallJoint& j);
    void removeJoint(BallJoint& j);
    void bodySettingsChanged(BodyRecord& b);
    void massChanged(BodyRecord& b);
    void collisionsChanged(BodyRecord& b);

    // -- tuning and inspection --
    // Rays per wheel (1, 3 or 5): more follow bumps and kerbs more closely.
    void setWheelRays(int n) { wheelRays_ = n; }
    int wheelRays() const { return wheelRays_; }
    wheels::SolverSettings& wheelSolver() { return solver_; }
    // How far the shown poses are between the last two steps (0..1).
    float interpolationAlpha() const { return alpha_; }
    int lastSubsteps() const { return lastSubsteps_; }
    size_t bodyCount() const { return bodies_.size(); }
    btDiscreteDynamicsWorld& bullet() { return *world_; }
    EngineCore& engine() const { return engine_; }
    bool layersCollide(int a, int b) const { return !ignore_[static_cast<size_t>(a & 31)][static_cast<size_t>(b & 31)]; }
    ColliderRecord* colliderById(uint32_t id) const;
    ColliderRecord* colliderOf(const btCollisionObject* object, int childIndex) const;

private:
    friend class VehicleAction;
    static void preTickThunk(btDynamicsWorld* world, btScalar h);
    void preTick(float h);

    // shapes and mass (physics_shapes.cpp)
    void buildShape(ColliderRecord& r);
    void updateMass(BodyRecord& b);
    void placeChild(BodyRecord& b, ColliderRecord& r, bool recomputeBounds);
    void placeObject(ColliderRecord& r);
    Pose relativePose(const BodyRecord& b, const Transform& t, Vec3& scale) const;

    // membership
    void attachCollider(ColliderRecord& r);
    void detachCollider(ColliderRecord& r);
    void addChild(BodyRecord& b, ColliderRecord& r);
    void removeChild(BodyRecord& b, ColliderRecord& r);
    void attachWheel(WheelRecord& w);
    BodyRecord* bodyFor(const Component& c) const;

    // the step
    void rebuildDirty();
    void buildJoint(JointRecord& j);
    void releaseJoint(JointRecord& j);
    void placeJoints();
    void pushTransforms(float dt);
    void applySettings(BodyRecord& b, float dt);
    void pullTransforms();
    void placeStatic(ColliderRecord& r);
    void snapshotVelocities();
    void detectContacts();
    void dispatch(const std::vector<ContactTracker::Event>& events);
    void deliverTrigger(ColliderRecord& self, ColliderRecord& other, bool enter);
    void deliverCollision(ColliderRecord& self, ColliderRecord& other, const ContactBucket& bucket, bool selfIsA);
    void writePose(BodyRecord& b, const Pose& pose);
    void refilter();

    EngineCore& engine_;
    std::unique_ptr<btDefaultCollisionConfiguration> config_;
    std::unique_ptr<btCollisionDispatcher> dispatcher_;
    std::unique_ptr<btBroadphaseInterface> broadphase_;
    std::unique_ptr<btSequentialImpulseConstraintSolver> constraintSolver_;
    std::unique_ptr<btDiscreteDynamicsWorld> world_;
    std::unique_ptr<btOverlapFilterCallback> filter_;

    std::vector<std::unique_ptr<BodyRecord>> bodies_;
    std::vector<std::unique_ptr<ColliderRecord>> colliders_;
    std::vector<std::unique_ptr<WheelRecord>> wheels_;
    std::vector<std::unique_ptr<JointRecord>> joints_;
    std::map<uint32_t, ColliderRecord*> byId_;
    uint32_t nextId_ = 1;
    std::array<std::array<bool, 32>, 32> ignore_{};

    // Static colliders and triggers by each transform on the way up from theirs (see pushTransforms).
    std::unordered_map<const Transform*, std::vector<ColliderRecord*>> standing_;
    uint64_t staticsVersion_ = 0;
    std::vector<ColliderRecord*> meshRecords_; // mesh colliders: their mesh may change under them
    bool anyDirty_ = true;                     // some collider is marked for a rebuild
    bool staticsDirty_ = true;
    ContactTracker tracker_;
    std::vector<ContactBucket> buckets_;
    wheels::SolverSettings solver_;
    int wheelRays_ = 5;
    float lastStepTime_ = 0;
    float stepDt_ = 0.02f;
    float alpha_ = 1;
    int lastSubsteps_ = 1;
    bool stepping_ = false;
};

} // namespace rb
