// The catalogue of pop-up nodes: the set-up of each pop-up node created
// without a result callback, the UI signals particular nodes handle, the
// node-specific keys 13, 14 and 23 (and the value steps of the selection
// pop-ups), and the node-specific painting and destruction steps. The pop-up
// layer reaches all of it through the hook table installed here.
#include "gui/gui_popup_nodes.h"

#include "PicoWindows-1.3/src/pw_draw.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "drivers/hal_tasks.h"
#include "gui/gui_format.h"
#include "gui/gui_open.h"
#include "gui/gui_popup.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_special_popups.h"
#include "gui/gui_statusline.h"
#include "gui/gui_widgets.h"
#include "mmi/display/uimmi_display_modes.h"
#include "mmi/uimmi_engine.h"
#include "gui/gui_position.h"
#include "gui/gui_service_notice.h"
#include "mmi_screens/screens/uiscr_list_screen.h"
#include "mmi_screens/screens/uiscr_node_lists.h"
#include "mmi/uimmi_display_service.h"
#include "mmi/uimmi_progkeys.h"
#include "mmi/uimmi_requests.h"
#include "mmi/uimmi_alerts.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_battery.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_illumination.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_inforec.h"
#include "mmi/uimmi_knobfunctions.h"
#include "mmi/uimmi_locks.h"
#include "mmi/uimmi_requests.h"
#include "mmi/uimmi_text.h"
#include "mmi/uimmi_theme.h"
#include "mmi/uimmi_view.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "mmi_screens/uitext_lookup.h"
#include "pers/pers_requests.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_text.h"

