// The analog transfer glue.
#include "data_services/rds_transfer.h"

#include "callproc/context/cp_context.h"
#include "callproc/core/cp_channel_requests.h"
#include "data_services/rds_emergency.h"
#include "data_services/rds_requests.h"
#include "signalling/sig_services.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"

namespace {

// Links signalling's transfer records with PERS messages and call processing's channel requests.
// The start functions and RDS_OnTransferRequest supply the settings for SIG_TransferStart.
// RDS_TransferRequestChannel asks for a channel and sends the record's address along as the user
// word, from which the handlers in kReplies recover the record. Outcomes are first written to the
// record's result and reason, then passed to its callback by RDS_TransferReport.
constexpr uint8_t kFlag = 1;
constexpr uint32_t kKindText = 0, kKind1 = 1, kKindAddressed = 2;

// The operations table installed by the last kind-1 start.
const SIG_TransferOps* g_ops = nullptr;

const RDS_SlotReplies kReplies{&RDS_TransferOnAccepted, &RDS_TransferOnSetUpFailed, &RDS_TransferOnComplete,
                               &RDS_TransferOnRefused, nullptr};

// The user word is the record's 32-bit address, so the record must stay allocated until the last
// reply that uses it.
SIG_TransferRecord* RecordOf(uint32_t user) { return OS_U32ToPtr<SIG_TransferRecord>(user); }

// Only marks the record; reporting and freeing are left to the caller's next step.
void Abort(SIG_TransferRecord* r) {
    r->result = RDS_TRANSFER_ABORTED;
    r->reason = RDS_TRANSFER_REASON_ABORT;
}

}  // namespace

