// The physics components as scene files and the console see them, and the world's creation.
#include "engine/physics/physics_types.h"

#include "engine/core/engine_core.h"
#include "engine/physics/physics_world.h"
#include "platform/mesh.h"

namespace rb {

namespace {

// Adds the properties the solid collider types have in common. It is a template over the concrete
// type because each builder wants accessors taking that type, and the word template before
// property is needed as b's type depends on T.
template <class T> TypeBuilder<T>& colliderFields(TypeBuilder<T>& b) {
    b.template property<bool>(
         "isTrigger", [](const T& c) { return c.isTrigger(); }, [](T& c, bool v) { c.setIsTrigger(v); })
        .template property<float>(
            "friction", [](const T& c) { return c.friction(); }, [](T& c, float v) { c.setFriction(v); })
        .template property<float>(
            "bounciness", [](const T& c) { return c.bounciness(); }, [](T& c, float v) { c.setBounciness(v); });
    return b;
}

} // namespace

// Fills the registry with names, accessors and limits for scene files and the console. Entries
// made with property go through getters and setters, those made with field reach the member
// itself, readOnly entries have no setter and handlers are called by name. The execution orders
// rise from -1000 for bodies over -990 for colliders and -980 for wheels to -970 for joints, so
// each kind follows those it attaches to.
void registerPhysicsTypes(TypeRegistry& r) {
    // Bodies join the world before their colliders, colliders before wheels, all before game code.
    r.add<Rigidbody>("Rigidbody")
        .executionOrder(-1000)
        .property<float>(
            "mass", [](const Rigidbody& b) { return b.mass(); }, [](Rigidbody& b, float v) { b.setMass(v); })
        .range(0.01, 1e6)
        .property<float>(
            "drag", [](const Rigidbody& b) { return b.drag(); }, [](Rigidbody& b, float v) { b.setDrag(v); })
        .property<float>(
            "angularDrag", [](const Rigidbody& b) { return b.angularDrag(); }, [](Rigidbody& b, float v) { b.setAngularDrag(v); })
        .property<Vec3>(
            "velocity", [](const Rigidbody& b) { return b.velocity(); }, [](Rigidbody& b, Vec3 v) { b.setVelocity(v); })
        .property<Vec3>(
            "angularVelocity", [](const Rigidbody& b) { return b.angularVelocity(); }, [](Rigidbody& b, Vec3 v) { b.setAngularVelocity(v); })
        .property<Vec3>(
            "centerOfMass", [](const Rigidbody& b) { return b.centerOfMass(); }, [](Rigidbody& b, Vec3 v) { b.setCenterOfMass(v); })
        .property<bool>(
            "useGravity", [](const Rigidbody& b) { return b.useGravity(); }, [](Rigidbody& b, bool v) { b.setUseGravity(v); })
        .property<bool>(
            "isKinematic", [](const Rigidbody& b) { return b.isKinematic(); }, [](Rigidbody& b, bool v) { b.setIsKinematic(v); })
        .property<bool>(
            "detectCollisions", [](const Rigidbody& b) { return b.detectCollisions(); }, [](Rigidbody& b, bool v) { b.setDetectCollisions(v); })
        .property<bool>(
            "freezeRotation", [](const Rigidbody& b) { return b.freezeRotation(); }, [](Rigidbody& b, bool v) { b.setFreezeRotation(v); })
        .property<int>(
            "constraints", [](const Rigidbody& b) { return b.constraints(); }, [](Rigidbody& b, int v) { b.setConstraints(v); })
        .property<RigidbodyInterpolation>(
            "interpolation", [](const Rigidbody& b) { return b.interpolation(); },
            [](Rigidbody& b, RigidbodyInterpolation v) { b.setInterpolation(v); })
        .property<float>(
            "maxAngularVelocity", [](const Rigidbody& b) { return b.maxAngularVelocity(); },
            [](Rigidbody& b, float v) { b.setMaxAngularVelocity(v); })
        .property<float>(
            "sleepThreshold", [](const Rigidbody& b) { return b.sleepThreshold(); }, [](Rigidbody& b, float v) { b.setSleepThreshold(v); })
        .readOnly<Vec3>("worldCenterOfMass", [](const Rigidbody& b) { return b.worldCenterOfMass(); })
        .readOnly<Vec3>("inertiaTensor", [](const Rigidbody& b) { return b.inertiaTensor(); })
        .readOnly<bool>("isSleeping", [](const Rigidbody& b) { return b.isSleeping(); })
        .readOnly<float>("speed", [](const Rigidbody& b) { return glm::length(b.velocity()); })
        .handler("wakeUp", &Rigidbody::wakeUp)
        .handler("sleep", &Rigidbody::sleep)
        .handler("resetCenterOfMass", &Rigidbody::resetCenterOfMass);

    // The builder is kept in a variable because colliderFields takes it by non-const reference,
    // which a temporary could not bind to. The sign of the size does not matter: buildShape takes
    // absolute values.
    auto box = r.add<BoxCollider>("BoxCollider");
    box.executionOrder(-990)
        .property<Vec3>(
            "center", [](const BoxCollider& c) { return c.center(); }, [](BoxCollider& c, Vec3 v) { c.setCenter(v); })
        .property<Vec3>(
            "size", [](const BoxCollider& c) { return c.size(); }, [](BoxCollider& c, Vec3 v) { c.setSize(v); });
    colliderFields(box);

    // The radius is given before scaling; buildShape multiplies it by the largest axis of the
    // object's scale, so a stretched object still gets a round sphere.
    auto sphere = r.add<SphereCollider>("SphereCollider");
    sphere.executionOrder(-990)
        .property<Vec3>(
            "center", [](const SphereCollider& c) { return c.center(); }, [](SphereCollider& c, Vec3 v) { c.setCenter(v); })
        .property<float>(
            "radius", [](const SphereCollider& c) { return c.radius(); }, [](SphereCollider& c, float v) { c.setRadius(v); });
    colliderFields(sphere);

    // The direction is 0 for x, 1 for y and 2 for z, and buildShape clamps other numbers into that
    // range. The height runs from tip to tip, round ends included.
    auto capsule = r.add<CapsuleCollider>("CapsuleCollider");
    capsule.executionOrder(-990)
        .property<Vec3>(
            "center", [](const CapsuleCollider& c) { return c.center(); }, [](CapsuleCollider& c, Vec3 v) { c.setCenter(v); })
        .property<float>(
            "radius", [](const CapsuleCollider& c) { return c.radius(); }, [](CapsuleCollider& c, float v) { c.setRadius(v); })
        .property<float>(
            "height", [](const CapsuleCollider& c) { return c.height(); }, [](CapsuleCollider& c, float v) { c.setHeight(v); })
        .property<int>(
            "direction", [](const CapsuleCollider& c) { return c.direction(); }, [](CapsuleCollider& c, int v) { c.setDirection(v); });
    colliderFields(capsule);

    // The mesh is shared, not owned by the collider alone. When its revision changes, rebuildDirty
    // builds the shape again in the next step. The convex flag matters for static meshes and
    // triggers; a solid mesh on a body becomes a hull either way.
    auto mesh = r.add<MeshCollider>("MeshCollider");
    mesh.executionOrder(-990)
        .property<std::shared_ptr<Mesh>>(
            "sharedMesh", [](const MeshCollider& c) { return c.sharedMesh(); },
            [](MeshCollider& c, const std::shared_ptr<Mesh>& m) { c.setSharedMesh(m); })
        .property<bool>(
            "convex", [](const MeshCollider& c) { return c.convex(); }, [](MeshCollider& c, bool v) { c.setConvex(v); });
    colliderFields(mesh);

    // The heights are shared with the shape, and buildShape holds on to the data while the shape
    // built over them exists.
    auto terrain = r.add<TerrainCollider>("TerrainCollider");
    terrain.executionOrder(-990).property<std::shared_ptr<TerrainData>>(
        "terrainData", [](const TerrainCollider& c) { return c.terrainData(); },
        [](TerrainCollider& c, const std::shared_ptr<TerrainData>& d) { c.setTerrainData(d); });
    colliderFields(terrain);

    // The settings are plain members, so writing one from a scene or the console runs no setter.
    // The spring's target position and the suspension distance also give the travel a wheel starts
    // with when attachWheel joins it to a body. The values without a setter are results of the
    // simulation.
    r.add<WheelCollider>("WheelCollider")
        .executionOrder(-980)
        .field("center", &WheelCollider::center)
        .field("radius", &WheelCollider::radius)
        .range(0.01, 100)
        .field("mass", &WheelCollider::mass)
        .range(0.01, 1e5)
        .field("suspensionDistance", &WheelCollider::suspensionDistance)
        .field("forceAppPointDistance", &WheelCollider::forceAppPointDistance)
        .field("wheelDampingRate", &WheelCollider::wheelDampingRate)
        .field("suspensionSpring", &WheelCollider::suspensionSpring)
        .field("forwardFriction", &WheelCollider::forwardFriction)
        .field("sidewaysFriction", &WheelCollider::sidewaysFriction)
        .field("gripScale", &WheelCollider::gripScale)
        .field("motorTorque", &WheelCollider::motorTorque)
        .field("brakeTorque", &WheelCollider::brakeTorque)
        .field("steerAngle", &WheelCollider::steerAngle)
        .readOnly<float>("rpm", [](const WheelCollider& w) { return w.rpm(); })
        .readOnly<bool>("isGrounded", [](const WheelCollider& w) { return w.isGrounded(); })
        .readOnly<float>("sprungMass", [](const WheelCollider& w) { return w.sprungMass(); })
        .readOnly<float>("suspensionExtension", [](const WheelCollider& w) { return w.suspensionExtension(); });

    // Has no execution order of its own and a single link, the wheel it shows.
    r.add<WheelVisual>("WheelVisual").field("wheel", &WheelVisual::wheel);
    // placeJoints notices a changed connectedBody by itself. The anchors and the two flags are
    // read when the joint is built, so a change to them on a finished joint takes effect after the
    // rebuild handler. Building also writes the anchor it used back into connectedAnchor.
    r.add<BallJoint>("BallJoint")
        .executionOrder(-970)
        .field("connectedBody", &BallJoint::connectedBody)
        .field("anchor", &BallJoint::anchor)
        .field("connectedAnchor", &BallJoint::connectedAnchor)
        .field("autoConfigureConnectedAnchor", &BallJoint::autoConfigureConnectedAnchor)
        .field("enableCollision", &BallJoint::enableCollision)
        .readOnly<bool>("isBuilt", [](const BallJoint& j) { return j.isBuilt(); })
        .handler("rebuild", &BallJoint::rebuild);
}

// Types are registered first, then the world is created and made known to the engine twice, as a
// system to run and as the physics that components look up. The engine gets plain pointers; the
// returned unique_ptr is the owner, so the caller must keep it for as long as physics is wanted.
// The world's destructor takes the second link back.
std::unique_ptr<System> createPhysics(EngineCore& engine) {
    registerPhysicsTypes(TypeRegistry::instance());
    auto world = std::make_unique<PhysicsWorld>(engine);
    engine.addSystem(world.get());
    engine.setPhysics(world.get());
    return world;
}

} // namespace rb
