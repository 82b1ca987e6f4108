// Least form: the clock hand-over and the lists' step, recorded.
#include "location/standin_clock_lists.h"

#include "system/util_standin_log.h"

extern "C" {
void GPS_TakeClockTime(uint32_t seconds) { STANDIN_Call("GPS_TakeClockTime", nullptr, seconds); }
void LOC_ListsDeferredStep(void) { STANDIN_Call("LOC_ListsDeferredStep", nullptr); }
}
