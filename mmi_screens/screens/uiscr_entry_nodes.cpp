// Number, code and dial entry screens on the entry screen widget (see the
// header).
#include "mmi_screens/screens/uiscr_entry_nodes.h"

#include <cstring>

#include "gui/gui_open.h"
#include "gui/gui_popup.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_softkeys.h"
#include "gui/gui_statusline.h"
#include "gui/gui_texteditor.h"
#include "gui/gui_widgets.h"
#include "mmi/standin_entry_view.h"
#include "mmi/uimmi_bluetooth.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_detail.h"
#include "mmi/uimmi_dial.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_keys.h"
#include "mmi/uimmi_msg_fields.h"
#include "mmi/uimmi_override.h"
#include "mmi/uimmi_requests.h"
#include "mmi/uimmi_theme.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "mmi_screens/screens/uiscr_entry_screen.h"
#include "mmi_screens/screens/uiscr_node_lists.h"
#include "mmi_screens/uitext_lookup.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_text.h"

namespace {

// Builds the entry screens for numbers, codes and dialling on one shared entry widget, each as an
// opener plus a callback. The opener creates the widget, fills its record with lengths, modes and
// labels, and starts it; keys, soft keys, grants and destruction then reach the callback as
// reasons. A callback answers with a small code, 2 for input not taken, and writes to its out byte
// when the screen is to be left. Dial modes first wait for an entry-mode grant, after which the
// open widget is turned in place into node 131, 132 or 133. Signal handlers installed on some
// widgets see the messages that belong to an entry.
constexpr uint32_t kErrDialMode = 193;
constexpr uint32_t kNoticeNoScreen = 179;
constexpr uint32_t kNoticeViewActive = 383;
constexpr uint32_t kNoticeNumber = 381;
constexpr uint32_t kNoticeNoEntryMode = 949;
constexpr uint32_t kNoticeNoKeySlot = 947;
constexpr uint32_t kNoticeCodeRefused = 124;
constexpr uint32_t kDataText = 950, kDataTextSecond = 951, kDataTextModeC = 952;

constexpr uint32_t kLabelColourRole = 11;
constexpr uint32_t kLabelDelete = 4;
constexpr uint16_t kReasonBit32 = 32;
constexpr uint32_t kEntryTextType = 11;
constexpr uint32_t kEventClose6 = 0x8025;
constexpr uint32_t kDialTyped = 34;
// 16777214 in decimal, eight digits, which matches the length limit of the number entry.
constexpr uint32_t kNumberMax = 0xFFFFFE;
// Set in the opening value when the screen may accept the stored text as a special input; it lands
// in the record's display_key.
constexpr uint32_t kDisplayKeyBit = 0x80000000u;

struct NumberScreen {
    // One row per number screen: the action posted with the finished number and the label of soft
    // key 1 while nothing is typed.
    uint32_t node;
    uint32_t action;  // 0: text 0x1C3C (screen 182)
    uint32_t empty_label;
};
constexpr NumberScreen kNumberScreens[] = {
    {133, 16, 29}, {160, 2, 2}, {165, 3, 1}, {167, 4, 1}, {169, 5, 1},
    {171, 9, 1},   {173, 10, 1}, {175, 8, 1}, {179, 7, 1}, {182, 0, 1},
};

struct State {
    UISCR_DialKeyHook* dial_hook = nullptr;
    // Pairs UIMMI_BeginDialEntry with UIMMI_EndDialEntry: set only after a successful begin,
    // cleared once the end was called.
    uint8_t dial_started = 0;
    // Set when the fifteen-digit entry was confirmed, so that its destruction is not reported as a
    // cancel.
    uint8_t id_confirmed = 0;
};
State g;

void Ind5() { UIMMI_IndicationOn5(); }
void Ind6() { UIMMI_IndicationOn6(); }

UISCR_EntryScreen* Rec(Pw_Window* w) { return UISCR_GetEntryRecord(w); }

// The old text is wiped first, so label id 0 leaves an empty label that still has its colour set.
void LoadLabel(GUI_WidgetLabel* out, uint32_t label_id) {
    out->colour = UIMMI_GetRoleColour(kLabelColourRole);
    std::memset(out->text, 0, sizeof out->text);
    if (label_id == 0) return;
    UIMMI_Label label{};
    UIMMI_GetLabelText(label_id, &label);
    UTIL_StrCopyBounded(out->text, label.text, 9);
}

void ClearLabel(GUI_WidgetLabel* l) { std::memset(l->text, 0, sizeof l->text); }

void TitleFromShortLabel(UISCR_EntryScreen* r, uint32_t label) {
    UIMMI_GetShortLabel(label, r->head.title, sizeof r->head.title);
}

void TitleFromText(UISCR_EntryScreen* r, uint32_t text) {
    UIMMI_GetText(text, r->head.title, sizeof r->head.title);
}

uint32_t KeyOf(uint32_t value) { return value & GUI_KEY_CODE_MASK; }
bool IsKeypad(uint32_t key) { return key >= 1 && key <= 12; }
// The press type sits in the top four bits of a key word: 0x10000005 gives 1.
uint32_t PressType(uint32_t word) { return word >> 28; }

const NumberScreen* NumberScreenOf(uint32_t node) {
    for (const NumberScreen& s : kNumberScreens) {
        if (s.node == node) return &s;
    }
    return nullptr;
}

// A node that is not in the table gets label 1.
uint32_t EmptyLabelOf(uint32_t node) {
    const NumberScreen* s = NumberScreenOf(node);
    return s != nullptr ? s->empty_label : 1;
}

uint32_t ConfirmLabelOf(uint32_t node) { return node == 133 || node == 182 ? 13 : 23; }

// Reads the text as a decimal number; false when it has no digits or other
// characters, or passes 32 bits.
bool DecimalOf(const char* text, uint32_t* out) {
    // The limit is tested after each digit, so the 64-bit sum cannot overflow: "4294967295"
    // passes, "4294967296" fails. On failure *out is not written, so the caller's start value
    // remains.
    uint64_t v = 0;
    if (*text == '\0') return false;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        if (v > 0xFFFFFFFFull) return false;
    }
    *out = static_cast<uint32_t>(v);
    return true;
}

bool TextMatchesStored(const UISCR_EntryScreen* r) {
    return std::strcmp(r->text, UIMMI_GetEntryConfig()->stored_text) == 0;
}

void EntryNotice(uint32_t notice, uint32_t data_text) {
    char data[40];
    UIMMI_GetText(data_text, data, sizeof data);
    GUI_ShowPopupWithData(GUI_POPUP_NOTICE, 1, notice, data, nullptr, nullptr);
}

// ---- number entry

uint32_t NumberKey(Pw_Window* w, UISCR_EntryScreen* r, uint32_t key) {
    // Keys 11 and 12 are the star and the hash, which a number cannot contain.
    if (key == 11 || key == 12) return 2;
    if (UISCR_EntryAddChar(r, UISCR_KeypadChar(key)) == 0) return 2;
    UISCR_EntrySetConfirmLabel(r, ConfirmLabelOf(r->head.node_id));
    (void)w;
    return 1;
}

// ---- masked entry

bool MaskedFull(const UISCR_EntryScreen* r) { return r->length >= r->max_length; }

// Rebuilds the display copy (literals dropped, marks on) after a change.
void MaskedRebuild(UISCR_EntryScreen* r) { UISCR_FormatMaskedText(r, 0, 1); }

