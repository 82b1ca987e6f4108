// Channel level overrides: a level 0..100 set for a channel (the location
// zones' "apply level" action sets one for the current channel). A level of
// 100 is the channel's full, configured level: it removes the channel's
// override instead of storing one. Up to DB_CHANNEL_LEVELS channels keep an
// override; when all are taken, a further channel takes their slots in turn.
// Any task (the table changes under the scheduler lock).
#pragma once

#include <cstdint>

inline constexpr uint32_t DB_CHANNEL_LEVELS = 8;
inline constexpr uint8_t DB_CHANNEL_LEVEL_FULL = 100;
inline constexpr uint32_t DB_ERR_CHANNEL_LEVEL_RANGE = 1391;

// A level update for one channel.
struct DB_ChannelLevelUpdate {
    uint16_t channel;
    uint8_t level;  // 0..100
};

extern "C" {
// Forms the update; a level above 100 is reported (error 1391) and the
// update is formed with 100.
DB_ChannelLevelUpdate DB_SetChannelLevel(uint16_t channel, uint32_t level);
void DB_ApplyChannelLevel(const DB_ChannelLevelUpdate* update);
// The channel's level: its override, else 100.
uint8_t DB_GetChannelLevel(uint16_t channel);
void DB_ChannelLevelsResetForTest(void);
}
