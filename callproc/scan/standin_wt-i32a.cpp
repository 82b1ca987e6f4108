// Stand-in until the vote scan's neighbouring modules land.
#include "callproc/scan/standin_wt-i32a.h"

#include "callproc/scan/cp_vote_channel.h"
#include "callproc/scan/cp_vote_check.h"
#include "callproc/scan/cp_vote_hold.h"
#include "callproc/scan/cp_vote_mode.h"
#include "callproc/scan/cp_vote_requests.h"
#include "callproc/scan/cp_vote_trace.h"

namespace {
CP_VoteNeighbourStandIn g{};
}

CP_VoteNeighbourStandIn& CP_VoteNeighbourStandInGet() { return g; }

extern "C" {
uint32_t CP_VoteGroup(void) { return g.group; }
uint32_t CP_VoteModeRfState(void) { return g.rf_state; }
bool CP_VoteModeWordOneOrTwo(void) { return g.word_one_or_two; }
uint16_t CP_VoteChannelCurrent(void) { return g.channel_current; }
void CP_VoteChannelSetCurrent(uint16_t entry) {
    g.channel_current = entry;
    ++g.set_current;
}
uint8_t CP_VoteHoldIsBlocked(void) { return g.hold_blocked; }
uint8_t CP_VoteHoldIsSuspended(void) { return g.hold_suspended; }
void CP_VoteHoldArm(void) { ++g.hold_armed; }
uint16_t CP_VoteWindowWidth(int16_t reference) {
    if (g.window_db != 0) return g.window_db;
    return reference < -1249 ? 5 : 4;
}
void CP_ScanTraceReferences(void) { ++g.reference_lines; }
void CP_ScanTraceRanking(void) { ++g.ranking_lines; }
void CP_VoteNotifyCurrent(uint16_t member) { g.notified_member = member; }
}
