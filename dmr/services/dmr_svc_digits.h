// Digit strings and polls of the conventional DMR services, both sent to
// the channel's digit destination: a dial string of digits, * and # sent as
// defined short data in BCD, then a wait for a negative answer; and a poll
// CSBK (opcode 0x2A, FID 0x58) sent four times. Outcomes go to the "PERS
// task" as 0x0C08.
// Everything runs in the "CP task"; the answer timer's expiry posts there.
#pragma once

#include <cstdint>

#include "dmr/l2/dmr_l2_ops.h"
#include "dmr/services/dmr_svc_dispatch.h"
#include "dmr_tier3/pdu/t3_pdu.h"

inline constexpr uint32_t DMR_DIGITS_MAX = 34;
inline constexpr uint32_t DMR_POLL_SENDS = 4;
inline constexpr uint8_t DMR_POLL_FID = 0x58;
inline constexpr uint8_t DMR_NACK_DIGITS = 0x2D;
inline constexpr uint16_t DMR_MSG_DIGIT_RESULT = 0x0C08;
inline constexpr uint32_t DMR_ERR_ENC_POLL = 414;

extern "C" {
void DMR_DigitSend(const DMR_SvcRequest* request);
void DMR_PollSend(const DMR_SvcRequest* request);
void DMR_DigitSetDestination(uint32_t address);
void DMR_DigitOnNack(const T3_DecodedPdu* pdu);
void DMR_DigitEnd(void);
uint8_t DMR_DigitIsWaiting(void);
// Session stop: a waiting digit string ends unanswered (0x20000); a poll is
// forgotten.
void DMR_DigitStop(void);
void DMR_DigitSendDone(uint16_t channel_word, uint32_t service_type, uint16_t handle, uint32_t status);
void DMR_PollSendDone(uint16_t channel_word, uint32_t service_type, uint16_t handle, uint32_t status);
void DMR_DigitFinish(uint32_t result);
// BCD payload of a dial string: bytes written (ceil(n / 2)).
uint32_t DMR_DigitEncode(const char* text, uint32_t n, uint8_t* out);

// ---- tests
struct DMR_DigitState {
    uint32_t destination;
    uint8_t slot;
    uint8_t tag;
    uint8_t answer_flag;
    uint8_t poll_busy;
    uint8_t waiting;
    uint8_t poll_count;
};
void DMR_DigitGetStateForTest(DMR_DigitState* out);
void DMR_DigitResetForTest(void);
}
