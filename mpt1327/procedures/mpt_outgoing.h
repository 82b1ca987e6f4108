// The outgoing call of the "MPT task": the start of a request (a call,
// data, status or diversion request of the application turned into the
// random-access request codeword and the call's attempt), the procedure of
// the Outgoing call state, the ends of the call and of a request attempt,
// the call's answer, settle and cancel guard timers, and the predicates with
// which the control-channel procedures decide whether a GTC belongs to the
// request.
#pragma once

#include <cstdint>

#include "system/os_ptr32.h"

struct OS_Message;
struct OS_Timer;

// Call kinds (MPT_Common::callKind; also the category mask of the attempt).
inline constexpr uint8_t MPT_CALL_KIND_CALL = 0x01;
inline constexpr uint8_t MPT_CALL_KIND_DIVERSION = 0x08;
inline constexpr uint8_t MPT_CALL_KIND_EMERGENCY = 0x10;
inline constexpr uint8_t MPT_CALL_KIND_STATUS = 0x40;
inline constexpr uint8_t MPT_CALL_KIND_DATA = 0x80;

// Timer events of the outgoing call (MPT_MSG_TIMER_EVENT codes).
inline constexpr uint32_t MPT_ANSWER_TIMER_EVENT = 3;
inline constexpr uint32_t MPT_CANCEL_GUARD_TIMER_EVENT = 4;
inline constexpr uint32_t MPT_SETTLE_MS = 1000;
inline constexpr uint32_t MPT_CANCEL_GUARD_MS = 3000;

// Service events that end an outgoing request early.
inline constexpr uint32_t MPT_OUT_END_UNANSWERED = 8;   // transmissions exhausted
inline constexpr uint32_t MPT_OUT_END_NO_RESPONSE = 16;  // response timer; hunting suspended

// The outgoing call's timers and the cancel held during the settle time.
struct MPT_OutgoingCall {
    OS_Ptr32<OS_Timer> answerTimer;       // timer event 3
    OS_Ptr32<OS_Timer> settleTimer;       // 1000 ms from the request start
    OS_Ptr32<OS_Timer> cancelGuardTimer;  // timer event 4, 3000 ms
    uint8_t cancelPending;                // a cancel arrived while settling
};

extern "C" {
// In the Inactive state: turns the application's request message (0x1031,
// 0x1032, 0x1033, 0x1037, 0x1038, 0x103D; others are ignored) into a
// request attempt and enters the Outgoing state.
void MPT_StartOutgoingRequest(OS_Message* msg);
// The procedure of the Outgoing call state.
void MPT_OutgoingOnMessage(OS_Message* msg);
// Ends the outgoing call with the service event to the application.
void MPT_EndOutgoingCall(uint32_t serviceEvent);
// Ends a request attempt: reason 0 transmissions exhausted, 1 the request
// response timer ran out.
void MPT_EndRequestAttempt(uint32_t reason);

// The call's timers.
void MPT_StartOutgoingAnswerTimer(uint32_t ms);
void MPT_DeleteOutgoingAnswerTimer(void);
void MPT_StartCancelGuard(void);
uint32_t MPT_IsSettling(void);
void MPT_EndSettle(void);
void MPT_MarkCancelPending(void);
void MPT_OnSettleTimer(void);
// Timer expiry: post MPT timer events 3 and 4.
void MPT_PostAnswerTimerEvent(void);
void MPT_PostCancelGuardEvent(void);

// Predicates of the GTC procedure.
uint32_t MPT_IsCallForRadio(uint8_t addressResult);
uint32_t MPT_IsGtcForRequest(uint8_t addressResult);
uint32_t MPT_IsEmergencyRequestOpen(void);
uint32_t MPT_IsCalledAddress(uint8_t prefix, uint16_t ident);

// The hook of the procedures reset, and the module reset.
void MPT_AbortOutgoingCall(void);
void MPT_ResetOutgoingCall(void);

const MPT_OutgoingCall* MPT_GetOutgoingCall(void);
}
