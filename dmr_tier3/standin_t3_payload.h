// Stand-in until the tests place the payload-channel machine through its
// own entries: the three T3_StandinSet* entries place the machine (state,
// current call) and the transmit interrupt's running flag for tests.
#pragma once

#include <cstdint>

#include "dmr_tier3/pdu/t3_position.h"
#include "dmr_tier3/procedures/t3_payload.h"
#include "dmr_tier3/procedures/t3_payload_fsm.h"

struct T3_CallRecord;

extern "C" {

// ---- test entries
void T3_StandinSetTxInterruptRunning(bool running);
void T3_StandinSetCallFsmState(uint32_t state);
// Copies the record as the machine's current call record (null: zeroes).
void T3_StandinSetCurrentCallRecord(const T3_CallRecord* record);
}
