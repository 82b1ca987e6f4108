// The stand-ins' shared recorder (see the header).
#include "callproc/context/standin_requests.h"

namespace {
CP_ReqStandInHook* g_hook = nullptr;
}  // namespace

extern "C" {
void CP_ReqStandInNote(const char* name, uint32_t a, uint32_t b) {
    if (g_hook != nullptr) g_hook(name, a, b);
}
void CP_ReqStandInSetHook(CP_ReqStandInHook* hook) { g_hook = hook; }
}
