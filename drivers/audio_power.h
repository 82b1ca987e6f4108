// The board's audio power module as call processing drives it: the audio
// power demand (levels 0 off, 1 intermediate, 2 full), the override flag, the
// first headset audio request, the audio level limit and the accessory
// detection inputs.
// Called from call processing's audio modules in the "CP task".
#pragma once

#include <cstdint>

inline constexpr uint32_t IO_AUDIO_LEVEL_LIMIT = 7;

extern "C" {
void IO_SetAudioPowerLevel(uint32_t level);
void IO_SetAudioPowerOverride(uint8_t flag);
void IO_SetHeadsetAudioRequest(uint8_t flag);
uint32_t IO_GetAudioLevelLimit(void);
// Index 0..4; above: report 259 and 0.
uint8_t IO_GetAccessoryState(uint32_t index);

// What was set, for tests: the current values and the power levels in the
// order they were set (the last 32).
struct IO_AudioPowerRecord {
    uint32_t level;
    uint8_t override;
    uint8_t headset;
    uint32_t levelSets;
    uint32_t headsetSets;
    uint8_t maxLevelSeen;
    uint8_t history[32];
};
const IO_AudioPowerRecord* IO_GetAudioPowerRecord(void);
void IO_AudioPowerResetForTest(void);
}
