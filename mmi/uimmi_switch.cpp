// The UI message switch: one table of 347 rows, one per number
// 0x1C0B..0x1D65. A row is a function that runs the number's action and
// answers the switch's result; most rows are "not handled" (0) or "passed
// to the screens" (1). "UIMMI_ENGINE task" only.
#include "mmi/uimmi_switch.h"

#include "mmi/display/uimmi_idle_notices.h"

#include <array>

#include "gui/gui_screen_manager.h"
#include "location/geo_clock.h"
#include "mmi/standin_unspecified_steps.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_dualview.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_filter.h"
#include "mmi/uimmi_lastparty.h"
#include "mmi/uimmi_locks.h"
#include "mmi/uimmi_msg_fields.h"
#include "mmi/uimmi_override.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_remote.h"
#include "mmi/uimmi_status.h"
#include "mmi/uimmi_view_update.h"
#include "system/os_msg.h"
#include "gui/gui_statusbar.h"
#include "mmi/uimmi_alerts.h"
#include "mmi/uimmi_battery.h"
#include "mmi/uimmi_bluetooth.h"
#include "mmi/uimmi_ctrlhead.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_iolines.h"
#include "mmi/uimmi_notices.h"
#include "mmi/uimmi_progkeys.h"
#include "mmi/uimmi_triggers.h"
#include "mmi_screens/screens/uiscr_engine_links.h"

