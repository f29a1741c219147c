// Persistent settings store: a flat map from key strings to 32-bit ints or floats.
// Every write is durable when the call returns (inside a batch: when the batch ends); a key keeps
// the one type it was first written with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rb {

// What the player must be told about saving. Set at open, except the count, which only grows.
struct SaveHealth {
    std::string movedAsidePath;         // the store could not be read: progress restarted, the old file is here
    std::vector<std::string> resetKeys; // single values that could not be used and restarted from their defaults
    std::string resetKeysPath;          // where their old values are kept
    bool memoryOnly = false;            // nothing can be saved this session
    uint64_t failedWrites = 0;          // writes that did not reach the disk
};

class Prefs {
public:
    virtual ~Prefs() = default;

    virtual bool hasKey(std::string_view key) const = 0;
    // An absent key (or a key stored with the other type) reads as 0 / 0.0f.
    virtual int32_t getInt(std::string_view key) const = 0;
    virtual float getFloat(std::string_view key) const = 0;
    virtual void setInt(std::string_view key, int32_t value) = 0;
    virtual void setFloat(std::string_view key, float value) = 0;
    // A store that cannot fail (memory, tests) reports nothing.
    virtual SaveHealth saveHealth() const { return {}; }

    // Writes between beginBatch and commitBatch land together: all of them, or (after a crash or
    // a failed commit) none. Reads see them at once. Batches nest; the outermost commit writes.
    // A store that has nothing to lose in between (memory only) may keep these empty.
    virtual void beginBatch() {}
    virtual void commitBatch() {}
};

// One action that writes several keys (coins and the bought jeep, coins and fuel): a batch for
// the life of this object.
class PrefsBatch {
public:
    explicit PrefsBatch(Prefs& prefs) : prefs_(prefs) { prefs_.beginBatch(); }
    ~PrefsBatch() { prefs_.commitBatch(); }
    PrefsBatch(const PrefsBatch&) = delete;
    PrefsBatch& operator=(const PrefsBatch&) = delete;

private:
    Prefs& prefs_;
};

} // namespace rb
