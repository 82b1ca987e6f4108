// DMR packet data transmission: one packet-data or short-data message at a
// time, from the size check through optional preamble CSBKs, the data
// header, the data blocks and (direct mode) the data terminator to the
// response of the receiver, with resends on NACK, selective ACK and
// time-out. The send sequence number N(S) lives from message to message.
// Everything runs in the "CP task"; the response timer's expiry only posts
// a call-message to it.
#include "dmr/l2/dmr_l2_data_tx.h"

#include <cstring>

#include "dmr/l2/dmr_formats.h"
#include "dmr/l2/dmr_l2_control.h"
#include "dmr/l2/dmr_l2_data_rx.h"
#include "dmr/l2/dmr_l2_session.h"
#include "system/os_msg.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_pbuf.h"

namespace {

constexpr uint32_t kErrNegativePad = 57;
constexpr uint32_t kErrHeaderBuild = 258;
constexpr uint32_t kErrUnsupportedType = 277;
constexpr uint32_t kErrBlockBuild = 325;

constexpr uint32_t kHeaderBytes = 12;
constexpr uint32_t kCrcBytes = 4;
constexpr uint32_t kMaxBlockBytes = 24;
constexpr uint32_t kConfirmedBlockPrefix = 2;  // serial number and CRC-9

// The preamble template is a burst payload image (28 bytes) whose first 12
// bytes are the preamble CSBK. Its blocks-to-follow field is CSBK byte 3;
// bytes 4-6 hold the target and 7-9 the source address, which stay as
// the template has them.
constexpr uint32_t kTemplateBytes = DMR_L2_BURST_BYTES;
constexpr uint32_t kTemplateCsbkOffset = 0;
constexpr uint32_t kCsbkBlocksToFollow = 3;

// Step states.
enum : uint32_t {
    kStart = 0,
    kPreambles = 1,
    kHeader = 2,
    kBlocks = 3,
    kTerminator = 4,
    kWaiting = 5,
};

// What building the next block gave.
enum class Block { kBuilt, kNoneLeft, kFailed };

// Payload limits of a message.
struct Limits {
    uint32_t ip_confirmed[3];    // by rate: 1/2, 3/4, 1
    uint32_t ip_unconfirmed;
    uint32_t short_confirmed[3];
    uint32_t short_unconfirmed_3_4;
    uint32_t short_unconfirmed;
};
constexpr Limits kLimits = {{1266, 1500, 1500}, 1500, {626, 1004, 1382}, 1130, 1508};
constexpr uint32_t kMaxBlocksIp = 127;
constexpr uint32_t kMaxBlocksOther = 63;

constexpr uint32_t kMaxRetries = 2;      // a third time-out or NACK ends the message
constexpr uint32_t kMaxSackPasses = 9;   // a tenth SACK ends it

// The burst type of a data block of each rate.
constexpr uint32_t kBlockBurstType[3] = {DMR_L2_BURST_D2, DMR_L2_BURST_D3, DMR_L2_BURST_D1};

struct Tx {
    DMR_L2DataTxState s;
    bool first_block;    // the next block is the first of this pass
    UTIL_Pbuf* bitmap;   // selective-ACK bitmap of the last SACK (null: send all)

    // The message being sent, fixed at its start.
    uint32_t rate;           // DMR_RATE_*
    bool confirmed;
    uint32_t block_payload;  // message bytes per block
    uint32_t length;         // payload bytes
    uint8_t last_byte_mask;  // kept bits of the last payload byte (short data)
    uint32_t crc;            // message CRC-32 over payload and pad octets

    // The last response taken.
    uint32_t response_source;
    uint32_t response_destination;
    uint32_t response_class;
    uint32_t response_status;

    OS_Timer* response_timer;

