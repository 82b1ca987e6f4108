// Stand-in until the audio level module is built: the volume step only
// hands the mask to a test hook.
#include "callproc/audio/standin_wt-i25a.h"

namespace {
CP_VolumeStepHook* g_hook = nullptr;
}

extern "C" {
void CP_ApplyVolumeStep(uint16_t outputs) {
    if (g_hook != nullptr) g_hook(outputs);
}
void CP_SetVolumeStepHookForTest(CP_VolumeStepHook* hook) { g_hook = hook; }
}