// ---- dialling

// Sends the entered number and keeps the entry open until its answer
// (0x1C3D, the entry screen's signal): a number taken returns to the main
// display there, a refused one shows its notice over the entry, which still
// holds the number.
void SendAwaitingAnswer(Pw_Window* w) {
    UISCR_SendMaskedText(w);
    GUI_WidgetRedraw(w);
}

uint32_t SendMaskedResult(Pw_Window* w, UISCR_EntryScreen* r, uint8_t* out) {
    SendAwaitingAnswer(w);
    *out = 0;
    // Leaves the out byte at 0, so the screen stays up for the answer; only the code depends on
    // the automatic-send option.
    return r->auto_send != 0 ? 3 : 1;
}

// Key handling shared by the direct entry and mode C. In entry mode 2 a digit is stored and sent
// at once; otherwise it is only stored, and the number goes out later with soft key 2. Keys are
// refused while the entry mode is still being waited for.
uint32_t CommonApplyKey(Pw_Window* w, UISCR_EntryScreen* r, uint32_t word, bool hold_labels) {
    if (GUI_IsWaitingForKey(w) != 0) return 2;
    const uint32_t key = KeyOf(word);
    if (!IsKeypad(key)) return 2;
    const char c = UISCR_EntryKeyChar(word, PressType(word), r->entry_mode);
    if (UISCR_EntryAddChar(r, c) == 0) return 2;
    if (r->entry_mode == 2) {
        // Reached only when the character fitted into the text, so a digit that was refused is not
        // sent either.
        UISCR_EntrySendDigit(r, c);
        if (!hold_labels) LoadLabel(&r->head.label1, 6);
        // Stopped so that the screen does not time out while the key is held; the callbacks
        // restart the timer when the key is released.
        GUI_StopScreenTimer();
        if (r->head.status_line_flag != 0 && GUI_GetActiveWidget() == w) GUI_ShowStatusBar();
        return 3;
    }
    // The prefix is not typed by the user and does not count: with a prefix of 3 and a minimum of
    // 1, the label appears from length 4.
    if (r->length >= r->prefix_length + r->min_length) LoadLabel(&r->head.label2, 24);
    return 1;
}

// Labels are held on node 136 when the live-digit option cleared the first
// label at the grant.
uint8_t g_labels_held = 0;

// When nothing could be deleted the out byte asks to leave the screen. When the last character has
// just gone, soft key 1 gets its empty-entry label back.
uint32_t DeleteOrClose(Pw_Window* w, UISCR_EntryScreen* r, uint32_t empty_label, uint8_t* out) {
    if (UISCR_EntryDeleteLast(w, empty_label) == 0) {
        *out = 1;
    } else if (r->length == 0) {
        LoadLabel(&r->head.label1, empty_label);
    }
    return 1;
}

}  // namespace

