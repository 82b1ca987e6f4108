// Least form (kept: the audio-output arbitration and the audio controller
// keep no test value, transmit step, route option or numbered request): the
// audio-output steps as the transmit side calls them (route A's leave step is in cp_audio_routes.h); each call is
// recorded in the stand-ins' call log.
#pragma once

#include <cstdint>

#include "callproc/audio/cp_audio_routes.h"

extern "C" {
void CP_AudioOutputTestStep(void);  // reads the arbitration's test value and passes it on
void CP_AudioOutputTxStep(void);
void CP_SetAudioRouteOption(uint32_t value);  // the audio controller's route option
void CP_ClearAudioRequest(uint32_t n);  // the audio controller's request n
}
