// Stand-in until the trunked-mode application's function launcher is built.
#include "trunked_app/standin_launch.h"

#include "system/util_standin_log.h"

namespace {
uint32_t g_code = 0;
uint32_t g_result = 0;
}  // namespace

extern "C" {
uint32_t TRKAPP_LaunchFunction(uint8_t /*a*/, uint8_t /*b*/, uint32_t code, uint32_t e, uint32_t /*f*/,
                               uint32_t* result) {
    STANDIN_Call("TRKAPP_LaunchFunction", nullptr, code, e);
    if (g_code == 0 || code != g_code) return 0;
    *result = g_result;
    return 1;
}
void TRKAPP_SetLaunchTakesForTest(uint32_t code, uint32_t result) {
    g_code = code;
    g_result = result;
}
}
