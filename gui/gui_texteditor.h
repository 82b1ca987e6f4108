// The text-entry widget (widget class 5): a short text entered or edited with
// the 12-key keypad, digits or letters by multi-tap, with a cursor, letter
// cases with automatic capitals after a full stop, deletion and two soft
// keys. A result callback is asked before every change and decides when the
// entry is accepted. Also the word wrapping that pop-ups and screens use and
// the formatting of a configured text with one value.
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

#include "gui/gui_widgets.h"

struct OS_Timer;

inline constexpr uint32_t GUI_EDITOR_TEXT_BYTES = 131;
inline constexpr uint32_t GUI_EDITOR_CLASS = 5;
inline constexpr uint32_t GUI_EDITOR_NODE = 376;

// Callback events.
inline constexpr uint32_t GUI_EDEV_LEFT_EMPTY = 0;  // left soft key with nothing to delete
inline constexpr uint32_t GUI_EDEV_RIGHT = 1;
inline constexpr uint32_t GUI_EDEV_PTT = 2;
inline constexpr uint32_t GUI_EDEV_OPENED = 3;         // also: leave the choice display
inline constexpr uint32_t GUI_EDEV_OPENED_CHOICE = 4;
inline constexpr uint32_t GUI_EDEV_RIGHT_MOVE = 5;
inline constexpr uint32_t GUI_EDEV_LEFT_MOVE = 6;
inline constexpr uint32_t GUI_EDEV_INSERTING = 7;
inline constexpr uint32_t GUI_EDEV_INSERTED = 8;
inline constexpr uint32_t GUI_EDEV_CASE = 9;
inline constexpr uint32_t GUI_EDEV_DESTROYED = 10;
inline constexpr uint32_t GUI_EDEV_KEY_ECHO = 11;

// Case states.
inline constexpr uint32_t GUI_CASE_LOWER = 1;
inline constexpr uint32_t GUI_CASE_FIRST_UPPER = 2;
inline constexpr uint32_t GUI_CASE_UPPER = 3;
inline constexpr uint32_t GUI_CASE_DIGITS = 4;

// Result callback: (editor window, text, list flag, choice flag, modified
// flag, event, out byte or null) -> 1 refuse, 3 refuse (event 9: next case
// state), 0 accept with indication, other values accept silently. The out
// byte of events 0 and 1 asks for the editor's levels to be closed.
typedef uint32_t GUI_EditorCallback(Pw_Window* editor, const char* text, uint8_t list_flag, uint8_t choice_flag,
                                    uint8_t modified, uint32_t event, uint8_t* out);

struct GUI_TextEditorRecord {
    GUI_WidgetBase base;
    uint32_t box_style;  // 2
    uint16_t capacity;   // buffer size with the NUL, 1..131
    uint16_t min_length;
    char text[GUI_EDITOR_TEXT_BYTES];
    uint16_t cursor;
    uint8_t modified;
    OS_Timer* tap_timer;
    OS_Timer* blink_timer;
    uint8_t tap_pending;
    uint8_t cursor_visible;
    uint32_t case_state;
    uint8_t overwrite;
    uint8_t last_char;
    uint8_t creator_value;
    uint8_t list_flag;
    uint8_t choice_flag;
    uint8_t option1;
    uint8_t option2;
    Pw_Window* text_box;
    uint32_t entry_mode;  // 0 digits, 1 digits and *, 2 digits * #, 3 any printable
    uint32_t request_reason;
    uint32_t choice_left;
    uint32_t choice_right;
    uint32_t choice_centre;
    uint32_t left_label;  // when nothing precedes the cursor
    uint32_t unused_one;  // 1
    uint32_t right_label;
    GUI_EditorCallback* callback;
};

// One line of wrapped text.
struct GUI_WrapLine {
    char text[36];
};

extern "C" {
// ---- creation and opening
Pw_Window* GUI_CreateTextEditor(Pw_Window* parent, uint8_t value);
Pw_Window* GUI_OpenTextEditor(Pw_Window* editor, uint32_t title_label, const char* title, const char* text,
                              uint32_t max_length, uint32_t left_label, uint32_t right_label,
                              GUI_EditorCallback* callback);

// ---- settings and accessors (a window that is no editor is reported)
void GUI_EditorSetMaxLength(Pw_Window* window, uint32_t length);
void GUI_EditorSetMode(Pw_Window* window, uint32_t mode);
void GUI_EditorSetModeParam(Pw_Window* window, uint32_t case_state);
uint32_t GUI_EditorGetModeParam(Pw_Window* window);
void GUI_EditorSetChoice(Pw_Window* window, uint32_t left_label, uint32_t right_label, uint32_t centre_label);
void GUI_EditorShowChoice(Pw_Window* window, const char* text, uint8_t clear_modified);
void GUI_EditorSetText(Pw_Window* window, const char* text);
void GUI_GetEditorText(Pw_Window* window, char* buffer, uint32_t size);
char* GUI_EditorTextPointer(Pw_Window* window);
void GUI_EditorSetRequestReason(Pw_Window* window, uint32_t reason_bit);
void GUI_EditorSetValue(Pw_Window* window, uint32_t value);
uint32_t GUI_EditorGetValue(Pw_Window* window);
void GUI_EditorMarkModified(Pw_Window* window);
uint8_t GUI_EditorGetLastChar(Pw_Window* window);
uint8_t GUI_EditorIsChoice(Pw_Window* window);
void GUI_EditorSetMinLength(Pw_Window* window, uint16_t length);
void GUI_EditorSetBoxOption1(Pw_Window* window, uint8_t value);
void GUI_EditorSetBoxOption2(Pw_Window* window, uint8_t value);
uint8_t GUI_EditorRequestMode(Pw_Window* window, uint32_t a, uint32_t b, uint32_t c);

// ---- characters and multi-tap
int GUI_IsCharAllowed(uint8_t character, uint32_t entry_mode);
uint8_t UIMMI_MultiTapNextChar(uint8_t digit, uint8_t row, uint8_t* index, uint32_t entry_mode);
int UIMMI_MultiTapHasChoice(uint8_t digit, uint8_t row, uint32_t entry_mode);
int GUI_KeyToTapDigit(uint32_t key, uint8_t* digit);
int32_t GUI_TextWidthInActiveStyle(uint32_t style, char character);

// ---- word wrapping: lines filled; *rest = what did not fit (end of text
// when everything fitted)
uint32_t GUI_WrapText(const char* text, uint32_t style, uint8_t* all_fit, uint32_t width, uint32_t max_lines,
                      GUI_WrapLine* lines, const char** rest);

// ---- a configured text with one value
void GUI_FormatWithText(const char* text, int32_t value, uint32_t text_id, char* buffer, uint32_t size);
void GUI_FormatDefaultName(const char* text, int32_t value, char* buffer, uint32_t size);

// ---- window functions
void GUI_PaintTextEditor(Pw_GC* gc);
int GUI_TextEditorEvent(Pw_Event* event);

// Tests: the multi-tap module state back to its start.
void GUI_TextEditorResetForTest(void);
}
