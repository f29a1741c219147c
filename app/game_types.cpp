// The one place that names every game subsystem's registration.
#include "game_types.h"

#include "ads/ads_types.h"
#include "cameras/cameras_types.h"
#include "driving/driving_types.h"
#include "effects/effects_types.h"
#include "flow/flow_types.h"
#include "garage/garage_types.h"
#include "garage/paint_types.h"
#include "missions/missions_types.h"
#include "samples/samples_types.h"
#include "traffic/traffic_types.h"
#include "vehicle/car_types.h"

namespace rb {

// Passes the one registry it is given to each subsystem's registration function in turn and keeps
// no state of its own. main calls it before the engine is built, so these component types are
// already registered when the first scene or the save notices need them.
void registerGameTypes(TypeRegistry& registry) {
    registerFlowTypes(registry);
    registerCameraTypes(registry);
    registerGarageTypes(registry);
    registerPlayerCarTypes(registry);
    registerDrivingTypes(registry);
    registerTrafficTypes(registry);
    registerMissionTypes(registry);
    registerAdvertisingTypes(registry);
    registerEffectTypes(registry);
    registerPaintShopTypes(registry);
    registerSampleTypes(registry);
}

} // namespace rb
