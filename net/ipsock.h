// The socket layer: the one way the rest of the system uses the IP stack
// (lwIP's raw callback interface, no stack thread). 13 socket slots and 13
// client registrations; every request is posted as a call-message to the
// "CP task", where the stack is touched and the owning client's entries are
// called. Buffers are the stack's packet-buffer chains (pbufs); the buffer
// helpers may be called from any task.
//
// Addresses in requests and records are IPv4 values with the first dotted
// number in the most significant byte.
#pragma once

#include <cstdint>

#include "system/util_pbuf.h"

struct pbuf;
typedef struct pbuf IPSOCK_Chain;

inline constexpr uint8_t IPSOCK_SLOTS = 13;
inline constexpr uint8_t IPSOCK_NONE = 13;  // no socket / no client slot

// Socket types: 0 TCP; 1, 2, 3 UDP. Type 1 carries the stack's UDP-Lite
// mark (without UDP-Lite in the stack it is ordinary UDP; the socket ports
// use it for their broadcast kind), type 2 sends without a UDP checksum,
// type 3 is ordinary UDP.
enum : uint32_t {
    IPSOCK_KIND_TCP = 0,
    IPSOCK_KIND_UDP_BROADCAST = 1,
    IPSOCK_KIND_UDP_NO_CHECKSUM = 2,
    IPSOCK_KIND_UDP = 3,
    IPSOCK_KIND_FREE = 4,
};

// Result codes given to the clients, mapped from the stack's errors.
enum : uint32_t {
    IPSOCK_OK = 0,
    IPSOCK_ERR_MEM = 2,
    IPSOCK_ERR_BUF = 3,
    IPSOCK_ERR_ABORTED = 4,  // connection aborted or gone; also a slot without pcb
    IPSOCK_ERR_RESET = 5,
    IPSOCK_ERR_CLOSED = 6,
    IPSOCK_ERR_NOT_CONNECTED = 7,  // also: bound to an address no running interface has
    IPSOCK_ERR_VALUE = 8,
    IPSOCK_ERR_ARGUMENT = 9,
    IPSOCK_ERR_ROUTE = 10,
    IPSOCK_ERR_IN_USE = 11,
    IPSOCK_ERR_INTERFACE = 12,
    IPSOCK_ERR_CONNECTED = 13,
    IPSOCK_ERR_OTHER = 15,
};
inline constexpr uint32_t IPSOCK_BIND_IN_USE = IPSOCK_ERR_IN_USE;
inline constexpr uint32_t IPSOCK_ERR_CONN_LOST = IPSOCK_ERR_ABORTED;

// Event records handed (by pointer, to be copied) to the client entries.
struct IPSOCK_OpenResult { uint8_t socket; uint8_t user; uint32_t failed; };       // entry 0
struct IPSOCK_BindResult { uint8_t socket; uint16_t local_port; uint32_t result; }; // entry 1
struct IPSOCK_Status { uint8_t socket; uint32_t status; };  // entries 4, 6, 11; close completion
struct IPSOCK_Accept { uint8_t listening; uint8_t socket; uint32_t failed; };       // entry 8
struct IPSOCK_Acked { uint8_t socket; uint16_t count; };                            // entry 9
struct IPSOCK_Receive {                                                             // entry 10
    uint8_t socket;
    IPSOCK_Chain* chain;  // owned by the client; null on TCP when the peer closed
    uint32_t source;
    uint16_t source_port;
};
typedef IPSOCK_Receive IPSOCK_ReceiveRecord;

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
// A client's constant record of entries. An entry the layer has to call
// and finds null is a fatal stop.
struct IPSOCK_Client {
    IPSOCK_Entry* entry[14];
};
typedef void IPSOCK_Completion(const IPSOCK_Status* record);

// Request records.
struct IPSOCK_OpenRequest { uint8_t client; uint8_t user; uint32_t kind; };
struct IPSOCK_BindRequest { uint8_t socket; uint32_t address; uint16_t port; };
struct IPSOCK_WriteRequest { uint8_t socket; const uint8_t* data; uint16_t length; };
struct IPSOCK_WindowRequest { uint8_t socket; uint16_t count; };
struct IPSOCK_SendRequest { uint8_t socket; IPSOCK_Chain* chain; uint32_t address; uint16_t port; };

