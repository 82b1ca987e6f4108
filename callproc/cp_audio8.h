// The data path of audio client 8 as call processing keeps it: two 84-byte
// buffer records (present only while allocated), two activity words (0 =
// idle) and two owner words. The call-processing module reset proves both
// records released before it sets the words back to idle.
#pragma once

#include <cstdint>

inline constexpr uint32_t CP_AUDIO8_RECORD_BYTES = 84;

struct CP_Audio8Path {
    uint8_t* record_a;  // null while released
    uint8_t* record_b;
    uint32_t activity_a;
    uint32_t activity_b;
    uint32_t owner_a;
    uint32_t owner_b;
};

extern "C" {
// Fatal stop (code 0, info 0) when the first / second record is allocated.
void CP_CheckAudioPath8RecordAFree(void);
void CP_CheckAudioPath8RecordBFree(void);
// Activity words := 0, owner words := 1.
void CP_ResetAudioPath8Words(void);
// The call-processing module reset (0 when the state word becomes 2, 1 when
// it becomes 3): the audio-client-8 check and reset come first.
void CP_ModuleReset(uint32_t which);

// Allocates (from the checked heap) or releases record 0 (first) or 1
// (second); the path's owner does this while it streams.
void CP_Audio8AllocRecord(uint32_t index);
void CP_Audio8FreeRecord(uint32_t index);
const CP_Audio8Path* CP_GetAudio8Path(void);
// Tests: sets the four words (records are left as they are).
void CP_SetAudio8WordsForTest(uint32_t activity_a, uint32_t owner_a, uint32_t activity_b, uint32_t owner_b);
void CP_Audio8ResetForTest(void);
}
