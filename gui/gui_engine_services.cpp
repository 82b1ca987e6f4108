// The GUI toolkit's small services to the MMI engine and the screens (see the
// header). "UIMMI_ENGINE task".
#include "gui/gui_engine_services.h"

#include "PicoWindows-1.3/src/pw_window.h"
#include "gui/gui_open.h"
#include "gui/gui_popup.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_statusbar.h"
#include "gui/gui_widgets.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_override.h"
#include "mmi_screens/screens/uiscr_list_screen.h"
#include "mmi_screens/screens/uiscr_main_display.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/util_text.h"

namespace {

// Holds the small pieces of state that the engine and the screens exchange, all in the one object
// g, and passes some requests on to other modules. Many calls just store or read a field. Others
// go further: a refresh round empties the list of asking windows and sends each an event, a list
// step asks for a status bar refresh, and a view request is completed later in OnListViewMode.
// Nothing here locks g, so the calls must not overlap between tasks.
constexpr uint32_t kMaxRefreshAsks = 8;
constexpr uint32_t kListScreenClass = 4;
constexpr uint32_t kModeListView = 3;
constexpr uint32_t kListViewNode = 212;
constexpr uint32_t kNoticeRefused = 946;
constexpr uint32_t kNoticeViewBusy = 383;

struct State {
    uint8_t flags[GUI_SCREEN_FLAG_COUNT];
    bool line_shown;
    GUI_InfoLineRecord line;
    Pw_Window* asks[kMaxRefreshAsks];
    uint32_t ask_count;
    uint32_t active_list;
    int32_t list_position;
    uint8_t setup_options[2];
    bool list_value_set;
    uint16_t list_value;
    uint32_t list_word;
};

// The values follow the order of State's fields, and GUI_EngineServicesReset repeats them; a new
// or moved field must be changed in both places.
State g{{}, false, {}, {}, 0, GUI_INFO_LIST_NONE, 0, {}, false, 0, 0};

// The index is not checked here: the getters pass 0 to 5, so GUI_SCREEN_FLAG_COUNT must be at
// least 6.
uint8_t Flag(uint32_t index) { return g.flags[index]; }

// The mode-change answer: a granted change (non-zero word at byte 12)
// opens the list view over the active screen; a refusal is told.
void OnListViewMode(const OS_Message* answer, uint32_t argument) {
    const auto* b = reinterpret_cast<const uint8_t*>(answer);
    // The length must reach 16 because the word takes up bytes 12 to 15. A null or shorter answer
    // counts as a refusal.
    const bool granted = answer != nullptr && answer->length >= 16 && be::Get32(b + 12) != 0;
    if (!granted) {
        GUI_PopupText(kNoticeRefused);
        return;
    }
    // The active widget is looked up when the answer arrives, so it may differ from the one that
    // was active at the request.
    GUI_OpenScreenWithArg(GUI_GetActiveWidget(), kListViewNode, argument, 0);
}

}  // namespace

extern "C" {

uint8_t GUI_ScreenFlagA(void) { return Flag(0); }
uint8_t GUI_ScreenFlagB(void) { return Flag(1); }
uint8_t GUI_ScreenFlagC(void) { return Flag(2); }
uint8_t GUI_ScreenFlagD(void) { return Flag(3); }
uint8_t GUI_ScreenFlagE(void) { return Flag(4); }
uint8_t GUI_ScreenFlagF(void) { return Flag(5); }

void GUI_SetScreenFlag(uint32_t index, uint8_t value) {
    if (index < GUI_SCREEN_FLAG_COUNT) g.flags[index] = value;
}

// The pointer leads to the stored record itself, so its contents change with the next
// GUI_SetInfoLineRecord.
const GUI_InfoLineRecord* GUI_GetInfoLineRecord(void) { return g.line_shown ? &g.line : nullptr; }

void GUI_SetInfoLineRecord(const GUI_InfoLineRecord* record) {
    g.line_shown = record != nullptr;
    g.line = record != nullptr ? *record : GUI_InfoLineRecord{};
    // The terminators are set after the copy, so a record whose texts fill their arrays still ends
    // within them when GUI_GetInfoText reads it.
    g.line.text1[GUI_INFO_LINE_TEXT_CHARS] = '\0';
    g.line.text2[GUI_INFO_LINE_TEXT_CHARS] = '\0';
}

void GUI_GetInfoText(char* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) return;
    buffer[0] = '\0';
    if (!g.line_shown) return;
    UTIL_StrCopyBounded(buffer, g.line.text1, size);
    // Stopping here avoids a trailing space: "A" and "B" give "A B", while "A" alone stays "A".
    if (g.line.text2[0] == '\0') return;
    UTIL_StrCatBounded(buffer, " ", size);
    UTIL_StrCatBounded(buffer, g.line.text2, size);
}

void GUI_AskForRefreshMark(Pw_Window* window) {
    if (window == nullptr) return;
    for (uint32_t i = 0; i < g.ask_count; ++i) {
        if (g.asks[i] == window) return;
    }
    // A window is listed once, and a request beyond eight waiting windows is not recorded.
    if (g.ask_count < kMaxRefreshAsks) g.asks[g.ask_count++] = window;
}

void GUI_ForgetRefreshRequest(Pw_Window* window) {
    for (uint32_t i = 0; i < g.ask_count; ++i) {
        if (g.asks[i] != window) continue;
        // The last entry fills the gap, so the order is not kept: forgetting A in A, B, C leaves
        // C, B. The list holds bare pointers, so a window must be forgotten before it is freed.
        g.asks[i] = g.asks[--g.ask_count];
        g.asks[g.ask_count] = nullptr;
        return;
    }
}

