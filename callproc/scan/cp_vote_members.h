// Vote member list: the members of the voting group that a vote scan works
// on, built from the group's member ring in the configuration when the vote
// scan starts and freed when it ends. Per member: the measurement record,
// the reference level with its window, the rank by level and the detector
// value (stepped for coded members); and the sampler's channel and result
// arrays, one entry per member. Also the rotation and measurement cursors.
// "CP task" only.
#pragma once

#include <cstdint>

#include "callproc/scan/cp_vote_sampler.h"

inline constexpr uint16_t CP_VOTE_MAX_MEMBERS = 50;
inline constexpr uint16_t CP_VOTE_NONE = 50;  // no entry
inline constexpr int16_t CP_VOTE_NO_LEVEL = -2000;
inline constexpr uint32_t CP_VOTE_RELAX_MS = 10000;
inline constexpr uint32_t CP_VOTE_REFERENCE_MS = 5000;
inline constexpr uint16_t CP_EVT_VOTE_RELAX = 0x101F;
inline constexpr uint16_t CP_EVT_VOTE_REFERENCE = 0x1020;

struct CP_VoteEntry {
    uint16_t member;  // entry of configuration table 0x107
    uint8_t excluded;
    uint8_t visited;
    uint8_t measured;
    uint8_t usable;
    int16_t level;  // tenths of dBm
    uint8_t hasReference;
    int16_t referenceLevel;
    uint32_t rank;  // 1 best, 0 unranked
    uint8_t coded;
    uint32_t detectorValue;
};

struct CP_VoteList {
    uint16_t rotationCursor;
    uint16_t baseEntry;
    uint16_t measureCursor;
    uint16_t tunedEntry;
    uint16_t pendingEntry;
    uint16_t count;
    CP_VoteEntry entries[CP_VOTE_MAX_MEMBERS];
    CP_SamplerChannel channels[CP_VOTE_MAX_MEMBERS];
    CP_SamplerResult results[CP_VOTE_MAX_MEMBERS];
};

struct CP_VoteChannelRequest;
struct OS_Message;

extern "C" {
// ---- lifetime
void CP_VoteBuildList(void);
void CP_VoteFreeList(void);
const CP_VoteList* CP_VoteGetList(void);  // null without a vote scan

// ---- queries and setters (entry index below 50)
uint16_t CP_ScanGetListCount(void);
uint16_t CP_VoteCountAvailable(void);
void CP_VoteDisableSampling(uint16_t i);
void CP_VoteSyncSampling(void);
uint16_t CP_VoteGetMember(uint16_t i);
uint16_t CP_VoteGetPending(void);
void CP_VotePendingFromTuned(void);
void CP_ScanResetListLimit(void);
void CP_ScanMarkEntry(uint16_t i, uint8_t usable, int16_t level);
void CP_VoteTakeResult(uint16_t i);
bool CP_VoteResultLevel(uint16_t i, int16_t* level);
bool CP_ScanIsEntryActive(uint16_t i);
bool CP_ScanIsEntryStateOne(uint16_t i);
bool CP_VoteResultWordSet(uint16_t i);
bool CP_VoteResultWordIsOne(uint16_t i);
bool CP_VoteIsCoded(uint16_t i);
uint32_t CP_VoteDetectorValue(uint16_t i);
bool CP_VoteHasReference(uint16_t i, int16_t* level);  // level may be null
void CP_VoteSetReference(uint16_t i, int16_t level);
void CP_VoteClearReference(uint16_t i);
void CP_VoteClearAllReferences(void);
void CP_VoteClearVisited(void);
void CP_VoteClearMeasured(void);
void CP_VoteRaiseDetector(uint16_t i);
void CP_VoteRelaxDetectors(void);
uint16_t CP_VoteFindMember(uint16_t member);
bool CP_VoteFindBest(uint16_t* i);
bool CP_VoteFindNextRank(uint16_t i, uint16_t* j);
CP_SamplerChannel* CP_VoteSamplerArray(void);
CP_SamplerResult* CP_VoteResultArray(void);
uint32_t CP_VoteGetRank(uint16_t i);

// ---- algorithms
bool CP_VoteInWindow(uint16_t i);
void CP_VoteRank(void);
bool CP_VoteBetterThan(uint16_t i, int16_t level);
void CP_VoteFirstInRotation(uint16_t* i);
bool CP_VoteNextInRotation(uint16_t* i);
uint16_t CP_VoteFirstAvailable(void);
void CP_VoteSetMeasureCursor(uint16_t i, uint16_t* out);
bool CP_VoteNextToMeasure(uint16_t* i);
void CP_VoteTakeReference(uint16_t i, uint8_t clear);
uint32_t CP_VoteExcludeCurrent(void);
uint8_t CP_VoteTuneEntry(uint16_t i, const CP_VoteChannelRequest* request);

// ---- timer messages ("CP task")
void CP_VoteOnRelaxTimer(const OS_Message* msg);      // 0x101F
void CP_VoteOnReferenceTimer(const OS_Message* msg);  // 0x1020
}
