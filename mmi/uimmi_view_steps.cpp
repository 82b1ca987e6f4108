// The radio view's own steps and flags (see the header).
#include "mmi/uimmi_view_steps.h"

#include "gui/gui_popup.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_special_popups.h"
#include "gui/gui_statusbar.h"
#include "mmi/display/uimmi_idle_notices.h"
#include "mmi/uimmi_alerts.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_msg_fields.h"
#include "mmi/uimmi_msg_fields.h"
#include "mmi/uimmi_options.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_triggers.h"
#include "system/os_msg.h"

namespace {

constexpr uint32_t kIndicationProgress = 56;
constexpr uint32_t kIndicationRefusal = 102;
constexpr uint32_t kResultKindOwn = 1;
constexpr uint32_t kResultKindOther = 2;
constexpr uint32_t kResultOtherExpected = 4;
constexpr uint32_t kResultOtherValue = 255;
constexpr uint32_t kMode8Word = 2;
constexpr uint32_t kCallState5 = 5;
constexpr uint32_t kCallState6 = 6;
constexpr uint32_t kMessagingOptions = 5;

// Pairs a refusal reason with the id of its popup text; a text of 0 means the refusal is signalled
// by the indication alone, without a popup.
struct RefusalText {
    uint32_t reason;
    uint32_t text;
};
// Reasons are matched by value, so the order of rows matters only if a reason were listed twice,
// when the first row would win. Reason 3 needs its row with text 0: without it the lookup would
// fall through to 381 and a popup would appear.
constexpr RefusalText kRefusalTexts[] = {
    {1, 140}, {5, 140}, {2, 178}, {4, 178}, {7, 178}, {6, 131}, {10, 22}, {3, 0},
};
constexpr uint32_t kRefusalOther = 381;

// Everything not named here starts at zero. The initial state and both test paths build their
// configuration here, so a changed default reaches all of them.
UIMMI_EntryConfig PowerOnConfig() {
    UIMMI_EntryConfig c{};
    c.usable = 1;
    c.allows_dialling = 1;
    c.dial_by_key = 1;
    return c;
}

// The one instance holds all the state this module keeps itself; the record, alert and call
// queries below read other modules instead. Assigning a fresh State restores each default given
// here.
struct State {
    uint8_t mode23 = 0;
    uint8_t callPending = 0;
    uint8_t activityFlag = 0;
    uint32_t activityCountdown = 0;
    uint32_t entryMode = 0;
    bool entryFixed = false;  // tests: the entry mode does not follow requests
    UIMMI_EntryConfig entry = PowerOnConfig();
    uint32_t messaging[kMessagingOptions] = {};
};
State g;

}  // namespace

