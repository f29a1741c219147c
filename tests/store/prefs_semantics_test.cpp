// What every settings store must do, run against the memory store and the file store alike.
// The file store is also checked after closing and reopening its file.
#include "engine/store/memory_prefs.h"
#include "engine/store/sqlite_prefs.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

using rbtest::LogCapture;
using rbtest::TempDir;

// Runs one set of store rules against two implementations. The tests write through current() and
// hand their checks to checkNowAndAfterReopen, which runs them on the live store and again on what
// reopened() returns. For the file store that is a new object on the same file; the memory store
// returns the same object, so its second pass repeats the first. Ints and floats come from tables
// of edge values, and floats are mostly compared by bit pattern.
struct MemoryStore {
    std::unique_ptr<rb::Prefs> prefs = std::make_unique<rb::MemoryPrefs>();
    rb::Prefs& current() { return *prefs; }
    rb::Prefs& reopened() { return *prefs; }
};

struct FileStore {
    // Declared before prefs, which needs its path on construction and is destroyed first.
    TempDir dir;
    std::unique_ptr<rb::SqlitePrefs> prefs = std::make_unique<rb::SqlitePrefs>(dir.store());
    rb::Prefs& current() { return *prefs; }
    rb::Prefs& reopened() {
        // Closes the file before it is opened again; assigning alone would build the second store
        // while the first is still open.
        prefs.reset();
        prefs = std::make_unique<rb::SqlitePrefs>(dir.store());
        EXPECT_TRUE(prefs->isPersistent());
        return *prefs;
    }
};

template <typename Store> class PrefsSemantics : public ::testing::Test {
protected:
    // Runs `check` on the store as written, then on the store as read back.
    template <typename F> void checkNowAndAfterReopen(F&& check) {
        {
            // Ends with its block, so failures in the second run carry only the later label.
            SCOPED_TRACE("same session");
            // check is called twice and must leave the store unchanged, or the second run starts
            // from other data.
            check(store.current());
        }
        SCOPED_TRACE("after reopening");
        check(store.reopened());
    }

    Store store;
};

using Stores = ::testing::Types<MemoryStore, FileStore>;
TYPED_TEST_SUITE(PrefsSemantics, Stores);

// Both ends of the range with their neighbours, so a value narrowed or off by one shows.
const std::vector<int32_t> kInts = {
    std::numeric_limits<int32_t>::min(),     std::numeric_limits<int32_t>::min() + 1, -100, -1, 0, 1, 100,
    std::numeric_limits<int32_t>::max() - 1, std::numeric_limits<int32_t>::max(),
};

// Bit patterns, so that -0.0 and the NaNs are told apart from their look-alikes.
const std::vector<uint32_t> kFloatBits = {
    0x00000000u, // 0.0
    0x80000000u, // -0.0
    0x3eaaaaabu, // 1/3
    0x42c90000u, // 100.5
    0x00000001u, // smallest denormal
    0x80000001u, // its negative
    0x00800000u, // smallest normal
    0x7f7fffffu, // largest finite
    0xff7fffffu, // most negative finite
    0x7f800000u, // +inf
    0xff800000u, // -inf
    0x7fc00000u, // quiet NaN
    0x7fc12345u, // NaN with a payload
    0xffc00001u, // negative NaN with a payload
};

TYPED_TEST(PrefsSemantics, IntsRoundTripIncludingExtremes) {
    rb::Prefs& p = this->store.current();
    for (size_t i = 0; i < kInts.size(); ++i) {
        // A key of its own for each value, so all of them are still there to check after
        // reopening.
        p.setInt("int" + std::to_string(i), kInts[i]);
        // Overwriting one key in turn also catches a write wrongly taken for unchanged.
        p.setInt("same", kInts[i]);
        EXPECT_EQ(p.getInt("same"), kInts[i]);
    }
    this->checkNowAndAfterReopen([](rb::Prefs& q) {
        for (size_t i = 0; i < kInts.size(); ++i) EXPECT_EQ(q.getInt("int" + std::to_string(i)), kInts[i]) << "value " << kInts[i];
        // The last write to this key wins, here the largest int32_t.
        EXPECT_EQ(q.getInt("same"), kInts.back());
    });
}

