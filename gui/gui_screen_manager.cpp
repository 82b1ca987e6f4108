// The screen manager: GUI start-up and shutdown, the root and top screens,
// the display-update cycle with deferred widget painting, key actions and
// UI signals turned into window events, and the focus.
#include "gui/gui_screen_manager.h"

#include "gui/gui_popup.h"
#include "gui/gui_texteditor.h"

#include <cstring>

#include "drivers/lcd_fb.h"
#include "drivers/hal_display.h"
#include "gui/gui_display.h"
#include "gui/gui_open.h"
#include "gui/gui_popup_nodes.h"
#include "gui/gui_softkeys.h"
#include "gui/gui_clock_screen.h"
#include "gui/gui_statusbar.h"
#include "gui/gui_statusline.h"
#include "mmi_screens/screens/uiscr_text_area.h"
#include "gui/gui_widgets.h"
#include "mmi/display/uimmi_messages.h"
#include "gui/gui_statusbar.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_dualview.h"
#include "mmi/uimmi_options.h"
#include "mmi/uimmi_override.h"
#include "mmi/uimmi_screen_services.h"
#include "gui/gui_idle_select.h"
#include "mmi_screens/screens/uiscr_conv_idle.h"
#include "mmi/uimmi_view.h"
#include "mmi_screens/screens/uiscr_entry_screen.h"
#include "mmi_screens/screens/uiscr_idle_ops.h"
#include "mmi_screens/screens/uiscr_main_display.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_ctrlhead.h"
#include "mmi/uimmi_display.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_filter.h"
#include "mmi/uimmi_optionbits.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_remote.h"
#include "mmi/uimmi_requests.h"
#include "mmi/uimmi_theme.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "mmi_screens/screens/uiscr_main_lines.h"
#include "system/be_bytes.h"
#include "system/os_defer.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "mmi_screens/screens/uiscr_info_screens.h"
#include "mmi_screens/screens/uiscr_node_lists.h"

