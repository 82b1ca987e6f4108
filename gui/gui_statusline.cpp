// The status line and the activity indicator (see the header). The activity
// timer runs in timer context and only posts its step to the "UIMMI_ENGINE
// task", where the phase advances and the line is repainted.
#include "gui/gui_statusline.h"

#include <cstring>

#include "PicoWindows-1.3/src/pw_window.h"
#include "gui/gui_open.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_statusbar.h"
#include "gui/gui_widgets.h"
#include "mmi/uimmi_text.h"
#include "mmi/uimmi_theme.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kLineStyle = 15;
constexpr uint32_t kActivityStyle = 10;
constexpr uint32_t kRoleFirst = 8;
constexpr uint32_t kRoleSecond = 9;
constexpr uint32_t kErrNoParent = 107;
// The phase indexes this table, so its four entries must match the "& 3u" with which
// GUI_StepActivity wraps the phase; phase 3 shows '{' and the next step is back at 'x'.
constexpr char kActivityGlyphs[4] = {'x', 'y', 'z', '{'};

// The widget base must stay the first member: the window's user_data is set up from a
// GUI_WidgetBase template and then read as a LineRecord.
struct LineRecord {
    GUI_WidgetBase base;
    char text[GUI_STATUS_TEXT_BYTES];
    char right_text[GUI_STATUS_TEXT_BYTES];
    uint32_t alignment;
    uint32_t value;
    uint32_t activity;
    // Null means the theme's text colour. Only the pointer is kept, so the colour must live as
    // long as the line may paint with it.
    const Pw_Colour* colour;
    uint32_t text_style;
    uint32_t right_style;
};

// The activity mask and phase live here and not in the line's record, so requesters can start and
// stop the indicator while no line exists.
struct State {
    Pw_Window* line;
    uint32_t mask;
    uint32_t phase;
    OS_Timer* timer;
} g{};

// The status line only while it is still a window of the shown display (a
// display set up again forgets it).
bool Attached(const Pw_Window* w) {
    // Compares addresses among the root's direct children and never looks into the window itself,
    // because the saved pointer may already be stale.
    const Pw_Window* root = GUI_GetRootScreen();
    if (w == nullptr || root == nullptr) return false;
    for (const Pw_Window* c = root->first_child; c != nullptr; c = c->next) {
        if (c == w) return true;
    }
    return false;
}

// The gate to the record: a line that is no longer attached is forgotten here before its user_data
// is read. After a non-null result, g.line may be used directly.
LineRecord* Line() {
    if (!Attached(g.line)) g.line = nullptr;
    return g.line == nullptr ? nullptr : static_cast<LineRecord*>(g.line->user_data);
}

void CopyText(char* to, const char* from) {
    // Clearing the whole buffer first guarantees the NUL: at most 20 characters are copied into
    // the 21 bytes. A null source leaves an empty text, which is how the right text is cleared.
    std::memset(to, 0, GUI_STATUS_TEXT_BYTES);
    if (from != nullptr) std::memcpy(to, from, strnlen(from, GUI_STATUS_TEXT_BYTES - 1));
}

void LoadColours(LineRecord* r) {
    r->base.background = UIMMI_GetRoleColour(kRoleFirst);
    r->base.text_colour = UIMMI_GetRoleColour(kRoleSecond);
}

void MarkChanged() {
    if (Line() != nullptr) Pw_WindowRepaint(g.line);
}

void RunStep(void*) { GUI_StepActivity(); }

// Timer context: hand the step to the engine task.
void ActivityExpired(void) {
    void* p = OS_AllocCallMsg(OS_TASK_UIMMI_ENGINE, RunStep, 4);
    // RunStep ignores its argument; the four bytes are cleared so that the message carries no
    // leftover data.
    std::memset(p, 0, 4);
    OS_SendCallMsg(OS_TASK_UIMMI_ENGINE);
}

void StopTimer() {
    // A handle that is no longer valid is not deleted, only forgotten; with the pointer null, the
    // next GUI_StartActivity creates a new timer.
    if (g.timer != nullptr && OS_TimerIsValid(g.timer)) OS_TimerDelete(&g.timer);
    g.timer = nullptr;
}

void Draw(Pw_GC* gc, uint32_t style, int32_t x, int32_t baseline, const char* text) {
    GUI_SetGcFontForStyle(gc, style);
    GUI_DrawText(gc, x, baseline, text);
}

