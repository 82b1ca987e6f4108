// Stand-in until the test console's reply rendering exists (least form of
// its reply output).
#include "maintenance/standin_console_reply.h"

#include "system/util_standin_log.h"

namespace {
CONSOLE_ReplyHook* g_hook = nullptr;
}  // namespace

extern "C" {
void CONSOLE_HandleReplyMessage(const OS_Message* reply) {
    if (g_hook != nullptr) {
        g_hook(reply);
        return;
    }
    STANDIN_Call("CONSOLE_HandleReplyMessage", reply);
}

void CONSOLE_SetReplyHook(CONSOLE_ReplyHook* hook) { g_hook = hook; }
}
