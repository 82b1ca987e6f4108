// Stand-in until the RF sequencers are built: the answer comes from a value
// that tests set (0 at start).
#include "radio_hw/rf_standin_panel.h"

namespace {
uint32_t g_sequence_value = 0;
}  // namespace

extern "C" {

uint32_t IOTXRX_SequenceValue(const void* /*object*/) { return g_sequence_value; }

void IOTXRX_PanelStandInSet(uint32_t sequence_value) { g_sequence_value = sequence_value; }

}  // extern "C"
