// Call processing's services to the radio side in their first form: the
// power limiter's notices (posted to the "CP task"), the transmit state of
// the test-transmit machine with its single transmit-start callback.
// Until the call-processing core is built the states here are set by tests.
#pragma once

#include <cstdint>

inline constexpr uint32_t CP_ERR_TX_START_TAKEN = 276;

typedef void CP_TransmitStartCallback(void);

extern "C" {
// Copy the u32 band into a call-message for the "CP task".
void CP_NotifyTemperatureBand(const uint32_t* band);  // 0..3
void CP_NotifySupplyWarning(const uint32_t* band);    // 1 or 2

// Non-zero while a transmission is in progress.
uint32_t CP_GetTxState(void);
// Registers the single transmit-start callback: a different one already
// registered -> report 276 and false; the transmitter already on -> the
// callback runs at once and true; else it is kept, run once when the
// transmission starts, and true.
bool CP_OnTransmitStart(CP_TransmitStartCallback* callback);

// ---- what the "CP task" received and the tests' controls
struct CP_RadioServicesRecord {
    uint32_t temperature_band;   // last band posted
    uint32_t temperature_notices;
    uint32_t supply_band;        // last supply band posted
    uint32_t supply_notices;
};
const CP_RadioServicesRecord* CP_GetRadioServicesRecord(void);
// A change from 0 to non-zero is the start of a transmission: the stored
// transmit-start callback runs once and is cleared.
void CP_SetTxStateForTest(uint32_t state);
void CP_RadioServicesResetForTest(void);
}
