// The two hunt procedures that run while the radio is in service: the
// background hunt (8) and the vote-now pre-hunt (9). Entered through hunt
// control's step and fed its channel reports. "CP task"; other tasks post.
#pragma once

#include <cstdint>

#include "trunking/core/trk_types.h"
#include "trunking/hunting/trk_hunt.h"

extern "C" {
bool TRK_IsBackgroundHuntAllowed(void);
void TRK_SuspendBackgroundHunt(void);
void TRK_ResumeBackgroundHunt(void);
void TRK_PostSuspendBackgroundHunt(void);
void TRK_PostResumeBackgroundHunt(void);
void TRK_ArmVoteNow(void);
void TRK_DisarmVoteNow(void);
void TRK_SetVoteThresholds(uint8_t threshold_index, uint8_t margin_index);
void TRK_SetVotePriorities(uint8_t current, uint8_t advised);

// For hunt control.
void TRK_BackgroundPreHunt(void);
void TRK_BackgroundReport(const TRK_ChannelReport* report);
void TRK_ResetBackgroundHunt(void);
void TRK_VoteNowPreHunt(TRK_ChannelWord channel, uint16_t system_code);
void TRK_VoteNowReport(const TRK_ChannelReport* report);
void TRK_ClearVoteNowHistory(void);

// ---- tests
void TRK_BackgroundResetForTest(void);
}
