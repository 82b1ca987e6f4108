// The alert module of the conventional DMR services: call alert, check and
// function requests (sub-kinds 0, 126, 127), each a CSBK of the manufacturer
// feature set 0x10 waiting for an acknowledgement or a function answer, with
// retries; and the answering side of the same exchanges. Also here: the
// acknowledgement and NACK senders every module uses, and the call report
// 0x0C37 to the "PERS task".
// Everything runs in the "CP task"; the answer timer's expiry posts there.
#pragma once

#include <cstdint>

#include "dmr/l2/dmr_l2_ops.h"
#include "dmr_tier3/pdu/t3_pdu.h"

// Request types of DMR_AlertStart.
inline constexpr uint32_t DMR_ALERT_FUNCTION0 = 3;
inline constexpr uint32_t DMR_ALERT_CHECK = 4;
inline constexpr uint32_t DMR_ALERT_CALL_ALERT = 5;
inline constexpr uint32_t DMR_ALERT_FUNCTION127 = 9;
inline constexpr uint32_t DMR_ALERT_FUNCTION126 = 10;
inline constexpr uint32_t DMR_ALERT_CANCEL1 = 14;
inline constexpr uint32_t DMR_ALERT_CANCEL2 = 18;

// Results given to the result hook.
inline constexpr uint32_t DMR_ALERT_ANSWERED = 0;
inline constexpr uint32_t DMR_ALERT_REFUSED = 1;
inline constexpr uint32_t DMR_ALERT_NO_ANSWER = 2;
inline constexpr uint32_t DMR_ALERT_CANCELLED = 3;
inline constexpr uint32_t DMR_ALERT_LEFT = 4;

// Opcodes acknowledged, and NACK service types.
inline constexpr uint8_t DMR_OPCODE_CHECK = 0x1D;
inline constexpr uint8_t DMR_OPCODE_CALL_ALERT = 0x1F;
inline constexpr uint8_t DMR_OPCODE_FUNCTION = 0x24;
inline constexpr uint8_t DMR_OPCODE_STATUS = 0x27;
inline constexpr uint8_t DMR_NACK_REASON = 0x21;

// Error reports of the CSBK senders.
inline constexpr uint32_t DMR_ERR_ENC_ALERT = 58;
inline constexpr uint32_t DMR_ERR_ENC_FUNCTION = 439;
inline constexpr uint32_t DMR_ERR_ENC_CHECK = 68;
inline constexpr uint32_t DMR_ERR_ENC_FUNCTION_ANSWER = 314;
inline constexpr uint32_t DMR_ERR_ENC_ACK = 64;
inline constexpr uint32_t DMR_ERR_ENC_NACK = 65;

// The call report to the "PERS task".
inline constexpr uint16_t DMR_MSG_SIGNAL_INDICATION = 0x0C37;
inline constexpr uint32_t DMR_SIGNAL_INDICATION_BYTES = 72;
inline constexpr uint32_t DMR_EVENT_ALERT = 4;
inline constexpr uint32_t DMR_EVENT_STATUS = 5;
inline constexpr uint32_t DMR_EVENT_STATUS_ACK = 1;

extern "C" {
void DMR_AlertInit(uint32_t own_address, uint32_t answer_wait_ms, uint8_t max_tries);
// 1 when a CSBK was handed to the request sender.
uint8_t DMR_AlertStart(uint32_t target, uint32_t request_type, uint32_t value);
void DMR_AlertStop(void);
void DMR_AlertSendDone(uint16_t channel_word, uint32_t service_type, uint16_t handle, uint32_t status);
void DMR_AlertRetry(void);
void DMR_AlertFinish(uint32_t result);
// Receive entries (the decoded CSBK).
void DMR_AlertOnAlert(const T3_DecodedPdu* pdu);
void DMR_AlertOnCheck(const T3_DecodedPdu* pdu);
void DMR_AlertOnFunction(const T3_DecodedPdu* pdu);
void DMR_AlertOnAlertAck(const T3_DecodedPdu* pdu);
void DMR_AlertOnCheckAck(const T3_DecodedPdu* pdu);
void DMR_AlertOnNack(const T3_DecodedPdu* pdu);

// ---- senders shared by the modules (answers: mode 1, preamble mode 1)
// Acknowledgement (message 40, flag 1) of `opcode` from `from` to `to`;
// the completion may be null. 1 when handed to the request sender.
uint8_t DMR_SvcSendAck(uint32_t to, uint32_t from, uint8_t opcode, DMR_L2Completion* completion);
// NACK (message 6, source type 1, reason 0x21) of `service_type`.
uint8_t DMR_SvcSendNack(uint32_t to, uint32_t from, uint8_t service_type);
// The call report 0x0C37 (72 bytes, heap, forwarded to the "PERS task").
void DMR_SvcPostSignalIndication(uint32_t event, uint32_t report_class, uint32_t from, uint32_t to);
// The same report with bytes 24-27 given: 2 for an emergency call, else 0.
void DMR_SvcPostCallIndication(uint32_t event, uint32_t report_class, uint32_t urgency, uint32_t from, uint32_t to);

// The radio data services' response to an incoming data call ({request
// word, response}: 0 none, 1 or 2 by the service type), posted as a
// call-message to the "CP task", where the DMR services keep it as the
// answer to the call.
void DMR_PostDataCallResponse(uint32_t request_word, uint32_t response);
struct DMR_DataCallResponse {
    uint32_t request_word;
    uint32_t response;
    uint32_t count;  // responses taken
};
void DMR_GetDataCallResponse(DMR_DataCallResponse* out);

// ---- tests
struct DMR_AlertState {
    uint32_t own_address;
    uint32_t target;
    uint32_t request_type;
    uint16_t sub_kind;
    uint32_t answer_wait_ms;
    uint16_t check_value;
    uint8_t max_tries;
    uint8_t tries;
    uint8_t check_pending;
};
void DMR_AlertGetStateForTest(DMR_AlertState* out);
void DMR_AlertResetForTest(void);
}
