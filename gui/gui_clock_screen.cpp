// The date and time screen (see the header). The screen keeps the edited
// time and date in its record; the clock is only touched when a setting is
// confirmed, through the clock service's set request.
#include "gui/gui_clock_screen.h"

#include <cstdio>
#include <cstring>

#include "PicoWindows-1.3/src/pw_window.h"
#include "drivers/lcd_fb.h"
#include "gui/gui_open.h"
#include "gui/gui_popup.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_softkeys.h"
#include "gui/gui_statusline.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_text.h"
#include "mmi/uimmi_theme.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "mmi_screens/uitext_lookup.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kClass = 12;
constexpr uint32_t kTitleStyle = 15;
constexpr uint32_t kRoleFirst = 24;
constexpr uint32_t kRoleSecond = 25;
constexpr uint32_t kRoleFieldBlock = 26;
constexpr uint32_t kRoleFieldText = 27;

constexpr uint32_t kTextHalfFirst = 489;
constexpr uint32_t kTextHalfSecond = 490;
constexpr uint32_t kTextDateLine = 626;
constexpr uint32_t kWeekdayTexts[7] = {488, 482, 483, 484, 485, 486, 487};
constexpr uint32_t kNoticeTimeSet = 478;
constexpr uint32_t kNoticeDateSet = 479;
constexpr uint32_t kNoticeTimeFailed = 480;
constexpr uint32_t kNoticeDateFailed = 481;
constexpr uint32_t kNoticeBadDate = 912;
constexpr uint32_t kNoticeClockSet = 913;
constexpr uint32_t kNodePendingNotice = 288;

constexpr uint32_t kErrWeekday = 111;
constexpr uint32_t kErrHalf = 79;

constexpr uint16_t kSignalKeyRepeat = 0x8004;
constexpr uint16_t kSignalScreenTimeout = 0x8005;
constexpr uint32_t kBody = sizeof(OS_Message) + 4;

constexpr uint32_t kTextBytes = 24;

// The view's clock permission and the radio's clock option: this radio
// always lets the user set the clock and has no clock option.
constexpr bool kClockPermitted = true;
constexpr bool kHasClockOption = false;

OS_Timer* g_refresh = nullptr;

GUI_ClockRecord* RecordOf(Pw_Window* w) {
    return w == nullptr ? nullptr : static_cast<GUI_ClockRecord*>(w->user_data);
}

uint32_t Wrap(uint32_t value, uint32_t low, uint32_t high, bool up) {
    if (up) return value >= high ? low : value + 1;
    return value <= low ? high : value - 1;
}

void Repaint(Pw_Window* w) {
    GUI_ClockRecord* r = RecordOf(w);
    if (r != nullptr && r->field_area != nullptr) Pw_WindowRepaint(r->field_area);
    Pw_WindowRepaint(w);
}

void FreeLater(void* payload) {
    Pw_Window* w = nullptr;
    std::memcpy(&w, payload, sizeof w);
    GUI_DestroyWidgetWindow(w);
}

void StopRefresh() {
    if (g_refresh != nullptr && OS_TimerIsValid(g_refresh)) OS_TimerDelete(&g_refresh);
    g_refresh = nullptr;
}

// Closes the screen; the window and its record are freed once the event
// that closed it has been delivered (the field window goes with the
// screen's destruction, see GUI_ClockScreenEvent).
void Close(Pw_Window* w) {
    GUI_CloseWindow(w);
    void* p = OS_AllocCallMsg(OS_TASK_UIMMI_ENGINE, FreeLater, sizeof w);
    std::memcpy(p, &w, sizeof w);
    OS_SendCallMsg(OS_TASK_UIMMI_ENGINE);
}

void ReturnToIdle() { GUI_CloseTopScreenChildren(0); }

void ReadClock(GUI_ClockRecord* r) {
    GEO_GetClockTime(&r->time);
    GEO_GetClockDate(&r->date);
}

uint32_t OrderPosition(const GUI_ClockRecord* r) {
    for (uint32_t i = 0; i < 3; ++i) {
        if (r->order[i] == r->date_field) return i;
    }
    return 0;
}

