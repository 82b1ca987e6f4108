// Least form: call processing's refresh at the clock service's start, recorded.
#include "callproc/core/standin_clock_refresh.h"

#include "system/util_standin_log.h"

extern "C" {
void CP_ClockStartRefresh(void) { STANDIN_Call("CP_ClockStartRefresh", nullptr); }
}
