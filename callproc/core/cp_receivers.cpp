// Stand-in receivers until the modules they belong to are built.
#include "callproc/core/cp_receivers.h"

namespace {
CP_ReceiverHook* g_hook = nullptr;
uint32_t g_count = 0;
}  // namespace

extern "C" {
void CP_SetReceiverHook(CP_ReceiverHook* hook) { g_hook = hook; }

void CP_Receive(const char* name, const OS_Message* msg) {
    ++g_count;
    if (g_hook != nullptr) g_hook(name, msg);
}

uint32_t CP_ReceiverCount(void) { return g_count; }
}
