// The file store's own behaviour: the file it makes, what costs I/O, two instances on one file,
// and places it cannot write to.
#include "counting_vfs.h"
#include "engine/store/sqlite_prefs.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using rbtest::LogCapture;
using rbtest::TempDir;
namespace fs = std::filesystem;

// The path lies two directories below the scratch directory and neither exists yet, so the store
// has to create both before it can open the file.
TEST(SqlitePrefsFile, NewStoreCreatesDirectoriesAndIsMarkedAndJournaled) {
    TempDir dir;
    const fs::path file = dir.path() / "deep" / "er" / "prefs.sqlite";
    {
        // The inner scope closes the store before the checks below, which look at the file as a
        // closed store leaves it.
        rb::SqlitePrefs prefs(file);
        ASSERT_TRUE(prefs.isPersistent());
        EXPECT_TRUE(prefs.movedAsidePath().empty());
        prefs.setInt("playerMoney", 100);
        // This query uses its own read-only connection while the store is still open. SQLite keeps
        // WAL mode in the database file, so a second connection reports it too.
        EXPECT_EQ(rbtest::queryText(file, "PRAGMA journal_mode"), "wal");
    }
    // Closing folds the journal back, leaving one self-contained file.
    EXPECT_TRUE(fs::is_regular_file(file));
    EXPECT_FALSE(fs::exists(file.string() + "-wal"));
    // SQLite gives an unmarked database the application_id 0, so any other value shows that the
    // store set its own mark.
    EXPECT_NE(rbtest::queryInt(file, "PRAGMA application_id"), 0);
    EXPECT_EQ(rbtest::queryInt(file, "PRAGMA user_version"), 1);
    EXPECT_EQ(rbtest::integrityCheck(file), "ok");
    EXPECT_EQ(rbtest::queryInt(file, "SELECT value FROM prefs WHERE key = 'playerMoney'"), 100);
}

TEST(SqlitePrefsFile, EmptyFileIsTakenAsANewStore) {
    TempDir dir;
    // SQLite accepts a zero-length file as an empty database, so this must not be treated as
    // damage.
    rbtest::writeFile(dir.store(), "");
    LogCapture log;
    {
        rb::SqlitePrefs prefs(dir.store());
        ASSERT_TRUE(prefs.isPersistent());
        EXPECT_TRUE(prefs.movedAsidePath().empty());
        prefs.setFloat("car1fuelcount", 100.0f);
    }
    EXPECT_TRUE(log.at(spdlog::level::warn).empty());
    // An exact match on one name rules out a leftover journal and a moved-aside copy alike.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"prefs.sqlite"});
    EXPECT_EQ(rb::SqlitePrefs(dir.store()).getFloat("car1fuelcount"), 100.0f);
}

// Reads and rewrites of stored values are what the game does most; they must stay in memory.
TEST(SqlitePrefsFile, ReadsAndUnchangedWritesTouchNoFileWhileChangesAreSynced) {
    // Installed before the store opens, because a SQLite connection keeps the VFS it was opened
    // with.
    rbtest::installCountingVfs();
    TempDir dir;
    rb::SqlitePrefs prefs(dir.store());
    ASSERT_TRUE(prefs.isPersistent());
    prefs.setInt("playerMoney", 100);
    prefs.setInt("scene", 0);
    prefs.setFloat("car1fuelcount", -0.0f);

    // The baseline is taken after the first writes, so creating the file and storing the three
    // values is not counted against the loop.
    const rbtest::IoCounts before = rbtest::ioCounts();
    for (int round = 0; round < 3; ++round) {
        prefs.setInt("playerMoney", 100);
        prefs.setInt("scene", 0);
        prefs.setFloat("car1fuelcount", -0.0f);
        // A refused write has to be turned down from memory as well, since its file access would
        // show up in the call count.
        prefs.setFloat("playerMoney", 1.0f); // refused: the key is an int
        EXPECT_EQ(prefs.getInt("playerMoney"), 100);
        // Float comparison treats -0.0 and 0.0 as equal, so this checks the magnitude and not the
        // sign.
        EXPECT_EQ(prefs.getFloat("car1fuelcount"), 0.0f);
        EXPECT_FALSE(prefs.hasKey("language"));
        EXPECT_EQ(prefs.getInt("language"), 0);
    }
    const rbtest::IoCounts idle = rbtest::ioCounts();
    // Comparing all calls, and not just writes, also catches a read or a lock taken for a lookup,
    // including lookups of the absent key.
    EXPECT_EQ(idle.calls, before.calls);

    // The file layer is really in use: a changed value is written and synced before returning.
    prefs.setInt("playerMoney", 90);
    const rbtest::IoCounts changed = rbtest::ioCounts();
    EXPECT_GT(changed.writes, idle.writes);
    EXPECT_GE(changed.syncs, idle.syncs + 1);
    // Since -0.0 == 0.0 holds, a store that skipped unchanged floats with == would make no sync
    // here and fail the next check.
    prefs.setFloat("car1fuelcount", 0.0f); // +0.0 over -0.0 is a change
    EXPECT_GT(rbtest::ioCounts().syncs, changed.syncs);
}

