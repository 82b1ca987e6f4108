// Stand-in (subsystem 22: maintenance) until the serial command interface (3)
// and the event-journal output (18) hand the port manager their own operations: each open records and answers 0, each close records.
// The test console (0) has its own service record.
#pragma once

#include <cstdint>

struct PORTMGR_ServiceRecord;

extern "C" {
// The recording operations of 3 and 18; null for any other code.
const PORTMGR_ServiceRecord* PORTMGR_StandinServiceFor(uint32_t function_code);
}
