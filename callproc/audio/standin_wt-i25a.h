// The volume step of the audio level module, as the output evaluation calls
// it (a stand-in until that module is built).
#pragma once

#include <cstdint>

extern "C" {
void CP_ApplyVolumeStep(uint16_t outputs);
// Tests: called with each mask handed to the volume step (null: none).
typedef void CP_VolumeStepHook(uint16_t outputs);
void CP_SetVolumeStepHookForTest(CP_VolumeStepHook* hook);
}
