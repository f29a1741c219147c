// Physics as the game sees it: rigid bodies, colliders (box, sphere, capsule, mesh, terrain, wheel),
// trigger and collision messages, ray, line and sphere casts with layer masks. Simulated by the engine.
#pragma once

#include "platform/object.h"
#include "platform/registry.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace rb {

class Mesh;
class TerrainData;
class Rigidbody;
class Collider;
class WheelCollider;

// ---------------------------------------------------------------------------------------------
// [Layers] object layers as scene files name them; masks are one bit per layer
// ---------------------------------------------------------------------------------------------

namespace layers {
inline constexpr int Default = 0;
inline constexpr int IgnoreRaycast = 2;
inline constexpr int Water = 4;
inline constexpr int UI = 5;
inline constexpr int Car = 8;
inline constexpr int Terrain = 9;
inline constexpr int Minimap = 10;
inline constexpr int Props = 11;
inline constexpr int Trigger = 12;
} // namespace layers

constexpr uint32_t layerBit(int layer) { return layer >= 0 && layer < 32 ? (1u << layer) : 0u; }
inline constexpr uint32_t kAllLayers = 0xffffffffu;
// Every layer but "Ignore Raycast": what queries test by default.
inline constexpr uint32_t kDefaultRaycastLayers = ~layerBit(layers::IgnoreRaycast);
inline constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Whether a query reports trigger volumes. Queries skip them by default, so a camera line cast or a
// wheel does not stop at a gas-station volume.
enum class QueryTriggers { Ignore, Collide };

// ---------------------------------------------------------------------------------------------
// [Results] what queries and contact messages hand to game code
// ---------------------------------------------------------------------------------------------

// Pointers in results are valid while the objects live; use them at once, keep Ref<> across frames.
struct RaycastHit {
    Vec3 point{0};
    Vec3 normal{0};
    float distance = 0;
    Collider* collider = nullptr;
    Rigidbody* rigidbody() const;
    Transform* transform() const;
};

struct ContactPoint {
    Vec3 point{0};
    Vec3 normal{0}; // points out of the other collider, towards this one
    Collider* thisCollider = nullptr;
    Collider* otherCollider = nullptr;
    float separation = 0; // negative while the two overlap
};

// What a collision message carries, seen from the receiving side: the other party, the relative
// velocity (other minus this, at the contacts, from the velocities before the physics step that
// found the contact) and the contact points.
struct Collision {
    Collider* collider = nullptr;
    Rigidbody* rigidbody = nullptr;
    GameObject* gameObject = nullptr;
    Transform* transform = nullptr;
    Vec3 relativeVelocity{0};
    std::vector<ContactPoint> contacts;
};

// ---------------------------------------------------------------------------------------------
// [Physics] the world's queries and settings, reached through engine().physics()
// ---------------------------------------------------------------------------------------------

class Physics {
public:
    virtual ~Physics() = default;

    virtual Vec3 gravity() const = 0;
    virtual void setGravity(Vec3 g) = 0;

    // The first collider along the ray within maxDistance (direction need not be normalised).
    virtual bool raycast(Vec3 origin, Vec3 direction, RaycastHit& hit, float maxDistance = kInfinity, uint32_t layerMask = kDefaultRaycastLayers,
                         QueryTriggers triggers = QueryTriggers::Ignore) = 0;
    bool raycast(Vec3 origin, Vec3 direction, float maxDistance = kInfinity, uint32_t layerMask = kDefaultRaycastLayers) {
        RaycastHit h;
        return raycast(origin, direction, h, maxDistance, layerMask);
    }
    // The first collider between two points.
    bool linecast(Vec3 start, Vec3 end, RaycastHit& hit, uint32_t layerMask = kDefaultRaycastLayers, QueryTriggers triggers = QueryTriggers::Ignore) {
        const Vec3 d = end - start;
        const float len = glm::length(d);
        if (len <= 0) return false;
        return raycast(start, d / len, hit, len, layerMask, triggers);
    }
    bool linecast(Vec3 start, Vec3 end, uint32_t layerMask = kDefaultRaycastLayers) {
        RaycastHit h;
        return linecast(start, end, h, layerMask);
    }
    // A sphere swept along the ray; hit.distance is how far its centre travelled.
    virtual bool sphereCast(Vec3 origin, float radius, Vec3 direction, RaycastHit& hit, float maxDistance = kInfinity,
                            uint32_t layerMask = kDefaultRaycastLayers, QueryTriggers triggers = QueryTriggers::Ignore) = 0;
    // Colliders overlapping a sphere, in a stable order.
    virtual std::vector<Collider*> overlapSphere(Vec3 center, float radius, uint32_t layerMask = kAllLayers,
                                                 QueryTriggers triggers = QueryTriggers::Ignore) = 0;

