// Stand-in until the main display, list and display-mode screens keep their texts
// (see the header). The readers are weak so that the widgets' own
// definitions replace them as they are built.
#include "gui/standin_screen_texts.h"

#include "system/util_standin_log.h"

namespace {

// Answers the screen report's text reads from a small table that tests fill.
// GUI_StandinSetScreenText appends entries and the two text readers search them by window and
// index, while a single pair of windows serves GUI_GetReferredWindow. The readers are weak and log
// their calls; the setters do neither.
constexpr uint32_t kEntries = 24;

struct Entry {
    Pw_Window* window;
    uint32_t index;
    // The pointer is kept, not a copy, so the registered text has to outlive the entry.
    const char* text;
    uint8_t shown;
};

Entry g_entries[kEntries];
uint32_t g_count = 0;
Pw_Window* g_referrer = nullptr;
Pw_Window* g_referred = nullptr;

// The first match wins, so registering the same window and index again has no effect until the
// table is cleared.
const Entry* Find(Pw_Window* window, uint32_t index) {
    for (uint32_t i = 0; i < g_count; ++i) {
        if (g_entries[i].window == window && g_entries[i].index == index) return &g_entries[i];
    }
    return nullptr;
}

const char* TextOf(Pw_Window* window, uint32_t index) {
    const Entry* e = Find(window, index);
    return e != nullptr ? e->text : nullptr;
}

}  // namespace

extern "C" {

__attribute__((weak)) const char* GUI_GetMainDisplayText(Pw_Window* window, uint32_t index) {
    STANDIN_Call("GUI_GetMainDisplayText", nullptr, index);
    return TextOf(window, index);
}

__attribute__((weak)) const char* GUI_GetListItemText(Pw_Window* window, uint32_t index, uint8_t* shown) {
    STANDIN_Call("GUI_GetListItemText", nullptr, index);
    const Entry* e = Find(window, index);
    if (shown != nullptr) *shown = e != nullptr ? e->shown : 0;
    return e != nullptr ? e->text : nullptr;
}

__attribute__((weak)) Pw_Window* GUI_GetReferredWindow(Pw_Window* window) {
    STANDIN_Call("GUI_GetReferredWindow", nullptr);
    return window == g_referrer ? g_referred : nullptr;
}


void GUI_StandinSetScreenText(Pw_Window* window, uint32_t index, const char* text, uint8_t shown) {
    if (window == nullptr) {
        // Resetting the count is enough, as Find stops at g_count and no longer reaches the old
        // entries.
        g_count = 0;
        g_referrer = g_referred = nullptr;
        return;
    }
    // Registrations past the 24th are dropped silently.
    if (g_count < kEntries) g_entries[g_count++] = Entry{window, index, text, shown};
}

void GUI_StandinSetReferredWindow(Pw_Window* window, Pw_Window* referred) {
    g_referrer = window;
    g_referred = referred;
}

}  // extern "C"
