// PLACEHOLDER: replaced by the system identity check.
#include "trunking/core/trk_system_check.h"

void TRK_SetupSystemCheck(uint32_t, uint16_t, uint16_t, uint8_t, uint8_t, TRK_SystemCheckCallback*) {}
void TRK_StartSystemCheck(void) {}
void TRK_StopSystemCheck(void) {}
void TRK_StopSystemCheckUnlessShort(void) {}
void TRK_ClearSystemCheck(void) {}
void TRK_CheckSystemCode(uint16_t) {}
void TRK_OnSystemCheckTimeout(void) {}
uint32_t TRK_SystemCheckDurationMs(void) { return 0; }
void TRK_PostSystemCheck(const TRK_SystemCheckRequest*) {}
void TRK_PostClearSystemCheck(void) {}
void TRK_PostSystemCode(const uint16_t*) {}
uint32_t TRK_GetSystemCheckState(void) { return TRK_SYSCHK_CLEARED; }
