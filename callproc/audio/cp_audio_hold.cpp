// The call-processing audio hold (see the header).
#include "callproc/audio/cp_audio_hold.h"

#include "callproc/audio/cp_audio_requests.h"

namespace {
uint8_t g_hold = 0;
}  // namespace

extern "C" {
void CP_SetAudioHold(uint8_t hold) {
    g_hold = hold != 0 ? 1 : 0;
    CP_EvaluateAudioRequests();
}
uint8_t CP_GetAudioHold(void) { return g_hold; }
}