extern "C" {

// ---- number entry

void UISCR_NumberEntrySetup(Pw_Window* window, uint32_t has_key, uint32_t key) {
    // Sets the limits, puts in the opening key if there is one, then picks both labels from the
    // resulting length. The node id must be in the record before this runs, because the labels are
    // looked up by it.
    UISCR_EntryScreen* r = Rec(window);
    if (r == nullptr) return;
    r->max_length = 8;
    r->min_length = 1;
    if (has_key != 0 && IsKeypad(KeyOf(key))) {
        // The indication sounds only for an opening key that was really stored.
        if (NumberKey(window, r, KeyOf(key)) == 1) Ind5();
    }
    if (r->length < r->min_length) {
        LoadLabel(&r->head.label1, EmptyLabelOf(r->head.node_id));
        ClearLabel(&r->head.label2);
    } else {
        LoadLabel(&r->head.label1, kLabelDelete);
        LoadLabel(&r->head.label2, ConfirmLabelOf(r->head.node_id));
    }
}

// Sends the finished entry on. Too short a text is refused with 2 and no notice; screen 182 sends
// text, while the others post an action with the number.
uint32_t UISCR_NumberEntrySubmit(Pw_Window* window) {
    UISCR_EntryScreen* r = Rec(window);
    if (r == nullptr || r->length < r->min_length) return 2;
    const uint32_t node = r->head.node_id;
    // Tested before the active view, so the stored text is accepted on screen 182 even while a
    // view is active.
    if (node == 182 && r->display_key != 0 && TextMatchesStored(r)) {
        UIMMI_RequestPers1D21(21);
        return 1;
    }
    if (UIMMI_IsViewActive()) {
        GUI_PopupText(kNoticeViewActive);
        return 2;
    }
    // The text goes out as typed and is not converted, so leading zeros survive: "007" is sent as
    // three characters.
    if (node == 182) {
        GUI_SendEntryText(r->head.captured_value, 0, r->text, r->length, 0, 0, kEntryTextType);
        return 3;
    }
    const NumberScreen* s = NumberScreenOf(node);
    if (s == nullptr) return 2;
    uint32_t number = 0;
    const bool ok = DecimalOf(r->text, &number);
    // Without the any_identity option "0" and "16777215" get the notice while "1" and "16777214"
    // pass. With the option neither the range nor the conversion result is tested.
    if (UIMMI_GetEntryConfig()->any_identity == 0 && (!ok || number < 1 || number > kNumberMax)) {
        GUI_PopupText(kNoticeNumber);
        return 2;
    }
    // The action gets both the typed text and its numeric value, so a receiver can still see
    // leading zeros.
    GUI_PostEntryAction(r->head.captured_value, r->text, 0, s->action, number, 3, 0);
    return 1;
}

uint32_t UISCR_NumberEntryCallback(Pw_Window* window, uint32_t reason, uint8_t* out) {
    UISCR_EntryScreen* r = Rec(window);
    if (r == nullptr) return 0;
    switch (reason) {
        case UISCR_ENTRY_KEY: return NumberKey(window, r, KeyOf(r->pending_key));
        case UISCR_ENTRY_SOFT1:
            // An answer of 0 from the delete means there was nothing to take away, and the key
            // then leaves the screen.
            if (UISCR_EntryDeleteLast(window, EmptyLabelOf(r->head.node_id)) == 0) *out = 1;
            return 1;
        case UISCR_ENTRY_SOFT2:
        case UISCR_ENTRY_SEND: return UISCR_NumberEntrySubmit(window);
        default: return 0;
    }
}

Pw_Window* UISCR_OpenNumberEntry(Pw_Window* parent, uint32_t node, uint32_t value, uint32_t extra) {
    Pw_Window* w = UISCR_CreateEntryWidget(parent, node, value, extra);
    UISCR_EntryScreen* r = Rec(w);
    if (r == nullptr) return w;
    r->entry_mode = 1;
    r->send_mode = 0;
    r->display_key = (value & kDisplayKeyBit) != 0 ? 1 : 0;
    // Taken at opening and used at submit, so the entry acts on the view that was current when it
    // was opened.
    r->head.captured_value = UIMMI_OvrGetViewValue();
    UISCR_NumberEntrySetup(w, value != 0 ? 1 : 0, value);
    // Must follow the setup, which writes a minimum of 1 and would undo the 3 of the long-identity
    // option.
    r->min_length = UIMMI_GetEntryConfig()->long_identity != 0 ? 3 : 1;
    UIMMI_SetRequestReason(kReasonBit32);
    UIMMI_AddPendingReason(kReasonBit32);
    UISCR_StartEntryWidget(w, UISCR_NumberEntryCallback);
    return w;
}

static int Node133Handler(Pw_Event* event) {
    if (event->kind != Pw_EV_SIGNAL) return 0;
    const auto* m = reinterpret_cast<const OS_Message*>(event->arg1);
    // A redraw only: the call state goes on (screen 133 does not take it).
    if (m != nullptr && m->number == 0x1C0F && msgf::Word(m, 12) == 3) GUI_ScheduleRedraw(0);
    return 0;
}

// Turns an entry that is already open into number screen 133 instead of creating a new widget. The
// node id is set before the setup, which chooses the labels by it. The new callback replaces the
// one that waited for the grant.
void UISCR_NumberEntryAsNode133(Pw_Window* window, uint32_t has_key) {
    UISCR_EntryScreen* r = Rec(window);
    if (r == nullptr) return;
    r->head.node_id = 133;
    r->entry_mode = 1;
    r->send_mode = 0;
    UISCR_NumberEntrySetup(window, has_key, r->pending_key);
    GUI_SetWidgetHandler(window, Node133Handler);
    r->callback = UISCR_NumberEntryCallback;
}

// ---- node 92: the dial entry

void UISCR_SetDialKeyHook(UISCR_DialKeyHook* hook) { g.dial_hook = hook; }

// Callback of the dial entry. With a hook installed, keys go to the hook and are not stored here;
// characters can then arrive through signal 0x8011 in UISCR_DialEntryHandleEvent. Without one the
// callback stores them itself.
uint32_t UISCR_DialEntryCallback(Pw_Window* window, uint32_t reason, uint8_t* out) {
    UISCR_EntryScreen* r = Rec(window);
    if (r == nullptr) return 0;
    switch (reason) {
        case UISCR_ENTRY_SOFT1:
            if (UISCR_EntryDeleteLast(window, 1) == 0) *out = 1;
            return 1;
        case UISCR_ENTRY_SOFT2:
        case UISCR_ENTRY_SEND: {
            // Only the part after the prefix is handed on, since the prefix came from the dial
            // string itself: prefix 3 and length 8 give the five characters from text + 3.
            const uint32_t typed = r->length - r->prefix_length;
            // When the digits cannot be composed the entry stays as it is, and the dial entry is
            // not finished.
            if (!UIMMI_ComposeDialString(r->text + r->prefix_length, static_cast<uint8_t>(typed))) return 2;
            UIMMI_FinishDialEntry();
            return 1;
        }
        case UISCR_ENTRY_KEY: {
            uint32_t taken = 0;
            if (g.dial_hook != nullptr) {
                taken = g.dial_hook(0, r->pending_key, PressType(r->pending_key), r->entry_mode);
            } else {
                // Without a hook the keypad character is stored directly.
                const char c = UISCR_EntryKeyChar(r->pending_key, PressType(r->pending_key), r->entry_mode);
                taken = UISCR_EntryAddChar(r, c);
                // True just once, at the first character after the prefix, when soft key 1 becomes
                // delete and soft key 2 gets its label.
                if (taken != 0 && r->length == r->prefix_length + 1) {
                    LoadLabel(&r->head.label1, kLabelDelete);
                    LoadLabel(&r->head.label2, 24);
                }
            }
            // Restarted for a refused key too, as the user is still active.
            GUI_RestartScreenTimer(0);
            return taken != 0 ? 1 : 2;
        }
        case UISCR_ENTRY_KEY_RELEASED:
            // The release goes to the hook as press type 1, both in the top bits of the word and
            // as its own argument.
            if (g.dial_hook != nullptr) g.dial_hook(0, r->pending_key | 0x10000000u, 1, r->entry_mode);
            return 3;
        case UISCR_ENTRY_DESTROYED: {
            uint32_t type = 0;
            // Ends the dial entry only if this screen began it. Clearing the flag keeps a second
            // destruction from ending it again.
            if (UIMMI_GetNodeDialEntryType(r->head.node_id, &type) && g.dial_started != 0) {
                UIMMI_EndDialEntry();
                g.dial_started = 0;
            }
            return 0;
        }
        case UISCR_ENTRY_GRANTED:
            r->max_length = 32;
            return 3;
        default: return 0;
    }
}

// Stores a character that arrives by signal 0x8011: byte 8 is the character, byte 10 tells whether
// there is one, and a zero in byte 9 gives indication 6. Other signals answer 0 and go on to the
// entry screen.
int UISCR_DialEntryHandleEvent(Pw_Event* event) {
    if (event->kind != Pw_EV_SIGNAL) return 0;
    const auto* m = reinterpret_cast<const OS_Message*>(event->arg1);
    if (m == nullptr || m->number != 0x8011) return 0;
    Pw_Window* w = event->window;
    UISCR_EntryScreen* r = Rec(w);
    if (r == nullptr) return 0;
    GUI_RestartScreenTimer(0);
    if (msgf::Byte(m, 9) == 0) Ind6();
    if (msgf::Byte(m, 10) != 0) {
        const char c = static_cast<char>(msgf::Byte(m, 8));
        // A full entry drops the character and gives indication 6; the message still counts as
        // handled.
        if (r->length < r->max_length) {
            UISCR_EntryAddChar(r, c);
            if (r->length == r->prefix_length + 1) {
                LoadLabel(&r->head.label1, kLabelDelete);
                LoadLabel(&r->head.label2, 24);
            }
        } else {
            Ind6();
        }
    }
    GUI_WidgetRedraw(w);
    return 1;
}

// Opens the dial entry by the engine's entry mode. Mode 1 begins a dial entry here and shows the
// dial string so far as a fixed prefix; mode 2 asks for the mode change and gets its final length
// with the grant. The opening key is fed in only after the widget has been started.
Pw_Window* UISCR_OpenDialEntry(Pw_Window* parent, uint32_t node, uint32_t value, uint32_t extra) {
    Ind5();
    Pw_Window* w = UISCR_CreateEntryWidget(parent, node, value, extra);
    UISCR_EntryScreen* r = Rec(w);
    if (r == nullptr) return w;
    LoadLabel(&r->head.label1, 1);
    ClearLabel(&r->head.label2);
    r->keep_one = 1;
    GUI_SetWidgetHandler(w, UISCR_DialEntryHandleEvent);
    const uint32_t mode = UIMMI_GetEntryMode();
    const uint32_t key = KeyOf(value);
    // Cleared before the begin is tried, so that a begin that fails is not followed by an end when
    // the screen goes.
    g.dial_started = 0;
    if (mode == 1) {
        r->entry_mode = 1;
        r->send_mode = 1;
        if (UIMMI_BeginDialEntry(1)) {
            g.dial_started = 1;
            const UIMMI_EntryConfig* c = UIMMI_GetEntryConfig();
            r->max_length = c->max_length != 0 ? c->max_length : 32;
            char so_far[UIMMI_DIAL_CHARS + 1] = {};
            uint32_t prefix = UIMMI_GetDialString(so_far);
            // Keeps the copies below inside the record's text fields; the terminator has its own
            // place after UISCR_ENTRY_TEXT_CHARS.
            if (prefix > UISCR_ENTRY_TEXT_CHARS) prefix = UISCR_ENTRY_TEXT_CHARS;
            std::memcpy(r->text, so_far, prefix);
            std::memcpy(r->display, so_far, prefix);
            r->text[prefix] = '\0';
            r->display[prefix] = '\0';
            r->length = static_cast<uint8_t>(prefix);
            r->prefix_length = static_cast<uint8_t>(prefix);
            const uint32_t room = UIMMI_DialSpaceLeft();
            // Limits the typed part by the room left in the dial string. Prefix 5 with room 20
            // gives 25; room 40 is above 33, so 34 is used and the result is 39. The size of the
            // text field caps it afterwards.
            uint32_t max = prefix + (room > 33 ? kDialTyped : room);
            if (max > UISCR_ENTRY_TEXT_CHARS) max = UISCR_ENTRY_TEXT_CHARS;
            r->max_length = static_cast<uint8_t>(max);
        } else {
            // Posted as an event rather than closed here, because the widget is still used below.
            OS_PostEvent(OS_TASK_UIMMI_ENGINE, kEventClose6, 0);
        }
    } else if (mode == 2) {
        r->send_mode = 2;
        const UIMMI_EntryConfig* c = UIMMI_GetEntryConfig();
        r->entry_mode = UIMMI_GetEntryMode();
        r->max_length = c->max_length;
        UISCR_RequestEntryModeChange(w, r, 2, 1);
    } else {
        SYSERR_Report(kErrDialMode, SYSERR_HERE(), mode, node);
        GUI_PopupText(kNoticeNoScreen);
    }
    UISCR_StartEntryWidget(w, UISCR_DialEntryCallback);
    // An opening keypad key goes in as the first typed character.
    if (IsKeypad(key)) {
        // The callback reads the key from the record, so the whole word with its press type has to
        // be stored first.
        r->pending_key = value;
        uint8_t out = 0;
        // A key that was taken is still held down, so the released mark is cleared until its
        // release comes.
        if (UISCR_DialEntryCallback(w, UISCR_ENTRY_KEY, &out) == 1) UISCR_SetDigitReleased(0);
    }
    return w;
}

// ---- masked entry (node 131)

uint32_t UISCR_FormatMaskedText(UISCR_EntryScreen* r, uint32_t literals, uint32_t mark) {
    // Lays the typed characters over the template into the display text and returns the number of
    // typing positions. "X" and "Q" take a typed character, anything else is a literal. With
    // "XX-XXX" and "123" the display becomes "12-3" and the result is 5. With only "12" it is "12"
    // when literals is 0 and "12-" when it is 1.
    if (r == nullptr) return 0;
    char out[UISCR_ENTRY_TEXT_CHARS + 1] = {};
    const uint32_t tlen = static_cast<uint32_t>(std::strlen(r->templ));
    uint32_t o = 0;          // write position
    uint32_t typed = 0;      // typed characters used
    uint32_t positions = 0;  // "X" and "Q" walked
    uint32_t q_value = 0, q_digits = 0;
    // The display shows the template up to the first position not typed yet:
    // a literal appears once the position before it is filled.
    bool writing = true;
    for (uint32_t i = 0; i < tlen; ++i) {
        const char t = r->templ[i];
        if (t == 'X' || t == 'Q') {
            // Counted even after the typed characters have run out, so the result is the capacity
            // of the whole template and can serve as max_length.
            ++positions;
            if (!writing || typed >= r->length || o >= UISCR_ENTRY_TEXT_CHARS) {
                // Once a position stays open, later literals are held back as well.
                writing = false;
                continue;
            }
            const char c = r->text[typed++];
            out[o++] = c;
            // The first three digits typed at "Q" positions form a decimal value: "045" gives 45.
            if (t == 'Q' && q_digits < 3 && c >= '0' && c <= '9') {
                q_value = q_value * 10 + static_cast<uint32_t>(c - '0');
                ++q_digits;
            }
        } else if (writing && o < UISCR_ENTRY_TEXT_CHARS) {
            if (t == '-') {
                // Without literals a separator is written only after a character that is not a
                // dash, so there is none at the start and no two in a row.
                if (literals != 0 || (o > 0 && out[o - 1] != '-')) out[o++] = '-';
            } else if (literals != 0 || (o > 0 && out[o - 1] != '-')) {
                out[o++] = t;
            }
        }
    }
    // Only written positions count; what the template copy left beyond is cut.
    out[o] = '\0';
    // A separator with nothing after it is taken off again, so "12-" is shown as "12".
    if (literals == 0) {
        while (o > 0 && out[o - 1] == '-') out[--o] = '\0';
    }
    // Replaces marker characters in the output only; the typed text keeps the real ones. A marker
    // of '\0' means that none is configured.
    if (mark != 0) {
        for (uint32_t i = 0; i < o; ++i) {
            if (r->markers[0] != '\0' && out[i] == r->markers[0]) out[i] = 'G';
            else if (r->markers[1] != '\0' && out[i] == r->markers[1]) out[i] = 'R';
        }
    }
    // Without typed "Q" digits the earlier value stays, which lets a value from signal 0x1C1F
    // survive a rebuild.
    if (q_digits != 0) r->template_value = static_cast<uint8_t>(q_value);
    UTIL_StrCopyBounded(r->display, out, sizeof r->display);
    return positions;
}

// Puts one keypad key into the masked text and rebuilds the display. With the template option, key
// 11 stores one "G" and key 12 fills the rest of the group with "G"; without the option both are
// refused. A full entry refuses further keys.
uint32_t UISCR_MaskedApplyKey(Pw_Window* window, uint32_t word) {
    UISCR_EntryScreen* r = Rec(window);
    if (r == nullptr || GUI_IsWaitingForKey(window) != 0 || MaskedFull(r)) return 2;
    const uint32_t key = KeyOf(word);
    if (!IsKeypad(key)) return 2;
    const char c = UISCR_KeypadChar(key);
    const uint8_t option = r->template_option;
    if (key == 11) {
        if (option == 0) return 2;
        UISCR_EntryAddChar(r, 'G');
    } else if (key == 12) {
        if (option == 0) return 2;
        // The rest of the current group: template positions up to the next
        // "-" (or the end) after the ones typed.
        uint32_t seen = 0;
        // Finds the template position after the typed characters. With "XX-XXX" and "1" typed, i
        // stops at 1 and one "G" completes the first group. With "12" typed, i stops at the dash,
        // moves on to 3, and three "G" fill the second group.
        uint32_t i = 0;
        const uint32_t tlen = static_cast<uint32_t>(std::strlen(r->templ));
        for (; i < tlen && seen < r->length; ++i) {
            if (r->templ[i] == 'X' || r->templ[i] == 'Q') ++seen;
        }
        // At a group's end the current group is the next one.
        while (i < tlen && r->templ[i] != 'X' && r->templ[i] != 'Q') ++i;
        for (; i < tlen && r->templ[i] != '-' && !MaskedFull(r); ++i) {
            if (r->templ[i] == 'X' || r->templ[i] == 'Q') UISCR_EntryAddChar(r, 'G');
        }
    } else if (option != 0 && c == r->markers[1]) {
        // The second marker character is stored as "G" too, the same as key 11.
        UISCR_EntryAddChar(r, 'G');
    } else {
        UISCR_EntryAddChar(r, c);
    }
    MaskedRebuild(r);
    LoadLabel(&r->head.label1, kLabelDelete);
    // Soft key 2 gets its label only when each position is filled, since it sends nothing earlier.
    if (MaskedFull(r)) LoadLabel(&r->head.label2, 24);
    return 1;
}

// Answers 1 when the "X" positions are filled and only "Q" positions are open. For "XX-QQ" that is
// so with "12" typed; "1" fails because an "X" is left, and "123" because a "Q" is already in use.
// A template without "Q" gives 0.
uint32_t UISCR_MaskedEntryComplete(Pw_Window* window) {
    UISCR_EntryScreen* r = Rec(window);
    if (r == nullptr || GUI_IsWaitingForKey(window) != 0) return 0;
    const uint32_t tlen = static_cast<uint32_t>(std::strlen(r->templ));
    uint32_t seen = 0;
    uint32_t i = 0;
    for (; i < tlen && seen < r->length; ++i) {
        if (r->templ[i] == 'Q') return 0;
        if (r->templ[i] == 'X') ++seen;
    }
    bool q_left = false;
    for (; i < tlen; ++i) {
        if (r->templ[i] == 'X') return 0;
        if (r->templ[i] == 'Q') q_left = true;
    }
    return q_left ? 1 : 0;
}

// Also serves the entries without a mask, through SendAwaitingAnswer. The value captured at
// opening goes with the text.
void UISCR_SendMaskedText(Pw_Window* window) {
    UISCR_EntryScreen* r = Rec(window);
    if (r == nullptr) return;
    GUI_SendEntryText(r->head.captured_value, 0, r->text, r->length, 0, r->template_value, kEntryTextType);
}

// Sends the text with its separators and without marks: "12345" in "XX-XXX" goes out as "12-345".
// The text in the record is replaced by this form, so length counts the separators from then on.
static void MaskedSendWhole(Pw_Window* w, UISCR_EntryScreen* r) {
    UISCR_FormatMaskedText(r, 1, 0);
    UTIL_StrCopyBounded(r->text, r->display, sizeof r->text);
    r->length = static_cast<uint8_t>(std::strlen(r->text));
    SendAwaitingAnswer(w);
}

uint32_t UISCR_MaskedEntryCallback(Pw_Window* window, uint32_t reason, uint8_t* out) {
    UISCR_EntryScreen* r = Rec(window);
    if (r == nullptr) return 0;
    switch (reason) {
        case UISCR_ENTRY_SOFT1: {
            // Noted before the delete, so that the label of soft key 2 is cleared only when the
            // entry stops being full.
            const bool was_full = MaskedFull(r);
            if (UISCR_EntryDeleteLast(window, 29) == 0) {
                *out = 1;
                return 1;
            }
            MaskedRebuild(r);
            if (was_full && !MaskedFull(r)) ClearLabel(&r->head.label2);
            if (r->length == 0) LoadLabel(&r->head.label1, 29);
            GUI_RestartScreenTimer(0);
            return 1;
        }
        case UISCR_ENTRY_SOFT2:
            if (r->length == r->max_length && GUI_IsWaitingForKey(window) == 0) {
                MaskedSendWhole(window, r);
                return 1;
            }
            return 2;
        case UISCR_ENTRY_KEY: return UISCR_MaskedApplyKey(window, r->pending_key);
        case UISCR_ENTRY_UP:
        case UISCR_ENTRY_DOWN:
            // The list opens only while the "X" part is done and the "Q" part untouched, the same
            // state in which signal 0x1C1F is accepted.
            if (UISCR_MaskedEntryComplete(window) != 0) {
                UISCR_OpenNode9List();
                return 1;
            }
            return 2;
        case UISCR_ENTRY_PAINT:
            if (UISCR_MaskedEntryComplete(window) != 0) {
                r->softkey_state[0] = 1;
                r->softkey_state[1] = 1;
            }
            return 0;
        default: return 0;
    }
}

// Completes a masked entry from signal 0x1C1F: byte 13 gives the value in place of the "Q" digits,
// and the entry is sent at once. In another state the signal is passed on with 0.
int UISCR_MaskedEntryHandleEvent(Pw_Event* event) {
    if (event->kind != Pw_EV_SIGNAL) return 0;
    const auto* m = reinterpret_cast<const OS_Message*>(event->arg1);
    if (m == nullptr || m->number != 0x1C1F) return 0;
    Pw_Window* w = event->window;
    UISCR_EntryScreen* r = Rec(w);
    if (r == nullptr || UISCR_MaskedEntryComplete(w) == 0) return 0;
    r->template_value = msgf::Byte(m, 13);
    // Put back after the formatting, which writes template_value itself when it meets "Q" digits.
    const uint8_t kept = r->template_value;
    // The text ends before the first open "Q": "XX-QQ" with "12" typed sends "12-", and the value
    // travels separately.
    UISCR_FormatMaskedText(r, 1, 0);
    r->template_value = kept;
    UTIL_StrCopyBounded(r->text, r->display, sizeof r->text);
    r->length = static_cast<uint8_t>(std::strlen(r->text));
    SendAwaitingAnswer(w);
    return 1;
}

// ---- dialling screens 134, 135, 136 and the variants 131, 132

uint32_t UISCR_DirectApplyKey(Pw_Window* window, uint32_t key) {
    UISCR_EntryScreen* r = Rec(window);
    if (r == nullptr) return 2;
    return CommonApplyKey(window, r, key, false);
}

// Refuses keys until the entry mode has been granted. The held-label flag keeps the shared key
// handling from loading a label onto soft key 1.
uint32_t UISCR_ModeCApplyKey(Pw_Window* window, uint32_t key) {
    UISCR_EntryScreen* r = Rec(window);
    if (r == nullptr || r->head.capture_selected == 0) return 2;
    return CommonApplyKey(window, r, key, g_labels_held != 0);
}

// Callback of the unmasked dial entry, node 132. Entry mode 1 collects a number for soft key 2 to
// send; mode 2 sends each digit while its key is down, so the release has to end the digit.
uint32_t UISCR_DirectEntryCallback(Pw_Window* window, uint32_t reason, uint8_t* out) {
    UISCR_EntryScreen* r = Rec(window);
    if (r == nullptr) return 0;
    switch (reason) {
        case UISCR_ENTRY_SOFT1:
            // Digits sent live cannot be taken back, so soft key 1 leaves the screen here instead
            // of deleting.
            if (r->entry_mode == 2) {
                *out = 1;
                return 1;
            }
            return DeleteOrClose(window, r, 29, out);
        case UISCR_ENTRY_SOFT2:
            if (GUI_IsWaitingForKey(window) == 0 && r->entry_mode == 1 && r->length != 0) {
                SendAwaitingAnswer(window);
                return 1;
            }
            return 2;
        case UISCR_ENTRY_SEND:
            UISCR_EntryEndDigits(window, 1);
            return 3;
        case UISCR_ENTRY_KEY: return UISCR_DirectApplyKey(window, r->pending_key);
        case UISCR_ENTRY_KEY_RELEASED:
            if (r->entry_mode == 2) {
                UISCR_EntryEndDigits(window, 0);
                GUI_RestartScreenTimer(0);
            }
            return 3;
        // A key may still be down when the screen goes; its release would no longer come here, so
        // the digits are ended now.
        case UISCR_ENTRY_DESTROYED: UISCR_EntryEndDigits(window, 1); return 0;
        default: return 0;
    }
}

// Runs at the grant and turns the open entry into masked node 131, direct node 132 or number node
// 133, in that order of choice. Node id, callback, lengths and title are replaced in the same
// widget. It answers 2 when dialling is not allowed, no entry mode is there or the key slot is not
// active; the last two also show a notice.
uint32_t UISCR_ChooseDialVariant(Pw_Window* window, uint32_t opened_by_key) {
    UISCR_EntryScreen* r = Rec(window);
    if (r == nullptr) return 2;
    const UIMMI_EntryConfig* c = UIMMI_GetEntryConfig();
    if (c->allows_dialling == 0) return 2;
    const uint32_t data = c->dial_option2 != 0 ? kDataTextSecond : kDataText;
    if (UIMMI_GetEntryMode() == 0) {
        EntryNotice(kNoticeNoEntryMode, data);
        return 2;
    }
    if (UIMMI_IsKeySlot10Active() == 0) {
        EntryNotice(kNoticeNoKeySlot, data);
        return 2;
    }
    const uint32_t key = KeyOf(r->head.value);
    if (c->masked != 0) {
        r->masked = 1;
        r->template_option = c->template_option;
        r->markers[0] = c->markers[0];
        r->markers[1] = c->markers[1];
        UTIL_StrCopyBounded(r->templ, c->templ, sizeof r->templ);
        // With nothing typed yet the call just counts the positions, 5 for "XX-XXX". It needs the
        // template copied into the record first.
        r->max_length = static_cast<uint8_t>(UISCR_FormatMaskedText(r, 0, 1));
        r->head.node_id = 131;
        r->callback = UISCR_MaskedEntryCallback;
        GUI_SetWidgetHandler(window, UISCR_MaskedEntryHandleEvent);
        LoadLabel(&r->head.label1, 29);
        // Must come after max_length is set: the opener left it at 0, and a masked entry of length
        // 0 counts as full and would refuse the key.
        if (opened_by_key != 0 && IsKeypad(key)) UISCR_MaskedApplyKey(window, r->head.value);
        TitleFromShortLabel(r, 44);
        return 1;
    }
    if (c->dialling_kind != 4) {
        // A configured length of 0 stands for no limit of its own, and 32 is used.
        r->max_length = c->max_length != 0 ? c->max_length : 32;
        r->auto_send = c->auto_send;
        r->head.node_id = 132;
        r->callback = UISCR_DirectEntryCallback;
        LoadLabel(&r->head.label1, 29);
        uint32_t result = 1;
        if (opened_by_key != 0) {
            if (r->entry_mode == 2 && IsKeypad(key)) {
                UISCR_DirectApplyKey(window, r->head.value);
                result = r->auto_send != 0 ? 3 : 1;
            }
            // The opening key may have been let go before the grant came. No release will follow
            // in that case, so the digit is ended here.
            if (UISCR_GetDigitReleased() != 0) UISCR_EntryEndDigits(window, 0);
        }
        TitleFromShortLabel(r, 45);
        return result;
    }
    UIMMI_SetRequestReason(kReasonBit32);
    UISCR_NumberEntryAsNode133(window, opened_by_key);
    TitleFromShortLabel(r, 242);
    return 1;
}

// Interim callback while the grant is awaited. Soft key 1 gives out value 1 on node 134 and 255 on
// the other node. The grant picks the variant, and a refusal there leaves the screen.
static uint32_t DialModeCallback(Pw_Window* window, uint32_t reason, uint8_t* out) {
    UISCR_EntryScreen* r = Rec(window);
    if (r == nullptr) return 0;
    const bool mode_a = r->head.node_id == 134;
    if (reason == UISCR_ENTRY_SOFT1) {
        if (mode_a) {
            *out = 1;
        } else {
            *out = 255;
        }
        return 1;
    }
    if (reason == UISCR_ENTRY_GRANTED) {
        const uint32_t result = UISCR_ChooseDialVariant(window, KeyOf(r->head.value) != 0 ? 1 : 0);
        if (result == 2) *out = 1;
        return result;
    }
    return 0;
}

// Common opener of nodes 134 and 135; only 134 is refused while a view is active. The widget is
// created without a usable length, and the real entry is set up when the requested mode is
// granted.
static Pw_Window* OpenDialMode(Pw_Window* parent, uint32_t node, uint32_t value, uint32_t extra, uint32_t label) {
    if (node == 134 && UIMMI_IsViewActive()) {
        Ind6();
        GUI_PopupText(kNoticeViewActive);
        return nullptr;
    }
    Pw_Window* w = UISCR_CreateEntryWidget(parent, node, value, extra);
    UISCR_EntryScreen* r = Rec(w);
    if (r == nullptr) return w;
    r->entry_mode = 0;
    r->send_mode = 1;
    r->head.status_line_flag = 1;
    r->max_length = 0;
    UISCR_RequestEntryModeChange(w, r, 1, 1);
    LoadLabel(&r->head.label1, label);
    ClearLabel(&r->head.label2);
    UISCR_StartEntryWidget(w, DialModeCallback);
    return w;
}

Pw_Window* UISCR_OpenDialModeA(Pw_Window* parent, uint32_t node, uint32_t value, uint32_t extra) {
    return OpenDialMode(parent, node, value, extra, 1);
}

Pw_Window* UISCR_OpenDialModeB(Pw_Window* parent, uint32_t node, uint32_t value, uint32_t extra) {
    return OpenDialMode(parent, node, value, extra, 29);
}

uint32_t UISCR_ModeCEntryCallback(Pw_Window* window, uint32_t reason, uint8_t* out) {
    UISCR_EntryScreen* r = Rec(window);
    if (r == nullptr) return 0;
    switch (reason) {
        case UISCR_ENTRY_SOFT1:
            // An empty first label means the live-digit option holds the labels, and soft key 1
            // has no function.
            if (r->head.label1.text[0] == '\0') return 2;
            if (r->entry_mode == 1) return DeleteOrClose(window, r, 29, out);
            // In live mode digits may already have gone out, so request 0x1C44 is sent before
            // leaving; an entry without digits closes without it.
            if (r->length != 0) UIMMI_RequestPers1C44();
            *out = 1;
            return 1;
        case UISCR_ENTRY_SOFT2:
            if (r->head.capture_selected != 0 && r->entry_mode == 1 && r->length != 0) {
                return SendMaskedResult(window, r, out);
            }
            return 2;
        case UISCR_ENTRY_SEND: UISCR_EntryEndDigits(window, 1); return 3;
        case UISCR_ENTRY_SEND_RELEASED: {
            const UIMMI_EntryConfig* c = UIMMI_GetEntryConfig();
            // Acts on the release of the send key, and only with the first call flag set and the
            // second one clear.
            if (c->call_flag != 0 && c->call_flag2 == 0) UIMMI_RequestPers1C44();
            return 0;
        }
        case UISCR_ENTRY_KEY: return UISCR_ModeCApplyKey(window, r->pending_key);
        case UISCR_ENTRY_KEY_RELEASED:
            if (r->entry_mode == 2) {
                UISCR_EntryEndDigits(window, 0);
                GUI_RestartScreenTimer(0);
            }
            return 0;
        case UISCR_ENTRY_DESTROYED: UISCR_EntryEndDigits(window, 1); return 0;
        case UISCR_ENTRY_GRANTED: {
            if (UIMMI_GetEntryMode() == 0) {
                EntryNotice(kNoticeNoEntryMode, kDataTextModeC);
                *out = 1;
                return 2;
            }
            const UIMMI_EntryConfig* c = UIMMI_GetEntryConfig();
            r->max_length = c->max_length != 0 ? c->max_length : 32;
            r->auto_send = c->auto_send;
            if (c->live_digit != 0) {
                // Label and flag come before the opening key is applied, since the key handling
                // would otherwise load a label onto soft key 1 again.
                ClearLabel(&r->head.label1);
                g_labels_held = 1;
                const uint32_t key = KeyOf(r->head.value);
                if (IsKeypad(key)) UISCR_ModeCApplyKey(window, r->head.value);
            }
            return r->entry_mode == 2 && r->auto_send != 0 ? 3 : 1;
        }
        default: return 0;
    }
}

Pw_Window* UISCR_OpenDialModeC(Pw_Window* parent, uint32_t node, uint32_t value, uint32_t extra) {
    // Checked before a widget exists, so a refusal leaves just the notice and the indication, and
    // the caller gets null.
    if (UIMMI_IsKeySlot10Active() == 0) {
        EntryNotice(kNoticeNoKeySlot, kDataTextModeC);
        UIMMI_SetIndication(1, 102, 0);
        return nullptr;
    }
    Pw_Window* w = UISCR_CreateEntryWidget(parent, node, value, extra);
    UISCR_EntryScreen* r = Rec(w);
    if (r == nullptr) return w;
    // Cleared for each opening, so that a held label from an earlier screen does not carry over.
    g_labels_held = 0;
    r->entry_mode = 0;
    r->send_mode = 2;
    r->max_length = 0;
    // The opening key: the value's key word, or the key of the character
    // given as extra.
    if (extra != 0) {
        static const char kChars[] = "0123456789*#";
        const char* at = std::strchr(kChars, static_cast<char>(extra));
        // The position in the string plus one is the key code: '0' gives 1, '5' gives 6, '*' 11
        // and '#' 12. strchr also finds the terminator when the character is '\0', which the
        // second test sorts out.
        r->head.value = at != nullptr && *at != '\0' ? static_cast<uint32_t>(at - kChars) + 1 : 0;
    }
    LoadLabel(&r->head.label1, 29);
    ClearLabel(&r->head.label2);
    r->tall_header = 1;
    r->head.status_line_flag = 1;
    TitleFromShortLabel(r, 47);
    UISCR_RequestEntryModeChange(w, r, 2, 0);
    if (r->head.capture_selected != 0) {
        UISCR_StartEntryWidget(w, UISCR_ModeCEntryCallback);
    } else {
        // Without the grant yet the screen waits for it with its callback.
        r->callback = UISCR_ModeCEntryCallback;
        UISCR_LayoutEntryScreen(w);
    }
    return w;
}

// The argument is a character such as '5', not a key code, because it goes in as extra. With 0 the
// screen opens without an opening key.
Pw_Window* UISCR_OpenDialModeCFromKey(uint32_t key) {
    return UISCR_OpenDialModeC(nullptr, 136, 0, key);
}

// ---- node 137: the code entry

static uint32_t CodeEntryCallback(Pw_Window* window, uint32_t reason, uint8_t* out) {
    // Callback of the code entry. Digits collect up to four; soft key 2 or the send key submits,
    // and the screen stays up for the answer, whose refusal CodeEntryPreHandler reports.
    UISCR_EntryScreen* r = Rec(window);
    if (r == nullptr) return 0;
    switch (reason) {
        case UISCR_ENTRY_KEY: {
            const uint32_t key = KeyOf(r->pending_key);
            if (key == 11 || key == 12) return 2;
            if (UISCR_EntryAddChar(r, UISCR_KeypadChar(key)) == 0) return 2;
            if (r->length >= r->min_length) LoadLabel(&r->head.label2, 22);
            return 1;
        }
        case UISCR_ENTRY_SOFT1:
            if (UISCR_EntryDeleteLast(window, 6) == 0) *out = 255;
            return 1;
        case UISCR_ENTRY_SOFT2:
        case UISCR_ENTRY_SEND: {
            if (r->display_key != 0 && TextMatchesStored(r)) {
                UIMMI_RequestPers1D21(21);
                return 1;
            }
            if (r->length == 0) return 2;
            uint32_t number = 0;
            // At most four digits, so the value is 9999 or less and fits 16 bits. Leading zeros
            // are lost: "0042" is sent as 42.
            DecimalOf(r->text, &number);
            UIMMI_RequestPers1C7E(0, static_cast<uint16_t>(number), 0, 0);
            GUI_ScheduleRedraw(0);
            return 3;
        }
        default: return 0;
    }
}

// Shows the refusal notice when signal 0x1C0B has 7 in word 12 and 1 in word 20. It answers 0 in
// each case, so the entry screen still gets the event.
static int CodeEntryPreHandler(Pw_Event* event) {
    if (event->kind != Pw_EV_SIGNAL) return 0;
    const auto* m = reinterpret_cast<const OS_Message*>(event->arg1);
    if (m != nullptr && m->number == 0x1C0B && msgf::Word(m, 12) == 7 && msgf::Word(m, 20) == 1) {
        GUI_ScheduleRedraw(0);
        UIMMI_PopupTextWithIndication6(kNoticeCodeRefused);
    }
    return 0;
}

Pw_Window* UISCR_OpenCodeEntry(Pw_Window* parent, uint32_t node, uint32_t value, uint32_t extra) {
    Pw_Window* w = UISCR_CreateEntryWidget(parent, node, value, extra);
    UISCR_EntryScreen* r = Rec(w);
    if (r == nullptr) return w;
    LoadLabel(&r->head.label1, 6);
    ClearLabel(&r->head.label2);
    r->entry_mode = 1;
    r->send_mode = 0;
    r->max_length = 4;
    r->min_length = 1;
    r->display_key = (value & kDisplayKeyBit) != 0 ? 1 : 0;
    GUI_SetWidgetHandler(w, CodeEntryPreHandler);
    UISCR_StartEntryWidget(w, CodeEntryCallback);
    const uint32_t key = KeyOf(value);
    if (IsKeypad(key)) {
        // Fed through the callback like a later key, so the same digit rules hold for the opening
        // key.
        r->pending_key = value;
        uint8_t out = 0;
        if (CodeEntryCallback(w, UISCR_ENTRY_KEY, &out) == 1) Ind5();
    }
    return w;
}

// ---- node 316: the fifteen-digit entry

static uint32_t IdEntryCallback(Pw_Window* window, uint32_t reason, uint8_t* out) {
    UISCR_EntryScreen* r = Rec(window);
    if (r == nullptr) return 0;
    switch (reason) {
        case UISCR_ENTRY_KEY: {
            const uint32_t key = KeyOf(r->pending_key);
            if (key == 11 || key == 12) return 2;
            if (UISCR_EntryAddChar(r, UISCR_KeypadChar(key)) == 0) return 2;
            if (r->length >= r->min_length) LoadLabel(&r->head.label2, 40);
            return 1;
        }
        case UISCR_ENTRY_SOFT2:
            // Notice 18 carries the typed text and confirms; notice 17 without text is the cancel.
            UIMMI_EngineStateNotice(18, r->text);
            g.id_confirmed = 1;
            *out = 1;
            return 1;
        case UISCR_ENTRY_SOFT1:
            if (UISCR_EntryDeleteLast(window, 2) == 0) {
                UIMMI_EngineStateNotice(17, nullptr);
                *out = 1;
            }
            return 1;
        case UISCR_ENTRY_DESTROYED:
            // Reports a cancel when the screen is closed from elsewhere. After a confirmation the
            // flag holds it back, so the engine does not get 17 after 18.
            if (g.id_confirmed == 0) UIMMI_EngineStateNotice(17, nullptr);
            return 0;
        default: return 0;
    }
}

Pw_Window* UISCR_OpenIdEntry(Pw_Window* parent, uint32_t node, uint32_t value, uint32_t extra) {
    Pw_Window* w = UISCR_CreateEntryWidget(parent, node, value, extra);
    UISCR_EntryScreen* r = Rec(w);
    if (r == nullptr) return w;
    // Cleared for each opening; a confirmation left from the last time would hide a cancel.
    g.id_confirmed = 0;
    r->head.status_line_flag = 1;
    TitleFromShortLabel(r, 182);
    LoadLabel(&r->head.label1, 2);
    ClearLabel(&r->head.label2);
    r->entry_mode = 1;
    r->send_mode = 0;
    r->max_length = 15;
    r->min_length = 1;
    UISCR_StartEntryWidget(w, IdEntryCallback);
    return w;
}

// ---- node 139: the unlock code entry

static uint32_t UnlockCallback(Pw_Window*, uint32_t reason, uint8_t*) {
    // The send key has no function here. If the screen is destroyed while the lock entry still
    // runs, the lock entry is ended with 0 so that it does not outlive its screen.
    if (reason == UISCR_ENTRY_SEND) return 2;
    if (reason == UISCR_ENTRY_DESTROYED && UIMMI_IsKeypadLockEntryActive() != 0) UIMMI_KeypadLockEnd(0);
    return 0;
}

// Only the display and the count change; the typed digits go to the keypad lock and are not
// written to the record's text. The bound leaves room for the terminator.
static void AddStar(Pw_Window* w, UISCR_EntryScreen* r) {
    if (r->length < UISCR_ENTRY_TEXT_CHARS) {
        r->display[r->length] = '*';
        ++r->length;
        r->display[r->length] = '\0';
    }
    GUI_WidgetRedraw(w);
}

static void EmptyDisplay(UISCR_EntryScreen* r) {
    r->length = 0;
    r->display[0] = '\0';
    r->text[0] = '\0';
}

// Takes the keys before the entry widget does, so the keypad lock decides what a key means and the
// widget only shows stars. Signals answered with 1 stop here, the others go on.
static int UnlockPreHandler(Pw_Event* event) {
    Pw_Window* w = event->window;
    UISCR_EntryScreen* r = Rec(w);
    if (r == nullptr) return 0;
    switch (event->kind) {
        case Pw_EV_KEY:
            // The result steers the screen: 0 adds a star, 2 adds the last one and has the code
            // checked, 3 and 6 empty the display, 4 and 5 end the lock entry with 1 or 0.
            switch (UIMMI_KeypadLockKey(static_cast<uint32_t>(event->arg1))) {
                case 0: AddStar(w, r); break;
                case 2:
                    // The star comes before the check, which may end the entry.
                    AddStar(w, r);
                    UIMMI_KeypadLockCheck();
                    break;
                case 3:
                    EmptyDisplay(r);
                    GUI_WidgetRedraw(w);
                    break;
                case 6: EmptyDisplay(r); break;
                case 4: UIMMI_KeypadLockEnd(1); break;
                case 5: UIMMI_KeypadLockEnd(0); break;
                default: break;
            }
            return 1;
        // Releases are swallowed, as their presses never reached the widget.
        case Pw_EV_KEY_RELEASE: return 1;
        case Pw_EV_FOCUS_IN:
            GUI_ShowStatusLine();
            GUI_HideNotificationWindow();
            return 1;
        case Pw_EV_SIGNAL: {
            const auto* m = reinterpret_cast<const OS_Message*>(event->arg1);
            if (m == nullptr) return 0;
            switch (m->number) {
                case 0x1C13: return msgf::Word(m, 44) == 0 ? 1 : 0;
                case 0x1C47: return msgf::Word(m, 16) == 4 ? 1 : 0;
                case 0x1CE6:
                case 0x8005: return 1;
                case 0x801C:
                    // Ends the lock entry but answers 0, so the signal still takes its normal way.
                    if (UIMMI_IsKeypadLockEntryActive() != 0) UIMMI_KeypadLockEnd(0);
                    return 0;
                default: return 0;
            }
        }
        default: return 0;
    }
}

// A nonzero flag first carries out a redraw that is still scheduled. The key handler is installed
// before the widget is started.
void UISCR_OpenUnlockEntry(uint32_t flag) {
    if (flag != 0) GUI_RunScheduledRedraw();
    Pw_Window* w = UISCR_CreateEntryWidget(nullptr, 139, 0, 0);
    UISCR_EntryScreen* r = Rec(w);
    if (r == nullptr) return;
    r->head.status_line_flag = 1;
    TitleFromText(r, 50);
    r->entry_mode = 1;
    r->send_mode = 0;
    r->max_length = 4;
    GUI_SetWidgetHandler(w, UnlockPreHandler);
    UISCR_StartEntryWidget(w, UnlockCallback);
}

void UISCR_InstallEntryScreenOpeners(void) {
    // Nodes 131 and 132 are absent because they are reached only by turning an open dial entry
    // into them, and 139 because UISCR_OpenUnlockEntry opens it directly. The table is static, so
    // it outlives this call.
    static const UIMMI_NodeOpenerEntry kOpeners[] = {
        {92, UISCR_OpenDialEntry},     {133, UISCR_OpenNumberEntry}, {134, UISCR_OpenDialModeA},
        {135, UISCR_OpenDialModeB},    {136, UISCR_OpenDialModeC},   {137, UISCR_OpenCodeEntry},
        {160, UISCR_OpenNumberEntry},  {165, UISCR_OpenNumberEntry}, {167, UISCR_OpenNumberEntry},
        {169, UISCR_OpenNumberEntry},  {171, UISCR_OpenNumberEntry}, {173, UISCR_OpenNumberEntry},
        {175, UISCR_OpenNumberEntry},  {179, UISCR_OpenNumberEntry}, {182, UISCR_OpenNumberEntry},
        {316, UISCR_OpenIdEntry},
    };
    UIMMI_SetNodeOpeners(kOpeners, sizeof kOpeners / sizeof kOpeners[0]);
}

void UISCR_EntryNodesResetForTest(void) {
    g = State{};
    g_labels_held = 0;
}

}  // extern "C"

