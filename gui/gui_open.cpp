// Screen opening by menu node, widget windows, the screen inactivity timer,
// key auto-repeat, key event values and value capture.
#include "gui/gui_open.h"

#include <cstring>

#include "PicoWindows-1.3/src/pw_window.h"
#include "gui/gui_clock_screen.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_softkeys.h"
#include "gui/gui_statusline.h"
#include "gui/gui_widgets.h"
#include "gui/gui_popup.h"
#include "mmi/display/uimmi_notification.h"
#include "gui/gui_statusbar.h"
#include "mmi/uimmi_keytiming.h"
#include "mmi/uimmi_override.h"
#include "mmi/uimmi_engine.h"
#include "mmi_screens/screens/uiscr_list_screen.h"
#include "mmi_screens/screens/uiscr_entry_screen.h"
#include "mmi_screens/screens/uiscr_main_display.h"
#include "mmi_screens/screens/uiscr_menu.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "storage/db_image.h"
#include "system/os_defer.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kUiDb = 2;
// These ids are only composed here; the database is read in GUI_InitScreenTimer,
// GUI_IsWrapAroundSet and GUI_GetUnitsOption, after a check that database 2 is loaded.
constexpr DB_ParamId kScreenTimeout = DB_MakeId(kUiDb, 0x26, 0x0A);
constexpr DB_ParamId kWrapAround = DB_MakeId(kUiDb, 0x26, 0x00);
constexpr DB_ParamId kUnitsOption = DB_MakeId(kUiDb, 0x26, 0x10);

constexpr uint32_t kDefaultTimeoutS = 60;
constexpr uint16_t kEventScreenTimeout = 0x8005;
constexpr uint16_t kEventKeyRepeat = 0x8004;

constexpr uint32_t kIdleNode = 1;
// GUI_OpenNode replaces node 219 by 224, but only after an installed opener has had its chance to
// take 219 itself.
constexpr uint32_t kNodeOpenedElsewhere = 219;
constexpr uint32_t kNodeOpenedInstead = 224;

constexpr uint32_t kErrClassNone = 542;
constexpr uint32_t kErrClassNoConstructor = 498;
constexpr uint32_t kErrClassEditor = 538;
constexpr uint32_t kErrNoWindow = 285;
constexpr uint32_t kErrNoParent = 296;
constexpr uint32_t kFatalNoUiDatabase = 0;

constexpr uint32_t kEngineStateStopping = 5;

constexpr uint32_t kRepeatFirstMs = 500;
constexpr uint32_t kRepeatSlowMs = 300;
constexpr uint32_t kRepeatFastMs = 100;
// With g_accelerate set, the step count climbs from 1 to this value, which gives five slow periods
// before the fast ones. Measured from the base time, the steps fall at 500, 800, 1100, 1400, 1700,
// 2000 and then 2100, 2200 ms.
constexpr uint16_t kRepeatFastFrom = 6;

OS_Timer* g_screen_timer = nullptr;
// In milliseconds; 0 means that mode 0 of GUI_RestartScreenTimer starts no timer.
uint32_t g_timeout_ms = 0;

OS_Timer* g_repeat_timer = nullptr;
// 0 means no step is planned yet, 1 to 5 select the slow period and 6 the fast one.
uint16_t g_repeat_count = 0;
// Clock time of the planned step, not a duration. GUI_StopKeyRepeat and GUI_InitKeyRepeat set it
// to the current time, and Schedule adds each period to it.
uint64_t g_repeat_due_ms = 0;
// While this is 0 the step count stays at 1, so a held key keeps the 300 ms period unless
// GUI_SetRepeatFast is called.
uint8_t g_accelerate = 0;

bool g_units_read = false;
uint8_t g_units = 0;

// The cast relies on every non-null user_data pointing to a record that begins with a
// GUI_WidgetBase. A window without a record gives null, which the callers have to check.
GUI_WidgetBase* RecordOf(Pw_Window* window) {
    return window == nullptr ? nullptr : static_cast<GUI_WidgetBase*>(window->user_data);
}

// Returns 0 for a missing window or record. The mask drops the upper seven bits of the stored id,
// so comparisons with node numbers see bits 0-24 only.
uint32_t NodeOf(Pw_Window* window) {
    const GUI_WidgetBase* r = RecordOf(window);
    return r == nullptr ? 0 : GUI_MaskNodeId(r->node_id);
}

