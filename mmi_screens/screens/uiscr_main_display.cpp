// The main display: record, constructor, paint, the info area child, the
// soft-key arrows and the start-up nodes 75 and 377. On a conventional
// radio its handler hands every event to the conventional idle screen.
#include "mmi_screens/screens/uiscr_main_display.h"

#include <cstring>

#include "PicoWindows-1.3/src/pw_draw.h"
#include "PicoWindows-1.3/src/pw_window.h"
#include "gui/gui_open.h"
#include "gui/gui_popup.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_softkeys.h"
#include "gui/gui_statusbar.h"
#include "gui/gui_statusline.h"
#include "gui/gui_widgets.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_text.h"
#include "mmi/uimmi_theme.h"
#include "mmi_screens/screens/uiscr_conv_idle.h"
#include "mmi_screens/screens/uiscr_idle_ops.h"
#include "mmi_screens/screens/uiscr_text_area.h"
#include "storage/db_image.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_text.h"

namespace {

constexpr uint32_t kConventional = 1;
constexpr uint32_t kUiDb = 2;
constexpr uint32_t kFatalNoUiDatabase = 1315;
constexpr uint32_t kStyleLarge = 17;
constexpr uint32_t kStyleSecond = 5;
constexpr uint32_t kStyleHighest = 5;
constexpr uint32_t kStyleLowest = 2;
constexpr uint32_t kNodeStart75 = 75;
constexpr uint32_t kNodeStart377 = 377;
constexpr uint16_t kMsgPopupRequest = 0x8023;

struct State {
    Pw_Window* window = nullptr;
    UISCR_TextAreaPicture picture{};
    uint8_t has_picture = 0;
};
State g;

UISCR_MainDisplay* RecordOf(Pw_Window* w) {
    if (w == nullptr || w != g.window) return nullptr;
    return reinterpret_cast<UISCR_MainDisplay*>(GUI_GetWindowRecord(w));
}

UISCR_InfoArea* AreaOf(Pw_Window* w) {
    return w != nullptr ? reinterpret_cast<UISCR_InfoArea*>(GUI_GetWindowRecord(w)) : nullptr;
}

bool Conventional() { return UIMMI_GetSystemType() == kConventional; }

void DrawLine(Pw_GC* gc, uint32_t style, int16_t y, const char* text) {
    GUI_SetGcFontForStyle(gc, style);
    GUI_DrawText(gc, 2, y, text);
}

void FillInfoArea(UISCR_MainDisplay* r);

// Draws an info area's lines into gc with the area's top at y0.
// Each line takes the highest style that fits the width and still fits
// the area's height below the lines above it, so a second line never runs
// into the soft-key labels.
void DrawInfoArea(Pw_GC* gc, Pw_Window* w, const UISCR_InfoArea* a, int16_t y0, int16_t height) {
    gc->colour = &Pw_Palette[Pw_BLACK];
    const int16_t width = static_cast<int16_t>(w->width - (a->arrow != 0 ? 8 : 0) - 4);
    if (a->large_text != 0) {
        const int16_t h1 = UIMMI_GetStyleLineHeight(w, kStyleLarge);
        DrawLine(gc, kStyleLarge, static_cast<int16_t>(y0 + h1), a->lines[0]);
        if (a->line_count > 1) {
            uint32_t style = kStyleSecond;
            while (style > kStyleLowest && h1 + UIMMI_GetStyleLineHeight(w, style) > height) --style;
            DrawLine(gc, style, static_cast<int16_t>(y0 + h1 + UIMMI_GetStyleLineHeight(w, style)), a->lines[1]);
        }
        return;
    }
    int16_t y = y0;
    const uint32_t lines = a->line_count < 2 ? a->line_count : 2;
    for (uint32_t i = 0; i < lines; ++i) {
        // Room for the lines still to come, in the lowest style.
        const int16_t below = static_cast<int16_t>((lines - 1 - i) * UIMMI_GetStyleLineHeight(w, kStyleLowest));
        uint32_t style = UIMMI_FitStyleToWidth(w, width, kStyleHighest, kStyleLowest, a->lines[i]);
        while (style > kStyleLowest && y + UIMMI_GetStyleLineHeight(w, style) + below > y0 + height) --style;
        y = static_cast<int16_t>(y + UIMMI_GetStyleLineHeight(w, style));
        DrawLine(gc, style, y, a->lines[i]);
        if (i == 1 && a->third_marker != 0) {
            const int32_t x = 4 + UIMMI_TextWidthInStyle(w, style, a->lines[1]);
            GUI_SetGcFontForStyle(gc, style);
            GUI_DrawText(gc, x, y, a->third);
        }
    }
}

// The info area's own paint (when it is mapped as a window of its own).
void PaintInfoArea(Pw_GC* gc) {
    UISCR_InfoArea* a = AreaOf(gc->window);
    GUI_ClearWindow(gc);
    if (a != nullptr) DrawInfoArea(gc, gc->window, a, 0, gc->window->height);
}

int InfoAreaEvent(Pw_Event* e) {
    if (e->kind == Pw_EV_DESTROYED) {
        GUI_DestroyWidgetWindow(e->window);
        return 1;
    }
    return 0;
}

// The trunked main display is not built: outside conventional mode the
// screen answers the start notices at once, shows the pop-ups asked of it
// and repaints on the signals that change the channel.
int TrunkedEvent(Pw_Event* e) {
    if (e->kind == Pw_EV_FOCUS_IN) {
        GUI_ShowStatusBar();
        GUI_RaiseNotificationWindow();
        return 0;
    }
    if (e->kind != Pw_EV_SIGNAL) return 0;
    const auto* m = reinterpret_cast<const OS_Message*>(e->arg1);
    if (m == nullptr) return 0;
    switch (m->number) {
        case UISCR_EVT_OPEN_NODE75:
        case UISCR_EVT_OPEN_NODE377:
        case UISCR_EVT_REFRESH:
            OS_PostEvent(OS_TASK_UIMMI_ENGINE, UISCR_EVT_START_DONE, 0);
            return 1;
        case kMsgPopupRequest: GUI_HandlePopupRequest(m, e->window); return 1;
        default: break;
    }
    if (GUI_StatusBarSignal(m) != 0) return 1;
    for (uint16_t n : {0x1C18, 0x1C84, 0x1C46, 0x1C47, 0x8026}) {
        if (n == m->number) {
            UISCR_RepaintMainDisplay();
            return 1;
        }
    }
    return 0;
}

// The trunked picture until its layouts exist: the channel name and its
// zone.
void TrunkedLines(char* a, char* b, uint32_t size) {
    a[0] = b[0] = '\0';
    const UIMMI_RadioRecord* r = UIMMI_GetCurrentRecord();
    if (r == nullptr || r->data == nullptr) return;
    UTIL_StrCopyBounded(a, r->data->chanName, size);
    UTIL_StrCopyBounded(b, r->data->zoneText, size);
}

// The info area's lines from the screen's state: on a conventional radio
// the text-area picture of the last dispatch (before the first one the
// record's channel name, as the default picture shows it).
void FillInfoArea(UISCR_MainDisplay* r) {
    char a[UISCR_INFO_LINE_CHARS + 1] = {};
    char b[UISCR_INFO_LINE_CHARS + 1] = {};
    if (!Conventional()) {
        TrunkedLines(a, b, sizeof a);
        UISCR_SetInfoArea(r->info_area, a, b, nullptr, nullptr, 0);
        return;
    }
    if (g.has_picture == 0) {
        UISCR_GetRecordNumberText(a, sizeof a);
        UISCR_SetInfoArea(r->info_area, a, nullptr, nullptr, nullptr, 0);
        return;
    }
    const UISCR_TextAreaPicture& p = g.picture;
    UISCR_SetInfoArea(r->info_area, p.line[0], p.line[1][0] != '\0' ? p.line[1] : nullptr, nullptr, nullptr,
                      p.wrapped == 0 && p.prompt_large != 0 ? 1 : 0);
}

}  // namespace

