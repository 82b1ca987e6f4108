#include "trunked_app/trkapp_call_events.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"
extern "C" {
void TRKAPP_StartServiceWait(void) { }
void TRKAPP_OnServiceWaitEvent(uint32_t event) { }
void TRKAPP_OnServiceWaitResult(uint32_t result) { }
void TRKAPP_DeleteServiceWaitTimer(void) { }
uint32_t TRKAPP_GetServiceWaitState(void) { return 0; }
uint32_t TRKAPP_OnSelectionRequest(const uint8_t* request) { return 0; }
void TRKAPP_RequestSelectionReply5(const uint8_t* request) { }
void TRKAPP_SetSelectionReady(void) { }
void TRKAPP_CreateSelectionReplyRequest(void) { }
void TRKAPP_CancelSelectionReply(void) { }
bool TRKAPP_GetSelectionPositions(uint8_t* not_busy, uint16_t* position_a, uint16_t* position_b) { return false; }
bool TRKAPP_GetHomeRecord(uint32_t selection, uint16_t* id_a, uint32_t* kind, uint16_t* id_b) { return false; }
uint8_t TRKAPP_GetSelectionSendFlag(void) { return 0; }
uint32_t TRKAPP_SubmitStoredCall(const TRKAPP_CallRequest* request) { return 0; }
void TRKAPP_CreateStoredCallRequest(void) { }
void TRKAPP_CancelStoredCallRequest(void) { }
uint32_t TRKAPP_GetCallKindCode(uint32_t type, uint32_t flags) { return 0; }
uint32_t TRKAPP_GetCallKindCode2(uint32_t type, uint32_t flags) { return 0; }
bool TRKAPP_IsMaskAllowed(uint32_t value) { return false; }
void TRKAPP_BuildCallerDisplay(uint32_t event_flags, const uint8_t* descriptor, uint32_t a, uint32_t b,                                const char* text, uint32_t flags_word) { }
void TRKAPP_ShowCallerDisplay(void) { }
void TRKAPP_ShowCallerDisplayFresh(void) { }
void TRKAPP_ShowCallerDisplayOf(void) { }
void TRKAPP_RefreshCallerDisplay(uint32_t bits) { }
void TRKAPP_SendCallerDisplay(const TRKAPP_CallerDisplay* record) { }
const TRKAPP_CallerDisplay* TRKAPP_GetCallerDisplay(void) { return nullptr; }
void TRKAPP_StartIdentCall(const uint8_t* command) { }
void TRKAPP_OnListEvent(void* payload) { }
void TRKAPP_RestartCall(const uint8_t* descriptor, uint32_t flag) { }
void TRKAPP_CallEventsResetForTest(void) { }
}
