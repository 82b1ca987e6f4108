// Over-the-air programming bearers: the table of IP bearers the network
// layers report (ranked: lowest metric, then highest rate), the address
// table of server and local UDP addresses, the socket-layer client
// callbacks of the UDP bearer (reception with flow control, send, bind and
// open results) and the 8-entry transmit queue paced by the bearer's air
// time.
// "FS_CLIENT task"; OTAP_PostBearerUp/Down from any task; the socket
// callbacks run in the "CP task" and only copy their record and post.
#pragma once

#include <cstdint>

#include "otap/otap_datagram.h"

// The transport record of a bearer (16 bytes).
struct OTAP_BearerRecord {
    uint8_t kind;         // shared-channel flag: 1 packet data, 0 dial-up
    uint16_t sizeLimit;   // MTU in bytes
    uint32_t rate;        // link rate in bit/s
    uint32_t metric;      // lower is better
    uint16_t profile;     // OTAP profile (entry of table 0xF6); 0xFFFF none
};
static_assert(sizeof(OTAP_BearerRecord) == 16);

// A bearer: its id (its own IPv4 address) and record.
struct OTAP_BearerEntry {
    uint32_t bearerId;
    OTAP_BearerRecord record;
};
static_assert(sizeof(OTAP_BearerEntry) == 20);

inline constexpr uint32_t OTAP_TX_QUEUE_ENTRIES = 8;
inline constexpr uint32_t OTAP_ADDRESS_ENTRIES = 10;
inline constexpr uint32_t OTAP_TX_MIN_GAP_MS = 25;
inline constexpr uint32_t OTAP_RX_PENDING_PAUSE = 10;   // above this the data-accept flag clears
inline constexpr uint32_t OTAP_RX_PENDING_RESUME = 5;   // at this it is set again

// Error reports.
inline constexpr uint32_t OTAP_ERR_SEND_RESULT_FOREIGN = 582;
inline constexpr uint32_t OTAP_ERR_RECEIVE_FOREIGN = 617;
inline constexpr uint32_t OTAP_ERR_RECEIVE_UNCONNECTED = 650;

extern "C" {
// ---- bearer notices (any task): post to the "FS_CLIENT task"
void OTAP_PostBearerUp(uint32_t bearerId, const OTAP_BearerRecord* record);
void OTAP_PostBearerDown(uint32_t bearerId);

// The call-messages those posts carry, run in the "FS_CLIENT task":
// payload OTAP_BearerEntry (up) or the u32 bearer id (down).
void OTAP_BearerUpCall(void* payload);
void OTAP_BearerDownCall(void* payload);

// ---- bearer table
void OTAP_BearerTableCreate(void);
const OTAP_BearerEntry* OTAP_BearerTableStart(void);
const OTAP_BearerEntry* OTAP_BearerTableAdd(const OTAP_BearerEntry* entry);
const OTAP_BearerEntry* OTAP_BearerTableRemove(uint32_t bearerId);
const OTAP_BearerEntry* OTAP_BearerTableBest(void);
void OTAP_BearerTableDestroy(void);
bool OTAP_BearerTableExists(void);
uint32_t OTAP_BearerTableCount(void);

// ---- address table
bool OTAP_AddressTableSet(uint32_t id, const OTAP_AddressKey* first, const OTAP_AddressKey* second);
const OTAP_AddressKey* OTAP_AddressTableFirst(uint32_t id);
const OTAP_AddressKey* OTAP_AddressTableSecond(uint32_t id);
uint32_t OTAP_AddressTableFind(const OTAP_AddressKey* key);
void OTAP_AddressTableClear(void);
bool OTAP_AddressKeyEqual(const OTAP_AddressKey* a, const OTAP_AddressKey* b);

// ---- transmit queue
void OTAP_TxQueueInit(void);
bool OTAP_TxEnqueue(const OTAP_AddressKey* key, const OTAP_Buffer* buffer, OTAP_SendCompletion* completion);
void OTAP_TxSendComplete(void);
void OTAP_TxQueueFlush(void);
uint32_t OTAP_TxQueueCount(void);
// Entry i from the head (tests): its datagram, and its destination in *key.
const OTAP_Buffer* OTAP_TxQueueAt(uint32_t i, OTAP_AddressKey* key);
bool OTAP_TxTimerRunning(void);
uint32_t OTAP_TxTimerRemainingMs(void);

// ---- socket client callbacks ("CP task") and their work
void OTAP_SocketReceiveCallback(const void* record);
void OTAP_SocketSendCallback(const void* record);
void OTAP_SocketBindCallback(const void* record);
void OTAP_SocketOpenCallback(const void* record);
void OTAP_SocketErrorCallback(const void* record);

// ---- receive flow control (the receiving engine's data-accept flag)
void OTAP_SetDataPaused(bool paused);
bool OTAP_IsDataPaused(void);
uint32_t OTAP_RxPendingCount(void);

// Forgets every table, the queue and the counters (a fresh start).
void OTAP_BearerResetForTest(void);
}
