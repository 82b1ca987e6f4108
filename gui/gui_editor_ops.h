// The text-entry widget's editor operations in their least form: the text
// box child that draws the editor's title, text, cursor and case mark, the
// callback query, the replacement of the character before the cursor, the
// soft-key acceptance, the automatic capitals, the cursor-left move and the
// two timer expiries.
// Runs in the "UIMMI_ENGINE task"; the timer expiries only post to it.
#pragma once

#include <cstdint>

#include "gui/gui_texteditor.h"

// The text box's record: what the editor handed it at its last paint.
struct GUI_TextBoxRecord {
    GUI_WidgetBase base;
    uint32_t style;
    uint16_t capacity;
    char text[GUI_EDITOR_TEXT_BYTES];
    uint16_t cursor;
    uint8_t cursor_visible;
    uint8_t overwrite;
    uint32_t case_state;
    uint8_t choice;
    char title[22];
    uint8_t option1;
    uint8_t option2;
};

extern "C" {
int GUI_CreateTextBox(Pw_Window* editor, int16_t x, int16_t y, int16_t width, int16_t height, Pw_Window** out);
void GUI_FillTextBox(GUI_TextBoxRecord* box, uint32_t style, uint16_t capacity, const char* text, uint16_t cursor,
                     uint8_t cursor_visible, uint8_t overwrite, uint32_t case_state, uint8_t choice,
                     const char* title, uint8_t option1, uint8_t option2);
// The callback's own answer, GUI_EDITOR_NO_CALLBACK without one.
uint32_t GUI_EditorCall(Pw_Window* editor, GUI_TextEditorRecord* record, uint32_t event, uint8_t* out);
// 0 when the callback answers 1 or 3, else 1 (1 without a callback).
int GUI_EditorAsk(Pw_Window* editor, uint32_t event);
void GUI_EditorReplaceChar(GUI_TextEditorRecord* record, char character);
void GUI_EditorSoftKey(Pw_Window* editor, GUI_TextEditorRecord* record, uint32_t event, uint8_t* out);
void GUI_EditorAutoCapitals(GUI_TextEditorRecord* record);
void GUI_EditorCursorLeft(Pw_Window* editor, GUI_TextEditorRecord* record);
int GUI_IsTextBox(Pw_Window* window);
void GUI_OnCursorBlinkTimer(void);  // posts 0x8008 to the "UIMMI_ENGINE task"
void GUI_OnMultiTapTimer(void);     // posts 0x8006 to the "UIMMI_ENGINE task"
}

inline constexpr uint32_t GUI_EDITOR_NO_CALLBACK = 0xFFFFFFFFu;

// Engine events of the editor's timers.
inline constexpr uint16_t GUI_EV_MULTI_TAP = 0x8006;
inline constexpr uint16_t GUI_EV_CURSOR_BLINK = 0x8008;
