// The UI message switch: the 347-row table's results (not handled, passed
// to the screens only, an action), the gates of rows that test the record
// on display, the found record or the radio's system type, and the set of
// numbers the filter takes from every radio.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "mmi/uimmi_triggers.h"
#include "tests/mmi/ui_db_support.h"
#include "tests/mmi/statusbar_observer.h"
#include "mmi/uimmi_switch.h"
#include "system/util_standin_log.h"
#include "tests/mmi/uimmi_switch_support.h"

namespace uimmi_switch_test {

namespace {

using namespace switchtest;

// The numbers the switch leaves to others, as its table lists them.
std::set<uint16_t> NotHandled() {
    const std::pair<uint16_t, uint16_t> ranges[] = {
        {0x1C0C, 0x1C0E}, {0x1C10, 0x1C10}, {0x1C15, 0x1C16}, {0x1C19, 0x1C1A}, {0x1C1E, 0x1C1E},
        {0x1C24, 0x1C24}, {0x1C27, 0x1C28}, {0x1C2C, 0x1C3C}, {0x1C3E, 0x1C3E}, {0x1C41, 0x1C41},
        {0x1C43, 0x1C45}, {0x1C49, 0x1C49}, {0x1C4D, 0x1C50}, {0x1C52, 0x1C52}, {0x1C54, 0x1C54},
        {0x1C56, 0x1C57}, {0x1C59, 0x1C59}, {0x1C5B, 0x1C5B}, {0x1C5D, 0x1C5E}, {0x1C61, 0x1C61},
        {0x1C64, 0x1C64}, {0x1C66, 0x1C67}, {0x1C69, 0x1C6B}, {0x1C6D, 0x1C6E}, {0x1C71, 0x1C71},
        {0x1C73, 0x1C73}, {0x1C76, 0x1C78}, {0x1C7C, 0x1C7E}, {0x1C82, 0x1C82}, {0x1C88, 0x1C88},
        {0x1C8A, 0x1C93}, {0x1C95, 0x1C99}, {0x1C9C, 0x1C9C}, {0x1C9F, 0x1CA0}, {0x1CA3, 0x1CA7},
        {0x1CA9, 0x1CA9}, {0x1CAC, 0x1CAC}, {0x1CB1, 0x1CBA}, {0x1CBC, 0x1CBC}, {0x1CBE, 0x1CBF},
        {0x1CC1, 0x1CC9}, {0x1CCC, 0x1CCD}, {0x1CD0, 0x1CD1}, {0x1CD4, 0x1CD6}, {0x1CDA, 0x1CDA},
        {0x1CDC, 0x1CDF}, {0x1CE1, 0x1CE5}, {0x1CE7, 0x1CE7}, {0x1CEB, 0x1CEB}, {0x1CED, 0x1CF6},
        {0x1CF8, 0x1D02}, {0x1D04, 0x1D04}, {0x1D06, 0x1D06}, {0x1D08, 0x1D08}, {0x1D0A, 0x1D0A},
        {0x1D0C, 0x1D0D}, {0x1D0F, 0x1D0F}, {0x1D12, 0x1D1A}, {0x1D1C, 0x1D1C}, {0x1D1E, 0x1D21},
        {0x1D23, 0x1D25}, {0x1D27, 0x1D2A}, {0x1D2C, 0x1D32}, {0x1D35, 0x1D37}, {0x1D39, 0x1D3A},
        {0x1D3C, 0x1D41}, {0x1D43, 0x1D45}, {0x1D48, 0x1D4A}, {0x1D4D, 0x1D50}, {0x1D52, 0x1D52},
        {0x1D54, 0x1D55}, {0x1D58, 0x1D58}, {0x1D5A, 0x1D5A}, {0x1D5C, 0x1D5C}, {0x1D5E, 0x1D5E},
        {0x1D60, 0x1D60}, {0x1D62, 0x1D64},
    };
    std::set<uint16_t> out;
    for (const auto& r : ranges) {
        for (uint32_t n = r.first; n <= r.second; ++n) out.insert(static_cast<uint16_t>(n));
    }
    return out;
}

const std::set<uint16_t> kScreensOnly = {
    0x1C18, 0x1C1F, 0x1C21, 0x1C22, 0x1C26, 0x1C2A, 0x1C3D, 0x1C3F, 0x1C40, 0x1C42, 0x1C46,
    0x1C4A, 0x1C4C, 0x1C51, 0x1C53, 0x1C55, 0x1C58, 0x1C5A, 0x1C74, 0x1C75, 0x1C7A, 0x1C85,
    0x1C94, 0x1CAD, 0x1CAF, 0x1CD9, 0x1CE6, 0x1CE8, 0x1CE9, 0x1CEA, 0x1D0E, 0x1D10, 0x1D11,
    0x1D2B, 0x1D33, 0x1D34, 0x1D38, 0x1D3B, 0x1D46, 0x1D4B, 0x1D56, 0x1D57, 0x1D59, 0x1D5B,
};

// Every number outside the action rows: not handled -> 0 and nothing at
// all; screens only -> 1 and one hand-over, no other call. The numbers just
// outside the range answer 0 like the unhandled ones.
TEST(UiSwitch, UnhandledAndScreensOnlyRowsOverTheWholeRange) {
    OnView(0, [] {
        AddRecord(kSlotNode8, true);
        const std::set<uint16_t> notHandled = NotHandled();
        std::vector<uint16_t> numbers(notHandled.begin(), notHandled.end());
        numbers.insert(numbers.end(), kScreensOnly.begin(), kScreensOnly.end());
        numbers.push_back(0x1C0A);
        numbers.push_back(0x1D66);
        for (uint16_t n : numbers) {
            SCOPED_TRACE(::testing::Message() << std::hex << n);
            Screened().clear();
            STANDIN_Reset();
            SentToPers();
            Bytes m = Msg(n, 400, kNode8);
            const bool screens = kScreensOnly.count(n) != 0;
            EXPECT_EQ(Dispatch(m), screens ? 1u : 0u);
            EXPECT_EQ(Screened(), screens ? std::vector<uint16_t>{n} : std::vector<uint16_t>{});
            EXPECT_EQ(STANDIN_Count(nullptr), 0u);
            EXPECT_TRUE(SentToPers().empty());
        }
        // 347 rows: the unhandled, the screens-only and the action rows.
        EXPECT_EQ(notHandled.size() + kScreensOnly.size(), 347u - 83u);
    });
}

// Rows gated by the record on display, the found record, a bit of the
// message or the radio's system type.
TEST(UiSwitch, GatedRowsActOnlyWhenTheirTestHolds) {
    const statusbartest::LogRequests status_bar_requests;
    struct Case {
        const char* name;
        uint32_t kind;        // attachment kind: 0 conventional, 1 trunked
        uint16_t number;
        uint8_t node;         // the message's radio
        uint32_t word12;
        uint8_t result;
        std::vector<uint16_t> screens;
        const char* call;     // a stand-in that must (or must not) run
        bool called;
    } const cases[] = {
        {"0x1CB0 from a node without record: screens only", 0, 0x1CB0, kNodeWithoutRecord, 1, 1, {0x1CB0},
         nullptr, false},
        // the class-11 value it gives: tests/mmi/uimmi_knobfunctions_test.cpp
        {"0x1CB0 from the shown record, no key of type 16", 0, 0x1CB0, kNode8, 1, 1, {0x1CB0}, nullptr, false},
        {"0x1C20 not on display: 1 and nothing", 0, 0x1C20, kNode9, 0, 1, {}, nullptr, false},
        {"0x1CD7 on a trunked radio: not to the screens", 1, 0x1CD7, kNode8, 0, 1, {}, nullptr, false},
        {"0x1CD7 on the default radio: screens", 0, 0x1CD7, kNode8, 0, 1, {0x1CD7}, nullptr, false},
        {"0x1D1D on the default radio: screens", 0, 0x1D1D, kNode8, 0, 1, {0x1D1D}, nullptr, false},
        {"0x1CC0: 1 and nothing", 0, 0x1CC0, kNode8, 0, 1, {}, nullptr, false},
        {"0x1CA8: status bar slot 4", 0, 0x1CA8, kNode8, 0, 1, {}, "GUI_RequestStatusBarRefresh", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnView(c.kind, [&c] {
            AddRecord(kSlotNode8, true);
            AddRecord(kSlotNode9, false);
            Screened().clear();
            STANDIN_Reset();
            Bytes m = Msg(c.number, 300, c.node);
            Put32(m, 12, c.word12);
            Put16(m, 18, 0x1234);
            EXPECT_EQ(Dispatch(m), c.result);
            EXPECT_EQ(Screened(), c.screens);
            if (c.call != nullptr) {
                EXPECT_EQ(STANDIN_Count(c.call) != 0, c.called);
            }
        });
    }
}

// 0x1CCE with bit 3 of its word set (re)reads the state triggers'
// availability from the user-interface database; other bits do nothing.
TEST(UiSwitch, StateTriggersReadAgainOn1CCEBit3) {
    for (const uint32_t word : {0xF7u, 0x08u}) {
        SCOPED_TRACE(word);
        OnView(0, [word] {
            UIMMI_TriggersResetForTest();
            AddRecord(kSlotNode8, true);
            // Loaded after the record, whose set-up reads texts it lacks.
            const uidbtest::UiDatabase db({{0x2261D, {1, 1}}, {0x22625, {1, 0}}, {0x22626, {1, 0}}});
            ASSERT_TRUE(db.Loaded());
            Bytes m = Msg(0x1CCE, 300, kNode8);
            Put32(m, 12, word);
            EXPECT_EQ(Dispatch(m), 1u);
            EXPECT_EQ(UIMMI_StateTriggersAvailable(), word == 0x08u ? 1u : 0u);
            UIMMI_TriggersResetForTest();
        });
    }
}

// Results that come from the handlers: 0x1CBD by byte 31, 0x1C86 by byte
// 16 and its sub-kind, 0x1CD3 only on a conventional radio.
TEST(UiSwitch, HandlerResultsBecomeTheSwitchResult) {
    struct Case {
        uint32_t kind;
        uint16_t number;
        uint32_t at;
        uint32_t value;     // a byte at 'at' (u32 when at is 12 or 20)
        uint8_t byte16;
        uint8_t result;
    } const cases[] = {
        {0, 0x1CBD, 31, 4, 0, 1}, {0, 0x1CBD, 31, 5, 0, 0}, {0, 0x1CBD, 31, 9, 0, 1},
        {0, 0x1C86, 20, 3, 7, 7}, {0, 0x1C86, 20, 3, 0, 0}, {0, 0x1C86, 20, 6, 1, 0}, {0, 0x1C86, 20, 2, 1, 1},
        {0, 0x1CD3, 12, 2, 0, 1}, {0, 0x1CD3, 12, 1, 0, 0}, {1, 0x1CD3, 12, 2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.number << " value " << c.value);
        OnView(c.kind, [&c] {
            AddRecord(kSlotNode8, true);
            Bytes m = Msg(c.number, 64, kNode8);
            if (c.at == 12 || c.at == 20) Put32(m, c.at, c.value);
            else m[c.at] = static_cast<uint8_t>(c.value);
            m[16] = c.byte16;
            EXPECT_EQ(Dispatch(m), c.result);
        });
    }
}

// 0x1C0F runs the call view only for the record on display, and then asks
// for the status bar's slot 4; the result is 1 either way.
TEST(UiSwitch, CallEventsOnlyFromTheRecordOnDisplay) {
    const statusbartest::LogRequests status_bar_requests;
    OnView(0, [] {
        AddRecord(kSlotNode8, true);
        AddRecord(kSlotNode9, false);
        STANDIN_Reset();
        Bytes other = Msg(0x1C0F, 40, kNode9);
        Put32(other, 12, 4);
        EXPECT_EQ(Dispatch(other), 1u);
        EXPECT_EQ(UIMMI_GetViewState(), 0u);
        EXPECT_EQ(STANDIN_Count("GUI_RequestStatusBarRefresh"), 0u);

        Bytes shown = Msg(0x1C0F, 40, kNode8);
        Put32(shown, 12, 4);  // event kind 4: call in progress
        EXPECT_EQ(Dispatch(shown), 1u);
        EXPECT_EQ(UIMMI_GetViewState(), 4u);
        EXPECT_EQ(STANDIN_Count("GUI_RequestStatusBarRefresh"), 1u);
        EXPECT_EQ(Screened(), std::vector<uint16_t>{0x1C0F});
    });
}

TEST(UiSwitch, NumbersTakenFromEveryRadio) {
    const std::set<uint16_t> expected = {
        0x1C00, 0x1C01, 0x1C02, 0x1C03, 0x1C04, 0x1C0F, 0x1C11, 0x1C12, 0x1C13, 0x1C14,
        0x1C21, 0x1C29, 0x1C3D, 0x1C3F, 0x1C40, 0x1C42, 0x1C5D, 0x1C5E, 0x1C5F, 0x1C60,
        0x1C62, 0x1C63, 0x1C67, 0x1C6B, 0x1C6C, 0x1C72, 0x1C74, 0x1C75, 0x1C77, 0x1C7F,
        0x1C86, 0x1C87, 0x1C89, 0x1C9E, 0x1CCD, 0x1CCF, 0x1CDB, 0x1CF7, 0x1D26, 0x1D29,
    };
    for (uint32_t n = 0x1C00; n <= 0x1DFF; ++n) {
        Bytes m = Msg(static_cast<uint16_t>(n), 12, kNode8);
        EXPECT_EQ(UIMMI_IsSignalForAllRecords(AsMsg(m)), expected.count(static_cast<uint16_t>(n)) ? 1u : 0u)
            << std::hex << n;
    }
}

}  // namespace

}  // namespace uimmi_switch_test
