// PLACEHOLDER: replaced by the acquisition machine.
#include "trunking/core/trk_acq.h"

uint32_t TRK_GetAcqState(void) { return Stopped_St; }
bool TRK_IsAcqNotStopped(void) { return false; }
bool TRK_AcqIsServicePossible(void) { return false; }
uint16_t TRK_GetAcqCurrentChannel(void) { return 0; }
uint32_t TRK_GetCallPhase(void) { return 0; }
bool TRK_IsInCall(void) { return false; }
bool TRK_IsInPayload(void) { return false; }
uint8_t TRK_GetAcquisitionFlag(void) { return 1; }
uint8_t TRK_GetRegistrationMark(void) { return 0; }
void TRK_AcqHuntResult(uint32_t, TRK_ChannelWord, uint8_t, uint32_t) {}
void TRK_AcqEnterHunting(uint32_t, TRK_ChannelWord) {}
uint8_t TRK_AcqDeferralHook(TRK_Continuation*) { return 0; }
void TRK_AcqRequestHunt(uint32_t, TRK_ChannelWord, uint16_t) {}
void TRK_AcqEventNoActConn(uint8_t) {}
void TRK_SetAcqStateForTest(uint32_t) {}
void TRK_AcqResetForTest(void) {}