    // Objects on these two layers pass through each other (and raise no messages).
    virtual void ignoreLayerCollision(int layerA, int layerB, bool ignore = true) = 0;
    virtual bool getIgnoreLayerCollision(int layerA, int layerB) const = 0;
};

// ---------------------------------------------------------------------------------------------
// [Rigidbody]
// ---------------------------------------------------------------------------------------------

enum class ForceMode { Force, Acceleration, Impulse, VelocityChange };
enum class RigidbodyInterpolation { None, Interpolate };

// Freeze flags of Rigidbody::constraints, one bit per axis.
namespace rigidbodyConstraints {
inline constexpr int None = 0;
inline constexpr int FreezePositionX = 2, FreezePositionY = 4, FreezePositionZ = 8;
inline constexpr int FreezeRotationX = 16, FreezeRotationY = 32, FreezeRotationZ = 64;
inline constexpr int FreezePosition = 14, FreezeRotation = 112, FreezeAll = 126;
} // namespace rigidbodyConstraints

struct BodyRecord; // the simulation's side of a rigid body

// A simulated body: the object's pose follows it after each physics step, and it carries every
// collider on its object and on children that have no rigid body of their own. Settings made while
// the object is inactive (or with no physics running) are kept and applied when it joins the world.
class Rigidbody final : public Component {
public:
    struct Settings {
        float mass = 1;
        float drag = 0;
        float angularDrag = 0.05f;
        bool useGravity = true;
        bool isKinematic = false;
        bool detectCollisions = true;
        int constraints = rigidbodyConstraints::None;
        RigidbodyInterpolation interpolation = RigidbodyInterpolation::None;
        bool explicitCenterOfMass = false;
        Vec3 centerOfMass{0};          // object-local
        float maxAngularVelocity = 50; // radians per second
        float sleepThreshold = 0.1f;   // m/s and rad/s below which a body may fall asleep
        Vec3 velocity{0}, angularVelocity{0};
    };

    ~Rigidbody() override;

    // The body's pose as the simulation has it (the transform may show an interpolated pose).
    Vec3 position() const;
    Quat rotation() const;
    // Moves the body to a pose: a kinematic body sweeps there in the next step (pushing what it
    // meets), a dynamic one is placed there.
    void movePosition(Vec3 p);
    void moveRotation(Quat q);

    Vec3 velocity() const;
    void setVelocity(Vec3 v);
    // World axes, radians per second.
    Vec3 angularVelocity() const;
    void setAngularVelocity(Vec3 w);
    Vec3 getPointVelocity(Vec3 worldPoint) const;

    float mass() const { return settings_.mass; }
    void setMass(float m);
    float drag() const { return settings_.drag; }
    void setDrag(float d);
    float angularDrag() const { return settings_.angularDrag; }
    void setAngularDrag(float d);
    // Object-local centre of mass. Once set it stays where it was put when colliders change;
    // until then it follows the colliders' volume centre.
    Vec3 centerOfMass() const;
    void setCenterOfMass(Vec3 local);
    void resetCenterOfMass();
    Vec3 worldCenterOfMass() const;
    // Diagonal of the inertia tensor in the body's axes (kg m^2).
    Vec3 inertiaTensor() const;

