// The conventional DMR services' dispatch (see the header): received CSBKs
// of service slot 1 and call processing's signalling requests.
//
// A signalling request is kept in two places while it lives here: a copy
// that waits for the channel (the channel-free wait answered "later") and
// the copy being served once call processing was asked for the transmitter.
// The transmit request built for it stays kept after the request is handed
// to a module: the modules bracket their transmission with it
// (DMR_SvcTxOpsBegin / DMR_SvcTxOpsEnd) and answer through it
// (DMR_SvcAnswerKept).
#include "dmr/services/dmr_svc_dispatch.h"

#include <cstring>

#include "callproc/transmit/tx_access.h"
#include "callproc/transmit/tx_session.h"
#include "dmr/services/dmr_svc_alert.h"
#include "dmr/services/dmr_svc_data.h"
#include "dmr/services/dmr_svc_digits.h"
#include "dmr/services/dmr_svc_session.h"
#include "dmr/services/dmr_svc_status.h"
#include "dmr/voice/dmr_call_setup.h"
#include "dmr/voice/dmr_call_track.h"
#include "dmr_tier3/pdu/t3_pdu.h"
#include "signalling/stun/sig_stun.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/util_pbuf.h"

namespace {

// The transmit request of a signalling transmission: activity record 2.
constexpr uint32_t kTxRecordType = 2;

// The send record's flag bits that carry the caller's two request flags:
// bit 11 the answer flag, bit 12 the group flag.
constexpr uint16_t kSendFlagAnswer = 1u << 11;
constexpr uint16_t kSendFlagGroup = 1u << 12;

// Check bits of a decoded CSBK.
constexpr uint8_t kCheckOwn = 0x01;      // the own individual address
constexpr uint8_t kCheckGroup = 0x02;    // a group of this radio
constexpr uint8_t kCheckSecond = 0x20;   // the second own address
constexpr uint8_t kCheckActivity = kCheckOwn | kCheckGroup | kCheckSecond;
constexpr uint8_t kCheckAddressed = kCheckOwn | kCheckSecond;

// NACK service types and the FID of a digit-string NACK.
constexpr uint8_t kNackCallSetup = 0x04;

// The longest decimal text taken as an address, and the address range.
constexpr uint32_t kAddressDigitsMax = 8;
constexpr uint32_t kAddressMax = 0xFFFFFF;

struct Dispatch {
    uint8_t busy = 0;
    uint8_t waiting = 0;          // `waiting_copy` waits for the channel
    DMR_SvcRequest waiting_copy{};
    uint8_t serving = 0;          // `served` asked for the transmitter
    DMR_SvcRequest served{};
    uint8_t tx_kept = 0;          // `tx` is the transmit request of the last served request
    CP_TxRequestRecord tx{};
};

Dispatch g;

uint8_t AnswerFlag(const DMR_SvcRequest& r) { return (r.flags & DMR_REQ_FLAG_ANSWER) != 0 ? 1 : 0; }

// Answers a request that ends here; the services are free for the next one.
void AnswerAndEnd(const DMR_SvcRequest& r, uint32_t result) {
    g.busy = 0;
    DMR_SvcAnswerRequest(r.slot, r.tag, AnswerFlag(r), result);
}

// ---- the transmitter's answer, posted into the "CP task" (the transmit
// access module does not take a new request from inside its completion)

void GrantedCall(void* payload) {
    uint8_t granted;
    std::memcpy(&granted, payload, sizeof granted);
    DMR_SvcSignalGranted(granted);
}

void TxCompletion(uint8_t result) {
    auto* p = static_cast<uint8_t*>(OS_AllocCallMsg(OS_TASK_CP, GrantedCall, sizeof(uint8_t)));
    *p = result;
    OS_SendCallMsg(OS_TASK_CP);
}

// ---- serving

void Serve(const DMR_SvcRequest& r);

void ChannelFreeAnswer(uint8_t go) {
    if (g.waiting == 0) return;
    g.waiting = 0;
    const DMR_SvcRequest r = g.waiting_copy;
    if (go == 0) {
        AnswerAndEnd(r, DMR_ANS_BUSY);
        return;
    }
    Serve(r);
}

// Asks for the transmitter when the channel allows it: a poll during this
// radio's own call goes out although the channel is busy; anything else
// needs no data transaction running and a channel that is not busy.
void ServeNow(const DMR_SvcRequest& r) {
    const DMR_SvcActivity* a = DMR_SvcGetActivity();
    const bool own_call = a != nullptr && (a->state == DMR_ACT_OWN || a->state == DMR_ACT_OWN_CALL);
    const bool poll_in_call = r.type == DMR_REQ_POLL && DMR_SvcActivityVoice() != 0 && own_call;
    if (!poll_in_call && (DMR_SvcDataBusy() != 0 || DMR_SvcChannelIsBusy() != 0)) {
        AnswerAndEnd(r, DMR_ANS_BUSY);
        return;
    }
    CP_TxRequestRecord q{};
    q.request_kind = r.tag;
    q.slot = r.slot;
    q.record_type = kTxRecordType;
    q.activity_kind = DMR_SVC_TX_ACTIVITY;
    q.key_flag = AnswerFlag(r);
    g.tx = q;
    g.tx_kept = 1;
    g.served = r;
    g.serving = 1;
    CP_TxRequest(&g.tx, TxCompletion, 0);
}

void Serve(const DMR_SvcRequest& r) {
    g.busy = 1;
    if (DMR_SvcWaitChannelFree(ChannelFreeAnswer) == 0) {
        g.waiting_copy = r;
        g.waiting = 1;
        return;
    }
    ServeNow(r);
}

// A decimal address: digits only, at least one, within the address range.
bool ParseAddress(const char* text, uint32_t* out) {
    if (text == nullptr || text[0] == '\0') return false;
    uint32_t v = 0;
    uint32_t n = 0;
    for (; text[n] != '\0'; ++n) {
        if (n == kAddressDigitsMax || text[n] < '0' || text[n] > '9') return false;
        v = v * 10 + static_cast<uint32_t>(text[n] - '0');
    }
    if (v > kAddressMax) return false;
    *out = v;
    return true;
}

// A talkback runs inside the transmit request's bracket and ends the
// services' transmit activity.
void Talkback(const DMR_SvcRequest& r) {
    DMR_SvcTxOpsBegin();
    if (r.type == DMR_REQ_TALKBACK) {
        uint32_t address = 0;
        (void)ParseAddress(r.text.get(), &address);
        DMR_CallTrkStartTalkback(address);
    } else {
        DMR_CallTrkPrepareTalkback(r.target, (r.flags & DMR_REQ_FLAG_GROUP) != 0 ? 1 : 0);
    }
    DMR_SvcTxOpsEnd();
    DMR_SvcFinishTx();
}

// ---- received CSBKs

uint32_t OwnerKind(const T3_DecodedPdu& pdu) {
    switch (pdu.messageId) {
        case T3_MSG_PREAMBLE:
            return static_cast<const T3_PreambleCsbk*>(pdu.fields)->dataFollows == 0 ? DMR_OWNER_SIGNALLING
                                                                                      : DMR_OWNER_DATA;
        case T3_MSG_UU_ANS_RSP:
        case T3_MSG_UU_V_REQ:
        case T3_MSG_CHECK: return DMR_OWNER_VOICE;
        default: return DMR_OWNER_SIGNALLING;
    }
}

void DispatchNack(const T3_DecodedPdu* pdu, uint32_t owner) {
    const auto* f = static_cast<const T3_NackResponse*>(pdu->fields);
    if (f->head.fid == DMR_POLL_FID && f->serviceType == DMR_NACK_DIGITS) {
        DMR_DigitOnNack(pdu);
        return;
    }
    switch (f->serviceType) {
        case kNackCallSetup: DMR_CallSetupOnCsbk(pdu, owner); return;
        case DMR_OPCODE_CHECK:
        case DMR_OPCODE_CALL_ALERT:
        case DMR_OPCODE_FUNCTION: DMR_AlertOnNack(pdu); return;
        default: return;
    }
}

void DispatchAck(const T3_DecodedPdu* pdu) {
    switch (static_cast<const T3_AckFields*>(pdu->fields)->code) {
        case DMR_OPCODE_CALL_ALERT: DMR_AlertOnAlertAck(pdu); return;
        case DMR_OPCODE_CHECK: DMR_AlertOnCheckAck(pdu); return;
        case DMR_OPCODE_STATUS: DMR_StatusOnAck(pdu); return;
        default: return;
    }
}

// A CSBK addressed to this radio; a stunned radio still answers checks and
// function (monitor) requests.
void DispatchAddressed(const T3_DecodedPdu* pdu, uint32_t owner, bool stunned) {
    if (stunned && pdu->messageId != T3_MSG_CHECK && pdu->messageId != T3_MSG_FUNCTION) return;
    switch (pdu->messageId) {
        case T3_MSG_UU_ANS_RSP:
        case T3_MSG_UU_V_REQ: DMR_CallSetupOnCsbk(pdu, owner); return;
        case T3_MSG_NACK_RSP: DispatchNack(pdu, owner); return;
        case T3_MSG_CALL_ALERT: DMR_AlertOnAlert(pdu); return;
        case T3_MSG_ACK: DispatchAck(pdu); return;
        case T3_MSG_CHECK: DMR_AlertOnCheck(pdu); return;
        case T3_MSG_FUNCTION: DMR_AlertOnFunction(pdu); return;
        default: return;  // the preamble and anything else: nothing
    }
}

void OnDecoded(const T3_DecodedPdu* pdu) {
    const uint32_t owner = OwnerKind(*pdu);
    const bool echo = (pdu->sourceCheck & kCheckOwn) != 0;
    if ((pdu->targetCheck & kCheckActivity) != 0 || echo) {
        DMR_SvcSetActivity(DMR_ACT_OWN, owner, echo ? 1 : 0);
    } else {
        DMR_SvcSetActivity(DMR_ACT_OTHER, owner, 0);
    }
    if (echo) return;  // this radio's own transmission
    const bool stunned = SIG_IsStunned();
    if ((pdu->targetCheck & kCheckAddressed) != 0) DispatchAddressed(pdu, owner, stunned);
    if (!stunned && (pdu->targetCheck & kCheckGroup) != 0 && pdu->messageId == T3_MSG_GROUP_STATUS) {
        DMR_StatusOnReceived(pdu);
    }
}

}  // namespace

