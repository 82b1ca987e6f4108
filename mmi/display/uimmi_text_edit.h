// The display half of the text-entry widget: its view child (line layout,
// paint, the status line with the case mode and the character count or the
// title, the "..." marks of lines above and below), the editing primitives
// the widget calls (the check callback query, the character before the
// cursor, the soft-key acceptance, the automatic capitals, the cursor-left
// move) and the two timer expiries, which only post to the engine task.
// The multi-tap table and the entry-mode filter live with the widget
// (gui/gui_texteditor.h); UIMMI_KeyToDigitIndex is its key-to-digit lookup.
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

#include "gui/gui_texteditor.h"

inline constexpr uint32_t UIMMI_EDIT_VIEW_MAX_LINES = 10;  // layout lines computed
inline constexpr uint32_t UIMMI_EDIT_VIEW_MAX_ROWS = 6;    // rows shown at most
inline constexpr uint32_t UIMMI_EDIT_TITLE_BYTES = 21;     // 20 characters

// Status-line text ids by case mode.
inline constexpr uint32_t UIMMI_TEXT_CASE_FIRST_UPPER = 579;
inline constexpr uint32_t UIMMI_TEXT_CASE_UPPER = 577;
inline constexpr uint32_t UIMMI_TEXT_CASE_DIGITS = 580;
inline constexpr uint32_t UIMMI_TEXT_CASE_LOWER = 578;

// One layout line of the view: where it starts in the text and its length.
struct UIMMI_EditLine {
    uint16_t start;
    uint16_t length;
};

// The view child's record (what the widget hands it at each paint).
struct UIMMI_TextEditView {
    GUI_WidgetBase base;
    uint32_t style;
    uint16_t capacity;  // with the terminator (131 at most)
    char text[GUI_EDITOR_TEXT_BYTES];
    uint16_t cursor;
    uint8_t cursor_shown;
    uint8_t blink;  // 1: the cursor is drawn as an inverted character
    uint32_t case_mode;
    uint8_t count_mode;  // 1: the status line shows the case and the count
    uint8_t title_flag;  // 1: the status line shows the title
    char title[UIMMI_EDIT_TITLE_BYTES];
    uint16_t first_line;
    uint16_t last_line;
    uint16_t line_count;
    UIMMI_EditLine lines[UIMMI_EDIT_VIEW_MAX_LINES];
    uint16_t cursor_line;
};

// Engine events of the widget's timers.
inline constexpr uint16_t UIMMI_EV_EDIT_MULTI_TAP = 0x8006;
inline constexpr uint16_t UIMMI_EV_EDIT_CURSOR = 0x8008;

extern "C" {
// ---- the view child
// Creates the view over the editor's area (x, y, width, height); 1 and the
// window in *out, 0 for a window without widget record.
int UIMMI_CreateTextEditView(Pw_Window* editor, int16_t x, int16_t y, int16_t width, int16_t height,
                             Pw_Window** out);
// Hands the editor's state to the view (style, capacity, text, cursor,
// cursor-shown, blink, case mode, count mode, title flag, title).
void UIMMI_SetTextEditView(UIMMI_TextEditView* view, uint32_t style, uint16_t capacity, const char* text,
                           uint16_t cursor, uint8_t cursor_shown, uint8_t blink, uint32_t case_mode,
                           uint8_t count_mode, uint8_t title_flag, const char* title);
void UIMMI_PaintTextEditView(Pw_GC* gc);
// Lays out line `line` from text position `start` in `width` pixels; stores
// it in the view's table (lines 0..9) and returns 1 when exactly full.
int UIMMI_LayoutEditLine(Pw_Window* window, UIMMI_TextEditView* view, uint32_t line, uint16_t start, int32_t width);
int UIMMI_TextEditViewEvent(Pw_Event* event);
int UIMMI_IsTextEditView(Pw_Window* window);

// ---- editing primitives of the text-entry widget
// The check callback's own answer, GUI_EDITOR_NO_CALLBACK without one.
uint32_t UIMMI_CallEditCallback(Pw_Window* editor, GUI_TextEditorRecord* record, uint32_t event, uint8_t* out);
// 0 when the callback answers 1 or 3, else 1 (1 without a callback).
int UIMMI_CheckEditChange(Pw_Window* editor, uint32_t kind);
void UIMMI_ReplaceCharBeforeCursor(GUI_TextEditorRecord* record, char character);
void UIMMI_AcceptEditText(Pw_Window* editor, GUI_TextEditorRecord* record, uint32_t reason, uint8_t* out);
void UIMMI_UpdateEditCase(GUI_TextEditorRecord* record);
void UIMMI_EditCursorLeft(Pw_Window* editor, GUI_TextEditorRecord* record);
void UIMMI_OnEditCursorTimer(void);    // posts 0x8008
void UIMMI_OnEditMultiTapTimer(void);  // posts 0x8006
// 1 and the index 0..9 for one of the ten digit keys (codes 1..10), else 0.
int UIMMI_KeyToDigitIndex(uint32_t key, uint8_t* index);
}

inline constexpr uint32_t GUI_EDITOR_NO_CALLBACK = 0xFFFFFFFFu;
