// Tier III incoming individual call: what call control does in its
// "Incoming" state. The network pages the radio (C_AHOY) for an individual
// voice or packet-data call; this module alerts the application, answers
// the page with C_ACKU, keeps the caller while the user decides, sends the
// call answer (a C_RAND of service kind 9) when the user accepts or the
// answer timer runs out, watches the network's acknowledgements of it, and
// ends the state with a call-control event when a grant comes, the caller
// cancels or time runs out.
//
// Everything runs in the "CP task"; the timers post call-messages to it.
#pragma once

#include <cstdint>

#include "dmr_tier3/pdu/t3_formats.h"
#include "dmr_tier3/pdu/t3_pdu_io.h"

// Flag bits of the incoming call.
inline constexpr uint8_t T3_IN_PAGED = 0x01;         // page acknowledged, call offered
inline constexpr uint8_t T3_IN_ACKNOWLEDGED = 0x02;
inline constexpr uint8_t T3_IN_ANSWERING = 0x04;     // a positive answer is on its way
inline constexpr uint8_t T3_IN_ANSWER_SENT = 0x08;

// The answer supervision after a positive answer.
inline constexpr uint32_t T3_IN_SUPERVISION_MS = 4000;

// C_ACKU reasons sent here.
inline constexpr uint8_t T3_IN_REASON_REFUSED = 0;
inline constexpr uint8_t T3_IN_REASON_DATA_REFUSED = 20;
inline constexpr uint8_t T3_IN_REASON_ACCEPTED = 68;
inline constexpr uint8_t T3_IN_REASON_WAIT_USER = 70;

// Address event codes of an end.
inline constexpr uint32_t T3_IN_ADDR_REFUSED = 1;
inline constexpr uint32_t T3_IN_ADDR_ENDED = 5;
inline constexpr uint32_t T3_IN_ADDR_REFUSED_ANSWERING = 6;
inline constexpr uint32_t T3_IN_ADDR_NONE = 7;  // no address event

extern "C" {

// ---- call-control handlers of "Incoming"
void T3_OnAhoyIncoming(const T3_AhoyFields* fields);
void T3_OnVoiceGrantIncoming(const T3_CallRecord* grant);
void T3_OnDataGrantIncoming(const T3_CallRecord* grant);
void T3_OnAckIncoming(const T3_AckdFields* fields);

// ---- answers to offers made in "Incoming"
void T3_AcceptIncomingOffer(uint32_t kind);
void T3_RejectIncomingOffer(uint32_t kind, uint8_t reason);

// The user answers (word 1: with data; 0: acknowledge only); only while paged.
void T3_AnswerIncomingCall(uint32_t word);

// Ends the incoming call: timers deleted, random access cancelled, state
// cleared, auto-answer set; an address event (unless code 7), the service
// event and then the call-control event with the record.
void T3_EndIncomingCall(uint32_t callEvent, uint32_t addressCode, uint32_t serviceEvent,
                        const void* record);
// Ends with (2, 5, 10), then the completion (may be null).
void T3_StopIncoming(void (*completion)(uint32_t));
// Ends with (2, 1, 10): the request was cancelled.
void T3_CancelIncoming(void);
// Back to the power-on state (call control start): flags, pairs, option
// word cleared, timers deleted, auto-answer set.
void T3_ResetIncoming(void);

// ---- getters
T3_AddressPair T3_GetIncomingCaller(void);
T3_AddressPair T3_GetIncomingCalled(void);
uint16_t T3_GetIncomingOptionWord(void);
uint8_t T3_GetIncomingFlags(void);
bool T3_IsIncomingPaged(void);
bool T3_IsIncomingAcknowledged(void);
bool T3_IsIncomingAnswering(void);
bool T3_IsIncomingAnswerSent(void);
uint8_t T3_GetIncomingAutoAnswer(void);

// ---- tests
// Forgets everything (timers included, not freed) as at power-on.
void T3_IncomingForgetForTest(void);
}