TEST(SqlitePrefsFile, TwoInstancesOnOneFileKeepTypesAndSeeEachOther) {
    TempDir dir;
    rb::SqlitePrefs first(dir.store());
    rb::SqlitePrefs second(dir.store());
    ASSERT_TRUE(first.isPersistent());
    ASSERT_TRUE(second.isPersistent());

    first.setInt("carIndex", 2);
    {
        // `second` has never seen carIndex, but must not store it with the other type.
        LogCapture log;
        // The type is recorded only through the other instance, so the refusal must rest on what
        // the file holds and not on what this instance has loaded.
        second.setFloat("carIndex", 2.5f);
        EXPECT_EQ(log.at(spdlog::level::err).size(), 1u);
    }
    // The refused write leaves the int in place, and this instance now reads the value the other
    // one stored.
    EXPECT_EQ(second.getInt("carIndex"), 2);
    second.setInt("language", 1);
    first.setInt("playerMoney", 50);
    // This read follows a write by the same instance, so it shows that the other's key is visible
    // by then, not that a read alone would fetch it.
    EXPECT_EQ(first.getInt("language"), 1);

    // Opened while the other two are still alive, so it has to pick up their writes without either
    // having closed.
    rb::SqlitePrefs third(dir.store());
    EXPECT_EQ(third.getInt("carIndex"), 2);
    EXPECT_EQ(third.getInt("language"), 1);
    EXPECT_EQ(third.getInt("playerMoney"), 50);
    EXPECT_EQ(third.getFloat("carIndex"), 0.0f);
}

// One way of making a path unusable. The lambdas below capture nothing, which is what lets them
// convert to the plain function pointer.
struct UnusablePlace {
    const char* name;
    // Prepares the scratch directory and returns the store path to try.
    fs::path (*prepare)(const fs::path& dir);
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name instead of the
// raw bytes of the struct.
void PrintTo(const UnusablePlace& p, std::ostream* os) { *os << p.name; }

class SqlitePrefsUnusable : public ::testing::TestWithParam<UnusablePlace> {};

TEST_P(SqlitePrefsUnusable, FallsBackToMemoryAndLeavesThePlaceAlone) {
    TempDir dir;
    const fs::path file = GetParam().prepare(dir.path());
    // Taken after the place is prepared and before the store tries it, so any difference later
    // comes from the store.
    const std::vector<std::string> entriesBefore = dir.entries();

    LogCapture log;
    rb::SqlitePrefs prefs(file);
    EXPECT_FALSE(prefs.isPersistent());
    std::vector<std::string> errors = log.at(spdlog::level::err);
    // Must be an ASSERT, because the next line indexes the first element.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(file.string()), std::string::npos) << errors[0];

    // Same rules as ever, only in memory.
    prefs.setInt("playerMoney", 100);
    prefs.setFloat("playerMoney", 3.0f);
    EXPECT_EQ(prefs.getInt("playerMoney"), 100);
    EXPECT_EQ(prefs.getFloat("playerMoney"), 0.0f);
    // One error from the failed open plus one from the refused setFloat makes two; the accepted
    // setInt and the reads add none.
    EXPECT_EQ(log.at(spdlog::level::err).size(), 2u);
    EXPECT_EQ(dir.entries(), entriesBefore);
}

INSTANTIATE_TEST_SUITE_P(Places, SqlitePrefsUnusable,
                         ::testing::Values(UnusablePlace{"ParentIsAFile",
                                                         [](const fs::path& dir) {
                                                             // A regular file cannot have children, so neither
                                                             // the directory nor the store file can be created
                                                             // beneath it.
                                                             rbtest::writeFile(dir / "blocker", "not a directory");
                                                             return dir / "blocker" / "prefs.sqlite";
                                                         }},
                                           UnusablePlace{"PathIsADirectory",
                                                         [](const fs::path& dir) {
                                                             fs::create_directory(dir / "prefs.sqlite");
                                                             // With an entry inside, the directory cannot be
                                                             // removed by a plain rmdir to make room for a store
                                                             // file.
                                                             rbtest::writeFile(dir / "prefs.sqlite" / "keep", "x");
                                                             return dir / "prefs.sqlite";
                                                         }}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// Runs `check` in a child process as an ordinary user, so that file permissions apply even when
// the tests run as root. Returns the child's complaint, empty when all was well.
std::string runUnprivileged(const std::function<std::string()>& check) {
    int out[2];
    if (pipe(out) != 0) return "pipe failed";
    pid_t pid = fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        close(out[0]);
        std::string complaint;
        // Groups and gid go before the uid, because a process that has given up root may no longer
        // change them. When not started as root, the condition stops at geteuid and the check runs
        // as the current user.
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) complaint = "could not drop root";
        else complaint = check();
        if (write(out[1], complaint.data(), complaint.size()) < 0) _exit(2);
        // _exit skips the exit handlers and static destructors the child inherited from the test
        // runner.
        _exit(0);
    }
    // The parent must close its copy of the write end, or the read loop below would never see end
    // of file.
    close(out[1]);
    std::string complaint;
    char buf[512];
    // Draining the pipe before waitpid matters: a child whose message filled the pipe would block
    // in write while the parent waited for it to exit.
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) complaint.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // Appending here makes the result non-empty even when the child died before writing anything.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) complaint += " (child did not exit cleanly)";
    return complaint;
}

