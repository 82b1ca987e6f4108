// The list window (see the header).
#include "mmi_screens/screens/uiscr_list_window.h"

#include <algorithm>
#include <cstring>

#include "PicoWindows-1.3/src/pw_draw.h"
#include "PicoWindows-1.3/src/pw_window.h"
#include "drivers/lcd_fb.h"
#include "gui/gui_open.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_softkeys.h"
#include "gui/gui_statusline.h"
#include "mmi/uimmi_text.h"
#include "mmi/uimmi_theme.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Draws up to six text lines in a child window of a screen, with highlight bars and a blinking
// cursor. UISCR_CreateListWindow sizes the window and works out how many rows fit,
// UISCR_FillListWindow copies the lines into the window's record and asks for a repaint, and
// UISCR_PaintListWindow draws from that copy. The blink phase, the restart request and the timer
// are shared, so list windows blink in step. An expiry posts a call to the engine task, where
// UISCR_StepCursorBlink flips the phase, starts the timer for the next phase and schedules a
// redraw.
constexpr uint32_t kStyleLine = 2;
constexpr uint32_t kStyleRight = 10;
constexpr uint32_t kMaxSegments = 5;
constexpr uint32_t kErrSegments = 326;
constexpr uint32_t kRoleBackground = 24;
constexpr uint32_t kRoleText = 25;
constexpr uint32_t kRoleBar = 26;
constexpr uint32_t kRoleBarText = 27;
constexpr char kSplitPlain = 0x12;
constexpr char kSplitSmall = 0x13;

// One blink phase for all list windows: 1 while the cursor shows.
uint8_t g_phase = 1;
// Set by UISCR_RestartCursorBlink and used up by the next UISCR_FillListWindow that has blink on;
// a fill without blink leaves it waiting.
uint8_t g_restart = 0;
OS_Timer* g_blink = nullptr;

// The cast checks nothing, so the window must be one made by UISCR_CreateListWindow; a null window
// gives null.
UISCR_ListWindow* RecordOf(Pw_Window* w) {
    return w == nullptr ? nullptr : static_cast<UISCR_ListWindow*>(w->user_data);
}

void BlinkStep(void*) { UISCR_StepCursorBlink(); }

// Timer context: the step runs in the engine task.
void BlinkExpired(void) {
    // BlinkStep ignores its argument, so the four bytes are merely zeroed.
    void* p = OS_AllocCallMsg(OS_TASK_UIMMI_ENGINE, BlinkStep, 4);
    std::memset(p, 0, 4);
    OS_SendCallMsg(OS_TASK_UIMMI_ENGINE);
}

void StartBlink(uint32_t ms) {
    // The timer is made at first use and again when its handle is no longer valid. Stopping it
    // first makes the new interval replace a running one.
    if (g_blink == nullptr || !OS_TimerIsValid(g_blink)) g_blink = OS_TimerCreateCall(BlinkExpired);
    OS_TimerStop(g_blink);
    OS_TimerStart(g_blink, ms);
}

struct Segment {
    char text[UISCR_LIST_LINE_CHARS + 1];
    uint32_t style;
};

// Splits a line at 0x12 and 0x13 (at most five segments).
uint32_t Split(const char* line, Segment* out) {
    uint32_t n = 0;
    // A mark sets the style of the text after it: "AB", 0x13, "7" gives "AB" in style 2 and "7" in
    // style 10.
    uint32_t style = kStyleLine;
    const char* start = line;
    for (const char* p = line;; ++p) {
        if (*p == '\0' || *p == kSplitPlain || *p == kSplitSmall) {
            // The limit is tested before the write, so a sixth segment is reported and dropped
            // while the first five are still returned.
            if (n == kMaxSegments) {
                SYSERR_Report(kErrSegments, SYSERR_HERE(), 0, 0);
                return n;
            }
            const size_t len = std::min<size_t>(static_cast<size_t>(p - start), UISCR_LIST_LINE_CHARS);
            std::memcpy(out[n].text, start, len);
            out[n].text[len] = '\0';
            out[n].style = style;
            ++n;
            if (*p == '\0') return n;
            style = *p == kSplitSmall ? kStyleRight : kStyleLine;
            start = p + 1;
        }
    }
}

}  // namespace

