// Received-status actions handed to call processing.
#include "callproc/cp_status_action.h"

namespace {
CP_StatusAction g_last{};
uint32_t g_count = 0;
uint32_t g_mark = 0;
}  // namespace

extern "C" {

void CP_OnStatusAction(uint16_t channel, uint32_t value, uint32_t action, uint32_t status, uint32_t source,
                       uint32_t word) {
    // Replaces the previous hand-over, so only the latest can be fetched; the count still tells
    // how many came.
    g_last = CP_StatusAction{channel, value, action, status, source, word};
    ++g_count;
}

bool CP_GetLastStatusAction(CP_StatusAction* out) {
    // The count doubles as the test for a stored hand-over; on false `*out` is left untouched.
    if (g_count == 0) return false;
    *out = g_last;
    return true;
}

uint32_t CP_StatusActionCount(void) { return g_count; }

void CP_SetChannelMark(uint32_t value) { g_mark = value; }
uint32_t CP_GetChannelMark(void) { return g_mark; }

void CP_StatusActionResetForTest(void) {
    g_last = CP_StatusAction{};
    g_count = 0;
    g_mark = 0;
}
}