extern "C" {

// ---- service slot 1

void DMR_SvcCsbkReceived(uint32_t /*service_type*/, uint8_t /*data_flags*/, uint32_t /*source*/,
                         uint32_t /*destination*/, UTIL_Pbuf* chain, uint16_t /*channel_word*/,
                         const DMR_L2BurstTime* /*time*/, const DMR_L2DataContext* /*context*/, uint8_t* answer) {
    if (answer != nullptr) *answer = 0;
    if (chain == nullptr) return;
    // One buffer of at least a block's size: a short chain decodes with
    // zeros after its end instead of reading past the copy.
    const uint32_t length = UTIL_PbufLength(chain);
    const uint32_t block = T3_PduBufferSize(T3_CLASS_BLOCK);
    auto* buffer = static_cast<uint8_t*>(OS_Calloc(1, length > block ? length : block));
    UTIL_PbufCopyOut(chain, buffer, length, 0);
    UTIL_PbufFreeChain(chain);
    T3_DecodedPdu* pdu = nullptr;
    if (T3_DecodePdu(buffer, T3_ROLE_CONVENTIONAL, T3_CLASS_BLOCK, &pdu) && pdu != nullptr &&
        pdu->fields != nullptr) {
        OnDecoded(pdu);
    }
    OS_Free(buffer);
    T3_FreeDecodedPdu(pdu);
}

// ---- signalling requests

void DMR_SvcMapSendRecord(const SIG_SendRecord* record, DMR_SvcRequest* out) {
    DMR_SvcRequest r{};
    r.type = record->kind;
    r.tag = record->value;
    r.slot = record->slot;
    r.a = record->a;
    r.b = record->b;
    r.number = static_cast<int16_t>(record->number & 0xFFu);
    r.target = record->word1;
    r.text = OS_U32ToPtr<const char>(record->word2);
    r.value = record->word3;
    if ((record->flags & kSendFlagAnswer) != 0) r.flags |= DMR_REQ_FLAG_ANSWER;
    if ((record->flags & kSendFlagGroup) != 0) r.flags |= DMR_REQ_FLAG_GROUP;
    *out = r;
}

void DMR_SvcOnSendRecord(const SIG_SendRecord* record) {
    DMR_SvcRequest r;
    DMR_SvcMapSendRecord(record, &r);
    DMR_SvcSignalRequest(&r);
}

void DMR_SvcSignalRequest(const DMR_SvcRequest* request) {
    switch (request->type) {
        case DMR_REQ_STATUS:
        case DMR_REQ_TALKBACK:
        case DMR_REQ_ALERT:
        case DMR_REQ_PLAN_TALKBACK:
        case DMR_REQ_DIGITS:
        case DMR_REQ_POLL: break;
        default:
            DMR_SvcAnswerRequest(request->slot, request->tag, AnswerFlag(*request), DMR_ANS_NOT_SERVED);
            return;
    }
    // A wait the session dropped without an answer (it stopped) ends here.
    if (g.waiting != 0 && DMR_SvcChannelFreeWaiting() == 0) {
        g.waiting = 0;
        AnswerAndEnd(g.waiting_copy, DMR_ANS_BUSY);
    }
    // One request at a time: the one waiting for the channel or for the
    // transmitter keeps its place, the newcomer is told the channel is busy.
    if (g.waiting != 0 || g.serving != 0) {
        DMR_SvcAnswerRequest(request->slot, request->tag, AnswerFlag(*request), DMR_ANS_BUSY);
        return;
    }
    Serve(*request);
}

void DMR_SvcSignalGranted(uint8_t granted) {
    if (g.serving == 0) return;
    const DMR_SvcRequest r = g.served;
    if (granted == 0) {
        // Call processing has already answered the requester with its own
        // reason and freed the slot; a second answer could only reach a
        // newer requester that took the slot meanwhile.
        g.serving = 0;
        g.busy = 0;
        return;
    }
    switch (r.type) {
        case DMR_REQ_STATUS: DMR_StatusStart(&g.served); break;
        case DMR_REQ_TALKBACK: {
            uint32_t address = 0;
            if (!ParseAddress(r.text.get(), &address)) {
                // The transmitter was granted for nothing: give it back.
                DMR_SvcAnswerRequest(r.slot, r.tag, AnswerFlag(r), DMR_ANS_NOT_SERVED);
                DMR_SvcFinishTx();
                break;
            }
            Talkback(r);
            break;
        }
        case DMR_REQ_ALERT:
            if (DMR_AlertStart(r.target, r.value, static_cast<uint32_t>(r.number) & 0xFFu) == 0) {
                DMR_SvcAnswerRequest(r.slot, r.tag, AnswerFlag(r), DMR_ANS_FAILED);
                DMR_SvcFinishTx();
            }
            break;
        case DMR_REQ_PLAN_TALKBACK: Talkback(r); break;
        case DMR_REQ_DIGITS: DMR_DigitSend(&g.served); break;
        case DMR_REQ_POLL: DMR_PollSend(&g.served); break;
        default: DMR_SvcAnswerRequest(r.slot, r.tag, AnswerFlag(r), DMR_ANS_UNKNOWN); break;
    }
    g.serving = 0;
    g.served = DMR_SvcRequest{};
    g.busy = 0;
}

void DMR_SvcAnswerRequest(uint8_t slot, uint32_t tag, uint8_t answer_flag, uint32_t result) {
    CP_TxRejectRequest(slot, tag, kTxRecordType, DMR_SVC_TX_ACTIVITY, answer_flag, 0, result);
}

void DMR_SvcAnswerKept(uint32_t result) {
    if (g.serving != 0) {
        DMR_SvcAnswerRequest(g.served.slot, g.served.tag, AnswerFlag(g.served), result);
        return;
    }
    if (g.tx_kept == 0) return;
    DMR_SvcAnswerRequest(g.tx.slot, g.tx.request_kind, g.tx.key_flag, result);
}

uint8_t DMR_SvcIsSignalBusy(void) { return g.busy; }

const DMR_SvcRequest* DMR_SvcKeptRequest(void) { return g.serving != 0 ? &g.served : nullptr; }

void DMR_SvcFinishTx(void) { CP_TxActivityEvent(DMR_SVC_TX_ACTIVITY, 1); }

void DMR_SvcTxOpsBegin(void) {
    if (g.tx_kept != 0) CP_TxReportStarted(&g.tx);
}

void DMR_SvcTxOpsEnd(void) {
    if (g.tx_kept != 0) CP_TxReportDone(&g.tx);
}

void DMR_SvcDispatchReset(void) {
    // A request waiting for the channel is answered. One that asked for the
    // transmitter is forgotten: the session's stop ends call processing's
    // running transmit request, and a late answer finds nothing to serve.
    const uint8_t waiting = g.waiting;
    const DMR_SvcRequest copy = g.waiting_copy;
    g = Dispatch{};
    if (waiting != 0) DMR_SvcAnswerRequest(copy.slot, copy.tag, AnswerFlag(copy), DMR_ANS_BUSY);
}

void DMR_SvcDispatchResetForTest(void) { g = Dispatch{}; }

}
