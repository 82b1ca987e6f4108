// The recorder of calls into modules that are not built yet.
#include "callproc/transmit/tx_stub_log.h"

namespace {
CP_TxStubHook* g_hook = nullptr;
uint32_t g_count = 0;
}  // namespace

extern "C" {
void CP_TxStubCall(const char* name, uint32_t arg) {
    ++g_count;
    if (g_hook != nullptr) g_hook(name, arg);
}
void CP_TxSetStubHook(CP_TxStubHook* hook) { g_hook = hook; }
uint32_t CP_TxStubCount(void) { return g_count; }
}
