// Registration of the sample components.
#pragma once

namespace rb {
class TypeRegistry;
void registerSampleTypes(TypeRegistry& registry);
} // namespace rb
