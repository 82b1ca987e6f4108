// Stand-in until call processing's own names exist: the transmit start and
// end reports the MPT1327 codeword interface gives to the "PERS task"
// (events 0x0C07 and 0x0C06, as call processing posts them).
#pragma once

#include <cstdint>

extern "C" {
void CP_NotifyTxStarted(uint8_t arg);
void CP_NotifyTxEnded(void);
}
