// Registration of the physics component types and creation of the physics world for an engine.
// The app calls createPhysics once, before loading a scene; it registers the types too.
#pragma once

#include "platform/registry.h"

#include <memory>

namespace rb {

class EngineCore;
class System;

// Rigidbody, BoxCollider, SphereCollider, CapsuleCollider, MeshCollider, TerrainCollider, WheelCollider.
void registerPhysicsTypes(TypeRegistry& registry);

// A Bullet world stepped by the engine: added as a system and set as engine().physics(), with the
// physics types registered. Destroy it before the engine; it unhooks engine().physics() when it goes.
std::unique_ptr<System> createPhysics(EngineCore& engine);

} // namespace rb
