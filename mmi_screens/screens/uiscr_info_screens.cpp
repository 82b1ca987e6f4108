// Information and test screens (see the header).
#include "mmi_screens/screens/uiscr_info_screens.h"

#include <cstdio>
#include <cstring>

#include "PicoWindows-1.3/src/pw_draw.h"
#include "PicoWindows-1.3/src/pw_window.h"
#include "gui/gui_format.h"
#include "gui/gui_open.h"
#include "gui/gui_popup.h"
#include "gui/gui_popup_nodes.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_softkeys.h"
#include "gui/gui_statusbar.h"
#include "gui/gui_statusline.h"
#include "gui/gui_widgets.h"
#include "location/geo_clock.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_illumination.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_requests.h"
#include "mmi/uimmi_theme.h"
#include "mmi/uimmi_view.h"
#include "mmi/uimmi_view_queries.h"
#include "gui/gui_engine_services.h"
#include "mmi/uimmi_screen_services.h"
#include "mmi/uimmi_view.h"
#include "mmi_screens/uitext_lookup.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/util_text.h"

namespace {

constexpr uint32_t kIndicationTaken = 5;
constexpr uint32_t kIndicationRefused = 6;
constexpr uint32_t kIndicationEventOff = 132;
constexpr uint32_t kIndicationEventOn = 133;

constexpr uint16_t kSignalValues = 0x1CE6;  // answer of 0x1CE5
// This period drives the polling of the value popups: when it runs out, ValueCallback asks for
// fresh data and restarts it. LevelsCallback and NeighbourCallback only redraw from stored data on
// the same tick.
constexpr uint32_t kPopupTimeMs = 1000;
constexpr uint32_t kTimeModeTimed = 4;
constexpr uint32_t kTimeModeDialog = 3;

constexpr uint32_t kLabelBack = 1;
constexpr uint32_t kLabelStop = 6;
constexpr uint32_t kLabelTestBack = 29;
constexpr uint32_t kKeyClose = 13;

constexpr uint32_t kTextLevelUnit = 312;
constexpr uint32_t kTextNotice243 = 888;
constexpr uint32_t kTextNotOffered = 179;
constexpr uint32_t kTextKeyTestTitle = 648;
constexpr uint32_t kTextKeyTestHint = 649;
constexpr uint32_t kTextPressed = 650;
constexpr uint32_t kTextReleased = 651;
constexpr uint32_t kTextInputA = 707;
constexpr uint32_t kTextInputB = 708;
constexpr uint32_t kTextSwitch = 653;
constexpr uint32_t kTextValue = 661;

// Data codes of 0x1CE5 by node.
constexpr uint32_t kCodeLevels = 6;
constexpr uint32_t kCodeMillionths = 10;
constexpr uint32_t kCodeQuality = 11;
constexpr uint32_t kCodeCounter = 18;
constexpr uint32_t kCodeVoltage = 19;

// Popup callback events and results.
constexpr uint32_t kEvKey13 = GUI_POPUP_EV_KEY13;
constexpr uint32_t kEvKey14 = GUI_POPUP_EV_KEY14;
constexpr uint32_t kEvKey23 = GUI_POPUP_EV_KEY23;
constexpr uint32_t kEvInactivity = GUI_POPUP_EV_INACTIVITY;
constexpr uint32_t kEvDestroyed = GUI_POPUP_EV_DESTROYED;
constexpr uint32_t kEvTick = GUI_POPUP_EV_TIMEOUT;
constexpr uint32_t kEvPaint = GUI_POPUP_EV_PAINT;
constexpr uint32_t kEvOtherKey = GUI_POPUP_EV_REQUEST;
constexpr uint32_t kEvShown = GUI_POPUP_EV_FOCUS;
constexpr uint32_t kResultTaken = 1;
constexpr uint32_t kResultRefused = 2;
constexpr uint32_t kResultSilent = 3;
constexpr uint32_t kResultRedrawRestart = 7;
constexpr uint32_t kResultRestart = 8;
// Written to *out by the shown event when the current record is not at the first position, as
// nodes 245 and 220 require. A plain close with key 13 writes 1 instead.
constexpr uint8_t kOutBackToMain = 255;

// One instance serves all the screens here, so each kind of screen can be open only once at a
// time. Some fields outlive their popup on purpose: the neighbour report stays until a new one or
// key 14 replaces it, while the scroll positions start again at 0 on each opening.
struct State {
    // 1 while screen 243 counts as enabled. UISCR_SetScreen243Enabled can also set it without a
    // window, so it must not be read as proof that window243 exists.
    uint8_t screen243 = 0;
    Pw_Window* window243 = nullptr;
    // seconds counter
    OS_Timer* seconds_timer = nullptr;
    // Runs from 1 to 65535 and then back to 1. It skips 0 because UISCR_GetShownSeconds answers 0
    // to say that no counter is shown.
    uint16_t seconds = 0;
    uint8_t seconds_shown = 0;
    // node 251's text style
    uint32_t counter_style = 2;
    UISCR_KeyTestState key_test{};
    // status sheet of node 254
    char sheet[UISCR_SHEET_ROWS][UISCR_SHEET_ROW_CHARS + 1] = {};
    // The extra one stands for the title that ShowSheet puts in row 0 of the popup. With it, the
    // count can be compared directly with the number of visible rows in SheetLastTop.
    uint32_t sheet_count = 0;  // rows + 1
    int32_t sheet_top = 0;
    // neighbour list of node 220
    UISCR_NeighbourList neighbours{};
    // Counts positions among the drawn entries, not raw indexes into the report, so it must go
    // through the index array that DrawnNeighbours fills.
    int32_t neighbour_top = 0;
};
State g;

void Indication(uint32_t id) { UIMMI_SetIndication(1, id, 0); }

// a, sep, b and c joined within size bytes.
void Join(char* out, size_t size, const char* a, const char* sep, const char* b, const char* c = "") {
    // The copy and the appends all get the full buffer size as their bound, so a text that is too
    // long is cut at its end: the unit or last part is lost first.
    const auto n = static_cast<uint32_t>(size);
    UTIL_StrCopyBounded(out, a, n);
    UTIL_StrCatBounded(out, sep, n);
    UTIL_StrCatBounded(out, b, n);
    UTIL_StrCatBounded(out, c, n);
}

uint32_t NodeOf(Pw_Window* w) { return GUI_MaskNodeId(GUI_GetWidgetNodeId(w)); }

char* Row(Pw_Window* popup, uint32_t row) {
    GUI_PopupRecord* r = GUI_GetWidgetRecord(popup);
    return r != nullptr ? GUI_PopupRow(r, row) : nullptr;
}

// Changes the stored text only and ignores a popup without a record or row. The caller must
// repaint the window afterwards unless it is about to be shown for the first time.
void SetRow(Pw_Window* popup, uint32_t row, const char* text) {
    if (char* at = Row(popup, row); at != nullptr) UTIL_StrCopyBounded(at, text, GUI_POPUP_ROW_BYTES);
}

// The key pattern of the value screens: 0 closes one level, 1 refused, the
// send key, the inactivity signal and other keys silent.
bool CommonKeys(uint32_t event, uint8_t* out, uint32_t* result) {
    // True means that the result is final and the caller returns it at once. Tick, paint, shown,
    // destroyed and the scroll keys 15 and 16 give false and are left to each screen's own
    // callback.
    switch (event) {
        case kEvKey13:
            *out = 1;
            *result = kResultTaken;
            return true;
        case kEvKey14: *result = kResultRefused; return true;
        case kEvKey23:
        case kEvInactivity:
        case kEvOtherKey: *result = kResultSilent; return true;
        default: return false;
    }
}

// The level line of the displayed record in row n of a popup.
void LevelLine(Pw_Window* popup, uint32_t row) {
    // Builds a line such as "NAME: -87" followed by the unit text. A level that is invalid or out
    // of range becomes "----", still with the unit behind it. The half value is fetched because
    // the call delivers it, but it is not shown.
    const uint8_t rec = UIMMI_GetCurrentRecordIndex();
    int16_t level = 0;
    char name[24] = {};
    uint16_t half = 0;
    uint8_t valid = 0;
    UIMMI_GetSmoothedEntryLevel(rec, &level, name, sizeof name, &half, &valid);
    char value[8];
    UISCR_FormatLevel(level, valid != 0, value, sizeof value);
    char unit[8];
    (void)UIMMI_GetText(kTextLevelUnit, unit, sizeof unit);
    char line[GUI_POPUP_ROW_BYTES];
    Join(line, sizeof line, name, ": ", value, unit);
    SetRow(popup, row, line);
}

// A popup of an information node: the node's title, label 1, the timed mode.
Pw_Window* ValuePopup(Pw_Window* parent, uint32_t node, uint32_t kind, GUI_PopupCallback* callback) {
    Pw_Window* w = GUI_CreatePopupWindow(parent, node, 0, 0);
    if (w == nullptr) return nullptr;
    // Nodes 241 and 244 pass 0 and so skip this call; the other users pass 14 or 15.
    if (kind != 0) GUI_SetPopupKind(w, kind);
    GUI_SetPopupKind12(w, kTimeModeTimed);
    GUI_SetPopupDuration(w, kPopupTimeMs);
    GUI_SetWidgetTitleFromId(w, kLabelBack);
    GUI_SetPopupCallback(w, callback);
    return w;
}

// Last step of nearly all the popup openers: rows, callback and handler must be in place before
// it, since the layout works on what the popup holds by then. Null passes straight through, and a
// layout answer of 0 also becomes null, so the caller sees one kind of failure.
Pw_Window* Shown(Pw_Window* w) {
    if (w == nullptr) return nullptr;
    return GUI_LayoutPopup(w) != 0 ? w : nullptr;
}

// ---- values of 0x1CE6

int ValueSignal(Pw_Event* e) {
    // Receives the answers to the requests that ValueCallback sends. The popup's node decides
    // which field of the common message is read and which row it fills. Returning 1 marks the
    // signal as consumed; 0 leaves other signals and nodes alone.
    if (e->kind != Pw_EV_SIGNAL) return 0;
    const auto* m = reinterpret_cast<const OS_Message*>(e->arg1);
    // The highest field read below is the 32-bit word at offset 20, which ends at byte 23, so 24
    // bytes are the least that may be accepted. Reading a further field means raising this limit.
    if (m == nullptr || m->number != kSignalValues || m->length < 24) return 0;
    const auto* b = reinterpret_cast<const uint8_t*>(m);
    Pw_Window* w = e->window;
    char value[24];
    char format[40];
    char line[GUI_POPUP_ROW_BYTES];
    switch (NodeOf(w)) {
        case 241:
        case 244:
            LevelLine(w, 0);
            // The row gets a fixed dash text when the field holds the no-value mark. Nodes 241 and
            // 244 use the level mark and node 247 the quality mark, so the two calls must not
            // share one constant.
            UISCR_FormatHundredths(be::Get16(b + 18), UISCR_NO_VALUE_LEVEL, "----", value, sizeof value);
            (void)UIMMI_GetText(388, format, sizeof format);
            (void)GUI_FormatTexts(line, sizeof line, format, value, nullptr, nullptr);
            SetRow(w, 1, line);
            break;
        case 247:
            LevelLine(w, 0);
            UISCR_FormatHundredths(be::Get16(b + 18), UISCR_NO_VALUE_QUALITY, "-----", value, sizeof value);
            (void)UIMMI_GetText(UIMMI_IsRecordAtFirstPosition(UIMMI_GetCurrentRecordIndex()) ? 387 : 906, format,
                                sizeof format);
            (void)GUI_FormatTexts(line, sizeof line, format, value, nullptr, nullptr);
            SetRow(w, 1, line);
            break;
        case 245:
            // The words are shown in the reverse of their message order: the one at offset 20 goes
            // to the first row and the one at offset 16 to the second.
            UISCR_FormatMillionths(be::Get32(b + 20), value, sizeof value);
            (void)UIMMI_GetText(389, format, sizeof format);
            (void)GUI_FormatTexts(line, sizeof line, format, value, nullptr, nullptr);
            SetRow(w, 0, line);
            UISCR_FormatMillionths(be::Get32(b + 16), value, sizeof value);
            (void)UIMMI_GetText(390, format, sizeof format);
            (void)GUI_FormatTexts(line, sizeof line, format, value, nullptr, nullptr);
            SetRow(w, 1, line);
            break;
        case 251:
            (void)UIMMI_GetText(666, format, sizeof format);
            std::snprintf(value, sizeof value, "%hu", static_cast<unsigned short>(be::Get16(b + 18)));
            Join(line, sizeof line, format, " ", value);
            SetRow(w, 0, line);
            break;
        case 253:
            UISCR_FormatVoltage(be::Get16(b + 18), value, sizeof value);
            SetRow(w, 1, value);
            break;
        default: return 0;
    }
    // SetRow only stores text, so without this repaint the new values would stay off the display
    // until something else redraws the window.
    Pw_WindowRepaint(w);
    return 1;
}

// Maps a value screen's node to the code sent with request 0x1CE5. A node added to OpenValueScreen
// needs its case here and in ValueSignal as well, otherwise it would ask with code 0 and drop the
// answer.
uint32_t CodeOf(uint32_t node) {
    switch (node) {
        case 241:
        case 244: return kCodeLevels;
        case 245: return kCodeMillionths;
        case 247: return kCodeQuality;
        case 251: return kCodeCounter;
        case 253: return kCodeVoltage;
        default: return 0;
    }
}

// Runs the polling cycle of the value screens. The shown event sends a first request for some
// nodes, the paint event starts the timer if it is idle, and each tick asks again and restarts it.
// The answers arrive separately in ValueSignal, which is why a tick here does not redraw anything.
uint32_t ValueCallback(Pw_Window* popup, uint32_t event, uint8_t* out) {
    uint32_t result = 0;
    if (CommonKeys(event, out, &result)) {
        // On node 251 the send key also fetches the counter at once instead of waiting for the
        // next tick. The result stays silent as for the other screens.
        if (event == kEvKey23 && NodeOf(popup) == 251) UIMMI_RequestPers1CE5(kCodeCounter);
        return result;
    }
    const uint32_t node = NodeOf(popup);
    const uint32_t code = CodeOf(node);
    switch (event) {
        case kEvTick:
            UIMMI_RequestPers1CE5(code);
            return kResultRestart;
        case kEvPaint:
            // Node 245 does not start the timer here, so its values are asked for when the screen
            // is shown and not polled by this path.
            if (node == 245) return 0;
            GUI_StartPopupTimerIfIdle(popup);
            return kResultSilent;
        case kEvShown:
            if (node == 245) {
                if (UIMMI_IsRecordAtFirstPosition(UIMMI_GetCurrentRecordIndex())) {
                    UIMMI_RequestPers1CE5(code);
                } else {
                    *out = kOutBackToMain;
                }
                return kResultSilent;
            }
            if (node == 251 || node == 253) {
                UIMMI_RequestPers1CE5(code);
                return kResultSilent;
            }
            return 0;
        case kEvDestroyed:
            // Ends what OpenValueScreen began with the same code and 0 as second argument. Both
            // places must name the same two nodes, or a request would be left without its
            // counterpart.
            if (node == 241 || node == 244) {
                UIMMI_RequestPers1CE7(kCodeLevels, 1);
                return kResultSilent;
            }
            return 0;
        default: return 0;
    }
}

Pw_Window* OpenValueScreen(Pw_Window* parent, uint32_t node) {
    const uint32_t kind = node == 253 ? 15 : (node == 241 || node == 244 ? 0 : 14);
    Pw_Window* w = ValuePopup(parent, node, kind, ValueCallback);
    if (w == nullptr) return nullptr;
    GUI_SetWidgetHandler(w, ValueSignal);
    // Fills the level row from the value already held, so the popup has something to show before
    // the first answer comes. The second row stays for ValueSignal to fill.
    if (node == 241 || node == 244 || node == 247) LevelLine(w, 0);
    if (node == 241 || node == 244) UIMMI_RequestPers1CE7(kCodeLevels, 0);
    // Replaces the title with text 687. The record is checked first because the title is written
    // straight into it.
    if (node == 253) {
        char title[GUI_POPUP_TEXT_BYTES];
        (void)UIMMI_GetText(687, title, sizeof title);
        GUI_PopupRecord* r = GUI_GetWidgetRecord(w);
        if (r != nullptr) UTIL_StrCopyBounded(r->title, title, sizeof r->title);
    }
    return Shown(w);
}

// ---- level lines of node 246

// Rows 2 and 3: the record's level line and what follows it.
void LevelRows(Pw_Window* w) {
    LevelLine(w, 1);
    SetRow(w, 2, "");
    Pw_WindowRepaint(w);
}

// This screen has no signal handler: it reads the smoothed level anew on each tick, so the tick
// must ask for a redraw as well as a restart. Keys 15 and 16 do not scroll; they refresh the rows
// at once and count as taken.
uint32_t LevelsCallback(Pw_Window* popup, uint32_t event, uint8_t* out) {
    uint32_t result = 0;
    if (CommonKeys(event, out, &result)) return result;
    switch (event) {
        case GUI_POPUP_EV_KEY15:
        case GUI_POPUP_EV_KEY16: LevelRows(popup); return kResultTaken;
        case kEvTick: LevelRows(popup); return kResultRedrawRestart;
        case kEvShown: LevelRows(popup); return kResultSilent;
        case kEvPaint: {
            int16_t level = 0;
            char name[GUI_POPUP_ROW_BYTES] = {};
            uint16_t half = 0;
            uint8_t valid = 0;
            UIMMI_GetSmoothedEntryLevel(UIMMI_GetCurrentRecordIndex(), &level, name, sizeof name, &half, &valid);
            // The kind is chosen again on each paint because the name can change while the popup
            // is open. With a name it is kind 14 and the name goes into row 0; without one it is
            // kind 12 and row 0 is left as it was.
            GUI_SetPopupKind(popup, name[0] != '\0' ? 14 : 12);
            if (name[0] != '\0') SetRow(popup, 0, name);
            GUI_StartPopupTimerIfIdle(popup);
            if (GUI_PopupRecord* r = GUI_GetWidgetRecord(popup); r != nullptr) {
                // All there is to show fits in the popup, so both scroll marks are taken away on
                // every paint.
                r->more_above = 0;
                r->more_below = 0;
            }
            return kResultSilent;
        }
        default: return 0;
    }
}

// ---- screen 243

uint32_t Screen243Callback(Pw_Window*, uint32_t event, uint8_t* out) {
    uint32_t result = 0;
    if (CommonKeys(event, out, &result)) return result;
    // Clears the window pointer as the popup goes, so that UISCR_SetScreen243Enabled cannot later
    // close a window that no longer exists. The request with 1 answers the one with 0 sent on
    // opening.
    if (event == kEvDestroyed) {
        g.window243 = nullptr;
        g.screen243 = 0;
        UIMMI_RequestPers1CE7(0, 1);
        return kResultSilent;
    }
    return 0;
}

Pw_Window* OpenScreen243(Pw_Window* parent, uint32_t node) {
    const uint8_t rec = UIMMI_GetCurrentRecordIndex();
    // The same condition as the first test in UISCR_IsScreen243Offered. Keep the two in step, or
    // the screen would be offered and then refused with a popup, or the other way round.
    if (UIMMI_GetRecordActivityState(rec) != 1 && UIMMI_ViewQueryK(rec) != 2) {
        UIMMI_PopupTextWithIndication6(kTextNotOffered);
        return nullptr;
    }
    Pw_Window* w = GUI_CreatePopupWindow(parent, node, 0, 0);
    if (w == nullptr) return nullptr;
    GUI_SetPopupKind(w, 13);
    GUI_SetPopupKind12(w, kTimeModeDialog);
    GUI_PopupSetTextById(w, kTextNotice243, 13);
    GUI_SetWidgetTitleFromId(w, kLabelStop);
    GUI_SetPopupCallback(w, Screen243Callback);
    Indication(kIndicationEventOn);
    // The flag keeps the start request from going out twice: if it was already set, the window
    // opens without a new request.
    if (g.screen243 == 0) {
        g.screen243 = 1;
        UIMMI_RequestPers1CE7(0, 0);
    }
    g.window243 = Shown(w);
    return g.window243;
}

// ---- seconds counter

void SecondsStep(void*) {
    // The expiry is posted to the engine task, so a step can still be waiting there when the popup
    // is destroyed and the timer deleted. Without this test such a late step would start a timer
    // that is gone.
    if (g.seconds_timer == nullptr) return;
    // Wraps from 65535 to 1 rather than to 0; for example 41 becomes 42, and 65535 becomes 1.
    g.seconds = static_cast<uint16_t>(g.seconds == 0xFFFF ? 1 : g.seconds + 1);
    // Each step arms the next one, so the counting goes on only as long as this call is reached.
    OS_TimerStart(g.seconds_timer, UISCR_SECONDS_PERIOD_MS);
    GUI_RefreshStatusBar();
}

// Only posts, so the counter and the status bar are touched in the engine task and not in the
// timer's own context.
void SecondsExpired(void) { OS_PostCall(OS_TASK_UIMMI_ENGINE, SecondsStep); }

int SecondsEvent(Pw_Event* e) {
    switch (e->kind) {
        // The count is reported only while this window has the focus. Losing the focus hides it
        // from UISCR_GetShownSeconds but leaves the timer running, so the count has moved on when
        // the focus returns.
        case Pw_EV_FOCUS_IN:
            g.seconds_shown = 1;
            GUI_ShowStatusBar();
            GUI_RaiseNotificationWindow();
            return 0;
        case Pw_EV_FOCUS_OUT: g.seconds_shown = 0; return 0;
        case Pw_EV_KEY:
            if (GUI_MaskNodeId(static_cast<uint32_t>(e->arg1)) == kKeyClose) {
                Indication(kIndicationTaken);
                (void)GUI_CloseWindow(e->window);
            } else {
                Indication(kIndicationRefused);
            }
            return 1;
        default: return 0;
    }
}

uint32_t SecondsCallback(Pw_Window*, uint32_t event, uint8_t* out) {
    switch (event) {
        case kEvKey13: *out = 1; return kResultTaken;
        case kEvKey14: return kResultRefused;
        // The timer belongs to the popup and goes with it. SecondsStep and OpenSecondsCounter both
        // test the pointer for null, so it must not be used as an open or closed sign without them
        // in mind.
        case kEvDestroyed:
            g.seconds_shown = 0;
            if (g.seconds_timer != nullptr) OS_TimerDelete(&g.seconds_timer);
            return kResultSilent;
        case kEvTick: return kResultRestart;
        case kEvKey23:
        case kEvInactivity:
        case kEvPaint:
        case kEvOtherKey:
        case kEvShown: return kResultSilent;
        default: return 0;
    }
}

Pw_Window* OpenSecondsCounter(Pw_Window* parent, uint32_t node) {
    Pw_Window* w = GUI_CreatePopupWindow(parent, node, 0, 0);
    if (w == nullptr) return nullptr;
    GUI_SetPopupKind(w, 13);
    GUI_SetPopupKind12(w, kTimeModeDialog);
    GUI_SetWidgetTitleFromId(w, kLabelBack);
    char title[GUI_POPUP_ROW_BYTES] = {};
    GUI_GetMenuNodeTitle(node, title, sizeof title);
    SetRow(w, 0, title);
    GUI_SetPopupCallback(w, SecondsCallback);
    GUI_SetWidgetHandler(w, SecondsEvent);
    // Each opening counts from 1 again. A timer object that still exists is started again rather
    // than created a second time.
    g.seconds = 1;
    if (g.seconds_timer == nullptr) g.seconds_timer = OS_TimerCreateCall(SecondsExpired);
    OS_TimerStart(g.seconds_timer, UISCR_SECONDS_PERIOD_MS);
    return Shown(w);
}

// ---- key and input test

void KeyTestRows(void) {
    Pw_Window* w = g.key_test.window;
    if (w == nullptr) return;
    // rows 1..3 show the oldest to the newest
    for (uint32_t i = 0; i < UISCR_KEY_TEST_EVENTS; ++i) {
        char row[UISCR_TEST_ROW_CHARS + 1];
        // The event list is kept newest first while the rows run oldest first, so the index is
        // turned round. With three events, row 0 shows events[2] and row 2 shows events[0];
        // entries not yet used have kind 0 and give empty rows.
        UISCR_FormatTestEvent(&g.key_test.events[UISCR_KEY_TEST_EVENTS - 1 - i], row, sizeof row);
        SetRow(w, i, row);
    }
    Pw_WindowRepaint(w);
}

// Consumes every key press and release, so no key has its usual effect while the test is open.
// Each one is handed to UISCR_KeyTestPush, which stores, signals and redraws it.
int KeyTestEvent(Pw_Event* e) {
    switch (e->kind) {
        case Pw_EV_KEY:
            UISCR_KeyTestPush(UISCR_TEST_KEY_PRESSED, GUI_MaskNodeId(static_cast<uint32_t>(e->arg1)));
            return 1;
        case Pw_EV_KEY_RELEASE: {
            const uint32_t key = GUI_MaskNodeId(static_cast<uint32_t>(e->arg1));
            UISCR_KeyTestPush(UISCR_TEST_KEY_RELEASED, key);
            // Key 13 closes on release and not on press, so that it can be tested like the others:
            // its press is shown first. The event is pushed before the close because closing takes
            // the window away.
            if (key == kKeyClose) (void)GUI_CloseWindow(e->window);
            return 1;
        }
        case Pw_EV_SIGNAL: {
            const auto* m = reinterpret_cast<const OS_Message*>(e->arg1);
            if (m == nullptr) return 0;
            const auto* b = reinterpret_cast<const uint8_t*>(m);
            // The word at offset 24 ends at byte 27, hence the 28 bytes. A 2 there means on and a
            // 3 means off; other values and code 0 are consumed without making an entry.
            if (m->number == 0x1C70 && m->length >= 28) {
                const uint32_t code = be::Get32(b + 12);
                const uint32_t how = be::Get32(b + 24);
                if (code != 0 && (how == 2 || how == 3)) {
                    UISCR_KeyTestPush(how == 2 ? UISCR_TEST_INPUT_ON : UISCR_TEST_INPUT_OFF, code);
                }
                return 1;
            }
            if (m->number == 0x8059 && m->length >= 9) {
                UISCR_KeyTestPush(b[8] == 0 ? UISCR_TEST_SWITCH_OFF : UISCR_TEST_SWITCH_ON, 0);
                return 1;
            }
            // Signal 0x8021 is swallowed without an entry; all remaining signals are passed on.
            return m->number == 0x8021 ? 1 : 0;
        }
        default: return 0;
    }
}

// Acts on the destroyed event alone, since KeyTestEvent takes the keys. Nulling the window makes
// KeyTestRows do nothing from then on, and reason 16 set by the opener is cleared here.
uint32_t KeyTestCallback(Pw_Window*, uint32_t event, uint8_t*) {
    if (event == kEvDestroyed) {
        g.key_test.window = nullptr;
        UIMMI_ClearRequestReason(16, 0);
        return kResultSilent;
    }
    return 0;
}

Pw_Window* OpenKeyTest(Pw_Window* parent, uint32_t node) {
    Pw_Window* w = GUI_CreatePopupWindow(parent, node, 0, 0);
    if (w == nullptr) return nullptr;
    // Drops the events of an earlier test. The window must be stored after this line, because the
    // fresh state holds a null window.
    g.key_test = UISCR_KeyTestState{};
    g.key_test.window = w;
    UIMMI_SetRequestReason(16);
    // The time mode first: setting it makes the pop-up kind 12, and the key
    // test is kind 14 (its title in the status line above the rows).
    GUI_SetPopupKind12(w, kTimeModeDialog);
    GUI_SetPopupKind(w, 14);
    GUI_SetWidgetTitleFromId(w, kLabelTestBack);
    GUI_PopupRecord* r = GUI_GetWidgetRecord(w);
    if (r != nullptr) (void)UIMMI_GetText(kTextKeyTestTitle, r->title, sizeof r->title);
    GUI_RestartScreenTimer(0);
    SetRow(w, 0, "");
    SetRow(w, 1, "");
    char hint[GUI_POPUP_ROW_BYTES];
    (void)UIMMI_GetText(kTextKeyTestHint, hint, sizeof hint);
    // The hint sits in the row that shows the newest event, so the first key or input replaces it:
    // KeyTestRows then rewrites all the rows.
    SetRow(w, 2, hint);
    GUI_SetPopupCallback(w, KeyTestCallback);
    GUI_SetWidgetHandler(w, KeyTestEvent);
    return Shown(w);
}

// ---- status sheet (node 254)

constexpr uint16_t kSignalStatusSheet = 0x1C75;
constexpr uint32_t kCodeStatusSheet = 21;

// Rows 2 and 3 of the popup show the sheet from its top row.
void ShowSheet(Pw_Window* w) {
    GUI_PopupRecord* r = GUI_GetWidgetRecord(w);
    if (r == nullptr) return;
    // The title takes the first row, which leaves two rows for the sheet. Positions past the table
    // give an empty text, and rows not filled by the last message are empty because the sheet is
    // zeroed before it is built.
    SetRow(w, 0, r->title);
    for (uint32_t i = 0; i < 2; ++i) {
        const int32_t at = g.sheet_top + static_cast<int32_t>(i);
        SetRow(w, 1 + i, at >= 0 && at < static_cast<int32_t>(UISCR_SHEET_ROWS) ? g.sheet[at] : "");
    }
    Pw_WindowRepaint(w);
}

// With seven sheet rows the count is 8; if three rows are visible the last top is 5, and the popup
// then shows sheet rows 5 and 6. Before any sheet has arrived the result is negative, which makes
// both scroll keys refuse and hides the lower mark.
int32_t SheetLastTop(Pw_Window* w) {
    return static_cast<int32_t>(g.sheet_count) - static_cast<int32_t>(UIMMI_GetThemeVisibleRows(w));
}

int SheetSignal(Pw_Event* e) {
    if (e->kind != Pw_EV_SIGNAL) return 0;
    const auto* m = reinterpret_cast<const OS_Message*>(e->arg1);
    if (m == nullptr || m->number != kSignalStatusSheet) return 0;
    // The length is checked inside this call. A message that is too short still counts as consumed
    // and leaves an empty sheet on the display.
    UISCR_BuildStatusSheet(m);
    ShowSheet(e->window);
    return 1;
}

uint32_t SheetCallback(Pw_Window* popup, uint32_t event, uint8_t* out) {
    switch (event) {
        case kEvKey13:
            g.sheet_top = 0;
            *out = 1;
            return kResultTaken;
        case kEvKey14: return kResultRefused;
        case kEvKey23:
        case kEvInactivity:
        case kEvOtherKey: return kResultSilent;
        case GUI_POPUP_EV_KEY15:
        case GUI_POPUP_EV_KEY16: {
            const int32_t top = g.sheet_top + (event == GUI_POPUP_EV_KEY15 ? -1 : 1);
            // The new top is tested before it is stored, so sheet_top keeps its old value when the
            // move is refused at either end.
            if (top < 0 || top > SheetLastTop(popup)) return kResultRefused;
            g.sheet_top = top;
            ShowSheet(popup);
            return kResultSilent;
        }
        case kEvDestroyed:
            g.sheet_top = 0;
            return kResultSilent;
        case kEvTick: return kResultRedrawRestart;
        case kEvPaint: {
            GUI_StartPopupTimerIfIdle(popup);
            GUI_PopupRecord* r = GUI_GetWidgetRecord(popup);
            if (r != nullptr) {
                r->more_above = g.sheet_top > 0 ? 1 : 0;
                r->more_below = g.sheet_top < SheetLastTop(popup) ? 1 : 0;
            }
            return kResultSilent;
        }
        case kEvShown:
            // The sheet is asked for when the popup is shown. The ticks only redraw it, so the
            // values stay those of the last message received.
            UIMMI_RequestPers1CE5(kCodeStatusSheet);
            return kResultSilent;
        default: return 0;
    }
}

Pw_Window* OpenStatusSheet(Pw_Window* parent, uint32_t node) {
    Pw_Window* w = GUI_CreatePopupWindow(parent, node, 0, 0);
    if (w == nullptr) return nullptr;
    GUI_SetPopupKind(w, 14);
    GUI_SetPopupKind12(w, 2);
    GUI_SetWidgetTitleFromId(w, kLabelBack);
    GUI_PopupRecord* r = GUI_GetWidgetRecord(w);
    if (r != nullptr) (void)UIMMI_GetShortLabel(218, r->title, sizeof r->title);
    g.sheet_top = 0;
    GUI_SetPopupCallback(w, SheetCallback);
    GUI_SetWidgetHandler(w, SheetSignal);
    return Shown(w);
}

// ---- neighbour list (node 220)

constexpr uint16_t kSignalNeighbours = 0x1CE9;
constexpr uint16_t kNeighbourEmpty = 2000;

// The entries drawn (a level other than 2000), in order.
uint32_t DrawnNeighbours(uint32_t* index, uint32_t size) {
    uint32_t n = 0;
    const UISCR_NeighbourList& l = g.neighbours;
    for (uint32_t i = 0; i < l.count && i < UISCR_NEIGHBOURS && n < size; ++i) {
        // Stores the raw index of each drawn entry. Levels of 2000, 850, 2000 and 900 give the
        // indexes 1 and 3 and a result of 2; the raw index is needed later to find the current
        // entry.
        if (l.entries[i].level != kNeighbourEmpty) index[n++] = i;
    }
    return n;
}

void ShowNeighbours(Pw_Window* w) {
    uint32_t drawn[UISCR_NEIGHBOURS];
    const uint32_t n = DrawnNeighbours(drawn, UISCR_NEIGHBOURS);
    char row[GUI_POPUP_ROW_BYTES];
    // With nothing to draw, the rows carry a notice instead. Activity state 1 of the current
    // record gives a text of two rows, any other state a single one, and the unused rows are
    // emptied so that no old entry remains.
    if (n == 0) {
        const uint8_t rec = UIMMI_GetCurrentRecordIndex();
        if (UIMMI_GetRecordActivityState(rec) == 1) {
            (void)UIMMI_GetText(703, row, sizeof row);
            SetRow(w, 0, row);
            (void)UIMMI_GetText(543, row, sizeof row);
            SetRow(w, 1, row);
        } else {
            (void)UIMMI_GetText(540, row, sizeof row);
            SetRow(w, 0, row);
            SetRow(w, 1, "");
        }
        SetRow(w, 2, "");
        Pw_WindowRepaint(w);
        return;
    }
    const bool trunked = UIMMI_IsNotConventional();
    for (uint32_t line = 0; line < GUI_POPUP_ROWS && line < 3; ++line) {
        const int32_t at = g.neighbour_top + static_cast<int32_t>(line);
        row[0] = '\0';
        if (at >= 0 && static_cast<uint32_t>(at) < n) {
            // The scroll position is turned into a raw index first. The mark for the current entry
            // compares that raw index, since the report counts all its entries, including those
            // not drawn.
            const UISCR_NeighbourEntry& e = g.neighbours.entries[drawn[at]];
            (void)UISCR_FormatNeighbourRow(e.number, e.second, e.level, trunked, drawn[at] == g.neighbours.current,
                                           row, sizeof row);
        }
        SetRow(w, line, row);
    }
    Pw_WindowRepaint(w);
}

int NeighbourSignal(Pw_Event* e) {
    if (e->kind != Pw_EV_SIGNAL) return 0;
    const auto* m = reinterpret_cast<const OS_Message*>(e->arg1);
    // The same least length as in UISCR_TakeNeighbourReport. Checking it here too means that a
    // short message leaves the displayed list as it is instead of clearing it.
    if (m == nullptr || m->number != kSignalNeighbours || m->length < 16 + 6 * UISCR_NEIGHBOURS) return 0;
    UISCR_TakeNeighbourReport(m);
    UIMMI_RestartBacklightTimer(1);
    ShowNeighbours(e->window);
    return 1;
}

uint32_t NeighbourCallback(Pw_Window* popup, uint32_t event, uint8_t* out) {
    uint32_t drawn[UISCR_NEIGHBOURS];
    // Worked out for each event because the scroll limits depend on how many entries are drawn at
    // that moment, and a new report can change this between two keys.
    const auto n = static_cast<int32_t>(DrawnNeighbours(drawn, UISCR_NEIGHBOURS));
    const int32_t visible = UIMMI_GetThemeVisibleRows(popup);
    switch (event) {
        case kEvKey13: *out = 1; return kResultTaken;
        case kEvKey14:
            // Key 14 empties the list and shows the notice at once, then sends the request, so old
            // entries are not taken for new ones while the report is awaited.
            g.neighbours = UISCR_NeighbourList{};
            g.neighbour_top = 0;
            ShowNeighbours(popup);
            GUI_SendRequest1CDA(1);
            return kResultTaken;
        case kEvKey23:
        case kEvInactivity:
        case kEvOtherKey: return kResultSilent;
        case GUI_POPUP_EV_KEY15:
        case GUI_POPUP_EV_KEY16: {
            const bool up = event == GUI_POPUP_EV_KEY15;
            // With five drawn entries and three visible rows the top may go from 0 to 2: at 2 the
            // sum is 5, so a further step down is refused. A list that fits entirely cannot be
            // scrolled.
            if (up ? g.neighbour_top <= 0 : g.neighbour_top + visible >= n) return kResultRefused;
            g.neighbour_top += up ? -1 : 1;
            ShowNeighbours(popup);
            return kResultSilent;
        }
        case kEvTick:
            ShowNeighbours(popup);
            return kResultRedrawRestart;
        case kEvPaint: {
            GUI_StartPopupTimerIfIdle(popup);
            GUI_PopupRecord* r = GUI_GetWidgetRecord(popup);
            if (r != nullptr) {
                r->more_above = g.neighbour_top > 0 ? 1 : 0;
                r->more_below = g.neighbour_top + visible < n ? 1 : 0;
            }
            return kResultSilent;
        }
        case kEvShown:
            if (!UIMMI_IsRecordAtFirstPosition(UIMMI_GetCurrentRecordIndex())) *out = kOutBackToMain;
            return kResultSilent;
        default: return 0;
    }
}

Pw_Window* OpenNeighbourList(Pw_Window* parent, uint32_t node) {
    Pw_Window* w = ValuePopup(parent, node, 14, NeighbourCallback);
    if (w == nullptr) return nullptr;
    GUI_SetWidgetSubtitleFromId(w, 38);
    GUI_SetWidgetHandler(w, NeighbourSignal);
    // Only the scroll position is reset. The last report is kept, so reopening the list shows the
    // earlier entries until the next report arrives.
    g.neighbour_top = 0;
    ShowNeighbours(w);
    return Shown(w);
}

// ---- display test pattern

int DisplayTestEvent(Pw_Event* e) {
    switch (e->kind) {
        case Pw_EV_KEY:
            if (GUI_MaskNodeId(static_cast<uint32_t>(e->arg1)) == kKeyClose) {
                Indication(kIndicationTaken);
                (void)GUI_CloseWindow(e->window);
            } else {
                Indication(kIndicationRefused);
            }
            return 1;
        // The pattern is to fill the display, so the status bar, header and notification windows
        // are hidden each time this window gains the focus.
        case Pw_EV_FOCUS_IN:
            GUI_HideStatusBar();
            (void)GUI_HideHeaderWindows();
            GUI_HideNotificationWindow();
            return 1;
        default: return 0;
    }
}

Pw_Window* OpenDisplayTest(Pw_Window* parent, uint32_t node) {
    // This is a plain child window made like its parent, not a popup: it has no popup record,
    // callback or rows, and its handler must deal with closing by itself.
    GUI_WidgetBase head{};
    GUI_InitWidgetTemplate(&head, 0, 0);
    GUI_InitWidgetFromNode(&head, node);
    Pw_Window* w = GUI_CreateChildLikeParent(parent, &head, sizeof head);
    if (w == nullptr) return nullptr;
    GUI_SetWidgetPaint(w, UISCR_PaintDisplayTest, DisplayTestEvent);
    w->focusable = 1;  // its keys close it: it takes the focus when shown
    return w;
}

}  // namespace

