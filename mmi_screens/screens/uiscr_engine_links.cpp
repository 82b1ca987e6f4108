// What the screens keep for the MMI engine (see the header).
#include "mmi_screens/screens/uiscr_engine_links.h"

#include <cstring>

#include "gui/gui_open.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_statusbar.h"
#include "gui/gui_statusline.h"
#include "gui/gui_widgets.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "mmi/uimmi_display_service.h"
#include "mmi/uimmi_knobs.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/util_text.h"
#include "PicoWindows-1.3/src/pw_window.h"

namespace {

// Holds small values that the screens and the engine pass to each other, and wraps a few GUI calls
// that need a little logic around them. One side stores through a setter, the other reads later
// through the matching getter; the status-line getter also clears the dirty flag its setter
// raised. Deferred calls take a slot in a fixed table and travel to the engine task as a slot
// number, which RunDeferred turns back into the function. The state is plain statics without a
// lock, so the calls belong in one task.
constexpr uint32_t kNodeIdEntry = 316;
constexpr uint32_t kIdleNode = 1;
// Both ends belong to the range: IsScreensNode refuses 412 and 429 themselves, before it looks at
// the node's kind.
constexpr uint32_t kDataMenuFirst = 412;
constexpr uint32_t kDataMenuLast = 429;
// Menu-tree kinds built by the screens: menu, list and entry screens.
constexpr uint32_t kKindMenu = 3;
constexpr uint32_t kKindList = 4;
constexpr uint32_t kKindEntry = 6;
constexpr uint32_t kDeferSlots = 4;

struct State {
    uint32_t hold_word;
    uint8_t held;
    uint32_t status[UISCR_STATUS_LINE_VALUES];
    uint8_t status_dirty;
    UISCR_CallerLine caller;
    Pw_Window* knob_window;
    // Indexed by function class minus 2, so class 2 uses element 0 and class 3 element 1.
    uint32_t knob_display[2];  // classes 2 and 3
    uint8_t one_byte_setting;
};
State g{};

// Deferred calls waiting for their call-message; a slot is freed when it runs.
void (*g_deferred[kDeferSlots])(void) = {};

// Call-message handler for UISCR_DeferCall. The payload holds only the slot number, copied out
// bytewise so its alignment does not matter. The slot is emptied before the function runs, so a
// function that defers another call can get the same slot again. An emptied slot, as after the
// test reset, is passed over.
void RunDeferred(void* payload) {
    uint32_t slot = 0;
    std::memcpy(&slot, payload, sizeof slot);
    if (slot >= kDeferSlots) return;
    void (*fn)(void) = g_deferred[slot];
    g_deferred[slot] = nullptr;
    if (fn != nullptr) fn();
}

// Data-driven menus share their node ids (412 for every submenu) and are
// told apart by their database row, so a node id does not name one of them.
bool IsScreensNode(uint32_t node) {
    if (node >= kDataMenuFirst && node <= kDataMenuLast) return false;
    const uint32_t kind = UIMMI_GetNodeKind(node);
    return kind == kKindMenu || kind == kKindList || kind == kKindEntry;
}

}  // namespace