    bool useGravity() const { return settings_.useGravity; }
    void setUseGravity(bool g);
    bool isKinematic() const { return settings_.isKinematic; }
    void setIsKinematic(bool k);
    // False takes the body out of collision detection: nothing touches it, no query or trigger
    // volume sees it and it raises no messages. Meant for a kinematic body that game code moves
    // where nothing can meet it; a dynamic one stands still meanwhile.
    bool detectCollisions() const { return settings_.detectCollisions; }
    void setDetectCollisions(bool d);
    bool freezeRotation() const { return (settings_.constraints & rigidbodyConstraints::FreezeRotation) == rigidbodyConstraints::FreezeRotation; }
    void setFreezeRotation(bool f);
    int constraints() const { return settings_.constraints; }
    void setConstraints(int c);
    RigidbodyInterpolation interpolation() const { return settings_.interpolation; }
    void setInterpolation(RigidbodyInterpolation i) { settings_.interpolation = i; }
    float maxAngularVelocity() const { return settings_.maxAngularVelocity; }
    void setMaxAngularVelocity(float w);
    float sleepThreshold() const { return settings_.sleepThreshold; }
    void setSleepThreshold(float t);

    bool isSleeping() const;
    void sleep();
    void wakeUp();

    // Forces and torques act over the next physics step; impulses and velocity changes at once.
    void addForce(Vec3 force, ForceMode mode = ForceMode::Force);
    void addRelativeForce(Vec3 localForce, ForceMode mode = ForceMode::Force);
    void addTorque(Vec3 torque, ForceMode mode = ForceMode::Force);
    void addRelativeTorque(Vec3 localTorque, ForceMode mode = ForceMode::Force);
    void addForceAtPosition(Vec3 force, Vec3 worldPosition, ForceMode mode = ForceMode::Force);

    void onEnable() override;
    void onDisable() override;

    const Settings& settings() const { return settings_; }
    BodyRecord* record() const { return record_; }

private:
    friend class PhysicsWorld;
    Settings settings_;
    BodyRecord* record_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// [Colliders]
// ---------------------------------------------------------------------------------------------

enum class ColliderKind { Box, Sphere, Capsule, Mesh, Terrain, Wheel };

struct ColliderRecord; // the simulation's side of a collider

class Collider : public Component {
public:
    ~Collider() override;
    virtual ColliderKind kind() const = 0;

    bool isTrigger() const { return isTrigger_; }
    void setIsTrigger(bool t);
    // Surface friction (0: ice, 1: rubber on rubber) and bounciness (0..1).
    float friction() const { return friction_; }
    void setFriction(float f);
    float bounciness() const { return bounciness_; }
    void setBounciness(float b);

    // The rigid body this collider moves with: on its object or the nearest parent.
    Rigidbody* attachedRigidbody() const;

    void onEnable() override;
    void onDisable() override;

