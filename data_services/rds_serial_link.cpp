// The serial data link.
#include "data_services/rds_serial_link.h"

#include <cstring>

#include "data_services/sdm_send.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

// Ties one serial data link to the PERS link service. Open, send and close requests arrive as OS
// messages and are passed to that service, which calls back through RDS_LinkOnSlotStatus and
// RDS_LinkOnData. The shared state g holds the current link id, set by slot status 0 and cleared
// by status 5; a send or close for another id is answered with a status instead. The turn listener
// queues a transaction, then releases it, and the steps are reported through RDS_LinkPostStatus.
constexpr uint32_t kNoSlotAnswer = 10;
constexpr uint32_t kTxnKind = 12, kTxnValue1 = 3, kTxnValue2 = 2, kTxnValue3 = 1;
constexpr uint16_t kAnyChannel = 0xFFFF;
constexpr uint32_t kReleaseA = 3, kReleaseB = 2;
constexpr uint32_t kNotifyStart = 1, kNotifyForget = 5;

struct State {
    uint16_t link = RDS_LINK_NONE;
    uint8_t transaction = RDS_TXN_NONE;
    // Static storage, so the bytes given to PERS_LinkSend stay in place after the handler returns;
    // the next accepted send overwrites them.
    uint8_t send[RDS_LINK_SEND_MAX] = {};
};
State g;

const uint8_t* Body(const OS_Message* msg) { return reinterpret_cast<const uint8_t*>(msg); }

void Started() { RDS_LinkOnStarted(); }
void Failed() { RDS_LinkOnFailed(); }
constexpr RDS_TxnCallbacks kTxnCallbacks{&Started, &Failed, nullptr};

const PERS_LinkTurnListener kOps{&RDS_LinkQueue, &RDS_LinkRelease};

}  // namespace

