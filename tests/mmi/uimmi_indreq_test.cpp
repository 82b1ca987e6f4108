// Indication requests: the refusal texts by kind, the ranges that switch
// nothing above 3, the pending-notice text shown at most once, the 58 repeat
// and its cancel, the three-state mode, the feature pairs' conditions, the
// update records' words and the bounds of the texts carried in records.
#include <gtest/gtest.h>

#include <cyg/kernel/kapi.h>

#include <cstring>
#include <string>

#include "gui/gui_popup.h"
#include "mmi/display/uimmi_display_modes.h"
#include "mmi/standin_opts_links.h"
#include "mmi/uimmi_dualview.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_indreq.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/util_standin_log.h"
#include "tests/drivers/driver_support.h"
#include "tests/mmi/indreq_support.h"
#include "tests/mmi/ui_db_support.h"
#include "tests/mmi/uimmi_switch_support.h"

namespace uimmi_indreq_test {

namespace {

using namespace switchtest;

void OnRequests(std::function<void()> body) {
    static std::function<void()> b;
    b = std::move(body);
    OnView(0, [] {
        AddRecord(kSlotNode8, true);
        UIMMI_IndReqResetForTest();
        UIMMI_IndicationsResetForTest();  // the LED requests live in the test's heap
        STANDIN_OptsResetAnswers();
        STANDIN_Reset();
        b();
        UIMMI_IndReqResetForTest();
        UIMMI_IndicationsResetForTest();  // the LED requests live in the test's heap
        STANDIN_OptsResetAnswers();
    });
}

void RunFor(unsigned ms) {
    for (unsigned t = 0; t < ms; t += 10) cyg_thread_delay(1);
}
void RunEngineCalls() { drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [](OS_Message*) {}); }

TEST(UiIndicationRequests, RefusalTextByKind) {
    struct Case {
        uint32_t kind;
        const char* indications;
        uint32_t text;
    } const cases[] = {
        {1, "+102", 140}, {5, "+102", 140}, {2, "+102", 178}, {4, "+102", 178}, {7, "+102", 178},
        {6, "+102", 131}, {10, "+102", 22}, {3, "", 0},       {8, "+102", 381}, {0, "+102", 381},
    };
    OnRequests([&cases] {
        for (const auto& c : cases) {
            const indreqtest::Recording rec;
            UIMMI_Notify102Refusal(c.kind);
            EXPECT_EQ(rec.Indications(), c.indications) << c.kind;
            EXPECT_EQ(rec.LastText(), c.text) << c.kind;
        }
    });
}

TEST(UiIndicationRequests, RangesSwitchNothingAbove3) {
    OnRequests([] {
        indreqtest::Recording rec;
        for (uint8_t n = 0; n <= 4; ++n) UIMMI_IndicationOnRange104(n);
        EXPECT_EQ(rec.Indications(), "+104 +105 +106 +107");
        rec.Clear();
        Bytes m = Msg(0x1C7B, 16, kNode8);
        for (uint16_t n : {3, 4, 0x0100}) {
            Put16(m, 12, n);
            UIMMI_IndicationOnRange45(AsMsg(m));
        }
        EXPECT_EQ(rec.Indications(), "+48");
        rec.Clear();
        UIMMI_SetKeyLed(4, 0);
        UIMMI_SetKeyLed(2, 0);
        UIMMI_ClearKeyLed(1, 1);
        EXPECT_EQ(rec.Indications(), "+128 +117 -127");
    });
}

// The pending notice (set by the timed 56 repeat) shows text 25 with
// indication 57 at the next switch-off of 91, once; option 0x2260E clear
// shows nothing but clears the flag as well.
TEST(UiIndicationRequests, PendingNoticeShownAtMostOnce) {
    for (const uint32_t option : {1u, 0u}) {
        SCOPED_TRACE(option);
        OnRequests([option] {
            const uidbtest::UiDatabase db({{0x2260E, {1, option}}});
            UIMMI_IndicationOnTimed56Repeat();
            EXPECT_EQ(UIMMI_IsNoticePendingFlagSet(), 1u);
            indreqtest::Recording rec;
            UIMMI_IndicationOff91(0);
            EXPECT_EQ(rec.Indications(), option != 0 ? "-91 +57q" : "-91");
            EXPECT_EQ(rec.LastText(), option != 0 ? 25u : 0u);
            rec.Clear();
            UIMMI_IndicationOff91(1);
            EXPECT_EQ(rec.Indications(), "-91q");
            EXPECT_EQ(rec.Texts(), 0u);
            EXPECT_EQ(UIMMI_IsNoticePendingFlagSet(), 0u);
            UIMMI_IndicationStopRepeat56();
        });
    }
}

// The 56 repeat switches 56 on again every 3 s until stopped; the 58 repeat
// every 2 s with text 56 until cancelled.
TEST(UiIndicationRequests, RepeatsAndTheirStops) {
    OnRequests([] {
        indreqtest::Recording rec;
        UIMMI_IndicationOnTimed56Repeat();
        RunFor(6100);
        RunEngineCalls();
        EXPECT_EQ(rec.Indications(), "+56 +56 +56");
        UIMMI_IndicationStopRepeat56();
        RunFor(3100);
        RunEngineCalls();
        EXPECT_EQ(rec.Indications(), "+56 +56 +56") << "stopped";

        rec.Clear();
        UIMMI_Notify58Repeat();
        RunFor(2100);
        RunEngineCalls();
        EXPECT_EQ(rec.Indications(), "+58 +58");
        EXPECT_EQ(rec.LastText(), 56u);
        UIMMI_Cancel58();
        EXPECT_EQ(rec.Indications(), "+58 +58 -60 -58");
        RunFor(4100);
        RunEngineCalls();
        EXPECT_EQ(rec.Indications(), "+58 +58 -60 -58") << "cancelled";
    });
}

// The three-state mode: 56 remembered; a record notice while in state 56
// only switches 56 off quietly, else its text and 56 on.
TEST(UiIndicationRequests, ThreeStateModeAndRecordNotice) {
    OnRequests([] {
        indreqtest::Recording rec;
        UIMMI_State54();
        UIMMI_State56(1);
        EXPECT_EQ(UIMMI_IsState56(), 1u);
        EXPECT_EQ(rec.Indications(), "-55 -56 +54 -54 -55 +56q");
        EXPECT_EQ(rec.LastText(), 135u);
        Bytes m = Msg(0x1C53, 24, kNode8);
        m[20] = 1;
        Put32(m, 16, 2);
        rec.Clear();
        UIMMI_Notify56Record(AsMsg(m));
        EXPECT_EQ(rec.Indications(), "-56q");
        UIMMI_StateNone();
        rec.Clear();
        UIMMI_Notify56Record(AsMsg(m));
        EXPECT_EQ(rec.Indications(), "+56");
        EXPECT_EQ(rec.LastText(), 131u);
        EXPECT_EQ(UIMMI_IsNoticePendingFlagSet(), 1u) << "sub-kind 2";
        m[20] = 0;
        rec.Clear();
        UIMMI_Notify56Record(AsMsg(m));
        EXPECT_EQ(rec.Indications(), "") << "flag byte clear";
    });
}

// The feature pairs' conditions: indication, text and key function.
TEST(UiIndicationRequests, FeaturePairConditions) {
    struct Case {
        const char* name;
        void (*run)();
        uint32_t engineState;
        const char* indications;
        uint32_t text;
        uint32_t typedOn;  // key function switched on, 0 none
    } const cases[] = {
        {"37 with flag", [] { UIMMI_Feature37On(1, 0, 1, kNode8); }, 6, "+37", 48, 1},
        {"37 without flag", [] { UIMMI_Feature37On(1, 0, 0, kNode8); }, 6, "", 48, 1},
        {"43 in state 6", [] { UIMMI_Feature43On(1, 1, kNode8); }, 6, "+43q", 60, 2},
        {"43 in another state", [] { UIMMI_Feature43On(1, 0, kNode8); }, 5, "", 0, 2},
        {"51 notify 1 with flag", [] { UIMMI_Feature51On(1, 0, 1, kNode8); }, 6, "+51", 250, 6},
        {"51 notify 2", [] { UIMMI_Feature51On(2, 0, 1, kNode8); }, 6, "", 0, 0},
        {"83 quiet, no text", [] { UIMMI_Feature83On(2, 1, kNode8); }, 6, "+83q -86q", 0, 3},
        {"124 notify 0", [] { UIMMI_Feature124On(0, 0, kNode8); }, 6, "", 0, 15},
        {"174 notify 1", [] { UIMMI_Feature174On(1, 0); }, 6, "+174", 255, 0},
        {"97 off with flag", [] { UIMMI_Feature97Off(kNode8, 1); }, 6, "-97q +99", 0, 0},
        {"12 refused", [] { UIMMI_Feature12Refused(); }, 6, "+112", 47, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnRequests([&c] {
            UIMMI_SetEngineStateForTest(c.engineState);
            STANDIN_Reset();
            const indreqtest::Recording rec;
            c.run();
            EXPECT_EQ(rec.Indications(), c.indications);
            EXPECT_EQ(rec.LastText(), c.text);
            EXPECT_EQ(STANDIN_Count("UIMMI_SetTypedIndicationOn"), c.typedOn != 0 ? 1u : 0u);
            UIMMI_SetEngineStateForTest(UIMMI_ENGINE_STARTING);
        });
    }
}

// Update records: word 16 chooses the form; other words are reported.
TEST(UiIndicationRequests, UpdateRecordsByWord) {
    struct Case {
        const char* name;
        void (*run)(const OS_Message*);
        uint32_t word16;
        uint8_t b20, b21;
        const char* indications;
        uint32_t text;
        bool reported;
    } const cases[] = {
        {"37 on, bit 0 clear: quiet with its text", UIMMI_Feature37Update, 0, 0, 1, "+37q", 48, false},
        {"37 off, bit 0 set: no text", UIMMI_Feature37Update, 1, 1, 1, "-37", 0, false},
        {"37 word 2", UIMMI_Feature37Update, 2, 0, 1, "", 0, true},
        {"34 on", UIMMI_Feature34Update, 0, 0, 1, "+37", 292, false},
        {"34 on, byte 20 is 15", UIMMI_Feature34Update, 0, 15, 1, "", 292, false},
        {"83 on, byte 20 = 1", UIMMI_Feature83Update, 0, 1, 0, "+83q", 0, false},
        {"83 off, byte 20 = 2", UIMMI_Feature83Update, 1, 2, 0, "-83q -86q +75", 472, false},
        {"86 word 5", UIMMI_Feature86Update, 5, 0, 0, "", 0, true},
        {"25 on with byte 21", UIMMI_Feature25Update, 0, 0, 1, "+122", 11, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnRequests([&c] {
            Bytes m = Msg(0x1CD2, 24, kNode8);
            Put32(m, 16, c.word16);
            m[20] = c.b20;
            m[21] = c.b21;
            const indreqtest::Recording rec;
            c.run(AsMsg(m));
            EXPECT_EQ(rec.Indications(), c.indications);
            EXPECT_EQ(rec.LastText(), c.text);
            EXPECT_EQ(perstest::Reported(3210), c.reported);
        });
    }
}

// Feature 176 writes the dual view's view count: its on form 1 (one record
// shown), its off form 0.
TEST(UiIndicationRequests, Feature176WritesTheViewCount) {
    OnRequests([] {
        uint8_t raw[4] = {};
        UIMMI_Feature176On(1, 0, kSlotNode8);
        NV_ReadItem(UIMMI_ITEM_VIEW_COUNT, raw, sizeof raw);
        EXPECT_EQ(be::Get32(raw), 1u);
        UIMMI_Feature176Off(1, 0, kSlotNode8);
        NV_ReadItem(UIMMI_ITEM_VIEW_COUNT, raw, sizeof raw);
        EXPECT_EQ(be::Get32(raw), 0u);
    });
}

// Texts carried in records are bounded by the message: a dial text longer
// than the message is refused (indication 6), and a record text without
// its NUL stops at its field.
TEST(UiIndicationRequests, RecordTextsStayInsideTheMessage) {
    OnRequests([] {
        Bytes m = Msg(0x1C47, 26, kNode8);
        m[21] = 40;  // 40 characters claimed, 4 present
        std::memcpy(&m[22], "1234", 4);
        STANDIN_Reset();
        UIMMI_DisplayModesResetForTest();
        UIMMI_DialFromRequest(AsMsg(m));
        EXPECT_EQ(UIMMI_IndicationOnCountForTest(6), 1u);
        EXPECT_STREQ(UIMMI_GetLastDialText(), "");
        m[21] = 4;
        UIMMI_DialFromRequest(AsMsg(m));
        EXPECT_STRNE(UIMMI_GetLastDialText(), "") << "within the message: dialled";
        UIMMI_DisplayModesResetForTest();

        Bytes r = Msg(0x1C1C, 64, kNode8);
        r[12] = 1;
        std::memset(&r[13], 'A', 51);  // bytes 13..63 without a NUL
        STANDIN_Reset();
        const uint32_t popups = GUI_PopupRequestCountForTest();
        UIMMI_NotifyRecordText(AsMsg(r));
        EXPECT_EQ(GUI_PopupRequestCountForTest() - popups, 1u);
        EXPECT_EQ(std::strlen(GUI_LastPopupRequestForTest()->texts[0]), 25u) << "the text cut to its field";
    });
}

}  // namespace

}  // namespace uimmi_indreq_test
