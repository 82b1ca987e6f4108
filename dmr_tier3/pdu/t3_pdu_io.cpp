// Tier III PDU transmission and intake (see the header).
#include "dmr_tier3/pdu/t3_pdu_io.h"

#include <cstring>

#include "dmr/services/dmr_tx_svc.h"
#include "dmr_tier3/pdu/t3_address.h"
#include "dmr_tier3/pdu/t3_bits.h"
#include "dmr_tier3/pdu/t3_lc.h"
#include "dmr_tier3/pdu/t3_trace.h"
#include "dmr_tier3/pdu/t3_udt.h"
#include "dmr_tier3/procedures/t3_control_channel.h"
#include "dmr_tier3/procedures/t3_jobs.h"
#include "dmr_tier3/procedures/t3_ops.h"
#include "dmr_tier3/procedures/t3_call_control.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "trunked_app/trkapp_posts.h"
#include "trunking/core/trk_options.h"
#include "trunking/core/trk_state.h"


namespace {

// Id of an idle Request or HeldReply. Whether one is in use is told by completion and held, not by
// this value.
constexpr uint32_t kMsgNone = 255;
constexpr uint8_t kKind = 8;        // layer-2 kind of every transmission
constexpr uint8_t kKindGroup = 9;   // a UDT header to a group
constexpr uint32_t kRoleSecondSlot = 8;
constexpr uint32_t kHeldReplyOption = 2;

// Job 28's argument: everything one transmission needs, blocks included,
// so the submitter's buffer may be reused at once.
struct SendArg {
    uint16_t peer;
    uint8_t blockCount;
    uint8_t noRetry;
    uint32_t messageId;
    uint32_t pair[2];
    uint32_t option;
    T3_PduSendDoneFn* done;
    uint8_t blocks[T3_PDU_MAX_BLOCKS * T3_PDU_BLOCK_BYTES];
};

// Job 5's argument: one layer-2 completion.
struct DoneArg {
    uint16_t peer;
    uint16_t value;
    uint32_t serviceType;
    uint32_t status;
};

// The one uplink request.
struct Request {
    uint16_t peer = 0;
    uint32_t messageId = kMsgNone;
    uint8_t* blocks = nullptr;
    uint8_t blockCount = 0;
    // Successful transmissions wanted; 0 acts like 1, because the count is compared only after a
    // success.
    uint8_t repeat = 0;
    uint8_t noRetry = 0;
    uint32_t pair[2] = {0, 0};
    uint32_t option = 0;
    uint8_t successes = 0;
    // Starts at 1 and grows only when a failed transmission is tried again; the repeats after a
    // success do not count against T3_UPLINK_MAX_TRANSMISSIONS.
    uint8_t transmissions = 0;
    T3_UplinkDoneFn* completion = nullptr;
};

// The field struct of a held reply, as large as the larger of its two kinds.
union HeldFields {
    T3_AckuFields acku;
    T3_UdtAppendedBlock appended;
};

// One reply waiting for its burst time. T3_HoldReply fills it, event 0 sends it, and DropHeldReply
// puts it back to these defaults and removes the callbacks tied to it.
struct HeldReply {
    bool held = false;
    // Set once the reply has been handed to T3_SendUplinkPdu, so a second event 0 does not send it
    // twice.
    bool sending = false;
    uint32_t messageId = kMsgNone;
    HeldFields fields{};
    uint16_t peer = 0;
    uint32_t pair[2] = {0, 0};
};

// One call record deep: a later T3_MailboxPut overwrites the earlier record. It is given out only
// when stored here and requested in the record are both set.
struct Mailbox {
    T3_CallRecord record{};
    uint8_t stored = 0;
};

// State shared by the transmit and receive paths. There is room for one uplink request, one
// transmission in layer 2 and one held reply at a time; request and transmission are separate
// because a request can span several transmissions.
struct State {
    Request request;
    T3_PduSendDoneFn* heldDone = nullptr;  // the transmission in layer 2
    uint16_t sendPeer = 0;                 // ... its channel word, service type and handle
    uint32_t sendType = 0;
    uint16_t sendHandle = 0;
    uint16_t abandonedHandle = 0;          // aborted by the guard; its completion is ignored
    OS_Timer* guard = nullptr;
    T3_PreSendObserver* observer = nullptr;
    uint32_t replyPair[2] = {0, 0};
    HeldReply reply;
    Mailbox mailbox;
};
State g;

// The timeslots a transmission on this channel word occupies (none named:
// both), the same for the marking and for the completion job that releases
// them.
uint16_t SlotsOf(uint16_t peer) {
    const uint16_t slots = peer & T3_TIMESLOTS_BOTH;
    return slots != 0 ? slots : T3_TIMESLOTS_BOTH;
}

void CopyPair(uint32_t* to, const uint32_t* from) {
    to[0] = from != nullptr ? from[0] : 0;
    to[1] = from != nullptr ? from[1] : 0;
}

// The pair as layer 2's burst time: the first word's halves are the burst
// number and its spare half, the second word the timeslot.
DMR_L2BurstTime PairToTime(const uint32_t* pair) {
    DMR_L2BurstTime t{};
    // Example: a first word of 0x00030012 gives frame 0x0012 and pad 0x0003; TimeToPair puts the
    // same word together again.
    t.frame = static_cast<uint16_t>(pair[0]);
    t.pad = static_cast<uint16_t>(pair[0] >> 16);
    t.slot = pair[1];
    return t;
}

void TimeToPair(const DMR_L2BurstTime* t, uint32_t* pair) {
    if (t == nullptr) {
        pair[0] = pair[1] = 0;
        return;
    }
    pair[0] = static_cast<uint32_t>(t->frame) | (static_cast<uint32_t>(t->pad) << 16);
    pair[1] = t->slot;
}

// ---- sending

void ResetRequest() {
    OS_Free(g.request.blocks);
    g.request = Request{};
}

// Ends the request and tells its caller (the state is idle again when the
// completion runs, so it may start the next request).
void FinishRequest(uint32_t status) {
    // Read first, since ResetRequest clears it. The status is passed as the address of a local,
    // valid only during the call.
    T3_UplinkDoneFn* completion = g.request.completion;
    ResetRequest();
    uint32_t s = status;
    if (completion != nullptr) completion(&s);
}

void OnUplinkTransmitted(uint16_t peer, uint32_t serviceType, uint16_t value, uint32_t status);

// T3_SubmitPduSend copies the blocks into its job argument, so the request keeps its own for the
// next repeat or retry. The result comes back through OnUplinkTransmitted and a second job,
// RunUplinkDone, which calls here again or ends the request.
void Transmit(uint16_t peer) {
    T3_SubmitPduSend(peer, g.request.messageId, g.request.blockCount, g.request.blocks, g.request.noRetry,
                     g.request.pair, g.request.option, &OnUplinkTransmitted);
}

// Type-5 job: one transmission of the uplink request is over.
void RunUplinkDone(void* argument) {
    const auto* done = static_cast<const DoneArg*>(argument);
    if (g.request.completion == nullptr || done == nullptr) {
        // The code after this reads done without another test and so counts on SYSERR_Fatal not
        // returning.
        SYSERR_Fatal(T3_FATAL_IO_NO_REQUEST, done != nullptr ? done->status : 0, SYSERR_CALLER());
    }
    // Status 5 counts as sent, too. With repeat 3, the first and second success each start another
    // transmission and the third ends the request.
    if (done->status == DMR_L2_STATUS_DONE || done->status == 5) {
        ++g.request.successes;
        if (g.request.successes < g.request.repeat) {
            // A repeat goes to the control channel current at this moment, whereas a retry below
            // stays on the channel word the request was made with.
            Transmit(TRK_GetControlChannel());
            return;
        }
        FinishRequest(T3_UPLINK_SENT);
        return;
    }
    // The count already includes the transmission that just failed. Were the limit 3, failures at
    // counts 1 and 2 would be retried and the one at 3 would end the request.
    if (g.request.transmissions >= T3_UPLINK_MAX_TRANSMISSIONS || g.request.noRetry != 0) {
        FinishRequest(T3_UPLINK_FAILED);
        return;
    }
    ++g.request.transmissions;
    Transmit(g.request.peer);
}

// Submits a layer-2 completion as a job of type 5 on the transmission's
// timeslots (which releases the owner-5 marking).
void SubmitCompletionJob(uint16_t peer, uint32_t serviceType, uint16_t value, uint32_t status, T3_JobFn* fn) {
    // The members are in another order than the parameters: value comes before serviceType.
    DoneArg arg{peer, value, serviceType, status};
    T3_Job job{};
    job.type = T3_JOB_PDU_SENT;
    job.logicalChannel = 1;
    // Has to name the same timeslots that RunSend marked busy, or the marking would outlast the
    // transmission.
    job.timeslotFlags = SlotsOf(peer);
    job.callback = fn;
    job.argument = &arg;
    job.argumentLength = sizeof(arg);
    T3_SubmitJob(&job);
}

void OnUplinkTransmitted(uint16_t peer, uint32_t serviceType, uint16_t value, uint32_t status) {
    SubmitCompletionJob(peer, serviceType, value, status, &RunUplinkDone);
}

// Layer 2's service type and kind of a transmission, and the destination
// of a UDT header.
struct Service {
    uint32_t type;
    uint8_t kind;
    uint32_t destination;
};

// The order of the tests matters. UDT headers and appended data are told by their id and must be
// taken out before the block count is looked at, or a message of several blocks would go out as
// MBC. The destination is read from the UDT header itself and is 0 for the other services.
Service ChooseService(uint32_t id, uint8_t blockCount, const uint8_t* blocks) {
    if (id == T3_MSG_UDT_HEADER_IN || id == T3_MSG_UDT_FORM25_IN) {
        const uint32_t group = T3_GetBits(blocks, T3_PDU_BLOCK_BYTES, T3_UDT_POS_FIRST_FLAG.firstBit,
                                          T3_UDT_POS_FIRST_FLAG.width);
        const uint32_t destination = T3_GetBits(blocks, T3_PDU_BLOCK_BYTES, T3_UDT_POS_DESTINATION.firstBit,
                                                T3_UDT_POS_DESTINATION.width);
        return {DMR_L2_SVC_UDT, group != 0 ? kKindGroup : kKind, destination};
    }
    if (id == T3_MSG_APPENDED_DATA) return {DMR_L2_SVC_USBD, kKind, 0};
    if (blockCount > 1) return {DMR_L2_SVC_MBC, kKind, 0};
    if (id == T3_MSG_PREAMBLE || id == T3_MSG_SHORT_LC) return {DMR_L2_SVC_WAKEUP, kKind, 0};
    return {DMR_L2_SVC_CSBK, kKind, 0};
}

// The trace names the block by its data type: the preamble as a CSBK, the
// link control as the voice (class-0) form.
uint32_t TraceType(uint32_t id, uint32_t serviceType) {
    if (id == T3_MSG_PREAMBLE) return T3_L2_CSBK;
    if (id == T3_MSG_SHORT_LC) return T3_L2_VOICE;
    return serviceType;
}

void StopGuard() {
    if (g.guard != nullptr) OS_TimerStop(g.guard);
}

// "CP task": layer 2 kept a transmission too long; abort it there and let
// its owner go on as after a failure.
void GuardExpiredInCp(void*) {
    // The transmission may have ended between the timer's expiry and this posted call; then there
    // is nothing left to abort.
    if (g.heldDone == nullptr || g.sendHandle == 0) return;
    const uint16_t handle = g.sendHandle;
    // Noted before DMR_L2Control is called, so a completion arriving from within the abort is
    // already recognised and dropped by OnL2Complete.
    g.abandonedHandle = handle;
    g.sendHandle = 0;
    const DMR_L2Ops* ops = DMR_L2CurrentOps();
    if (ops != nullptr && ops->control) DMR_L2Control(handle, T3_SEND_ABORT_REASON);
    T3_PduSendDoneFn* done = g.heldDone;
    // Cleared before the callback runs, because RunSend treats a non-null heldDone as fatal and
    // the callback may lead to the next transmission.
    g.heldDone = nullptr;
    done(g.sendPeer, g.sendType, handle, DMR_L2_STATUS_ABORTED);
}

void GuardExpired() { OS_PostCall(OS_TASK_CP, &GuardExpiredInCp); }

// Layer 2's completion of a transmission.
void OnL2Complete(uint16_t peer, uint32_t serviceType, uint16_t value, uint32_t status) {
    // The owner has already been told of the abort, and by now the next transmission may hold
    // heldDone and the guard. The late completion is therefore swallowed once, before either is
    // touched.
    if (g.abandonedHandle != 0 && value == g.abandonedHandle) {
        g.abandonedHandle = 0;
        return;
    }
    StopGuard();
    g.sendHandle = 0;
    if (status == DMR_L2_STATUS_DONE && T3_GetSlotUse(peer) != kRoleSecondSlot) TRKAPP_NotifyTxDone();
    T3_PduSendDoneFn* done = g.heldDone;
    if (done == nullptr) SYSERR_Fatal(T3_FATAL_IO_NO_DONE, status, SYSERR_CALLER());
    g.heldDone = nullptr;
    done(peer, serviceType, value, status);
}

// Type-28 job: one transmission to layer 2.
void RunSend(void* argument) {
    const auto* a = static_cast<const SendArg*>(argument);
    if (g.heldDone != nullptr) SYSERR_Fatal(T3_FATAL_IO_SEND_HELD, a != nullptr ? a->messageId : 0, SYSERR_CALLER());
    if (a == nullptr) SYSERR_Fatal(T3_FATAL_IO_NO_DONE, 0, SYSERR_CALLER());
    // In place before DMR_L2Send, as a completion from within that call needs it in OnL2Complete.
    g.heldDone = a->done;
    if (g.observer != nullptr) g.observer(a->peer, a->messageId);

    const Service svc = ChooseService(a->messageId, a->blockCount, a->blocks);
    const uint32_t traceType = TraceType(a->messageId, svc.type);
    for (uint32_t i = 0; i < a->blockCount; ++i) {
        T3_TracePdu(traceType, a->peer, a->blocks + i * T3_PDU_BLOCK_BYTES, T3_PDU_BLOCK_BYTES, 1);
    }
    UTIL_Pbuf* chain =
        UTIL_PbufAllocCopy(a->blocks, static_cast<uint16_t>(a->blockCount * T3_PDU_BLOCK_BYTES));
    T3_MarkTimeslotsBusy(SlotsOf(a->peer), T3_OWNER_PDU_SEND);
    const DMR_L2BurstTime time = PairToTime(a->pair);
    const DMR_L2DataContext context{};
    g.sendPeer = a->peer;
    g.sendType = svc.type;
    g.sendHandle = 0;
    uint16_t handle = 0;
    if (chain != nullptr) {
        handle = DMR_L2Send(a->peer, svc.type, svc.kind, svc.destination, chain, a->noRetry != 0 ? 0 : 1, &time,
                            a->option, 1, &context, &OnL2Complete);
    }
    // A completion inside DMR_L2Send has already cleared heldDone; arming the guard then would
    // leave a timer and a handle with no transmission behind them.
    if (handle != 0 && g.heldDone != nullptr) {
        // Still in layer 2 (not completed within the call): guard it.
        g.sendHandle = handle;
        if (g.guard == nullptr) g.guard = OS_TimerCreateCall(&GuardExpired);
        if (g.guard != nullptr) OS_TimerStart(g.guard, T3_SEND_GUARD_MS);
    }
    if (handle == 0) {
        // With a handle of 0 the chain is still this function's to free; with any other handle it
        // is left to layer 2.
        UTIL_PbufFreeChain(chain);
        T3_PduSendDoneFn* done = g.heldDone;
        g.heldDone = nullptr;
        done(a->peer, svc.type, 0, DMR_L2_STATUS_FAILED);
    }
}

// ---- held reply

void OnHeldReplyPeerNotice(uint32_t event);
void OnOtherTransmission(uint16_t peer, uint32_t messageId);

void DropHeldReply() {
    // Without this test, a call with nothing held would remove a burst-time callback or a peer
    // watch that no held reply had set.
    if (!g.reply.held) return;
    DMR_L2ClearBurstTimeCallback();
    if (g.observer == &OnOtherTransmission) g.observer = nullptr;
    DMR_PduSvcUnwatchPeer();
    g.reply = HeldReply{};
}

void OnOtherTransmission(uint16_t, uint32_t) { DropHeldReply(); }
void OnHeldReplyPeerNotice(uint32_t) { DropHeldReply(); }

void OnHeldReplySent(uint32_t* status) {
    if (status == nullptr) SYSERR_Fatal(T3_FATAL_IO_REPLY_STATUS, 0, SYSERR_CALLER());
    // Any status ends the reply, including busy or a failed send: it was tied to one burst time
    // and is not tried again.
    DropHeldReply();
}

void SendHeldReply() {
    if (!g.reply.held || g.reply.sending) return;
    g.reply.sending = true;
    // The reply's own transmission must not drop it.
    if (g.observer == &OnOtherTransmission) g.observer = nullptr;
    // Copied out because T3_SendUplinkPdu can call OnHeldReplySent before it returns, for instance
    // when another request is running, and that clears g.reply.
    HeldFields fields = g.reply.fields;
    uint32_t pair[2] = {g.reply.pair[0], g.reply.pair[1]};
    T3_SendUplinkPdu(g.reply.peer, g.reply.messageId, &fields, 1, 1, pair, kHeldReplyOption, &OnHeldReplySent);
}

// ---- receiving

void DispatchRegistryPdu(const T3_ReceivedSet* set, uint8_t* buffer) {
    // Stored before decoding, so that a handler called below can form its reply time from this
    // very block.
    T3_SetLastReceivedPair(set->pair.word);
    const uint32_t role = T3_GetSlotUse(set->peer);
    T3_DecodedPdu* pdu = nullptr;
    // The layer-2 data type serves as the PDU class, so the service numbers routed here have to
    // agree with the T3_CLASS values.
    if (!T3_DecodePdu(buffer, role, set->dataType, &pdu) || pdu == nullptr) return;
    if (role == T3_ROLE_CONTROL || role == T3_ROLE_PAYLOAD) {
        // The control-channel handler sees the PDU ahead of the general dispatch. Neither may keep
        // the pointer, as the PDU is freed below.
        T3_OnControlChannelPdu(set->peer, set->dataType, pdu);
        T3_DispatchDecodedPdu(pdu);
    } else if (role == kRoleSecondSlot) {
        T3_OnSecondSlotPdu(set->peer, set->dataType, pdu);
    }
    T3_FreeDecodedPdu(pdu);
}

// Type-2 job: one received block set.
void RunReceive(void* argument) {
    const auto* set = static_cast<const T3_ReceivedSet*>(argument);
    if (set == nullptr) return;
    const uint16_t length = UTIL_PbufLength(set->chain);
    // Only whole blocks are traced in the loop. A short LC of 4 bytes gives 0 blocks and is traced
    // in its own case.
    const uint32_t blocks = length / T3_PDU_BLOCK_BYTES;
    // At least one block's room, so the short forms read zeros past their end.
    const uint32_t size = length > T3_PDU_BLOCK_BYTES ? length : T3_PDU_BLOCK_BYTES;
    auto* buffer = static_cast<uint8_t*>(OS_Calloc(1, size));
    if (buffer == nullptr) {
        UTIL_PbufFreeChain(set->chain);
        return;
    }
    UTIL_PbufCopyOut(set->chain, buffer, length, 0);
    for (uint32_t i = 0; i < blocks; ++i) {
        T3_TracePdu(set->dataType, set->peer, buffer + i * T3_PDU_BLOCK_BYTES, T3_PDU_BLOCK_BYTES, 0);
    }
    UTIL_PbufFreeChain(set->chain);

    switch (set->dataType) {
        case DMR_L2_SVC_CSBK:
        case DMR_L2_SVC_MBC:
        case DMR_L2_SVC_UDT:
        case DMR_L2_SVC_USBD:
            DispatchRegistryPdu(set, buffer);
            break;
        case DMR_L2_SVC_SHORT_LC: {
            T3_TracePdu(T3_L2_CACH, set->peer, buffer, 4, 0);
            T3_ShortLc lc{};
            if (T3_DecodeShortLc(buffer, &lc)) T3_OnPayloadSiteMessage(&lc);
            break;
        }
        case DMR_L2_SVC_VOICE_LC:
            T3_OnReceivedLc(set->peer, buffer);
            break;
        case DMR_L2_SVC_REVERSE: {
            const uint32_t command = buffer[0] >> 4;
            T3_TracePowerCommand(command);
            if (T3_ProtocolLevelAtLeast3()) T3_DispatchPayloadIndication(command);
            break;
        }
        case DMR_L2_SVC_PREAMBLE:
        case DMR_L2_SVC_RAW_SHORT_NOEXT:
            SYSERR_Report(T3_ERR_IO_DATA_TYPE, SYSERR_CALLER(), set->dataType, set->peer);
            break;
        default:
            // Types up to DMR_L2_SVC_USBD that have no case above are ignored silently; only
            // larger values are reported.
            if (set->dataType > DMR_L2_SVC_USBD) {
                SYSERR_Report(T3_ERR_IO_DATA_TYPE, SYSERR_CALLER(), set->dataType, set->peer);
            }
            break;
    }
    OS_Free(buffer);
}

// The one-block grant record a grant carried in an LC becomes.
void GrantFromLc(uint32_t lcId, const T3_DecodedPdu* lc, T3_CallRecord* r, uint32_t* messageId) {
    const auto* f = static_cast<const T3_LcGrantFields*>(lc->fields);
    *r = T3_CallRecord{};
    uint8_t opcode = 0x31;
    *messageId = T3_MSG_TV_GRANT;
    if (lcId == T3_LC_58_GRANT_32) {
        opcode = 0x32;
        *messageId = T3_MSG_BTV_GRANT;
        r->broadcast = 1;
    } else if (lcId == T3_LC_58_GRANT_34) {
        opcode = 0x34;
        *messageId = T3_MSG_TD_GRANT;
        r->data = 1;
    }
    r->head.lb = 0;
    r->head.pf = f->pf;
    r->head.opcode = opcode;
    r->head.fid = f->fid;
    r->lpcn = f->lpcn;
    r->lcn = f->lcn;
    r->lateEntry = f->lateEntry;
    r->hiRate = f->hiRate;
    r->emergency = f->emergency;
    r->offset = f->offset;
    r->target = f->target;
    r->source = 0;
    // As a grant block forms it: a high-rate data channel takes both
    // timeslots, otherwise the LCN names the timeslot.
    uint16_t slots = r->lcn != 0 ? T3_TIMESLOT_2 : T3_TIMESLOT_1;
    if (r->data != 0 && r->hiRate != 0) slots = T3_TIMESLOTS_BOTH;
    // The low 12 bits are the channel, joined with the timeslot flags: lpcn 0x123 with lcn 1 and
    // no high-rate data gives 0x123 with T3_TIMESLOT_2 set. Higher bits of lpcn are cut off.
    r->channelWord = static_cast<uint16_t>((r->lpcn & 0x0FFFu) | slots);
    r->group = 1;
    r->fromLc = 1;
    r->requested = 0;
}

}  // namespace