// The settings record the "PERS task" start clears and enables.
struct IPSOCK_Settings {
    uint8_t enabled[3];
};

// A slot as the layer keeps it, for inspection.
struct IPSOCK_SlotInfo {
    uint8_t client;  // 13 = free
    uint32_t type;   // 4 = free
    bool has_pcb;
    bool listening;
    uint32_t local_address;
    uint16_t local_port;
};

extern "C" {
// Start-up, once from the "PERS task" entry before the other users:
// (start the 250 ms and 5000 ms stack timers, IP forwarding); called (1, 1).
void IPSOCK_Init(uint32_t start_timers, uint32_t forwarding);
void IPSOCK_InitSettings(void);
const IPSOCK_Settings* IPSOCK_GetSettings(void);

uint8_t IPSOCK_RegisterClient(const IPSOCK_Client* client);
void IPSOCK_UnregisterClient(uint8_t client);

void IPSOCK_PostOpenSocket(const IPSOCK_OpenRequest* request);
void IPSOCK_PostBind(const IPSOCK_BindRequest* request);
void IPSOCK_PostListen(uint8_t socket);
void IPSOCK_PostSendTo(const IPSOCK_SendRequest* request);
// The data stays with the caller, unchanged, until entry 6 reports it.
void IPSOCK_PostTcpWrite(uint8_t socket, const uint8_t* data, uint16_t length);
void IPSOCK_PostTcpRecved(const IPSOCK_WindowRequest* request);
void IPSOCK_PostStreamWrite(const IPSOCK_WriteRequest* request);       // = IPSOCK_PostTcpWrite
void IPSOCK_PostStreamReceived(const IPSOCK_WindowRequest* request);   // = IPSOCK_PostTcpRecved
void IPSOCK_PostCloseSocket(uint8_t socket);
void IPSOCK_PostCloseSocketNotify(uint8_t socket, IPSOCK_Completion* completion);

// "%u.%u.%u.%u"; returns the characters written (without the terminator).
uint32_t IPSOCK_FormatAddress(uint32_t address, char* text, uint32_t size);

// The stack's answering of pings and the PPP link's keep-alive interval.
void IPSOCK_SetPingAnswer(uint32_t enabled);
void IPSOCK_SetLcpEchoInterval(uint32_t seconds);

// The result code of a stack error value (lwIP's err_t).
uint32_t IPSOCK_ResultCode(int32_t stack_error);

// ---- buffers (any task). Every helper first checks the chain.
void IPSOCK_CheckBuffer(const IPSOCK_Chain* chain);
IPSOCK_Chain* IPSOCK_AllocBuffer(uint16_t length);
uint16_t IPSOCK_WriteBuffer(IPSOCK_Chain* chain, const uint8_t* data, uint16_t length);
uint16_t IPSOCK_ReadBuffer(const IPSOCK_Chain* chain, uint8_t* destination, uint16_t maximum);
uint16_t IPSOCK_CopyBuffer(const IPSOCK_Chain* chain, uint8_t* destination, uint16_t n);  // = ReadBuffer
uint16_t IPSOCK_GetBufferLength(const IPSOCK_Chain* chain);
void IPSOCK_FreeBuffer(IPSOCK_Chain* chain);
uint8_t* IPSOCK_CopyBufferOut(const IPSOCK_Chain* chain, uint16_t* length);  // an OS_Malloc block
void IPSOCK_ConcatBuffer(IPSOCK_Chain* head, IPSOCK_Chain* tail);
void IPSOCK_ChainAppend(IPSOCK_Chain* chain, IPSOCK_Chain* chain2);  // = IPSOCK_ConcatBuffer
// Stream reader: copies count bytes from the offset in the first piece on;
// pieces used up are released, the handle moves on and the offset restarts.
void IPSOCK_ConsumeBuffer(IPSOCK_Chain** chain, uint8_t* destination, uint16_t count, uint16_t* offset);
void IPSOCK_ChainRead(IPSOCK_Chain** chain, uint8_t* buffer, uint16_t count, uint16_t* offset);  // = Consume
IPSOCK_Chain* IPSOCK_CloneBuffer(const IPSOCK_Chain* chain);

// ---- inspection and test set-up
void IPSOCK_GetSlot(uint8_t socket, IPSOCK_SlotInfo* out);
// The layer and the stack as after a power-on, started without timers.
void IPSOCK_ResetForTest(void);
}