extern "C" {

// ---------------------------------------------------------------- notices

void UIMMI_ShowCallResult(uint32_t, uint8_t flag_a, uint8_t byte_b, uint32_t word_c, uint8_t) {
    if (flag_a != 0) {
        GUI_ShowRequestResult(nullptr, kResultKindOwn, byte_b, word_c);
    } else {
        // Without flag_a the caller's byte_b and word_c are ignored and the fixed pair 4 and 255
        // is passed.
        GUI_ShowRequestResult(nullptr, kResultKindOther, kResultOtherExpected, kResultOtherValue);
    }
    GUI_ScheduleRedraw(0);
}

void UIMMI_ShowProgressNotice(uint32_t text_id) {
    UIMMI_SetIndication(1, kIndicationProgress, 0);
    GUI_PopupText(text_id);
}

uint32_t UIMMI_RefusalNoticeText(uint32_t reason) {
    for (const RefusalText& r : kRefusalTexts) {
        if (r.reason == reason) return r.text;
    }
    return kRefusalOther;
}

void UIMMI_ShowRefusalNotice(uint32_t reason) {
    // Set before the text is looked up, so reason 3 still raises indication 102 although it shows
    // no popup.
    UIMMI_SetIndication(1, kIndicationRefusal, 0);
    const uint32_t text = UIMMI_RefusalNoticeText(reason);
    if (text != 0) GUI_PopupText(text);
}

void UIMMI_SetStatusBarItem12(uint32_t on) {
    constexpr uint32_t kItem = 12;
    if (on != 0) {
        GUI_SetStatusIcon12(1);
    } else if (GUI_StatusIconExists(kItem) != 0) {
        GUI_StatusIconRemove(kItem);
    }
}

// ---------------------------------------------------------------- call record and summary

void UIMMI_ApplyRecordCall(uint8_t record) {
    const UIMMI_RadioRecord* r = UIMMI_GetRadioRecord(record);
    // A record that is absent, has no data block or is not shown leaves the call view as it was;
    // the data test must come before the callRecord access below.
    if (r == nullptr || r->data == nullptr || r->isShown == 0) return;
    UIMMI_StoreCallView(&r->data->callRecord);
}

void UIMMI_DeleteStartupHoldTimer(void) { UIMMI_StopAlertPhase(); }

// Stores nothing: for a shown record with data it only schedules a redraw.
void UIMMI_ApplyRecordLastCall(uint8_t record) {
    const UIMMI_RadioRecord* r = UIMMI_GetRadioRecord(record);
    if (r == nullptr || r->data == nullptr || r->isShown == 0) return;
    GUI_ScheduleRedraw(0);
}

// ---------------------------------------------------------------- alerts

uint32_t UIMMI_GetActiveAlert(uint32_t* value) { return UIMMI_GetMarkedAlert(value); }
void UIMMI_ClearActiveAlert(void) { UIMMI_ClearAlertMarks(); }
uint32_t UIMMI_GetPromptAlertText(void) { return UIMMI_GetAlertNoticeText(); }

// ---------------------------------------------------------------- flags

uint32_t UIMMI_IsIndication194FlagSet(void) { return UIMMI_GetFlag194() != 0 ? 1 : 0; }
uint32_t UIMMI_IsMode23Requested(void) { return g.mode23; }
// Compared with zero rather than cast, because the field is one byte: a flag of 256 would
// otherwise be stored as 0.
void UIMMI_SetMode23Requested(uint32_t flag) { g.mode23 = flag != 0 ? 1 : 0; }

// Derived on each call from the current record's mode, which must equal 2; there is no stored flag
// to set, and without a current record the answer is 0.
uint32_t UIMMI_IsMode8Requested(void) {
    const UIMMI_RadioRecord* r = UIMMI_GetCurrentRecord();
    return r != nullptr && r->mode == kMode8Word ? 1 : 0;
}

uint32_t UIMMI_IsCallPending(void) { return g.callPending; }
void UIMMI_SetCallPending(uint32_t flag) { g.callPending = flag != 0 ? 1 : 0; }

uint8_t UIMMI_IsCallState5or6(void) {
    const uint32_t state = UIMMI_GetCallWord16();
    return state == kCallState5 || state == kCallState6 ? 1 : 0;
}

uint32_t UIMMI_GetActivityFlag(void) { return g.activityFlag; }

// Answers 1 once the countdown has run out, and uses up one step on each call before that. After a
// countdown of 2 the calls return 0, 0, 1 and then stay at 1, so an extra call just to look
// shortens the wait.
uint32_t UIMMI_TakeActivityCountdown(void) {
    if (g.activityCountdown == 0) return 1;
    --g.activityCountdown;
    return 0;
}

// Replaces flag and countdown together. The countdown reaching 0 does not clear the flag; that
// takes another call here.
void UIMMI_SetActivity(uint32_t flag, uint32_t countdown) {
    g.activityFlag = flag != 0 ? 1 : 0;
    g.activityCountdown = countdown;
}

void UIMMI_OnStatusFlagsAlert(const OS_Message* msg) {
    if (msg == nullptr) return;
    // Both must be non-zero: the flags byte in this message and the status flags reported by
    // UIMMI_HasStatusFlags.
    if (msgf::Byte(msg, UIMMI_STATUS_AT_FLAGS) == 0 || UIMMI_HasStatusFlags() == 0) return;
    UIMMI_OnStatusFlags();
}

// ---------------------------------------------------------------- entry mode

uint32_t UIMMI_GetEntryMode(void) { return g.entryMode; }
const UIMMI_EntryConfig* UIMMI_GetEntryConfig(void) { return &g.entry; }
void UIMMI_EntryModeRequested(uint32_t entry_class) {
    // Once a test has fixed the entry view, requests are dropped silently until one of the resets
    // clears entryFixed.
    if (!g.entryFixed) g.entryMode = entry_class;
}

// ---------------------------------------------------------------- messages

uint32_t UIMMI_GetMaxMessageLength(void) { return UIMMI_MAX_MESSAGE_LENGTH; }
// Valid options are 0 to 4; any other index reads as 0, the same as an option that was not set.
uint32_t UIMMI_GetMessagingOption(uint32_t which) { return which < kMessagingOptions ? g.messaging[which] : 0; }

// ---------------------------------------------------------------- tests

void UIMMI_ViewStepsResetForTest(void) { g = State{}; }

void UIMMI_EntryViewSetForTest(uint32_t mode, const UIMMI_EntryConfig* config) {
    g.entryMode = mode;
    g.entryFixed = true;
    // The configuration is copied, so the caller's object need not outlive the call; null selects
    // the power-on values, with the mode still fixed.
    g.entry = config != nullptr ? *config : PowerOnConfig();
}

// Restores only the entry mode, its lock and its configuration; the flags, countdown and messaging
// options keep their values, unlike with UIMMI_ViewStepsResetForTest.
void UIMMI_EntryViewResetForTest(void) {
    g.entryMode = 0;
    g.entryFixed = false;
    g.entry = PowerOnConfig();
}

void UIMMI_MessagingOptionSetForTest(uint32_t which, uint32_t value) {
    if (which < kMessagingOptions) g.messaging[which] = value;
}

}  // extern "C"