namespace {

// ---- texts, kinds and time modes of the plain nodes
enum : uint8_t { kTm0 = 0, kTm1 = 1, kTm2 = 2, kTm3 = 3 };
// Goes into the record's input_locked field; of the rows below, nodes 144 and 269 use it.
constexpr uint8_t kLocked = 1;

// One row of the table of nodes whose set-up is nothing but a text, an icon kind, a time mode and
// the input lock. GUI_InitPopupByNode copies it into the record.
struct PlainNode {
    uint16_t node;
    uint16_t text;
    uint8_t kind;
    uint8_t time_mode;
    uint8_t locked;
};
// Searched before the switch in GUI_InitPopupByNode, so a node listed here never reaches a case of
// its own there. Row {203, 339, 2, kTm1, 0} reads: node 203 shows text 339 with icon kind 2, is
// timed and takes keys.
constexpr PlainNode kPlainNodes[] = {
    {127, 209, 5, kTm0, 0}, {128, 955, 4, kTm3, 0}, {144, 181, 0, kTm0, kLocked}, {146, 54, 4, kTm0, 0},
    {153, 267, 4, kTm3, 0}, {190, 329, 12, kTm0, 0}, {192, 737, 12, kTm0, 0},    {193, 330, 12, kTm0, 0},
    {196, 373, 0, kTm0, 0}, {198, 340, 12, kTm0, 0}, {203, 339, 2, kTm1, 0},     {204, 334, 5, kTm1, 0},
    {206, 332, 5, kTm1, 0}, {208, 331, 5, kTm1, 0},  {223, 408, 12, kTm0, 0},    {230, 308, 4, kTm0, 0},
    {269, 291, 0, kTm0, kLocked}, {288, 627, 4, kTm0, 0}, {326, 694, 0, kTm3, 0}, {349, 700, 4, kTm3, 0},
    {396, 843, 4, kTm1, 0}, {397, 844, 2, kTm1, 0},
};

// Crash codes with a text of their own on the error display.
constexpr uint32_t kCrashDisplayDriver = 0x03060009;
constexpr uint32_t kCrashDisplayDriverB = 0x0306000E;

// Colour role of node 147's marked background.
constexpr uint32_t kRoleMarked = 21;

// Database 2 rows of node 75 (up to 14 characters each).
constexpr uint32_t kUiDb = 2;
// The order here is the order on the display. Three entries stay below GUI_POPUP_ROWS, which
// SetupNode75 relies on because it does not check the row index.
constexpr DB_ParamId kNode75Rows[] = {DB_MakeId(kUiDb, 0x26, 0x0C), DB_MakeId(kUiDb, 0x26, 0x0D),
                                      DB_MakeId(kUiDb, 0x26, 0x2B)};
constexpr uint32_t kNode75RowChars = 14;

// Extension-record fields read and written by nodes 214 and 224.
constexpr uint32_t kExtStateWord = 92;
// A big-endian 16-bit number, read only while the state word at 92 is 3.
constexpr uint32_t kExtNumber = 96;
constexpr uint32_t kExtFlagByte = 98;
// Written by Signal1CE6 (code 14) with the value that the signal carries.
constexpr uint32_t kExtSelection = 100;

// Two uses: in Selection it means that no value is remembered, and in signal 0x1CE6 code 14 it
// stands for a report without a value, which sends node 224 to the idle screen.
constexpr uint16_t kNoSelection = 0xFFFF;
// Delay from the first step key to the request. Further steps inside it change the direction but
// do not extend it.
constexpr uint32_t kSelectionMs = 500;

// UI signals handled here.
enum : uint16_t {
    // The key is not taken from this signal; the handler asks GUI_GetLastKeyCode which key is
    // held.
    kSigRepeat = 0x8004,
    kSigInactivity = 0x8005,
    kSigClose83 = 0x800E,
    kSigEntry139 = 0x801B,
    kSigKnobValue = 0x8021,
    kSigPositionNew = 0x802F,
    kSigIndicationA = 0x8039,
    kSigIndicationB = 0x803A,
    kSigClose153 = 0x803C,
    kSigKeep576 = 0x805A,
    kSigClose545 = 0x805B,
    kSigCallEnd = 0x1C04,
    kSigCallEvent = 0x1C0F,
    kSigCallRecord = 0x1C13,
    kSigAnswer = 0x1C1D,
    kSigAnswerState = 0x1C29,
    kSigClose = 0x1C42,
    kSigServiceRefresh = 0x1C6B,
    kSigCallEnded = 0x1C74,
    kSigPosition = 0x1C75,
    kSigIdentity = 0x1C7D,
    kSigState = 0x1C86,
    kSigIdle = 0x1CAB,
    kSigSelection = 0x1CE6,
    kSigSelectionRefresh = 0x1CE9,
    kSigInfoRecord = 0x1D15,
    kSigListTexts = 0x1D34,
    kSigTextPopup = 0x1D46,
    kSigIdentityReport = 0x1D4B,
};

// Node lists of the signal table.
constexpr uint16_t kInactivityNodes[] = {77,  78,  190, 192, 193, 196, 201, 203, 204, 205, 206, 207, 208, 210,
                                         214, 216, 217, 218, 222, 223, 224, 243, 248, 249, 252, 256, 304, 326};
// Nodes that answer a knob value with request 0x1C49 code 18. A record with table_skips[1] set
// does the same without being listed, which is how node 224 can join in.
constexpr uint16_t kKnobValueNodes[] = {190, 192, 193, 196, 201, 203, 204, 205, 206, 207,
                                        208, 210, 214, 216, 217, 218, 222, 223, 226};
// These are text ids, not nodes: notices of node 149 with one of these texts get their keep flag
// set when the knob value signal arrives.
constexpr uint16_t kKeepTexts[] = {285, 284, 250, 251, 252, 336, 543, 542, 544};
// Nodes that give way to signal 0x1C13: they ask for the idle screen and pass the signal on for
// delivery.
constexpr uint16_t kCallRecordNodes[] = {190, 192, 193, 196, 201, 205, 206, 207, 208, 210, 222, 223, 224};
constexpr uint16_t kIdleNodes[] = {190, 192, 193, 196, 201, 203, 204, 205, 206, 207, 208,
                                   210, 214, 216, 217, 218, 220, 222, 223, 224, 226};

// The array is taken by reference so that its length comes from the type; a list can grow without
// a count to maintain.
template <size_t N>
bool In(uint32_t node, const uint16_t (&list)[N]) {
    for (uint16_t n : list) {
        if (n == node) return true;
    }
    return false;
}

// Selection state of the value pop-ups (nodes 217, 218, 222, 224).
struct Selection {
    // The value last reported by signal 0x1CE6 code 13. It fills in when the record's own value
    // reads 0 and is dropped once the record holds a different one.
    uint16_t remembered = kNoSelection;
    // Set by a step key or a code 13 report. It selects the texts and label of nodes 217 and 222,
    // and gives nodes 218 and 224 an extra row.
    uint8_t pending = 0;
    // Set by the set-up of nodes 218 and 224 and cleared by key 13 of node 224; while it is 0, a
    // code 14 report is stored without a redraw.
    uint8_t shown = 0;
    // 1 after key 15, 0 after key 16; read only when the delay has run out.
    uint8_t direction = 0;
    OS_Timer* timer = nullptr;
};
// One state shared by the value pop-ups and not tied to a window, so a remembered value or a
// running timer outlives the pop-up that set it.
Selection g;

uint8_t Current() { return UIMMI_GetCurrentRecordIndex(); }

uint32_t NodeOf(const GUI_PopupRecord* r) { return r->base.node_id; }
// The opening arguments: a (a value, or the address of a record that lives
// while the pop-up is created) and b (a byte: screens pass it in the place
// of the key character, e.g. a node id).
uintptr_t ArgA(const GUI_PopupRecord* r) { return r->argument; }
// The creation key character is a single byte, so this argument can only carry 0..255.
uint32_t ArgB(const GUI_PopupRecord* r) { return r->key_character; }

void Text(uint32_t id, char* buffer, uint32_t size) { UIMMI_GetText(id, buffer, size); }

// The record's kind is set first: the wrapping width depends on it.
void SetTextKind(Pw_Window* popup, GUI_PopupRecord* r, uint32_t text_id, uint32_t kind) {
    r->kind = kind;
    GUI_PopupSetTextById(popup, text_id, kind);
}

// The text is bounded to the row size, but the row index is not checked: callers must keep it
// below GUI_POPUP_ROWS.
void SetRow(GUI_PopupRecord* r, uint32_t row, const char* text) {
    UTIL_StrCopyBounded(r->rows[row], text, GUI_POPUP_ROW_BYTES);
}

// The field is cleared first and then takes the smaller of the two sizes, so a shorter new label
// leaves no characters of the old one behind.
void SetLabel(GUI_WidgetLabel* label, uint32_t label_id) {
    UIMMI_Label l{};
    UIMMI_GetLabelText(label_id, &l);
    std::memset(label->text, 0, sizeof label->text);
    std::memcpy(label->text, l.text, sizeof l.text < sizeof label->text ? sizeof l.text : sizeof label->text);
}

// An empty label is more than cosmetic: ByLabel refuses a key whose label is empty.
void ClearLabel(GUI_WidgetLabel* label) { std::memset(label->text, 0, sizeof label->text); }

bool HasText(const GUI_WidgetLabel& label) { return label.text[0] != '\0'; }

// Several callers still use the pop-up and its record after this call (key 13 of node 207 reads a
// label), so they depend on the window outliving it.
void ReturnToIdle() { GUI_ScheduleRedraw(0); }

// Indication 5 marks an accepted key and indication 6 a refused one, as for the results of a
// pop-up callback.
void Ind5() { UIMMI_SetIndication(1, 5, 0); }
void Ind6() { UIMMI_SetIndication(1, 6, 0); }

// ---- requests

void Send1C49(uint32_t code) {
    // Code 18 with the flag, 14 without.
    GUI_RequestPers1C49(code == 18 ? 1 : 0);
}

// Node 155's text in message 0x1CEA.
constexpr uint32_t kNode155TextAt = 17;
// Buffers for this text need 138 bytes, since the NUL comes on top of the 137 characters.
constexpr uint32_t kNode155TextMax = 137;

// Node 349's list request on key 14.
constexpr uint32_t kListRequestMore = 5;

// Node 148's answer: request 0x1C4D with the node state word (argument a)
// at 12 and the answer (1 yes, 2 no, 3 none) at 16.
constexpr uint32_t kAnswer148Yes = 1;
constexpr uint32_t kAnswer148No = 2;
constexpr uint32_t kAnswer148None = 3;
// Index into node_state: bytes 0..3 hold the state word, byte 7 this answered mark, and byte 8 the
// value brought by signal 0x1C29.
constexpr uint32_t kAnswered148 = 7;

// Only the low 16 bits of the stored state word travel with the answer. The answered mark keeps
// GUI_PopupNodeDestroyed from sending a second answer, 3, when the window goes. The pop-up is not
// closed here.
void SendAnswer148(GUI_PopupRecord* r, uint32_t answer) {
    GUI_PostRequest1C4D(static_cast<uint16_t>(be::Get32(r->node_state)), 0, answer);
    r->node_state[kAnswered148] = 1;
}

// ---- the value pop-ups' rows (nodes 217 and 222)

void FillSelectionRows(Pw_Window* popup, GUI_PopupRecord* r) {
    // Rebuilds the rows from the record's value and the shared selection state, and picks label 2
    // to match. It does not redraw; callers do that where it is needed.
    char row[GUI_POPUP_ROW_BYTES];
    GUI_PopupClearRows(popup);
    SetRow(r, 0, r->base.title);
    uint32_t value = UIMMI_GetC82Value(Current());
    // A value of 0 counts as not known yet. With 5 remembered, a record value of 0 shows 5 and
    // leaves pending as it was; a record value of 7 shows 7, forgets the 5 and ends the pending
    // state.
    if (value == 0) {
        if (g.remembered != kNoSelection) value = g.remembered;
    } else if (g.remembered != kNoSelection && g.remembered != value) {
        g.remembered = kNoSelection;
        g.pending = 0;
    }
    UILIST_FormatNumberedName(row, sizeof row, value);
    SetRow(r, 1, row);
    // Pending gives text 399 with label 49, otherwise text 400 with label 52. The pending flag
    // must therefore be settled by the comparison above before this point.
    if (g.pending != 0) {
        Text(399, row, sizeof row);
        SetLabel(&r->base.label2, 49);
    } else {
        Text(400, row, sizeof row);
        SetLabel(&r->base.label2, 52);
    }
    SetRow(r, 2, row);
}

// The expiry does no work itself: it posts a call, so that the request is built in the
// "UIMMI_ENGINE task". The direction is read when that call runs, and becomes value 2 for key 15
// or value 3 for key 16.
void SelectionExpired() {
    OS_PostCall(OS_TASK_UIMMI_ENGINE, reinterpret_cast<OS_CallFunction*>(+[](void*) {
                    GUI_SendRequest1CDA(g.direction == 1 ? 2 : 3);
                }));
}

// Shared by the key press and its repeat signal. Each step gives the accepted indication at once,
// while the request waits for the timer.
void StepSelection(uint32_t key) {
    g.pending = 1;
    Ind5();
    g.direction = key == 15 ? 1 : 0;
    // Created on the first step and then kept for later pop-ups; only the test reset deletes it.
    if (g.timer == nullptr) g.timer = OS_TimerCreateCall(SelectionExpired);
    // A running timer is left alone, so a burst of steps ends in one request with the last
    // direction. Key 15 at 0 ms and key 16 at 300 ms give a single request at 500 ms with value 3.
    if (!OS_TimerIsRunning(g.timer)) OS_TimerStart(g.timer, kSelectionMs);
}

// ---- set-ups

void SetupNode52(Pw_Window* popup, GUI_PopupRecord* r) {
    // Builds one string from text 274, a space and text 275 or 276, and has it wrapped into rows
    // as a whole.
    char text[GUI_POPUP_FORMAT_BYTES];
    char part[GUI_POPUP_FORMAT_BYTES];
    GUI_GetMenuNodeTitle(52, r->title, sizeof r->title);
    GUI_SetPopupTimed(popup, 14, 5000);
    r->kind = 14;
    r->time_mode = 1;
    r->time_value = 5000;
    Text(274, text, sizeof text);
    const size_t used = std::strlen(text);
    // The space needs two free bytes, itself and the NUL. In the 151-byte buffer a text of 149
    // characters still gets it; one of 150 does not.
    if (used + 1 < sizeof text) {
        text[used] = ' ';
        text[used + 1] = '\0';
    }
    // The second opening argument is a node id here: text 275 for the local node, 276 for another.
    Text(OS_IsLocalNode(static_cast<uint8_t>(ArgB(r))) ? 275 : 276, part, sizeof part);
    UTIL_StrCatBounded(text, part, sizeof text);
    GUI_PopupSetText(popup, text);
}

void SetupNode75(GUI_PopupRecord* r) {
    r->time_mode = 1;
    r->kind = 16;
    // The time mode and kind are set before this test, so without the database the pop-up is still
    // a timed one, just without rows.
    if (!DB_IsLoaded(kUiDb)) return;
    uint32_t row = 0;
    for (DB_ParamId id : kNode75Rows) {
        // One byte more than is read, so a value using all 14 characters still ends in a NUL.
        char text[kNode75RowChars + 1] = {};
        const uint32_t n = DB_ReadBytes(nullptr, id, 0, kNode75RowChars, 0, reinterpret_cast<uint8_t*>(text), 0);
        // The returned count is limited before it is used as an index, so it cannot write past the
        // buffer.
        text[n < kNode75RowChars ? n : kNode75RowChars] = '\0';
        // An empty entry does not use up a row: with the second entry empty, the first and third
        // land in rows 0 and 1.
        if (text[0] == '\0') continue;
        SetRow(r, row++, text);
    }
}

void SetupNode145(Pw_Window* popup, GUI_PopupRecord* r) {
    // The argument is the crash code itself, not an address.
    const uint32_t code = static_cast<uint32_t>(ArgA(r));
    r->input_locked = 1;
    if (code == kCrashDisplayDriver) {
        SetTextKind(popup, r, 253, 4);
    } else if (code == kCrashDisplayDriverB) {
        SetTextKind(popup, r, 277, 4);
    } else {
        char text[GUI_POPUP_ROW_BYTES];
        r->kind = 4;
        GUI_PopupClearRows(popup);
        Text(125, text, sizeof text);
        SetRow(r, 0, text);
        // Platform id in decimal, code in hexadecimal without leading zeros: id 2 and code
        // 0x03060001 give "2:3060001". The text goes to row 2, leaving row 1 blank below the
        // heading.
        std::snprintf(text, sizeof text, "%u:%lx", static_cast<unsigned>(HAL_GetPlatformId()),
                      static_cast<unsigned long>(code));
        SetRow(r, 2, text);
    }
}

// Argument a of node 147: two texts of 26 bytes and a flag byte.
void SetupNode147(Pw_Window* popup, GUI_PopupRecord* r) {
    // An address that need only be valid during creation, because the texts are copied into the
    // record.
    const auto* p = reinterpret_cast<const char*>(ArgA(r));
    GUI_PopupClearRows(popup);
    if (p != nullptr) {
        char text[GUI_POPUP_TEXT_BYTES];
        // Copies all 26 bytes whatever the text length, so the block must be full size: 53 bytes
        // with the flag. Forcing the last byte to NUL ends a text that fills its field.
        std::memcpy(text, p, sizeof text);
        text[sizeof text - 1] = '\0';
        SetRow(r, 0, text);
        std::memcpy(text, p + GUI_POPUP_TEXT_BYTES, sizeof text);
        text[sizeof text - 1] = '\0';
        SetRow(r, 1, text);
        // The flag byte sits at offset 52, right behind the two texts; zero keeps the background
        // the record already has.
        if (p[2 * GUI_POPUP_TEXT_BYTES] != 0) r->base.background = UIMMI_GetRoleColour(kRoleMarked);
    }
    r->time_mode = 1;
    r->kind = 13;
    r->text_style = 16;
    r->base.status_bar_flag = 1;
}

void SetupNode148(Pw_Window* popup, GUI_PopupRecord* r) {
    // Kept big-endian in bytes 0..3 of node_state, where SendAnswer148 reads it back with
    // be::Get32.
    be::Put32(r->node_state, static_cast<uint32_t>(ArgA(r)));
    // Must start at 0, so that closing the pop-up without an answer reports "none" from the
    // destruction step.
    r->node_state[kAnswered148] = 0;
    r->base.status_bar_flag = 1;
    SetTextKind(popup, r, 173, 12);
}

// Argument a of node 155: message 0x1CEA (display time at 12, text length
// at 16, text from 17). A text is cut at 137 characters and at the end of
// the message.
void SetupNode155(Pw_Window* popup, GUI_PopupRecord* r) {
    const auto* message = reinterpret_cast<const OS_Message*>(ArgA(r));
    // The offsets count from the start of the message, header included, and so does the length
    // they are checked against.
    const auto* body = reinterpret_cast<const uint8_t*>(message);
    char text[kNode155TextMax + 1] = {};
    uint16_t time = 0;
    // A null or too short message leaves the text empty and the time 0, which ends in the untimed
    // form below.
    if (message != nullptr && message->length >= kNode155TextAt) {
        time = be::Get16(body + 12);
        uint32_t length = body[16];
        if (length > kNode155TextMax) length = kNode155TextMax;
        // The length byte is not relied on: in a message of 40 bytes, a length byte of 200 is
        // first cut to 137 and then to 40 - 17 = 23. The test above keeps this subtraction from
        // going below zero.
        if (length > message->length - kNode155TextAt) length = message->length - kNode155TextAt;
        std::memcpy(text, body + kNode155TextAt, length);
        text[length] = '\0';
    }
    r->kind = 0;
    GUI_PopupSetText(popup, text);
    r->time_value = time;
    // Time 0 would mean the default time in a timed pop-up; here it selects time mode 3 and a
    // label for key 14 instead.
    if (time == 0) {
        r->time_mode = 3;
        SetLabel(&r->base.label2, 27);
    } else {
        r->time_mode = 1;
    }
}

// The first argument is a mode number. It chooses the text, whether the record's short text is put
// in front of its full text, and whether the display mode timer is involved.
void SetupNode201(Pw_Window* popup, GUI_PopupRecord* r) {
    const uint32_t mode_kind = static_cast<uint32_t>(ArgA(r));
    UIMMI_SetIndication(1, 80, 0);
    r->time_mode = 1;
    uint32_t text_id = 311;
    switch (mode_kind) {
    case 2: case 20: text_id = 361; break;
    case 7: case 8: case 21: text_id = 362; break;
    case 11: text_id = 310; break;
    case 5: text_id = 360; break;
    case 6: text_id = 882; break;
    default: break;
    }
    // These modes show the short text followed by the record text; the others show the record text
    // alone. Mode 2 gives text 361 with both appended, mode 5 gives text 360 with only the record
    // text.
    const bool with_short =
        mode_kind == 2 || mode_kind == 7 || mode_kind == 8 || mode_kind == 11 || mode_kind == 20 || mode_kind == 21;
    char short_text[GUI_POPUP_ROW_BYTES] = {};
    char record_text[GUI_POPUP_ROW_BYTES] = {};
    if (with_short) UIMMI_GetM1Short(Current(), short_text, sizeof short_text);
    UIMMI_GetM1Text(Current(), record_text, sizeof record_text);
    r->kind = 0;
    GUI_PopupSetTextByIdAppended(popup, text_id, with_short ? short_text : record_text,
                                 with_short ? record_text : nullptr, 0);
    // Modes 7 and 11 use the short text too, but have no count to load, so they stay plain timed
    // pop-ups.
    if (mode_kind == 2 || mode_kind == 8 || mode_kind == 20 || mode_kind == 21) {
        if (UIMMI_LoadDisplayModeCount(mode_kind) != 0) {
            UIMMI_StartDisplayModeTimer();
            // Replaces time mode 1 set above. The test has to follow the load, since it looks at
            // the count just loaded.
            if (UIMMI_IsDisplayModeCountZero() != 0) r->time_mode = 3;
        } else {
            UIMMI_StopDisplayMode();
        }
    }
}

// Battery details: the charge state, the level (or its absence) and, for
// battery value 1 = 1, the second value; a battery on the external source
// gives notice 282 instead.
void SetupNode209(GUI_PopupRecord* r) {
    r->time_mode = 1;
    r->kind = 14;
    GUI_GetMenuNodeTitle(209, r->title, sizeof r->title);
    if (UIMMI_GetBatterySourceFlag() != 0) {
        GUI_PopupText(282);
        return;
    }
    const uint32_t state = UIMMI_GetBatteryValue2();
    // States 0 and 2 give text 342, 1 and 3 give 343, 4 and 5 give 344, and anything higher 345.
    const uint32_t state_text = state == 0 || state == 2 ? 342 : state == 1 || state == 3 ? 343 : state <= 5 ? 344 : 345;
    char text[GUI_POPUP_ROW_BYTES];
    // Separate from text because the format is read while the formatted result is written.
    char format[GUI_POPUP_ROW_BYTES];
    Text(state_text, text, sizeof text);
    SetRow(r, 0, text);
    if (UIMMI_GetBatteryAlertFlag() != 0) {
        Text(346, format, sizeof format);
        GUI_FormatValue(text, sizeof text, format, UIMMI_GetBatteryLevel());
    } else {
        Text(366, text, sizeof text);
    }
    SetRow(r, 1, text);
    // For other values of battery value 1 the third row is left untouched.
    if (UIMMI_GetBatteryValue1() == 1) {
        Text(347, format, sizeof format);
        GUI_FormatValue(text, sizeof text, format, UIMMI_GetBatteryValue3());
        SetRow(r, 2, text);
    }
}

void SetupNode214(GUI_PopupRecord* r) {
    const uint8_t* ext = UIMMI_GetCurExtension();
    // Without an extension record the state counts as 0, which gives texts 402 and 404.
    const uint32_t state = ext != nullptr ? be::Get32(ext + kExtStateWord) : 0;
    char text[GUI_POPUP_ROW_BYTES];
    Text(406, text, sizeof text);
    SetRow(r, 0, text);
    Text(state == 2 || state == 3 ? 403 : 402, text, sizeof text);
    SetRow(r, 1, text);
    // State 3 can only have come from an existing extension record, so ext needs no null test
    // inside this branch.
    if (state == 3) {
        char format[GUI_POPUP_ROW_BYTES];
        Text(405, format, sizeof format);
        GUI_FormatValue(text, sizeof text, format, be::Get16(ext + kExtNumber));
    } else {
        Text(404, text, sizeof text);
    }
    SetRow(r, 2, text);
    r->kind = 14;
    r->time_mode = 1;
}

// Nodes 218 and 224: only for a record of mode 2. False when the display
// went back to the idle screen instead.
bool SetupNode218(GUI_PopupRecord* r) {
    // The record can change between the request and the set-up, so the mode is tested here before
    // any request goes out.
    if (UIMMI_GetRecordMode(Current()) != 2) {
        ReturnToIdle();
        Ind6();
        return false;
    }
    r->kind = 12;
    const uint8_t* ext = UIMMI_GetCurExtension();
    const bool flagged = ext != nullptr && ext[kExtFlagByte] != 0;
    char text[GUI_POPUP_ROW_BYTES];
    // Node 218 always takes the short form. Node 224 takes it only when its flag byte is set and
    // the entry class is not 1; otherwise it becomes a dialog in time mode 2.
    if (NodeOf(r) == 218 || (flagged && UIMMI_GetRecordEntryClass(Current()) != 1)) {
        r->time_mode = 1;
        GUI_SendRequest1CDA(1);
        Text(401, text, sizeof text);
    } else {
        r->time_mode = 2;
        GUI_SendRequest1CDA(4);
        // These flags stand in for entries in the signal node lists: [0] returns to the idle
        // screen on signal 0x1CAB, [1] sends request 0x1C49 code 18 on a knob value. Node 224 is
        // already in the idle list but not in the knob list, so [1] is what adds it there.
        r->table_skips[0] = 1;
        r->table_skips[1] = 1;
        Text(432, text, sizeof text);
    }
    SetRow(r, 0, text);
    // Shown once: the pending flag is cleared right after it has been used. Row 1 stays blank
    // between the two texts.
    if (g.pending != 0) {
        Text(400, text, sizeof text);
        SetRow(r, 2, text);
    }
    g.pending = 0;
    g.remembered = kNoSelection;
    g.shown = 1;
    return true;
}

void SetupTitleAsText(Pw_Window* popup, GUI_PopupRecord* r, uint32_t code) {
    // One byte longer than the field, which leaves room for the NUL behind a title that fills it.
    char title[sizeof r->base.title + 1];
    UTIL_StrCopyBounded(title, r->base.title, sizeof title);
    GUI_PopupSetText(popup, title);
    // The second argument 0 opens the request; GUI_PopupNodeDestroyed sends the same code with 1.
    // The codes there must match those passed in: 15 for node 248 and 17 for node 249.
    UIMMI_RequestPers1CE7(code, 0);
}

void SetupFromRequest(Pw_Window* popup, GUI_PopupRecord* r) {
    // The argument is the address of the decoded request, valid only while the pop-up is being
    // created. Null leaves the record as creation made it.
    const auto* request = reinterpret_cast<const GUI_PopupRequestFields*>(ArgA(r));
    if (request != nullptr) GUI_InitPopupFromRequest(popup, request);
}

void SetupNode129(Pw_Window* popup, GUI_PopupRecord* r) {
    // Must come first: the kind and labels set below are meant to replace what the request
    // brought.
    SetupFromRequest(popup, r);
    r->kind = 14;
    SetLabel(&r->base.label1, 1);
    ClearLabel(&r->base.label2);
    // Label 2 stays empty unless a follow-up is possible. An offered follow-up (label 65) takes
    // precedence over the alternative one (label 13).
    if (UISCR_CanFollowUp() != 0) {
        if (UISCR_IsFollowUpOffered() != 0) {
            SetLabel(&r->base.label2, 65);
        } else if (UISCR_GetAltFollowUp() != 0) {
            SetLabel(&r->base.label2, 13);
        }
    }
}

void SetupNode302(Pw_Window* popup, GUI_PopupRecord* r) {
    char format[GUI_POPUP_FORMAT_BYTES];
    char text[GUI_POPUP_FORMAT_BYTES];
    char details[32];
    Text(556, format, sizeof format);
    GUI_UnitDetailsText(details, sizeof details);
    GUI_FormatTexts(text, sizeof text, format, details, nullptr, nullptr);
    // Set before the text, because the wrapping width depends on the kind.
    r->kind = 4;
    GUI_PopupSetText(popup, text);
}

void SetupAppended(Pw_Window* popup, GUI_PopupRecord* r, uint32_t text_id, const char* extra, uint32_t kind) {
    r->kind = kind;
    GUI_PopupSetTextByIdAppended(popup, text_id, extra, nullptr, kind);
}

// ---- node keys

Pw_Window* HookTarget(Pw_Window* popup, GUI_PopupRecord* r) {
    // The hook may name another window to close, or return null to keep the pop-up open, so
    // callers must test the result.
    return r->close_hook != nullptr ? r->close_hook(popup) : popup;
}

// The standard action of keys 13 and 14 by their labels.
void ByLabel(Pw_Window* popup, GUI_PopupRecord* r, uint32_t key) {
    // A key with an empty label gets indication 6 and the pop-up stays. Otherwise key 13 closes
    // what the close hook names, while key 14 closes the pop-up without asking the hook.
    const GUI_WidgetLabel& label = key == 13 ? r->base.label1 : r->base.label2;
    if (!HasText(label)) {
        Ind6();
        return;
    }
    Ind5();
    Pw_Window* target = key == 13 ? HookTarget(popup, r) : popup;
    if (target != nullptr) GUI_CloseWindow(target);
}

// For keys that do their own closing. It reads the record, which is freed with the window, so it
// has to run before the pop-up is closed.
void IndicationByLabel(GUI_PopupRecord* r, uint32_t key) {
    if (HasText(key == 13 ? r->base.label1 : r->base.label2)) {
        Ind5();
    } else {
        Ind6();
    }
}

// Returns 1 when the node has dealt with the key; 0 leaves it to the generic handling.
int Key13(Pw_Window* popup, GUI_PopupRecord* r) {
    switch (NodeOf(r)) {
    case 78:
        GUI_PositionDisplayOff();
        // Posted rather than handled on the spot; it comes back through the queue as an indication
        // signal.
        OS_PostEvent(OS_TASK_UIMMI_ENGINE, kSigIndicationB, 0);
        ReturnToIdle();
        return 1;
    case 119: case 149: case 152:
        IndicationByLabel(r, 13);
        GUI_DismissPopup(popup);
        return 1;
    case 148:
        // Only the answer goes out here. The pop-up stays until something else closes it, such as
        // signal 0x1C42.
        SendAnswer148(r, kAnswer148No);
        return 1;
    case 198: case 204: case 205: case 206:
        Send1C49(14);
        ReturnToIdle();
        IndicationByLabel(r, 13);
        return 1;
    case 207:
        ReturnToIdle();
        IndicationByLabel(r, 13);
        return 1;
    case 223:
        Send1C49(18);
        ByLabel(popup, r, 13);
        return 1;
    case 224:
        // From here on a late code 14 report is still stored, but no longer redraws this pop-up.
        g.shown = 0;
        ByLabel(popup, r, 13);
        return 1;
    case 288: {
        // When window 290 exists it is closed instead of the pop-up; otherwise the pop-up closes
        // itself.
        Pw_Window* w = GUI_FindWidgetById(290);
        IndicationByLabel(r, 13);
        GUI_CloseWindow(w != nullptr ? w : popup);
        return 1;
    }
    case 349:
        IndicationByLabel(r, 13);
        GUI_CloseWindow(popup);
        return 1;
    case 398: return GUI_PromptKey(popup, 13);
    default: break;
    }
    return 0;
}

int Key14(Pw_Window* popup, GUI_PopupRecord* r) {
    switch (NodeOf(r)) {
    case 74:
        // Asks for the opposite of the present mode: 0 when the radio is not conventional, 1 when
        // it is. The set-up of node 74 picks text 31 or 30 by the same test.
        if (UIMMI_IsKnobModeSwitchFlagSet()) UIMMI_RequestPers1C64(UIMMI_IsNotConventional() ? 0 : 1, 0);
        ByLabel(popup, r, 14);
        return 1;
    case 148:
        SendAnswer148(r, kAnswer148Yes);
        return 1;
    case 190: case 192: case 193: {
        // Node 190 sends 1, node 192 sends 7 and node 193 sends 2; node 196 below uses the same
        // request with 0.
        const uint32_t value = NodeOf(r) == 190 ? 1 : NodeOf(r) == 192 ? 7 : 2;
        UIMMI_RequestPers1CBE(value);
        ByLabel(popup, r, 14);
        return 1;
    }
    case 196:
        UIMMI_RequestPers1CBE(0);
        // This only posts a request for the notice, so closing the pop-up on the next line does
        // not affect it.
        GUI_PopupText(374);
        GUI_CloseWindow(popup);
        return 1;
    case 201: case 203:
        ReturnToIdle();
        UIMMI_NotifyNode201Closed();
        ByLabel(popup, r, 14);
        return 1;
    case 204:
        Send1C49(1);
        ByLabel(popup, r, 14);
        return 1;
    case 207:
        // With an active view, notice 383 follows and the label decides about closing. Without
        // one, the key gives just its indication and the pop-up stays.
        if (UIMMI_IsViewActive()) {
            GUI_PopupText(383);
            ByLabel(popup, r, 14);
        } else {
            IndicationByLabel(r, 14);
        }
        return 1;
    case 217: case 222:
        // Key 14 leaves nodes 217 and 222 open: it sends value 0 and refreshes the rows, whereas
        // node 224 sends 5 and leaves for the idle screen.
        GUI_SendRequest1CDA(0);
        FillSelectionRows(popup, r);
        GUI_WidgetRedraw(popup);
        return 1;
    case 224:
        GUI_SendRequest1CDA(5);
        ReturnToIdle();
        return 1;
    case 302:
        GUI_UnitDetailsAction(302);
        OS_PostEvent(OS_TASK_UIMMI_ENGINE, 0x8055, 0);
        return 1;
    case 349:
        UISCR_PostListRequest(kListRequestMore, r->base.number, 0, 0);
        return 1;
    case 378: case 379:
        GUI_SendAnnouncementChoice(NodeOf(r) == 378 ? 0 : 1);
        return 1;
    case 380:
        // The pop-up and its record must not be used after this line; the next call needs only the
        // node number.
        GUI_CloseWindow(popup);
        GUI_OpenAnnouncementNode(378);
        return 1;
    case 396:
        UIMMI_SendConfirmation();
        ByLabel(popup, r, 14);
        return 1;
    case 398: return GUI_PromptKey(popup, 14);
    default: break;
    }
    return 0;
}

// Moves the rows of list pop-ups 256 and 304 by one; false at the ends.
bool StepList(Pw_Window* popup, uint32_t node, int32_t step) {
    // Both lists are fetched afresh for each step and only the step is passed on, so no row table
    // is kept between keys.
    if (node == 304) {
        GUI_RowTextFn* const* rows = nullptr;
        const uint32_t count = GUI_UnitDetailsRows(&rows);
        return GUI_FillListRows(popup, step, 1, rows, count, 0) != 0;
    }
    uint32_t count = 0;
    UIMMI_RowPainter* const* rows = UIMMI_BuildTextPopupRows(popup, &count);
    return GUI_FillListRows(popup, step, 1, rows, count, 0) != 0;
}

// ---- signals

// Closes every other child of the pop-up's parent.
void CloseSiblings(Pw_Window* popup) {
    if (popup->parent == nullptr) return;
    Pw_Window* w = popup->parent->first_child;
    while (w != nullptr) {
        // Read before the close, because closing w may free it and its link.
        Pw_Window* next = w->next;
        if (w != popup) GUI_CloseWindow(w);
        w = next;
    }
}

int Signal1CE6(Pw_Window* popup, GUI_PopupRecord* r, const uint8_t* m) {
    // The value ends at byte 19, so 20 bytes are needed. When the caller has padded the signal, m
    // is the copy, whose copied header still gives the real length.
    if (reinterpret_cast<const OS_Message*>(m)->length < 20) return 1;  // a short signal is dropped
    const uint32_t code = be::Get32(m + 12);
    const uint16_t value = be::Get16(m + 18);
    switch (code) {
    // Consumed without any effect, so the generic handling does not see these codes.
    case 0: case 3: case 9: return 1;
    case 13:
        // The value is stored in the record and also remembered. As the two then match,
        // FillSelectionRows keeps the pending state: a report of 12 shows 12 with text 399 until
        // the record holds another value.
        UIMMI_SetC82Value(Current(), value);
        g.remembered = value;
        g.pending = 1;
        if (NodeOf(r) == 217 || NodeOf(r) == 222) FillSelectionRows(popup, r);
        GUI_WidgetRedraw(popup);
        return 1;
    case 14:
        // Not consumed for other nodes, which leaves the signal to the generic handling.
        if (NodeOf(r) != 224) return 0;
        if (value != kNoSelection) {
            uint8_t* ext = UIMMI_GetCurExtension();
            if (ext != nullptr) be::Put16(ext + kExtSelection, value);
            // The value is stored in any case; only the redraw depends on the pop-up still being
            // shown.
            if (g.shown != 0) GUI_WidgetRedraw(popup);
        } else {
            ReturnToIdle();
        }
        return 1;
    default: return 0;
    }
}

}  // namespace

