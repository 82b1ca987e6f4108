// Stand-in until the Bluetooth manager's headset audio and idle requests are built.
// The trunked alerts route an alert whose audio value is 5 to a headset.
// Both calls are recorded (STANDIN_Call); the idle request is refused
// unless a test accepts it.
#pragma once

#include <cstdint>

extern "C" {
void BT_RequestHeadsetAudio(uint32_t value);
// 1 when the manager accepted the idle request.
uint32_t BT_PostIdleRequest(void);
void BT_SetIdleRequestAnswerForTest(uint32_t accepted);
}
