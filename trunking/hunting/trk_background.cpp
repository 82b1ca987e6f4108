// PLACEHOLDER: replaced by the background hunt and vote-now module.
#include "trunking/hunting/trk_background.h"

bool TRK_IsBackgroundHuntAllowed(void) { return false; }
void TRK_SuspendBackgroundHunt(void) {}
void TRK_ResumeBackgroundHunt(void) {}
void TRK_PostSuspendBackgroundHunt(void) {}
void TRK_PostResumeBackgroundHunt(void) {}
void TRK_ArmVoteNow(void) {}
void TRK_DisarmVoteNow(void) {}
void TRK_SetVoteThresholds(uint8_t, uint8_t) {}
void TRK_SetVotePriorities(uint8_t, uint8_t) {}
void TRK_BackgroundPreHunt(void) {}
void TRK_BackgroundReport(const TRK_ChannelReport*) {}
void TRK_ResetBackgroundHunt(void) {}
void TRK_VoteNowPreHunt(TRK_ChannelWord, uint16_t) {}
void TRK_VoteNowReport(const TRK_ChannelReport*) {}
void TRK_ClearVoteNowHistory(void) {}
void TRK_BackgroundResetForTest(void) {}
