// The notification text screen, its text list, the open request 0x8024 and
// the received status notice 0x1C42.
// Runs in the "UIMMI_ENGINE task"; the timeout only posts to it.
#include "mmi/display/uimmi_notification.h"

#include <cstring>

#include "gui/gui_format.h"
#include "gui/gui_open.h"
#include "gui/gui_popup.h"
#include "mmi/display/uimmi_output_notices.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_softkeys.h"
#include "gui/gui_statusline.h"
#include "gui/gui_texteditor.h"
#include "gui/gui_widgets.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "mmi/uimmi_illumination.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_msg_fields.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_requests.h"
#include "mmi/uimmi_text.h"
#include "mmi/uimmi_theme.h"
#include "mmi_screens/screens/uiscr_call_alerts.h"
#include "mmi_screens/screens/uiscr_idle_ops.h"
#include "mmi_screens/screens/uiscr_main_display.h"
#include "mmi_screens/uitext_lookup.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_text.h"

namespace {

// Shows a text in a window, wrapped into lines and scrolled one row at a time, and keeps the
// latest status notice for each of two radio records. An open request is posted to the engine
// task; when it is served, the text source, style and timeout are parked in g_pending while the
// GUI opens the node, and the create function takes them from there. The text is fetched and
// wrapped once, at creation. Scrolling then only moves first_line and copies the visible lines
// into a child list window, which paints them. Received notices fill g_notice, which the getters
// read, and post the opening of a node.
constexpr uint32_t kErrNoList = 288;
constexpr uint32_t kListStyle = 2;
constexpr uint32_t kLeftLabel = 1;
constexpr uint16_t kReasonAlert = 128;
constexpr uint32_t kNodeAlert = 124;
constexpr uint32_t kNodeAlertSecond = 125;
constexpr uint16_t kSigPopupRequest = 0x8023;

// The base must stay first, because List() casts the window's record pointer straight to this
// type. Each row has one byte more than an incoming line, for the terminator.
struct TextListRecord {
    GUI_WidgetBase base;
    char rows[UIMMI_TEXT_LIST_ROWS][UIMMI_NOTIFY_LINE_BYTES + 1];
    uint32_t row_count;
    // Set once at creation from the window height and capped at UIMMI_TEXT_LIST_ROWS; painting and
    // the scroll limit both depend on it.
    uint32_t rows_fit;
    uint8_t centred;
};

// The base must stay first for the cast in Notify(). The fields behind it are filled by a plain
// memcpy from a template, so they must stay trivially copyable.
struct NotifyRecord {
    GUI_WidgetBase base;  // attachment: the wrapped lines (15 x 36)
    uint32_t node;
    UIMMI_TextSourceFn* text_fn;
    uint16_t timeout_ms;
    UIMMI_NotificationEndFn* end_fn;
    uint8_t style;
    uint32_t line_count;
    // Index of the wrapped line shown in the top row. Key() keeps it between 0 and the point where
    // the last line is in view.
    uint32_t first_line;
    // Null when the screen has no timeout; otherwise owned by this record and deleted in
    // Destroyed().
    OS_Timer* timer;
    Pw_Window* list;
};

// What the next notification screen takes: set by the open request.
struct Pending {
    UIMMI_TextSourceFn* text_fn = nullptr;
    uint16_t timeout_ms = 0;
    uint8_t style = 0;
};
// Filled just before GUI_OpenScreenDefault and cleared right after it, so the create function must
// run inside that call to see the values. A screen created any other way gets no text source and
// no timeout.
Pending g_pending;

// What the status notices stored per radio view record.
struct NoticeRecord {
    uint32_t value;
    char party[UIMMI_NOTICE_PARTY_MAX + 1];
    char line[UIMMI_NOTICE_LINE_MAX + 1];
};
NoticeRecord g_notice[2];

// Declared ahead because Notify() and List() recognise their windows by comparing the event
// handler with these two functions.
int ListEvent(Pw_Event* e);
int ScreenEvent(Pw_Event* e);

// Returns null unless the window's event handler is ScreenEvent, which is what makes the cast
// valid. It therefore finds nothing until GUI_SetWidgetPaint has installed that handler.
NotifyRecord* Notify(Pw_Window* w) {
    GUI_WidgetBase* head = w != nullptr ? GUI_GetWindowRecord(w) : nullptr;
    if (head == nullptr || w->event != ScreenEvent) return nullptr;
    return reinterpret_cast<NotifyRecord*>(head);
}

TextListRecord* List(Pw_Window* w) {
    GUI_WidgetBase* head = w != nullptr ? GUI_GetWindowRecord(w) : nullptr;
    if (head == nullptr || w->event != ListEvent) return nullptr;
    return reinterpret_cast<TextListRecord*>(head);
}

bool IsAlertNode(uint32_t node) { return node == kNodeAlert || node == kNodeAlertSecond; }

// Both the down key and the down arrow use this count, so they agree on where scrolling ends.
// Without a list it falls back to the full row count.
uint32_t RowsShown(const NotifyRecord* r) {
    const TextListRecord* l = List(r->list);
    const uint32_t fit = l != nullptr ? l->rows_fit : UIMMI_TEXT_LIST_ROWS;
    return fit < UIMMI_TEXT_LIST_ROWS ? fit : UIMMI_TEXT_LIST_ROWS;
}

void RefreshParent(Pw_Window* w) {
    if (w != nullptr && w->parent != nullptr) GUI_WidgetRedraw(w->parent);
}

// Does no range check; Key() tests the limits first. first_line has to change before the rows are
// copied, because the copy starts from it.
void Scroll(Pw_Window* w, NotifyRecord* r, int delta) {
    r->first_line = static_cast<uint32_t>(static_cast<int>(r->first_line) + delta);
    UIMMI_IndicationOn5();
    UIMMI_ScrollNotificationRows(w);
    GUI_WidgetRedraw(w);
}

// Returns 1 when the key is used up here and 0 to let it go on.
int Key(Pw_Window* w, NotifyRecord* r, uint32_t key) {
    switch (key) {
        case 13:
            UIMMI_IndicationOn5();
            GUI_CloseWindow(w);
            return 1;
        case 14:
            // Lower nodes only redraw the parent. An alert node opens the alert menu, but only
            // while the alert is still shown; otherwise the key just gives the other indication.
            if (r->node < kNodeAlert) {
                RefreshParent(w);
            } else if (IsAlertNode(r->node) && UISCR_IsCallAlertShown()) {
                UIMMI_IndicationOn5();
                UISCR_OpenCallAlertMenu(1);
            } else {
                UIMMI_IndicationOn6();
            }
            return 1;
        case 15:
            if (r->first_line > 0) {
                Scroll(w, r, -1);
            } else {
                UIMMI_IndicationOn6();
            }
            return 1;
        case 16:
            // Scrolls only while lines remain below the last row. With 10 lines and 4 rows,
            // first_line 5 gives 9 < 10 and moves to 6; there 6 + 4 is 10 and the key stops.
            if (r->first_line + RowsShown(r) < r->line_count) {
                Scroll(w, r, 1);
            } else {
                UIMMI_IndicationOn6();
            }
            return 1;
        case 23:
            if (!IsAlertNode(r->node)) return 0;
            UISCR_CheckCallAlertKey(0);
            RefreshParent(w);
            return 1;
        default:
            return 0;  // 17..22, 25 and the keypad go on to the parent
    }
}

// The order matters: the end callback, the timer and the node are all read from the record, which
// the last call frees. A timer left running would still post its timeout event after the screen
// had gone.
void Destroyed(Pw_Window* w, NotifyRecord* r) {
    if (r->end_fn != nullptr) r->end_fn();
    if (r->timer != nullptr) OS_TimerDelete(&r->timer);
    // Takes back the request reason that the create function set for the same nodes.
    if (IsAlertNode(r->node)) UIMMI_ClearRequestReason(kReasonAlert, 0);
    GUI_DestroyWidgetWindow(w);  // frees the wrapped lines with the record
}

int Signal(Pw_Window* w, const OS_Message* m) {
    if (m == nullptr) return 0;
    switch (m->number) {
        case kSigPopupRequest:
            GUI_HandlePopupRequest(m, w);
            return 1;
        case UIMMI_MSG_OPEN_SCREEN:
            UIMMI_OnOpenScreenRequest(m);
            return 1;
        case UISCR_MSG_ALERT_RECORD:
            // Notify() cannot return null here, since ScreenEvent found the record before calling
            // this function.
            if (!IsAlertNode(Notify(w)->node)) return 0;
            UISCR_UpdateCallAlert(m);
            return 1;
        // The timer callback only posts this event, so the display work happens here, in the
        // engine task.
        case UIMMI_EV_NOTIFY_TIMEOUT:
            UISCR_IdleOp4(UISCR_GetMainRecord());
            RefreshParent(w);
            return 1;
        default:
            return 0;
    }
}

int ScreenEvent(Pw_Event* e) {
    Pw_Window* w = e->window;
    NotifyRecord* r = Notify(w);
    if (r == nullptr) return 0;
    // An installed handler sees each event first, and a nonzero result ends the handling. It must
    // return 0 for Pw_EV_DESTROYED, or Destroyed() is skipped and nothing is released.
    if (r->base.handler != nullptr && r->base.handler(e) != 0) return 1;
    switch (e->kind) {
        case Pw_EV_KEY: return Key(w, r, static_cast<uint32_t>(e->arg1) & GUI_KEY_CODE_MASK);
        case Pw_EV_DESTROYED: Destroyed(w, r); return 1;
        case Pw_EV_SIGNAL: return Signal(w, reinterpret_cast<const OS_Message*>(e->arg1));
        case Pw_EV_MAPPED:
            if (r->list != nullptr) Pw_WindowMap(r->list);
            return 1;
        case Pw_EV_FOCUS_IN:
            GUI_HideHeaderWindows();
            GUI_RaiseNotificationWindow();
            return 1;
        default: return 0;
    }
}

// Handles destruction only. Keys are left alone because scrolling belongs to the screen, which
// owns the wrapped lines.
int ListEvent(Pw_Event* e) {
    if (e->kind == Pw_EV_DESTROYED) {
        GUI_DestroyWidgetWindow(e->window);
        return 1;
    }
    return 0;
}

void FillLabel(uint32_t label_id, GUI_WidgetLabel* out) {
    out->colour = UIMMI_GetRoleColour(11);
    UIMMI_Label label{};
    UIMMI_GetLabelText(label_id, &label);
    UTIL_StrCopyBounded(out->text, label.text, 9);
}

}  // namespace

