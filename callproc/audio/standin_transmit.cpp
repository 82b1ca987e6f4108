// Least form of the transmit side's audio-output steps (see the header):
// records each call.
#include "callproc/audio/standin_transmit.h"

#include "system/util_standin_log.h"

extern "C" {
void CP_AudioOutputTestStep(void) { STANDIN_Call("CP_AudioOutputTestStep", nullptr, 0); }
void CP_AudioOutputTxStep(void) { STANDIN_Call("CP_AudioOutputTxStep", nullptr, 0); }
void CP_SetAudioRouteOption(uint32_t value) { STANDIN_Call("CP_SetAudioRouteOption", nullptr, value); }
void CP_ClearAudioRequest(uint32_t n) { STANDIN_Call("CP_ClearAudioRequest", nullptr, n); }
}
