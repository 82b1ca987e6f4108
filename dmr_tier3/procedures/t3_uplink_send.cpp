/*
 * Sends the radio's uplink messages through two independent slots, one for random access and one
 * shared by the acknowledgement, leave, header and data-block senders. A sender stores the
 * caller's completion in its slot and hands the fields down with RandomAccessDone or AckDone as
 * the callback, which empties the slot and passes the result on. While a slot is held, a
 * newcomer's completion gets a busy code through a message to the "CP task". T3_RandomAccessOpen
 * supplies the handle that starting, cancelling and aborting a random access work on, so it comes
 * before them.
 */
#include "dmr_tier3/procedures/t3_uplink_send.h"

#include <cstring>

#include "dmr_tier3/pdu/t3_pdu.h"
#include "dmr_tier3/pdu/t3_random_access.h"
#include "dmr_tier3/procedures/t3_site_params.h"
#include "dmr_tier3/pdu/t3_position.h"
#include "dmr_tier3/procedures/t3_payload.h"
#include "dmr_tier3/procedures/t3_payload_fsm.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_state.h"

namespace {

// The random-access instance of the uplink requests (instance 0 belongs to
// the registration).
constexpr uint32_t kRaInstance = 1;
// Control-channel acknowledgements and blocks go out in the burst after the
// one the network's message came in, as layer-2 control messages, once.
constexpr uint16_t kFirstBlockDelta = 1;
constexpr uint32_t kL2Option = 2;
constexpr uint8_t kNoRetry = 1;

// A non-null completion is the only mark that a slot is taken, so clearing one both forgets the
// caller and frees the slot. The handle outlives single accesses and stays in place after a
// cancel.
struct State {
    T3_RaHandle ra;
    T3_SendResultFn* raCompletion;
    T3_SendResultFn* ackCompletion;
};
State g{};

uint32_t OwnAddress() { return TRK_GetOwnAddress().value; }
// Takes bits 2 to 7 of the system code: 0x1234 shifted right by 2 is 0x48D, and its low six bits
// give 0x0D.
uint8_t SystemCodeInfo() { return static_cast<uint8_t>((TRK_GetSystemCode() >> 2) & 0x3Fu); }

// ---- busy answers: the caller's own completion, posted to the "CP task" so
// that it runs after the message being handled.

struct BusyAnswer {
    T3_SendResultFn* completion;
    uint32_t code;
};

void RunBusyAnswer(void* payload) {
    BusyAnswer a;
    std::memcpy(&a, payload, sizeof a);
    a.completion(a.code);
}

void PostBusy(T3_SendResultFn* completion, uint32_t code) {
    const BusyAnswer a{completion, code};
    // The pair is copied into the message because the local one is gone by the time RunBusyAnswer
    // runs, and the copy has to be finished before the message is sent.
    void* p = OS_AllocCallMsg(OS_TASK_CP, RunBusyAnswer, sizeof a);
    std::memcpy(p, &a, sizeof a);
    OS_SendCallMsg(OS_TASK_CP);
}

// ---- completions

void RandomAccessDone(uint32_t* status) {
    if (status == nullptr) SYSERR_Fatal(T3_ERR_SEND_RA_NOTHING_STORED, 0, SYSERR_HERE());
    T3_SendResultFn* const completion = g.raCompletion;
    // A result that arrives after T3_RandomAccessCancel or T3_RandomAccessClose emptied the slot
    // has nobody to go to, so it is only reported with its status.
    if (completion == nullptr) {
        SYSERR_Report(T3_ERR_SEND_RA_NOTHING_STORED, SYSERR_HERE(), *status, 0);
        return;
    }
    // Cleared first: the completion may start the next access.
    g.raCompletion = nullptr;
    completion(*status);
}

void AckDone(uint32_t* status) {
    if (status == nullptr) SYSERR_Fatal(T3_ERR_SEND_ACK_NOTHING_STORED, 0, SYSERR_HERE());
    T3_SendResultFn* const completion = g.ackCompletion;
    if (completion == nullptr) {
        SYSERR_Report(T3_ERR_SEND_ACK_NOTHING_STORED, SYSERR_HERE(), *status, 0);
        return;
    }
    // Emptied before the call so that the completion can itself use one of the slot's senders
    // without getting the busy answer.
    g.ackCompletion = nullptr;
    completion(*status);
}

// Takes the acknowledgement slot for the completion; false when the slot is
// held (the completion has been posted back busy) or the completion is
// missing (reported).
bool TakeAckSlot(T3_SendResultFn* completion) {
    if (completion == nullptr) {
        SYSERR_Report(T3_ERR_SEND_NO_COMPLETION, SYSERR_HERE(), 0, 0);
        return false;
    }
    if (g.ackCompletion != nullptr) {
        PostBusy(completion, T3_SEND_BUSY_ACK);
        return false;
    }
    // From here the slot stays held until AckDone runs, so a sender that gets true must go on to a
    // transmission with AckDone as its callback. An early return in between would leave later
    // senders busy.
    g.ackCompletion = completion;
    return true;
}

void SendOnControlChannel(uint16_t peer, uint32_t messageId, const void* fields) {
    const T3_AddressPair pair = T3_GetReplyAddressPair(kFirstBlockDelta);
    T3_SendUplinkPdu(peer, messageId, fields, 1, kNoRetry, pair.word, kL2Option, AckDone);
}

void SendAcku(uint8_t reason, T3_AddressPair address, uint8_t info, uint16_t peer) {
    T3_AckuFields f{};
    f.reasonCode = reason;
    f.target = address.word[1];
    f.source = OwnAddress();
    f.responseInfo = info;
    SendOnControlChannel(peer, T3_MSG_C_ACKU, &f);
}

// Whether the call the payload-channel machine carries was made by this
// radio (its current call record's source is the own address).
bool CurrentCallIsOwn() {
    const T3_CallRecord* const call = T3_GetCurrentCallRecord();
    // Without a call record the answer is false, so a leave request then uses the repeat count for
    // others' calls.
    return call != nullptr && call->source == OwnAddress();
}

}  // namespace

