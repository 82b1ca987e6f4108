// Least form, kept for good: the directory row a channel names, for the
// data services' directory action. No configuration value links a channel
// to a row of the programmed directory, so every channel answers "no row"
// (false, row 0xFFFF) and the directory action does nothing; each call is
// recorded in the stand-ins' call log. "PERS task".
#pragma once

#include <cstdint>

extern "C" {
bool CP_GetChannelDirectoryRow(uint32_t channel, uint16_t* row);
}
