// The stand-ins' call log: every call is counted by name with the file that
// makes it, beyond any window of recent calls, while the hook and the
// values of a call work as before.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "system/util_standin_log.h"

namespace util_standin_log_test {

namespace {

const char* g_seen_name = nullptr;
uint32_t g_seen_values[2] = {};

void Hook(const char* name, const OS_Message*) {
    g_seen_name = name;
    g_seen_values[0] = STANDIN_Value(0);
    g_seen_values[1] = STANDIN_Value(1);
}

TEST(StandinLog, CountsEveryCallByNameWithItsFileAndKeepsTheHook) {
    STANDIN_Reset();
    STANDIN_SetHook(&Hook);
    // Far more calls than the old window of 64, names interleaved; one name
    // comes from a buffer of its own, equal in text to a literal.
    const char copy[] = "STANDINTEST_B";
    for (uint32_t i = 0; i < 1000; ++i) {
        STANDIN_Call("STANDINTEST_A", nullptr, i, i + 1);
        if (i % 10 == 0) STANDIN_Call(i % 20 == 0 ? "STANDINTEST_B" : copy, nullptr);
    }
    STANDIN_Call("STANDINTEST_C", nullptr, 7, 9);
    EXPECT_STREQ(g_seen_name, "STANDINTEST_C");
    EXPECT_EQ(g_seen_values[0], 7u);
    EXPECT_EQ(g_seen_values[1], 9u);
    EXPECT_EQ(STANDIN_Value(1), 9u);
    EXPECT_EQ(STANDIN_Value(2), 0u);
    STANDIN_SetHook(nullptr);

    EXPECT_EQ(STANDIN_Count(nullptr), 1101u);
    EXPECT_EQ(STANDIN_Count("STANDINTEST_A"), 1000u);
    EXPECT_EQ(STANDIN_Count("STANDINTEST_B"), 100u);
    EXPECT_EQ(STANDIN_Count("STANDINTEST_C"), 1u);
    EXPECT_EQ(STANDIN_Count("STANDINTEST_NEVER"), 0u);

    // The table in the order of first calls, each with this file as the
    // compiler named it: from the top of the source tree, or by its
    // absolute path where a unity batch includes it.
    ASSERT_EQ(STANDIN_NameCount(), 3u);
    std::map<std::string, uint32_t> counts;
    const char* name = nullptr;
    const char* file = nullptr;
    uint32_t count = 0;
    const char* order[] = {"STANDINTEST_A", "STANDINTEST_B", "STANDINTEST_C"};
    for (uint32_t i = 0; STANDIN_NameEntry(i, &name, &file, &count); ++i) {
        ASSERT_LT(i, 3u);
        EXPECT_STREQ(name, order[i]);
        const std::string path = file != nullptr ? file : "";
        const std::string own = "tests/system/util_standin_log_test.cpp";
        EXPECT_TRUE(path == own || (path.size() > own.size() && path.ends_with("/" + own))) << path;
        counts[name] = count;
    }
    EXPECT_EQ(counts, (std::map<std::string, uint32_t>{{"STANDINTEST_A", 1000}, {"STANDINTEST_B", 100},
                                                        {"STANDINTEST_C", 1}}));
    EXPECT_EQ(STANDIN_Unlisted(), 0u);

    STANDIN_Reset();
    EXPECT_EQ(STANDIN_Count(nullptr), 0u);
    EXPECT_EQ(STANDIN_Count("STANDINTEST_A"), 0u);
    EXPECT_EQ(STANDIN_NameCount(), 0u);
    EXPECT_FALSE(STANDIN_NameEntry(0, &name, &file, &count));
}

TEST(StandinLog, NamesBeyondTheTableAreCountedAsUnlisted) {
    STANDIN_Reset();
    static char names[STANDIN_NAMES + 5][16];
    for (uint32_t i = 0; i < STANDIN_NAMES + 5; ++i) {
        std::snprintf(names[i], sizeof names[i], "N%u", i);
        STANDIN_Call(names[i], nullptr);
    }
    STANDIN_Call(names[0], nullptr);
    EXPECT_EQ(STANDIN_NameCount(), STANDIN_NAMES);
    EXPECT_EQ(STANDIN_Unlisted(), 5u);
    EXPECT_EQ(STANDIN_Count(names[0]), 2u);
    EXPECT_EQ(STANDIN_Count(nullptr), STANDIN_NAMES + 6);
    STANDIN_Reset();
}

}  // namespace

}  // namespace util_standin_log_test
