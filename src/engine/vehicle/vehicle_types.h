// Registration of the vehicle component types: the player's VehicleController and the
// DragOrbitCamera, with every field scene files and the console use.
#pragma once

#include "platform/registry.h"

namespace rb {

void registerVehicleTypes(TypeRegistry& registry);

} // namespace rb
