// The in-memory key table behind both settings stores: values kept as a type tag plus 32 bits.
// Decides whether a write is refused (other type), a no-op (same value) or a change.
#pragma once

#include <bit>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace rb::store {

enum class ValueKind : uint8_t { Int, Float };

// Floats are kept as their bit pattern so that -0.0, NaN payloads and denormals survive exactly.
struct StoredValue {
    ValueKind kind = ValueKind::Int;
    uint32_t bits = 0;

    static StoredValue ofInt(int32_t v) { return {ValueKind::Int, static_cast<uint32_t>(v)}; }
    static StoredValue ofFloat(float v) { return {ValueKind::Float, std::bit_cast<uint32_t>(v)}; }
    bool operator==(const StoredValue&) const = default;
};

enum class WriteCheck { Refused, Unchanged, Changed };

std::string_view kindName(ValueKind kind);

class PrefsTable {
public:
    bool has(std::string_view key) const { return find(key) != nullptr; }
    const StoredValue* find(std::string_view key) const;
    int32_t getInt(std::string_view key) const;
    float getFloat(std::string_view key) const;

    // What writing `value` under `key` would do. A refusal is logged here, once per attempt.
    WriteCheck check(std::string_view key, StoredValue value) const;
    void put(std::string_view key, StoredValue value);
    void clear() { values_.clear(); }
    size_t size() const { return values_.size(); }

private:
    std::map<std::string, StoredValue, std::less<>> values_;
};

} // namespace rb::store
