// DMR packet data reception and responses of implementation A.
//
// The receive handler of data headers, data blocks and data terminators
// hands each burst to the sub-receiver that took the last data header: the
// message receiver (packet and short data), the response receiver
// (responses to this radio's confirmed messages) or the UDT receiver. The
// message receiver reassembles the message in a module buffer, checks
// CRC-9 and CRC-32, detects duplicates, delivers to the service slots and
// answers confirmed messages with response requests (service type 12),
// which the response sender here puts on the air. The UDT sender sends a
// UDT header with its blocks.
// Everything runs in the "CP task"; the timers' expiries only post
// call-messages to it.
#include "dmr/l2/dmr_l2_data_rx.h"

#include <cstring>

#include "dmr/l2/dmr_formats.h"
#include "dmr/l2/dmr_l2_control.h"
#include "dmr/l2/dmr_l2_data_tx.h"
#include "dmr/l2/dmr_l2_session.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_pbuf.h"

namespace {

constexpr uint32_t kErrBlockTimerIdle = 109;
constexpr uint32_t kErrUdtLength = 247;
constexpr uint32_t kErrResponseNoBlocks = 261;

constexpr uint32_t kHeaderBytes = 12;
constexpr uint32_t kMaxBlocks = 127;       // 7-bit blocks to follow
constexpr uint32_t kMaxBlockBytes = 24;    // payload of an unconfirmed rate-1 block
// A bitmap for 127 blocks needs 16 bytes. Two response blocks carry 2 * 12 - 4 = 20 bytes once the
// last one has given up 4 to the CRC, so 20 is the size the bitmap is padded to.
constexpr uint32_t kMaxBitmapBytes = 20;   // bitmap of 127 blocks, whole response blocks
constexpr uint32_t kResponseBlockBytes = 12;
constexpr uint32_t kCrcBytes = 4;
constexpr uint32_t kMaxUdtBlocks = 4;

// Message receiver states.
enum : uint32_t {
    kIdle = 0,
    // The stored blocks, bitmap and block count stay in the record. A header without the
    // full-message bit resumes from this state; a full one resets it first.
    kKept = 1,
    kCollecting = 3,
    // Entered only in direct mode and for a confirmed message. The result is already known, but
    // the answer is held until a valid terminator arrives or the receive timer gives up on it.
    kAwaitTerminator = 4,
};

// Result of a message: the answer's class and type, 1 for a good message.
constexpr uint32_t kResultGood = 1;
// The CRC and incomplete results are passed to Answer() unchanged as the response class and type,
// so these numbers cannot be renumbered freely. The duplicate result never goes out itself:
// Finish() turns it into an ACK.
constexpr uint32_t kResultCrc = 9;
constexpr uint32_t kResultDuplicate = 13;
constexpr uint32_t kResultIncomplete = 16;

// Who sent the last confirmed message that passed its CRC, and under which number. Complete()
// writes it after the CRC check, so a message that failed is not remembered and its repeat is
// received as new.
struct Identity {
    uint8_t sequence = 255;  // 255: none
    bool group;
    uint8_t dpf;
    uint8_t sap;
    uint32_t source;
    uint32_t destination;
};

// The one message under reception, shared by the header, block, terminator and timer paths. A
// header for a selective retransmission overwrites the addressing fields but leaves
// message_blocks, bitmap and data, which still describe the whole message.
struct Message {
    uint32_t state;
    uint32_t service_type;
    uint16_t channel_word;
    DMR_L2BurstTime time;
    uint32_t source;
    uint32_t destination;
    uint8_t flags;
    DMR_L2DataContext context;
    uint8_t pad_octets;      // POC (short data: whole octets of the bit padding)
    uint8_t pad_bits;        // padding bits in the last payload byte
    // Block tracker.
    uint8_t message_blocks;  // blocks of the whole message (chain and bitmap)
    uint8_t dpf;
    uint8_t sap;
    bool confirmed;
    bool group;
    uint8_t sequence;        // N(S)
    bool duplicate;
    uint32_t rate;           // of the last block
    uint32_t stored;         // unconfirmed: bytes stored in arrival order
    uint32_t bitmap_bytes;   // 0: no bitmap
    uint8_t bitmap[kMaxBitmapBytes];
    uint32_t pending;        // direct mode: the result waiting for the terminator
    uint32_t pending_length; // and the payload length it goes with
    uint8_t data[kMaxBlocks * kMaxBlockBytes];
};

// Reception of a response: state 0 expects the header, state 1 collects its blocks. The CRC-32
// runs along block by block, so the stored bytes are not read again for the check.
struct ResponseRx {
    uint32_t state;
    uint16_t channel_word;
    uint32_t source;
    uint32_t destination;
    uint8_t flags;
    uint8_t class_type;
    uint8_t status;
    uint8_t blocks;
    uint8_t received;
    uint32_t crc;
    uint8_t bytes[kMaxBlocks * kResponseBlockBytes];
};

// The UDT header is kept as the first 12 bytes and the blocks follow it, which makes 12 * (4 + 1)
// = 60 bytes and lets header and blocks be delivered as one chain.
struct UdtRx {
    uint32_t state;
    uint8_t blocks;
    uint8_t received;
    uint16_t crc;
    uint8_t bytes[kHeaderBytes * (kMaxUdtBlocks + 1)];
};

// Copy of what was reported when the activity began. The end must be reported with the same
// values, and by then MessageReset() has already set the message's service type to 255.
struct Activity {
    uint32_t service_type;
    uint32_t source;
    uint32_t destination;
    uint32_t group;
};

// Progress of one outgoing PDU: state 0 is idle, 1 has blocks left to send, 2 has handed over its
// last burst and waits for the outcome. The response sender uses crc32, the UDT sender crc16.
struct Sender {
    uint32_t state;
    uint32_t blocks;
    uint32_t next;
    uint32_t crc32;
    uint16_t crc16;
};

struct DataRx {
    DMR_L2DataRxState s;
    Message m;
    Identity last;
    Activity activity;
    ResponseRx r;
    UdtRx u;
    Sender response;
    Sender udt;
    OS_Timer* rx_timer;
    OS_Timer* block_timer;
};

// Zero is a valid N(S), so "none" has to be 255 here; a zeroed record would look like a real last
// sequence. The timers start as null and are created with the first burst received.
DataRx g = [] {
    DataRx d{};
    d.s.service_type = 255;
    d.s.last_sequence = 255;
    d.m.service_type = 255;
    return d;
}();

// Returns DMR_L2_BURST_NONE, not a rate, for a burst that is no data block; IsBlock() relies on
// that value differing from the three rates.
uint32_t RateOfBlock(uint32_t type) {
    switch (type) {
    case DMR_L2_BURST_D2: return DMR_RATE_HALF;
    case DMR_L2_BURST_D3: return DMR_RATE_THREE_QUARTER;
    case DMR_L2_BURST_D1: return DMR_RATE_ONE;
    default: return DMR_L2_BURST_NONE;
    }
}

bool IsBlock(uint32_t type) { return RateOfBlock(type) != DMR_L2_BURST_NONE; }

uint32_t Get24(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2]; }

