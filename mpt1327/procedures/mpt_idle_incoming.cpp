// MPT1327 idle and incoming-call procedures (see the header).
#include "mpt1327/procedures/mpt_idle_incoming.h"

#include <cstring>

#include "mpt1327/procedures/mpt_cc_procedures.h"
#include "mpt1327/procedures/mpt_protocol_ops.h"
#include "mpt1327/procedures/mpt_registration.h"
#include "mpt1327/procedures/mpt_txqueue.h"
#include "mpt1327/procedures/mpt_outgoing.h"
#include "mpt1327/stack/mpt_address_match.h"
#include "mpt1327/stack/mpt_common.h"
#include "mpt1327/stack/mpt_dispatch.h"
#include "mpt1327/stack/mpt_kinds.h"
#include "mpt1327/stack/mpt_personality.h"
#include "mpt1327/stack/mpt_procstart.h"
#include "mpt1327/stack/trk_address.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_timer.h"
#include "trunked_app/trkapp_posts.h"
#include "trunking/app_interface/trk_notify.h"
#include "trunking/core/trk_acq.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_options.h"
#include "trunking/hunting/trk_background.h"
#include "trunking/hunting/trk_hunt.h"

namespace {

// Message kinds handled here.
constexpr uint32_t kKindAcknowledge = 4;
constexpr uint32_t kKindAhy = 5;
constexpr uint32_t kKindAhyi = 6;
constexpr uint32_t kKindAhyx = 9;
// Codeword kinds sent.
constexpr uint32_t kSendRqx = 33;
constexpr uint32_t kSendRqq = 37;

// Idents with a fixed role.
constexpr uint16_t kIdentController = 8190;
constexpr uint16_t kIdentPabx = 8101;
constexpr uint16_t kIdentPstn = 8102;
constexpr uint16_t kIdentAppendedA = 8186;
constexpr uint16_t kIdentAppendedB = 8189;
constexpr uint16_t kIdentData = 8188;

// Request categories of the status and cancel attempts.
constexpr uint8_t kCategoryStatus = 0x40;
constexpr uint8_t kCategoryCancel = 0x04;

// Status values sent to the controller.
constexpr uint8_t kStatusAnswer = 0;
constexpr uint8_t kStatusRefusal = 31;

// Service events at the end of the call.
constexpr uint32_t kEndRefused = 10;
constexpr uint32_t kEndUnobtainable = 8;
constexpr uint32_t kEndBusy = 12;

// Timer events of this module and of the request response timer.
constexpr uint32_t kTimerRequest = 2;
constexpr uint32_t kTimerAnswer = 5;
constexpr uint32_t kTimerGuard = 6;

// Status bits: 0 hunting, 1 the channel is held by a procedure.
constexpr uint8_t kStatusBusy = 0x03;
constexpr uint8_t kStatusRegistering = 0x02;
// Transaction flag of the incoming call.
constexpr uint8_t kTransactionIncoming = 0x02;
// Traffic-channel flag bit 3: data call as sender.
constexpr uint8_t kTrafficDataSender = 0x08;
// Call option bit 6: the radio's own request suppresses the diversion.
constexpr uint8_t kOptionNoDiversion = 0x40;

constexpr uint16_t kFlagGroup = 0x0040;
constexpr uint16_t kFlagAllCall = 0x0080;
constexpr uint16_t kFlagAppended = 0x0400;
constexpr uint16_t kFlagEmergency = 0x2000;

// The incoming-call block posted to the application.
constexpr uint32_t kCallTypeCaller = 1;
constexpr uint32_t kCallTypeNoCaller = 2;
constexpr uint32_t kCallTypePabx = 3;
constexpr uint32_t kCallTypePstn = 5;

// Acknowledgements: function and qualifier.
struct Answer {
    uint8_t function;
    uint8_t qualifier;
};
constexpr Answer kAck{0, 0};
constexpr Answer kAckQ1{0, 1};
constexpr Answer kAckiAlert{1, 0};
constexpr Answer kAckxUnobtainable{3, 0};
constexpr Answer kAckvEngaged{4, 1};
constexpr Answer kAckbQ0{7, 0};
constexpr Answer kAckbQ1{7, 1};

// The application's answer or refusal of the offered call (body byte:
// non-zero answers; the dispatcher has set option bit D1 from it).
constexpr uint16_t kMsgUserAnswer = 0x1035;

// Control-channel slots per 1000 seconds.
constexpr uint32_t kSlotsPerKilosecond = 9375;

// Both counters belong to the background-hunt pacing. slotCount runs on free codewords in idle,
// and savedCount is the value it falls back to while the channel is busy.
MPT_IdleCounters g_idle{};
// One record serves every offer. Ending a call does not clear it, so the caller and the flags stay
// readable until a new offer or MPT_ResetIncomingCall overwrites them.
MPT_IncomingCall g_call{};

uint8_t U8(uint32_t field) { return MPT_DecodedU8(field); }
uint16_t U16(uint32_t field) { return MPT_DecodedU16(field); }

// Writes the function and qualifier into the shared decoded fields before sending, so a caller
// that still needs the received values must read them first.
void Send(Answer a) {
    MPT_SetDecodedU8(MPT_D_FUNCTION, a.function);
    MPT_SetDecodedU8(MPT_D_QUALIFIER, a.qualifier);
    MPT_SendAcknowledge();
}

// An address codeword without appended codewords counts as complete too, as both counts are then
// equal.
bool Complete() {
    const MPT_Common& c = MPT_CommonState;
    return c.appendedReceived == c.appendedExpected;
}

TRK_PackedAddress Caller() {
    return TRK_PackedAddress{be::Get32(g_call.caller), be::Get32(g_call.caller + 4)};
}

void SetCaller(TRK_PackedAddress pair) {
    be::Put32(g_call.caller, pair.format);
    be::Put32(g_call.caller + 4, pair.value);
}

TRK_PackedAddress Pack(uint16_t prefix, uint16_t ident) {
    return TRK_PackAddress(TRK_AddressParts{TRK_ADDRESS_FORMAT_MPT1327, prefix, ident});
}

void NotifyOwnAddressEvent() {
    const TRK_PackedAddress own = TRK_GetOwnAddress();
    TRK_NotifyAddressEvent(&own, 1);
}

// The timer is created on first use and the same handle is started again afterwards, so a repeated
// offer does not allocate a second timer.
void StartTimer(OS_Ptr32<OS_Timer>& handle, OS_TimerFunction* fn, uint32_t ms) {
    if (!handle) handle = OS_TimerCreateCall(fn);
    OS_TimerStart(handle, ms);
}

// OS_TimerDelete takes the address of a plain pointer, hence the local copy. Clearing the handle
// makes a second delete do nothing and lets StartTimer create the timer afresh.
void DeleteTimer(OS_Ptr32<OS_Timer>& handle) {
    if (!handle) return;
    OS_Timer* t = handle.get();
    OS_TimerDelete(&t);
    handle = nullptr;
}

// The request fields of an RQQ or RQX from the radio to the controller.
void SetRequestAddress() {
    const TRK_AddressParts own = TRK_UnpackAddress(TRK_GetOwnAddress());
    MPT_SetDecodedU8(MPT_D_SEND_PREFIX, static_cast<uint8_t>(own.high));
    MPT_SetDecodedU16(MPT_D_SEND_IDENT1, kIdentController);
    MPT_SetDecodedU16(MPT_D_SEND_IDENT2, own.low);
}

// The request codeword as the call's attempt, made current unless the
// registration holds the channel.
void StartRequestAttempt(uint8_t category) {
    MPT_AttemptRecord* attempt = MPT_GetRequestAttempt();
    MPT_InitAttempt(category, MPT_GetRequestRepeats(), g_call.requestCodeword, attempt);
    // While the registration holds the channel the attempt is prepared but not made current, so
    // the registration's own attempt is not displaced.
    if ((MPT_CommonState.status & kStatusRegistering) == 0) MPT_SetCurrentAttempt(attempt);
}

// The RQX is built into the same requestCodeword as the RQQ and uses the same attempt record, so
// the cancel replaces the status request in hand.
void SendCancel() {
    SetRequestAddress();
    MPT_BuildCodeword(kSendRqx, g_call.requestCodeword);
    StartRequestAttempt(kCategoryCancel);
}

// Builds the block in big-endian order. The gateway idents override the caller type: ident 2 of
// 8102 gives type 5 even though present is false. For the types without a caller the address pair
// is packed from 0/0.
void PostIncomingCall(uint8_t d, bool present, uint16_t ident2) {
    uint32_t type = present ? kCallTypeCaller : kCallTypeNoCaller;
    if (ident2 == kIdentPabx) type = kCallTypePabx;
    if (ident2 == kIdentPstn) type = kCallTypePstn;
    const TRK_PackedAddress caller = type == kCallTypeCaller ? Caller() : Pack(0, 0);
    uint8_t r[TRKAPP_INCOMING_CALL_SIZE] = {};
    r[0] = 1;
    r[1] = d;
    be::Put32(r + 4, type);
    be::Put32(r + 8, caller.format);
    be::Put32(r + 12, caller.value);
    be::Put32(r + 56, TRK_ADDRESS_FORMAT_MPT1327);  // no called address: {1, 0}
    be::Put32(r + 60, 0);
    be::Put16(r + 64, MPT_CommonState.callFlags);
    r[66] = g_call.alertMark;
    r[67] = 0;
    TRKAPP_PostIncomingCall(r);
}

// ---- idle

void IdleOnAhyi() {
    const MPT_Common& c = MPT_CommonState;
    // Ident 1 must be the radio's own or one of its listed groups; other AHYIs are dropped without
    // an answer.
    if ((c.addressCheck & (MPT_ADDR_IDENT1_OWN | MPT_ADDR_IDENT1_LISTED)) == 0) return;
    // 0 refuses with ACKX and posts nothing, 1 posts and acknowledges, and any other value posts
    // without an acknowledgement.
    const uint32_t p = MPT_GetParameter94995();
    if (p == 0) {
        Send(kAckxUnobtainable);
        return;
    }
    // The own address with the AHYI's ident 2 in place of the own ident.
    const uint16_t ident2 = U16(MPT_D_IDENT2);
    TRK_PackedAddress pair = Pack(0, 0);
    if (ident2 != 0) pair = Pack(TRK_UnpackAddress(TRK_GetOwnAddress()).high, ident2);
    uint8_t record[TRKAPP_CALLER_TO_LIST_SIZE];
    be::Put32(record, pair.format);
    be::Put32(record + 4, pair.value);
    TRKAPP_PostCallerToList(record);
    // The record has been posted by now, so a group message reaches the application but gets no
    // ACK.
    if ((c.addressCheck & MPT_ADDR_IDENT1_LISTED) != 0) return;  // a group of the radio
    if (p == 1) Send(kAck);
}

void IdleOnAhyx() {
    MPT_Common& c = MPT_CommonState;
    // The AHYX counts here just as the end of a short data reception: timer A must still be
    // running, ident 1 must be the radio's own and ident 2 the data ident.
    if (MPT_IsProcTimerARunning() == 0 || (c.addressCheck & MPT_ADDR_IDENT1_OWN) == 0 ||
        U16(MPT_D_IDENT2) != kIdentData) {
        return;
    }
    if (c.procTimerA) OS_TimerStop(c.procTimerA);
    MPT_ClearShortDataReception();
    Send(kAckQ1);
}

bool OffersCall() {
    // Bit 45 set is the system's check that a caller is still there, which the outgoing procedure
    // answers, so such an AHY offers no call. A non-zero ahyAnswerMark also keeps the offer from
    // being taken.
    return U8(MPT_D_BIT45) == 0 && (MPT_CommonState.addressCheck & MPT_ADDR_IDENT1_OWN) != 0 &&
           MPT_CommonState.ahyAnswerMark == 0;
}

// Background-hunt pacing: true when a background hunt was requested.
bool PaceBackgroundHunt() {
    if (MPT_GetBackgroundHuntMark() == 0) return false;
    // The interval in slots, rounded down: 10 s gives 10 * 9375 / 1000 = 93. Multiplying before
    // dividing keeps the fraction of 9.375 slots per second. The result fits 16 bits for intervals
    // up to 6990 s.
    const auto limit =
        static_cast<uint16_t>(uint32_t{TRK_GetBackgroundHuntIntervalSecs()} * kSlotsPerKilosecond / 1000u);
    ++g_idle.slotCount;
    // A counted slot discards the saved value, so a save holds just for the busy period that
    // directly follows it.
    g_idle.savedCount = 0;
    // An interval of zero turns the pacing off. The comparison is strict: with a limit of 93 the
    // hunt falls due on the 94th counted slot.
    if (limit == 0 || g_idle.slotCount <= limit) return false;
    // Cleared before the permission check, so a hunt that is not allowed now waits a whole new
    // interval instead of being retried in the next slot.
    g_idle.slotCount = 0;
    if (!TRK_IsBackgroundHuntAllowed()) return false;
    MPT_PostChannelEvent(TRK_HUNT_BACKGROUND, 0, 0);
    return true;
}

// ---- incoming

void IncomingOnTimer(uint32_t code) {
    switch (code) {
        case kTimerAnswer:
            // No answer from the user: refuse.
            MPT_NotifyIncomingCallInfo();
            // Assigned, not or-ed: earlier answer, sent and cancel bits go. It must precede
            // MPT_SendIncomingStatus, which starts the guard timer when it finds the refusal bit.
            g_call.flags = MPT_INCOMING_REFUSAL;
            MPT_SendIncomingStatus(kStatusRefusal);
            MPT_SetConfirmedArea(MPT_GetRegistrationArea());
            NotifyOwnAddressEvent();
            return;
        // The controller has not confirmed the refusal within MPT_GUARD_TIMER_MS, so the call ends
        // without the confirmation.
        case kTimerGuard:
            MPT_EndIncomingCall(kEndRefused);
            return;
        case kTimerRequest:
            MPT_OnIncomingRequestDone();
            return;
        default:
            return;
    }
}

// The user's answer (option bit D1 set) or refusal (clear).
void IncomingOnUserAnswer() {
    // The user has reacted, by answer or refusal, so a later MPT_NotifyIncomingCallInfo must not
    // report this caller as pending.
    MPT_CommonState.callInfoPending = 0;
    uint8_t& flags = g_call.flags;
    if (TRK_IsOptionD1Set()) {
        // A status goes out just for an alerted call, because without the alert the offer already
        // got a plain ACK. The flag test keeps a second answer from starting the request again.
        if (g_call.alertMark == 1 && (flags & MPT_INCOMING_ANSWER) == 0) {
            flags = static_cast<uint8_t>(flags | MPT_INCOMING_ANSWER);
            MPT_SendIncomingStatus(kStatusAnswer);
        }
        return;
    }
    // Without an alert the controller expects no status from the user, so the call ends here at
    // once.
    if (g_call.alertMark != 1) {
        NotifyOwnAddressEvent();
        MPT_EndIncomingCall(kEndRefused);
        return;
    }
    // The user has not answered before and nothing is being sent, so a plain refusal will do.
    if ((flags & (MPT_INCOMING_ANSWER | MPT_INCOMING_REFUSAL | MPT_INCOMING_CANCEL)) == 0) {
        flags = MPT_INCOMING_REFUSAL;
        MPT_SendIncomingStatus(kStatusRefusal);
        NotifyOwnAddressEvent();
        return;
    }
    if ((flags & MPT_INCOMING_ANSWER) == 0) return;  // a refusal or cancel is under way
    if ((flags & MPT_INCOMING_SENT) != 0 && (flags & MPT_INCOMING_ACKED) == 0) {
        // The answer went out but is not acknowledged: cancel it.
        flags = static_cast<uint8_t>((flags & ~MPT_INCOMING_SENT) | MPT_INCOMING_CANCEL);
        SendCancel();
        return;
    }
    // The answer is either not yet transmitted (0x01) or already acknowledged (0x19). In both
    // cases the refusal status replaces it, and MPT_SendIncomingStatus builds over the old
    // codeword.
    flags = MPT_INCOMING_REFUSAL;
    MPT_SendIncomingStatus(kStatusRefusal);
}

void IncomingOnAcknowledge() {
    const MPT_Common& c = MPT_CommonState;
    const uint8_t flags = g_call.flags;
    // An acknowledgement matters just when a status or cancel of this call is in hand, and it must
    // come from the controller to the radio's own ident.
    if ((flags & (MPT_INCOMING_ANSWER | MPT_INCOMING_REFUSAL | MPT_INCOMING_CANCEL)) == 0 ||
        (c.addressCheck & MPT_ADDR_IDENT2_OWN) == 0 || U16(MPT_D_IDENT1) != kIdentController) {
        return;
    }
    const uint8_t q = U8(MPT_D_QUALIFIER);
    switch (c.ackFunction) {
        case 0:  // ACK
            // Qualifier 0 confirms the status sent: a refusal ends the call, an answer is marked
            // acknowledged. Qualifier 1 confirms the cancel.
            if (q == 0) {
                if ((flags & MPT_INCOMING_REFUSAL) != 0) {
                    MPT_EndIncomingCall(kEndRefused);
                } else {
                    MPT_MarkStatusAcknowledged();
                }
            } else if ((flags & MPT_INCOMING_CANCEL) != 0) {
                MPT_EndIncomingCall(kEndRefused);
            }
            return;
        case 1:  // ACKI
            // ACKI with qualifier 1 counts as the acknowledgement of an answer, which stops the
            // repeats while the call stays in the incoming state.
            if (q == 1 && (flags & MPT_INCOMING_ANSWER) != 0) MPT_MarkStatusAcknowledged();
            return;
        // Reported to the application only: the flags and the attempt stay as they are.
        case 2: {  // ACKQ
            const TRK_PackedAddress caller = Caller();
            TRK_NotifyCallStatus(2, &caller);
            return;
        }
        case 3:  // ACKX
            // The radio was giving the call up anyway, so the rejection ends it as refused. A
            // rejected answer ends as busy with qualifier 1, else as unobtainable.
            if ((flags & (MPT_INCOMING_REFUSAL | MPT_INCOMING_CANCEL)) != 0) {
                MPT_EndIncomingCall(kEndRefused);
            } else {
                MPT_EndIncomingCall(q == 1 ? kEndBusy : kEndUnobtainable);
            }
            return;
        default:
            return;
    }
}

void IncomingOnAhyx() {
    const MPT_Common& c = MPT_CommonState;
    // Any AHYX to the radio is reported and acknowledged, but it ends the call only if prefix and
    // both idents equal those of the stored offer.
    if ((c.addressCheck & MPT_ADDR_IDENT1_OWN) == 0) return;
    const TRK_PackedAddress caller = Caller();
    TRK_NotifyCallStatus(4, &caller);
    // The fields are read before the answer overwrites the function.
    const uint8_t prefix = U8(MPT_D_PREFIX);
    const uint16_t ident1 = U16(MPT_D_IDENT1);
    const uint16_t ident2 = U16(MPT_D_IDENT2);
    Send(kAckQ1);
    MPT_ChangeArea(MPT_GetRegistrationArea());
    if (ident2 == kIdentData && c.procTimerA) OS_TimerStop(c.procTimerA);
    if (prefix == g_call.offerPrefix && ident1 == g_call.offerIdent1 && ident2 == g_call.offerIdent2) {
        // The call info goes out before the end, while callFlags and the caller are those of this
        // call.
        MPT_NotifyIncomingCallInfo();
        MPT_EndIncomingCall(kEndRefused);
    }
}

void IncomingOnCodeword() {
    const MPT_Common& c = MPT_CommonState;
    // previousStatus is tested as well, so the first codeword after a hunt or registration is
    // skipped too. The return also skips the attempt, which therefore does not advance on such
    // codewords or on an unfinished message.
    if (((c.previousStatus | c.status) & kStatusBusy) != 0 || !Complete()) return;
    switch (MPT_GetMessageKind()) {
        case kKindAhy:
            if (OffersCall()) MPT_OnIncomingCallOffer();
            break;
        case kKindAhyx:
            IncomingOnAhyx();
            break;
        case kKindAcknowledge:
            IncomingOnAcknowledge();
            break;
        default:
            break;
    }
    // Stepped after the message, so an acknowledgement or a call end just handled takes effect
    // before another transmission is considered.
    MPT_AttemptRecord* attempt = MPT_GetRequestAttempt();
    switch (attempt->flags & MPT_ATTEMPT_STATE_MASK) {
        case MPT_ATTEMPT_ACTIVE:
            // A non-zero step means the request went out. SENT decides later whether a refusal
            // after an answer needs an RQX cancel or a plain refusal status.
            if (MPT_AttemptStep() != 0) g_call.flags = static_cast<uint8_t>(g_call.flags | MPT_INCOMING_SENT);
            break;
        case MPT_ATTEMPT_EXHAUSTED:
            MPT_OnIncomingRequestDone();
            break;
        default:
            break;
    }
}

uint32_t TimerCode(const OS_Message* msg) {
    // A message too short for a code gives 0, which IncomingOnTimer ignores. The code otherwise
    // follows the header directly, in big-endian order.
    if (msg->length < sizeof(OS_Message) + 4) return 0;
    return be::Get32(reinterpret_cast<const uint8_t*>(msg) + sizeof(OS_Message));
}

}  // namespace

