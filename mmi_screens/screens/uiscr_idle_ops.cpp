// Idle screen operations: the operations table, soft-key states and labels,
// the status-request delay, the alert, last-call and after-dispatch timers,
// the party texts, the status menu of node 109 and the pictures of the
// display-mode slots the idle screen implements.
#include "mmi_screens/screens/uiscr_idle_ops.h"

#include <cstring>
#include <type_traits>

#include "gui/gui_open.h"
#include "gui/gui_popup.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_softkeys.h"
#include "gui/gui_widgets.h"
#include "mmi/api_call_record.h"
#include "mmi/display/uimmi_display_modes.h"
#include "mmi/display/uimmi_idle_notices.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_options.h"
#include "mmi/uimmi_record_texts.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_theme.h"
#include "mmi/uimmi_view.h"
#include "mmi/uimmi_view_queries.h"
#include "mmi/display/uimmi_notification.h"
#include "mmi/standin_idle_view_links.h"
#include "mmi_screens/screens/uiscr_list_screen.h"
#include "mmi_screens/screens/uiscr_call_alerts.h"
#include "mmi_screens/screens/uiscr_conv_idle.h"
#include "mmi_screens/screens/uiscr_main_display.h"
#include "mmi_screens/screens/uiscr_menu.h"
#include "mmi_screens/screens/uiscr_text_area.h"
#include "mmi_screens/uitext_lookup.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_text.h"