namespace {

// Error numbers.
constexpr uint32_t kErrSignalWhileDown = 618;
constexpr uint32_t kErrZeroDisplaySize = 1148;
constexpr uint32_t kErrContentFailed = 1171;
constexpr uint32_t kErrNullPaint = 1500;
constexpr uint32_t kErrPaintWithoutRecord = 1507;
constexpr uint32_t kErrMarkWithoutRecord = 1551;
constexpr uint32_t kErrRedrawNoPaint = 1606;
constexpr uint32_t kErrNoRootScreen = 1825;
constexpr uint32_t kErrActiveNoPaint = 1837;
constexpr uint32_t kErrWindowLibraryFailure = 1041;

constexpr uint16_t kEvDisplayUpdate = 0x8013;
constexpr uint16_t kEvNothingDrawn = 0x8402;
constexpr uint16_t kEvScreenChange = 0x805A;
// A signal with this number that arrives while the GUI is down is dropped without error 618.
constexpr uint16_t kSignalNoReport = 0x8000;
// In this engine state no signal that arrives while the GUI is down is reported, whatever its
// number.
constexpr uint32_t kStateWithoutReport = 10;

constexpr uint32_t kNodeIdle = 1;
constexpr uint32_t kNodeRestart = 145;
constexpr uint32_t kNodeTest = 144;
constexpr uint32_t kNodeNoDatabase = 143;
constexpr uint32_t kNodeService = 269;
constexpr uint32_t kNodeStatusBar = 140;
constexpr uint32_t kNodeStatusLine = 141;
constexpr uint32_t kNodeHeader = 142;
constexpr uint32_t kNodeKeysToScreen = 250;

constexpr uint32_t kKey23 = 23;
constexpr uint32_t kAuxOrdinary = 3;
constexpr uint32_t kClassMain = 1;
// Main display layouts whose left soft key (key 13) repeats in trunked
// operation.
constexpr uint32_t kRepeatingLayouts = 0xB6BA;
constexpr uint32_t kPopupLevelBar = 81;

struct State {
    Pw_Display display;
    Pw_Device device;
    uint8_t up;
    // While 0, GUI_ServiceDisplayUpdate paints nothing, but requests go on being counted in
    // pending_updates.
    uint8_t output;
    // Set while a display-update event counts as outstanding, so that a burst of requests posts a
    // single event.
    uint8_t update_posted;
    // Requests counted since the last painting pass. A normal pass that finds 0 here paints
    // nothing.
    uint32_t pending_updates;
    uint8_t redraw_pending;
    // The display whose focus window receives the keys; null until a root screen has been
    // prepared, which the key and focus code checks for.
    Pw_Display* shown;
    // Points at the root window embedded in the shown display, so it is not freed as a separate
    // widget window.
    Pw_Window* root;
    Pw_Window* top;
    OS_Timer* start_timer;
    uint8_t start_grace;
    // Widget class of the window that last took the focus through GUI_TakeFocus, or 1 after a
    // scheduled redraw. TakesTimedActions picks the record type to cast to from this value, so it
    // has to agree with the focused window.
    uint32_t focus_class;
    uint32_t last_key;
    uint32_t last_source;
    // Set by the press of keys 13 to 16 and read by the long action, where it can stand in for an
    // offered feature.
    uint8_t hold;
};

State g{};
// Installed once by the engine at the attachment; it outlives a screen reset.
GUI_DisplayHook* g_display_hook = nullptr;

constexpr uint32_t kDebugKept = 32;
// A ring of the last 32 format pointers. The text is not copied, so a format must outlive its
// entry here, as a string literal does.
const char* g_debug_formats[kDebugKept] = {};
uint32_t g_debug_count = 0;

void ResetState() {
    g = State{};
    // The grace counts as running from the reset on. The timer that ends it is started by
    // BuildIdle alone, so with the other start screens the flag keeps its value.
    g.start_grace = 1;
    g.focus_class = 1;
    g.last_key = GUI_KEY_NONE;
    g.last_source = GUI_NODE_NONE;
}

struct Init {
    // Some idle values are not zero (no key is 30, no node is 12), so the state is set up during
    // static initialisation. This object must stay below g, because objects in one source file are
    // constructed in the order of their definition.
    Init() { ResetState(); }
} g_init;

GUI_WidgetBase* RecordOf(Pw_Window* window) {
    // The user data is taken to be a widget record without any check, so a window in this tree
    // must hold either null or a record that begins with GUI_WidgetBase.
    return window != nullptr ? static_cast<GUI_WidgetBase*>(window->user_data) : nullptr;
}

int ReservedOperation(Pw_Display* /*display*/) { return 0; }

// ---- start-up screen timer: the expiry only posts; the grace ends in the
// engine's task.
void EndStartGrace(void*) { g.start_grace = 0; }
void OnStartTimer() { OS_PostCall(OS_TASK_UIMMI_ENGINE, reinterpret_cast<OS_CallFunction*>(EndStartGrace)); }

void StartGraceTimer() {
    // The timer is created once and then restarted, so a second idle build before shutdown begins
    // a new full grace of 1500 ms.
    if (g.start_timer == nullptr) g.start_timer = OS_TimerCreateCall(OnStartTimer);
    g.start_grace = 1;
    OS_TimerStart(g.start_timer, GUI_START_GRACE_MS);
}

// ---- content builders by screen type
int BuildIdle(Pw_Display* d) {
    GUI_OpenStartScreens(d, kNodeIdle);
    StartGraceTimer();
    return 1;
}
int BuildTest(Pw_Display* d) {
    GUI_OpenStartScreens(d, kNodeTest);
    return 1;
}
int BuildNoDatabase(Pw_Display* d) {
    GUI_OpenStartScreens(d, kNodeNoDatabase);
    return 1;
}
int BuildService(Pw_Display* d) {
    GUI_OpenStartScreens(d, kNodeService);
    return 1;
}
int BuildRootOnly(Pw_Display* d) {
    GUI_PrepareRootScreen(d);
    return 1;
}

// A widget window and everything opened inside it: the children first, each
// unlinked from the tree before its storage and record are freed.
void DestroyTree(Pw_Window* window) {
    for (Pw_Window* c = window->first_child; c != nullptr;) {
        // The sibling link is read first, because the recursive call frees the child that holds
        // it.
        Pw_Window* next = c->next;
        DestroyTree(c);
        c = next;
    }
    // A widget whose destroy event frees its own record and window (the
    // text-entry widget and its text box, pop-ups and theirs) is not
    // freed a second time.
    const bool frees_itself = GUI_WidgetFreesItself(window) != 0;
    // The question above has to be asked before this call: a widget that frees itself does so
    // during destruction, and its window can't be read afterwards.
    Pw_WindowDestroy(window);
    if (!frees_itself) GUI_DestroyWidgetWindow(window);
}

}  // namespace

// Neither g.top nor the focus state is touched here. A caller that destroys the top screen this
// way must also set the top screen anew, or g.top keeps pointing at freed memory.
void GUI_DestroyWindowTree(Pw_Window* window) {
    if (window != nullptr) DestroyTree(window);
}

