// Helpers for the settings store tests.
// Scratch directories, captured log lines, raw file access and outside looks at a store file.
#include "test_support.h"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>

namespace rbtest {

TempDir::TempDir() {
    // mkdtemp needs the six trailing X characters and overwrites them in place, so the string
    // holds the real directory name afterwards.
    std::string pattern = (fs::temp_directory_path() / "rb-store-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests may have taken away write permission, without which the entries cannot be deleted.
    // Both calls use the error_code form so that a failure does not throw out of the destructor.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

std::vector<std::string> TempDir::entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path_)) names.push_back(e.path().filename().string());
    // Directory iteration has no defined order; sorting lets tests compare whole lists.
    // Subdirectories are listed by name but not entered.
    std::sort(names.begin(), names.end());
    return names;
}

// Collects log lines in memory. The base class holds mutex_ while it calls sink_it_, and snapshot
// takes the same mutex, so a copy is never made halfway through an append.
struct LogCapture::Sink : spdlog::sinks::base_sink<std::mutex> {
    std::vector<LogLine> snapshot() {
        std::lock_guard lock(mutex_);
        return lines;
    }

protected:
    // The payload is a view that lasts only for this call, so its text is copied. It is the bare
    // message, without the timestamp or level a formatter would add.
    void sink_it_(const spdlog::details::log_msg& msg) override { lines.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())}); }
    void flush_() override {}

private:
    std::vector<LogLine> lines;
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()), previous_(spdlog::default_logger()) {
    auto logger = std::make_shared<spdlog::logger>("capture", sink_);
    // A new logger starts at info level, which would drop debug and trace lines before they
    // reached the sink.
    logger->set_level(spdlog::level::trace);
    spdlog::set_default_logger(logger);
}

// Restores the logger found at construction, so nested captures must end in reverse order. While
// they overlap, lines go to the innermost one only.
LogCapture::~LogCapture() { spdlog::set_default_logger(previous_); }

std::vector<std::string> LogCapture::at(spdlog::level::level_enum level) const {
    std::vector<std::string> out;
    for (const LogLine& l : all())
        if (l.level == level) out.push_back(l.text);
    return out;
}

std::vector<LogLine> LogCapture::all() const { return sink_->snapshot(); }

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& p, const std::string& bytes) {
    // Truncation makes an empty string produce a zero-length file, even over existing content.
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

namespace {

struct Connection {
    sqlite3* db = nullptr;
    Connection(const fs::path& p, int flags) {
        if (sqlite3_open_v2(p.c_str(), &db, flags, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open " + p.string() + ": " + sqlite3_errmsg(db));
    }
    // sqlite3_close refuses while statements are still open, so users of this type finalize theirs
    // before it goes out of scope.
    ~Connection() { sqlite3_close(db); }
};

} // namespace

void runSql(const fs::path& db, const std::vector<std::string>& statements, KeepJournal keep) {
    Connection c(db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // Set before any statement runs and takes effect when c is destroyed at the end of the
    // function, where SQLite would otherwise checkpoint the journal.
    if (keep == KeepJournal::Yes) sqlite3_db_config(c.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    for (const std::string& sql : statements) {
        char* err = nullptr;
        if (sqlite3_exec(c.db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            // The message belongs to SQLite and is copied before being freed. Statements that ran
            // before the failing one keep their effect unless they sit in an open transaction.
            std::string msg = err ? err : "?";
            sqlite3_free(err);
            throw std::runtime_error(sql + ": " + msg);
        }
    }
}

std::string integrityCheck(const fs::path& db) {
    Connection c(db, SQLITE_OPEN_READONLY);
    sqlite3_stmt* s = nullptr;
    std::string out;
    int rc = sqlite3_prepare_v2(c.db, "PRAGMA integrity_check", -1, &s, nullptr);
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            if (!out.empty()) out += "\n";
            out += reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        }
    }
    // The loop ends with SQLITE_DONE only after a full check. A failed prepare or step lands here,
    // so the result can't be mistaken for a plain "ok".
    if (rc != SQLITE_DONE) out += std::string("error: ") + sqlite3_errmsg(c.db);
    sqlite3_finalize(s);
    return out;
}

namespace {

// Passes the first row to take. The row's memory goes away with the finalize that follows, so take
// has to copy what it needs.
template <typename F> void queryOne(const fs::path& db, const std::string& sql, F&& take) {
    Connection c(db, SQLITE_OPEN_READONLY);
    sqlite3_stmt* s = nullptr;
    // A query without rows also counts as failure, since step then returns SQLITE_DONE and not
    // SQLITE_ROW.
    if (sqlite3_prepare_v2(c.db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK || sqlite3_step(s) != SQLITE_ROW) {
        std::string msg = sqlite3_errmsg(c.db);
        sqlite3_finalize(s);
        throw std::runtime_error(sql + ": " + msg);
    }
    take(s);
    sqlite3_finalize(s);
}

} // namespace

long long queryInt(const fs::path& db, const std::string& sql) {
    long long v = 0;
    queryOne(db, sql, [&](sqlite3_stmt* s) { v = sqlite3_column_int64(s, 0); });
    return v;
}

std::string queryText(const fs::path& db, const std::string& sql) {
    std::string v;
    queryOne(db, sql, [&](sqlite3_stmt* s) {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        // SQLite returns a null pointer for an SQL NULL, which becomes an empty string here.
        v = t ? t : "";
    });
    return v;
}

} // namespace rbtest