    ColliderRecord* record() const { return record_; }

protected:
    // Shape settings changed: the simulation rebuilds the shape before the next step.
    void shapeChanged();

private:
    friend class PhysicsWorld;
    bool isTrigger_ = false;
    float friction_ = 0.6f;
    float bounciness_ = 0;
    ColliderRecord* record_ = nullptr;
};

class BoxCollider final : public Collider {
public:
    ColliderKind kind() const override { return ColliderKind::Box; }
    Vec3 center() const { return center_; }
    void setCenter(Vec3 c);
    Vec3 size() const { return size_; }
    void setSize(Vec3 s);

private:
    Vec3 center_{0};
    Vec3 size_{1};
};

class SphereCollider final : public Collider {
public:
    ColliderKind kind() const override { return ColliderKind::Sphere; }
    Vec3 center() const { return center_; }
    void setCenter(Vec3 c);
    float radius() const { return radius_; }
    void setRadius(float r);

private:
    Vec3 center_{0};
    float radius_ = 0.5f;
};

// A capsule along one local axis (direction 0 = X, 1 = Y, 2 = Z); height includes both caps.
class CapsuleCollider final : public Collider {
public:
    ColliderKind kind() const override { return ColliderKind::Capsule; }
    Vec3 center() const { return center_; }
    void setCenter(Vec3 c);
    float radius() const { return radius_; }
    void setRadius(float r);
    float height() const { return height_; }
    void setHeight(float h);
    int direction() const { return direction_; }
    void setDirection(int d);

private:
    Vec3 center_{0};
    float radius_ = 0.5f;
    float height_ = 2;
    int direction_ = 1;
};

// A triangle mesh. On a moving rigid body it acts as its convex hull. Giving it a new mesh at run
// time replaces the collision shape before the next step (the body's set centre of mass stays).
class MeshCollider final : public Collider {
public:
    ColliderKind kind() const override { return ColliderKind::Mesh; }
    const std::shared_ptr<Mesh>& sharedMesh() const { return mesh_; }
    void setSharedMesh(std::shared_ptr<Mesh> mesh);
    bool convex() const { return convex_; }
    void setConvex(bool c);
    // The mesh's revision the current shape was built from; a changed revision rebuilds it too.
    uint64_t builtRevision() const { return builtRevision_; }

private:
    friend class PhysicsWorld;
    std::shared_ptr<Mesh> mesh_;
    bool convex_ = false;
    uint64_t builtRevision_ = 0;
};

// Ground from a height grid; the grid's (0, 0) corner sits at the object's origin.
class TerrainCollider final : public Collider {
public:
    ColliderKind kind() const override { return ColliderKind::Terrain; }
    const std::shared_ptr<TerrainData>& terrainData() const { return data_; }
    void setTerrainData(std::shared_ptr<TerrainData> data);

private:
    std::shared_ptr<TerrainData> data_;
};

// ---------------------------------------------------------------------------------------------
// [Wheels]
// ---------------------------------------------------------------------------------------------

// Tyre grip against slip. Slip is measured in metres per second (how fast the tyre surface slides
// over the ground); the curve rises from (0, 0) to the extremum (zero slope there), falls smoothly
// to the asymptote and stays there. Values are multiples of the wheel's load (1 = the load's own
// weight in newtons), scaled by stiffness and by the wheel's gripScale.
struct WheelFrictionCurve {
    float extremumSlip = 1;
    float extremumValue = 1;
    float asymptoteSlip = 2;
    float asymptoteValue = 0.75f;
    float stiffness = 1;

    // Grip at a slip (either sign gives the same, positive value).
    float evaluate(float slip) const;
    bool operator==(const WheelFrictionCurve&) const = default;
};

struct JointSpring {
    float spring = 35000;        // N/m
    float damper = 4500;         // N s/m
    float targetPosition = 0.5f; // rest position along the travel: 0 fully compressed, 1 fully extended
    bool operator==(const JointSpring&) const = default;
};

// What a grounded wheel touches.
struct WheelHit {
    Vec3 point{0};
    Vec3 normal{0};
    Vec3 forwardDir{0};
    Vec3 sidewaysDir{0};
    float force = 0;        // suspension force pressing the tyre on the ground, newtons
    float forwardSlip = 0;  // m/s, positive while the tyre surface runs faster than the ground (wheelspin)
    float sidewaysSlip = 0; // m/s of sliding along sidewaysDir
    Collider* collider = nullptr;
};

struct WheelRecord; // the simulation's side of a wheel

// A wheel on a child object of a rigid body. `center` is the hub at full compression in the
// object's space; the hub travels down the object's -Y axis by up to suspensionDistance and rests
// at targetPosition of that travel. The engine casts the ground under it, springs and damps the
// suspension and turns motor and brake torque and the slip curves into tyre forces on the body.
class WheelCollider final : public Collider {
public:
    ColliderKind kind() const override { return ColliderKind::Wheel; }

