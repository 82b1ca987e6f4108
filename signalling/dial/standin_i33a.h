// The dial capabilities' publish calls as the channel announcements make
// them. A stand-in until the dial capabilities are built: the calls are
// recorded through CP_ReqStandInNote.
#pragma once

#include <cstdint>

extern "C" {
void SIG_PublishChannel(uint16_t entry, uint32_t arg, uint8_t flag);
void SIG_PublishChannelForIndex(uint16_t index, uint32_t arg);
}
