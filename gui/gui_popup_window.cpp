// Pop-up windows in the "UIMMI_ENGINE task": creation from a node or a
// request, content and wrapping, the suppression of gated notices, layout
// with the text box, painting, the one pop-up timer, keys, the replacement
// of a pop-up by a newer request, and destruction.
#include <cstring>
#include <initializer_list>

#include "PicoWindows-1.3/src/pw_draw.h"
#include "PicoWindows-1.3/src/pw_window.h"
#include "drivers/lcd_fb.h"
#include "gui/gui_format.h"
#include "gui/gui_open.h"
#include "gui/gui_popup.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_softkeys.h"
#include "gui/gui_statusbar.h"
#include "gui/gui_statusline.h"
#include "gui/gui_widgets.h"
#include "mmi/uimmi_inforec.h"
#include "mmi/uimmi_illumination.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_text.h"
#include "mmi/uimmi_theme.h"
#include "mmi/uimmi_view.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "mmi_screens/screens/uiscr_main_display.h"
#include "mmi_screens/uitext_lookup.h"
#include "storage/db_image.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_text.h"

namespace {

// The tag in the base record that marks a window as a pop-up. RecordOf compares it before it casts
// user_data, so a window of another class is not read as a GUI_PopupRecord.
constexpr uint32_t kWidgetClassPopup = 7;
constexpr uint32_t kUiDatabase = 2;
constexpr uint32_t kTextUnknownNode = 209;
// When a request for this text reaches a general notice that has the focus, it is held back and
// shown after that notice is destroyed (see Replacement and Destroyed).
constexpr uint32_t kTextHeldNotice = 625;
// A general notice with this text is not closed by its time-out unless it has a close hook or its
// keep flag, and a newer request opens on top of it instead of replacing it.
constexpr uint32_t kTextStaysOpen = 287;
constexpr uint32_t kAnimationMs = 500;
constexpr uint32_t kRowsStyle = 2;
constexpr uint32_t kIndicationAccepted = 5;
constexpr uint32_t kIndicationRefused = 6;
constexpr uint32_t kIndicationMarked = 154;

// Error reports.
constexpr uint32_t kErrNoPopupRecord = 6116;
constexpr uint32_t kErrNotifyWithoutCallback = 6146;
constexpr uint32_t kErrRequestByte = 5152;
constexpr uint32_t kErrNegativeWidth = 1070;
constexpr uint32_t kErrRowIndex = 1353;
constexpr uint32_t kErrRowSizeIndex = 1372;
constexpr uint32_t kErrFocusByte = 0x1800;  // fatal: a focus answer other than 0, 1, 255

// State shared by all pop-ups. There is one time-out timer and one animation timer for the whole
// layer, not one per window, so the time-out belongs to the pop-up with the focus: it starts at
// focus in and stops at focus out.
struct Layer {
    OS_Timer* timer;
    OS_Timer* animation;
    uint32_t phase;
    // Either 0 or 1: at most one held text waits at a time, and a further request for it opens in
    // the ordinary way.
    uint32_t held_count;
    uint32_t held_text;
    // Starts at 1, so pop-ups can appear before anyone calls GUI_SetNoticesEnabled.
    uint8_t notices_enabled = 1;
    // Outranks screen_quiet: while it is set, gated texts are allowed even on a quiet screen.
    uint8_t notice_override;
    uint8_t screen_quiet;
    const GUI_PopupNodeHooks* hooks;
};
Layer g;

template <size_t N>
constexpr bool In(const uint32_t (&set)[N], uint32_t v) {
    for (uint32_t x : set) {
        if (x == v) return true;
    }
    return false;
}
constexpr bool InRange(uint32_t v, uint32_t lo, uint32_t hi) { return v >= lo && v <= hi; }

// Text ids that give a notice its kind, and with it the icon, icon colour and text width. The
// three lists share no id, so the order in which GUI_PopupKindForText searches them does not
// affect the result. An id added to two lists would take the kind of the first one searched.
constexpr uint32_t kKind2[] = {0,   1,   2,   3,   4,   11,  12,  39,  40,  48,  49,  51,  52,  60,  61,  80,
                               101, 102, 103, 104, 118, 119, 121, 122, 145, 147, 148, 149, 151, 154, 155, 166,
                               171, 172, 250, 251, 280, 281, 282, 283, 292, 293, 301, 302, 305, 306, 339, 471,
                               472, 478, 479, 549, 550, 553, 695, 814, 818, 822, 827, 828, 829, 874};
constexpr uint32_t kKind4[] = {54,  55,  56,  125, 139, 247, 268, 287, 288, 289, 290, 309,
                               574, 583, 584, 594, 675, 756, 815, 834, 875, 876};
constexpr uint32_t kKind5[] = {22,  47,  57,  78,  81,  82,  83,  85,  120, 131, 134, 135, 140, 179, 252, 303, 336,
                               337, 376, 427, 480, 481, 557, 570, 616, 691, 696, 697, 700, 701, 702, 743, 853};
// Texts held back while the screen is quiet and no override is set. Texts outside this list pass
// GUI_IsNoticeAllowed in every state.
constexpr uint32_t kGatedTexts[] = {3,   4,   11,  12,  39,  40,  48,  49,  51,  52,  60,  61,  71,  80,  101,
                                    102, 103, 104, 118, 119, 121, 122, 148, 149, 171, 172, 292, 293, 471, 472,
                                    545, 546, 553, 792, 793, 794, 795};
// Texts whose dismissal leads back to the idle screen whatever window lies below the pop-up.
constexpr uint32_t kIdleTexts[] = {1, 2, 77, 179, 282, 284, 285, 286, 304, 691};
struct TextParent {
    uint32_t text;
    uint32_t parent;
};
// Texts whose dismissal leads to the idle screen only above the named parent node. Text 292 above
// node 185 goes to idle, while above another node just the pop-up closes. A text may occur more
// than once, as 476 does with parents 202 and 223, so the search compares both fields and does not
// stop at the first matching text.
constexpr TextParent kIdlePairs[] = {{292, 185}, {293, 185}, {792, 185}, {793, 185}, {471, 25},  {472, 25},
                                     {295, 190}, {294, 187}, {384, 196}, {376, 196}, {423, 196}, {476, 202},
                                     {476, 223}, {549, 111}, {550, 111}, {553, 108}};
// Nodes without a result callback that return to the idle screen on time-out, whatever their time
// mode.
constexpr uint32_t kTimeoutToIdle[] = {74, 190, 192, 193, 196, 201, 203, 204, 205, 206, 207, 208, 216, 217, 222, 223,
                                       224, 226};
// Nodes with a fixed display time of 10000 ms, which takes precedence over the time_value in their
// record.
constexpr uint32_t k10Seconds[] = {84, 85, 86, 87, 129, 204, 207, 209, 210, 298, 324, 377, 396};

// Quiet lookup: null for a null window, a window without a record or one of another class. The
// text box inside a pop-up carries class 107 and so also answers null. Callers use this form where
// a window that is no pop-up is an expected case.
GUI_PopupRecord* RecordOf(Pw_Window* w) {
    if (w == nullptr) return nullptr;
    auto* r = static_cast<GUI_PopupRecord*>(w->user_data);
    if (r == nullptr || r->base.widget_class != kWidgetClassPopup) return nullptr;
    return r;
}

// The same lookup for functions that require a pop-up: a wrong window is reported with the place
// passed in `where`, and the caller still has to handle the null.
GUI_PopupRecord* Checked(Pw_Window* w, uint32_t where) {
    GUI_PopupRecord* r = RecordOf(w);
    if (r == nullptr) SYSERR_Report(kErrNoPopupRecord, where, 0, 0);
    return r;
}

void Indicate(uint32_t id) { UIMMI_IndicationOnId(id); }

// Back to the idle screen: the pop-ups stacked from this one down to the
// screen below them close, and the top screen is refreshed.
void ToIdle(Pw_Window* w = nullptr) {
    Pw_Window* outer = nullptr;
    // Climbs while the parent is itself a pop-up, so `outer` ends as the lowest pop-up of the
    // stack. With pop-up B on pop-up A on a screen, starting at B gives A. Without a window the
    // loop does not run and just the redraw is scheduled.
    for (Pw_Window* at = w; at != nullptr && RecordOf(at) != nullptr; at = at->parent) outer = at;
    if (outer != nullptr && outer->parent != nullptr) GUI_CloseWindow(outer);
    GUI_ScheduleRedraw(0);
}

// Node id of the window below, or 0 when there is no parent or it has no record. No entry of
// kIdlePairs has parent 0, so such a pop-up matches none of them.
uint32_t ParentNode(Pw_Window* w) {
    if (w == nullptr || w->parent == nullptr) return 0;
    const GUI_WidgetBase* b = GUI_GetWindowRecord(w->parent);
    return b != nullptr ? b->node_id : 0;
}

// Closes the pop-up through its close hook: the hook's window, or nothing
// when the hook keeps it open; without a hook the pop-up itself.
void CloseThroughHook(Pw_Window* w, GUI_PopupRecord* r) {
    // A null answer from the hook means that nothing closes. GUI_DismissPopup and
    // GUI_OpenPopupFromRequest read the same answer differently: there the pop-up itself closes.
    if (r->close_hook != nullptr) {
        Pw_Window* other = r->close_hook(w);
        if (other != nullptr) GUI_CloseWindow(other);
        return;
    }
    GUI_CloseWindow(w);
}

// ---- wrapping: words into rows that fit the width in the style
uint32_t WrapInto(Pw_Window* w, const GUI_PopupRecord* r, const char* text, char (*lines)[GUI_POPUP_ROW_BYTES],
                  uint32_t max_rows) {
    // The width depends on the record's kind, so the kind must be set before the text is wrapped.
    // Rows wrapped for one kind are not wrapped again when the kind changes later.
    const int32_t width = GUI_PopupTextWidth(r);
    uint32_t row = 0;
    const char* p = text;
    while (*p != '\0' && row < max_rows) {
        // A line feed at the start of a row gives an empty row. The one that ends a row with text
        // is skipped further down, so "a\n\nb" becomes the three rows "a", "" and "b".
        if (*p == '\n') {
            lines[row][0] = '\0';
            ++row;
            ++p;
            continue;
        }
        char line[GUI_POPUP_ROW_BYTES] = {};
        uint32_t n = 0;
        uint32_t last_break = 0;
        const char* break_at = nullptr;
        // Leaves one byte of the row for the terminator, so a row can also end because the buffer
        // is full and not because the width is used up.
        while (p[n] != '\0' && p[n] != '\n' && n + 1 < GUI_POPUP_ROW_BYTES) {
            line[n] = p[n];
            line[n + 1] = '\0';
            // Measures the whole row so far after each added character and takes the last one back
            // when the row becomes too wide. The first character is accepted unmeasured, so each
            // pass moves forward through the text.
            if (n > 0 && UIMMI_TextWidthInStyle(w, r->text_style, line) > width) {
                line[n] = '\0';
                break;
            }
            if (p[n] == ' ') {
                last_break = n;
                break_at = p + n;
            }
            ++n;
        }
        const bool cut = p[n] != '\0' && p[n] != '\n';
        // Goes back to the last blank when the row ended inside the text. If eight characters of
        // "hello world" fit, the row holds "hello wo", the last blank is at 5, the row is cut to
        // "hello" and n = 6 makes the next row start at "world". A blank at index 0 does not
        // count, as cutting there would give an empty row. A word without a blank before it is
        // split where the width ends.
        if (cut && break_at != nullptr && last_break > 0) {
            line[last_break] = '\0';
            n = last_break + 1;  // the blank is dropped
        }
        if (n == 0) n = 1;  // never stall on a glyph wider than the row
        std::memcpy(lines[row], line, GUI_POPUP_ROW_BYTES);
        p += n;
        if (*p == '\n') ++p;
        ++row;
    }
    return row;
}

// Wraps into the record's own rows, limited to the visible rows of the theme. Text beyond that
// limit is dropped. Rows that the text does not reach are left as they were, so the caller clears
// them first.
void Wrap(Pw_Window* w, GUI_PopupRecord* r, const char* text) {
    (void)WrapInto(w, r, text, r->rows, GUI_PopupVisibleRows(w));
}

// Runs at each painting of a kind 6 pop-up, so a timer that is already running is left alone:
// starting it again on every repaint would disturb its 500 ms beat. Each expiry arrives as a
// signal at the pop-up, which steps the shared phase.
void StartAnimation() {
    if (g.animation == nullptr) {
        g.animation = OS_TimerCreateEventForTask(GUI_POPUP_ANIMATION_SIGNAL, OS_TASK_UIMMI_ENGINE);
    }
    if (!OS_TimerIsRunning(g.animation)) OS_TimerStartPeriodic(g.animation, kAnimationMs);
}

void DeleteAnimation() {
    if (g.animation != nullptr) OS_TimerDelete(&g.animation);
}

// ---- the text box
void PaintTextBox(Pw_GC* gc);

// Handles destruction alone, where it frees the box's own record. Other events are answered with
// 0, as not consumed.
int TextBoxEvent(Pw_Event* e) {
    if (e->kind == Pw_EV_DESTROYED) {
        GUI_DestroyWidgetWindow(e->window);
        return 1;
    }
    return 0;
}

// Creates the child window that shows the rows. Its record begins as a copy of the pop-up's base,
// so the box has the same node id and colours, and FillTextBox supplies the content later.
Pw_Window* CreateTextBox(Pw_Window* popup, GUI_PopupRecord* r, int16_t x, int16_t y, int16_t width,
                         int16_t height) {
    GUI_PopupTextBoxRecord head{};
    head.base = r->base;
    head.base.widget_class = kWidgetClassPopup + 100;  // not a pop-up record
    // The pop-up's attachment (a prompt's copy) is the pop-up's to free: a
    // text box that kept the pointer freed it a second time.
    head.base.attachment = nullptr;
    Pw_Window* box = GUI_CreateWidgetWindow(popup, x, y, width, height, &head, sizeof(GUI_PopupTextBoxRecord));
    auto* t = static_cast<GUI_PopupTextBoxRecord*>(box->user_data);
    t->owner = popup;
    Pw_PaintFn* painter = nullptr;
    // The node module may supply a painter of its own for this node. A null answer, or no hooks at
    // all, leaves the common painter.
    if (g.hooks != nullptr && g.hooks->text_box_painter != nullptr) painter = g.hooks->text_box_painter(r->base.node_id);
    GUI_InstallWidgetPaint(box, painter != nullptr ? painter : PaintTextBox);
    box->event = TextBoxEvent;
    return box;
}

// Copies everything the painter needs from the pop-up's record into the box's record, because the
// painter reads only the latter. A change to the pop-up's rows or kind becomes visible once this
// has run and the box is painted.
void FillTextBox(GUI_PopupRecord* r) {
    if (r->text_box == nullptr) return;
    auto* t = static_cast<GUI_PopupTextBoxRecord*>(r->text_box->user_data);
    if (t == nullptr) return;
    t->kind = r->kind;
    t->text_style = r->text_style;
    t->icon_colour = r->icon_colour;
    t->base.background = r->base.background;
    t->base.text_colour = r->base.text_colour;
    UTIL_StrCopyBounded(t->title, r->title, sizeof t->title);
    // Empty rows at the start and the end are left out, so that the remaining block is centred by
    // its real height. Rows "", "Text", "" with nothing after them give first = 1, last = 2 and
    // one copied row. Empty rows between filled ones stay, as they separate the text.
    uint32_t first = 0;
    uint32_t last = GUI_POPUP_ROWS;
    while (first < GUI_POPUP_ROWS && r->rows[first][0] == '\0') ++first;
    while (last > first && r->rows[last - 1][0] == '\0') --last;
    std::memset(t->rows, 0, sizeof t->rows);
    uint32_t count = 0;
    for (uint32_t i = first; i < last; ++i) std::memcpy(t->rows[count++], r->rows[i], GUI_POPUP_ROW_BYTES);
    // A pop-up without text counts as one empty row, which keeps the row count at 1 or more for
    // the painter's arithmetic.
    t->row_count = count == 0 ? 1 : count;
    // Kind 6 is the animated one. Filling a box of any other kind deletes the shared animation
    // timer, so the beat does not outlast a change of kind.
    if (r->kind == 6) {
        StartAnimation();
    } else {
        DeleteAnimation();
    }
}

void PaintTextBox(Pw_GC* gc) { GUI_PaintPopupTextBox(gc); }

// ---- timing and closing
void Restart(Pw_Window* w) {
    // The display time begins again in full. For time modes other than 1 and 4 this call does
    // nothing and just the repaint remains.
    GUI_StartPopupTimer(w);
    Pw_WindowRepaint(w);
}

// Applies a callback's byte: 255 back to idle, n closes n levels.
void ApplyByte(Pw_Window* w, uint8_t byte) {
    if (byte == 255) {
        ToIdle(w);
    } else if (byte != 0) {
        GUI_CloseLevels(w, byte);
    }
}

// Decides what an expired display time means. With a callback the callback decides. Without one
// the general notice goes through GUI_DismissPopup, and other nodes follow the fixed rules below,
// which are tested in order.
void TimeOut(Pw_Window* w, GUI_PopupRecord* r) {
    if (r->callback != nullptr) {
        // The default the callback may overwrite: if it leaves the byte alone, a pop-up in time
        // mode 1 closes one level and one in time mode 4 stays open.
        uint8_t byte = r->time_mode == 1 ? 1 : 0;
        const uint32_t result = r->callback(w, GUI_POPUP_EV_TIMEOUT, &byte);
        // Result 7 starts the time again and repaints, result 8 starts the time without a repaint.
        // In both cases the byte is not applied, so the pop-up stays.
        if (result == 7) {
            Restart(w);
        } else if (result == 8) {
            GUI_StartPopupTimer(w);
        } else {
            ApplyByte(w, byte);
        }
        return;
    }
    const uint32_t node = r->base.node_id;
    if (node == GUI_POPUP_NOTICE) {
        // Marked before the dismissal, because that may destroy the pop-up: Destroyed reads this
        // flag and switches indication 154 off.
        if (r->text_id == 782) r->indication154 = 1;
        GUI_DismissPopup(w);
        return;
    }
    // These two nodes also stand in kTimeoutToIdle, so after the request they go on to the idle
    // screen.
    if (node == 204 || node == 206) GUI_RequestPers1C49(0);
    // The text pop-up asks for its text again before it is repainted.
    if (node == 256) UIMMI_PostTextRequest(22);
    // These nodes start over instead of closing. With the display times of GUI_PopupDisplayTime,
    // node 256 asks for its text every 1200 ms and node 252 repaints every 12000 ms.
    if (node == 252 || node == 256) {
        Restart(w);
        return;
    }
    if (In(kTimeoutToIdle, node)) {
        ToIdle(w);
        return;
    }
    // Their time-out has no effect here: they stay open and the timer is not started again.
    if (node == 248 || node == 249) return;
    if (node == 87 && !GUI_HasFocus(w)) return;
    // Node 87 with the focus closes in any time mode, as the line above has let it through. Others
    // close in time mode 1, while time mode 4 runs a timer but leaves the pop-up open.
    if (r->time_mode == 1 || node == 87) GUI_CloseWindow(w);
}

// A newer request while this pop-up has the focus.
int Replacement(Pw_Window* w, GUI_PopupRecord* r, const OS_Message* m) {
    // Decides whether the new pop-up takes the place of this one or opens on top of it. The answer
    // is 1 on every path, so the signal counts as consumed even when the request is dropped.
    GUI_PopupRequestFields req;
    if (GUI_DecodePopupRequest(m, &req) == 0) return 1;
    // A gated text is dropped when nobody depends on it. With a keep flag or a callback it must
    // still appear, so that its follow-up takes place, and it gets a time of 100 ms. That time
    // applies to nodes without a fixed display time of their own.
    if (GUI_IsNoticeAllowed(req.text_id) == 0) {
        if (req.keep == 0 && req.callback == nullptr) return 1;
        req.time_ms = 100;
    }
    uint32_t replace;
    if (r->callback != nullptr) {
        // Points at a request on this function's stack, so it is valid only during the callback
        // and is cleared straight after. The record is used again after the call, so the callback
        // must not close the pop-up at this event.
        r->current_request = &req;
        // Unless the callback changes the byte, a pop-up in time mode 1 is replaced and one in
        // another mode stays below the new one.
        uint8_t byte = r->time_mode == 1 ? 1 : 0;
        r->callback(w, GUI_POPUP_EV_REQUEST, &byte);
        r->current_request = nullptr;
        // The answer is a yes or no here, not a number of levels: a larger value is reported and
        // taken as yes.
        if (byte > 1) {
            SYSERR_Report(kErrRequestByte, SYSERR_HERE(), byte, r->base.node_id);
            byte = 1;
        }
        replace = byte;
    } else {
        const uint32_t node = r->base.node_id;
        // These stay open below the new pop-up whatever their time mode, whereas nodes 83 and 326
        // give way in any time mode.
        if (node == 87 || node == 256 || r->text_id == kTextStaysOpen) {
            replace = 0;
        } else if (node == 83 || node == 326) {
            replace = 1;
        } else {
            replace = r->time_mode == 1 ? 1 : 0;
        }
    }
    // Only the text id is kept, not the request's texts or time. Destroyed shows it when the
    // present notice goes. With one already held, the request passes on and opens normally.
    if (req.node == GUI_POPUP_NOTICE && req.text_id == kTextHeldNotice && r->base.node_id == GUI_POPUP_NOTICE &&
        g.held_count == 0) {
        g.held_count = 1;
        g.held_text = req.text_id;
        return 1;
    }
    GUI_OpenPopupFromRequest(&req, w, replace);
    return 1;
}

// Last step in a pop-up's life. The callback or the node hook runs first, because both still read
// the record, which GUI_DestroyWidgetWindow takes down at the end.
void Destroyed(Pw_Window* w, GUI_PopupRecord* r) {
    if (r->indication154 != 0) UIMMI_IndicationOffId(kIndicationMarked);
    if (r->callback != nullptr) {
        // Tells the callback whether the keep flag was set (255) or not (0). Nothing reads the
        // byte afterwards, so a change to it has no effect here.
        uint8_t byte = r->keep != 0 ? 255 : 0;
        r->callback(w, GUI_POPUP_EV_DESTROYED, &byte);
    } else {
        // Called without a window, so it just schedules the redraw: passing this one would ask for
        // the closing of a pop-up that is already being destroyed.
        if (r->keep != 0 && r->base.node_id != GUI_POPUP_NOTICE) ToIdle();
        if (g.hooks != nullptr && g.hooks->destroyed != nullptr) g.hooks->destroyed(w, r);
    }
    if (g.held_count != 0 && r->base.node_id == GUI_POPUP_NOTICE) {
        // Cleared before the text is shown, so that a notice destroyed in the course of that call
        // does not show it a second time.
        g.held_count = 0;
        GUI_PopupText(g.held_text);
    }
    // The timer serves the pop-up with the focus. One destroyed in the background must leave it
    // running for the pop-up on top.
    if (GUI_HasFocus(w) != 0) GUI_StopPopupTimer();
    GUI_DestroyWidgetWindow(w);
}

// Runs each time the pop-up comes to the top, at its opening as well as when a window above it
// closes. It therefore sets up the header, the soft-key bar and the timer anew, as the window
// above may have changed them.
void FocusGained(Pw_Window* w, GUI_PopupRecord* r) {
    // A close request that came while another window had the focus was only noted. It is now sent
    // again, and Signal closes the pop-up because it has the focus. The note is cleared first so
    // that the request goes out once.
    if (r->close_pending != 0) {
        r->close_pending = 0;
        GUI_RequestPopupClose(r->base.node_id, 0);
    }
    // The header window the pop-up asks for, and the soft-key bar when it
    // has labels.
    if (r->base.status_bar_flag != 0) {
        // The status bar takes precedence when both flags are set. With neither flag the header
        // windows are hidden.
        GUI_ShowStatusBar();
    } else if (r->base.status_line_flag != 0) {
        GUI_ShowStatusLine();
    } else {
        (void)GUI_HideHeaderWindows();
    }
    if (r->bottom_bar_used != 0) {
        GUI_RaiseNotificationWindow();
    } else {
        GUI_HideNotificationWindow();
    }
    // Focus out has stopped the timer, so the full display time runs again and not just the rest
    // of it.
    GUI_StartPopupTimer(w);
    if (r->callback != nullptr) {
        uint8_t byte = 0;
        r->callback(w, GUI_POPUP_EV_FOCUS, &byte);
        // The byte has its own meaning at this event: 255 leads to idle, 1 closes this pop-up by a
        // request and not at once, 0 does nothing, and any other value is fatal.
        if (byte == 255) {
            ToIdle(w);
        } else if (byte == 1) {
            GUI_RequestPopupClose(r->base.node_id, 0);
        } else if (byte != 0) {
            SYSERR_Fatal(kErrFocusByte, byte, SYSERR_HERE());
        }
    }
}

// Returns 1 when the key is consumed, which includes refused keys, and 0 when it is left to
// others. With a callback the callback decides; without one the node hook comes first and then the
// generic rule.
int Key(Pw_Window* w, GUI_PopupRecord* r, uint32_t key) {
    // Locked input swallows every key without an indication, even those that are otherwise passed
    // on.
    if (r->input_locked != 0) return 1;
    if (key >= 17 && key <= 22) return 0;
    if (key == 25) return 0;
    if (r->callback != nullptr) {
        uint32_t event;
        uint8_t byte = 0;
        switch (key) {
            case 13:
                event = GUI_POPUP_EV_KEY13;
                // Default for the callback: a soft key with a label closes one level, one without
                // a label closes nothing. The callback can overwrite it.
                byte = r->base.label1.text[0] != '\0' ? 1 : 0;
                break;
            case 14:
                event = GUI_POPUP_EV_KEY14;
                byte = r->base.label2.text[0] != '\0' ? 1 : 0;
                break;
            case 23:
                // On such pop-ups key 23 is reported as key 14 and takes the default of the second
                // label, so the callback sees no difference between the two.
                if (r->base.key23_as_key14 != 0) {
                    event = GUI_POPUP_EV_KEY14;
                    byte = r->base.label2.text[0] != '\0' ? 1 : 0;
                } else {
                    event = GUI_POPUP_EV_KEY23;
                    // By default key 23 leads to the idle screen (255). A pop-up in time mode 2
                    // stays open unless its callback says otherwise.
                    byte = r->time_mode == 2 ? 0 : 255;
                }
                break;
            case 15: event = GUI_POPUP_EV_KEY15; break;
            case 16: event = GUI_POPUP_EV_KEY16; break;
            // Other keys are refused here and do not reach the callback.
            default: Indicate(kIndicationRefused); return 1;
        }
        uint32_t result = 0;
        const bool scroll = key == 15 || key == 16;
        GUI_PopupNotify(w, event, &result, byte);
        if (scroll) {
            // For the scrolling keys, result 0 means there was nothing to scroll. Result 5 means
            // GUI_PopupNotify has closed windows, so this one may be gone and must not be touched.
            // After other results the display time begins again and the pop-up is repainted.
            if (result == 0) {
                Indicate(kIndicationRefused);
            } else if (result != 5 && RecordOf(w) != nullptr) {
                Restart(w);
            }
        }
        return 1;
    }
    // The node module has the first word. When it answers 1 it has also given the indication, so
    // the generic rule must not add another.
    if (g.hooks != nullptr && g.hooks->key != nullptr && g.hooks->key(w, r, key) != 0) return 1;
    switch (key) {
        case 13:
        case 14: {
            // A soft key counts as present when its label has text. Without one the key is refused
            // and the pop-up stays.
            const bool has = (key == 13 ? r->base.label1.text[0] : r->base.label2.text[0]) != '\0';
            if (!has) {
                Indicate(kIndicationRefused);
                return 1;
            }
            Indicate(kIndicationAccepted);
            CloseThroughHook(w, r);
            return 1;
        }
        case 15:
        case 16:
            // Nodes 229 and 230 consume the scrolling keys without the refusal indication when
            // their hook has not taken them.
            if (r->base.node_id == 229 || r->base.node_id == 230) return 1;
            Indicate(kIndicationRefused);
            return 1;
        default:
            if (r->base.node_id != 229) Indicate(kIndicationRefused);
            return 1;
    }
}

// Dispatches the signals sent to this task. The node hook may consume a signal before the generic
// handling sees it, the time-out included.
int Signal(Pw_Window* w, GUI_PopupRecord* r, const OS_Message* m) {
    if (m == nullptr) return 0;
    if (g.hooks != nullptr && g.hooks->signal != nullptr && g.hooks->signal(w, r, m) != 0) return 1;
    switch (m->number) {
        case GUI_POPUP_TIMEOUT_SIGNAL:
            // an expiry that arrives while the timer runs again is stale
            if (GUI_IsPopupTimerRunning() != 0) return 1;
            TimeOut(w, r);
            return 1;
        case GUI_POPUP_REQUEST_NUMBER:
            return Replacement(w, r, m);
        case GUI_POPUP_CLOSE_SIGNAL: {
            const auto* b = reinterpret_cast<const uint8_t*>(m);
            // The node id is stored with its highest byte first: bytes 0, 0, 0, 152 at offsets 8
            // to 11 give node 152. A message under 12 bytes has no room for it and counts as node
            // 0.
            const uint32_t node = m->length >= 12 ? (uint32_t{b[8]} << 24 | uint32_t{b[9]} << 16 |
                                                     uint32_t{b[10]} << 8 | b[11])
                                                  : 0;
            // Meant for another pop-up, so it is not consumed here.
            if (node != r->base.node_id) return 0;
            // A pop-up that lies below another window is not closed from underneath it. The
            // request is noted and carried out when the focus comes back (see FocusGained).
            if (GUI_HasFocus(w) != 0) {
                GUI_CloseWindow(w);
            } else {
                r->close_pending = 1;
            }
            return 1;
        }
        case GUI_POPUP_REPAINT_SIGNAL:
            Pw_WindowRepaint(w);
            return 1;
        case GUI_POPUP_ANIMATION_SIGNAL:
            // Counts 0, 1, 2, 3 and again 0, matching the four glyphs of the kind 6 icon. Just the
            // text box is repainted, since nothing else in the pop-up depends on the phase.
            g.phase = (g.phase + 1) & 3u;
            if (r->text_box != nullptr) Pw_WindowRepaint(r->text_box);
            return 1;
        // Consumed without any effect, so it is not offered further.
        case 0x8053:
            return 1;
        default:
            return 0;
    }
}

// Event entry of every pop-up window. Destruction comes before the window's own handler, so that a
// handler which consumes events cannot keep the record from being freed. All other events go to
// that handler first.
int HandleEvent(Pw_Event* e) {
    Pw_Window* w = e->window;
    GUI_PopupRecord* r = RecordOf(w);
    if (r == nullptr) return 0;
    if (e->kind == Pw_EV_DESTROYED) {
        Destroyed(w, r);
        return 1;
    }
    if (r->base.handler != nullptr && r->base.handler(e) != 0) return 1;
    switch (e->kind) {
        case Pw_EV_KEY:
            return Key(w, r, GUI_MaskNodeId(static_cast<uint32_t>(e->arg1)));
        case Pw_EV_KEY_RELEASE:
            return 0;
        case Pw_EV_FOCUS_IN:
            FocusGained(w, r);
            return 1;
        case Pw_EV_FOCUS_OUT:
            // Without the focus the time does not run, so a covered pop-up does not expire behind
            // the window above it.
            GUI_StopPopupTimer();
            return 1;
        case Pw_EV_COMMAND:
            // Command 1 closes the pop-up except for nodes 143 to 145, 269 and 271. For these it
            // is consumed without effect, as are all other commands.
            if (e->arg1 == 1 && !(InRange(r->base.node_id, 143, 145) || r->base.node_id == 269 ||
                                  r->base.node_id == 271)) {
                GUI_CloseWindow(w);
            }
            return 1;
        case Pw_EV_TREE:
            // Fetches both colours again. The text box has its own copies, which FillTextBox
            // renews.
            r->base.background = UIMMI_GetRoleColour(15);
            r->base.text_colour = UIMMI_GetRoleColour(16);
            return 1;
        case Pw_EV_SIGNAL:
            return Signal(w, r, reinterpret_cast<const OS_Message*>(e->arg1));
        default:
            return 1;
    }
}

// Paints the background, passes the current rows to the text box and then lets the callback or the
// node hook add its part. Rows changed in that last step have missed this copy and reach the box
// with the next one.
void PaintPopup(Pw_GC* gc) {
    Pw_Window* w = gc->window;
    GUI_PopupRecord* r = RecordOf(w);
    if (r == nullptr) return;
    gc->colour = r->base.background != nullptr ? r->base.background : &Pw_Palette[Pw_WHITE];
    GUI_ClearWindow(gc);
    gc->colour = r->base.text_colour != nullptr ? r->base.text_colour : &Pw_Palette[Pw_BLACK];
    // Preset rows were copied once by GUI_LayoutPopup. Copying again would overwrite what has been
    // put into the box since then.
    if (r->rows_preset == 0) FillTextBox(r);
    if (r->callback != nullptr) {
        uint8_t byte = 0;
        r->callback(w, GUI_POPUP_EV_PAINT, &byte);
    } else if (g.hooks != nullptr && g.hooks->painted != nullptr) {
        g.hooks->painted(w, r);
    }
    // The soft-key bar the layout took shows the pop-up's own labels and
    // scroll marks, on the pop-up's background (else it keeps the labels
    // of the screen underneath).
    if (r->bottom_bar_used != 0) {
        GUI_SetNotificationContent(&r->base.label1, &r->base.label2, r->more_above, r->more_below,
                                   r->base.background);
    }
}

// Whether the pop-up may appear (notices enabled and the text not gated),
// or must appear all the same (keep flag or callback).
bool MayAppear(const GUI_PopupRecord* r) {
    // With notices switched off, pop-ups with ungated texts are held back as well. The second test
    // then lets through those that somebody waits for.
    if (g.notices_enabled != 0 && GUI_IsNoticeAllowed(r->text_id) != 0) return true;
    return r->keep != 0 || r->callback != nullptr;
}

// The node set-up: the node module's, else the request content of the
// general notice and question, else the unknown-node pop-up.
void InitByNode(Pw_Window* w, GUI_PopupRecord* r) {
    if (g.hooks != nullptr && g.hooks->init != nullptr && g.hooks->init(w, r) != 0) return;
    const uint32_t node = r->base.node_id;
    // For these two nodes a non-zero argument is read as the address of a request, so a caller
    // must not pass any other value. The request needs to live only until this returns, as its
    // content is copied.
    if ((node == GUI_POPUP_NOTICE || node == GUI_POPUP_QUESTION) && r->argument != 0) {
        GUI_InitPopupFromRequest(w, reinterpret_cast<const GUI_PopupRequestFields*>(r->argument));
        return;
    }
    // The record changes its identity for good: later steps such as keys, display time, painting
    // and destruction see the unknown node and not the one asked for.
    r->base.node_id = GUI_POPUP_UNKNOWN;
    if (DB_IsLoaded(kUiDatabase)) {
        GUI_PopupSetTextById(w, kTextUnknownNode, 5);
    } else {
        // no user-interface database (its own start screen): nothing to read
        // the text from, and no report at every such boot
        r->text_id = kTextUnknownNode;
        GUI_SetPopupKind(w, 5);
    }
    // Timed, so that a pop-up without any set-up goes away by itself.
    r->time_mode = 1;
}

}  // namespace

