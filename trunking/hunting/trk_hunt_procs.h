// The hunt procedures over many channels: adjacent-site (4), preferred (5,
// 6) and comprehensive (7). Entered only through hunt control's step, fed
// its channel reports and step-timer expiries. "CP task".
#pragma once

#include <cstdint>

#include "trunking/hunting/trk_hunt.h"

extern "C" {
void TRK_AdjacentHuntStart(void);
void TRK_AdjacentHuntContinue(void);
void TRK_AdjacentHuntReset(void);
void TRK_AdjacentHuntReport(const TRK_ChannelReport* report);
void TRK_AdjacentHuntTimer(void);

// procedure 5 or 6
void TRK_PreferredHuntStart(uint32_t procedure);
void TRK_PreferredHuntContinue(void);
void TRK_PreferredHuntReset(void);
void TRK_PreferredHuntReport(const TRK_ChannelReport* report);
void TRK_PreferredHuntTimer(void);

void TRK_ComprehensiveHuntStart(void);
void TRK_ComprehensiveHuntContinue(void);
void TRK_ComprehensiveHuntReset(void);
void TRK_ComprehensiveHuntReport(const TRK_ChannelReport* report);
void TRK_ComprehensiveHuntTimer(void);
}
