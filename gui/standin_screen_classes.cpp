// Stand-in until the notification text screen (kind 8) is built.
#include "gui/standin_screen_classes.h"

namespace {
// Keeps only the latest constructor request for tests to read; reading does not clear it.
uint32_t g_last_class = 0;
uint32_t g_last_node = 0;

Pw_Window* Record(uint32_t screen_class, uint32_t node) {
    g_last_class = screen_class;
    g_last_node = node;
    return nullptr;
}
}  // namespace

extern "C" {
// Parent, value and kind are dropped; the caller gets null.
Pw_Window* UIMMI_CreateNotificationScreen(Pw_Window*, uint32_t node, uint32_t, uint32_t) { return Record(8, node); }

uint32_t GUI_ScreenClassStandinLast(uint32_t* node) {
    // Pass null when only the class is wanted.
    if (node != nullptr) *node = g_last_node;
    return g_last_class;
}
void GUI_ScreenClassStandinReset(void) { g_last_class = g_last_node = 0; }
}
