// The status module of the conventional DMR services: call processing's
// status request goes out as a group status CSBK carrying the persisted
// 4-bit message counter and waits for an acknowledgement (two tries); a
// received group status is indicated, acknowledged when configured and
// reported to the "PERS task".
#include "dmr/services/dmr_svc_status.h"

#include "dmr/services/dmr_svc_alert.h"
#include "dmr/services/dmr_svc_config.h"
#include "dmr/services/dmr_svc_request.h"
#include "dmr/services/dmr_svc_session.h"
#include "callproc/core/cp_channel_activation.h"
#include "signalling/stun/sig_stun.h"
#include "storage/nv_store.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_pbuf.h"

namespace {

constexpr uint32_t kCsbkBytes = 12;
constexpr uint32_t kServiceCsbk = 1;
constexpr uint32_t kPriority = 1;
constexpr uint8_t kFlagsStatus = 11;
constexpr uint8_t kCounterMask = 0x0F;
constexpr uint32_t kAllUnits = 0xFFFFFF;
constexpr uint32_t kKindStatus = 6;
constexpr uint32_t kClassAck = 1;
constexpr uint32_t kClassStatus = 2;
constexpr uint32_t kClassStatusAll = 3;
// The request sender keeps one request: a later send of another module
// takes its place and the status's completion is never called (the CSBK
// still goes on the air from layer 2). While the status waits for its
// completion the answer timer runs this much longer than the answer wait,
// so a dropped completion ends in a retry instead of a status busy for ever.
constexpr uint32_t kSendGuardMs = 1000;

struct Status {
    uint8_t busy;
    OS_Timer* answer_timer;
    uint16_t answer_wait_ms;
    uint8_t max_tries;
    uint8_t tries;
    uint8_t counter;
    uint8_t tag;
    uint8_t slot;
    uint8_t answer_flag;
    // Set while the answer timer runs; a retry posted by an expiry that
    // lost the race with the answer finds it clear.
    uint8_t waiting;
    // The status is with the sender, its completion to come.
    uint8_t in_sender;
    uint8_t report_pending;
    uint32_t report_to;
    uint32_t report_from;
    OS_Timer* report_timer;
};
Status g;

void AnswerTimerInCp(void*) {
    if (g.waiting == 0 || g.busy == 0) return;
    g.waiting = 0;
    DMR_StatusRetry();
}
void AnswerTimerExpired(void) { OS_PostCall(OS_TASK_CP, AnswerTimerInCp); }

void ReportTimerInCp(void*) {
    g.busy = 0;
    if (g.report_pending != 0) {
        DMR_SvcPostSignalIndication(DMR_EVENT_STATUS_ACK, kClassAck, g.report_from, g.report_to);
    }
    g.report_pending = 0;
    if (g.report_timer != nullptr) OS_TimerDelete(&g.report_timer);
}
void ReportTimerExpired(void) { OS_PostCall(OS_TASK_CP, ReportTimerInCp); }

void StartAnswerTimer(uint32_t ms) {
    if (g.answer_timer == nullptr) g.answer_timer = OS_TimerCreateCall(AnswerTimerExpired);
    g.waiting = 1;
    OS_TimerStart(g.answer_timer, ms);
}

void StopAnswerTimer() {
    g.waiting = 0;
    if (g.answer_timer != nullptr) OS_TimerStop(g.answer_timer);
}

void Answer(uint32_t result) { DMR_SvcAnswerRequest(g.slot, g.tag, g.answer_flag, result); }

// The group status with the current counter to the default group.
uint8_t SendStatus() {
    const DMR_ChannelConfig* s = DMR_SvcGetConfig();
    if (s == nullptr) return 0;
    DMR_SvcSetPreambleMode(DMR_PREAMBLE_NORMAL);
    T3_GroupStatusFields f{};
    f.code = g.counter;
    f.target = s->defaultGroup;
    f.source = s->ownAddress;
    uint8_t* block = nullptr;
    if (T3_EncodePdu(T3_MSG_GROUP_STATUS, &f, &block) == 0) {
        OS_Free(block);
        SYSERR_Report(DMR_ERR_ENC_STATUS, SYSERR_HERE(), T3_MSG_GROUP_STATUS, s->defaultGroup);
        return 0;
    }
    UTIL_Pbuf* chain = UTIL_PbufAlloc(block, kCsbkBytes, UTIL_PBUF_OWNED);
    const DMR_L2DataContext context{};
    if (DMR_SvcSubmit(kServiceCsbk, kFlagsStatus, s->defaultGroup, chain, DMR_SEND_ANSWER, kPriority, &context,
                      DMR_StatusSendDone) == 0) {
        return 0;
    }
    g.in_sender = 1;
    StartAnswerTimer(g.answer_wait_ms + kSendGuardMs);
    return 1;
}

}  // namespace

