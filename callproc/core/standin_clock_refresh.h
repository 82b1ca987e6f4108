// Least form (kept: call processing's services name this refresh but give
// it no effect): call processing's refresh at the clock service's start
// (0x1C07), recorded in the stand-ins' call log. "PERS task".
#pragma once

extern "C" {
void CP_ClockStartRefresh(void);
}
