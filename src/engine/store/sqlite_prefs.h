// The game's settings store on disk: one SQLite file in WAL mode, every write durable on return.
// A damaged or foreign file is moved aside and replaced; an unusable location falls back to memory.
#pragma once

#include "engine/store/prefs_path.h" // defaultPrefsPath(), where the game opens its store
#include "engine/store/prefs_table.h"
#include "platform/prefs.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace rb {

namespace store {
struct FileId;
}

// Reads come from an in-memory copy of the file, so they cost a map look-up and no I/O; a write of
// the value already stored returns without touching the file. A changed value is committed and
// synced before setInt / setFloat return.
//
// Several instances (game processes) may share one file: a writer waits for the other's commit
// instead of failing. Each instance picks up the other's writes when it next commits a change.
// One object is meant for one thread, the game's main thread.
class SqlitePrefs final : public Prefs {
public:
    // Opens or creates the store at `path`, creating missing parent directories.
    explicit SqlitePrefs(std::filesystem::path path);
    ~SqlitePrefs() override;
    SqlitePrefs(const SqlitePrefs&) = delete;
    SqlitePrefs& operator=(const SqlitePrefs&) = delete;

    bool hasKey(std::string_view key) const override;
    int32_t getInt(std::string_view key) const override;
    float getFloat(std::string_view key) const override;
    void setInt(std::string_view key, int32_t value) override;
    void setFloat(std::string_view key, float value) override;
    // One transaction for the writes in between; a failed commit leaves store and cache as they
    // were before the batch.
    void beginBatch() override;
    void commitBatch() override;
    SaveHealth saveHealth() const override;

    const std::filesystem::path& path() const { return path_; }
    // False when the file cannot be written: values (those saved, if the file could at least be
    // read) then last only as long as this object.
    bool isPersistent() const { return db_ != nullptr; }
    // Where a file that was not a valid store was moved at open; empty when nothing was moved.
    const std::filesystem::path& movedAsidePath() const { return movedAside_; }
    // Rows found unusable at open (an unknown type, a value out of range, a game key stored with
    // the other type or as a float that is not a number): each is copied to quarantinePath() and
    // removed, so its key reads as absent and takes its default; every other row is kept.
    const std::vector<std::string>& quarantinedKeys() const { return quarantinedKeys_; }
    const std::filesystem::path& quarantinePath() const { return quarantinePath_; }

private:
    struct Db;
    struct Inspection;
    struct BadRow;
    enum class SaveResult { Saved, Refused, Failed };
    enum class MoveResult { Moved, Replaced, Failed };

    void open();
    Inspection connect(Db& db);
    Inspection inspect(Db& db);
    Inspection initialize(Db& db);
    Inspection configure(Db& db);
    Inspection prepare(Db& db);
    MoveResult moveAside(std::string_view reason, const store::FileId& inspected);
    void fallBack(std::string_view reason);
    bool loadReadOnly();
    void logMemoryOnly(std::string_view reason, bool savedValuesLoaded);

    void quarantine(Db& db);
    void logUnusableRows();

    void set(std::string_view key, store::StoredValue value);
    SaveResult save(std::string_view key, store::StoredValue value);
    bool startWrite(std::string_view key);
    SaveResult upsert(std::string_view key, store::StoredValue value);
    void logSqlError(std::string_view what, std::string_view key);

    std::filesystem::path path_;
    std::filesystem::path movedAside_;
    std::vector<BadRow> badRows_;
    std::vector<std::string> quarantinedKeys_;
    std::filesystem::path quarantinePath_;
    uint64_t failedWrites_ = 0;
    std::unique_ptr<Db> db_;
    store::PrefsTable table_;

    // An open batch: its depth, the cache as it was before it, and whether a write in it failed.
    struct Batch {
        int depth = 0;
        bool open = false; // the transaction began
        bool failed = false;
        store::PrefsTable before;
    } batch_;
};

} // namespace rb
