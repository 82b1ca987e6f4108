// The UI status handlers as the switch runs them: the MMI control message
// 0x1C0B by kind and engine phase, the pop-up of 0x1CBD, the quiet setting
// of 0x1CCA with its settings item, the two branches of the selecting
// 0x1C83 by the radio's real mode, and the answer to 0x1D26.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "storage/nv_store.h"
#include "system/util_standin_log.h"
#include "tests/mmi/uimmi_switch_support.h"

// The recording of the engine neighbours' stand-ins (their header also
// declares what the landed modules declare differently).
extern "C" {
uint32_t UIMMI_LinkCount(const char* name);
uint32_t UIMMI_LinkLastArg(const char* name);
void UIMMI_LinkResetForTest(void);
}

namespace {

using namespace switchtest;

// The stand-in calls seen through the log's hook: name and first value.
std::vector<std::pair<std::string, uint32_t>> g_calls;
void Keep(const char* name, const OS_Message*) { g_calls.emplace_back(name, STANDIN_Value(0)); }
struct Call {
    uint32_t count;
    uint32_t a;  // the last call's first value
};
Call Seen(const char* name) {
    Call c{0, 0};
    for (const auto& e : g_calls) {
        if (e.first == name) {
            ++c.count;
            c.a = e.second;
        }
    }
    return c;
}
Call g_watch;
const char* g_watchName = nullptr;
void WatchCalls(const char* name) {
    g_calls.clear();
    g_watchName = name;
    STANDIN_SetHook(Keep);
}
void StopWatching() {
    STANDIN_SetHook(nullptr);
    g_watchName = nullptr;
}
// Pop-up texts: whichever stand-in of GUI_PopupText is linked.
Call Popups() {
    Call c = Seen("GUI_PopupText");
    if (UIMMI_LinkCount("GUI_PopupText") != 0) {
        c.count += UIMMI_LinkCount("GUI_PopupText");
        c.a = UIMMI_LinkLastArg("GUI_PopupText");
    }
    return c;
}

// Kind 5 value 2: the option bit 2 cleared, the display output and the
// status-bar flag on, then the screens; with the engine phase 0, 1 or 3 the
// message is answered 0 and nothing runs.
TEST(UiStatus, DisplayControlOfKind5FollowsTheEnginePhase) {
    for (uint32_t phase : {2u, 0u, 1u, 3u}) {
        SCOPED_TRACE(phase);
        OnView(0, [phase] {
            AddRecord(kSlotNode8, true);
            UIMMI_SetPhase(phase);
            UIMMI_LinkResetForTest();
            STANDIN_Reset();
            WatchCalls("UIMMI_ClearOptionBits");
            Bytes m = Msg(0x1C0B, 24, kNode8);
            Put32(m, 12, 5);
            Put32(m, 20, 2);
            const bool acts = phase == 2;
            EXPECT_EQ(Dispatch(m), acts ? 1u : 0u);
            g_watch = Seen(g_watchName);
            EXPECT_EQ(g_watch.count, acts ? 1u : 0u);
            if (acts) {
                EXPECT_EQ(g_watch.a, 2u);
            }
            EXPECT_EQ(UIMMI_LinkCount("UIMMI_SetStatusBarFlag"), acts ? 1u : 0u);
            EXPECT_EQ(Screened().size(), acts ? 1u : 0u);
            StopWatching();
        });
    }
}

// Byte 31 of 0x1CBD: 3 and 4 give pop-ups 296 and 297 (result 1), 9 the
// screens, anything else result 0 and nothing.
TEST(UiStatus, ServiceReplyPopups) {
    struct Case {
        uint8_t b31;
        uint8_t result;
        uint32_t popups;
        uint32_t text;
        size_t screens;
    } const cases[] = {{3, 1, 1, 296, 0}, {4, 1, 1, 297, 0}, {9, 1, 0, 0, 1}, {5, 0, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.b31);
        OnView(0, [&c] {
            AddRecord(kSlotNode8, true);
            UIMMI_LinkResetForTest();
            WatchCalls("GUI_PopupText");
            Bytes m = Msg(0x1CBD, 40, kNode8);
            m[31] = c.b31;
            EXPECT_EQ(Dispatch(m), c.result);
            EXPECT_EQ(Popups().count, c.popups);
            if (c.popups != 0) {
                EXPECT_EQ(Popups().a, c.text);
            }
            StopWatching();
            EXPECT_EQ(Screened().size(), c.screens);
        });
    }
}

// 0x1CCA kind 1: byte 16 is the quiet setting, kept in item 82 in its own
// transaction; with byte 17 clear the notice tells on (text 462) or off.
TEST(UiStatus, QuietSettingIsStoredAndNoticed) {
    struct Case {
        uint8_t b16, b17;
        uint32_t notices;
        uint32_t on;
    } const cases[] = {{1, 0, 1, 1}, {0, 0, 1, 0}, {1, 1, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.b16) << "," << int(c.b17));
        OnView(0, [&c] {
            AddRecord(kSlotNode8, true);
            STANDIN_Reset();
            WatchCalls("UIMMI_ShowOutputNotice");
            Bytes m = Msg(0x1CCA, 24, kNode8);
            Put32(m, 12, 1);
            m[16] = c.b16;
            m[17] = c.b17;
            EXPECT_EQ(Dispatch(m), 1u);
            uint8_t item = 0xEE;
            ASSERT_TRUE(NV_ReadItem(UIMMI_SETTING_QUIET_ITEM, &item, 1));
            EXPECT_EQ(item, c.b16);
            EXPECT_EQ(UIMMI_GetQuietSetting(), c.b16);
            g_watch = Seen(g_watchName);
            EXPECT_EQ(g_watch.count, c.notices);
            if (c.notices != 0) {
                EXPECT_EQ(g_watch.a, c.on);
            }
            EXPECT_EQ(STANDIN_Count(c.b16 != 0 ? "UIMMI_Feature49QuietOn" : "UIMMI_Feature49QuietOff"), 1u);
            StopWatching();
        });
    }
}

