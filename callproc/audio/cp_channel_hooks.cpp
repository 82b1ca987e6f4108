/*
 * Answers the current channel from the first source that has one: the installed query if it
 * returns true, else the getter, else the default. Initialisation clears both hooks but keeps the
 * default, and a null query counts as not installed.
 */
#include "callproc/audio/cp_channel_hooks.h"

namespace {
uint16_t g_default = CP_CHANNEL_NONE;
CP_ChannelQuery* g_query = nullptr;
CP_ChannelGetter* g_getter = nullptr;
}  // namespace

extern "C" {

uint16_t CP_GetCurrentChannel(void) {
    uint16_t channel = CP_CHANNEL_NONE;
    if (g_query != nullptr && g_query(&channel)) return channel;
    if (g_getter != nullptr) return g_getter();
    return g_default;
}

void CP_InstallChannelProvider(CP_ChannelQuery* query) { g_query = query; }
void CP_InstallChannelGetter(CP_ChannelGetter* getter) { g_getter = getter; }
void CP_RemoveChannelGetter(void) { g_getter = nullptr; }
void CP_SetDefaultChannel(uint16_t channel) { g_default = channel; }
uint16_t CP_GetFallbackChannel(void) { return g_default; }

void CP_InitChannelHooks(void) {
    g_query = nullptr;
    g_getter = nullptr;
}

}  // extern "C"