// ---- timers

void StopTimer(OS_Timer* timer) {
    // Callers may stop a timer that was not created yet or is no longer valid, as MessageReset()
    // can do before the first EnsureTimers().
    if (timer != nullptr && OS_TimerIsValid(timer)) OS_TimerStop(timer);
}

// ---- data activity

void ReportActivity(uint32_t state) {
    // State 0 reports the start of activity and 1 its end. The channel word is read from the
    // message record at the time of the call, so it must not be overwritten before an end is
    // reported.
    DMR_L2CallDataActivity(state, g.activity.service_type, g.activity.source, g.activity.destination,
                           g.activity.group, g.m.channel_word);
}

// ---- message receiver

void SyncState() {
    // Copies the fields that DMR_L2GetDataRxState() exposes. Each change of g.m.state, service
    // type or duplicate flag has to be followed by this call, or readers see the old values.
    g.s.message_state = g.m.state;
    g.s.service_type = g.m.service_type;
    g.s.duplicate = g.m.duplicate ? 1 : 0;
}

// Busy from an accepted header until the message is finished.
bool MessageBusy() { return g.m.state == kCollecting || g.m.state == kAwaitTerminator; }

// Back to idle; a busy receiver reports the end of its activity.
void MessageReset() {
    StopTimer(g.block_timer);
    // Taken before the state changes, because MessageBusy() looks at g.m.state. A kept message is
    // not busy, so its activity, already ended by MessageKeep(), is not reported as ended twice.
    const bool was_busy = MessageBusy();
    g.m.state = kIdle;
    g.m.service_type = 255;
    g.m.duplicate = false;
    g.m.bitmap_bytes = 0;
    g.m.stored = 0;
    g.m.pending = 0;
    g.s.blocks_to_follow = 0;
    g.s.blocks_received = 0;
    SyncState();
    if (was_busy) ReportActivity(1);
}

// Keeps the message for a selective retransmission: not busy any more.
void MessageKeep() {
    StopTimer(g.block_timer);
    const bool was_busy = MessageBusy();
    // Unlike MessageReset(), this leaves service type, bitmap, block count and data alone, since
    // the retransmitted blocks are merged into them.
    g.m.state = kKept;
    SyncState();
    if (was_busy) ReportActivity(1);
}

// Queues the response to the message: only a confirmed message addressed
// to this radio alone is answered. A refused request resets the receiver.
void Answer(uint32_t class_type) {
    // Unconfirmed and group messages, and those for other radios, return here. Callers can
    // therefore ask for an answer without checking the addressing themselves.
    if (!g.m.confirmed || g.m.group || g.m.destination != DMR_L2GetOwnAddress()) return;
    UTIL_Pbuf* bitmap = nullptr;
    // Without a bitmap the sender cannot be told which blocks are missing, so the answer becomes
    // the CRC one, which carries no payload.
    if (class_type == kResultIncomplete) {
        if (g.m.bitmap_bytes == 0) {
            class_type = kResultCrc;
        } else {
            bitmap = UTIL_PbufAllocCopy(g.m.bitmap, static_cast<uint16_t>(g.m.bitmap_bytes));
        }
    }
    DMR_L2Request request;
    // The response goes back to the message's source on the channel it came from, with the bitmap
    // as its payload. DMR_L2ResponseStep() later turns this request into bursts.
    DMR_L2BuildSendRequest(g.m.channel_word, DMR_L2_SVC_RESPONSE, DMR_L2_FLAG_RATE_1_2, g.m.source, bitmap, 0,
                           nullptr, 0, 1, nullptr, nullptr, &request);
    request.priority = DMR_L2_PRIORITY_HIGH;
    request.response_class = class_type;
    // The response carries the N(S) of the message it answers, along with that message's SAP.
    request.response_status = g.m.sequence;
    request.response_sap = g.m.sap;
    // A refused request leaves the bitmap with this function, so it is freed here. After a
    // successful submission it must not be touched any more.
    if (DMR_L2Submit(&request) != 0) {
        UTIL_PbufFreeChain(bitmap);
        MessageReset();
    }
}

// The message's payload bytes as a new chain: the blocks' bytes without pad
// octets and CRC.
UTIL_Pbuf* PayloadChain(uint32_t length) {
    return UTIL_PbufAllocCopy(g.m.data, static_cast<uint16_t>(length));
}

uint32_t MessageBytes() {
    // Unconfirmed blocks are appended as they arrive, so the running byte count is the size.
    // Confirmed blocks sit at fixed places by serial number, so the size follows from the block
    // count and the bytes per block at the last block's rate.
    if (!g.m.confirmed) return g.m.stored;
    return g.m.message_blocks * DMR_BlockPayloadBytes(g.m.rate, true);
}

void Deliver(uint32_t payload_length) {
    const uint32_t own = DMR_L2GetOwnAddress();
    // A group message is taken whatever its destination; an individual one must be for this radio
    // and not sent by it. Anything else is dropped without delivery or answer, and Finish() then
    // resets the receiver.
    const bool to_us = g.m.group || (g.m.destination == own && g.m.source != own);
    if (!to_us) return;
    UTIL_Pbuf* chain = PayloadChain(payload_length);
    uint8_t answer = 0;
    // The handler of the service slot can set answer to non-zero to refuse the message; a
    // confirmed sender then gets the memory NACK instead of an ACK.
    DMR_L2Deliver(g.m.service_type, g.m.flags, g.m.source, g.m.destination, chain, g.m.channel_word, &g.m.time,
                  &g.m.context, &answer);
    Answer(answer != 0 ? DMR_L2_RESP_NACK_MEMORY : DMR_L2_RESP_ACK);
}

