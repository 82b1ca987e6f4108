// Stand-in until the PERS task host's configuration readers are built.
#pragma once

#include <cstdint>

extern "C" {
// *out := configuration 0x11500 of the network row is non-zero.
void PERS_ReadFlag11500(uint32_t row, uint8_t* out);
}
