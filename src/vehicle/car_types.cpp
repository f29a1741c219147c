// Fields and handlers of the player-car components, as templates and the console see them.
#include "vehicle/car_types.h"

#include "platform/prefs_keys.h"
#include "platform/registry.h"
#include "vehicle/CarControl.h"
#include "vehicle/CarDamageCharp.h"
#include "vehicle/TrailerControl.h"
#include "vehicle/VehicleEffects.h"
#include "vehicle/sirenLightScript.h"

namespace rb {

// Ties text names to the C++ members of the player-car components, so that templates and the
// console can reach them without knowing the classes. Each block opens with add<T>() on the
// registry passed in and chains its entries: member pointers for fields and handlers, small
// lambdas over const getters for values that may only be read. It creates no component and calls
// no handler. The quoted names are separate from the C++ ones, so renaming a member must leave its
// string alone or existing data stops matching.
void registerPlayerCarTypes(TypeRegistry& r) {
    using C = CarControl;
    // range() names no field, so its place straight after carIndex is what ties it to that entry;
    // keep the two together. isAlife is a field and ifAlife a method, one letter apart.
    r.add<C>("CarControl")
        .field("carIndex", &C::carIndex)
        .range(0, keys::maxCarIndex)
        .field("fuelCount", &C::fuelCount)
        .field("hitPoints", &C::hitPoints)
        .field("isAlife", &C::isAlife)
        .field("fire", &C::fire)
        .field("smoke", &C::smoke)
        .field("isStart", &C::isStart)
        .field("isFinish", &C::isFinish)
        .handler("SetValuesToColliders", &C::SetValuesToColliders)
        .handler("SetPoVOrientation", &C::SetPoVOrientation)
        .handler("CalculateStiffness", &C::CalculateStiffness)
        .handler("SetupWheelFrictionCurve", &C::SetupWheelFrictionCurve)
        .handler("ShiftGears", &C::ShiftGears)
        .handler("ifAlife", &C::ifAlife);

    using S = sirenLightScript;
    // start() overwrites startTime but keeps isLight. If isLight is true beforehand, the lamp
    // still starts hidden and waits out lightTime and then stopTime, about 0.2 s with the
    // defaults, before its first flash. An empty camera means the scene's main camera.
    r.add<S>("sirenLightScript")
        .field("lightTime", &S::lightTime)
        .field("stopTime", &S::stopTime)
        .field("isLight", &S::isLight)
        .field("startTime", &S::startTime)
        .field("camera", &S::camera);
    using D = CarDamageCharp;
    // isBouncing is computed through bouncing() and has no setter.
    r.add<D>("CarDamageCharp")
        .field("minForce", &D::minForce)
        .field("multiplier", &D::multiplier)
        .field("deformRadius", &D::deformRadius)
        .field("deformNoise", &D::deformNoise)
        .field("deformNodeRadius", &D::deformNodeRadius)
        .field("maxDeform", &D::maxDeform)
        .field("maxNodeRotationStep", &D::maxNodeRotationStep)
        .field("maxNodeRotation", &D::maxNodeRotation)
        .field("bounceBackSpeed", &D::bounceBackSpeed)
        .field("bounceBackSleepCap", &D::bounceBackSleepCap)
        .field("autoBounce", &D::autoBounce)
        .field("DeformMeshes", &D::DeformMeshes)
        .field("DeformNodes", &D::DeformNodes)
        .field("DeformColliders", &D::DeformColliders)
        .readOnly<bool>("isBouncing", [](const D& d) { return d.bouncing(); })
        .handler("DoBounce", &D::DoBounce);

    using T = TrailerControl;
    // SetupWheelFrictionCurve and CalculateStiffness are also registered for CarControl; the names
    // are looked up per type, and these point at the trailer's own methods. wfcF and wfcS hand out
    // whole curves for reading, while the four friction values are writable.
    r.add<T>("TrailerControl")
        .field("isConnected", &T::isConnected)
        .field("isActive", &T::isActive)
        .field("support", &T::support)
        .field("supportUpY", &T::supportUpY)
        .field("supportLength", &T::supportLength)
        .field("wColAll", &T::wColAll)
        .field("carSpeedKPH", &T::carSpeedKPH)
        .field("maxBrake", &T::maxBrake)
        .field("minBrake", &T::minBrake)
        .field("inputTorque", &T::inputTorque)
        .field("COM", &T::COM)
        .field("frictionForwardExtremumValue", &T::frictionForwardExtremumValue)
        .field("frictionForwardMinValue", &T::frictionForwardMinValue)
        .field("frictionSidewaysExtremumValue", &T::frictionSidewaysExtremumValue)
        .field("frictionSidewaysMinValue", &T::frictionSidewaysMinValue)
        .field("testSQRVel", &T::testSQRVel)
        .field("connectSound", &T::connectSound)
        .field("trailerMass", &T::trailerMass)
        .field("destinationMarker", &T::destinationMarker)
        .field("cargoDestinationPosition", &T::cargoDestinationPosition)
        .field("cargoMass", &T::cargoMass)
        .field("cargoReward", &T::cargoReward)
        .field("cargoCost", &T::cargoCost)
        .field("cargoBreakable", &T::cargoBreakable)
        .field("cargoName", &T::cargoName)
        .readOnly<WheelFrictionCurve>("wfcF", [](const T& t) { return t.forwardCurve(); })
        .readOnly<WheelFrictionCurve>("wfcS", [](const T& t) { return t.sidewaysCurve(); })
        .handler("SetupWheelFrictionCurve", &T::SetupWheelFrictionCurve)
        .handler("CalculateStiffness", &T::CalculateStiffness)
        .handler("setSupport", &T::setSupport);

    using H = TrailerHitch;
    // The lambdas take a const reference, so inReach() and hitched() must stay const.
    r.add<H>("TrailerHitch")
        .field("hitchKey", &H::hitchKey)
        .field("couplingPoint", &H::couplingPoint)
        .field("hitchButtonName", &H::hitchButtonName)
        .field("hitchText", &H::hitchText)
        .field("unhitchText", &H::unhitchText)
        .readOnly<bool>("inReach", [](const H& h) { return h.inReach(); })
        .readOnly<bool>("hitched", [](const H& h) { return h.hitched(); })
        .handler("OnHitchClick", &H::OnHitchClick);

    // lastPlayed_ is private, so its accessor is used; it reads -1 until a clip has played. coll
    // is public but not registered.
    r.add<crashSounds>("crashSounds")
        .field("sounds", &crashSounds::sounds)
        .field("collider", &crashSounds::collider)
        .field("name", &crashSounds::name)
        .readOnly<int>("lastPlayed", [](const crashSounds& c) { return c.lastPlayed(); });
    // startTime is private run-time state and stays out; only the duration can be set.
    r.add<destroySkidmark>("destroySkidmark").field("lifeTime", &destroySkidmark::lifeTime);
    // The qualified name selects the Rigidbody reference, not the enclosing namespace of the same
    // name.
    r.add<DragTriggerScript>("DragTriggerScript").field("rb", &DragTriggerScript::rb);
    r.add<visibleTriggerScript>("visibleTriggerScript").field("car", &visibleTriggerScript::car);
    // inMud and inSnow are derived from volume counts, so they have no setter: a car in two
    // overlapping mud volumes that leaves one still has a count of 1 and reads true.
    r.add<SurfaceEffects>("SurfaceEffects")
        .field("mudTracks", &SurfaceEffects::mudTracks)
        .field("snowTracks", &SurfaceEffects::snowTracks)
        .field("mudSpray", &SurfaceEffects::mudSpray)
        .field("sprayFromQuality", &SurfaceEffects::sprayFromQuality)
        .field("spraySpeed", &SurfaceEffects::spraySpeed)
        .readOnly<bool>("inMud", [](const SurfaceEffects& s) { return s.inMud(); })
        .readOnly<bool>("inSnow", [](const SurfaceEffects& s) { return s.inSnow(); });
}

} // namespace rb
