// Stand-in until the embedded position reports are built: their quality
// mode. The calls record themselves in the stand-ins' call log
// (system/util_standin_log.h) with their numeric values. The three
// T3_StandinSet* entries place the payload-channel machine (state, current
// call) and the transmit interrupt's running flag for tests.
#pragma once

#include <cstdint>

#include "dmr_tier3/procedures/t3_payload.h"
#include "dmr_tier3/procedures/t3_payload_fsm.h"

struct T3_CallRecord;

extern "C" {

// The quality mode of the embedded position reports.
void T3_SetQualityMode(uint8_t on, uint32_t value);
void T3_ClearQualityMode(void);

// ---- test entries
void T3_StandinSetTxInterruptRunning(bool running);
void T3_StandinSetCallFsmState(uint32_t state);
// Copies the record as the machine's current call record (null: zeroes).
void T3_StandinSetCurrentCallRecord(const T3_CallRecord* record);
}
