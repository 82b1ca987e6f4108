// Stand-in until the current channel's store and listener and the list
// change logic are built.
#include "callproc/context/standin_requests.h"

#include "callproc/context/cp_activity.h"

namespace {
CP_ReqStandInHook* g_hook = nullptr;
bool g_direct_accept = false;
uint16_t g_deferred = 0xFFFF;

void ListChangeRunning(uint32_t handle, uint32_t, uint32_t) { CP_ReqStandInNote("CP_ListChangeStarted", handle, 0); }
void ListChangeFailed(uint32_t handle, uint32_t code, uint32_t, uint32_t) {
    CP_ReqStandInNote("CP_ListChangeFailed", handle, code);
}
}  // namespace

extern "C" {
const CP_ActivityCallbacks CP_ListChangeCallbacks = {ListChangeRunning, ListChangeFailed, nullptr, nullptr, nullptr};

void CP_ReqStandInNote(const char* name, uint32_t a, uint32_t b) {
    if (g_hook != nullptr) g_hook(name, a, b);
}
void CP_ReqStandInSetHook(CP_ReqStandInHook* hook) { g_hook = hook; }
void CP_ReqStandInSetDirectSwitch(bool accept) { g_direct_accept = accept; }
void CP_ReqStandInSetDeferredChannel(uint16_t channel) { g_deferred = channel; }

void CP_StoreSelectedChannel(uint16_t channel) { CP_ReqStandInNote("CP_StoreSelectedChannel", channel, 0); }
void CP_NotifyChannelListener(uint16_t entry) { CP_ReqStandInNote("CP_NotifyChannelListener", entry, 0); }

void CP_ChannelChangeDone(uint32_t, uint32_t, uint16_t channel, uint16_t last_channel, const CP_ActivityCallbacks*,
                          uint8_t) {
    CP_ReqStandInNote("CP_ChannelChangeDone", channel, last_channel);
}
void CP_ChannelChangeResult(uint32_t, uint32_t, uint16_t channel, uint16_t last_channel, const CP_ActivityCallbacks*,
                            uint8_t) {
    CP_ReqStandInNote("CP_ChannelChangeResult", channel, last_channel);
}
uint32_t CP_SwitchChannelDirect(uint32_t owner1, uint32_t, uint16_t channel) {
    CP_ReqStandInNote("CP_SwitchChannelDirect", owner1, channel);
    return g_direct_accept ? 0 : 3;
}
uint32_t CP_GetLoadedListMode(void) { return 0; }
uint32_t CP_GetLoadedListType(void) { return 0; }
uint16_t CP_GetDeferredChannel(void) { return g_deferred; }
void CP_SetChannelChangeLock(void) { CP_ReqStandInNote("CP_SetChannelChangeLock", 0, 0); }
}
