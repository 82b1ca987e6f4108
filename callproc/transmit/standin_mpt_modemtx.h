// Stand-in until call processing's signalling audio handle and its transmit
// control option word are built: the least forms the MPT1327 modem
// transmitter uses.
#pragma once

#include <cstdint>

extern "C" {
// The transmit control's option word; the MPT1327 transmitter clears it when
// it claims the signalling channel.
extern uint32_t CP_TxControlOptionWord;

// An audio handle taken before the signalling audio set-up of a
// transmission and released after it (a count of handles held).
void CP_TakeAudioHandle(void);
void CP_ReleaseAudioHandle(void);
uint32_t CP_AudioHandlesHeld(void);
void CP_AudioHandleResetForTest(void);
}
