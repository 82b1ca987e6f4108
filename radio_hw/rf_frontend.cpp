// The receiver front end's test settings (see the header).
#include "radio_hw/rf_frontend.h"

#include "radio_hw/rx_status.h"

namespace {

// Keeps three receiver test settings as plain values that the setters overwrite and the getters
// read back, while the tracker and offset calls go straight through to the squelch functions, so
// their values are not held here.
struct FrontEnd {
    bool auto_agc_off = false;
    bool attenuator_in = false;
    uint32_t pin_agc_db = 0;
};
FrontEnd g;

}  // namespace

extern "C" {

void FE_AutoAgcOn(void) { g.auto_agc_off = false; }
void FE_AutoAgcOff(void) { g.auto_agc_off = true; }
void FE_AttenuatorIn(void) { g.attenuator_in = true; }
void FE_AttenuatorOut(void) { g.attenuator_in = false; }
void FE_SetPinAgcFactor(uint32_t db) { g.pin_agc_db = db; }
bool FE_IsAutoAgcOff(void) { return g.auto_agc_off; }
bool FE_IsAttenuatorIn(void) { return g.attenuator_in; }
uint32_t FE_GetPinAgcFactor(void) { return g.pin_agc_db; }

int32_t RFHW_GetTrackerSetting(void) {
    uint32_t kind = 0, bandwidth = 0, level = 0;
    IOTXRX_GetSquelch(&kind, &bandwidth, &level);
    return static_cast<int32_t>(level);
}

void RFHW_SetTrackerSetting(int32_t value, uint32_t bandwidth) {
    IOTXRX_OverrideSquelchPair(static_cast<uint32_t>(value), bandwidth);
}

void RFHW_SetOffsetPair(int16_t first, int32_t second) {
    // The cast keeps the low 16 bits, so second must lie in -32768..32767; 40000 would arrive as
    // -25536.
    IOTXRX_OverrideSquelchLevel(first, static_cast<int16_t>(second));
}

void RFHW_FrontEndResetForTest(void) { g = FrontEnd{}; }
}