namespace {
constexpr uint32_t kEditorAnyText = 3;     // entry mode: any printable character
constexpr uint32_t kLabelBack = 1;
constexpr uint32_t kLabelOk = 20;

// Back (event 0) and OK (events 1, 2) close the detail entry one level.
uint32_t DetailEntryEvent(Pw_Window*, const char*, uint8_t, uint8_t, uint8_t, uint32_t event, uint8_t* out) {
    // Later events leave the out byte alone, so the editor stays open for them.
    if (event <= 2 && out != nullptr) *out = 1;
    return 0;
}
}  // namespace

extern "C" {
// Opens a text editor on the record's heading and name, with the length limited to what the name
// field holds besides its terminator. A null record or a failed creation opens nothing.
void UISCR_OpenDetailEntry(const void* record) {
    const auto* r = static_cast<const UIMMI_DetailRecord*>(record);
    if (r == nullptr) return;
    Pw_Window* editor = GUI_CreateTextEditor(nullptr, 0);
    if (editor == nullptr) return;
    GUI_EditorSetMode(editor, kEditorAnyText);
    (void)GUI_OpenTextEditor(editor, 0, r->heading, r->name, sizeof r->name - 1, kLabelBack, kLabelOk,
                             DetailEntryEvent);
}
}  // extern "C"
