// Stand-in until the vote member list lands.
#include "callproc/scan/standin_wt-i32b.h"


extern "C" {
void CP_VoteBuildList(void) {}
void CP_VoteFreeList(void) {}
uint16_t CP_VoteCountAvailable(void) { return 0; }
uint16_t CP_VoteGetMember(uint16_t i) { return i; }
uint16_t CP_VoteGetPending(void) { return 0; }
void CP_ScanResetListLimit(void) {}
void CP_VoteFirstInRotation(uint16_t* i) { *i = 0; }
uint16_t CP_VoteFindMember(uint16_t) { return CP_VOTE_NO_ENTRY; }
bool CP_VoteFindNextRank(uint16_t, uint16_t*) { return false; }
void CP_VoteRaiseDetector(uint16_t) {}
bool CP_VoteIsCoded(uint16_t) { return false; }
uint32_t CP_VoteDetectorValue(uint16_t) { return 0; }
uint8_t CP_VoteTuneEntry(uint16_t, const CP_VoteChannelRequest*) { return 0; }
}
