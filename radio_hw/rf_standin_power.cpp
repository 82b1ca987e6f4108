// Stand-in until the RF sequencers and transceiver controller are built.
#include "radio_hw/rf_standin_power.h"

namespace {
IOTXRX_RfHooks g_hooks{};
}

extern "C" {

// The table is copied, so the caller's may go out of scope afterwards. The copy replaces all
// slots: a table with only one hook set clears those installed earlier.
void IOTXRX_SetRfHooks(const IOTXRX_RfHooks* hooks) { g_hooks = hooks != nullptr ? *hooks : IOTXRX_RfHooks{}; }

uint32_t IOTXRX_LoadTxObject(IOTXRX_SequenceObject* object) {
    // 1 stands for a successful load, so callers carry on as if the path had taken the object.
    return g_hooks.load_tx_object != nullptr ? g_hooks.load_tx_object(object) : 1;
}
uint32_t IOTXRX_LoadRxObject(IOTXRX_SequenceObject* object) {
    return g_hooks.load_rx_object != nullptr ? g_hooks.load_rx_object(object) : 1;
}
IOTXRX_SequenceObject* IOTXRX_CreateRxObject(void) {
    // Null means no object is free, which callers have to handle.
    return g_hooks.create_rx_object != nullptr ? g_hooks.create_rx_object() : nullptr;
}
IOTXRX_SequenceObject* IOTXRX_CreateTxObject(void) {
    return g_hooks.create_tx_object != nullptr ? g_hooks.create_tx_object() : nullptr;
}
void IOTXRX_UpdateRxObject(IOTXRX_SequenceObject* object, const IOTXRX_RxRecord* record) {
    if (g_hooks.update_rx_object != nullptr) g_hooks.update_rx_object(object, record);
}
void IOTXRX_UpdateTxObject(IOTXRX_SequenceObject* object, const IOTXRX_TxRecord* record) {
    if (g_hooks.update_tx_object != nullptr) g_hooks.update_tx_object(object, record);
}
// Without a hook the completion is dropped uncalled, so code that waits for it needs a hook that
// calls it.
void IOTXRX_PostSequence(IOTXRX_SequenceObject* object, IOTXRX_SequenceCompletion* done) {
    if (g_hooks.post_sequence != nullptr) g_hooks.post_sequence(object, done);
}
void IOTXRX_PostTxPrepare(IOTXRX_SequenceObject* object, IOTXRX_SequenceCompletion* done) {
    if (g_hooks.post_tx_prepare != nullptr) g_hooks.post_tx_prepare(object, done);
}
void IOTXRX_PostTxOff(IOTXRX_SequenceObject* object, IOTXRX_SequenceCompletion* done) {
    if (g_hooks.post_tx_off != nullptr) g_hooks.post_tx_off(object, done);
}
bool IOTXRX_CurrentRxObject(IOTXRX_CurrentRx* out) {
    // With no hook the output stays unwritten; use it only after true.
    return g_hooks.current_rx != nullptr && g_hooks.current_rx(out);
}

}  // extern "C"
