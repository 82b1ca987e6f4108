// Digit strings and polls: one exchange at a time, sent through the
// services' request sender to the channel's digit destination. A digit
// string is delivered when no negative answer arrives within the answer
// time; a poll is four CSBKs and reports nothing.
#include "dmr/services/dmr_svc_digits.h"

#include <cstring>

#include "dmr/services/dmr_svc_config.h"
#include "dmr/services/dmr_svc_request.h"
#include "dmr/services/dmr_svc_session.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_pbuf.h"

namespace {

// Data flags of both sends: rate 1/2, individual, unconfirmed.
constexpr uint8_t kDataFlags = DMR_L2_FLAG_RATE_1_2;
constexpr uint32_t kPriority = 1;
// Answer time without a section.
constexpr uint32_t kDefaultAnswerWaitMs = 600;
// Defined-data format of a dial string (BCD).
constexpr uint32_t kDdFormatBcd = 1;

// Internal finishing results.
constexpr uint32_t kEndQuiet = 0;
constexpr uint32_t kEndNegative = 1;
constexpr uint32_t kEndDelivered = 2;
constexpr uint32_t kEndQuiet2 = 3;
constexpr uint32_t kEndNoAnswer = 4;

struct State {
    uint32_t destination;
    char digits[DMR_DIGITS_MAX + 1];
    uint8_t slot;
    uint8_t tag;
    uint8_t answer_flag;
    OS_Timer* timer;
    uint8_t poll_busy;
    uint8_t waiting;
    uint8_t poll_count;
};
State g{};

void Answer(uint32_t result) { DMR_SvcAnswerRequest(g.slot, g.tag, g.answer_flag, result); }

void Keep(const DMR_SvcRequest* request) {
    g.slot = request->slot;
    g.tag = static_cast<uint8_t>(request->tag);
    g.answer_flag = (request->flags & DMR_REQ_FLAG_ANSWER) != 0 ? 1 : 0;
}

// 0x0C08 to the "PERS task": the transmit slot and the outcome.
void PostResult(uint32_t result) {
    uint8_t m[16] = {};
    const OS_Message header{sizeof m, DMR_MSG_DIGIT_RESULT, 0};
    std::memcpy(m, &header, sizeof header);
    m[8] = static_cast<uint8_t>(g.slot);  // the request slot of the "PERS task"
    be::Put32(m + 12, result);
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(m));
}

// A timer restarted for a newer exchange before this call ran is running
// again: the stale expiry is ignored.
void AnswerTimeout(void*) {
    if (g.waiting != 0 && g.timer != nullptr && !OS_TimerIsRunning(g.timer)) DMR_DigitFinish(kEndDelivered);
}
// Timer context: the work is done in the "CP task".
void OnAnswerTimer() { OS_PostCall(OS_TASK_CP, AnswerTimeout); }

void StartAnswerTimer() {
    const DMR_ChannelConfig* s = DMR_SvcGetConfig();
    const uint32_t ms = s != nullptr ? s->answerWaitMs : kDefaultAnswerWaitMs;
    if (g.timer == nullptr) g.timer = OS_TimerCreateCall(OnAnswerTimer);
    OS_TimerStart(g.timer, ms);
}

void ClearState() {
    if (g.timer != nullptr) OS_TimerDelete(&g.timer);
    g.waiting = 0;
    g.poll_busy = 0;
    g.poll_count = 0;
}

// One poll CSBK to the digit destination, sent as an answer (never refused
// by the channel activity).
void SendPoll() {
    T3_MaintFields f{};
    f.head.fid = DMR_POLL_FID;
    f.maintKind = 0;
    f.target = g.destination;
    f.source = DMR_SvcGetOwnAddress();
    uint8_t* block = nullptr;
    if (T3_EncodePdu(T3_MSG_P_MAINT, &f, &block) == 0 || block == nullptr) {
        SYSERR_Report(DMR_ERR_ENC_POLL, SYSERR_HERE(), g.destination, 0);
        return;
    }
    UTIL_Pbuf* chain = UTIL_PbufAlloc(block, T3_PduBufferSize(T3_CLASS_BLOCK), UTIL_PBUF_OWNED);
    const DMR_L2DataContext context{};
    if (DMR_SvcSubmit(DMR_L2_SVC_CSBK, kDataFlags, g.destination, chain, DMR_SEND_ANSWER, kPriority, &context,
                      DMR_PollSendDone) == 0) {
        // Not expected for an answer; count it as sent so the poll ends.
        DMR_PollSendDone(0, DMR_L2_SVC_CSBK, 0, DMR_L2_STATUS_FAILED);
    }
}

}  // namespace

