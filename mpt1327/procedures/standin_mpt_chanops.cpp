// Stand-in until the MPT1327 traffic-channel procedure is built (see the
// header).
#include "mpt1327/procedures/standin_mpt_chanops.h"

namespace {
uint32_t g_transmitting = 0;
}

extern "C" {
uint32_t MPT_IsTransmitting(void) { return g_transmitting; }
void MPT_SetTransmittingForTest(uint32_t transmitting) { g_transmitting = transmitting; }
}
