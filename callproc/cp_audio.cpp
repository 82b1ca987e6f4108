// Call processing's audio services for the audio controller, first form.
#include "callproc/cp_audio.h"

namespace {
CP_AudioArbiterRecord g_record;
}  // namespace

extern "C" {

bool CP_AudioOutputFree(void) { return true; }
bool CP_ContextSlotInState2(uint32_t) { return false; }

void CP_AudioControllerHook(uint32_t event, uint32_t value) {
    ++g_record.hook_calls;
    g_record.last_hook_event = event;
    g_record.last_hook_value = value;
}

const CP_AudioArbiterRecord* CP_GetAudioArbiterRecord(void) { return &g_record; }
void CP_AudioResetForTest(void) {
    g_record = CP_AudioArbiterRecord{};
}

}  // extern "C"
