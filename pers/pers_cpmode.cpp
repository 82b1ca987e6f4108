// Skeleton.
#include "pers/pers_cpmode.h"

extern "C" {
void PERS_CpModeReset(void) { }
void PERS_CpModeInit(void) { }
void PERS_ArmCpMode(uint8_t) { }
void PERS_ReleaseCpMode(void) { }
uint8_t PERS_IsCpModeArmed(void) { return {}; }
void PERS_EngageCpMode(void) { }
void PERS_PostCpModeStop(void) { }
void PERS_CpModeOnEvent142F(OS_Message*) { }
void PERS_CpModeSequenceEvent(OS_Message*) { }
void PERS_CpModeStoreLevels(OS_Message*) { }
void PERS_CpModeSequenceResult(OS_Message*) { }
void PERS_CpModeRequest(OS_Message*) { }
void PERS_SeqLoadConfig(void) { }
void PERS_SeqAnnounceLevels(void) { }
void PERS_SeqStart(void) { }
void PERS_SeqStop(void) { }
void PERS_SeqSetLevel(uint16_t) { }
void PERS_SeqRestartTimer(void) { }
void PERS_SeqRunning(void) { }
void PERS_SeqPaused(void) { }
void PERS_SeqTick(void) { }
void PERS_SeqPostRunning(void*) { }
void PERS_SeqPostPaused(void*) { }
void PERS_SeqTimerExpired(void) { }
const PERS_CpModeState* PERS_GetCpModeState(void) { return nullptr; }
uint32_t PERS_SeqGetState(void) { return {}; }
uint16_t PERS_SeqGetLevel(void) { return {}; }
uint16_t PERS_SeqGetDuration(void) { return {}; }
bool PERS_SeqHasTimer(void) { return {}; }
bool PERS_SeqAudioActive(void) { return {}; }
void PERS_SeqResetForTest(void) { }
}
