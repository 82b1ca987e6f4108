// Stand-in until the location subsystem's clock hand-over and location
// lists are built: the new time after a clock set and the lists' deferred
// step, recorded in the stand-ins' call log. "PERS task".
#pragma once

#include <cstdint>

extern "C" {
void GPS_TakeClockTime(int32_t seconds);
void LOC_ListsDeferredStep(void);
}
