// Least form: the location side of the clock service's time hand-over
// after a clock set and of the location lists' deferred step. Nothing in the
// location modules acts on either; the calls are recorded. "PERS task".
#pragma once

#include <cstdint>

extern "C" {
// seconds: the clock's unsigned 32-bit count since 1970 (0xFFFFFFFF: the time was refused).
void GPS_TakeClockTime(uint32_t seconds);
void LOC_ListsDeferredStep(void);
}
