// The settings store across processes: a game killed right after a write, and two games
// writing to the same file at once.
#include "engine/store/sqlite_prefs.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using rbtest::LogCapture;
using rbtest::TempDir;
namespace fs = std::filesystem;

int32_t intFor(int i) { return i * 7919 - 40000; }

float floatFor(int i) { return static_cast<float>(i) / 3.0f; }

// Child exit codes, so the parent can say what went wrong in the child.
enum ChildExit { kOk = 0, kNotPersistent = 10, kLoggedError = 11, kWrongValue = 12 };

std::string describe(int status) {
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status)) {
        switch (WEXITSTATUS(status)) {
        case kOk: return "exited normally";
        case kNotPersistent: return "child could not open the store file";
        case kLoggedError: return "child logged an error";
        case kWrongValue: return "child read back a wrong value";
        default: return "exited with " + std::to_string(WEXITSTATUS(status));
        }
    }
    return "status " + std::to_string(status);
}

class KilledWriter : public ::testing::TestWithParam<int> {};

TEST_P(KilledWriter, EveryReturnedWriteSurvivesSigkill) {
    const int writes = GetParam();
    TempDir dir;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        rb::SqlitePrefs prefs(dir.store());
        if (!prefs.isPersistent()) _exit(kNotPersistent);
        for (int i = 0; i < writes; ++i) {
            prefs.setInt("int" + std::to_string(i), intFor(i));
            prefs.setFloat("float" + std::to_string(i), floatFor(i));
        }
        raise(SIGKILL);
        _exit(kOk);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << describe(status);
    // The writes sit in the journal, not yet in the main file: the reopen has to recover them.
    EXPECT_TRUE(fs::exists(dir.store().string() + "-wal"));

    LogCapture log;
    rb::SqlitePrefs prefs(dir.store());
    ASSERT_TRUE(prefs.isPersistent());
    EXPECT_TRUE(prefs.movedAsidePath().empty());
    EXPECT_TRUE(log.all().empty());
    for (int i = 0; i < writes; ++i) {
        EXPECT_EQ(prefs.getInt("int" + std::to_string(i)), intFor(i)) << i;
        EXPECT_EQ(prefs.getFloat("float" + std::to_string(i)), floatFor(i)) << i;
    }
    EXPECT_EQ(rbtest::integrityCheck(dir.store()), "ok");
}

INSTANTIATE_TEST_SUITE_P(Writes, KilledWriter, ::testing::Values(1, 60));

// A batch killed before its end leaves nothing of itself; one that ended survives whole, and
// later batches and single writes see it.
TEST(KilledBatch, AnUnfinishedBatchLeavesNothingAndAFinishedOneEverything) {
    TempDir dir;
    {
        rb::SqlitePrefs prefs(dir.store());
        ASSERT_TRUE(prefs.isPersistent());
        prefs.setInt("playerMoney", 500);
        rb::PrefsBatch batch(prefs);
        prefs.setInt("playerMoney", 250);
        prefs.setInt("car2open", 1);
        EXPECT_EQ(prefs.getInt("playerMoney"), 250); // reads see the batch at once
    }
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        rb::SqlitePrefs prefs(dir.store());
        if (!prefs.isPersistent()) _exit(kNotPersistent);
        prefs.beginBatch();
        prefs.setInt("playerMoney", 0);
        prefs.setInt("car3open", 1);
        prefs.setFloat("car0fuelcount", 12.5f);
        raise(SIGKILL); // between the writes and the end of the batch
        _exit(kOk);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << describe(status);

    rb::SqlitePrefs prefs(dir.store());
    ASSERT_TRUE(prefs.isPersistent());
    EXPECT_EQ(prefs.getInt("playerMoney"), 250);
    EXPECT_EQ(prefs.getInt("car2open"), 1);
    EXPECT_FALSE(prefs.hasKey("car3open"));
    EXPECT_FALSE(prefs.hasKey("car0fuelcount"));
    EXPECT_EQ(rbtest::integrityCheck(dir.store()), "ok");
}

// A write refused inside a batch (the key holds the other type) does not take the rest with it;
// nested batches commit once, at the outermost end.
TEST(KilledBatch, NestedBatchesCommitAtTheOutermostEnd) {
    TempDir dir;
    rb::SqlitePrefs prefs(dir.store());
    ASSERT_TRUE(prefs.isPersistent());
    prefs.setFloat("f", 1.5f);
    LogCapture log;
    prefs.beginBatch();
    prefs.setInt("a", 1);
    prefs.beginBatch();
    prefs.setInt("f", 2); // another type: refused and logged
    prefs.setInt("b", 2);
    prefs.commitBatch();
    {
        rb::SqlitePrefs other(dir.store()); // the outer batch is still open: nothing is visible
        EXPECT_FALSE(other.hasKey("a"));
    }
    prefs.commitBatch();
    rb::SqlitePrefs reopened(dir.store());
    EXPECT_EQ(reopened.getInt("a"), 1);
    EXPECT_EQ(reopened.getInt("b"), 2);
    EXPECT_EQ(reopened.getFloat("f"), 1.5f);
}

