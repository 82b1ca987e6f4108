// Stand-in until radio hardware control names it: the transceiver's ready
// byte that call processing reads when it routes message 0x1000 in MPT1327
// operation (0: the tune failed) is the receiver status module's signal
// flag.
#pragma once

#include <cstdint>

#include "radio_hw/rh_services.h"

inline uint8_t IOTXRX_GetReadyByte(void) { return RXSTAT_GetSignalFlag(); }
