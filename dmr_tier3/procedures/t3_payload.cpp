// Tier III payload-channel handling (see the header). The payload-channel
// machine carries the call; this module holds what call control adds on the
// channel: the handlers, the confirmation by idle bursts, the transmit
// interrupt with its return to the control channel, the own transmission
// and the received link control.
#include "dmr_tier3/procedures/t3_payload.h"

#include <cstring>

#include "dmr/l2/dmr_l2_ops.h"
#include "dmr/voice/dmr_privacy_store.h"
#include "dmr_tier3/pdu/t3_formats.h"
#include "dmr_tier3/pdu/t3_lc.h"
#include "dmr_tier3/pdu/t3_pdu.h"
#include "dmr_tier3/pdu/t3_trace.h"
#include "dmr_tier3/procedures/t3_call_control.h"
#include "dmr_tier3/procedures/t3_idle.h"
#include "dmr_tier3/procedures/t3_jobs.h"
#include "dmr_tier3/procedures/t3_payload_fsm.h"
#include "dmr_tier3/procedures/t3_site_params.h"
#include "dmr_tier3/procedures/t3_uplink.h"
#include "dmr_tier3/procedures/t3_uplink_send.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_pbuf.h"
#include "trunking/app_interface/trk_notify.h"
#include "trunking/core/trk_acq.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_options.h"
#include "trunking/core/trk_state.h"