int GUI_WidgetFreesItself(Pw_Window* window) {
    return GUI_WindowFreesItself(window) != 0 || GUI_PopupWindowFreesItself(window) != 0 ||
                   GUI_ClockFieldFreesItself(window) != 0 ||
                   UISCR_MainDisplayFreesItself(window) != 0 || UISCR_EntryScreenFreesItself(window) != 0
               ? 1
               : 0;
}

namespace {

void DestroyTop() {
    if (g.top == nullptr) return;
    Pw_Window* top = g.top;
    // Cleared before the destruction, so that code run by the destroy events sees no top screen
    // instead of one that is half gone.
    g.top = nullptr;
    DestroyTree(top);
}

// Every window under the root (the header windows and the top screen).
void DestroyAll() {
    // The top screen goes first and through its own function, so that g.top is null before the
    // loop frees the remaining children of the root.
    DestroyTop();
    if (g.root == nullptr) return;
    for (Pw_Window* c = g.root->first_child; c != nullptr;) {
        Pw_Window* next = c->next;
        DestroyTree(c);
        c = next;
    }
}

// ---- deferred painting: a widget window's paint pass only marks it.
void MarkForRedraw(Pw_GC* gc) {
    Pw_Window* w = gc != nullptr ? gc->window : nullptr;
    GUI_WidgetBase* r = RecordOf(w);
    if (r == nullptr) {
        SYSERR_Report(kErrMarkWithoutRecord, SYSERR_HERE(), 0, 0);
        return;
    }
    // No drawing happens here. The mark is picked up by the next GUI_RedrawWindowTree pass, which
    // runs the real painter kept in the record.
    r->needs_redraw = 1;
}

// Paints one window now. Without force only marked windows are painted and the mark is used up;
// with force the mark is left as it is, so a forced pass does not take a pending repaint away from
// the next normal one.
void RedrawOne(Pw_Window* window, bool force) {
    GUI_WidgetBase* r = RecordOf(window);
    if (r == nullptr || (!force && r->needs_redraw == 0)) return;
    if (r->paint == nullptr) {
        SYSERR_Report(kErrRedrawNoPaint, SYSERR_HERE(), r->node_id, 0);
        return;
    }
    // The real painter is put in place for this one repaint. Without the swap the repaint would
    // run MarkForRedraw and only set the mark again; without the swap back, later library paints
    // would draw at once instead of being deferred.
    window->paint = r->paint;
    if (!force) r->needs_redraw = 0;
    GUI_WidgetRedraw(window);
    window->paint = MarkForRedraw;
}

// ---- frame push: in the engine's task, at most once per driver period.
void PushFrame(void* /*payload*/) {
    // The panel driver hands the pushed frame to its frame observer, which
    // takes the frame buffer's next step.
    HAL_PushFrame(0);
    HAL_StartDisplayTimer();
}

void PostFramePush(uint32_t /*arg*/) {
    void* p = OS_AllocCallMsg(OS_TASK_UIMMI_ENGINE, PushFrame, 4);
    // The payload is unused by PushFrame but is still cleared, so the message carries no leftover
    // bytes.
    std::memset(p, 0, 4);
    OS_SendCallMsg(OS_TASK_UIMMI_ENGINE);
}

void QueueFramePush() { OS_RunOrDefer(PostFramePush, 0); }

void RefreshHeaders() {
    GUI_RefreshStatusBar();
    GUI_RefreshStatusLine();
    GUI_RefreshNotificationWindow();
}

// ---- keys
bool KeyForScreens(uint32_t key) {
    // Normally every key goes to the screens. When UIMMI_IsCurC70Two holds, just keys 1 to 12
    // pass, and those only with extension byte 4 set: key 12 may pass, key 13 may not.
    if (UIMMI_IsCurC70Two() == 0) return true;
    return UIMMI_OvrGetExtByte4() != 0 && key >= 1 && key <= 12;
}

// Tells whether the focused widget wants a key as a short or long action instead of a plain press.
// Press then sends nothing for the key, and GUI_HandleKeyEvent sends action 2 or 3 when it
// arrives. A class 6 widget does this for any key at nodes 132 and 136, a class 4 widget for key
// 13 alone.
bool TakesTimedActions(uint32_t key) {
    Pw_Window* f = g.shown != nullptr ? g.shown->focus : nullptr;
    if (f == nullptr || f->user_data == nullptr) return false;
    if (g.focus_class == 6) {
        const auto* r = static_cast<const GUI_Class6Record*>(f->user_data);
        return r->timed_keys == 1 && (r->base.node_id == 132 || r->base.node_id == 136);
    }
    if (g.focus_class == 4 && key == 13) {
        return static_cast<const GUI_Class4Record*>(f->user_data)->timed_key13 != 0;
    }
    return false;
}

void SendKey(uint32_t key, uint32_t action, uint32_t aux, bool repeat) {
    if (g.shown == nullptr) return;
    Pw_DisplaySendKey(g.shown, GUI_PackKeyValue(key, action, aux));
    if (repeat) GUI_StartKeyRepeat(0, key);
}

void SendKeyRelease(uint32_t key) {
    if (g.shown == nullptr) return;
    Pw_DisplaySendKeyRelease(g.shown, GUI_PackKeyValue(key, 1, kAuxOrdinary));
}

uint8_t ShownNodeForActivity() {
    // Node 0 stands for no node to report: during a dual swap, or when no shown node can be read.
    if (UIMMI_GetDualSwapShown() != 0) return 0;
    uint8_t node = 0;
    if (!UIMMI_GetShownNode(&node)) return 0;
    return node;
}

void Press(const UIMMI_InputSignal& a, uint32_t node, uint32_t widget_class) {
    // A new press ends the repeat of the key before it, so two keys do not repeat at the same
    // time.
    GUI_StopKeyRepeat(nullptr);
    const uint32_t key = a.key;
    if (key == kKey23) {
        if (UISCR_IsScreen243Enabled() != 0) return;
        if (g.shown != nullptr) Pw_DisplaySendKey(g.shown, GUI_PackKeyValue(kKey23, 0, a.trailing));
        // At node 250 the key goes to the screen alone and no press request is sent. Elsewhere
        // both happen, the screen event first.
        if (node != kNodeKeysToScreen) UIMMI_SendRequest1C71(0, a.trailing, 1, ShownNodeForActivity());
        return;
    }
    // These keys are sent without asking KeyForScreens or TakesTimedActions. The branches below
    // only settle two things: whether the key repeats, and whether g.hold is set for a later long
    // action.
    if (key >= 13 && key <= 16) {
        bool repeat = true;
        if (widget_class != kClassMain) {
            g.hold = 0;
        } else if (UIMMI_IsNotConventional()) {
            const uint32_t layout = UISCR_GetMainDisplayLayout();
            // Each bit stands for one layout, and the test for 15 keeps the shift inside the 16
            // bits used. For layout 3, 0xB6BA >> 3 is 0x16D7, which is odd, so key 13 repeats; for
            // layout 2 the result is 0x2DAE, which is even, so the next branch decides.
            if (layout <= 15 && ((kRepeatingLayouts >> layout) & 1u) != 0 && key == 13) {
                g.hold = 0;
            } else if (UIMMI_IsViewIdle() != 0 || UIMMI_IsViewState4() != 0) {
                g.hold = 1;
                // With the option enabled, a long press has a meaning of its own in
                // GUI_HandleKeyEvent, so the key must not repeat while it is held.
                repeat = UIMMI_IsDbOptionEnabled(key) == 0;
            } else {
                g.hold = 0;
            }
        } else {
            g.hold = UISCR_MainDisplayKeyHold(key);
            // The same rule as above for conventional operation: repeat is off only if the main
            // display holds the key and its option is enabled. A key that is not held repeats
            // whatever the option says.
            repeat = g.hold == 0 || UIMMI_IsDbOptionEnabled(key) == 0;
        }
        SendKey(key, 0, kAuxOrdinary, repeat);
        return;
    }
    if (key == 28 || key == 29) {
        if (node == kNodeKeysToScreen) {
            SendKey(key, 0, kAuxOrdinary, false);
            return;
        }
        // Key 28 passes 1 as the step direction and key 29 passes 0. Pop-up 81 is opened after the
        // step, and the key then repeats at the fast rate.
        UIMMI_StepControlHeadLevel(key == 28 ? 1 : 0);
        GUI_ShowPopupWithData(kPopupLevelBar, 0, 0, nullptr, nullptr, nullptr);
        GUI_StartKeyRepeat(0, key);
        GUI_SetRepeatFast();
        return;
    }
    if (!KeyForScreens(key) || TakesTimedActions(key)) return;
    SendKey(key, 0, kAuxOrdinary, true);
}

void Release(const UIMMI_InputSignal& a) {
    if (a.key == kKey23) {
        // Key 23 has its own release path that returns early, so g.last_key stays 23 and the key
        // repeat is not stopped here.
        UIMMI_SendRequest1C71(0, a.trailing, 0, 0);
        if (g.shown != nullptr) Pw_DisplaySendKeyRelease(g.shown, GUI_PackKeyValue(kKey23, 1, kAuxOrdinary));
        if (UIMMI_IsDbOption26405Two() != 0 && UIMMI_IsInactivityWanted() != 0) UISCR_StartInactivityTimer();
        return;
    }
    if (KeyForScreens(a.key)) SendKeyRelease(a.key);
    g.last_key = GUI_KEY_NONE;
    GUI_StopKeyRepeat(nullptr);
}

}  // namespace

