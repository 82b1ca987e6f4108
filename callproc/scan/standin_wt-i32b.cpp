// Stand-in until the vote member list, the channel-check machine, the vote
// traces and the vote-scan requests land.
#include "callproc/scan/standin_wt-i32b.h"

#include "callproc/scan/cp_scan_notify.h"
#include "callproc/scan/cp_vote_channel.h"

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
bool CP_VoteHasReference(uint16_t, int16_t*) { return false; }
uint16_t CP_ScanGetListCount(void) { return 0; }
bool CP_VoteFindBest(uint16_t*) { return false; }
void CP_VotePendingFromTuned(void) {}
const CP_VoteList* CP_VoteGetList(void) { return nullptr; }
void CP_VoteCheckStart(void) {}
void CP_VoteCheckFree(void) {}
void CP_VoteCheckOnEvent(uint32_t) {}
bool CP_VoteCheckAboveThreshold(void) { return false; }
void CP_VoteRfStateListener(int16_t, uint32_t, uint32_t, uint32_t) {}
uint32_t CP_VoteOnRfTracker(uint32_t value) { return value; }
void CP_VoteNotifyStarted(uint16_t group, uint16_t member) { CP_ScanNotifyStart(group, member, member); }
void CP_VoteNotifyStartFailed(uint32_t group) { CP_ScanNotifyStartFailed(group, 0); }
void CP_VoteNotifyEnded(uint32_t group) { CP_ScanNotifyWord(0x0C19, group); }
void CP_VoteNotifyPaused(uint32_t group) { CP_ScanNotifyWord(0x0C1A, group); }
void CP_VoteNotifyResumed(uint32_t group) { CP_ScanNotifyWord(0x0C1B, group); }
void CP_VoteNotifyHolding(uint16_t member) { CP_ScanNotifyReference(member, 0, 0); }
void CP_VoteNotifyReleased(void) { CP_ScanNotifyBare(0x0C21); }
void CP_VoteNotifyCurrent(uint16_t member) { CP_ScanNotifyMemberWord(0x0C22, member, 0); }
}
