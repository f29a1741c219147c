// The one place that names every game subsystem's registration.
#include "game_types.h"

#include "flow/flow_types.h"

namespace rb {

void registerGameTypes(TypeRegistry& registry) {
    registerFlowTypes(registry);
}

} // namespace rb
