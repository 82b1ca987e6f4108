// The time resource "time/v0" (GET: TimeInfo; PUT: a DateTime sets the
// clock) and the small services other API resources use: clock values as
// DateTime, the radio function request 0x1C5B and the dial-string check.
// "PERS task".
#pragma once

#include <cstdint>
#include <ctime>

#include "net/coap_server.h"

struct _DateTime;
typedef struct _DateTime DateTime;

inline constexpr uint16_t API_MSG_RADIO_FUNCTION = 0x1C5B;  // 24 bytes
inline constexpr uint32_t API_RADIO_FUNCTION_BYTES = 24;
// The encoded TimeInfo is built in this many bytes.
inline constexpr uint32_t API_TIME_INFO_BYTES = 66;
inline constexpr uint32_t API_CLOCK_RECORD_BYTES = 10;

extern "C" {
// Creates "time/v0" (GET, PUT) at API start.
void API_StartTime(void);
COAP_Handler API_HandleTime;

// Fields 1..6 of out from a broken-down time (field 7 untouched).
void API_DateTimeFromTm(const struct tm* time, DateTime* out);
// Fields 1..6 from a clock record: bytes 4..9 hour, minute, second,
// year - 2000, month, day; field 7 absent and 0.
void API_DateTimeFromClock(const uint8_t* record, DateTime* out);
// The TimeInfo of the clock into out (66 bytes); false when the clock was
// never set or the encoding fails.
bool API_EncodeTimeInfo(uint8_t* out, uint32_t* length);
// Decodes a DateTime and sets the clock from it; false for an undecodable
// or incomplete date or one the clock refuses.
bool API_SetTimeFromPayload(const uint8_t* data, uint32_t length);

// Posts 0x1C5B {code, value, argument} to the "PERS task".
void API_PostRadioFunction(uint32_t code, uint32_t value, uint8_t argument);
// True for the dial strings the trunked dial parser takes as an address or
// an exchange number.
bool API_IsValidDialString(const char* text);
// Installs the dial-string check of the voice dialler.
void API_InstallDialCheck(void);

// ---- tests: forgets the resource.
void API_TimeResetForTest(void);
}
