// The audio resources: "audio/v0/output" claims (PUT) or releases (DELETE)
// the radio's audio output for connected equipment and reports whether it
// is held; "audio/v0/volume" reads, sets and restores the volume as a
// percentage (an Id). Both are observable; volume changes made elsewhere
// (message 0x1D12) reach the volume's observers at most once per 500 ms.
// Everything runs in the "PERS task"; the audio output's result callback
// runs in the "CP task" and only posts.
#pragma once

#include <cstdint>

#include "net/coap_server.h"

struct OS_Message;

inline constexpr uint16_t API_MSG_VOLUME_CHANGED = 0x1D12;
inline constexpr uint32_t API_AUDIO_OUTPUT_CLIENT = 2;
inline constexpr uint32_t API_VOLUME_QUIET_MS = 500;
inline constexpr uint8_t API_VOLUME_STEP = 10;

extern "C" {
void API_StartAudio(void);
// On 0x1D12 posts API_CheckVolumeChange to the "PERS task".
void API_AudioListener(OS_Message* msg);
void API_CheckVolumeChange(void);
int32_t API_HandleAudioOutput(COAP_Message* request, COAP_Message* response);
int32_t API_NotifyAudioOutput(COAP_Observer* observer, COAP_Message* response);
int32_t API_HandleVolume(COAP_Message* request, COAP_Message* response);
int32_t API_NotifyVolume(COAP_Observer* observer, COAP_Message* response);
// The audio output's result ("CP task"): 0 granted, 5 released.
void API_OnAudioOutputResult(uint32_t result);

// The volume scale: level 0..255 and percent 0..100.
uint32_t API_PercentFromLevel(uint32_t level);
uint32_t API_LevelFromPercent(uint32_t percent);

uint8_t API_IsAudioOutputActive(void);
void API_AudioResetForTest(void);
}