// The message is over with result r: answer, deliver, keep or reset.
void Finish(uint32_t result, uint32_t payload_length) {
    // The first pass parks the result and returns. FinishPending() calls again with the state at
    // kAwaitTerminator, so this test fails and the same result is carried through.
    if (DMR_L2IsDirectMode() && g.m.confirmed && g.m.state != kAwaitTerminator) {
        // The answer waits for the sender's data terminator.
        StopTimer(g.block_timer);
        g.m.pending = result;
        g.m.pending_length = payload_length;
        g.m.state = kAwaitTerminator;
        SyncState();
        return;
    }
    // Checked before the result, so a message without a registered handler is answered as
    // undeliverable even if it was damaged, incomplete or a duplicate. The range test comes first
    // because 255 stands for no service.
    if (g.m.service_type >= DMR_L2_SERVICE_TYPES || !DMR_L2IsSlotRegistered(g.m.service_type)) {
        Answer(DMR_L2_RESP_NACK_UNDELIVERABLE);
        MessageReset();
        return;
    }
    switch (result) {
    // The message was delivered the first time and its ACK may not have reached the sender, so it
    // is acknowledged again but not delivered again.
    case kResultDuplicate:
        Answer(DMR_L2_RESP_ACK);
        MessageReset();
        return;
    case kResultGood:
        // Deliver() reads the service type, flags and addresses from the record, so the reset has
        // to come after it.
        Deliver(payload_length);
        MessageReset();
        return;
    case kResultCrc:
        Answer(result);
        MessageReset();
        return;
    default:
        // The order matters: if the response request is refused, Answer() resets the receiver.
        // Keeping the message afterwards would put a discarded record back into the kept state.
        MessageKeep();
        Answer(result);
        return;
    }
}

// The terminator (direct mode) or a dropped reception ends the wait.
void FinishPending() {
    Finish(g.m.pending, g.m.pending_length);
}

// All expected blocks are in: check the message and finish.
void Complete() {
    // The blocks of a duplicate were not stored, so this has to come before the bitmap and CRC
    // checks, which would find nothing to check.
    if (g.m.duplicate) {
        Finish(kResultDuplicate, 0);
        return;
    }
    // Only confirmed messages have a bitmap. One clear bit is enough to report the message
    // incomplete; the bitmap sent with the answer shows all the blocks still missing.
    if (g.m.bitmap_bytes != 0) {
        for (uint32_t i = 0; i < g.m.message_blocks; ++i) {
            if ((g.m.bitmap[i / 8] & (1u << (i & 7))) == 0) {
                Finish(kResultIncomplete, 0);
                return;
            }
        }
    }
    // A message that consists of its header alone, such as a status, has no CRC-32 to check and is
    // good with an empty payload.
    if (g.m.message_blocks == 0) {
        Finish(kResultGood, 0);
        return;
    }
    const uint32_t total = MessageBytes();
    // The header's pad count may exceed what was received. Without this test the unsigned
    // subtraction below would wrap to a huge length.
    if (total < kCrcBytes + g.m.pad_octets) {
        Finish(kResultCrc, 0);
        return;
    }
    // The layout is payload, pad octets, then 4 CRC bytes. With 36 bytes received and h[9] = 19 in
    // a short data header, there are 2 pad octets and 3 pad bits: the payload is 36 - 4 - 2 = 30
    // bytes and the low 3 bits of byte 29 are cleared.
    const uint32_t payload_length = total - kCrcBytes - g.m.pad_octets;
    if (g.m.pad_bits != 0 && payload_length != 0) {
        g.m.data[payload_length - 1] = static_cast<uint8_t>(g.m.data[payload_length - 1] & (0xFFu << g.m.pad_bits));
    }
    // The rate flags tell the receiver of the message which rate it came at. Neither flag is set
    // for rate 1.
    g.m.flags = static_cast<uint8_t>(g.m.flags & ~(DMR_L2_FLAG_RATE_1_2 | DMR_L2_FLAG_RATE_3_4));
    if (g.m.rate == DMR_RATE_HALF) g.m.flags |= DMR_L2_FLAG_RATE_1_2;
    if (g.m.rate == DMR_RATE_THREE_QUARTER) g.m.flags |= DMR_L2_FLAG_RATE_3_4;
    const uint32_t crc = DMR_MessageCrc32Update(g.m.data, total - kCrcBytes, 0);
    if (!DMR_MessageCrc32Matches(g.m.data + total - kCrcBytes, crc)) {
        Finish(kResultCrc, 0);
        return;
    }
    if (g.m.confirmed) {
        // Recorded before Finish(), which may reset the receiver or, in direct mode, wait for the
        // terminator.
        g.last = Identity{g.m.sequence, g.m.group, g.m.dpf, g.m.sap, g.m.source, g.m.destination};
        g.s.last_sequence = g.m.sequence;
    }
    Finish(kResultGood, payload_length);
}

uint32_t ServiceTypeOf(const uint8_t h[kHeaderBytes]) {
    // Returns 255 when no service matches; MessageHeader() then refuses the message but still
    // reports its activity.
    const uint8_t dpf = h[0] & 0x0F;
    const uint8_t sap = h[1] >> 4;
    switch (dpf) {
    case DMR_DPF_UNCONFIRMED:
    case DMR_DPF_CONFIRMED:
        if (sap == DMR_SAP_UDP_IP_COMPRESSION || sap == DMR_SAP_IP) return DMR_L2_SVC_IP;
        if (sap == DMR_SAP_SHORT_DATA) return DMR_L2_SVC_SAP_SHORT;
        return 255;
    case DMR_DPF_DEFINED_SHORT: return DMR_L2_SVC_DEFINED_SHORT;
    case DMR_DPF_RAW_SHORT: {
        // The appended block count is split over two bytes: bits 4 and 5 of h[0] are its upper
        // bits and the low nibble of h[1] the rest. With 0x10 in the first and 3 in the second it
        // is 19; the range is 0 to 63.
        const uint8_t ab = static_cast<uint8_t>((h[0] & 0x30) | (h[1] & 0x0F));
        if (ab == 0) return DMR_L2_SVC_STATUS_SHORT;
        const uint8_t dp = (h[8] >> 2) & 7;
        // A raw message whose dp is 0 goes to the separate slot only while that slot has a
        // handler; otherwise the general raw slot gets it.
        if (DMR_L2IsSlotRegistered(DMR_L2_SVC_RAW_SHORT_NOEXT) && dp == 0) return DMR_L2_SVC_RAW_SHORT_NOEXT;
        return DMR_L2_SVC_RAW_SHORT;
    }
    default: return 255;
    }
}