namespace {

constexpr uint32_t kErrSoftKey = 887;
constexpr uint32_t kErrMenuOwner = 76;
constexpr uint32_t kErrMenuItem = 95;
constexpr uint32_t kRoleLabel = 11;
constexpr uint32_t kUiDb = 2;
constexpr uint32_t kOption2640E = 0x2640E;
constexpr uint32_t kRecordFlag2048 = 2048;
constexpr uint32_t kLabelAlertView = 26;  // "View": the call-alert menu from the alert picture
// Sizes the second-call copy in State, so a record handed to UISCR_SetSecondCallShown must have at
// least this many readable bytes.
constexpr uint32_t kCallRecordBytes = callrec::kSize;

// Where the party names lie in the two layouts of a call record. A call in
// progress names its calling party block (byte 60). A finished call names
// the block its flag word's bit 5 selects: set, the called party block
// (byte 244: the dialled or group number at 296); clear, the calling party
// block, so that a received call shows its caller and not the own number.
struct PartyLayout {
    // All four members are byte offsets from the start of a call record, not lengths or flags
    // themselves; UISCR_GetPartyText adds them to the record pointer.
    uint32_t large_length;  // byte: length of the large name
    uint32_t large_text;
    uint32_t short_flag;    // byte: the short name is present
    uint32_t short_text;
};
// The two layouts differ only in where the large name lies: length at 60 and text from 61, or
// length at 296 and text from 297. The short name is at 112 and 113 in both, so the choice of
// layout has no effect on it.
constexpr PartyLayout kLayoutInProgress{60, 61, 112, 113};
constexpr PartyLayout kLayoutFinished{296, 297, 112, 113};
// Bit 5 of the 16-bit flag word (1 << 5 = 32), tested after the big-endian read in
// UISCR_GetPartyText.
constexpr uint16_t kFlagSecondParty = 0x20;
constexpr uint32_t kAliasFlag = callrec::kAliasFlag;
constexpr uint32_t kAliasText = callrec::kAliasText;
constexpr uint32_t kCallType = callrec::kWord24;
constexpr uint32_t kModeWord = callrec::kForm;
constexpr uint32_t kFlagWord = callrec::kFlagsB;

// Texts of the summary's second party (the party data at byte 244 of the
// call record, as the summary keeps it).
constexpr uint32_t kSummaryFirstLength = 28;
constexpr uint32_t kSummaryFirstText = 29;
constexpr uint32_t kSummarySecondLength = 75;
constexpr uint32_t kSummarySecondText = 76;

// Everything the idle operations remember between calls. A null timer means "not created yet";
// each is created on first use and owned here. For the inactivity timer the pointer is also the
// marker that a timeout is outstanding, so it has to become null again whenever that timer is
// deleted.
struct State {
    const UISCR_IdleScreenOpsTable* ops = nullptr;
    uint32_t left_state = 0;
    uint32_t right_state = 0;
    uint32_t request_value = 0;
    uint32_t request_kind = 0;
    OS_Timer* request_timer = nullptr;
    OS_Timer* alert_timer = nullptr;
    OS_Timer* inactivity_timer = nullptr;
    OS_Timer* after_timer = nullptr;
    uint8_t after_flag = 0;
    uint8_t flag_1c18 = 0;
    uint8_t flag_1c7f = 0;
    uint32_t value_1c7f = 0;
    uint8_t second_call = 0;
    uint8_t option_2640e = 0;
    uint8_t second_record[kCallRecordBytes] = {};
    char party[UISCR_PARTY_TEXT_CHARS + 1] = {};
};
State g;

Pw_Window* Window() { return UISCR_GetMainDisplayWindow(); }

// Null when there is no main display window. The label setters depend on this and then skip the
// label but still store the key's state.
GUI_WidgetBase* Head() {
    Pw_Window* w = Window();
    return w != nullptr ? GUI_GetWindowRecord(w) : nullptr;
}

// Null both when no record is displayed and when the record has no data, so callers need one test
// only. Fetch it anew on each use, as the displayed record can change between calls.
const UIMMI_RadioData* ShownData() {
    const UIMMI_RadioRecord* r = UIMMI_GetCurrentRecord();
    return r != nullptr ? r->data : nullptr;
}

void Indication(uint32_t id) { UIMMI_SetIndication(1, id, 0); }

// The label is zeroed before the id is looked at, so id 0 is the way to erase a label: text and
// colour both end up zero. For other ids the text is cut to the size of the label's own array.
void StoreLabel(GUI_WidgetLabel* out, uint32_t label_id) {
    std::memset(out, 0, sizeof *out);
    if (label_id == 0) return;
    UIMMI_Label label{};
    UIMMI_GetLabelText(label_id, &label);
    out->colour = UIMMI_GetRoleColour(kRoleLabel);
    UTIL_StrCopyBounded(out->text, label.text, sizeof out->text);
}

void MarkChanged() {
    GUI_WidgetBase* head = Head();
    if (head != nullptr) head->needs_redraw = 1;
}

// ---- timer expiries: only post to the engine task
void UserRequestCall(void*) { UISCR_OnUserRequestTimer(); }
void LastCallTimeoutCall(void*) { UISCR_OnLastCallTimeout(); }
void UserRequestExpired(void) { OS_PostCall(OS_TASK_UIMMI_ENGINE, UserRequestCall); }
void InactivityExpired(void) { OS_PostCall(OS_TASK_UIMMI_ENGINE, LastCallTimeoutCall); }

// An empty call record and an empty last-call summary in the displayed
// radio view record, and an empty record to the status bar.
void StoreEmptyCallRecords() {
    // The data is cleared before the two apply calls, which are given only the record index and so
    // have to find the emptied fields in the record. With no displayed record nothing is applied
    // either.
    const UIMMI_RadioRecord* r = UIMMI_GetCurrentRecord();
    if (r == nullptr || r->data == nullptr) return;
    callrec::Clear(r->data->callRecord);
    std::memset(r->data->block196, 0, sizeof r->data->block196);
    UIMMI_ApplyRecordCall(UIMMI_GetCurrentRecordIndex());
    UIMMI_ApplyRecordLastCall(UIMMI_GetCurrentRecordIndex());
}

void SendPendingUserRequest(void) {
    UIMMI_SendUserRequest(g.request_kind, 0, 0, 0, g.request_value, 0, 1);
}

// Holds a single request: a second one within the delay overwrites kind and value and starts the
// same timer again, so only the last is sent. Two calls with values 3 and then 5 before expiry
// result in one request with 5.
void StartUserRequestTimer(uint32_t kind, uint32_t value) {
    g.request_kind = kind;
    g.request_value = value;
    if (g.request_timer == nullptr) g.request_timer = OS_TimerCreateCall(UserRequestExpired);
    OS_TimerStart(g.request_timer, UISCR_USER_REQUEST_MS);
}

// Returns the length actually stored, which is less than that of the source when the text was cut.
// Null text counts as empty, and a null or zero-sized buffer is left alone. The length count
// relies on the bounded copy ending the text with a terminator.
uint32_t CopyText(char* out, uint32_t size, const char* text) {
    if (out == nullptr || size == 0) return 0;
    UTIL_StrCopyBounded(out, text != nullptr ? text : "", size);
    return static_cast<uint32_t>(std::strlen(out));
}

void UiText(uint32_t id, char* out, uint32_t size) { UIMMI_GetText(id, out, size); }

// ---- the installed operations
uint32_t Op0(UISCR_MainRecord* s) { UIMMI_SetIdleArrows(s); return 0; }
uint32_t Op1(UISCR_MainRecord* s) { UIMMI_BeginCallStatePicture(s); return 0; }
uint32_t Op2(uint32_t kind, UISCR_MainRecord* s, Pw_Window* w) {
    UIMMI_ShowCallStateDetails(static_cast<uint8_t>(kind), s, w);
    return 0;
}
// Operations that take a value where the display modes' form has one.
template <typename F>
uint32_t WithValue(F* f, UISCR_MainRecord* s, uint32_t v) {
    if constexpr (std::is_invocable_v<F*, UISCR_MainRecord*, uint32_t>) {
        f(s, v);
    } else {
        (void)v;
        f(s);
    }
    return 0;
}
uint32_t Op5(UISCR_MainRecord* s, uint32_t flag) { return WithValue(UIMMI_ShowStatusPromptPicture, s, flag); }
uint32_t Op6(UISCR_MainRecord* s, uint32_t value) { return WithValue(UIMMI_ShowCallPrompt18, s, value); }
uint32_t Op7(UISCR_MainRecord* s, uint32_t id) { UIMMI_ShowCallPromptText(s, id); return 0; }
uint32_t Op8(UISCR_MainRecord* s, Pw_Window* w) { UIMMI_ShowIdleCallPrompt(s, w); return 0; }
uint32_t Op9(UISCR_MainRecord* s, uint32_t seconds) { UIMMI_ShowElapsedTime(s, seconds); return 0; }
uint32_t Op10(uint32_t flag) { UIMMI_ShowDetail16(flag); return 0; }

// The entries are matched to the table's members by position, so a new or moved member in the
// struct needs the same change here. The null entry is op4, for which UISCR_IdleOp4 then returns
// 0.
constexpr UISCR_IdleScreenOpsTable kOps{
    Op0, Op1, Op2, UISCR_PaintIdleAreas, nullptr, Op5, Op6, Op7, Op8, Op9, Op10,
    UISCR_GetRecordNumberText, UISCR_GetRecordTwoLineText, UISCR_DisplayModeSetListMove,
    UISCR_ListOp14, UISCR_ListDirectionHook,
};

// The area is cleared first so that the new text stands alone in the prompt instead of being added
// to lines already there.
void SetPromptLine(const char* text) {
    UISCR_ClearPromptArea();
    UISCR_ShowPromptString(text);
}

}  // namespace

