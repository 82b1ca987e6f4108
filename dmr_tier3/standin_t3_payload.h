// Stand-in until the Tier III payload-channel machine is built: the
// machine's states, its current call
// record and state views (test-settable: T3_PST_IDLE and a zero record),
// and the calls call control and the control-channel procedures make into
// it. Each call records itself in the stand-ins' call log
// (system/util_standin_log.h) with its numeric values;
// T3_CallFsmRequestStop calls its completion at once with 0,
// T3_CallTxRequest answers 0.
#pragma once

#include <cstdint>

#include "dmr_tier3/procedures/t3_payload.h"

struct T3_CallRecord;

extern "C" {

// States of the payload-channel machine.
enum : uint32_t {
    T3_PST_IDLE = 0,
    T3_PST_GOTO_CHANNEL = 1,
    T3_PST_GOTO_WAIT = 2,
    T3_PST_ON_CHANNEL = 3,
    T3_PST_CHANNEL_IDLE = 4,
    T3_PST_CHANNEL_HANG = 5,
    T3_PST_RECEIVING = 6,
    T3_PST_TX_REQUEST = 7,
    T3_PST_TX_PREPARE = 8,
    T3_PST_TX_GRANTED = 9,
    T3_PST_TRANSMITTING = 10,
    T3_PST_LEAVING = 11,
    T3_PST_RELEASING = 12,
    T3_PST_RELEASED = 13,
    T3_PST_TX_ENDING = 14,
    T3_PST_TX_END_WAIT = 15,
    T3_PST_STOPPED = 16,
    T3_PST_TX_ABORT = 17,
    T3_PST_HANDOVER_RELEASE = 18,
    T3_PST_HANDED_OVER = 19,
    T3_PST_RETURN = 20,
};

// ---- the machine
// The machine's state and its current call record.
uint32_t T3_GetCallFsmState(void);
const T3_CallRecord* T3_GetCurrentCallRecord(void);
// A control PDU arrived (ends a reception in T3_PST_RECEIVING).
void T3_OnReceiveEndIndication(void);
// The channel or the call was lost while tuning or in the call.
void T3_CallAbandon(void);
// Starts the machine / asks it to stop; the completion runs once stopped.
void T3_CallFsmStart(void);
void T3_CallFsmRequestStop(void (*completion)(uint32_t));
// A transmit request of the given kind: 0 taken, 2 refused.
uint32_t T3_CallTxRequest(const uint32_t* kind);

// Restarts the payload channel's second hang countdown.
void T3_RestartSecondHang(void);
// The quality mode of the embedded position reports.
void T3_SetQualityMode(uint8_t on, uint32_t value);
void T3_ClearQualityMode(void);

// ---- test entries
void T3_StandinSetTxInterruptRunning(bool running);
void T3_StandinSetCallFsmState(uint32_t state);
// Copies the record as the machine's current call record (null: zeroes).
void T3_StandinSetCurrentCallRecord(const T3_CallRecord* record);
}