extern "C" {

void T3_SendResultIgnored(uint32_t) {}

// ---- random access

void T3_RandomAccess(const T3_RandomAccessFields* fields, T3_SendResultFn* completion) {
    if (fields == nullptr) {
        SYSERR_Report(T3_ERR_SEND_NO_FIELDS, SYSERR_HERE(), 0, 0);
        return;
    }
    if (completion == nullptr) {
        SYSERR_Report(T3_ERR_SEND_NO_COMPLETION, SYSERR_HERE(), fields->serviceKind, 0);
        return;
    }
    if (g.raCompletion != nullptr) {
        PostBusy(completion, T3_SEND_BUSY_RANDOM_ACCESS);
        return;
    }
    g.raCompletion = completion;
    const uint32_t result = T3_RaStart(fields, RandomAccessDone, g.ra);
    // The slot is compared again because RandomAccessDone may already have run inside the start
    // and emptied it; the completion must not hear a second result. With result 7 (pending) the
    // slot stays held for the later callback.
    if (result != T3_SEND_PENDING && g.raCompletion == completion) {
        g.raCompletion = nullptr;
        completion(result);
    }
}

void T3_RandomAccessCancel(void) {
    // The forgotten completion is not called, so a caller waiting for its result has to clean up
    // by itself.
    g.raCompletion = nullptr;
    if (g.ra != nullptr) T3_RaCancel(g.ra);
}

void T3_RandomAccessOpen(void) {
    if (g.ra == nullptr) g.ra = T3_RaAcquire(kRaInstance);
}

void T3_RandomAccessClose(void) {
    g.raCompletion = nullptr;
    if (g.ra != nullptr) {
        T3_RaCancel(g.ra);
        T3_RaRelease(&g.ra);
    }
}

// The slot is deliberately left filled, since RandomAccessDone needs the stored completion to
// deliver the answer. Without a handle or a waiting completion nothing happens.
void T3_RandomAccessAbort(void) {
    // The network has answered: no more tries; the stored completion hears
    // the answer (status 1).
    if (g.ra != nullptr && g.raCompletion != nullptr) T3_RaOnResponse(g.ra);
}

bool T3_IsRandomAccessPending(void) { return g.raCompletion != nullptr; }

// ---- acknowledgement senders

void T3_SendAckUnit(uint8_t reason, T3_AddressPair address, T3_SendResultFn* completion) {
    T3_SendAckWithInfo(reason, address, completion, SystemCodeInfo());
}

void T3_SendAckWithInfo(uint8_t reason, T3_AddressPair address, T3_SendResultFn* completion, uint8_t info) {
    if (!TakeAckSlot(completion)) return;
    SendAcku(reason, address, info, TRK_GetControlChannel());
}

void T3_SendAckOnPeer(uint8_t reason, T3_AddressPair address, T3_SendResultFn* completion, uint16_t peer) {
    if (!TakeAckSlot(completion)) return;
    SendAcku(reason, address, SystemCodeInfo(), peer);
}

void T3_SendPayloadAck(uint8_t reason, uint32_t target, T3_SendResultFn* completion) {
    if (!TakeAckSlot(completion)) return;
    T3_AckuFields f{};
    f.reasonCode = reason;
    f.target = target;
    f.source = OwnAddress();
    f.responseInfo = SystemCodeInfo();
    T3_SendUplinkPdu(TRK_GetTrafficChannel(), T3_MSG_P_ACKU, &f, 1, kNoRetry, nullptr, kL2Option, AckDone);
}

void T3_SendLeaveRequest(uint8_t kind, T3_SendResultFn* completion) {
    if (!TakeAckSlot(completion)) return;
    T3_MaintFields f{};
    f.maintKind = kind;
    f.target = T3_LEAVE_TARGET;
    f.source = OwnAddress();
    uint8_t count = T3_LEAVE_COUNT_KIND;
    // Kind 0 replaces the fixed count of 4 by a site parameter, chosen by who made the current
    // call.
    if (kind == 0) count = CurrentCallIsOwn() ? T3_GetLeaveCountOwn() : T3_GetLeaveCountOthers();
    T3_SendUplinkPdu(TRK_GetTrafficChannel(), T3_MSG_P_MAINT, &f, count, kNoRetry, nullptr, kL2Option, AckDone);
}

void T3_SendUdtHeader(const T3_UdtFields* fields, T3_SendResultFn* completion) {
    // Checked before the slot is taken: returning with the slot held and nothing sent would leave
    // no callback to free it.
    if (fields == nullptr) {
        SYSERR_Report(T3_ERR_SEND_NO_FIELDS, SYSERR_HERE(), 0, 0);
        return;
    }
    if (!TakeAckSlot(completion)) return;
    SendOnControlChannel(TRK_GetControlChannel(), T3_MSG_UDT_HEADER_IN, fields);
}

void T3_SendAppendedData(const void* fields, uint16_t peer, T3_SendResultFn* completion) {
    if (fields == nullptr) {
        SYSERR_Report(T3_ERR_SEND_NO_FIELDS, SYSERR_HERE(), 0, 0);
        return;
    }
    if (!TakeAckSlot(completion)) return;
    SendOnControlChannel(peer, T3_MSG_APPENDED_DATA, fields);
}

bool T3_IsAckPending(void) { return g.ackCompletion != nullptr; }

void T3_UplinkSendForgetForTest(void) { g = State{}; }
}
