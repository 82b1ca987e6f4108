// The list window: the child window of a menu or list screen that draws up to
// six display lines with highlight bars, below the screen's status line and
// above the soft-key bar, and the blinking type-ahead cursor of its
// highlighted line (one blink timer for all list windows).
// Runs in the "UIMMI_ENGINE task"; the blink timer only posts a redraw call.
#pragma once

#include <cstdint>

#include "gui/gui_widgets.h"

struct Pw_GC;
struct Pw_Window;

inline constexpr uint32_t UISCR_LIST_MAX_ROWS = 6;
inline constexpr uint32_t UISCR_LIST_MAX_LINES = 20;
inline constexpr uint32_t UISCR_LIST_LINE_CHARS = 35;
// Blink phases of the type-ahead cursor.
inline constexpr uint32_t UISCR_BLINK_SHOWN_MS = 150;
inline constexpr uint32_t UISCR_BLINK_HIDDEN_MS = 2000;

// One display line: its text (at most 35 characters) and 1 when highlighted.
struct UISCR_DisplayLine {
    char text[UISCR_LIST_LINE_CHARS + 1];
    uint8_t highlight;
};

// The list window's widget record.
struct UISCR_ListWindow {
    GUI_WidgetBase head;
    uint8_t first_line;    // display line drawn at the top
    uint8_t line_count;    // display lines held
    uint8_t visible_rows;  // rows that fit, at most 6
    UISCR_DisplayLine lines[UISCR_LIST_MAX_LINES];
    uint8_t blink;   // the highlighted line shows the cursor
    uint8_t cursor;  // cursor position in the highlighted line
    const void* font_normal;     // text style 6
    const void* font_highlight;  // text style 7
    uint8_t held;  // painting waits for the list's first page (see UISCR_HoldListWindowPaint)
};

extern "C" {
// Creates the list window of a screen at the screen's x and width, below the
// status line when status_line is set, above the soft-key bar.
Pw_Window* UISCR_CreateListWindow(Pw_Window* screen, uint32_t status_line);
// Rows the list window shows (0 for none).
uint32_t UISCR_GetVisibleRows(Pw_Window* list_window);
// Takes count display lines (at most 20), the window starting at first_line;
// blink and cursor set the type-ahead cursor of the highlighted line.
void UISCR_FillListWindow(Pw_Window* list_window, const UISCR_DisplayLine* lines, uint32_t count,
                          uint32_t first_line, uint32_t blink, uint32_t cursor);
// The list window's paint function.
void UISCR_PaintListWindow(Pw_GC* gc);
// While held, neither the list window nor its screen paints: the panel keeps
// the screen below until the list's first page is shown, instead of an empty
// list for as long as the list service takes to answer.
void UISCR_HoldListWindowPaint(Pw_Window* list_window, uint32_t held);
int UISCR_IsListWindowPaintHeld(Pw_Window* list_window);
// The next paint starts with the cursor shown for 150 ms.
void UISCR_RestartCursorBlink(void);
// The list window's event handler (destroy, font reload).
int UISCR_ListWindowHandleEvent(Pw_Event* event);
// Tests: the blink phase (1 shown) and a forced step of the blink timer.
uint32_t UISCR_GetBlinkPhase(void);
void UISCR_StepCursorBlink(void);
void UISCR_ListWindowResetForTest(void);
}
