// DMR control PDU machines of implementation A: CSBK / USBD with optional
// preamble CSBKs ahead, multi-block control, the preamble CSBK sequence
// that wakes a called station before a retried request, short LC, the idle
// pattern, the wake-up burst, and the receivers of CSBK / USBD, MBC, short
// LC, idle, reverse-channel and wake-up bursts.
// Everything runs in the "CP task"; the gap timer's expiry only posts a
// call-message to it.
#include "dmr/l2/dmr_l2_control.h"

#include <cstring>

#include "dmr/l2/dmr_formats.h"
#include "dmr/l2/dmr_l2_session.h"
#include "dmr/mac/dmr_mac.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_pbuf.h"

namespace {

constexpr uint32_t kErrShortLcTooShort = 140;
constexpr uint32_t kErrMbcNotWholeBlocks = 233;
constexpr uint32_t kErrCsbkTooShort = 263;

constexpr uint32_t kCsbkBytes = 12;
constexpr uint32_t kCsbkDataBytes = 10;  // bytes 10-11 carry the CRC
constexpr uint32_t kShortLcDataBytes = 4;
constexpr uint32_t kShortLcBytes = 5;
// A preamble CSBK's "blocks to follow" (bits 25-32): byte 3 of the 12
// CSBK bytes, which lead the 28-byte template. Bytes 4-6 hold the target
// and 7-9 the source address, which every preamble keeps.
constexpr uint32_t kPreambleByteCount = 3;
constexpr uint32_t kVoiceLcBytes = 9;      // bytes 9-11 carry the RS parity
constexpr uint8_t kMbcLastBlock = 0x80;    // byte 0 bit 7: the message's last block
constexpr uint8_t kPreambleOpcodeMask = 0x3F;
constexpr uint8_t kPreambleOpcode = 0x3D;  // byte 0 of a preamble CSBK, opcode bits
// Blocks of a received MBC message kept at most (header included): a
// longer message is taken as broken, so that a stream of continuation
// blocks without an end cannot grow without bound.
constexpr uint32_t kMbcMaxBlocks = 16;

// Multi-block control on transmit: the next block to send, the payload's
// block count and the running CRC over the blocks sent after the header.
struct MbcTx {
    bool sending;
    uint32_t next;
    uint32_t blocks;
    uint16_t crc;
};

// Multi-block control on receive: the blocks collected so far (the header
// first) and the running CRC over those after the header.
struct MbcRx {
    bool collecting;
    uint32_t blocks;
    uint16_t crc;
    uint8_t bytes[kMbcMaxBlocks][kCsbkBytes];
};

struct Control {
    DMR_L2ControlState s;
    // Preamble CSBKs ahead of a CSBK request: the request's template copy
    // and the base count of its blocks to follow.
    uint8_t burst_template[kCsbkBytes];
    uint8_t burst_base;
    // Preamble sequence: the configured template and the gap timer.
    uint8_t sequence_template[kCsbkBytes];
    OS_Timer* gap_timer;
    bool gap_waiting;  // the gap runs and the activity function is registered
    MbcTx mbc_tx;
    MbcRx mbc_rx;
};

Control g{};

// ---- bursts

// Seals and sends a 12-byte CSBK-like header as the request's burst.
void SendHeader(const DMR_L2Request* request, uint32_t burst_type, const uint8_t bytes[kCsbkBytes], uint16_t mask) {
    DMR_L2Burst burst{};
    burst.type = burst_type;
    std::memcpy(burst.payload, bytes, kCsbkBytes);
    DMR_HeaderSeal(burst.payload, mask);
    DMR_L2SendRequestBurst(request, &burst);
}

// Copies up to n leading payload bytes; returns how many the payload held.
uint32_t PayloadBytes(const DMR_L2Request* request, uint8_t* out, uint32_t n) {
    UTIL_Pbuf* payload = request->payload.get();
    if (payload == nullptr) return 0;
    const uint32_t length = UTIL_PbufLength(payload);
    UTIL_PbufCopyOut(payload, out, length < n ? length : n, 0);
    return length;
}

void Deliver(uint32_t service_type, const uint8_t* bytes, uint16_t length, uint16_t channel_word,
             const DMR_L2BurstTime* time) {
    UTIL_Pbuf* chain = UTIL_PbufAllocCopy(bytes, length);
    if (chain == nullptr) return;
    const DMR_L2BurstTime zero_time{};
    const DMR_L2DataContext context{};
    uint8_t answer = 0;
    DMR_L2Deliver(service_type, 0, 0, 0, chain, channel_word, time != nullptr ? time : &zero_time, &context, &answer);
}

// Burst types the MAC adapter sends as message 110 (12-15 travel in their
// own DSP messages, and the adapter stops the radio when given one).
bool MacSendsBurstType(uint32_t type) { return type <= DMR_L2_BURST_US || type == DMR_L2_BURST_TV; }

// ---- CSBK / USBD

void CsbkIdle() {
    g.s.csbk_state = 0;
    g.s.burst_preambles_left = 0;
}

// The CSBK itself: 10 payload bytes, the CRC with the type's mask.
uint32_t SendCsbk(const DMR_L2Request* request) {
    uint8_t bytes[kCsbkBytes] = {};
    if (PayloadBytes(request, bytes, kCsbkDataBytes) < kCsbkDataBytes) {
        SYSERR_Report(kErrCsbkTooShort, SYSERR_HERE(), request->service_type, request->handle);
        CsbkIdle();
        return DMR_L2_STEP_FAILED;
    }
    g.s.csbk_state = 2;
    if (request->service_type == DMR_L2_SVC_USBD) {
        SendHeader(request, DMR_L2_BURST_US, bytes, DMR_MASK_USBD);
    } else {
        SendHeader(request, DMR_L2_BURST_CK, bytes, DMR_MASK_CSBK);
    }
    return DMR_L2_STEP_BURST;
}

// The next preamble CSBK; its byte 3 counts the bursts that follow it: the
// preambles still to come and the context's base count. After the last
// preamble the CSBK goes.
uint32_t SendNextPreambleOrCsbk(const DMR_L2Request* request) {
    if (g.s.burst_preambles_left == 0) return SendCsbk(request);
    --g.s.burst_preambles_left;
    g.s.csbk_state = 1;
    uint8_t bytes[kCsbkBytes];
    std::memcpy(bytes, g.burst_template, sizeof bytes);
    bytes[kPreambleByteCount] = static_cast<uint8_t>(g.s.burst_preambles_left + g.burst_base);
    SendHeader(request, DMR_L2_BURST_CK, bytes, DMR_MASK_CSBK);
    return DMR_L2_STEP_BURST;
}

// A new attempt: the context's preambles first when it has a template and
// a count (the first attempt's count when given), else the CSBK at once.
uint32_t StartCsbk(const DMR_L2Request* request) {
    CsbkIdle();
    const DMR_L2DataContext& c = request->context;
    const uint8_t* tmpl = c.preamble_template.get();
    if (tmpl != nullptr && c.preamble_count != 0) {
        std::memcpy(g.burst_template, tmpl, sizeof g.burst_template);
        g.burst_base = c.preamble_base;
        g.s.burst_preambles_left = c.preamble_first != 0 ? c.preamble_first : c.preamble_count;
        return SendNextPreambleOrCsbk(request);
    }
    return SendCsbk(request);
}

// ---- preamble sequence

void StopGap() {
    if (g.gap_timer != nullptr) OS_TimerDelete(&g.gap_timer);
    if (g.gap_waiting) DMR_L2ClearChannelActivity();
    g.gap_waiting = false;
}

// Channel activity during the gap: the called side answered.
void ActivitySeen(void) {
    if (!g.gap_waiting) return;
    StopGap();
    DMR_L2PostDataLinkEvent(DMR_L2_DL_ACTIVITY);
}

// The gap's expiry in the "CP task". An expiry that activity, an abort or
// a restart overtook on its way here finds the wait over or the timer
// running again, and is dropped.
void GapOverInCp(void*) {
    if (!g.gap_waiting || g.gap_timer == nullptr || !OS_TimerIsValid(g.gap_timer) ||
        OS_TimerIsRunning(g.gap_timer)) {
        return;
    }
    StopGap();
    DMR_L2PostDataLinkEvent(DMR_L2_DL_TIMER);
}

void GapExpired(void) { OS_PostCall(OS_TASK_CP, GapOverInCp); }

// The request's payload is its copy of the template; the configured
// template stands in for a request without one.
uint32_t SendSequenceCsbk(const DMR_L2Request* request) {
    uint8_t bytes[kCsbkBytes];
    std::memcpy(bytes, g.sequence_template, sizeof bytes);
    uint8_t own[kCsbkBytes] = {};
    if (PayloadBytes(request, own, kCsbkBytes) >= kCsbkDataBytes) std::memcpy(bytes, own, sizeof bytes);
    SendHeader(request, DMR_L2_BURST_CK, bytes, DMR_MASK_CSBK);
    ++g.s.preambles_sent;
    g.s.preamble_state = 1;
    return DMR_L2_STEP_BURST;
}

// Gap over (or the last CSBK failed): another CSBK while the count allows.
uint32_t SequenceNextOrFail(const DMR_L2Request* request) {
    if (g.s.preambles_sent < g.s.preamble_count) return SendSequenceCsbk(request);
    g.s.preamble_state = 0;
    return DMR_L2_STEP_FAILED;
}

// ---- multi-block control

void MbcTxIdle() { g.mbc_tx = MbcTx{}; }

// Sends the payload's next block: the first as MBC header (its last-block
// bit set when it is alone, CRC with the header mask), the others as
// continuation blocks that fold into the running CRC, the last with its bit
// 7 set and the running CRC over its bytes 0-9 in bytes 10-11. 0 once the
// last block is handed over, 5 before.
uint32_t MbcSendNext(const DMR_L2Request* request) {
    MbcTx& t = g.mbc_tx;
    uint8_t block[kCsbkBytes] = {};
    UTIL_PbufCopyOut(request->payload.get(), block, kCsbkBytes, t.next * kCsbkBytes);
    const bool last = t.next + 1 == t.blocks;
    DMR_L2Burst burst{};
    if (t.next == 0) {
        block[0] = static_cast<uint8_t>(last ? block[0] | kMbcLastBlock : block[0] & ~kMbcLastBlock);
        burst.type = DMR_L2_BURST_MH;
        DMR_HeaderSeal(block, DMR_MASK_MBC_HEADER);
        t.crc = DMR_BLOCK_CRC_START;
    } else if (last) {
        block[0] |= kMbcLastBlock;
        burst.type = DMR_L2_BURST_MC;
        DMR_BlockCrcSealLast(block, t.crc);
    } else {
        block[0] &= static_cast<uint8_t>(~kMbcLastBlock);
        burst.type = DMR_L2_BURST_MC;
        t.crc = DMR_BlockCrcUpdate(block, kCsbkBytes, t.crc);
    }
    std::memcpy(burst.payload, block, kCsbkBytes);
    DMR_L2SendRequestBurst(request, &burst);
    ++t.next;
    if (last) {
        MbcTxIdle();
        return DMR_L2_STEP_DONE;
    }
    t.sending = true;
    return DMR_L2_STEP_BURST;
}

void MbcRxDrop() {
    g.mbc_rx.collecting = false;
    g.mbc_rx.blocks = 0;
}

// The collected message (header and blocks) to slot 2.
void MbcRxDeliver(uint16_t channel_word, const DMR_L2BurstTime* time) {
    MbcRx& r = g.mbc_rx;
    const uint32_t blocks = r.blocks;
    MbcRxDrop();
    Deliver(DMR_L2_SVC_MBC, &r.bytes[0][0], static_cast<uint16_t>(blocks * kCsbkBytes), channel_word, time);
}

}  // namespace

