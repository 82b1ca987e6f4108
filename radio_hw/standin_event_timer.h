// Stand-in until the radio hardware's event timer exists: its start as the
// "PERS task" calls it, recorded in the stand-ins' call log.
// "PERS task".
#pragma once

#include <cstdint>

extern "C" {
void IO_InitEventTimer(void);
}
