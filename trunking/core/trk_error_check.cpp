// PLACEHOLDER: replaced by the windowed error check.
#include "trunking/core/trk_error_check.h"

void TRK_SetupErrorCheck(const TRK_ErrorCheckParams*, uint8_t, TRK_ErrorCheckCallback*) {}
void TRK_StartErrorCheck(void) {}
void TRK_ErrorCheckSample(uint32_t) {}
void TRK_StopErrorCheck(void) {}
void TRK_ResetErrorCheck(void) {}
void TRK_StartErrorCheckTimer(void) {}
void TRK_ErrorCheckFinished(void) {}
void TRK_OnErrorCheckTimeout(void) {}
void TRK_PostErrorCheck(const TRK_ErrorCheckParams*, uint8_t, TRK_ErrorCheckCallback*) {}
void TRK_PostErrorCheckStart(void) {}
void TRK_PostErrorCheckReset(void) {}
void TRK_PostErrorCheckSample(uint32_t) {}
uint32_t TRK_GetErrorCheckState(void) { return TRK_ERRCHK_IDLE; }