// Tells a first transmission or full repeat from a selective retransmission. The flag is the top
// bit of h[8] for packet data and the lowest bit for short data; other types have no such bit and
// count as full.
bool FullMessage(uint32_t service_type, const uint8_t h[kHeaderBytes]) {
    switch (service_type) {
    case DMR_L2_SVC_IP:
    case DMR_L2_SVC_SAP_SHORT: return (h[8] & 0x80) != 0;
    case DMR_L2_SVC_DEFINED_SHORT:
    case DMR_L2_SVC_RAW_SHORT:
    case DMR_L2_SVC_RAW_SHORT_NOEXT: return (h[8] & 0x01) != 0;
    default: return true;
    }
}

void StartBlockTimer() {
    if (g.block_timer != nullptr) OS_TimerStart(g.block_timer, DMR_L2_BLOCK_TIMEOUT_MS);
}

// Reads the header into the record and the tracker. False: not supported.
bool ParseHeader(const uint8_t h[kHeaderBytes], uint32_t service_type, bool full, uint8_t* blocks) {
    const uint8_t dpf = h[0] & 0x0F;
    g.m.service_type = service_type;
    g.m.dpf = dpf;
    g.m.sap = h[1] >> 4;
    g.m.group = (h[0] & 0x80) != 0;
    g.m.destination = Get24(h + 2);
    g.m.source = Get24(h + 5);
    g.m.confirmed = false;
    g.m.sequence = 0;
    g.m.flags = g.m.group ? DMR_L2_FLAG_GROUP : 0;
    // A retransmission continues an earlier message, so the context read from the full header is
    // not cleared.
    if (full) g.m.context = DMR_L2DataContext{};
    switch (dpf) {
    case DMR_DPF_UNCONFIRMED:
    case DMR_DPF_CONFIRMED:
        if (dpf == DMR_DPF_UNCONFIRMED && (h[9] & 0x0F) != 0) return false;  // fragments are not supported
        *blocks = h[8] & 0x7F;
        // Complete() strips the padding from the reassembled whole, so the pad count of the full
        // header must survive the headers of later retransmissions.
        if (full) {
            g.m.pad_octets = static_cast<uint8_t>((h[0] & 0x10) | (h[1] & 0x0F));
            g.m.pad_bits = 0;
        }
        if (dpf == DMR_DPF_CONFIRMED) {
            g.m.confirmed = true;
            // N(S) has 3 bits, 0 to 7, so it can never equal the 255 that marks an empty identity.
            g.m.sequence = (h[9] >> 4) & 7;
            g.m.flags |= DMR_L2_FLAG_CONFIRMED;
        }
        if (g.m.sap == DMR_SAP_UDP_IP_COMPRESSION) g.m.flags |= DMR_L2_FLAG_COMPRESSED;
        return true;
    case DMR_DPF_DEFINED_SHORT:
    case DMR_DPF_RAW_SHORT: {
        const uint8_t ab = static_cast<uint8_t>((h[0] & 0x30) | (h[1] & 0x0F));
        *blocks = ab;
        if (dpf == DMR_DPF_DEFINED_SHORT) {
            g.m.context.dd_format = h[8] >> 2;
        } else {
            g.m.context.sp = h[8] >> 5;
            g.m.context.dp = (h[8] >> 2) & 7;
        }
        if (ab == 0 && dpf == DMR_DPF_RAW_SHORT) {
            g.m.context.status = static_cast<uint16_t>((h[8] & 3) << 8 | h[9]);
            g.m.pad_octets = 0;
            g.m.pad_bits = 0;
        } else {
            // The bit padding: whole pad octets, then the unused bits of the
            // last payload byte.
            g.m.pad_octets = h[9] / 8;
            g.m.pad_bits = h[9] % 8;
            g.m.context.trailing_pad_bits = static_cast<uint8_t>(8 - g.m.pad_bits);
        }
        return true;
    }
    default:
        *blocks = 0;
        return true;
    }
}

bool SameAsLast() {
    // All fields must match: N(S) repeats after 8 messages and other senders use the same numbers,
    // so the number alone would discard new messages as duplicates.
    return g.last.sequence != 255 && g.last.sequence == g.m.sequence && g.last.group == g.m.group &&
           g.last.dpf == g.m.dpf && g.last.sap == g.m.sap && g.last.source == g.m.source &&
           g.last.destination == g.m.destination;
}

uint32_t MessageHeader(const DMR_L2Burst* burst, uint16_t channel_word, const DMR_L2BurstTime* time) {
    const uint8_t* h = burst->payload;
    const uint32_t service_type = ServiceTypeOf(h);
    const bool full = FullMessage(service_type, h);
    if (full) {
        // Reset before the channel word and addresses are overwritten below, so that the end of an
        // interrupted reception is reported on its own channel.
        if (g.m.state != kIdle) MessageReset();
    } else if (g.m.state == kIdle) {
        return 0;
    }
    g.m.channel_word = channel_word;
    g.m.time = time != nullptr ? *time : DMR_L2BurstTime{};
    if (!DMR_HeaderValid(h, DMR_MASK_DATA_HEADER)) {
        MessageReset();
        return 0;
    }
    uint8_t blocks = 0;
    if (!ParseHeader(h, service_type, full, &blocks)) {
        MessageReset();
        return 0;
    }
    // A resumed message was reported as ended when it was kept, so its activity starts anew here.
    // A header that arrives during collection does not report a second start.
    if (!MessageBusy()) {
        g.m.state = kCollecting;
        g.activity = Activity{service_type, g.m.source, g.m.destination, g.m.group ? 1u : 0u};
        ReportActivity(0);
    }
    if (service_type == 255) {
        Finish(kResultCrc, 0);
        return MessageBusy() ? 1 : 0;
    }
    if (full) {
        // A set top bit in h[9] makes the message count as new even if its identity matches the
        // last one. Without that bit, a match marks the message as a duplicate.
        g.m.duplicate = g.m.confirmed && (h[9] & 0x80) == 0 && SameAsLast();
        g.m.message_blocks = blocks;
        g.m.stored = 0;
        g.m.rate = DMR_RATE_HALF;
        g.m.bitmap_bytes = 0;
        // For 10 blocks the bitmap takes 2 bytes, padded to 8, the room of one response block;
        // from 65 blocks on it is 20. Bits past the last block are set at once, here 10 to 63, so
        // that the sender does not take them for missing blocks.
        if (g.m.confirmed) {
            // Whole response blocks: 12 bytes each, the last 4 of them the CRC.
            g.m.bitmap_bytes = ((blocks + 7) / 8 + 15) / 12 * 12 - 4;
            std::memset(g.m.bitmap, 0, sizeof g.m.bitmap);
            for (uint32_t i = blocks; i < g.m.bitmap_bytes * 8; ++i) {
                g.m.bitmap[i / 8] |= static_cast<uint8_t>(1u << (i & 7));
            }
        }
    }
    // In a retransmission this counts only the blocks sent again, while message_blocks keeps the
    // size of the whole message.
    g.s.blocks_to_follow = blocks;
    g.s.blocks_received = 0;
    SyncState();
    if (blocks == 0) {
        if (full) {
            Complete();
        } else {
            Finish(kResultIncomplete, 0);  // nothing retransmitted: still incomplete
        }
        return MessageBusy() ? 1 : 0;
    }
    // The timer is restarted with each block that leaves more to come, so it measures the gap
    // between blocks and not the length of the message.
    StartBlockTimer();
    g.m.state = kCollecting;
    SyncState();
    return 1;
}