extern "C" {

// ======== operations table

const UISCR_IdleScreenOpsTable* UISCR_GetIdleScreenOps(void) { return &kOps; }
const UISCR_IdleScreenOpsTable* UISCR_GetInstalledIdleScreenOps(void) { return g.ops; }
// The pointer is kept, not the table's content, so the table must outlive its installation. Null
// is accepted and takes the operations out of use.
void UISCR_InstallIdleScreenOps(const UISCR_IdleScreenOpsTable* ops) { g.ops = ops; }

// This and the wrappers that follow test both the table and the single entry, so they can be
// called before UISCR_InitIdleScreen and with a partly filled table. In either case the operation
// is skipped and the result is 0, except for UISCR_IdleOp15.
uint32_t UISCR_IdleOp0(UISCR_MainRecord* s) { return g.ops && g.ops->set_arrows ? g.ops->set_arrows(s) : 0; }
uint32_t UISCR_IdleOp1(UISCR_MainRecord* s) {
    return g.ops && g.ops->begin_call_picture ? g.ops->begin_call_picture(s) : 0;
}
uint32_t UISCR_IdleOp2(uint32_t kind, UISCR_MainRecord* s, Pw_Window* w) {
    return g.ops && g.ops->show_call_details ? g.ops->show_call_details(kind, s, w) : 0;
}
uint32_t UISCR_IdleOp3(UISCR_MainRecord* s, Pw_Window* w) {
    return g.ops && g.ops->paint_areas ? g.ops->paint_areas(s, w) : 0;
}
uint32_t UISCR_IdleOp4(UISCR_MainRecord* s) { return g.ops && g.ops->op4 ? g.ops->op4(s) : 0; }
uint32_t UISCR_IdleOp5(UISCR_MainRecord* s, uint32_t f) {
    return g.ops && g.ops->status_prompt ? g.ops->status_prompt(s, f) : 0;
}
uint32_t UISCR_IdleOp6(UISCR_MainRecord* s, uint32_t v) {
    return g.ops && g.ops->call_prompt18 ? g.ops->call_prompt18(s, v) : 0;
}
uint32_t UISCR_IdleOp7(UISCR_MainRecord* s, uint32_t id) {
    return g.ops && g.ops->call_prompt_text ? g.ops->call_prompt_text(s, id) : 0;
}
uint32_t UISCR_IdleOp8(UISCR_MainRecord* s, Pw_Window* w) {
    return g.ops && g.ops->idle_call_prompt ? g.ops->idle_call_prompt(s, w) : 0;
}
uint32_t UISCR_IdleOp9(UISCR_MainRecord* s, uint32_t seconds) {
    return g.ops && g.ops->elapsed_time ? g.ops->elapsed_time(s, seconds) : 0;
}
uint32_t UISCR_IdleOp10(uint32_t f) { return g.ops && g.ops->detail16 ? g.ops->detail16(f) : 0; }
uint32_t UISCR_IdleOp11(char* b, uint32_t n) {
    return g.ops && g.ops->record_number_text ? g.ops->record_number_text(b, n) : 0;
}
uint32_t UISCR_IdleOp12(char* b, uint32_t n) {
    return g.ops && g.ops->record_two_line_text ? g.ops->record_two_line_text(b, n) : 0;
}
uint32_t UISCR_IdleOp13(uint32_t node, uint32_t v) {
    return g.ops && g.ops->set_list_move ? g.ops->set_list_move(node, v) : 0;
}
uint8_t UISCR_IdleOp14(uint32_t zero) { return g.ops && g.ops->list_op14 ? g.ops->list_op14(zero) : 0; }
// Without a hook the direction comes back unchanged rather than as 0, so a list keeps moving the
// way the user asked.
uint32_t UISCR_IdleOp15(uint32_t d) { return g.ops && g.ops->direction_hook ? g.ops->direction_hook(d) : d; }

uint32_t UISCR_PaintIdleAreas(UISCR_MainRecord*, Pw_Window* window) {
    // Prompt and detail areas are combined with the short status name into one picture, which then
    // replaces the main display's picture. The record parameter is not needed because the areas
    // are fetched directly.
    UISCR_TextAreaPicture picture{};
    UISCR_BuildTextAreaPicture(&picture, window, UISCR_GetPromptArea(), UISCR_GetDetailArea(), 0, 1,
                               UIMMI_GetShortStatusName());
    UISCR_MainDisplaySetPicture(&picture);
    return 0;
}

// The displayed record's third identity text (a conventional record's
// channel name), else empty.
uint32_t UISCR_GetRecordNumberText(char* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) return 0;
    // Ends the text before anything can fail, so the caller gets an empty string instead of old
    // buffer content when no record is displayed.
    buffer[0] = '\0';
    if (ShownData() == nullptr) return 0;
    char text[UIMMI_IDENTITY_TEXT_BYTES] = {};
    UIMMI_GetRecordIdentityText3(UIMMI_GetCurrentRecordIndex(), text, nullptr);
    return CopyText(buffer, size, text);
}

uint32_t UISCR_GetRecordTwoLineText(char* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) return 0;
    // Leaves a terminated string, which both appends below depend on. "CH1" and a unit name "UNIT"
    // give "CH1\nUNIT" and the result 8, if the buffer is large enough. With no displayed record
    // the line break is still added, so the text is then not empty but one character long.
    UISCR_GetRecordNumberText(buffer, size);
    UTIL_StrCatBounded(buffer, "\n", size);
    const UIMMI_RadioData* d = ShownData();
    if (d != nullptr) UTIL_StrCatBounded(buffer, d->unitName, size);
    return static_cast<uint32_t>(std::strlen(buffer));
}

// The order matters: both operation tables must be installed and the old texts and call data
// cleared before the dispatch, because the dispatch chooses and draws the first picture from them.
// Run later, the clearing would wipe what the dispatch has just drawn.
void UISCR_InitIdleScreen(UISCR_MainRecord* screen, Pw_Window* window) {
    g.ops = &kOps;
    UIMMI_InstallDisplayModeOps();
    UISCR_StartAlertTimer();
    UISCR_RestartRotation();
    UISCR_ClearPromptArea();
    UISCR_ClearDetailArea();
    UIMMI_SetStatusBarItem12(0);
    StoreEmptyCallRecords();
    UIMMI_RunDisplayModeDispatch(screen, window);
    UIMMI_RefreshEntryClassIndication();
}