// The selecting form of 0x1C83 with bit 0 of byte 39 set: the radio that
// is conventional in fact shows indication 91 from its signal report; a
// trunked radio formats the code half its status display sent instead.
TEST(UiStatus, SelectingEntryFollowsTheRealMode) {
    for (uint32_t kind : {0u, 1u}) {
        SCOPED_TRACE(kind == 0 ? "default radio" : "trunked radio");
        OnView(kind, [kind] {
            AddRecord(kSlotNode8, true);
            DataOf(0)->c82Half = 0x4123;
            STANDIN_Reset();
            WatchCalls("UIMMI_FormatCode12");
            Bytes m = Msg(0x1C83, 48, kNode8);
            m[20] = 1;
            m[39] = 0x03;
            EXPECT_EQ(Dispatch(m), 1u);
            const bool conventional = kind == 0;
            EXPECT_EQ(STANDIN_Count("UIMMI_IndicationOn91"), conventional ? 1u : 0u);
            g_watch = Seen(g_watchName);
            EXPECT_EQ(g_watch.count, conventional ? 0u : 1u);
            if (!conventional) {
                EXPECT_EQ(g_watch.a, 0x4123u);
            }
            EXPECT_EQ(UIMMI_GetHeldFlag(), conventional ? 1u : 0u);
            EXPECT_EQ(STANDIN_Count("GUI_RequestStatusBarRefresh"), 1u);
            StopWatching();
        });
    }
}

// Bit 0 clear switches indication 91 off; a held flag that does not change
// runs no illumination step.
TEST(UiStatus, SignalReportHoldBits) {
    OnView(0, [] {
        AddRecord(kSlotNode8, true);
        Bytes m = Msg(0x1C83, 48, kNode8);
        m[20] = 1;
        m[39] = 0x02;
        STANDIN_Reset();
        Dispatch(m);
        EXPECT_EQ(STANDIN_Count("UIMMI_IndicationOff91"), 1u);
        EXPECT_EQ(STANDIN_Count("UIMMI_IlluminationKeyEvent"), 1u);
        STANDIN_Reset();
        Dispatch(m);
        EXPECT_EQ(STANDIN_Count("UIMMI_IlluminationKeyEvent"), 0u);
        // Byte 20 clear: not the selecting form, nothing shown.
        m[20] = 0;
        STANDIN_Reset();
        Dispatch(m);
        EXPECT_EQ(STANDIN_Count("UIMMI_IndicationOff91"), 0u);
    });
}

// 0x1D26 is answered with 0x1D27, its two words copied.
TEST(UiStatus, QueryIsAnsweredWithItsWords) {
    OnView(0, [] {
        AddRecord(kSlotNode8, true);
        SentToPers();
        Bytes m = Msg(0x1D26, 20, kNode8);
        Put32(m, 12, 0xA1B2C3D4);
        Put32(m, 16, 7);
        EXPECT_EQ(Dispatch(m), 1u);
        const auto sent = perstest::Numbered(SentToPers(), 0x1D27);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].size(), 20u);
        EXPECT_EQ(be::Get32(&sent[0][12]), 0xA1B2C3D4u);
        EXPECT_EQ(be::Get32(&sent[0][16]), 7u);
    });
}

// An unknown kind of 0x1CAA is reported with 133 and nothing else runs.
TEST(UiStatus, UnknownCallResetKindIsReported) {
    OnView(0, [] {
        AddRecord(kSlotNode8, true);
        Bytes m = Msg(0x1CAA, 40, kNode8);
        Put32(m, 16, 7);
        EXPECT_EQ(Dispatch(m), 1u);
        EXPECT_TRUE(perstest::Reported(UIMMI_ERR_1CAA_KIND));
        EXPECT_TRUE(Screened().empty());
    });
}

}  // namespace
