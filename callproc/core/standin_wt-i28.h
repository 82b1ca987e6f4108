// Stand-in until channel activation lands: the active channel.
#pragma once

#include <cstdint>

extern "C" {
uint16_t CP_GetActiveChannel(void);
void CP_SetActiveChannelStandin(uint16_t channel);
}

extern "C" {
// Channel activation's copy of the unmute rule.
void CP_SetUnmuteRule(uint32_t rule);
}