// ======== soft keys

void UISCR_SetSoftKeyState(uint32_t key, uint32_t state) {
    if (key == UISCR_KEY_LEFT_SOFT) {
        g.left_state = state;
    } else if (key == UISCR_KEY_RIGHT_SOFT) {
        g.right_state = state;
    } else {
        SYSERR_Report(kErrSoftKey, SYSERR_HERE(), key, 0);
    }
}

uint32_t UISCR_GetSoftKeyState(uint32_t key) {
    return key == UISCR_KEY_LEFT_SOFT ? g.left_state : key == UISCR_KEY_RIGHT_SOFT ? g.right_state : 0;
}

// The state is stored even when there is no main display window, but the label is then lost, so
// the key has to be set again once the window exists. Label 0 erases the text, which is how
// UISCR_ClearLeftSoftKey works.
void UISCR_SetLeftSoftKey(UISCR_MainRecord*, uint32_t label_id, uint32_t state) {
    GUI_WidgetBase* head = Head();
    if (head != nullptr) StoreLabel(&head->label1, label_id);
    g.left_state = state;
    MarkChanged();
}

void UISCR_SetRightSoftKey(UISCR_MainRecord*, uint32_t label_id, uint32_t state) {
    GUI_WidgetBase* head = Head();
    if (head != nullptr) StoreLabel(&head->label2, label_id);
    g.right_state = state;
    MarkChanged();
}

void UISCR_ClearLeftSoftKey(UISCR_MainRecord* screen) { UISCR_SetLeftSoftKey(screen, 0, 0); }
void UISCR_ClearRightSoftKey(UISCR_MainRecord* screen) { UISCR_SetRightSoftKey(screen, 0, 0); }

// Does nothing without a window, so an earlier key setting stays in force.
void UISCR_SetDefaultLeftSoftKey(UISCR_MainRecord* screen) {
    Pw_Window* w = Window();
    if (w == nullptr) return;
    const uint32_t label = UIMMI_SetIdleSoftKeyConventional(w);
    const uint32_t target = GUI_GetWindowRecord(w)->node_entry.words[UIMMI_IDLE_SOFTKEY_NODE_WORD];
    // Node numbers 0 and 1 count as no target: the label is shown but the key gets
    // UISCR_SOFTKEY_NONE. From 2 upwards the key opens the node.
    UISCR_SetLeftSoftKey(screen, label, target > 1 ? UISCR_SOFTKEY_OPEN_NODE : UISCR_SOFTKEY_NONE);
}

// The element is a soft-key code, and other values end in the error report of
// UISCR_SetSoftKeyState. Only the state changes; the label stays as it is.
void UISCR_SetIdleElement(uint32_t element, uint32_t present) {
    UISCR_SetSoftKeyState(element, present != 0 ? UISCR_SOFTKEY_OPEN_NODE : UISCR_SOFTKEY_NONE);
}

// ======== status requests

void UISCR_RequestStatusA(uint32_t value) {
    if (!UIMMI_ViewQueryF() && UIMMI_ViewQueryE()) {
        StartUserRequestTimer(UISCR_REQUEST_KIND_B, value);
        return;
    }
    StartUserRequestTimer(UISCR_REQUEST_KIND_A, value);
}

void UISCR_RequestStatusB(uint32_t value) {
    if (!UIMMI_ViewQueryE() && UIMMI_ViewQueryF()) {
        StartUserRequestTimer(UISCR_REQUEST_KIND_A, value);
        return;
    }
    StartUserRequestTimer(UISCR_REQUEST_KIND_B, value);
}

bool UISCR_IsUserRequestPending(void) {
    return g.request_timer != nullptr && OS_TimerIsRunning(g.request_timer);
}

// Sends a waiting request at once instead of after the delay. The timer is stopped before sending
// so that it does not send the same request again. A timer that has already expired no longer
// counts as running; its posted call does the sending.
void UISCR_FlushUserRequest(void) {
    if (!UISCR_IsUserRequestPending()) return;
    OS_TimerStop(g.request_timer);
    SendPendingUserRequest();
}

// A stop between the expiry and this call leaves nothing to send.
void UISCR_OnUserRequestTimer(void) {
    if (g.request_kind == 0) return;
    SendPendingUserRequest();
}

// ======== alert timer

void UISCR_StartAlertTimer(void) {
    UIMMI_StartMmiTimer3000();
    if (UIMMI_IsAlertTimerBlocked() != 0) return;
    if (g.alert_timer == nullptr) g.alert_timer = OS_TimerCreateEvent(UISCR_EVT_ALERT_TIMER);
    OS_TimerStart(g.alert_timer, UISCR_ALERT_TIMER_MS);
}

void UISCR_StopAlertTimer(void) {
    if (g.alert_timer != nullptr) OS_TimerStop(g.alert_timer);
}

bool UISCR_IsAlertTimerRunning(void) { return g.alert_timer != nullptr && OS_TimerIsRunning(g.alert_timer); }

// The timer is stopped before the dispatch, so a restart made while the new picture is chosen is
// not undone here. The indication and the popup come last and therefore appear on top of the new
// picture.
void UISCR_OnAlertTimer(UISCR_MainRecord* screen, Pw_Window* window) {
    UISCR_StopAlertTimer();
    UIMMI_RunDisplayModeDispatch(screen, window);
    if (UIMMI_RecordHasFlagBits(UIMMI_GetCurrentRecordIndex(), kRecordFlag2048)) {
        UIMMI_SetExclusiveIndication(1, 157, 0);
        GUI_PopupText(212);
    }
}