void ConfirmTime(Pw_Window* w, GUI_ClockRecord* r) {
    if (!kClockPermitted) {
        GUI_PopupText(kNoticeTimeFailed);
        Close(w);
        return;
    }
    if (r->clock_unset != 0) {
        // a clock that was never set needs the date as well
        r->mode = GUI_CLOCK_SET_DATE;
        r->date_field = r->order[0];
        Repaint(w);
        return;
    }
    GEO_RequestClockSet(GEO_SET_TIME, &r->time, nullptr);
    UIMMI_IndicationOn5();
}

void ConfirmDate(Pw_Window* w, GUI_ClockRecord* r) {
    if (r->date.day > GEO_DaysInMonth(r->date.month, r->date.year)) {
        GUI_PopupText(kNoticeBadDate);
        UIMMI_IndicationOn6();
        return;
    }
    if (!kClockPermitted) {
        GUI_PopupText(r->clock_unset != 0 ? kNoticeTimeFailed : kNoticeDateFailed);
        Close(w);
        return;
    }
    GEO_RequestClockSet(r->clock_unset != 0 ? GEO_SET_DATE_AND_TIME : GEO_SET_DATE, &r->time, &r->date);
    UIMMI_IndicationOn5();
}

void Refused() {
    GUI_StopKeyRepeat(nullptr);
    UIMMI_IndicationOn6();
}

int KeyShow(Pw_Window* w, uint32_t key) {
    if (key == 13) {
        UIMMI_IndicationOn5();
        Close(w);
    } else {
        Refused();
    }
    return 1;
}

int KeySetTime(Pw_Window* w, GUI_ClockRecord* r, uint32_t key) {
    const bool twelve = r->time.hour_format == GEO_HOURS_12;
    switch (key) {
        case 15:
        case 16:
            GUI_ClockStepTimeField(&r->time, r->time_field, key == 15 ? 1 : 0);
            UIMMI_IndicationOn5();
            Repaint(w);
            break;
        case 13:
            if (r->time_field == GUI_CLOCK_HOUR) {
                Close(w);
            } else {
                --r->time_field;
                Repaint(w);
            }
            break;
        case 14:
            if (r->time_field == GUI_CLOCK_HOUR || (r->time_field == GUI_CLOCK_MINUTE && twelve)) {
                ++r->time_field;
                Repaint(w);
            } else {
                ConfirmTime(w, r);
            }
            break;
        default:
            Refused();
            break;
    }
    return 1;
}

int KeySetDate(Pw_Window* w, GUI_ClockRecord* r, uint32_t key) {
    const uint32_t at = OrderPosition(r);
    switch (key) {
        case 15:
        case 16:
            GUI_ClockStepDatePart(&r->date, r->date_field, key == 15 ? 1 : 0);
            UIMMI_IndicationOn5();
            Repaint(w);
            break;
        case 13:
            if (at > 0) {
                r->date_field = r->order[at - 1];
                Repaint(w);
            } else if (r->clock_unset != 0) {
                r->mode = GUI_CLOCK_SET_TIME;
                Repaint(w);
            } else {
                Close(w);
            }
            break;
        case 14:
            if (at < 2) {
                r->date_field = r->order[at + 1];
                Repaint(w);
            } else {
                ConfirmDate(w, r);
            }
            break;
        default:
            Refused();
            break;
    }
    return 1;
}

// The clock service's answer: the notice of the outcome, then the screen closes
// (or, for a first setting of the clock, the idle screen returns).
void SetAnswer(Pw_Window* w, GUI_ClockRecord* r, const OS_Message* m) {
    const bool success = m->length > kBody && reinterpret_cast<const uint8_t*>(m)[kBody] != 0;
    if (r->mode == GUI_CLOCK_SET_TIME) {
        GUI_PopupText(success ? kNoticeTimeSet : kNoticeTimeFailed);
    } else if (!success) {
        GUI_PopupText(kNoticeDateFailed);
    } else if (r->clock_unset != 0) {
        ReturnToIdle();
        GUI_PopupText(kNoticeClockSet);
        return;
    } else {
        GUI_PopupText(kNoticeDateSet);
    }
    Close(w);
}

