// Trunked paced signalling: during a trunked call the protocols send a
// sequence of signalling items timed by the paced sender; this block takes
// the transmitter and the audio path from call processing and starts and
// stops the DSP pattern of each item. "CP task".
#pragma once

#include <cstdint>

extern "C" {
// At each network load.
void TRK_InitPacedSignalling(void);
}
