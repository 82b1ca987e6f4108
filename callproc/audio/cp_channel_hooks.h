// The current channel as call processing reports it to the whole radio:
// an installable query that may answer, then an installable getter, then a
// default channel (CP_CHANNEL_NONE until one is set).
// Installed and set in the "PERS task"; CP_GetCurrentChannel answers any
// task (the installed query runs in the caller's task). Not locked.
#pragma once

#include <cstdint>

inline constexpr uint16_t CP_CHANNEL_NONE = 0xFFFF;

// True with *channel set when it answers.
typedef bool CP_ChannelQuery(uint16_t* channel);
typedef uint16_t CP_ChannelGetter(void);

extern "C" {
uint16_t CP_GetCurrentChannel(void);
void CP_InstallChannelProvider(CP_ChannelQuery* query);
void CP_InstallChannelGetter(CP_ChannelGetter* getter);
void CP_RemoveChannelGetter(void);
void CP_SetDefaultChannel(uint16_t channel);
// The default channel: the one used when no query or getter answers, i.e.
// when the current channel has no personality of its own.
uint16_t CP_GetFallbackChannel(void);
// Clears both hooks (the "PERS task" initialisation).
void CP_InitChannelHooks(void);
}