extern "C" {

// ---- start-up and shutdown

uint8_t GUI_Init(uint32_t screen_type) {
    GUI_StatusBarForget();
    g.device.ops = &g.display.ops;
    g.device.update = GUI_RequestDisplayUpdate;
    g.device.reserved = ReservedOperation;

    // When the panel start is suppressed, g.output is not set here. The windows are still built,
    // but nothing is painted until GUI_EnableDisplayOutput is called.
    const bool suppressed = (UIMMI_IsPhaseValue013() != 0 && UIMMI_GetDisplayVariant() == 1) ||
                            UIMMI_IsStandbyDisplay();
    if (!suppressed) {
        HAL_InitDisplay();
        GUI_EnableDisplayOutput();
    }

    uint32_t menu_variant = 0;
    switch (screen_type) {
        case 7:
            g.device.build_content = BuildTest;
            menu_variant = 5;
            break;
        case 8:
            g.device.build_content = BuildNoDatabase;
            menu_variant = 3;
            break;
        case 9:
            g.device.build_content = BuildService;
            menu_variant = 4;
            break;
        case 11:
            g.device.build_content = BuildRootOnly;
            menu_variant = 0;
            break;
        case 13:
            g.device.build_content = BuildRootOnly;
            // Screen type 13 ends here with success although no window exists: g.up stays as it
            // was, and the menu tree, theme and display are not set up.
            return 1;
        default:
            g.device.build_content = BuildIdle;
            menu_variant = UIMMI_IsNotConventional() ? 2 : 1;
            break;
    }
    UIMMI_FillMenuTree(menu_variant);
    GUI_InstallPopupNodes();
    GUI_InstallStatusMenuOpeners();
    UIMMI_InstallMessageOpeners();

    UISCR_FillNamedEntries();
    const uint16_t width = UIMMI_GetDisplayWidth();
    const uint16_t height = UIMMI_GetDisplayHeight();
    if (width == 0 || height == 0) SYSERR_Report(kErrZeroDisplaySize, SYSERR_HERE(), width, height);

    GUI_InitKeyRepeat();
    GUI_InitScreenTimer();
    UISCR_LoadScreenOption();
    HAL_LoadDisplaySettings();
    Pw_Init();
    g.display.theme = UIMMI_BuildTheme(width, height, UIMMI_GetDisplayScale());
    // The drawing table has to be filled before Pw_DisplayInit, which receives the device whose
    // ops pointer was set to this table at the top.
    GUI_FillDrawOps(&g.display.ops);
    Pw_DisplayInit(static_cast<int16_t>(width), static_cast<int16_t>(height), &g.device, &g.display);

    // Runs the build_content function chosen above. On failure the windows opened so far are
    // destroyed before the display that contains their root.
    if (Pw_DisplayCreateContent(&g.display) == 0) {
        DestroyAll();
        Pw_DisplayDestroy(&g.display);
        SYSERR_Report(kErrContentFailed, SYSERR_HERE(), screen_type, 0);
        return 0;
    }
    Pw_DisplayRepaint(&g.display);
    g.up = 1;
    return 1;
}

void GUI_Shutdown(uint32_t /*argument*/) {
    if (g.up != 0) {
        GUI_StopStatusBarTimer();
        DestroyAll();
        Pw_DisplayDestroy(&g.display);
        GUI_DeleteKeyRepeat();
        GUI_DeleteScreenTimer();
        GUI_PopupShutdown();
        if (g.start_timer != nullptr) OS_TimerDelete(&g.start_timer);
    }
    // This and the panel switch-off run even if the GUI was not up, so a shutdown after a failed
    // start still turns the panel off.
    g.up = 0;
    UIMMI_DisplayPanelOff();
}

uint8_t GUI_IsUp(void) { return g.up; }

void GUI_OpenRestartScreen(uint32_t argument) {
    // Type 11 builds a bare root without header windows. If the GUI was already up, its header
    // windows stay and only the top screen is replaced.
    if (g.up == 0) GUI_Init(11);
    if (g.up == 0) return;
    DestroyTop();
    g.top = GUI_OpenNode(g.root, kNodeRestart, argument, OS_GetLocalNodeId(), 0);
}

void GUI_PrepareRootScreen(Pw_Display* display) {
    g.shown = display;
    g.root = display != nullptr ? &display->root : nullptr;
    // The old top screen is destroyed even when the display is null, and callers can then set
    // g.top without leaking a window.
    DestroyTop();
}

int GUI_OpenStartScreens(Pw_Display* display, uint32_t node_id) {
    GUI_PrepareRootScreen(display);
    GUI_OpenScreenDefault(g.root, kNodeHeader, 0);
    GUI_OpenScreenDefault(g.root, kNodeStatusBar, 0);
    GUI_OpenScreenDefault(g.root, kNodeStatusLine, 0);
    // The header windows are opened before the top screen. Only the top screen is remembered in
    // g.top; the others are reached through the root's child list.
    g.top = GUI_OpenNode(g.root, node_id, 0, OS_GetLocalNodeId(), 0);
    return g.top != nullptr ? 1 : 0;
}

// ---- display update

void GUI_RequestDisplayUpdate(Pw_Display* /*display*/, const Pw_Rect* /*rect*/) {
    // Three requests in a row post one event and leave the count at 3.
    if (g.update_posted == 0) {
        g.update_posted = 1;
        OS_PostEvent(OS_TASK_UIMMI_ENGINE, kEvDisplayUpdate, 0);
    }
    ++g.pending_updates;
}

// Value 1 paints only the active widget by force, with its text captured, and posts the outcome.
// Other values run the normal pass over the marked windows. The posted outcome is 1 for output
// off, 4 for no top screen, 5 for an active window without a record and 0 after painting.
void GUI_ServiceDisplayUpdate(uint32_t full) {
    if (g.output == 0) {
        if (full == 1) OS_PostEvent(OS_TASK_UIMMI_ENGINE, kEvNothingDrawn, 1);
        return;
    }
    if (full == 1) {
        UIMMI_BeginScreenTextCapture();
        if (g.top == nullptr) {
            OS_PostEvent(OS_TASK_UIMMI_ENGINE, kEvNothingDrawn, 4);
            return;
        }
        Pw_Window* active = GUI_GetActiveWidget();
        GUI_WidgetBase* r = RecordOf(active);
        if (r == nullptr) {
            OS_PostEvent(OS_TASK_UIMMI_ENGINE, kEvNothingDrawn, 5);
            return;
        }
        if (r->paint == nullptr) SYSERR_Report(kErrActiveNoPaint, SYSERR_HERE(), r->node_id, 0);
        GUI_RedrawWindowTree(active, 1);
        RefreshHeaders();
        QueueFramePush();
        OS_PostEvent(OS_TASK_UIMMI_ENGINE, kEvNothingDrawn, 0);
        return;
    }
    UIMMI_EndScreenTextCapture();
    if (g.pending_updates == 0) {
        // A normal pass that finds no requests is what allows the next request to post an event
        // again. A pass that painted leaves the flag set.
        g.update_posted = 0;
        return;
    }
    if (g.root != nullptr) GUI_RedrawWindowTree(g.root, 0);
    Pw_Window* focus = g.shown != nullptr ? g.shown->focus : nullptr;
    uint8_t reporting = 0;
    if (g.top != nullptr && focus != nullptr) reporting = UIMMI_BeginScreenReport(focus);
    RefreshHeaders();
    QueueFramePush();
    // Cleared after the painting, so requests counted while this pass was drawing are dropped
    // together with those it served.
    g.pending_updates = 0;
    if (reporting != 0) UIMMI_ReportScreen(focus);
}

void GUI_EnableDisplayOutput(void) {
    // The flag is set first, so that the pass below can paint what was requested while the output
    // was off.
    g.output = 1;
    GUI_ServiceDisplayUpdate(0);
}

void GUI_DisableDisplayOutput(void) {
    // Paints the outstanding requests while the output still counts as on; after the next line
    // this call would return at once.
    GUI_ServiceDisplayUpdate(0);
    g.output = 0;
}

void GUI_ScheduleRedraw(uint32_t /*argument*/) {
    if (g.redraw_pending != 0) return;
    g.redraw_pending = 1;
    OS_PostCall(OS_TASK_UIMMI_ENGINE, reinterpret_cast<OS_CallFunction*>(+[](void*) { GUI_RunScheduledRedraw(); }));
}

void GUI_RunScheduledRedraw(void) {
    // Cleared first, so a redraw scheduled by the event below is posted anew. The call already
    // posted is not withdrawn: if a key or signal ran the redraw early, it runs once more when
    // that call arrives.
    g.redraw_pending = 0;
    if (g.top != nullptr) Pw_WindowSendEvent(g.top, 1, 1);
    g.focus_class = 1;
}

void GUI_RefreshTopScreen(uint32_t argument) {
    if (g.up == 0) return;
    if (argument == 0) HAL_SetPanelFlag();
    const GUI_WidgetBase* r = RecordOf(g.top);
    // Only a top screen of the main class is refreshed and told to redraw. For other screens this
    // comes down to one normal update pass.
    if (r != nullptr && r->widget_class == kClassMain) {
        UISCR_RefreshMainDisplay(g.top, argument);
        Pw_WindowSendEvent(g.top, 1, 1);
        g.focus_class = 1;
    }
    GUI_ServiceDisplayUpdate(0);
}

void GUI_InstallWidgetPaint(Pw_Window* window, Pw_PaintFn* paint) {
    if (window == nullptr) return;
    if (paint == nullptr) SYSERR_Report(kErrNullPaint, SYSERR_HERE(), 0, 0);
    GUI_WidgetBase* r = RecordOf(window);
    if (r == nullptr) {
        SYSERR_Report(kErrPaintWithoutRecord, SYSERR_HERE(), 0, 0);
        // Without a record there is nowhere to keep the painter or a mark, so the window paints
        // directly whenever the library asks.
        window->paint = paint;
        return;
    }
    r->paint = paint;
    window->paint = MarkForRedraw;
}

void GUI_SetWidgetPaint(Pw_Window* window, Pw_PaintFn* paint, Pw_EventFn* event) {
    if (window == nullptr) return;
    const GUI_WidgetBase* r = RecordOf(window);
    // A painter already in the record wins over the argument, so a screen that installed its own
    // painter keeps it when the event function is set.
    GUI_InstallWidgetPaint(window, r != nullptr && r->paint != nullptr ? r->paint : paint);
    window->event = event;
}

void GUI_WidgetRedraw(Pw_Window* window) {
    if (window != nullptr) Pw_WindowRepaint(window);
}

void GUI_RedrawWindowTree(Pw_Window* window, uint32_t force) {
    if (window == nullptr) return;
    // The parent is painted before its children, so that the children's drawing ends up on top.
    RedrawOne(window, force != 0);
    for (Pw_Window* child = window->first_child; child != nullptr; child = child->next) {
        GUI_RedrawWindowTree(child, force);
    }
}

// ---- keys and signals

void GUI_HandleKeyEvent(const UIMMI_InputSignal* action) {
    if (action == nullptr) return;
    // A waiting redraw is run before the key is looked at, so the focus, node and class read below
    // belong to the refreshed screen. GUI_DeliverSignal does the same for signals.
    if (g.redraw_pending != 0) GUI_RunScheduledRedraw();
    g.last_key = action->key;
    g.last_source = action->source;
    // Without a focus window the key is taken as for class 0 and node 0.
    Pw_Window* focus = g.shown != nullptr ? g.shown->focus : nullptr;
    const GUI_WidgetBase* r = RecordOf(focus);
    const uint32_t node = r != nullptr ? r->node_id : 0;
    const uint32_t widget_class = r != nullptr ? r->widget_class : 0;
    switch (action->action) {
        case 0:
            Press(*action, node, widget_class);
            break;
        case 1:
            Release(*action);
            break;
        case 2:
            if (UIMMI_IsCurC70Two() != 0) break;
            if (TakesTimedActions(action->key)) SendKey(action->key, 2, kAuxOrdinary, true);
            break;
        case 3:
            if (UIMMI_IsCurC70Two() != 0) break;
            // A long action toggles the user option only if the key's option is enabled, the
            // engine is not in state 5, and either the feature is offered or the press left g.hold
            // set.
            if (UIMMI_IsDbOptionEnabled(action->key) != 0 && UIMMI_GetEngineState() != 5 &&
                (UIMMI_IsFeatureOffered(action->key, 0) != 0 || g.hold != 0)) {
                UIMMI_ToggleUserOption();
            }
            if (TakesTimedActions(action->key)) SendKey(action->key, 3, kAuxOrdinary, true);
            break;
        default:
            break;
    }
}

uint32_t GUI_GetLastKeyCode(void) { return g.last_key; }
uint32_t GUI_GetLastKeySource(void) { return g.last_source; }

void GUI_DeliverSignal(const void* message) {
    if (message == nullptr) return;
    const auto* m = static_cast<const OS_Message*>(message);
    if (g.up == 0) {
        const uint32_t state = UIMMI_GetEngineState();
        if (state != kStateWithoutReport && m->number != kSignalNoReport)
            SYSERR_Report(kErrSignalWhileDown, SYSERR_HERE(), state, m->number);
        return;
    }
    if (g.redraw_pending != 0) GUI_RunScheduledRedraw();
    // The message travels as a plain address, so it must stay valid until the windows have handled
    // the event.
    Pw_DisplaySendSignal(&g.display, reinterpret_cast<uintptr_t>(message));
}

void GUI_DeliverSignalNumber(uint16_t number) {
    // This message lives on the stack, so a window must not keep its address after handling the
    // signal.
    OS_Message m{};
    m.length = sizeof(OS_Message);
    m.number = number;
    m.kind = 0;
    GUI_DeliverSignal(&m);
}

void GUI_NotifyScreenChange(void) { OS_PostEvent(OS_TASK_UIMMI_ENGINE, kEvScreenChange, 0); }

// The lines are discarded; only their formats are kept, for tests.
void GUI_DebugPrint(const char* format, ...) {
    if (format == nullptr) return;
    // The 33rd format overwrites slot 0. The count itself goes on rising, so GUI_DebugPrintCount
    // gives all prints since the reset, not those kept.
    g_debug_formats[g_debug_count % kDebugKept] = format;
    ++g_debug_count;
}

void GUI_LogFailure(void) { SYSERR_Report(kErrWindowLibraryFailure, SYSERR_CALLER(), 0, 0); }

uint32_t GUI_DebugPrintCount(void) { return g_debug_count; }

int GUI_DebugPrinted(const char* text) {
    // After 5 prints 5 slots are compared; after 40 all 32 are, and the first 8 formats can no
    // longer be found.
    const uint32_t kept = g_debug_count < kDebugKept ? g_debug_count : kDebugKept;
    for (uint32_t i = 0; i < kept; ++i) {
        if (g_debug_formats[i] != nullptr && std::strcmp(g_debug_formats[i], text) == 0) return 1;
    }
    return 0;
}

void GUI_DebugPrintResetForTest(void) {
    for (auto& f : g_debug_formats) f = nullptr;
    g_debug_count = 0;
}

void GUI_NotifyAllWindows(void) {
    if (g.root == nullptr) {
        SYSERR_Report(kErrNoRootScreen, SYSERR_HERE(), 0, 0);
        return;
    }
    Pw_WindowNotifyTree(g.root);
}

// ---- focus

void GUI_MapFocusable(Pw_Window* window, Pw_Window* second) {
    if (window == nullptr) return;
    Pw_WindowMap(window);
    if (second != nullptr) Pw_WindowMap(second);
    // GUI_MapAndFocus gives the focus only to windows with this flag, so a widget must pass
    // through here, or have it set elsewhere, to be focused that way.
    window->focusable = 1;
}

void GUI_TakeFocus(Pw_Window* window) {
    if (window == nullptr || GUI_HasFocus(window) != 0) return;
    Pw_WindowSetFocus(window);
    const GUI_WidgetBase* r = RecordOf(window);
    // A focused window without a record leaves the class of the previous one in place.
    if (r != nullptr) g.focus_class = r->widget_class;
}

void GUI_MapAndFocus(Pw_Window* window) {
    if (window == nullptr) return;
    Pw_WindowMap(window);
    if (window->focusable != 0) GUI_TakeFocus(window);
}

uint32_t GUI_GetFocusWidgetClass(void) { return g.focus_class; }

Pw_Window* GUI_GetActiveWidget(void) {
    // The root serves as the fallback when nothing has the focus, so the result is null only
    // before a root exists.
    if (g.shown != nullptr && g.shown->focus != nullptr) return g.shown->focus;
    return g.root;
}

int GUI_HasFocus(Pw_Window* window) {
    return window != nullptr && g.shown != nullptr && g.shown->focus == window ? 1 : 0;
}

uint8_t GUI_IsInStartGrace(void) { return g.start_grace; }

void GUI_SetDisplayDescriptionHook(GUI_DisplayHook* hook) { g_display_hook = hook; }
GUI_DisplayHook* GUI_GetDisplayDescriptionHook(void) { return g_display_hook; }

Pw_Display* GUI_GetDisplay(void) { return g.shown; }
Pw_Window* GUI_GetRootScreen(void) { return g.root; }
Pw_Window* GUI_GetTopScreen(void) { return g.top; }
// The former top screen is not destroyed; whoever replaces it remains responsible for it.
void GUI_SetTopScreen(Pw_Window* window) { g.top = window; }
uint32_t GUI_PendingUpdateCountForTest(void) { return g.pending_updates; }

// Called at the start of a test's board: the timers and windows of an
// earlier board lived in that board's heap, so their handles are forgotten,
// never deleted (a stale handle may name a live timer of this board). The
// modules whose timers the GUI's start creates once for the GUI's life
// forget theirs too.
void GUI_ScreenManagerResetForTest(void) {
    ResetState();
    GUI_PopupResetForTest();
    GUI_OpenResetForTest();
    GUI_StatusLineResetForTest();
    UISCR_TextAreaResetForTest();
}

}  // extern "C"