TYPED_TEST(PrefsSemantics, FloatsRoundTripBitExact) {
    rb::Prefs& p = this->store.current();
    for (size_t i = 0; i < kFloatBits.size(); ++i) {
        p.setFloat("float" + std::to_string(i), std::bit_cast<float>(kFloatBits[i]));
        // 0.0 == -0.0 and NaN != NaN: a float comparison here would skip or repeat writes.
        p.setFloat("same", std::bit_cast<float>(kFloatBits[i]));
        // Compared as bits: a NaN never equals itself, and -0.0 would pass for 0.0.
        EXPECT_EQ(std::bit_cast<uint32_t>(p.getFloat("same")), kFloatBits[i]);
    }
    this->checkNowAndAfterReopen([](rb::Prefs& q) {
        for (size_t i = 0; i < kFloatBits.size(); ++i)
            EXPECT_EQ(std::bit_cast<uint32_t>(q.getFloat("float" + std::to_string(i))), kFloatBits[i]) << "pattern " << std::hex << kFloatBits[i];
        EXPECT_EQ(std::bit_cast<uint32_t>(q.getFloat("same")), kFloatBits.back());
    });
}

TYPED_TEST(PrefsSemantics, AbsentKeysReadAsZeroAndKeysAreCaseSensitive) {
    rb::Prefs& p = this->store.current();
    EXPECT_FALSE(p.hasKey("playerMoney"));
    EXPECT_EQ(p.getInt("playerMoney"), 0);
    EXPECT_EQ(std::bit_cast<uint32_t>(p.getFloat("car1fuelcount")), 0u); // +0.0, not -0.0
    p.setInt("playerMoney", 100);
    this->checkNowAndAfterReopen([](rb::Prefs& q) {
        EXPECT_TRUE(q.hasKey("playerMoney"));
        // Near misses: other case, one letter short and one trailing space, to catch lookups that
        // fold case, match prefixes or trim.
        for (const char* other : {"playermoney", "PlayerMoney", "playerMone", "playerMoney "}) {
            EXPECT_FALSE(q.hasKey(other)) << other;
            EXPECT_EQ(q.getInt(other), 0) << other;
        }
    });
}

TYPED_TEST(PrefsSemantics, KeyKeepsItsFirstTypeAndRefusedWritesLoseNothing) {
    rb::Prefs& p = this->store.current();
    p.setInt("carIndex", 3);
    p.setFloat("car1fuelcount", 57.5f);
    {
        // Limited to this block, so the count covers just these two refused writes.
        LogCapture log;
        p.setFloat("carIndex", 9.0f);
        p.setInt("car1fuelcount", 9);
        std::vector<std::string> errors = log.at(spdlog::level::err);
        ASSERT_EQ(errors.size(), 2u);
        EXPECT_NE(errors[0].find("carIndex"), std::string::npos) << errors[0];
        EXPECT_NE(errors[1].find("car1fuelcount"), std::string::npos) << errors[1];
    }
    this->checkNowAndAfterReopen([](rb::Prefs& q) {
        EXPECT_EQ(q.getInt("carIndex"), 3);
        // Reading with the wrong type gives zero, not a converted 3.
        EXPECT_EQ(q.getFloat("carIndex"), 0.0f);
        EXPECT_EQ(q.getFloat("car1fuelcount"), 57.5f);
        EXPECT_EQ(q.getInt("car1fuelcount"), 0);
    });
    // The type survives the reopen too.
    rb::Prefs& q = this->store.current();
    // p must not be used from here on: for the file store it refers to the object destroyed by the
    // reopen.
    LogCapture log;
    q.setFloat("carIndex", 1.0f);
    EXPECT_EQ(log.at(spdlog::level::err).size(), 1u);
    EXPECT_EQ(q.getInt("carIndex"), 3);
}

TYPED_TEST(PrefsSemantics, AwkwardKeysAreStoredVerbatim) {
    // The s suffix on a\0b keeps all three bytes; a plain literal would end at the NUL when turned
    // into a std::string.
    const std::vector<std::string> keys = {
        "it's",
        "say \"hi\"",
        "x'); DROP TABLE prefs; --",
        "?1 ?2 :key @key $key",
        "{} {:x} %s %n",
        "Топливо",
        "\xF0\x9F\x9A\x99 jeep",
        "",
        " ",
        "tab\there\nnewline",
        "back\\slash",
        "a\0b"s,
        "a",
        "\xff\xfe not utf-8",
        std::string(4096, 'k'),
    };
    rb::Prefs& p = this->store.current();
    // Distinct values show which keys got mixed up: were a\0b cut at its NUL, the later key a
    // would overwrite it, and key #11 would read 1012 instead of 1011.
    for (size_t i = 0; i < keys.size(); ++i) p.setInt(keys[i], static_cast<int32_t>(1000 + i));
    this->checkNowAndAfterReopen([&](rb::Prefs& q) {
        for (size_t i = 0; i < keys.size(); ++i) {
            EXPECT_TRUE(q.hasKey(keys[i])) << "key #" << i;
            EXPECT_EQ(q.getInt(keys[i]), static_cast<int32_t>(1000 + i)) << "key #" << i;
        }
        // prefs is the table's name in the file store and must not be mistaken for a key.
        EXPECT_FALSE(q.hasKey("prefs"));
    });
}

} // namespace