extern "C" {

// Sends the text source as a function pointer, not the text itself. The source is called later,
// when the screen is created, so it and its data must still be valid then.
void UIMMI_PostOpenScreen(uint32_t node, UIMMI_TextSourceFn* callback, uint8_t style, uint16_t timeout_ms,
                          uint32_t value) {
    UIMMI_OpenScreenMsg m{};
    // The receiver drops a message shorter than the whole structure, so the length must be set.
    m.length = sizeof m;
    m.number = UIMMI_MSG_OPEN_SCREEN;
    m.node = node;
    m.callback = callback;
    m.style = style;
    m.timeout_ms = timeout_ms;
    m.value = value;
    OS_PostMessage(OS_TASK_UIMMI_ENGINE, reinterpret_cast<const OS_Message*>(&m));
}

void UIMMI_OnOpenScreenRequest(const OS_Message* msg) {
    if (msg == nullptr || msg->length < sizeof(UIMMI_OpenScreenMsg)) return;
    UIMMI_OpenScreenMsg m{};
    std::memcpy(&m, msg, sizeof m);
    // An alert's details only while the alert is still there (it may have
    // been deleted before the request was served).
    if (IsAlertNode(m.node) && !UISCR_IsCallAlertShown()) return;
    g_pending = Pending{m.callback.get(), m.timeout_ms, m.style};
    GUI_OpenScreenDefault(nullptr, m.node, m.value);
    // Cleared so that a screen opened later by another path does not inherit this source or
    // timeout.
    g_pending = Pending{};
}

// Opens at once instead of posting, and without the check that an alert is still shown. The
// timeout is cut to 16 bits, so ms must stay below 65536: 70000 would arrive as 4464.
void UIMMI_OpenNotificationScreen(uint32_t screen, UIMMI_TextSourceFn* source, uint32_t kind, uint32_t ms) {
    g_pending = Pending{source, static_cast<uint16_t>(ms), static_cast<uint8_t>(kind)};
    GUI_OpenScreenDefault(nullptr, screen, 0);
    g_pending = Pending{};
}

Pw_Window* UIMMI_CreateNotificationScreen(Pw_Window* parent, uint32_t node, uint32_t value, uint32_t kind) {
    (void)kind;
    NotifyRecord t{};
    GUI_InitWidgetTemplate(&t.base, value, 0);
    GUI_InitWidgetFromNode(&t.base, node);
    FillLabel(kLeftLabel, &t.base.label1);
    t.base.background = UIMMI_GetRoleColour(17);
    t.base.text_colour = UIMMI_GetRoleColour(18);
    t.node = node;
    t.text_fn = g_pending.text_fn;
    t.timeout_ms = g_pending.timeout_ms;
    t.style = g_pending.style;
    Pw_Window* w = GUI_CreateChildLikeParent(parent, &t, sizeof t);
    NotifyRecord* r = w != nullptr ? reinterpret_cast<NotifyRecord*>(GUI_GetWindowRecord(w)) : nullptr;
    if (r == nullptr) return w;
    // Copies only what follows the base, leaving the base as window creation set it up.
    std::memcpy(reinterpret_cast<uint8_t*>(r) + sizeof(GUI_WidgetBase),
                reinterpret_cast<const uint8_t*>(&t) + sizeof(GUI_WidgetBase), sizeof t - sizeof(GUI_WidgetBase));
    // From here on Notify() accepts the window; UIMMI_ScrollNotificationRows below would otherwise
    // return without filling the list.
    GUI_SetWidgetPaint(w, UIMMI_PaintNotificationSoftKeys, ScreenEvent);
    w->focusable = 1;

    // The list starts at the top and leaves the notification height free below it: a window of 128
    // with a notification height of 20 gives a list of 108.
    const int16_t list_h = static_cast<int16_t>(w->height - GUI_GetNotificationHeight());
    r->list = UIMMI_CreateTextList(w, 0, 0, w->width, list_h);

    // Stays an empty string when there is no text source, which leads to a line count of 0 further
    // down.
    char text[UIMMI_NOTIFY_TEXT_MAX + 1] = "";
    if (r->text_fn != nullptr) r->text_fn(text, sizeof text);
    UISCR_StorePartyText(text);

    auto* lines = static_cast<GUI_WrapLine*>(OS_Malloc(UIMMI_NOTIFY_LINES * sizeof(GUI_WrapLine)));
    std::memset(lines, 0, UIMMI_NOTIFY_LINES * sizeof(GUI_WrapLine));
    // Hands the buffer to the record, which owns it from now on; first_line indexes into it for as
    // long as the screen lives.
    r->base.attachment = lines;
    uint8_t all_fit = 0;
    // Wraps to the window width less the margin by which the list indents uncentred rows.
    const int32_t width = w->width - UIMMI_GetThemeListMargin(w);
    r->line_count = text[0] != '\0' ? GUI_WrapText(text, kListStyle, &all_fit, static_cast<uint32_t>(width),
                                                   UIMMI_NOTIFY_LINES, lines, nullptr)
                                    : 0;
    r->first_line = 0;
    UIMMI_ScrollNotificationRows(w);

    // A timeout of 0 means no timer, so the screen does not time out.
    if (r->timeout_ms != 0) {
        r->timer = OS_TimerCreateCall(UIMMI_OnNotificationTimeout);
        OS_TimerStart(r->timer, r->timeout_ms);
    }
    if (IsAlertNode(node)) UIMMI_SetRequestReason(kReasonAlert);
    return w;
}

int UIMMI_NotificationScreenEvent(Pw_Event* event) { return ScreenEvent(event); }

void UIMMI_PaintNotificationSoftKeys(Pw_GC* gc) {
    Pw_Window* w = gc->window;
    NotifyRecord* r = Notify(w);
    if (r == nullptr) return;
    gc->colour = r->base.background;
    GUI_ClearWindow(gc);
    // The same limits as keys 15 and 16, so an arrow shows exactly when its key would scroll.
    const uint32_t up = r->first_line > 0 ? 1 : 0;
    const uint32_t down = r->first_line + RowsShown(r) < r->line_count ? 1 : 0;
    GUI_SetNotificationContent(&r->base.label1, &r->base.label2, up, down, nullptr);
    // The list paints the text itself. Scroll() redraws only the screen, so this is the call that
    // brings the new rows into view.
    if (r->list != nullptr) GUI_WidgetRedraw(r->list);
}

void UIMMI_ScrollNotificationRows(Pw_Window* window) {
    NotifyRecord* r = Notify(window);
    if (r == nullptr) return;
    if (List(r->list) == nullptr) {
        SYSERR_Report(kErrNoList, SYSERR_HERE(), r->node, 0);
        return;
    }
    const auto* lines = static_cast<const GUI_WrapLine*>(r->base.attachment);
    // The comparison keeps the unsigned subtraction from wrapping if first_line is past the end.
    // With 10 lines and first_line 6, four rows are copied.
    uint32_t count = r->line_count > r->first_line ? r->line_count - r->first_line : 0;
    if (count > UIMMI_TEXT_LIST_ROWS) count = UIMMI_TEXT_LIST_ROWS;
    char rows[UIMMI_TEXT_LIST_ROWS][UIMMI_NOTIFY_LINE_BYTES] = {};
    for (uint32_t i = 0; i < count; ++i) std::memcpy(rows[i], lines[r->first_line + i].text, UIMMI_NOTIFY_LINE_BYTES);
    UIMMI_SetTextListMode(r->list, rows, count, 0);
}

void UIMMI_OnNotificationTimeout(void) { OS_PostEvent(OS_TASK_UIMMI_ENGINE, UIMMI_EV_NOTIFY_TIMEOUT, 0); }

Pw_Window* UIMMI_CreateTextList(Pw_Window* parent, int16_t x, int16_t y, int16_t width, int16_t height) {
    const GUI_WidgetBase* head = GUI_GetWindowRecord(parent);
    TextListRecord t{};
    if (head != nullptr) {
        t.base.background = head->background;
        t.base.text_colour = head->text_colour;
    }
    t.base.key_value = -1;
    Pw_Window* list = GUI_CreateWidgetWindow(parent, x, y, width, height, &t, sizeof t);
    // Must come before List() is called below, which recognises the window by its event handler.
    GUI_SetWidgetPaint(list, UIMMI_PaintTextList, ListEvent);
    Pw_WindowMap(list);  // with a mapped parent; else when the parent maps
    TextListRecord* r = List(list);
    const int16_t row_h = UIMMI_GetStyleLineHeight(list, kListStyle);
    // A height of 108 with rows of 18 gives 6 rows, capped on the next line. A row height of 0 or
    // less gives one row instead of a division by zero.
    const uint32_t fit = row_h > 0 ? static_cast<uint32_t>(height / row_h) : 1;
    if (r != nullptr) r->rows_fit = fit < UIMMI_TEXT_LIST_ROWS ? fit : UIMMI_TEXT_LIST_ROWS;
    return list;
}

// Copies the rows into the list's record, so the caller's array may be a local one. It does not
// redraw; the caller has to. Rows beyond count keep their old text but are not painted, because
// row_count limits the loop.
void UIMMI_SetTextListMode(Pw_Window* list, const char (*rows)[UIMMI_NOTIFY_LINE_BYTES], uint32_t count,
                           uint8_t centred) {
    TextListRecord* r = List(list);
    if (r == nullptr) {
        SYSERR_Report(kErrNoList, SYSERR_HERE(), 0, 0);
        return;
    }
    if (count > UIMMI_TEXT_LIST_ROWS) count = UIMMI_TEXT_LIST_ROWS;
    for (uint32_t i = 0; i < count; ++i) UTIL_StrCopyBounded(r->rows[i], rows[i], UIMMI_NOTIFY_LINE_BYTES + 1);
    r->row_count = count;
    r->centred = centred;
}

void UIMMI_PaintTextList(Pw_GC* gc) {
    Pw_Window* w = gc->window;
    TextListRecord* r = List(w);
    if (r == nullptr) return;
    gc->colour = r->base.background;
    GUI_ClearWindow(gc);
    gc->colour = r->base.text_colour;
    GUI_SetGcFontForStyle(gc, kListStyle);
    const int16_t row_h = UIMMI_GetStyleLineHeight(w, kListStyle);
    const int16_t margin = UIMMI_GetThemeListMargin(w);
    uint32_t shown = r->row_count < r->rows_fit ? r->row_count : r->rows_fit;
    if (shown > UIMMI_TEXT_LIST_ROWS) shown = UIMMI_TEXT_LIST_ROWS;
    for (uint32_t i = 0; i < shown; ++i) {
        int32_t x = margin;
        if (r->centred != 0) {
            x = GUI_HalfDifference(w->width, static_cast<int16_t>(UIMMI_TextWidthInStyle(w, kListStyle, r->rows[i])));
        }
        // Each text is placed 2 above the lower edge of its row: with a row height of 18, the
        // first two rows are drawn at 16 and 34.
        GUI_DrawText(gc, x, static_cast<int32_t>(i + 1) * row_h - 2, r->rows[i]);
    }
}

int UIMMI_TextListEvent(Pw_Event* event) { return ListEvent(event); }

void UIMMI_OnStatusNoticeMessage(uint32_t argument, const OS_Message* msg) {
    (void)argument;
    if (msg == nullptr || msg->length < UIMMI_STATUS_NOTICE_BYTES) return;
    // Starts out of range, so the notice is refused unless the lookup puts in 0 or 1, the only
    // valid indexes of g_notice.
    uint8_t index = 2;
    if (!UIMMI_FindRecordByNode(msgf::Byte(msg, 10), &index) || index > 1) return;
    NoticeRecord& rec = g_notice[index];
    const uint32_t value = msgf::Word(msg, 156);
    // Stored before the check for the current record, so the value is updated for either record.
    // The party and line texts change only for the current one and can be older than the value.
    rec.value = value;
    if (!UIMMI_IsFromCurrentRecord(msg)) return;
    UIMMI_RestartBacklightTimer(1);
    // The party text: the party's name from the party data, else the value.
    msgf::Text(msg, 18, rec.party, sizeof rec.party, UIMMI_NOTICE_PARTY_MAX);
    if (rec.party[0] == '\0') GUI_FormatValue(rec.party, sizeof rec.party, "%u", static_cast<int32_t>(value));
    const uint32_t type = msgf::Word(msg, 12);
    // Types 7 and 8 take text 327, type 2 takes 317 and the others keep 315. Type 8 is thus worded
    // like 7 but stored for repeating like 2.
    uint32_t text_id = 315;
    if (type == 7 || type == 8) text_id = 327;
    if (type == 2) text_id = 317;
    // Alerts of types 2 and 8 are kept for repeating (when repeats are set).
    if (type == 2 || type == 8) UIMMI_StoreAlertForRepeat(msg);
    char format[40];
    UIMMI_GetText(text_id, format, sizeof format);
    // The looked-up text serves as the format and gets one integer, so texts 315, 317 and 327 must
    // not ask for more than that.
    GUI_FormatValue(rec.line, sizeof rec.line, format, static_cast<int32_t>(value));
    UIMMI_PostOpenNode(type == 5 ? 207 : 201, type);
}

uint32_t UIMMI_GetNoticeValue(uint8_t record) { return record < 2 ? g_notice[record].value : 0; }

// A record number above 1 gives an empty string; a null buffer or a size of 0 leaves everything
// untouched.
void UIMMI_GetNoticePartyText(uint8_t record, char* buffer, uint32_t size) {
    if (buffer != nullptr && size > 0) UTIL_StrCopyBounded(buffer, record < 2 ? g_notice[record].party : "", size);
}

void UIMMI_GetNoticeStatusLine(uint8_t record, char* buffer, uint32_t size) {
    if (buffer != nullptr && size > 0) UTIL_StrCopyBounded(buffer, record < 2 ? g_notice[record].line : "", size);
}

void UIMMI_NotificationResetForTest(void) {
    std::memset(g_notice, 0, sizeof g_notice);
    g_pending = Pending{};
}

// True for both window types here, because their handlers call GUI_DestroyWidgetWindow on the
// destroy event. The caller must not release such a window's record a second time.
int UIMMI_NotificationFreesItself(Pw_Window* window) {
    return window != nullptr && (window->event == ScreenEvent || window->event == ListEvent) ? 1 : 0;
}

// Gives 0 for a window that is not a notification screen, the same as for a screen with empty
// text.
uint32_t UIMMI_NotificationLineCount(Pw_Window* screen) {
    const NotifyRecord* r = Notify(screen);
    return r != nullptr ? r->line_count : 0;
}

uint32_t UIMMI_NotificationFirstLine(Pw_Window* screen) {
    const NotifyRecord* r = Notify(screen);
    return r != nullptr ? r->first_line : 0;
}

}  // extern "C"
