// Stand-in until the Bluetooth manager's headset audio and idle requests are built.
#include "Bluetooth/standin_bt_headset.h"

#include "system/util_standin_log.h"

namespace {
uint32_t g_idle_answer = 0;
}  // namespace

extern "C" {
void BT_RequestHeadsetAudio(uint32_t value) { STANDIN_Call("BT_RequestHeadsetAudio", nullptr, value); }
uint32_t BT_PostIdleRequest(void) {
    STANDIN_Call("BT_PostIdleRequest", nullptr);
    return g_idle_answer;
}
void BT_SetIdleRequestAnswerForTest(uint32_t accepted) { g_idle_answer = accepted; }
}
