// Where the settings file goes by default, and the names of the game's keys.
// The environment is changed per case and put back afterwards.
#include "engine/store/prefs_path.h"
#include "platform/prefs_keys.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

// Checks the default settings path under controlled environments, and the spelling of the key
// names. The path test sets XDG_DATA_HOME and HOME through two ScopedEnv guards and calls
// defaultPrefsPath while they live; each guard puts the old value back when it is destroyed. The
// environment belongs to the whole process, so a case must not run alongside other code that reads
// or changes it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        // Copied at once, because the setenv or unsetenv below can invalidate the pointer getenv
        // returned.
        if (const char* old = std::getenv(name)) old_ = old;
        // nullopt removes the variable, while an empty string leaves it set but empty; the cases
        // test both.
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    // Not copied, so the name must outlive the guard; the string literals used here do.
    const char* name_;
    std::optional<std::string> old_;
};

struct PathCase {
    const char* name;
    std::optional<std::string> xdgDataHome;
    std::optional<std::string> home;
    fs::path expected; // empty: the current directory's prefs.sqlite
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class DefaultPrefsPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(DefaultPrefsPath, FollowsTheEnvironment) {
    ScopedEnv xdg("XDG_DATA_HOME", GetParam().xdgDataHome);
    ScopedEnv home("HOME", GetParam().home);
    // Worked out at run time, since the current directory depends on where the tests are started.
    fs::path expected = GetParam().expected.empty() ? fs::current_path() / "prefs.sqlite" : GetParam().expected;
    EXPECT_EQ(rb::defaultPrefsPath(), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DefaultPrefsPath,
                         ::testing::Values(PathCase{"XdgWins", "/data/me", "/home/me", "/data/me/ridgeback/prefs.sqlite"},
                                           PathCase{"XdgWithoutHome", "/data/me", std::nullopt, "/data/me/ridgeback/prefs.sqlite"},
                                           PathCase{"EmptyXdgMeansHome", "", "/home/me", "/home/me/.local/share/ridgeback/prefs.sqlite"},
                                           PathCase{"RelativeXdgIsIgnored", "data", "/home/me", "/home/me/.local/share/ridgeback/prefs.sqlite"},
                                           PathCase{"OnlyHome", std::nullopt, "/home/me", "/home/me/.local/share/ridgeback/prefs.sqlite"},
                                           PathCase{"NeitherSet", std::nullopt, std::nullopt, {}}, PathCase{"BothEmpty", "", "", {}}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(PrefsKeys, ComposedKeysHaveNothingBetweenTheirParts) {
    EXPECT_EQ(rb::keys::carOpenKey(2), "car2open");
    EXPECT_EQ(rb::keys::carOpenKey(3), "car3open");
    EXPECT_EQ(rb::keys::carOpenKey(12), "car12open");
    EXPECT_EQ(rb::keys::carFuelKey(0), "car0fuelcount");
    EXPECT_EQ(rb::keys::carFuelKey(1), "car1fuelcount");
    EXPECT_EQ(rb::keys::carFuelKey(10), "car10fuelcount");
}

TEST(PrefsKeys, FixedNamesAreDistinctAndNeverLookComposed) {
    std::set<std::string_view> seen;
    for (std::string_view name : rb::keys::fixedKeyNames) {
        // insert reports false for a name already seen, which catches duplicates.
        EXPECT_TRUE(seen.insert(name).second) << name;
        // carIndex would pass: it starts with car but has neither ending. A fixed name like
        // car2open would fail, as it could collide with a composed key.
        EXPECT_FALSE(name.starts_with("car") && (name.ends_with("open") || name.ends_with("fuelcount"))) << name;
    }
}

} // namespace
