// Stand-in until call processing's refresh at the clock service's start
// (0x1C07) is built: recorded in the stand-ins' call log. "PERS task".
#pragma once

extern "C" {
void CP_ClockStartRefresh(void);
}
