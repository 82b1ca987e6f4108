// Stand-in until the RF control module and transceiver controller are built.
#include "radio_hw/rf_standin_keying.h"

namespace {
// One table serves all the entry points below; a null slot selects the built-in answer, so tests
// need to set only the hooks they use.
RFSTANDIN_KeyingHooks g_hooks{};
}

extern "C" {
uint32_t IOTXRX_KeyTransmitter(void) { return g_hooks.key_transmitter ? g_hooks.key_transmitter() : 1; }
void IOTXRX_DeleteObject(IOTXRX_SequenceObject* object) {
    if (g_hooks.delete_object) g_hooks.delete_object(object);
}
void IOTXRX_SetFilterIndexed(uint32_t setting, uint32_t index) {
    if (g_hooks.set_filter_indexed) g_hooks.set_filter_indexed(setting, index);
}
int32_t IOTXRX_RxIfResidual(IOTXRX_SequenceObject* object) {
    return g_hooks.rx_if_residual ? g_hooks.rx_if_residual(object) : 0;
}
// Without a hook the answer follows the FPGA's transmitter state at the moment of the call, unlike
// the fixed answers of the other queries.
bool IOTXRX_TxStateKeyed(void) { return g_hooks.tx_state_keyed ? g_hooks.tx_state_keyed() : FPGA_TxState() == 2; }
uint32_t IOTXRX_TxObjectPower(IOTXRX_SequenceObject* object) {
    return g_hooks.tx_object_power ? g_hooks.tx_object_power(object) : 0;
}
uint32_t IOTXRX_TxObjectFrequency(IOTXRX_SequenceObject* object) {
    return g_hooks.tx_object_frequency ? g_hooks.tx_object_frequency(object) : 0;
}
void IOTXRX_RekeyTransmitter(uint32_t resume) {
    if (g_hooks.rekey_transmitter) g_hooks.rekey_transmitter(resume);
}
uint8_t IOTXRX_HoldTxFrequency(uint32_t cap, uint32_t start_hold) {
    return g_hooks.hold_tx_frequency ? g_hooks.hold_tx_frequency(cap, start_hold) : 0;
}
void IOTXRX_FrontEndNotice(const uint32_t* warnings) {
    if (g_hooks.front_end_notice) g_hooks.front_end_notice(warnings);
}
// With no hook this returns false and leaves both output pointers unwritten, so a caller must test
// the result before using them.
bool IOTXRX_RxObjectProfile(IOTXRX_SequenceObject* object, FPGA_RxProfileRecord** record,
                            FPGA_RegisterImage** image) {
    return g_hooks.rx_object_profile != nullptr && g_hooks.rx_object_profile(object, record, image);
}
void IOTXRX_MarkObjectDirty(IOTXRX_SequenceObject* object) {
    if (g_hooks.mark_object_dirty) g_hooks.mark_object_dirty(object);
}

// Returns the live table, not a copy: writes through the pointer act at once, and the pointer
// stays valid after a reset.
RFSTANDIN_KeyingHooks* RFSTANDIN_Keying(void) { return &g_hooks; }
// Sets all slots back to null, which restores the built-in answers.
void RFSTANDIN_KeyingReset(void) { g_hooks = RFSTANDIN_KeyingHooks{}; }
}
