// Stand-in until the path-B transmit steps, the routing stop step and the
// front-panel hook are built: records each call.
#include "drivers/standin_transmit.h"

#include "system/util_standin_log.h"

namespace {
uint32_t g_mode = 1;
uint16_t g_hang = 0;
}  // namespace

extern "C" {
void AUDIO_PathBStartTx(AUDIO_PathBEndCallback*) { STANDIN_Call("AUDIO_PathBStartTx", nullptr, 0); }
void AUDIO_PathBPause(void) { STANDIN_Call("AUDIO_PathBPause", nullptr, 0); }
void AUDIO_PathBResume(void) { STANDIN_Call("AUDIO_PathBResume", nullptr, 0); }
void AUDIO_PathBSuspend(void) { STANDIN_Call("AUDIO_PathBSuspend", nullptr, 0); }
uint32_t AUDIO_PathBMode(void) { return g_mode; }
uint16_t AUDIO_PathBHangTime(void) { return g_hang; }
void AUDIO_RoutingStop(void) { STANDIN_Call("AUDIO_RoutingStop", nullptr, 0); }
void AUDIO_SetValue(uint32_t value) { STANDIN_Call("AUDIO_SetValue", nullptr, value); }
void AUDIO_SetRoutingMode(uint8_t on) { STANDIN_Call("AUDIO_SetRoutingMode", nullptr, on); }
void AUDIO_SetPathBForTest(uint32_t mode, uint16_t hang_ms) {
    g_mode = mode;
    g_hang = hang_ms;
}
}