void StoreBlock(const DMR_L2Burst* burst) {
    const uint32_t rate = RateOfBlock(burst->type);
    g.m.rate = rate;
    if (g.m.duplicate) return;
    if (!g.m.confirmed) {
        const uint32_t n = DMR_BlockPayloadBytes(rate, false);
        // A header announces at most 127 blocks and a block holds at most 24 bytes, which is
        // exactly the size of the buffer.
        if (g.m.stored + n <= sizeof g.m.data) {
            std::memcpy(g.m.data + g.m.stored, burst->payload, n);
            g.m.stored += n;
        }
        return;
    }
    uint8_t serial = 0;
    if (!DMR_ConfirmedBlockValid(burst->payload, rate, &serial)) return;
    // A serial number outside the message is left missing like a block that
    // failed its check: it has no place in the payload or the bitmap.
    if (serial >= g.m.message_blocks) return;
    const uint32_t n = DMR_BlockPayloadBytes(rate, true);
    // The first 2 bytes of a confirmed block are its serial number and CRC-9, not payload. Placing
    // the rest by serial number lets retransmitted blocks fill the gaps in any order, and a
    // repeated block overwrites itself.
    std::memcpy(g.m.data + serial * n, burst->payload + 2, n);
    g.m.bitmap[serial / 8] |= static_cast<uint8_t>(1u << (serial & 7));
}

uint32_t MessageReceive(DMR_L2Burst* burst, uint16_t channel_word, const DMR_L2BurstTime* time) {
    if (burst->type == DMR_L2_BURST_DH) return MessageHeader(burst, channel_word, time);
    if (burst->type == DMR_L2_BURST_TC) {
        if (g.m.state != kAwaitTerminator) return MessageBusy() ? 1 : 0;
        uint8_t word[kHeaderBytes];
        // The decoder works on a copy, so the caller's burst stays as received. A terminator that
        // fails the check is ignored and the wait goes on.
        std::memcpy(word, burst->payload, sizeof word);
        if (DMR_RsDecode1209(word, DMR_RS_MASK_TERMINATOR) != 1) return 1;
        FinishPending();
        return 0;
    }
    if (!IsBlock(burst->type) || g.m.state != kCollecting) return MessageBusy() ? 1 : 0;
    StoreBlock(burst);
    // Blocks that failed their check are counted too, because the count follows what the sender
    // puts on the air. What is really missing is found by Complete() in the bitmap or through the
    // CRC-32.
    ++g.s.blocks_received;
    if (g.s.blocks_received < g.s.blocks_to_follow) {
        StartBlockTimer();
        return 1;
    }
    StopTimer(g.block_timer);
    Complete();
    return MessageBusy() ? 1 : 0;
}

void BlockTimerInCp(void*) {
    // Restarted or stopped meanwhile: a stale expiry.
    if (g.block_timer == nullptr || !OS_TimerIsValid(g.block_timer) || OS_TimerIsRunning(g.block_timer)) return;
    if (g.m.state == kIdle) {
        SYSERR_Report(kErrBlockTimerIdle, SYSERR_HERE(), g.m.service_type, 0);
        MessageReset();
        return;
    }
    if (g.m.state != kCollecting) return;
    // The blocks that did arrive are kept, and a confirmed sender is asked for the rest. Of an
    // unconfirmed message nothing is answered.
    Finish(kResultIncomplete, 0);
    if (g.m.state == kAwaitTerminator) {
        // The terminator comes to the message receiver; a lost one ends the
        // wait with the receive timer.
        g.s.active = DMR_L2_RX_MESSAGE;
        OS_TimerStart(g.rx_timer, DMR_L2_RX_TIMEOUT_MS);
    } else if (g.s.active == DMR_L2_RX_MESSAGE) {
        g.s.active = DMR_L2_RX_NONE;
        StopTimer(g.rx_timer);
    }
}

void BlockTimerExpired(void) { OS_PostCall(OS_TASK_CP, BlockTimerInCp); }

// ---- response receiver

void ResponseReset() { g.r.state = 0; }