void PaintLine(Pw_GC* gc) {
    Pw_Window* w = gc->window;
    const auto* r = static_cast<const LineRecord*>(w->user_data);
    if (r == nullptr) return;
    const int32_t width = w->width;
    gc->colour = r->base.background;
    Pw_GCFillRect(gc, 0, 0, width, w->height);
    // Only the main text may have its own colour; the right text and the glyph go back to the
    // theme's text colour below.
    gc->colour = r->colour != nullptr ? r->colour : r->base.text_colour;
    const int32_t margin = UIMMI_GetThemeListMargin(w);
    // The ascent of the main text's style sets the baseline for the right-hand item too, so both
    // stand on one line even when their styles differ.
    const int32_t baseline = UIMMI_GetThemeValueB(w) + UIMMI_GetStyleAscent(w, r->text_style);
    auto right_aligned = [&](uint32_t style, const char* text) {
        // With a width of 160, a margin of 4 and a text 30 pixels wide, the text starts at 126.
        return width - margin - UIMMI_TextWidthInStyle(w, style, text);
    };
    // The split layout returns before the activity test, so it never shows the indicator.
    if (r->alignment == GUI_ALIGN_SPLIT) {
        Draw(gc, r->text_style, margin, baseline, r->text);
        if (r->right_text[0] != '\0') {
            gc->colour = r->base.text_colour;
            Draw(gc, r->right_style, right_aligned(r->right_style, r->right_text), baseline, r->right_text);
        }
        return;
    }
    int32_t x = margin;
    if (r->alignment == GUI_ALIGN_CENTRE) {
        // Centring uses the full width and takes no account of the right-hand item, so a long
        // centred text can reach into it.
        x = GUI_HalfDifference(static_cast<int16_t>(width),
                               static_cast<int16_t>(UIMMI_TextWidthInStyle(w, r->text_style, r->text)));
    } else if (r->alignment == GUI_ALIGN_RIGHT) {
        x = right_aligned(r->text_style, r->text);
    }
    Draw(gc, r->text_style, x, baseline, r->text);
    gc->colour = r->base.text_colour;
    // The glyph needs both the flag given with the main text and a running requester. It takes the
    // place of the right text, which stays stored and is painted again once the mask is 0.
    if (r->activity != 0 && g.mask != 0) {
        const char glyph[2] = {kActivityGlyphs[g.phase & 3u], '\0'};
        Draw(gc, kActivityStyle, right_aligned(kActivityStyle, glyph), baseline, glyph);
    } else if (r->right_text[0] != '\0') {
        Draw(gc, r->right_style, right_aligned(r->right_style, r->right_text), baseline, r->right_text);
    }
}

int HandleLine(Pw_Event* event) {
    if (event->window != g.line) return 0;
    switch (event->kind) {
        case Pw_EV_DESTROYED:
            g.line = nullptr;
            // The mask keeps its bits; without a line there is nothing to repaint.
            StopTimer();
            return 0;
        case Pw_EV_TREE:
            // Theme colours are fetched again here, while a colour given with the main text is
            // left alone.
            if (LineRecord* r = Line(); r != nullptr) LoadColours(r);
            return 0;
        default:
            return 0;
    }
}

}  // namespace

