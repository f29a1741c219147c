// Backend wiring: which systems run, in which order, for a windowed or a headless run.
#include "backends.h"

#include "engine/core/engine_core.h"
#include "engine/physics/physics_types.h"
#include "engine/vehicle/vehicle_types.h"

namespace rb {

Backends::Backends(EngineCore& engine, const Options& options) {
    // -- physics (real Bullet, windowed and headless alike) --------------------------------------
    // First among the systems, so its frame hooks run before the renderer's. createPhysics also
    // registers Rigidbody and the colliders; the vehicle types are the player's car and the
    // drag-orbit camera. Owned here, so the world goes before the engine does.
    systems_.push_back(createPhysics(engine));
    registerVehicleTypes(TypeRegistry::instance());
    // ---------------------------------------------------------------------------------------------
    if (!options.headless) error_ = "the windowed build is not wired yet: run with --headless";
}

Backends::~Backends() = default;

} // namespace rb
