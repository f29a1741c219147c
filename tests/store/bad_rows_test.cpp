// Single unusable rows in an otherwise good store: only they are set aside (copied to a side file,
// logged, removed), every other value is kept, and the keys they held can be written again.
#include "counting_vfs.h"
#include "engine/store/sqlite_prefs.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

namespace {

using rbtest::LogCapture;
using rbtest::TempDir;
namespace fs = std::filesystem;

struct BadRowCase {
    const char* name;
    // SQL run on a good store holding playerMoney 750, car2open 1, car1fuelcount 57.5 and language 1.
    std::vector<std::string> sql;
    const char* key;     // the row that must be set aside
    const char* problem; // what the log and the side file say about it
};

void PrintTo(const BadRowCase& c, std::ostream* os) { *os << c.name; }

class BadRows : public ::testing::TestWithParam<BadRowCase> {};

TEST_P(BadRows, OnlyTheBadRowIsSetAsideAndItsKeyWorksAgain) {
    const BadRowCase& c = GetParam();
    TempDir dir;
    {
        rb::SqlitePrefs prefs(dir.store());
        prefs.setInt("playerMoney", 750);
        prefs.setInt("car2open", 1);
        prefs.setFloat("car1fuelcount", 57.5f);
        prefs.setInt("language", 1);
    }
    std::vector<std::string> sql = {"PRAGMA ignore_check_constraints = ON"};
    sql.insert(sql.end(), c.sql.begin(), c.sql.end());
    rbtest::runSql(dir.store(), sql);

    LogCapture log;
    {
        rb::SqlitePrefs prefs(dir.store());
        ASSERT_TRUE(prefs.isPersistent());
        EXPECT_TRUE(prefs.movedAsidePath().empty()) << "the whole store was moved aside";
        EXPECT_EQ(prefs.quarantinedKeys(), std::vector<std::string>{c.key});
        EXPECT_EQ(prefs.quarantinePath(), fs::path(dir.store().string() + ".quarantine"));
        EXPECT_FALSE(prefs.hasKey(c.key));
        // Every good row is still there.
        for (const char* key : {"playerMoney", "car2open", "car1fuelcount", "language"})
            EXPECT_TRUE(std::string(key) == c.key || prefs.hasKey(key)) << key;
        EXPECT_TRUE(std::string(c.key) == "playerMoney" || prefs.getInt("playerMoney") == 750);
        EXPECT_TRUE(std::string(c.key) == "car1fuelcount" || prefs.getFloat("car1fuelcount") == 57.5f);

        // The key takes the game's type again (a money key once stored as a float is repaired).
        const bool isFloat = std::string(c.key).find("fuelcount") != std::string::npos;
        if (isFloat) prefs.setFloat(c.key, 100.0f);
        else prefs.setInt(c.key, 100);
        EXPECT_TRUE(prefs.hasKey(c.key));
    }
    std::vector<std::string> warnings = log.at(spdlog::level::warn);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(std::string("\"") + c.key + "\""), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find(c.problem), std::string::npos) << warnings[0];
    EXPECT_TRUE(log.at(spdlog::level::err).empty());

    // The side file keeps what the row held, for recovery.
    std::istringstream side(rbtest::readFile(dir.store().string() + ".quarantine"));
    std::string line;
    ASSERT_TRUE(std::getline(side, line));
    nlohmann::json j = nlohmann::json::parse(line);
    EXPECT_EQ(j["key"], c.key);
    EXPECT_NE(j["problem"].get<std::string>().find(c.problem), std::string::npos);
    EXPECT_TRUE(j.contains("value") && j.contains("kind") && j.contains("time"));

    // Reopening finds nothing more to set aside, and the repaired value persisted.
    rb::SqlitePrefs again(dir.store());
    EXPECT_TRUE(again.quarantinedKeys().empty());
    EXPECT_TRUE(again.hasKey(c.key));
    EXPECT_EQ(rbtest::integrityCheck(dir.store()), "ok");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadRows,
    ::testing::Values(
        BadRowCase{"IntOutOfRange", {"UPDATE prefs SET value = 4294967296 WHERE key = 'playerMoney'"}, "playerMoney", "does not fit a 32-bit int"},
        BadRowCase{
            "FloatBitsOutOfRange", {"UPDATE prefs SET value = -1 WHERE key = 'car1fuelcount'"}, "car1fuelcount", "does not fit a 32-bit float"},
        BadRowCase{"UnknownKind", {"UPDATE prefs SET kind = 'text' WHERE key = 'car2open'"}, "car2open", "its type \"text\" is unknown"},
        // 100.0f as a float: the garage used to show $0 and refuse every money write after it.
        BadRowCase{"MoneyStoredAsFloat",
                   {"UPDATE prefs SET kind = 'float', value = 1120403456 WHERE key = 'playerMoney'"},
                   "playerMoney",
                   "it holds a float, the game keeps an int there"},
        BadRowCase{"FuelStoredAsInt",
                   {"UPDATE prefs SET kind = 'int', value = 57 WHERE key = 'car1fuelcount'"},
                   "car1fuelcount",
                   "it holds an int, the game keeps a float there"},
        BadRowCase{"FuelNotANumber", {"UPDATE prefs SET value = 2143289344 WHERE key = 'car1fuelcount'"}, "car1fuelcount", "not a finite number"},
        BadRowCase{"FuelInfinite", {"UPDATE prefs SET value = 2139095040 WHERE key = 'car1fuelcount'"}, "car1fuelcount", "not a finite number"}),
    [](const auto& tp) { return std::string(tp.param.name); });

