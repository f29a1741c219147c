// Registration of the advertising components.
#pragma once

namespace rb {
class TypeRegistry;
void registerAdvertisingTypes(TypeRegistry& registry);
} // namespace rb
