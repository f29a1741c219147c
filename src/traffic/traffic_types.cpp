// Fields and handlers of the traffic cars and their waypoints, as scenes and the console see them.
#include "traffic/traffic_types.h"

#include "platform/registry.h"
#include "traffic/carBotScript.h"
#include "traffic/wayPointScript.h"

namespace rb {

// Ties text names to the members and methods of the traffic components, so that code holding just
// a name can reach them through the registry. The caller passes that registry in, and each add()
// opens the entry of one component type, which the calls chained to it then describe. A field()
// hands over a pointer to a member, a readOnly() a small getter function and a handler() a method
// to call. The strings are the outward interface: a member can be renamed in C++ while its string
// stays, but a changed string is no longer found by whatever asks for the old one.
void registerTrafficTypes(TypeRegistry& r) {
    using B = carBotScript;
    // The field strings repeat the member names letter for letter, odd capitals included. Values
    // behind a getter go through readOnly(), which is given no member to write to; some of them
    // differ from the getter's name, as isNeutral reads neutral() and wfcF reads forwardCurve().
    // The type in angle brackets has to suit what the getter returns: with bool in place of int, a
    // count of 3 recoveries would arrive as true.
    r.add<B>("carBotScript")
        .field("wColDrive", &B::wColDrive)
        .field("wColSteer", &B::wColSteer)
        .field("wColAll", &B::wColAll)
        .field("COM", &B::COM)
        .field("PoV", &B::PoV)
        .field("target", &B::target)
        .field("currentWaypoint", &B::currentWaypoint)
        .field("randomTargets", &B::randomTargets)
        .field("randomTarget", &B::randomTarget)
        .field("RelativeWaypointPosition", &B::RelativeWaypointPosition)
        .field("lap", &B::lap)
        .field("waypointDistance", &B::waypointDistance)
        .field("inputSteer", &B::inputSteer)
        .field("inputTorque", &B::inputTorque)
        .field("hitPoints", &B::hitPoints)
        .field("isAlife", &B::isAlife)
        .field("isStop", &B::isStop)
        .field("stopCount", &B::stopCount)
        .field("isRear", &B::isRear)
        .field("rearCount", &B::rearCount)
        .field("stopTime", &B::stopTime)
        .field("sparks", &B::sparks)
        .field("Acc", &B::Acc)
        .field("resultTelemetria", &B::resultTelemetria)
        .field("contPointCoord", &B::contPointCoord)
        .field("isPaused", &B::isPaused)
        .field("point", &B::point)
        .field("startSpeedKPH", &B::startSpeedKPH)
        .field("sqrVelx", &B::sqrVelx)
        .field("sqrvelz", &B::sqrvelz)
        .field("gearRatio", &B::gearRatio)
        .field("currentGear", &B::currentGear)
        .field("maxEngineTorque", &B::maxEngineTorque)
        .field("minEngineTorque", &B::minEngineTorque)
        .field("engineTorque", &B::engineTorque)
        .field("maxEngineRPM", &B::maxEngineRPM)
        .field("minEngineRPM", &B::minEngineRPM)
        .field("xxEngineRPM", &B::xxEngineRPM)
        .field("startRPM", &B::startRPM)
        .field("engineRPM", &B::engineRPM)
        .field("carSpeedKPH", &B::carSpeedKPH)
        .field("steer", &B::steer)
        .field("maxSteer", &B::maxSteer)
        .field("minSteer", &B::minSteer)
        .field("maxBrake", &B::maxBrake)
        .field("minBrake", &B::minBrake)
        .field("frictionForwardExtremumValue", &B::frictionForwardExtremumValue)
        .field("frictionForwardMinValue", &B::frictionForwardMinValue)
        .field("frictionSidewaysExtremumValue", &B::frictionSidewaysExtremumValue)
        .field("frictionSidewaysMinValue", &B::frictionSidewaysMinValue)
        .field("testSQRVel", &B::testSQRVel)
        .field("deltaRPM", &B::deltaRPM)
        .field("shiftDelay", &B::shiftDelay)
        .field("failedRecoveries", &B::failedRecoveries)
        .field("recoveryDistance", &B::recoveryDistance)
        .field("fallDepth", &B::fallDepth)
        .field("simulateWithin", &B::simulateWithin)
        .field("carryBeyond", &B::carryBeyond)
        .field("carriedGap", &B::carriedGap)
        .field("carriedDriveEvery", &B::carriedDriveEvery)
        .readOnly<bool>("carried", [](const B& b) { return b.carried(); })
        .readOnly<int>("detailChanges", [](const B& b) { return b.detailChanges(); })
        .readOnly<bool>("isNeutral", [](const B& b) { return b.neutral(); })
        .readOnly<bool>("canShiftUp", [](const B& b) { return b.shiftUpAllowed(); })
        .readOnly<bool>("canShiftDown", [](const B& b) { return b.shiftDownAllowed(); })
        .readOnly<bool>("isOverRPM", [](const B& b) { return b.overRevving(); })
        .readOnly<bool>("parked", [](const B& b) { return b.parked(); })
        .readOnly<int>("recoveries", [](const B& b) { return b.recoveries(); })
        .readOnly<int>("manoeuvres", [](const B& b) { return b.manoeuvres(); })
        .readOnly<WheelFrictionCurve>("wfcF", [](const B& b) { return b.forwardCurve(); })
        .readOnly<WheelFrictionCurve>("wfcS", [](const B& b) { return b.sidewaysCurve(); })
        .handler("ifAlife", &B::ifAlife)
        .handler("SetPoVOrientation", &B::SetPoVOrientation)
        .handler("ShiftGears", &B::ShiftGears)
        .handler("CalculateStiffness", &B::CalculateStiffness)
        .handler("SetValuesToColliders", &B::SetValuesToColliders)
        .handler("SetupWheelFrictionCurve", &B::SetupWheelFrictionCurve);

    using W = wayPointScript;
    // The registered speed is a square, so a scene that wants cars held to 15 m/s near this
    // waypoint stores 225. Scene data that names cars finds a field here although driving does not
    // depend on it.
    r.add<W>("wayPointScript")
        .field("isStop", &W::isStop)
        .field("speed", &W::speed)
        .field("brakeMultiplier", &W::brakeMultiplier)
        .field("nextTargets", &W::nextTargets)
        .field("waypointVhicle", &W::waypointVhicle)
        .field("cars", &W::cars);
    // There are no members to expose; the entry makes the type's name known to the registry.
    r.add<wayScript>("wayScript");
    // carBotScript has a target too, but a field belongs to the type whose add() it is chained to,
    // so the names do not clash.
    r.add<carParentScript>("carParentScript").field("target", &carParentScript::target);
    // The whole list is one field, a vector of object references.
    r.add<checkPointScript>("checkPointScript").field("checkPoints", &checkPointScript::checkPoints);
}

} // namespace rb