extern "C" {

// ---- sending

void T3_SendUplinkPdu(uint16_t peer, uint32_t messageId, const void* fields, uint8_t repeat, uint8_t noRetry,
                      const uint32_t* addressPair, uint32_t optionWord, T3_UplinkDoneFn* completion) {
    if (completion == nullptr) {
        SYSERR_Report(T3_ERR_IO_NO_COMPLETION, SYSERR_CALLER(), messageId, peer);
        return;
    }
    // The running request is left untouched; the new caller gets its answer at once and has to try
    // again itself.
    if (g.request.completion != nullptr) {
        uint32_t busy = T3_UPLINK_BUSY;
        completion(&busy);
        return;
    }
    ResetRequest();

    uint8_t* blocks = nullptr;
    uint8_t count = 0;
    if (messageId == T3_MSG_SHORT_LC) {
        // The encoder hands out 9 bytes; the request carries whole blocks.
        uint8_t* lc = nullptr;
        T3_EncodeShortPdu46(static_cast<const T3_LcVoiceFields*>(fields), &lc);
        if (lc != nullptr) {
            blocks = static_cast<uint8_t*>(OS_Calloc(1, T3_PDU_BLOCK_BYTES));
            if (blocks != nullptr) {
                std::memcpy(blocks, lc, T3_LC_BYTES);
                count = 1;
            }
            OS_Free(lc);
        }
    } else {
        // The return value is used as the block count. The const is cast away because an encoder
        // may write to the fields: EncodeFunction swaps the addresses in place for codes 0, 126
        // and 127, so fields must then point to writable memory.
        count = T3_EncodePdu(messageId, const_cast<void*>(fields), &blocks);
    }
    if (count == 0 || blocks == nullptr || count > T3_PDU_MAX_BLOCKS) {
        OS_Free(blocks);
        uint32_t nothing = T3_UPLINK_NOTHING;
        completion(&nothing);
        return;
    }

    g.request.peer = peer;
    g.request.messageId = messageId;
    g.request.blocks = blocks;
    g.request.blockCount = count;
    g.request.repeat = repeat;
    g.request.noRetry = noRetry;
    CopyPair(g.request.pair, addressPair);
    g.request.option = optionWord;
    g.request.successes = 0;
    g.request.transmissions = 1;
    g.request.completion = completion;
    Transmit(peer);
}

void T3_SubmitPduSend(uint16_t peer, uint32_t messageId, uint8_t blockCount, const uint8_t* blocks, uint8_t noRetry,
                      const uint32_t* addressPair, uint32_t optionWord, T3_PduSendDoneFn* done) {
    if (done == nullptr) SYSERR_Fatal(T3_FATAL_IO_NO_DONE, messageId, SYSERR_CALLER());
    SendArg arg{};
    arg.peer = peer;
    arg.messageId = messageId;
    arg.noRetry = noRetry;
    CopyPair(arg.pair, addressPair);
    arg.option = optionWord;
    arg.done = done;
    // Unusable blocks are answered through done from within this call, so a caller has to have its
    // own state ready first.
    if (blocks != nullptr && blockCount >= 1 && blockCount <= T3_PDU_MAX_BLOCKS) {
        arg.blockCount = blockCount;
        std::memcpy(arg.blocks, blocks, blockCount * T3_PDU_BLOCK_BYTES);
    } else {
        // Nothing that layer 2 could carry: the transmission fails at once.
        done(peer, DMR_L2_SVC_CSBK, 0, DMR_L2_STATUS_FAILED);
        return;
    }
    T3_Job job{};
    job.type = T3_JOB_PDU_SEND;
    job.logicalChannel = 1;
    job.timeslotFlags = T3_TIMESLOTS_BOTH;
    job.callback = &RunSend;
    job.argument = &arg;
    job.argumentLength = sizeof(arg);
    T3_SubmitJob(&job);
}

// There is a single observer, shared with the held reply: setting one here replaces the one that
// drops the reply.
void T3_SetPreSendObserver(T3_PreSendObserver* observer) { g.observer = observer; }
void T3_ClearPreSendObserver(void) { g.observer = nullptr; }

// ---- receiving

uint32_t T3_OnL2Receive(const T3_ReceivedSet* set) {
    if (set == nullptr) return 0;
    if (T3_JobQueueState() == T3_JOBS_CLOSED) {
        // A closed queue drops the job: the chain would be lost with it.
        UTIL_PbufFreeChain(set->chain);
        return 0;
    }
    // Copies the set but not the chain: that pointer passes on to RunReceive, which frees the
    // chain, so the caller must not use it after this call.
    T3_ReceivedSet copy = *set;
    T3_Job job{};
    job.type = T3_JOB_PDU_RECEIVED;
    job.logicalChannel = 1;
    job.timeslotFlags = set->peer;
    job.callback = &RunReceive;
    job.argument = &copy;
    job.argumentLength = sizeof(copy);
    T3_SubmitJob(&job);
    return 0;
}

void T3_L2ReceiveHandler(uint32_t serviceType, uint8_t, uint32_t, uint32_t, UTIL_Pbuf* chain, uint16_t channelWord,
                         const DMR_L2BurstTime* time, const DMR_L2DataContext*, uint8_t* answer) {
    T3_ReceivedSet set{};
    set.dataType = serviceType;
    set.peer = channelWord;
    set.chain = chain;
    TimeToPair(time, set.pair.word);
    const uint32_t kept = T3_OnL2Receive(&set);
    if (answer != nullptr) *answer = static_cast<uint8_t>(kept);
}

// Reads four bytes and leaves *out alone unless it returns true. Bytes 01 23 45 67 give slco 1,
// activity1 2, activity2 3, hash1 0x45 and hash2 0x67.
bool T3_DecodeShortLc(const uint8_t* buffer, T3_ShortLc* out) {
    if (buffer == nullptr || out == nullptr) {
        SYSERR_Report(T3_ERR_IO_NULL_SHORT_LC, SYSERR_CALLER(), 0, 0);
        return false;
    }
    constexpr uint32_t kBytes = 4;
    T3_ShortLc r{};
    r.slco = T3_GetBits(buffer, kBytes, 5, 4);
    switch (r.slco) {
        case 0:
            r.value = T3_GetBits(buffer, kBytes, 9, 24);
            break;
        case 1:
            r.activity1 = static_cast<uint8_t>(T3_GetBits(buffer, kBytes, 9, 4));
            r.activity2 = static_cast<uint8_t>(T3_GetBits(buffer, kBytes, 13, 4));
            r.hash1 = static_cast<uint8_t>(T3_GetBits(buffer, kBytes, 17, 8));
            r.hash2 = static_cast<uint8_t>(T3_GetBits(buffer, kBytes, 25, 8));
            r.hashCheck = T3_CheckHashedAddresses(r.hash1, r.hash2);
            break;
        case 2:
        case 3:
            // The 14 received bits become the upper part of a 16-bit code whose low two bits are
            // 0. Bytes 02 80 0B 05 give 0x2002 * 4 = 0x8008, registration 1 and slotCounter 0x105.
            r.systemCode = static_cast<uint16_t>(T3_GetBits(buffer, kBytes, 9, 14) * 4);
            r.registration = static_cast<uint8_t>(T3_GetBits(buffer, kBytes, 23, 1));
            r.slotCounter = static_cast<uint16_t>(T3_GetBits(buffer, kBytes, 24, 9));
            break;
        default:
            return false;
    }
    *out = r;
    return true;
}

void T3_OnReceivedLc(uint16_t peer, const uint8_t* lc) {
    if (lc == nullptr) {
        SYSERR_Report(T3_ERR_IO_NULL_LC, SYSERR_CALLER(), peer, 0);
        return;
    }
    T3_TracePdu(T3_L2_EMB_DATA, peer, lc, T3_LC_BYTES, 0);
    T3_DecodedPdu* decoded = nullptr;
    if (!T3_DecodePduSet7(lc, &decoded) || decoded == nullptr) return;
    const uint32_t lcId = decoded->messageId;
    if (lcId == T3_LC_58_GRANT_31 || lcId == T3_LC_58_GRANT_32 || lcId == T3_LC_58_GRANT_34) {
        const auto* f = static_cast<const T3_LcGrantFields*>(decoded->fields);
        // A grant to an address that is not listed is dropped here unless it is marked as an
        // emergency.
        if (f != nullptr && (TRK_IsAddressListed(f->target) || f->emergency != 0)) {
            T3_CallRecord record{};
            uint32_t messageId = 0;
            GrantFromLc(lcId, decoded, &record, &messageId);
            // This PDU and its record live on the stack, so it must not reach T3_FreeDecodedPdu
            // and a handler may not keep it. The source check is 0 because GrantFromLc takes no
            // source from the LC.
            T3_DecodedPdu grant{messageId, &record, decoded->targetCheck, 0};
            T3_DispatchDecodedPdu(&grant);
        }
    } else {
        // The payload handler's embedded-LC slot serves each LC by its id.
        T3_DispatchPayloadEvent(lcId, decoded);
    }
    T3_FreeDecodedPdu(decoded);
}

// ---- reply pair

void T3_SetLastReceivedPair(const uint32_t* addressPair) { CopyPair(g.replyPair, addressPair); }

T3_AddressPair T3_GetReplyAddressPair(uint16_t delta) {
    T3_AddressPair p{{g.replyPair[0], g.replyPair[1]}};
    // The sum wraps within 16 bits and leaves the upper half alone: 0x0001FFFF with delta 2 gives
    // 0x00010001.
    const auto first = static_cast<uint16_t>(p.word[0] + delta);
    p.word[0] = (p.word[0] & 0xFFFF0000u) | first;
    return p;
}

// ---- held reply

bool T3_HoldReply(uint32_t messageId, const void* fields, uint16_t peer, const uint32_t* addressPair) {
    uint32_t pair[2];
    CopyPair(pair, addressPair);
    // A reply for the very next burst is refused: after a block in burst 0x0010, one for 0x0011 is
    // turned down while one for 0x0012 is held. The cast makes 0xFFFF wrap to 0.
    const auto nextBurst = static_cast<uint16_t>(g.replyPair[0] + 1);
    const bool badMessage = messageId != T3_MSG_C_ACKU && messageId != T3_MSG_APPENDED_DATA;
    if (badMessage || fields == nullptr || static_cast<uint16_t>(pair[0]) == nextBurst) {
        SYSERR_Report(T3_ERR_IO_REPLY_REFUSED, SYSERR_CALLER(), messageId, pair[0]);
        return false;
    }
    // Comes after the checks, so a refused reply leaves the one already held in place; an accepted
    // one replaces it.
    DropHeldReply();
    g.reply.held = true;
    g.reply.messageId = messageId;
    // The id decides how many bytes are read, so fields must point to the struct that belongs to
    // it.
    if (messageId == T3_MSG_C_ACKU) {
        std::memcpy(&g.reply.fields.acku, fields, sizeof(T3_AckuFields));
    } else {
        std::memcpy(&g.reply.fields.appended, fields, sizeof(T3_UdtAppendedBlock));
    }
    g.reply.peer = peer;
    CopyPair(g.reply.pair, pair);

    const DMR_L2BurstTime time = PairToTime(pair);
    DMR_L2SetBurstTimeCallback(&time, &T3_OnHeldReplyEvent);
    g.observer = &OnOtherTransmission;
    DMR_PduSvcWatchPeer(&OnHeldReplyPeerNotice, peer);
    return true;
}

void T3_OnHeldReplyEvent(uint32_t event) {
    if (event == 0) {
        SendHeldReply();
    } else if (event == 1) {
        DropHeldReply();
    }
}

bool T3_IsReplyHeld(void) { return g.reply.held; }

// ---- grant mailbox

void T3_MailboxPut(const T3_CallRecord* record) {
    if (record == nullptr) return;
    g.mailbox.record = *record;
    // A request made before the record came in does not count: request, put, take gives false,
    // while put, request, take gives the record once.
    g.mailbox.record.requested = 0;
    g.mailbox.stored = 1;
}

void T3_MailboxRequest(void) { g.mailbox.record.requested = 1; }

bool T3_MailboxTake(T3_CallRecord* out) {
    if (out == nullptr || g.mailbox.stored == 0 || g.mailbox.record.requested == 0) return false;
    *out = g.mailbox.record;
    g.mailbox.record.requested = 0;
    g.mailbox.stored = 0;
    return true;
}

// ---- protocol operations 13 and 14

void T3_OpEnableCcProcedures(void) {}
void T3_OpDisableCcProcedures(void) {}

// ---- lifecycle

void T3_PduIoReset(void) {
    // Runs while held is still set, since DropHeldReply undoes the layer-2 callback and the peer
    // watch only for a reply it finds held.
    DropHeldReply();
    // Frees the blocks without calling completion: a reset does not tell the waiting caller, and
    // heldDone below is dropped in the same way.
    ResetRequest();
    StopGuard();
    g.heldDone = nullptr;
    g.sendHandle = 0;
    g.abandonedHandle = 0;
    g.observer = nullptr;
    g.replyPair[0] = g.replyPair[1] = 0;
    g.mailbox = Mailbox{};
}

bool T3_UplinkBusyForTest(void) { return g.request.completion != nullptr; }

void T3_PduIoForgetForTest(void) { g = State{}; }

}  // extern "C"
