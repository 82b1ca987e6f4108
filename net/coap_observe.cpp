// Stub bodies, filled in by the following commits.
#include "net/coap_observe.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"
extern "C" {
int32_t COAP_NotifyObservers(COAP_Resource* resource) { return 0; }
int32_t COAP_HandleObserveOption(COAP_Interaction* interaction) { return 0; }
COAP_Interaction* COAP_StartClientRequest(COAP_Message* request, uint8_t handle, const COAP_Endpoint* remote, COAP_ResponseCallback* callback) { return nullptr; }
void COAP_SetResponseTimeout(COAP_Interaction* interaction, uint32_t seconds) { }
void COAP_QueueClientRequest(COAP_Interaction* interaction) { }
COAP_Interaction* COAP_FindClientInteraction(uint64_t token) { return nullptr; }
void COAP_RemoveInteraction(COAP_Interaction* interaction) { }
bool COAP_IsObserving(const COAP_Interaction* interaction) { return false; }
void COAP_CheckNotificationIntervals(void) { }
bool COAP_ProcessNotification(COAP_Interaction* interaction) { return false; }
bool COAP_ProcessClientRequest(COAP_Interaction* interaction) { return false; }
void COAP_ForgetResourceObservers(COAP_Resource* resource) { }
}
