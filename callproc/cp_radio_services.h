// Call processing's services to the radio side in their first form: the
// power limiter's notices (posted to the "CP task"), audio route A, and the
// DSP tone patterns that analog signalling asks for. The transmitting byte
// and the transmit-on callback are the transmitter machine's and the
// radio-user adapter's (included here for their users).
#pragma once

#include <cstdint>

#include "callproc/transmit/tx_user.h"

extern "C" {
// Copy the u32 band into a call-message for the "CP task".
void CP_NotifyTemperatureBand(const uint32_t* band);  // 0..3
void CP_NotifySupplyWarning(const uint32_t* band);    // 1 or 2

uint8_t CP_IsAudioRouteAMarked(void);
void CP_SelectAudioRouteA(void);  // unless blocked: audio condition 12
void CP_MarkAudioRouteA(void);

// Tone pattern code on the DSP: 1 when started, 0 when refused (a pattern
// runs, or code 16 and above).
uint32_t CP_StartDspPattern(uint32_t code, uint32_t arg);
void CP_StopDspPattern(void);

// ---- what the "CP task" received and the tests' controls
struct CP_RadioServicesRecord {
    uint32_t temperature_band;   // last band posted
    uint32_t temperature_notices;
    uint32_t supply_band;        // last supply band posted
    uint32_t supply_notices;
    uint32_t route_a_selects;    // switches made by CP_SelectAudioRouteA
    uint8_t route_a_marked;
    uint8_t route_a_blocked;
    uint8_t pattern_running;
    uint32_t pattern_code;       // last pattern started
    uint32_t patterns_started;
    uint32_t patterns_stopped;
};
const CP_RadioServicesRecord* CP_GetRadioServicesRecord(void);
void CP_SetAudioRouteABlockedForTest(bool blocked);
void CP_SetDspPatternBusyForTest(bool busy);
void CP_RadioServicesResetForTest(void);
}
