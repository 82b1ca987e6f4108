// Stand-in until the application API's voice-session service exists.
#include "api/standin_api_units.h"

#include "system/util_standin_log.h"

namespace {
uint32_t g_unit = 0;
}

extern "C" {
uint32_t API_GetCurrentSessionUnit(void) { return g_unit; }
void API_SetUnitService(uint32_t unit, uint32_t in_service) {
    STANDIN_Call("API_SetUnitService", nullptr, unit, in_service);
}
void API_SetCurrentSessionUnitForTest(uint32_t unit) { g_unit = unit & 3; }
}
