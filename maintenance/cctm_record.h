// Test console commands of the "PERS task" that drive the DSP audio
// features: the recording of the last received over and its playback
// (typed 518), a voice annunciation's playback (516), the test of the voice
// annunciation store (517) and a placeholder (515).
// "PERS task"; the audio features call back in the "CP task" and their
// reports are posted to the "PERS task".
#pragma once

#include <cstdint>

#include "system/sidata.h"

// Fatal stop: the recording's stop time could not be formatted.
inline constexpr uint32_t CCTM_FATAL_TIME_FORMAT = 3341;

inline constexpr uint16_t CCTM_VA_TEST_SLOT = 63;
inline constexpr uint32_t CCTM_VA_PATTERN_BYTES = 286;
inline constexpr uint32_t CCTM_VA_BLOCK_BYTES = 50;
inline constexpr uint32_t CCTM_VA_HELP_TEXTS = 3;
inline constexpr uint32_t CCTM_RECORDER_HELP_TEXTS = 12;

extern "C" {
void CCTM_NotSupported(const SICCTM_Request* request, SICCTM_ReplyBody* reply);     // 186
void CCTM_PlayAnnouncement(const SICCTM_Request* request, SICCTM_ReplyBody* reply); // 187
void CCTM_VoiceStore(const SICCTM_Request* request, SICCTM_ReplyBody* reply);       // 188
void CCTM_LastOver(const SICCTM_Request* request, SICCTM_ReplyBody* reply);         // 189

// An event of the voice-annunciation store during the store test ("PERS
// task"): handled and answered as a reply for id 188.
void CCTM_OnVoiceStoreEvent(uint32_t event);
// The error name of a store error code.
const char* CCTM_VoiceStoreErrorName(uint32_t code);
// The test pattern's byte at the position.
uint8_t CCTM_VoicePatternByte(uint32_t position);
void CCTM_RecordResetForTest(void);
}