extern "C" {

// Returns 1 once a node has its set-up, even if that set-up found nothing to show. A 0 makes the
// pop-up layer turn the pop-up into node 127, so a new node needs a table row or a case here.
int GUI_InitPopupByNode(Pw_Window* popup, GUI_PopupRecord* r) {
    if (r == nullptr) return 0;
    const uint32_t node = NodeOf(r);
    for (const PlainNode& p : kPlainNodes) {
        if (p.node != node) continue;
        r->time_mode = p.time_mode;
        r->input_locked = p.locked;
        SetTextKind(popup, r, p.text, p.kind);
        if (node == 146) r->text_id = 54;
        return 1;
    }
    // Starts empty, so a helper that writes nothing leads to an empty text rather than stack
    // contents.
    char extra[GUI_POPUP_FORMAT_BYTES] = {};
    switch (node) {
    case 45: GUI_SetupValueAdjuster(popup); return 1;
    case 46: case 47: case 48: case 49: case 50: case 51:
    case 53: case 54: case 55: case 56: case 58: case 59: case 60: case 61: case 76:
        GUI_SetupInfoPopup(popup);
        return 1;
    case 100: case 101: GUI_SetupModeQuestion(popup); return 1;
    case 52: SetupNode52(popup, r); return 1;
    case 74:
        // Without the flag the node is still accepted, but gets no text, and key 14 then sends no
        // mode request either.
        if (UIMMI_IsKnobModeSwitchFlagSet()) {
            SetTextKind(popup, r, UIMMI_IsNotConventional() ? 31 : 30, 4);
            r->time_mode = 1;
        }
        return 1;
    case 75: SetupNode75(r); return 1;
    case 77: case 78:
        r->time_mode = 2;
        r->kind = 12;
        r->base.status_line_flag = 1;
        // Paired with GUI_PositionDisplayOff, which runs for node 78 on key 13 and again on
        // destruction.
        GUI_PositionDisplayOn(1);
        if (node == 78 && UIMMI_RecordHasFlagBits(Current(), 0x80)) SetLabel(&r->base.label2, 67);
        return 1;
    case 81: GUI_SetupLevelBar(popup); return 1;
    case 84: case 298: case 324:
        r->time_mode = 1;
        // Query 4 for node 84, 5 for node 298 and 10 for node 324. No text is set here: it comes
        // with the answer, signal 0x1C7D.
        UIMMI_SendIdentityQuery(node == 84 ? 4 : node == 298 ? 5 : 10);
        return 1;
    case 85: case 86:
        r->time_mode = 1;
        r->kind = 14;
        r->text_style = 1;
        GUI_GetMenuNodeTitle(node, r->title, sizeof r->title);
        if (node == 85) {
            UIMMI_FormatIpAddressA(extra);
        } else {
            UIMMI_FormatIpAddressB(extra);
        }
        GUI_PopupClearRows(popup);
        // Written straight into the row rather than through the wrapping, so the address stays on
        // one line.
        SetRow(r, 0, extra);
        return 1;
    case 87: GUI_SetupTextDisplay(popup); return 1;
    case 119: SetupFromRequest(popup, r); r->time_mode = 3; return 1;
    case 129: SetupNode129(popup, r); return 1;
    case 143: GUI_ShowServiceActivity(popup); return 1;
    case 145: SetupNode145(popup, r); return 1;
    case 147: SetupNode147(popup, r); return 1;
    case 148: SetupNode148(popup, r); return 1;
    case 149: SetupFromRequest(popup, r); return 1;
    // The request is applied first and may carry its own time and kind; the two assignments after
    // it must win.
    case 152: SetupFromRequest(popup, r); r->time_mode = 3; r->kind = 4; return 1;
    case 155: SetupNode155(popup, r); return 1;
    case 201: SetupNode201(popup, r); return 1;
    case 205: SetupAppended(popup, r, 333, UIMMI_GetCallPartyText(), 2); return 1;
    case 207:
        UIMMI_SetIndication(1, 80, 0);
        UIMMI_GetM1Text(Current(), extra, sizeof extra);
        SetupAppended(popup, r, 341, extra, 0);
        r->time_mode = 1;
        return 1;
    case 209: SetupNode209(r); return 1;
    case 210:
        // The word is printed as signed: 0xFFFFFFFF appears as -1.
        std::snprintf(extra, sizeof extra, "%ld", static_cast<long>(static_cast<int32_t>(UIMMI_GetChanWordC(Current()))));
        SetupAppended(popup, r, 335, extra, 14);
        r->time_mode = 1;
        return 1;
    case 214: SetupNode214(r); return 1;
    case 217: case 222:
        r->kind = 14;
        FillSelectionRows(popup, r);
        return 1;
    // The result is left unused on purpose of the contract with the layer: returning 0 would turn
    // the pop-up into node 127 while the display is already going back to the idle screen.
    case 218: case 224: SetupNode218(r); return 1;
    case 229: SetupFromRequest(popup, r); r->time_mode = 0; r->kind = 4; return 1;
    case 248: case 249: SetupTitleAsText(popup, r, node == 248 ? 15 : 17); return 1;
    case 252:
        r->kind = 12;
        r->time_mode = 1;
        UIMMI_RequestPers1CE5(16);
        return 1;
    case 256: {
        r->kind = 14;
        r->time_mode = 1;
        r->rows_preset = 1;
        UIMMI_PostTextRequest(22);
        uint32_t count = 0;
        UIMMI_RowPainter* const* rows = UIMMI_BuildTextPopupRows(popup, &count);
        // Step 0 only fills the rows; moving through them is left to StepList on keys 15 and 16.
        GUI_FillListRows(popup, 0, 0, rows, count, 1);
        return 1;
    }
    case 270:
        r->input_locked = 1;
        r->kind = 12;
        // A single space gives the locked pop-up a text with nothing visible in it.
        GUI_PopupSetText(popup, " ");
        return 1;
    case 302: SetupNode302(popup, r); return 1;
    case 304:
        GUI_SetPopupTimed(popup, 14, 10000);
        r->kind = 14;
        r->time_mode = 1;
        r->time_value = 10000;
        GUI_SetupUnitDetailsRows(popup);
        return 1;
    case 377: case 378: case 379: case 380: GUI_SetupAnnouncement(popup); return 1;
    case 398: GUI_SetupPrompt(popup); return 1;
    default: break;
    }
    return 0;
}

// Runs before the generic key handling of a pop-up without a callback; a non-zero result stops
// that handling.
int GUI_PopupNodeKey(Pw_Window* popup, GUI_PopupRecord* r, uint32_t key) {
    if (r == nullptr) return 0;
    const uint32_t node = NodeOf(r);
    switch (key) {
    case 13: return Key13(popup, r);
    case 14: return Key14(popup, r);
    case 15: case 16:
        if (node == 217 || node == 222) {
            StepSelection(key);
            return 1;
        }
        if (node == 256 || node == 304) {
            // Key 15 moves back by one row, key 16 forward. At either end the key is refused with
            // indication 6 but still counts as handled.
            if (StepList(popup, node, key == 15 ? -1 : 1)) {
                GUI_WidgetRedraw(popup);
            } else {
                Ind6();
            }
            return 1;
        }
        return 0;
    case 28: case 29:
        if (node == 81) return GUI_LevelBarKey(popup, key);
        return 0;
    default: return 0;
    }
}

// Sees each signal before the generic handling. A non-zero result consumes it; some cases act and
// still return 0, so that the rest of the handling follows.
int GUI_PopupNodeSignal(Pw_Window* popup, GUI_PopupRecord* r, const OS_Message* message) {
    if (r == nullptr || message == nullptr) return 0;
    const auto* m = reinterpret_cast<const uint8_t*>(message);
    const uint32_t node = NodeOf(r);
    // Every body field read below lies within 20 bytes; a shorter signal is
    // taken as carrying zeros there.
    uint8_t padded[20] = {};
    // Only m is switched to the padded copy. Helpers that are given message still see the short
    // original and must check its length themselves.
    if (message->length < sizeof padded) {
        std::memcpy(padded, m, message->length);
        m = padded;
    }
    switch (message->number) {
    case kSigRepeat: {
        const uint32_t key = GUI_GetLastKeyCode();
        if ((key == 15 || key == 16) && (node == 217 || node == 222)) {
            StepSelection(key);
            return 1;
        }
        if ((key == 28 || key == 29) && node == 81) return GUI_LevelBarKey(popup, key);
        return 0;
    }
    // Nodes in the list swallow the signal, so it has no further effect on them; a pop-up with a
    // callback passes it on.
    case kSigInactivity: return r->callback == nullptr && In(node, kInactivityNodes) ? 1 : 0;
    case kSigClose83:
        if (node != 83) return 0;
        GUI_CloseWindow(popup);
        return 1;
    case kSigEntry139:
        UISCR_OpenEntryScreen139(popup);
        return 1;
    case kSigKnobValue:
        // The request goes out independently of the return value below, so the generic handling
        // may still act on the same signal.
        if (In(node, kKnobValueNodes) || r->table_skips[1] != 0) Send1C49(18);
        if (node == 149 && In(r->text_id, kKeepTexts)) {
            r->keep = 1;
            return 1;
        }
        return node == 75 || node == 377 ? 1 : 0;
    case kSigPositionNew: return node == 78 ? GUI_PositionShowNew(popup, message) : 0;
    case kSigIndicationA: case kSigIndicationB:
        UIMMI_IndicationSignal(message->number, m[12]);
        return 1;
    case kSigClose153: case kSigCallEnd:
        if (node != 153) return 0;
        GUI_CloseWindow(popup);
        return 1;
    case kSigKeep576:
        if (node != 149 || r->text_id != 576) return 0;
        r->keep = 1;
        // Only the siblings go; the pop-up itself stays, with its keep flag set.
        CloseSiblings(popup);
        return 1;
    case kSigClose545:
        if (node != 149 || (r->text_id != 545 && r->text_id != 546 && r->text_id != 71)) return 0;
        GUI_CloseWindow(popup);
        return 1;
    case kSigCallEvent:
        // Swallows just this one event, 7 with 26, and just for node 204.
        return node == 204 && be::Get32(m + 12) == 7 && be::Get32(m + 16) == 26 ? 1 : 0;
    case kSigCallRecord:
        if (In(node, kCallRecordNodes)) {
            ReturnToIdle();
            // The same signal is delivered again after the return to the idle screen has been
            // asked for. The four nodes tested below swallow it instead.
            GUI_DeliverSignal(message);
            return 1;
        }
        return node == 241 || (node >= 245 && node <= 247) ? 1 : 0;
    case kSigAnswer: {
        // Node 198 goes on to node 203 on yes and to 204 on no. Node 223 leaves for the idle
        // screen on yes, and on no gives indication 6 and opens node 206.
        const bool yes = m[12] != 0;
        if (node == 198) {
            GUI_OpenScreenDefault(popup, yes ? 203 : 204, 0);
            return 1;
        }
        if (node == 223) {
            if (yes) {
                ReturnToIdle();
            } else {
                Ind6();
                GUI_OpenScreenDefault(popup, 206, 0);
            }
            return 1;
        }
        return 0;
    }
    case kSigAnswerState:
        if (node != 148) return 0;
        r->node_state[8] = m[12];
        return 1;
    case kSigClose:
        GUI_CloseWindow(popup);
        return 1;
    case kSigServiceRefresh: return node == 143 ? GUI_ServiceNoticeSignal(popup, message) : 0;
    case kSigCallEnded:
        // A signal too short to hold this word has been padded with zeros and therefore passes
        // this test as well.
        if (be::Get32(m + 16) != 0) return 0;
        ReturnToIdle();
        OS_PostEvent(OS_TASK_UIMMI_ENGINE, kSigIndicationB, 0);
        return 1;
    case kSigPosition:
        if (node == 77) {
            GUI_CloseWindow(popup);
            // The pop-up has just been closed and cannot be the parent any more, so node 78 opens
            // over the top screen.
            GUI_OpenScreenDefault(GUI_GetTopScreen(), 78, 0);
            return 1;
        }
        return node == 78 ? GUI_PositionShowNew(popup, message) : 0;
    case kSigIdentity:
        // An answer from another record is left alone, so it cannot overwrite the text of this
        // query.
        if ((node == 298 || node == 324 || node == 84) && UIMMI_IsFromCurrentRecord(message)) {
            char text[GUI_POPUP_FORMAT_BYTES] = {};
            GUI_IdentityAnswerText(message, text, sizeof text);
            GUI_PopupSetText(popup, text);
            GUI_WidgetRedraw(popup);
            return 1;
        }
        return 0;
    case kSigState:
        if (node == 224 && be::Get32(m + 12) == 3) ReturnToIdle();
        return 0;
    case kSigIdle:
        if (In(node, kIdleNodes) || r->table_skips[0] != 0) ReturnToIdle();
        // Returns 0 even after asking for the idle screen, so the generic handling of the signal
        // still takes place.
        return 0;
    case kSigSelection: return Signal1CE6(popup, r, m);
    case kSigSelectionRefresh:
        if (node != 217 && node != 222) return 0;
        FillSelectionRows(popup, r);
        GUI_WidgetRedraw(popup);
        return 1;
    case kSigInfoRecord:
        if (node == 143) return GUI_ServiceNoticeSignal(popup, message) != 0 ? 1 : 0;
        GUI_OnInfoRecordSignal(popup, message);
        GUI_WidgetRedraw(popup);
        return 1;
    case kSigListTexts:
        GUI_TakeListTexts(popup, message);
        GUI_WidgetRedraw(popup);
        return 1;
    case kSigIdentityReport:
        if (node != 87) return 0;
        GUI_TextDisplayResult(m[12]);
        return 1;
    case kSigTextPopup:
        UIMMI_FillTextPopup(popup, m);
        GUI_WidgetRedraw(popup);
        return 1;
    case GUI_MSG_PROMPT:
        GUI_OnPromptSignal(popup, m);
        return 0;
    case GUI_MSG_PROMPT_WITHDRAW:
        GUI_OnPromptWithdraw(popup, m);
        return 1;
    default: return 0;
    }
}

// Runs after the pop-up has been painted, so a change made here, such as the progress bar flag, is
// for later painting steps to pick up.
void GUI_PopupNodePaint(Pw_Window* popup, GUI_PopupRecord* r) {
    if (r == nullptr) return;
    switch (NodeOf(r)) {
    case 75: UIMMI_RestartBacklightTimer(1); break;
    case 81: GUI_RefreshLevelBar(popup); break;
    case 229: case 230:
        if (UIMMI_IsModeConditionActive() && r->text_box != nullptr) {
            auto* box = reinterpret_cast<GUI_PopupTextBoxRecord*>(GUI_GetWindowRecord(r->text_box));
            if (box != nullptr) box->progress_bar = 1;
        }
        break;
    case 256: case 304:
        // Only the upper scroll mark is derived here: it shows as soon as the list has moved off
        // its first position.
        r->more_above = r->list_position > 0 ? 1 : 0;
        break;
    default: break;
    }
}

// Releases what the set-up started. It runs for pop-ups without a callback, while the record can
// still be read.
void GUI_PopupNodeDestroyed(Pw_Window* popup, GUI_PopupRecord* r) {
    if (r == nullptr) return;
    switch (NodeOf(r)) {
    case 248: UIMMI_RequestPers1CE7(15, 1); break;
    case 249: UIMMI_RequestPers1CE7(17, 1); break;
    case 78:
        GUI_PositionDisplayOff();
        UIMMI_SetIndication(0, 30, 0);
        break;
    case 148:
        // Covers closing without key 13 or 14: the waiting side still gets an answer, and exactly
        // one, thanks to the mark.
        if (r->node_state[kAnswered148] == 0) SendAnswer148(r, kAnswer148None);
        break;
    case 75:
        // The start completion: the engine waits in state 4 for 0x8027.
        if (UIMMI_GetEngineState() == 4) OS_PostEvent(OS_TASK_UIMMI_ENGINE, UIMMI_MSG_START_DONE, 0);
        break;
    case 377: GUI_AnnouncementDestroyed(popup); break;
    case 398: GUI_PromptDestroyed(popup); break;
    case 201: UIMMI_NotifyNode201Closed(); break;
    default: break;
    }
}

constexpr uint32_t kTitleColourRole = 1;

// Painter for node 250. Kind 14 gets a title in the status line when there is room; other kinds
// are passed to the standard painter.
void GUI_PaintTitledRowsBox(Pw_GC* gc) {
    Pw_Window* box = gc->window;
    auto* t = static_cast<GUI_PopupTextBoxRecord*>(box->user_data);
    if (t == nullptr) return;
    if (t->kind != 14) {
        GUI_PaintPopupTextBox(gc);
        return;
    }
    const Pw_Colour* background = t->base.background != nullptr ? t->base.background : &Pw_Palette[Pw_WHITE];
    // The clear uses the GC's colour, so the background is set before it and the text colour only
    // afterwards.
    gc->colour = background;
    GUI_ClearWindow(gc);
    gc->colour = t->base.text_colour != nullptr ? t->base.text_colour : &Pw_Palette[Pw_BLACK];
    if (t->frame_flag != 0) Pw_GCDrawRect(gc, 0, 0, box->width, box->height);
    const uint32_t style = t->text_style;
    // The title (or, without one, the first row) goes to the status line when
    // the other rows fit below it; else the header windows give way and the
    // rows start at the top, so no row is drawn under the status line.
    const bool titled = t->title[0] != '\0';
    // Limits the count to the size of the rows array, whatever row_count says.
    const uint32_t count = std::min<uint32_t>(t->row_count, GUI_POPUP_ROWS);
    // Index of the first row drawn in the box. Without a title, row 0 serves as one and drawing
    // starts at 1; with no rows it stays 0, so that the unsigned count - first cannot wrap.
    uint32_t first = titled || count == 0 ? 0 : 1;
    const int16_t line_height = GUI_GetStatusLineHeight();
    const bool focused = t->owner != nullptr && GUI_HasFocus(t->owner) != 0;
    int16_t start = 0;
    // Only the rows left for the box have to fit below the line: with four rows and no title,
    // three are tested.
    if (line_height > 0 && count - first <= GUI_CountFittingRows(box, style, static_cast<uint16_t>(line_height), 0)) {
        // drawn in the title colour the other screens' titles use
        GUI_SetStatusLineText(UIMMI_GetThemeStatusLineMetric(box), 1, 0, titled ? t->title : t->rows[0],
                              UIMMI_GetRoleColour(kTitleColourRole));
        // The header windows are shared with other screens, so they are shown or hidden only while
        // the owner has the focus.
        if (focused) GUI_ShowStatusLine();
        start = line_height;
        // The status line covers the frame's top edge: the edge goes below it.
        if (t->frame_flag != 0) Pw_GCFillRect(gc, 0, start, box->width, 1);
    } else {
        if (focused) (void)GUI_HideHeaderWindows();
        // Row 0 is no longer needed as a title, so it is drawn in the box with the others.
        first = 0;
    }
    if (count <= first) return;
    GUI_SetGcFontForStyle(gc, style);
    int16_t y[GUI_POPUP_ROWS] = {};
    // A result of 0 means no positions were worked out; the rows are then stacked by line height.
    // With start 12, ascent 9 and height 11, the baselines are 21, 32 and 43.
    if (GUI_LayoutRowPositions(gc, count - first, 0, start, 0, y) == 0) {
        const int16_t h = UIMMI_GetStyleLineHeight(box, style);
        for (uint32_t i = 0; i < count - first; ++i) {
            y[i] = static_cast<int16_t>(start + UIMMI_GetStyleAscent(box, style) + h * static_cast<int16_t>(i));
        }
    }
    const int16_t x = UIMMI_GetThemeTextIndent(box);
    for (uint32_t i = first; i < count; ++i) {
        // A working copy, because GUI_DrawPopupSplitRow changes the row in place and a later
        // repaint needs the original. It holds at most 25 characters.
        char row[26];
        UTIL_StrCopyBounded(row, t->rows[i], sizeof row);
        // The positions are counted from the first drawn row, not from row 0.
        const int16_t baseline = y[i - first];
        if (GUI_DrawPopupSplitRow(gc, box, style, x, baseline, row)) continue;
        GUI_DrawText(gc, x, baseline, row);
    }
}

// Null selects the standard text box painter.
Pw_PaintFn* GUI_PopupNodeTextBoxPainter(uint32_t node) {
    if (node == 78) return GUI_PaintPosition;
    if (node == 250) return GUI_PaintTitledRowsBox;
    if (node == 377) return GUI_PaintAnnouncementBox;
    return nullptr;
}

void GUI_SendRequest1CDA(uint32_t value) {
    // The dial string belongs to the trunked dial plan, which only a trunked
    // radio parses; a conventional radio sends the request.
    if (UIMMI_IsNotConventional()) {
        // Returns before the request is built, so value plays no part on this path.
        UIMMI_SendDialString(reinterpret_cast<const uint8_t*>("#50"), 0);
        return;
    }
    const uint8_t own = OS_GetLocalNodeId();
    const uint8_t sub = OS_GetLocalSubAddress();
    // The radio's own address is used for both halves of the node address, so the request stays
    // within this radio.
    uint8_t* p = PERS_NewHeapRequest(GUI_REQUEST_1CDA_BYTES, GUI_MSG_REQUEST_1CDA, PERS_NodeAddress{own, sub, own, sub});
    be::Put32(p + 12, value);
    auto* m = reinterpret_cast<OS_Message*>(p);
    OS_ForwardMessage(OS_TASK_PERS, m->number, m);
}

void GUI_InstallPopupNodes(void) {
    // Static because only the address is handed over and the table must outlive this call. The
    // entries follow the field order of GUI_PopupNodeHooks, where destroyed comes before painted.
    static const GUI_PopupNodeHooks hooks = {GUI_InitPopupByNode,    GUI_PopupNodeKey,   GUI_PopupNodeSignal,
                                             GUI_PopupNodeDestroyed, GUI_PopupNodePaint, GUI_PopupNodeTextBoxPainter};
    GUI_SetPopupNodeHooks(&hooks);
    // The special pop-ups that build themselves (with a result callback).
    static const UIMMI_NodeOpenerEntry kOpeners[] = {
        {45, GUI_OpenValueAdjuster}, {46, GUI_OpenInfoPopup}, {47, GUI_OpenInfoPopup},
        {48, GUI_OpenInfoPopup},      {49, GUI_OpenInfoPopup},  {50, GUI_OpenInfoPopup},
        {51, GUI_OpenInfoPopup},      {53, GUI_OpenInfoPopup},  {54, GUI_OpenInfoPopup},
        {55, GUI_OpenInfoPopup},      {56, GUI_OpenInfoPopup},  {58, GUI_OpenInfoPopup},
        {59, GUI_OpenInfoPopup},      {60, GUI_OpenInfoPopup},  {61, GUI_OpenInfoPopup},
        {76, GUI_OpenInfoPopup},
        {100, GUI_OpenModeQuestion},
        {101, GUI_OpenModeQuestion},
    };
    // The nodes listed here also have cases in GUI_InitPopupByNode, so a node added to one place
    // should be checked against the other.
    UIMMI_SetNodeOpeners(kOpeners, sizeof kOpeners / sizeof kOpeners[0]);
}

void GUI_PopupNodesResetForTest(void) {
    // The timer must go before the state is reset, since the reset overwrites the only pointer to
    // it.
    if (g.timer != nullptr) OS_TimerDelete(&g.timer);
    g = Selection{};
}

}  // extern "C"
