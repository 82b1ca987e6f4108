// Stub bodies, filled in by the following commits.
#include "net/coap_server.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"
extern "C" {
COAP_Resource* COAP_CreateResource(const char* path, const char* description, const COAP_ResourceOptions* options, COAP_Handler* handler, COAP_Notifier* notifier, uint32_t interval) { return nullptr; }
int32_t COAP_RemoveResource(COAP_Resource** resource) { return 0; }
COAP_Resource* COAP_FindResource(COAP_Resource* start, const COAP_Option* list) { return nullptr; }
COAP_Socket* COAP_NewSocket(void) { return nullptr; }
COAP_Socket* COAP_FindSocket(uint8_t handle) { return nullptr; }
int32_t COAP_SetLimits(uint32_t per_endpoint, uint32_t total) { return 0; }
bool COAP_EndpointEqual(const COAP_Endpoint* a, const COAP_Endpoint* b) { return false; }
void COAP_HandleIncomingPacket(uint8_t handle, const COAP_Packet* packet) { }
int32_t COAP_SendMessage(COAP_Message* message, uint8_t handle, const COAP_Endpoint* remote) { return 0; }
int32_t COAP_SendEmptyAck(uint16_t message_id, uint8_t handle, const COAP_Endpoint* remote) { return 0; }
int32_t COAP_SendReset(uint16_t message_id, uint8_t handle, const COAP_Endpoint* remote) { return 0; }
int32_t COAP_SendEmpty(uint32_t type, uint32_t code, uint16_t message_id, uint64_t token, uint8_t handle, const COAP_Endpoint* remote) { return 0; }
int32_t COAP_StartServerInteraction(COAP_Message* request, COAP_Resource* resource, uint8_t handle, const COAP_Endpoint* remote, const uint8_t* link) { return 0; }
void COAP_ProcessStep(void) { }
bool COAP_WorkPending(void) { return false; }
int32_t COAP_CheckResponseStatus(COAP_Interaction* interaction) { return 0; }
void COAP_SetTraceHook(COAP_TraceHook* hook) { }
COAP_Interaction* COAP_InteractionList(void) { return nullptr; }
void COAP_AppendInteraction(COAP_Interaction* interaction) { }
void COAP_UnlinkInteraction(COAP_Interaction* interaction) { }
void COAP_FreeInteraction(COAP_Interaction* interaction) { }
void COAP_SetFirstRetry(COAP_Interaction* interaction) { }
uint32_t COAP_LimitPerEndpoint(void) { return 0; }
uint32_t COAP_LimitTotal(void) { return 0; }
COAP_Resource* COAP_ResourceList(void) { return nullptr; }
void COAP_ResetForTest(void) { }
}
