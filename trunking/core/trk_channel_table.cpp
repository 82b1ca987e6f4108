// PLACEHOLDER: replaced by the channel-table module.
#include "trunking/core/trk_channel_table.h"

void TRK_LoadChannelTable(uint32_t) {}
bool TRK_FindChannel(uint16_t, uint16_t* index) {
    *index = 0;
    return false;
}
uint8_t TRK_ChannelToFrequencies(uint16_t, TRK_ChannelFrequencies* out) {
    *out = {0, 0, 2};
    return 0;
}
