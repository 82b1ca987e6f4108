// Host-DSP link: 32-byte chunks over the DSP's word FIFO, incoming frames
// assembled and dispatched to per-id validators and handlers, and requests
// to the DSP with an optional reply.
// Requests: any task (they take the link's mutex and wait, so never from
// interrupt or alarm context); incoming frames are dispatched in the link
// interrupt's deferred routine.
#pragma once

#include <cstdint>

inline constexpr uint32_t DSP_LINK_DATA = 0x800000E0;
inline constexpr uint32_t DSP_LINK_CONTROL = 0x800000E4;
inline constexpr uint32_t DSP_LINK_VECTOR = 13;
inline constexpr uint32_t DSP_FRAME_MAX = 128;
inline constexpr uint32_t DSP_CHUNK_DATA = 30;
inline constexpr uint32_t DSP_MAX_ITEMS = 8;
inline constexpr uint32_t DSP_INCOMING_IDS = 94;
inline constexpr uint32_t DSP_PAYLOAD_MAX = 120;
inline constexpr uint32_t DSP_WORK_BYTES = 132;
inline constexpr uint32_t DSP_CONTEXT_LINK = 29;  // context id of incoming handlers

// Link status bits.
inline constexpr uint32_t DSP_STATUS_NO_DATA = 1u << 0;
inline constexpr uint32_t DSP_STATUS_RX_READY = 1u << 1;
inline constexpr uint32_t DSP_STATUS_TX_READY = 1u << 2;

// One item of a request: byte size, the bytes, direction (1 = the DSP
// returns the item's new contents in its reply).
struct DSP_Item {
    uint32_t size;
    void* data;
    uint32_t direction;
};

// A validator unpacks an acceptable payload into the 132-byte work buffer;
// a handler takes the work buffer.
typedef bool DSP_Validator(uint8_t* work, const uint8_t* payload, uint32_t length);
typedef void DSP_Handler(const uint8_t* work);

// Inspection counters (nothing in the system reads them).
struct DSP_LinkCounters {
    uint32_t irq_without_data;
    uint32_t blocks_received;
    uint32_t blocks_lost;
    uint32_t chunks_written;
    uint32_t frames_sent;
    uint32_t frames_assembled;
    uint32_t first_chunks_dropped;
    uint32_t frames_rejected;
    uint32_t frame_counter;  // modulo 64
};

extern "C" {
void DSP_LinkStart(void);
uint32_t DSP_LinkStop(void);
// id, reply length, reply buffer (may be null), item count, then per item
// three words: uint32_t size, void* pointer, uint32_t direction.
int32_t DSP_SendMessage(uint32_t id, uint32_t reply_length, void* reply, uint32_t item_count, ...);
// The same with the items in an array.
int32_t DSP_SendMessageItems(uint32_t id, uint32_t reply_length, void* reply, uint32_t item_count,
                             const DSP_Item* items);
int32_t DSP_SendFrame(const uint8_t* data, uint32_t length);
void DSP_DispatchMessage(const uint8_t* frame, uint32_t length);
bool DSP_LinkReady(void);
const DSP_LinkCounters* DSP_GetLinkCounters(void);
void DSP_LinkResetForTest(void);

// The message tables, indexed by incoming id (the message set).
extern DSP_Validator* const DSP_ValidatorTable[DSP_INCOMING_IDS];
extern DSP_Handler* const DSP_HandlerTable[DSP_INCOMING_IDS];
}
