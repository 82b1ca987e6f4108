// Stand-in until the transmitter power limiter is built.
#include "radio_hw/rf_standin_limiter.h"

namespace {
uint32_t g_ramped, g_cleared;
}  // namespace

extern "C" {
void IOTXRX_LimiterTxRamped(void) { ++g_ramped; }
void IOTXRX_LimiterClearStage(void) { ++g_cleared; }
uint32_t RFSTANDIN_LimiterRamped(void) { return g_ramped; }
uint32_t RFSTANDIN_LimiterCleared(void) { return g_cleared; }
void RFSTANDIN_LimiterReset(void) { g_ramped = g_cleared = 0; }
}
