// Stand-in until the RF sequencers are built: both answers come from values
// that tests set (0 and not transmitting at start).
#include "radio_hw/rf_standin_panel.h"

namespace {
uint32_t g_sequence_value = 0;
uint8_t g_transmitting = 0;
}  // namespace

extern "C" {

uint32_t IOTXRX_SequenceValue(const void* /*object*/) { return g_sequence_value; }

uint8_t IOTXRX_IsTransmitting(void) { return g_transmitting; }

void IOTXRX_PanelStandInSet(uint32_t sequence_value, uint8_t transmitting) {
    g_sequence_value = sequence_value;
    g_transmitting = transmitting;
}

}  // extern "C"