// ======== last-call display timer

void UISCR_StartInactivityTimer(void) {
    const uint32_t seconds = UIMMI_GetInactivityTimeout();
    if (seconds == 0 || g.inactivity_timer != nullptr) return;
    g.inactivity_timer = OS_TimerCreateCall(InactivityExpired);
    OS_TimerStart(g.inactivity_timer, seconds * 1000);
}

void UISCR_DeleteInactivityTimer(void) {
    if (g.inactivity_timer != nullptr) OS_TimerDelete(&g.inactivity_timer);
    // Keeps the "no timeout outstanding" marker right whatever the delete call does with the
    // pointer.
    g.inactivity_timer = nullptr;
}

bool UISCR_IsInactivityTimerPresent(void) { return g.inactivity_timer != nullptr; }

void UISCR_OnLastCallTimeout(void) {
    // The timer may have been deleted after it expired but before this posted call ran. The null
    // pointer shows that, and the late call is then ignored.
    if (g.inactivity_timer == nullptr) return;
    const bool two = UIMMI_IsDbOption26405Two() != 0;
    if (two) UIMMI_ClearLastCallFlag();
    // The argument is 1 only when the focus widget class is 1 and the option has its value two;
    // either one missing gives 0. The last-call flag is cleared before this refresh so that the
    // refresh works with the new state.
    UIMMI_RefreshIdleData(GUI_GetFocusWidgetClass() == 1 && two ? 1 : 0);
    // Deleting, and not just stopping, is needed because UISCR_StartInactivityTimer refuses to
    // start while a timer object exists.
    UISCR_DeleteInactivityTimer();
    OS_PostEvent(OS_TASK_UIMMI_ENGINE, UISCR_EVT_DISPATCH, 0);
}

// ======== after-dispatch hook

void UISCR_ClearAfterDispatchFlag(void) { g.after_flag = 0; }

// Adds a prompt for a record whose entry class needs one. Class 1 is shown with a delay: the first
// pass starts a timer and draws nothing, the timer's UISCR_EVT_DISPATCH brings about a new
// dispatch, and a pass that finds the timer expired shows text 782. Passes in between leave the
// picture alone, so a short-lived class 1 state does not flash up.
void UISCR_AfterDispatchHook(void) {
    const uint32_t cls = UIMMI_GetRecordEntryClass(UIMMI_GetCurrentRecordIndex());
    if (cls == 1) {
        if (g.after_flag == 0) {
            if (g.after_timer == nullptr) g.after_timer = OS_TimerCreateEvent(UISCR_EVT_DISPATCH);
            OS_TimerStart(g.after_timer, UISCR_AFTER_DISPATCH_MS);
            g.after_flag = 1;
        } else if (!OS_TimerIsRunning(g.after_timer)) {
            UISCR_MergeIntoDetailArea();
            UISCR_ShowPromptText(782);
        }
        return;
    }
    // Leaving class 1 cancels the wait and clears the flag, so that a later return to class 1
    // starts with a full delay instead of showing the text immediately.
    if (g.after_timer != nullptr) OS_TimerStop(g.after_timer);
    g.after_flag = 0;
    if (cls == 2) {
        UISCR_MergeIntoDetailArea();
        UISCR_ShowPromptText(689);
        return;
    }
    if (UIMMI_IsRecordPositionFlagSet(UIMMI_GetCurrentRecordIndex()) == 0) {
        UISCR_MergeIntoDetailArea();
        UISCR_ShowPromptText(731);
    }
}

// ======== status menu of node 109

void UISCR_OpenStatusMenu109(uint32_t flags) {
    Indication(5);
    // Static, so the menu record still exists after this function returns. Each opening reuses it,
    // which is why it is initialised before the items are added.
    static UISCR_Menu menu;
    UISCR_MenuInit(&menu, 109, 178, UISCR_StatusMenu109Select);
    UISCR_MenuAddItem(&menu, 67, 835);
    if ((flags & 1u) == 0) UISCR_MenuAddItem(&menu, 68, 836);
    if ((flags & 1u) != 0 && (flags & 8u) == 0) UISCR_MenuAddItem(&menu, 69, 837);
    if ((flags & 0x20u) == 0) UISCR_MenuAddItem(&menu, 70, 838);
    UISCR_MenuOpen(&menu, flags);
}

// Runs a choice by posting it to the list underneath, so the menu's parent window must be the
// screen of node 108. With another parent the choice is reported as an error and dropped. Returns
// 0 on each path.
int UISCR_StatusMenu109Select(Pw_Window* window, uint32_t item) {
    Pw_Window* owner = window != nullptr ? window->parent : nullptr;
    if (owner == nullptr || GUI_GetWindowRecord(owner) == nullptr ||
        GUI_MaskNodeId(GUI_GetWindowRecord(owner)->node_id) != 108) {
        SYSERR_Report(kErrMenuOwner, SYSERR_HERE(), item, 0);
        return 0;
    }
    Indication(5);
    if (item >= 67 && item <= 70) {
        // Items 67 to 70 become list selections 21 to 24; item 69, for example, gives 69 - 67 + 21
        // = 23. An item added to the menu outside this range ends in the error report until the
        // range is widened.
        UISCR_PostListSelect(0, &UISCR_GetOwningScreen(owner)->list, item - 67 + 21);
    } else {
        SYSERR_Report(kErrMenuItem, SYSERR_HERE(), item, 0);
    }
    return 0;
}

bool UISCR_IsDbOption2640ESet(void) { return g.option_2640e != 0; }

// Reads the option once into memory, where UISCR_IsDbOption2640ESet finds it, so a changed
// database value shows only after another load. A database that is not loaded counts as option
// off, and the parameter is then not read.
void UISCR_LoadDbOption2640E(void) {
    g.option_2640e = DB_IsLoaded(kUiDb) && DB_ReadParam(nullptr, kOption2640E, 0, 0, 1, 0, 0) != 0 ? 1 : 0;
}

