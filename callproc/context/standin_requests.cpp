// Stand-in until the channel operations are built.
#include "callproc/context/standin_requests.h"

namespace {
CP_ReqStandInHook* g_hook = nullptr;
uint16_t g_last_channel = 0xFFFF;
}  // namespace

extern "C" {
void CP_ReqStandInNote(const char* name, uint32_t a, uint32_t b) {
    if (g_hook != nullptr) g_hook(name, a, b);
}
void CP_ReqStandInSetHook(CP_ReqStandInHook* hook) { g_hook = hook; }
void CP_ReqStandInSetLastChannel(uint16_t channel) { g_last_channel = channel; }

uint16_t CP_GetLastOperationChannel(void) { return g_last_channel; }
}
