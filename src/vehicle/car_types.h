// Registration of the player-car components.
#pragma once

namespace rb {
class TypeRegistry;
void registerPlayerCarTypes(TypeRegistry& registry);
} // namespace rb
