// MPT1327 idle and incoming-call procedures of the "MPT task": background
// hunt pacing in control-channel slots, AHYI and AHYX in idle, the call
// offer (AHY) with its acknowledgement, and the incoming call's answer,
// refusal and cancel sent to the controller as RQQ / RQX through random
// access, with the answer and guard timers.
#pragma once

#include <cstdint>

#include "mpt1327/procedures/mpt_random_access.h"
#include "system/os_ptr32.h"

struct OS_Message;
struct OS_Timer;

// Flags of the incoming call.
inline constexpr uint8_t MPT_INCOMING_ANSWER = 0x01;
inline constexpr uint8_t MPT_INCOMING_REFUSAL = 0x02;
inline constexpr uint8_t MPT_INCOMING_CANCEL = 0x04;
inline constexpr uint8_t MPT_INCOMING_SENT = 0x08;
inline constexpr uint8_t MPT_INCOMING_ACKED = 0x10;

inline constexpr uint32_t MPT_GUARD_TIMER_MS = 2000;

// The idle procedure's background-hunt slot counter and its saved copy.
struct MPT_IdleCounters {
    uint16_t slotCount;
    uint16_t savedCount;
};

struct MPT_IncomingCall {
    uint8_t flags;
    uint8_t offerPrefix;
    uint16_t offerIdent1;
    uint8_t caller[8];  // packed address pair {format, value}
    OS_Ptr32<OS_Timer> answerTimer;  // timer event 5
    OS_Ptr32<OS_Timer> guardTimer;   // timer event 6
    uint16_t offerIdent2;
    uint8_t requestCodeword[6];
    uint8_t alertMark;
};

extern "C" {
// Idle procedure.
void MPT_IdleOnMessage(OS_Message* msg);
void MPT_RestoreHuntSlotCount(void);
void MPT_SaveHuntSlotCount(void);
void MPT_ResetIdle(void);

// Incoming-call procedure.
void MPT_IncomingOnMessage(OS_Message* msg);
void MPT_OnIncomingCallOffer(void);
void MPT_SendIncomingStatus(uint8_t status);
void MPT_OnIncomingRequestDone(void);
void MPT_MarkStatusAcknowledged(void);
void MPT_NotifyIncomingCallInfo(void);
void MPT_EndIncomingCall(uint32_t serviceEvent);
void MPT_DeleteAnswerTimer(void);
void MPT_AbortIncomingCall(void);
uint32_t MPT_IsIncomingEmergency(void);
uint32_t MPT_IsIncomingCaller(uint8_t prefix, uint16_t ident);
void MPT_ResetIncomingCall(void);
void MPT_PostAnswerTimeout(void);
void MPT_PostGuardTimeout(void);
const MPT_IncomingCall* MPT_GetIncomingCall(void);

// Tests: the idle procedure's counters.
const MPT_IdleCounters* MPT_GetIdleCountersForTest(void);

}
