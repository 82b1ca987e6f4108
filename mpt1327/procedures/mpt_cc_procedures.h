// MPT1327 control-channel message procedures: the kind handlers of the
// "MPT task" for addressed messages (GTC, ALOHA, AHY, AHYK, AHYL, AHYQ,
// AHYC, MOVE, HEAD), the saved GTC and the dwell record that keeps the
// radio out of a group call it has just left.
#pragma once

#include <cstdint>

#include "system/os_ptr32.h"

struct OS_Timer;

struct MPT_DwellRecord {
    OS_Ptr32<OS_Timer> timer;  // expiry posts timer event 18
    uint8_t prefix;
    uint8_t pad;
    uint16_t ident1;
    uint16_t ident2;
    uint16_t channel;
};
static_assert(sizeof(MPT_DwellRecord) == 12);

// An unpacked address {format, prefix, ident}.
struct MPT_UnpackedAddress {
    uint8_t format;
    uint8_t prefix;
    uint16_t ident;
};

// Idents with a meaning of their own in addressed messages.
inline constexpr uint16_t MPT_IDENT_PABX = 8101;        // PABX gateway
inline constexpr uint16_t MPT_IDENT_PSTN = 8102;        // PSTN gateway
inline constexpr uint16_t MPT_IDENT_SHORT_DATA = 8188;  // a short data message is offered
inline constexpr uint16_t MPT_IDENT_INTER_PREFIX = 8189;
inline constexpr uint16_t MPT_IDENT_SYSTEM = 8190;

// Bit 6 of the address-check result: an ALOHA named this radio with M = 20.
inline constexpr uint8_t MPT_ADDR_ALOHA_NAMED = 1u << 6;

// Results of a received short data message (the short-data result field)
// and what an individual HEAD is answered with.
inline constexpr uint32_t MPT_HEAD_DELIVERED = 1;  // ACK
inline constexpr uint32_t MPT_HEAD_REFUSED = 2;    // ACKX q0
inline constexpr uint32_t MPT_HEAD_BAD = 4;        // ACKB q1, the reassembly starts again
inline constexpr uint32_t MPT_HEAD_BARRED = 5;     // ACKV q1

// Timer events of this module's timers.
inline constexpr uint32_t MPT_EVENT_DWELL = 18;

extern "C" {
// The kind handlers (the dispatcher runs them once the whole message has
// arrived); they act on the decoded message in MPT_CommonState.
void MPT_GtcProcedure(void);
void MPT_AlohaProcedure(void);
void MPT_AhyProcedure(void);
void MPT_AhykProcedure(void);
void MPT_AhylProcedure(void);
void MPT_AhyqProcedure(void);
void MPT_AhycProcedure(void);
void MPT_MoveProcedure(void);
void MPT_HeadProcedure(void);

// The sender of the AHYQ being handled: its prefix and ident 2, or for
// ident 2 = 8189 the prefix and ident of its appended codeword.
MPT_UnpackedAddress MPT_GetAhyqSender(void);
// The status part of the AHYQ handler: answers (only when individual) and
// tells the application of the status.
void MPT_AnswerStatusMessage(uint32_t individual, uint32_t r);
uint32_t MPT_IsProcTimerARunning(void);

// Dwell: after the radio itself has ended a group call it did not set up,
// the same GTC is not entered again while the dwell timer runs.
void MPT_StartGtcDwell(void);
void MPT_StartDwellTimer(uint32_t seconds);
void MPT_OnDwellTimer(void);  // the timer's expiry: posts timer event 18
void MPT_ClearDwell(void);    // timer event 18: the timer deleted, the values zeroed
void MPT_DeleteDwellTimer(void);
void MPT_ResetDwell(void);  // module reset: the record zeroed
const MPT_DwellRecord* MPT_GetDwellRecord(void);

uint32_t MPT_GetLastHeadResult(void);
}