uint32_t ResponseReceive(DMR_L2Burst* burst, uint16_t channel_word) {
    if (g.r.state == 0) {
        DMR_ResponseHeaderFields f{};
        if (burst->type != DMR_L2_BURST_DH || !DMR_ParseResponseHeader(burst->payload, &f)) return 0;
        g.r.channel_word = channel_word;
        g.r.source = f.source;
        g.r.destination = f.destination;
        g.r.flags = static_cast<uint8_t>(((burst->payload[0] & 0x80) != 0 ? DMR_L2_FLAG_GROUP : 0) |
                                         DMR_L2_FLAG_RATE_1_2);
        g.r.class_type = f.classType;
        g.r.status = f.status;
        g.r.blocks = f.blocksToFollow;
        g.r.received = 0;
        g.r.crc = 0;
        // A response to another radio is dropped after its header; state stays 0, so its blocks
        // are not collected.
        if (f.destination != DMR_L2GetOwnAddress()) return 0;
        if (g.r.blocks == 0) {
            DMR_L2DataOnResponse(g.r.source, g.r.destination, g.r.class_type, g.r.status, nullptr);
            return 0;
        }
        g.r.state = 1;
        return 1;
    }
    // Burst types from DMR_L2_BURST_EN upward do not disturb the reception. Of the lower ones only
    // a D2 block continues it, and any other abandons the response.
    if (burst->type >= DMR_L2_BURST_EN) return 1;
    if (burst->type != DMR_L2_BURST_D2) {
        ResponseReset();
        return 0;
    }
    const bool last = g.r.received + 1u == g.r.blocks;
    // The last block gives 8 bytes and the CRC-32. Two blocks thus yield 12 + 8 = 20 bytes, the
    // size of the largest bitmap that Answer() sends.
    const uint32_t n = last ? kResponseBlockBytes - kCrcBytes : kResponseBlockBytes;
    std::memcpy(g.r.bytes + g.r.received * kResponseBlockBytes, burst->payload, n);
    g.r.crc = DMR_MessageCrc32Update(burst->payload, n, g.r.crc);
    ++g.r.received;
    if (!last) return 1;
    // Reset before the CRC check and the hand-over, so both ways out leave the receiver ready for
    // a new header.
    ResponseReset();
    if (!DMR_MessageCrc32Matches(burst->payload + n, g.r.crc)) return 0;
    const uint32_t length = (g.r.blocks - 1u) * kResponseBlockBytes + n;
    UTIL_Pbuf* bitmap = UTIL_PbufAllocCopy(g.r.bytes, static_cast<uint16_t>(length));
    DMR_L2DataOnResponse(g.r.source, g.r.destination, g.r.class_type, g.r.status, bitmap);
    return 0;
}

// ---- UDT receiver

void UdtReset() { g.u.state = 0; }

uint32_t UdtReceive(DMR_L2Burst* burst, uint16_t channel_word, const DMR_L2BurstTime* time) {
    if (g.u.state == 0) {
        if (burst->type != DMR_L2_BURST_DH || (burst->payload[0] & 0x0F) != DMR_DPF_UDT) return 0;
        if (!DMR_HeaderValid(burst->payload, DMR_MASK_DATA_HEADER)) {
            DMR_L2ReportEvent(channel_word, DMR_L2_EV_BAD_BURST, 0);
            return 0;
        }
        g.u.blocks = static_cast<uint8_t>(DMR_UdtAppendedBlocks(burst->payload));
        g.u.received = 0;
        g.u.crc = DMR_BLOCK_CRC_START;
        std::memcpy(g.u.bytes, burst->payload, kHeaderBytes);
        g.u.state = 1;
        return 1;
    }
    if (burst->type != DMR_L2_BURST_D2) return 1;
    // Block 0 goes to byte 12, right behind the header.
    uint8_t* block = g.u.bytes + kHeaderBytes * (g.u.received + 1u);
    std::memcpy(block, burst->payload, kHeaderBytes);
    ++g.u.received;
    // The CRC register takes in the blocks before the last. The last one carries the CRC and is
    // checked against the register as it stands.
    if (g.u.received < g.u.blocks) {
        g.u.crc = DMR_BlockCrcUpdate(block, kHeaderBytes, g.u.crc);
        return 1;
    }
    UdtReset();
    if (!DMR_BlockCrcLastValid(block, g.u.crc)) {
        DMR_L2ReportEvent(channel_word, DMR_L2_EV_BAD_BURST, 0);
        return 0;
    }
    const uint32_t length = kHeaderBytes * (g.u.blocks + 1u);
    UTIL_Pbuf* chain = UTIL_PbufAllocCopy(g.u.bytes, static_cast<uint16_t>(length));
    const DMR_L2DataContext context{};
    uint8_t answer = 0;
    // The UDT slot gets header and blocks unparsed, with flags and addresses as 0, so its handler
    // must read the addresses from the header itself. The answer is not used, as no response is
    // sent to UDT.
    DMR_L2Deliver(DMR_L2_SVC_UDT, 0, 0, 0, chain, channel_word, time, &context, &answer);
    return 0;
}

// ---- receive timer

void DropActive() {
    switch (g.s.active) {
    case DMR_L2_RX_MESSAGE:
        // A lost terminator: the message is answered all the same.
        if (g.m.state == kAwaitTerminator) FinishPending();
        // A message still collecting is not finished here; its own block timer ends it.
        break;
    case DMR_L2_RX_RESPONSE: ResponseReset(); break;
    case DMR_L2_RX_UDT: UdtReset(); break;
    default: break;
    }
    g.s.active = DMR_L2_RX_NONE;
}

void RxTimerInCp(void*) {
    // The expiry was posted as a call, and a burst may have restarted the timer, or a reset
    // deleted it, before the call ran.
    if (g.rx_timer == nullptr || !OS_TimerIsValid(g.rx_timer) || OS_TimerIsRunning(g.rx_timer)) return;
    if (g.s.active != DMR_L2_RX_NONE) DropActive();
}

void RxTimerExpired(void) { OS_PostCall(OS_TASK_CP, RxTimerInCp); }

void EnsureTimers() {
    if (g.rx_timer == nullptr) g.rx_timer = OS_TimerCreateCall(RxTimerExpired);
    if (g.block_timer == nullptr) g.block_timer = OS_TimerCreateCall(BlockTimerExpired);
}

uint32_t CallActive(DMR_L2Burst* burst, uint16_t channel_word, const DMR_L2BurstTime* time) {
    switch (g.s.active) {
    case DMR_L2_RX_MESSAGE: return MessageReceive(burst, channel_word, time);
    case DMR_L2_RX_RESPONSE: return ResponseReceive(burst, channel_word);
    case DMR_L2_RX_UDT: return UdtReceive(burst, channel_word, time);
    default: return 0;
    }
}

