// CoAP resources and interactions: the resource list, the CoAP sockets
// through which datagrams enter and leave, the handling of every received
// datagram, and the interaction list carrying each exchange (answers,
// notifications to observers, the layer's own client requests; the last
// two are in coap_observe.*).
//
// No thread or timer of its own: the owner (the application API, in the
// "PERS task") hands it each received datagram and calls COAP_ProcessStep
// repeatedly. Transport is the owner's: each socket has a transmit entry.
//
// Answers of a piggy-backed ACK or NON kind are held for 45 s (the longest
// a client retransmits a request): a repeated request is answered with the
// held answer again and its handler does not run twice. Held answers count
// against the interaction limits; a new request that finds no room makes
// the oldest held answer give way first.
#pragma once

#include <cstdint>

#include "net/coap_message.h"

inline constexpr uint8_t COAP_NO_HANDLE = 13;
inline constexpr uint32_t COAP_SOCKETS = 5;
inline constexpr uint32_t COAP_ENDPOINT_IPV6 = 0;
inline constexpr uint32_t COAP_ENDPOINT_IPV4 = 1;

// Handler results.
inline constexpr int32_t COAP_HANDLER_READY = 0;
inline constexpr int32_t COAP_HANDLER_NOT_READY = 1;
inline constexpr int32_t COAP_HANDLER_FAILED = 2;

// Sending results (beyond those of coap_message.h).
inline constexpr int32_t COAP_SEND_NO_ROUTE = 1;  // no endpoint, socket or transmit entry
inline constexpr int32_t COAP_SEND_REFUSED = 12;  // the transmit entry refused
// COAP_StartServerInteraction results.
inline constexpr int32_t COAP_START_NO_ROOM = 1;
inline constexpr int32_t COAP_START_DUPLICATE = 2;

// Interaction roles and states.
inline constexpr uint8_t COAP_ROLE_SERVER = 1;
inline constexpr uint8_t COAP_ROLE_NOTIFY = 2;
inline constexpr uint8_t COAP_ROLE_CLIENT = 3;
inline constexpr uint8_t COAP_STATE_NEW_REQUEST = 1;
inline constexpr uint8_t COAP_STATE_POSTPONED = 2;
inline constexpr uint8_t COAP_STATE_RESPONSE_SENT = 3;
inline constexpr uint8_t COAP_STATE_NOTIFY_READY = 4;
inline constexpr uint8_t COAP_STATE_NOTIFY_SENT = 5;
inline constexpr uint8_t COAP_STATE_CLIENT_READY = 6;
inline constexpr uint8_t COAP_STATE_CLIENT_SENT = 7;
inline constexpr uint8_t COAP_STATE_CLIENT_RESPONSE = 8;

// Resource methods mask bits: 1 << method code.
inline constexpr uint16_t COAP_ALLOW_GET = 1u << 1;
inline constexpr uint16_t COAP_ALLOW_POST = 1u << 2;
inline constexpr uint16_t COAP_ALLOW_PUT = 1u << 3;
inline constexpr uint16_t COAP_ALLOW_DELETE = 1u << 4;

struct COAP_Endpoint {
    uint32_t kind;         // COAP_ENDPOINT_IPV6 or COAP_ENDPOINT_IPV4
    uint8_t address[16];   // IPv4 in the first 4 bytes, most significant first
    uint16_t port;
    uintptr_t owner[2];    // carried for the owner, never compared
};

struct COAP_Packet {
    const uint8_t* data;
    uint16_t length;
    COAP_Endpoint source;
    COAP_Endpoint destination;
    uint8_t link[12];      // zero for every packet of this system
};

typedef void COAP_ReceiveEntry(uint8_t handle, const COAP_Packet* packet);
typedef bool COAP_TransmitEntry(uint8_t handle, const COAP_Packet* packet);

struct COAP_Socket {
    uint8_t handle;                 // the transport's socket number; 13 while none
    COAP_Endpoint local;
    COAP_ReceiveEntry* receive;     // COAP_HandleIncomingPacket once taken
    COAP_TransmitEntry* transmit;   // the owner's
    uint8_t alive;
};

struct COAP_Observer;
struct COAP_Interaction;

// Handler: 0 ready (code 0 -> 2.05), 1 not ready, 2 failed (code 0 -> 5.00),
// any other value ready as it stands.
typedef int32_t COAP_Handler(COAP_Message* request, COAP_Message* response);
// Notifier: 0 when the notification is ready; anything else cancels it.
typedef int32_t COAP_Notifier(COAP_Observer* observer, COAP_Message* response);
// Client response callback: the response (owned by the layer) or null.
typedef void COAP_ResponseCallback(COAP_Message* response, COAP_Endpoint* remote);

