// Stand-in until the configuration store's channel level updates exist:
// recorded.
#include "storage/standin_channel_level.h"

#include "system/util_standin_log.h"

extern "C" {
DB_ChannelLevelUpdate DB_SetChannelLevel(uint16_t channel, uint32_t level) {
    STANDIN_Call("DB_SetChannelLevel", nullptr, channel, level);
    return DB_ChannelLevelUpdate{channel, static_cast<uint8_t>(level)};
}
void DB_ApplyChannelLevel(const DB_ChannelLevelUpdate* update) {
    STANDIN_Call("DB_ApplyChannelLevel", nullptr, update->channel, update->level);
}
}
