// CoAP observation (RFC 7641) and the layer's own client requests: the two
// other roles of the interaction list of coap_server.*, run by the same
// processing step in the owner's task (the "PERS task").
#pragma once

#include <cstdint>

#include "net/coap_server.h"

inline constexpr uint32_t COAP_CLIENT_TIMEOUT_MS = 45000;

extern "C" {
// Increments the observe counter and starts a notification to every
// observer (one already under way gets its update marked pending). 0.
int32_t COAP_NotifyObservers(COAP_Resource* resource);
// For a GET answered with 2.05: registration or deregistration. 0, or 15
// when the resource has no notifier.
int32_t COAP_HandleObserveOption(COAP_Interaction* interaction);
// A role-3 interaction in state 6, not yet queued; null unless the request
// carries a request code. The interaction owns the request from then on.
COAP_Interaction* COAP_StartClientRequest(COAP_Message* request, uint8_t handle,
                                          const COAP_Endpoint* remote,
                                          COAP_ResponseCallback* callback);
void COAP_SetResponseTimeout(COAP_Interaction* interaction, uint32_t seconds);
void COAP_QueueClientRequest(COAP_Interaction* interaction);
COAP_Interaction* COAP_FindClientInteraction(uint64_t token);
void COAP_RemoveInteraction(COAP_Interaction* interaction);
bool COAP_IsObserving(const COAP_Interaction* interaction);

// ---- internal to the layer (run by COAP_ProcessStep)
void COAP_CheckNotificationIntervals(void);
// true when the interaction is finished (to be freed by the caller).
bool COAP_ProcessNotification(COAP_Interaction* interaction);
bool COAP_ProcessClientRequest(COAP_Interaction* interaction);
// Detaches a removed resource's interactions and frees its observers.
void COAP_ForgetResourceObservers(COAP_Resource* resource);
}