extern "C" {

uint32_t DMR_DigitEncode(const char* text, uint32_t n, uint8_t* out) {
    const uint32_t bytes = (n + 1) / 2;
    std::memset(out, 0, bytes);
    for (uint32_t i = 0; i < n; ++i) {
        const char c = text[i];
        uint8_t nibble;
        if (c == '*') {
            nibble = 10;
        } else if (c == '#') {
            nibble = 11;
        } else {
            nibble = static_cast<uint8_t>((c - '0') & 0x0F);
        }
        out[i / 2] |= (i % 2 == 0) ? static_cast<uint8_t>(nibble << 4) : nibble;
    }
    return bytes;
}

void DMR_DigitSend(const DMR_SvcRequest* request) {
    Keep(request);
    const char* text = request->text.get();
    if (text == nullptr) {
        g.waiting = 0;
        Answer(DMR_ANS_FAILED);
        return;
    }
    uint32_t n = 0;
    while (n < DMR_DIGITS_MAX && text[n] != '\0') {
        g.digits[n] = text[n];
        ++n;
    }
    g.digits[n] = '\0';
    DMR_SvcSetPreambleMode(DMR_PREAMBLE_NORMAL);
    if (n != 0) {
        const uint32_t bytes = (n + 1) / 2;
        auto* payload = static_cast<uint8_t*>(OS_Malloc(bytes));
        DMR_DigitEncode(g.digits, n, payload);
        UTIL_Pbuf* chain = UTIL_PbufAlloc(payload, static_cast<uint16_t>(bytes), UTIL_PBUF_OWNED);
        DMR_L2DataContext context{};
        context.dd_format = kDdFormatBcd;
        context.trailing_pad_bits = (n % 2 != 0) ? 4 : 8;
        if (DMR_SvcSubmit(DMR_L2_SVC_DEFINED_SHORT, kDataFlags, g.destination, chain, DMR_SEND_REQUEST, kPriority,
                          &context, DMR_DigitSendDone) != 0) {
            return;
        }
    }
    g.waiting = 0;
    Answer(DMR_ANS_FAILED);
}

void DMR_DigitSendDone(uint16_t, uint32_t, uint16_t, uint32_t status) {
    switch (status) {
        case DMR_L2_STATUS_DONE:
        case 5:
            g.waiting = 1;
            DMR_SvcTxOpsBegin();
            StartAnswerTimer();
            break;
        case DMR_L2_STATUS_NO_ACCESS:
            DMR_DigitFinish(kEndNoAnswer);
            break;
        case DMR_L2_STATUS_MEMORY_FULL:
            DMR_DigitFinish(kEndNegative);
            break;
        default:
            DMR_DigitFinish(kEndDelivered);
            break;
    }
}

void DMR_DigitFinish(uint32_t result) {
    switch (result) {
        case kEndQuiet:
        case kEndQuiet2:
            break;
        case kEndDelivered:
            PostResult(DMR_ANS_ANSWERED);
            break;
        case kEndNoAnswer:
            PostResult(DMR_ANS_NO_ANSWER);
            break;
        default:
            PostResult(DMR_ANS_NEGATIVE);
            break;
    }
    ClearState();
    DMR_SvcFinishTx();
    DMR_SvcTxOpsEnd();
}

// A negative answer only ends a digit string that is waiting for one: a
// late or stray NACK must not end another transmission's activity.
void DMR_DigitOnNack(const T3_DecodedPdu* pdu) {
    if (pdu == nullptr || pdu->fields == nullptr || g.waiting == 0) return;
    DMR_DigitFinish(kEndNegative);
}

// A call to the digit destination ends the wait quietly.
void DMR_DigitEnd(void) {
    if (g.waiting != 0) DMR_DigitFinish(kEndQuiet);
}

uint8_t DMR_DigitIsWaiting(void) { return g.waiting; }

// The session leaves the channel: a digit string still waiting for a
// negative answer ends as unanswered (no answer can come any more), a poll
// stops where it is.
void DMR_DigitStop(void) {
    if (g.waiting != 0) {
        DMR_DigitFinish(kEndNoAnswer);
        return;
    }
    ClearState();
}

void DMR_DigitSetDestination(uint32_t address) { g.destination = address; }

void DMR_PollSend(const DMR_SvcRequest* request) {
    if (g.poll_busy != 0) {
        // Refused with the second request's own slot and tag; the running
        // poll keeps its own.
        DMR_SvcAnswerRequest(request->slot, static_cast<uint8_t>(request->tag),
                             (request->flags & DMR_REQ_FLAG_ANSWER) != 0 ? 1 : 0, DMR_ANS_FAILED);
        return;
    }
    Keep(request);
    DMR_SvcSetPreambleMode(DMR_PREAMBLE_NONE);
    g.poll_busy = 1;
    DMR_SvcTxOpsBegin();
    SendPoll();
}

void DMR_PollSendDone(uint16_t, uint32_t, uint16_t, uint32_t) {
    ++g.poll_count;
    if (g.poll_count < DMR_POLL_SENDS) {
        SendPoll();
        return;
    }
    DMR_DigitFinish(kEndQuiet);
}

void DMR_DigitGetStateForTest(DMR_DigitState* out) {
    out->destination = g.destination;
    out->slot = g.slot;
    out->tag = g.tag;
    out->answer_flag = g.answer_flag;
    out->poll_busy = g.poll_busy;
    out->waiting = g.waiting;
    out->poll_count = g.poll_count;
}

void DMR_DigitResetForTest(void) {
    if (g.timer != nullptr) OS_TimerDelete(&g.timer);
    g = State{};
}

}