int Signal(Pw_Window* w, GUI_ClockRecord* r, const OS_Message* m) {
    if (m == nullptr) return 0;
    switch (m->number) {
        case GEO_MSG_CLOCK_SET_ANSWER:
            if (r->mode == GUI_CLOCK_SHOW) return 0;
            SetAnswer(w, r, m);
            return 1;
        case kSignalKeyRepeat:
            return GUI_ClockScreenKey(w, GUI_GetLastKeyCode());
        case kSignalScreenTimeout:
            ReturnToIdle();
            return 1;
        case GUI_POPUP_REQUEST_NUMBER:
            GUI_HandlePopupRequest(m, w);
            return 1;
        case GUI_CLOCK_REFRESH_SIGNAL:
            if (r->mode == GUI_CLOCK_SHOW) {
                ReadClock(r);
                Repaint(w);
            }
            return 1;
        case GUI_CLOCK_CLOSE_SIGNAL:
            if (r->mode == GUI_CLOCK_SHOW) Close(w);
            return 1;
        default:
            return 0;
    }
}

// ---- painting

struct Piece {
    char text[kTextBytes];
    bool highlighted;
};

void Two(char* out, uint32_t value) { std::snprintf(out, kTextBytes, "%02u", static_cast<unsigned>(value % 100)); }

void HalfLabel(uint32_t half, char* out) {
    out[0] = '\0';
    if (half > 1) {
        SYSERR_Report(kErrHalf, SYSERR_HERE(), half, 0);
        return;
    }
    UIMMI_GetText(half == 0 ? kTextHalfFirst : kTextHalfSecond, out, kTextBytes);
}

// Draws the pieces of one line centred at baseline y; highlighted pieces on
// a block of the field colour.
void DrawLine(Pw_GC* gc, const GUI_ClockRecord* r, uint32_t style, int32_t y, const Piece* pieces, uint32_t count) {
    Pw_Window* w = gc->window;
    int32_t total = 0;
    for (uint32_t i = 0; i < count; ++i) total += UIMMI_TextWidthInStyle(w, style, pieces[i].text);
    int32_t x = GUI_HalfDifference(w->width, static_cast<int16_t>(total));
    GUI_SetGcFontForStyle(gc, style);
    const int32_t ascent = UIMMI_GetStyleAscent(w, style);
    const int32_t height = UIMMI_GetStyleLineHeight(w, style);
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t width = UIMMI_TextWidthInStyle(w, style, pieces[i].text);
        if (pieces[i].highlighted) {
            // the monochrome panel inks only black: a black block, the field inverted on it
            const bool mono = !HAL_IsColourDisplay();
            gc->colour = mono ? &Pw_Palette[Pw_BLACK] : UIMMI_GetRoleColour(kRoleFieldBlock);
            Pw_GCFillRect(gc, x, y - ascent, width, height);
            gc->colour = mono ? &Pw_Palette[Pw_WHITE] : UIMMI_GetRoleColour(kRoleFieldText);
        } else {
            gc->colour = r->base.text_colour;
        }
        GUI_SetGcFontForStyle(gc, style);
        GUI_DrawText(gc, x, y, pieces[i].text);
        x += width;
    }
}

uint32_t DateValue(const GEO_ClockDate& d, uint32_t part) {
    switch (part) {
        case GUI_CLOCK_DAY: return d.day;
        case GUI_CLOCK_MONTH: return d.month;
        default: return d.year % 100;
    }
}

// The date parts in display order with the separator between them.
uint32_t DatePieces(const GUI_ClockRecord* r, Piece* out, bool highlight) {
    char separator[kTextBytes] = "";
    UIMMI_GetText491(separator, sizeof separator);
    uint32_t n = 0;
    for (uint32_t i = 0; i < 3; ++i) {
        if (i > 0) {
            std::memcpy(out[n].text, separator, sizeof separator);
            out[n++].highlighted = false;
        }
        Two(out[n].text, DateValue(r->date, r->order[i]));
        out[n++].highlighted = highlight && r->order[i] == r->date_field;
    }
    return n;
}

