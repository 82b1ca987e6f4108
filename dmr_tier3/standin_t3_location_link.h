// Least form, replaced by: none. The conventional DMR session's location
// link (its channel attached and detached, its receive levels, the location
// report at each transmission start, the end of each call) is handed to the
// Tier III layer, but nothing defines what the Tier III layer does with it.
// Each call only records itself in the stand-ins' call log
// (system/util_standin_log.h) with its numeric values.
#pragma once

#include <cstdint>

extern "C" {
void T3_LocAttach(uint16_t channelIndex);
void T3_LocDetach(void);
void T3_LocLevel(uint16_t channelWord, int32_t level);
void T3_LocReport(uint32_t counter, uint32_t destination, const void* position);
void T3_LocCallEnded(void);
}
