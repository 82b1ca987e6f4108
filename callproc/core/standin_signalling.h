// Stand-in until channel activation takes the switchboard's unmute rule.
#pragma once

#include <cstdint>

extern "C" {
// Channel activation's copy of the unmute rule.
void CP_SetUnmuteRule(uint32_t rule);
}
