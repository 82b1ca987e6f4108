// Stand-in for the unit service state the trunked display tells the
// application API for a voice-session unit (a network bearer), recorded in
// the stand-ins' call log: no part of the API gives it an effect. "PERS
// task". The current unit itself is the bearer selection's (nvs_select.h).
#pragma once

#include <cstdint>

#include "api/nvs_select.h"

extern "C" {
void API_SetUnitService(uint32_t unit, uint32_t in_service);
}