// ======== party texts

uint32_t UISCR_GetPartyText(char* out, const uint8_t* rec, uint32_t size, uint32_t allow_large,
                            uint32_t prefer_alias) {
    if (out == nullptr || size == 0) return 0;
    out[0] = '\0';
    if (rec == nullptr) return 0;
    const bool second_party = (be::Get16(rec + kFlagWord) & kFlagSecondParty) != 0;
    // The flag bit counts only when the party source is not 1. With source 1, the calling party's
    // large name at 60 is used even if bit 5 is set.
    const PartyLayout& l = UISCR_GetPartySource() != 1 && second_party ? kLayoutFinished : kLayoutInProgress;
    const char* shown = nullptr;
    uint32_t code = 0;
    if (rec[kAliasFlag] != 0 && prefer_alias != 0) {
        shown = reinterpret_cast<const char*>(rec + kAliasText);
        code = 1;
    } else if (rec[l.large_length] != 0) {
        // Without allow_large the name has to fit with its terminator: length 9 is accepted for
        // size 10, length 10 is not. A refused large name does not fall back to the short one but
        // goes on to the call-type text. With allow_large a longer name is accepted and cut by the
        // copy.
        if (allow_large != 0 || rec[l.large_length] < size) {
            shown = reinterpret_cast<const char*>(rec + l.large_text);
            code = 2;
        }
    } else if (rec[l.short_flag] != 0) {
        shown = reinterpret_cast<const char*>(rec + l.short_text);
        code = 3;
    }
    const uint32_t type = be::Get32(rec + kCallType);
    // No name was chosen, so the call type supplies a fixed text. The codes do not follow the type
    // numbers: type 1 gives 5, type 2 gives 6, type 3 gives 4 and type 6 gives 7.
    if (shown == nullptr) {
        switch (type) {
            case 1: UiText(91, out, size); return 5;
            case 2: UiText(97, out, size); return 6;
            case 3: UiText(87, out, size); return 4;
            case 6: UiText(572, out, size); return 7;
            default: return 0;
        }
    }
    CopyText(out, size, shown);
    // An alias or large name that starts with a digit is reported as a number for these call
    // types. "5551234" with type 0 changes from code 2 to 3, while the same text with type 1 keeps
    // code 2. Only the first character is tested.
    if ((code == 1 || code == 2) && (type == 0 || type == 3 || type == 4 || type == 6) && out[0] >= '0' &&
        out[0] <= '9') {
        code = 3;
    }
    return code;
}

void UISCR_ShowPartyText(uint32_t prefer_alias, const uint8_t* rec) {
    // One byte larger than the size passed on the next line, which leaves room for the space that
    // may be appended below even after a name of full length.
    char text[UISCR_PARTY_TEXT_CHARS + 2] = {};
    UISCR_GetPartyText(text, rec, UISCR_PARTY_TEXT_CHARS + 1, 1, prefer_alias);
    if (rec != nullptr && UIMMI_IsDbOption26413Set() && UIMMI_IsDbOption26414Set() &&
        be::Get32(rec + kModeWord) == 1 && (be::Get16(rec + kFlagWord) & 0x20u) != 0) {
        UIMMI_ClearIdleNotice();
        UTIL_StrCatBounded(text, " ", sizeof text);
    }
    // The text is kept as well as shown, so that UISCR_GetPartyTextCopy can return it after the
    // detail area has been reused.
    CopyText(g.party, sizeof g.party, text);
    UISCR_ClearDetailArea();
    UISCR_ShowDetailString(g.party);
    if (UISCR_TextArea* detail = UISCR_GetDetailArea(); detail != nullptr) detail->large_text = 0;
}

void UISCR_GetPartyTextCopy(char* out, uint32_t size) { CopyText(out, size, g.party); }
void UISCR_ClearPartyText(void) { g.party[0] = '\0'; }
void UISCR_StorePartyText(const char* text) { CopyText(g.party, sizeof g.party, text != nullptr ? text : ""); }

// The first name wins over the second. Codes 2 and 3 have the same sense as the large-name and
// short-name codes of UISCR_GetPartyText, but digits are not recoded here. A null summary, or one
// with both lengths 0, gives an empty string and 0.
uint32_t UISCR_GetSummaryText(char* out, uint32_t size, const uint8_t* summary) {
    if (out == nullptr || size == 0) return 0;
    out[0] = '\0';
    if (summary == nullptr) return 0;
    if (summary[kSummaryFirstLength] != 0) {
        CopyText(out, size, reinterpret_cast<const char*>(summary + kSummaryFirstText));
        return 2;
    }
    if (summary[kSummarySecondLength] != 0) {
        CopyText(out, size, reinterpret_cast<const char*>(summary + kSummarySecondText));
        return 3;
    }
    return 0;
}

