/*
 * Takes the radio through a call it is being paged for, from the C_AHOY to the channel grant, the
 * outcome of an answer, the caller's cancel or a timeout. The handlers share one state, g, whose
 * flags record how far the page has got and decide which later messages are accepted. A page
 * alerts the application, restarts the answer timer and is acknowledged; one that replaces a page
 * of the other kind goes to the service listeners first and returns through T3_AcceptIncomingOffer
 * or T3_RejectIncomingOffer. Calls normally end in T3_EndIncomingCall, which clears the state
 * before it reports. Timer expiries are posted to the "CP task" and checked again there.
 */
#include "dmr_tier3/procedures/t3_incoming.h"

#include <cstring>

#include "dmr_tier3/pdu/t3_position.h"
#include "dmr_tier3/procedures/t3_call_control.h"
#include "dmr_tier3/procedures/t3_site_params.h"
#include "dmr_tier3/procedures/t3_uplink.h"
#include "dmr_tier3/procedures/t3_uplink_send.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "trunking/app_interface/trk_notify.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_options.h"
#include "trunking/core/trk_state.h"

namespace {

// Service kinds of a page.
constexpr uint8_t kPageVoice = 0;
constexpr uint8_t kPageData = 2;
constexpr uint8_t kPageCancel = 15;

// Offer sub-kinds.
constexpr uint8_t kSubPlain = 0;
constexpr uint8_t kSubData = 1;
constexpr uint8_t kSubAmbient = 2;

// Service events of the trunked application.
constexpr uint32_t kServiceGranted = 4;
constexpr uint32_t kServiceAnswerTimeout = 8;
constexpr uint32_t kServiceEnded = 10;
constexpr uint32_t kServiceOutOfService = 16;

// Call statuses to the application.
constexpr uint32_t kStatusWaiting = 2;
constexpr uint32_t kStatusEnded = 4;
constexpr uint32_t kStatusRefused = 5;

// Address-pair notices of acknowledgements to the answer.
constexpr uint16_t kAckNotice = 2048;

// Acknowledgement classes (the reason's top two bits) and the reasons with
// a notice of their own.
constexpr uint8_t kClassMask = 0xC0;
constexpr uint8_t kClassRefused = 0x00;
constexpr uint8_t kClassAccepted = 0x40;
constexpr uint8_t kClassWait = 0xC0;
// The three noticed reasons fall into different classes under the mask: 41 (0x29) gives 0x00, 96
// (0x60) gives 0x40 and 224 (0xE0) gives 0xC0. The fourth class, 0x80, has no constant and is
// ignored by T3_OnAckIncoming.
constexpr uint8_t kReasonRefusedNoticed = 41;
constexpr uint8_t kReasonAcceptedNoticed = 96;
constexpr uint8_t kReasonWaitNoticed = 224;

// Option-word bit of an ambient-listening page: the application is never
// asked to wait for the user.
constexpr uint16_t kOptionAmbient = 0x0020;

// State of the one page being handled; flags 0 means there is none. The called address is kept to
// match the target of later acknowledgements. While autoAnswer is 1, expiry of the answer timer
// sends an answer by itself; T3_AnswerIncomingCall sets it to 0 and the end of the call puts it
// back to 1.
struct State {
    uint8_t flags;
    T3_AddressPair caller;
    T3_AddressPair called;
    uint16_t optionWord;
    OS_Timer* answerTimer;
    OS_Timer* supervisionTimer;
    uint8_t autoAnswer;
};
State g{0, {}, {}, 0, nullptr, nullptr, 1};

uint32_t OwnFormat() { return TRK_GetAddressFormat(); }
// Received addresses carry no format here, so each is paired with the radio's own address format.
T3_AddressPair Pair(uint32_t address) { return T3_AddressPair{{OwnFormat(), address}}; }
TRK_PackedAddress Packed(T3_AddressPair p) { return TRK_PackedAddress{p.word[0], p.word[1]}; }
TRK_PackedAddress OwnPacked() { return TRK_PackedAddress{OwnFormat(), TRK_GetOwnAddress().value}; }

bool Has(uint8_t bit) { return (g.flags & bit) != 0; }

// ---- timers: the expiry is posted to the "CP task"; a timer restarted or
// deleted in between is not the one that ran out.

void AnswerTimerInTask(void*);
void SupervisionInTask(void*);
void AnswerTimerExpired() { OS_PostCall(OS_TASK_CP, AnswerTimerInTask); }
void SupervisionExpired() { OS_PostCall(OS_TASK_CP, SupervisionInTask); }

// Decides whether a posted expiry still counts. If the timer was restarted between the post and
// this check it is running again, and the stale expiry is ignored.
bool Expired(const OS_Timer* timer) { return timer != nullptr && !OS_TimerIsRunning(timer); }

// Each call starts the full period again, so a repeated page or an acknowledgement to the answer
// prolongs the wait. The setting is in seconds and the timer takes milliseconds: 20 becomes 20000.
void RestartAnswerTimer() {
    if (g.answerTimer == nullptr) g.answerTimer = OS_TimerCreateCall(AnswerTimerExpired);
    OS_TimerStart(g.answerTimer, static_cast<uint32_t>(TRK_GetNetByte33TimerSecs()) * 1000u);
}

// Unlike the answer timer, a running supervision is left alone, so answering again does not extend
// the time limit on the answering phase.
void StartSupervisionIfIdle() {
    if (g.supervisionTimer == nullptr) g.supervisionTimer = OS_TimerCreateCall(SupervisionExpired);
    if (!OS_TimerIsRunning(g.supervisionTimer)) OS_TimerStart(g.supervisionTimer, T3_IN_SUPERVISION_MS);
}

void DeleteTimers() {
    if (g.answerTimer != nullptr) OS_TimerDelete(&g.answerTimer);
    if (g.supervisionTimer != nullptr) OS_TimerDelete(&g.supervisionTimer);
}

// ---- the application

// The call descriptor of a peer: the peer description, big-endian, in the
// descriptor's first twelve bytes.
void Describe(T3_AddressPair peer, uint8_t (&out)[TRK_CALL_DESCRIPTOR_BYTES]) {
    T3_PeerDescription d{};
    T3_DescribePeer(peer, &d);
    std::memset(out, 0, sizeof out);
    be::Put32(out, d.kind);
    be::Put32(out + 4, d.format);
    be::Put32(out + 8, d.address);
}

// The application gets the caller through the descriptor built from g.caller, so TakePage must
// have run before. The value is 0 for a voice page and 1 for a data page.
void Alert(uint8_t value, uint8_t sixth) {
    uint8_t descriptor[TRK_CALL_DESCRIPTOR_BYTES];
    Describe(g.caller, descriptor);
    const TRK_PackedAddress none{OwnFormat(), 0};
    TRK_NotifyIncomingCall(0, value, descriptor, &none, g.optionWord, sixth, 0);
}

// Tells the application that the page it was alerted of is over.
void ReportPageEnd(bool clearCaller) {
    static const uint8_t kEmptyBlock[TRK_CALL_BLOCK_BYTES] = {};
    // A plain caller is reported with its address and option word; any other caller is reported
    // with codes 2 and 3 and address 0.
    if (T3_IsPlainAddress(g.caller)) {
        const TRK_PackedAddress caller = Packed(g.caller);
        TRK_NotifyCallInfo(0, 0, kEmptyBlock, g.optionWord, &caller);
    } else {
        const TRK_PackedAddress none{OwnFormat(), 0};
        TRK_NotifyCallInfo(2, 3, kEmptyBlock, 0, &none);
    }
    if (clearCaller) T3_ClearCallerRecord();
}

void NotifyStatus(uint32_t status, T3_AddressPair who) {
    const TRK_PackedAddress p = Packed(who);
    TRK_NotifyCallStatus(status, &p);
}

// ---- completions

// A page acknowledgement that went out while the call was being ended (the
// answering mark set without an answer) ends the call. The user's answer
// given while the acknowledgement was still with the layer 2 has been sent
// and stands: its own completion, the grant or the supervision ends it.
void PageAckDone(uint32_t result) {
    if (result == 1 && Has(T3_IN_ANSWERING) && !Has(T3_IN_ANSWER_SENT)) {
        T3_EndIncomingCall(T3_CEV_ATTEMPT_ENDED, T3_IN_ADDR_REFUSED_ANSWERING, kServiceEnded, nullptr);
    }
}

// The acknowledgement of the caller's cancel ends the call whatever became
// of it: the call is over for the caller, and an answer must not follow.
void CancelAckDone(uint32_t) {
    if (Has(T3_IN_ANSWERING)) {
        T3_EndIncomingCall(T3_CEV_ATTEMPT_ENDED, T3_IN_ADDR_REFUSED_ANSWERING, kServiceEnded, nullptr);
    }
}

// Result 1 is success, after which the call waits for the acknowledgement or the supervision. A
// failure ends the call only while T3_IN_ANSWERING is set; after an answer with word 0 the page
// stays open for the grant.
void AnswerDone(uint32_t result) {
    if (Has(T3_IN_ANSWERING) && result != 1) {
        T3_EndIncomingCall(T3_CEV_ATTEMPT_ENDED, T3_IN_ADDR_REFUSED, kServiceEnded, nullptr);
    }
}

// ---- paging

void TakePage(const T3_AhoyFields* f, uint16_t optionWord) {
    g.optionWord = optionWord;
    g.caller = Pair(f->source);
    g.called = Pair(f->target);
}

// Also runs for repeats of the same page: caller, option word and offer record are refreshed, the
// timer restarts and the acknowledgement goes out again, but the application is alerted only while
// T3_IN_PAGED is clear.
void PageVoice(const T3_AhoyFields* f) {
    TakePage(f, T3_OptionWordFromAhoy(f));
    if (!Has(T3_IN_PAGED)) {
        Alert(0, (g.optionWord & kOptionAmbient) != 0 ? 0 : TRK_IsNetField94988Set());
    }
    RestartAnswerTimer();
    T3_SetOfferRecord(f);
    g.flags |= T3_IN_PAGED;
    if ((f->ambientListening & 1) != 0) {
        g.flags |= T3_IN_ACKNOWLEDGED;
        T3_SendAckUnit(T3_IN_REASON_ACCEPTED, g.caller, PageAckDone);
    } else if (f->serviceKindFlag == 1 && TRK_IsNetField94988Set() != 0) {
        // T3_IN_ACKNOWLEDGED is deliberately not set on this path: both grant handlers require it,
        // so no grant is taken until the user's answer with word 0 sets it in SendAnswer.
        T3_SendAckUnit(T3_IN_REASON_WAIT_USER, g.caller, PageAckDone);
    } else {
        T3_SendAckUnit(T3_IN_REASON_ACCEPTED, g.caller, PageAckDone);
        if (TRK_IsOptionByteCClear() && T3_IsPlainAddress(g.caller)) T3_HoldCallerRecord(g.caller, g.optionWord);
        g.flags |= T3_IN_ACKNOWLEDGED;
    }
}

void PageData(const T3_AhoyFields* f) {
    TakePage(f, T3_OptionWordFromFlags(f->serviceOptions));
    if (!Has(T3_IN_PAGED)) Alert(1, 0);
    RestartAnswerTimer();
    T3_SetOfferRecord(f);
    g.flags |= T3_IN_PAGED;
    T3_SendAckUnit(T3_IN_REASON_ACCEPTED, g.caller, PageAckDone);
    g.flags |= T3_IN_ACKNOWLEDGED;
}

// A page of the other kind replaces the one offered: the old one ends for
// the application and the listeners, the new one is offered.
void EndOfferedPage() {
    // The reports use g.caller, so they must come before TakePage stores the new caller. Clearing
    // the flags makes the replacing page alert the application afresh once it is accepted. The
    // timers are not touched here; PageVoice and PageData restart the answer timer.
    ReportPageEnd(true);
    T3_NotifyCallOutcome(T3_CEV_ATTEMPT_ENDED);
    TRK_NotifyServiceEvent(kServiceEnded);
    NotifyStatus(kStatusEnded, g.caller);
    g.flags = 0;
}

void OnVoicePage(const T3_AhoyFields* f) {
    T3_RandomAccessCancel();
    // Only a voice page arriving while a data page is open needs the listeners' decision. A first
    // page, or a repeat of a voice page, is handled at once.
    if (!Has(T3_IN_PAGED) || T3_GetLastOfferKind() != T3_OFFER_DATA_CALL) {
        PageVoice(f);
        return;
    }
    EndOfferedPage();
    const bool ambient = (f->ambientListening & 1) != 0;
    if (ambient && T3_GetIndividualVoiceOffer() == 0) {
        // The old page has already been ended and the flags are 0, so there is no call for this
        // acknowledgement's result to act on.
        T3_SendAckUnit(T3_IN_REASON_REFUSED, Pair(f->source), T3_SendResultIgnored);
        return;
    }
    T3_SetOfferRecord(f);
    T3_OfferService(T3_OFFER_VOICE_CALL, ambient ? kSubAmbient : kSubPlain, Pair(f->source));
}

void OnDataPage(const T3_AhoyFields* f) {
    T3_RandomAccessCancel();
    // Checked before anything is ended, so a refused data page leaves an open page as it was. With
    // TRK_GetOptionFixedOff nonzero, service options 0x40 pass the last test and 0x00 are refused.
    const bool refused = T3_IsStunned() || TRK_IsNetFlag57Set() != 0 ||
                         (TRK_GetOptionFixedOff() != 0 && (f->serviceOptions & 0x40) == 0);
    if (refused) {
        T3_SendAckUnit(T3_IN_REASON_DATA_REFUSED, Pair(f->source), T3_SendResultIgnored);
        NotifyStatus(kStatusRefused, Pair(f->source));
        return;
    }
    if (!Has(T3_IN_PAGED) || T3_GetLastOfferKind() != T3_OFFER_VOICE_CALL) {
        PageData(f);
        return;
    }
    EndOfferedPage();
    T3_SetOfferRecord(f);
    T3_OfferService(T3_OFFER_DATA_CALL, kSubData, Pair(f->source));
}

void OnCancelPage(const T3_AhoyFields* f) {
    if (!Has(T3_IN_PAGED)) return;
    T3_RandomAccessCancel();
    if (!Has(T3_IN_ANSWERING)) {
        NotifyStatus(kStatusEnded, g.caller);
        ReportPageEnd(true);
        // Set without T3_IN_ANSWER_SENT. From here further C_AHOYs are dropped, and the completion
        // of an acknowledgement still under way can end the call as well as CancelAckDone.
        g.flags |= T3_IN_ANSWERING;
    }
    T3_SendAckUnit(T3_IN_REASON_ACCEPTED, Pair(f->source), CancelAckDone);
}

// ---- answering

void SendAnswer(uint32_t word) {
    if (word != 0 && TRK_IsInService() == 0) {
        T3_EndIncomingCall(T3_CEV_ATTEMPT_ENDED, T3_IN_ADDR_REFUSED, kServiceOutOfService, nullptr);
        return;
    }
    if (word != 0) {
        g.flags |= T3_IN_ANSWERING;
        StartSupervisionIfIdle();
    } else {
        g.flags |= T3_IN_ACKNOWLEDGED;
    }
    T3_RandomAccessFields f{};
    // Only word 1 is passed on as 1; other nonzero words take the answering path above but put 0
    // in the request.
    T3_BuildAnswerRequest(g.caller, word == 1 ? 1 : 0, &f);
    // Marked before the start: a refused start ends the call from inside.
    g.flags |= T3_IN_ANSWER_SENT;
    T3_RandomAccess(&f, AnswerDone);
}

void AnswerTimerInTask(void*) {
    if (!Expired(g.answerTimer)) return;
    // Closes the alert but keeps the caller record, unlike the other page ends. Once the user has
    // answered, autoAnswer is 0 and this expiry ends the call with the answer-timeout event
    // instead.
    if (g.autoAnswer != 0) ReportPageEnd(false);
    if (g.autoAnswer != 0 && Has(T3_IN_PAGED)) {
        SendAnswer(1);
    } else {
        T3_EndIncomingCall(T3_CEV_ATTEMPT_ENDED, T3_IN_ADDR_REFUSED, kServiceAnswerTimeout, nullptr);
    }
}

void SupervisionInTask(void*) {
    if (!Expired(g.supervisionTimer)) return;
    if (g.flags != 0) T3_EndIncomingCall(T3_CEV_ATTEMPT_ENDED, T3_IN_ADDR_ENDED, kServiceEnded, nullptr);
}

void AckNotice(uint32_t code, T3_AddressPair from) {
    const TRK_PackedAddress a = Packed(from);
    const TRK_PackedAddress own = OwnPacked();
    TRK_NotifyAddressPairs(kAckNotice, code, &a, &own);
}

// Returns a copy, so PageVoice and PageData can pass it to T3_SetOfferRecord without handing the
// record its own storage. With no record held the fields are all zero, and the source address is
// 0.
T3_AhoyFields OfferedAhoy() {
    T3_AhoyFields f{};
    static_assert(sizeof(T3_AhoyFields) == T3_OFFER_RECORD_SIZE);
    const uint8_t* record = T3_GetOfferRecord();
    if (record != nullptr) std::memcpy(&f, record, sizeof f);
    return f;
}

}  // namespace

