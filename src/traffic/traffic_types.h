// Registration of the traffic components.
#pragma once

namespace rb {
class TypeRegistry;
void registerTrafficTypes(TypeRegistry& registry);
} // namespace rb
