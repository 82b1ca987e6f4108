// Call processing's services to the radio side in their first form: the
// power limiter's notices (posted to the "CP task"). The transmitting byte
// and the transmit-on callback are the transmitter machine's and the
// radio-user adapter's (included here for their users).
#pragma once

#include <cstdint>

#include "callproc/transmit/tx_user.h"

extern "C" {
// Copy the u32 band into a call-message for the "CP task".
void CP_NotifyTemperatureBand(const uint32_t* band);  // 0..3
void CP_NotifySupplyWarning(const uint32_t* band);    // 1 or 2

// ---- what the "CP task" received and the tests' controls
struct CP_RadioServicesRecord {
    uint32_t temperature_band;   // last band posted
    uint32_t temperature_notices;
    uint32_t supply_band;        // last supply band posted
    uint32_t supply_notices;
};
const CP_RadioServicesRecord* CP_GetRadioServicesRecord(void);
void CP_RadioServicesResetForTest(void);
}
