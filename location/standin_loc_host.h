// Stand-in until the location actions' filter of the "PERS task" exists:
// the pre-filter its router calls (consumes nothing); the reporting and
// position-client starts are the reporting engine's
// (location/reporting/loc_engine.h), the reply family's position requests
// the GPS driver's (location/gps/gps_driver.h).
// "PERS task".
#pragma once

#include <cstdint>

#include "location/gps/gps_driver.h"

struct OS_Message;

typedef uint32_t LOC_PreFilterFn(OS_Message* msg);

extern "C" {
// Non-zero when the location service consumed the message.
uint32_t LOC_PreFilter(OS_Message* msg);
// Tests: the pre-filter's answer (null: consumes nothing).
void LOC_SetPreFilterForTest(LOC_PreFilterFn* fn);
}
