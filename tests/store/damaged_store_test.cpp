// Files that are not a valid settings store: each must be moved aside byte for byte, named in one
// warning, and replaced by an empty working store at the original path.
#include "engine/store/sqlite_prefs.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using rbtest::LogCapture;
using rbtest::TempDir;
namespace fs = std::filesystem;

// Builds unusable files in memory, puts each where a store belongs and opens SqlitePrefs on it.
// The helpers return bytes: seeded noise that is the same on every run, a real store, a real store
// changed by SQL, or a plain SQLite database. A DamagedCase turns them into a Files value; the
// parameterized test writes it out, opens the store, then compares the moved copy with the bytes
// still held in memory. A store has to be closed before its file is read, hence the inner blocks.
std::string randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

// The bytes of a real, cleanly closed store holding enough keys to span several pages.
std::string realStoreBytes() {
    TempDir scratch;
    {
        rb::SqlitePrefs prefs(scratch.store());
        prefs.setInt("playerMoney", 100);
        // 400 keys of at least 13 characters take 5200 bytes or more, so the table cannot fit in
        // one 4096-byte page.
        for (int i = 0; i < 400; ++i) prefs.setFloat("car" + std::to_string(i) + "fuelcount", static_cast<float>(i));
    }
    return rbtest::readFile(scratch.store());
}

// A real store changed afterwards through plain SQL.
std::string realStoreAltered(const std::vector<std::string>& sql) {
    TempDir scratch;
    {
        // Closed before the SQL runs, so the changes land on a finished store with its own marks
        // in place.
        rb::SqlitePrefs prefs(scratch.store());
        prefs.setInt("playerMoney", 100);
    }
    rbtest::runSql(scratch.store(), sql);
    return rbtest::readFile(scratch.store());
}

// SqlitePrefs never touches this file, so it has none of the marks a store would carry.
std::string sqliteFile(const std::vector<std::string>& sql) {
    TempDir scratch;
    rbtest::runSql(scratch.store(), sql);
    return rbtest::readFile(scratch.store());
}

struct Files {
    std::string main;
    // A journal lying next to the file, if any.
    std::optional<std::string> wal = std::nullopt;
};

Files foreignWithJournal() {
    TempDir scratch;
    // WAL mode is recorded in the database file, so it still holds for the next runSql.
    rbtest::runSql(scratch.store(), {"PRAGMA journal_mode = WAL"});
    rbtest::runSql(scratch.store(), {"CREATE TABLE scores (name TEXT, points INTEGER)", "INSERT INTO scores VALUES ('playerMoney', 100)"},
                   rbtest::KeepJournal::Yes);
    return Files{rbtest::readFile(scratch.store()), rbtest::readFile(scratch.store().string() + "-wal")};
}

struct DamagedCase {
    const char* name;
    // A function, so that the files are built when the case runs, not while the tests are being
    // registered.
    std::function<Files()> make;
};

void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.name; }

class DamagedStore : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedStore, IsMovedAsideAndReplacedByAnEmptyStore) {
    TempDir dir;
    const Files original = GetParam().make();
    rbtest::writeFile(dir.store(), original.main);
    // SQLite looks for the journal under the database's name plus -wal, so this one is found on
    // opening.
    if (original.wal) rbtest::writeFile(dir.store().string() + "-wal", *original.wal);

    LogCapture log;
    fs::path moved;
    {
        rb::SqlitePrefs prefs(dir.store());
        ASSERT_TRUE(prefs.isPersistent());
        moved = prefs.movedAsidePath();
        ASSERT_FALSE(moved.empty());
        EXPECT_EQ(moved.parent_path(), dir.path());
        EXPECT_EQ(moved.filename().string().rfind("prefs.sqlite.corrupt-", 0), 0u) << moved;
        // Several cases hold a playerMoney of 100, which must not leak into the new store.
        EXPECT_FALSE(prefs.hasKey("playerMoney"));
        prefs.setInt("language", 1);
    }

    // Compared after the store is closed, so a late write to the moved file would show too.
    EXPECT_EQ(rbtest::readFile(moved), original.main);
    if (original.wal) {
        EXPECT_EQ(rbtest::readFile(moved.string() + "-wal"), *original.wal);
    }