// Runs in a child: waits for the start signal, writes its own keys, reads them all back.
[[noreturn]] void writeConcurrently(const fs::path& file, int startFd, const std::string& prefix, int rounds,
                                    spdlog::level::level_enum worstAllowed) {
    LogCapture log;
    char go;
    if (read(startFd, &go, 1) < 0) _exit(kNotPersistent);
    rb::SqlitePrefs prefs(file);
    if (!prefs.isPersistent()) _exit(kNotPersistent);
    for (int i = 0; i < rounds; ++i) {
        prefs.setInt(prefix + "i" + std::to_string(i), intFor(i));
        prefs.setFloat(prefix + "f" + std::to_string(i), floatFor(i));
        // Keep one key per process churning, so the processes also rewrite existing rows.
        prefs.setInt(prefix + "counter", i);
    }
    for (int i = 0; i < rounds; ++i)
        if (prefs.getInt(prefix + "i" + std::to_string(i)) != intFor(i)) _exit(kWrongValue);
    bool quiet = true;
    for (const rbtest::LogLine& line : log.all()) {
        if (line.level > worstAllowed) {
            std::fprintf(stderr, "child %s: %s\n", prefix.c_str(), line.text.c_str());
            quiet = false;
        }
    }
    _exit(quiet ? kOk : kLoggedError);
}

// Forks one writer per prefix, releases them together and waits for all of them.
void runWriters(const fs::path& file, const std::vector<std::string>& prefixes, int rounds, spdlog::level::level_enum worstAllowed) {
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> children;
    for (const std::string& prefix : prefixes) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(start[1]);
            writeConcurrently(file, start[0], prefix, rounds, worstAllowed);
        }
        children.push_back(pid);
    }
    // Closing the write end releases every child at once.
    close(start[0]);
    close(start[1]);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kOk) << describe(status);
    }
}

void expectAllWrites(const fs::path& file, const std::vector<std::string>& prefixes, int rounds) {
    EXPECT_EQ(rbtest::integrityCheck(file), "ok");
    LogCapture log;
    rb::SqlitePrefs prefs(file);
    ASSERT_TRUE(prefs.isPersistent());
    EXPECT_TRUE(prefs.movedAsidePath().empty());
    EXPECT_TRUE(log.all().empty());
    for (const std::string& prefix : prefixes) {
        for (int i = 0; i < rounds; ++i) {
            EXPECT_EQ(prefs.getInt(prefix + "i" + std::to_string(i)), intFor(i)) << prefix << i;
            EXPECT_EQ(prefs.getFloat(prefix + "f" + std::to_string(i)), floatFor(i)) << prefix << i;
        }
        EXPECT_EQ(prefs.getInt(prefix + "counter"), rounds - 1);
    }
}

std::vector<std::string> movedAside(const TempDir& dir) {
    std::vector<std::string> out;
    for (const std::string& name : dir.entries())
        if (name.find(".corrupt-") != std::string::npos && !name.ends_with("-wal")) out.push_back(name);
    return out;
}

TEST(ConcurrentWriters, TwoProcessesOnOneFileBothKeepEveryWrite) {
    constexpr int kRounds = 400;
    const std::vector<std::string> prefixes = {"a.", "b."};
    TempDir dir;
    // The processes even race to create the file.
    runWriters(dir.store(), prefixes, kRounds, spdlog::level::info);
    expectAllWrites(dir.store(), prefixes, kRounds);
    EXPECT_TRUE(movedAside(dir).empty());
}

TEST(ConcurrentWriters, ProcessesStartingOnADamagedFileMoveItAsideOnce) {
    constexpr int kRounds = 30;
    const std::vector<std::string> prefixes = {"a.", "b.", "c.", "d."};
    TempDir dir;
    const std::string garbage(20000, '#');
    rbtest::writeFile(dir.store(), garbage);
    runWriters(dir.store(), prefixes, kRounds, spdlog::level::warn);
    expectAllWrites(dir.store(), prefixes, kRounds);
    std::vector<std::string> moved = movedAside(dir);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(rbtest::readFile(dir.path() / moved[0]), garbage);
}

} // namespace