// Activity on the channel that no sub-receiver takes.
void ForeignActivity(const DMR_L2Burst* burst, uint16_t channel_word) {
    if (IsBlock(burst->type)) {
        uint8_t serial;
        // Only confirmed blocks carry a check of their own, so only they prove data activity
        // without a header. Service type and addresses are unknown and reported as 255 and 0.
        if (DMR_ConfirmedBlockValid(burst->payload, RateOfBlock(burst->type), &serial)) {
            DMR_L2CallDataActivity(0, 255, 0, 0, 0, channel_word);
        }
        return;
    }
    if (burst->type == DMR_L2_BURST_TC) {
        uint8_t word[kHeaderBytes];
        std::memcpy(word, burst->payload, sizeof word);
        if (DMR_RsDecode1209(word, DMR_RS_MASK_TERMINATOR) != 1) return;
        DMR_DataTerminatorFields f{};
        DMR_ParseDataTerminator(word, &f);
        // The terminator names the parties, so the end of activity can be reported with addresses
        // even if the header was missed.
        DMR_L2CallDataActivity(1, 255, f.source, f.destination, f.group ? 1 : 0, channel_word);
    }
}

// ---- senders

void SendBurst(const DMR_L2Request* request, uint32_t type, const uint8_t* bytes) {
    DMR_L2Burst burst{};
    burst.type = type;
    // Copies 12 bytes whatever the type, so the callers must pass a full header or half-rate
    // block.
    std::memcpy(burst.payload, bytes, kHeaderBytes);
    DMR_L2SendRequestBurst(request, &burst);
}

uint32_t PayloadLength(const DMR_L2Request* request) {
    const UTIL_Pbuf* payload = request->payload.get();
    return payload != nullptr ? UTIL_PbufLength(payload) : 0;
}

uint32_t ResponseStart(DMR_L2Request* request) {
    const uint32_t length = PayloadLength(request);
    // The smallest count that holds the payload and 4 CRC bytes: 8 bytes give 11 / 12 + 1 = 1
    // block, 9 give 12 / 12 + 1 = 2, and 20 still fit in 2. An empty payload means a response of
    // the header alone.
    g.response.blocks = length > 0 ? (length + 3) / kResponseBlockBytes + 1 : 0;
    g.response.next = 0;
    g.response.crc32 = 0;
    DMR_ResponseHeaderFields f{};
    f.sap = static_cast<uint8_t>(request->response_sap);
    f.destination = request->destination;
    f.source = request->source;
    f.blocksToFollow = static_cast<uint8_t>(g.response.blocks);
    f.classType = static_cast<uint8_t>(request->response_class);
    f.status = request->response_status;
    uint8_t header[kHeaderBytes];
    DMR_BuildResponseHeader(header, &f);
    SendBurst(request, DMR_L2_BURST_DH, header);
    // Without blocks the header is already the last burst, so the sender goes straight to waiting
    // for its outcome.
    g.response.state = g.response.blocks > 0 ? 1 : 2;
    return DMR_L2_STEP_BURST;
}

uint32_t ResponseNextBlock(DMR_L2Request* request) {
    const UTIL_Pbuf* payload = request->payload.get();
    if (payload == nullptr || g.response.next >= g.response.blocks) {
        SYSERR_Report(kErrResponseNoBlocks, SYSERR_HERE(), request->handle, g.response.next);
        g.response.state = 0;
        return DMR_L2_STEP_FAILED;
    }
    uint8_t block[kResponseBlockBytes];
    // Unfilled bytes go out as 0xFF, which in a bitmap means received, and the CRC covers them.
    // The 8 or 20 bytes from Answer() fill their blocks exactly.
    std::memset(block, 0xFF, sizeof block);
    const bool last = g.response.next + 1 == g.response.blocks;
    const uint32_t room = last ? kResponseBlockBytes - kCrcBytes : kResponseBlockBytes;
    UTIL_PbufCopyOut(payload, block, room, g.response.next * kResponseBlockBytes);
    g.response.crc32 = DMR_MessageCrc32Update(block, room, g.response.crc32);
    if (last) {
        DMR_MessageCrc32Put(block + room, g.response.crc32);
        g.response.state = 2;
    }
    ++g.response.next;
    SendBurst(request, DMR_L2_BURST_D2, block);
    return DMR_L2_STEP_BURST;
}

uint32_t UdtStart(DMR_L2Request* request) {
    const uint32_t length = PayloadLength(request);
    if (length % kHeaderBytes != 0) {
        SYSERR_Report(kErrUdtLength, SYSERR_HERE(), request->handle, length);
        return DMR_L2_STEP_FAILED;
    }
    // The payload must hold the header and at least one block. For example 36 bytes are a header
    // and 2 blocks, while 12 bytes or none are refused.
    if (length <= kHeaderBytes) return DMR_L2_STEP_FAILED;
    g.udt.blocks = length / kHeaderBytes - 1;
    g.udt.next = 0;
    g.udt.crc16 = DMR_BLOCK_CRC_START;
    uint8_t header[kHeaderBytes];
    UTIL_PbufCopyOut(request->payload.get(), header, kHeaderBytes, 0);
    // Sealed in a local copy, so the request's payload stays unchanged and UdtStart() can run
    // again on the same request.
    DMR_SealUdtHeader(header);
    SendBurst(request, DMR_L2_BURST_DH, header);
    g.udt.state = 1;
    return DMR_L2_STEP_BURST;
}

uint32_t UdtNextBlock(DMR_L2Request* request) {
    uint8_t block[kHeaderBytes];
    // The header takes up the first 12 bytes of the payload, so block n starts at (n + 1) * 12.
    UTIL_PbufCopyOut(request->payload.get(), block, kHeaderBytes, (g.udt.next + 1) * kHeaderBytes);
    ++g.udt.next;
    if (g.udt.next == g.udt.blocks) {
        DMR_BlockCrcSealLast(block, g.udt.crc16);
        g.udt.state = 2;
    } else {
        g.udt.crc16 = DMR_BlockCrcUpdate(block, kHeaderBytes, g.udt.crc16);
    }
    SendBurst(request, DMR_L2_BURST_D2, block);
    return DMR_L2_STEP_BURST;
}

}  // namespace

