// Call processing's audio services as the audio controller sees them, first
// form: whether the output is free, the context slot check and the
// controller's hook. The arbitration itself is in callproc/audio/.
#pragma once

#include <cstdint>

extern "C" {
bool CP_AudioOutputFree(void);
bool CP_ContextSlotInState2(uint32_t index);
void CP_AudioControllerHook(uint32_t event, uint32_t value);

// Tests: what the controller's hook saw.
struct CP_AudioArbiterRecord {
    uint32_t hook_calls;
    uint32_t last_hook_event, last_hook_value;
};
const CP_AudioArbiterRecord* CP_GetAudioArbiterRecord(void);
void CP_AudioResetForTest(void);
}
