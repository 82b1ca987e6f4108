// Tier III data messages and the offer listeners (see the header).
#include "dmr_tier3/pdu/t3_data.h"

#include <cstring>

#include "callproc/arbiter/cp_arbiter.h"
#include "dmr/l2/dmr_l2_ops.h"
#include "dmr/services/dmr_tx_svc.h"
#include "dmr_tier3/pdu/t3_address.h"
#include "dmr_tier3/pdu/t3_trace.h"
#include "dmr_tier3/procedures/t3_call_control.h"
#include "dmr_tier3/procedures/t3_jobs.h"
#include "dmr_tier3/procedures/t3_requests.h"
#include "dmr_tier3/procedures/t3_site_params.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_pbuf.h"
#include "trunked_app/trkapp_posts.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_options.h"
#include "trunking/core/trk_state.h"

namespace {

// Layer-2 cancel reason of an aborted transfer.
constexpr uint32_t kAbortReason = 3;
// DMR_L2Send's fixed arguments: burst option, count, priority selector.
constexpr uint8_t kBurstOption = 1;
constexpr uint32_t kSendCount = 2;
constexpr uint32_t kPriority = 1;

// ---------------------------------------------------------------- data transfer

struct Transfer {
    T3_DataRequest request;
    bool started;
    bool otherOwner;   // someone else holds the channel
    bool waiting;      // the PDU service is getting the channel
    uint16_t handle;   // layer 2's, 0 = none
    bool enabled;
    bool ownsData;     // the request's data is a heap buffer handed over with it
};
Transfer g{};

// The completion job's argument.
struct DoneArg {
    uint16_t handle;
    uint16_t spare;
    uint32_t status;
};

// The busy-call test: the site's reserved byte, never set by any site.
bool BusyCall() { return T3_GetReservedByte() != 0; }

uint32_t OwnAddress() { return TRK_GetOwnAddress().value; }

// Ends the started request with its one result post.
void Finish(uint32_t result) {
    g.started = false;
    g.waiting = false;
    g.handle = 0;
    // The layer-2 chain was a copy: a handed-over buffer is done with.
    if (g.ownsData && g.request.data.get() != nullptr) OS_Free(const_cast<uint8_t*>(g.request.data.get()));
    g.ownsData = false;
    g.request.data = nullptr;
    uint8_t record[4];
    be::Put32(record, result);
    TRKAPP_PostCallAlertKind(record);
    T3_CallPduConsumer(result);
}

uint32_t ResultOf(uint32_t status) {
    switch (status) {
        case DMR_L2_STATUS_DONE: return T3_DATA_DELIVERED;
        case DMR_L2_STATUS_NO_RESPONSE: return T3_DATA_ABORTED_BY_OWNER;
        case 5:
        case DMR_L2_STATUS_CANCELLED: return T3_DATA_REFUSED;
        case DMR_L2_STATUS_ABORTED: return T3_DATA_CUT_OFF;
        default: return T3_DATA_FAILED;
    }
}

// Type-32 job: layer 2's completion of the current transfer.
void RunDone(void* argument) {
    if (argument == nullptr) return;
    DoneArg a;
    std::memcpy(&a, argument, sizeof a);
    // A completion of an aborted transfer (its result already posted) or of
    // an earlier one is stale.
    if (!g.started || g.handle == 0 || a.handle != g.handle) return;
    Finish(ResultOf(a.status));
}

void OnSent(uint16_t, uint32_t, uint16_t handle, uint32_t status) {
    DoneArg arg{handle, 0, status};
    T3_Job job{};
    job.type = T3_JOB_DATA_DONE;
    job.logicalChannel = 1;
    job.timeslotFlags = T3_TIMESLOTS_BOTH;
    job.callback = &RunDone;
    job.argument = &arg;
    job.argumentLength = sizeof arg;
    T3_SubmitJob(&job);
}

void Send() {
    const T3_DataRequest& r = g.request;
    const uint32_t type = T3_DataTypeOfMode(r.mode);
    if (type == 0) {
        Finish(ResultOf(DMR_L2_STATUS_FAILED));
        return;
    }
    const uint16_t channel = TRK_GetControlChannel();
    const uint8_t* data = r.data.get();
    const uint16_t length = data != nullptr ? r.length : 0;
    T3_TracePdu(type, channel, data, length, 1);
    // The chain has its own copy: the requester's data stays the requester's.
    UTIL_Pbuf* chain = UTIL_PbufAllocCopy(data, length);
    DMR_L2DataContext context{};
    context.sp = r.sourcePort;
    context.dp = r.destinationPort;
    context.dd_format = r.format;
    context.status = r.status;
    context.trailing_pad_bits = r.padBits;
    const DMR_L2BurstTime none{};
    const uint16_t handle = DMR_L2Send(channel, type, T3_DataKindByte(r.flag, r.options), r.destination, chain,
                                       kBurstOption, &none, kSendCount, kPriority, &context, &OnSent);
    if (handle == 0) {
        UTIL_PbufFreeChain(chain);
        Finish(ResultOf(DMR_L2_STATUS_FAILED));
        return;
    }
    g.handle = handle;
}

// Stops the started transfer wherever it is (its completion, should layer 2
// still give one, is stale) and posts result 4.
void Abort() {
    if (g.waiting) {
        DMR_TxSvcCancel();
    } else if (g.handle != 0) {
        const uint16_t handle = g.handle;
        g.handle = 0;
        DMR_L2Control(handle, kAbortReason);
    }
    Finish(T3_DATA_FAILED);
}

// The PDU service's answer to the channel request.
void OnChannelAnswer(uint32_t result) {
    if (!g.started || !g.waiting) return;
    g.waiting = false;
    if (result == DMR_TXSVC_HEARD) {
        Send();
    } else {
        Finish(result == DMR_TXSVC_NO_ANSWER ? T3_DATA_ABORTED_BY_OWNER : T3_DATA_FAILED);
    }
}

void OnOwner(uint32_t event, uint8_t ownerSlot, uint32_t ownerAddress, uint32_t) {
    const bool release = event == DMR_L2_OWNER_RELEASED;
    const uint32_t own = OwnAddress();
    if (!release && ownerAddress != own) g.otherOwner = true;
    if (!g.started || release || ownerSlot == DMR_L2_OWNER_NONE || ownerAddress == own || BusyCall()) return;
    Abort();
}

// ---------------------------------------------------------------- receiving

uint8_t DataKindOf(uint32_t type) {
    switch (type) {
        case DMR_L2_SVC_DEFINED_SHORT: return 1;
        case DMR_L2_SVC_STATUS_SHORT: return 2;
        default: return 0;
    }
}

uint8_t DeliveryFlags(uint8_t flags) {
    uint8_t d = 0;
    if ((flags & DMR_L2_FLAG_RATE_1_2) == 0) d = (flags & DMR_L2_FLAG_RATE_3_4) != 0 ? 1 : 2;
    if ((flags & DMR_L2_FLAG_CONFIRMED) != 0) d |= 4;
    if ((flags & DMR_L2_FLAG_COMPRESSED) != 0) d |= 8;
    return d;
}

void Deliver(uint32_t type, uint8_t flags, uint32_t source, const UTIL_Pbuf* chain,
             const DMR_L2DataContext* context) {
    const uint16_t length = UTIL_PbufLength(chain);
    auto* copy = static_cast<uint8_t*>(OS_Malloc(length != 0 ? length : 1));
    UTIL_PbufCopyOut(chain, copy, length, 0);
    const DMR_L2DataContext c = context != nullptr ? *context : DMR_L2DataContext{};
    uint8_t record[T3_DATA_BLOCK_SIZE] = {};
    be::Put32(record + T3_DATA_BLOCK_FORMAT_AT, TRK_GetOwnAddress().format);
    be::Put32(record + T3_DATA_BLOCK_SOURCE_AT, source);
    record[T3_DATA_BLOCK_GROUP_AT] = (flags & DMR_L2_FLAG_GROUP) != 0 ? 1 : 0;
    record[T3_DATA_BLOCK_DELIVERY_AT] = DeliveryFlags(flags);
    record[T3_DATA_BLOCK_SOURCE_PORT_AT] = c.sp;
    record[T3_DATA_BLOCK_DESTINATION_PORT_AT] = c.dp;
    be::Put16(record + T3_DATA_BLOCK_DD_FORMAT_AT, static_cast<uint16_t>(c.dd_format));
    be::Put16(record + T3_DATA_BLOCK_STATUS_AT, c.status);
    be::Put16(record + T3_DATA_BLOCK_PAD_BITS_AT, c.trailing_pad_bits);
    record[T3_DATA_BLOCK_KIND_AT] = DataKindOf(type);
    be::Put32(record + T3_DATA_BLOCK_DATA_AT, OS_PtrToU32(copy));
    be::Put16(record + T3_DATA_BLOCK_LENGTH_AT, length);
    TRKAPP_PostDataBlock(record);
}

// ---------------------------------------------------------------- offer listeners

struct Offer {
    uint8_t sub;
    uint32_t number;
};

struct Listener {
    CP_ArbiterClient client;
    uint32_t state;
    Offer offer;
    bool active;  // registered with call control
};
Listener g1{{nullptr, nullptr, nullptr, 0, CP_ARBITER_NO_SLOT}, T3_OFFER1_IDLE, {}, false};
Listener g2{{nullptr, nullptr, nullptr, 1, CP_ARBITER_NO_SLOT}, T3_OFFER2_IDLE, {}, false};

uint32_t OfferSource(const void* address) {
    if (address == nullptr) return 0;
    uint32_t pair[2];
    std::memcpy(pair, address, sizeof pair);
    return pair[1];
}

// Acceptance reaches call control only in the states that answer offers.
bool Accept(const Offer& offer) {
    const uint32_t state = T3_GetCallState();
    if (state != T3_CS_INACTIVE && state != T3_CS_OUTGOING && state != T3_CS_INCOMING) return false;
    T3_AcceptService(offer.number);
    return true;
}

// A grant or pre-emption that arrives for no offer (the offer was answered
// or the listener left meanwhile) hands the resource straight back; after
// the exit the arbiter's unregister does that.
void GiveBack(Listener& l) {
    if (l.active) CP_ArbiterRelease(&l.client);
}

// Pre-empted: the call is cancelled and its outcome releases the resource;
// while call control is stopped no cancel runs, so it is released at once.
void CancelCall(Listener& l, uint32_t idle, T3_CallOutcomeListener* outcome) {
    if (!T3_IsCallControlStopped()) {
        T3_RequestCancel(nullptr);
        return;
    }
    T3_UnregisterCallOutcomeListener(outcome);
    CP_ArbiterRelease(&l.client);
    l.offer = Offer{};
    l.state = idle;
}

// -- listener 1: data-call offers

void Outcome1(uint32_t outcome);

void Offer1(uint8_t sub, const void* address, uint32_t number) {
    if (sub != T3_OFFER_SUB_DATA || OfferSource(address) == T3_DATA_OFFER_GATEWAY) return;
    // Without the option the offer stays with call control and the bearer.
    if (TRK_GetOptionFixedOff() == 0) return;
    g1.offer = Offer{sub, number};
    g1.state = T3_OFFER1_REQUESTED;
    CP_ArbiterRequest(&g1.client, T3_DATA_OFFER_PRIORITY);
}

void Grant1InCp(void*) {
    if (g1.state != T3_OFFER1_REQUESTED) {
        // The offer went away before the grant.
        if (g1.state == T3_OFFER1_IDLE) GiveBack(g1);
        return;
    }
    g1.state = T3_OFFER1_GRANTED;
    T3_RegisterCallOutcomeListener(Outcome1);
    if (!Accept(g1.offer)) {
        T3_UnregisterCallOutcomeListener(Outcome1);
        CP_ArbiterRelease(&g1.client);
        g1.state = T3_OFFER1_IDLE;
    }
}
void Preempt1InCp(void*) {
    if (g1.state == T3_OFFER1_IDLE) {
        GiveBack(g1);
        return;
    }
    g1.state = T3_OFFER1_PREEMPTED;
    CancelCall(g1, T3_OFFER1_IDLE, Outcome1);
}
void Wait1InCp(void*) {
    if (g1.state == T3_OFFER1_IDLE) return;
    g1.state = T3_OFFER1_IDLE;
    T3_RejectService(g1.offer.number, 1);
    CP_ArbiterRelease(&g1.client);
}
void Outcome1(uint32_t outcome) {
    if (!T3_IsServiceKindAccepted(outcome) || g1.state == T3_OFFER1_IDLE) return;
    T3_UnregisterCallOutcomeListener(Outcome1);
    CP_ArbiterRelease(&g1.client);
    g1.offer = Offer{};
    g1.state = T3_OFFER1_IDLE;
}

// -- listener 2: voice and ambient-listening offers

void Outcome2(uint32_t outcome);

void Offer2(uint8_t sub, const void*, uint32_t number) {
    if (sub != T3_OFFER_SUB_VOICE && sub != T3_OFFER_SUB_AMBIENT) return;
    g2.offer = Offer{sub, number};
    if (g2.state == T3_OFFER2_GRANTED) {
        // A new page during the call: end the call, then answer the page.
        g2.state = T3_OFFER2_PREEMPTED_GRANTED;
        CancelCall(g2, T3_OFFER2_IDLE, Outcome2);
        return;
    }
    g2.state = T3_OFFER2_REQUESTED;
    CP_ArbiterRequest(&g2.client, sub == T3_OFFER_SUB_AMBIENT ? T3_AMBIENT_OFFER_PRIORITY : T3_VOICE_OFFER_PRIORITY);
}

void Grant2InCp(void*) {
    if (g2.state != T3_OFFER2_REQUESTED) {
        if (g2.state == T3_OFFER2_IDLE) GiveBack(g2);
        return;
    }
    g2.state = T3_OFFER2_GRANTED;
    T3_RegisterCallOutcomeListener(Outcome2);
    if (!Accept(g2.offer)) {
        T3_UnregisterCallOutcomeListener(Outcome2);
        CP_ArbiterRelease(&g2.client);
        g2.state = T3_OFFER2_IDLE;
    }
}
void Preempt2InCp(void*) {
    if (g2.state == T3_OFFER2_IDLE) {
        GiveBack(g2);
        return;
    }
    g2.state = T3_OFFER2_PREEMPTED;
    CancelCall(g2, T3_OFFER2_IDLE, Outcome2);
}
void Wait2InCp(void*) {
    if (g2.state == T3_OFFER2_IDLE) return;
    g2.state = T3_OFFER2_IDLE;
    CP_ArbiterRelease(&g2.client);
    T3_RejectService(g2.offer.number, 1);
}
void Outcome2(uint32_t outcome) {
    if (!T3_IsServiceKindAccepted(outcome) || g2.state == T3_OFFER2_IDLE) return;
    if (g2.state == T3_OFFER2_PREEMPTED_GRANTED) {
        // The call the new page cut short has ended: answer the page.
        if (Accept(g2.offer)) {
            g2.state = T3_OFFER2_GRANTED;
            return;
        }
        T3_UnregisterCallOutcomeListener(Outcome2);
        CP_ArbiterRelease(&g2.client);
        g2.state = T3_OFFER2_IDLE;
        return;
    }
    T3_UnregisterCallOutcomeListener(Outcome2);
    CP_ArbiterRelease(&g2.client);
    g2.offer = Offer{};
    g2.state = T3_OFFER2_IDLE;
}

// -- the arbiter's callbacks run in the "PERS task": to the "CP task"

void Grant1(uint32_t*) { OS_PostCall(OS_TASK_CP, &Grant1InCp); }
void Preempt1(uint32_t*) { OS_PostCall(OS_TASK_CP, &Preempt1InCp); }
void Wait1(uint32_t*) { OS_PostCall(OS_TASK_CP, &Wait1InCp); }
void Grant2(uint32_t*) { OS_PostCall(OS_TASK_CP, &Grant2InCp); }
void Preempt2(uint32_t*) { OS_PostCall(OS_TASK_CP, &Preempt2InCp); }
void Wait2(uint32_t*) { OS_PostCall(OS_TASK_CP, &Wait2InCp); }

struct ListenerKind {
    Listener* l;
    T3_ServiceListener* offer;
    T3_CallOutcomeListener* outcome;
    CP_ArbiterCallback* grant;
    CP_ArbiterCallback* preempt;
    CP_ArbiterCallback* wait;
    uint32_t idle;
};
const ListenerKind kListeners[2] = {
    {&g1, Offer1, Outcome1, Grant1, Preempt1, Wait1, T3_OFFER1_IDLE},
    {&g2, Offer2, Outcome2, Grant2, Preempt2, Wait2, T3_OFFER2_IDLE},
};

}  // namespace