    bool has_template;
    uint8_t preamble_template[kTemplateBytes];
};

Tx g{};

bool IsShortData(uint32_t type) {
    return type == DMR_L2_SVC_DEFINED_SHORT || type == DMR_L2_SVC_RAW_SHORT || type == DMR_L2_SVC_RAW_SHORT_NOEXT;
}

bool IsTxType(uint32_t type) {
    return type == DMR_L2_SVC_IP || type == DMR_L2_SVC_DEFINED_SHORT || type == DMR_L2_SVC_RAW_SHORT ||
           type == DMR_L2_SVC_STATUS_SHORT || type == DMR_L2_SVC_SAP_SHORT || type == DMR_L2_SVC_RAW_SHORT_NOEXT;
}

uint32_t RateOf(uint8_t flags) {
    if ((flags & DMR_L2_FLAG_RATE_1_2) != 0) return DMR_RATE_HALF;
    if ((flags & DMR_L2_FLAG_RATE_3_4) != 0) return DMR_RATE_THREE_QUARTER;
    return DMR_RATE_ONE;
}

// Raw short data without extension never uses confirmed blocks, so it never
// waits for a response either.
bool IsConfirmed(const DMR_L2Request* request) {
    return (request->data_flags & DMR_L2_FLAG_CONFIRMED) != 0 && request->service_type != DMR_L2_SVC_RAW_SHORT_NOEXT;
}

uint32_t PayloadLength(const DMR_L2Request* request) {
    const UTIL_Pbuf* payload = request->payload.get();
    return payload != nullptr ? UTIL_PbufLength(payload) : 0;
}

uint32_t LimitOf(uint32_t type, bool confirmed, uint32_t rate) {
    if (type == DMR_L2_SVC_IP) return confirmed ? kLimits.ip_confirmed[rate] : kLimits.ip_unconfirmed;
    if (confirmed) return kLimits.short_confirmed[rate];
    return rate == DMR_RATE_THREE_QUARTER ? kLimits.short_unconfirmed_3_4 : kLimits.short_unconfirmed;
}

// ---- timer

void StopResponseTimer() {
    if (g.response_timer != nullptr && OS_TimerIsValid(g.response_timer)) OS_TimerStop(g.response_timer);
}

// The expiry in the "CP task": dropped when the wait ended or the timer was
// started again while the call-message was on its way.
void ResponseTimeoutInCp(void*) {
    if (g.s.step_state != kWaiting || g.response_timer == nullptr || !OS_TimerIsValid(g.response_timer) ||
        OS_TimerIsRunning(g.response_timer)) {
        return;
    }
    DMR_L2PostDataLinkEvent(DMR_L2_DL_TIMER);
}

void ResponseTimerExpired(void) { OS_PostCall(OS_TASK_CP, ResponseTimeoutInCp); }

void StartResponseTimer() {
    if (g.response_timer == nullptr || !OS_TimerIsValid(g.response_timer)) {
        g.response_timer = OS_TimerCreateCall(ResponseTimerExpired);
    }
    OS_TimerStart(g.response_timer, DMR_L2_RESPONSE_TIMEOUT_MS);
}

// ---- state

void FreeBitmap() {
    UTIL_PbufFreeChain(g.bitmap);
    g.bitmap = nullptr;
}

// Every result other than "burst" and "waiting" ends the message: tracker,
// counts, timer and bitmap back to rest. N(S) stays.
uint32_t Finish(uint32_t result) {
    StopResponseTimer();
    FreeBitmap();
    const uint8_t sequence = g.s.send_sequence;
    g.s = DMR_L2DataTxState{};
    g.s.send_sequence = sequence;
    g.first_block = false;
    g.has_template = false;
    return result;
}

// ---- the message's bytes

// Message byte i: payload, then zero pad octets (the CRC-32 is placed by
// the block builder). Short data keeps only the used bits of its last byte.
void MessageBytes(const DMR_L2Request* request, uint8_t* out, uint32_t offset, uint32_t count) {
    std::memset(out, 0, count);
    if (offset < g.length) {
        const uint32_t n = g.length - offset < count ? g.length - offset : count;
        UTIL_PbufCopyOut(request->payload.get(), out, n, offset);
        if (offset + n == g.length) out[n - 1] = static_cast<uint8_t>(out[n - 1] & g.last_byte_mask);
    }
}

// The CRC-32 over every payload and pad octet of the message.
uint32_t MessageCrc(const DMR_L2Request* request) {
    const uint32_t total = g.s.blocks * g.block_payload - kCrcBytes;
    uint32_t running = 0;
    uint8_t chunk[kMaxBlockBytes];
    for (uint32_t at = 0; at < total; at += g.block_payload) {
        const uint32_t n = total - at < g.block_payload ? total - at : g.block_payload;
        MessageBytes(request, chunk, at, n);
        running = DMR_MessageCrc32Update(chunk, n, running);
    }
    return running;
}

bool BitmapBit(uint32_t index) {
    if (g.bitmap == nullptr) return false;
    uint8_t byte = 0;
    if (UTIL_PbufCopyOut(g.bitmap, &byte, 1, index / 8) != 1) return false;  // not named: resend it
    return (byte & (1u << (index & 7))) != 0;
}

uint32_t MissingBlocks() {
    uint32_t n = 0;
    for (uint32_t i = 0; i < g.s.blocks; ++i) {
        if (!BitmapBit(i)) ++n;
    }
    return n;
}

// The payload limits and the further rules; on success the message's
// geometry is fixed (blocks, bytes per block, CRC-32).
bool SizeCheck(const DMR_L2Request* request) {
    const uint32_t type = request->service_type;
    const uint32_t length = PayloadLength(request);
    const bool confirmed = IsConfirmed(request);
    const uint32_t rate = RateOf(request->data_flags);
    if (confirmed && (request->data_flags & DMR_L2_FLAG_GROUP) != 0) return false;
    g.rate = rate;
    g.confirmed = confirmed;
    g.block_payload = DMR_BlockPayloadBytes(rate, confirmed);
    g.length = length;
    g.last_byte_mask = 0xFF;
    if (type == DMR_L2_SVC_STATUS_SHORT) {
        if (length != 0) return false;
        g.s.blocks = 0;  // the header alone
        return true;
    }
    if (length == 0 || length > LimitOf(type, confirmed, rate)) return false;
    if (IsShortData(type)) {
        const uint8_t bits = request->context.trailing_pad_bits;
        if (bits < 1 || bits > 8) return false;
        g.last_byte_mask = static_cast<uint8_t>(0xFFu << (8 - bits));
    }
    const uint32_t b = g.block_payload;
    uint32_t n = (length + b - 1) / b;
    // The CRC-32 needs the last 4 bytes of the last block.
    if (n * b - length < kCrcBytes) ++n;
    if (n > (type == DMR_L2_SVC_IP ? kMaxBlocksIp : kMaxBlocksOther)) return false;
    g.s.blocks = static_cast<uint8_t>(n);
    g.crc = MessageCrc(request);
    return true;
}

// ---- bursts

void SendHeaderBytes(const DMR_L2Request* request, uint32_t burst_type, const uint8_t* bytes) {
    DMR_L2Burst burst{};
    burst.type = burst_type;
    std::memcpy(burst.payload, bytes, kHeaderBytes);
    DMR_L2SendRequestBurst(request, &burst);
}

// One preamble CSBK: its blocks-to-follow counts the preambles still to
// come after it, the header and the blocks of this pass.
uint32_t SendPreamble(const DMR_L2Request* request) {
    --g.s.preambles_left;
    uint8_t csbk[kHeaderBytes];
    std::memcpy(csbk, g.preamble_template + kTemplateCsbkOffset, sizeof csbk);
    const uint32_t follow = g.s.preambles_left + g.s.pass_blocks + 1;
    csbk[kCsbkBlocksToFollow] = static_cast<uint8_t>(follow > 255 ? 255 : follow);
    DMR_HeaderSeal(csbk, DMR_MASK_CSBK);
    SendHeaderBytes(request, DMR_L2_BURST_CK, csbk);
    g.s.step_state = kPreambles;
    return DMR_L2_STEP_BURST;
}

bool BuildHeader(const DMR_L2Request* request, uint8_t header[kHeaderBytes]) {
    const uint32_t type = request->service_type;
    DMR_DataHeaderFields f{};
    f.group = (request->data_flags & DMR_L2_FLAG_GROUP) != 0;
    f.responseRequested = g.confirmed;
    if (type == DMR_L2_SVC_DEFINED_SHORT) {
        f.dpf = DMR_DPF_DEFINED_SHORT;
    } else if (IsShortData(type) || type == DMR_L2_SVC_STATUS_SHORT) {
        f.dpf = DMR_DPF_RAW_SHORT;
    } else {
        f.dpf = g.confirmed ? DMR_DPF_CONFIRMED : DMR_DPF_UNCONFIRMED;
    }
    if (type == DMR_L2_SVC_IP) {
        f.sap = (request->data_flags & DMR_L2_FLAG_COMPRESSED) != 0 ? DMR_SAP_UDP_IP_COMPRESSION : DMR_SAP_IP;
    } else {
        f.sap = DMR_SAP_SHORT_DATA;
    }
    f.destination = request->destination & 0xFFFFFFu;
    f.source = request->source & 0xFFFFFFu;
    if (g.s.blocks != 0) {
        // A header without blocks (status) has no pad octets and no CRC-32.
        const int32_t pad = static_cast<int32_t>(g.s.blocks * g.block_payload) - static_cast<int32_t>(g.length) -
                            static_cast<int32_t>(kCrcBytes);
        if (pad < 0) {
            SYSERR_Report(kErrNegativePad, SYSERR_HERE(), g.length, g.s.blocks);
            return false;
        }
        f.padOctets = static_cast<uint8_t>(pad);
    }
    f.trailingPadBits = IsShortData(type) ? request->context.trailing_pad_bits : 8;
    f.appendedBlocks = g.s.pass_blocks;
    f.blocksToFollow = g.s.pass_blocks;
    f.fullMessage = g.s.pass_blocks == g.s.blocks;
    f.sendSequence = g.s.send_sequence;
    f.ddFormat = static_cast<uint8_t>(request->context.dd_format & 0x3F);
    f.sarq = g.confirmed;
    f.sp = request->context.sp;
    f.dp = request->context.dp;
    f.statusForm = type == DMR_L2_SVC_STATUS_SHORT;
    f.status = static_cast<uint16_t>(request->context.status & 0x3FF);
    DMR_BuildDataHeader(header, &f);
    return true;
}

uint32_t SendHeader(const DMR_L2Request* request) {
    g.s.step_state = kHeader;
    uint8_t header[kHeaderBytes] = {};
    if (!BuildHeader(request, header)) {
        SYSERR_Report(kErrHeaderBuild, SYSERR_HERE(), request->service_type, request->handle);
        return Finish(DMR_L2_STEP_FAILED);
    }
    SendHeaderBytes(request, DMR_L2_BURST_DH, header);
    g.s.step_state = kBlocks;
    g.first_block = true;
    return DMR_L2_STEP_BURST;
}

// The next block of this pass: sequential, or the next one the last SACK
// reported missing.
Block BuildBlock(const DMR_L2Request* request, DMR_L2Burst* burst) {
    uint32_t index = g.first_block ? 0 : g.s.next_block;
    if (g.bitmap != nullptr) {
        while (index < g.s.blocks && BitmapBit(index)) ++index;
    }
    if (index >= g.s.blocks) return Block::kNoneLeft;
    const uint32_t prefix = g.confirmed ? kConfirmedBlockPrefix : 0;
    const uint32_t size = prefix + g.block_payload;
    if (g.rate > DMR_RATE_ONE || size > DMR_L2_BURST_BYTES) return Block::kFailed;
    *burst = DMR_L2Burst{};
    burst->type = kBlockBurstType[g.rate];
    uint8_t* block = burst->payload;
    const bool last = index + 1 == g.s.blocks;
    // The last block's final 4 bytes are the CRC-32, not message bytes.
    MessageBytes(request, block + prefix, index * g.block_payload, g.block_payload - (last ? kCrcBytes : 0));
    if (last) DMR_MessageCrc32Put(block + size - kCrcBytes, g.crc);
    if (g.confirmed) DMR_ConfirmedBlockSeal(block, g.rate, static_cast<uint8_t>(index));
    g.first_block = false;
    g.s.next_block = static_cast<uint8_t>(index + 1);
    return Block::kBuilt;
}

uint32_t SendTerminator(const DMR_L2Request* request) {
    DMR_DataTerminatorFields f{};
    f.destination = request->destination & 0xFFFFFFu;
    f.source = request->source & 0xFFFFFFu;
    f.group = (request->data_flags & DMR_L2_FLAG_GROUP) != 0;
    f.responseRequested = g.confirmed;
    f.fullMessage = g.s.blocks == g.s.pass_blocks;
    f.resync = false;
    f.sendSequence = g.s.send_sequence;
    uint8_t word[kHeaderBytes] = {};
    DMR_BuildDataTerminator(word, &f);
    SendHeaderBytes(request, DMR_L2_BURST_TC, word);
    g.s.step_state = kTerminator;
    return DMR_L2_STEP_BURST;
}

// The message is out: wait for the response, or done when unconfirmed.
uint32_t MessageSent() {
    if (!g.confirmed) return Finish(DMR_L2_STEP_DONE);
    g.s.step_state = kWaiting;
    StartResponseTimer();
    return DMR_L2_STEP_WAIT;
}

uint32_t NextBlock(const DMR_L2Request* request) {
    DMR_L2Burst burst;
    switch (BuildBlock(request, &burst)) {
    case Block::kBuilt:
        DMR_L2SendRequestBurst(request, &burst);
        return DMR_L2_STEP_BURST;
    case Block::kNoneLeft:
        if (DMR_L2IsDirectMode()) return SendTerminator(request);
        return MessageSent();
    case Block::kFailed:
    default:
        SYSERR_Report(kErrBlockBuild, SYSERR_HERE(), g.s.next_block, g.s.blocks);
        return Finish(DMR_L2_STEP_FAILED);
    }
}

// Preambles first when the request carries a template and a count.
uint32_t SendPreamblesOrHeader(const DMR_L2Request* request, uint32_t count) {
    if (g.has_template && count != 0) {
        g.s.preambles_left = count;
        return SendPreamble(request);
    }
    return SendHeader(request);
}

// A resend of the message (whole, or the blocks the last SACK missed). It
// cannot go while a reception runs on the channel.
uint32_t Resend(const DMR_L2Request* request, bool with_preambles) {
    g.first_block = true;
    g.s.next_block = 0;
    g.s.pass_blocks = g.bitmap != nullptr ? static_cast<uint8_t>(MissingBlocks()) : g.s.blocks;
    if (DMR_L2GetReceiveHandler() != nullptr) return Finish(DMR_L2_STEP_FAILED);
    return SendPreamblesOrHeader(request, with_preambles ? request->context.preamble_count : 0);
}

uint32_t ResendWhole(const DMR_L2Request* request, bool with_preambles) {
    FreeBitmap();
    return Resend(request, with_preambles);
}

uint32_t Start(DMR_L2Request* request, uint32_t event) {
    Finish(0);
    if (event != DMR_L2_DL_NEW_WORK) return DMR_L2_STEP_FAILED;
    if (!SizeCheck(request)) return Finish(DMR_L2_STEP_FAILED);
    g.s.pass_blocks = g.s.blocks;
    const DMR_L2DataContext& c = request->context;
    const uint8_t* tmpl = c.preamble_template.get();
    if (tmpl != nullptr && c.preamble_count != 0) {
        std::memcpy(g.preamble_template, tmpl, sizeof g.preamble_template);
        g.has_template = true;
        return SendPreamblesOrHeader(request, c.preamble_first != 0 ? c.preamble_first : c.preamble_count);
    }
    return SendHeader(request);
}

uint32_t OnResponse(DMR_L2Request* request) {
    if (g.response_source != request->destination && g.response_destination != request->source) {
        return DMR_L2_STEP_WAIT;  // not the answer to this message
    }
    StopResponseTimer();
    switch (g.response_class) {
    case DMR_L2_RESP_ACK:
        g.s.send_sequence = static_cast<uint8_t>((g.s.send_sequence + 1) & 7);
        return Finish(DMR_L2_STEP_DONE);
    case DMR_L2_RESP_NACK_CRC:
        if (++g.s.retries > kMaxRetries) return Finish(DMR_L2_STEP_FAILED);
        return ResendWhole(request, false);
    case DMR_L2_RESP_NACK_SEQUENCE:
        if (++g.s.retries > kMaxRetries) return Finish(DMR_L2_STEP_FAILED);
        g.s.send_sequence = static_cast<uint8_t>(g.response_status & 7);
        return ResendWhole(request, false);
    case DMR_L2_RESP_NACK_MEMORY: return Finish(DMR_L2_STATUS_MEMORY_FULL);
    case DMR_L2_RESP_SACK:
        if (++g.s.sack_passes > kMaxSackPasses) return Finish(DMR_L2_STATUS_NO_RESPONSE);
        return Resend(request, false);
    case 8:
    case 11:
    case DMR_L2_RESP_NACK_UNDELIVERABLE:
    case 14: return Finish(DMR_L2_STEP_FAILED);
    default: ++g.s.retries; return Finish(DMR_L2_STEP_FAILED);
    }
}

uint32_t OnTimeout(DMR_L2Request* request) {
    if (++g.s.retries > kMaxRetries) return Finish(DMR_L2_STATUS_NO_RESPONSE);
    return ResendWhole(request, true);
}

uint32_t MessageStep(DMR_L2Request* request, uint32_t event) {
    if (event == DMR_L2_DL_ABORT) return Finish(DMR_L2_STEP_CANCELLED);
    if (request == nullptr) return Finish(DMR_L2_STEP_FAILED);
    if (g.s.step_state == kStart) return Start(request, event);
    if (event == DMR_L2_DL_BURST_FAILED) return Finish(DMR_L2_STEP_FAILED);
    switch (g.s.step_state) {
    case kPreambles:
        if (event != DMR_L2_DL_BURST_SENT && event != DMR_L2_DL_CONTINUE) return DMR_L2_STEP_BURST;
        if (g.s.preambles_left != 0) return SendPreamble(request);
        return SendHeader(request);
    case kBlocks:
        if (event != DMR_L2_DL_BURST_SENT) return DMR_L2_STEP_BURST;
        return NextBlock(request);
    case kTerminator:
        if (event == DMR_L2_DL_CONTINUE) return SendTerminator(request);
        if (event != DMR_L2_DL_BURST_SENT) return DMR_L2_STEP_BURST;
        return MessageSent();
    case kWaiting:
        if (event == DMR_L2_DL_ACTIVITY) return OnResponse(request);
        if (event == DMR_L2_DL_TIMER) return OnTimeout(request);
        return DMR_L2_STEP_WAIT;
    default:
        // The header state is left within the step that enters it.
        SYSERR_Report(kErrHeaderBuild, SYSERR_HERE(), g.s.step_state, event);
        return Finish(DMR_L2_STEP_FAILED);
    }
}

}  // namespace

