// Stand-in until the signalling switchboard and the SIBT tone signalling are
// built: the network getters read their configuration values, the SIBT
// loader fills only the in-use byte, and the unmute rule is settable.
#pragma once

#include <cstdint>

extern "C" {
uint16_t SIG_GetChannelField28(uint32_t entry);
uint16_t SIG_GetChannelField29(uint32_t entry);
bool SIG_GetChannelFlag05(uint32_t entry);
bool SIG_GetChannelFlag06(uint32_t entry);
uint32_t SIG_GetUnmuteRule(void);
// 28-byte record; byte 0 := configuration 0x10521 of the channel is non-zero.
void SIG_SibtLoadConfig(uint16_t channel, uint16_t network, uint8_t* config);
}
void SIG_StandInSetUnmuteRule(uint32_t rule);
