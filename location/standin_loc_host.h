// Stand-in until the location service exists: what the "PERS task" host
// calls of it at start and in its router: reporting and position-client
// starts and the pre-filter (consumes nothing), recorded in the stand-ins'
// call log; the reply family's position requests are the GPS driver's
// (location/gps/gps_driver.h).
// "PERS task".
#pragma once

#include <cstdint>

#include "location/gps/gps_driver.h"

struct OS_Message;

typedef uint32_t LOC_PreFilterFn(OS_Message* msg);

extern "C" {
void LOC_InitReporting(void);
void LOC_InitPositionClient(void);
// Non-zero when the location service consumed the message.
uint32_t LOC_PreFilter(OS_Message* msg);
// Tests: the pre-filter's answer (null: consumes nothing).
void LOC_SetPreFilterForTest(LOC_PreFilterFn* fn);
}