extern "C" {

void DMR_StatusStart(const DMR_SvcRequest* request) {
    const uint8_t tag = static_cast<uint8_t>(request->tag);
    const uint8_t answer_flag = (request->flags & DMR_REQ_FLAG_ANSWER) != 0 ? 1 : 0;
    if (g.busy != 0) {
        // One status at a time: the second request is refused on its own
        // and the transmitter granted for it is given back.
        DMR_SvcAnswerRequest(request->slot, tag, answer_flag, DMR_ANS_FAILED);
        DMR_SvcFinishTx();
        return;
    }
    g.busy = 1;
    g.tag = tag;
    g.slot = request->slot;
    g.answer_flag = answer_flag;
    g.max_tries = DMR_STATUS_MAX_TRIES;
    g.tries = 0;
    g.waiting = 0;
    g.in_sender = 0;
    const DMR_ChannelConfig* s = DMR_SvcGetConfig();
    g.answer_wait_ms = static_cast<uint16_t>(s != nullptr ? s->answerWaitMs : DMR_DEFAULT_ANSWER_WAIT_MS);
    g.counter = DMR_StatusReadCounter();
    if (SendStatus() != 0) {
        DMR_SvcTxOpsBegin();
    } else {
        // Nothing went on the air: refused, and the transmitter granted for
        // it is given back.
        g.busy = 0;
        Answer(DMR_ANS_FAILED);
        DMR_SvcFinishTx();
    }
}

void DMR_StatusSendDone(uint16_t channel_word, uint32_t service_type, uint16_t handle, uint32_t status) {
    (void)channel_word;
    (void)service_type;
    (void)handle;
    if (g.busy == 0 || g.report_pending != 0 || g.in_sender == 0) return;
    g.in_sender = 0;
    if (status == DMR_L2_STATUS_DONE) {
        StartAnswerTimer(g.answer_wait_ms);
    } else if (status == DMR_L2_STATUS_NO_ACCESS) {
        DMR_StatusFinish(DMR_ALERT_LEFT);
    } else {
        DMR_StatusRetry();
    }
}

void DMR_StatusRetry(void) {
    if (g.busy == 0 || g.report_pending != 0) return;
    StopAnswerTimer();
    g.in_sender = 0;
    ++g.tries;
    if (g.tries < g.max_tries && SendStatus() != 0) return;
    // Out of tries, or the status can no longer be handed over.
    DMR_StatusFinish(DMR_ALERT_NO_ANSWER);
}

void DMR_StatusFinish(uint32_t result) {
    g.waiting = 0;
    g.in_sender = 0;
    if (g.answer_timer != nullptr) OS_TimerDelete(&g.answer_timer);
    DMR_SvcFinishTx();
    switch (result) {
        case DMR_ALERT_ANSWERED: break;  // busy until the report timer
        case DMR_ALERT_NO_ANSWER: g.busy = 0; break;
        case DMR_ALERT_LEFT:
            Answer(DMR_ANS_NO_ANSWER);
            g.busy = 0;
            break;
        default:
            Answer(DMR_ANS_FAILED);
            g.busy = 0;
            break;
    }
    DMR_SvcTxOpsEnd();
}

void DMR_StatusOnReceived(const T3_DecodedPdu* pdu) {
    const DMR_ChannelConfig* s = DMR_SvcGetConfig();
    if (s == nullptr || pdu == nullptr || pdu->fields == nullptr || SIG_IsStunned()) return;
    const auto* f = static_cast<const T3_GroupStatusFields*>(pdu->fields);
    if (f->source == s->ownAddress) return;
    DMR_SvcIndication ind{};
    ind.channel = CP_GetActiveChannel();
    ind.first = f->source;
    ind.second = f->target;
    ind.flag = 1;
    ind.kind = kKindStatus;
    DMR_SvcIndicate(&ind);
    if (s->statusAck != 0) DMR_SvcSendAck(f->source, s->ownAddress, DMR_OPCODE_STATUS, nullptr);
    DMR_SvcPostSignalIndication(DMR_EVENT_STATUS, f->target == kAllUnits ? kClassStatusAll : kClassStatus, f->source,
                                f->target);
}

void DMR_StatusOnAck(const T3_DecodedPdu* pdu) {
    if (pdu == nullptr || pdu->fields == nullptr) return;
    // Only the status on the air is answered, and only once.
    if (g.busy == 0 || g.report_pending != 0) return;
    const auto* f = static_cast<const T3_AckFields*>(pdu->fields);
    DMR_StatusFinish(DMR_ALERT_ANSWERED);
    g.report_to = f->target;
    g.report_from = f->source;
    g.report_pending = 1;
    if (g.report_timer == nullptr) g.report_timer = OS_TimerCreateCall(ReportTimerExpired);
    OS_TimerStart(g.report_timer, DMR_STATUS_REPORT_MS);
}

void DMR_StatusAdvanceCounter(void) {
    uint8_t next = static_cast<uint8_t>(DMR_StatusReadCounter() + 1);
    if (next > kCounterMask) next = 0;
    if (!NV_Begin()) return;
    NV_WriteItem(DMR_NV_ITEM_STATUS_COUNTER, &next, 1);
    NV_Commit(nullptr);
}

uint8_t DMR_StatusReadCounter(void) {
    uint8_t value = 0;
    NV_ReadItem(DMR_NV_ITEM_STATUS_COUNTER, &value, 1);
    return static_cast<uint8_t>(value & kCounterMask);
}

void DMR_StatusStop(void) {
    // A status still waiting for its answer is over: the session leaves the
    // channel. One already answered keeps nothing to report.
    if (g.busy != 0 && g.report_pending == 0) DMR_StatusFinish(DMR_ALERT_LEFT);
    if (g.answer_timer != nullptr) OS_TimerDelete(&g.answer_timer);
    if (g.report_timer != nullptr) OS_TimerDelete(&g.report_timer);
    g.waiting = 0;
    g.report_pending = 0;
    g.busy = 0;
}

void DMR_StatusGetStateForTest(DMR_StatusState* out) {
    out->busy = g.busy;
    out->answer_wait_ms = g.answer_wait_ms;
    out->max_tries = g.max_tries;
    out->tries = g.tries;
    out->counter = g.counter;
    out->tag = g.tag;
    out->slot = g.slot;
    out->report_pending = g.report_pending;
    out->report_to = g.report_to;
    out->report_from = g.report_from;
    out->answer_flag = g.answer_flag;
}

// The timers of an earlier run of the test kernel are gone with its heap.
void DMR_StatusResetForTest(void) { g = Status{}; }

}