extern "C" {

uint32_t DMR_L2DataReceive(DMR_L2Burst* burst, uint16_t channel_word, const DMR_L2BurstTime* time) {
    // A null burst only asks whether a reception is running; no timer is touched.
    if (burst == nullptr) return g.s.active != DMR_L2_RX_NONE ? 1 : 0;
    EnsureTimers();
    // A data header that fails its check is not a burst of any reception.
    if (burst->type == DMR_L2_BURST_DH && !DMR_HeaderValid(burst->payload, DMR_MASK_DATA_HEADER)) {
        return g.s.active != DMR_L2_RX_NONE ? 1 : 0;
    }
    const bool was_active = g.s.active != DMR_L2_RX_NONE;
    if (was_active) {
        // Zero from a sub-receiver means it is done or did not want the burst, and the next data
        // header chooses anew.
        if (CallActive(burst, channel_word, time) == 0) g.s.active = DMR_L2_RX_NONE;
    } else if (burst->type == DMR_L2_BURST_TC && g.m.state == kAwaitTerminator) {
        // The message answered at the terminator outlived the receive timer.
        g.s.active = DMR_L2_RX_MESSAGE;
        if (MessageReceive(burst, channel_word, time) == 0) g.s.active = DMR_L2_RX_NONE;
    } else if (burst->type == DMR_L2_BURST_DH) {
        uint32_t chosen = DMR_L2_RX_NONE;
        switch (burst->payload[0] & 0x0F) {
        case DMR_DPF_RESPONSE: chosen = DMR_L2_RX_RESPONSE; break;
        case DMR_DPF_UDT: chosen = DMR_L2_RX_UDT; break;
        case DMR_DPF_UNCONFIRMED:
        case DMR_DPF_CONFIRMED:
        case DMR_DPF_DEFINED_SHORT:
        case DMR_DPF_RAW_SHORT:
        // ServiceTypeOf() has no service for format 15, so such a header only reports a start and
        // an end of data activity.
        case 15: chosen = DMR_L2_RX_MESSAGE; break;
        default: break;
        }
        // Set before the call, because CallActive() picks the sub-receiver by this field.
        g.s.active = chosen;
        if (chosen != DMR_L2_RX_NONE && CallActive(burst, channel_word, time) == 0) g.s.active = DMR_L2_RX_NONE;
    }
    // Decided by the state before the burst as well, so the burst that ends a reception is not
    // reported a second time as foreign activity.
    if (!was_active && g.s.active == DMR_L2_RX_NONE) ForeignActivity(burst, channel_word);
    if (g.s.active != DMR_L2_RX_NONE) {
        const bool udt_header = burst->type == DMR_L2_BURST_DH && (burst->payload[0] & 0x0F) == DMR_DPF_UDT;
        // Each burst that leaves a reception active restarts the timer; a UDT header has a timeout
        // of its own.
        OS_TimerStart(g.rx_timer, udt_header ? DMR_L2_UDT_RX_TIMEOUT_MS : DMR_L2_RX_TIMEOUT_MS);
    } else {
        StopTimer(g.rx_timer);
    }
    return g.s.active != DMR_L2_RX_NONE ? 1 : 0;
}

uint32_t DMR_L2ResponseStep(DMR_L2Request* request, uint32_t event) {
    // Handled before the null check, so an abort clears the state even without a request.
    if (event == DMR_L2_DL_ABORT) {
        g.response.state = 0;
        return DMR_L2_STEP_CANCELLED;
    }
    if (request == nullptr) return DMR_L2_STEP_FAILED;
    if (event == DMR_L2_DL_NEW_WORK) return ResponseStart(request);
    switch (g.response.state) {
    case 1:
        if (event == DMR_L2_DL_BURST_FAILED) {
            g.response.state = 0;
            return DMR_L2_STEP_FAILED;
        }
        // Events other than an abort, new work or a failure move on to the next block.
        return ResponseNextBlock(request);
    case 2:
        if (event == DMR_L2_DL_BURST_SENT) {
            g.response.state = 0;
            return DMR_L2_STEP_DONE;
        }
        if (event == DMR_L2_DL_BURST_FAILED) {
            g.response.state = 0;
            return DMR_L2_STEP_FAILED;
        }
        // The last burst is out but its result is not known yet; the step reports a burst still
        // under way without sending one.
        return DMR_L2_STEP_BURST;
    default: return ResponseStart(request);
    }
}

uint32_t DMR_L2UdtStep(DMR_L2Request* request, uint32_t event) {
    if (event == DMR_L2_DL_ABORT) {
        g.udt.state = 0;
        return DMR_L2_STEP_CANCELLED;
    }
    if (request == nullptr) return DMR_L2_STEP_FAILED;
    if (event == DMR_L2_DL_NEW_WORK) return UdtStart(request);
    if (g.udt.state == 0) return UdtStart(request);
    // Stricter than the response sender: anything but a sent burst ends the UDT, both between
    // blocks and after the last one.
    if (event != DMR_L2_DL_BURST_SENT) {
        g.udt.state = 0;
        return DMR_L2_STEP_FAILED;
    }
    if (g.udt.state == 1) return UdtNextBlock(request);
    g.udt.state = 0;
    return DMR_L2_STEP_DONE;
}

void DMR_L2DataRxForgetSequence(void) {
    // After this SameAsLast() matches nothing until another confirmed message passes its CRC, so a
    // sender that starts its N(S) over is not mistaken for a duplicate.
    g.last.sequence = 255;
    g.s.last_sequence = 255;
}

void DMR_L2DataReceiversReset(void) {
    // The identity of the last confirmed message outlives an open, as the
    // transmitter's N(S) does.
    if (g.rx_timer != nullptr) OS_TimerDelete(&g.rx_timer);
    // An expiry posted earlier may still run after the deletion, which is why both timer callbacks
    // test their timer first.
    if (g.block_timer != nullptr) OS_TimerDelete(&g.block_timer);
    // Saved across the clearing of the state so that it stays in step with g.last, which is not
    // touched here.
    const uint8_t last_sequence = g.s.last_sequence;
    g.s = DMR_L2DataRxState{};
    g.s.last_sequence = last_sequence;
    // The fields are set directly, since MessageReset() would report the end of activity for a
    // message that was still busy.
    g.m.state = kIdle;
    g.m.service_type = 255;
    g.m.duplicate = false;
    g.m.bitmap_bytes = 0;
    g.m.stored = 0;
    g.m.pending = 0;
    g.m.pending_length = 0;
    g.r.state = 0;
    g.u.state = 0;
    g.response = Sender{};
    g.udt = Sender{};
    SyncState();
}

const DMR_L2DataRxState* DMR_L2GetDataRxState(void) {
    return &g.s;
}
}
