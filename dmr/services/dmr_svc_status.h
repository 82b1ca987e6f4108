// The status module of the conventional DMR services: a group status CSBK
// with a persisted 4-bit message counter, waiting for an acknowledgement
// and retried once; and the answering side (indication, acknowledgement,
// call report).
// Everything runs in the "CP task"; its timers' expiries post there.
#pragma once

#include <cstdint>

#include "dmr/l2/dmr_l2_ops.h"
#include "dmr/services/dmr_svc_dispatch.h"
#include "dmr_tier3/pdu/t3_pdu.h"

// The persisted message counter (one byte 0..15).
inline constexpr uint32_t DMR_NV_ITEM_STATUS_COUNTER = 18;
inline constexpr uint8_t DMR_STATUS_MAX_TRIES = 2;
inline constexpr uint32_t DMR_STATUS_REPORT_MS = 100;
inline constexpr uint32_t DMR_DEFAULT_ANSWER_WAIT_MS = 600;
inline constexpr uint32_t DMR_ERR_ENC_STATUS = 142;

extern "C" {
// Request type 5 (the transmitter is granted).
void DMR_StatusStart(const DMR_SvcRequest* request);
void DMR_StatusSendDone(uint16_t channel_word, uint32_t service_type, uint16_t handle, uint32_t status);
void DMR_StatusRetry(void);
void DMR_StatusFinish(uint32_t result);
void DMR_StatusOnReceived(const T3_DecodedPdu* pdu);
void DMR_StatusOnAck(const T3_DecodedPdu* pdu);
// Advances the persisted counter (15 wraps to 0).
void DMR_StatusAdvanceCounter(void);
uint8_t DMR_StatusReadCounter(void);
// Deletes the timers (session stop).
void DMR_StatusStop(void);

// ---- tests
struct DMR_StatusState {
    uint8_t busy;
    uint16_t answer_wait_ms;
    uint8_t max_tries;
    uint8_t tries;
    uint8_t counter;
    uint8_t tag;
    uint8_t slot;
    uint8_t report_pending;
    uint32_t report_to;
    uint32_t report_from;
    uint8_t answer_flag;  // the request's answer flag, echoed in its answer
};
void DMR_StatusGetStateForTest(DMR_StatusState* out);
void DMR_StatusResetForTest(void);
}
