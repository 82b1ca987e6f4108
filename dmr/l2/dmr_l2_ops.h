// DMR layer-2 operations: the one entry of the services above layer 2.
//
// The DMR services, the packet-data bearer and Tier III call a fixed set of
// wrappers; each calls one slot of the RAM copy of a 14-operation table.
// Two implementations exist: A runs the radio's own air interface (session
// and channel access, data link, PDU machines over the MAC adapter), B
// carries the same operations as records over the external link. The
// choice is made at open by the configuration field 0x018C00 (0 A, else B).
// Everything runs in the "CP task"; callers in other tasks post
// call-messages.
#pragma once

#include <cstdint>

#include "dmr/l2/dmr_l2_types.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/util_pbuf.h"

// Bits 0-11 a channel number, bit 14 timeslot 1, bit 15 timeslot 2.
typedef uint16_t DMR_L2ChannelWord;
inline constexpr uint16_t DMR_L2_SLOT1 = 0x4000;
inline constexpr uint16_t DMR_L2_SLOT2 = 0x8000;
inline constexpr uint16_t DMR_L2_SLOTS = 0xC000;
inline constexpr uint16_t DMR_L2_CHANNEL_NUMBER = 0x0FFF;

// Service types (0..19): the PDU machine on transmit, the service slot on
// receive.
enum : uint32_t {
    DMR_L2_SVC_VOICE = 0,
    DMR_L2_SVC_CSBK = 1,
    DMR_L2_SVC_MBC = 2,
    DMR_L2_SVC_UDT = 3,
    DMR_L2_SVC_DATA4 = 4,
    DMR_L2_SVC_DATA5 = 5,
    DMR_L2_SVC_IP = 6,
    DMR_L2_SVC_DEFINED_SHORT = 7,
    DMR_L2_SVC_RAW_SHORT = 8,
    DMR_L2_SVC_STATUS_SHORT = 9,
    DMR_L2_SVC_SHORT_LC = 10,
    DMR_L2_SVC_IDLE = 11,
    DMR_L2_SVC_RESPONSE = 12,
    DMR_L2_SVC_VOICE_LC = 13,
    DMR_L2_SVC_PREAMBLE = 14,
    DMR_L2_SVC_SAP_SHORT = 15,
    DMR_L2_SVC_REVERSE = 16,
    DMR_L2_SVC_RAW_SHORT_NOEXT = 17,
    DMR_L2_SVC_USBD = 18,
    DMR_L2_SVC_WAKEUP = 19,
};
inline constexpr uint32_t DMR_L2_SERVICE_TYPES = 20;

// Completion statuses of a request.
enum : uint32_t {
    DMR_L2_STATUS_DONE = 0,
    DMR_L2_STATUS_UNSUPPORTED = 1,
    DMR_L2_STATUS_FAILED = 2,
    DMR_L2_STATUS_NO_RESPONSE = 4,
    DMR_L2_STATUS_NO_ACCESS = 8,
    DMR_L2_STATUS_CANCELLED = 9,
    DMR_L2_STATUS_MEMORY_FULL = 10,
    DMR_L2_STATUS_ABORTED = 11,
};

// Data flags of a request and of a delivery.
enum : uint8_t {
    DMR_L2_FLAG_GROUP = 0x01,
    DMR_L2_FLAG_CONFIRMED = 0x02,
    DMR_L2_FLAG_RATE_3_4 = 0x04,
    DMR_L2_FLAG_RATE_1_2 = 0x08,
    DMR_L2_FLAG_COMPRESSED = 0x10,
};

// Open modes.
inline constexpr uint32_t DMR_L2_MODE_CONVENTIONAL = 1;
inline constexpr uint32_t DMR_L2_MODE_TIER3 = 3;

// The level meaning "no level" (tenths of dBm).
inline constexpr int16_t DMR_L2_NO_LEVEL = -1400;

struct DMR_L2Request;

// The caller's 24-byte context of a request and of a received delivery.
struct DMR_L2DataContext {
    uint8_t sp;                 // source port
    uint8_t dp;                 // destination port
    uint8_t pad1[2];
    uint32_t dd_format;         // defined-data format, 6 bits
    uint16_t status;            // status value, 10 bits
    uint8_t trailing_pad_bits;  // 1..8 (8: the last byte is full)
    uint8_t pad2;
    uint8_t preamble_first;     // preamble count of the first attempt
    uint8_t preamble_count;     // used when the first is 0; non-zero for any preambles
    uint8_t preamble_base;      // preamble base count
    uint8_t pad3;
    OS_Ptr32<uint8_t> preamble_template;  // 28-byte preamble CSBK
    uint32_t wakeup;            // wake-up flag
};
static_assert(sizeof(DMR_L2DataContext) == 24);