extern "C" {

// ---- CSBK and USBD

void DMR_L2CsbkInit(DMR_L2Request* request) {
    (void)request;
    CsbkIdle();
}

uint32_t DMR_L2CsbkStep(DMR_L2Request* request, uint32_t event) {
    if (event == DMR_L2_DL_ABORT) {
        CsbkIdle();
        return DMR_L2_STEP_CANCELLED;
    }
    if (request == nullptr) return DMR_L2_STEP_FAILED;
    // New work starts a fresh attempt in any state (a request that comes
    // back after a preamble retry starts over).
    if (event == DMR_L2_DL_NEW_WORK) return StartCsbk(request);
    switch (g.s.csbk_state) {
    case 1:
        if (event == DMR_L2_DL_BURST_SENT || event == DMR_L2_DL_BURST_FAILED || event == DMR_L2_DL_CONTINUE) {
            return SendNextPreambleOrCsbk(request);
        }
        return DMR_L2_STEP_BURST;
    case 2:
        if (event == DMR_L2_DL_BURST_SENT) {
            CsbkIdle();
            return DMR_L2_STEP_DONE;
        }
        if (event == DMR_L2_DL_BURST_FAILED) {
            CsbkIdle();
            return DMR_L2_STEP_FAILED;
        }
        if (event == DMR_L2_DL_CONTINUE) return SendCsbk(request);
        return DMR_L2_STEP_BURST;
    default:
        return DMR_L2_STEP_FAILED;
    }
}

uint32_t DMR_L2CsbkReceive(DMR_L2Burst* burst, uint16_t channel_word, const DMR_L2BurstTime* time) {
    if (burst == nullptr) return 0;
    uint32_t service_type;
    uint16_t mask;
    if (burst->type == DMR_L2_BURST_CK) {
        service_type = DMR_L2_SVC_CSBK;
        mask = DMR_MASK_CSBK;
    } else if (burst->type == DMR_L2_BURST_US) {
        service_type = DMR_L2_SVC_USBD;
        mask = DMR_MASK_USBD;
    } else {
        return 0;
    }
    if (!DMR_HeaderValid(burst->payload, mask)) {
        DMR_L2ReportEvent(channel_word, DMR_L2_EV_BAD_BURST, 0);
        return 0;
    }
    Deliver(service_type, burst->payload, kCsbkBytes, channel_word, time);
    return 0;
}

// ---- preamble sequence

void DMR_L2PreambleConfigure(UTIL_Pbuf* csbk, uint32_t count, uint32_t gap_ms) {
    g.s.preambles_sent = 0;
    std::memset(g.sequence_template, 0, sizeof g.sequence_template);
    if (csbk == nullptr) {
        g.s.preamble_count = 0;
        g.s.preamble_gap_ms = 0;
        return;
    }
    const uint32_t length = UTIL_PbufLength(csbk);
    UTIL_PbufCopyOut(csbk, g.sequence_template, length < kCsbkBytes ? length : kCsbkBytes, 0);
    UTIL_PbufFreeChain(csbk);
    g.s.preamble_count = count;
    g.s.preamble_gap_ms = gap_ms;
}

uint32_t DMR_L2PreambleStep(DMR_L2Request* request, uint32_t event) {
    if (event == DMR_L2_DL_ABORT) {
        StopGap();
        g.s.preamble_state = 0;
        return DMR_L2_STEP_CANCELLED;
    }
    if (request == nullptr) return DMR_L2_STEP_FAILED;
    switch (g.s.preamble_state) {
    case 0:
        g.s.preambles_sent = 0;
        return SendSequenceCsbk(request);
    case 1:
        if (event == DMR_L2_DL_BURST_FAILED) return SequenceNextOrFail(request);
        // The CSBK is out: wait the gap for the called side's answer.
        if (g.gap_timer == nullptr) g.gap_timer = OS_TimerCreateCall(GapExpired);
        OS_TimerStart(g.gap_timer, g.s.preamble_gap_ms);
        DMR_L2SetChannelActivity(DMR_L2PreambleChannelActivity);
        g.gap_waiting = true;
        g.s.preamble_state = 2;
        // No burst is with the MAC while the gap runs: a cancel in the gap
        // must not wait for a burst result that never comes.
        return DMR_L2_STEP_WAIT;
    default:
        if (event == DMR_L2_DL_ACTIVITY) {
            StopGap();
            g.s.preamble_state = 0;
            return DMR_L2_STEP_DONE;
        }
        if (event == DMR_L2_DL_TIMER) {
            StopGap();
            return SequenceNextOrFail(request);
        }
        return DMR_L2_STEP_WAIT;
    }
}

uint32_t DMR_L2PreambleCount(void) {
    return g.s.preamble_count;
}

const uint8_t* DMR_L2PreambleTemplate(void) {
    return g.sequence_template;
}

void DMR_L2PreambleChannelActivity(void) {
    ActivitySeen();
}

bool DMR_L2PreambleGapRunning(void) {
    return g.gap_waiting;
}

// ---- short LC, idle, reverse channel

// A short LC is checked and built (28 data bits, CRC-8, 5 bytes), but the
// MAC adapter has no way to send it: message 110 carries burst types 0-11
// and 16 only, and a short LC burst handed to it stops the radio. The
// request fails instead, and the requester learns it from status 2.
uint32_t DMR_L2ShortLcStep(DMR_L2Request* request, uint32_t event) {
    if (event == DMR_L2_DL_ABORT) return DMR_L2_STEP_CANCELLED;
    if (request == nullptr) return DMR_L2_STEP_FAILED;
    uint8_t data[kShortLcDataBytes] = {};
    if (PayloadBytes(request, data, kShortLcDataBytes) < kShortLcDataBytes) {
        SYSERR_Report(kErrShortLcTooShort, SYSERR_HERE(), request->handle, 0);
        return DMR_L2_STEP_FAILED;
    }
    DMR_L2Burst burst{};
    burst.type = DMR_L2_BURST_CS;
    DMR_ShortLcBuild(be::Get32(data) & 0x0FFFFFFFu, burst.payload);
    if (!MacSendsBurstType(burst.type)) return DMR_L2_STEP_FAILED;
    DMR_L2SendRequestBurst(request, &burst);
    return DMR_L2_STEP_DONE;
}

uint32_t DMR_L2ShortLcReceive(DMR_L2Burst* burst, uint16_t channel_word, const DMR_L2BurstTime* time) {
    if (burst == nullptr) return 0;
    uint8_t out[kShortLcBytes];
    if (!DMR_ShortLcReceive(burst->payload, out)) {
        DMR_L2ReportEvent(channel_word, DMR_L2_EV_BAD_BURST, 0);
        return 0;
    }
    Deliver(DMR_L2_SVC_SHORT_LC, out, kShortLcBytes, channel_word, time);
    return 0;
}

uint32_t DMR_L2IdleStep(DMR_L2Request* request, uint32_t event) {
    if (event == DMR_L2_DL_ABORT) return DMR_L2_STEP_CANCELLED;
    if (request == nullptr) return DMR_L2_STEP_FAILED;
    DMR_L2Burst burst{};
    burst.type = DMR_L2_BURST_ID;
    std::memcpy(burst.payload, DMR_IDLE_PATTERN, sizeof DMR_IDLE_PATTERN);
    DMR_L2SendRequestBurst(request, &burst);
    return DMR_L2_STEP_DONE;
}

uint32_t DMR_L2IdleReceive(DMR_L2Burst* burst, uint16_t channel_word, const DMR_L2BurstTime* time) {
    if (burst == nullptr) return 0;
    if (std::memcmp(burst->payload, DMR_IDLE_PATTERN, sizeof DMR_IDLE_PATTERN) != 0) {
        DMR_L2ReportEvent(channel_word, DMR_L2_EV_BAD_BURST, 0);
        return 0;
    }
    const uint8_t zero = 0;
    Deliver(DMR_L2_SVC_IDLE, &zero, 1, channel_word, time);
    return 0;
}

uint32_t DMR_L2ReverseReceive(DMR_L2Burst* burst, uint16_t channel_word, const DMR_L2BurstTime* time) {
    if (burst == nullptr || burst->type != DMR_L2_BURST_RC) return 0;
    if (!DMR_ReverseChannelValid(burst->payload)) return 0;
    Deliver(DMR_L2_SVC_REVERSE, burst->payload, 1, channel_word, time);
    return 0;
}

// ---- shared

void DMR_L2SendRequestBurst(const DMR_L2Request* request, const DMR_L2Burst* burst) {
    if (request == nullptr || burst == nullptr) return;
    DMR_MacSendBurst(request->channel_word, request->burst_option, &request->burst_time, request->burst_count,
                     request->non_urgent, DMR_L2IsDirectMode() ? 1 : 0, burst);
}

void DMR_L2ControlReset(void) {
    if (g.gap_timer != nullptr) OS_TimerDelete(&g.gap_timer);
    g = Control{};
}

const DMR_L2ControlState* DMR_L2GetControlState(void) {
    return &g.s;
}

// ---- multi-block control

uint32_t DMR_L2MbcStep(DMR_L2Request* request, uint32_t event) {
    if (event == DMR_L2_DL_ABORT) {
        MbcTxIdle();
        return DMR_L2_STEP_CANCELLED;
    }
    if (request == nullptr) {
        MbcTxIdle();
        return DMR_L2_STEP_FAILED;
    }
    if (event == DMR_L2_DL_NEW_WORK) {
        MbcTxIdle();
        const uint32_t length = request->payload.get() != nullptr ? UTIL_PbufLength(request->payload.get()) : 0;
        if (length == 0 || length % kCsbkBytes != 0) {
            SYSERR_Report(kErrMbcNotWholeBlocks, SYSERR_HERE(), request->handle, length);
            return DMR_L2_STEP_FAILED;
        }
        g.mbc_tx.blocks = length / kCsbkBytes;
        return MbcSendNext(request);
    }
    if (!g.mbc_tx.sending) return DMR_L2_STEP_FAILED;
    // Only the previous block's burst-sent moves the sequence on; anything
    // else (a failed burst, a "go on" without a result) ends it.
    if (event != DMR_L2_DL_BURST_SENT) {
        MbcTxIdle();
        return DMR_L2_STEP_FAILED;
    }
    return MbcSendNext(request);
}

uint32_t DMR_L2MbcReceive(DMR_L2Burst* burst, uint16_t channel_word, const DMR_L2BurstTime* time) {
    MbcRx& r = g.mbc_rx;
    if (burst == nullptr) return r.collecting ? 1 : 0;
    if (burst->type == DMR_L2_BURST_MH) {
        // A header drops whatever was being collected.
        MbcRxDrop();
        if (!DMR_HeaderValid(burst->payload, DMR_MASK_MBC_HEADER)) {
            DMR_L2ReportEvent(channel_word, DMR_L2_EV_BAD_BURST, 0);
            return 0;
        }
        std::memcpy(r.bytes[0], burst->payload, kCsbkBytes);
        r.blocks = 1;
        if (DMR_MbcBlockIsLast(burst->payload)) {
            MbcRxDeliver(channel_word, time);
            return 0;
        }
        r.collecting = true;
        r.crc = DMR_BLOCK_CRC_START;
        return 1;
    }
    if (!r.collecting) return 0;
    if (burst->type != DMR_L2_BURST_MC) return 1;  // other bursts pass by the collection
    if (r.blocks >= kMbcMaxBlocks) {
        MbcRxDrop();
        DMR_L2ReportEvent(channel_word, DMR_L2_EV_BAD_BURST, 0);
        return 0;
    }
    std::memcpy(r.bytes[r.blocks], burst->payload, kCsbkBytes);
    ++r.blocks;
    if (!DMR_MbcBlockIsLast(burst->payload)) {
        r.crc = DMR_BlockCrcUpdate(burst->payload, kCsbkBytes, r.crc);
        return 1;
    }
    if (!DMR_BlockCrcLastValid(burst->payload, r.crc)) {
        MbcRxDrop();
        DMR_L2ReportEvent(channel_word, DMR_L2_EV_BAD_BURST, 0);
        return 0;
    }
    MbcRxDeliver(channel_word, time);
    return 0;
}

// ---- wake-up burst

// The context's wake-up flag picks the form: a voice LC header from the
// first 9 payload bytes, or a CSBK from the first 10.
uint32_t DMR_L2WakeupStep(DMR_L2Request* request, uint32_t event) {
    switch (event) {
    case DMR_L2_DL_NEW_WORK: break;
    case DMR_L2_DL_BURST_SENT: return DMR_L2_STEP_DONE;
    case DMR_L2_DL_BURST_FAILED: return DMR_L2_STEP_FAILED;
    case DMR_L2_DL_ABORT: return DMR_L2_STEP_CANCELLED;
    default: return DMR_L2_STEP_BURST;
    }
    if (request == nullptr) return DMR_L2_STEP_FAILED;
    DMR_L2Burst burst{};
    if (request->context.wakeup != 0) {
        PayloadBytes(request, burst.payload, kVoiceLcBytes);
        burst.type = DMR_L2_BURST_LC;
        DMR_RsEncode1209(burst.payload, DMR_RS_MASK_VOICE_LC);
    } else {
        PayloadBytes(request, burst.payload, kCsbkDataBytes);
        burst.type = DMR_L2_BURST_CK;
        DMR_HeaderSeal(burst.payload, DMR_MASK_CSBK);
    }
    DMR_L2SendRequestBurst(request, &burst);
    return DMR_L2_STEP_BURST;
}

// Runs ahead of the burst's own receiver, on the bytes as received: the
// wake-up service judges a voice LC header or preamble CSBK whatever its
// own receiver's check says.
void DMR_L2WakeupCheck(const DMR_L2Burst* burst, uint16_t channel_word, const DMR_L2BurstTime* time) {
    if (burst == nullptr || !DMR_L2IsSlotRegistered(DMR_L2_SVC_WAKEUP)) return;
    const bool lc_header = burst->type == DMR_L2_BURST_LC;
    const bool preamble =
        burst->type == DMR_L2_BURST_CK && (burst->payload[0] & kPreambleOpcodeMask) == kPreambleOpcode;
    if (!lc_header && !preamble) return;
    UTIL_Pbuf* chain = UTIL_PbufAllocCopy(burst->payload, kCsbkBytes);
    if (chain == nullptr) return;
    const DMR_L2BurstTime zero_time{};
    DMR_L2DataContext context{};
    context.wakeup = lc_header ? 1 : 0;
    uint8_t answer = 0;
    DMR_L2Deliver(DMR_L2_SVC_WAKEUP, 0, 0, 0, chain, channel_word, time != nullptr ? time : &zero_time, &context,
                  &answer);
}
}
