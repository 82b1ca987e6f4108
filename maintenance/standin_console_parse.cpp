// Stand-in until the test console's command-line parser exists.
#include "maintenance/standin_console_parse.h"

#include "maintenance/sicctm_reply.h"
#include "maintenance/standin_console_reply.h"
#include "system/sidata.h"
#include "system/util_standin_log.h"

namespace {

CONSOLE_ReplyStatusObserver* g_observer = nullptr;
uint32_t g_command = 0;

void Hook(const OS_Message* msg) {
    const auto* reply = reinterpret_cast<const SICCTM_Reply*>(msg);
    CONSOLE_ReplyStatusObserver* observer = g_observer;
    if (observer == nullptr || reply->body.command != g_command) return;
    g_observer = nullptr;
    CONSOLE_SetReplyHook(nullptr);
    observer(reply->body.status);
}

}  // namespace

extern "C" {

bool CONSOLE_ParseCommandLine(const char* line, SICCTM_Request* out) {
    uint32_t command = 0;
    uint32_t digits = 0;
    for (; line[digits] >= '0' && line[digits] <= '9' && digits < 9; ++digits) {
        command = command * 10 + static_cast<uint32_t>(line[digits] - '0');
    }
    STANDIN_Call("CONSOLE_ParseCommandLine", nullptr, command, digits);
    if (digits == 0 || line[digits] != 0) return false;
    *out = SICCTM_Request{};
    out->command = command;
    g_command = command;
    return true;
}

void CONSOLE_SetReplyObserver(CONSOLE_ReplyStatusObserver* observer) {
    g_observer = observer;
    CONSOLE_SetReplyHook(observer != nullptr ? &Hook : nullptr);
}

}  // extern "C"