extern "C" {

void RDS_TransferStartText(SIG_TransferCallback* callback, uint32_t word1, uint32_t word2, uint16_t channel,
                           uint16_t id, uint32_t mode, const char* text) {
    SIG_TransferStart(callback, nullptr, word1, word2, channel, id, RDS_TRANSFER_PORT, RDS_TRANSFER_SIZE, mode,
                      kKindText, text, kFlag);
}

void RDS_TransferStartKind1(SIG_TransferCallback* callback, const SIG_TransferOps* ops, uint32_t word1,
                            uint32_t word2, uint16_t channel, uint16_t id) {
    // Stored before the start, so an accepted reply finds the table of this transfer.
    g_ops = ops;
    SIG_TransferStart(callback, ops, word1, word2, channel, id, RDS_TRANSFER_PORT, RDS_TRANSFER_SIZE, 1, kKind1,
                      nullptr, kFlag);
}

void RDS_TransferStartAddressed(SIG_TransferCallback* callback, uint32_t word1, uint32_t word2, uint16_t channel,
                                uint16_t id, uint32_t port, uint32_t size, uint32_t mode, uint32_t flag) {
    SIG_TransferStart(callback, nullptr, word1, word2, channel, id, port, size, mode, kKindAddressed, nullptr,
                      static_cast<uint8_t>(flag));
}

void RDS_OnTransferRequest(const OS_Message* msg) {
    // The last field read is the four-byte port at offset 20, hence the 24 bytes.
    if (msg == nullptr || msg->length < 24) return;
    const auto* b = reinterpret_cast<const uint8_t*>(msg);
    const uint16_t channel = be::Get16(b + 12);
    const uint32_t mode = be::Get32(b + 16);
    const uint32_t port = be::Get32(b + 20);
    SIG_TransferCallback* callback = nullptr;
    // Mode chooses who hears the result: 1 goes to the B callback, 2 to the A callback, and other
    // values are dropped without an answer.
    if (mode == 1) {
        callback = SIG_TransferResultToPersB;
    } else if (mode == 2) {
        callback = SIG_TransferResultToPersA;
    } else {
        return;
    }
    SIG_TransferStart(callback, nullptr, OS_GetLocalNodeId(), 0, channel, 0, port, RDS_TRANSFER_SIZE, mode,
                      kKindAddressed, nullptr, kFlag);
}

uint32_t RDS_TransferInit(uint32_t arg) {
    SIG_TransferInit();
    return arg;
}

bool RDS_TransferAbortAll(void) {
    bool any = false;
    SIG_TransferRecord* r = SIG_TransferFirstActive();
    while (r != nullptr) {
        SIG_TransferRecord* next = SIG_TransferNextActive(r);  // taken before r is handled
        any = true;
        Abort(r);
        if (r->kind != kKind1) SIG_TransferFinish(r);  // kind 1 ends through its request's replies
        r = next;
    }
    return any;
}

void RDS_TransferAbortAllAndReset(void) {
    RDS_TransferAbortAll();
    SIG_TransferResetReceive();
}

void RDS_OnTransferAbort(const OS_Message* msg) {
    if (msg == nullptr || msg->length < 12) return;
    SIG_TransferRecord* r = RecordOf(be::Get32(reinterpret_cast<const uint8_t*>(msg) + 8));
    // The word comes from a message and may name a record that has already ended, so it is checked
    // before anything is written through it.
    if (!SIG_TransferIsActive(r)) return;
    Abort(r);
    SIG_TransferFinish(r);
}

void RDS_OnTransferPending(uint32_t mode) {
    uint32_t word = 0;
    uint16_t channel = 0;
    // Taking the pending transfer hands over its word and channel; with none waiting, nothing else
    // happens.
    if (!SIG_TransferTakePending(&word, &channel)) return;
    SIG_TransferRecord* first = SIG_TransferFirstActive();
    // If a kind 1 transfer heads the active records, it is ended and the word and channel just
    // taken go unused.
    if (first != nullptr && first->kind == kKind1) {
        first->result = RDS_TRANSFER_ABORTED;
        RDS_TransferEnd(first);
        return;
    }
    // The pending word becomes the port and the transfer mode is fixed at 2; the parameter called
    // mode ends up as the flag.
    SIG_TransferStart(SIG_TransferResultToPersA, nullptr, OS_GetLocalNodeId(), 0, channel, 0, word,
                      RDS_TRANSFER_SIZE, 2, kKindAddressed, nullptr, static_cast<uint8_t>(mode));
}

void RDS_TransferResetModule(void) {
    RDS_TransferAbortAll();
    // RDS_TransferAbortAll only marks kind 1 records. This call ends the first active one,
    // provided a pending transfer is there to be taken.
    RDS_OnTransferPending(0);
    SIG_TransferResetReceive();
}

void RDS_TransferRequestChannel(SIG_TransferRecord* record) {
    uint8_t payload[RDS_TRANSFER_REQUEST_BYTES] = {};
    be::Put32(payload, 1);
    be::Put32(payload + 4, 1);
    be::Put32(payload + 8, RDS_TRANSFER_PORT);
    be::Put32(payload + 12, 0);
    payload[16] = CP_IsActiveNetworkId(record->channel) != 0 ? RDS_TRANSFER_ACTIVE_NETWORK : 0;
    RDS_PostCpRequest180B(OS_PtrToU32(record), &kReplies, 0, payload, RDS_TRANSFER_REQUEST_VALUE,
                          RDS_IsEmergencyActive() ? 1 : 0);
}

void RDS_TransferReport(SIG_TransferRecord* record, uint32_t result, uint32_t reason) {
    // A record without a callback ends silently.
    if (record->callback == nullptr) return;
    SIG_TransferResult out{};
    out.result = result;
    out.reason = reason;
    out.word1 = record->word1;
    out.word2 = record->word2;
    // Only the low eight bits are reported: 0x0123 arrives as 0x23.
    out.id = static_cast<uint8_t>(record->second_id);
    out.flag = record->flag;
    record->callback(&out);
}

void RDS_TransferEnd(SIG_TransferRecord* record) {
    SIG_TransferRemovePort(RDS_TRANSFER_PORT);
    // The report reads the record, so it has to come before the free.
    RDS_TransferReport(record, record->result, record->reason);
    SIG_TransferFree(record);
    CP_EndContext(RDS_TRANSFER_END_REFUSED);
}

void RDS_TransferOnAccepted(uint8_t, uint32_t user) {
    SIG_TransferRecord* r = RecordOf(user);
    SIG_TransferSetChannelHeld(true);
    // The port and channel come from the record, so each transfer opens its own pair.
    SIG_TransferAddPort(r->port, r->channel);
    if (g_ops != nullptr && g_ops->first != nullptr) g_ops->first();
}

void RDS_TransferOnSetUpFailed(uint8_t, uint32_t, uint32_t) {
    SIG_TransferSetChannelHeld(false);
    CP_EndContext(RDS_TRANSFER_END_FAILED);
}

void RDS_TransferOnComplete(uint8_t, uint32_t user) {
    SIG_TransferRecord* r = RecordOf(user);
    SIG_TransferSetChannelHeld(false);
    // Runs ahead of the report, so a result or reason it stores in the record is the one the
    // callback receives.
    if (r->ops != nullptr && r->ops->second != nullptr) r->ops->second();
    RDS_TransferReport(r, r->result, r->reason);
}

void RDS_TransferOnRefused(uint8_t, uint32_t user, uint32_t) {
    SIG_TransferSetChannelHeld(false);
    RDS_TransferEnd(RecordOf(user));
    CP_EndContext(RDS_TRANSFER_END_FAILED);
}

void RDS_TransferResetForTest(void) { g_ops = nullptr; }
}
