// The text-entry widget, its multi-tap table, the word wrapping and the
// formatting of a configured text with one value.
// Runs in the "UIMMI_ENGINE task"; the timers only post to it.
#include "gui/gui_texteditor.h"

#include <cstdio>
#include <cstring>

#include "drivers/hal_board.h"
#include "gui/gui_format.h"
#include "gui/gui_open.h"
#include "gui/gui_popup.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_softkeys.h"
#include "gui/gui_statusline.h"
#include "mmi/display/uimmi_notification.h"
#include "mmi/display/uimmi_text_edit.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_dial.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_keys.h"
#include "mmi/uimmi_msg_fields.h"
#include "mmi/uimmi_override.h"
#include "mmi/uimmi_requests.h"
#include "mmi/uimmi_theme.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "mmi_screens/uitext_lookup.h"
#include "system/os_msg.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_text.h"

namespace {

// Reports of operations on a window that is no text-entry widget.
constexpr uint32_t kErrOpenNotEditor = 327;
constexpr uint32_t kErrSetterNotEditor = 521;
constexpr uint32_t kErrModeNotEditor = 539;
constexpr uint32_t kErrGetterNotEditor = 553;
constexpr uint32_t kErrChoiceNotEditor = 572;
constexpr uint32_t kErrShowChoiceNotList = 582;
constexpr uint32_t kErrTextNotEditor = 743;
constexpr uint32_t kErrPointerNotEditor = 754;
constexpr uint32_t kErrLengthNotEditor = 798;
constexpr uint32_t kErrReasonNotEditor = 832;
constexpr uint32_t kErrOptionNotEditor = 905;
constexpr uint32_t kErrNoParent = 252;
constexpr uint32_t kErrEmptyDisplay = 394;
constexpr uint32_t kErrNoRecord = 409;
constexpr uint32_t kFatalMenuNotReady = 0;

constexpr uint32_t kTapMs = 1000;
constexpr uint32_t kBlinkMs = 1000;
// Upper limit for repeated key codes, and also the idle value of g_tap_key, as it equals none of
// the digit keys 1 to 10.
constexpr uint32_t kKeyLimit = 30;
constexpr uint32_t kTitleChars = 21;
constexpr uint32_t kIndicationKeyEcho = 195;

// Signals the editor takes.
constexpr uint16_t kSigKeyRepeat = 0x8004;
constexpr uint16_t kSigScreenTimeout = 0x8005;
constexpr uint16_t kSigPopupRequest = 0x8023;
constexpr uint16_t kSigClose = 0x8025;
constexpr uint16_t kSigClear = 0x8056;
constexpr uint16_t kSigModeDone = 0x1C11;

// Multi-tap rows of the digit keys: upper case, lower case, digit.
struct TapRow {
    // The row of a key must stand at index key - 1, because TapKey computes the index while
    // GUI_KeyToTapDigit searches for the key.
    uint32_t key;
    // Unused places are NUL and end a row. The longest rows have seven characters, which leaves
    // one NUL in the eight bytes.
    char rows[3][8];
};
constexpr TapRow kTap[10] = {
    {1, {{' ', '0'}, {' ', '0'}, {'0'}}},
    {2, {{'.', ',', '?', '!', '-', '/', '1'}, {'.', ',', '?', '!', '-', '/', '1'}, {'1'}}},
    {3, {{'A', 'B', 'C', '2'}, {'a', 'b', 'c', '2'}, {'2'}}},
    {4, {{'D', 'E', 'F', '3'}, {'d', 'e', 'f', '3'}, {'3'}}},
    {5, {{'G', 'H', 'I', '4'}, {'g', 'h', 'i', '4'}, {'4'}}},
    {6, {{'J', 'K', 'L', '5'}, {'j', 'k', 'l', '5'}, {'5'}}},
    {7, {{'M', 'N', 'O', '6'}, {'m', 'n', 'o', '6'}, {'6'}}},
    {8, {{'P', 'Q', 'R', 'S', '7'}, {'p', 'q', 'r', 's', '7'}, {'7'}}},
    {9, {{'T', 'U', 'V', '8'}, {'t', 'u', 'v', '8'}, {'8'}}},
    {10, {{'W', 'X', 'Y', 'Z', '9'}, {'w', 'x', 'y', 'z', '9'}, {'9'}}},
};
constexpr uint8_t kRowUpper = 0;
constexpr uint8_t kRowLower = 1;
constexpr uint8_t kRowDigit = 2;

// Module state: the multi-tap cycle.
uint8_t g_tap_index = 0;
// Row in which the cycle began. It is kept because the case state may change after the first
// character, while further taps must stay in the same row.
uint8_t g_tap_row = 0;
// The cycle is shared by all editors and means something only while the editor's tap_pending is
// set.
uint32_t g_tap_key = kKeyLimit;

// How a key step ends (what the common end does).
enum class End { kCommon, kTapped, kCaseKey };

// Gives null for no window, no record or another widget class; the class test is what justifies
// the cast.
GUI_TextEditorRecord* Editor(Pw_Window* window) {
    GUI_WidgetBase* head = window != nullptr ? GUI_GetWindowRecord(window) : nullptr;
    if (head == nullptr || head->widget_class != GUI_EDITOR_CLASS) return nullptr;
    return reinterpret_cast<GUI_TextEditorRecord*>(head);
}

// Same as Editor, but reports a wrong window under the caller's code. Callers must still handle
// the null result.
GUI_TextEditorRecord* Checked(Pw_Window* window, uint32_t code) {
    GUI_TextEditorRecord* r = Editor(window);
    if (r == nullptr) SYSERR_Report(code, SYSERR_HERE(), 0, 0);
    return r;
}

uint16_t Length(const GUI_TextEditorRecord* r) { return static_cast<uint16_t>(std::strlen(r->text)); }

void Accept() { UIMMI_IndicationOn5(); }
void Reject() { UIMMI_IndicationOn6(); }
// Answers 1 and 3 of the callback forbid a step; any other answer lets it go on.
bool Refuses(uint32_t answer) { return answer == 1 || answer == 3; }

// Label id 0 gives an empty text, but the colour is set in either case.
void FillLabel(uint32_t label_id, GUI_WidgetLabel* out) {
    out->colour = UIMMI_GetRoleColour(11);
    out->text[0] = '\0';
    if (label_id == 0) return;
    UIMMI_Label label{};
    UIMMI_GetLabelText(label_id, &label);
    UTIL_StrCopyBounded(out->text, label.text, 9);
}

void RestartBlink(GUI_TextEditorRecord* r) {
    // The cursor is shown at once and the period starts afresh, so it stays visible for a full
    // period after a key instead of vanishing at a leftover tick.
    r->cursor_visible = 1;
    if (r->blink_timer != nullptr) OS_TimerStartPeriodic(r->blink_timer, kBlinkMs);
}

void StopTap(GUI_TextEditorRecord* r) {
    if (r->tap_timer != nullptr) OS_TimerStop(r->tap_timer);
    // Clearing the flag ends the cycle, so the next press of the same key inserts a new character
    // instead of replacing the last one.
    r->tap_pending = 0;
}

void CutToCapacity(GUI_TextEditorRecord* r) {
    // Needs a capacity of at least 1, which GUI_EditorSetMaxLength ensures. With capacity 6,
    // "ABCDEFGH" becomes "ABCDE" and a cursor at 8 moves back to 5.
    r->text[r->capacity - 1u] = '\0';
    const uint16_t length = Length(r);
    if (r->cursor > length) r->cursor = length;
}

// Cursor right with event 5 or 8.
bool MoveRight(Pw_Window* w, GUI_TextEditorRecord* r, uint32_t event) {
    if (r->cursor >= Length(r)) {
        Reject();
        return false;
    }
    // The cursor moves before the callback is asked, so the callback sees the new position; a
    // refusal takes the step back.
    ++r->cursor;
    if (Refuses(UIMMI_CallEditCallback(w, r, event, nullptr))) {
        --r->cursor;
        Reject();
        return false;
    }
    UIMMI_UpdateEditCase(r);
    Accept();
    return true;
}

bool Insert(Pw_Window* w, GUI_TextEditorRecord* r, char c) {
    // Stored before the question, so that the callback can judge the character through
    // GUI_EditorGetLastChar.
    r->last_char = static_cast<uint8_t>(c);
    if (Refuses(UIMMI_CallEditCallback(w, r, GUI_EDEV_INSERTING, nullptr))) {
        Reject();
        return false;
    }
    const uint16_t length = Length(r);
    if (r->overwrite != 0) {
        // Overwriting only replaces existing characters, so at the end of the text there is
        // nothing to write on and the key is refused.
        if (r->cursor >= length) {
            Reject();
            return false;
        }
    } else {
        // The capacity includes the NUL: with capacity 6 and five characters, 5 + 1 reaches 6 and
        // the sixth is refused.
        if (length + 1u >= r->capacity) {
            Reject();
            return false;
        }
        // Moves the tail together with its NUL. For "AC" with the cursor at 1, two bytes move up
        // and leave room for the new character.
        std::memmove(r->text + r->cursor + 1, r->text + r->cursor, length - r->cursor + 1u);
    }
    r->text[r->cursor] = c;
    r->modified = 1;
    // The result is not used, because the character is already in the text at this point.
    MoveRight(w, r, GUI_EDEV_INSERTED);
    return true;
}

// The state with only the first letter in upper case shares the upper-case row; what tells the two
// apart is the case state that follows.
uint8_t RowForCase(uint32_t case_state) {
    switch (case_state) {
        case GUI_CASE_LOWER: return kRowLower;
        case GUI_CASE_DIGITS: return kRowDigit;
        default: return kRowUpper;
    }
}

// A further tap of the same key within the tap time replaces the character before the cursor; any
// other press ends the old cycle and inserts a new character. End::kTapped tells KeyStep to leave
// the tap timer running.
End TapKey(Pw_Window* w, GUI_TextEditorRecord* r, uint32_t key) {
    if (r->choice_flag != 0) {
        Reject();
        return End::kCommon;
    }
    // Key 1 selects table row 0 (blank and 0) and key 10 selects row 9 (W to 9).
    const uint8_t digit = static_cast<uint8_t>(key - 1);
    if (r->tap_pending != 0 && key == g_tap_key) {
        // Starts one place after the character shown; UIMMI_MultiTapNextChar wraps it and writes
        // back the place it found.
        uint8_t index = static_cast<uint8_t>(g_tap_index + 1);
        const uint8_t c = UIMMI_MultiTapNextChar(digit, g_tap_row, &index, r->entry_mode);
        if (c == 0) return End::kCommon;
        g_tap_index = index;
        UIMMI_ReplaceCharBeforeCursor(r, static_cast<char>(c));
        Accept();
        if (r->tap_timer != nullptr) OS_TimerStart(r->tap_timer, kTapMs);
        UIMMI_UpdateEditCase(r);
        RestartBlink(r);
        return End::kTapped;
    }
    StopTap(r);
    uint8_t index = 0;
    const uint8_t row = RowForCase(r->case_state);
    const uint8_t c = UIMMI_MultiTapNextChar(digit, row, &index, r->entry_mode);
    if (c == 0) {
        Reject();
        return End::kCommon;
    }
    if (!Insert(w, r, static_cast<char>(c))) return End::kCommon;
    // The cycle is recorded only after the insertion has succeeded, so a refused key leaves
    // nothing for a second tap to replace.
    g_tap_index = index;
    g_tap_row = row;
    g_tap_key = key;
    // A key with a single allowed character starts no cycle, so quick presses add characters: in
    // the digit row, pressing key 3 twice gives "22".
    if (UIMMI_MultiTapHasChoice(digit, row, r->entry_mode) != 0) {
        r->tap_pending = 1;
        if (r->tap_timer != nullptr) OS_TimerStart(r->tap_timer, kTapMs);
    }
    UIMMI_UpdateEditCase(r);
    RestartBlink(r);
    return End::kTapped;
}

// The cycle runs first-letter upper, upper, digits, lower and back to the first.
uint32_t NextCase(uint32_t state) {
    switch (state) {
        case GUI_CASE_FIRST_UPPER: return GUI_CASE_UPPER;
        case GUI_CASE_UPPER: return GUI_CASE_DIGITS;
        case GUI_CASE_DIGITS: return GUI_CASE_LOWER;
        default: return GUI_CASE_FIRST_UPPER;
    }
}

End CaseKey(Pw_Window* w, GUI_TextEditorRecord* r) {
    const uint32_t before = r->case_state;
    uint32_t answer = 0;
    // At most once round the four states.
    for (int i = 0; i < 4; ++i) {
        r->case_state = NextCase(r->case_state);
        answer = UIMMI_CallEditCallback(w, r, GUI_EDEV_CASE, nullptr);
        // Answer 3 means that this state is not wanted and the next is tried. If all four get it,
        // the loop ends where it began and the answer counts as a refusal.
        if (answer != 3) break;
    }
    if (answer == 1 || answer == 3) {
        // The loop has already changed the state, so a refusal must put the former one back.
        r->case_state = before;
        Reject();
        return End::kCaseKey;
    }
    // While a tap is pending, the case key also converts the character just typed, and further
    // taps go on in the new row.
    if (r->tap_pending != 0 && r->cursor > 0) {
        char& c = r->text[r->cursor - 1];
        if (r->case_state == GUI_CASE_LOWER && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if ((r->case_state == GUI_CASE_FIRST_UPPER || r->case_state == GUI_CASE_UPPER) && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        g_tap_row = r->case_state == GUI_CASE_LOWER ? kRowLower : kRowUpper;
        // The converted character already is the one capital letter, so typing goes on in lower
        // case. From lower case with "b" pending, the key gives "B" and the state is lower again.
        if (r->case_state == GUI_CASE_FIRST_UPPER) r->case_state = GUI_CASE_LOWER;
    }
    Accept();
    return End::kCaseKey;
}

// Asks the callback about a soft key (events 0, 1, 2) and gives feedback.
void AskSoftKey(Pw_Window* w, GUI_TextEditorRecord* r, uint32_t event, uint8_t* close) {
    const uint32_t answer = UIMMI_CallEditCallback(w, r, event, close);
    if (answer == 0) {
        Accept();
    } else if (answer == 1) {
        Reject();
    }
}

void LeftSoftKey(Pw_Window* w, GUI_TextEditorRecord* r, uint8_t* close, bool* moved) {
    // Deletes the character before the cursor when there is one; overwrite mode, the choice and a
    // cursor at the start leave the key to its soft-key meaning.
    if (r->overwrite == 0 && r->choice_flag == 0 && r->cursor > 0) {
        const uint16_t length = Length(r);
        // Closes the gap with the tail and its NUL: for "ABC" with the cursor at 2, two bytes move
        // down and leave "AC".
        std::memmove(r->text + r->cursor - 1, r->text + r->cursor, length - r->cursor + 1u);
        r->modified = 1;
        // The old position is kept because a changed cursor is how a successful move is recognised
        // below.
        const uint16_t at = r->cursor;
        UIMMI_EditCursorLeft(w, r);
        *moved = true;
        if (r->cursor != at) return;
        // The move was refused: the deletion stays, the cursor stays on the text.
        if (r->cursor > Length(r)) r->cursor = Length(r);
    }
    // With a callback, the callback decides about closing. Without one, a key that has a label
    // closes one level and a key without a label is refused.
    if (r->callback != nullptr) {
        AskSoftKey(w, r, GUI_EDEV_LEFT_EMPTY, close);
    } else if (r->left_label != 0) {
        Accept();
        *close = 1;
    } else {
        Reject();
    }
}

void UpDownKey(Pw_Window* w, GUI_TextEditorRecord* r, uint32_t key, bool* moved) {
    if (r->choice_flag != 0) {
        // The choice can be left for editing only when key slot 10 is active and a centre label is
        // set, the same two conditions under which the painter has a centre label to show.
        if (UIMMI_IsKeySlot10Active() == 0 || r->choice_centre == 0) {
            Reject();
            return;
        }
        const uint32_t answer = UIMMI_CallEditCallback(w, r, GUI_EDEV_OPENED, nullptr);
        if (answer == 1) {
            Reject();
            return;
        }
        // Answers 0 and 2, or having no callback, open the text for editing; other answers keep
        // the choice without feedback.
        if (answer > 2 && answer != GUI_EDITOR_NO_CALLBACK) return;
        r->choice_flag = 0;
        // Key 15 enters the text at its start, key 16 at its end.
        r->cursor = key == 15 ? 0 : Length(r);
        RestartBlink(r);
        UIMMI_UpdateEditCase(r);
        Accept();
        return;
    }
    *moved = true;
    if (key == 15) {
        UIMMI_EditCursorLeft(w, r);
    } else if (r->tap_pending != 0) {
        r->tap_pending = 0;
        Accept();
    } else {
        MoveRight(w, r, GUI_EDEV_RIGHT_MOVE);
    }
}

// Runs one key, pressed or repeated. The branches only change the record and report how they
// ended; the switch below then does the timer, redraw and repeat work for all of them, and closing
// comes last.
void KeyStep(Pw_Window* w, GUI_TextEditorRecord* r, uint32_t key) {
    uint8_t close = 0;
    bool moved = false;
    End end = End::kCommon;
    if (key >= 1 && key <= 10) {
        end = TapKey(w, r, key);
    } else if (key == 11) {
        // Entry mode 0 takes digits only, so the star is refused there as in GUI_IsCharAllowed.
        if (r->choice_flag != 0 || r->entry_mode == 0) {
            Reject();
        } else {
            Insert(w, r, '*');
        }
    } else if (key == 12) {
        // The same key changes the case in mode 3 and types '#' in mode 2; the other modes refuse
        // it.
        if (r->entry_mode == 3 && r->choice_flag == 0) {
            end = CaseKey(w, r);
        } else if (r->entry_mode == 2 && r->choice_flag == 0) {
            Insert(w, r, '#');
        } else {
            Reject();
        }
    } else if (key == 13) {
        LeftSoftKey(w, r, &close, &moved);
    } else if (key == 14) {
        UIMMI_AcceptEditText(w, r, GUI_EDEV_RIGHT, &close);
    } else if (key == 15 || key == 16) {
        UpDownKey(w, r, key, &moved);
    } else if (key == 23) {
        // While UIMMI_IsNotConventional holds, this key accepts the text only for an editor with a
        // request reason; otherwise it is ignored without feedback.
        if (!UIMMI_IsNotConventional() || r->request_reason != 0) UIMMI_AcceptEditText(w, r, GUI_EDEV_PTT, &close);
    } else if (r->choice_flag != 0) {
        Reject();
    }
    switch (end) {
        // The common end would stop the tap timer and with it the cycle, so a tapped key only
        // redraws; TapKey has already restarted the blinking.
        case End::kTapped:
            GUI_WidgetRedraw(w);
            break;
        case End::kCaseKey:
            GUI_WidgetRedraw(w);
            GUI_StopKeyRepeat(w);
            break;
        case End::kCommon:
            StopTap(r);
            RestartBlink(r);
            GUI_WidgetRedraw(w);
            // Key repeat goes on only after cursor keys and deletion, so a held key can run
            // through the text but cannot repeat an accept or a refusal.
            if (!moved) GUI_StopKeyRepeat(w);
            break;
    }
    // Must stay last, as closing may take the window and its record away.
    GUI_CloseLevels(w, close);
}

int Signal(Pw_Window* w, GUI_TextEditorRecord* r, const OS_Message* m) {
    if (m == nullptr) return 0;
    switch (m->number) {
        case kSigKeyRepeat: {
            const uint32_t key = GUI_GetLastKeyCode();
            // A repeat runs the same step as a press of the last key, so a held digit key advances
            // through its row while its tap is pending.
            if (key < kKeyLimit) KeyStep(w, r, key);
            return 1;
        }
        case kSigScreenTimeout:
            UIMMI_ResetDialEntries();
            GUI_ScheduleRedraw(0);
            return 1;
        case UIMMI_EV_EDIT_MULTI_TAP:
            // The tap time is over: the character becomes final and the same key now inserts a new
            // one.
            r->tap_pending = 0;
            RestartBlink(r);
            return 1;
        case UIMMI_EV_EDIT_CURSOR:
            // A tick posted before the timer was stopped can still arrive. The test drops it, so
            // an editor that lost the focus does not show its cursor again.
            if (r->blink_timer != nullptr && OS_TimerIsRunning(r->blink_timer)) {
                r->cursor_visible = r->cursor_visible != 0 ? 0 : 1;
                GUI_WidgetRedraw(w);
            }
            return 1;
        case kSigPopupRequest:
            GUI_HandlePopupRequest(m, w);
            return 1;
        case kSigClose:
            Reject();
            GUI_CloseWindow(w);
            return 1;
        case kSigClear:
            // Byte 8 selects the action: 0 empties the text, 1 only schedules a redraw, and other
            // values do nothing.
            if (msgf::Byte(m, 8) == 0) {
                r->text[0] = '\0';
                r->cursor = 0;
                // Only mode 3 has letters; the other modes keep the digit state set by
                // GUI_EditorSetMode.
                if (r->entry_mode == 3) r->case_state = GUI_CASE_FIRST_UPPER;
                UIMMI_UpdateEditCase(r);
                r->modified = 1;
                GUI_WidgetRedraw(w);
            } else if (msgf::Byte(m, 8) == 1) {
                GUI_ScheduleRedraw(0);
            }
            return 1;
        case kSigModeDone:
            if (GUI_OnWidgetKey(w, 0xFFFF) == 0) return 0;
            // The callback asks for the key-echo indication by answering 3.
            if (UIMMI_CallEditCallback(w, r, GUI_EDEV_KEY_ECHO, nullptr) == 3) UIMMI_SetIndication(1, kIndicationKeyEcho, 0);
            return 1;
        default:
            return 0;
    }
}

// The order matters: the timers go first so that they post no more, the callback is told while the
// record still exists, and the window is released last.
void Destroyed(Pw_Window* w, GUI_TextEditorRecord* r) {
    GUI_StopKeyRepeat(w);
    if (r->tap_timer != nullptr) OS_TimerDelete(&r->tap_timer);
    if (r->blink_timer != nullptr) OS_TimerDelete(&r->blink_timer);
    // Ends a dial entry only for an editor created with a non-zero value on a node that classifies
    // as a dial code.
    if (r->creator_value != 0 && UIMMI_ClassifyDialCode(r->base.node_id, nullptr)) UIMMI_EndDialEntry();
    UIMMI_EndModeRequestFor(w);
    if (r->request_reason != 0) UIMMI_ClearRequestReason(static_cast<uint16_t>(r->request_reason), 0);
    UIMMI_CallEditCallback(w, r, GUI_EDEV_DESTROYED, nullptr);
    GUI_DestroyWidgetWindow(w);
}

// One wrapping pass: mode 1 honours line ends, 2 takes them as blanks, 3
// cuts at the character that does not fit.
uint32_t WrapPass(const char* text, uint32_t style, uint32_t width, uint32_t max_lines, GUI_WrapLine* lines,
                  const char** rest, int mode) {
    const char* p = text;
    uint32_t count = 0;
    while (*p != '\0' && count < max_lines) {
        char* line = lines[count].text;
        uint32_t n = 0;
        int32_t pixels = 0;
        int32_t candidate = -1;  // characters kept when the line breaks there
        // Where the next line starts if this one breaks at the candidate; the two are set
        // together.
        const char* resume = nullptr;
        bool ended = false;
        while (*p != '\0') {
            const char c = *p;
            // A backslash followed by 'n' counts as a line end like the control characters, so p
            // must then advance by two.
            const bool line_end = c == '\n' || c == '\r' || (c == '\\' && p[1] == 'n');
            if (line_end && mode != 2) {
                p += c == '\\' ? 2 : 1;
                ended = true;
                break;
            }
            const char shown = line_end || c == '\t' ? ' ' : c;
            const int32_t cw = GUI_TextWidthInActiveStyle(style, shown);
            // A line takes at most 35 characters however wide it is, so its buffer needs room for
            // 35 and the NUL.
            if (n >= 35 || pixels + cw > static_cast<int32_t>(width)) {
                // Goes back to the last break. If eight characters fit, "HELLO WORLD" overflows at
                // 'R'; the candidate is 5, so the line keeps "HELLO" and the next starts at 'W'.
                // Without a candidate, or in mode 3, the line keeps what fits.
                if (mode != 3 && candidate >= 0) {
                    n = static_cast<uint32_t>(candidate);
                    p = resume;
                }
                ended = true;
                break;
            }
            if (shown == ' ') {
                // The count is taken before the blank is stored and resume points behind it, so
                // the blank disappears at a break.
                candidate = static_cast<int32_t>(n);
                resume = p + (c == '\\' ? 2 : 1);
            }
            line[n++] = shown;
            pixels += cw;
            p += line_end && c == '\\' ? 2 : 1;
            // These characters stay at the end of the line, so the candidate is taken after
            // storing them: "AB-CD" can break into "AB-" and "CD".
            if (c == '-' || c == '/' || c == '\\') {
                candidate = static_cast<int32_t>(n);
                resume = p;
            }
        }
        (void)ended;
        while (n > 0 && line[n - 1] == ' ') --n;
        // An empty line is stored as one blank. This also happens when not even one character
        // fits; p then stands still and max_lines ends the loop.
        if (n == 0) line[n++] = ' ';
        line[n] = '\0';
        ++count;
        while (*p == ' ' || *p == '\t') ++p;
    }
    *rest = p;
    return count;
}

}  // namespace

extern "C" {

Pw_Window* GUI_CreateTextEditor(Pw_Window* parent, uint8_t value) {
    // Without a parent, the editor is created from the active widget; only when there is none
    // either does creation fail.
    if (parent == nullptr) parent = GUI_GetActiveWidget();
    if (parent == nullptr) {
        SYSERR_Report(kErrNoParent, SYSERR_HERE(), value, 0);
        return nullptr;
    }
    if (!UIMMI_IsMenuTreeReady()) SYSERR_Fatal(kFatalMenuNotReady, GUI_EDITOR_NODE, SYSERR_HERE());
    const Pw_Display* display = GUI_GetDisplay();
    // An empty display is reported, but the editor is still created.
    if (display != nullptr && (display->width == 0 || display->height == 0))
        SYSERR_Report(kErrEmptyDisplay, SYSERR_HERE(), display->width, display->height);
    GUI_TextEditorRecord t{};
    GUI_InitWidgetTemplate(&t.base, 0, 3);
    t.base.node_id = GUI_EDITOR_NODE;
    t.base.widget_class = GUI_EDITOR_CLASS;
    t.base.background = UIMMI_GetRoleColour(17);
    t.base.text_colour = UIMMI_GetRoleColour(18);
    t.box_style = 2;
    t.capacity = GUI_EDITOR_TEXT_BYTES;
    t.cursor_visible = 1;
    t.case_state = GUI_CASE_FIRST_UPPER;
    t.creator_value = value;
    t.option1 = 1;
    t.entry_mode = 3;
    t.choice_left = 1;
    t.choice_centre = 16;
    t.left_label = 4;
    t.unused_one = 1;
    t.right_label = 20;
    Pw_Window* w = GUI_CreateChildLikeParent(parent, &t, sizeof t);
    GUI_TextEditorRecord* r = Editor(w);
    if (r == nullptr) {
        SYSERR_Report(kErrNoRecord, SYSERR_HERE(), 0, 0);
        return w;
    }
    // The template copy covers the head; the rest is set here.
    std::memcpy(reinterpret_cast<uint8_t*>(r) + sizeof(GUI_WidgetBase),
                reinterpret_cast<const uint8_t*>(&t) + sizeof(GUI_WidgetBase), sizeof t - sizeof(GUI_WidgetBase));
    // Created after the copy above, which would otherwise overwrite the handles with the
    // template's empty ones.
    r->tap_timer = OS_TimerCreateCall(UIMMI_OnEditMultiTapTimer);
    r->blink_timer = OS_TimerCreateCall(UIMMI_OnEditCursorTimer);
    GUI_SetWidgetPaint(w, GUI_PaintTextEditor, GUI_TextEditorEvent);
    w->focusable = 1;
    return w;
}

Pw_Window* GUI_OpenTextEditor(Pw_Window* editor, uint32_t title_label, const char* title, const char* text,
                              uint32_t max_length, uint32_t left_label, uint32_t right_label,
                              GUI_EditorCallback* callback) {
    if (editor == nullptr) editor = GUI_CreateTextEditor(nullptr, 0);
    GUI_TextEditorRecord* r = Checked(editor, kErrOpenNotEditor);
    if (r == nullptr) return editor;
    // Must come before the text is copied, because it sets the capacity that bounds the copy.
    GUI_EditorSetMaxLength(editor, max_length);
    UTIL_StrCopyBounded(r->text, text != nullptr ? text : "", r->capacity);
    // Overwriting starts at the first character, as there is nothing to replace at the end;
    // inserting goes on behind the text.
    r->cursor = r->overwrite != 0 ? 0 : Length(r);
    r->modified = 0;
    // A given title wins; a null or empty one falls back to the short text of the title label.
    if (title != nullptr && title[0] != '\0') {
        UTIL_StrCopyBounded(r->base.title, title, kTitleChars + 1);
    } else {
        UIMMI_GetShortLabel(title_label, r->base.title, kTitleChars + 1);
    }
    r->callback = callback;
    r->left_label = left_label;
    r->right_label = right_label;
    FillLabel(left_label, &r->base.label1);
    FillLabel(right_label, &r->base.label2);
    // Called once text, title and labels are in place, so the callback finds a complete record.
    // Its answer is not used.
    UIMMI_CallEditCallback(editor, r, r->choice_flag != 0 ? GUI_EDEV_OPENED_CHOICE : GUI_EDEV_OPENED, nullptr);
    // The view is created once and kept when the editor is opened again. It leaves room for the
    // notification area: an editor 128 high with an area of 16 gets a view of 112.
    if (r->text_box == nullptr) {
        const int16_t bar = GUI_GetNotificationHeight();
        UIMMI_CreateTextEditView(editor, 0, 0, editor->width, static_cast<int16_t>(editor->height - bar), &r->text_box);
    }
    GUI_RestartScreenTimer(0);
    GUI_MapFocusable(editor, r->text_box);
    GUI_TakeFocus(editor);
    UIMMI_UpdateEditCase(r);
    RestartBlink(r);
    GUI_WidgetRedraw(editor);
    return editor;
}

void GUI_EditorSetMaxLength(Pw_Window* window, uint32_t length) {
    GUI_TextEditorRecord* r = Checked(window, kErrLengthNotEditor);
    if (r == nullptr) return;
    // Limits the length before adding one for the NUL, so even the largest value cannot wrap to 0.
    // Length 5 gives capacity 6, and length 0 gives 1, an editor that stays empty.
    r->capacity = static_cast<uint16_t>((length < GUI_EDITOR_TEXT_BYTES - 1 ? length : GUI_EDITOR_TEXT_BYTES - 1) + 1);
    CutToCapacity(r);
}

void GUI_EditorSetMode(Pw_Window* window, uint32_t mode) {
    GUI_TextEditorRecord* r = Checked(window, kErrModeNotEditor);
    if (r == nullptr) return;
    r->entry_mode = mode;
    // Also resets the case state, so GUI_EditorSetModeParam must be called after this one.
    r->case_state = mode == 3 ? GUI_CASE_FIRST_UPPER : GUI_CASE_DIGITS;
}

void GUI_EditorSetModeParam(Pw_Window* window, uint32_t case_state) {
    GUI_TextEditorRecord* r = Checked(window, kErrModeNotEditor);
    // Outside mode 3 the state has to remain at digits, so the request is ignored there.
    if (r != nullptr && r->entry_mode == 3) r->case_state = case_state;
}

uint32_t GUI_EditorGetModeParam(Pw_Window* window) {
    const GUI_TextEditorRecord* r = Checked(window, kErrGetterNotEditor);
    return r != nullptr ? r->case_state : 0;
}

void GUI_EditorSetChoice(Pw_Window* window, uint32_t left_label, uint32_t right_label, uint32_t centre_label) {
    GUI_TextEditorRecord* r = Checked(window, kErrChoiceNotEditor);
    if (r == nullptr) return;
    r->cursor = 0;
    // list_flag marks for good that the editor has a choice, which GUI_EditorShowChoice requires;
    // choice_flag says that the choice is showing now and is cleared when the user starts editing.
    r->list_flag = 1;
    r->choice_flag = 1;
    r->choice_left = left_label;
    r->choice_right = right_label;
    r->choice_centre = centre_label;
}

void GUI_EditorShowChoice(Pw_Window* window, const char* text, uint8_t clear_modified) {
    GUI_TextEditorRecord* r = Editor(window);
    if (r == nullptr || r->list_flag == 0) {
        SYSERR_Report(kErrShowChoiceNotList, SYSERR_HERE(), 0, 0);
        return;
    }
    // A null text keeps the present one, so an edited text can be offered again in the choice.
    if (text != nullptr) UTIL_StrCopyBounded(r->text, text, r->capacity);
    r->cursor = 0;
    r->choice_flag = 1;
    if (clear_modified != 0) r->modified = 0;
    UIMMI_CallEditCallback(window, r, GUI_EDEV_OPENED_CHOICE, nullptr);
    GUI_WidgetRedraw(window);
}

void GUI_EditorSetText(Pw_Window* window, const char* text) {
    GUI_TextEditorRecord* r = Checked(window, kErrSetterNotEditor);
    if (r == nullptr) return;
    UTIL_StrCopyBounded(r->text, text != nullptr ? text : "", r->capacity);
    const uint16_t length = Length(r);
    // A shorter text pulls the cursor back to its end, a longer one leaves it in place. Neither
    // the modified mark nor the display is touched here.
    if (r->cursor > length) r->cursor = length;
    UIMMI_UpdateEditCase(r);
}

void GUI_GetEditorText(Pw_Window* window, char* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) return;
    const GUI_TextEditorRecord* r = Checked(window, kErrTextNotEditor);
    // A wrong window still gives a terminated, empty text, so the buffer can be read afterwards.
    UTIL_StrCopyBounded(buffer, r != nullptr ? r->text : "", size);
}

// Gives access to the record's own buffer: it ends with the window, and writing through it
// bypasses the capacity check and the cursor limit.
char* GUI_EditorTextPointer(Pw_Window* window) {
    GUI_TextEditorRecord* r = Checked(window, kErrPointerNotEditor);
    return r != nullptr ? r->text : nullptr;
}

void GUI_EditorSetRequestReason(Pw_Window* window, uint32_t reason_bit) {
    GUI_TextEditorRecord* r = Checked(window, kErrReasonNotEditor);
    if (r == nullptr) return;
    // Kept in the record so that Destroyed can clear the same reason when the editor goes.
    r->request_reason = reason_bit;
    UIMMI_SetRequestReason(static_cast<uint16_t>(reason_bit));
}

void GUI_EditorSetValue(Pw_Window* window, uint32_t value) {
    GUI_TextEditorRecord* r = Checked(window, kErrSetterNotEditor);
    if (r != nullptr) r->base.number = value;
}

uint32_t GUI_EditorGetValue(Pw_Window* window) {
    const GUI_TextEditorRecord* r = Checked(window, kErrGetterNotEditor);
    return r != nullptr ? r->base.number : 0;
}

void GUI_EditorMarkModified(Pw_Window* window) {
    GUI_TextEditorRecord* r = Checked(window, kErrSetterNotEditor);
    if (r != nullptr) r->modified = 1;
}

uint8_t GUI_EditorGetLastChar(Pw_Window* window) {
    const GUI_TextEditorRecord* r = Checked(window, kErrGetterNotEditor);
    return r != nullptr ? r->last_char : 0;
}

uint8_t GUI_EditorIsChoice(Pw_Window* window) {
    const GUI_TextEditorRecord* r = Checked(window, kErrGetterNotEditor);
    return r != nullptr ? r->choice_flag : 0;
}

void GUI_EditorSetMinLength(Pw_Window* window, uint16_t length) {
    GUI_TextEditorRecord* r = Checked(window, kErrSetterNotEditor);
    // A length that does not fit the buffer is ignored without a report. The minimum only makes
    // the painter blank the right label.
    if (r != nullptr && length < GUI_EDITOR_TEXT_BYTES) r->min_length = length;
}

void GUI_EditorSetBoxOption1(Pw_Window* window, uint8_t value) {
    GUI_TextEditorRecord* r = Checked(window, kErrOptionNotEditor);
    if (r != nullptr) r->option1 = value;
}

void GUI_EditorSetBoxOption2(Pw_Window* window, uint8_t value) {
    GUI_TextEditorRecord* r = Checked(window, kErrOptionNotEditor);
    if (r != nullptr) r->option2 = value;
}

uint8_t GUI_EditorRequestMode(Pw_Window* window, uint32_t a, uint32_t b, uint32_t c) {
    GUI_TextEditorRecord* r = Checked(window, kErrModeNotEditor);
    if (r == nullptr) return 0;
    // Cleared first, so that a result of an earlier request cannot be taken for this one.
    r->base.mode_result[0] = 0;
    r->base.mode_result[1] = 0;
    UIMMI_RequestModeChange(window, a, b, c, nullptr, 0);
    return r->base.mode_result[0];
}

int GUI_IsCharAllowed(uint8_t character, uint32_t entry_mode) {
    const bool digit = character >= '0' && character <= '9';
    switch (entry_mode) {
        case 0: return digit ? 1 : 0;
        case 1: return digit || character == '*' ? 1 : 0;
        case 2: return digit || character == '*' || character == '#' ? 1 : 0;
        case 3: return character >= 32 && character <= 126 ? 1 : 0;
        default: return 0;
    }
}

// Searches from *index for the next character the entry mode allows and stores its place. In mode
// 0, the row "ABC2" skips to '2' at index 3; the next call starts at 4, wraps, and finds index 3
// again. The result 0 means that the row has no allowed character.
uint8_t UIMMI_MultiTapNextChar(uint8_t digit, uint8_t row, uint8_t* index, uint32_t entry_mode) {
    if (digit > 9 || row > 2 || index == nullptr) return 0;
    const char* chars = kTap[digit].rows[row];
    if (*index > 7) *index = 0;
    uint8_t at = *index;
    // Passing the end twice means that every place has been looked at, even when the search began
    // in the middle; this bounds the loop.
    for (int ends = 0; ends < 2;) {
        if (at >= 8 || chars[at] == '\0') {
            ++ends;
            at = 0;
            continue;
        }
        if (GUI_IsCharAllowed(static_cast<uint8_t>(chars[at]), entry_mode) != 0) {
            *index = at;
            return static_cast<uint8_t>(chars[at]);
        }
        ++at;
    }
    return 0;
}

int UIMMI_MultiTapHasChoice(uint8_t digit, uint8_t row, uint32_t entry_mode) {
    if (digit > 9 || row > 2) return 0;
    uint32_t allowed = 0;
    for (char c : kTap[digit].rows[row]) {
        if (c == '\0') break;
        if (GUI_IsCharAllowed(static_cast<uint8_t>(c), entry_mode) != 0) ++allowed;
    }
    // One allowed character is no choice: "ABC2" counts four in mode 3 but only the digit in mode
    // 0.
    return allowed > 1 ? 1 : 0;
}

int GUI_KeyToTapDigit(uint32_t key, uint8_t* digit) {
    for (uint8_t i = 0; i < 10; ++i) {
        if (kTap[i].key == key) {
            if (digit != nullptr) *digit = i;
            return 1;
        }
    }
    return 0;
}

int32_t GUI_TextWidthInActiveStyle(uint32_t style, char character) {
    const char text[2] = {character, '\0'};
    // Measured with the active widget, so wrapped lines fit the fonts of the window active at the
    // time of the call.
    return UIMMI_TextWidthInStyle(GUI_GetActiveWidget(), style, text);
}

uint32_t GUI_WrapText(const char* text, uint32_t style, uint8_t* all_fit, uint32_t width, uint32_t max_lines,
                      GUI_WrapLine* lines, const char** rest) {
    const char* left = text != nullptr ? text : "";
    uint32_t count = 0;
    if (lines != nullptr && max_lines != 0) {
        if (*left == '\0') {
            std::strcpy(lines[0].text, " ");  // an empty line holds one blank
            count = 1;
        } else {
            // Each pass starts again from the whole text and overwrites the lines; a later,
            // rougher one runs only when text was left over. If the third leaves some too, its
            // lines stand and the rest is returned.
            for (int mode = 1; mode <= 3; ++mode) {
                count = WrapPass(text, style, width, max_lines, lines, &left, mode);
                if (*left == '\0') break;
            }
        }
    }
    // Without lines to fill, a non-empty text counts as not fitting and the rest is the whole
    // text.
    if (all_fit != nullptr) *all_fit = *left == '\0' ? 1 : 0;
    if (rest != nullptr) *rest = left;
    return count;
}

void GUI_FormatWithText(const char* text, int32_t value, uint32_t text_id, char* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) return;
    // A given text is copied as it is and never used as a format; only the configured text goes
    // through GUI_FormatValue with the value.
    if (text != nullptr && text[0] != '\0') {
        UTIL_StrCopyBounded(buffer, text, size);
        return;
    }
    char format[20];
    UIMMI_GetText(text_id, format, sizeof format);
    GUI_FormatValue(buffer, size, format, value);
}

void GUI_FormatDefaultName(const char* text, int32_t value, char* buffer, uint32_t size) {
    // Where group names are not shown, null is passed, so the name gives way to the configured
    // text 315 with the value.
    GUI_FormatWithText(BOARD_ShowsGroupNames() != 0 ? text : nullptr, value, 315, buffer, size);
}

// Draws nothing itself: it works out the labels from the record, hands them to the soft-key area,
// and passes the text and cursor to the view, which is then redrawn.
void GUI_PaintTextEditor(Pw_GC* gc) {
    Pw_Window* w = gc->window;
    GUI_TextEditorRecord* r = Editor(w);
    if (r == nullptr) return;
    const uint16_t length = Length(r);
    if (r->choice_flag != 0) {
        GUI_WidgetLabel left{}, right{}, centre{};
        FillLabel(r->choice_left, &left);
        FillLabel(r->choice_right, &right);
        if (UIMMI_IsKeySlot10Active() != 0) FillLabel(r->choice_centre, &centre);
        GUI_SetSoftKeyTexts(&left, &right, &centre, nullptr);
    } else {
        // Label 4 replaces the left label while the left key deletes, that is with the cursor
        // behind a character and overwriting off, to match LeftSoftKey.
        FillLabel(r->cursor == 0 || r->overwrite != 0 ? r->left_label : 4, &r->base.label1);
        // A text shorter than the minimum leaves the right label blank.
        if (length < r->min_length) {
            r->base.label2.text[0] = '\0';
        } else {
            FillLabel(r->right_label, &r->base.label2);
        }
        // The two flags say whether there is text before and behind the cursor: at position 2 of a
        // three-character text both are 1.
        GUI_SetNotificationContent(&r->base.label1, &r->base.label2, r->cursor != 0 ? 1 : 0,
                                   r->cursor < length ? 1 : 0, nullptr);
    }
    if (r->text_box != nullptr) {
        UIMMI_SetTextEditView(reinterpret_cast<UIMMI_TextEditView*>(GUI_GetWindowRecord(r->text_box)), r->box_style,
                              r->capacity, r->text, r->cursor, r->choice_flag != 0 ? 0 : r->cursor_visible,
                              r->tap_pending, r->case_state, r->option1, r->base.title[0] != '\0' ? 1 : 0,
                              r->base.title);
        GUI_WidgetRedraw(r->text_box);
    }
}

int GUI_TextEditorEvent(Pw_Event* event) {
    Pw_Window* w = event->window;
    GUI_TextEditorRecord* r = Editor(w);
    if (r == nullptr) return 0;
    // An installed handler sees each event first, and a non-zero result keeps it from the editor
    // altogether, the destroyed event included.
    if (r->base.handler != nullptr && r->base.handler(event) != 0) return 1;
    switch (event->kind) {
        case Pw_EV_KEY:
            GUI_RestartScreenTimer(0);
            KeyStep(w, r, static_cast<uint32_t>(event->arg1) & GUI_KEY_CODE_MASK);
            return 1;
        case Pw_EV_KEY_RELEASE:
            GUI_RestartScreenTimer(0);
            return 1;
        case Pw_EV_COMMAND:
            if (event->arg1 == 1) Pw_WindowDestroy(w);
            return 1;
        case Pw_EV_FOCUS_IN:
            GUI_HideHeaderWindows();
            GUI_RaiseNotificationWindow();
            RestartBlink(r);
            return 1;
        // Stops both timers' work and hides the cursor; a pending character becomes final.
        // Regaining the focus starts the blinking again.
        case Pw_EV_FOCUS_OUT:
            StopTap(r);
            if (r->blink_timer != nullptr) OS_TimerStop(r->blink_timer);
            r->cursor_visible = 0;
            return 1;
        case Pw_EV_DESTROYED:
            Destroyed(w, r);
            return 1;
        case Pw_EV_SIGNAL:
            return Signal(w, r, reinterpret_cast<const OS_Message*>(event->arg1));
        case Pw_EV_TREE:
            return 1;  // the fonts are looked up by style at each paint
        default:
            return 0;
    }
}

int GUI_WindowFreesItself(Pw_Window* window) {
    if (window == nullptr) return 0;
    // The editor is recognised by its event function, whose destroyed branch releases the window
    // itself.
    return window->event == GUI_TextEditorEvent || UIMMI_IsTextEditView(window) != 0 ||
                   UIMMI_NotificationFreesItself(window) != 0
               ? 1
               : 0;
}

void GUI_TextEditorResetForTest(void) {
    g_tap_index = 0;
    g_tap_row = 0;
    g_tap_key = kKeyLimit;
}

}  // extern "C"
