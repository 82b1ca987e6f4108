// Stand-in until the location service exists: what the "PERS task" host
// calls of it at start and in its router: reporting and position-client
// starts, the pre-filter (consumes nothing) and the reply family's three
// position requests, each recorded in the stand-ins' call log.
// "PERS task".
#pragma once

#include <cstdint>

struct OS_Message;

typedef uint32_t LOC_PreFilterFn(OS_Message* msg);

extern "C" {
void LOC_InitReporting(void);
void LOC_InitPositionClient(void);
// Non-zero when the location service consumed the message.
uint32_t LOC_PreFilter(OS_Message* msg);
void LOC_HandlePositionForSlot(OS_Message* msg);  // 0x2405
void LOC_HandlePositionRequest(OS_Message* msg);  // 0x2406
void LOC_HandleQuery(OS_Message* msg);            // 0x2407
// Tests: the pre-filter's answer (null: consumes nothing).
void LOC_SetPreFilterForTest(LOC_PreFilterFn* fn);
}