extern "C" {

// ---- idle procedure

void MPT_IdleOnMessage(OS_Message* msg) {
    if (msg->number == MPT_MSG_TIMER_EVENT) return;
    if (msg->number != MPT_MSG_RX_CODEWORD) {
        // Any message that is neither a timer event nor a codeword is taken as a possible request
        // from the radio's side and handed to the outgoing procedure.
        MPT_StartOutgoingRequest(msg);
        return;
    }
    const MPT_Common& c = MPT_CommonState;
    if (((c.previousStatus | c.status) & kStatusBusy) != 0) {
        // A busy channel does not advance the pacing. With 50 saved, each busy codeword puts 50
        // back and the first free one makes it 51; with nothing saved, the count starts again from
        // 0.
        g_idle.slotCount = g_idle.savedCount;
        return;
    }
    // Placed before the completeness check, so the codewords of an unfinished message count as
    // slots too. When a hunt was requested, the codeword is not processed further.
    if (PaceBackgroundHunt()) return;
    if (!Complete()) return;
    switch (MPT_GetMessageKind()) {
        case kKindAhyi:
            IdleOnAhyi();
            return;
        case kKindAhyx:
            IdleOnAhyx();
            return;
        case kKindAhy:
            if (OffersCall()) MPT_OnIncomingCallOffer();
            return;
        default:
            return;
    }
}

void MPT_RestoreHuntSlotCount(void) { g_idle.slotCount = g_idle.savedCount; }

void MPT_SaveHuntSlotCount(void) { g_idle.savedCount = g_idle.slotCount; }

void MPT_ResetIdle(void) { g_idle = MPT_IdleCounters{}; }

// ---- call offer

void MPT_OnIncomingCallOffer(void) {
    MPT_Common& c = MPT_CommonState;
    const uint8_t prefix = U8(MPT_D_PREFIX);
    const uint16_t ident1 = U16(MPT_D_IDENT1);
    const uint16_t ident2 = U16(MPT_D_IDENT2);
    const uint8_t d = U8(MPT_D_BIT_D) != 0 ? 1 : 0;
    const bool emergency = U8(MPT_D_BIT47) != 0;
    // Taken before the stored ident is overwritten below; the test for a repeated offer needs the
    // old value.
    const uint16_t previousIdent2 = g_call.offerIdent2;

    SetCaller(Pack(prefix, ident2));
    g_call.offerPrefix = prefix;
    g_call.offerIdent1 = ident1;
    g_call.offerIdent2 = ident2;
    uint16_t calling = ident2;
    bool present = false;
    if (ident2 == kIdentAppendedA || ident2 == kIdentAppendedB) {
        // The caller follows in the appended codeword.
        if (c.badAppended != 0) {
            Send(kAckbQ1);
            return;
        }
        // Without an appended codeword of type 0, present stays false, and an accepted call is
        // posted as one without a caller.
        if (c.appendedReceived >= 1 && U8(MPT_D_APPENDED_TYPE) == 0) {
            calling = U16(MPT_D_APPENDED_IDENT2);
            SetCaller(Pack(U8(MPT_D_PREFIX2), calling));
            present = true;
        }
    } else {
        present = ident2 != kIdentPabx && ident2 != kIdentPstn;
    }

    // Data calls: refused when the network or the radio does not take them.
    if (d != 0 && (TRK_IsNetField98827Clear() != 0 ||
                   (MPT_IsOption97539Set() != 0 && !TRK_IsTraceEnabled() && TRK_IsNetField97550Set() == 0))) {
        Send(kAckxUnobtainable);
        return;
    }
    // The radio's own request is outgoing: only an emergency call gets in.
    if (MPT_GetCallState() == MPT_CALL_OUTGOING && !emergency) {
        Send(kAckvEngaged);
        return;
    }
    // Options A1 and A0 shut out speech and data calls separately. Data still passes A0 when both
    // the network field and the radio option tested below are set.
    if (d == 0 && TRK_IsOptionA1Set()) {
        Send(kAckvEngaged);
        return;
    }
    if (d != 0 && TRK_IsOptionA0Set() && !(TRK_IsNetField97550Set() != 0 && MPT_IsOption97539Set() != 0)) {
        Send(kAckvEngaged);
        return;
    }
    // Diversion: the call is diverted, the state stays.
    if (TRK_IsCallModeOne() && d == 0 && present && (c.callOptions & kOptionNoDiversion) == 0) {
        Send(kAckbQ0);
        const TRK_PackedAddress caller = Caller();
        TRK_NotifyCallStatus(5, &caller);
        uint8_t block[TRK_CALL_BLOCK_BYTES] = {};
        block[0] = TRK_EmptyResult();
        TRK_NotifyCallInfo(0, 0, block, emergency ? kFlagEmergency : 0, &caller);
        return;
    }

    // Accepted: alert the user, or answer at once.
    g_call.flags = 0;
    g_call.alertMark = 0;
    // Once D1 is set the user has already answered, so a repeat of the offer gets a plain ACK
    // instead of another alert.
    if (U8(MPT_D_BIT46) != 0 && d == 0 && TRK_IsNetField94988Set() != 0 && !TRK_IsOptionD1Set()) {
        g_call.alertMark = 1;
        Send(kAckiAlert);
    } else {
        Send(kAck);
    }

    // A repeated offer of the call in hand (its caller named in the AHY
    // itself) only restarts the answer timer; another caller is a new offer.
    const bool repeated =
        MPT_GetCallState() == MPT_CALL_INCOMING && calling == ident2 && previousIdent2 == ident2;
    if (!repeated) {
        TRK_NotifyServiceEvent(0);
        c.callOptions = 0;
        c.dataCallMark = d;
        // The bits add up: an emergency call to a listed group gives 0x2000 | 0x0040 = 0x2040.
        uint16_t flags = emergency ? kFlagEmergency : 0;
        if ((c.addressCheck & MPT_ADDR_IDENT1_LISTED) != 0) flags |= kFlagGroup;
        if ((c.addressCheck & MPT_ADDR_IDENT1_ALL) != 0) flags |= kFlagAllCall;
        if (ident2 == kIdentAppendedA) flags |= kFlagAppended;
        c.callFlags = flags;
        // Pending info means a speech call not from the PABX or PSTN gateway. If the user does not
        // react, MPT_NotifyIncomingCallInfo reports its caller.
        c.callInfoPending = (d == 0 && ident2 != kIdentPabx && ident2 != kIdentPstn) ? 1 : 0;
        PostIncomingCall(d, present, ident2);
        MPT_SetCallState(MPT_CALL_INCOMING);
        c.trafficFlags = static_cast<uint8_t>(c.trafficFlags & ~kTrafficDataSender);
        TRK_PostCall();
    }

    // Reached by new and repeated offers alike, so the user gets the full answer time from the
    // latest offer.
    StartTimer(g_call.answerTimer, &MPT_PostAnswerTimeout, uint32_t{TRK_GetNetField92439Secs()} * 1000u);
    MPT_SetTransactionFlags(static_cast<uint8_t>(MPT_GetTransactionFlags() | kTransactionIncoming));
}

// ---- incoming-call procedure

void MPT_IncomingOnMessage(OS_Message* msg) {
    switch (msg->number) {
        case MPT_MSG_TIMER_EVENT:
            IncomingOnTimer(TimerCode(msg));
            return;
        case kMsgUserAnswer:
            IncomingOnUserAnswer();
            return;
        case MPT_MSG_RX_CODEWORD:
            IncomingOnCodeword();
            return;
        default:
            return;
    }
}

// The flags must be set before the call, since the refusal bit read at the end decides whether the
// guard timer runs.
void MPT_SendIncomingStatus(uint8_t status) {
    MPT_SetDecodedU8(MPT_D_SEND_STATUS, status);
    SetRequestAddress();
    MPT_BuildCodeword(kSendRqq, g_call.requestCodeword);
    StartRequestAttempt(kCategoryStatus);
    if ((g_call.flags & MPT_INCOMING_REFUSAL) != 0) {
        StartTimer(g_call.guardTimer, &MPT_PostGuardTimeout, MPT_GUARD_TIMER_MS);
    }
}

void MPT_OnIncomingRequestDone(void) {
    MPT_DropAttempt(MPT_GetRequestAttempt());
    const uint8_t flags = g_call.flags;
    // A cancel, or a call without a status in hand, leaves the answer timer as it is.
    if ((flags & (MPT_INCOMING_ANSWER | MPT_INCOMING_REFUSAL)) == 0 || (flags & MPT_INCOMING_CANCEL) != 0) return;
    // The request went unanswered: the answer timer, shortened, refuses.
    const uint32_t t = uint32_t{MPT_GetTimer92436Secs()} * 1000u;
    // The timer is only ever shortened: with t at 5000 ms and 12000 ms left it restarts at 5000,
    // with 3000 ms left it runs on.
    if (g_call.answerTimer && t < OS_TimerRemainingMs(g_call.answerTimer)) OS_TimerStart(g_call.answerTimer, t);
}

void MPT_MarkStatusAcknowledged(void) {
    // An answer with a cancel under way, 0x0D, becomes 0x19: the cancel is dropped together with
    // its attempt.
    g_call.flags = static_cast<uint8_t>((g_call.flags & ~MPT_INCOMING_CANCEL) | MPT_INCOMING_ACKED);
    MPT_DropAttempt(MPT_GetRequestAttempt());
}

void MPT_NotifyIncomingCallInfo(void) {
    MPT_Common& c = MPT_CommonState;
    uint8_t block[TRK_CALL_BLOCK_BYTES] = {};
    block[0] = TRK_EmptyResult();
    // The pending mark is used up here, so a second call in the same incoming call takes the path
    // without a caller.
    if (c.callInfoPending != 0) {
        const TRK_PackedAddress caller = Caller();
        TRK_NotifyCallInfo(0, 0, block, c.callFlags, &caller);
        c.callInfoPending = 0;
        return;
    }
    const TRK_PackedAddress none = Pack(0, 0);
    TRK_NotifyCallInfo(2, 3, block, 0, &none);
}

// Common end of the procedure: request, timers, transaction flag and call state are all released
// before the end is posted.
void MPT_EndIncomingCall(uint32_t serviceEvent) {
    TRK_NotifyServiceEvent(serviceEvent);
    MPT_DropAttempt(MPT_GetRequestAttempt());
    DeleteTimer(g_call.answerTimer);
    DeleteTimer(g_call.guardTimer);
    MPT_SetTransactionFlags(static_cast<uint8_t>(MPT_GetTransactionFlags() & ~kTransactionIncoming));
    MPT_SetCallState(MPT_CALL_INACTIVE);
    TRK_PostCallEnd(0);
}

void MPT_DeleteAnswerTimer(void) { DeleteTimer(g_call.answerTimer); }

// Does less than MPT_EndIncomingCall: the call state, the transaction flag and the request attempt
// are left to the caller.
void MPT_AbortIncomingCall(void) {
    if (MPT_GetCallState() != MPT_CALL_INCOMING) return;
    DeleteTimer(g_call.answerTimer);
    // A refusal's guard timer goes too: the reset leaves no call to end.
    DeleteTimer(g_call.guardTimer);
    TRK_PostCallEnd(0);
}

uint32_t MPT_IsIncomingEmergency(void) {
    // callFlags can outlast its call, so the state is checked first.
    if (MPT_GetCallState() != MPT_CALL_INCOMING) return 0;
    return (MPT_CommonState.callFlags & kFlagEmergency) != 0 ? 1 : 0;
}

uint32_t MPT_IsIncomingCaller(uint8_t prefix, uint16_t ident) {
    // Compares with the last stored offer whatever the call state; a caller from an appended
    // codeword is matched by its own prefix and ident.
    const TRK_AddressParts caller = TRK_UnpackAddress(Caller());
    return caller.high == prefix && caller.low == ident ? 1 : 0;
}

// Clears the timer handles without deleting the timers, so running ones must be deleted first, as
// MPT_AbortIncomingCall does.
void MPT_ResetIncomingCall(void) { g_call = MPT_IncomingCall{}; }

// The timer callback just posts an event; the refusal itself happens in IncomingOnTimer when the
// message is handled.
void MPT_PostAnswerTimeout(void) { MPT_PostTimerEvent(kTimerAnswer); }

void MPT_PostGuardTimeout(void) { MPT_PostTimerEvent(kTimerGuard); }

const MPT_IncomingCall* MPT_GetIncomingCall(void) { return &g_call; }

const MPT_IdleCounters* MPT_GetIdleCountersForTest(void) { return &g_idle; }
}
