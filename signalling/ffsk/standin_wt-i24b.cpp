// Stand-in until the signalling switchboard is built: no current channel
// entry unless a test sets one.
#include "signalling/ffsk/standin_wt-i24b.h"

namespace {
bool g_present = false;
uint16_t g_entry = 0;
}  // namespace

extern "C" {
uint8_t SIG_GetCurrentEntry(uint16_t* entry) {
    if (g_present) *entry = g_entry;
    return g_present ? 1 : 0;
}
void SIG_SetCurrentEntryForTest(bool present, uint16_t entry) {
    g_present = present;
    g_entry = entry;
}
}