struct ReadOnlyCase {
    const char* name;
    bool directoryWritable;
    bool storeExists;
};

void PrintTo(const ReadOnlyCase& c, std::ostream* os) { *os << c.name; }

class SqlitePrefsReadOnly : public ::testing::TestWithParam<ReadOnlyCase> {};

// Sets up the file and permissions as the current user, runs the store in an unprivileged child,
// then checks from the parent that the disk is as before.
TEST_P(SqlitePrefsReadOnly, ShowsWhatIsSavedAndChangesNothingOnDisk) {
    const ReadOnlyCase& param = GetParam();
    TempDir dir;
    if (param.storeExists) {
        rb::SqlitePrefs prefs(dir.store());
        prefs.setInt("playerMoney", 250);
    }
    // Read after the seeding store has closed, so the bytes include the saved 250 and can be
    // compared exactly later.
    const std::string bytes = param.storeExists ? rbtest::readFile(dir.store()) : std::string();
    if (param.storeExists) fs::permissions(dir.store(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // The scratch directory starts out private to its owner, so both branches open it to the
    // child's user. Without write access the mode is 0777 & ~0222 = 0555, which still allows
    // listing and entering.
    fs::permissions(dir.path(), param.directoryWritable
                                    ? fs::perms::all
                                    : fs::perms::all & ~(fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write));

    // GoogleTest failures recorded in a forked child would not reach the parent, so each check
    // returns its message as a string instead.
    const std::string complaint = runUnprivileged([&]() -> std::string {
        LogCapture log;
        rb::SqlitePrefs prefs(dir.store());
        if (prefs.isPersistent()) return "store claims to be persistent";
        if (log.at(spdlog::level::err).size() != 1) return "expected one error line, got " + std::to_string(log.at(spdlog::level::err).size());
        if (log.at(spdlog::level::err)[0].find(dir.store().string()) == std::string::npos)
            return "error line does not name the file: " + log.at(spdlog::level::err)[0];
        if (!log.at(spdlog::level::warn).empty()) return "unexpected warning: " + log.at(spdlog::level::warn)[0];
        if (param.storeExists && prefs.getInt("playerMoney") != 250) return "saved value not shown: " + std::to_string(prefs.getInt("playerMoney"));
        prefs.setInt("playerMoney", 10);
        if (prefs.getInt("playerMoney") != 10) return "change not kept in memory";
        return {};
    });
    EXPECT_EQ(complaint, "");

    if (param.storeExists) {
        EXPECT_EQ(rbtest::readFile(dir.store()), bytes);
        // The child changed its own copy to 10, so finding 250 here shows that the change stayed
        // in its memory.
        EXPECT_EQ(rb::SqlitePrefs(dir.store()).getInt("playerMoney"), 250);
    } else {
        EXPECT_TRUE(dir.entries().empty());
    }
    for (const std::string& name : dir.entries()) EXPECT_EQ(name.find(".corrupt-"), std::string::npos) << name;
}

// StoreFile pairs a read-only file with a writable directory, the one case here where a journal or
// a moved-aside copy could be created next to the store.
INSTANTIATE_TEST_SUITE_P(Cases, SqlitePrefsReadOnly,
                         ::testing::Values(ReadOnlyCase{"DirectoryWithoutStore", false, false}, ReadOnlyCase{"DirectoryWithStore", false, true},
                                           ReadOnlyCase{"StoreFile", true, true}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
