// Stand-in until the vote member list lands: the list functions the channel
// check, the vote-scan requests and the traces call, over an empty list.
#include "callproc/scan/cp_vote_members.h"

extern "C" {
uint16_t CP_ScanGetListCount(void) { return 0; }
bool CP_VoteHasReference(uint16_t, int16_t*) { return false; }
void CP_VotePendingFromTuned(void) {}
bool CP_VoteFindBest(uint16_t*) { return false; }
uint32_t CP_VoteExcludeCurrent(void) { return 2; }
bool CP_VoteBetterThan(uint16_t, int16_t) { return false; }
void CP_VoteClearVisited(void) {}
void CP_VoteSyncSampling(void) {}
CP_SamplerChannel* CP_VoteSamplerArray(void) { return nullptr; }
CP_SamplerResult* CP_VoteResultArray(void) { return nullptr; }
bool CP_VoteNextInRotation(uint16_t* i) {
    *i = 0;
    return false;
}
void CP_VoteClearMeasured(void) {}
void CP_ScanMarkEntry(uint16_t, uint8_t, int16_t) {}
void CP_VoteDisableSampling(uint16_t) {}
bool CP_VoteNextToMeasure(uint16_t* i) {
    *i = 0;
    return false;
}
void CP_VoteRank(void) {}
bool CP_VoteResultWordIsOne(uint16_t) { return false; }
bool CP_VoteResultWordSet(uint16_t) { return false; }
bool CP_ScanIsEntryActive(uint16_t) { return false; }
bool CP_ScanIsEntryStateOne(uint16_t) { return false; }
void CP_VoteTakeResult(uint16_t) {}
bool CP_VoteResultLevel(uint16_t, int16_t* level) {
    *level = CP_VOTE_NO_LEVEL;
    return false;
}
}
