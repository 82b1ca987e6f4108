// The receiver front end's test settings: the automatic gain control, the
// switched attenuation and the pin-diode AGC factor, kept here for the test
// console, which switches and reads them (nothing else in this system acts
// on them); and the test console's names of the squelch pair and level
// overrides of the receive status module (rx_status.h).
// Any task (plain words; the console's "CP task" is the only writer).
#pragma once

#include <cstdint>

inline constexpr int32_t RFHW_TRACKER_SETTING_MIN = 8;
inline constexpr int32_t RFHW_TRACKER_SETTING_MAX = 20;

extern "C" {
// ---- front end
void FE_AutoAgcOn(void);
void FE_AutoAgcOff(void);
void FE_AttenuatorIn(void);
void FE_AttenuatorOut(void);
void FE_SetPinAgcFactor(uint32_t db);
bool FE_IsAutoAgcOff(void);
bool FE_IsAttenuatorIn(void);
uint32_t FE_GetPinAgcFactor(void);

// ---- RF tracker setting
// The squelch level last set (IOTXRX_GetSquelch).
int32_t RFHW_GetTrackerSetting(void);
// = IOTXRX_OverrideSquelchPair: the pair of the setting (8..20) for the
// bandwidth code, checked (a fatal stop when invalid) and used by the next
// squelch set-up.
void RFHW_SetTrackerSetting(int32_t value, uint32_t bandwidth);
// = IOTXRX_OverrideSquelchLevel: the squelch level and hysteresis (dB).
void RFHW_SetOffsetPair(int16_t first, int32_t second);

// ---- tests
void RFHW_FrontEndResetForTest(void);
}