extern "C" {

// ================================================================ openers

void UISCR_InstallInfoScreenOpeners(void) {
    // Static storage keeps the table valid after this function returns. A new information node
    // needs an entry here and a case in UISCR_OpenInfoScreen; with the entry alone its opener
    // would return null.
    static const UIMMI_NodeOpenerEntry kOpeners[] = {
        {241, UISCR_OpenInfoScreen}, {244, UISCR_OpenInfoScreen}, {245, UISCR_OpenInfoScreen},
        {247, UISCR_OpenInfoScreen}, {251, UISCR_OpenInfoScreen}, {253, UISCR_OpenInfoScreen},
        {243, UISCR_OpenInfoScreen}, {250, UISCR_OpenInfoScreen}, {406, UISCR_OpenInfoScreen},
        {407, UISCR_OpenInfoScreen}, {254, UISCR_OpenInfoScreen}, {220, UISCR_OpenInfoScreen},
        {246, UISCR_OpenInfoScreen},
    };
    UIMMI_SetNodeOpeners(kOpeners, sizeof kOpeners / sizeof kOpeners[0]);
}

Pw_Window* UISCR_OpenInfoScreen(Pw_Window* parent, uint32_t node, uint32_t, uint32_t) {
    // Given before the node is looked at, so it sounds also when the screen is then refused or
    // cannot be created.
    Indication(kIndicationTaken);
    switch (node) {
        case 241:
        case 244:
        case 245:
        case 247:
        case 251:
        case 253: return OpenValueScreen(parent, node);
        case 246: {
            Pw_Window* w = ValuePopup(parent, node, 14, LevelsCallback);
            // Rows are filled before the layout in Shown, so the popup does not first appear
            // without its level line.
            if (w != nullptr) LevelRows(w);
            return Shown(w);
        }
        case 243: return OpenScreen243(parent, node);
        case 250: return OpenKeyTest(parent, node);
        case 406: return OpenDisplayTest(parent, node);
        case 407: return OpenSecondsCounter(parent, node);
        case 254: return OpenStatusSheet(parent, node);
        case 220: return OpenNeighbourList(parent, node);
        default: return nullptr;
    }
}

// ================================================================ screen 243

uint8_t UISCR_IsScreen243Enabled(void) { return g.screen243; }

// Switching on only sets the flag; it opens no window and sends no request. Switching off also
// closes an open window.
void UISCR_SetScreen243Enabled(uint32_t on) {
    g.screen243 = on != 0 ? 1 : 0;
    if (on == 0 && g.window243 != nullptr) {
        Pw_Window* w = g.window243;
        // The pointer is cleared before the close, because closing leads to Screen243Callback,
        // which works on the same field. A repeated call with 0 then finds nothing more to close.
        g.window243 = nullptr;
        (void)GUI_CloseWindow(w);
    }
}

void UISCR_SetIdleFlag(uint32_t value) { UISCR_SetScreen243Enabled(value); }

uint8_t UISCR_IsScreen243Offered(uint8_t record) {
    if (UIMMI_GetRecordActivityState(record) != 1 && UIMMI_ViewQueryK(record) != 2) return 0;
    // With an active view the screen is offered only if it is already enabled; otherwise a record
    // that passed the first test is enough.
    if (UIMMI_IsViewActive()) return g.screen243;
    return 1;
}

// ================================================================ seconds counter

uint32_t UISCR_GetShownSeconds(void) { return g.seconds_shown != 0 ? g.seconds : 0; }

// ================================================================ key and input test

void UISCR_KeyTestPush(uint8_t kind, uint32_t code) {
    UISCR_TestEvent* e = g.key_test.events;
    // Moves from the end towards the front, so each entry is copied on before it is overwritten;
    // the oldest one drops out. Going the other way would fill the list with copies of the newest
    // event.
    for (uint32_t i = UISCR_KEY_TEST_EVENTS - 1; i > 0; --i) e[i] = e[i - 1];
    e[0] = UISCR_TestEvent{kind, code};
    // The three kinds that end something get indication 132, all others 133. The event is stored
    // even without an open window; KeyTestRows then simply returns.
    const bool off = kind == UISCR_TEST_KEY_RELEASED || kind == UISCR_TEST_INPUT_OFF || kind == UISCR_TEST_SWITCH_OFF;
    Indication(off ? kIndicationEventOff : kIndicationEventOn);
    KeyTestRows();
}

const UISCR_KeyTestState* UISCR_GetKeyTestState(void) { return &g.key_test; }

void UISCR_FormatTestEvent(const UISCR_TestEvent* event, char* row, size_t size) {
    if (row == nullptr || size == 0) return;
    row[0] = '\0';
    if (event == nullptr || event->kind == 0) return;
    char name[24] = {};
    char how[24] = {};
    const uint32_t code = event->code;
    switch (event->kind) {
        case UISCR_TEST_KEY_PRESSED:
        case UISCR_TEST_KEY_RELEASED: {
            static const char kKeypad[] = "0123456789*#";
            static const uint32_t kNamed[][2] = {{13, 657}, {14, 658}, {15, 655}, {16, 656}, {23, 652},
                                                 {24, 653}, {25, 654}, {28, 659}, {29, 660}};
            // Codes 1 to 12 index the keypad string from 0, so code 1 is "0", code 10 is "9", code
            // 11 is "*" and code 12 is "#".
            if (code >= 1 && code <= 12) {
                name[0] = kKeypad[code - 1];
            } else if (code >= 17 && code <= 22) {
                // Code 17 gives F1 and code 22 gives F6.
                std::snprintf(name, sizeof name, "F%u", static_cast<unsigned>(code - 16));
            } else {
                // The number is written first as a fallback and replaced if the table has a text
                // for the code. Code 13 ends up with text 657, while code 30 stays "?30".
                std::snprintf(name, sizeof name, "?%u", static_cast<unsigned>(code));
                for (const auto& n : kNamed) {
                    if (n[0] == code) (void)UIMMI_GetText(n[1], name, sizeof name);
                }
            }
            (void)UIMMI_GetText(event->kind == UISCR_TEST_KEY_PRESSED ? kTextPressed : kTextReleased, how,
                                sizeof how);
            Join(row, size, name, " ", how);
            return;
        }
        case UISCR_TEST_INPUT_ON:
        case UISCR_TEST_INPUT_OFF:
            // Other input codes leave the name empty, so the row then starts with the separating
            // space.
            if (code == 1 || code == 2) (void)UIMMI_GetText(code == 1 ? kTextInputA : kTextInputB, name, sizeof name);
            (void)UIMMI_GetText(event->kind == UISCR_TEST_INPUT_ON ? kTextPressed : kTextReleased, how, sizeof how);
            Join(row, size, name, " ", how);
            return;
        case UISCR_TEST_SWITCH_ON:
        case UISCR_TEST_SWITCH_OFF:
            (void)UIMMI_GetText(kTextSwitch, name, sizeof name);
            (void)UIMMI_GetText(event->kind == UISCR_TEST_SWITCH_ON ? kTextPressed : kTextReleased, how, sizeof how);
            Join(row, size, name, " ", how);
            return;
        case UISCR_TEST_VALUE:
            (void)UIMMI_GetText(kTextValue, name, sizeof name);
            std::snprintf(how, sizeof how, "%u", static_cast<unsigned>(code));
            Join(row, size, name, " ", how);
            return;
        case UISCR_TEST_LETTER: {
            (void)UIMMI_GetText(kTextValue, name, sizeof name);
            // The top bit of the low byte and everything above it are ignored. A code of 0x82
            // leaves 2 and gives "B"; 1 to 3 map to A to C and anything else to "?".
            const uint32_t v = code & 0x7F;
            how[0] = v >= 1 && v <= 3 ? static_cast<char>('A' + v - 1) : '?';
            how[1] = '\0';
            Join(row, size, name, " ", how);
            return;
        }
        default: return;
    }
}

// ================================================================ status sheet

void UISCR_BuildStatusSheet(const OS_Message* msg) {
    // The old sheet is dropped before the length test, so a missing or short message leaves no
    // rows and a count of 0. The 92 bytes cover the last field, the word at offset 88.
    std::memset(g.sheet, 0, sizeof g.sheet);
    g.sheet_count = 0;
    if (msg == nullptr || msg->length < 92) return;
    const auto* b = reinterpret_cast<const uint8_t*>(msg);
    const bool absent = b[13] != 0;
    const uint32_t kind = be::Get32(b + 16);
    char format[UISCR_SHEET_ROW_CHARS + 8];
    char value[UISCR_SHEET_ROW_CHARS + 8];
    uint32_t n = 0;
    // Takes the current content of value, so value must be set before each call. Six such rows and
    // the separate date row make seven at most, and UISCR_SHEET_ROWS must not be smaller than
    // that.
    auto row = [&format, &value, &n](uint32_t text_id) {
        (void)UIMMI_GetText(text_id, format, sizeof format);
        (void)GUI_FormatTexts(g.sheet[n], sizeof g.sheet[n], format, value, nullptr, nullptr);
        ++n;
    };
    (void)UIMMI_GetText(absent || be::Get32(b + 80) != 0 ? 807 : 806, value, sizeof value);
    row(800);
    // Cleared so that a kind outside 0 to 3 shows an empty field and not the text of the row
    // before.
    value[0] = '\0';
    if (absent) {
        UTIL_StrCopyBounded(value, "-", sizeof value);
    } else if (kind == 1) {
        (void)UIMMI_GetText(808, value, sizeof value);
    } else if (kind == 0 || kind == 2 || kind == 3) {
        (void)UIMMI_GetText(775, value, sizeof value);
    }
    row(801);
    if (absent) {
        UTIL_StrCopyBounded(value, "-", sizeof value);
    } else {
        // The field is signed: 0xFFF6 is shown as -10.
        std::snprintf(value, sizeof value, "%hd", static_cast<short>(be::Get16(b + 78)));
    }
    row(802);
    if (absent || kind != 1) {
        UTIL_StrCopyBounded(value, "-", sizeof value);
    } else {
        std::snprintf(value, sizeof value, "%hd.%hd", static_cast<short>(be::Get16(b + 72)),
                      static_cast<short>(be::Get16(b + 74)));
    }
    row(803);
    // The time depends on the kind alone and not on the absent byte. Kind 3 has a dash here and no
    // date row, which makes the sheet one row shorter.
    if (kind == 3) {
        UTIL_StrCopyBounded(value, "-", sizeof value);
    } else {
        // The remainder keeps each byte to two digits whatever it holds, so the text has a fixed
        // width; a byte of 123 would show as 23.
        std::snprintf(value, sizeof value, "\x12%.2u:%.2u:%.2u", static_cast<unsigned>(b[20] % 100),
                      static_cast<unsigned>(b[21] % 100), static_cast<unsigned>(b[22] % 100));
    }
    row(804);
    if (kind != 3) {
        char name[UISCR_SHEET_ROW_CHARS + 1];
        char separator[4];
        (void)UIMMI_GetText(619, name, sizeof name);
        (void)UIMMI_GetText(491, separator, sizeof separator);
        const bool month_first = GEO_GetTimeDisplayOption() != 0;
        const unsigned day = b[25] % 100;
        const unsigned month = b[24] % 100;
        char date[16];
        // Only the first character of the separator text is used. With "/" as separator, day 7,
        // month 3 and year 25 give 07/03/25, or 03/07/25 when the month comes first.
        std::snprintf(date, sizeof date, "%.2u%.1s%.2u%.1s%.2u", month_first ? month : day, separator,
                      month_first ? day : month, separator, static_cast<unsigned>(b[23] % 100));
        char line[48];
        Join(line, sizeof line, "(", name, ")\x12", date);
        UTIL_StrCopyBounded(g.sheet[n], line, 20);  // cut at 19 characters
        ++n;
    }
    UISCR_FormatCount(be::Get32(b + 88), value, sizeof value);
    row(805);
    g.sheet_count = n + 1;
}

uint32_t UISCR_GetStatusSheetRowCount(void) { return g.sheet_count; }

// A row past the table gives an empty text and not null, so the result can be used without a test.
const char* UISCR_GetStatusSheetRow(uint32_t row) { return row < UISCR_SHEET_ROWS ? g.sheet[row] : ""; }

// ================================================================ neighbour list

void UISCR_TakeNeighbourReport(const OS_Message* msg) {
    g.neighbours = UISCR_NeighbourList{};
    if (msg == nullptr || msg->length < 16 + 6 * UISCR_NEIGHBOURS) return;
    const auto* b = reinterpret_cast<const uint8_t*>(msg);
    g.neighbours.count = be::Get16(b + 12);
    // A larger count in the message is cut to the table's size, because DrawnNeighbours and the
    // popup rely on it. All the slots are copied regardless; those past the count are not drawn.
    if (g.neighbours.count > UISCR_NEIGHBOURS) g.neighbours.count = UISCR_NEIGHBOURS;
    // Kept as received. A value that matches no drawn entry just means that no row gets the star.
    g.neighbours.current = be::Get16(b + 14);
    for (uint32_t i = 0; i < UISCR_NEIGHBOURS; ++i) {
        const uint8_t* e = b + 16 + 6 * i;
        g.neighbours.entries[i] = UISCR_NeighbourEntry{be::Get16(e), be::Get16(e + 2), be::Get16(e + 4)};
    }
}

const UISCR_NeighbourList* UISCR_GetNeighbourList(void) { return &g.neighbours; }

// ================================================================ value texts

void UISCR_FormatHundredths(uint16_t value, uint16_t no_value, const char* none_text, char* out, size_t size) {
    // The caller's mark is compared before any division, so the mark itself is never shown as a
    // number. Otherwise 1234 becomes "12.34" and 5 becomes "0.05".
    if (value == no_value) {
        UTIL_StrCopyBounded(out, none_text, static_cast<uint32_t>(size));
        return;
    }
    std::snprintf(out, size, "%hu.%02hu", static_cast<unsigned short>(value / 100),
                  static_cast<unsigned short>(value % 100));
}

void UISCR_FormatMillionths(uint32_t value, char* out, size_t size) {
    // The fraction is padded to six digits: 1500000 gives "1.500000" and 42 gives "0.000042". The
    // largest value needs 11 characters and the terminator.
    std::snprintf(out, size, "%lu.%06lu", static_cast<unsigned long>(value / 1000000),
                  static_cast<unsigned long>(value % 1000000));
}

void UISCR_FormatLevel(int32_t level, bool valid, char* out, size_t size) {
    // Both limits belong to the range, so -140 and 0 are shown as numbers while -141 and 1 become
    // dashes.
    if (valid && level >= -140 && level <= 0) {
        std::snprintf(out, size, "%d", static_cast<int>(level));
    } else {
        std::snprintf(out, size, "----");
    }
}

void UISCR_FormatVoltage(uint16_t raw, char* out, size_t size) {
    // Rounds to the nearest hundred and shows the result as tenths: 7449 gives 74 and "7.4 V",
    // 7450 gives 75 and "7.5 V".
    const uint32_t t = (uint32_t{raw} + 50) / 100;
    std::snprintf(out, size, "%d.%d V", static_cast<int>(t / 10), static_cast<int>(t % 10));
}

void UISCR_FormatCount(uint32_t count, char* out, size_t size) {
    if (count < 251) {
        std::snprintf(out, size, "%ld", static_cast<long>(count));
    } else {
        std::snprintf(out, size, "> 250");
    }
}

bool UISCR_FormatNeighbourRow(uint16_t number, uint16_t second, uint16_t level_tenths, bool trunked, bool current,
                              char* out, size_t size) {
    if (out == nullptr || size == 0) return false;
    out[0] = '\0';
    // The same mark as kNeighbourEmpty, tested again because this function can be called directly.
    // The row is already empty when false is returned.
    if (level_tenths == 2000) return false;
    // The level comes as a positive number of tenths; the division drops the fraction and the sign
    // is added, so 853 becomes -85.
    const int level = -static_cast<int>(level_tenths / 10);
    int n = 0;
    if (trunked) {
        n = std::snprintf(out, size, "%02X %02X %4d", static_cast<unsigned>(second), static_cast<unsigned>(number),
                          level);
    } else {
        n = std::snprintf(out, size, "%u %u %4d", static_cast<unsigned>(second), static_cast<unsigned>(number),
                          level);
    }
    char unit[8];
    (void)UIMMI_GetText(kTextLevelUnit, unit, sizeof unit);
    // The unit is left out when the row would grow beyond 35 characters. The star for the current
    // entry is added afterwards in either case, so a row without a unit can still be marked.
    if (n > 0 && static_cast<size_t>(n) + std::strlen(unit) <= 35) {
        UTIL_StrCatBounded(out, unit, static_cast<uint32_t>(size));
    }
    if (current) UTIL_StrCatBounded(out, "*", static_cast<uint32_t>(size));
    return true;
}

// ================================================================ display test pattern

void UISCR_PaintDisplayTest(Pw_GC* gc) {
    Pw_Window* w = gc->window;
    const int16_t width = w->width;
    const int16_t height = w->height;
    GUI_ClearWindow(gc);
    // eight vertical bars over the top three quarters; on the monochrome
    // panel the theme's colours alternate black and white
    const int16_t top = static_cast<int16_t>(height * 3 / 4);
    // The division drops the rest, so up to seven columns at the right stay clear: a width of 130
    // gives bars of 16 that cover 128 columns.
    const int16_t bar = static_cast<int16_t>(width / 8);
    for (int16_t i = 0; i < 8; ++i) {
        gc->colour = &Pw_Palette[(i & 1) == 0 ? Pw_BLACK : Pw_WHITE];
        Pw_GCFillRect(gc, static_cast<int16_t>(i * bar), 0, bar, top);
    }
    gc->colour = &Pw_Palette[Pw_BLACK];
    // two lines at the middle
    Pw_GCDrawLine(gc, 0, static_cast<int16_t>(height / 2), static_cast<int16_t>(width - 1),
                static_cast<int16_t>(height / 2));
    Pw_GCDrawLine(gc, static_cast<int16_t>(width / 2), 0, static_cast<int16_t>(width / 2),
                static_cast<int16_t>(height - 1));
    // a band of 3 pixels (monochrome) and a 2-pixel line below the bars
    Pw_GCFillRect(gc, 0, top, width, 3);
    // Starts one pixel row below the band. At a height of 64 the bars end at row 47, the band
    // fills rows 48 to 50, row 51 stays free and this line takes rows 52 and 53.
    Pw_GCFillRect(gc, 0, static_cast<int16_t>(top + 4), width, 2);
}

void UISCR_InfoScreensResetForTest(void) { g = State{}; }

void UISCR_SetSecondsForTest(uint16_t count) { g.seconds = count; }

}  // extern "C"
