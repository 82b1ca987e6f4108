// Key tones, alert tones and the tone queue (first form: nothing sounds yet).
#include "mmi/display/uimmi_tones.h"

extern "C" {
char UIMMI_KeyPositionToChar(uint32_t) { return 0; }
void UIMMI_PostKeyChar(uint32_t, uint32_t, uint32_t) {}
void UIMMI_RunAfterConfirmTone(UIMMI_ToneAction*) {}
void UIMMI_SetToneMute(const UIMMI_ToneMuteRequest*) {}
void UIMMI_PostClearToneBlockMark(void) {}
bool UIMMI_DecodeToneRequest(const OS_Message*, UIMMI_ToneRequest*) { return false; }
void UIMMI_EncodeToneRequest(const UIMMI_ToneRequest*, uint8_t*) {}
void UIMMI_OnToneRequestMessage(const OS_Message*) {}
void UIMMI_OnToneOptionRequest(const OS_Message*) {}
void UIMMI_ApplyToneOptions(const OS_Message*) {}
void UIMMI_OnToneMessage(const OS_Message*) {}
void UIMMI_PlayNextTone(void) {}
void UIMMI_RequestKeyTone(uint32_t, UIMMI_ToneDone*, uint16_t) {}
void UIMMI_RequestTypedTone(uint32_t, uint32_t, uint32_t, UIMMI_ToneDone*, uint16_t) {}
void UIMMI_QueueTone(uint32_t, uint32_t, uint32_t, UIMMI_ToneDone*, uint16_t) {}
void UIMMI_RequestToneDone(uint32_t, uint32_t, uint16_t) {}
uint32_t UIMMI_IsToneAllowed(uint32_t, uint32_t, uint32_t) { return 0; }
int32_t UIMMI_TopQueuedTone(void) { return -1; }
void UIMMI_OnToneFinished(void) {}
void UIMMI_CancelTone(uint32_t, uint32_t) {}
void UIMMI_StopTones(void) {}
void UIMMI_StopCurrentTone(void) {}
void UIMMI_OnConfirmToneDone(uint32_t, uint32_t, uint16_t) {}
void UIMMI_OnToneMuteRequest(const UIMMI_ToneMuteRequest*) {}
void UIMMI_ApplyToneMute(void) {}
void UIMMI_ClearToneBlockMark(void) {}
void UIMMI_SetToneOptionRequest(uint32_t) {}
void UIMMI_UpdateToneAudio(void) {}
void UIMMI_RefreshKeyTone(void) {}
void UIMMI_RefreshKeyToneAlt(void) {}
void UIMMI_SetToneStartHook(UIMMI_ToneStartHook*) {}
void UIMMI_SetKeyToneHook(UIMMI_KeyToneHook*) {}
void UIMMI_KeyToneStep(const uint32_t*) {}
void UIMMI_ToneSequenceStep(const uint32_t*) {}
uint16_t UIMMI_GetKeyToneRow(uint32_t) { return 0xFFFF; }
uint8_t UIMMI_GetKeyToneLevel(uint16_t) { return 0; }
uint8_t UIMMI_ToneLevelToDsp(uint32_t) { return 0; }
uint16_t UIMMI_ToneFrequency(uint32_t) { return 0; }
uint32_t UIMMI_AlertToneId(uint32_t) { return 0; }
uint16_t UIMMI_GetToneOptions(void) { return 0; }
void UIMMI_SetToneOverrideForTest(uint8_t) {}
void UIMMI_SetToneOptionsForTest(uint16_t) {}
uint8_t UIMMI_IsToneMuted(void) { return 0; }
uint8_t UIMMI_IsToneQueueBusy(void) { return 0; }
uint8_t UIMMI_IsTonePlaying(void) { return 0; }
uint32_t UIMMI_GetCurrentToneId(void) { return 0; }
uint32_t UIMMI_GetQueuedToneId(uint32_t) { return 0; }
uint8_t UIMMI_GetToneBlockMark(void) { return 0; }
void UIMMI_TonesResetForTest(void) {}
}
