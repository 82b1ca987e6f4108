// Stand-in until the channel signalling settings are built: the copy is
// recorded through CP_Receive.
#pragma once

#include <cstdint>

struct CP_ChannelSignalling;
extern "C" {
// Copies the B setting of a channel signalling record into its A fields.
void CP_CopyBToASignalling(uint16_t channel, uint16_t entry, CP_ChannelSignalling* record);
}
