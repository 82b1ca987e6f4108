// Stand-in until the battery monitor's selection-hold switch is built.
#include "drivers/standin_battery_hold.h"

#include "system/util_standin_log.h"

namespace {
uint32_t g_answer = 0;
}

extern "C" {
uint32_t BATT_SetHoldSwitch(uint32_t on) {
    STANDIN_Call("BATT_SetHoldSwitch", nullptr, on);
    return g_answer;
}
void BATT_SetHoldAnswerForTest(uint32_t answer) { g_answer = answer; }
}
