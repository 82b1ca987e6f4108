// Least form: the port service that the start-up binds for function code 18
// (the event journal's download port). No module hands the port manager
// operations for that code: the journal writes through the port manager's
// serial output record, and nothing says what opening or closing code 18
// does. Each open records and answers 0, each close records. The test
// console (0), the programming protocol (1), the serial command interface
// (3) and the external link (5) have their own service records.
#pragma once

#include <cstdint>

struct PORTMGR_ServiceRecord;

extern "C" {
// The recording operations of 18; null for any other code.
const PORTMGR_ServiceRecord* PORTMGR_StandinServiceFor(uint32_t function_code);
}
