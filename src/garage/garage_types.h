// Registration of the garage components.
#pragma once

namespace rb {
class TypeRegistry;
void registerGarageTypes(TypeRegistry& registry);
} // namespace rb
