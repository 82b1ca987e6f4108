// Stand-in: the clock driver's deferred read, answered at once when set and
// then every `argument` seconds through the calendar's time reporter.
#include "drivers/standin_clock_read.h"

#include <cstring>

#include "system/util_standin_log.h"

extern "C" {
void IO_DeferredTimeRead(uint16_t argument, IO_TimeListener* answer) {
    STANDIN_Call("IO_DeferredTimeRead", nullptr, argument);
    struct tm now;
    std::memset(&now, 0, sizeof now);
    if (answer != nullptr && IO_GetTime(&now) != -1) answer(&now, IO_GetTimeQuality(), true);
    if (argument != 0 && answer != nullptr) IO_SetTimeReporter(argument, answer);
}
}