void GUI_MarkScreensForRefresh(uint32_t value) {
    // The list is copied and emptied before any event goes out, so a window that asks again while
    // handling its event is kept for the next round instead of disturbing this one.
    const uint32_t count = g.ask_count;
    Pw_Window* asks[kMaxRefreshAsks];
    for (uint32_t i = 0; i < count; ++i) asks[i] = g.asks[i];
    g.ask_count = 0;
    for (uint32_t i = 0; i < count; ++i) {
        GUI_WidgetBase* r = GUI_GetWindowRecord(asks[i]);
        if (r == nullptr) continue;
        r->needs_redraw = 1;
        Pw_WindowSendEvent(asks[i], 1, value);
    }
}

void GUI_StepInfoList(UISCR_MainRecord*, uint32_t list, int32_t delta, uint32_t) {
    // While one list is active, steps for another are refused until GUI_EndInfoList. The first
    // step starts from 0, so a delta of 1 gives position 1. The position is not limited here and
    // may become negative.
    if (g.active_list != GUI_INFO_LIST_NONE && g.active_list != list) {
        UIMMI_IndicationOn6();
        return;
    }
    if (g.active_list == GUI_INFO_LIST_NONE) {
        g.active_list = list;
        g.list_position = 0;
    }
    g.list_position += delta;
    GUI_RequestStatusBarRefresh(list);
}

uint32_t GUI_GetActiveInfoList(int32_t* position) {
    if (position != nullptr) *position = g.list_position;
    return g.active_list;
}

void GUI_EndInfoList(void) {
    g.active_list = GUI_INFO_LIST_NONE;
    g.list_position = 0;
}

void GUI_RequestEntryAction(uint32_t value, uint32_t b, uint32_t type, uint32_t d) {
    GUI_PostEntryAction(static_cast<uint16_t>(value), "", b, type, d, 0, 0);
}

void GUI_SetWidgetListValue(uint16_t value, uint32_t word, uint32_t flag) {
    // The value is stored before the search, so GUI_GetWidgetListValue can return it even when no
    // list screen is open.
    g.list_value_set = true;
    g.list_value = value;
    g.list_word = word;
    // The search climbs from the active widget through its parents and updates the nearest list
    // screen; windows without a record are passed over.
    for (Pw_Window* w = GUI_GetActiveWidget(); w != nullptr; w = w->parent) {
        GUI_WidgetBase* r = GUI_GetWindowRecord(w);
        if (r == nullptr || r->widget_class != kListScreenClass) continue;
        r->captured_value = value;
        r->value = word;
        if (flag != 0) GUI_WidgetRedraw(w);
        return;
    }
}

int GUI_GetWidgetListValue(uint16_t* value, uint32_t* word) {
    if (!g.list_value_set) return 0;
    if (value != nullptr) *value = g.list_value;
    if (word != nullptr) *word = g.list_word;
    return 1;
}

void GUI_SetWidgetValue16(Pw_Window* window, uint16_t value) { GUI_SetCapturedKey(window, value); }

void GUI_OpenViewOrNotice(uint32_t argument) {
    if (!UIMMI_IsViewIdle()) {
        GUI_PopupText(kNoticeViewBusy);
        UIMMI_IndicationOn6();
        return;
    }
    UIMMI_RequestModeChange(GUI_GetActiveWidget(), kModeListView, 0, 0, OnListViewMode, argument);
}

const char* GUI_GetMainDisplayText(Pw_Window*, uint32_t index) { return UISCR_MainDisplayLine(index); }

const char* GUI_GetListItemText(Pw_Window* window, uint32_t index, uint8_t* shown) {
    if (shown != nullptr) *shown = 0;
    if (UISCR_IsListScreen(window) == 0) return nullptr;
    const auto* s = static_cast<const UISCR_ListScreen*>(window->user_data);
    // With first_row 2 and last_row 5, index 1 gives its text with shown 0, index 3 gives its text
    // with shown 1, and index 6 gives null.
    if (s->has_items == 0 || index >= UISCR_LIST_ROWS || index > s->last_row) return nullptr;
    if (shown != nullptr) *shown = index >= s->first_row ? 1 : 0;
    return s->rows[index].text;
}

Pw_Window* GUI_GetReferredWindow(Pw_Window*) { return nullptr; }

// The main screens' entry handling: a chosen dial record (0x1C3F: the
// argument, the record's kind and its 84-byte record) becomes the current
// radio choice of the current record; the dial records a channel offers
// (0x1C40) become its choice table.
void GUI_EntrySignal(uint8_t argument, uint8_t index, const uint8_t* block) {
    GUI_SelectRadioChoice(argument, index, block);
}
int GUI_AcceptEntrySignal(const OS_Message* msg) {
    if (msg == nullptr || msg->number != 0x1C40) return 0;
    return GUI_LoadRadioChoiceTable(reinterpret_cast<const uint8_t*>(msg));
}

// The toolkit keeps no dialog, notice-step or single-instance state that
// these could act on.
void GUI_CloseDialog(void) {}
void GUI_ClearNoticeStep(Pw_Window*) {}
void GUI_RefreshSingleInstanceScreens(void) {}

void GUI_StoreSetupOptions(uint8_t first, uint8_t second) {
    g.setup_options[0] = first;
    g.setup_options[1] = second;
}

// The flag is the top bit of the second option: 0x80 gives 1, 0x7F gives 0.
int GUI_IsSetupFlagSet(void) { return (g.setup_options[1] & 0x80u) != 0 ? 1 : 0; }

void GUI_EngineServicesReset(void) { g = State{{}, false, {}, {}, 0, GUI_INFO_LIST_NONE, 0, {}, false, 0, 0}; }

}  // extern "C"
