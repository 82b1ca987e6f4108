// Stand-in until the vote member list, the channel-check machine, the vote
// traces and the vote-scan requests land: the declarations the scan mode
// machine, the vote-channel machine and the hold rules call.
#pragma once

#include <cstdint>

#include "callproc/scan/cp_vote_channel.h"

struct OS_Message;

extern "C" {
// member list
void CP_VoteBuildList(void);
void CP_VoteFreeList(void);
uint16_t CP_VoteCountAvailable(void);
uint16_t CP_VoteGetMember(uint16_t i);
uint16_t CP_VoteGetPending(void);
void CP_ScanResetListLimit(void);
void CP_VoteFirstInRotation(uint16_t* i);
uint16_t CP_VoteFindMember(uint16_t member);
bool CP_VoteFindNextRank(uint16_t i, uint16_t* j);
void CP_VoteRaiseDetector(uint16_t i);
bool CP_VoteIsCoded(uint16_t i);
uint32_t CP_VoteDetectorValue(uint16_t i);
uint8_t CP_VoteTuneEntry(uint16_t i, const CP_VoteChannelRequest* request);
// channel check
void CP_VoteCheckStart(void);
void CP_VoteCheckFree(void);
void CP_VoteCheckOnEvent(uint32_t value);
bool CP_VoteCheckAboveThreshold(void);
// traces
void CP_ScanTraceVoteTime(uint8_t start);
void CP_ScanTraceChannelTime(uint32_t kind);
void CP_ScanTraceCurrent(uint16_t entry);
void CP_ScanTraceReleaseTime(void);
void CP_ScanTraceClearReleaseStart(void);
void CP_ScanTraceVotingSystem(void);
// requests and notifications
void CP_VoteRfStateListener(int16_t level, uint32_t source, uint32_t kind, uint32_t state);
uint32_t CP_VoteOnRfTracker(uint32_t value);
void CP_VoteNotifyStarted(uint16_t group, uint16_t member);
void CP_VoteNotifyStartFailed(uint32_t group);
void CP_VoteNotifyEnded(uint32_t group);
void CP_VoteNotifyPaused(uint32_t group);
void CP_VoteNotifyResumed(uint32_t group);
void CP_VoteNotifyHolding(uint16_t member);
void CP_VoteNotifyReleased(void);
void CP_VoteNotifyCurrent(uint16_t member);
}
