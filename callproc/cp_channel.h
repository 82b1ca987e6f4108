// The current channel as call processing reports it to other modules.
// Two providers may be installed: a query that may answer, then a getter;
// without an answer from either the channel is CP_CHANNEL_NONE.
#pragma once

#include <cstdint>

inline constexpr uint16_t CP_CHANNEL_NONE = 0xFFFF;

// True with *channel set when it answers.
typedef bool CP_ChannelQuery(uint16_t* channel);
typedef uint16_t CP_ChannelGetter(void);

extern "C" {
uint16_t CP_GetCurrentChannel(void);
// Either may be null (not installed).
void CP_SetChannelProviders(CP_ChannelQuery* query, CP_ChannelGetter* getter);
}