void PaintFields(Pw_GC* gc) {
    Pw_Window* area = gc->window;
    Pw_Window* screen = area->parent;
    const GUI_ClockRecord* r = RecordOf(screen);
    if (r == nullptr) return;
    gc->colour = r->base.background;
    GUI_ClearWindow(gc);
    const uint32_t line_style = UIMMI_GetThemeValueR(area);
    const uint32_t date_style = UIMMI_GetThemeValueS(area);
    const int32_t margin = UIMMI_GetThemeListMargin(area);
    int32_t y = margin + UIMMI_GetStyleAscent(area, kTitleStyle);
    gc->colour = r->base.text_colour;
    GUI_SetGcFontForStyle(gc, kTitleStyle);
    GUI_DrawText(gc, GUI_HalfDifference(area->width, static_cast<int16_t>(UIMMI_TextWidthInStyle(
                                                         area, kTitleStyle, r->base.title))),
                 y, r->base.title);
    y += UIMMI_GetStyleDescent(area, kTitleStyle) + margin + UIMMI_GetStyleAscent(area, line_style);

    Piece pieces[8] = {};
    uint32_t n = 0;
    const bool twelve = r->time.hour_format == GEO_HOURS_12;
    auto hour = [&](Piece& p) {
        std::snprintf(p.text, kTextBytes, twelve ? "%u" : "%02u", static_cast<unsigned>(r->time.hour));
    };
    if (r->mode == GUI_CLOCK_SHOW) {
        hour(pieces[n++]);
        std::strcpy(pieces[n++].text, ":");
        Two(pieces[n++].text, r->time.minute);
        std::strcpy(pieces[n++].text, ":");
        Two(pieces[n++].text, r->time.second);
        if (twelve) {
            std::strcpy(pieces[n++].text, " ");
            HalfLabel(r->time.half, pieces[n++].text);
        }
        DrawLine(gc, r, line_style, y, pieces, n);
        y += UIMMI_GetStyleDescent(area, line_style) + margin + UIMMI_GetStyleAscent(area, date_style);
        Piece date[7] = {};
        GUI_ClockWeekdayName(r->date.weekday, date[0].text, kTextBytes);
        std::strcpy(date[1].text, " ");
        const uint32_t m = DatePieces(r, date + 2, false);
        DrawLine(gc, r, date_style, y, date, 2 + m);
    } else if (r->mode == GUI_CLOCK_SET_TIME) {
        hour(pieces[n]);
        pieces[n++].highlighted = r->time_field == GUI_CLOCK_HOUR;
        std::strcpy(pieces[n++].text, ":");
        Two(pieces[n].text, r->time.minute);
        pieces[n++].highlighted = r->time_field == GUI_CLOCK_MINUTE;
        if (twelve) {
            std::strcpy(pieces[n++].text, " ");
            HalfLabel(r->time.half, pieces[n].text);
            pieces[n++].highlighted = r->time_field == GUI_CLOCK_HALF;
        }
        DrawLine(gc, r, line_style, y, pieces, n);
    } else {
        UIMMI_GetText(kTextDateLine, pieces[0].text, kTextBytes - 2);
        std::strcat(pieces[0].text, " ");
        const uint32_t m = DatePieces(r, pieces + 1, true);
        DrawLine(gc, r, line_style, y, pieces, 1 + m);
    }
}

void PaintScreen(Pw_GC* gc) {
    const GUI_ClockRecord* r = RecordOf(gc->window);
    if (r == nullptr) return;
    gc->colour = r->base.background;
    GUI_ClearWindow(gc);
}

// The field window frees its own record and window when destroyed, on
// every way out: the screen's own close, a closed parent, the whole tree.
int FieldAreaEvent(Pw_Event* e) {
    if (e->kind == Pw_EV_DESTROYED) GUI_DestroyWidgetWindow(e->window);
    return 0;
}

}  // namespace

