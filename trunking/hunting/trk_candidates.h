// What the hunt procedures decide on: the candidate list (configured, stored
// and broadcast channels), the excluded-channel list, the stepping of a
// channel through its kinds, the two channel generators and the measurement
// list with its comparison rule. "CP task"; other tasks post.
#pragma once

#include <cstdint>

#include "trunking/core/trk_types.h"
#include "trunking/hunting/trk_hunt.h"

inline constexpr uint32_t TRK_MAX_CANDIDATES = 148;
// Configured candidates stop here (the rest of the list is kept for stored
// and broadcast ones).
inline constexpr uint32_t TRK_MAX_CONFIGURED_CANDIDATES = 128;
inline constexpr uint32_t TRK_MEASUREMENTS_MAX = 148;
// Samples averaged into one measurement at most.
inline constexpr uint8_t TRK_MEASUREMENT_SAMPLES_MAX = 10;

// Candidate origins.
inline constexpr uint32_t TRK_ORIGIN_CONFIGURED = 1;
inline constexpr uint32_t TRK_ORIGIN_STORED = 2;
inline constexpr uint32_t TRK_ORIGIN_BROADCAST = 3;

// Measurement classes the core gives (1..10 come from the protocols).
inline constexpr uint8_t TRK_CLASS_LESSER = 11;       // ClassifyChannel: a lesser system
inline constexpr uint8_t TRK_CLASS_WEAK = 12;         // below the hunt floor, or not classified
inline constexpr uint8_t TRK_CLASS_EXCLUDED = 13;     // on the excluded-channel list
inline constexpr uint8_t TRK_CLASS_NOT_ALLOWED = 14;  // on the 8-entry exclusion list

// Weak codes of a sample: the carrier itself is too weak.
inline constexpr uint32_t TRK_WEAK_NONE = 0;
inline constexpr uint32_t TRK_WEAK_DMR = 1;    // a DMR sample below the floor
inline constexpr uint32_t TRK_WEAK_MIXED = 2;  // an MPT1327 sample below the floor on a DMR or mixed plan

// The hunt-end code the acquisition machine gets when a channel joins the
// excluded-channel list (a running hunt ignores it).
inline constexpr uint32_t TRK_HUNT_END_EXCLUDED = 5;

// Error reports.
inline constexpr uint32_t TRK_ERR_GENERATOR_HIGH_MPT = 163;  // three MPT1327 kinds beyond channel 1023
inline constexpr uint32_t TRK_ERR_KIND_PAIR = 213;           // a kind other than 1..3
inline constexpr uint32_t TRK_ERR_CANDIDATES_FULL = 281;     // no room for a candidate
inline constexpr uint32_t TRK_ERR_KIND_PLAN = 294;           // unknown channel plan stepping a kind
inline constexpr uint32_t TRK_ERR_BROADCAST_VALUE = 301;     // a broadcast value with another origin
inline constexpr uint32_t TRK_ERR_KIND_START_PLAN = 329;     // unknown channel plan starting a cycle

// {start kind, current kind}: kind 1 MPT1327, 2 DMR with bit 14, 3 DMR with bit 15.
struct TRK_KindCycle {
    uint32_t start;
    uint32_t current;
};

