// Stand-in until the location service answers its location mode query.
#include "location/standin_loc_mode.h"

#include "system/util_standin_log.h"

namespace {
uint8_t g_mode = 0;
}  // namespace

extern "C" {
uint8_t LOC_GetLocationMode(void) {
    STANDIN_Call("LOC_GetLocationMode", nullptr, g_mode);
    return g_mode;
}
void LOC_SetLocationModeForTest(uint8_t mode) { g_mode = mode; }
}