bool IsDataMenuNode(uint32_t node) { return node >= GUI_DATA_MENU_FIRST && node <= GUI_DATA_MENU_LAST; }

// Passes null through, so GUI_OpenNode can hand over a constructor's result unchecked.
Pw_Window* Shown(Pw_Window* window) {
    if (window != nullptr) GUI_MapAndFocus(window);
    return window;
}

// ---- key repeat

void RepeatStep(void*);
void Schedule(void);

void RunRepeatStep(uint32_t) { RepeatStep(nullptr); }

// Timer context: hand the step to the engine task.
void RepeatExpired(void) {
    // A call-message carries a small payload (an empty one is refused
    // with an error report); the word is unused.
    void* p = OS_AllocCallMsg(OS_TASK_UIMMI_ENGINE, RepeatStep, 4);
    std::memset(p, 0, 4);
    OS_SendCallMsg(OS_TASK_UIMMI_ENGINE);
}

void RepeatStep(void*) {
    // Ends the chain: once the last key is no longer being timed, no event is posted and nothing
    // further is planned.
    if (!UIMMI_IsKeyTiming(GUI_GetLastKeyCode())) return;
    OS_PostEvent(OS_TASK_UIMMI_ENGINE, kEventKeyRepeat, 1);
    Schedule();
}

// Plans the next repeat from the previous due time, so repeats do not drift.
void Schedule(void) {
    // Each step plans the one after it, so returning here in the stopping state ends the repeat
    // for good.
    if (UIMMI_GetEngineState() == kEngineStateStopping) return;
    uint32_t period;
    if (g_repeat_count == 0) {
        g_repeat_count = 1;
        period = kRepeatFirstMs;
    } else if (g_repeat_count < kRepeatFastFrom) {
        period = kRepeatSlowMs;
        // Counting only happens for accelerating keys; reaching 6 moves the next call to the fast
        // branch.
        if (g_accelerate) ++g_repeat_count;
    } else {
        period = kRepeatFastMs;
    }
    if (g_repeat_timer != nullptr) OS_TimerStop(g_repeat_timer);
    // The base is the previous due time, so for a new key press GUI_StopKeyRepeat has to run just
    // before GUI_StartKeyRepeat. Otherwise the first step is counted from an old time and not from
    // the press.
    g_repeat_due_ms += period;
    const uint64_t now = OS_GetTimeMs();
    // A step already due cannot be given to the timer, because the unsigned difference below would
    // wrap to a huge delay. With a due time of 1800 and a clock of 1850 the step goes to
    // OS_RunOrDefer instead.
    if (g_repeat_due_ms <= now) {
        OS_RunOrDefer(RunRepeatStep, 0);
    } else if (g_repeat_timer != nullptr) {
        OS_TimerStart(g_repeat_timer, static_cast<uint32_t>(g_repeat_due_ms - now));
    }
}

// ---- value capture helpers

void ClearCapture(GUI_WidgetBase* r) {
    r->capture_on = 0;
    r->capture_selected = 0;
    r->capture_ended = 0;
}

}  // namespace

