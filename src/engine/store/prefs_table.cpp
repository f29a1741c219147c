// The in-memory key table behind both settings stores.
// Type-keeping and change detection shared by the SQLite and the memory store.
#include "engine/store/prefs_table.h"

#include <spdlog/spdlog.h>

namespace rb::store {

std::string_view kindName(ValueKind kind) { return kind == ValueKind::Int ? "int" : "float"; }

// The pointer aims into the map's own node, so it goes stale once the table is cleared.
const StoredValue* PrefsTable::find(std::string_view key) const {
    auto it = values_.find(key);
    return it == values_.end() ? nullptr : &it->second;
}

int32_t PrefsTable::getInt(std::string_view key) const {
    const StoredValue* v = find(key);
    // An absent key and a float key both give 0; stored bits 0xFFFFFFFF come back as -1.
    return v && v->kind == ValueKind::Int ? static_cast<int32_t>(v->bits) : 0;
}

float PrefsTable::getFloat(std::string_view key) const {
    const StoredValue* v = find(key);
    return v && v->kind == ValueKind::Float ? std::bit_cast<float>(v->bits) : 0.0f;
}

WriteCheck PrefsTable::check(std::string_view key, StoredValue value) const {
    const StoredValue* old = find(key);
    // A first write counts as a change even when it is 0, since has() must turn true.
    if (!old) return WriteCheck::Changed;
    if (old->kind != value.kind) {
        spdlog::error("settings: key \"{}\" is stored as {}; a {} write to it was refused", key, kindName(old->kind), kindName(value.kind));
        return WriteCheck::Refused;
    }
    // Comparing bits makes 0.0f over -0.0f a change, while rewriting an identical NaN is not.
    return old->bits == value.bits ? WriteCheck::Unchanged : WriteCheck::Changed;
}

// Replaces the kind too, without checking it, so setters must call check() first.
void PrefsTable::put(std::string_view key, StoredValue value) {
    auto it = values_.find(key);
    if (it == values_.end()) values_.emplace(std::string(key), value);
    else it->second = value;
}

} // namespace rb::store
