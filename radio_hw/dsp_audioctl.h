// The audio controller: queued audio feature records (silence, tone
// patterns, tap tones, voice prompts) played by the DSP while the audio
// output is granted to audio client 13. Runs in the "CP task".
#pragma once

#include <cstdint>

#include "system/os_task.h"

typedef void DSP_AudioFeatureCallback(const uint32_t* status);

// 20 bytes; copied on queueing.
struct DSP_AudioFeatureRecord {
    uint32_t kind;  // player 0..4 (6 = no record)
    OS_Fn32<DSP_AudioFeatureCallback> callback;
    uint32_t param;        // kind-specific: ms (0), pattern (1), tap value (2), slot (3)
    uint8_t short_release; // release after 60 ms and no hold
    uint8_t pad[3];
    uint32_t hold_ms;      // hold time after the last record
};
static_assert(sizeof(DSP_AudioFeatureRecord) == 20);

// One record of a tone pattern (12 bytes).
struct DSP_TonePattern {
    uint16_t bits;      // on/off pattern, most significant bit first
    uint8_t count;      // bits used
    uint8_t pad;
    uint16_t freq_a;
    uint16_t freq_b;
    uint16_t bit_ms;
    uint8_t last;       // (record 0 only) index of the last record
    uint8_t pad2;
};
static_assert(sizeof(DSP_TonePattern) == 12);

inline constexpr uint32_t DSP_AUDIO_KIND_SILENCE = 0;
inline constexpr uint32_t DSP_AUDIO_KIND_TONES = 1;
inline constexpr uint32_t DSP_AUDIO_KIND_TAP = 2;
inline constexpr uint32_t DSP_AUDIO_KIND_PROMPT = 3;
inline constexpr uint32_t DSP_AUDIO_KIND_NONE = 6;
inline constexpr uint32_t DSP_AUDIO_STATUS_REFUSED = 3;
inline constexpr uint32_t DSP_AUDIO_STATUS_STORE = 4;
inline constexpr uint32_t DSP_AUDIO_STATUS_STOPPED = 7;
inline constexpr uint16_t DSP_TONE_AMPLITUDE = 9000;
inline constexpr uint16_t DSP_TONE_SILENT_FREQ = 15000;

typedef void DSP_AudioCtlNotify(uint32_t on);

extern "C" {
void DSP_AudioCtlStart(void);
void DSP_AudioCtlStop(void);
uint32_t DSP_QueueAudioFeatureRecords(const DSP_AudioFeatureRecord* records, uint32_t count);
void DSP_PostAudioCtlRequest(DSP_AudioFeatureCallback* callback);
void DSP_SetAudioCtlNotify(DSP_AudioCtlNotify* callback);
void DSP_SetToneLevel(const uint8_t* settings12);
void DSP_ResetToneLevel(void);
void DSP_TonePlayNextStep(void);
// "CP task" handlers of incoming DSP messages 13 (tone step done) and 14
// (voice prompt done).
void DSP_AudioCtlOnDspMessage13(void* bytes);
void DSP_AudioCtlOnDspMessage14(void* bytes);
uint32_t DSP_AudioCtlState(void);
uint16_t DSP_ToneAmplitude(void);
void DSP_AudioCtlResetForTest(void);
}
