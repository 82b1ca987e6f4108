// Stand-in until call processing serves the trunked paced signalling: the
// signalling parameter it is handed at each network load (kept, always
// taken) and the audio preparation around DMR Tier III's paced items
// (recorded in the stand-ins' call log). "CP task".
#pragma once

#include <cstdint>

extern "C" {
// Keeps *value; true (taken).
bool CP_SetSignalParameter(const uint16_t* value);
// The value last taken, 0 before any.
uint16_t CP_GetSignalParameter(void);
void CP_SignalAudioOn(void);
void CP_SignalAudioOff(void);
void CP_TrunkedSignalResetForTest(void);
}