extern "C" {

int GUI_ClockFieldFreesItself(Pw_Window* window) {
    return window != nullptr && window->event == FieldAreaEvent ? 1 : 0;
}

void GUI_ClockStepTimeField(GEO_ClockTime* time, uint32_t field, uint32_t up) {
    if (time == nullptr) return;
    const bool u = up != 0;
    switch (field) {
        case GUI_CLOCK_HOUR:
            time->hour = static_cast<uint8_t>(time->hour_format == GEO_HOURS_12 ? Wrap(time->hour, 1, 12, u)
                                                                                 : Wrap(time->hour, 0, 23, u));
            break;
        case GUI_CLOCK_MINUTE: time->minute = static_cast<uint8_t>(Wrap(time->minute, 0, 59, u)); break;
        case GUI_CLOCK_HALF: time->half = time->half == 0 ? 1 : 0; break;
        default: break;
    }
}

void GUI_ClockStepDatePart(GEO_ClockDate* date, uint32_t part, uint32_t up) {
    if (date == nullptr) return;
    const bool u = up != 0;
    switch (part) {
        case GUI_CLOCK_DAY: date->day = static_cast<uint8_t>(Wrap(date->day, 1, 31, u)); break;
        case GUI_CLOCK_MONTH: date->month = static_cast<uint8_t>(Wrap(date->month, 1, 12, u)); break;
        case GUI_CLOCK_YEAR: date->year = static_cast<uint16_t>(Wrap(date->year, 2000, 2099, u)); break;
        default: break;
    }
}

void GUI_ClockDateOrder(uint32_t option, uint32_t order[3]) {
    static constexpr uint32_t kOrders[4][3] = {
        {GUI_CLOCK_DAY, GUI_CLOCK_MONTH, GUI_CLOCK_YEAR},
        {GUI_CLOCK_MONTH, GUI_CLOCK_DAY, GUI_CLOCK_YEAR},
        {GUI_CLOCK_YEAR, GUI_CLOCK_MONTH, GUI_CLOCK_DAY},
        {GUI_CLOCK_YEAR, GUI_CLOCK_DAY, GUI_CLOCK_MONTH},
    };
    std::memcpy(order, kOrders[option < 4 ? option : 2], sizeof kOrders[0]);
}

void GUI_ClockWeekdayName(uint32_t weekday, char* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) return;
    buffer[0] = '\0';
    if (weekday > 6) {
        SYSERR_Report(kErrWeekday, SYSERR_HERE(), weekday, 0);
        return;
    }
    UIMMI_GetText(kWeekdayTexts[weekday], buffer, size);
}

Pw_Window* GUI_CreateClockScreen(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t) {
    uint32_t mode;
    switch (node) {
        case GUI_CLOCK_NODE_SHOW: mode = GUI_CLOCK_SHOW; break;
        case GUI_CLOCK_NODE_SET_TIME: mode = GUI_CLOCK_SET_TIME; break;
        case GUI_CLOCK_NODE_SET_DATE: mode = GUI_CLOCK_SET_DATE; break;
        default: return nullptr;
    }
    if (parent == nullptr) return nullptr;
    GUI_WidgetBase head{};
    GUI_InitWidgetTemplate(&head, a, 0);
    GUI_InitWidgetFromNode(&head, node);
    head.widget_class = kClass;
    head.background = UIMMI_GetRoleColour(kRoleFirst);
    head.text_colour = UIMMI_GetRoleColour(kRoleSecond);
    Pw_Window* w = GUI_CreateChildLikeParent(parent, &head, sizeof(GUI_ClockRecord));
    GUI_ClockRecord* r = RecordOf(w);
    r->mode = mode;
    r->clock_unset = GEO_IsClockSet() != 0 ? 0 : 1;
    ReadClock(r);
    r->clock_extra = GEO_GetClockNotice();
    GUI_ClockDateOrder(GEO_GetTimeDisplayOption(), r->order);
    r->date_field = r->order[0];
    GUI_SetWidgetPaint(w, PaintScreen, GUI_ClockScreenEvent);
    w->focusable = 1;

    GUI_WidgetBase area_head{};
    GUI_InitWidgetTemplate(&area_head, 0, 0);
    area_head.node_id = node;
    area_head.widget_class = kClass;
    const auto height = static_cast<int16_t>(w->height - GUI_GetNotificationHeight());
    r->field_area = GUI_CreateWidgetWindow(w, 0, 0, w->width, height > 0 ? height : 0, &area_head,
                                           sizeof(GUI_WidgetBase));
    GUI_SetWidgetPaint(r->field_area, PaintFields, FieldAreaEvent);

    if (mode == GUI_CLOCK_SHOW) {
        if (g_refresh == nullptr || !OS_TimerIsValid(g_refresh)) g_refresh = OS_TimerCreateEventForTask(GUI_CLOCK_REFRESH_SIGNAL, OS_TASK_UIMMI_ENGINE);
        OS_TimerStartPeriodic(g_refresh, GUI_CLOCK_REFRESH_MS);
    } else if (r->clock_extra != 0) {
        GUI_ShowPopupWithData(kNodePendingNotice, 0, 0, nullptr, nullptr, nullptr);
    }
    return w;
}

