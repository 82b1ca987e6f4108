// Stand-in until the channel selection's reply builders are built.
#include "callproc/context/standin_requests.h"

namespace {
CP_ReqStandInHook* g_hook = nullptr;
}  // namespace

extern "C" {
void CP_ReqStandInNote(const char* name, uint32_t a, uint32_t b) {
    if (g_hook != nullptr) g_hook(name, a, b);
}
void CP_ReqStandInSetHook(CP_ReqStandInHook* hook) { g_hook = hook; }

void CP_SendDisplayText(uint32_t, uint32_t, uint32_t code, uint32_t handle) {
    CP_ReqStandInNote("CP_SendDisplayText", code, handle);
}
void CP_SendReplyKind4Flag(uint32_t, uint32_t, uint32_t handle) { CP_ReqStandInNote("CP_SendReplyKind4Flag", handle, 0); }
void CP_SendDisplayText3(uint32_t, uint32_t, uint32_t handle) { CP_ReqStandInNote("CP_SendDisplayText3", handle, 0); }
void CP_SendChannelNotice(uint32_t handle, uint32_t, uint32_t, uint32_t channel) {
    CP_ReqStandInNote("CP_SendChannelNotice", handle, channel);
}
void CP_SendReplyKind2(uint32_t handle, uint32_t node, uint32_t) { CP_ReqStandInNote("CP_SendReplyKind2", handle, node); }
void CP_SendOperationResult(uint8_t, uint8_t, uint16_t channel, uint32_t, uint32_t status, uint32_t code, uint8_t) {
    CP_ReqStandInNote("CP_SendOperationResult", channel, status * 100 + code);
}

}
