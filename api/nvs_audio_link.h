// The audio activity link: while a network bearer carries the radio's voice,
// a fixed IP endpoint (parameter 0x01EC04) is told in 2-byte UDP datagrams
// {sequence, state} from and to port 8235 whether the audio controller is
// playing its audio-feature records: one datagram at every change and a
// keep-alive {n, 1} every 1000 ms while active. Everything runs in the "CP
// task"; the other entry points post to it.
#pragma once

#include <cstdint>

inline constexpr uint16_t NVS_AUDIO_LINK_PORT = 8235;
inline constexpr uint32_t NVS_AUDIO_KEEPALIVE_MS = 1000;
// Reports of a link that cannot work (it stays closed, the radio goes on):
// an address that does not give 4 bytes, a failed open, bind or close, no
// send buffer.
inline constexpr uint32_t NVS_ERR_AUDIO_LINK_ADDRESS = 0x3A0;
inline constexpr uint32_t NVS_ERR_AUDIO_LINK_OPEN = 0x3A1;
inline constexpr uint32_t NVS_ERR_AUDIO_LINK_BIND = 0x3A2;
inline constexpr uint32_t NVS_ERR_AUDIO_LINK_CLOSE = 0x3A3;
inline constexpr uint32_t NVS_ERR_AUDIO_LINK_BUFFER = 0x3A4;

// The socket layer's send result: socket index and send status.
inline constexpr uint32_t API_VOICE_LINK_SEND_RESULT_BYTES = 8;

extern "C" {
// Entry 4 of the link's socket client: the send result, posted to the
// "CP task" and dropped there (API_VoiceLinkDropSendResult).
void API_VoiceLinkOnSendResult(const void* result);
void API_VoiceLinkDropSendResult(void* result);

// Post the open or close step to the "CP task".
void NVS_PostOpenAudioLink(void);
void NVS_PostCloseAudioLink(void);
// The audio controller's activity hook (1 playing, 0 stopped): posts the
// state to the "CP task".
void NVS_AudioActivityHook(uint8_t state);

// ---- tests ("CP task" state)
bool NVS_IsAudioLinkReady(void);
bool NVS_IsAudioLinkRegistered(void);
void NVS_AudioLinkResetForTest(void);
}
