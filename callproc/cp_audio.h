// Least form (kept: no module of call processing keeps an arbiter hold flag
// or a context slot with a state word): call processing's audio services as
// the audio controller sees them, whether the output is free and the context
// slot check. The
// arbitration is in callproc/audio/, the controller's hook with the audio
// request words (callproc/audio/cp_audio_requests.h).
#pragma once

#include <cstdint>

extern "C" {
bool CP_AudioOutputFree(void);
bool CP_ContextSlotInState2(uint32_t index);
void CP_AudioResetForTest(void);
}
