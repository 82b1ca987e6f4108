// The emergency resources: "emergency/v0" reports whether an emergency is
// running, whether it has reached its voice stage and whether the radio
// allows emergencies (observable); "emergency/v0/intent" carries the
// connected equipment's intent to be in emergency (PUT raises, DELETE
// cancels), turned into requests 0x1C88 to the radio application. The state
// follows the indications 0x1C89 (emergency) and 0x1C18 (radio limits).
// Everything runs in the "PERS task".
#pragma once

#include <cstdint>

#include "net/coap_server.h"

struct OS_Message;

inline constexpr uint16_t API_MSG_EMERGENCY_REQUEST = 0x1C88;     // 16 bytes
inline constexpr uint16_t API_MSG_EMERGENCY_INDICATION = 0x1C89;  // 28 bytes
inline constexpr uint16_t API_MSG_RADIO_LIMITS = 0x1C18;          // 180 bytes
inline constexpr uint32_t API_EMERGENCY_REQUEST_BYTES = 16;
inline constexpr uint32_t API_EMERGENCY_INDICATION_BYTES = 28;
inline constexpr uint32_t API_RADIO_LIMITS_BYTES = 180;
inline constexpr uint8_t API_EMERGENCY_SUB_ADDRESS = 1;
// Request words of 0x1C88.
inline constexpr uint32_t API_EMERGENCY_START = 0;
inline constexpr uint32_t API_EMERGENCY_CANCEL = 2;

extern "C" {
void API_StartEmergency(void);
// 0x1C18 and 0x1C89 are copied into call-messages to the "PERS task".
void API_EmergencyListener(OS_Message* msg);
int32_t API_HandleEmergency(COAP_Message* request, COAP_Message* response);
int32_t API_NotifyEmergency(COAP_Observer* observer, COAP_Message* response);
int32_t API_HandleEmergencyIntent(COAP_Message* request, COAP_Message* response);

// The flags (tests): bit 0 active, 1 voice, 2 available, 3 intent.
uint32_t API_EmergencyFlagsForTest(void);
void API_EmergencyResetForTest(void);
}
