// Audio client 8 of the audio path, through which the DSP plays tone
// patterns for the tone-dialling senders and for transmit activity: whether
// the path is idle, playing a pattern record or a built-in pattern, and in
// which mode (0 pattern A, 1 pattern B, 2 none). "CP task" only.
#pragma once

#include <cstdint>

inline constexpr uint32_t CP_AUDIO_CLIENT_TONE_PATH = 8;
inline constexpr uint32_t CP_ERR_TONE_PATH_MODE = 412;
inline constexpr uint32_t CP_DSP_PATTERNS = 16;

struct CP_TonePathState {
    uint32_t busy;   // 0 idle, 1 pattern record, 2 built-in pattern
    uint32_t busy2;
    uint32_t mode;   // 0 pattern A, 1 pattern B, 2 none
    uint32_t word4;
    uint8_t paramPending;
    uint16_t param;
};

extern "C" {
void CP_ResetTonePath(void);
void CP_RequestAudioPath8(void);
void CP_IdleTonePath(void);
void CP_IdleTonePath2(void);
bool CP_IsTonePathBusy(void);
bool CP_IsTonePathBusy2(void);
uint32_t CP_GetTonePathMode(void);
bool CP_QueueTonePathParam(const uint16_t* value);
// Audio client 8's activation hook as well: sends the pending value.
void CP_SendTonePathParam(void);
bool CP_MarkTonePathBusy(uint32_t mode);
bool CP_PlayPatternRecord(const uint8_t* record);
void CP_OnTonePatternDone(void);
// 1 when started; 0 when refused (pattern 16 or above, or the path busy).
uint32_t CP_StartDspPattern(uint32_t pattern, uint32_t mode);
void CP_StopDspPattern(void);
void CP_TonePathAudioOn(void);
void CP_TonePathAudioOff(void);
const CP_TonePathState* CP_GetTonePathState(void);
void CP_TonePathResetForTest(void);

// The CP data buffers' stop as the transceiver's stop runs it. Least form:
// no module of call processing keeps data buffers the stop could act on; the
// call is recorded in the stand-ins' call log.
void CP_DataBuffersStop(void);
}