extern "C" {

// The hold is told by the separate flag, so a word of 0 still counts as held.
void UISCR_SetSoftKeyHold(uint32_t word) {
    g.hold_word = word;
    g.held = 1;
}

// The argument comes back untouched and has no part in the clearing.
uint32_t UISCR_ClearSoftKeyHold(uint32_t value) {
    g.hold_word = 0;
    g.held = 0;
    return value;
}

uint8_t UISCR_IsSoftKeyHeld(void) { return g.held; }
uint32_t UISCR_GetSoftKeyHoldWord(void) { return g.hold_word; }

// Stores a to h as elements 0 to 7. The values are not compared with the old ones, so each call
// marks the line dirty and asks for a refresh.
void UISCR_UpdateStatusLine(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f, uint32_t g_,
                            uint32_t h) {
    const uint32_t v[UISCR_STATUS_LINE_VALUES] = {a, b, c, d, e, f, g_, h};
    for (uint32_t i = 0; i < UISCR_STATUS_LINE_VALUES; ++i) g.status[i] = v[i];
    g.status_dirty = 1;
    GUI_RefreshStatusLine();
}

// Reading uses up the dirty flag: a second reader gets the same values but sees a clean line. The
// caller's array needs room for eight words.
void UISCR_GetStatusLineValues(uint32_t out[UISCR_STATUS_LINE_VALUES]) {
    for (uint32_t i = 0; i < UISCR_STATUS_LINE_VALUES; ++i) out[i] = g.status[i];
    g.status_dirty = 0;
}

uint8_t UISCR_IsStatusLineDirty(void) { return g.status_dirty; }

// A null text is stored as an empty one, and longer texts are cut to the fields. The texts are
// copied, so the caller may drop its buffers afterwards.
void UISCR_SetCallerLine(uint8_t valid, uint8_t tag, const char* text, const char* alt) {
    g.caller.valid = valid;
    g.caller.tag = tag;
    UTIL_StrCopyBounded(g.caller.text1, text != nullptr ? text : "", sizeof g.caller.text1);
    UTIL_StrCopyBounded(g.caller.text2, alt != nullptr ? alt : "", sizeof g.caller.text2);
}

void UISCR_GetCallerLine(UISCR_CallerLine* out) {
    if (out != nullptr) *out = g.caller;
}

// A new claim simply replaces the previous one. Claiming with null drops the claim and turns the
// redirect off.
void UISCR_ClaimKnobs(Pw_Window* window) {
    g.knob_window = window;
    UIMMI_SetKnobRedirect(window != nullptr ? 1 : 0);
}

void UISCR_ReleaseKnobs(Pw_Window* window) {
    // A window that lost its claim to another may still release late; without this test it would
    // take the knobs from the new owner.
    if (window == nullptr || window != g.knob_window) return;
    g.knob_window = nullptr;
    UIMMI_SetKnobRedirect(0);
}

void* UISCR_GetKnobScreen(void) { return g.knob_window; }

void UISCR_KnobInput(void* screen, uint32_t code, uint32_t position) {
    if (screen == nullptr) return;
    GUI_RestartScreenTimer(0);
    Pw_WindowSendEvent(static_cast<Pw_Window*>(screen), code, position);
}

void UISCR_KnobDisplayAction(uint32_t function_class, uint32_t value) {
    if (function_class != 2 && function_class != 3) return;
    g.knob_display[function_class - 2] = value;
    GUI_RequestStatusBarRefresh(7);
}

uint32_t UISCR_GetKnobDisplayValue(uint32_t function_class) {
    if (function_class != 2 && function_class != 3) return 0;
    return g.knob_display[function_class - 2];
}

void UISCR_OpenBtScreen316(void) { GUI_OpenScreenDefault(nullptr, kNodeIdEntry, OS_GetLocalNodeId()); }

void UISCR_RefreshAfterRecordChange(void) { GUI_RefreshTopScreen(1); }

uint32_t UISCR_GetFocusNode(void) { return GUI_MaskNodeId(GUI_GetActiveWidgetId()); }

// Searches from the focused widget up through its parents, so a node that is open outside that
// chain is left alone. Windows without a record are stepped over.
void UISCR_ReopenScreen(uint32_t node) {
    if (node == kIdleNode || !IsScreensNode(node)) return;
    Pw_Window* window = GUI_GetActiveWidget();
    while (window != nullptr) {
        const GUI_WidgetBase* r = GUI_GetWindowRecord(window);
        if (r != nullptr && GUI_MaskNodeId(r->node_id) == node) break;
        window = window->parent;
    }
    // A window without a parent is not reopened, as there would be nothing to open it under.
    if (window == nullptr || window->parent == nullptr) return;
    // Read before the close, because the window may not be touched after it.
    Pw_Window* parent = window->parent;
    GUI_CloseWindow(window);
    GUI_OpenScreenDefault(parent, node, 0);
}

uint32_t UISCR_CallDisplayStep(uint32_t value) { return UIMMI_CallViewScreenStep(value); }

void UISCR_SetOneByteSetting(uint8_t value) { g.one_byte_setting = value; }
uint8_t UISCR_GetOneByteSetting(void) { return g.one_byte_setting; }

void UISCR_DeferCall(void (*fn)(void)) {
    if (fn == nullptr) return;
    // Takes the first free slot: with 0 and 2 waiting, the call goes into 1. The slot is filled
    // before the message is sent, so RunDeferred finds the function there.
    for (uint32_t slot = 0; slot < kDeferSlots; ++slot) {
        if (g_deferred[slot] != nullptr) continue;
        g_deferred[slot] = fn;
        void* p = OS_AllocCallMsg(OS_TASK_UIMMI_ENGINE, RunDeferred, sizeof slot);
        std::memcpy(p, &slot, sizeof slot);
        OS_SendCallMsg(OS_TASK_UIMMI_ENGINE);
        return;
    }
    // Every slot waits already: run it now rather than lose it.
    fn();
}

void UISCR_EngineLinksResetForTest(void) {
    g = State{};
    for (auto& fn : g_deferred) fn = nullptr;
}

}  // extern "C"
