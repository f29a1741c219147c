// The process-wide component type table.
#include "platform/registry.h"

namespace rb {

// Scans the fields in order, so the first match wins. The pointer leads into fields_ and stays
// good only until addType() clears that list for the same type.
const FieldInfo* ComponentType::field(std::string_view name) const {
    for (const auto& f : fields_)
        if (f.name == name) return &f;
    return nullptr;
}

const HandlerInfo* ComponentType::handler(std::string_view name) const {
    for (const auto& h : handlers_)
        if (h.name == name) return &h;
    return nullptr;
}

TypeRegistry& TypeRegistry::instance() {
    static TypeRegistry registry;
    return registry;
}

ComponentType& TypeRegistry::addType(std::string name, std::type_index index) {
    if (auto it = byIndex_.find(index); it != byIndex_.end()) {
        // Registering twice (tests, several engines in one process) keeps one entry, refreshed.
        ComponentType& t = *it->second;
        // The entry keeps its address, name and id; only the two lists are emptied.
        t.fields_.clear();
        t.handlers_.clear();
        return t;
    }
    // Reached only for a C++ type not yet in byIndex_, so a name already present means two types
    // claim it.
    if (byName_.count(name)) throw std::logic_error("component type name registered twice: " + name);
    auto t = std::make_unique<ComponentType>();
    t->name_ = name;
    t->typeIndex_ = index;
    // The id is the position in types_: the first type gets 0, the second 1.
    t->id_ = static_cast<int>(types_.size());
    ComponentType& ref = *t;
    types_.push_back(std::move(t));
    byName_[name] = &ref;
    byIndex_[index] = &ref;
    return ref;
}

const ComponentType* TypeRegistry::find(std::string_view name) const {
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : it->second;
}

const ComponentType* TypeRegistry::find(std::type_index type) const {
    auto it = byIndex_.find(type);
    return it == byIndex_.end() ? nullptr : it->second;
}

} // namespace rb
