// Registration of the visual effect components.
#pragma once

namespace rb {
class TypeRegistry;
void registerEffectTypes(TypeRegistry& registry);
} // namespace rb
