// Tone-pattern records A and B: the two tone-dialling senders each own one
// 84-byte record that the DSP plays through the tone path (record A in path
// mode 0, record B in mode 1). The record is a big-endian byte image:
//   0..63  32 step words, two half-steps each (bits 0-4 tone, 5-7 duration
//          index; bits 8-12 tone 16, 13-15 duration index of the gap)
//   64..79 up to 8 distinct durations
//   80     number of half-steps
//   82     hold flag (non-zero while the DSP owns the record)
// Called in the "CP task" (the tone-dialling senders and the tone path).
#pragma once

#include <cstdint>

inline constexpr uint32_t CP_PATTERN_RECORD_BYTES = 84;
inline constexpr uint32_t CP_PATTERN_STEP_WORDS = 32;
inline constexpr uint32_t CP_PATTERN_DURATIONS = 8;
inline constexpr uint32_t CP_PATTERN_MAX_ITEMS = 32;
inline constexpr uint32_t CP_PATTERN_A = 0;
inline constexpr uint32_t CP_PATTERN_B = 1;

// Builder input: item count, tone values, item kinds (0 a, 1 b, 2 d x a,
// 3 d x b, 4 the gap c; a leading 4 is skipped).
struct CP_PatternInput {
    uint16_t count;
    const uint32_t* values;
    const uint32_t* kinds;
};

extern "C" {
// The start step of the CP task's modules: both records must be free (a
// held one is a fatal stop), then the tone path returns to idle.
void CP_ResetAudioPath8State(void);

void CP_SetPatternParamsA(const uint8_t* block);  // 10 bytes
void CP_SetPatternParamsB(const uint8_t* block);  // 14 bytes
void CP_AllocPatternA(void);
void CP_AllocPatternB(void);
void CP_FreePatternA(void);
void CP_FreePatternB(void);
void CP_CheckNoPatternA(void);
void CP_CheckNoPatternB(void);
void CP_ReleasePatternA(void);
void CP_ReleasePatternB(void);
void CP_UnholdPatternA(void);
void CP_UnholdPatternB(void);
bool CP_BuildPatternA(const CP_PatternInput* input);
bool CP_BuildPatternB(const CP_PatternInput* input);
bool CP_PlayPatternA(void);
bool CP_PlayPatternB(void);
void CP_HoldPatternA(void);
void CP_HoldPatternB(void);
void CP_OnPatternDoneA(void);
void CP_OnPatternDoneB(void);
// Clears a record's hold flag by path mode (0 A, 1 B); a missing record is
// a fatal stop.
void CP_UnholdPatternForMode(uint32_t mode);
// Thunks of the senders.
void CP_PatternRequestPath(void);
void CP_PatternEmptyRelease(void);
void CP_PatternAudioOn(void);

// The record (null when none), for tests and the DSP send.
const uint8_t* CP_GetPatternRecord(uint32_t which);
void CP_PatternsResetForTest(void);
}
