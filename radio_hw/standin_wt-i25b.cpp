// Stand-in until the transceiver controller keeps a transmit reference.
#include "radio_hw/standin_wt-i25b.h"

namespace {
uint32_t g_reference = 0;
}

extern "C" uint32_t IOTXRX_GetTxReference(void) { return g_reference; }
void IOTXRX_StandInSetTxReference(uint32_t reference) { g_reference = reference; }
