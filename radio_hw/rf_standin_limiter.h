// Stand-in until the transmitter power limiter is built: the two steps the
// transmit path sequencer calls, counted for tests.
#pragma once

#include <cstdint>

extern "C" {
// The limiter's transmit step, 2000 us after the transmitter is keyed.
void IOTXRX_LimiterTxRamped(void);
// The limiter's stage is cleared at every transmit off.
void IOTXRX_LimiterClearStage(void);

// Tests: calls seen since the last reset.
uint32_t RFSTANDIN_LimiterRamped(void);
uint32_t RFSTANDIN_LimiterCleared(void);
void RFSTANDIN_LimiterReset(void);
}
