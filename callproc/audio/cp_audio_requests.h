// The "CP task"'s word of audio requests (bits 0..4) and its four audio
// profiles from the configuration. A profile names two DSP audio tap points
// (A and B) with their tap modes and a mute rule each; the request bits and
// the rules decide whether each tap is muted (DSP messages 32 and 33), bit 4
// switches a set of codec outputs, and every evaluation ends by re-applying
// the current audio mode.
#pragma once

#include <cstdint>

struct CP_AudioProfile {
    uint32_t audioMode;
    uint32_t tapAPoint;
    uint32_t tapAMode;
    uint32_t muteRuleA;
    uint32_t tapBPoint;
    uint32_t tapBMode;
    uint32_t muteRuleB;
};

// Current settings: copied from the selected profile, plus both mutes.
struct CP_AudioSettings {
    uint32_t profileIndex;
    CP_AudioProfile profile;
    uint32_t muteA;
    uint32_t muteB;
};

inline constexpr uint32_t CP_AUDIO_PROFILES = 4;
inline constexpr uint32_t CP_CODEC_OUTPUTS_ADD = 0;
inline constexpr uint32_t CP_CODEC_OUTPUTS_REMOVE = 1;

extern "C" {
void CP_InitAudioProfiles(uint32_t checkBoot);
void CP_PostAudioRequest(uint32_t bit, uint32_t on);
void CP_SetAudioRequests4And2(void);
void CP_ResetAudioRequests(void);
void CP_SelectAudioProfile(uint32_t index);
uint32_t CP_GetAudioProfileIndex(void);
uint32_t CP_FindAudioProfile(uint32_t mode);
void CP_AudioControllerHook(uint32_t op, uint32_t bits);
void CP_BeginTemporaryAudioMode(void);
void CP_EndTemporaryAudioMode(void);
void CP_EvaluateAudioRequests(void);
void CP_SwitchCodecOutputs(uint32_t op, uint32_t bits);

const CP_AudioSettings* CP_GetAudioSettings(void);
const CP_AudioProfile* CP_GetAudioProfile(uint32_t index);
uint16_t CP_GetAudioRequestWord(void);  // the current word
uint32_t CP_GetCodecOutputSet(void);
void CP_AudioRequestsResetForTest(void);

// ---- requests of the transmit side and the selection hold (least forms:
// the audio controller keeps no route option, no numbered request and no
// refresh these could act on; each call is recorded in the stand-ins' call
// log)
void CP_SetAudioRouteOption(uint32_t value);  // the audio controller's route option
void CP_ClearAudioRequest(uint32_t n);        // the audio controller's request n
void CP_PostAudioRefresh(void);               // the refresh the selection hold posts
}