// Completion of a request: (channel word, service type, handle, status).
typedef void DMR_L2Completion(uint16_t channel_word, uint32_t service_type, uint16_t handle, uint32_t status);
// Session events: (channel word, sequence, event bits, level in tenths of
// dBm (-1400 none), 0xF0FF, 0xB0FF, argument, burst counter).
typedef void DMR_L2EventCallback(uint16_t channel_word, uint32_t sequence, uint32_t bits, int16_t level,
                                 uint16_t value1, uint16_t value2, uint32_t argument, uint16_t counter);
// Close completion, called with 0.
typedef void DMR_L2CloseDone(uint32_t result);

// ---- the 14 operations
typedef uint32_t DMR_L2OpOpen(uint32_t mode, const int16_t* timing);
typedef void DMR_L2OpClose(DMR_L2CloseDone* done);
typedef void* DMR_L2OpConfigure(uint32_t value1, uint32_t value2, uint32_t value3, uint32_t value4, uint8_t byte1,
                                uint8_t byte2, uint16_t channel_word, uint32_t channel_mode, uint16_t channel_code,
                                uint32_t link_type, uint8_t radio_value, DMR_L2EventCallback* callback);
typedef void DMR_L2OpEndSession(void* session);
typedef void DMR_L2OpTimeslots(uint16_t bits);
typedef void DMR_L2OpStartTx(uint16_t headers, UTIL_Pbuf* lc, UTIL_Pbuf* pi, uint32_t burst_count,
                             DMR_L2Completion* completion, uint32_t user);
typedef void DMR_L2OpStopTx(DMR_L2Completion* completion, uint32_t user);
typedef uint16_t DMR_L2OpSend(uint16_t channel_word, uint32_t service_type, uint8_t data_flags, uint32_t destination,
                              UTIL_Pbuf* payload, uint8_t burst_option, const DMR_L2BurstTime* time, uint32_t count,
                              uint32_t priority_selector, const DMR_L2DataContext* context,
                              DMR_L2Completion* completion);
typedef uint32_t DMR_L2OpControl(uint16_t handle, uint32_t reason);
typedef void DMR_L2OpQueueLc(const void* first, const void* second);
typedef void DMR_L2OpClearLcQueue(void);
typedef void DMR_L2OpSetPreamble(UTIL_Pbuf* csbk, uint32_t count, uint32_t gap_ms);
typedef void DMR_L2OpSetEmbeddedLc(const void* records, uint32_t count);

// The table: 14 operations in slot order (32-bit code addresses).
struct DMR_L2Ops {
    OS_Fn32<DMR_L2OpOpen> open;                    // 0
    OS_Fn32<DMR_L2OpClose> close;                  // 1
    OS_Fn32<DMR_L2OpConfigure> configure;          // 2
    OS_Fn32<DMR_L2OpEndSession> end_session;       // 3
    OS_Fn32<DMR_L2OpTimeslots> add_timeslot;       // 4
    OS_Fn32<DMR_L2OpTimeslots> remove_timeslot;    // 5
    OS_Fn32<DMR_L2OpStartTx> start_tx;             // 6
    OS_Fn32<DMR_L2OpStopTx> stop_tx;               // 7
    OS_Fn32<DMR_L2OpSend> send;                    // 8
    OS_Fn32<DMR_L2OpControl> control;              // 9
    OS_Fn32<DMR_L2OpQueueLc> queue_lc;             // 10
    OS_Fn32<DMR_L2OpClearLcQueue> clear_lc_queue;  // 11
    OS_Fn32<DMR_L2OpSetPreamble> set_preamble;     // 12
    OS_Fn32<DMR_L2OpSetEmbeddedLc> set_embedded;   // 13
};
static_assert(sizeof(DMR_L2Ops) == 56);

// Channel-owner events and the owner slot naming no owner.
inline constexpr uint32_t DMR_L2_OWNER_SEIZED = 0;
inline constexpr uint32_t DMR_L2_OWNER_RELEASED = 1;
inline constexpr uint8_t DMR_L2_OWNER_NONE = 255;

// The channel-owner listener: (event, owner slot, owner address, further
// value).
typedef void DMR_L2OwnerListener(uint32_t event, uint8_t ownerSlot, uint32_t ownerAddress, uint32_t value);

// The built-in timing block: six timing values, the busy threshold and a
// second level (tenths of dBm).
inline constexpr int16_t DMR_L2_DEFAULT_TIMING[8] = {100, 1100, 500, 300, 600, 200, -1220, -1130};

