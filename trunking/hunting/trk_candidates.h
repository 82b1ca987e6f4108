// What the hunt procedures decide on: the candidate list (configured, stored
// and broadcast channels), the excluded-channel list, the stepping of a
// channel through its kinds, the two channel generators and the measurement
// list with its comparison rule. "CP task"; other tasks post.
#pragma once

#include <cstdint>

#include "trunking/core/trk_types.h"
#include "trunking/hunting/trk_hunt.h"

inline constexpr uint32_t TRK_MAX_CANDIDATES = 148;
inline constexpr uint32_t TRK_MEASUREMENTS_MAX = 148;

// {start kind, current kind}: kind 1 MPT1327, 2 DMR with bit 14, 3 DMR with bit 15.
struct TRK_KindCycle {
    uint32_t start;
    uint32_t current;
};

struct TRK_Measurement {
    uint16_t channel;   // channel word as sampled
    int16_t level;      // tenths of dBm, running average
    uint8_t cls;        // 1..10 protocol, 11..14 core classes
    uint16_t reported;  // system code reported with the channel
    uint8_t candidate_flag;
    uint8_t samples;    // 1..10
    uint8_t protocol;
};

extern "C" {
typedef void TRK_ExcludeDone(bool added);

// Candidate list.
void TRK_RebuildCandidateList(uint8_t skip_stored);
uint8_t TRK_GetCandidateCount(void);
void TRK_AddStoredCandidate(TRK_ChannelWord channel, uint8_t preferred);
void TRK_RemoveCandidate(TRK_ChannelWord channel);
void TRK_ClearBroadcastFlag(void);
uint8_t TRK_GetCandidateFlag(TRK_ChannelWord channel);
// The broadcast candidates in list order (at most max), with their values.
uint8_t TRK_GetBroadcastCandidates(uint16_t* channels, uint8_t* values, uint8_t max);
uint8_t TRK_IsAdjacentSiteCandidate(uint16_t channel, uint16_t system_code);
void TRK_GetStoredAdjacentChannels(uint16_t system_code, uint16_t control_channel, uint8_t protocol);
void TRK_PostServingSiteChannel(const TRK_BroadcastChannelRecord* record);

// Excluded-channel list.
void TRK_CreateExcludedList(void);  // creates it, or clears it when it exists
void TRK_DestroyExcludedList(void);
void TRK_PostExcludeChannel(TRK_ChannelWord channel, TRK_ExcludeDone* done);
void TRK_PostClearExcludedList(void);

// Kinds.
TRK_ChannelPair TRK_MakeKindPair(uint16_t channel, uint32_t kind);
uint32_t TRK_WeakCode(int16_t level, uint8_t protocol);
void TRK_KindStart(TRK_KindCycle* cycle);
uint32_t TRK_KindNext(const TRK_KindCycle* cycle, uint32_t weak);
bool TRK_KindCycleComplete(const TRK_KindCycle* cycle, uint32_t weak);

// Generators: the candidate list's (preferred and background hunts) and the
// channel table's (comprehensive hunt).
TRK_ChannelPair TRK_CandidateGeneratorNext(uint32_t weak);
void TRK_CandidateGeneratorReset(void);
void TRK_CandidateGeneratorSave(void);
void TRK_CandidateGeneratorRestore(void);
TRK_ChannelPair TRK_TableGeneratorNext(uint32_t weak);
void TRK_TableGeneratorReset(void);

// Measurements.
void TRK_RecordMeasurement(TRK_ChannelWord channel, int16_t level, uint8_t cls, uint16_t reported, uint8_t flag,
                           uint8_t protocol, uint32_t weak, uint8_t force);
TRK_Measurement TRK_GetMeasurement(uint8_t index);
uint8_t TRK_GetMeasurementCount(void);
void TRK_FreeMeasurementList(void);
void TRK_SaveMeasurementList(void);
void TRK_RestoreMeasurementList(void);
void TRK_DropSavedMeasurementList(void);
// Whether candidate (class b, level lb) is better than reference (a, la).
bool TRK_IsBetterChannel(uint8_t a, int16_t la, uint8_t b, int16_t lb);

// ---- tests
void TRK_CandidatesResetForTest(void);
}
