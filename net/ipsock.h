// The socket layer's client interface: 13 client slots and 13 sockets whose
// work runs as call-messages in the "CP task". This form keeps the sockets
// in memory (no IP stack yet); test hooks stand in for the network side.
#pragma once

#include <cstdint>

#include "system/util_pbuf.h"

inline constexpr uint8_t IPSOCK_SLOTS = 13;
inline constexpr uint8_t IPSOCK_NONE = 13;  // no socket / no client slot

enum : uint32_t { IPSOCK_KIND_TCP = 0, IPSOCK_KIND_UDP_BROADCAST = 1, IPSOCK_KIND_UDP = 3 };
inline constexpr uint32_t IPSOCK_BIND_IN_USE = 11;
inline constexpr uint32_t IPSOCK_ERR_CONN_LOST = 4;

typedef UTIL_Pbuf IPSOCK_Chain;

// Event records handed (by pointer, to be copied) to the client entries.
struct IPSOCK_OpenResult { uint8_t socket; uint8_t user; uint32_t failed; };       // entry 0
struct IPSOCK_BindResult { uint8_t socket; uint16_t local_port; uint32_t result; }; // entry 1
struct IPSOCK_Status { uint8_t socket; uint32_t status; };  // entries 4, 6, 11; close completion
struct IPSOCK_Accept { uint8_t listening; uint8_t socket; uint32_t failed; };       // entry 8
struct IPSOCK_Acked { uint8_t socket; uint16_t count; };                            // entry 9
struct IPSOCK_Receive {                                                             // entry 10
    uint8_t socket;
    IPSOCK_Chain* chain;
    uint32_t source;  // IPv4, network byte order
    uint16_t source_port;
};

enum : unsigned {
    IPSOCK_ENTRY_OPEN = 0,
    IPSOCK_ENTRY_BIND = 1,
    IPSOCK_ENTRY_SEND = 4,
    IPSOCK_ENTRY_WRITE = 6,
    IPSOCK_ENTRY_ACCEPT = 8,
    IPSOCK_ENTRY_ACKED = 9,
    IPSOCK_ENTRY_RECEIVE = 10,
    IPSOCK_ENTRY_ERROR = 11,
};
typedef void IPSOCK_Entry(const void* record);
struct IPSOCK_Client {
    IPSOCK_Entry* entry[14];  // null entries are not called
};
typedef void IPSOCK_Completion(const IPSOCK_Status* record);

// Request records.
struct IPSOCK_OpenRequest { uint8_t client; uint8_t user; uint32_t kind; };
struct IPSOCK_BindRequest { uint8_t socket; uint32_t address; uint16_t port; };
struct IPSOCK_WriteRequest { uint8_t socket; const uint8_t* data; uint16_t length; };
struct IPSOCK_WindowRequest { uint8_t socket; uint16_t count; };
struct IPSOCK_SendRequest { uint8_t socket; IPSOCK_Chain* chain; uint32_t address; uint16_t port; };

extern "C" {
uint8_t IPSOCK_RegisterClient(const IPSOCK_Client* client);
void IPSOCK_UnregisterClient(uint8_t client);
void IPSOCK_PostOpenSocket(const IPSOCK_OpenRequest* request);
void IPSOCK_PostBind(const IPSOCK_BindRequest* request);
void IPSOCK_PostListen(uint8_t socket);
void IPSOCK_PostStreamWrite(const IPSOCK_WriteRequest* request);
void IPSOCK_PostStreamReceived(const IPSOCK_WindowRequest* request);
IPSOCK_Chain* IPSOCK_AllocBuffer(uint16_t length);
uint16_t IPSOCK_WriteBuffer(IPSOCK_Chain* chain, const uint8_t* data, uint16_t length);
void IPSOCK_PostSendTo(const IPSOCK_SendRequest* request);
void IPSOCK_PostCloseSocket(uint8_t socket);
void IPSOCK_PostCloseSocketNotify(uint8_t socket, IPSOCK_Completion* completion);
uint16_t IPSOCK_GetBufferLength(const IPSOCK_Chain* chain);
void IPSOCK_FreeBuffer(IPSOCK_Chain* chain);
void IPSOCK_ChainAppend(IPSOCK_Chain* chain, IPSOCK_Chain* chain2);
void IPSOCK_ChainRead(IPSOCK_Chain** chain, uint8_t* buffer, uint16_t count, uint16_t* offset);

// ---- test hooks (the network side)
struct IPSOCK_Sent {
    uint8_t socket;
    uint32_t address;  // 0 for stream writes
    uint16_t port;
    uint16_t length;
    uint8_t data[1200];
};
// A TCP client connects to a listening socket: a new socket of the same
// client is taken and the accept is posted. Returns it (13 when none).
uint8_t IPSOCK_TestConnect(uint8_t listening);
// Data arrives on a socket (a null data pointer posts the peer's close).
void IPSOCK_TestDeliver(uint8_t socket, const uint8_t* data, uint16_t length, uint32_t source,
                        uint16_t source_port);
void IPSOCK_TestError(uint8_t socket, uint32_t code);
// Stream writes and datagrams sent so far (the last 8 are kept).
unsigned IPSOCK_TestSentCount(void);
const IPSOCK_Sent* IPSOCK_TestSentAt(unsigned index);  // index among the kept, oldest first
uint16_t IPSOCK_TestWindowTotal(uint8_t socket);       // bytes reported taken by the reader
bool IPSOCK_TestSocketOpen(uint8_t socket);
void IPSOCK_ResetForTest(void);
}
