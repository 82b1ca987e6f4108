// Stand-in until the SIBT tone signalling lands: the values and the encoder
// set-up the switchboard's SIBT send uses.
#pragma once

#include <cstdint>

extern "C" {
// The SIBT configuration's start value (u16 at 16) and second value (u16 at 18).
uint16_t SIG_SibtConfigValue16(void);
uint16_t SIG_SibtConfigValue18(void);
void SIG_SibtSetEncoderBits(uint32_t bits);
}
