// Call processing's small services to the DMR conventional services: the
// DMR configuration options, the transmit-permission byte handed to the
// transmit-start hook, the carrier threshold of a channel and the set-up
// query hook through which call processing asks the DMR side for its
// channel set-up record's word.
// Everything runs in the "CP task".
#pragma once

#include <cstdint>

typedef uint32_t CP_SetupQueryHook(void);

extern "C" {
// 1 when configuration option n (n < 2: 0x01261E; n = 2: 0x01261F) is 1.
uint8_t CP_ReadDmrOption(uint32_t n);
// The transmit-permission byte (1: transmitting is allowed).
uint8_t CP_TxPermission(void);
// The carrier threshold of a channel in tenths of dBm (the receiver's busy
// threshold).
int16_t CP_CarrierThreshold(uint16_t channel);
void CP_SetSetupQueryHook(CP_SetupQueryHook* hook);
CP_SetupQueryHook* CP_GetSetupQueryHook(void);
// The hook's answer, 0 without a hook.
uint32_t CP_QuerySetup(void);
void CP_DmrSupportResetForTest(void);
}