// Puts the party name in the detail area and tries to repeat it in the prompt behind a prefix. The
// first candidate that fits the window width is used, then the name alone, then the prefix alone.
void UISCR_ShowPartyWithPrefix(UISCR_MainRecord*, uint32_t flag) {
    UISCR_ClearPromptArea();
    char name[UISCR_PARTY_TEXT_CHARS + 1] = {};
    const UIMMI_RadioData* d = ShownData();
    if (d != nullptr) CopyText(name, sizeof name, d->partyName);
    if (name[0] == '\0') {
        UISCR_ShowPromptText(67);
        return;
    }
    UISCR_ShowDetailString(name);
    // With status flags present the prompt stays empty, as it was cleared above, and only the
    // detail area shows the name.
    if (UIMMI_HasStatusFlags() != 0) return;
    Pw_Window* w = Window();
    const int32_t width = w != nullptr ? w->width : 0;
    // One row per attempt: the first column serves a nonzero flag, the second flag 0. A nonzero
    // flag tries 679, 678, 681, and flag 0 tries 240, 241, 680. Keep the preferred wording first,
    // because the loop stops at the first line that fits.
    const uint32_t prefixes[3][2] = {{679, 240}, {678, 241}, {681, 680}};
    for (const auto& p : prefixes) {
        char line[UISCR_LINE_CHARS * 2 + 2] = {};
        UiText(flag != 0 ? p[0] : p[1], line, sizeof line);
        UTIL_StrCatBounded(line, " ", sizeof line);
        UTIL_StrCatBounded(line, name, sizeof line);
        // Without a window no width can be measured, so each attempt is passed over and the plain
        // prefix text at the end is shown.
        if (w != nullptr && UIMMI_TextWidthInStyle(w, 16, line) <= width) {
            SetPromptLine(line);
            return;
        }
    }
    if (w != nullptr && UIMMI_TextWidthInStyle(w, 16, name) <= width) {
        SetPromptLine(name);
        return;
    }
    UISCR_ClearPromptArea();
    UISCR_ShowPromptText(flag != 0 ? 679 : 240);
}

// ======== record texts

void UISCR_ShowRecordNameInPrompt(void) {
    const UIMMI_RadioData* d = ShownData();
    // A missing record still goes through SetPromptLine, so the previous picture's text does not
    // remain in the prompt.
    SetPromptLine(d != nullptr ? d->unitName : "");
}

void UISCR_ShowRecordNameInDetail(void) {
    const UIMMI_RadioData* d = ShownData();
    UISCR_ClearDetailArea();
    UISCR_ShowDetailString(d != nullptr ? d->unitName : "");
}

void UISCR_ShowRecordTextInPrompt(void) {
    const UIMMI_RadioData* d = ShownData();
    SetPromptLine(d != nullptr ? d->zoneText : "");
}

void UISCR_ShowOp11InPrompt(void) {
    char text[UISCR_LINE_CHARS + 1] = {};
    // Goes through the installed table, so another table can supply a different text. With no
    // table the zeroed buffer stays empty and the prompt is cleared.
    UISCR_IdleOp11(text, sizeof text);
    SetPromptLine(text);
}

// ======== other state

void UISCR_OnMessage1C18(UISCR_MainRecord* screen, Pw_Window* window) {
    // Set before the dispatch so that the picture chosen there can already depend on it. Within
    // this module only the test reset clears it.
    g.flag_1c18 = 1;
    UIMMI_RunDisplayModeDispatch(screen, window);
}
bool UISCR_Is1C18FlagSet(void) { return g.flag_1c18 != 0; }

void UISCR_OnMessage1C7F(uint32_t value) {
    g.value_1c7f = value;
    g.flag_1c7f = 1;
}

bool UISCR_IsSecondCallShown(void) { return g.second_call != 0; }
// Drops only the flag. The record bytes stay, so UISCR_GetSecondCallRecord still returns the
// earlier call; test UISCR_IsSecondCallShown to know whether it is current.
void UISCR_ClearSecondCallShown(void) { g.second_call = 0; }

void UISCR_SetSecondCallShown(const uint8_t* call_record) {
    g.second_call = 1;
    // Null marks the call as shown but keeps the record stored earlier. The source must not
    // overlap the stored record, so do not pass the pointer from UISCR_GetSecondCallRecord back
    // in.
    if (call_record != nullptr) std::memcpy(g.second_record, call_record, sizeof g.second_record);
}

const uint8_t* UISCR_GetSecondCallRecord(void) { return g.second_record; }

// Returns 1 only when the slot was really run, so a caller can tell a missing table or empty slot
// from a drawn picture.
uint32_t UISCR_RunDisplayModeSlot5(UISCR_MainRecord* screen, uint32_t flag) {
    const UIMMI_DisplayModeOps* ops = UIMMI_GetDisplayModeOps();
    if (ops == nullptr || ops->slot5 == nullptr) return 0;
    ops->slot5(screen, flag);
    return 1;
}

// ======== display-mode slot pictures

void UISCR_ShowOverridePicture(UISCR_MainRecord* screen) {
    // Three cases: no override shows 215 above 41; an active one with both A fields nonzero shows
    // 41 alone in the prompt; any other active one shows 237 above 41. The status record is read
    // only once an override is known to be active.
    if (UIMMI_IsOverrideActive() == 0) {
        UISCR_ShowPromptText(215);
        UISCR_ShowDetailText(41);
    } else if (UIMMI_GetStatusRecord()->overrideAFlag != 0 && UIMMI_GetStatusRecord()->overrideAValue != 0) {
        UISCR_ShowPromptText(41);
    } else {
        UISCR_ShowPromptText(237);
        UISCR_ShowDetailText(41);
    }
    UISCR_SetDefaultLeftSoftKey(screen);
    GUI_SetIdleMenuEntry(Head());
}

void UISCR_ShowMode21Picture(UISCR_MainRecord* screen) {
    UISCR_ShowPromptText(879);
    UISCR_ClearLeftSoftKey(screen);
    UISCR_ClearRightSoftKey(screen);
    UISCR_SetSoftKeyArrows(screen, 0, 0);
}

