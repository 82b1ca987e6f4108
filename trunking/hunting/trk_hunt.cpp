// PLACEHOLDER: replaced by hunt control.
#include "trunking/hunting/trk_hunt.h"

void TRK_StartHunt(uint8_t) {}
void TRK_RequestHunt(uint32_t, TRK_ChannelWord, uint16_t) {}
void TRK_HuntStep(void) {}
void TRK_HuntStepResult(uint32_t, TRK_ChannelWord, uint8_t, uint32_t) {}
void TRK_EndHuntProcedure(void) {}
uint8_t TRK_HuntRequestStop(void) { return 1; }
uint32_t TRK_GetHuntRestartMs(void) { return 0; }
void TRK_SetHuntRestartExpired(uint8_t) {}
void TRK_StopHuntRestartTimer(void) {}
void TRK_SetHuntStatus(uint32_t) {}
uint32_t TRK_GetHuntStatus(void) { return 0; }
bool TRK_IsMeasuringInService(void) { return false; }
void TRK_SetHuntProcedure(uint32_t) {}
uint32_t TRK_GetHuntProcedure(void) { return 0; }
uint32_t TRK_GetLastHuntProcedure(void) { return 0; }
uint8_t TRK_IsSiteLocked(void) { return 0; }
void TRK_SetSiteLocked(uint8_t, TRK_ChannelWord) {}
void TRK_PostChannelReport(const TRK_ChannelReport*) {}
bool TRK_HuntTakePending(void) { return false; }
void TRK_StartStepTimer(void) {}
void TRK_DeleteStepTimer(void) {}
bool TRK_IsStepTimerRunning(void) { return false; }
void TRK_HuntResetForTest(void) {}
