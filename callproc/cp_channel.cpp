#include "callproc/cp_channel.h"

namespace {
CP_ChannelQuery* g_query = nullptr;
CP_ChannelGetter* g_getter = nullptr;
}  // namespace

extern "C" {

uint16_t CP_GetCurrentChannel(void) {
    uint16_t channel = CP_CHANNEL_NONE;
    if (g_query != nullptr && g_query(&channel)) return channel;
    if (g_getter != nullptr) return g_getter();
    return CP_CHANNEL_NONE;
}

void CP_SetChannelProviders(CP_ChannelQuery* query, CP_ChannelGetter* getter) {
    g_query = query;
    g_getter = getter;
}

}  // extern "C"
