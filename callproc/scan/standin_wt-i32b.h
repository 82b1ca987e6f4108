// Stand-in until the vote member list lands: the declarations the scan mode
// machine, the vote-channel machine and the hold rules call.
#pragma once

#include <cstdint>

#include "callproc/scan/cp_vote_channel.h"
#include "callproc/scan/cp_vote_check.h"
#include "callproc/scan/cp_vote_requests.h"
#include "callproc/scan/cp_vote_trace.h"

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
}
