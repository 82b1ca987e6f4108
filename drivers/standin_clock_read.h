// Stand-in until the clock driver's deferred read is built: the read is
// recorded in the stand-ins' call log and answered at once when the clock
// has been set (a clock never set gives no answer); a read with a period
// (seconds) is answered again every period by the calendar's time reporter.
// Any task.
#pragma once

#include <cstdint>

#include "drivers/rtc.h"

extern "C" {
void IO_DeferredTimeRead(uint16_t argument, IO_TimeListener* answer);
}
