// Registration of the driving-scene components.
#pragma once

namespace rb {
class TypeRegistry;
void registerDrivingTypes(TypeRegistry& registry);
} // namespace rb
