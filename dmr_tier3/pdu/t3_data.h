// Tier III data messages and the offer listeners.
//
// Data transfer: one data message at a time (short data, status and packet
// data) goes from the trunked application or the packet-data bearer
// straight to layer 2 on the current control channel, and data messages
// addressed to the radio come back from layer 2 to the trunked application.
// Every started transfer ends with exactly one result post.
//
// Offer listeners: two service listeners of call control that take the
// radio's shared resource through the priority arbiter before they accept
// an offer: listener 1 takes data-call offers (sub-kind 1), listener 2
// voice offers (sub-kind 0, priority 29) and ambient-listening offers
// (sub-kind 2, priority 16).
//
// Everything runs in the "CP task"; the arbiter's callbacks (in the "PERS
// task") post their work there.
#pragma once

#include <cstdint>

#include "dmr/l2/dmr_l2_ops.h"
#include "dmr/l2/dmr_l2_datalink.h"
#include "system/os_ptr32.h"

// A data request (32 bytes: the request table's data-message slot copies
// that many bytes of the caller's record, so the packet-data bearer's send
// request lands here field for field: its kind, destination, mode 3, send
// options and data). The five parameter fields pass to the layer-2 context
// unchanged.
struct T3_DataRequest {
    uint32_t kind;                // the requester's kind (not read)
    uint32_t destination;         // 24-bit address
    uint32_t mode;                // 0..3 (layer-2 type 15, 7, 9, 6)
    uint16_t format;              // parameter: defined-data format
    uint8_t options;              // bits 0-1 addressing kind, bit 2 confirmed, bit 3 compressed header
    uint8_t flag;                 // bit 0 group destination
    uint16_t status;              // parameter: status value
    uint8_t sourcePort;           // parameter
    uint8_t destinationPort;      // parameter
    uint16_t spare;               // not read
    uint8_t padBits;              // parameter: trailing pad bits of the last byte (8: full)
    uint8_t spare2;               // not read
    OS_Ptr32<const uint8_t> data;  // the requester's (copied when sent)
    uint16_t length;
    uint16_t spare3;
};
static_assert(sizeof(T3_DataRequest) == 32);

// Results posted to the application (and to call control's PDU consumer).
enum : uint32_t {
    T3_DATA_DELIVERED = 0,
    T3_DATA_ABORTED_BY_OWNER = 1,
    T3_DATA_NOTHING_SENT = 2,
    T3_DATA_FAILED = 4,
    T3_DATA_REFUSED = 5,     // layer-2 status 5 or 9
    T3_DATA_CUT_OFF = 6,     // layer-2 status 11
};

// The data block descriptor posted for received data (big-endian image of
// the trunked application's 32-byte descriptor): own address format,
// source, group flag, delivery flags, the parameter fields, data kind, data
// address and length.
inline constexpr uint32_t T3_DATA_BLOCK_SIZE = 32;
inline constexpr uint32_t T3_DATA_BLOCK_FORMAT_AT = 0;
inline constexpr uint32_t T3_DATA_BLOCK_SOURCE_AT = 4;
inline constexpr uint32_t T3_DATA_BLOCK_GROUP_AT = 8;
inline constexpr uint32_t T3_DATA_BLOCK_DELIVERY_AT = 9;
inline constexpr uint32_t T3_DATA_BLOCK_SOURCE_PORT_AT = 10;
inline constexpr uint32_t T3_DATA_BLOCK_DESTINATION_PORT_AT = 11;
inline constexpr uint32_t T3_DATA_BLOCK_DD_FORMAT_AT = 12;   // u16
inline constexpr uint32_t T3_DATA_BLOCK_STATUS_AT = 14;      // u16
inline constexpr uint32_t T3_DATA_BLOCK_PAD_BITS_AT = 16;    // u16
inline constexpr uint32_t T3_DATA_BLOCK_KIND_AT = 20;        // 0 short data, 1 defined, 2 status
inline constexpr uint32_t T3_DATA_BLOCK_DATA_AT = 24;        // u32 address of a heap buffer
inline constexpr uint32_t T3_DATA_BLOCK_LENGTH_AT = 28;      // u16

// Offer sub-kinds and arbiter priorities of the listeners.
inline constexpr uint8_t T3_OFFER_SUB_VOICE = 0;
inline constexpr uint8_t T3_OFFER_SUB_DATA = 1;
inline constexpr uint8_t T3_OFFER_SUB_AMBIENT = 2;
inline constexpr uint32_t T3_DATA_OFFER_PRIORITY = 3;
inline constexpr uint32_t T3_VOICE_OFFER_PRIORITY = 29;
inline constexpr uint32_t T3_AMBIENT_OFFER_PRIORITY = 16;
// Data offers from the packet-data gateway are left to the bearer.
inline constexpr uint32_t T3_DATA_OFFER_GATEWAY = 0xFFFEC3;

// The Tier III job the layer-2 completion runs in.
inline constexpr uint32_t T3_JOB_DATA_DONE = 32;

// Reported errors.
inline constexpr uint32_t T3_ERR_DATA_RX_TYPE = 104;
inline constexpr uint32_t T3_ERR_DATA_NOTHING = 108;
inline constexpr uint32_t T3_ERR_DATA_MODE = 203;

// Listener states (tests).
enum : uint32_t {
    T3_OFFER1_REQUESTED = 0,
    T3_OFFER1_GRANTED = 1,
    T3_OFFER1_PREEMPTED = 2,
    T3_OFFER1_IDLE = 3,
};
enum : uint32_t {
    T3_OFFER2_REQUESTED = 0,
    T3_OFFER2_GRANTED = 1,
    T3_OFFER2_PREEMPTED_GRANTED = 2,
    T3_OFFER2_PREEMPTED = 3,
    T3_OFFER2_IDLE = 4,
};

extern "C" {

// ---- data transfer
// Starts the transfer of one data message (a T3_DataRequest; null is
// reported and answered with result 2).
void T3_DataStart(const void* request);
// The same for a request whose data is a heap buffer handed over with it
// (the trunked application's copy of a terminal's data block, which the
// MPT1327 layer also frees once it has taken it): freed when the request
// ends with its result, whichever path ends it.
void T3_DataStartOwned(const void* request);
// Listens to (stops listening to) layer 2's channel-owner events.
void T3_DataEnable(void);
void T3_DataDisable(void);
// The channel became free: the other-owner flag is cleared.
void T3_DataChannelFree(void);
// The layer-2 receive callback of data addressed to the radio (channel
// event 15 of the payload channel); it owns the chain.
void T3_DataOnReceive(uint32_t serviceType, uint8_t dataFlags, uint32_t source, uint32_t destination,
                      UTIL_Pbuf* chain, uint16_t channelWord, const DMR_L2BurstTime* time,
                      const DMR_L2DataContext* context, uint8_t* answer);
// Layer-2 data type (15, 7, 9, 6) of a mode; any other mode: 0 and reported.
uint32_t T3_DataTypeOfMode(uint32_t mode);
// Layer-2 data flags of a request's flag and option bytes.
uint8_t T3_DataKindByte(uint8_t flag, uint8_t options);

// ---- offer listeners
// Register (unregister) both listeners with call control and the arbiter.
void T3_OfferListenerInit(void);
void T3_OfferListenerExit(void);

// ---- tests
uint32_t T3_DataOfferStateForTest(uint32_t listener);  // 1 or 2
bool T3_DataStartedForTest(void);
uint16_t T3_DataHandleForTest(void);
// Forgets everything as at power-on (nothing freed or unregistered).
void T3_DataForgetForTest(void);
}