// Keys the game does not know keep whatever type and value they were given, NaN included.
TEST(BadRowsCases, UnknownKeysAreNotJudged) {
    TempDir dir;
    {
        rb::SqlitePrefs prefs(dir.store());
        prefs.setFloat("track1Won", std::numeric_limits<float>::quiet_NaN());
        prefs.setFloat("someOtherKey", 1.0f);
    }
    rb::SqlitePrefs prefs(dir.store());
    EXPECT_TRUE(prefs.quarantinedKeys().empty());
    EXPECT_TRUE(prefs.hasKey("track1Won"));
}

// Where the side file cannot be written the rows stay in the store (nothing is lost) and read as absent.
TEST(BadRowsCases, WithoutASideFileTheRowsStay) {
    TempDir dir;
    {
        rb::SqlitePrefs prefs(dir.store());
        prefs.setInt("language", 1);
    }
    rbtest::runSql(dir.store(), {"PRAGMA ignore_check_constraints = ON", "INSERT INTO prefs VALUES ('playerMoney', 'float', 1120403456)"});
    fs::create_directory(dir.store().string() + ".quarantine"); // a directory where the file would go
    LogCapture log;
    {
        rb::SqlitePrefs prefs(dir.store());
        EXPECT_FALSE(prefs.hasKey("playerMoney"));
        EXPECT_EQ(prefs.getInt("language"), 1);
        EXPECT_EQ(log.at(spdlog::level::err).size(), 1u);
    }
    EXPECT_EQ(rbtest::queryInt(dir.store(), "SELECT count(*) FROM prefs WHERE key = 'playerMoney'"), 1);
}

} // namespace

namespace {
// What the store tells the game to show the player, for each way saving goes wrong.
TEST(SaveHealthCases, ReportsWhatThePlayerMustBeTold) {
    TempDir dir;
    {
        rb::SqlitePrefs fresh(dir.store());
        const rb::SaveHealth h = fresh.saveHealth();
        EXPECT_TRUE(h.movedAsidePath.empty());
        EXPECT_TRUE(h.resetKeys.empty());
        EXPECT_FALSE(h.memoryOnly);
        EXPECT_EQ(h.failedWrites, 0u);
        fresh.setInt("playerMoney", 787);
    }
    {
        rbtest::runSql(dir.store(), {"INSERT INTO prefs VALUES ('carIndex', 'float', 0)"});
        rb::SqlitePrefs prefs(dir.store());
        EXPECT_EQ(prefs.saveHealth().resetKeys, std::vector<std::string>{"carIndex"});
        EXPECT_EQ(prefs.saveHealth().resetKeysPath, dir.store().string() + ".quarantine");
    }
    {
        TempDir other;
        rbtest::writeFile(other.store(), "not a store");
        rb::SqlitePrefs prefs(other.store());
        EXPECT_EQ(prefs.saveHealth().movedAsidePath, prefs.movedAsidePath().string());
        EXPECT_FALSE(prefs.saveHealth().movedAsidePath.empty());
    }
    {
        TempDir other;
        rbtest::writeFile(other.path() / "blocker", "a file where the folder should be");
        rb::SqlitePrefs prefs(other.path() / "blocker" / "prefs.sqlite");
        EXPECT_TRUE(prefs.saveHealth().memoryOnly);
    }
    // A full disk: each failed write is counted and the value read back is the one on disk.
    rbtest::installCountingVfs();
    rb::SqlitePrefs prefs(dir.store());
    rbtest::setDiskFull(true);
    prefs.setInt("playerMoney", 792);
    prefs.setInt("language", 1);
    rbtest::setDiskFull(false);
    EXPECT_EQ(prefs.saveHealth().failedWrites, 2u);
    EXPECT_EQ(prefs.getInt("playerMoney"), 787);
    prefs.setInt("playerMoney", 800);
    EXPECT_EQ(prefs.saveHealth().failedWrites, 2u);
    EXPECT_EQ(rb::SqlitePrefs(dir.store()).getInt("playerMoney"), 800);
}
} // namespace
