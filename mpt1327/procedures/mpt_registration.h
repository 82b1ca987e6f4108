// MPT1327 registration: the RQR request (through random access or at once),
// the controller's answers (ACK, ACKI, ACKX from the registration ident
// 8185, AHY and AHYC checks, MOVE), the registered-area and refused lists,
// the result for the done callback and the broadcast registration
// parameters. Everything runs in the "MPT task".
#pragma once

#include <cstdint>

#include "mpt1327/procedures/mpt_random_access.h"
#include "system/os_ptr32.h"
#include "trunking/core/trk_ops.h"
#include "trunking/core/trk_state.h"

struct OS_Message;
struct OS_Timer;

inline constexpr uint16_t MPT_REGISTRATION_IDENT = 8185;
inline constexpr uint32_t MPT_REG_KIND_UNKNOWN = 0xFF;

// Done callback results.
inline constexpr uint32_t MPT_REG_NO_ANSWER = 0;
inline constexpr uint32_t MPT_REG_REGISTERED = 1;
inline constexpr uint32_t MPT_REG_REFUSED = 2;

// Timer events of the module (MPT_MSG_TIMER_EVENT codes).
inline constexpr uint32_t MPT_REG_ANSWER_TIMER_EVENT = 7;
inline constexpr uint32_t MPT_REG_TICK_TIMER_EVENT = 8;
inline constexpr uint32_t MPT_REG_RESPONSE_TIMER_EVENT = 9;

// Radio events: a registered area's lifetime ran out; the RQR's
// transmissions are exhausted.
inline constexpr uint32_t MPT_RADIO_EVENT_AREA_EXPIRED = 22;
inline constexpr uint32_t MPT_RADIO_EVENT_RQR_EXHAUSTED = 23;

// Error report: a result with no done callback.
inline constexpr uint32_t MPT_ERR_REG_NO_CALLBACK = 2076;

// The current system pair's area value: bit 15 set = registration on the
// area not yet confirmed.
inline constexpr uint16_t MPT_AREA_PENDING = 0x8000;

// Record flags.
inline constexpr uint8_t MPT_REG_RQR_STARTED = 0x01;
inline constexpr uint8_t MPT_REG_RQR_SENT = 0x02;

inline constexpr uint32_t MPT_REFUSED_MAX = 8;
inline constexpr uint32_t MPT_REGISTERED_MAX = 2;

// One registered area: its remaining lifetime and the system pair as it
// was when the area was entered.
struct MPT_RegisteredArea {
    uint16_t lifetime;  // seconds
    TRK_SystemPair pair;
};

// The registration record (module reset zeroes it; the last result, the
// done callback and the keep mode live outside it).
struct MPT_RegistrationRecord {
    uint8_t flags;
    uint8_t refusedCount;
    uint16_t refused[MPT_REFUSED_MAX];  // newest first
    uint8_t registeredCount;
    MPT_RegisteredArea registered[MPT_REGISTERED_MAX];
    uint32_t areaKind;  // registration kind of the current area: 1, 2, MPT_REG_KIND_UNKNOWN
    OS_Ptr32<OS_Timer> answerTimer;
    OS_Ptr32<OS_Timer> responseTimer;
    OS_Ptr32<OS_Timer> tickTimer;
    uint32_t runningKind;
    uint16_t area;  // the area value being registered
    uint8_t repeatWanted;
    uint8_t kind2Slots;
    uint16_t lifetime;  // seconds a new registered area lives
    MPT_AttemptRecord attempt;  // the RQR
};

extern "C" {
void MPT_StartRegistration(uint32_t kind, uint16_t code, TRK_RegistrationDoneCallback* done);
void MPT_RequestRegistration(uint32_t kind, uint16_t code);
void MPT_StopRegistration(void);
void MPT_RegistrationOnMessage(OS_Message* msg);
void MPT_RegistrationTick(void);  // timer event 8
// The registration state after a link loss or a site-lock release: both
// lists emptied and the current area's kind unknown; value 1 also marks
// the wanted area pending and asks for one remembered area with the system
// halfword unknown, as a fresh start of the module does.
void MPT_InitRegistrationState(uint32_t value);

void MPT_StartRegistrationModule(uint32_t fresh, uint32_t keep);
void MPT_StopRegistrationModule(void);
void MPT_ResetRegistration(void);

// BCAST REG PARS.
void MPT_SetRememberedAreas(uint8_t n);
void MPT_OnRegistrationParameters(uint16_t area, uint16_t second, uint32_t kind);

// Lists and the current system pair.
void MPT_ForgetArea(uint16_t area);
void MPT_PushCurrentPair(void);
void MPT_MarkAreaPending(uint16_t area);
uint32_t MPT_IsPairPendingFor(uint16_t area);
void MPT_ChangeArea(uint16_t area);
void MPT_SetConfirmedArea(uint16_t area);
uint32_t MPT_IsRegisteredArea(uint16_t area);
uint32_t MPT_IsRefusedSystem(uint16_t area);
uint16_t MPT_GetRegistrationArea(void);  // the area value being registered
// The RQR attempt record (dropped by the call procedures when the radio
// goes to a traffic channel).
MPT_AttemptRecord* MPT_GetRegistrationAttempt(void);

void MPT_ReportRegistration(uint32_t result);
uint32_t MPT_GetLastRegistrationResult(void);

// Tests: the record and the keep mode; the transmission of the codewords
// sent at once (RQR of kind 2, the answers to AHY and AHYC), given the
// burst options after the codeword is queued (null: the real one).
const MPT_RegistrationRecord* MPT_RegistrationStateForTest(void);
// Tests: everything as at power-on (record, last result, done callback,
// keep mode); the timers belong to an earlier boot's heap and are dropped.
void MPT_RegistrationForgetForTest(void);
uint32_t MPT_RegistrationKeepModeForTest(void);
void MPT_SetRegistrationTransmitForTest(void (*transmit)(uint8_t options));
}