extern "C" {

Pw_Window* UISCR_CreateMainDisplay(Pw_Window* parent, uint32_t node, uint32_t value, uint32_t) {
    if (parent == nullptr) return nullptr;
    GUI_WidgetBase head{};
    GUI_InitWidgetTemplate(&head, value, 1);
    GUI_InitWidgetFromNode(&head, node);
    Pw_Window* w = GUI_CreateChildLikeParent(parent, &head, sizeof(UISCR_MainDisplay));
    auto* r = reinterpret_cast<UISCR_MainDisplay*>(GUI_GetWindowRecord(w));
    r->mode_id = GUI_MaskNodeId(node) == UISCR_MAIN_WAITING_MODE ? UISCR_MAIN_WAITING_MODE : 0;
    r->font_styles[0] = 2;
    r->font_styles[1] = 3;
    r->main = UISCR_MainRecord{{UISCR_SELECTOR_NONE}, UISCR_CODE_NONE, 0, 0, 0};
    g.window = w;
    g.has_picture = 0;
    // A conventional radio's idle screen starts with its menu entry on the
    // right soft key (label and node; the key's state 1 opens it).
    if (Conventional()) GUI_SetIdleMenuEntry(&r->base);
    int16_t top = 0;
    int16_t bottom = 0;
    if (r->mode_id != UISCR_MAIN_WAITING_MODE) {
        r->status_line_height = GUI_StatusBarHeight();
        r->bar_height = GUI_GetNotificationHeight();
        top = r->status_line_height;
        bottom = r->bar_height;
    }
    UISCR_CreateInfoArea(w, 0, top, w->width, static_cast<int16_t>(w->height - top - bottom), &r->info_area);
    GUI_SetWidgetPaint(w, UISCR_PaintMainDisplay, UISCR_MainDisplayHandleEvent);
    w->focusable = 1;
    GUI_RaiseStatusBar();
    return w;
}

void UISCR_PaintMainDisplay(Pw_GC* gc) {
    UISCR_MainDisplay* r = RecordOf(gc->window);
    GUI_ClearWindow(gc);
    if (r == nullptr) return;
    if (r->mode_id == UISCR_MAIN_WAITING_MODE) {
        GUI_SetNotificationContent(nullptr, nullptr, 0, 0, nullptr);
    } else {
        GUI_SetNotificationContent(&r->base.label1, &r->base.label2, r->left_arrow, r->right_arrow, nullptr);
    }
    // The main display draws its info area itself (the area window stays
    // unmapped, so it never hides the screen's own paint).
    FillInfoArea(r);
    if (r->info_area != nullptr) {
        DrawInfoArea(gc, gc->window, AreaOf(r->info_area), static_cast<int16_t>(r->info_area->y - gc->window->y),
                     r->info_area->height);
    }
}

int UISCR_MainDisplayHandleEvent(Pw_Event* e) {
    if (e == nullptr) return 0;
    if (e->kind == Pw_EV_DESTROYED && e->window == g.window) {
        // The record and window are freed by the handler below.
        g.window = nullptr;
        g.has_picture = 0;
        if (!Conventional()) {
            GUI_DestroyWidgetWindow(e->window);
            return 1;
        }
    }
    if (Conventional()) return UISCR_ConvIdleHandleEvent(e);
    return TrunkedEvent(e);
}

int UISCR_MainDisplayFreesItself(Pw_Window* window) {
    if (window == nullptr) return 0;
    return window->event == UISCR_MainDisplayHandleEvent || window->event == InfoAreaEvent ? 1 : 0;
}

UISCR_MainDisplay* UISCR_GetMainDisplay(Pw_Window* window) { return RecordOf(window); }
Pw_Window* UISCR_GetMainDisplayWindow(void) { return g.window; }

UISCR_MainRecord* UISCR_GetMainRecord(void) {
    UISCR_MainDisplay* r = RecordOf(g.window);
    return r != nullptr ? &r->main : nullptr;
}

void UISCR_SetSoftKeyArrows(UISCR_MainRecord*, uint32_t left, uint32_t right) {
    UISCR_MainDisplay* r = RecordOf(g.window);
    if (r == nullptr) return;
    r->left_arrow = left != 0 ? 1 : 0;
    r->right_arrow = right != 0 ? 1 : 0;
    r->any_arrow = static_cast<uint8_t>(r->left_arrow | r->right_arrow);
    r->base.arrow_flag = r->any_arrow;
}

Pw_Window* UISCR_CreateInfoArea(Pw_Window* parent, int16_t x, int16_t y, int16_t width, int16_t height,
                                Pw_Window** out) {
    GUI_WidgetBase head{};
    const GUI_WidgetBase* p = GUI_GetWindowRecord(parent);
    if (p != nullptr) head = *p;
    head.handler = nullptr;
    Pw_Window* w = GUI_CreateWidgetWindow(parent, x, y, width, height, &head, sizeof(UISCR_InfoArea));
    UISCR_InfoArea* a = AreaOf(w);
    a->line_count = 1;
    GUI_SetWidgetPaint(w, PaintInfoArea, InfoAreaEvent);
    if (out != nullptr) *out = w;
    return w;
}

void UISCR_SetInfoArea(Pw_Window* area, const char* line1, const char* line2, const uint8_t* attributes1,
                       const uint8_t* attributes2, uint32_t large_text) {
    UISCR_InfoArea* a = AreaOf(area);
    if (a == nullptr) return;
    UTIL_StrCopyBounded(a->lines[0], line1 != nullptr ? line1 : "", sizeof a->lines[0]);
    UTIL_StrCopyBounded(a->lines[1], line2 != nullptr ? line2 : "", sizeof a->lines[1]);
    a->line_count = line2 != nullptr ? 2 : 1;
    if (attributes1 != nullptr) std::memcpy(a->attributes[0], attributes1, sizeof a->attributes[0]);
    if (attributes2 != nullptr) std::memcpy(a->attributes[1], attributes2, sizeof a->attributes[1]);
    a->large_text = large_text != 0 ? 1 : 0;
}

const UISCR_InfoArea* UISCR_GetInfoArea(Pw_Window* area) { return AreaOf(area); }

const char* UISCR_MainDisplayLine(uint32_t row) {
    UISCR_MainDisplay* r = RecordOf(g.window);
    const UISCR_InfoArea* a = r != nullptr ? AreaOf(r->info_area) : nullptr;
    if (a == nullptr || row >= a->line_count) return "";
    return a->lines[row];
}

void UISCR_MainDisplaySetPicture(const UISCR_TextAreaPicture* picture) {
    if (picture == nullptr) return;
    g.picture = *picture;
    g.has_picture = 1;
    if (g.window == nullptr) return;
    GUI_WidgetBase* head = GUI_GetWindowRecord(g.window);
    if (head != nullptr) head->needs_redraw = 1;
    UISCR_RepaintMainDisplay();
}

void UISCR_RepaintMainDisplay(void) {
    UISCR_MainDisplay* r = RecordOf(g.window);
    if (r == nullptr) return;
    Pw_WindowRepaint(g.window);
}

const UISCR_TextAreaPicture* UISCR_MainDisplayPicture(void) { return g.has_picture != 0 ? &g.picture : nullptr; }

void UISCR_ReloadMainDisplayFonts(Pw_Window* window) {
    UISCR_MainDisplay* r = RecordOf(window);
    if (r == nullptr) return;
    r->font_styles[0] = 2;
    r->font_styles[1] = 3;
}

void UISCR_ClearAlternateByte(void) {
    UISCR_MainDisplay* r = RecordOf(g.window);
    if (r != nullptr) r->alternate = 0;
}

void UISCR_OpenNode75(void) { GUI_OpenScreenDefault(g.window, kNodeStart75, 0); }
void UISCR_OpenNode377(void) { GUI_OpenScreenDefault(g.window, kNodeStart377, 0); }

bool UISCR_IsDbFlag25301(void) {
    if (!DB_IsLoaded(kUiDb)) SYSERR_Fatal(kFatalNoUiDatabase, 0x25301, SYSERR_HERE());
    return DB_ReadParam(nullptr, 0x25301, 0, 0, 1, 0, 0) != 0;
}

bool UISCR_IsDbFlag25308(void) {
    if (!DB_IsLoaded(kUiDb)) SYSERR_Fatal(kFatalNoUiDatabase, 0x25308, SYSERR_HERE());
    return DB_ReadParam(nullptr, 0x25308, 0, 0, 1, 0, 0) != 0;
}

void UISCR_MainDisplayResetForTest(void) { g = State{}; }

}  // extern "C"