extern "C" {

// ---------------------------------------------------------------- data transfer

uint32_t T3_DataTypeOfMode(uint32_t mode) {
    switch (mode) {
        case 0: return DMR_L2_SVC_SAP_SHORT;
        case 1: return DMR_L2_SVC_DEFINED_SHORT;
        case 2: return DMR_L2_SVC_STATUS_SHORT;
        case 3: return DMR_L2_SVC_IP;
        default: SYSERR_Report(T3_ERR_DATA_MODE, SYSERR_CALLER(), mode, 0); return 0;
    }
}

uint8_t T3_DataKindByte(uint8_t flag, uint8_t options) {
    const uint8_t group = flag & DMR_L2_FLAG_GROUP;
    uint8_t kind;
    switch (options & 3) {
        case 1: kind = group | DMR_L2_FLAG_RATE_3_4; break;
        case 2: kind = group; break;
        default: kind = group | DMR_L2_FLAG_RATE_1_2; break;
    }
    if ((options & 4) != 0) kind |= DMR_L2_FLAG_CONFIRMED;
    if ((options & 8) != 0) kind |= DMR_L2_FLAG_COMPRESSED;
    return kind;
}

namespace {
void StartTransfer(const void* request, bool owned) {
    if (request == nullptr) {
        SYSERR_Report(T3_ERR_DATA_NOTHING, SYSERR_CALLER(), 0, 0);
        Finish(T3_DATA_NOTHING_SENT);
        return;
    }
    // One transfer at a time: one still running ends with its own result.
    if (g.started) Abort();
    std::memcpy(&g.request, request, sizeof g.request);
    g.ownsData = owned;
    g.started = true;
    g.waiting = false;
    g.handle = 0;
    if (g.otherOwner && !BusyCall()) {
        Finish(T3_DATA_FAILED);
        return;
    }
    const T3_DataRequest& r = g.request;
    if ((r.data.get() == nullptr || r.length == 0) && r.mode != 2) {
        SYSERR_Report(T3_ERR_DATA_NOTHING, SYSERR_CALLER(), r.mode, 0);
        Finish(T3_DATA_NOTHING_SENT);
        return;
    }
    if (DMR_TxSvcEnabled() == 0 || BusyCall()) {
        Send();
        return;
    }
    g.waiting = true;
    DMR_TxSvcStartPreamble(TRK_GetControlChannel(), r.flag & 1, r.destination, &OnChannelAnswer);
}
}  // namespace

void T3_DataStart(const void* request) { StartTransfer(request, false); }
void T3_DataStartOwned(const void* request) { StartTransfer(request, true); }

void T3_DataEnable(void) {
    g.enabled = true;
    DMR_L2SetOwnerListener(&OnOwner);
}

void T3_DataDisable(void) {
    g.enabled = false;
    DMR_L2ClearOwnerListener();
}

void T3_DataChannelFree(void) { g.otherOwner = false; }

void T3_DataOnReceive(uint32_t serviceType, uint8_t dataFlags, uint32_t source, uint32_t destination,
                      UTIL_Pbuf* chain, uint16_t, const DMR_L2BurstTime*, const DMR_L2DataContext* context,
                      uint8_t* answer) {
    if (answer != nullptr) *answer = 0;
    const uint8_t check = T3_CallAddressCheckHook(destination, 24, T3_KIND_ANY, nullptr, 1);
    const bool accepted =
        check == T3_ADDR_OWN || (check == T3_ADDR_GROUP && (dataFlags & DMR_L2_FLAG_GROUP) != 0);
    if (accepted) {
        switch (serviceType) {
            case DMR_L2_SVC_DEFINED_SHORT:
            case DMR_L2_SVC_RAW_SHORT:
            case DMR_L2_SVC_STATUS_SHORT:
            case DMR_L2_SVC_SAP_SHORT: Deliver(serviceType, dataFlags, source, chain, context); break;
            case DMR_L2_SVC_DATA4:
            case DMR_L2_SVC_DATA5:
            case DMR_L2_SVC_IP: break;
            default: SYSERR_Report(T3_ERR_DATA_RX_TYPE, SYSERR_CALLER(), serviceType, 0); break;
        }
    }
    UTIL_PbufFreeChain(chain);
}

// ---------------------------------------------------------------- offer listeners

void T3_OfferListenerInit(void) {
    for (uint32_t i = 0; i < 2; ++i) {
        const ListenerKind& k = kListeners[i];
        // Registration is a direct call, the unregister of an exit is posted
        // to the arbiter: a client it still holds is not registered twice
        // (and one it dropped since registers itself with its next request).
        if (k.l->client.slot == CP_ARBITER_NO_SLOT) CP_ArbiterRegister(&k.l->client, k.grant, k.preempt, k.wait, i);
        T3_RegisterServiceListener(k.offer);
        k.l->active = true;
        k.l->state = k.idle;
        k.l->offer = Offer{};
    }
}

void T3_OfferListenerExit(void) {
    for (const ListenerKind& k : kListeners) {
        T3_UnregisterServiceListener(k.offer);
        T3_UnregisterCallOutcomeListener(k.outcome);
        if (k.l->active) CP_ArbiterUnregister(&k.l->client, nullptr);
        k.l->active = false;
        k.l->state = k.idle;
        k.l->offer = Offer{};
    }
}

// ---------------------------------------------------------------- tests

uint32_t T3_DataOfferStateForTest(uint32_t listener) { return listener == 1 ? g1.state : g2.state; }
bool T3_DataStartedForTest(void) { return g.started; }
uint16_t T3_DataHandleForTest(void) { return g.handle; }
void T3_DataForgetForTest(void) {
    g = Transfer{};
    g1 = Listener{{nullptr, nullptr, nullptr, 0, CP_ARBITER_NO_SLOT}, T3_OFFER1_IDLE, {}, false};
    g2 = Listener{{nullptr, nullptr, nullptr, 1, CP_ARBITER_NO_SLOT}, T3_OFFER2_IDLE, {}, false};
}
}