extern "C" {

Pw_Window* GUI_CreateStatusLine(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t) {
    // There is one status line at a time; a second call returns it and ignores its arguments.
    if (Line() != nullptr) return g.line;
    if (parent == nullptr) {
        SYSERR_Report(kErrNoParent, SYSERR_HERE(), node, 0);
        return nullptr;
    }
    GUI_WidgetBase head{};
    GUI_InitWidgetTemplate(&head, a, 0);
    GUI_InitWidgetFromNode(&head, node);
    // Set after both initialisers, so the class holds whatever they stored.
    head.widget_class = 11;
    const auto height = static_cast<int16_t>(UIMMI_GetStyleLineHeight(parent, kLineStyle) +
                                             UIMMI_GetThemeValueB(parent) + UIMMI_GetThemeValueA(parent));
    Pw_Window* w = GUI_CreateWidgetWindow(parent, 0, 0, parent->width, height, &head, sizeof(LineRecord));
    auto* r = static_cast<LineRecord*>(w->user_data);
    LoadColours(r);
    r->text_style = kLineStyle;
    r->right_style = kLineStyle;
    GUI_SetWidgetPaint(w, PaintLine, HandleLine);
    g.line = w;
    Pw_WindowMap(w);
    return w;
}

// Clears the right text, so a caller who wants both must set the main text first and the right
// text afterwards.
void GUI_SetStatusLineText(uint32_t alignment, uint32_t value, uint32_t activity, const char* text,
                           const Pw_Colour* colour) {
    LineRecord* r = Line();
    if (r == nullptr) return;
    r->alignment = alignment;
    r->value = value;
    r->activity = activity;
    CopyText(r->text, text);
    CopyText(r->right_text, nullptr);
    r->colour = colour;
    r->text_style = kLineStyle;
    MarkChanged();
}

void GUI_SetStatusLineRightText(const char* text, uint32_t style) {
    LineRecord* r = Line();
    if (r == nullptr) return;
    CopyText(r->right_text, text);
    r->right_style = style;
    MarkChanged();
}

void GUI_SetStatusLineStyle(uint32_t style) {
    LineRecord* r = Line();
    if (r == nullptr) return;
    r->text_style = style;
    MarkChanged();
}

void GUI_MapStatusLine(void) {
    if (Line() != nullptr) Pw_WindowMap(g.line);
}

void GUI_UnmapStatusLine(void) {
    if (Line() != nullptr) Pw_WindowUnmap(g.line);
}

int GUI_IsStatusLineMapped(void) { return Line() != nullptr && g.line->mapped != 0 ? 1 : 0; }

int16_t GUI_GetStatusLineHeight(void) { return Line() == nullptr ? 0 : g.line->height; }

Pw_Window* GUI_GetStatusLineWindow(void) { return Line() != nullptr ? g.line : nullptr; }

void GUI_RestoreStatusLinePainter(void) {
    LineRecord* r = Line();
    // Acts only when another painter has taken over a mapped line, so a line that still has its
    // own painter is not repainted needlessly.
    if (r == nullptr || g.line->mapped == 0 || r->base.paint == PaintLine) return;
    GUI_InstallWidgetPaint(g.line, PaintLine);
    MarkChanged();
}

void GUI_RefreshStatusLine(void) {
    if (Line() != nullptr) GUI_RedrawWindowTree(g.line, 0);
}

void GUI_StartActivity(uint32_t mask) {
    g.mask |= mask;
    if (g.mask == 0) return;
    if (g.timer == nullptr || !OS_TimerIsValid(g.timer)) g.timer = OS_TimerCreateCall(ActivityExpired);
    // A running timer is not started again, so a further requester does not disturb the rhythm of
    // the indicator.
    if (!OS_TimerIsRunning(g.timer)) OS_TimerStartPeriodic(g.timer, GUI_ACTIVITY_PERIOD_MS);
    MarkChanged();
}

void GUI_StopActivity(uint32_t mask) {
    // Requests are bits and not counts: one stop undoes any number of starts of the same bit. With
    // mask 5, stopping 4 leaves 1 and the timer runs on; stopping 1 then ends it.
    g.mask &= ~mask;
    if (g.mask != 0) return;
    StopTimer();
    MarkChanged();
}

uint32_t GUI_GetActivityMask(void) { return g.mask; }

uint32_t GUI_GetActivityPhase(void) { return g.phase; }

int GUI_IsActivityTimerRunning(void) {
    return g.timer != nullptr && OS_TimerIsValid(g.timer) && OS_TimerIsRunning(g.timer) ? 1 : 0;
}

void GUI_StepActivity(void) {
    if (g.mask == 0) return;  // a step posted before the last requester stopped
    g.phase = (g.phase + 1) & 3u;
    MarkChanged();
}

void GUI_ShowStatusBar(void) {
    // The other header is unmapped first, so the two are not mapped together.
    GUI_UnmapStatusLine();
    GUI_MapStatusBar();
}

void GUI_ShowStatusLine(void) {
    GUI_HideStatusBar();
    GUI_MapStatusLine();
}

int GUI_HideHeaderWindows(void) {
    const Pw_Window* bar = GUI_GetStatusBarWindow();
    // Read before both windows are hidden, since afterwards the answer would be lost.
    const int was_mapped = (bar != nullptr && bar->mapped != 0) || GUI_IsStatusLineMapped() != 0 ? 1 : 0;
    GUI_HideStatusBar();
    GUI_UnmapStatusLine();
    return was_mapped;
}

void GUI_StatusLineResetForTest(void) { g = State{}; }

}  // extern "C"
