// Audio level and audio supply sequencing: the level values (user volume,
// alert minimum, fixed level), the level of a set of outputs, the supply
// demand of the combined output requests, and the sequencer that powers the
// board's audio supply up and down in 50 ms steps (power levels 0 off, 1
// intermediate, 2 full). All in the "CP task".
#pragma once

#include <cstdint>

inline constexpr uint32_t CP_ERR_ALERT_STEP_RANGE = 311;
inline constexpr uint32_t CP_SUPPLY_STEP_MS = 50;

// Supply sequencer states.
inline constexpr uint32_t CP_SUPPLY_OFF = 0;
inline constexpr uint32_t CP_SUPPLY_POWERING_UP = 1;
inline constexpr uint32_t CP_SUPPLY_POWERING_DOWN = 2;
inline constexpr uint32_t CP_SUPPLY_ON = 3;

// The combined request set of the client request sets.
struct CP_CombinedRequestSet {
    uint16_t outputs;  // bit n = output n requested
    uint8_t forceOff;  // any flag A
    uint8_t forceOn;   // any flag B
};

extern "C" {
void CP_InitAudioLevels(uint8_t volume);
void CP_SetAudioVolume(uint8_t volume);
// The test console's name for the volume byte.
void CP_SetAudioRequestByte(uint8_t value);  // = CP_SetAudioVolume
// 0x1832 {u8 volume, u8 unused, u16 pad, u32 kind} (native words)
void CP_HandleVolumeRequest(uint8_t volume, uint8_t unused, uint32_t kind);
void CP_SetAlertMinimum(uint8_t level);
// Any task: posts CP_SetAlertMinimum (level) to the "CP task" (the MMI's
// key tones set the level of the next key tone this way).
void CP_SetKeyToneLevel(uint8_t level);
// Any task: posts to the "CP task" a call that sets its tone-restriction
// flag to 1 (On) or 0 (Off).
void CP_PostToneRestrictOn(void);
void CP_PostToneRestrictOff(void);
uint8_t CP_GetToneRestriction(void);  // in the "CP task"
void CP_SetOutput2SupplyFlag(uint8_t flag);  // 0x1854: its first byte != 0
uint8_t CP_GetOutput2SupplyFlag(void);
uint8_t CP_GetOutputsLevel(uint16_t outputs);
uint8_t CP_IsOutputsLevelLow(uint16_t outputs);
void CP_ApplyVolumeStep(uint16_t outputs);
uint32_t CP_ClassifySupplyDemand(const CP_CombinedRequestSet* set);
void CP_PostSupplyDemand(uint32_t demand);
// The supply step run at once for a demand (the client request sets run it
// for demand 1 before posting).
void CP_RunSupplyDemand(uint32_t demand);
void CP_InitAudioSupply(void);

uint8_t CP_GetAudioVolume(void);
uint8_t CP_GetAlertMinimum(void);
uint8_t CP_GetFixedLevel(void);
uint32_t CP_GetSupplyState(void);
// Tests: called with each mask handed to the volume step (null: none).
typedef void CP_VolumeStepHook(uint16_t outputs);
void CP_SetVolumeStepHookForTest(CP_VolumeStepHook* hook);
void CP_AudioLevelsResetForTest(void);
}