extern "C" {

// ---- opening

Pw_Window* GUI_OpenNode(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b, uint16_t entry) {
    // A null parent means the active widget; without one there is nothing to attach the window to
    // and null is returned.
    if (parent == nullptr) parent = GUI_GetActiveWidget();
    if (parent == nullptr) return nullptr;

    if (IsDataMenuNode(node)) {
        // For nodes 412 to 429 the caller may name the menu entry directly; 0 asks for a lookup by
        // node. If the lookup also gives 0, nothing is opened and no error is reported.
        if (entry == 0) entry = UISCR_FindMenuEntry(node);
        if (entry == 0) return nullptr;
        return Shown(UISCR_CreateMenuWindow(parent, a, b, entry));
    }

    Pw_Window* built = nullptr;
    // Installed openers come before the built-in classes and can therefore replace them. An opener
    // that takes the node but leaves built at null ends the opening with a null result.
    if (UIMMI_CallNodeOpener(parent, node, a, b, &built)) return Shown(built);

    if (node == kNodeOpenedElsewhere) node = kNodeOpenedInstead;
    Pw_Window* window = nullptr;
    // The node's kind picks the constructor. Kinds 0, 2 and 5 have none here and report the node
    // number under their own error code, while kinds above 12 return null silently.
    switch (UIMMI_GetNodeKind(node)) {
        case 0: SYSERR_Report(kErrClassNone, SYSERR_HERE(), node, 0); return nullptr;
        case 1: window = UISCR_CreateMainDisplay(parent, node, a, b); break;
        case 2: SYSERR_Report(kErrClassNoConstructor, SYSERR_HERE(), node, 0); return nullptr;
        case 3: window = UISCR_CreateMenuScreen(parent, node, a, b); break;
        case 4:
            window = UISCR_CreateListScreen(parent, node, a, b);
            // A list screen needs this second step after its creation, and it must not run on a
            // failed one.
            if (window != nullptr) UISCR_OpenListScreenByNode(window);
            break;
        case 5: SYSERR_Report(kErrClassEditor, SYSERR_HERE(), node, 0); return nullptr;
        case 6: window = UISCR_CreateEntryScreen(parent, node, a, b); break;
        case 7: window = GUI_CreatePopup(parent, node, a, b); break;
        case 8: window = UIMMI_CreateNotificationScreen(parent, node, a, b); break;
        case 9: window = GUI_CreateStatusBar(parent, node, a, b); break;
        case 10: window = GUI_CreateSoftKeyBar(parent, node, a, b); break;
        case 11: window = GUI_CreateStatusLine(parent, node, a, b); break;
        case 12: window = GUI_CreateClockScreen(parent, node, a, b); break;
        default: return nullptr;  // no screen class of this system
    }
    return Shown(window);
}

Pw_Window* GUI_OpenScreenDefault(Pw_Window* parent, uint32_t node, uint32_t a) {
    // Passes the local node id as the second argument and 0 as the entry, so a data-driven menu is
    // looked up by its node.
    return GUI_OpenNode(parent, node, a, OS_GetLocalNodeId(), 0);
}

Pw_Window* GUI_OpenScreenWithArg(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b) {
    return GUI_OpenNode(parent, node, a, b, 0);
}

// ---- widget windows

Pw_Window* GUI_CreateWidgetWindow(Pw_Window* parent, int16_t x, int16_t y, int16_t width, int16_t height,
                                  const void* head_template, uint32_t record_size) {
    // The checked heap never answers null: running out is its fatal stop.
    auto* window = static_cast<Pw_Window*>(OS_Calloc(1, sizeof(Pw_Window)));
    auto* record = static_cast<uint8_t*>(OS_Calloc(1, record_size));
    Pw_WindowInit(parent, x, y, width, height, window);
    if (head_template != nullptr) {
        // Copies no more than the record can hold. A record larger than the widget head keeps
        // zeros in all its fields behind the head.
        const uint32_t head = record_size < sizeof(GUI_WidgetBase) ? record_size : sizeof(GUI_WidgetBase);
        std::memcpy(record, head_template, head);
    }
    window->user_data = record;
    return window;
}

Pw_Window* GUI_CreateChildLikeParent(Pw_Window* parent, const void* head_template, uint32_t record_size) {
    // The window library keeps absolute positions; a child takes positions
    // relative to its parent, so the parent's own area is at 0, 0.
    return GUI_CreateWidgetWindow(parent, 0, 0, parent->width, parent->height, head_template, record_size);
}

// Frees memory only: the parent and child links of the window are not touched here. The attachment
// goes first because its pointer is stored in the record.
void GUI_DestroyWidgetWindow(Pw_Window* window) {
    if (window == nullptr) return;
    GUI_WidgetBase* r = RecordOf(window);
    if (r != nullptr) {
        if (r->attachment != nullptr) OS_Free(r->attachment);
        OS_Free(r);
        window->user_data = nullptr;
    }
    OS_Free(window);
}

// Returns 0 in every case, success included, so the result tells the caller nothing. A window
// without a parent is reported and stays open, since the focus would have nowhere to go.
int GUI_CloseWindow(Pw_Window* window) {
    if (window == nullptr) {
        SYSERR_Report(kErrNoWindow, SYSERR_HERE(), 0, 0);
        return 0;
    }
    // Read before the destroy call, after which the window must not be accessed any more.
    Pw_Window* parent = window->parent;
    if (parent == nullptr) {
        SYSERR_Report(kErrNoParent, SYSERR_HERE(), 0, 0);
        return 0;
    }
    Pw_WindowDestroy(window);
    GUI_TakeFocus(parent);
    const uint32_t parent_node = NodeOf(parent);
    // A data-driven menu reads its items again, because the closed window may have changed a value
    // that the menu shows.
    if (IsDataMenuNode(parent_node)) {
        UISCR_RefreshMenu(parent);
    }
    return 0;
}

void GUI_RefreshParentMenu(uint32_t node) {
    Pw_Window* window = GUI_FindWidgetById(node);
    if (window == nullptr || window->parent == nullptr) return;
    Pw_Window* parent = window->parent;
    if (IsDataMenuNode(NodeOf(parent))) UISCR_RefreshMenu(parent);
}

// Climbs at most count - 1 parents and closes the window it reaches. In a chain idle, A, B, C,
// closing C with count 2 closes B and focuses A; with count 10 it stops at A. The idle screen and
// a window without a parent are never closed, and the result is 0 if the start window is one of
// these.
int GUI_CloseLevels(Pw_Window* window, uint32_t count) {
    if (count == 0 || window == nullptr || window->parent == nullptr || NodeOf(window) == kIdleNode) return 0;
    Pw_Window* at = window;
    for (uint32_t i = 1; i < count; ++i) {
        Pw_Window* up = at->parent;
        if (up == nullptr || up->parent == nullptr || NodeOf(up) == kIdleNode) break;
        at = up;
    }
    GUI_CloseWindow(at);
    return 1;
}

void GUI_ClearWindow(Pw_GC* gc) {
    Pw_GCFillRect(gc, 0, 0, gc->window->width, gc->window->height);
}

// The offset that centres a length b within a: 128 and 101 give 13, as the half is cut off. A b
// larger than a gives 0, so the content starts at the edge and not outside it.
int16_t GUI_HalfDifference(int16_t a, int16_t b) {
    if (b > a) return 0;
    return static_cast<int16_t>((a - b) / 2);
}

// Despite the name, the row lies inside the window with 4 pixels left beneath it. For a window
// height of 64 and h 12 this gives 48, where GUI_RowAtBottom gives 52.
int16_t GUI_RowBelowBottom(Pw_Window* window, int16_t h) { return static_cast<int16_t>(window->height - h - 4); }

int16_t GUI_RowAtBottom(Pw_Window* window, int16_t h) { return static_cast<int16_t>(window->height - h); }

int GUI_IsWidgetClass(Pw_Window* window, uint32_t widget_class) {
    const GUI_WidgetBase* r = RecordOf(window);
    return r != nullptr && r->widget_class == widget_class ? 1 : 0;
}

// ---- screen inactivity timer

void GUI_InitScreenTimer(void) {
    uint32_t seconds = kDefaultTimeoutS;
    // Without the database the default of 60 seconds applies, which makes 60000 ms. A repeated
    // call reads the time again but keeps the existing timer, and the timer is not started here.
    if (DB_IsLoaded(kUiDb)) seconds = DB_ReadParam(nullptr, kScreenTimeout, 0, 0, 32, 0, 0);
    g_timeout_ms = seconds * 1000u;
    if (g_screen_timer == nullptr) {
        g_screen_timer = OS_TimerCreateEventForTask(kEventScreenTimeout, OS_TASK_UIMMI_ENGINE);
    }
}

void GUI_RestartScreenTimer(uint32_t mode) {
    if (g_screen_timer == nullptr) return;
    uint32_t ms;
    switch (mode) {
        case 0: ms = g_timeout_ms; break;
        case 1: ms = 5000; break;
        case 2: ms = 10000; break;
        default: ms = 60000; break;
    }
    // A configured time of 0 returns before the timer is touched, so the inactivity timeout is not
    // started.
    if (ms == 0) return;
    OS_TimerStart(g_screen_timer, ms);
}

void GUI_StopScreenTimer(void) {
    if (g_screen_timer != nullptr) OS_TimerStop(g_screen_timer);
}

void GUI_DeleteScreenTimer(void) {
    if (g_screen_timer != nullptr) OS_TimerDelete(&g_screen_timer);
    // With the pointer at null, restart and stop do nothing and GUI_InitScreenTimer can create a
    // new timer.
    g_screen_timer = nullptr;
}

uint32_t GUI_GetScreenTimeout(void) { return g_timeout_ms; }

// ---- key auto-repeat

void GUI_StartKeyRepeat(uint32_t, uint32_t key_code) {
    // These key codes do not repeat. The return leaves the count, the due time and the timer as
    // they were.
    if (key_code == 0 || (key_code >= 17 && key_code <= 22) || key_code == 30) return;
    // Only codes 15 and 16 speed up while held; the flag is set anew for each key, so it does not
    // carry over from the previous one.
    g_accelerate = (key_code == 15 || key_code == 16) ? 1 : 0;
    Schedule();
}

void GUI_StopKeyRepeat(Pw_Window*) {
    if (g_repeat_timer != nullptr) OS_TimerStop(g_repeat_timer);
    g_repeat_count = 0;
    // Sets the base from which the next Schedule counts its first 500 ms.
    g_repeat_due_ms = OS_GetTimeMs();
}

void GUI_InitKeyRepeat(void) {
    g_repeat_count = 0;
    g_accelerate = 0;
    g_repeat_due_ms = OS_GetTimeMs();
    if (g_repeat_timer == nullptr) g_repeat_timer = OS_TimerCreateCall(RepeatExpired);
}

void GUI_DeleteKeyRepeat(void) {
    if (g_repeat_timer != nullptr) OS_TimerDelete(&g_repeat_timer);
    g_repeat_timer = nullptr;
}

// Takes effect at the next Schedule call; a timer already running keeps its time.
// GUI_SetRepeatSlow works the same way and selects 300 ms, not the first 500 ms.
void GUI_SetRepeatFast(void) { g_repeat_count = kRepeatFastFrom; }

void GUI_SetRepeatSlow(void) { g_repeat_count = 1; }

void GUI_RestartRepeat500(void) {
    if (g_repeat_timer == nullptr) return;
    OS_TimerStop(g_repeat_timer);
    OS_TimerStart(g_repeat_timer, kRepeatFirstMs);
}

// ---- key event values

uint32_t GUI_PackKeyValue(uint32_t key_code, uint32_t type, uint32_t sub_value) {
    // Oversized arguments are cut to their fields and cannot spill into a neighbour. Key 13, type
    // 2 and sub-value 3 give 0x2600000D.
    return (key_code & GUI_KEY_CODE_MASK) | (sub_value & 7u) << 25 | (type & 0xFu) << 28;
}

uint32_t GUI_MaskNodeId(uint32_t value) { return value & GUI_KEY_CODE_MASK; }

// The type fills the top four bits, so the shift alone isolates it; 0x2600000D gives 2.
uint32_t GUI_KeyValueType(uint32_t value) { return value >> 28; }

uint32_t GUI_KeyValueSub(uint32_t value) { return (value >> 25) & 7u; }

// ---- options

int GUI_IsWrapAroundSet(void) {
    // Read from the database at each call, so a changed setting counts at once, unlike the cached
    // units option.
    if (!DB_IsLoaded(kUiDb)) SYSERR_Fatal(kFatalNoUiDatabase, kWrapAround, SYSERR_HERE());
    return DB_ReadParam(nullptr, kWrapAround, 0, 0, 1, 0, 0) != 0 ? 1 : 0;
}

uint8_t GUI_GetUnitsOption(void) {
    // Read once and then kept; a later change in the database is not seen until the cache is
    // reset.
    if (!g_units_read) {
        if (!DB_IsLoaded(kUiDb)) SYSERR_Fatal(kFatalNoUiDatabase, kUnitsOption, SYSERR_HERE());
        g_units = static_cast<uint8_t>(DB_ReadParam(nullptr, kUnitsOption, 0, 0, 8, 0, 0));
        g_units_read = true;
    }
    return g_units;
}

// ---- value capture

void GUI_BeginKeyCapture(Pw_Window* window) {
    GUI_WidgetBase* r = RecordOf(window);
    // A capture only makes sense while a mode change is waiting for its value, so without one
    // nothing is changed.
    if (r == nullptr || !UIMMI_IsModeRequestPending()) return;
    r->capture_on = 1;
    r->capture_selected = UIMMI_OvrIsValueSet() ? 1 : 0;
    r->capture_ended = 0;
    r->captured_value = UIMMI_OvrGetViewValue();
    // Clears the captures of all parents, so that at most one window on this path owns the choice
    // and GUI_FindCaptureUpwards cannot meet an older one.
    for (Pw_Window* up = window->parent; up != nullptr; up = up->parent) {
        GUI_WidgetBase* u = RecordOf(up);
        if (u != nullptr && u->capture_on) {
            ClearCapture(u);
            u->captured_value = 0;
        }
    }
}

int GUI_OnWidgetKey(Pw_Window* window, uint32_t selection_event) {
    GUI_WidgetBase* r = RecordOf(window);
    if (r == nullptr || !r->capture_on) return 0;
    r->capture_selected = 1;
    const uint16_t value = static_cast<uint16_t>(selection_event);
    // Only the low 16 bits of the event count. 0x00010005 stores 5, while low bits of 0xFFFF mean
    // no value of its own and take the current view value.
    r->captured_value = value == 0xFFFF ? UIMMI_OvrGetViewValue() : value;
    return 1;
}

int GUI_IsWaitingForKey(Pw_Window* window) {
    const GUI_WidgetBase* r = RecordOf(window);
    return r != nullptr && r->capture_on && !r->capture_selected ? 1 : 0;
}

uint16_t GUI_GetCapturedKey(Pw_Window* window) {
    const GUI_WidgetBase* r = RecordOf(window);
    return r == nullptr ? 0 : r->captured_value;
}

void GUI_SetCapturedKey(Pw_Window* window, uint16_t value) {
    GUI_WidgetBase* r = RecordOf(window);
    if (r != nullptr) r->captured_value = value;
}

int GUI_EndKeyCapture(Pw_Window* window) {
    // Null means the whole path from the active widget up to the root; every capture there is
    // cleared and the answer is 1, even if none was on.
    if (window == nullptr) {
        for (Pw_Window* w = GUI_GetActiveWidget(); w != nullptr; w = w->parent) {
            GUI_WidgetBase* r = RecordOf(w);
            if (r != nullptr) ClearCapture(r);
        }
        return 1;
    }
    GUI_WidgetBase* r = RecordOf(window);
    if (r == nullptr || !r->capture_on) return 0;
    // Has to be read before ClearCapture resets it. A capture that GUI_MarkCaptureEnded has marked
    // returns 0, as does a window with no capture on.
    const bool ended = r->capture_ended != 0;
    ClearCapture(r);
    return ended ? 0 : 1;
}

int GUI_FindCaptureUpwards(Pw_Window* window) {
    for (Pw_Window* w = window; w != nullptr; w = w->parent) {
        const GUI_WidgetBase* r = RecordOf(w);
        if (r == nullptr) continue;
        if (r->capture_on) return 1;
        // Tested after the capture flag, so a capture on the idle screen itself is still found;
        // the search goes no higher.
        if (GUI_MaskNodeId(r->node_id) == kIdleNode) break;
    }
    return 0;
}

void GUI_MarkCaptureEnded(void) {
    for (Pw_Window* w = GUI_GetActiveWidget(); w != nullptr; w = w->parent) {
        GUI_WidgetBase* r = RecordOf(w);
        if (r == nullptr) continue;
        // Only marks the capture and leaves it on; the owner learns of it through the 0 from
        // GUI_EndKeyCapture.
        if (r->capture_on) r->capture_ended = 1;
        if (GUI_MaskNodeId(r->node_id) == kIdleNode) break;
    }
}

void GUI_ArmKeyCapture(Pw_Window* window) {
    GUI_WidgetBase* r = RecordOf(window);
    if (r == nullptr) return;
    // Unlike GUI_BeginKeyCapture, this needs no pending mode request and leaves the captured
    // value, the ended mark and the parents' captures as they are.
    r->capture_on = 1;
    r->capture_selected = 0;
}

void GUI_OpenResetForTest(void) {
    // The timer pointers are dropped without deleting the timers, so a test that created some
    // should call the delete functions first.
    g_screen_timer = nullptr;
    g_timeout_ms = 0;
    g_repeat_timer = nullptr;
    g_repeat_count = 0;
    g_repeat_due_ms = 0;
    g_accelerate = 0;
    g_units_read = false;
    g_units = 0;
}

}  // extern "C"
