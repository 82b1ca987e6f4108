// The "CP task"'s audio mode (where speech audio goes: the DSP's audio path
// selection and whether the Bluetooth headset's audio link is wanted), the
// mapping of the application's mode requests onto it, the audio settings
// read at start-up, the board audio feature switch and the feature enables.
#pragma once

#include <cstdint>

inline constexpr uint32_t CP_ERR_AUDIO_MODE_REFUSED = 191;

extern "C" {
// "CP task": stores the mode; modes 1, 2, 5 and 6 set the second headset
// audio request and send DSP message 122 (0, 1, 2, 3); others only store.
void CP_SetAudioMode(uint32_t mode);
uint32_t CP_GetAudioMode(void);
// Current audio mode := mode, nothing sent (the profiles' start and
// selection; the next evaluation applies it).
void CP_StoreAudioMode(uint32_t mode);
// Any task: request 5 resolves by accessory input 3 and flag, then the map.
uint32_t CP_MapAudioMode(uint32_t request, uint8_t flag);
// Posts the mapping and the apply to the "CP task" (requests 3 and above 6
// are refused with report 191, after the first headset request is released
// for a mapped mode other than 5).
void CP_PostAudioMode(uint32_t request, uint8_t flag);
// Run by the audio profiles' start-up: reads the settings and sends DSP
// messages 91 and 92 (nothing without database 1).
void CP_ReadAudioSettings(void);
// Any task: stores the enable and has the "IO_HI task" send DSP 89 and 93.
void CP_SetAudioFeatureSwitch(uint8_t enable);
uint32_t CP_IsAudioFeatureEnabled(uint32_t kind);
void CP_SetAudioProfileValue(uint32_t value);
uint32_t CP_GetAudioProfileValue(void);
uint8_t CP_GetAudioFeatureSwitch(void);
// One u16 element of a database-1 parameter entry (sign-extended when
// asked); anything but exactly one element is a fatal stop naming the id.
uint32_t CP_ReadAudioParam(uint32_t id, uint32_t entry, bool signExtend);
void CP_AudioModeResetForTest(void);
}