extern "C" {

Pw_Window* UISCR_CreateListWindow(Pw_Window* screen, uint32_t status_line) {
    if (screen == nullptr) return nullptr;
    GUI_WidgetBase head{};
    const GUI_WidgetBase* owner = GUI_GetWindowRecord(screen);
    if (owner != nullptr) {
        head.node_id = owner->node_id;
        head.widget_class = owner->widget_class;
        head.background = owner->background;
        head.text_colour = owner->text_colour;
    }
    if (head.background == nullptr) head.background = UIMMI_GetRoleColour(kRoleBackground);
    if (head.text_colour == nullptr) head.text_colour = UIMMI_GetRoleColour(kRoleText);
    const int16_t top = status_line != 0 ? GUI_GetStatusLineHeight() : 0;
    // The soft-key bar is taken off even when status_line is 0. A screen 128 high with a status
    // line of 16 and a bar of 14 leaves 98.
    int16_t height = static_cast<int16_t>(screen->height - top - GUI_GetNotificationHeight());
    if (height < 0) height = 0;
    Pw_Window* w = GUI_CreateWidgetWindow(screen, 0, top, screen->width, height, &head, sizeof(UISCR_ListWindow));
    UISCR_ListWindow* r = RecordOf(w);
    const uint32_t rows = GUI_CountFittingRows(w, kStyleLine, 0, 0);
    // The cap keeps the row count within the six-entry y array of the paint function.
    r->visible_rows = static_cast<uint8_t>(std::min<uint32_t>(rows, UISCR_LIST_MAX_ROWS));
    GUI_SetWidgetPaint(w, UISCR_PaintListWindow, UISCR_ListWindowHandleEvent);
    return w;
}

uint32_t UISCR_GetVisibleRows(Pw_Window* list_window) {
    const UISCR_ListWindow* r = RecordOf(list_window);
    return r == nullptr ? 0 : r->visible_rows;
}

void UISCR_FillListWindow(Pw_Window* list_window, const UISCR_DisplayLine* lines, uint32_t count,
                          uint32_t first_line, uint32_t blink, uint32_t cursor) {
    UISCR_ListWindow* r = RecordOf(list_window);
    if (r == nullptr) return;
    const uint32_t n = std::min(count, UISCR_LIST_MAX_LINES);
    for (uint32_t i = 0; i < n; ++i) {
        r->lines[i] = lines[i];
        r->lines[i].text[UISCR_LIST_LINE_CHARS] = '\0';
    }
    r->line_count = static_cast<uint8_t>(n);
    // A start at or past the end falls back to 0, which keeps first_line below line_count.
    r->first_line = static_cast<uint8_t>(n == 0 || first_line >= n ? 0 : first_line);
    r->blink = static_cast<uint8_t>(blink != 0 ? 1 : 0);
    r->cursor = static_cast<uint8_t>(cursor);
    if (r->blink != 0 && g_restart != 0) {
        g_restart = 0;
        g_phase = 1;
        StartBlink(UISCR_BLINK_SHOWN_MS);
    }
    Pw_WindowRepaint(list_window);
}

void UISCR_HoldListWindowPaint(Pw_Window* list_window, uint32_t held) {
    UISCR_ListWindow* r = RecordOf(list_window);
    if (r != nullptr) r->held = static_cast<uint8_t>(held != 0 ? 1 : 0);
}

int UISCR_IsListWindowPaintHeld(Pw_Window* list_window) {
    const UISCR_ListWindow* r = RecordOf(list_window);
    return r != nullptr && r->held != 0 ? 1 : 0;
}

void UISCR_PaintListWindow(Pw_GC* gc) {
    Pw_Window* w = gc->window;
    UISCR_ListWindow* r = RecordOf(w);
    if (r == nullptr || r->held != 0) return;
    gc->colour = r->head.background;
    GUI_ClearWindow(gc);
    // Taking line_count into the minimum means no line is drawn twice, and the modulo below is not
    // reached with a count of 0.
    const uint32_t rows = std::min<uint32_t>({r->visible_rows, r->line_count, UISCR_LIST_MAX_ROWS});
    if (rows == 0) return;
    GUI_SetGcFontForStyle(gc, kStyleLine);
    int16_t y[UISCR_LIST_MAX_ROWS] = {};
    // When the layout call returns 0, the baselines are spaced evenly from the top by the line
    // height of style 2.
    if (GUI_LayoutRowPositions(gc, rows, 0, 0, 0, y) == 0) {
        const int16_t h = UIMMI_GetStyleLineHeight(w, kStyleLine);
        for (uint32_t i = 0; i < rows; ++i) y[i] = static_cast<int16_t>(UIMMI_GetStyleAscent(w, kStyleLine) + h * i);
    }
    const bool mono = !HAL_IsColourDisplay();
    const int16_t line_h = UIMMI_GetStyleLineHeight(w, kStyleLine);
    const int16_t ascent = UIMMI_GetStyleAscent(w, kStyleLine);
    for (uint32_t i = 0; i < rows; ++i) {
        const UISCR_DisplayLine& line = r->lines[(r->first_line + i) % r->line_count];
        const bool lit = line.highlight != 0;
        const Pw_Colour* ink = r->head.text_colour;
        if (lit) {
            gc->colour = mono ? &Pw_Palette[Pw_BLACK] : UIMMI_GetRoleColour(kRoleBar);
            Pw_GCFillRect(gc, 0, y[i] - ascent, w->width, line_h);
            ink = mono ? &Pw_Palette[Pw_WHITE] : UIMMI_GetRoleColour(kRoleBarText);
        }
        Segment seg[kMaxSegments] = {};
        const uint32_t n = Split(line.text, seg);
        gc->colour = ink;
        GUI_SetGcFontForStyle(gc, seg[0].style);
        GUI_DrawText(gc, 1, y[i], seg[0].text);
        int32_t right = w->width - 1;
        // Segments after the first are set from the right edge inwards, last one first. In a
        // window 100 wide, a last segment of width 10 starts at 89 and one of width 20 before it
        // at 69.
        for (uint32_t s = n; s-- > 1;) {
            const int32_t width = UIMMI_TextWidthInStyle(w, seg[s].style, seg[s].text);
            right -= width;
            GUI_SetGcFontForStyle(gc, seg[s].style);
            GUI_DrawText(gc, right, y[i], seg[s].text);
        }
        if (lit && r->blink != 0 && g_phase != 0) {
            char before[UISCR_LIST_LINE_CHARS + 1] = "";
            // A cursor past the text is pulled back to its end, where a space stands in for the
            // missing character. The cell is filled with the text colour and its character redrawn
            // in the bar colour.
            const size_t at = std::min<size_t>(r->cursor, std::strlen(seg[0].text));
            std::memcpy(before, seg[0].text, at);
            const int32_t x = 1 + UIMMI_TextWidthInStyle(w, kStyleLine, before);
            char c[2] = {seg[0].text[at] != '\0' ? seg[0].text[at] : ' ', '\0'};
            const int32_t cw = UIMMI_TextWidthInStyle(w, kStyleLine, c);
            gc->colour = ink;
            Pw_GCFillRect(gc, x, y[i] - ascent, cw, line_h);
            gc->colour = mono ? &Pw_Palette[Pw_BLACK] : UIMMI_GetRoleColour(kRoleBar);
            GUI_SetGcFontForStyle(gc, kStyleLine);
            GUI_DrawText(gc, x, y[i], c);
        }
    }
}

void UISCR_RestartCursorBlink(void) { g_restart = 1; }

int UISCR_ListWindowHandleEvent(Pw_Event* event) {
    UISCR_ListWindow* r = RecordOf(event->window);
    if (r == nullptr) return 0;
    // The colours are pointers copied from the owner at creation, so they are copied again here.
    // The result stays 0, so the event is not reported as taken.
    if (event->kind == Pw_EV_TREE) {
        const GUI_WidgetBase* owner = event->window->parent != nullptr ? GUI_GetWindowRecord(event->window->parent)
                                                                       : nullptr;
        if (owner != nullptr) {
            r->head.background = owner->background;
            r->head.text_colour = owner->text_colour;
        }
    }
    return 0;
}

uint32_t UISCR_GetBlinkPhase(void) { return g_phase; }

void UISCR_StepCursorBlink(void) {
    // The new phase picks its own length: 150 ms shown, then 2000 ms hidden.
    g_phase = g_phase != 0 ? 0 : 1;
    StartBlink(g_phase != 0 ? UISCR_BLINK_SHOWN_MS : UISCR_BLINK_HIDDEN_MS);
    GUI_ScheduleRedraw(0);
}

void UISCR_ListWindowResetForTest(void) {
    g_phase = 1;
    g_restart = 0;
    g_blink = nullptr;
}

}  // extern "C"
