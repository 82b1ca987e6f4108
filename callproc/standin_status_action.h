// Stand-in until call processing's action on a received status is built:
// the hand-over is recorded (the action, then the status), nothing more.
// "PERS task".
#pragma once

#include <cstdint>

extern "C" {
// (channel, value, action, status, source, destination word).
void CP_OnStatusAction(uint16_t channel, uint32_t value, uint32_t action, uint32_t status, uint32_t source,
                       uint32_t word);
}
