// Registers every game component type with the engine's type registry.
#pragma once

namespace rb {
class TypeRegistry;
void registerGameTypes(TypeRegistry& registry);
} // namespace rb