// One candidate as the list holds it.
struct TRK_CandidateEntry {
    uint16_t channel;    // 12-bit channel number
    uint8_t preferred;   // 1 = preferred
    uint8_t broadcast;   // 1 = announced by the serving site
    uint32_t origin;     // TRK_ORIGIN_*
    uint8_t value;       // the broadcast value (0 for other origins)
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

// ---- candidate list

// Rebuilt from the current network's configured candidates (those in the
// channel table, in row order; beyond the 128th error 281) and, unless
// skip_stored is set, its stored candidates; then the stored candidates are
// republished.
void TRK_RebuildCandidateList(uint8_t skip_stored);
uint8_t TRK_GetCandidateCount(void);
// Entry index in list order; all zero past the count (a bound trap past 147).
TRK_CandidateEntry TRK_GetCandidate(uint8_t index);
// Added with origin 2 behind the configured block, then republished. With
// 148 entries held the add is dropped with error 281.
void TRK_AddStoredCandidate(TRK_ChannelWord channel, uint8_t preferred);
// Taken out (the only entry stays), then republished.
void TRK_RemoveCandidate(TRK_ChannelWord channel);
void TRK_ClearBroadcastFlag(void);
// The preferred flag of the channel's entry, 0 when not listed.
uint8_t TRK_GetCandidateFlag(TRK_ChannelWord channel);
// The number of broadcast candidates (0 while the any-broadcast flag is
// clear); the first max of them in list order go to channels and values
// (either may be null).
uint8_t TRK_GetBroadcastCandidates(uint16_t* channels, uint8_t* values, uint8_t max);
// Whether a channel an advice names may be measured from service (vote-now).
uint8_t TRK_IsAdjacentSiteCandidate(uint16_t channel, uint16_t system_code);
// Looks up the adjacent channels stored for the site in the persistent site
// list (at most 20).
void TRK_GetStoredAdjacentChannels(uint16_t system_code, uint16_t control_channel, uint8_t protocol);
// Any task: the serving site announced a channel. In the "CP task" it joins
// the candidates with origin 3 and the site list keeps it for the site.
void TRK_PostServingSiteChannel(const TRK_BroadcastChannelRecord* record);

// ---- excluded-channel list (12-bit channel numbers)

void TRK_CreateExcludedList(void);  // creates it, or clears it when it exists
void TRK_DestroyExcludedList(void);
bool TRK_IsChannelExcluded(TRK_ChannelWord channel);
// Any task. In the "CP task": a channel new to an existing list is added,
// the acquisition machine gets hunt-end code 5 and done gets true; else
// done gets false.
void TRK_PostExcludeChannel(TRK_ChannelWord channel, TRK_ExcludeDone* done);
void TRK_PostClearExcludedList(void);

// ---- kinds

// The channel word and protocol id of a channel in a kind (1 plain, 2 bit
// 14, 3 bit 15); another kind gives the plain number, protocol 0 and error
// 213. The flag is the channel's candidate flag.
TRK_ChannelPair TRK_MakeKindPair(uint16_t channel, uint32_t kind);
// 0 at or above the hunt floor; below it 1 for a DMR sample, 2 for an
// MPT1327 sample on a plan with DMR channels, else 0.
uint32_t TRK_WeakCode(int16_t level, uint8_t protocol);
// Start and current kind := the plan's start kind (0 with error 329 for an
// unknown plan).
void TRK_KindStart(TRK_KindCycle* cycle);
// The kind after the current one (0 with error 294 for an unknown plan).
uint32_t TRK_KindNext(const TRK_KindCycle* cycle, uint32_t weak);
// Whether the next kind would be the start kind again.
bool TRK_KindCycleComplete(const TRK_KindCycle* cycle, uint32_t weak);
// One step: a complete cycle returns to its start kind (true: the walk moves
// to the next channel), otherwise the kind advances (false).
bool TRK_KindAdvance(TRK_KindCycle* cycle, uint32_t weak);

// ---- generators: the candidate list's (preferred and background hunts)
// and the channel table's (comprehensive hunt). Each call gives the next
// (channel, kind) pair; channel 0 when the candidate list is empty.
TRK_ChannelPair TRK_CandidateGeneratorNext(uint32_t weak);
void TRK_CandidateGeneratorReset(void);
void TRK_CandidateGeneratorSave(void);
// Back to the saved generator (a reset one when none is saved).
void TRK_CandidateGeneratorRestore(void);
void TRK_CandidateGeneratorDropSaved(void);
TRK_ChannelPair TRK_TableGeneratorNext(uint32_t weak);
void TRK_TableGeneratorReset(void);

// ---- measurements

// One sample (level in tenths of dBm): kept when at or above the hunt floor
// or forced, otherwise the channel's entry is dropped (with the same
// channel's other kinds by the weak code). The measurement summary follows
// every call.
void TRK_RecordMeasurement(TRK_ChannelWord channel, int16_t level, uint8_t cls, uint16_t reported, uint8_t flag,
                           uint8_t protocol, uint32_t weak, uint8_t force);
// Past the count, or without a list: {0, -120, 0...} (channel 0: no entry).
TRK_Measurement TRK_GetMeasurement(uint8_t index);
uint8_t TRK_GetMeasurementCount(void);
void TRK_FreeMeasurementList(void);
// The saved copy kept while background hunting is suspended.
void TRK_SaveMeasurementList(void);
void TRK_RestoreMeasurementList(void);
void TRK_DropSavedMeasurementList(void);
// Whether candidate (class b, level lb) is better than reference (a, la).
bool TRK_IsBetterChannel(uint8_t a, int16_t la, uint8_t b, int16_t lb);

// ---- tests
// Everything as at start; heap blocks of an earlier boot are dropped, not freed.
void TRK_CandidatesResetForTest(void);
// A channel sample result of the serving site's announcements (DMR Tier
// III): the 12-byte record is a TRK_BroadcastChannelRecord and goes the way
// of TRK_PostServingSiteChannel.
void TRK_PostSampleResult(const TRK_BroadcastChannelRecord* record);
}
