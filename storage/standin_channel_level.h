// Stand-in until the configuration store's channel level updates exist: a
// level update for a channel is formed and applied, recorded.
// "PERS task".
#pragma once

#include <cstdint>

// A level update for one channel.
struct DB_ChannelLevelUpdate {
    uint16_t channel;
    uint8_t level;  // 0..100
};

extern "C" {
DB_ChannelLevelUpdate DB_SetChannelLevel(uint16_t channel, uint32_t level);
void DB_ApplyChannelLevel(const DB_ChannelLevelUpdate* update);
}