extern "C" {

void DMR_L2DataInit(DMR_L2Request* request) {
    if (request != nullptr && IsTxType(request->service_type)) Finish(0);
}

uint32_t DMR_L2DataStep(DMR_L2Request* request, uint32_t event) {
    const uint32_t type = request != nullptr ? request->service_type : DMR_L2_SERVICE_TYPES;
    if (type == DMR_L2_SVC_RESPONSE) return DMR_L2ResponseStep(request, event);
    if (type == DMR_L2_SVC_UDT) return DMR_L2UdtStep(request, event);
    if (IsTxType(type)) return MessageStep(request, event);
    if (event == DMR_L2_DL_ABORT) return DMR_L2_STEP_CANCELLED;
    SYSERR_Report(kErrUnsupportedType, SYSERR_HERE(), type, event);
    return DMR_L2_STATUS_UNSUPPORTED;
}

void DMR_L2DataOnResponse(uint32_t source, uint32_t destination, uint32_t class_type, uint32_t status,
                          UTIL_Pbuf* bitmap) {
    if (g.s.step_state != kWaiting) {
        UTIL_PbufFreeChain(bitmap);
        return;
    }
    g.response_source = source;
    g.response_destination = destination;
    g.response_class = class_type & 0x1F;
    g.response_status = status & 7;
    if (g.response_class == DMR_L2_RESP_SACK) {
        if (bitmap != g.bitmap) FreeBitmap();
        g.bitmap = bitmap;
    } else {
        UTIL_PbufFreeChain(bitmap);
    }
    DMR_L2PostDataLinkEvent(DMR_L2_DL_ACTIVITY);
}

void DMR_L2ResetDataSequence(void) {
    g.s.send_sequence = 0;
    DMR_L2DataRxForgetSequence();
}

void DMR_L2DataTxReset(void) {
    Finish(0);
    if (g.response_timer != nullptr && OS_TimerIsValid(g.response_timer)) OS_TimerDelete(&g.response_timer);
    g.response_timer = nullptr;
}

const DMR_L2DataTxState* DMR_L2GetDataTxState(void) {
    return &g.s;
}
}
