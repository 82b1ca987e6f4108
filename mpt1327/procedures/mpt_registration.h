// MPT1327 registration: the RQR request (through random access or at once),
// the controller's answers (ACK, ACKI, ACKX from the registration ident
// 8185, AHY and AHYC checks, MOVE), the registered-area and refused lists,
// the result for the done callback and the broadcast registration
// parameters. Everything runs in the "MPT task".
#pragma once

#include <cstdint>

#include "trunking/core/trk_ops.h"

struct OS_Message;

inline constexpr uint16_t MPT_REGISTRATION_IDENT = 8185;
inline constexpr uint32_t MPT_REG_KIND_UNKNOWN = 0xFF;

// Done callback results.
inline constexpr uint32_t MPT_REG_NO_ANSWER = 0;
inline constexpr uint32_t MPT_REG_REGISTERED = 1;
inline constexpr uint32_t MPT_REG_REFUSED = 2;

extern "C" {
void MPT_StartRegistration(uint32_t kind, uint16_t code, TRK_RegistrationDoneCallback* done);
void MPT_RequestRegistration(uint32_t kind, uint16_t code);
void MPT_StopRegistration(void);
void MPT_RegistrationOnMessage(OS_Message* msg);
void MPT_RegistrationTick(void);  // timer event 8
// The registration state after a link loss or site-lock release (value 1:
// as a fresh start).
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

void MPT_ReportRegistration(uint32_t result);
uint32_t MPT_GetLastRegistrationResult(void);

// Placeholder only: what MPT_IsRegisteredArea answers until the module is built.
void MPT_SetRegisteredAreaForTest(uint32_t answer);
}
