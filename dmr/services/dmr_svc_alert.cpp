// The alert module of the conventional DMR services: one outgoing exchange
// at a time (call alert, check or function request, retried until it is
// answered or the tries run out), the answering side of the same exchanges,
// the acknowledgement and NACK senders every module uses, and the call
// report 0x0C37 to the "PERS task".
#include "dmr/services/dmr_svc_alert.h"

#include <cstring>

#include "callproc/core/cp_channel_activation.h"
#include "data_services/rds_rxdata_codec.h"
#include "dmr/services/dmr_svc_config.h"
#include "dmr/services/dmr_svc_dispatch.h"
#include "dmr/services/dmr_svc_request.h"
#include "dmr/services/dmr_svc_session.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_pbuf.h"
#include "system/util_text.h"

namespace {

constexpr uint32_t kCsbkBytes = 12;
constexpr uint32_t kServiceCsbk = 1;
constexpr uint32_t kPriority = 1;
constexpr uint8_t kFlagsRequest = 10;
constexpr uint8_t kFlagsAnswer = 8;
constexpr uint16_t kAnswerBit = 0x80;
constexpr uint32_t kReportClassAlert = 1;
constexpr uint32_t kReportDigits = 13;
// The request sender keeps one request: a later send takes its place and
// the earlier completion is never called (the earlier CSBK still goes on
// the air from layer 2). While a request of this module waits for its
// completion the answer timer runs this much longer than the answer wait,
// so an exchange whose completion was dropped is retried instead of hanging.
constexpr uint32_t kSendGuardMs = 1000;

// Function sub-kinds of the requests (answers carry bit 7 on top).
constexpr uint16_t kFunction0 = 0;
constexpr uint16_t kFunction126 = 126;
constexpr uint16_t kFunction127 = 127;

struct Alert {
    uint32_t own_address;
    uint32_t target;  // 0: idle
    uint32_t request_type;
    uint16_t sub_kind;
    OS_Timer* timer;
    uint32_t answer_wait_ms;
    uint16_t check_value;
    uint8_t max_tries;
    uint8_t tries;
    // Set while the answer timer runs; a retry posted by an expiry that
    // lost the race with the answer finds it clear.
    uint8_t waiting;
    // The exchange's request is with the sender, its completion to come.
    uint8_t in_sender;
    // A received check whose acknowledgement is still with the sender.
    uint8_t check_pending;
    DMR_SvcIndication check_indication;
};
Alert g;

void AnswerTimerInCp(void*) {
    if (g.waiting == 0) return;
    g.waiting = 0;
    DMR_AlertRetry();
}
void AnswerTimerExpired(void) { OS_PostCall(OS_TASK_CP, AnswerTimerInCp); }

void CheckAckDone(uint16_t, uint32_t, uint16_t, uint32_t);

void StopAnswerTimer() {
    g.waiting = 0;
    if (g.timer != nullptr) OS_TimerStop(g.timer);
}

void StartAnswerTimer(uint32_t ms) {
    if (g.timer == nullptr) return;
    g.waiting = 1;
    OS_TimerStart(g.timer, ms);
}

// The request is on the air: the answer is awaited.
void RequestSent() {
    g.in_sender = 0;
    StartAnswerTimer(g.answer_wait_ms);
}

// The request was handed to the sender: its completion is awaited, and
// the answer timer guards against a completion that never comes.
void RequestHandedOver() {
    g.in_sender = 1;
    StartAnswerTimer(g.answer_wait_ms + kSendGuardMs);
}

// Completion of sends nobody waits for (answers, NACKs).
void NothingToDo(uint16_t, uint32_t, uint16_t, uint32_t) {}

// Encodes a CSBK and hands it to the request sender with a zeroed context.
// An encoding failure is reported and nothing is sent.
uint8_t SendCsbk(uint32_t id, void* fields, uint32_t error, uint8_t flags, uint32_t destination, uint32_t mode,
                 DMR_L2Completion* completion) {
    uint8_t* block = nullptr;
    if (T3_EncodePdu(id, fields, &block) == 0) {
        OS_Free(block);
        SYSERR_Report(error, SYSERR_HERE(), id, destination);
        return 0;
    }
    UTIL_Pbuf* chain = UTIL_PbufAlloc(block, kCsbkBytes, UTIL_PBUF_OWNED);
    const DMR_L2DataContext context{};
    // What of this module's is with the sender now loses its completion
    // when this send takes the sender's place.
    const bool replaces = DMR_SvcRequestPending() != 0;
    const bool replaces_ack = replaces && g.check_pending != 0;
    const bool replaces_request = replaces && g.target != 0 && g.in_sender != 0;
    if (DMR_SvcSubmit(kServiceCsbk, flags, destination, chain, mode, kPriority, &context,
                      completion != nullptr ? completion : NothingToDo) == 0) {
        return 0;
    }
    if (replaces_ack) CheckAckDone(0, kServiceCsbk, 0, DMR_L2_STATUS_DONE);
    if (replaces_request) RequestSent();
    return 1;
}

uint8_t SendCallAlert() {
    DMR_SvcSetPreambleMode(DMR_PREAMBLE_NORMAL);
    T3_CallAlertFields f{};
    f.target = g.target;
    f.source = g.own_address;
    return SendCsbk(T3_MSG_CALL_ALERT, &f, DMR_ERR_ENC_ALERT, kFlagsRequest, g.target, DMR_SEND_REQUEST,
                    DMR_AlertSendDone);
}

uint8_t SendFunctionRequest() {
    DMR_SvcSetPreambleMode(DMR_PREAMBLE_NORMAL);
    T3_FunctionFields f{};
    f.code = g.sub_kind;
    f.target = g.target;
    f.source = g.own_address;
    return SendCsbk(T3_MSG_FUNCTION, &f, DMR_ERR_ENC_FUNCTION, kFlagsRequest, g.target, DMR_SEND_REQUEST,
                    DMR_AlertSendDone);
}

uint8_t SendCheck() {
    DMR_SvcSetPreambleMode(DMR_PREAMBLE_NORMAL);
    T3_CheckFields f{};
    f.code = static_cast<uint8_t>(g.check_value == 0 ? 1 : g.check_value);
    f.firstAddress = g.own_address;
    f.secondAddress = g.target;
    return SendCsbk(T3_MSG_CHECK, &f, DMR_ERR_ENC_CHECK, kFlagsRequest, g.target, DMR_SEND_REQUEST,
                    DMR_AlertSendDone);
}

// The request of the stored type, again.
uint8_t SendStoredRequest() {
    switch (g.request_type) {
        case DMR_ALERT_CHECK: return SendCheck();
        case DMR_ALERT_CALL_ALERT: return SendCallAlert();
        default: return SendFunctionRequest();
    }
}

// Sends the stored request once more; an exchange whose request can no
// longer be handed over ends as unanswered instead of waiting for a
// completion that never comes.
void Resend() {
    StopAnswerTimer();
    g.in_sender = 0;
    if (SendStoredRequest() == 0) {
        DMR_AlertFinish(DMR_ALERT_NO_ANSWER);
        return;
    }
    RequestHandedOver();
}

void SendFunctionAnswer(uint32_t requester, uint32_t from, uint16_t sub_kind) {
    DMR_SvcSetPreambleMode(DMR_PREAMBLE_NONE);
    T3_FunctionFields f{};
    f.code = static_cast<uint16_t>(sub_kind | kAnswerBit);
    f.target = requester;
    f.source = from;
    SendCsbk(T3_MSG_FUNCTION, &f, DMR_ERR_ENC_FUNCTION_ANSWER, kFlagsAnswer, requester, DMR_SEND_ANSWER, nullptr);
}

DMR_SvcIndication Indication(uint32_t first, uint32_t second, uint8_t flag, uint32_t kind, uint16_t value) {
    DMR_SvcIndication ind{};
    ind.channel = CP_GetActiveChannel();
    ind.first = first;
    ind.second = second;
    ind.flag = flag;
    ind.kind = kind;
    ind.value = value;
    return ind;
}

// The check's acknowledgement went: the kept indication is delivered.
void CheckAckDone(uint16_t, uint32_t, uint16_t, uint32_t) {
    if (g.check_pending == 0) return;
    g.check_pending = 0;
    const DMR_SvcIndication ind = g.check_indication;
    DMR_SvcIndicate(&ind);
}

// The decimal address as exactly as many digits as it has.
uint8_t PutDigits(uint8_t* out, uint32_t address) {
    uint32_t n = UTIL_CountDecimalDigits(address);
    if (n > kReportDigits) n = kReportDigits;
    char text[kReportDigits];
    UTIL_FormatDecimalFixed(address, n, text);
    std::memcpy(out, text, n);
    return static_cast<uint8_t>(n);
}

// The last response of the radio data services to an incoming data call.
DMR_DataCallResponse g_data_response{};

void TakeDataCallResponse(void* payload) {
    const auto* p = static_cast<const uint32_t*>(payload);
    g_data_response.request_word = p[0];
    g_data_response.response = p[1];
    g_data_response.count++;
}

}  // namespace