namespace {

// Fatal stop codes (broken invariants of the own transmission).
constexpr uint32_t kFatalNoCompletion = 0x0B40;    // a transmission request without its completion
constexpr uint32_t kFatalEncode = 0x0B41;          // the header did not encode
constexpr uint32_t kFatalNoPrivacy = 0x0B42;       // privacy on, no privacy block given
constexpr uint32_t kFatalStartWhileStop = 0x0B43;  // the start failed while stopping
constexpr uint32_t kFatalStop = 0x0B44;            // a stop completion not asked for, or failed

constexpr uint32_t kDispatchAddress = 0xFFFECA;  // the site's dispatcher
// Stands for "no reason recorded yet". T3_EndService writes a reason only while this value is in
// place, so the first reason of a leave wins.
constexpr uint32_t kLossNone = 7;
constexpr uint32_t kLossCleared = 5;
constexpr uint32_t kLossOther = 6;

// Payload-ack reason and leave-relevant C_AHOY service kinds.
constexpr uint8_t kAckReasonPaged = 68;
constexpr uint8_t kAhoyKindClear = 15;
constexpr uint8_t kAhoyKindIgnored = 14;

// Transmit interrupt: progress codes and the status values asked for.
constexpr uint32_t kProgressStarted = 2;
constexpr uint32_t kProgressAsked = 3;
constexpr uint32_t kProgressAnswered = 11;
constexpr uint32_t kCodeIdle = 5;
constexpr uint32_t kCodeNoPermission = 6;
constexpr uint32_t kCodeLevel = 7;
// Has the same number as kCodeLevel, but the two take different paths: kCodeLevel goes to
// TRK_NotifyCallProgress through T3_EndTxInterrupt, this one to T3_ServiceRequest through
// T3_FinishChannelReturn.
constexpr uint32_t kCodeGranted = 7;
constexpr uint32_t kCodeGrantedLater = 8;
constexpr uint32_t kCodeFailed = 9;
constexpr uint32_t kCodeKept = 4;
constexpr uint8_t kStatusWithValue = 123;
constexpr uint8_t kStatusPlain = 125;

// Own transmission: layer-2 transmission kind, job types and owners.
constexpr uint32_t kTxKind = 2;
constexpr uint32_t kJobStarted = 6;
constexpr uint32_t kJobStopped = 7;
constexpr uint32_t kJobReceived = 8;

constexpr uint8_t kFid10 = 0x10;
constexpr uint8_t kFid58 = 0x58;
constexpr uint8_t kFlcoRaw = 8;
constexpr uint32_t kAliasChars = 32;
constexpr uint32_t kAliasBlocks = 4;

struct State {
    // Service address: the call descriptor of delivered data.
    uint8_t serviceFlag;
    T3_AddressPair serviceAddress;
    // The P_CLEAR of the current call (first 16 bytes), when one came.
    uint8_t keptClear[16];
    // While this is 0, T3_GetServiceRecord returns null and the bytes above are stale. A new call
    // and a newly attached link both clear it.
    uint8_t clearKept;
    // Channel confirmation.
    uint8_t confirmCount;
    OS_Timer* confirmTimer;
    // Protection against talking for another target.
    uint8_t protectedFlag;
    OS_Timer* protectTimer;
    // Transmit interrupt.
    uint8_t txPermitted;
    // Not only reported: a nonzero value also makes T3_OnIndicationPayload react to indication 5.
    uint8_t txKind;
    uint8_t txRunning;
    // Set when an interrupt ends with kCodeIdle on an active channel that carries no broadcast.
    // The next start or stop of an interrupt clears it; the posted talk request itself does not.
    uint8_t talkAfter;
    OS_Timer* guardTimer;
    // Channel return.
    uint32_t returnState;
    T3_CallRecord returnRecord;
    uint8_t returnValue;
    OS_Timer* returnTimer;
    // Own transmission.
    T3_ShortPduDone* startDone;
    // Like startDone, this serves one use: it is taken and cleared before it is called, and a
    // completion without it is fatal.
    T3_ShortPduDone* stopDone;
    uint8_t stopping;
    // Received link control.
    T3_PayloadPduConsumer* consumer;
    // Takes precedence over the normal consumer while it is set.
    T3_PayloadPduConsumer* testConsumer;
    T3_PayloadWatch* watch;
};
State g{};

// T3_SendShortPdu copies one struct over the other byte for byte, so their sizes must stay equal.
static_assert(sizeof(T3_PrivacyBlock) == sizeof(T3_Fid10Fields));
static_assert(sizeof(T3_PClearFields) <= sizeof g.keptClear);

// The layer-2 completion as a job argument.
struct L2Result {
    uint16_t channelWord;
    uint16_t handle;
    uint32_t serviceType;
    uint32_t status;
};
// 2 + 2 + 4 + 4 bytes without padding, which pins the size of the job argument.
static_assert(sizeof(L2Result) == 12);

// A received link-control block as a job argument.
struct Received {
    uint32_t kind;
    // Held as a 32-bit pointer so that the record keeps its 16 bytes whatever the native pointer
    // size. The job that runs with this record owns the chain and frees it.
    OS_Ptr32<UTIL_Pbuf> chain;
    uint16_t channelWord;
    uint16_t spare;
    uint32_t burstType;
};
static_assert(sizeof(Received) == 16);

// Costs one null test when no watch is installed. Handlers call it before their argument checks,
// so a watch also sees calls that are then rejected.
void Watch(const char* entry, uint32_t a, uint32_t b = 0) {
    if (g.watch != nullptr) g.watch(entry, a, b);
}

// The opcode byte of a PDU's field struct.
uint32_t Opcode(const void* fields) { return fields != nullptr ? static_cast<const uint8_t*>(fields)[2] : 0; }

uint32_t OwnFormat() { return TRK_GetOwnAddress().format; }
uint32_t OwnAddress() { return TRK_GetOwnAddress().value; }

// word[0] takes the own address format and word[1] the address. DeliverData writes the two words
// out in that order.
T3_AddressPair PairOf(uint32_t address) { return T3_AddressPair{{OwnFormat(), address}}; }

// Dereferences without a check, so there has to be a current call record whenever a handler uses
// this.
const T3_CallRecord& Current() { return *T3_GetCurrentCallRecord(); }

// An incoming individual call: not a group call, and call control holds the
// caller it answered.
bool IncomingIndividual() {
    if (Current().group != 0) return false;
    uint8_t caller[T3_CALLER_RECORD_SIZE] = {};
    T3_CopyCallerRecord(caller);
    // The buffer starts as zeros, so a nonzero first byte means that call control really filled in
    // a caller.
    return caller[0] != 0;
}

void StopTimer(OS_Timer* timer) {
    if (timer != nullptr) OS_TimerStop(timer);
}

// Callers pass the address of a local struct with its length, so the argument has to be copied or
// used up before this returns. The cast only fits the job's non-const field; the run functions
// here read through const pointers.
void SubmitJob(uint32_t type, T3_JobFn* run, const void* argument, uint16_t length, uint16_t slots) {
    T3_Job job{};
    job.type = type;
    job.logicalChannel = 1;
    job.timeslotFlags = slots;
    job.callback = run;
    job.argument = const_cast<void*>(argument);
    job.argumentLength = length;
    T3_SubmitJob(&job);
}

// ---------------------------------------------------------------- confirmation

void ConfirmExpiredInTask(void*) {
    // Counting starts again with the next idle event. If the machine still waits on the payload
    // channel, the window passed without the service being ended, and the channel is taken as
    // confirmed.
    g.confirmCount = 0;
    if (T3_GetCallState() == T3_CS_PAYLOAD && !T3_CallFsmAboveChannelIdle()) T3_ConfirmChannel();
}
// The timer callback only posts. The work runs in the OS_TASK_CP task, so the timer context never
// touches the shared state. The other timers below follow the same pattern.
void ConfirmExpired(void) { OS_PostCall(OS_TASK_CP, ConfirmExpiredInTask); }

void ProtectExpiredInTask(void*) { g.protectedFlag = 0; }
void ProtectExpired(void) { OS_PostCall(OS_TASK_CP, ProtectExpiredInTask); }

// ---------------------------------------------------------------- transmit interrupt, return

void GuardExpiredInTask(void*) {
    // The posted call can arrive after the interrupt has already ended, hence the test.
    if (g.txRunning != 0) T3_EndTxInterrupt(kCodeFailed);
}
void GuardExpired(void) { OS_PostCall(OS_TASK_CP, GuardExpiredInTask); }

void ReturnExpiredInTask(void*) {
    // A post that arrives in IDLE or KEPT is late: the exchange has already been settled and must
    // not be reported as failed again.
    if (g.returnState == T3_RETURN_WAITING || g.returnState == T3_RETURN_SENT || g.returnState == T3_RETURN_CANCELLED) {
        T3_FinishChannelReturn(kCodeFailed);
    }
}
void ReturnExpired(void) { OS_PostCall(OS_TASK_CP, ReturnExpiredInTask); }

// Ends the exchange: the random access of the status request is given up,
// the timer deleted.
void EndReturn() {
    if (g.returnState == T3_RETURN_IDLE) return;
    // A random access is outstanding only in SENT; in the other states there is nothing to cancel.
    if (g.returnState == T3_RETURN_SENT) T3_RandomAccessCancel();
    // Deleting goes through the address of the pointer. T3_StartChannelReturn relies on finding
    // null here afterwards, as that is its sign to create a new timer.
    if (g.returnTimer != nullptr) OS_TimerDelete(&g.returnTimer);
    g.returnState = T3_RETURN_IDLE;
}

void TalkAfterInterrupt(void*) {
    // Request kind 0 asks to talk; T3_OnIndicationPayload uses kind 1 to cancel.
    const uint32_t kind = 0;
    T3_CallTxRequest(&kind);
}

void StatusRequestDone(uint32_t result) {
    // The exchange may have been finished or aborted while the random access ran; its result is
    // then of no interest.
    if (g.returnState != T3_RETURN_SENT) return;
    // Success only means that the request went out. The state stays SENT, and the decision comes
    // with T3_OnReturnAck or with the answer timer.
    if (result == 1) {
        TRK_NotifyCallProgress(kProgressAsked);
    } else {
        T3_FinishChannelReturn(kCodeFailed);
    }
}

// ---------------------------------------------------------------- own transmission

void RunStarted(void* argument) {
    const auto* r = static_cast<const L2Result*>(argument);
    T3_ShortPduDone* done = g.startDone;
    if (done == nullptr || r == nullptr) SYSERR_Fatal(kFatalNoCompletion, kJobStarted, SYSERR_HERE());
    // Cleared before the call, so that a completion which starts the next transmission at once
    // does not have its new pointer wiped.
    g.startDone = nullptr;
    if (r->status == DMR_L2_STATUS_DONE) {
        // The completion codes of the own transmission are 0 for started, 2 for a refused start
        // and, from RunStopped, 1 for stopped.
        done(0);
        return;
    }
    if (g.stopping != 0) SYSERR_Fatal(kFatalStartWhileStop, r->status, SYSERR_HERE());
    done(2);
}

// Layer 2's callback. It packs the result into a job, so the completion runs from the job queue
// and not inside layer 2's call.
void Started(uint16_t channelWord, uint32_t serviceType, uint16_t handle, uint32_t status) {
    const L2Result r{channelWord, handle, serviceType, status};
    SubmitJob(kJobStarted, RunStarted, &r, sizeof r, TRK_GetControlChannel());
}

void RunStopped(void* argument) {
    const auto* r = static_cast<const L2Result*>(argument);
    T3_ShortPduDone* done = g.stopDone;
    // T3_StopShortPdu sets both the flag and the pointer before it asks layer 2 to stop, so a
    // proper completion always finds them. Anything else breaks the pairing and is fatal.
    if (r == nullptr || g.stopping == 0 || done == nullptr || r->status != DMR_L2_STATUS_DONE) {
        SYSERR_Fatal(kFatalStop, r != nullptr ? r->status : 0, SYSERR_HERE());
    }
    // Flag and pointer are reset before the completion runs, which leaves it free to begin a new
    // transmission.
    g.stopping = 0;
    g.stopDone = nullptr;
    done(1);
}

void Stopped(uint16_t channelWord, uint32_t serviceType, uint16_t handle, uint32_t status) {
    const L2Result r{channelWord, handle, serviceType, status};
    SubmitJob(kJobStopped, RunStopped, &r, sizeof r, TRK_GetControlChannel());
}

// ---------------------------------------------------------------- received link control

void RunReceived(void* argument) {
    const auto* r = static_cast<const Received*>(argument);
    if (r == nullptr) return;
    UTIL_Pbuf* chain = r->chain.get();
    T3_DecodedPdu* decoded = nullptr;
    if (chain != nullptr) {
        uint8_t block[T3_PDU_BLOCK_BYTES] = {};
        // The copy is limited to the size of the block, and the chain is freed right after it.
        // Every later step works on the local copy, so no path can leak the chain.
        const uint32_t length = UTIL_PbufCopyOut(chain, block, sizeof block, 0);
        UTIL_PbufFreeChain(chain);
        // A block that is too short is not decoded, but the consumer still hears of the burst,
        // with a null PDU.
        if (length >= T3_LC_BYTES) {
            T3_TracePdu(T3_L2_EMB_DATA, r->channelWord, block, length, 0);
            // A ten-byte block is the privacy header; anything else a link
            // control.
            if (length == T3_FID10_BLOCK_BYTES && block[1] == kFid10) {
                // Length and second byte must both match. A ten-byte block whose second byte is
                // not 0x10 goes to the link-control decoder instead.
                if (!T3_DecodeFid10Block(block, &decoded)) decoded = nullptr;
            } else if (!T3_DecodePduSet7(block, &decoded)) {
                // After a failed decode the pointer is not relied on; null keeps the consumer and
                // the free below away from it.
                decoded = nullptr;
            }
        }
    }
    // Chosen when the job runs, not when the burst arrived, so a consumer cleared in between no
    // longer gets the block.
    T3_PayloadPduConsumer* consumer = g.testConsumer != nullptr ? g.testConsumer : g.consumer;
    if (consumer != nullptr) consumer(r->kind, r->channelWord, decoded);
    // The decoded PDU lives only for the consumer call. A consumer that needs its fields later has
    // to copy them.
    if (decoded != nullptr) T3_FreeDecodedPdu(decoded);
}

// The consumer call control installs: the machine follows the reception
// while the call state is "Payload".
void DefaultConsumer(uint32_t kind, uint16_t, const T3_DecodedPdu* pdu) {
    // Jobs queued before the call left the channel can still run afterwards; they are dropped
    // here.
    if (T3_GetCallState() != T3_CS_PAYLOAD) return;
    const uint32_t id = pdu != nullptr ? pdu->messageId : T3_PAYLOAD_NO_LC;
    // Kind 1 is passed on as 1 and all other kinds as 0. Without a decoded PDU the machine gets
    // T3_PAYLOAD_NO_LC and null fields, so it still learns of the reception.
    T3_OnReceiveIndication(kind == 1 ? 1 : 0, id, pdu != nullptr ? pdu->fields : nullptr);
}

// ---------------------------------------------------------------- payload data events

void LeaveDone(uint32_t) { T3_FsmDispatch(T3_PEV_LEAVE_DONE); }

// Writes the members of a decoded LC big-endian: the byte count.
struct Writer {
    // Nothing checks the space left; the caller's buffer must hold the longest layout written
    // below.
    uint8_t* out;
    uint32_t n = 0;
    void U8(uint8_t v) { out[n++] = v; }
    void U16(uint16_t v) {
        be::Put16(out + n, v);
        n += 2;
    }
    void U32(uint32_t v) {
        be::Put32(out + n, v);
        n += 4;
    }
    // Drops the top byte and writes the low 24 bits, high byte first: 0x00123456 becomes 12 34 56.
    void U24(uint32_t v) {
        out[n++] = static_cast<uint8_t>(v >> 16);
        out[n++] = static_cast<uint8_t>(v >> 8);
        out[n++] = static_cast<uint8_t>(v);
    }
};

// Returns the number of bytes written, or 0 for an unknown id. The longest layouts, the long
// position and FLCO6_B, take 14 bytes, so the payload of the data block must have at least that
// room.
uint32_t WriteMembers(uint32_t id, const void* fields, uint8_t* out) {
    Writer w{out};
    switch (id) {
        case T3_LC_58_FLCO4_A: {
            const auto* f = static_cast<const T3_Lc58Flco4A*>(fields);
            // The comma operator evaluates from left to right, so the bytes go out in member
            // order: five bytes, a word, three bytes, a word, 12 bytes in all.
            w.U8(f->a), w.U8(f->b), w.U8(f->c), w.U8(f->d), w.U8(f->e), w.U16(f->f);
            w.U8(f->g), w.U8(f->h), w.U8(f->i), w.U16(f->j);
            break;
        }
        case T3_LC_58_FLCO4_B: {
            const auto* f = static_cast<const T3_Lc58Flco4B*>(fields);
            w.U8(f->a), w.U8(f->b), w.U16(f->c), w.U8(f->d);
            break;
        }
        // Both ids share one layout of 14 bytes. The receiver tells them apart by the data kind,
        // 14 or 17.
        case T3_LC_58_FLCO5_A:
        case T3_LC_58_FLCO6_A: {
            const auto* f = static_cast<const T3_Lc58PositionLong*>(fields);
            w.U8(f->a), w.U8(f->b), w.U8(f->c), w.U8(f->d), w.U8(f->e), w.U8(f->f), w.U8(f->g), w.U8(f->h);
            w.U16(f->i), w.U8(f->j), w.U8(f->k), w.U16(f->l);
            break;
        }
        case T3_LC_58_FLCO5_B: {
            const auto* f = static_cast<const T3_Lc58PositionShort*>(fields);
            w.U8(f->a), w.U8(f->b), w.U8(f->c), w.U8(f->d), w.U8(f->e);
            w.U8(f->f), w.U8(f->g), w.U8(f->h), w.U8(f->i), w.U8(f->j);
            break;
        }
        case T3_LC_58_FLCO6_B: {
            const auto* f = static_cast<const T3_Lc58Flco6B*>(fields);
            w.U8(f->a), w.U8(f->b), w.U8(f->c), w.U8(f->d), w.U8(f->e);
            w.U8(f->f), w.U8(f->g), w.U8(f->h), w.U8(f->i), w.U8(f->j);
            w.U16(f->k), w.U16(f->l);
            break;
        }
        case T3_LC_GPS_INFO: {
            // The 24-bit latitude takes three bytes.
            const auto* f = static_cast<const T3_LcGpsInfo*>(fields);
            // One byte, four bytes and three bytes make 8.
            w.U8(f->positionError), w.U32(f->longitude), w.U24(f->latitude);
            break;
        }
        default:
            break;
    }
    return w.n;
}

// The default is right for GPS information only because T3_OnDataEventPayload passes no ids beyond
// the seven handled here. A new id needs a case in both switches and in WriteMembers.
uint32_t DataKindOf(uint32_t id) {
    switch (id) {
        case T3_LC_58_FLCO4_A: return 12;
        case T3_LC_58_FLCO4_B: return 13;
        case T3_LC_58_FLCO5_A: return 14;
        case T3_LC_58_FLCO5_B: return 15;
        case T3_LC_58_FLCO6_A: return 17;
        case T3_LC_58_FLCO6_B: return 18;
        default: return 28;  // GPS information
    }
}

void DeliverData(uint32_t id, const void* fields) {
    // Data is passed on only after T3_SetServiceAddress has set the flag; until then there is no
    // descriptor to send with it.
    if (g.serviceFlag == 0) return;
    uint8_t descriptor[TRK_CALL_DESCRIPTOR_BYTES] = {};
    // The first twelve bytes are the value 1 and the two address words, all big-endian. The rest
    // of the descriptor stays zero.
    be::Put32(descriptor, 1);
    be::Put32(descriptor + 4, g.serviceAddress.word[0]);
    be::Put32(descriptor + 8, g.serviceAddress.word[1]);
    T3_AppDataBlock block{};
    block.kind = DataKindOf(id);
    block.length = static_cast<uint16_t>(WriteMembers(id, fields, block.payload));
    // The members are written as whole bytes, so all eight bits of the last byte count.
    block.lastByteBits = 8;
    uint8_t image[T3_APP_DATA_BYTES];
    T3_EncodeAppDataBlock(&block, image);
    TRK_NotifyDataMessage(descriptor, 0, image, 0);
}

void TakeAlias(bool complete) {
    // The collector returns true once header and blocks make up the full text. A partial alias is
    // never shown.
    if (!complete) return;
    char text[kAliasChars + 1] = {};
    const uint32_t length = T3_TalkerAliasGet(text, sizeof text);
    // The length is capped at 32 because the reported one may exceed what fits before the
    // terminator.
    T3_SetTalkerAlias(text, length < kAliasChars ? length : kAliasChars, 4);
}

// ---------------------------------------------------------------- own alias

// The talker-alias format sent for each own-alias format.
uint32_t SentAliasFormat(uint32_t format) {
    // Indexed by the own-alias format. T3_SendOwnAlias sends format 3 as a raw link control before
    // it gets here, so that entry mainly keeps format 4 in its place.
    static constexpr uint8_t kFormats[] = {T3_ALIAS_ISO8, T3_ALIAS_UTF16, T3_ALIAS_ISO8, T3_ALIAS_ISO8,
                                           T3_ALIAS_UTF8};
    // The entries are single bytes, so sizeof is their count: formats 0 to 4 are looked up, 5 and
    // above fall back to ISO8.
    if (format >= sizeof kFormats) return T3_ALIAS_ISO8;
    return kFormats[format];
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- handlers of "Payload"

void T3_OnGrantPayload(const T3_CallRecord* grant, uint8_t voice) {
    Watch("T3_OnGrantPayload", grant != nullptr ? grant->target : 0, voice);
    if (grant == nullptr) {
        SYSERR_Report(T3_ERR_PL_GRANT_MISSING, SYSERR_HERE(), voice, 0);
        return;
    }
    // Both marks belong to the previous grant. The end of this function sets the service end again
    // if the new grant leads to an offer.
    T3_CallFsmSetServiceEnd(0);
    T3_CallFsmSetLateEntry(0);
    if (T3_CallFsmFirstEntry() == 0) {
        g.clearKept = 0;  // a new call
        T3_CallFsmOnGrant(grant);
        return;
    }
    const T3_CallRecord& cur = Current();
    // The whole channel word is compared here, not just the channel number that the mask further
    // down extracts.
    if (grant->channelWord == cur.channelWord) {
        // The same channel: a repeat of the current call, or the channel now
        // carries another one.
        if (grant->target != cur.target || grant->group != cur.group) T3_EndService(kLossOther);
        return;
    }
    // The channel differs at this point, so the same source and target mean the same call on a new
    // channel.
    if (grant->source == cur.source && grant->target == cur.target) {
        T3_CallFsmOnGrant(grant);  // the call moved
        return;
    }
    // A different call.
    if (cur.emergency == 1) return;
    // Two cases skip the address checks: an emergency grant while net flag 84 is set, and a voice
    // grant during a data call.
    bool take = (grant->emergency != 0 && TRK_IsNetFlag84Set() != 0) || (voice != 0 && cur.data != 0);
    if (!take) {
        // What remains must be a group grant. During an individual call it also needs net flag
        // 96273, and its target has to be in the address list. An ordinary individual grant never
        // interrupts the current call.
        if (grant->group == 0) return;
        if (cur.group == 0 && TRK_IsNetFlag96273Set() == 0) return;
        take = TRK_IsAddressListed(grant->target);
    }
    if (!take) return;
    // Stored before the channel is checked. A grant for an unknown channel therefore stays in the
    // mailbox, but no service is offered for it.
    T3_MailboxPut(grant);
    if (!T3_IsKnownChannel(grant->channelWord & TRK_CHANNEL_NUMBER_MASK)) return;
    T3_MailboxRequest();
    T3_CallFsmSetServiceEnd(1);
    // The offer names the granting call's source, paired with the own address format. The second
    // argument is 0 for voice and 1 for data.
    T3_OfferService(voice != 0 ? T3_OFFER_VOICE_GRANT : T3_OFFER_DATA_GRANT, voice != 0 ? 0 : 1,
                    PairOf(grant->source));
}

void T3_OnClearPayload(const void* fields) {
    Watch("T3_OnClearPayload", Opcode(fields));
    if (fields == nullptr) {
        SYSERR_Report(T3_ERR_PL_CLEAR_MISSING, SYSERR_HERE(), 0, 0);
        return;
    }
    // Copied before the service is ended, so that T3_GetServiceRecord can already return it while
    // the call is leaving. The caller must supply at least the 16 bytes read here.
    std::memcpy(g.keptClear, fields, sizeof g.keptClear);
    g.clearKept = 1;
    T3_EndService(kLossCleared);
}

void T3_OnAhoyPayload(const T3_AhoyFields* fields) {
    Watch("T3_OnAhoyPayload", Opcode(fields));
    if (fields == nullptr) return;
    switch (fields->serviceKind) {
        // Kinds 0 and 1 are only acknowledged; this handler does not end the call for them.
        case 0:
        case 1:
            T3_SendPayloadAck(kAckReasonPaged, fields->source, LeaveDone);
            break;
        case kAhoyKindClear:
            // The acknowledgement is requested before the service ends. LeaveDone tells the
            // payload machine when the acknowledgement has been dealt with.
            T3_SendPayloadAck(kAckReasonPaged, fields->source, LeaveDone);
            T3_EndService(kLossCleared);
            break;
        case kAhoyKindIgnored:
            // Neither answered nor reported as an error, unlike unknown kinds.
            break;
        default:
            SYSERR_Report(T3_ERR_PL_AHOY_KIND, SYSERR_HERE(), fields->serviceKind, fields->source);
            break;
    }
}

void T3_OnProtectPayload(const void* fields) {
    Watch("T3_OnProtectPayload", Opcode(fields));
    if (fields == nullptr) return;
    const auto* f = static_cast<const T3_PProtectFields*>(fields);
    const T3_CallRecord& cur = Current();
    switch (f->protectKind) {
        case 0:
            T3_SetTalkPermitted(0);
            break;
        case 1:
            // A talk inhibit held by the machine outranks the site's permission.
            if (T3_CallFsmTalkInhibited() == 0) T3_SetTalkPermitted(1);
            break;
        case 2: {
            // The call stays only if the PDU is meant for it. A group call needs the same target.
            // An individual call also needs the same source, except that the dispatcher may speak
            // for it.
            bool other = f->target != cur.target;
            if (cur.group == 0 && f->source != cur.source && f->source != kDispatchAddress) other = true;
            if (other) T3_EndService(kLossOther);
            break;
        }
        case 3:
            if (f->target != OwnAddress()) {
                // Protection for another target holds for T3_PROTECT_MS from the latest such PDU,
                // as each one starts the timer again. A PDU naming the own address leaves an
                // existing protection as it is.
                g.protectedFlag = 1;
                if (g.protectTimer == nullptr) g.protectTimer = OS_TimerCreateCall(ProtectExpired);
                OS_TimerStart(g.protectTimer, T3_PROTECT_MS);
            }
            break;
        default:
            SYSERR_Report(T3_ERR_PL_PROTECT_KIND, SYSERR_HERE(), f->protectKind, f->source);
            // An unknown kind says nothing reliable about the channel, so it leaves before the
            // confirmation below.
            return;
    }
    T3_ConfirmChannel();
}

void T3_OnDataEventPayload(uint32_t kind, const void* data) {
    Watch("T3_OnDataEventPayload", kind);
    const auto* pdu = static_cast<const T3_DecodedPdu*>(data);
    const void* fields = pdu != nullptr ? pdu->fields : nullptr;
    switch (kind) {
        case T3_LC_GROUP_VOICE:
        case T3_LC_UNIT_VOICE:
        case T3_LC_GROUP_VOICE_FID10:
        case T3_LC_UNIT_VOICE_FID10:
            // Voice link controls hold no alias or position data, so they are accepted here
            // without a report.
            return;
        case T3_LC_58_RAW: {
            if (T3_CallFsmAliasPending() == 0 || fields == nullptr) return;
            const auto* raw = static_cast<const T3_LcRawFields*>(fields);
            // The extra zero byte ends the string even if the payload has no zero, so strlen
            // cannot run past the buffer.
            char text[sizeof raw->payload + 1] = {};
            std::memcpy(text, raw->payload, sizeof raw->payload);
            T3_SetTalkerAlias(text, static_cast<uint32_t>(std::strlen(text)), 4);
            return;
        }
        case T3_LC_ALIAS_HEADER:
            if (T3_CallFsmAliasPending() == 0 || fields == nullptr) return;
            // Either the header or a later block can complete the text, so both results go through
            // TakeAlias.
            TakeAlias(T3_TalkerAliasOnHeader(static_cast<const T3_LcTalkerAliasHeader*>(fields)));
            return;
        case T3_LC_ALIAS_BLOCK:
            if (T3_CallFsmAliasPending() == 0 || fields == nullptr) return;
            TakeAlias(T3_TalkerAliasOnBlock(static_cast<const T3_LcTalkerAliasBlock*>(fields)));
            return;
        case T3_LC_58_FLCO4_A:
        case T3_LC_58_FLCO4_B:
        case T3_LC_58_FLCO5_A:
        case T3_LC_58_FLCO5_B:
        case T3_LC_58_FLCO6_A:
        case T3_LC_58_FLCO6_B:
        case T3_LC_GPS_INFO:
            if (fields != nullptr) DeliverData(kind, fields);
            return;
        default:
            SYSERR_Report(T3_ERR_PL_DATA_KIND, SYSERR_HERE(), kind, 0);
            return;
    }
}

void T3_OnIndicationPayload(uint32_t kind) {
    Watch("T3_OnIndicationPayload", kind);
    // Indication 4 always counts, 5 only when an interrupt kind has been set; all others are
    // ignored.
    if (kind != 4 && !(kind == 5 && g.txKind != 0)) return;
    // A data call has no talk request to cancel, so layer 2 is released directly.
    if (Current().data != 0) {
        T3_ReleaseLayer2();
        return;
    }
    if (!T3_CallFsmIsTransmitting()) return;
    const uint32_t cancel = 1;
    T3_CallTxRequest(&cancel);
    // An incoming individual call is cancelled without the progress notice.
    if (!IncomingIndividual()) TRK_NotifyCallProgress(kProgressAnswered);
}

void T3_OnReturnAck(const T3_AckdFields* fields) {
    Watch("T3_OnReturnAck", Opcode(fields));
    if (fields == nullptr) return;
    // A repeated acknowledgement is dropped before it can be taken as the answer to a newer
    // request.
    if (T3_CheckDuplicateAck(fields) != 0) return;
    // Only the dispatcher's answer to a request that is still out settles the exchange.
    if (g.returnState != T3_RETURN_SENT || fields->source != kDispatchAddress) return;
    const uint8_t reason = fields->reasonCode;
    // Reasons from 0x80 up decide nothing; the exchange keeps waiting for another answer or its
    // timer.
    if (reason >= 0x80) return;
    // The default covers 0x40 to 0x7F. Reason 0x20 gives 7, 0x21 gives 8, and the others below
    // 0x40, such as 0x05 or 0x30, give 9.
    uint32_t code = kCodeKept;
    if (reason == 0x20) {
        code = kCodeGranted;
    } else if (reason == 0x21) {
        code = kCodeGrantedLater;
    } else if (reason < 0x40) {
        code = kCodeFailed;
    }
    T3_RandomAccessAbort();
    T3_FinishChannelReturn(code);
}

// ---------------------------------------------------------------- the call on the channel

void T3_ConfirmChannel(void) {
    // Once the machine is above channel idle the call is already confirmed, so repeated
    // confirmations have no effect.
    if (!T3_CallFsmAboveChannelIdle()) T3_FsmDispatch(T3_PEV_CALL_CONFIRMED);
}

void T3_EndService(uint32_t reason) {
    T3_CallFsmSetChannelLost(1);
    // Keeps the first cause: if a P_CLEAR recorded 5 and idle bursts then report 6, the reason
    // stays 5.
    if (T3_GetLossReason() == kLossNone) T3_SetLossReason(reason);
    T3_CallLeave();
}

void T3_UpdateSecondHang(uint32_t ticks) {
    const int32_t hang = TRK_GetNetWord26();
    // Compared in 64 bits so that neither side changes sign. A tick count of 0x80000000 stays a
    // large positive number, and a negative hang value is never reached.
    T3_RestartSecondHang(static_cast<int64_t>(ticks) < hang ? 1 : 0);
}

void T3_ReleaseLayer2(void) { DMR_L2Control(0, 2); }

void T3_SetServiceAddress(uint8_t flag, T3_AddressPair address) {
    g.serviceFlag = flag;
    g.serviceAddress = address;
}

// Points into the module's own state: the next P_CLEAR overwrites it, and a new call makes the
// result null.
const void* T3_GetServiceRecord(void) { return g.clearKept != 0 ? g.keptClear : nullptr; }

// ---------------------------------------------------------------- channel confirmation

void T3_OnChannelEvent11(uint32_t, uint8_t, uint32_t, uint32_t, UTIL_Pbuf* chain, uint16_t, const DMR_L2BurstTime*,
                         const DMR_L2DataContext*, uint8_t* answer) {
    // This handler owns the chain but has no use for its content. It is freed first, so every
    // return below is covered.
    if (chain != nullptr) UTIL_PbufFreeChain(chain);
    if (answer != nullptr) *answer = 0;
    if (T3_CallFsmAboveChannelIdle()) {
        // Idle bursts while a call should be running: the channel is empty.
        T3_EndService(kLossOther);
        return;
    }
    ++g.confirmCount;
    // The first event opens the window and later ones do not extend it, so the count covers one
    // fixed span.
    if (g.confirmCount == 1) {
        if (g.confirmTimer == nullptr) g.confirmTimer = OS_TimerCreateCall(ConfirmExpired);
        OS_TimerStart(g.confirmTimer, T3_CONFIRM_WINDOW_MS);
    }
    // Tested for equality, so further events in the same window do not end the service a second
    // time.
    if (g.confirmCount == T3_CONFIRM_EVENTS_MAX) T3_EndService(kLossOther);
}

void T3_StopChannelEvents(void) {
    DMR_ClearChannelEventSlot(T3_CHANNEL_EVENT_IDLE);
    if (g.confirmTimer != nullptr) OS_TimerDelete(&g.confirmTimer);
    // Without the reset, the next channel would start with old events counted and would not open
    // its own window.
    g.confirmCount = 0;
}

bool T3_IsProtected(void) { return g.protectedFlag != 0; }

// ---------------------------------------------------------------- transmit interrupt

bool T3_TxInterruptAllowed(void) {
    return T3_GetTxInterruptEnable() != 0 && g.txPermitted != 0 && T3_ProtocolLevelAtLeast3();
}

void T3_StartTxInterrupt(const void*) {
    g.talkAfter = 0;
    // A low protocol level is reported ahead of a missing permission. Both refusals go through
    // T3_EndTxInterrupt, which also closes any channel return still open.
    if (!T3_ProtocolLevelAtLeast3()) {
        T3_EndTxInterrupt(kCodeLevel);
        return;
    }
    if (g.txPermitted == 0) {
        T3_EndTxInterrupt(kCodeNoPermission);
        return;
    }
    TRK_NotifyCallProgress(kProgressStarted);
    // Set before the handover, so that code reached from there already sees the interrupt as
    // running.
    g.txRunning = 1;
    T3_CallTxInterruptHandover();
}

void T3_EndTxInterrupt(uint32_t code) {
    if (code == kCodeIdle && T3_CallFsmChannelActive() != 0 && Current().broadcast == 0) {
        // The talking party gave way: talk now, once the current work is done.
        g.talkAfter = 1;
        OS_PostCall(OS_TASK_CP, TalkAfterInterrupt);
    }
    TRK_NotifyCallProgress(code);
    g.txRunning = 0;
    // The guard timer is only stopped and is reused by the next interrupt, while EndReturn deletes
    // the return timer.
    StopTimer(g.guardTimer);
    EndReturn();
}

// A silent stop: unlike T3_EndTxInterrupt it sends no progress notice and leaves the channel
// return alone. The permission survives unless the caller asks for it to be cleared.
void T3_StopTxInterrupt(uint8_t clearPermission) {
    g.txRunning = 0;
    g.talkAfter = 0;
    StopTimer(g.guardTimer);
    if (clearPermission != 0) {
        g.txPermitted = 0;
        g.txKind = 0;
    }
}

bool T3_IsTxInterruptRunning(void) { return g.txRunning != 0; }
bool T3_IsTalkAfterInterrupt(void) { return g.talkAfter != 0; }
uint8_t T3_GetTxInterruptKind(void) { return g.txKind; }
void T3_SetTxInterruptFlags(uint8_t permitted, uint8_t kind) {
    g.txPermitted = permitted;
    g.txKind = kind;
}
uint8_t T3_GetTxInterruptPermitted(void) { return g.txPermitted; }

void T3_StartTxInterruptGuard(void) {
    // With no exchange open there is nothing to guard, so the interrupt simply counts as over.
    if (g.returnState == T3_RETURN_IDLE) {
        g.txRunning = 0;
        return;
    }
    if (g.guardTimer == nullptr) g.guardTimer = OS_TimerCreateCall(GuardExpired);
    OS_TimerStart(g.guardTimer, T3_TX_INTERRUPT_GUARD_MS);
}

// ---------------------------------------------------------------- channel return

void T3_StartChannelReturn(const T3_CallRecord* record, uint8_t value) {
    if (record != nullptr) {
        // Copied because the record is not used until the control channel is back, when the
        // caller's record may have changed.
        std::memcpy(&g.returnRecord, record, sizeof g.returnRecord);
    } else {
        g.returnRecord = T3_CallRecord{};
    }
    g.returnValue = value;
    T3_CallEvent(T3_CEV_TX_INTERRUPT_START, nullptr);
    if (g.returnTimer == nullptr) g.returnTimer = OS_TimerCreateCall(ReturnExpired);
    // One timer covers the whole exchange, from the switch of channel to the dispatcher's answer.
    OS_TimerStart(g.returnTimer, T3_GetTxInterruptAnswerMs());
    // Must be set before the return is requested: T3_OnControlChannelBack ignores an answer that
    // finds the state neither WAITING nor CANCELLED.
    g.returnState = T3_RETURN_WAITING;
    TRK_ReturnToControlChannel(T3_OnControlChannelBack);
}

void T3_OnControlChannelBack(uint32_t ok) {
    // A cancelled exchange ends here even if the control channel was reached;
    // T3_FinishChannelReturn then leaves the call.
    if (g.returnState == T3_RETURN_CANCELLED || (g.returnState == T3_RETURN_WAITING && ok == 0)) {
        T3_FinishChannelReturn(kCodeFailed);
        return;
    }
    if (g.returnState != T3_RETURN_WAITING) return;  // a late answer
    const T3_CallRecord& r = g.returnRecord;
    T3_CallRequest request{};
    request.kind = 1;
    // Picks the other party. With own address 100, a call from 200 to 100 gives 200, and so does a
    // call from 100 to 200. For a group call it is the talking source.
    request.target = (r.group != 0 || r.target == OwnAddress()) ? r.source : r.target;
    request.flags = r.group != 0 ? T3_RF_TALKGROUP : 0;
    request.status = g.returnValue != 0 ? kStatusWithValue : kStatusPlain;
    T3_RandomAccessFields fields{};
    T3_BuildStatusRequest(&request, &fields);
    // Set before the random access starts, because StatusRequestDone drops a result that arrives
    // in any other state.
    g.returnState = T3_RETURN_SENT;
    T3_RandomAccess(&fields, StatusRequestDone);
}

void T3_FinishChannelReturn(uint32_t code) {
    // Read first, since the calls below can change the state before it is needed again.
    const bool cancelled = g.returnState == T3_RETURN_CANCELLED;
    T3_CallEvent(T3_CEV_TX_INTERRUPT_END, nullptr);
    TRK_AcqEventPayloadCall();
    if (cancelled) {
        // The user has already given the call up, so no new service is requested.
        T3_CallLeave();
    } else {
        T3_ServiceRequest(code);
    }
    // The state is tested again because the service request may have closed the exchange. KEPT
    // releases the random access and the timer, but leaves the exchange open until it is cancelled
    // or aborted.
    if (code == kCodeKept && !cancelled && g.returnState != T3_RETURN_IDLE) {
        if (g.returnState == T3_RETURN_SENT) T3_RandomAccessCancel();
        if (g.returnTimer != nullptr) OS_TimerDelete(&g.returnTimer);
        g.returnState = T3_RETURN_KEPT;
    } else {
        EndReturn();
    }
}

// Returns 0 when the end is still to come, through the control-channel answer or the timer, and 1
// when nothing is left to wait for.
uint32_t T3_CancelChannelReturn(void) {
    if (g.returnState == T3_RETURN_WAITING) {
        g.returnState = T3_RETURN_CANCELLED;
        return 0;
    }
    if (g.returnState == T3_RETURN_SENT || g.returnState == T3_RETURN_KEPT) T3_FinishChannelReturn(kCodeFailed);
    return 1;
}

// Drops the exchange without a call event, service request or leave, unlike
// T3_CancelChannelReturn.
void T3_AbortChannelReturn(void) { EndReturn(); }

bool T3_IsChannelReturnIdle(void) { return g.returnState == T3_RETURN_IDLE; }
uint32_t T3_GetChannelReturnState(void) { return g.returnState; }

// ---------------------------------------------------------------- own transmission

void T3_SendShortPdu(uint32_t option, const T3_TxHeaderRecord* header, T3_ShortPduDone* done,
                     const T3_PrivacyBlock* extra) {
    if (done == nullptr || header == nullptr) SYSERR_Fatal(kFatalNoCompletion, option, SYSERR_HERE());
    // Stored before any step that can fail, because the refused start below also reports through
    // it.
    g.startDone = done;
    const T3_LcVoiceFields fields{header->header0,        header->lcOpcode, header->featureSetId,
                                  header->serviceOptions, header->target,   header->source};
    uint8_t* lc = nullptr;
    T3_EncodeShortPdu46(&fields, &lc);
    if (lc == nullptr) SYSERR_Fatal(kFatalEncode, header->lcOpcode, SYSERR_HERE());
    const uint16_t cc = TRK_GetControlChannel();
    UTIL_Pbuf* pi = nullptr;
    // The privacy header is sent only when both the service flag and the privacy setting are on;
    // otherwise pi stays null and the extra argument is not looked at.
    if (DMR_GetServiceFlag() != 0 && DMR_GetPrivacySetting() != 0) {
        if (extra == nullptr) SYSERR_Fatal(kFatalNoPrivacy, header->target, SYSERR_HERE());
        T3_Fid10Fields privacy{};
        std::memcpy(&privacy, extra, sizeof privacy);
        uint8_t* block = nullptr;
        if (!T3_EncodeFid10Block(&privacy, &block) || block == nullptr) {
            // Nothing can be sent: the request fails as a refused start.
            OS_Free(lc);
            // Uses the normal completion path, so the caller gets done(2) from a job, just as when
            // layer 2 refuses.
            Started(cc, 0, 0, DMR_L2_STATUS_FAILED);
            return;
        }
        T3_TracePdu(T3_L2_VOICE, cc, block, T3_FID10_BLOCK_BYTES, 1);
        pi = UTIL_PbufAllocCopy(block, T3_FID10_BLOCK_BYTES);
        OS_Free(block);
    }
    T3_TracePdu(T3_L2_VOICE, cc, lc, T3_LC_BYTES, 1);
    UTIL_Pbuf* chain = UTIL_PbufAllocCopy(lc, T3_LC_BYTES);
    // The encoder's buffer is ours to free; layer 2 gets its own copy in the chain.
    OS_Free(lc);
    // Marked with the type of the job that Started will submit once layer 2 answers.
    T3_MarkTimeslotsBusy(cc, kJobStarted);
    // The site's transmission option is layer 2's header value, as for a
    // conventional voice transmission.
    DMR_L2StartTx(static_cast<uint16_t>(option), chain, pi, kTxKind, Started, cc);
}

void T3_StopShortPdu(T3_ShortPduDone* done) {
    if (done == nullptr) SYSERR_Fatal(kFatalNoCompletion, kJobStopped, SYSERR_HERE());
    g.stopDone = done;
    // Flag and pointer must be in place before layer 2 is asked, since RunStopped treats a
    // completion without them as fatal.
    g.stopping = 1;
    const uint16_t cc = TRK_GetControlChannel();
    T3_MarkTimeslotsBusy(cc, kJobStopped);
    DMR_L2StopTx(Stopped, cc);
}

// ---------------------------------------------------------------- payload PDU path

void T3_SetPayloadPduConsumer(void) { g.consumer = DefaultConsumer; }
// Without a consumer, received blocks are still decoded and freed, but go nowhere.
void T3_ClearPayloadPduConsumer(void) { g.consumer = nullptr; }

void T3_OnPayloadPduReceived(uint32_t kind, UTIL_Pbuf* chain, uint16_t channelWord, uint32_t burstType) {
    if (T3_JobQueueState() != T3_JOBS_OPEN) {
        // No job would ever run: the chain is ours to free.
        if (chain != nullptr) UTIL_PbufFreeChain(chain);
        return;
    }
    Received r{};
    r.kind = kind;
    r.chain = chain;
    r.channelWord = channelWord;
    r.burstType = burstType;
    // From here on the chain belongs to RunReceived. The slots come from the channel the block
    // arrived on, not from the control channel as for the own transmission.
    SubmitJob(kJobReceived, RunReceived, &r, sizeof r, channelWord);
}

void T3_AttachPayloadReceive(uint8_t on) {
    Watch("T3_AttachPayloadReceive", on);
    if (on != 0) {
        DMR_L2SetVoiceLcHandler(T3_OnPayloadPduReceived);
    } else {
        DMR_L2ClearVoiceLcHandler();
    }
}

// ---------------------------------------------------------------- own alias, link

void T3_SendOwnAlias(void) {
    Watch("T3_SendOwnAlias", 0);
    if (T3_HasOwnAlias() == 0) return;
    char text[kAliasChars + 1] = {};
    const uint32_t length = T3_GetOwnAlias(text, sizeof text);
    const uint32_t format = T3_GetOwnAliasFormat();
    // Format 3 goes out as a single raw link control instead of a header with blocks.
    if (format == 3) {
        T3_LcRawFields raw{};
        raw.flco = kFlcoRaw;
        raw.fid = kFid58;
        // A longer alias is cut to the payload size, and a shorter one is followed by zeros, which
        // end the text for a receiver that reads it as T3_OnDataEventPayload does.
        std::memcpy(raw.payload, text, length < sizeof raw.payload ? length : sizeof raw.payload);
        T3_LcBlock block{};
        T3_EncodeLcRaw(&raw, &block);
        DMR_L2QueueLc(&block, nullptr);
        return;
    }
    T3_LcBlock blocks[kAliasBlocks] = {};
    const uint32_t built = T3_BuildTalkerAlias(SentAliasFormat(format), reinterpret_cast<const uint8_t*>(text),
                                               length, blocks, kAliasBlocks);
    for (uint32_t i = 0; i < built; i += 2) {
        // Blocks are queued in pairs, the last one alone if the number is odd: three blocks give
        // (0, 1) and (2, null). If none were built, nothing is queued.
        DMR_L2QueueLc(&blocks[i], i + 1 < built ? &blocks[i + 1] : nullptr);
    }
}

void T3_CallControlLinkAttached(uint8_t attached) {
    if (attached != 0) {
        // A P_CLEAR kept from an earlier link must not be taken for one of the next call.
        g.clearKept = 0;
        T3_RegisterPayloadChannelEvents();
    } else {
        T3_UnregisterPayloadChannelEvents();
    }
}

// ---------------------------------------------------------------- tests

void T3_PayloadForgetForTest(void) {
    T3_PayloadWatch* watch = g.watch;  // a test's watch outlives the forget
    g = State{};
    g.watch = watch;
}
void T3_SetPayloadWatchForTest(T3_PayloadWatch* watch) { g.watch = watch; }
void T3_SetPayloadPduConsumerForTest(T3_PayloadPduConsumer* consumer) { g.testConsumer = consumer; }
void T3_SetTxInterruptRunningForTest(bool running) { g.txRunning = running ? 1 : 0; }
}
