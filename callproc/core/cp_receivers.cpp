// Stand-in receivers until the modules they belong to are built.
#include "callproc/core/cp_receivers.h"

namespace {
// Logs calls made to receivers: counts them, keeps the last call's two values and passes name and
// message to an optional hook.
CP_ReceiverHook* g_hook = nullptr;
uint32_t g_count = 0;
uint32_t g_values[2] = {};
}  // namespace

extern "C" {
void CP_SetReceiverHook(CP_ReceiverHook* hook) { g_hook = hook; }

void CP_Receive(const char* name, const OS_Message* msg) { CP_ReceiveValues(name, msg, 0, 0); }

void CP_ReceiveValues(const char* name, const OS_Message* msg, uint32_t a, uint32_t b) {
    ++g_count;
    g_values[0] = a;
    g_values[1] = b;
    // Called last, so the hook can already read this call's count and values.
    if (g_hook != nullptr) g_hook(name, msg);
}

uint32_t CP_ReceiverValue(uint32_t i) { return i < 2 ? g_values[i] : 0; }

uint32_t CP_ReceiverCount(void) { return g_count; }
}
