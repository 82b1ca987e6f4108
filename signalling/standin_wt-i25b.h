// Stand-in until the signalling switchboard is built: the network getters
// read their configuration values and the unmute rule is settable.
#pragma once

#include <cstdint>

extern "C" {
uint16_t SIG_GetChannelField28(uint32_t entry);
uint16_t SIG_GetChannelField29(uint32_t entry);
bool SIG_GetChannelFlag05(uint32_t entry);
bool SIG_GetChannelFlag06(uint32_t entry);
uint32_t SIG_GetUnmuteRule(void);
}
void SIG_StandInSetUnmuteRule(uint32_t rule);