// The variant decides the display mode code and who draws the text: a function here or a slot of
// the display-mode table. Variant 5, for example, sets code 14 and runs slot 12 if it is filled.
// An unknown variant keeps the present code but still sets the soft key and the menu entry.
void UISCR_ShowNormalIdlePicture(UISCR_MainRecord* screen, uint32_t variant) {
    UISCR_ClearAlternateByte();
    const UIMMI_DisplayModeOps* ops = UIMMI_GetDisplayModeOps();
    const UIMMI_RadioData* d = ShownData();
    const bool summary = d != nullptr && d->block196[kSummaryFirstLength] != 0;
    switch (variant) {
        case 0: UIMMI_SetDisplayModeCode(7); UISCR_ShowOp11InPrompt(); break;
        case 1: UIMMI_SetDisplayModeCode(6); UISCR_ShowRecordNameInPrompt(); break;
        case 2:
            if (summary) {
                UISCR_RunDisplayModeSlot5(screen, 1);
                // Leaves before the default soft key and the menu entry are set, so with a
                // last-call summary slot 5 has sole charge of the picture and its keys. Without a
                // summary this variant acts like variant 3.
                return;
            }
            UIMMI_SetDisplayModeCode(11);
            break;
        case 3: UIMMI_SetDisplayModeCode(11); break;
        case 4: case 9:
            UIMMI_SetDisplayModeCode(13);
            // The code is set before the slot runs, here and in the cases below, so it is already
            // in place while the slot draws. An empty slot leaves the code changed and the texts
            // as they were.
            if (ops != nullptr && ops->slot11 != nullptr) ops->slot11(screen);
            break;
        case 5:
            UIMMI_SetDisplayModeCode(14);
            if (ops != nullptr && ops->slot12 != nullptr) ops->slot12(screen);
            break;
        case 6:
            UIMMI_SetDisplayModeCode(16);
            if (ops != nullptr && ops->slot14 != nullptr) ops->slot14(screen);
            break;
        case 7:
            UIMMI_SetDisplayModeCode(15);
            if (ops != nullptr && ops->slot13 != nullptr) ops->slot13(screen);
            break;
        case 8: UIMMI_SetDisplayModeCode(17); UISCR_ShowRecordTextInPrompt(); break;
        default: break;
    }
    UISCR_SetDefaultLeftSoftKey(screen);
    GUI_SetIdleMenuEntry(Head());
}

void UISCR_ShowMode8Picture(UISCR_MainRecord* screen) {
    UISCR_ShowPromptText(109);
    UISCR_ClearLeftSoftKey(screen);
    UISCR_ClearRightSoftKey(screen);
    UISCR_SetSoftKeyArrows(screen, 0, 0);
}

void UISCR_ShowMode12Picture(UISCR_MainRecord* screen) {
    // Only the detail line carries text in this mode, so the prompt has to be emptied of the
    // previous picture's text.
    UISCR_ClearPromptArea();
    UISCR_ShowDetailText(269);
    UISCR_SetLeftSoftKey(screen, 4, UISCR_SOFTKEY_END_MODE);
}

void UISCR_ShowMode19Picture(UISCR_MainRecord* screen) {
    UISCR_ShowPromptText(677);
    UISCR_ClearDetailArea();
    UISCR_SetLeftSoftKey(screen, 2, UISCR_SOFTKEY_CLEAR_NOTICE_ON);
    UISCR_ClearRightSoftKey(screen);
}

void UISCR_ShowActiveAlertPicture(UISCR_MainRecord* screen) {
    // Starts as "no indication" so that a defined value reaches the prompt line even if the call
    // below writes nothing through the pointer.
    uint32_t indication = UISCR_NO_INDICATION;
    const uint32_t text = UIMMI_GetActiveAlert(&indication);
    UISCR_ShowPromptText(text);
    UISCR_SetLineIndication(UISCR_GetPromptArea(), 0, indication);
    UISCR_SetLeftSoftKey(screen, 4, UISCR_SOFTKEY_END_MODE);
    UISCR_ClearRightSoftKey(screen);
    UISCR_SetSoftKeyArrows(screen, 0, 0);
}

uint32_t UISCR_ShowCallAlertSlot(UISCR_MainRecord* screen, Pw_Window* window) {
    // Result 0 leaves the soft key untouched, and the caller can then draw another picture.
    if (UISCR_ShowCallAlert(screen, window, UISCR_GetPromptArea(), UISCR_GetDetailArea()) == 0) return 0;
    // The alert made the call-alert menu the left soft key's node: the key
    // opens it ("View"), whatever the picture before had left on it (the
    // alert-timer picture's "Clear" would delete the alert unseen).
    UISCR_SetLeftSoftKey(screen, kLabelAlertView, UISCR_SOFTKEY_OPEN_NODE);
    return 1;
}

// Hands over UISCR_GetRecordTwoLineText itself as the text source, not UISCR_IdleOp12, so an
// installed table has no influence on this screen.
void UISCR_OpenScreen130(void) { UIMMI_OpenNotificationScreen(130, UISCR_GetRecordTwoLineText, 1, 10000); }

void UISCR_ShowSecondCallParty(UISCR_MainRecord* screen) {
    UISCR_ShowPromptText(882);
    // Draws from the copy made by UISCR_SetSecondCallShown, which must therefore have been called
    // before. The 0 turns the alias off, so the large or short name is used. With a record still
    // all zero no name and no call type match, and the detail text is empty.
    UISCR_ShowPartyText(0, g.second_record);
    UISCR_SetLeftSoftKey(screen, 4, UISCR_SOFTKEY_END_MODE);
    GUI_SetIdleMenuEntry(Head());
}

void UISCR_ShowMode23Picture(UISCR_MainRecord* screen) {
    UISCR_ShowPromptText(46);
    UISCR_SetDefaultLeftSoftKey(screen);
    GUI_SetIdleMenuEntry(Head());
}

void UISCR_IdleOpsResetForTest(void) {
    // The timers have to be deleted before the state is overwritten, because their only pointers
    // are in it. The assignment also removes the installed table, so the UISCR_IdleOp wrappers
    // return their defaults until UISCR_InitIdleScreen or an installation runs again.
    for (OS_Timer** t : {&g.request_timer, &g.alert_timer, &g.inactivity_timer, &g.after_timer}) {
        if (*t != nullptr) OS_TimerDelete(t);
    }
    g = State{};
}

}  // extern "C"
