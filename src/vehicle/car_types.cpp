// Fields and handlers of the player-car components, as templates and the console see them.
#include "vehicle/car_types.h"

#include "platform/registry.h"
#include "vehicle/CarControl.h"
#include "vehicle/sirenLightScript.h"

namespace rb {

void registerPlayerCarTypes(TypeRegistry& r) {
    using C = CarControl;
    r.add<C>("CarControl")
        .field("carIndex", &C::carIndex)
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
    r.add<S>("sirenLightScript")
        .field("lightTime", &S::lightTime)
        .field("stopTime", &S::stopTime)
        .field("isLight", &S::isLight)
        .field("startTime", &S::startTime)
        .field("camera", &S::camera);
}

} // namespace rb
