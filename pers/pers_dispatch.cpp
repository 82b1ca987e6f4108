// Placeholder bodies, replaced by the module.
#include "pers/pers_dispatch.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

extern "C" {
void PERS_DispatchMessage(OS_Message* msg) {}
void PERS_DispatchGroup1C(OS_Message* msg) {}
void PERS_OnContextOperationDone(uint32_t kind, uint32_t a, uint32_t b, uint32_t c) {}
uint32_t PERS_ReadDbFlag1091B(void) { return 0; }
uint32_t PERS_IsInChannelList(uint32_t value) { return 0; }
void PERS_RequestPowerDown(uint32_t flag) {}
void PERS_PostCpRequest182E(uint32_t word1, uint32_t word2) {}
void PERS_ClearSuspendFlag(void) {}
uint8_t PERS_GetSuspendFlag(void) { return 0; }
uint32_t PERS_GetChannelListCount(void) { return 0; }
void PERS_DispatchResetForTest(void) {}
}