extern "C" {

// The table is kept by address and not copied, so it must stay valid for as long as pop-ups are in
// use.
void GUI_SetPopupNodeHooks(const GUI_PopupNodeHooks* hooks) { g.hooks = hooks; }

// Recognises pop-ups and their text boxes by their event function. Both functions release the
// window's record at destruction, so nobody else may release it.
int GUI_PopupWindowFreesItself(Pw_Window* window) {
    return window != nullptr && (window->event == HandleEvent || window->event == TextBoxEvent) ? 1 : 0;
}
void GUI_SetNoticesEnabled(uint8_t on) { g.notices_enabled = on; }
void GUI_SetNoticeOverride(uint8_t on) { g.notice_override = on; }
void GUI_SetScreenQuiet(uint8_t on) { g.screen_quiet = on; }

// Removes both timers and forgets a held notice. The hooks and the three notice switches keep
// their values.
void GUI_PopupShutdown(void) {
    if (g.timer != nullptr) OS_TimerDelete(&g.timer);
    DeleteAnimation();
    g.held_count = 0;
    g.phase = 0;
}

// Tests run each case on a fresh kernel: the timers of the last case are
// gone with it, so they are forgotten, not deleted.
void GUI_PopupResetForTest(void) {
    // The hooks are installed once at start-up, so they are carried over the reset. Everything
    // else goes back to its initial value, including notices_enabled to 1.
    const GUI_PopupNodeHooks* hooks = g.hooks;
    g = Layer{};
    g.hooks = hooks;
    GUI_PopupRequestResetForTest();
}

void GUI_RequestPers1C49(uint32_t flag) { GUI_PostRequest1C49Short(0xFFFF, 0, flag != 0 ? 18 : 14, 3); }

// The menu tree builds 0x8022 {node, flag byte}: one form of the message.
void GUI_RequestPopupClose(uint32_t node, uint32_t flag) { UIMMI_PostNodeSignal(node, static_cast<uint8_t>(flag)); }

GUI_PopupRecord* GUI_GetWidgetRecord(Pw_Window* popup) { return Checked(popup, SYSERR_CALLER()); }

// First stage of creation: a window with its record but without text, layout or focus. The caller
// must then fill it through InitByNode or GUI_SetPopupCallback and have it laid out, since the
// text box does not exist before GUI_LayoutPopup.
Pw_Window* GUI_CreatePopupWindow(Pw_Window* parent, uint32_t node, uintptr_t argument, uint32_t key_character) {
    if (parent == nullptr) return nullptr;
    GUI_WidgetBase head{};
    GUI_InitWidgetTemplate(&head, 0, 0);
    GUI_InitWidgetFromNode(&head, node);
    // Set after the node's data was loaded, so that the pop-up's own class and colours win over
    // whatever the template or the node has put there.
    head.node_id = node;
    head.widget_class = kWidgetClassPopup;
    head.background = UIMMI_GetRoleColour(15);
    head.text_colour = UIMMI_GetRoleColour(16);
    // For a pop-up these two flags of the node stand for the scroll marks. They are moved to
    // more_above and more_below and cleared before the window is created. If they stayed,
    // FocusGained would take the first one as a wish for the status line.
    const uint8_t more_above = head.status_line_flag;
    const uint8_t more_below = head.bottom_bar_flag;
    head.status_line_flag = 0;
    head.bottom_bar_flag = 0;
    Pw_Window* w = GUI_CreateChildLikeParent(parent, &head, sizeof(GUI_PopupRecord));
    GUI_PopupRecord* r = RecordOf(w);
    r->text_style = kRowsStyle;
    r->more_above = more_above;
    r->more_below = more_below;
    r->icon_colour = GUI_PopupIconColour(0);
    r->argument = argument;
    r->key_character = static_cast<uint8_t>(key_character);
    GUI_SetWidgetPaint(w, PaintPopup, HandleEvent);
    return w;
}

// Creates, fills and lays out a pop-up but does not give it the focus, so its timer does not run
// yet. Null also means that the notice was held back, in which case the window has already been
// destroyed.
Pw_Window* GUI_CreatePopup(Pw_Window* parent, uint32_t node, uint32_t argument, uint32_t key_character) {
    Pw_Window* w = GUI_CreatePopupWindow(parent, node, argument, key_character);
    if (w == nullptr) return nullptr;
    InitByNode(w, RecordOf(w));
    return GUI_LayoutPopup(w) != 0 ? w : nullptr;
}

Pw_Window* GUI_CreateAndShowPopup(Pw_Window* parent, uint32_t node, uint32_t argument, uint32_t key_character) {
    Pw_Window* w = GUI_CreatePopup(parent, node, argument, key_character);
    if (w != nullptr) GUI_TakeFocus(w);
    return w;
}

Pw_Window* GUI_HandlePopupRequest(const OS_Message* request, Pw_Window* current) {
    GUI_PopupRequestFields f;
    if (GUI_DecodePopupRequest(request, &f) == 0) return nullptr;
    // Replace is 0, so the new pop-up opens on top of the current window. The exception is node
    // 152 on node 152.
    return GUI_OpenPopupFromRequest(&f, current, 0);
}

// Opens the pop-up a request describes, if asked after closing the current one. Returns null when
// the new pop-up was held back. In that case the one it was to replace is closed all the same.
Pw_Window* GUI_OpenPopupFromRequest(const GUI_PopupRequestFields* request, Pw_Window* current, uint32_t replace) {
    if (request == nullptr || current == nullptr) return nullptr;
    Pw_Window* parent = current;
    const GUI_WidgetBase* cur = GUI_GetWindowRecord(current);
    const bool both152 = request->node == 152 && cur != nullptr && cur->node_id == 152;
    // A window without a parent is not closed, since the new pop-up needs a window to stand on.
    if ((replace != 0 || both152) && current->parent != nullptr) {
        Pw_Window* close = current;
        GUI_PopupRecord* cr = RecordOf(current);
        // The hook may name another window to close in place of the pop-up. A null answer closes
        // the pop-up itself.
        if (cr != nullptr && cr->close_hook != nullptr) {
            Pw_Window* other = cr->close_hook(current);
            if (other != nullptr) close = other;
        }
        // Read before the closing, because the window may be gone afterwards. The new pop-up
        // stands on the window that lay below the closed one.
        parent = close->parent;
        GUI_CloseWindow(close);
    }
    // the request lives on the caller's stack: the pop-up copies what it keeps
    const auto argument = reinterpret_cast<uintptr_t>(request);
    Pw_Window* w;
    if (request->callback != nullptr) {
        w = GUI_CreatePopupWindow(parent, request->node, argument, 0);
        if (w != nullptr) {
            // the general notice and question show the request's text; the
            // callback may replace it at its initialisation event; a request
            // without a display time stays untimed
            GUI_PopupRecord* r = RecordOf(w);
            if (request->node == GUI_POPUP_NOTICE || request->node == GUI_POPUP_QUESTION) {
                GUI_InitPopupFromRequest(w, request);
                // GUI_InitPopupFromRequest has set time mode 1, in which a time of 0 would mean
                // the default time. Without a callback that is what happens: the pop-up is timed
                // with the default.
                if (request->time_ms == 0) r->time_mode = 0;
            }
            // Comes last because it runs the initialisation event and then lays out the pop-up and
            // gives it the focus. The text set above must be in the record by then.
            GUI_SetPopupCallback(w, request->callback);
        }
    } else {
        w = GUI_CreatePopupWindow(parent, request->node, argument, 0);
        if (w != nullptr) {
            InitByNode(w, RecordOf(w));
            if (GUI_LayoutPopup(w) != 0) {
                GUI_TakeFocus(w);
            } else {
                // The layout has destroyed the window, so the pointer must not leave this
                // function.
                w = nullptr;
            }
        }
    }
    // The argument is the address of the caller's request, which is not valid after the return. It
    // is cleared so that nothing reads it later.
    if (RecordOf(w) != nullptr) RecordOf(w)->argument = 0;
    UIMMI_RestartBacklightTimer(1);
    return w;
}

// Attaches the callback, lets it fill the pop-up at the initialisation event, then lays out and
// shows the result. The byte is not evaluated at this event.
void GUI_SetPopupCallback(Pw_Window* popup, GUI_PopupCallback* callback) {
    GUI_PopupRecord* r = RecordOf(popup);
    if (r == nullptr) {
        SYSERR_Report(631, SYSERR_HERE(), 0, 0);
        return;
    }
    // Set before the layout: a pop-up with a callback must appear even when its text is gated, and
    // MayAppear looks at this field.
    r->callback = callback;
    if (callback != nullptr) {
        uint8_t byte = 0;
        callback(popup, GUI_POPUP_EV_INIT, &byte);
    }
    if (GUI_LayoutPopup(popup) != 0) GUI_TakeFocus(popup);
}

// Texts that stand in no list get kind 0.
uint32_t GUI_PopupKindForText(uint32_t text_id) {
    if (In(kKind2, text_id)) return 2;
    if (In(kKind4, text_id)) return 4;
    if (In(kKind5, text_id)) return 5;
    if (text_id == 540) return 6;
    if (text_id == 544 || text_id == 949) return 12;
    if (text_id == 546) return 14;
    return 0;
}

// Copies the request's content into the record, so the request itself is not needed afterwards.
// The display time, keep flag and close hook come from the request, while the kind follows from
// the text id.
void GUI_InitPopupFromRequest(Pw_Window* popup, const GUI_PopupRequestFields* q) {
    GUI_PopupRecord* r = Checked(popup, SYSERR_HERE());
    if (r == nullptr || q == nullptr) return;
    r->text_id = q->text_id;
    // Set before the text, because the wrapping width depends on the kind.
    r->kind = GUI_PopupKindForText(q->text_id);
    if (q->text_id == kTextStaysOpen) r->time_mode = 0;
    if (r->kind == 14) r->base.status_line_flag = 1;
    r->icon_colour = GUI_PopupIconColour(r->kind);
    // Two sources of text. With text_from_id the stored text is read, and the request's texts are
    // either put into its format or appended on rows of their own. Without it the request's texts
    // are the rows themselves.
    if (q->text_from_id != 0) {
        char text[GUI_POPUP_FORMAT_BYTES];
        UIMMI_GetText(q->text_id, text, sizeof text);
        if (q->format != 0) {
            char formatted[GUI_POPUP_FORMAT_BYTES];
            GUI_FormatTexts(formatted, sizeof formatted, text, q->texts[0], q->texts[1], q->texts[2]);
            GUI_PopupSetText(popup, formatted);
        } else {
            // A stored text "A" with the texts "B", "" and "C" becomes "A\nB\nC": empty texts are
            // skipped, and no line feed is put before the first part.
            for (const auto& t : q->texts) {
                if (t[0] == '\0') continue;
                if (text[0] != '\0') UTIL_StrCatBounded(text, "\n", sizeof text);
                UTIL_StrCatBounded(text, t, sizeof text);
            }
            GUI_PopupSetText(popup, text);
        }
    } else {
        GUI_PopupClearRows(popup);
        // Each text takes one row as it stands. It is not wrapped, and what exceeds the row is cut
        // off.
        for (uint32_t i = 0; i < 3; ++i) UTIL_StrCopyBounded(r->rows[i], q->texts[i], GUI_POPUP_ROW_BYTES);
    }
    r->time_mode = 1;
    // Text 287 stays untimed only when it was read by its id. With texts of the request's own it
    // is timed like the others.
    if (q->text_id == kTextStaysOpen && q->text_from_id != 0) r->time_mode = 0;
    r->time_value = q->time_ms;
    r->keep = q->keep;
    r->close_hook = q->close_hook;
}

// Sets the kind with the icon colour that belongs to it. Call it before setting the text, as the
// rows are wrapped for the kind in force at that moment.
void GUI_SetPopupKind(Pw_Window* popup, uint32_t kind) {
    GUI_PopupRecord* r = Checked(popup, SYSERR_HERE());
    if (r == nullptr) return;
    r->kind = kind;
    r->icon_colour = GUI_PopupIconColour(kind);
    // The flag is only set here, so a later change to another kind leaves the status line
    // requested.
    if (kind == 14 || kind == 15) r->base.status_line_flag = 1;
}

void GUI_SetPopupKind12(Pw_Window* popup, uint32_t time_mode) {
    GUI_PopupRecord* r = Checked(popup, SYSERR_HERE());
    if (r == nullptr) return;
    r->time_mode = time_mode;
    // 0 stands for no time of its own: the node's fixed time or the default applies if the mode is
    // a timed one.
    r->time_value = 0;
    GUI_SetPopupKind(popup, 12);
}

void GUI_SetPopupTimed(Pw_Window* popup, uint32_t kind, uint32_t time_ms) {
    GUI_PopupRecord* r = Checked(popup, SYSERR_HERE());
    if (r == nullptr) return;
    r->time_mode = 1;
    r->time_value = time_ms;
    GUI_SetPopupKind(popup, kind);
}

void GUI_SetPopupDuration(Pw_Window* popup, uint32_t time_ms) {
    GUI_PopupRecord* r = Checked(popup, SYSERR_HERE());
    if (r == nullptr) return;
    r->time_value = time_ms;
    // A running time begins again with the new length. Otherwise the value is used at the next
    // start.
    if (GUI_HasFocus(popup) != 0 && GUI_IsPopupTimerRunning() != 0) GUI_StartPopupTimer(popup);
}

// Starts the display time for time modes 1 and 4. In other modes it returns without touching a
// timer that may be running. The timer is created at first need, and its expiry arrives as a
// signal in the "UIMMI_ENGINE task".
void GUI_StartPopupTimer(Pw_Window* popup) {
    const GUI_PopupRecord* r = RecordOf(popup);
    if (r == nullptr || (r->time_mode != 1 && r->time_mode != 4)) return;
    if (g.timer == nullptr) g.timer = OS_TimerCreateEventForTask(GUI_POPUP_TIMEOUT_SIGNAL, OS_TASK_UIMMI_ENGINE);
    OS_TimerStart(g.timer, GUI_PopupDisplayTime(r));
}

void GUI_StartPopupTimerIfIdle(Pw_Window* popup) {
    // Tests whether a timer exists, not whether it runs, so one that has expired but was not
    // deleted also prevents the start.
    if (g.timer == nullptr) GUI_StartPopupTimer(popup);
}

void GUI_StopPopupTimer(void) {
    if (g.timer != nullptr) OS_TimerDelete(&g.timer);
}

// Also lets Signal recognise an old expiry: a time-out signal that is handled while the timer runs
// belongs to an earlier start.
int GUI_IsPopupTimerRunning(void) { return g.timer != nullptr && OS_TimerIsRunning(g.timer) ? 1 : 0; }

void GUI_PopupClearRows(Pw_Window* popup) {
    GUI_PopupRecord* r = Checked(popup, SYSERR_HERE());
    if (r != nullptr) std::memset(r->rows, 0, sizeof r->rows);
}

// The result lies between 1 and GUI_POPUP_ROWS, so it can be used directly as the limit for
// writing to the record's rows. A theme value of 0 or above the array size gives the full array.
uint32_t GUI_PopupVisibleRows(Pw_Window* popup) {
    const uint32_t rows = UIMMI_GetThemeVisibleRows(popup);
    return rows == 0 || rows > GUI_POPUP_ROWS ? GUI_POPUP_ROWS : rows;
}

// Wraps with this pop-up's width and style into the caller's array and leaves the pop-up's own
// rows alone. The array must hold max_lines rows. Those beyond the returned count are not written.
uint32_t GUI_PopupWrapLines(Pw_Window* popup, const char* text, char (*lines)[GUI_POPUP_ROW_BYTES],
                            uint32_t max_lines) {
    GUI_PopupRecord* r = Checked(popup, SYSERR_HERE());
    if (r == nullptr || text == nullptr) return 0;
    return WrapInto(popup, r, text, lines, max_lines);
}

void GUI_PopupSetText(Pw_Window* popup, const char* text) {
    GUI_PopupRecord* r = Checked(popup, SYSERR_HERE());
    if (r == nullptr) return;
    // Cleared first, because wrapping writes only the rows the text needs. The text must therefore
    // not point into these rows, as it would be erased before it is read. A null text just leaves
    // the pop-up empty.
    std::memset(r->rows, 0, sizeof r->rows);
    if (text != nullptr) Wrap(popup, r, text);
}

void GUI_PopupSetTextById(Pw_Window* popup, uint32_t text_id, uint32_t kind) {
    GUI_PopupRecord* r = Checked(popup, SYSERR_HERE());
    if (r == nullptr) return;
    char text[GUI_POPUP_FORMAT_BYTES];
    UIMMI_GetText(text_id, text, sizeof text);
    r->text_id = text_id;
    // The kind comes before the text so that the rows are wrapped for the space beside the new
    // icon.
    GUI_SetPopupKind(popup, kind);
    GUI_PopupSetText(popup, text);
}

// Joins two texts with a line feed, which is left out when one of them is empty or null. The text
// id in the record stays unchanged, so gating and dismissal continue to follow the earlier one.
void GUI_PopupSetTextAppended(Pw_Window* popup, const char* text, const char* extra, uint32_t kind) {
    char buffer[GUI_POPUP_FORMAT_BYTES] = {};
    if (text != nullptr) UTIL_StrCopyBounded(buffer, text, sizeof buffer);
    if (extra != nullptr && extra[0] != '\0') {
        if (buffer[0] != '\0') UTIL_StrCatBounded(buffer, "\n", sizeof buffer);
        UTIL_StrCatBounded(buffer, extra, sizeof buffer);
    }
    GUI_SetPopupKind(popup, kind);
    GUI_PopupSetText(popup, buffer);
}

// Does not set a kind: the text is wrapped for the one the record already has, so a caller that
// wants another must set it first.
void GUI_PopupSetTextFormatted(Pw_Window* popup, uint32_t text_id, const char* text1, const char* text2,
                               const char* text3) {
    char format[GUI_POPUP_FORMAT_BYTES];
    char text[GUI_POPUP_FORMAT_BYTES];
    UIMMI_GetText(text_id, format, sizeof format);
    GUI_FormatTexts(text, sizeof text, format, text1, text2, text3);
    GUI_PopupRecord* r = Checked(popup, SYSERR_HERE());
    if (r == nullptr) return;
    r->text_id = text_id;
    GUI_PopupSetText(popup, text);
}

void GUI_PopupSetTextByIdAppended(Pw_Window* popup, uint32_t text_id, const char* text, const char* second,
                                  uint32_t kind) {
    char buffer[GUI_POPUP_FORMAT_BYTES];
    UIMMI_GetText(text_id, buffer, sizeof buffer);
    // Appends in the order text, then second, each on a new row. Null and empty ones are skipped
    // without leaving an empty row.
    for (const char* t : {text, second}) {
        if (t == nullptr || t[0] == '\0') continue;
        if (buffer[0] != '\0') UTIL_StrCatBounded(buffer, "\n", sizeof buffer);
        UTIL_StrCatBounded(buffer, t, sizeof buffer);
    }
    GUI_PopupRecord* r = Checked(popup, SYSERR_HERE());
    if (r == nullptr) return;
    r->text_id = text_id;
    GUI_SetPopupKind(popup, kind);
    GUI_PopupSetText(popup, buffer);
}

// A text is held back only when all three hold: it is in the gated list, no override is set and
// the screen is quiet.
int GUI_IsNoticeAllowed(uint32_t text_id) {
    if (!In(kGatedTexts, text_id)) return 1;
    if (g.notice_override != 0) return 1;
    return g.screen_quiet == 0 ? 1 : 0;
}

// Length of the display time in ms. A node's fixed time comes first, then the record's time_value,
// then the default, so time_value has no effect on the nodes named here. A null record gets the
// default.
uint32_t GUI_PopupDisplayTime(const GUI_PopupRecord* r) {
    if (r == nullptr) return GUI_POPUP_DEFAULT_MS;
    const uint32_t node = r->base.node_id;
    switch (node) {
        case 74: case 288: case 302: case 378: case 379: case 380:
            return GUI_GetScreenTimeout();
        case 75:
            // When the first three rows are empty there is nothing to read, and the pop-up expires
            // after 10 ms instead of 1200.
            return r->rows[0][0] == '\0' && r->rows[1][0] == '\0' && r->rows[2][0] == '\0' ? 10 : 1200;
        case 81: case 256: case 397:
            return 1200;
        case 147: case 214:
            return 5000;
        case 155: {
            const auto* a = reinterpret_cast<const uint8_t*>(r->base.attachment);
            // The time stands in bytes 12 and 13 of the attachment, high byte first: 0x0B and 0xB8
            // give 3000 ms.
            return a != nullptr ? (uint32_t{a[12]} << 8 | a[13]) : GUI_POPUP_DEFAULT_MS;
        }
        case 201:
            return 10000;  // one 10-second unit until the display-mode service counts them
        case 252:
            return 12000;
        default:
            break;
    }
    if (In(k10Seconds, node)) return 10000;
    return r->time_value != 0 ? r->time_value : GUI_POPUP_DEFAULT_MS;
}

// Passes an event to the callback and carries out its answer. The byte comes in as the default
// action and the callback may overwrite it. The return value says whether the callback dealt with
// the event, and out_result gets its result code.
int GUI_PopupNotify(Pw_Window* popup, uint32_t event, uint32_t* out_result, uint8_t byte) {
    GUI_PopupRecord* r = RecordOf(popup);
    if (r == nullptr || r->callback == nullptr) {
        SYSERR_Report(kErrNotifyWithoutCallback, SYSERR_HERE(), event, 0);
        if (out_result != nullptr) *out_result = 0;
        return 0;
    }
    // The callback may close the pop-up itself, so the record is not used after this call.
    uint32_t result = r->callback(popup, event, &byte);
    if (result == 1) {
        Indicate(kIndicationAccepted);
    } else if (result == 2) {
        Indicate(kIndicationRefused);
    }
    // Result 6 means the callback did not deal with the event. This is noted first, because the
    // result may be replaced by 5 below.
    const int answered = result != 6 ? 1 : 0;
    if (byte == 255) {
        ToIdle(popup);
        // 5 tells the caller that windows were closed and that the pop-up must not be used again.
        result = 5;
    } else if (event != GUI_POPUP_EV_DESTROYED && byte != 0) {
        // The byte is a number of levels to close. At the destruction event it is not applied, as
        // the pop-up is already going.
        if (GUI_CloseLevels(popup, byte) != 0) result = 5;
    }
    if (out_result != nullptr) *out_result = result;
    return answered;
}

// Closes a notice in the way its text demands. The tests run in order of precedence: close hook,
// keep flag and idle texts, pairs of text and parent, the text that stays open, and last the plain
// closing.
void GUI_DismissPopup(Pw_Window* popup) {
    GUI_PopupRecord* r = RecordOf(popup);
    if (r == nullptr) return;
    if (r->close_hook != nullptr) {
        Pw_Window* other = r->close_hook(popup);
        // Here a null answer from the hook closes the pop-up itself, unlike in CloseThroughHook.
        GUI_CloseWindow(other != nullptr ? other : popup);
        return;
    }
    if (r->keep != 0 || In(kIdleTexts, r->text_id)) {
        ToIdle(popup);
        return;
    }
    const uint32_t parent = ParentNode(popup);
    for (const TextParent& p : kIdlePairs) {
        if (p.text == r->text_id && p.parent == parent) {
            ToIdle(popup);
            return;
        }
    }
    // Tested after the keep flag, so text 287 with that flag has already gone to idle.
    if (r->text_id == kTextStaysOpen) return;
    GUI_CloseWindow(popup);
}

// Gives the pop-up its text box, or destroys it when its notice may not appear. Returns 0 in that
// case, and the caller must drop its pointer. It may run again on an open pop-up, for example
// after a new callback was set.
int GUI_LayoutPopup(Pw_Window* popup) {
    GUI_PopupRecord* r = RecordOf(popup);
    if (r == nullptr) {
        SYSERR_Report(kErrNoPopupRecord, SYSERR_HERE(), 547, 0);
        return 0;
    }
    if (!MayAppear(r)) {
        // Destruction goes through the normal event, so the callback or node hook still gets its
        // turn.
        Pw_WindowDestroy(popup);
        return 0;
    }
    int16_t y = 0;
    int16_t height = popup->height;
    r->bottom_bar_used = r->base.label1.text[0] != '\0' || r->base.label2.text[0] != '\0' ? 1 : 0;
    // The soft-key bar along the bottom and the status bar along the top
    // take their heights off the text area.
    if (r->bottom_bar_used != 0) height = static_cast<int16_t>(height - GUI_GetNotificationHeight());
    if (r->base.status_bar_flag != 0) {
        const int16_t bar = GUI_StatusBarHeight();
        y = static_cast<int16_t>(y + bar);
        height = static_cast<int16_t>(height - bar);
    }
    // Bars that together exceed the window leave a box of height 0, not a negative one.
    if (height < 0) height = 0;
    // A second layout replaces the old box, because its size may have changed with the labels or
    // the status bar.
    if (r->text_box != nullptr) Pw_WindowDestroy(r->text_box);
    r->text_box = CreateTextBox(popup, r, 0, y, popup->width, height);
    auto* t = static_cast<GUI_PopupTextBoxRecord*>(r->text_box->user_data);
    t->frame_flag = 1;
    // The frame style follows from the bars: 0 with both, 3 with the soft-key bar alone, 2 with
    // the status bar alone and 4 with neither. Style 4 is drawn without a frame.
    t->frame_style = r->bottom_bar_used != 0 ? (r->base.status_bar_flag != 0 ? 0 : 3)
                                             : (r->base.status_bar_flag != 0 ? 2 : 4);
    if (t->frame_style == 4) t->frame_flag = 0;
    // Rows the node's set-up filled go into the new text box once; the
    // painter leaves them.
    if (r->rows_preset != 0) FillTextBox(r);
    GUI_MapFocusable(popup, r->text_box);
    // For a pop-up that is already on top, the time begins again with the new content. A new one
    // has no focus yet and starts its timer in FocusGained.
    if (GUI_HasFocus(popup) != 0) GUI_StartPopupTimer(popup);
    return 1;
}

// Gives the icon as a character of an icon font together with the style to draw it in. Kinds from
// 12 up have no icon: the result is 0 and *style is not written, so callers preset it.
char GUI_PopupIconGlyph(uint32_t kind, uint32_t phase, uint32_t* style) {
    static constexpr char kGlyphs[] = {'i', 'i', 'j', 'j', 'k', 'l', 'e', 'm', 'n', 'p', 'o', 'q'};
    static constexpr uint8_t kStyles[] = {12, 11, 12, 11, 12, 12, 12, 11, 11, 11, 11, 11};
    if (kind >= sizeof kGlyphs) return 0;
    if (style != nullptr) *style = kStyles[kind];
    // The animated icon runs through 'e', 'f', 'g' and 'h' for phases 0 to 3. The table entry for
    // kind 6 is its first picture.
    if (kind == 6) return static_cast<char>('e' + (phase & 3u));
    return kGlyphs[kind];
}

const Pw_Colour* GUI_PopupIconColour(uint32_t kind) {
    // Role 16 is the text colour of pop-ups, so kinds without a colour of their own show their
    // icon like the text.
    uint32_t role = 16;
    if (kind <= 1) role = 32;
    else if (kind <= 3) role = 33;
    else if (kind == 4) role = 31;
    else if (kind == 5) role = 34;
    else if (kind == 6) role = 35;
    return UIMMI_GetRoleColour(role);
}

// The column where the text begins beside the icon: the theme's indent plus the icon's width. It
// is measured at phase 0, so the text does not move with the animation. Without an icon or a root
// screen the indent alone is returned.
int16_t GUI_PopupIconColumn(uint32_t kind) {
    Pw_Window* any = GUI_GetRootScreen();
    const int16_t indent = UIMMI_GetThemeTextIndent(any);
    uint32_t style = 0;
    const char glyph = GUI_PopupIconGlyph(kind, 0, &style);
    if (glyph == 0 || any == nullptr) return indent;
    const char text[2] = {glyph, '\0'};
    return static_cast<int16_t>(indent + UIMMI_TextWidthInStyle(any, style, text));
}

// Width available to a row, by kind. On a display 128 wide with an indent of 4 and an icon of 14,
// kind 5 gets 110, kind 12 gets 124, kind 13 gets 64 and kind 15 gets 120. Without a display a
// width of 128 is assumed.
int16_t GUI_PopupTextWidth(const GUI_PopupRecord* r) {
    Pw_Display* d = GUI_GetDisplay();
    const int32_t display_width = d != nullptr ? d->root.width : 128;
    const int16_t indent = UIMMI_GetThemeTextIndent(GUI_GetRootScreen());
    int32_t width;
    const uint32_t kind = r != nullptr ? r->kind : 0;
    if (kind <= 11) {
        width = display_width - GUI_PopupIconColumn(kind);
    } else if (kind == 13 || kind == 16) {
        width = display_width / 2;
    } else if (kind == 15) {
        width = display_width - 2 * indent;
    } else {
        width = display_width - indent;
    }
    // An icon or indent wider than the display is reported, and the width becomes 0. WrapInto then
    // still puts one character in each row.
    if (width < 0) {
        SYSERR_Report(kErrNegativeWidth, SYSERR_HERE(), static_cast<uint32_t>(width), kind);
        width = 0;
    }
    return static_cast<int16_t>(width);
}

// Draws the icon at the left edge, centred in height. The text colour is put back afterwards but
// the icon's font stays selected, so a caller that draws more text must select its font again.
char GUI_DrawPopupIcon(Pw_GC* gc, const GUI_PopupTextBoxRecord* t, uint32_t* icon_style) {
    Pw_Window* box = gc->window;
    uint32_t style = 0;
    const char glyph = GUI_PopupIconGlyph(t->kind, g.phase, &style);
    if (icon_style != nullptr) *icon_style = style;
    if (glyph == 0) return 0;
    const Pw_Colour* text_colour = gc->colour;
    const char text[2] = {glyph, '\0'};
    // The kinds' icon colours are the colour panel's; on the monochrome
    // panel only the text colour shows (as with the status bar's marks).
    gc->colour = t->icon_colour != nullptr && HAL_IsColourDisplay() ? t->icon_colour : text_colour;
    GUI_SetGcFontForStyle(gc, style);
    const int16_t h = UIMMI_GetStyleLineHeight(box, style);
    // In a box 60 high with a line height of 20 and a descent of 4, the icon's line starts at 20
    // and its baseline is at 36.
    const int16_t iy = static_cast<int16_t>((box->height - h) / 2);
    GUI_DrawText(gc, 2, iy + h - UIMMI_GetStyleDescent(box, style), text);
    gc->colour = text_colour;
    return glyph;
}

// Draws a row that consists of a left and a right part, separated by the character 0x12. Returns
// false without drawing when there is no separator. The row is cut at that place, so the caller
// must pass a copy it can spare.
bool GUI_DrawPopupSplitRow(Pw_GC* gc, Pw_Window* box, uint32_t style, int32_t x, int32_t baseline, char* row) {
    char* split = std::strchr(row, 0x12);
    if (split == nullptr) return false;
    *split = '\0';
    const char* rest = split + 1;
    // A 0x13 directly after the separator selects style 1 for the right part and is not drawn
    // itself. Otherwise the style is derived from that of the row.
    const uint32_t rest_style = rest[0] == 0x13 ? 1 : UIMMI_MapFormat2To7(style);
    if (rest[0] == 0x13) ++rest;
    GUI_DrawText(gc, x, baseline, row);
    GUI_SetGcFontForStyle(gc, rest_style);
    // The right part ends 2 pixels before the right edge, whatever its length.
    GUI_DrawText(gc, box->width - 2 - UIMMI_TextWidthInStyle(box, rest_style, rest), baseline, rest);
    // The font of the rows is selected again, because the caller sets it once before its loop.
    GUI_SetGcFontForStyle(gc, style);
    return true;
}

// Common painter of the text box: background, frame, rows, icon, then the optional progress bar
// and corner mark. It works from the box's record alone, which FillTextBox must have filled.
void GUI_PaintPopupTextBox(Pw_GC* gc) {
    Pw_Window* box = gc->window;
    auto* t = static_cast<GUI_PopupTextBoxRecord*>(box->user_data);
    if (t == nullptr) return;
    gc->colour = t->base.background != nullptr ? t->base.background : &Pw_Palette[Pw_WHITE];
    GUI_ClearWindow(gc);
    const Pw_Colour* text_colour = t->base.text_colour != nullptr ? t->base.text_colour : &Pw_Palette[Pw_BLACK];
    gc->colour = text_colour;
    if (t->frame_flag != 0) Pw_GCDrawRect(gc, 0, 0, box->width, box->height);
    uint32_t style = t->text_style;
    // Kind 16 uses style 16 while its text has at most two rows. With more rows it falls back to
    // the record's style.
    if (t->kind == 16 && t->row_count <= 2) style = 16;
    const int16_t line = UIMMI_GetStyleLineHeight(box, style);
    int16_t x;
    // The column where rows start if they are not centred. Kinds without an icon that reach the
    // last branch get the plain indent from GUI_PopupIconColumn.
    if (t->kind == 12 || t->kind == 17 || t->kind == 14) {
        x = UIMMI_GetThemeTextIndent(box);
    } else if (t->kind == 13 || t->kind == 16) {
        x = 0;
    } else {
        x = GUI_PopupIconColumn(t->kind);
    }
    // Centres the block of rows in height: three rows of 16 in a box 60 high start at 6. The value
    // becomes negative when the rows are higher than the box, and then they lose equally at the
    // top and the bottom.
    const int16_t top = static_cast<int16_t>((box->height - static_cast<int16_t>(t->row_count) * line) / 2);
    GUI_SetGcFontForStyle(gc, style);
    for (uint32_t i = 0; i < t->row_count && i < GUI_POPUP_ROWS; ++i) {
        char row[26];
        // A copy, because GUI_DrawPopupSplitRow writes into the row while the record must stay
        // intact for the next painting. At most 25 characters are drawn.
        UTIL_StrCopyBounded(row, t->rows[i], sizeof row);
        const int32_t baseline = top + static_cast<int16_t>(i + 1) * line - UIMMI_GetStyleDescent(box, style);
        if (GUI_DrawPopupSplitRow(gc, box, style, x, baseline, row)) continue;
        int32_t rx = x;
        // On a colour display every kind is centred over the full width of the box. On a
        // monochrome one this applies to kinds 13 and 16, and the others start beside the icon.
        if (t->kind == 13 || t->kind == 16 || HAL_IsColourDisplay()) {
            rx = (box->width - UIMMI_TextWidthInStyle(box, style, row)) / 2;
        }
        GUI_DrawText(gc, rx, baseline, row);
    }
    uint32_t icon_style = 0;
    // Drawn after the rows, because it leaves the icon's font selected.
    const char glyph = GUI_DrawPopupIcon(gc, t, &icon_style);
    if (t->progress_bar != 0) {
        // below the lower of the icon and the last row
        const int16_t rows_end = static_cast<int16_t>(top + static_cast<int16_t>(t->row_count) * line);
        // With a box 60 high and an icon of 20, the icon ends at 40. Three rows of 16 that start
        // at 6 end at 54, so the bar is placed from 54. Without an icon the rows alone decide.
        const int16_t icon_end =
            glyph != 0 ? static_cast<int16_t>((box->height + UIMMI_GetStyleLineHeight(box, icon_style)) / 2) : 0;
        UISCR_DrawProgressBar(gc, box->width, box->height, rows_end > icon_end ? rows_end : icon_end);
    }
    if ((t->kind == 16 || t->kind == 17) && UIMMI_GetCceBit4(UIMMI_GetCurrentRecordIndex()) != 0) {
        // the "k" mark at the top right corner, on a block of the background
        constexpr uint32_t kMarkStyle = 10;
        const int16_t w = static_cast<int16_t>(UIMMI_TextWidthInStyle(box, kMarkStyle, "k"));
        const int16_t h = UIMMI_GetStyleLineHeight(box, kMarkStyle);
        const int16_t mx = static_cast<int16_t>(box->width - UIMMI_GetThemeListMargin(box) - w);
        gc->colour = t->base.background != nullptr ? t->base.background : &Pw_Palette[Pw_WHITE];
        // Clears the corner first, so that row text reaching into it does not show through the
        // mark.
        Pw_GCFillRect(gc, mx, 0, w, h);
        gc->colour = text_colour;
        GUI_SetGcFontForStyle(gc, kMarkStyle);
        GUI_DrawText(gc, mx, h - UIMMI_GetStyleDescent(box, kMarkStyle), "k");
    }
}

char* GUI_PopupRow(GUI_PopupRecord* record, uint32_t row) {
    // Only the first three rows can be reached this way. A higher index is reported and gives row
    // 0, so the caller still gets a usable pointer.
    if (row > 2) {
        SYSERR_Report(kErrRowIndex, SYSERR_HERE(), row, 0);
        row = 0;
    }
    return record->rows[row];
}

uint32_t GUI_PopupRowSize(uint32_t row) {
    // Same limit as GUI_PopupRow, but a wrong index gives size 0 and not the size of row 0.
    if (row > 2) {
        SYSERR_Report(kErrRowSizeIndex, SYSERR_HERE(), row, 0);
        return 0;
    }
    return GUI_POPUP_ROW_BYTES;
}

}  // extern "C"