Pw_Window* GUI_OpenClockScreen(void) {
    return GUI_OpenNode(nullptr, kHasClockOption ? GUI_CLOCK_NODE_WITH_OPTION : GUI_CLOCK_NODE_SET_TIME, 0, 0, 0);
}

int GUI_ClockScreenKey(Pw_Window* window, uint32_t key_code) {
    GUI_ClockRecord* r = RecordOf(window);
    if (r == nullptr) return 0;
    if (key_code == 23) {
        ReturnToIdle();
        return 1;
    }
    if (key_code == 25 || (key_code >= 17 && key_code <= 22)) return 1;
    switch (r->mode) {
        case GUI_CLOCK_SHOW: return KeyShow(window, key_code);
        case GUI_CLOCK_SET_TIME: return KeySetTime(window, r, key_code);
        default: return KeySetDate(window, r, key_code);
    }
}

int GUI_ClockScreenEvent(Pw_Event* event) {
    Pw_Window* w = event->window;
    GUI_ClockRecord* r = RecordOf(w);
    if (r == nullptr || r->base.widget_class != kClass) return 0;
    switch (event->kind) {
        case Pw_EV_KEY:
            GUI_StopScreenTimer();
            if (GUI_KeyValueType(static_cast<uint32_t>(event->arg1)) != 0) return 1;
            return GUI_ClockScreenKey(w, GUI_MaskNodeId(static_cast<uint32_t>(event->arg1)));
        case Pw_EV_KEY_RELEASE:
            GUI_StopScreenTimer();
            if (r->mode != GUI_CLOCK_SHOW && r->clock_unset == 0) GUI_RestartScreenTimer(0);
            return 1;
        case Pw_EV_COMMAND:
            if (event->arg1 == 1) Close(w);
            return 1;
        case Pw_EV_FOCUS_IN:
            GUI_HideHeaderWindows();
            GUI_SetNotificationContent(&r->base.label1, &r->base.label2, 0, 0, nullptr);
            GUI_RaiseNotificationWindow();
            return 1;
        case Pw_EV_MAPPED:
            // the field area shows with the screen
            if (r->field_area != nullptr && r->field_area->mapped == 0) Pw_WindowMap(r->field_area);
            return 0;
        case Pw_EV_DESTROYED:
            StopRefresh();
            // The field window was destroyed with the screen (children go
            // first) and freed itself.
            r->field_area = nullptr;
            return 0;
        case Pw_EV_TREE:
            r->base.background = UIMMI_GetRoleColour(kRoleFirst);
            r->base.text_colour = UIMMI_GetRoleColour(kRoleSecond);
            return 0;
        case Pw_EV_SIGNAL:
            return Signal(w, r, reinterpret_cast<const OS_Message*>(event->arg1));
        default:
            return 0;
    }
}

void GUI_PaintClockScreen(Pw_GC* gc) { PaintScreen(gc); }

void GUI_ClockScreenResetForTest(void) { g_refresh = nullptr; }

}  // extern "C"