    std::vector<std::string> warnings = log.at(spdlog::level::warn);
    ASSERT_EQ(warnings.size(), 1u);
    // The moved path begins with the store's path, so the trailing space is needed to prove that
    // the original is named by itself.
    EXPECT_NE(warnings[0].find(dir.store().string() + " "), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find(moved.string()), std::string::npos) << warnings[0];
    EXPECT_TRUE(log.at(spdlog::level::err).empty());

    // The fresh store works and is itself valid: reopening moves nothing further.
    EXPECT_EQ(rbtest::integrityCheck(dir.store()), "ok");
    rb::SqlitePrefs again(dir.store());
    EXPECT_TRUE(again.movedAsidePath().empty());
    EXPECT_EQ(again.getInt("language"), 1);
    EXPECT_FALSE(again.hasKey("playerMoney"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedStore,
    ::testing::Values(
        DamagedCase{"RandomBytes", [] { return Files{randomBytes(8192, 1)}; }}, DamagedCase{"OneByte", [] { return Files{"x"}; }},
        DamagedCase{"Text", [] { return Files{"playerMoney=100\ncarIndex=2\n"}; }},
        DamagedCase{"SqliteHeaderThenGarbage", [] { return Files{std::string("SQLite format 3", 16) + randomBytes(4080, 2)}; }},
        DamagedCase{"TruncatedToHalf",
                    [] {
                        std::string s = realStoreBytes();
                        // The header still gives the full page count, so the file is shorter than
                        // it claims.
                        return Files{s.substr(0, s.size() / 2)};
                    }},
        DamagedCase{"TruncatedInsideHeader", [] { return Files{realStoreBytes().substr(0, 60)}; }},
        DamagedCase{"DamagedTablePage",
                    [] {
                        // Page 1 with the file header stays intact; only bytes 4096 to 4159
                        // change.
                        std::string s = realStoreBytes();
                        // Page 2 is the table's root: scribble over its b-tree header.
                        for (size_t i = 4096; i < 4096 + 64; ++i) s[i] = static_cast<char>(0xa5);
                        return Files{s};
                    }},
        DamagedCase{
            "ForeignDatabase",
            [] {
                return Files{sqliteFile({"CREATE TABLE scores (name TEXT, points INTEGER)", "INSERT INTO scores VALUES ('playerMoney', 100)"})};
            }},
        // Its rows live only in the journal: checking the file must not fold them into it.
        DamagedCase{"ForeignDatabaseWithJournal", foreignWithJournal},
        DamagedCase{"ForeignApplicationId", [] { return Files{realStoreAltered({"PRAGMA application_id = 1234"})}; }},
        DamagedCase{"NewerSchemaVersion", [] { return Files{realStoreAltered({"PRAGMA user_version = 2"})}; }},
        DamagedCase{"ExtraTable", [] { return Files{realStoreAltered({"CREATE TABLE notes (text TEXT)"})}; }},
        DamagedCase{"OtherTableUnderOurMarks",
                    [] {
                        // This SQL leaves the application id and version alone; only the table
                        // differs, with two columns and no kind.
                        return Files{realStoreAltered(
                            {"DROP TABLE prefs", "CREATE TABLE prefs (key TEXT, value)", "INSERT INTO prefs VALUES ('playerMoney', 100)"})};
                    }},
        DamagedCase{"GarbageWithStaleJournal",
                    [] {
                        return Files{randomBytes(4096, 3), randomBytes(8192, 4)};
                    }}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(DamagedStoreCases, SecondDamagedFileInTheSameSecondGetsItsOwnName) {
    TempDir dir;
    std::vector<fs::path> moved;
    for (int i = 0; i < 2; ++i) {
        rbtest::writeFile(dir.store(), "garbage " + std::to_string(i));
        // The temporary store is closed at the end of this statement, before the next round puts
        // garbage at the same path.
        moved.push_back(rb::SqlitePrefs(dir.store()).movedAsidePath());
    }
    ASSERT_NE(moved[0], moved[1]);
    // Still intact, so the second move did not overwrite the first.
    EXPECT_EQ(rbtest::readFile(moved[0]), "garbage 0");
    EXPECT_EQ(rbtest::readFile(moved[1]), "garbage 1");
}

} // namespace