extern "C" {

void DMR_AlertInit(uint32_t own_address, uint32_t answer_wait_ms, uint8_t max_tries) {
    g.own_address = own_address;
    g.answer_wait_ms = answer_wait_ms;
    g.max_tries = max_tries;
    g.target = 0;
    g.request_type = 0;
    g.sub_kind = 0;
    g.tries = 0;
    g.check_value = 0;
    g.waiting = 0;
    g.in_sender = 0;
    g.check_pending = 0;
    if (g.timer == nullptr) g.timer = OS_TimerCreateCall(AnswerTimerExpired);
}

uint8_t DMR_AlertStart(uint32_t target, uint32_t request_type, uint32_t value) {
    if (g.target != 0) {
        if (request_type == DMR_ALERT_CANCEL1 || request_type == DMR_ALERT_CANCEL2) {
            DMR_AlertFinish(DMR_ALERT_CANCELLED);
        } else {
            DMR_SvcReportResult(DMR_ALERT_REFUSED, target);
        }
        return 0;
    }
    g.request_type = request_type;
    g.tries = 0;
    StopAnswerTimer();
    g.in_sender = 0;
    DMR_SvcSetPreambleMode(DMR_PREAMBLE_NORMAL);
    uint8_t sent = 0;
    switch (request_type) {
        case DMR_ALERT_FUNCTION0:
        case DMR_ALERT_FUNCTION127:
        case DMR_ALERT_FUNCTION126:
            g.sub_kind = request_type == DMR_ALERT_FUNCTION0     ? kFunction0
                         : request_type == DMR_ALERT_FUNCTION127 ? kFunction127
                                                                 : kFunction126;
            g.target = target;
            sent = SendFunctionRequest();
            break;
        case DMR_ALERT_CHECK:
            g.target = target;
            g.check_value = static_cast<uint16_t>(value);
            sent = SendCheck();
            break;
        case DMR_ALERT_CALL_ALERT:
            g.target = target;
            sent = SendCallAlert();
            break;
        default: g.target = 0; return 0;
    }
    // Nothing went to the sender: no completion will come, so no exchange runs.
    if (sent == 0) {
        g.target = 0;
        return 0;
    }
    RequestHandedOver();
    return 1;
}

void DMR_AlertStop(void) {
    DMR_AlertFinish(DMR_ALERT_CANCELLED);
    g.waiting = 0;
    g.check_pending = 0;
    if (g.timer != nullptr) OS_TimerDelete(&g.timer);
}

void DMR_AlertSendDone(uint16_t channel_word, uint32_t service_type, uint16_t handle, uint32_t status) {
    (void)channel_word;
    (void)service_type;
    (void)handle;
    if (g.target == 0 || g.in_sender == 0) return;
    if (status == DMR_L2_STATUS_DONE) {
        RequestSent();
        return;
    }
    StopAnswerTimer();
    g.in_sender = 0;
    if (status == DMR_L2_STATUS_NO_ACCESS) {
        DMR_AlertFinish(DMR_ALERT_LEFT);
        return;
    }
    ++g.tries;
    if (g.tries < g.max_tries) {
        Resend();
    } else {
        DMR_AlertFinish(DMR_ALERT_NO_ANSWER);
    }
}

void DMR_AlertRetry(void) {
    if (g.target == 0) return;
    StopAnswerTimer();
    g.in_sender = 0;
    ++g.tries;
    if (g.tries >= g.max_tries) {
        DMR_AlertFinish(DMR_ALERT_NO_ANSWER);
        return;
    }
    Resend();
}

void DMR_AlertFinish(uint32_t result) {
    if (g.target == 0) return;
    const uint32_t target = g.target;
    g.target = 0;
    g.in_sender = 0;
    StopAnswerTimer();
    DMR_SvcReportResult(result, target);
    DMR_SvcFinishTx();
    DMR_SvcTxOpsEnd();
}

void DMR_AlertOnAlert(const T3_DecodedPdu* pdu) {
    const DMR_ChannelConfig* s = DMR_SvcGetConfig();
    if (s == nullptr || pdu == nullptr || pdu->fields == nullptr) return;
    const auto* f = static_cast<const T3_CallAlertFields*>(pdu->fields);
    if (s->alertAnswer == 0) {
        DMR_SvcSendNack(f->source, f->target, DMR_OPCODE_CALL_ALERT);
        return;
    }
    const DMR_SvcAlertFilter* filter = DMR_SvcGetAlertFilter();
    if ((filter != nullptr && filter->mode == 2) || f->source == s->ownAddress) return;
    const DMR_SvcIndication ind = Indication(f->source, f->target, 0, 5, 0);
    DMR_SvcIndicate(&ind);
    DMR_SvcSendAck(f->source, f->target, DMR_OPCODE_CALL_ALERT, nullptr);
    DMR_SvcPostSignalIndication(DMR_EVENT_ALERT, kReportClassAlert, f->source, f->target);
}

void DMR_AlertOnCheck(const T3_DecodedPdu* pdu) {
    const DMR_ChannelConfig* s = DMR_SvcGetConfig();
    if (s == nullptr || pdu == nullptr || pdu->fields == nullptr) return;
    const auto* f = static_cast<const T3_CheckFields*>(pdu->fields);
    // An acknowledgement whose completion another module's send took away
    // is no longer awaited: it went from layer 2, so its check is indicated.
    if (g.check_pending != 0 && DMR_SvcRequestPending() == 0) CheckAckDone(0, kServiceCsbk, 0, DMR_L2_STATUS_DONE);
    // The first address asked, the second is the one asked.
    if (s->checkAnswer != 0 && DMR_SvcGetIndicationHook() != nullptr && g.check_pending == 0) {
        g.check_indication = Indication(f->firstAddress, f->secondAddress, 0, 4, f->code);
        g.check_pending = 1;
        if (DMR_SvcSendAck(f->firstAddress, f->secondAddress, DMR_OPCODE_CHECK, CheckAckDone) == 0) {
            g.check_pending = 0;
        }
        return;
    }
    DMR_SvcSendNack(f->firstAddress, f->secondAddress, DMR_OPCODE_CHECK);
}

void DMR_AlertOnFunction(const T3_DecodedPdu* pdu) {
    const DMR_ChannelConfig* s = DMR_SvcGetConfig();
    if (s == nullptr || pdu == nullptr || pdu->fields == nullptr) return;
    const auto* f = static_cast<const T3_FunctionFields*>(pdu->fields);
    switch (f->code) {
        case kFunction0:
            if (s->monitorAnswer0 != 0) {
                SendFunctionAnswer(f->source, f->target, kFunction0);
            } else {
                DMR_SvcSendNack(f->source, f->target, DMR_OPCODE_FUNCTION);
            }
            return;
        case kFunction126:
        case kFunction127: {
            const bool on = f->code == kFunction126 ? s->monitorAnswer126 != 0 : s->monitorAnswer127 != 0;
            DMR_SvcIndicationHook* hook = DMR_SvcGetIndicationHook();
            if (on && hook != nullptr) {
                const DMR_SvcIndication ind = Indication(f->source, f->target, 0, f->code == kFunction126 ? 10 : 9, 0);
                hook(&ind);
                SendFunctionAnswer(f->source, f->target, f->code);
            } else {
                DMR_SvcSendNack(f->source, f->target, DMR_OPCODE_FUNCTION);
            }
            return;
        }
        case kFunction0 | kAnswerBit:
        case kFunction126 | kAnswerBit:
        case kFunction127 | kAnswerBit:
            if (g.target != 0 && f->source == g.target && (f->code & ~kAnswerBit) == g.sub_kind &&
                g.request_type != DMR_ALERT_CHECK && g.request_type != DMR_ALERT_CALL_ALERT) {
                StopAnswerTimer();
                DMR_AlertFinish(DMR_ALERT_ANSWERED);
            }
            return;
        default: return;
    }
}

void DMR_AlertOnAlertAck(const T3_DecodedPdu* pdu) {
    if (pdu == nullptr || pdu->fields == nullptr) return;
    const auto* f = static_cast<const T3_AckFields*>(pdu->fields);
    if (g.target != 0 && g.request_type == DMR_ALERT_CALL_ALERT && f->source == g.target) {
        StopAnswerTimer();
        DMR_AlertFinish(DMR_ALERT_ANSWERED);
    }
}

void DMR_AlertOnCheckAck(const T3_DecodedPdu* pdu) {
    if (pdu == nullptr || pdu->fields == nullptr) return;
    const auto* f = static_cast<const T3_AckFields*>(pdu->fields);
    if (g.target != 0 && g.request_type == DMR_ALERT_CHECK && f->source == g.target) {
        StopAnswerTimer();
        DMR_AlertFinish(DMR_ALERT_ANSWERED);
    }
}

void DMR_AlertOnNack(const T3_DecodedPdu* pdu) {
    if (pdu == nullptr || pdu->fields == nullptr) return;
    DMR_AlertFinish(DMR_ALERT_REFUSED);
}

uint8_t DMR_SvcSendAck(uint32_t to, uint32_t from, uint8_t opcode, DMR_L2Completion* completion) {
    DMR_SvcSetPreambleMode(DMR_PREAMBLE_NONE);
    T3_AckFields f{};
    f.flag = 1;
    f.code = opcode;
    f.target = to;
    f.source = from;
    return SendCsbk(T3_MSG_ACK, &f, DMR_ERR_ENC_ACK, kFlagsAnswer, to, DMR_SEND_ANSWER, completion);
}

uint8_t DMR_SvcSendNack(uint32_t to, uint32_t from, uint8_t service_type) {
    DMR_SvcSetPreambleMode(DMR_PREAMBLE_NONE);
    T3_NackResponse f{};
    f.additionalInfo = 1;
    f.sourceType = 1;
    f.serviceType = service_type;
    f.reasonCode = DMR_NACK_REASON;
    f.firstAddress = from;
    f.secondAddress = to;
    return SendCsbk(T3_MSG_NACK_RSP, &f, DMR_ERR_ENC_NACK, kFlagsAnswer, to, DMR_SEND_ANSWER, nullptr);
}

// Layout (big-endian body after the message header): 8 channel index,
// 12 personality entry, 16 the value 4, 20 class, 24 0, 28-29 unused,
// 30 from digits (13), 43 to digits (13), 56 0, 57 from digit count,
// 58 to digit count, 60 from address, 64 to address, 68 event.
void DMR_SvcPostSignalIndication(uint32_t event, uint32_t report_class, uint32_t from, uint32_t to) {
    DMR_SvcPostCallIndication(event, report_class, 0, from, to);
}

void DMR_SvcPostCallIndication(uint32_t event, uint32_t report_class, uint32_t urgency, uint32_t from, uint32_t to) {
    const CP_ChannelOperatingRecord* record = DMR_SvcGetChannelRecord();
    RDS_ReceivedDataInd ind{};
    ind.call_word = CP_GetActiveChannel();
    ind.channel = record != nullptr ? record->network : 0;
    ind.system_kind = 4;
    ind.address_type = report_class;
    ind.address_subtype = urgency;
    ind.source_count = PutDigits(ind.source_digits, from);
    ind.second_count = PutDigits(ind.second_digits, to);
    ind.source_number = from;
    ind.extra = to;
    ind.event_type = event;
    RDS_PostReceivedData(&ind);
}

void DMR_PostDataCallResponse(uint32_t request_word, uint32_t response) {
    auto* p = static_cast<uint32_t*>(OS_AllocCallMsg(OS_TASK_CP, TakeDataCallResponse, 2 * sizeof(uint32_t)));
    p[0] = request_word;
    p[1] = response;
    OS_SendCallMsg(OS_TASK_CP);
}

void DMR_GetDataCallResponse(DMR_DataCallResponse* out) { *out = g_data_response; }

void DMR_AlertGetStateForTest(DMR_AlertState* out) {
    out->own_address = g.own_address;
    out->target = g.target;
    out->request_type = g.request_type;
    out->sub_kind = g.sub_kind;
    out->answer_wait_ms = g.answer_wait_ms;
    out->check_value = g.check_value;
    out->max_tries = g.max_tries;
    out->tries = g.tries;
    out->check_pending = g.check_pending;
}

// The timer of an earlier run of the test kernel is gone with its heap.
void DMR_AlertResetForTest(void) {
    g = Alert{};
    g_data_response = DMR_DataCallResponse{};
}

}
