// Stand-in until the application's feature-state notices and call record
// are built: the notice is recorded (last words and a count) for tests and
// not posted; the application's call record is none unless a test sets one.
#pragma once

#include <cstdint>

struct PERS_FeatureStateLog {
    uint32_t count;
    uint32_t last[3];  // feature id, state, flag
};

// words: {u32 feature id, u32 state, u32 flag}; feature 13 is voice
// privacy, state 1 when privacy is off. The DMR services' record form, kept
// beside the feature switchboard's PERS_PostFeatureState (kind, state).
void PERS_PostFeatureState(const uint32_t* words);

extern "C" {
const PERS_FeatureStateLog* PERS_GetFeatureStateLog(void);
void PERS_ClearFeatureStateLog(void);
// The application's call record of the PERS-hosted services; null: none.
const void* PERS_GetAppRecord(void);
void PERS_SetAppRecordForTest(const void* record);
}
