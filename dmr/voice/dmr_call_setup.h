// Unit-to-unit call set-up of conventional DMR: before an individual voice
// call on a channel that asks for it, a request CSBK (UU_V_Req) goes to the
// called radio, which answers with UU_Ans_Rsp (proceed or deny) or a NACK;
// unanswered requests are repeated up to the allowed attempts. Requests
// from other radios are answered here, and crossed requests are settled by
// priority.
// Everything runs in the "CP task"; the request sender's completions and
// the answer timer reach it as call-messages.
#pragma once

#include <cstdint>

#include "dmr/l2/dmr_l2_ops.h"
#include "dmr_tier3/pdu/t3_pdu.h"

// Answer codes of UU_Ans_Rsp.
inline constexpr uint8_t DMR_CALLSETUP_PROCEED = 0x20;
inline constexpr uint8_t DMR_CALLSETUP_DENY = 0x21;

// Results given to the done function.
inline constexpr uint32_t DMR_SETUP_PROCEED = 0;
inline constexpr uint32_t DMR_SETUP_REFUSED = 1;
inline constexpr uint32_t DMR_SETUP_NO_ANSWER = 2;
inline constexpr uint32_t DMR_SETUP_STATUS_8 = 4;  // the request completed with status 8

// The handler's event for an accepted incoming request.
inline constexpr uint32_t DMR_SETUP_EV_INCOMING = 5;

// Error reports.
inline constexpr uint32_t DMR_ERR_SETUP_ENCODE = 316;
inline constexpr uint32_t DMR_ERR_SETUP_ANSWER_ENCODE = 226;
inline constexpr uint32_t DMR_ERR_SETUP_NO_FIELDS = 145;

typedef void DMR_CallSetupDone(uint32_t result, uint32_t destination, uint32_t priority_position);
typedef void DMR_CallSetupHandler(uint32_t event, uint32_t requester, uint32_t priority);

extern "C" {
void DMR_CallSetupInit(uint32_t own_address, uint32_t answer_wait_ms, uint8_t attempts);
void DMR_CallSetupStop(void);
// 1 sent, 0 not.
uint8_t DMR_CallSetupStart(uint32_t destination, uint32_t priority_position, DMR_CallSetupDone* done);
// A decoded CSBK of message id 1, 6 or 21 and the activity owner kind.
void DMR_CallSetupOnCsbk(const T3_DecodedPdu* pdu, uint32_t owner);
void DMR_CallSetupSetHandler(DMR_CallSetupHandler* function);
uint8_t DMR_CallSetupSend(void);
void DMR_CallSetupSent(uint16_t channel_word, uint32_t service_type, uint16_t handle, uint32_t status);
void DMR_CallSetupOnTimer(void);
void DMR_CallSetupAnswer(uint32_t request_target, uint32_t requester, uint8_t code);
void DMR_CallSetupFinish(uint32_t result);
// True while a request of this radio awaits its outcome.
uint8_t DMR_CallSetupPending(void);

// ---- tests
struct DMR_CallSetupState {
    uint32_t own_address;
    uint32_t destination;
    uint32_t priority_position;
    uint32_t answer_wait_ms;
    uint8_t attempts_allowed;
    uint8_t attempts_made;
    uint8_t timer_running;
    DMR_CallSetupDone* done;
    DMR_CallSetupHandler* handler;
};
void DMR_CallSetupGetStateForTest(DMR_CallSetupState* out);
void DMR_CallSetupResetForTest(void);
}
