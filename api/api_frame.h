// The application API's frame: its start (the endpoint and the resource
// modules), the one UDP endpoint (port 5683) on which the CoAP layer talks,
// the hand-over of datagrams between the "CP task" (socket layer) and the
// "PERS task" (the API and the CoAP layer), the drive of the CoAP
// processing step and the offer of every "PERS task" message to the API's
// module listeners.
//
// Endpoint states: 0 not started, 1 socket requested, 3 bind requested,
// 4 bound (datagrams flow). The API is active from the start on; datagrams
// arriving before the bind are dropped. Everything runs in the "PERS task"
// except the forwarders, which run in the "CP task" and only post.
#pragma once

#include <cstdint>

#include "net/coap_server.h"
#include "net/ipsock.h"

struct OS_Message;
typedef void OS_CallFunction(void* payload);

inline constexpr uint16_t API_PORT = 5683;
inline constexpr uint32_t API_PARAM_LOCAL_ADDRESS = 0x01EC03;
inline constexpr uint32_t API_LIMIT_PER_ENDPOINT = 30;
inline constexpr uint32_t API_LIMIT_TOTAL = 100;
// Processing steps run in a row before the rest waits for an idle moment.
inline constexpr uint32_t API_STEPS_IN_A_ROW = 11;
inline constexpr uint32_t API_SERVICE_PERIOD_MS = 1000;

inline constexpr uint32_t API_STATE_IDLE = 0;
inline constexpr uint32_t API_STATE_OPENING = 1;
inline constexpr uint32_t API_STATE_BINDING = 3;
inline constexpr uint32_t API_STATE_BOUND = 4;

typedef void API_ListenerFn(OS_Message* msg);

extern "C" {
// Once from the "PERS task" initialisation: reads the local address
// (0x01EC03; 0 when unreadable), starts the endpoint, then the resource
// modules.
void API_Start(void);
void API_StartEndpoint(uint32_t local_address);
bool API_IsActive(void);
// The CoAP socket handle, -1 before start.
int32_t API_GetCoapHandle(void);
uint32_t API_GetLocalAddress(void);
uint16_t API_GetPort(void);
uint32_t API_GetEndpointState(void);
// Posts the service step (CoAP work, then the 1000 ms service timer).
void API_RunServiceStep(void);
// Every message the "PERS task" handled, offered to the API's listeners.
void API_OfferMessage(OS_Message* msg);
// A listener's hand-over: the first `size` bytes of the message, copied into
// a call-message of `handler` to the "PERS task"; a shorter message is
// dropped (its copy would be read past its end).
void API_PostMessageCopy(const OS_Message* msg, uint32_t size, OS_CallFunction* handler);

// ---- socket layer ("CP task" forwarders; "PERS task" handlers)
void API_ForwardOpenResult(const void* record);
void API_ForwardBindResult(const void* record);
void API_ForwardSendResult(const void* record);
void API_ForwardReceive(const void* record);
void API_HandleDatagram(const IPSOCK_Receive* record);
// The CoAP socket's transmit entry.
bool API_Transmit(uint8_t handle, const COAP_Packet* packet);

// ---- tests
// A listener offered every message after the modules' (null: none).
void API_SetTestListener(API_ListenerFn* fn);
// Forgets the endpoint, the resources' handles and the pending work (the
// CoAP layer and the socket layer are reset by their own hooks).
void API_ResetForTest(void);
}
