// Stand-in until the accessory selector's data-link state and the signal
// strength report exist: what the start-up mode selection reads and starts.
// "PERS task".
#pragma once

#include <cstdint>

extern "C" {
// The data-link mode of the accessory selector (0: none).
uint32_t PERS_AccLinkState(void);
void PERS_SignalReportInit(void);
}