namespace {

// The record of the message's node, looked up once per message.
struct Lookup {
    // Comes straight from UIMMI_FindRecordByNode in UIMMI_DispatchSignal. The rows for 0x1C7F,
    // 0x1CAB and 0x1CB0 are the ones that read the lookup; the other rows ignore it.
    bool found;
    // Meaningful only together with found, so a row must test found before it uses the index, as
    // the 0x1CB0 row does.
    uint8_t index;  // UIMMI_NO_RECORD_INDEX when none
};

using Row = uint8_t (*)(OS_Message*, const Lookup&);

// Null in normal running, which makes UIMMI_DeliverToScreens call GUI_DeliverSignal; a test puts
// its own receiver here.
UIMMI_ScreensSink* g_sink = nullptr;

// Rows hand messages on through this call and not through GUI_DeliverSignal directly, so that a
// test sink also sees what the table passes on.
void Screens(const OS_Message* msg) { UIMMI_DeliverToScreens(msg); }

// Gives the same answer as a number outside the table, so the caller cannot tell the two cases
// apart.
uint8_t NotHandled(OS_Message*, const Lookup&) { return 0; }
uint8_t ScreensOnly(OS_Message* m, const Lookup&) {
    Screens(m);
    return 1;
}
// Differs from NotHandled only in the answer: 1 marks the number as dealt with although nothing is
// done and the screens do not get it.
uint8_t Nothing(OS_Message*, const Lookup&) { return 1; }
// Does not pass the message to the screens. A number that needs both, such as 0x1C62, has a row of
// its own that adds the delivery.
uint8_t FeatureState(OS_Message* m, const Lookup&) {
    UIMMI_FeatureStateMessage(m);
    return 1;
}
// For the numbers that stop at the Bluetooth handler; 0x1D0B runs the same handler but also goes
// to the screens, so it has its own row.
uint8_t Bluetooth(OS_Message* m, const Lookup&) {
    UIMMI_HandleBluetoothStatus(m);
    return 1;
}
// The answer is 1 even when the message is held back from the screens, so the result does not show
// whether they received it.
uint8_t ConventionalScreens(OS_Message* m, const Lookup&) {
    if (!UIMMI_IsNotConventional()) Screens(m);
    return 1;
}

// Rows with an action and the switch's result for each.
struct ActionRow {
    // Must lie within UIMMI_SWITCH_FIRST..UIMMI_SWITCH_LAST, because BuildTable turns it into an
    // index by subtraction; TableIsConsistent checks this when the code is built.
    uint16_t number;
    Row row;
};

// The lambdas capture nothing, so they convert to plain Row function pointers and the whole list
// can be a constant. The order of the rows does not matter for the lookup, but keep one row per
// number: BuildTable lets a later row replace an earlier one.
constexpr ActionRow kActions[] = {
    {0x1C0B, [](OS_Message* m, const Lookup&) -> uint8_t {
         // The handler's result decides twice: 0 keeps the message from the screens and is also
         // the switch's answer.
         const uint8_t r = UIMMI_Handle1C0B(m);
         if (r != 0) Screens(m);
         return r;
     }},
    {0x1C0F, [](OS_Message* m, const Lookup&) -> uint8_t {
         // The filter takes 0x1C0F from any radio (see kForAllRecords), so the test for the record
         // on display is made here. A message from another record is dropped but still answered
         // with 1.
         if (UIMMI_IsFromCurrentRecord(m)) {
             UIMMI_HandleCallEvent(m);
             GUI_RequestStatusBarRefresh(4);
         }
         return 1;
     }},
    {0x1C11, [](OS_Message* m, const Lookup&) -> uint8_t { UIMMI_HandleModeDone(m); return 1; }},
    {0x1C12, [](OS_Message* m, const Lookup&) -> uint8_t { UIMMI_HandleModeBegin(m); return 1; }},
    {0x1C13, [](OS_Message* m, const Lookup&) -> uint8_t {
         UIMMI_HandleCallRecord(m);
         // A local copy, filled from byte 12 of the message with as many bytes as the raw record
         // holds. It exists only until the row returns, so the text update must finish with it
         // during the call.
         API_CallRecord record;
         msgf::Copy(m, 12, record.raw, sizeof record.raw);
         UIMMI_UpdateLastPartyText(&record);
         return 1;
     }},
    {0x1C14, [](OS_Message* m, const Lookup&) -> uint8_t {
         // The call end is processed before delivery, so screens that react to the message find
         // the handler's work already done.
         UIMMI_HandleCallEnd(m);
         Screens(m);
         return 1;
     }},
    {0x1C17, [](OS_Message* m, const Lookup&) -> uint8_t {
         // Here the screens come first and the engine tick is started only after they have had the
         // message.
         Screens(m);
         UIMMI_StartEngineTick();
         return 1;
     }},
    {0x1C1B, [](OS_Message* m, const Lookup&) -> uint8_t { UIMMI_UpdateFrom1C1B(m); return 1; }},
    {0x1C1C, [](OS_Message* m, const Lookup&) -> uint8_t { UIMMI_NotifyRecordTextNow(m); return 1; }},
    {0x1C1D, [](OS_Message* m, const Lookup&) -> uint8_t { return UIMMI_Handle1C1D(m); }},
    {0x1C20, [](OS_Message* m, const Lookup&) -> uint8_t {
         // A message from a record other than the current one skips the handler and is answered
         // with 1, not with 0.
         return UIMMI_IsFromCurrentRecord(m) ? UIMMI_Handle1C20(m) : 1;
     }},
    {0x1C23, [](OS_Message*, const Lookup&) -> uint8_t { UIMMI_ShowIndication117(); return 1; }},
    {0x1C25, [](OS_Message* m, const Lookup&) -> uint8_t { UIMMI_NotifyText163(m); return 1; }},
    {0x1C29, [](OS_Message* m, const Lookup&) -> uint8_t { return UIMMI_Handle1C29(m); }},
    {0x1C2B, [](OS_Message* m, const Lookup&) -> uint8_t { UIMMI_UpdateFrom1C2B(m); return 1; }},
    {0x1C47, [](OS_Message* m, const Lookup&) -> uint8_t { return UIMMI_Handle1C47(m); }},
    {0x1C48, [](OS_Message* m, const Lookup&) -> uint8_t {
         UIMMI_Notify78Or79(m);
         Screens(m);
         return 1;
     }},
    {0x1C4B, [](OS_Message* m, const Lookup&) -> uint8_t {
         // The handler's own result is dropped; this row answers 1 whatever it returns. The order
         // is handler, screens, then engine tick.
         UIMMI_Handle1C4B(m);
         Screens(m);
         UIMMI_StartEngineTick();
         return 1;
     }},
    {0x1C5C, [](OS_Message* m, const Lookup&) -> uint8_t {
         UIMMI_HandleIndicationNotice(m);
         Screens(m);
         return 1;
     }},
    {0x1C5F, FeatureState},
    {0x1C60, FeatureState},
    {0x1C62, [](OS_Message* m, const Lookup&) -> uint8_t {
         // Three steps in order: the update from this message, the shared feature-state step, then
         // the screens.
         UIMMI_UpdateFrom1C62(m);
         UIMMI_FeatureStateMessage(m);
         Screens(m);
         return 1;
     }},
    {0x1C63, [](OS_Message* m, const Lookup&) -> uint8_t {
         // The same first two steps as 0x1C62 has, but the message is not passed on to the screens
         // from here.
         UIMMI_UpdateFrom1C63(m);
         UIMMI_FeatureStateMessage(m);
         return 1;
     }},
    {0x1C65, [](OS_Message* m, const Lookup&) -> uint8_t { UIMMI_HandleSystemNotice(m); return 1; }},
    {0x1C68, [](OS_Message* m, const Lookup&) -> uint8_t { return UIMMI_Handle1C68(m); }},
    {0x1C6C, [](OS_Message* m, const Lookup&) -> uint8_t { return UIMMI_Handle1C6C(m); }},
    {0x1C6F, [](OS_Message* m, const Lookup&) -> uint8_t {
         // The battery status is taken in first, so that the triggers refreshed on the next line
         // are worked out after it.
         UIMMI_HandleBatteryStatus(m);
         UIMMI_RefreshStateTriggers();
         return 1;
     }},
    {0x1C70, [](OS_Message* m, const Lookup&) -> uint8_t { return UIMMI_Handle1C70(m); }},
    {0x1C72, [](OS_Message* m, const Lookup&) -> uint8_t {
         // The screens get the message between the two handlers: after the first has run and
         // before the held call is dealt with.
         UIMMI_Handle1C72(m);
         Screens(m);
         UIMMI_HandleHoldCall(m);
         return 1;
     }},
    {0x1C79, [](OS_Message* m, const Lookup&) -> uint8_t {
         // The keys are unlocked before the indication is raised, whatever the message holds.
         UIMMI_UnlockKeys();
         UIMMI_Indicate111Or6(m);
         return 1;
     }},
    {0x1C7B, [](OS_Message* m, const Lookup&) -> uint8_t { UIMMI_IndicationOnRange45(m); return 1; }},
    {0x1C7F, [](OS_Message* m, const Lookup& l) -> uint8_t {
         // The filter takes this number from any radio, so the node may have no record; the
         // handler is told so through the 0 or 1 and still runs.
         UIMMI_Handle1C7F(m, l.found ? 1 : 0);
         return 1;
     }},
    {0x1C80, [](OS_Message* m, const Lookup&) -> uint8_t {
         UIMMI_Handle1C80(m);
         Screens(m);
         return 1;
     }},
    {0x1C81, [](OS_Message* m, const Lookup&) -> uint8_t {
         UIMMI_Handle1C81(m);
         Screens(m);
         return 1;
     }},
    {0x1C83, [](OS_Message* m, const Lookup&) -> uint8_t {
         // Both steps run for each 0x1C83; the first handler's result is not used to skip the
         // second.
         UIMMI_Handle1C83(m);
         UIMMI_HandleHoldEntry(m);
         return 1;
     }},
    {0x1C84, [](OS_Message* m, const Lookup&) -> uint8_t { return UIMMI_Handle1C84(m); }},
    {0x1C86, [](OS_Message* m, const Lookup&) -> uint8_t { return UIMMI_Handle1C86(m); }},
    {0x1C87, [](OS_Message* m, const Lookup&) -> uint8_t { UIMMI_HandleRadioReady(m); return 1; }},
    {0x1C89, [](OS_Message* m, const Lookup&) -> uint8_t {
         UIMMI_Handle1C89(m);
         Screens(m);
         return 1;
     }},
    {0x1C9A, [](OS_Message* m, const Lookup&) -> uint8_t { UIMMI_OnIoLineRequest(m); return 1; }},
    {0x1C9B, [](OS_Message* m, const Lookup&) -> uint8_t { UIMMI_OnKeyStateRequest(m); return 1; }},
    {0x1C9D, [](OS_Message* m, const Lookup&) -> uint8_t { return UIMMI_Handle1C9D(m); }},
    {0x1C9E, FeatureState},
    {0x1CA1, [](OS_Message* m, const Lookup&) -> uint8_t {
         // The handler's result is discarded, and the row itself does not deliver to the screens.
         UIMMI_Handle1CA1(m);
         return 1;
     }},
    {0x1CA2, [](OS_Message* m, const Lookup&) -> uint8_t { return UIMMI_Handle1CA2(m); }},
    {0x1CA8, [](OS_Message*, const Lookup&) -> uint8_t {
         GUI_RequestStatusBarRefresh(4);
         return 1;
     }},
    {0x1CAA, [](OS_Message* m, const Lookup&) -> uint8_t { return UIMMI_Handle1CAA(m); }},
    {0x1CAB, [](OS_Message* m, const Lookup& l) -> uint8_t {
         // Runs with or without a record, unlike 0x1CB0 below, and the screens get the message in
         // both cases.
         UIMMI_Handle1CAB(m, l.found ? 1 : 0);
         Screens(m);
         return 1;
     }},
    {0x1CAE, [](OS_Message* m, const Lookup&) -> uint8_t { return UIMMI_Handle1CAE(m); }},
    {0x1CB0, [](OS_Message* m, const Lookup& l) -> uint8_t {
         // The index has no use without a record, so the handler is skipped then; the screens
         // still get the message.
         if (l.found) UIMMI_Handle1CB0(m, l.index);
         Screens(m);
         return 1;
     }},
    {0x1CBB, [](OS_Message* m, const Lookup&) -> uint8_t {
         // The handler runs before both refreshes, so the record view and the screens are redrawn
         // from the state it leaves. The view refreshed is that of the current record, not of the
         // node that sent the message.
         UIMMI_Handle1CBB(m);
         UIMMI_RefreshRecordView(UIMMI_GetCurrentRecordIndex());
         UISCR_RefreshAfterRecordChange();
         return 1;
     }},
    {0x1CBD, [](OS_Message* m, const Lookup&) -> uint8_t { return UIMMI_Handle1CBD(m); }},
    {0x1CC0, Nothing},
    {0x1CCA, [](OS_Message* m, const Lookup&) -> uint8_t { return UIMMI_Handle1CCA(m); }},
    {0x1CCB, [](OS_Message* m, const Lookup&) -> uint8_t {
         // Both handlers see the same message, the owner step first; neither result is looked at.
         UIMMI_OnOwnerAnnounce(m);
         UIMMI_HandleHoldMode(m);
         return 1;
     }},
    {0x1CCE, [](OS_Message* m, const Lookup&) -> uint8_t {
         // Only the bit of value 8 in the word at byte 12 counts: a word of 12 (8 + 4) sets up the
         // state triggers, a word of 7 does nothing. The answer is 1 in both cases.
         if ((msgf::Word(m, 12) & 8u) != 0) UIMMI_InitStateTriggers();
         return 1;
     }},
    {0x1CCF, [](OS_Message* m, const Lookup&) -> uint8_t { UIMMI_ForwardKeypadEvent(m); return 1; }},
    {0x1CD2, [](OS_Message* m, const Lookup&) -> uint8_t {
         UIMMI_Feature122Update(m);
         Screens(m);
         return 1;
     }},
    {0x1CD3, [](OS_Message* m, const Lookup&) -> uint8_t { return UIMMI_Handle1CD3(m); }},
    {0x1CD7, ConventionalScreens},
    {0x1CD8, ConventionalScreens},
    {0x1CDB, [](OS_Message* m, const Lookup&) -> uint8_t { UIMMI_Handle1CDB(m); return 1; }},
    {0x1CE0, [](OS_Message* m, const Lookup&) -> uint8_t { return UIMMI_Handle1CE0(m); }},
    {0x1CEC, [](OS_Message* m, const Lookup&) -> uint8_t { return UIMMI_Handle1CEC(m); }},
    {0x1CF7, [](OS_Message* m, const Lookup&) -> uint8_t { UIMMI_HandleIpAddress(m); return 1; }},
    {0x1D03, [](OS_Message* m, const Lookup&) -> uint8_t { GEO_HandleTimeUpdate(m); return 1; }},
    {0x1D05, [](OS_Message* m, const Lookup&) -> uint8_t {
         GEO_HandleClockSetResult(m);
         Screens(m);
         return 1;
     }},
    {0x1D07, [](OS_Message* m, const Lookup&) -> uint8_t { GEO_HandleClockCheckReply(m); return 1; }},
    {0x1D09, Bluetooth},
    {0x1D0B, [](OS_Message* m, const Lookup&) -> uint8_t {
         UIMMI_HandleBluetoothStatus(m);
         Screens(m);
         return 1;
     }},
    {0x1D1B, [](OS_Message* m, const Lookup&) -> uint8_t { UIMMI_IgnoreSignal(m); return 1; }},
    {0x1D1D, ConventionalScreens},
    {0x1D22, Bluetooth},
    {0x1D26, [](OS_Message* m, const Lookup&) -> uint8_t { return UIMMI_Handle1D26(m); }},
    {0x1D42, [](OS_Message* m, const Lookup&) -> uint8_t { return UIMMI_Handle1D42(m); }},
    {0x1D47, [](OS_Message* m, const Lookup&) -> uint8_t {
         // The offset is applied again before delivery, so a screen that shows the time on this
         // message uses the renewed offset.
         GEO_ReapplyTimeOffset();
         Screens(m);
         return 1;
     }},
    {0x1D4C, [](OS_Message* m, const Lookup&) -> uint8_t { return UIMMI_Handle1D4C(m); }},
    {0x1D51, FeatureState},
    {0x1D53, FeatureState},
    {0x1D5D, [](OS_Message* m, const Lookup&) -> uint8_t { return UIMMI_Handle1D5D(m); }},
    {0x1D5F, [](OS_Message* m, const Lookup&) -> uint8_t { UIMMI_OnPositionEvent(m); return 1; }},
    {0x1D61, Bluetooth},
    {0x1D65, [](OS_Message* m, const Lookup&) -> uint8_t { UIMMI_HandlePatternCommand(m); return 1; }},
};

// Numbers whose only action is to reach the screens.
constexpr uint16_t kScreensOnly[] = {
    0x1C18, 0x1C1F, 0x1C21, 0x1C22, 0x1C26, 0x1C2A, 0x1C3D, 0x1C3F, 0x1C40, 0x1C42, 0x1C46,
    0x1C4A, 0x1C4C, 0x1C51, 0x1C53, 0x1C55, 0x1C58, 0x1C5A, 0x1C74, 0x1C75, 0x1C7A, 0x1C85,
    0x1C94, 0x1CAD, 0x1CAF, 0x1CD9, 0x1CE6, 0x1CE8, 0x1CE9, 0x1CEA, 0x1D0E, 0x1D10, 0x1D11,
    0x1D2B, 0x1D33, 0x1D34, 0x1D38, 0x1D3B, 0x1D46, 0x1D4B, 0x1D56, 0x1D57, 0x1D59, 0x1D5B,
};
// Fails the build when a number is added or lost by accident; change the count together with the
// list.
static_assert(std::size(kScreensOnly) == 44);

// Fills the table in three passes, each overwriting the one before: not handled, screens only,
// then the action rows. A row's index is its number minus UIMMI_SWITCH_FIRST.
constexpr std::array<Row, UIMMI_SWITCH_ROWS> BuildTable() {
    std::array<Row, UIMMI_SWITCH_ROWS> t{};
    // Gives each row a function, because UIMMI_DispatchSignal calls the entry without testing it
    // for null.
    for (Row& r : t) r = NotHandled;
    // For example 0x1C18 - 0x1C0B = 13, so that number lands in row 13.
    for (uint16_t n : kScreensOnly) t[n - UIMMI_SWITCH_FIRST] = ScreensOnly;
    // The last number, 0x1D65, lands in row 346, the final one of the 347.
    for (const ActionRow& a : kActions) t[a.number - UIMMI_SWITCH_FIRST] = a.row;
    return t;
}
// Worked out when the code is built, so there is no start-up step to run before the first message;
// an index outside the array would stop the build.
constexpr std::array<Row, UIMMI_SWITCH_ROWS> kTable = BuildTable();

// No number is both screens-only and an action row, and every number is
// inside the table.
constexpr bool TableIsConsistent() {
    for (const ActionRow& a : kActions) {
        // Keeps the subtraction in BuildTable within the array for the action rows.
        if (a.number < UIMMI_SWITCH_FIRST || a.number > UIMMI_SWITCH_LAST) return false;
        // A number in both lists would quietly lose its screens-only entry to the action row, so
        // the overlap is refused.
        for (uint16_t n : kScreensOnly) {
            if (n == a.number) return false;
        }
    }
    return true;
}
// Makes a bad number or an overlap a build error and not a wrong row at run time.
static_assert(TableIsConsistent());

// The numbers the filter takes from any radio, not only from the one on
// display.
constexpr uint16_t kForAllRecords[] = {
    0x1C00, 0x1C01, 0x1C02, 0x1C03, 0x1C04, 0x1C0F, 0x1C11, 0x1C12, 0x1C13, 0x1C14,
    0x1C21, 0x1C29, 0x1C3D, 0x1C3F, 0x1C40, 0x1C42, 0x1C5D, 0x1C5E, 0x1C5F, 0x1C60,
    0x1C62, 0x1C63, 0x1C67, 0x1C6B, 0x1C6C, 0x1C72, 0x1C74, 0x1C75, 0x1C77, 0x1C7F,
    0x1C86, 0x1C87, 0x1C89, 0x1C9E, 0x1CCD, 0x1CCF, 0x1CDB, 0x1CF7, 0x1D26, 0x1D29,
};
// Guards the count of the list above. Its first five numbers, 0x1C00..0x1C04, lie below the switch
// table: the filter takes them, but UIMMI_DispatchSignal would answer 0 for them.
static_assert(std::size(kForAllRecords) == 40);

}  // namespace

