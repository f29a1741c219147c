// Fields and handlers of the player-car components, as templates and the console see them.
#include "vehicle/car_types.h"

#include "platform/registry.h"
#include "vehicle/CarControl.h"
#include "vehicle/CarDamageCharp.h"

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

    using D = CarDamageCharp;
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
}

} // namespace rb
