// The vehicle controller and the drag-orbit camera as scene files and the console see them.
#include "engine/vehicle/vehicle_types.h"

#include "platform/orbit_camera.h"
#include "platform/vehicle.h"

namespace rb {

// Binds each member that scene files and the console may reach to a text name, one chain per
// component type. A field entry takes a member pointer, so the registry can both read and write
// it. A readOnly entry takes a small function that asks the live object, so rpm, speed, gear and
// the throttle, brake and steer inside controls() can be watched but not set. The strings are what
// stored scenes refer to: changing one cuts its saved values loose, while renaming the C++ member
// alone does no harm. Orders -100 and 100 keep the vehicle ahead of the camera that follows it.
void registerVehicleTypes(TypeRegistry& r) {
    using V = VehicleController;
    // Runs before game components in every pass, so they read this step's rpm and speed.
    r.add<V>("VehicleController")
        .executionOrder(-100)
        .field("controlEnabled", &V::controlEnabled)
        .field("handbrakeInput", &V::handbrakeInput)
        .field("repairRequested", &V::repairRequested)
        .field("lowRangeMultiplier", &V::lowRangeMultiplier)
        .readOnly<float>("engineRPM", [](const V& v) { return v.engineRPM(); })
        .readOnly<float>("speedKPH", [](const V& v) { return v.speedKPH(); })
        .readOnly<int>("gear", [](const V& v) { return v.gear(); })
        .readOnly<float>("driveTorque", [](const V& v) { return v.driveTorque(); })
        .readOnly<float>("throttle", [](const V& v) { return v.controls().throttle; })
        .readOnly<float>("brake", [](const V& v) { return v.controls().brake; })
        .readOnly<float>("steer", [](const V& v) { return v.controls().steer; })
        .field("wheels", &V::wheels)
        .field("wheelModels", &V::wheelModels)
        .field("driveWheels", &V::driveWheels)
        .field("steerWheels", &V::steerWheels)
        .field("handbrakeWheels", &V::handbrakeWheels)
        .field("overrideCenterOfMass", &V::overrideCenterOfMass)
        .field("centerOfMass", &V::centerOfMass)
        .field("airDrag", &V::airDrag)
        .field("rollingResistance", &V::rollingResistance)
        .field("antiRoll", &V::antiRoll)
        .field("torqueCurve", &V::torqueCurve)
        .field("idleRPM", &V::idleRPM)
        .field("maxRPM", &V::maxRPM)
        .field("launchRPM", &V::launchRPM)
        .field("engineBraking", &V::engineBraking)
        .field("drivetrainEfficiency", &V::drivetrainEfficiency)
        .field("gearRatios", &V::gearRatios)
        .field("reverseRatio", &V::reverseRatio)
        .field("finalDrive", &V::finalDrive)
        .field("shiftUpRPM", &V::shiftUpRPM)
        .field("shiftDownRPM", &V::shiftDownRPM)
        .field("shiftTime", &V::shiftTime)
        .field("shiftHold", &V::shiftHold)
        .field("engineInertia", &V::engineInertia)
        .field("diffLock", &V::diffLock)
        .field("maxSteerAngle", &V::maxSteerAngle)
        .field("minSteerAngle", &V::minSteerAngle)
        .field("steerFadeSpeed", &V::steerFadeSpeed)
        .field("steerRate", &V::steerRate)
        .field("brakeTorque", &V::brakeTorque)
        .field("handbrakeTorque", &V::handbrakeTorque)
        .field("holdBrakeTorque", &V::holdBrakeTorque)
        .field("antiLock", &V::antiLock)
        .field("playerInput", &V::playerInput)
        .field("tiltSensitivity", &V::tiltSensitivity)
        .field("tiltDeadZone", &V::tiltDeadZone)
        .field("damageMeshes", &V::damageMeshes)
        .field("minImpactSpeed", &V::minImpactSpeed)
        .field("dentPerSpeed", &V::dentPerSpeed)
        .field("maxDent", &V::maxDent)
        .field("dentRadius", &V::dentRadius)
        .field("repairTime", &V::repairTime)
        .field("skidMarkTemplate", &V::skidMarkTemplate)
        .field("skidSlip", &V::skidSlip)
        .field("maxSkidMarks", &V::maxSkidMarks)
        .field("rollingMarks", &V::rollingMarks)
        .readOnly<int>("repairsStarted", [](const V& v) { return v.repairsStarted(); });

    using D = DragOrbitCamera;
    // After the car moved and after the every-frame handlers that follow it.
    r.add<D>("DragOrbitCamera")
        .executionOrder(100)
        .field("target", &D::target)
        .field("targetOffset", &D::targetOffset)
        .field("distance", &D::distance)
        .field("minDistance", &D::minDistance)
        .field("maxDistance", &D::maxDistance)
        .field("yaw", &D::yaw)
        .field("pitch", &D::pitch)
        .field("minPitch", &D::minPitch)
        .field("maxPitch", &D::maxPitch)
        .field("dragSpeed", &D::dragSpeed)
        .field("zoomSpeed", &D::zoomSpeed)
        .field("pinchSpeed", &D::pinchSpeed)
        .field("smoothing", &D::smoothing)
        .field("groundClearance", &D::groundClearance)
        .field("letOutSpeed", &D::letOutSpeed);
}

} // namespace rb
