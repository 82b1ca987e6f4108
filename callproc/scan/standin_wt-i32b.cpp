// Stand-in until the channel-check machine, the vote traces and the
// vote-scan requests land.
#include "callproc/scan/standin_wt-i32b.h"

#include "callproc/scan/cp_scan_notify.h"
#include "callproc/scan/cp_vote_channel.h"

extern "C" {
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
