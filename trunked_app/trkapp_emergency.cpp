// Emergency mode: the toggle, the announcement, the dialling with retries
// and the transmit/receive cycle during the emergency call.
#include "trunked_app/trkapp_emergency.h"

extern "C" {
void TRKAPP_SetEmergency(uint32_t) {}
void TRKAPP_SendEmergencyStatus(uint32_t) {}
void TRKAPP_EndEmergencyAnnouncement(void) {}
void TRKAPP_CancelEmergency(void) {}
void TRKAPP_OnEmergencyCallEvent(uint32_t, uint32_t) {}
void TRKAPP_StartEmergencyCycle(void) {}
void TRKAPP_EmergencyCycleStep(void) {}
void TRKAPP_StopEmergencyCycle(void) {}
void TRKAPP_ResetEmergencyCycle(void) {}
void TRKAPP_SetEmergencyHold(uint32_t) {}
bool TRKAPP_IsEmergencyAnnounced(void) { return false; }
bool TRKAPP_IsEmergencyTransmitting(void) { return false; }
uint8_t TRKAPP_GetEmergencyRetries(void) { return 0; }
bool TRKAPP_IsEmergencyRetryPending(void) { return false; }
void TRKAPP_RegisterEmergencyCallback(TRKAPP_EmergencyCallback*) {}
void TRKAPP_SetEmergencyEnable(uint8_t) {}
void TRKAPP_PostEmergencyIndication(uint32_t) {}
uint32_t TRKAPP_PassThrough(uint32_t value) { return value; }
void TRKAPP_PostStatusBlockCall(void) {}
void TRKAPP_PostPendingReportCall(void) {}
void TRKAPP_OnSessionCallResult(uint32_t, uint32_t, uint32_t) {}
void TRKAPP_GetEmergencyViewForTest(TRKAPP_EmergencyView* out) { *out = TRKAPP_EmergencyView{}; }
void TRKAPP_EmergencyResetForTest(void) {}
}