struct COAP_ResourceOptions {
    uint16_t content_format;  // 42 throughout the system
    uint16_t methods;         // COAP_ALLOW_* mask
    uint16_t reserved;        // not read by the layer
};

struct COAP_Resource {
    COAP_Resource* next;
    char* description;        // heap copy, or null
    uint32_t observe_counter;
    COAP_ResourceOptions options;
    COAP_Option* path;        // Uri-Path (and Uri-Query) options
    COAP_Observer* observers;
    COAP_Handler* handler;
    COAP_Notifier* notifier;
    uint32_t interval;        // notification interval in s, 0 = none
};

struct COAP_Observer {
    COAP_Endpoint endpoint;
    uint8_t handle;
    uint64_t token;
    uint8_t token_length;
    COAP_Option* options;     // copy of the registration request's options
    uint64_t last_notified;   // ms of the last completed notification
    COAP_Observer* next;
};

struct COAP_Interaction {
    COAP_Interaction* next;
    uint8_t role;
    uint8_t state;
    COAP_Resource* resource;
    COAP_Observer* observer;
    COAP_Endpoint remote;
    uint8_t handle;
    uint8_t update_pending;
    uint8_t retry_count;
    uint64_t next_retry;
    uint64_t sleep_until;
    uint32_t response_timeout;     // ms (client requests)
    COAP_Message* request;
    uint8_t request_acknowledged;  // 0, 1 ACK received or empty ACK sent, 2 reset
    uint8_t link[12];
    COAP_Message* response;
    uint8_t response_acknowledged; // 0, 1 ACK received, 2 reset
    COAP_ResponseCallback* callback;
    COAP_ResponseCallback* callback_check;
};

extern "C" {
// ---- resources
COAP_Resource* COAP_CreateResource(const char* path, const char* description,
                                   const COAP_ResourceOptions* options, COAP_Handler* handler,
                                   COAP_Notifier* notifier, uint32_t interval);
int32_t COAP_RemoveResource(COAP_Resource** resource);
COAP_Resource* COAP_FindResource(COAP_Resource* start, const COAP_Option* list);

// ---- sockets and limits
COAP_Socket* COAP_NewSocket(void);
COAP_Socket* COAP_FindSocket(uint8_t handle);
int32_t COAP_SetLimits(uint32_t per_endpoint, uint32_t total);
bool COAP_EndpointEqual(const COAP_Endpoint* a, const COAP_Endpoint* b);

// ---- traffic
void COAP_HandleIncomingPacket(uint8_t handle, const COAP_Packet* packet);
int32_t COAP_SendMessage(COAP_Message* message, uint8_t handle, const COAP_Endpoint* remote);
int32_t COAP_SendEmptyAck(uint16_t message_id, uint8_t handle, const COAP_Endpoint* remote);
int32_t COAP_SendReset(uint16_t message_id, uint8_t handle, const COAP_Endpoint* remote);
int32_t COAP_SendEmpty(uint32_t type, uint32_t code, uint16_t message_id, uint64_t token,
                       uint8_t handle, const COAP_Endpoint* remote);
int32_t COAP_StartServerInteraction(COAP_Message* request, COAP_Resource* resource, uint8_t handle,
                                    const COAP_Endpoint* remote, const uint8_t* link);
void COAP_ProcessStep(void);
bool COAP_WorkPending(void);
// 0 finished, 1 waiting, 2 retransmission due, 3 reset received,
// 4 retransmissions exhausted, 10 argument error.
int32_t COAP_CheckResponseStatus(COAP_Interaction* interaction);

// ---- trace: each diagnostic line goes to the hook (none: not formatted).
typedef void COAP_TraceHook(const char* line);
void COAP_SetTraceHook(COAP_TraceHook* hook);

// ---- internal to the layer (coap_observe.cpp)
COAP_Interaction* COAP_InteractionList(void);
void COAP_AppendInteraction(COAP_Interaction* interaction);
void COAP_UnlinkInteraction(COAP_Interaction* interaction);
void COAP_FreeInteraction(COAP_Interaction* interaction);
void COAP_SetFirstRetry(COAP_Interaction* interaction);
// The time to the next retransmission after that many were made.
uint64_t COAP_RetryDelayMs(uint8_t retransmissions);
uint32_t COAP_LimitPerEndpoint(void);
uint32_t COAP_LimitTotal(void);
COAP_Resource* COAP_ResourceList(void);

// Tests: resources, interactions, sockets, limits and counters as at power-up.
void COAP_ResetForTest(void);
}