    // -- set-up --
    Vec3 center{0};
    float radius = 0.4f;
    float mass = 20; // the wheel's own mass: sets its spin inertia
    float suspensionDistance = 0.25f;
    float forceAppPointDistance = 0; // tyre forces act this far above the contact (less body roll)
    float wheelDampingRate = 0.25f;  // N m s of bearing drag on the spin
    JointSpring suspensionSpring;
    WheelFrictionCurve forwardFriction{1, 1, 2, 0.8f, 1};
    WheelFrictionCurve sidewaysFriction{0.6f, 1, 1.6f, 0.8f, 1};
    float gripScale = 1; // multiplies both curves' values

    // -- inputs, read at every physics step --
    float motorTorque = 0; // N m, positive drives forward
    float brakeTorque = 0; // N m, always opposes the spin
    float steerAngle = 0;  // degrees about the object's up axis, positive steers right

    // -- state after the last physics step --
    float rpm() const; // signed, from the wheel's own spin
    bool isGrounded() const;
    bool getGroundHit(WheelHit& hit) const;
    float sprungMass() const;
    // 0 fully compressed .. 1 fully extended (1 while airborne).
    float suspensionExtension() const;
    // Pose for the visual wheel: hub position and rotation (steer and spin included).
    void getWorldPose(Vec3& position, Quat& rotation) const;
    // The same pose in the space of the wheel object's parent (cheaper: no world matrices).
    void getLocalPose(Vec3& position, Quat& rotation) const;

    void onEnable() override;
    void onDisable() override;

    WheelRecord* wheelRecord() const { return wheel_; }

private:
    friend class PhysicsWorld;
    void shownTravelAndSpin(float& travel, float& spin) const;
    WheelRecord* wheel_ = nullptr;
};

// The visual wheel of a wheel collider: every frame this object takes the wheel's pose (hub
// position, steer and spin), for cars that have no controller placing their wheel models.
class WheelVisual final : public Component {
public:
    Ref<WheelCollider> wheel;
    void update() override;
};

// ---------------------------------------------------------------------------------------------
// [Joints]
// ---------------------------------------------------------------------------------------------

struct JointRecord; // the simulation's side of a joint

// A ball-and-socket joint: holds `anchor` of the rigid body this object moves with on
// `connectedAnchor` of `connectedBody` (or on a fixed world point when there is none), every
// rotation free. The settings are read when the joint is built, at the next physics step after it
// is enabled or `rebuild()` is called; disabling or destroying the component lets go, and so does
// the connected body leaving (it is held again when it comes back; a destroyed one never turns the
// joint into a pin on the world).
class BallJoint final : public Component {
public:
    Ref<Rigidbody> connectedBody;
    Vec3 anchor{0};          // this object's local space
    Vec3 connectedAnchor{0}; // the connected body's object space (world space without one)
    // Built where the two are now: connectedAnchor becomes wherever `anchor` is at that moment.
    bool autoConfigureConnectedAnchor = true;
    bool enableCollision = false; // the two bodies also collide with each other

    // Builds the joint again from the settings at the next physics step.
    void rebuild();
    // True once the simulation holds the joint.
    bool isBuilt() const;

    void onEnable() override;
    void onDisable() override;

    JointRecord* record() const { return record_; }

private:
    friend class PhysicsWorld;
    JointRecord* record_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// [Field codecs] curve and spring values in scene files: objects or arrays of floats
// ---------------------------------------------------------------------------------------------

template <> struct FieldCodec<WheelFrictionCurve> {
    static void read(const Json& j, WheelFrictionCurve& v, const FieldContext& ctx);
    static Json write(const WheelFrictionCurve& v);
    static std::string print(const WheelFrictionCurve& v);
};
template <> struct FieldCodec<JointSpring> {
    static void read(const Json& j, JointSpring& v, const FieldContext& ctx);
    static Json write(const JointSpring& v);
    static std::string print(const JointSpring& v);
};
template <> struct FieldCodec<RigidbodyInterpolation> {
    static void read(const Json& j, RigidbodyInterpolation& v, const FieldContext& ctx);
    static Json write(const RigidbodyInterpolation& v);
    static std::string print(const RigidbodyInterpolation& v);
};

} // namespace rb