extern "C" {

void RDS_LinkPostStatus(uint16_t link_id, uint8_t code) {
    uint8_t m[RDS_LINK_STATUS_BYTES] = {};
    auto* h = reinterpret_cast<OS_Message*>(m);
    h->length = RDS_LINK_STATUS_BYTES;
    h->number = RDS_MSG_LINK_STATUS;
    h->kind = 0;
    be::Put16(m + 8, link_id);
    m[10] = code;
    OS_PostMessage(OS_TASK_PERS, h);
}

void RDS_OnLinkOpen(const OS_Message* msg) {
    const uint16_t link = be::Get16(Body(msg) + 12);
    // Answer 10 is the one result reported here. Otherwise the requester hears nothing until a
    // slot status arrives, with type 0 as RDS_LINK_UP.
    if (PERS_PostSlotRequest184E(link, RDS_LinkOnData, RDS_LinkOnSlotStatus) == kNoSlotAnswer) {
        RDS_LinkPostStatus(link, RDS_LINK_NO_SLOT);
    }
}

void RDS_OnLinkSend(const OS_Message* msg) {
    const uint8_t* b = Body(msg);
    const auto* data = OS_U32ToPtr<const uint8_t>(be::Get32(b + 12));
    uint32_t length = be::Get16(b + 16);
    const uint16_t link = be::Get16(b + 18);
    if (data == nullptr || link != g.link) {
        RDS_LinkPostStatus(link, RDS_LINK_SEND_REFUSED);
        return;
    }
    // The limit must come before the copy, or memcpy would run past g.send: a length of 200
    // becomes 80 and the remaining 120 bytes are dropped.
    if (length > RDS_LINK_SEND_MAX) length = RDS_LINK_SEND_MAX;
    std::memcpy(g.send, data, length);
    PERS_LinkSend(link, g.send, length);
}

void RDS_OnLinkClose(const OS_Message* msg) {
    const uint16_t link = be::Get16(Body(msg) + 12);
    if (link == g.link) {
        PERS_LinkClose(link);
    } else {
        RDS_LinkPostStatus(link, RDS_LINK_NOT_CURRENT);
    }
}

const PERS_LinkTurnListener* RDS_LinkGetOps(void) { return &kOps; }

// Only types 0 and 5 change the current link. Type numbers aren't the posted codes: type 6 posts
// 7, and types 8 and 9 post 9 and 8.
void RDS_LinkOnSlotStatus(uint32_t key, uint32_t type) {
    const uint16_t link = PERS_GetSlotValueByKey(key);
    switch (type) {
        case 0:
            if (g.link != RDS_LINK_NONE) SYSERR_Report(RDS_ERR_LINK_SECOND_UP, SYSERR_HERE(), g.link, link);
            g.link = link;
            RDS_LinkPostStatus(link, RDS_LINK_UP);
            break;
        case 5:
            if (link != g.link) SYSERR_Report(RDS_ERR_LINK_GONE_OTHER, SYSERR_HERE(), g.link, link);
            g.link = RDS_LINK_NONE;
            RDS_LinkPostStatus(link, RDS_LINK_GONE);
            break;
        case 2: RDS_LinkPostStatus(link, RDS_LINK_TYPE2); break;
        case 6: RDS_LinkPostStatus(link, RDS_LINK_SENT); break;
        case 7: RDS_LinkPostStatus(link, RDS_LINK_SEND_REFUSED); break;
        case 8: RDS_LinkPostStatus(link, RDS_LINK_TYPE8); break;
        case 9: RDS_LinkPostStatus(link, RDS_LINK_TYPE9); break;
        default: break;  // 1, 3, 4 and above 9: nothing
    }
}

void RDS_LinkOnData(uint32_t length, const uint8_t* data) {
    const uint32_t n = length & 0xFFFF;
    // One byte is allocated for empty data, so the message still refers to a heap block of its own
    // while its count says 0.
    auto* copy = static_cast<uint8_t*>(OS_Malloc(n != 0 ? n : 1));
    if (n != 0) std::memcpy(copy, data, n);
    auto* m = static_cast<uint8_t*>(OS_Malloc(RDS_LINK_DATA_BYTES));
    std::memset(m, 0, RDS_LINK_DATA_BYTES);
    auto* h = reinterpret_cast<OS_Message*>(m);
    h->length = RDS_LINK_DATA_BYTES;
    h->number = RDS_MSG_LINK_DATA;
    h->kind = OS_MSG_KIND_HEAP_BUILT;
    // The message carries the copy's address and count, so both blocks must outlive this call;
    // neither is freed here.
    be::Put32(m + 8, OS_PtrToU32(copy));
    be::Put32(m + 12, n);
    OS_ForwardMessage(OS_TASK_PERS, RDS_MSG_LINK_DATA, h);
}

void RDS_LinkQueue(uint32_t) {
    if (g.transaction != RDS_TXN_NONE) SYSERR_Report(RDS_ERR_LINK_TXN_HELD, SYSERR_HERE(), g.transaction, 0);
    const uint32_t r = RDS_QueueTransaction(kTxnKind, kTxnValue1, kTxnValue2, kTxnValue3, &g.transaction,
                                            &kTxnCallbacks, kAnyChannel);
    // Unless refused, the outcome comes later through the start or failure callback. A refusal
    // takes the same two steps as RDS_LinkOnFailed at once.
    if (r != RDS_TXN_REFUSED) return;
    RDS_LinkPostStatus(g.link, RDS_LINK_TXN_FAILED);
    PERS_LinkControl(kNotifyForget);
}

void RDS_LinkRelease(uint32_t) {
    if (g.transaction == RDS_TXN_NONE) SYSERR_Report(RDS_ERR_LINK_NO_TXN, SYSERR_HERE(), 0, 0);
    if (RDS_ReleaseTransaction(g.transaction, kReleaseA, kReleaseB, nullptr)) {
        // The id is cleared only after an accepted release; a refused one keeps it, so the
        // transaction still counts as held.
        g.transaction = RDS_TXN_NONE;
        SDM_OnChannelDataOn();
    } else {
        SYSERR_Report(RDS_ERR_LINK_RELEASE_REFUSED, SYSERR_HERE(), g.transaction, 0);
    }
    RDS_LinkPostStatus(g.link, RDS_LINK_TXN_RELEASED);
}

void RDS_LinkOnStarted(void) {
    RDS_LinkPostStatus(g.link, RDS_LINK_TXN_STARTED);
    PERS_LinkControl(kNotifyStart);
}

void RDS_LinkOnFailed(void) {
    RDS_LinkPostStatus(g.link, RDS_LINK_TXN_FAILED);
    PERS_LinkControl(kNotifyForget);
}

uint16_t RDS_LinkCurrentForTest(void) { return g.link; }
uint8_t RDS_LinkTransactionForTest(void) { return g.transaction; }
void RDS_SerialLinkResetForTest(void) { g = State{}; }
}
