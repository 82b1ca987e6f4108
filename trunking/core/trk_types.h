// Types the trunking core shares with the protocol stacks and the trunked
// application: the channel word and the channel pair handed to the sampling
// operations and kept as the current channel pair.
#pragma once

#include <cstdint>

// Bits 0-11 the channel number; bits 14 and 15 the two timeslot variants of
// a DMR channel (both set: either). MPT1327 channels carry no variant bit.
using TRK_ChannelWord = uint16_t;

inline constexpr TRK_ChannelWord TRK_CHANNEL_NUMBER_MASK = 0x0FFF;
inline constexpr TRK_ChannelWord TRK_CHANNEL_VARIANT_A = 0x4000;
inline constexpr TRK_ChannelWord TRK_CHANNEL_VARIANT_B = 0x8000;

// Protocol ids, system-wide.
inline constexpr uint8_t TRK_PROTOCOL_MPT1327 = 1;
inline constexpr uint8_t TRK_PROTOCOL_DMR_TIER3 = 2;

struct TRK_ChannelPair {
    TRK_ChannelWord channel;
    uint8_t flag;      // candidate flag or channel attribute
    uint8_t protocol;  // TRK_PROTOCOL_*
};
static_assert(sizeof(TRK_ChannelPair) == 4);
