// Registration of the mission components.
#pragma once

namespace rb {
class TypeRegistry;
void registerMissionTypes(TypeRegistry& registry);
} // namespace rb
