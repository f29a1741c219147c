// Registration of the camera components.
#pragma once

namespace rb {
class TypeRegistry;
void registerCameraTypes(TypeRegistry& registry);
} // namespace rb
