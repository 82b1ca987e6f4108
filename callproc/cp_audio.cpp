// Call processing's audio services for the audio controller, first form.
#include "callproc/cp_audio.h"

extern "C" {

bool CP_AudioOutputFree(void) { return true; }
bool CP_ContextSlotInState2(uint32_t) { return false; }
void CP_AudioResetForTest(void) {}

}  // extern "C"
