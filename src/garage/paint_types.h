// Registration of the paint shop's and the showroom figures' components.
#pragma once

namespace rb {
class TypeRegistry;
void registerPaintShopTypes(TypeRegistry& registry);
} // namespace rb
