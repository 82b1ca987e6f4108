// Stand-in until the default-route listener exists: its start as the
// "PERS task" calls it, recorded in the stand-ins' call log.
// "PERS task".
#pragma once

#include <cstdint>

extern "C" {
void PERS_RouteListenerInit(void);
}
