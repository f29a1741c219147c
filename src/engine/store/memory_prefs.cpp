// A settings store that lives only in memory.
// A key keeps the type of its first write; a write of the other type is refused and logged.
#include "engine/store/memory_prefs.h"

namespace rb {

bool MemoryPrefs::hasKey(std::string_view key) const { return table_.has(key); }

int32_t MemoryPrefs::getInt(std::string_view key) const { return table_.getInt(key); }

float MemoryPrefs::getFloat(std::string_view key) const { return table_.getFloat(key); }

void MemoryPrefs::setInt(std::string_view key, int32_t value) { set(key, store::StoredValue::ofInt(value)); }

void MemoryPrefs::setFloat(std::string_view key, float value) { set(key, store::StoredValue::ofFloat(value)); }

void MemoryPrefs::set(std::string_view key, store::StoredValue value) {
    if (table_.check(key, value) == store::WriteCheck::Changed) table_.put(key, value);
}

} // namespace rb
