// The outgoing call of the "MPT task" (see the header).
#include "mpt1327/procedures/mpt_outgoing.h"

#include "mpt1327/procedures/mpt_out_requests.h"
#include "mpt1327/procedures/mpt_random_access.h"
#include "mpt1327/procedures/mpt_request_entry.h"
#include "mpt1327/stack/mpt_address_match.h"
#include "mpt1327/stack/mpt_common.h"
#include "mpt1327/stack/mpt_dispatch.h"
#include "mpt1327/stack/mpt_kinds.h"
#include "mpt1327/stack/mpt_personality.h"
#include "mpt1327/stack/mpt_procstart.h"
#include "mpt1327/stack/trk_address.h"
#include "signalling/stun/sig_stun.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "trunking/app_interface/trk_notify.h"
#include "trunking/core/trk_acq.h"
#include "trunking/core/trk_network.h"
#include "trunking/hunting/trk_hunt.h"

namespace {

// The request messages that start an outgoing request: a mask over
// number - 0x1031 (0x1031, 0x1032, 0x1033, 0x1037, 0x1038, 0x103D).
constexpr uint16_t kFirstRequest = MPT_MSG_CALL_REQUEST;
constexpr uint16_t kLastRequest = MPT_MSG_SYSTEM_STATUS;
// Bit n stands for 0x1031 + n: 0x1037 tests bit 6, which is set, and 0x1034 tests bit 3, which is
// clear. A new request number needs its bit here and a case in both RequestLength and TakeRequest.
constexpr uint32_t kRequestMask = 0x10C7;

// Call request message: bit 13 of the call flags marks an emergency call,
// as does bit 6 of the call option byte; bit 0 of byte 68 a data call.
constexpr uint16_t kFlagEmergency = 0x2000;
constexpr uint8_t kOptionEmergency = 0x40;

// The radio event sent to the listeners when a request attempt ends.
constexpr uint32_t kRadioEventAttemptEnd = 23;

// Address event values and service events.
constexpr uint32_t kAddressEventEnded = 1;
constexpr uint32_t kAddressEventRefused = 2;
constexpr uint32_t kServiceRequestStarted = 1;

// Status bits: 0 hunting, 1 a registration holds the channel.
constexpr uint8_t kStatusHunting = 0x01;
constexpr uint8_t kStatusRegistering = 0x02;
constexpr uint8_t kTransactionOutgoing = 0x01;

// Lengths of the request messages (shorter ones are not read).
uint16_t RequestLength(uint16_t number) {
    switch (number) {
        case MPT_MSG_CALL_REQUEST: return MPT_CALL_REQUEST_MSG_BYTES;
        case MPT_MSG_DATA_REQUEST: return MPT_DATA_REQUEST_MSG_BYTES;
        case MPT_MSG_STATUS_REQUEST: return MPT_STATUS_REQUEST_MSG_BYTES;
        case MPT_MSG_DIVERSION: return MPT_DIVERSION_MSG_BYTES;
        case MPT_MSG_DIVERSION_BYTE: return MPT_SMALL_REQUEST_MSG_BYTES;
        case MPT_MSG_SYSTEM_STATUS: return MPT_SYSTEM_STATUS_MSG_BYTES;
        default: return 0;
    }
}

// Timer handles and the pending cancel of the one outgoing call. An empty handle means no timer
// exists; each is created at first use.
MPT_OutgoingCall g{};

[[noreturn]] void Stop(uint32_t info) { SYSERR_Fatal(0, info, SYSERR_CALLER()); }

void DeleteTimer(OS_Ptr32<OS_Timer>& handle) {
    // An empty handle is accepted, so the end paths can delete every timer without knowing which
    // were started.
    if (!handle) return;
    OS_Timer* t = handle.get();
    OS_TimerDelete(&t);
    // Cleared so that the next start creates a new timer instead of using the deleted one.
    handle = nullptr;
}

void NotifyOwnAddressEvent(uint32_t value) {
    const TRK_PackedAddress own = TRK_GetOwnAddress();
    TRK_NotifyAddressEvent(&own, value);
}

void ClearFlags(uint16_t clear) {
    MPT_CommonState.requestFlags = static_cast<uint16_t>(MPT_CommonState.requestFlags & ~clear);
}

uint32_t TimerCode(const OS_Message* msg) {
    // A message too short to hold a code counts as event 0.
    if (msg->length < sizeof(OS_Message) + 4) return 0;
    return be::Get32(reinterpret_cast<const uint8_t*>(msg) + sizeof(OS_Message));
}

// Step 3 of the request start: the call kind and the fields the message
// sets; answers the attempt's transmissions.
uint8_t TakeRequest(const OS_Message* msg) {
    MPT_Common& c = MPT_CommonState;
    const uint8_t* m = reinterpret_cast<const uint8_t*>(msg);
    switch (msg->number) {
        case MPT_MSG_CALL_REQUEST: {
            const uint16_t flags = be::Get16(m + MPT_CALL_MSG_FLAGS_AT);
            const uint8_t option = m[MPT_CALL_MSG_OPTION_AT];
            // Either mark is enough, the call flag or the option bit.
            const bool emergency = (flags & kFlagEmergency) != 0 || (option & kOptionEmergency) != 0;
            c.callKind = emergency ? MPT_CALL_KIND_EMERGENCY : MPT_CALL_KIND_CALL;
            c.callFlags = flags;
            c.callOptions = option;
            // An emergency call is not treated as a data call, even if the message has the bit
            // set.
            c.dataCallMark = emergency ? 0 : static_cast<uint8_t>(m[MPT_CALL_MSG_ALTERNATE_AT] & 0x01);
            // Emergency calls have their own number of transmissions; the other requests share one
            // setting.
            return emergency ? MPT_GetParameter92432() : MPT_GetRequestRepeats();
        }
        case MPT_MSG_DATA_REQUEST:
            // The short-data mark is set once the request goes ahead (a
            // refused request must not hide received short data).
            c.callKind = MPT_CALL_KIND_DATA;
            c.dataCallMark = 0;
            return MPT_GetRequestRepeats();
        case MPT_MSG_STATUS_REQUEST:
        case MPT_MSG_SYSTEM_STATUS:
            c.callKind = MPT_CALL_KIND_STATUS;
            c.dataCallMark = 0;
            return MPT_GetRequestRepeats();
        case MPT_MSG_DIVERSION:
        case MPT_MSG_DIVERSION_BYTE:
            c.callKind = MPT_CALL_KIND_DIVERSION;
            c.dataCallMark = 0;
            return MPT_GetRequestRepeats();
        default:
            Stop(msg->number);
    }
}

uint32_t CodewordKindOf(uint8_t callKind) {
    switch (callKind) {
        case MPT_CALL_KIND_EMERGENCY: return MPT_SEND_RQE;
        case MPT_CALL_KIND_CALL: return MPT_SEND_RQS;
        case MPT_CALL_KIND_DIVERSION: return MPT_SEND_RQT;
        case MPT_CALL_KIND_STATUS: return MPT_SEND_RQQ;
        case MPT_CALL_KIND_DATA: return MPT_SEND_RQC;
        default: Stop(callKind);
    }
}

}  // namespace