extern "C" {

uint8_t UIMMI_DispatchSignal(OS_Message* msg) {
    // Starts as "no record", so a failed search leaves the row with a defined state.
    Lookup lookup{false, UIMMI_NO_RECORD_INDEX};
    // Done once here for the rows that need it, before the number is even checked.
    lookup.found = UIMMI_FindRecordByNode(msgf::SourceNode(msg), &lookup.index);
    const uint16_t n = msg->number;
    // Must come before the table access: 0x1D66 would give index 347, one past the last row.
    if (n < UIMMI_SWITCH_FIRST || n > UIMMI_SWITCH_LAST) return 0;
    // The row's own result is the switch's answer, so a handler that returns 0 makes the number
    // look unhandled.
    return kTable[n - UIMMI_SWITCH_FIRST](msg, lookup);
}

void UIMMI_DeliverToScreens(const OS_Message* msg) {
    // A sink replaces the screens and is not an addition to them: while one is set,
    // GUI_DeliverSignal is not called from here.
    if (g_sink != nullptr) {
        g_sink(msg);
        return;
    }
    GUI_DeliverSignal(msg);
}

// The sink stays in place until the next call, so a test that sets one has to put null back when
// it ends.
void UIMMI_SetScreensSinkForTest(UIMMI_ScreensSink* sink) { g_sink = sink; }

// Looks at the message number alone, not at its node, by a plain walk through the list; the order
// of the numbers there has no effect.
uint8_t UIMMI_IsSignalForAllRecords(const OS_Message* msg) {
    for (uint16_t n : kForAllRecords) {
        if (n == msg->number) return 1;
    }
    return 0;
}

}  // extern "C"
