// Stand-in: the unit service state told to the application API, recorded.
#include "api/standin_api_units.h"

#include "system/util_standin_log.h"

extern "C" {
void API_SetUnitService(uint32_t unit, uint32_t in_service) {
    STANDIN_Call("API_SetUnitService", nullptr, unit, in_service);
}
}