extern "C" {

// Numbers that are no request, short messages and a request during addressed short data are
// dropped without any event. Otherwise the order is fixed: reset the flags, fill the sender's
// fields, compose, build the codeword, then hand it to the attempt.
void MPT_StartOutgoingRequest(OS_Message* msg) {
    MPT_Common& c = MPT_CommonState;
    const uint16_t number = msg->number;
    // Checked before the subtraction, so the shift below stays within 0 to 12.
    if (number < kFirstRequest || number > kLastRequest) return;
    if (((kRequestMask >> (number - kFirstRequest)) & 1u) == 0) return;
    if (msg->length < RequestLength(number)) return;
    if (c.shortDataState != 0 && c.addressedMark != 0) return;

    // Serves twice: 0 means no request can start, any other value becomes the request timer's
    // period.
    const uint32_t restartMs = TRK_GetHuntRestartMs();
    // Runs before the refusal, so a refused request has still changed the call kind and the data
    // call mark.
    const uint8_t transmissions = TakeRequest(msg);
    if (restartMs == 0) {
        // Hunting is suspended: refused at once.
        NotifyOwnAddressEvent(kAddressEventRefused);
        TRK_NotifyServiceEvent(MPT_OUT_END_NO_RESPONSE);
        return;
    }

    MPT_StartRequestTimer(restartMs);
    // A plain assignment: flags of the previous request, such as transmitted or acknowledged, end
    // here. MPT_ComposeRequest then adds to this value.
    c.requestFlags = MPT_REQ_OPEN;
    c.ackIntermediateMark = 0;
    const TRK_AddressParts own = TRK_UnpackAddress(TRK_GetOwnAddress());
    // The sender's prefix and ident must be in the send fields before MPT_BuildCodeword; composing
    // does not supply them.
    MPT_SetDecodedU8(MPT_D_SEND_PREFIX, static_cast<uint8_t>(own.high));
    MPT_SetDecodedU16(MPT_D_SEND_IDENT2, own.low);
    c.requestIdent2 = own.low;
    // Cleared for every kind; ComposeData sets it again where it applies.
    c.dataKind8Mark = 0;

    const uint32_t kind = CodewordKindOf(c.callKind);
    // MPT_EndOutgoingCall takes the mark back.
    if (c.callKind == MPT_CALL_KIND_DATA) c.shortDataMark = 1;
    MPT_ComposeRequest(kind, msg);
    MPT_BuildCodeword(kind, c.requestCodeword);

    MPT_AttemptRecord* attempt = MPT_GetRequestAttempt();
    // The call kind doubles as the attempt's category.
    MPT_InitAttempt(c.callKind, transmissions, c.requestCodeword, attempt);
    // If a registration holds the channel, the attempt is ready but does not replace the current
    // one.
    if ((c.status & kStatusRegistering) == 0) MPT_SetCurrentAttempt(attempt);

    MPT_SetCallState(MPT_CALL_OUTGOING);

    if (!g.settleTimer) g.settleTimer = OS_TimerCreateCall(&MPT_OnSettleTimer);
    // While this timer runs, a cancel of a transmitted request is only noted, not sent.
    OS_TimerStart(g.settleTimer, MPT_SETTLE_MS);
    g.cancelPending = 0;

    // Matched by TRK_PostCallEnd in MPT_EndOutgoingCall and MPT_AbortOutgoingCall.
    TRK_PostCall();
    TRK_NotifyServiceEvent(kServiceRequestStarted);
}

void MPT_OutgoingOnMessage(OS_Message* msg) {
    switch (msg->number) {
        case MPT_MSG_TIMER_EVENT:
            MPT_OutgoingOnTimer(TimerCode(msg));
            return;
        case MPT_MSG_RX_CODEWORD:
            MPT_OutgoingOnCodeword(msg);
            return;
        case MPT_MSG_END_REQUEST:
            MPT_CancelOutgoingRequest(msg);
            return;
        default:
            return;
    }
}

// The common end of a call: every timer and the attempt go, then the state becomes inactive. The
// caller sends any address event itself beforehand.
void MPT_EndOutgoingCall(uint32_t serviceEvent) {
    MPT_Common& c = MPT_CommonState;
    TRK_NotifyServiceEvent(serviceEvent);
    MPT_DropAttempt(MPT_GetRequestAttempt());
    DeleteTimer(g.answerTimer);
    // May still issue a pending cancel, at a point where the call state has not yet changed.
    MPT_EndSettle();
    DeleteTimer(g.cancelGuardTimer);
    MPT_DeleteRequestTimer();
    MPT_SetTransactionFlags(static_cast<uint8_t>(MPT_GetTransactionFlags() & ~kTransactionOutgoing));
    // The other request flags keep their values until the next start, so they mean something only
    // together with the Outgoing state.
    ClearFlags(MPT_REQ_HELD);
    MPT_SetCallState(MPT_CALL_INACTIVE);
    TRK_PostCallEnd(0);
    c.shortDataMark = 0;
}

// Ends the attempt, but not always the call. The outcome depends on whether the request was
// transmitted, whether a cancel is wanted, and the reason, where 1 is the request timer.
void MPT_EndRequestAttempt(uint32_t reason) {
    MPT_Common& c = MPT_CommonState;
    MPT_DeleteRequestTimer();
    MPT_DropAttempt(MPT_GetRequestAttempt());
    SIG_BroadcastRadioEvent(kRadioEventAttemptEnd);

    const bool transmitted = (c.requestFlags & MPT_REQ_TRANSMITTED) != 0;
    const bool cancelWanted = (c.requestFlags & MPT_REQ_CANCEL_WANTED) != 0;
    // Nothing went out, so there is nothing to wait for: the timeout reports no response, other
    // reasons unanswered.
    if (!transmitted && !cancelWanted) {
        NotifyOwnAddressEvent(kAddressEventEnded);
        MPT_EndOutgoingCall(reason == 1 ? MPT_OUT_END_NO_RESPONSE : MPT_OUT_END_UNANSWERED);
        return;
    }
    // The call stays in the Outgoing state. Clearing the cancel flags lets
    // MPT_CancelOutgoingRequest accept a new cancel. For example, a transmitted request that times
    // out with reason 1 ends here.
    if ((transmitted && cancelWanted) || reason == 1) {
        ClearFlags(MPT_REQ_CANCEL_WANTED | MPT_REQ_CANCEL_SENT);
        return;
    }
    // Left over are reasons other than 1 with exactly one of transmitted and cancel wanted; the
    // network field decides whether the call goes on (0) or ends (1).
    switch (TRK_GetNetField93192()) {
        case 0:
            ClearFlags(MPT_REQ_CANCEL_WANTED | MPT_REQ_CANCEL_SENT);
            return;
        case 1:
            // A hunt already under way is not asked for a second time.
            if ((c.status & kStatusHunting) == 0) MPT_PostChannelEvent(TRK_HUNT_PREFERRED, 0, 0);
            NotifyOwnAddressEvent(kAddressEventEnded);
            MPT_EndOutgoingCall(MPT_OUT_END_UNANSWERED);
            return;
        default:
            Stop(TRK_GetNetField93192());
    }
}

void MPT_StartOutgoingAnswerTimer(uint32_t ms) {
    // Created once and reused for later waits, until it is deleted.
    if (!g.answerTimer) g.answerTimer = OS_TimerCreateCall(&MPT_PostAnswerTimerEvent);
    OS_TimerStart(g.answerTimer, ms);
}

void MPT_DeleteOutgoingAnswerTimer(void) { DeleteTimer(g.answerTimer); }

void MPT_StartCancelGuard(void) {
    if (!g.cancelGuardTimer) g.cancelGuardTimer = OS_TimerCreateCall(&MPT_PostCancelGuardEvent);
    // A running guard is not restarted, so repeated cancels cannot push the end of the call
    // further away.
    if (!OS_TimerIsRunning(g.cancelGuardTimer)) OS_TimerStart(g.cancelGuardTimer, MPT_CANCEL_GUARD_MS);
}

uint32_t MPT_IsSettling(void) { return g.settleTimer && OS_TimerIsRunning(g.settleTimer) ? 1 : 0; }

// Ends the settle time early with the same effect as its expiry. After a normal expiry the handle
// is still set, but the pending mark is already 0, so the second pass does nothing.
void MPT_EndSettle(void) {
    if (!g.settleTimer) return;
    DeleteTimer(g.settleTimer);
    MPT_OnSettleTimer();
}

void MPT_MarkCancelPending(void) { g.cancelPending = 1; }

void MPT_OnSettleTimer(void) {
    // The only place where a deferred cancel is issued.
    if (g.cancelPending != 0) MPT_ReqCancel();
    g.cancelPending = 0;
}

// The timer only posts an event; the call itself ends later, when MPT_OutgoingOnMessage passes the
// event to MPT_OutgoingOnTimer.
void MPT_PostAnswerTimerEvent(void) { MPT_PostTimerEvent(MPT_ANSWER_TIMER_EVENT); }

void MPT_PostCancelGuardEvent(void) { MPT_PostTimerEvent(MPT_CANCEL_GUARD_TIMER_EVENT); }

uint32_t MPT_IsCallForRadio(uint8_t addressResult) {
    if (MPT_GetCallState() != MPT_CALL_OUTGOING) return 0;
    // A match on any one of these is enough, with no look at what was requested.
    if ((addressResult & (MPT_ADDR_IDENT1_OWN | MPT_ADDR_IDENT1_ALL | MPT_ADDR_IDENT2_OWN)) != 0) return 1;
    if ((addressResult & MPT_ADDR_IDENT1_LISTED) != 0) {
        // A listed ident counts only if it is the very one requested, so traffic for another
        // listed ident is not taken as this call.
        return MPT_CommonState.gtcIdent1 == MPT_CommonState.requestIdent1 ? 1 : 0;
    }
    return 0;
}

uint32_t MPT_IsGtcForRequest(uint8_t addressResult) {
    const MPT_Common& c = MPT_CommonState;
    if ((c.requestFlags & MPT_REQ_ACKNOWLEDGED) != 0) {
        // Once acknowledged, the radio may be on either side of the GTC.
        return (addressResult & (MPT_ADDR_IDENT1_OWN | MPT_ADDR_IDENT2_OWN)) != 0 ? 1 : 0;
    }
    // With an extended address, requestIdent1 may be a gateway ident rather than the called one,
    // so before the acknowledgement it cannot identify the call.
    if ((c.requestFlags & MPT_REQ_EXTENDED) != 0 || (addressResult & MPT_ADDR_IDENT2_OWN) == 0) return 0;
    return c.requestIdent1 == c.gtcIdent1 ? 1 : 0;
}

uint32_t MPT_IsEmergencyRequestOpen(void) {
    const MPT_Common& c = MPT_CommonState;
    // The open flag outlives the call, so the state is tested as well.
    return MPT_GetCallState() == MPT_CALL_OUTGOING && (c.requestFlags & MPT_REQ_OPEN) != 0 &&
                   c.callKind == MPT_CALL_KIND_EMERGENCY
               ? 1
               : 0;
}

uint32_t MPT_IsCalledAddress(uint8_t prefix, uint16_t ident) {
    const MPT_Common& c = MPT_CommonState;
    // Compares the ident sent, not calledIdent. The two differ for a call to another prefix.
    return prefix == c.requestPrefix && ident == c.requestIdent1 ? 1 : 0;
}

// Unlike MPT_EndOutgoingCall it sends no service event and leaves the call state, the attempt and
// the request timer as they are.
void MPT_AbortOutgoingCall(void) {
    if (MPT_GetCallState() != MPT_CALL_OUTGOING) return;
    DeleteTimer(g.answerTimer);
    // The settle and cancel guard timers go too: left running they would
    // post a cancel or end a later request.
    DeleteTimer(g.settleTimer);
    DeleteTimer(g.cancelGuardTimer);
    g.cancelPending = 0;
    TRK_PostCallEnd(0);
}

// Empties the handles without deleting the timers behind them.
void MPT_ResetOutgoingCall(void) { g = MPT_OutgoingCall{}; }

// A read-only view of the live state, not a copy: its values change as the call proceeds.
const MPT_OutgoingCall* MPT_GetOutgoingCall(void) { return &g; }

}  // extern "C"
