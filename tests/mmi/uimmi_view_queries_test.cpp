// The view queries' table: the values at start (mask queries answer 1 over a
// clear status byte, G starts at 1, BF follows the displayed record's last
// 0x1D07), the test setter, and the queries the status record, the message
// template and the displayed record's positions answer.
#include "mmi/uimmi_view_queries.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mmi/display/uimmi_messages.h"
#include "mmi/display/uimmi_status_record.h"
#include "mmi/uimmi_filter.h"
#include "mmi/uimmi_records.h"

#include "tests/mmi/uimmi_switch_support.h"

namespace uimmi_view_queries_test {

namespace {

TEST(ViewQueries, ValuesAtStart) {
    UIMMI_ViewQueriesResetForTest();
    EXPECT_EQ(UIMMI_ViewQueryA(UIMMI_VQ_ALL_BITS), 1);
    EXPECT_EQ(UIMMI_ViewQueryB(UIMMI_VQ_ALL_BITS), 1);
    EXPECT_EQ(UIMMI_ViewQueryG(), UIMMI_VQ_CHOICES_DEFAULT);
    EXPECT_EQ(UIMMI_ViewQueryH(), 0);
    EXPECT_EQ(UIMMI_ViewQueryK(0), 0u);
    EXPECT_EQ(UIMMI_ViewQueryBW(), 0u);
    EXPECT_EQ(UIMMI_ViewQueryBI(295), 0);
    EXPECT_STREQ(UIMMI_ViewQueryBS(), "");
    EXPECT_EQ(UIMMI_ViewQueryE(), 0);
    EXPECT_EQ(UIMMI_ViewQueryW(), 0);
    EXPECT_EQ(UIMMI_ViewQueryBU(), 0);
}

TEST(ViewQueries, SetterAndMaskAndNodeRules) {
    UIMMI_ViewQueriesResetForTest();
    // the mask queries test bits of their status byte
    UIMMI_ViewQuerySetForTest(UIMMI_VQ_A, 0x10);
    EXPECT_EQ(UIMMI_ViewQueryA(UIMMI_VQ_ALL_BITS), 0);
    EXPECT_EQ(UIMMI_ViewQueryA(0x0F), 1);
    EXPECT_EQ(UIMMI_ViewQueryB(UIMMI_VQ_ALL_BITS), 1) << "the second byte is its own";
    // per-record and per-node queries answer one value for every argument
    UIMMI_ViewQuerySetForTest(UIMMI_VQ_K, 3);
    EXPECT_EQ(UIMMI_ViewQueryK(0), 3u);
    EXPECT_EQ(UIMMI_ViewQueryK(1), 3u);
    UIMMI_ViewQuerySetForTest(UIMMI_VQ_BN, 1);
    EXPECT_EQ(UIMMI_ViewQueryBN(320), 1);
    UIMMI_ViewQuerySetForTest(UIMMI_VQ_BW, UIMMI_VQ_NOT_OFFERED);
    EXPECT_EQ(UIMMI_ViewQueryBW(), UIMMI_VQ_NOT_OFFERED);
    // AD: the status flag byte for nodes 115 and 118, 1 for the others
    EXPECT_EQ(UIMMI_ViewQueryAD(115), 0);
    EXPECT_EQ(UIMMI_ViewQueryAD(118), 0);
    EXPECT_EQ(UIMMI_ViewQueryAD(116), 1);
    UIMMI_ViewQuerySetForTest(UIMMI_VQ_AD, 4);
    EXPECT_EQ(UIMMI_ViewQueryAD(115), 1);
    // the text, bounded and never null
    const std::string long_text(100, 'x');
    UIMMI_ViewQuerySetTextForTest(long_text.c_str());
    EXPECT_EQ(std::string(UIMMI_ViewQueryBS()).size(), UIMMI_VQ_TEXT_BYTES - 1);
    UIMMI_ViewQuerySetTextForTest(nullptr);
    EXPECT_STREQ(UIMMI_ViewQueryBS(), "");
    UIMMI_ViewQuerySetForTest(UIMMI_VQ_COUNT, 1);  // out of the table: ignored
    UIMMI_ViewQueriesResetForTest();
    EXPECT_EQ(UIMMI_ViewQueryA(UIMMI_VQ_ALL_BITS), 1);
    EXPECT_EQ(UIMMI_ViewQueryK(0), 0u);
    EXPECT_EQ(UIMMI_ViewQueryG(), UIMMI_VQ_CHOICES_DEFAULT);
}

// E and F need status flags and bit 0 of their pair's enable byte, AC byte
// 144 and bit 0 of byte 153; W follows the stored template, BU the position
// names of the displayed record only; a value a test set wins.
TEST(ViewQueries, StatusRecordTemplateAndPositionsAnswerTheirQueries) {
    switchtest::OnView(0, [] {
        UIMMI_ViewQueriesResetForTest();
        UIMMI_StatusRecordResetForTest();
        UIMMI_MessagesResetForTest();
        struct Case {
            uint8_t flags, first, second, b144, e153;
            uint8_t e, f, ac;
        };
        const Case cases[] = {
            {0, 1, 1, 0, 0, 0, 0, 0},  // pairs enabled but no status flags
            {2, 1, 0, 0, 0, 1, 0, 0},
            {2, 0, 3, 0, 0, 0, 1, 0},
            {2, 2, 2, 0, 0, 0, 0, 0},  // only bit 0 enables a pair
            {0, 0, 0, 1, 1, 0, 0, 1},  // AC needs no status flags
            {0, 0, 0, 1, 2, 0, 0, 0},
            {0, 0, 0, 0, 1, 0, 0, 0},
        };
        for (const Case& c : cases) {
            UIMMI_StatusRecord& r = *UIMMI_GetStatusRecord();
            r.flagsByte = c.flags;
            r.firstPairEnable = c.first;
            r.secondPairEnable = c.second;
            r.byte144 = c.b144;
            r.enable153 = c.e153;
            EXPECT_EQ(UIMMI_ViewQueryE(), c.e) << int(c.flags) << " " << int(c.first);
            EXPECT_EQ(UIMMI_ViewQueryF(), c.f) << int(c.flags) << " " << int(c.second);
            EXPECT_EQ(UIMMI_ViewQueryAC(), c.ac) << int(c.b144) << " " << int(c.e153);
        }
        UIMMI_ViewQuerySetForTest(UIMMI_VQ_AC, 0);
        EXPECT_EQ(UIMMI_ViewQueryAC(), 0) << "the test value wins";

        EXPECT_EQ(UIMMI_ViewQueryW(), 0);
        UIMMI_SaveTemplateText("MEET AT 5");
        EXPECT_EQ(UIMMI_ViewQueryW(), 1);

        EXPECT_EQ(UIMMI_ViewQueryBU(), 0) << "no record";
        switchtest::AddRecord(switchtest::kSlotNode8, false);
        switchtest::AddRecord(switchtest::kSlotNode9, true);
        std::strcpy(switchtest::DataOf(0)->listEntries[1].text, "Depot");
        EXPECT_EQ(UIMMI_ViewQueryBU(), 0) << "another record's name";
        std::strcpy(switchtest::DataOf(1)->listEntries[3].text, "Yard");
        EXPECT_EQ(UIMMI_ViewQueryBU(), 1);
        UIMMI_ViewQuerySetForTest(UIMMI_VQ_BU, 0);
        EXPECT_EQ(UIMMI_ViewQueryBU(), 0) << "the test value wins";

        UIMMI_ViewQueriesResetForTest();
        UIMMI_StatusRecordResetForTest();
        UIMMI_MessagesResetForTest();
    });
}

// BF is the displayed record's clock-request flag: the first byte of the
// record's last 0x1D07; 0 without a record; the setter overrides it.
TEST(ViewQueries, ClockRequestFlagFollowsTheDisplayedRecord) {
    switchtest::OnView(0, [] {
        UIMMI_ViewQueriesResetForTest();
        EXPECT_EQ(UIMMI_ViewQueryBF(), 0) << "no record";
        switchtest::AddRecord(switchtest::kSlotNode8, true);
        switchtest::AddRecord(switchtest::kSlotNode9, false);
        auto reply = [](uint8_t node, uint8_t a) {
            auto m = switchtest::Msg(0x1D07, 16, node);
            m[12] = a;
            UIMMI_FilterSignal(switchtest::AsMsg(m));
        };
        reply(switchtest::kNode9, 1);
        EXPECT_EQ(UIMMI_ViewQueryBF(), 0) << "another record's reply";
        reply(switchtest::kNode8, 1);
        EXPECT_EQ(UIMMI_ViewQueryBF(), 1);
        reply(switchtest::kNode8, 0);
        EXPECT_EQ(UIMMI_ViewQueryBF(), 0);
        UIMMI_ViewQuerySetForTest(UIMMI_VQ_BF, 1);
        EXPECT_EQ(UIMMI_ViewQueryBF(), 1);
        UIMMI_ViewQueriesResetForTest();
        EXPECT_EQ(UIMMI_ViewQueryBF(), 0);
    });
}

// BL and BM are bytes 167 and 168 of the displayed record's channel status
// (0x1C18): whether the configuration holds programmed and editable
// directory rows; they offer the directory screens (318/319, 325/337).
TEST(ViewQueries, DirectoryQueriesFollowTheChannelStatus) {
    switchtest::OnView(0, [] {
        UIMMI_ViewQueriesResetForTest();
        EXPECT_EQ(UIMMI_ViewQueryBL(0), 0) << "no record";
        EXPECT_EQ(UIMMI_ViewQueryBM(0), 0) << "no record";
        switchtest::AddRecord(switchtest::kSlotNode8, true);
        struct Case {
            uint8_t programmed, editable;
        };
        for (const Case c : {Case{0, 1}, Case{1, 0}, Case{1, 1}, Case{0, 0}}) {
            auto m = switchtest::Msg(0x1C18, 180, switchtest::kNode8);
            m[167] = c.programmed;
            m[168] = c.editable;
            UIMMI_FilterSignal(switchtest::AsMsg(m));
            EXPECT_EQ(UIMMI_ViewQueryBL(0), c.programmed) << int(c.programmed) << int(c.editable);
            EXPECT_EQ(UIMMI_ViewQueryBM(0), c.editable) << int(c.programmed) << int(c.editable);
        }
        UIMMI_ViewQuerySetForTest(UIMMI_VQ_BM, 1);
        EXPECT_EQ(UIMMI_ViewQueryBM(0), 1) << "a value a test set wins";
        EXPECT_EQ(UIMMI_ViewQueryBL(0), 0);
        UIMMI_ViewQueriesResetForTest();
    });
}

}  // namespace

}  // namespace uimmi_view_queries_test
