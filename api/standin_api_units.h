// Stand-in until the application API's voice-session service exists: the
// current session unit (0 until a test sets another) and the service state
// the trunked display tells the API for a unit, recorded in the stand-ins'
// call log. "PERS task".
#pragma once

#include <cstdint>

extern "C" {
uint32_t API_GetCurrentSessionUnit(void);
void API_SetUnitService(uint32_t unit, uint32_t in_service);
// Tests: the unit API_GetCurrentSessionUnit answers (0..3).
void API_SetCurrentSessionUnitForTest(uint32_t unit);
}