extern "C" {
// ---- wrappers (each calls its slot of the RAM copy)
uint32_t DMR_L2Open(uint32_t own_address, uint32_t mode, const int16_t timing[8]);
// The five further arguments are ignored.
void DMR_L2Close(DMR_L2CloseDone* done, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
void* DMR_L2Configure(uint32_t value1, uint32_t value2, uint32_t value3, uint32_t value4, uint8_t byte1, uint8_t byte2,
                      uint16_t channel_word, uint32_t channel_mode, uint16_t channel_code, uint32_t link_type,
                      uint8_t radio_value, DMR_L2EventCallback* callback);
void DMR_L2EndSession(void* session);
void DMR_L2AddTimeslot(uint16_t bits);
void DMR_L2RemoveTimeslot(uint16_t bits);
void DMR_L2StartTx(uint16_t headers, UTIL_Pbuf* lc, UTIL_Pbuf* pi, uint32_t burst_count, DMR_L2Completion* completion,
                   uint32_t user);
void DMR_L2StopTx(DMR_L2Completion* completion, uint32_t user);
uint16_t DMR_L2Send(uint16_t channel_word, uint32_t service_type, uint8_t data_flags, uint32_t destination,
                    UTIL_Pbuf* payload, uint8_t burst_option, const DMR_L2BurstTime* time, uint32_t count,
                    uint32_t priority_selector, const DMR_L2DataContext* context, DMR_L2Completion* completion);
uint32_t DMR_L2Control(uint16_t handle, uint32_t reason);
void DMR_L2QueueLc(const void* first, const void* second);
void DMR_L2ClearLcQueue(void);
void DMR_L2SetPreamble(UTIL_Pbuf* csbk, uint32_t count, uint32_t gap_ms);
void DMR_L2SetEmbeddedLc(const void* records, uint32_t count);
uint32_t DMR_L2GetOwnAddress(void);
// Two LCs for embedding within voice (each {u32 kind, 9 LC bytes}: kind 12
// built, 255 absent): made into LC records and handed to the LC queue
// (slot 10); nothing without a first LC.
struct DMR_L2EmbeddedLc {
    uint32_t kind;
    uint8_t lc[9];
};
void DMR_L2QueueEmbeddedLc(const DMR_L2EmbeddedLc* first, const DMR_L2EmbeddedLc* second);
// 2 when the session's reception state is 1, 3 or 4; 1 when it is 2; else 0.
uint32_t DMR_L2SessionMode(void);

// ---- the channel owner
// Installs the one channel-owner listener (replacing any other); Clear
// removes it.
void DMR_L2SetOwnerListener(DMR_L2OwnerListener* listener);
void DMR_L2ClearOwnerListener(void);
// A change of the channel owner: tells the installed listener (nothing
// without one).
void DMR_L2NotifyOwner(uint32_t event, uint8_t ownerSlot, uint32_t ownerAddress, uint32_t value);

// ---- the two tables
const DMR_L2Ops* DMR_L2ImplementationA(void);
const DMR_L2Ops* DMR_L2ImplementationB(void);
// The RAM copy (all null before the first open).
const DMR_L2Ops* DMR_L2CurrentOps(void);
// The mode of the last open (read by the PDU machines).
uint32_t DMR_L2GetOpenMode(void);

// ---- implementation A's request building (the voice start and the send
// build their request with these before handing it to the data link)
// A send request: own address as source, the next handle, the count mapped
// 0 -> 1, 1 -> 2, else 0, priority 1 and urgent for selector 1 (else
// priority 0, non-urgent), burst time and context copied (null: zeros).
void DMR_L2BuildSendRequest(uint16_t channel_word, uint32_t service_type, uint8_t data_flags, uint32_t destination,
                            UTIL_Pbuf* payload, uint8_t burst_option, const DMR_L2BurstTime* time, uint32_t count,
                            uint32_t priority_selector, const DMR_L2DataContext* context,
                            DMR_L2Completion* completion, DMR_L2Request* out);
// A voice request (type 0, priority 1) on the session's channel word: each
// chain padded with zeros to 12 bytes, the second appended to the first;
// the request owns the result.
void DMR_L2BuildVoiceRequest(uint16_t headers, UTIL_Pbuf* lc, UTIL_Pbuf* pi, uint32_t burst_count,
                             DMR_L2Completion* completion, DMR_L2Request* out);

// ---- tests: back to the state before the first open
void DMR_L2OpsResetForTest(void);
}
