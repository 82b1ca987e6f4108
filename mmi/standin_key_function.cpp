// Stand-in until the MMI engine's key functions are built.
#include "mmi/standin_key_function.h"

#include "system/util_standin_log.h"

namespace {
// Keeps the callback and user value of the latest key function request until a test completes it;
// a newer request replaces them.
UIMMI_KeyFunctionDone* g_done = nullptr;
uint32_t g_user = 0;
}  // namespace

extern "C" {
void UIMMI_RequestKeyFunction(uint32_t code, UIMMI_KeyFunctionDone* done, uint32_t user) {
    STANDIN_Call("UIMMI_RequestKeyFunction", nullptr, code, user);
    g_done = done;
    g_user = user;
}

bool UIMMI_CompleteKeyFunctionForTest(void) {
    UIMMI_KeyFunctionDone* done = g_done;
    if (done == nullptr) return false;
    // Cleared before the call, so a request made inside the callback is kept.
    g_done = nullptr;
    done(g_user);
    return true;
}
}
