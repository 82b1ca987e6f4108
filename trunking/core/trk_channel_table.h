// The channel table of the current trunking network: channel numbers to
// frequencies and band data, built from the configuration at the network
// load; and the channel types of table 0x7E.
#pragma once

#include <cstdint>

// Result of TRK_ChannelToFrequencies; {0, 0, 2} when the channel is unknown.
struct TRK_ChannelFrequencies {
    uint32_t frequency1;
    uint32_t frequency2;
    uint32_t attribute;
};

extern "C" {
// Builds (or rebuilds in place) the table for network `network`.
void TRK_LoadChannelTable(uint32_t network);
// Binary search; the index of the entry holding the channel.
bool TRK_FindChannel(uint16_t channel, uint16_t* index);
uint8_t TRK_ChannelToFrequencies(uint16_t channel, TRK_ChannelFrequencies* out);
}
