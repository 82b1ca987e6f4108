// PLACEHOLDER: replaced by the hunt procedures.
#include "trunking/hunting/trk_hunt_procs.h"

void TRK_AdjacentHuntStart(void) {}
void TRK_AdjacentHuntContinue(void) {}
void TRK_AdjacentHuntReset(void) {}
void TRK_AdjacentHuntReport(const TRK_ChannelReport*) {}
void TRK_AdjacentHuntTimer(void) {}
void TRK_PreferredHuntStart(uint32_t) {}
void TRK_PreferredHuntContinue(void) {}
void TRK_PreferredHuntReset(void) {}
void TRK_PreferredHuntReport(const TRK_ChannelReport*) {}
void TRK_PreferredHuntTimer(void) {}
void TRK_ComprehensiveHuntStart(void) {}
void TRK_ComprehensiveHuntContinue(void) {}
void TRK_ComprehensiveHuntReset(void) {}
void TRK_ComprehensiveHuntReport(const TRK_ChannelReport*) {}
void TRK_ComprehensiveHuntTimer(void) {}
