// A settings store that lives only in memory: the same rules as the file store, nothing on disk.
// Used by tests and wherever a throwaway store is wanted.
#pragma once

#include "engine/store/prefs_table.h"
#include "platform/prefs.h"

namespace rb {

class MemoryPrefs final : public Prefs {
public:
    bool hasKey(std::string_view key) const override;
    int32_t getInt(std::string_view key) const override;
    float getFloat(std::string_view key) const override;
    void setInt(std::string_view key, int32_t value) override;
    void setFloat(std::string_view key, float value) override;

private:
    void set(std::string_view key, store::StoredValue value);

    store::PrefsTable table_;
};

} // namespace rb
