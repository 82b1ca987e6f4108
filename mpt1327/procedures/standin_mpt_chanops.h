// Stand-in until the MPT1327 traffic-channel procedure is built: whether
// the pressel is pressed in a call on a traffic channel (its payload flag
// "transmitting"). Answers what a test set (0 by default).
#pragma once

#include <cstdint>

extern "C" {
uint32_t MPT_IsTransmitting(void);
void MPT_SetTransmittingForTest(uint32_t transmitting);
}
