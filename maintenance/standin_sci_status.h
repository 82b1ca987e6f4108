// Stand-in until the serial command interface's status and frequency frames
// exist as the radio status service sends them: each recorded in the
// stand-ins' call log with its values.
#pragma once

#include <cstdint>

extern "C" {
void SCI_PostStatusFrame(uint16_t level, uint16_t average1, uint16_t average2);
void SCI_PostFrequencyFrame(uint32_t rx, uint32_t tx);
}
