// The hunt procedures that keep little state: the in-call (1) and resume (2)
// hunts on the current channel, the single-channel hunt (3) on one channel,
// the site-lock hunt (10) and the move hunt (13). Entered only through hunt
// control's step, fed its channel reports. "CP task".
#pragma once

#include <cstdint>

#include "trunking/core/trk_types.h"
#include "trunking/hunting/trk_hunt.h"

// Error reports.
inline constexpr uint32_t TRK_ERR_MOVE_KINDS_BEYOND_1023 = 150;
inline constexpr uint32_t TRK_ERR_MOVE_REPORT_IDLE = 171;

extern "C" {
void TRK_InCallHunt(void);
void TRK_ResumeHunt(void);
void TRK_SingleChannelHunt(TRK_ChannelPair requested);
// The report of procedures 1, 2 and 3.
void TRK_SingleChannelHuntReport(const TRK_ChannelReport* report);
void TRK_SiteLockHunt(TRK_ChannelPair requested);
void TRK_MoveHunt(TRK_ChannelWord channel);
void TRK_MoveHuntReport(const TRK_ChannelReport* report);

// ---- tests
// The move hunt's state word (0 idle, 1 level outstanding, 2 sync
// outstanding, 3 ending).
uint32_t TRK_GetMoveHuntState(void);
void TRK_HuntSimpleResetForTest(void);
}
