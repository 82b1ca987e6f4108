// Stand-in until the audio routing's modem transmit set-up record and
// preamble setter are built: the least forms the MPT1327 modem transmitter
// uses.
#pragma once

#include <cstdint>

extern "C" {
// Stores the 18-byte (9-word) modem transmit set-up record.
void IO_AudioSetModemTxSetup(const uint16_t* record);
// Preamble length in bits of the next modem transmission.
void IO_AudioSetModemPreamble(uint16_t bits);
// The last record stored (tests).
const uint16_t* IO_AudioModemTxSetupForTest(void);
}
