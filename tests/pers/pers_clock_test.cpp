// The clock service and the settings flags: the conversion to seconds
// (normalising out-of-range fields), the clock read and set answers, the
// settings flag 35 toggle, and the selection report of settings item 37.
#include "pers/pers_clock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "drivers/rtc.h"
#include "pers/pers_features.h"
#include "pers/pers_host.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "tests/pers/pers_feature_support.h"
#include "tests/storage/db_test_support.h"
#include "tools/codeplug/db_image_builder.h"
#include "trunked_app/trkapp_alerts.h"

namespace pers_clock_test {

namespace {

using namespace perstest;

TEST(PersClock, ConversionNormalisesAndRejectsFarYears) {
    struct Case {
        PERS_RtcDate date;
        PERS_RtcTime time;
        int32_t seconds;
        int year, month, day, weekday;  // normalised: years since 1900, month 0..11
    };
    const Case cases[] = {
        {{1, 1, 0, 0}, {0, 0, 0}, 946684800, 100, 0, 1, 6},           // 2000-01-01, a Saturday
        {{29, 2, 24, 0}, {23, 59, 59}, 1709251199, 124, 1, 29, 4},     // leap day 2024
        {{15, 13, 26, 0}, {12, 0, 0}, 1800014400, 127, 0, 15, 5},      // month 13 of 2026: January 2027
        {{0, 3, 25, 0}, {0, 0, 0}, 1740700800, 125, 1, 28, 5},         // day 0: the last of February
        {{1, 1, 9901, 0}, {0, 0, 0}, -1, 0, 0, 0, 0},                  // more than 10000 years past 1900
    };
    for (const Case& c : cases) {
        struct tm t;
        EXPECT_EQ(PERS_RtcToUnixTime(&c.date, &c.time, &t), c.seconds) << c.seconds;
        if (c.seconds == -1) continue;
        EXPECT_EQ(t.tm_year, c.year);
        EXPECT_EQ(t.tm_mon, c.month);
        EXPECT_EQ(t.tm_mday, c.day);
        EXPECT_EQ(t.tm_wday, c.weekday);
        PERS_RtcDate d{};
        PERS_RtcTime h{};
        PERS_TimeToRtcFields(&t, &d, &h);
        EXPECT_EQ(d.month, c.month + 1);
        EXPECT_EQ(d.year, c.year - 100);
        EXPECT_EQ(h.hours, c.time.hours);
    }
}

// 0x1D04 with both parts from the message and month 13 sets January of the
// next year and answers success; the clock is then no longer synchronised;
// a read answers the fields with the source and the valid byte.
TEST(PersClock, SetWithMonth13GivesJanuaryNextYearAndReadAnswersIt) {
    const auto r = drvtest::OnBoard([] {
        RTC_Init();
        IO_SetClockSourceEnabled(1);
        IO_SetTimeSynchronised(1);
        drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message*) {});
        // what 2; time 10:20:30; date day 5, month 13, year 26, weekday 0
        Bytes body = Words({2});
        body.insert(body.end(), {10, 20, 30, 0, 5, 13, 0, 26, 0, 0, 0, 0});
        PERS_HandleClockSet(Msg(Request(PERS_MSG_CLOCK_SET, 8, 0, body)));
        struct tm now;
        ASSERT_NE(IO_GetTime(&now), -1);
        EXPECT_EQ(now.tm_year, 127);
        EXPECT_EQ(now.tm_mon, 0);
        EXPECT_EQ(now.tm_mday, 5);
        EXPECT_EQ(IO_GetTimeQuality(), 1u);  // set, not synchronised

        PERS_HandleClockRead(Msg(Request(PERS_MSG_CLOCK_READ, 8, 0, Words({0}, {0, 0}))));
        const auto all = Take(OS_TASK_PERS);
        ASSERT_EQ(all.size(), 2u);
        EXPECT_EQ(Number(all[0]), PERS_MSG_CLOCK_SET_ANSWER);
        EXPECT_EQ(Msg(all[0])->length, PERS_CLOCK_SET_ANSWER_BYTES);
        EXPECT_EQ(all[0][12], 1u);
        EXPECT_EQ(Number(all[1]), PERS_MSG_CLOCK_ANSWER);
        ASSERT_EQ(all[1].size(), PERS_CLOCK_ANSWER_BYTES);
        EXPECT_EQ(Bytes(all[1].begin() + 8, all[1].begin() + 12), Bytes({8, 0, 8, 0}));
        EXPECT_EQ(Bytes(all[1].begin() + 12, all[1].begin() + 15), Bytes({10, 20, 30}));
        EXPECT_EQ(Bytes(all[1].begin() + 16, all[1].begin() + 20), Bytes({5, 1, 0, 27}));
        EXPECT_EQ(be::Get32(&all[1][20]), 2u);  // 2027-01-05 is a Tuesday
        EXPECT_EQ(be::Get32(&all[1][24]), 1u);  // source: set
        EXPECT_EQ(all[1][28], 1u);              // valid
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// Toggling twice returns item 35 to its first value and announces notice 12
// twice; the restore announces "off" without writing when the item is 1.
TEST(PersClock, ToggleTwiceAndRestoreOfSettingsItem35) {
    WithStore([] {
        const uint8_t first = PERS_ReadMode35();
        EXPECT_EQ(PERS_ToggleMode35(), 0u);
        EXPECT_NE(PERS_ReadMode35(), first);
        PERS_ToggleMode35();
        EXPECT_EQ(PERS_ReadMode35(), first);
        EXPECT_EQ(Numbered(Take(OS_TASK_PERS), PERS_MSG_SYSTEM_NOTICE).size(), 2u);
        // Without the write flag nothing is written, the notice still goes.
        PERS_SetMode35Off(0, 1, 0);
        EXPECT_EQ(PERS_ReadMode35(), first);
        PERS_SetMode35Off(1, 1, 0);
        Take(OS_TASK_PERS);
        PERS_RestoreMode35();
        EXPECT_EQ(PERS_ReadMode35(), 1u);
        const auto notices = Numbered(Take(OS_TASK_PERS), PERS_MSG_SYSTEM_NOTICE);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(Bytes(notices[0].begin() + 12, notices[0].begin() + 22), Bytes({0, 0, 0, 12, 0, 0, 0, 0, 0, 1}));
        // The notice carries the two bytes in the other order: (b, a).
        PERS_SetMode35On(0, 1, 0);
        const auto on = Numbered(Take(OS_TASK_PERS), PERS_MSG_SYSTEM_NOTICE);
        ASSERT_EQ(on.size(), 1u);
        EXPECT_EQ(Bytes(on[0].begin() + 12, on[0].begin() + 22), Bytes({0, 0, 0, 12, 0, 0, 0, 1, 0, 1}));
    });
}

std::vector<uint32_t> g_clock_words;

// A deferred call waits for the "PERS task", runs in posting order with its
// word, and a null function is carried without a call.
TEST(PersClock, DeferredCallsRunInTheTaskWithTheirWord) {
    WithStore([] {
        g_clock_words.clear();
        const auto note = [](uint32_t word) { g_clock_words.push_back(word); };
        PERS_PostClockCall(note, 7);
        PERS_PostClockCall(nullptr, 9);
        PERS_PostClockCall(note, 0xFFFFFFFF);
        EXPECT_TRUE(g_clock_words.empty()) << "nothing runs before the task takes its calls";
        Take(OS_TASK_PERS);
        EXPECT_EQ(g_clock_words, (std::vector<uint32_t>{7, 0xFFFFFFFF}));
    });
}

// 0x1C07 sets the item-36 cache; only with the start flag and a cache of 0
// does it refresh call processing, and only in state 1.
TEST(PersClock, ClockStartRefreshesOnceAfterAModeEntry) {
    struct Case {
        bool start_flag;
        uint8_t item36;
        uint32_t state;
        uint32_t refreshes;
    };
    const Case cases[] = {{false, 0, 1, 0}, {true, 0, 1, 1}, {true, 1, 1, 0}, {true, 0, 2, 0}};
    WithStore([&] {
        for (const Case& c : cases) {
            PERS_ClockResetForTest();
            PERS_SetAppStateForTest(c.state);
            if (c.item36 != 0) PERS_SetItem36();
            else PERS_ClearItem36();
            EXPECT_EQ(PERS_LoadItem36(), c.item36);
            if (c.start_flag) PERS_SetClockStartFlag();
            STANDIN_Reset();
            const OS_Message start{8, PERS_MSG_CLOCK_START, 0};
            PERS_HandleClockStart(&start);
            EXPECT_EQ(STANDIN_Count("CP_ClockStartRefresh"), c.refreshes) << c.start_flag << c.state;
            EXPECT_EQ(PERS_GetItem36Flag(), 1u);
        }
    });
}

// 0x1C0A acts only with act 1: the cached flag, call processing's switch
// 0x182E {11, on}, indication bit 2 in trunked state, and the answer 0x1C0B
// to the requester.
TEST(PersClock, DataServiceSwitchConfirmation) {
    struct Case {
        uint32_t state, act, on;
        uint8_t flag;        // the cached flag after
        bool cp;             // 0x182E posted
        uint32_t bit2_calls;
        std::vector<uint32_t> answer;  // empty: none
    };
    const Case cases[] = {
        {2, 1, 1, 1, true, 1, {1, 1, 1}},
        {1, 1, 7, 0, true, 0, {1, 2, 2}},
        {1, 0, 1, 0, false, 0, {}},
    };
    WithStore([&] {
        for (const Case& c : cases) {
            PERS_SetAppStateForTest(c.state);
            DB_SetCachedFlag(0);
            STANDIN_Reset();
            TRKAPP_AlertsResetForTest();
            PERS_HandleConfirm1C0A(Msg(Request(PERS_MSG_DATA_SWITCH, 5, 6, Words({c.act, c.on}))));
            EXPECT_EQ(DB_GetCachedFlag(), c.flag);
            EXPECT_EQ(TRKAPP_GetIndicationBit2(), c.bit2_calls) << "indication bit 2 set";
            const auto cp = Take(OS_TASK_CP);
            ASSERT_EQ(cp.size(), c.cp ? 1u : 0u);
            if (c.cp) {
                uint32_t w[2];
                std::memcpy(w, &cp[0][8], sizeof w);
                EXPECT_EQ(w[0], 11u);
                EXPECT_EQ(w[1], c.flag);
            }
            const auto answers = Numbered(Take(OS_TASK_PERS), PERS_MSG_MODE_ANSWER);
            ASSERT_EQ(answers.size(), c.answer.empty() ? 0u : 1u);
            if (!c.answer.empty()) {
                EXPECT_EQ(Bytes(answers[0].begin() + 8, answers[0].begin() + 10), Bytes({5, 6}));
                EXPECT_EQ(Bytes(answers[0].begin() + 12, answers[0].end()), Words({c.answer[0], c.answer[1], c.answer[2]}));
            }
        }
        EXPECT_EQ(PERS_PostFeatureFlags(2), 0x3Au);
        const auto flags = Numbered(Take(OS_TASK_PERS), 0x1CCE);
        ASSERT_EQ(flags.size(), 1u);
        EXPECT_EQ(be::Get32(&flags[0][12]), 0x3Au);
    });
}

class PersSelection : public dbtest::DbFixture {
protected:
    // Database 1 with `rows` rows of table 0x15D, each naming text entry
    // 2 + row, with values 10 * row + 1..5.
    void LoadProfiles(uint32_t rows) {
        using codeplug::FieldSpec;
        codeplug::ImageBuilder b(1);
        b.AddIdentity();
        auto& pool = b.AddTable(0x49, 4, dbtest::Fields({{0x00, FieldSpec{8, 45, 1}}}));
        pool.SetBytes(0x00, 2, "Depot");
        pool.SetBytes(0x00, 3, "A name far too long");
        auto& t = b.AddTable(0x5D, rows, dbtest::Fields({{0x00, FieldSpec{16, 1}}, {0x01, FieldSpec{16, 5}}}));
        for (uint32_t r = 0; r < rows; ++r) {
            t.Set(0x00, r, 0, 2 + r);
            for (uint32_t i = 0; i < 5; ++i) t.Set(0x01, r, i, 10 * r + i + 1);
        }
        ASSERT_TRUE(Load(b));
    }
    static Bytes Report() {
        const auto all = Numbered(Take(OS_TASK_PERS), PERS_MSG_SELECTION_REPORT);
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? Bytes() : all[0];
    }
};

// With one row and nothing selected, the report selects row 0 and writes
// item 37 := 0.
TEST_F(PersSelection, OneRowAndNoneSelectedSelectsRow0) {
    LoadProfiles(1);
    WithStore([] {
        EXPECT_EQ(PERS_GetProfileRow(), -1);
        PERS_HandleClockRefresh(nullptr);
        const auto all = Take(OS_TASK_PERS);
        ASSERT_EQ(all.size(), 2u);
        EXPECT_EQ(Number(all[0]), PERS_MSG_CLOCK_REFRESHED);
        EXPECT_EQ(Bytes(all[0].begin() + 12, all[0].begin() + 14), Bytes({1, 0}));
        const Bytes& m = all[1];
        ASSERT_EQ(m.size(), PERS_SELECTION_REPORT_BYTES);
        EXPECT_EQ(Bytes(m.begin() + 12, m.begin() + 20), Bytes({1, 1, 5, 'D', 'e', 'p', 'o', 't'}));
        EXPECT_EQ(Bytes(m.begin() + 30, m.end()), Bytes({0, 1, 0, 2, 0, 3, 0, 4, 0, 5}));
        EXPECT_EQ(PERS_GetProfileRow(), 0);
    });
}

// A selected row's name is cut to 14 characters; a row the table does not
// have clears the name, the first value and the selected byte.
TEST_F(PersSelection, SelectedRowsAndARowTheTableLacks) {
    LoadProfiles(3);
    WithStore([] {
        PERS_SelectProfileRow(1);
        Bytes m = Report();
        ASSERT_EQ(m.size(), PERS_SELECTION_REPORT_BYTES);
        EXPECT_EQ(Bytes(m.begin() + 12, m.begin() + 15), Bytes({3, 1, 14}));
        EXPECT_EQ(std::string(m.begin() + 15, m.begin() + 29), "A name far too");
        EXPECT_EQ(be::Get16(&m[30]), 11u);
        PERS_SelectProfileRow(7);
        m = Report();
        ASSERT_EQ(m.size(), PERS_SELECTION_REPORT_BYTES);
        EXPECT_EQ(Bytes(m.begin() + 12, m.begin() + 15), Bytes({3, 0, 0}));
        EXPECT_EQ(be::Get16(&m[30]), 0u);
        EXPECT_EQ(PERS_GetProfileRow(), 7);
    });
}

// 0x1C0C: parameter 0x010701 (or 0x019B0B) of the row, then 0x010518, lead
// to the 16-bit 0x01153D, reported as whether it is 1.
TEST_F(PersSelection, LinkedFlagReportsFollowTheChain) {
    using codeplug::FieldSpec;
    codeplug::ImageBuilder b(1);
    b.AddIdentity();
    b.AddTable(0x07, 2, dbtest::Fields({{0x01, FieldSpec{16, 1}}})).Set(0x01, 0, 0, 1).Set(0x01, 1, 0, 0);
    b.AddTable(0x9B, 1, dbtest::Fields({{0x0B, FieldSpec{16, 1}}})).Set(0x0B, 0, 0, 0);
    b.AddTable(0x05, 2, dbtest::Fields({{0x18, FieldSpec{16, 1}}})).Set(0x18, 0, 0, 1).Set(0x18, 1, 0, 0);
    b.AddTable(0x15, 2, dbtest::Fields({{0x3D, FieldSpec{16, 1}}})).Set(0x3D, 0, 0, 1).Set(0x3D, 1, 0, 0x101);
    ASSERT_TRUE(Load(b));
    WithStore([] {
        PERS_ReportLinkedFlag(0);  // 0 -> 1 -> 0 -> 1
        PERS_ReportLinkedFlag(1);  // 1 -> 0 -> 1 -> 0x101
        PERS_ReportRowFlag(0);     // 0 -> 0 -> 1 -> 0x101
        std::vector<uint32_t> flags;
        for (const Bytes& m : Numbered(Take(OS_TASK_PERS), 0x1C0C)) flags.push_back(be::Get32(&m[12]));
        EXPECT_EQ(flags, (std::vector<uint32_t>{1, 0, 0}));
    });
}

}  // namespace

}  // namespace pers_clock_test
