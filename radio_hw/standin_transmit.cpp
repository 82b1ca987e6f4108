// Stand-in until radio hardware control offers these operations (see the
// header).
#include "radio_hw/standin_transmit.h"

#include "radio_hw/rf_paths.h"
#include "radio_hw/txrx_ctrl.h"
#include "system/util_standin_log.h"

namespace {
// Transmission is allowed from the start. A value-initialised record has 0 here, which is why the
// reset sets the field again.
RF_StandinRecord g{.allows_tx = 1};
uint8_t g_next_claim = 0;
}  // namespace

extern "C" {

// The mask keeps the index inside the eight counters: input 9 counts as input 1.
void RF_Prepare(uint32_t n) { ++g.prepare[n & 7]; }
void RF_ReceiveReady(uint32_t n) { ++g.receive_ready[n & 7]; }
void RF_PrepareTransmitter(void) { ++g.prepare_tx; }
uint32_t RF_IsTxBlocked(void) { return g.tx_blocked; }

void RF_ApplyTxSetting(uint32_t value) {
    g.tx_setting = value;
    ++g.tx_setting_applied;
}

void RF_UndoTxSetting(void) { ++g.tx_setting_undone; }

void RF_ClaimTake(uint8_t* handle) {
    // A handle that already holds a claim keeps it, and nothing is counted.
    if (*handle != 0xFF) return;
    *handle = g_next_claim;
    // Claim numbers run 0 to 7 and then start again at 0, so none equals the 0xFF that marks an
    // empty handle.
    g_next_claim = static_cast<uint8_t>((g_next_claim + 1) % 8);
    ++g.claims_taken;
}

void RF_ClaimGive(uint8_t* handle, uint32_t) {
    // Giving back an empty handle does nothing, so a second give on the same handle is not
    // counted.
    if (*handle == 0xFF) return;
    *handle = 0xFF;
    ++g.claims_given;
}

void RF_SetFrontEndGain(uint32_t value) { STANDIN_Call("RF_SetFrontEndGain", nullptr, value); }
void RF_SetGain(uint32_t value) { STANDIN_Call("RF_SetGain", nullptr, value); }
void RF_SetAudioOption(uint32_t value) { STANDIN_Call("RF_SetAudioOption", nullptr, value); }

uint32_t IOTXRX_BeginChannelChange(uint32_t mode, const IOTXRX_ModeClient* client) {
    if (mode == 1) return IOTXRX_RequestMode(IOTXRX_REQUEST_CHANGE, client);
    if (mode == 2) return IOTXRX_RequestMode(IOTXRX_REQUEST_SWITCH_OFF, client);
    return 3;
}

bool IOTXRX_IsReady(void) { return IOTXRX_ModeActive() != 0; }
uint8_t IOTXRX_StateAllowsTx(void) { return g.allows_tx; }
// Raw kind 3 is passed on as 3; every other kind reads as 0.
uint32_t IOTXRX_GetMode(void) { return IOTXRX_GetRawKind() == 3 ? 3 : 0; }
void IOTXRX_EnterTxState4(void) { ++g.tx_state4; }
uint32_t IOTXRX_GetTxReference(void) { return IOTXRX_GetValueC(); }
void IOTXRX_ApplyKindZeroSetting(void) { ++g.kind_zero_settings; }

uint8_t IOTXRX_SequenceIdle(void) {
    // A test's override wins; otherwise both sequencers must have nothing running and nothing
    // waiting.
    if (g.idle_override != 0) return g.idle_value;
    IOTXRX_PathState s{};
    IOTXRX_GetPathStateForTest(&s);
    return s.rx_busy == 0 && s.rx_waiting == 0 && s.tx_busy == 0 && s.tx_waiting == 0 ? 1 : 0;
}

RF_StandinRecord* RF_StandinForTest(void) { return &g; }

void RF_StandinResetForTest(void) {
    g = RF_StandinRecord{};
    g.allows_tx = 1;
    g_next_claim = 0;
}
}
