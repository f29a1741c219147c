// The game's settings store on disk: one SQLite file, WAL journal, synchronous commits.
// Sections: file format, statements, opening and checking, moving a bad file aside, reads and writes.
#include "engine/store/sqlite_prefs.h"

#include "platform/prefs_keys.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <system_error>

namespace rb {

namespace fs = std::filesystem;
using store::PrefsTable;
using store::StoredValue;
using store::ValueKind;
using store::WriteCheck;

// Which file a path names (device and inode), so a file replaced under the same name is told
// apart from the one inspected.
struct store::FileId {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;

    bool operator==(const FileId&) const = default;
    bool is(const struct stat& st) const { return exists && device == st.st_dev && inode == st.st_ino; }
};

// ---------------------------------------------------------------------------------------------
// [SECTION] File format
// ---------------------------------------------------------------------------------------------
namespace {

// Marks the file as ours in the SQLite header ("RBpf"), so a foreign database is never taken for
// a store; the schema version is kept in user_version.
constexpr int64_t kApplicationId = 0x52427066;
constexpr int64_t kSchemaVersion = 1;

// Floats are stored as their IEEE bit pattern: SQLite turns NaN into NULL and stores integral
// REALs as integers, which would lose NaN payloads and the sign of -0.0.
constexpr std::string_view kTableSql = "CREATE TABLE prefs (\n"
                                       "  key TEXT PRIMARY KEY NOT NULL,\n"
                                       "  kind TEXT NOT NULL,\n"
                                       "  value INTEGER NOT NULL,\n"
                                       "  CHECK ((kind = 'int' AND value BETWEEN -2147483648 AND 2147483647) OR\n"
                                       "         (kind = 'float' AND value BETWEEN 0 AND 4294967295))\n"
                                       ") STRICT, WITHOUT ROWID";

// Long enough to outlast another instance's commit and checkpoint, short of looking hung.
constexpr int kBusyTimeoutMs = 5000;

bool kindFromText(std::string_view text, ValueKind& kind) {
    if (text == "int") kind = ValueKind::Int;
    else if (text == "float") kind = ValueKind::Float;
    else return false;
    return true;
}

int64_t toColumnValue(StoredValue v) {
    return v.kind == ValueKind::Int ? static_cast<int64_t>(static_cast<int32_t>(v.bits)) : static_cast<int64_t>(v.bits);
}

bool fromColumnValue(ValueKind kind, int64_t value, StoredValue& out) {
    if (kind == ValueKind::Int) {
        if (value < INT32_MIN || value > INT32_MAX) return false;
        out = StoredValue::ofInt(static_cast<int32_t>(value));
    } else {
        if (value < 0 || value > UINT32_MAX) return false;
        out = {ValueKind::Float, static_cast<uint32_t>(value)};
    }
    return true;
}

// Why a row the file holds cannot be used; empty when it can. Keys the game knows must hold the
// type it keeps there, and its floats must be numbers.
std::string rowProblem(std::string_view key, const char* kindText, int64_t value, StoredValue& out) {
    ValueKind kind;
    if (!kindText || !kindFromText(kindText, kind)) return fmt::format("its type \"{}\" is unknown", kindText ? kindText : "");
    if (!fromColumnValue(kind, value, out)) return fmt::format("its value {} does not fit a 32-bit {}", value, kindName(kind));
    const auto expected = keys::typeOfKey(key);
    if (expected && (*expected == keys::KeyType::Int) != (kind == ValueKind::Int))
        return fmt::format("it holds {}, the game keeps {} there", kind == ValueKind::Int ? "an int" : "a float",
                           *expected == keys::KeyType::Int ? "an int" : "a float");
    if (expected && kind == ValueKind::Float && !std::isfinite(std::bit_cast<float>(out.bits))) return "its float is not a finite number";
    return {};
}

// A file that SQLite cannot read as a database, or reads as damaged, is replaced; any other
// failure (locked, no permission, I/O error) leaves the file alone.
bool meansDamaged(int rc) {
    int primary = rc & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

std::string utcStamp() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    std::array<char, 32> buf{};
    std::strftime(buf.data(), buf.size(), "%Y%m%dT%H%M%SZ", &tm);
    return buf.data();
}

// Makes a rename inside `dir` survive a power cut.
void syncDirectory(const fs::path& dir) {
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool emptyOrDatabaseHeader(const fs::path& p) {
    static constexpr char kMagic[] = "SQLite format 3"; // with its NUL, the first 16 bytes
    std::ifstream in(p, std::ios::binary);
    char head[sizeof kMagic] = {};
    in.read(head, sizeof head);
    return in.gcount() == 0 || std::equal(head, head + sizeof head, kMagic);
}

store::FileId fileIdOf(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return {};
    return {true, st.st_dev, st.st_ino};
}

// A path as the file part of an SQLite URI.
std::string uriPath(const fs::path& p) {
    std::string out;
    for (char c : p.string()) {
        if (c == '%' || c == '?' || c == '#') out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
        else out += c;
    }
    return out;
}

fs::path withSuffix(const fs::path& p, std::string_view suffix) {
    fs::path out = p;
    out += std::string(suffix);
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// [SECTION] Statements
// ---------------------------------------------------------------------------------------------

struct SqlitePrefs::Db {
    sqlite3* handle = nullptr;
    sqlite3_stmt* begin = nullptr;
    sqlite3_stmt* commit = nullptr;
    sqlite3_stmt* rollback = nullptr;
    sqlite3_stmt* upsert = nullptr;
    sqlite3_stmt* selectAll = nullptr;
    sqlite3_stmt* dataVersion = nullptr;
    // Changes only when another connection commits; tells when the cache has gone stale.
    int64_t knownVersion = 0;

    ~Db() {
        for (sqlite3_stmt* s : {begin, commit, rollback, upsert, selectAll, dataVersion}) sqlite3_finalize(s);
        sqlite3_close(handle);
    }

    std::string error() const { return handle ? sqlite3_errmsg(handle) : "out of memory"; }

    // Runs a statement that returns no rows (or whose rows are not wanted).
    int run(sqlite3_stmt* s) {
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {}
        sqlite3_reset(s);
        return rc;
    }

    void rollBack() { run(rollback); }

    // SQLITE_ROW when `out` was read.
    int readVersion(int64_t& out) {
        int rc = sqlite3_step(dataVersion);
        if (rc == SQLITE_ROW) out = sqlite3_column_int64(dataVersion, 0);
        sqlite3_reset(dataVersion);
        return rc;
    }

    // Reads every row; returns the SQLite result and leaves `table` holding the usable rows and
    // `bad` the others.
    int loadAll(PrefsTable& table, std::vector<BadRow>& bad);
};

struct SqlitePrefs::BadRow {
    std::string key;
    std::string kind;
    int64_t value = 0;
    std::string problem;
};

int SqlitePrefs::Db::loadAll(PrefsTable& table, std::vector<BadRow>& bad) {
    int rc;
    while ((rc = sqlite3_step(selectAll)) == SQLITE_ROW) {
        const auto* keyText = reinterpret_cast<const char*>(sqlite3_column_text(selectAll, 0));
        std::string_view key(keyText ? keyText : "", sqlite3_column_bytes(selectAll, 0));
        const auto* kindText = reinterpret_cast<const char*>(sqlite3_column_text(selectAll, 1));
        const int64_t value = sqlite3_column_int64(selectAll, 2);
        StoredValue v;
        std::string problem = rowProblem(key, kindText, value, v);
        if (!problem.empty()) {
            bad.push_back({std::string(key), kindText ? kindText : "", value, std::move(problem)});
            continue;
        }
        table.put(key, v);
    }
    sqlite3_reset(selectAll);
    return rc;
}

struct SqlitePrefs::Inspection {
    enum State { Valid, Blank, Damaged, Unusable } state;
    std::string reason;
};

namespace {

// A statement used once during open.
class OneShot {
public:
    OneShot(sqlite3* db, std::string_view sql) { rc_ = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr); }
    ~OneShot() { sqlite3_finalize(stmt_); }
    OneShot(const OneShot&) = delete;
    OneShot& operator=(const OneShot&) = delete;

    // SQLITE_ROW while there are rows, then SQLITE_DONE; or the error of prepare or step.
    int step() {
        if (rc_ == SQLITE_OK || rc_ == SQLITE_ROW) rc_ = sqlite3_step(stmt_);
        return rc_;
    }
    int64_t intAt(int col) const { return sqlite3_column_int64(stmt_, col); }
    std::string textAt(int col) const {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
        return t ? std::string(t, sqlite3_column_bytes(stmt_, col)) : std::string();
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = SQLITE_OK;
};

int execute(sqlite3* db, std::string_view sql) {
    OneShot s(db, sql);
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) {}
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Holds one read snapshot across several statements.
class ReadTransaction {
public:
    explicit ReadTransaction(sqlite3* db) : db_(db) { execute(db_, "BEGIN"); }
    ~ReadTransaction() { execute(db_, "COMMIT"); }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
    sqlite3* db_;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// [SECTION] Opening and checking
// ---------------------------------------------------------------------------------------------

SqlitePrefs::SqlitePrefs(fs::path path) : path_(std::move(path)) { open(); }

SqlitePrefs::~SqlitePrefs() = default;

void SqlitePrefs::open() {
    std::error_code ec;
    if (path_.has_parent_path()) {
        fs::create_directories(path_.parent_path(), ec);
        if (ec) {
            fallBack("cannot create " + path_.parent_path().string() + ": " + ec.message());
            return;
        }
    }
    // Never move a directory or a device out of the way.
    if (fs::exists(path_, ec) && !fs::is_regular_file(path_, ec)) {
        fallBack("it is not a regular file");
        return;
    }

    // After a bad file is moved aside (by us or by another instance starting at the same time),
    // the next round opens whatever now stands at the path.
    bool movedOne = false;
    std::string lastReason;
    for (int round = 0; round < 4; ++round) {
        const store::FileId inspected = fileIdOf(path_);
        auto db = std::make_unique<Db>();
        Inspection found = connect(*db);
        if (found.state == Inspection::Valid && sqlite3_db_readonly(db->handle, "main") == 1) {
            // Show what was saved, but write nothing: the file is not ours to change.
            db.reset();
            logMemoryOnly("the file is read-only", true);
            logUnusableRows();
            return;
        }
        if (found.state == Inspection::Valid) {
            // Fold the journal back into the file on close, now that the file is known good.
            sqlite3_db_config(db->handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
            if (!badRows_.empty()) quarantine(*db);
            db_ = std::move(db);
            return;
        }
        badRows_.clear();
        db.reset();
        lastReason = found.reason;
        if (found.state == Inspection::Unusable || movedOne) break;
        switch (moveAside(found.reason, inspected)) {
        case MoveResult::Moved: movedOne = true; break;
        case MoveResult::Replaced: break;
        case MoveResult::Failed: return;
        }
    }
    fallBack(lastReason);
}

SqlitePrefs::Inspection SqlitePrefs::connect(Db& db) {
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXRESCODE;
    int rc = sqlite3_open_v2(path_.c_str(), &db.handle, flags, nullptr);
    if (rc != SQLITE_OK) return {Inspection::Unusable, "cannot open it: " + db.error()};

    sqlite3_busy_timeout(db.handle, kBusyTimeoutMs);
    // A file that turns out damaged must be moved aside byte for byte: no checkpoint on close.
    sqlite3_db_config(db.handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_db_config(db.handle, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);

    Inspection found = inspect(db);
    if (found.state == Inspection::Blank) found = initialize(db);
    if (found.state == Inspection::Valid) found = configure(db);
    if (found.state == Inspection::Valid) found = prepare(db);
    return found;
}

// Decides what the file is without writing to it.
SqlitePrefs::Inspection SqlitePrefs::inspect(Db& db) {
    auto failure = [&](int rc, std::string_view doing) {
        return Inspection{meansDamaged(rc) ? Inspection::Damaged : Inspection::Unusable, std::string(doing) + ": " + db.error()};
    };
    // One snapshot for every look, or another instance creating the store in between would show
    // its header and its table from different moments.
    ReadTransaction snapshot(db.handle);

    {
        OneShot check(db.handle, "PRAGMA integrity_check");
        int rc = check.step();
        if (rc != SQLITE_ROW) return failure(rc, "reading it");
        // A row breaking the table's CHECK is a bad value, not a damaged file: it is set aside on
        // its own when the values are read.
        for (; rc == SQLITE_ROW; rc = check.step()) {
            const std::string line = check.textAt(0);
            if (line != "ok" && line.rfind("CHECK constraint failed in prefs", 0) != 0) return {Inspection::Damaged, "integrity check: " + line};
        }
        if (rc != SQLITE_DONE) return failure(rc, "reading it");
    }

    int64_t appId = 0;
    int64_t version = 0;
    for (auto [sql, out] : {std::pair{"PRAGMA application_id", &appId}, std::pair{"PRAGMA user_version", &version}}) {
        OneShot q(db.handle, sql);
        int rc = q.step();
        if (rc != SQLITE_ROW) return failure(rc, "reading its header");
        *out = q.intAt(0);
    }

    int objects = 0;
    bool ourTable = false;
    {
        OneShot q(db.handle, "SELECT type, name, sql FROM sqlite_schema");
        int rc;
        while ((rc = q.step()) == SQLITE_ROW) {
            ++objects;
            ourTable = ourTable || (q.textAt(0) == "table" && q.textAt(1) == "prefs" && q.textAt(2) == kTableSql);
        }
        if (rc != SQLITE_DONE) return failure(rc, "reading its schema");
    }

    if (appId == 0 && version == 0 && objects == 0) {
        // SQLite reads a one-byte file as empty; only a truly empty file or a real database
        // without tables may be written over.
        if (!emptyOrDatabaseHeader(path_)) return {Inspection::Damaged, "not a database file"};
        return {Inspection::Blank, {}};
    }
    if (appId != kApplicationId) return {Inspection::Damaged, fmt::format("application id {:#x} is not a settings store", appId)};
    if (version != kSchemaVersion) return {Inspection::Damaged, fmt::format("schema version {}, this game reads {}", version, kSchemaVersion)};
    if (objects != 1 || !ourTable) return {Inspection::Damaged, "its tables are not a settings store's"};
    return {Inspection::Valid, {}};
}

// Gives a blank database the store's table and marks. Another instance may be doing the same at
// this moment: whoever takes the write lock second finds the table made and leaves it.
SqlitePrefs::Inspection SqlitePrefs::initialize(Db& db) {
    {
        OneShot mode(db.handle, "PRAGMA journal_mode=WAL");
        mode.step();
    }
    int rc = execute(db.handle, "BEGIN IMMEDIATE");
    if (rc != SQLITE_OK) return {Inspection::Unusable, "creating it: " + db.error()};
    int64_t objects = 0;
    {
        OneShot q(db.handle, "SELECT count(*) FROM sqlite_schema");
        if ((rc = q.step()) == SQLITE_ROW) objects = q.intAt(0);
    }
    if (rc == SQLITE_ROW && objects == 0) {
        rc = execute(db.handle, kTableSql);
        if (rc == SQLITE_OK) rc = execute(db.handle, fmt::format("PRAGMA application_id = {}", kApplicationId));
        if (rc == SQLITE_OK) rc = execute(db.handle, fmt::format("PRAGMA user_version = {}", kSchemaVersion));
    }
    if (rc == SQLITE_OK || rc == SQLITE_ROW) rc = execute(db.handle, "COMMIT");
    if (rc != SQLITE_OK) {
        std::string reason = "creating it: " + db.error();
        execute(db.handle, "ROLLBACK");
        return {Inspection::Unusable, reason};
    }
    return inspect(db);
}

// Sets the connection up for durable writes: a commit is synced before it returns.
SqlitePrefs::Inspection SqlitePrefs::configure(Db& db) {
    {
        OneShot mode(db.handle, "PRAGMA journal_mode=WAL");
        if (mode.step() != SQLITE_ROW || mode.textAt(0) != "wal")
            spdlog::warn("settings store {}: WAL journal unavailable, using a rollback journal", path_.string());
    }
    if (int rc = execute(db.handle, "PRAGMA synchronous=FULL"); rc != SQLITE_OK) return {Inspection::Unusable, "setting it up: " + db.error()};
    return {Inspection::Valid, {}};
}

// Prepares the statements kept for the store's life and fills the cache.
SqlitePrefs::Inspection SqlitePrefs::prepare(Db& db) {
    const std::pair<sqlite3_stmt**, std::string_view> statements[] = {
        {&db.begin, "BEGIN IMMEDIATE"},
        {&db.commit, "COMMIT"},
        {&db.rollback, "ROLLBACK"},
        // The WHERE keeps a key's type even against another instance with a stale cache.
        {&db.upsert, "INSERT INTO prefs (key, kind, value) VALUES (?1, ?2, ?3) "
                     "ON CONFLICT (key) DO UPDATE SET value = excluded.value "
                     "WHERE kind = excluded.kind"},
        {&db.selectAll, "SELECT key, kind, value FROM prefs"},
        {&db.dataVersion, "PRAGMA data_version"},
    };
    for (auto [stmt, sql] : statements) {
        int rc = sqlite3_prepare_v3(db.handle, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, stmt, nullptr);
        if (rc != SQLITE_OK) return {meansDamaged(rc) ? Inspection::Damaged : Inspection::Unusable, "preparing statements: " + db.error()};
    }

    // Load and note the version inside one read transaction so no commit slips between them.
    PrefsTable loaded;
    std::vector<BadRow> bad;
    std::string error;
    int rc;
    {
        ReadTransaction snapshot(db.handle);
        rc = db.readVersion(db.knownVersion);
        if (rc == SQLITE_ROW) rc = db.loadAll(loaded, bad);
        if (rc != SQLITE_DONE) error = db.error();
    }
    if (rc != SQLITE_DONE) return {meansDamaged(rc) ? Inspection::Damaged : Inspection::Unusable, "reading its values: " + error};
    // A bad row costs only itself: it is set aside once the file is known writable.
    badRows_ = std::move(bad);
    table_ = std::move(loaded);
    return {Inspection::Valid, {}};
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Moving a bad file aside
// ---------------------------------------------------------------------------------------------

// Keeps the bad file's bytes (and its journals) under a new name next to it, so nothing the
// player had is destroyed, and frees the original name for a fresh store.
//
// Two instances may find the same bad file at once. Each takes an exclusive lock on the file
// before moving it and checks that the path still names the file it inspected; the one that
// comes second finds a different file (or none) there and opens that instead of moving it.
SqlitePrefs::MoveResult SqlitePrefs::moveAside(std::string_view reason, const store::FileId& inspected) {
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return MoveResult::Replaced;
        fallBack(std::string(reason) + "; opening it to move it aside failed: " + std::strerror(errno));
        return MoveResult::Failed;
    }
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); } // also drops the lock
    } closer{fd};
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {}
    struct stat locked {};
    if (::fstat(fd, &locked) != 0 || !inspected.is(locked) || !(fileIdOf(path_) == inspected)) return MoveResult::Replaced;

    const std::string base = path_.string() + ".corrupt-" + utcStamp();
    fs::path target = base;
    std::error_code ec;
    for (int n = 1; fs::exists(target, ec) || fs::exists(withSuffix(target, "-wal"), ec); ++n) target = base + "-" + std::to_string(n);

    fs::rename(path_, target, ec);
    if (ec) {
        fallBack(std::string(reason) + "; moving it aside failed: " + ec.message());
        return MoveResult::Failed;
    }
    // A stale journal left under the old name would be replayed into the new store.
    for (std::string_view suffix : {"-wal", "-journal"}) {
        fs::path journal = withSuffix(path_, suffix);
        if (fs::exists(journal, ec)) fs::rename(journal, withSuffix(target, suffix), ec);
        if (ec || fs::exists(journal, ec)) {
            fallBack(std::string(reason) + "; moving its journal aside failed: " + ec.message());
            return MoveResult::Failed;
        }
    }
    fs::remove(withSuffix(path_, "-shm"), ec);
    syncDirectory(path_.parent_path());

    spdlog::warn("settings store {} is not valid ({}); moved it to {} and started an empty store", path_.string(), reason, target.string());
    movedAside_ = target;
    return MoveResult::Moved;
}

void SqlitePrefs::fallBack(std::string_view reason) {
    db_.reset();
    table_.clear();
    logMemoryOnly(reason, loadReadOnly());
}

void SqlitePrefs::logMemoryOnly(std::string_view reason, bool savedValuesLoaded) {
    spdlog::error("settings store {} cannot be written ({}); {}changes will be kept in memory only "
                  "and lost when the game quits",
                  path_.string(), reason, savedValuesLoaded ? "its saved values are loaded, but " : "");
}

// Where the file can be read but not written (a read-only directory gives SQLite no room for
// its lock files), shows the saved values without touching anything on disk.
bool SqlitePrefs::loadReadOnly() {
    std::error_code ec;
    if (!fs::is_regular_file(path_, ec) || fs::file_size(path_, ec) == 0 || ec) return false;
    // A journal that could not be read back means the main file alone may be out of date.
    if (fs::file_size(withSuffix(path_, "-wal"), ec) > 0 && !ec) return false;

    Db db;
    const std::string uri = "file:" + uriPath(path_) + "?immutable=1";
    int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_EXRESCODE;
    if (sqlite3_open_v2(uri.c_str(), &db.handle, flags, nullptr) != SQLITE_OK) return false;
    if (inspect(db).state != Inspection::Valid || prepare(db).state != Inspection::Valid) {
        table_.clear();
        badRows_.clear();
        return false;
    }
    logUnusableRows();
    return true;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Setting bad rows aside
// ---------------------------------------------------------------------------------------------

// Appends each bad row to a side file next to the store (one JSON object a line, with the time and
// the reason) and synced, then deletes the rows in one transaction: their keys read as absent and
// take their defaults, and a key stored with the wrong type can be written again. If the side file
// cannot be written the rows stay where they are, so nothing is ever lost.
void SqlitePrefs::quarantine(Db& db) {
    const fs::path side = withSuffix(path_, ".quarantine");
    std::string lines;
    const std::string stamp = utcStamp();
    for (const BadRow& row : badRows_) {
        nlohmann::json j = {{"time", stamp}, {"key", row.key}, {"kind", row.kind}, {"value", row.value}, {"problem", row.problem}};
        lines += j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    }
    bool kept = false;
    int fd = ::open(side.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        kept = ::write(fd, lines.data(), lines.size()) == static_cast<ssize_t>(lines.size()) && ::fsync(fd) == 0;
        ::close(fd);
    }
    if (!kept) {
        spdlog::error("settings store {}: {} unusable value(s) could not be copied to {} ({}); they are left "
                      "in the store and read as absent",
                      path_.string(), badRows_.size(), side.string(), std::strerror(errno));
        badRows_.clear();
        return;
    }
    syncDirectory(side.parent_path());

    sqlite3_stmt* del = nullptr;
    bool deleted = sqlite3_prepare_v2(db.handle, "DELETE FROM prefs WHERE key = ?1", -1, &del, nullptr) == SQLITE_OK &&
                   execute(db.handle, "BEGIN IMMEDIATE") == SQLITE_OK;
    for (size_t i = 0; deleted && i < badRows_.size(); ++i) {
        const std::string& key = badRows_[i].key;
        sqlite3_bind_text(del, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        deleted = db.run(del) == SQLITE_DONE;
    }
    sqlite3_finalize(del);
    if (deleted) deleted = execute(db.handle, "COMMIT") == SQLITE_OK;
    if (!deleted) {
        spdlog::error("settings store {}: could not remove its unusable values ({}); copies are in {}", path_.string(), db.error(), side.string());
        execute(db.handle, "ROLLBACK");
    }
    for (const BadRow& row : badRows_) {
        spdlog::warn("settings store {}: key \"{}\" was set aside ({}) and starts again from its default; "
                     "the old value is kept in {}",
                     path_.string(), row.key, row.problem, side.string());
        quarantinedKeys_.push_back(row.key);
    }
    quarantinePath_ = side;
    badRows_.clear();
}

void SqlitePrefs::logUnusableRows() {
    for (const BadRow& row : badRows_) {
        spdlog::warn("settings store {}: key \"{}\" is not used ({}); it reads as absent", path_.string(), row.key, row.problem);
        quarantinedKeys_.push_back(row.key);
    }
    badRows_.clear();
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Reads and writes
// ---------------------------------------------------------------------------------------------

bool SqlitePrefs::hasKey(std::string_view key) const { return table_.has(key); }

int32_t SqlitePrefs::getInt(std::string_view key) const { return table_.getInt(key); }

float SqlitePrefs::getFloat(std::string_view key) const { return table_.getFloat(key); }

void SqlitePrefs::setInt(std::string_view key, int32_t value) { set(key, StoredValue::ofInt(value)); }

void SqlitePrefs::setFloat(std::string_view key, float value) { set(key, StoredValue::ofFloat(value)); }

void SqlitePrefs::set(std::string_view key, StoredValue value) {
    if (table_.check(key, value) != WriteCheck::Changed) return;
    if (!db_) {
        table_.put(key, value);
        return;
    }
    switch (save(key, value)) {
    case SaveResult::Saved: table_.put(key, value); break;
    case SaveResult::Failed: ++failedWrites_; break;
    case SaveResult::Refused: break;
    }
}

SaveHealth SqlitePrefs::saveHealth() const {
    SaveHealth h;
    h.movedAsidePath = movedAside_.string();
    h.resetKeys = quarantinedKeys_;
    h.resetKeysPath = quarantinePath_.string();
    h.memoryOnly = !db_;
    h.failedWrites = failedWrites_;
    return h;
}

// Commits one value. The cache only ever holds what the file holds, so a failed write is
// logged and forgotten rather than shown as saved.
SqlitePrefs::SaveResult SqlitePrefs::save(std::string_view key, StoredValue value) {
    Db& db = *db_;
    if (batch_.depth > 0) {
        // Inside a batch the transaction is already open and holds the write lock.
        SaveResult r = batch_.open ? upsert(key, value) : SaveResult::Failed;
        if (r == SaveResult::Failed) batch_.failed = true;
        return r;
    }
    if (!startWrite(key)) return SaveResult::Failed;
    // Catching up with another instance may have shown this write to be unchanged or refused.
    WriteCheck check = table_.check(key, value);
    if (check != WriteCheck::Changed) {
        db.rollBack();
        return check == WriteCheck::Unchanged ? SaveResult::Saved : SaveResult::Refused;
    }
    SaveResult r = upsert(key, value);
    if (r != SaveResult::Saved) {
        db.rollBack();
        return r;
    }
    if (db.run(db.commit) != SQLITE_DONE) {
        logSqlError("could not commit", key);
        db.rollBack();
        return SaveResult::Failed;
    }
    return SaveResult::Saved;
}

// Takes the write lock and brings the cache up to date with what other instances committed.
bool SqlitePrefs::startWrite(std::string_view key) {
    Db& db = *db_;
    if (db.run(db.begin) != SQLITE_DONE) {
        logSqlError("could not start a write", key);
        return false;
    }
    int64_t version = 0;
    if (db.readVersion(version) != SQLITE_ROW) {
        logSqlError("could not start a write", key);
        db.rollBack();
        return false;
    }
    if (version != db.knownVersion) {
        PrefsTable fresh;
        std::vector<BadRow> unusable; // another instance's doing; set aside at the next open
        if (db.loadAll(fresh, unusable) != SQLITE_DONE) {
            logSqlError("could not re-read the store", key);
            db.rollBack();
            return false;
        }
        table_ = std::move(fresh);
        db.knownVersion = version;
    }
    return true;
}

// Writes one row inside the open transaction; the caller commits or rolls back.
SqlitePrefs::SaveResult SqlitePrefs::upsert(std::string_view key, StoredValue value) {
    Db& db = *db_;
    const char* keyData = key.empty() ? "" : key.data();
    sqlite3_bind_text(db.upsert, 1, keyData, static_cast<int>(key.size()), SQLITE_STATIC);
    sqlite3_bind_text(db.upsert, 2, store::kindName(value.kind).data(), -1, SQLITE_STATIC);
    sqlite3_bind_int64(db.upsert, 3, toColumnValue(value));
    int rc = db.run(db.upsert);
    sqlite3_clear_bindings(db.upsert);
    if (rc != SQLITE_DONE) {
        logSqlError("could not save", key);
        return SaveResult::Failed;
    }
    if (sqlite3_changes(db.handle) != 1) {
        spdlog::error("settings store {}: key \"{}\" is stored with another type; a {} write to it "
                      "was refused",
                      path_.string(), key, store::kindName(value.kind));
        return SaveResult::Refused;
    }
    return SaveResult::Saved;
}

void SqlitePrefs::beginBatch() {
    if (batch_.depth++ > 0) return;
    batch_.failed = false;
    batch_.open = false;
    if (!db_) return;
    batch_.open = startWrite("(batch)");
    // Kept after catching up, so a failed commit puts back exactly what the file still holds.
    batch_.before = table_;
}

void SqlitePrefs::commitBatch() {
    if (batch_.depth == 0 || --batch_.depth > 0) return;
    if (!batch_.open) return;
    batch_.open = false;
    Db& db = *db_;
    if (!batch_.failed && db.run(db.commit) == SQLITE_DONE) {
        batch_.before.clear();
        return;
    }
    ++failedWrites_; // told to the player like any failed write
    if (!batch_.failed) logSqlError("could not commit", "(batch)");
    else spdlog::error("settings store {}: a write of a batch failed; none of the batch is saved", path_.string());
    db.rollBack();
    table_ = std::move(batch_.before);
    batch_.before.clear();
}

void SqlitePrefs::logSqlError(std::string_view what, std::string_view key) {
    spdlog::error("settings store {}: {} key \"{}\" ({}); the value is not saved", path_.string(), what, key, db_->error());
}

} // namespace rb
