// Helpers for the settings store tests: scratch directories, captured log lines, raw file access.
// Also a few direct SQLite calls to look at a store file from outside the store.
#pragma once

#include <spdlog/logger.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace rbtest {

namespace fs = std::filesystem;

// A fresh directory under the system temp dir, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }
    fs::path store() const { return path_ / "prefs.sqlite"; }
    // Names of the directory's entries, sorted.
    std::vector<std::string> entries() const;

private:
    fs::path path_;
};

struct LogLine {
    spdlog::level::level_enum level;
    std::string text;
};

// Routes the default logger into a list for as long as it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> at(spdlog::level::level_enum level) const;
    std::vector<LogLine> all() const;

private:
    struct Sink;
    std::shared_ptr<Sink> sink_;
    std::shared_ptr<spdlog::logger> previous_;
};

std::string readFile(const fs::path& p);
void writeFile(const fs::path& p, const std::string& bytes);

enum class KeepJournal { No, Yes };

// Runs SQL statements on a database file with a plain SQLite connection; throws on error.
// KeepJournal::Yes closes without folding the WAL journal back into the file.
void runSql(const fs::path& db, const std::vector<std::string>& statements, KeepJournal keep = KeepJournal::No);
// "ok" for a sound database, else the problems found (or the error met while checking).
std::string integrityCheck(const fs::path& db);
// One integer from a PRAGMA or SELECT.
long long queryInt(const fs::path& db, const std::string& sql);
std::string queryText(const fs::path& db, const std::string& sql);

} // namespace rbtest
