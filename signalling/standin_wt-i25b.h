// Stand-in until the SIBT tone signalling is built: the SIBT loader fills
// only the in-use byte. (The switchboard's network getters and unmute rule
// are in its own header, included here for this stand-in's users.)
#pragma once

#include <cstdint>

#include "signalling/ffsk/sig_switchboard.h"

extern "C" {
// 28-byte record; byte 0 := configuration 0x10521 of the channel is non-zero.
void SIG_SibtLoadConfig(uint16_t channel, uint16_t network, uint8_t* config);
}