extern "C" {

void T3_OnAhoyIncoming(const T3_AhoyFields* fields) {
    // Once answering has begun, new pages, repeats and cancels are all dropped, so they cannot
    // overwrite the caller or the flags.
    if (fields == nullptr || Has(T3_IN_ANSWERING)) return;
    switch (fields->serviceKind) {
        case kPageVoice:
            OnVoicePage(fields);
            break;
        case kPageData:
            OnDataPage(fields);
            break;
        case kPageCancel:
            OnCancelPage(fields);
            break;
        default:
            break;
    }
}

void T3_OnVoiceGrantIncoming(const T3_CallRecord* grant) {
    if (grant == nullptr || !T3_IsKnownChannel(grant->lpcn)) return;
    // A group grant is not the answer to this page. It is held and offered to the listeners only
    // when the last offer was a data call; otherwise it falls through and is ignored, since the
    // branch below wants an individual grant.
    if (T3_GetLastOfferKind() == T3_OFFER_DATA_CALL && grant->group != 0) {
        T3_HoldCallRecord(grant);
        T3_OfferService(T3_OFFER_VOICE_GRANT, kSubPlain, Pair(grant->source));
        return;
    }
    if (Has(T3_IN_PAGED) && Has(T3_IN_ACKNOWLEDGED) && grant->group == 0) {
        T3_RandomAccessAbort();
        const TRK_PackedAddress source = Packed(Pair(grant->source));
        TRK_NotifyCallerAddress(&source, 0, 1);
        T3_EndIncomingCall(T3_CEV_VOICE_GRANT, T3_IN_ADDR_NONE, kServiceGranted, grant);
    }
}

void T3_OnDataGrantIncoming(const T3_CallRecord* grant) {
    if (grant == nullptr) return;
    // A data grant is taken only for an acknowledged page, and not when the last offer was a voice
    // call.
    if (T3_GetLastOfferKind() == T3_OFFER_VOICE_CALL || !Has(T3_IN_PAGED) || !Has(T3_IN_ACKNOWLEDGED)) return;
    if (grant->group != 0 || !T3_IsKnownChannel(grant->lpcn)) return;
    T3_RandomAccessAbort();
    const TRK_PackedAddress source = Packed(Pair(grant->source));
    TRK_NotifyCallerAddress(&source, 8, 1);
    T3_EndIncomingCall(T3_CEV_DATA_GRANT, T3_IN_ADDR_NONE, kServiceGranted, grant);
}

void T3_OnAckIncoming(const T3_AckdFields* fields) {
    // Counts only after an answer has been started, and only if it is addressed to the address the
    // page called.
    if (fields == nullptr || !Has(T3_IN_ANSWER_SENT) || fields->target != g.called.word[1]) return;
    const T3_AddressPair from = Pair(fields->source);
    const uint8_t reason = fields->reasonCode;
    switch (reason & kClassMask) {
        // A refusal does not end the call: the request is stopped and the answer timer runs anew,
        // leaving its expiry to decide.
        case kClassRefused:
            if (reason == kReasonRefusedNoticed) AckNotice(6, from);
            T3_RandomAccessAbort();
            RestartAnswerTimer();
            break;
        case kClassWait:
            if (reason == kReasonWaitNoticed) AckNotice(4, from);
            RestartAnswerTimer();
            T3_RandomAccessAbort();
            NotifyStatus(kStatusWaiting, from);
            break;
        case kClassAccepted:
            // After an answer with word 0 this flag is clear, so the acceptance is ignored and the
            // call goes on waiting for its grant.
            if (!Has(T3_IN_ANSWERING)) break;
            if (reason == kReasonAcceptedNoticed) AckNotice(0, from);
            T3_RandomAccessAbort();
            T3_EndIncomingCall(T3_CEV_ATTEMPT_ENDED, T3_IN_ADDR_ENDED, kServiceEnded, nullptr);
            break;
        default:
            break;
    }
}

void T3_AcceptIncomingOffer(uint32_t kind) {
    const T3_AhoyFields f = OfferedAhoy();
    if (kind == T3_OFFER_DATA_CALL) {
        PageData(&f);
    } else if (kind == T3_OFFER_VOICE_CALL) {
        PageVoice(&f);
    }
}

void T3_RejectIncomingOffer(uint32_t kind, uint8_t reason) {
    if (kind == T3_OFFER_VOICE_CALL || kind == T3_OFFER_DATA_CALL) {
        // Only the two page kinds are answered on the air. The source has to come from the offer
        // record, because g.caller may still hold the page that was replaced.
        T3_SendAckUnit(reason, Pair(OfferedAhoy().source), T3_SendResultIgnored);
    }
    T3_EndIncomingCall(T3_CEV_ATTEMPT_ENDED, T3_IN_ADDR_REFUSED, kServiceEnded, nullptr);
}

void T3_AnswerIncomingCall(uint32_t word) {
    if (!Has(T3_IN_PAGED)) return;
    g.autoAnswer = 0;
    SendAnswer(word);
}

// Common end of a call. Timers, random access and state are cleared before the notifications, so
// code called from them finds no page and may begin a new one without having it wiped afterwards.
// The call event comes last and carries record, which must stay valid until then; grants pass
// theirs, other ends pass null.
void T3_EndIncomingCall(uint32_t callEvent, uint32_t addressCode, uint32_t serviceEvent, const void* record) {
    DeleteTimers();
    T3_RandomAccessCancel();
    g.flags = 0;
    g.caller = T3_AddressPair{};
    g.called = T3_AddressPair{};
    g.optionWord = 0;
    g.autoAnswer = 1;
    if (addressCode != T3_IN_ADDR_NONE) {
        const TRK_PackedAddress own = OwnPacked();
        TRK_NotifyAddressEvent(&own, addressCode);
    }
    TRK_NotifyServiceEvent(serviceEvent);
    T3_CallEvent(callEvent, record);
}

// Reports an end even when no page is open, then calls the completion before returning, so the
// caller must be ready for it inside this call.
void T3_StopIncoming(void (*completion)(uint32_t)) {
    T3_EndIncomingCall(T3_CEV_ATTEMPT_ENDED, T3_IN_ADDR_ENDED, kServiceEnded, nullptr);
    if (completion != nullptr) completion(0);
}

void T3_CancelIncoming(void) {
    T3_EndIncomingCall(T3_CEV_ATTEMPT_ENDED, T3_IN_ADDR_REFUSED, kServiceEnded, nullptr);
}

// Silent counterpart of T3_EndIncomingCall: it clears the same state and timers but notifies
// nobody and leaves the random access alone.
void T3_ResetIncoming(void) {
    DeleteTimers();
    g.flags = 0;
    g.caller = T3_AddressPair{};
    g.called = T3_AddressPair{};
    g.optionWord = 0;
    g.autoAnswer = 1;
}

T3_AddressPair T3_GetIncomingCaller(void) { return g.caller; }
T3_AddressPair T3_GetIncomingCalled(void) { return g.called; }
uint16_t T3_GetIncomingOptionWord(void) { return g.optionWord; }
uint8_t T3_GetIncomingFlags(void) { return g.flags; }
bool T3_IsIncomingPaged(void) { return Has(T3_IN_PAGED); }
bool T3_IsIncomingAcknowledged(void) { return Has(T3_IN_ACKNOWLEDGED); }
bool T3_IsIncomingAnswering(void) { return Has(T3_IN_ANSWERING); }
bool T3_IsIncomingAnswerSent(void) { return Has(T3_IN_ANSWER_SENT); }
uint8_t T3_GetIncomingAutoAnswer(void) { return g.autoAnswer; }

void T3_IncomingForgetForTest(void) { g = State{0, {}, {}, 0, nullptr, nullptr, 1}; }
}
