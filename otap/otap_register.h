// Over-the-air programming registration: the entity id announced to the
// registration server (REGISTER_COMMAND) whenever the UDP bearer connects,
// repeated with randomised growing delays until a REGISTER_RESPONSE comes,
// and again at a long fixed period. Its "registered" bit opens the entity
// for all other datagrams.
// "FS_CLIENT task".
#pragma once

#include <cstdint>

#include "otap/otap_datagram.h"

inline constexpr uint32_t OTAP_REGISTRATION_REFUSED_MS = 2000;
inline constexpr uint32_t OTAP_REGISTRATION_GAP_MS = 2000;

// Error reports.
inline constexpr uint32_t OTAP_ERR_REG_NO_ID = 78;
inline constexpr uint32_t OTAP_ERR_REG_NO_DELAY = 79;
inline constexpr uint32_t OTAP_ERR_REG_NO_SERVER = 111;
inline constexpr uint32_t OTAP_ERR_REG_NO_COMMAND = 122;
inline constexpr uint32_t OTAP_ERR_REG_NO_DATAGRAM = 245;

extern "C" {
void OTAP_StartRegistration(uint32_t entityId, uint32_t initialMs, uint32_t periodMs, uint32_t retries,
                            uint32_t required);
void OTAP_StopRegistration(void);
void OTAP_HandleRegistrationResponse(const OTAP_AddressKey* source, const OTAP_UnicastDatagram* datagram);
bool OTAP_IsRegistered(void);
void OTAP_SetFirstRegistrationDelay(uint32_t ms);
void OTAP_RegistrationBackoff(void);
void OTAP_PostRegistrationAttempt(void);

// Tests: the back-off state and the timer's remaining time (0 without one).
uint32_t OTAP_RegistrationCurrentDelay(void);
uint32_t OTAP_RegistrationRetriesLeft(void);
uint32_t OTAP_RegistrationTimerMs(void);
void OTAP_RegistrationResetForTest(void);
}
