// Tier III call control (see the header). One call state; each state has a
// constant set of handlers, one per kind of downlink PDU, and the active set
// is a copy of the current state's. Call events move the state and tell the
// trunking core's acquisition machine and the trunked application; service
// offers go to the registered listeners with a number, so that a late answer
// to an earlier offer is recognised and ignored.
#include "dmr_tier3/procedures/t3_call_control.h"

#include <cstddef>
#include <cstring>

#include "dmr/l2/dmr_l2_datalink.h"
#include "dmr/services/dmr_tx_svc.h"
#include "dmr_tier3/pdu/t3_formats.h"
#include "dmr_tier3/pdu/t3_pdu.h"
#include "dmr_tier3/pdu/t3_udt.h"
#include "dmr_tier3/procedures/t3_idle.h"
#include "dmr_tier3/procedures/t3_incoming.h"
#include "dmr_tier3/procedures/t3_location_answers.h"
#include "dmr_tier3/procedures/t3_outgoing.h"
#include "dmr_tier3/procedures/t3_site_params.h"
#include "dmr_tier3/procedures/t3_uplink.h"
#include "dmr_tier3/procedures/t3_uplink_send.h"
#include "dmr_tier3/pdu/t3_data.h"
#include "dmr_tier3/pdu/t3_position.h"
#include "dmr_tier3/procedures/t3_payload.h"
#include "dmr_tier3/procedures/t3_payload_fsm.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "trunking/app_interface/trk_notify.h"
#include "trunking/core/trk_acq.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_options.h"
#include "trunking/core/trk_state.h"
#include "trunking/core/trk_trace.h"
#include "trunking/hunting/trk_hunt.h"

namespace {

// Fatal stop codes (broken invariants of callers).
constexpr uint32_t kFatalNoFields = 0x0AC0;        // a decoded PDU without its field struct
constexpr uint32_t kFatalNoEventData = 0x0AC1;     // a payload event without its data
constexpr uint32_t kFatalOutcomeFull = 0x0AC2;     // a fourth call-outcome listener
constexpr uint32_t kFatalServiceFull = 0x0AC3;     // an eleventh service listener
constexpr uint32_t kFatalNoRecord = 0x0AC4;        // call event 0, 1, 3 or 4 without its record
constexpr uint32_t kFatalStateRange = 0x0AC5;      // a call state above "Stopped"

constexpr uint32_t kPayloadEventKinds = 16;
constexpr uint32_t kChannelEventData = 15;
constexpr uint32_t kHuntStateSampling = 2;
constexpr uint8_t kRejectBusy = 20;

// Address-check result bits.
constexpr uint8_t kOwn = 1;
constexpr uint8_t kGroup = 2;
constexpr uint8_t kSpecial = 16;
constexpr uint8_t kOwnGroupSpecial = kOwn | kGroup | kSpecial;

// The acknowledged services that never reach the "Outgoing" and "Incoming"
// answer handlers.
constexpr uint8_t kAckServiceA = 42;
constexpr uint8_t kAckServiceB = 43;

struct HandlerSet {
    void (*answerResponse)(const void* fields);               // 0 UU_Ans_Rsp
    void (*voiceGrant)(const T3_CallRecord* grant);           // 1
    void (*dataGrant)(const T3_CallRecord* grant);            // 2
    void (*clear)(const void* fields);                        // 3 P_CLEAR
    void (*udtHeader)(const T3_UdtFields* fields);            // 4 C_UDTHD, message 4
    void (*ahoy)(const T3_AhoyFields* fields);                // 5 C_AHOY
    void (*ackd)(const T3_AckdFields* fields);                // 6 C_ACKD, P_ACKD
    void (*nack)(const void* fields);                         // 7 NACK_Rsp
    void (*protect)(const void* fields);                      // 8 P_PROTECT
    void (*voiceRequest)(const void* fields);                 // 9 UU_V_Req
    void (*payloadEvent)(uint32_t kind, const void* data);    // 10
    void (*indication)(uint32_t word);                        // 11
    void (*appended)(const void* fields);                     // 12 message 45
};

void IdleAppended(const void* fields) { T3_OnAppendedDataIdle(fields, TRK_GetControlChannel()); }
void PayloadVoiceGrant(const T3_CallRecord* grant) { T3_OnGrantPayload(grant, 1); }
void PayloadDataGrant(const T3_CallRecord* grant) { T3_OnGrantPayload(grant, 0); }
void PayloadAhoy(const T3_AhoyFields* fields) { T3_OnAhoyPayload(fields); }
void IgnoreHeader(const T3_UdtFields*) {}
void IgnoreAck(const T3_AckdFields*) {}
void ReturnAck(const T3_AckdFields* fields) { T3_OnReturnAck(fields); }

constexpr HandlerSet kInactive{nullptr, T3_OnVoiceGrantIdle, T3_OnDataGrantIdle, nullptr, T3_OnUdtIdle,
                               T3_OnAhoyIdle, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, IdleAppended};
constexpr HandlerSet kOutgoing{nullptr,
                               T3_OnProcedureGrant,
                               T3_OnProcedureDataGrant,
                               nullptr,
                               T3_OnProcedureHeader,
                               T3_OnProcedureAhoy,
                               T3_OnProcedureAnswer,
                               nullptr,
                               nullptr,
                               nullptr,
                               nullptr,
                               nullptr,
                               nullptr};
constexpr HandlerSet kIncoming{nullptr,
                               T3_OnVoiceGrantIncoming,
                               T3_OnDataGrantIncoming,
                               nullptr,
                               T3_OnProcedureHeader,
                               T3_OnAhoyIncoming,
                               T3_OnAckIncoming,
                               nullptr,
                               nullptr,
                               nullptr,
                               nullptr,
                               nullptr,
                               nullptr};
constexpr HandlerSet kPayload{nullptr,        PayloadVoiceGrant,   PayloadDataGrant,      T3_OnClearPayload,
                              IgnoreHeader,   PayloadAhoy,         IgnoreAck,             nullptr,
                              T3_OnProtectPayload, nullptr,        T3_OnDataEventPayload, T3_OnIndicationPayload,
                              nullptr};
constexpr HandlerSet kTxInterrupt{nullptr, nullptr, nullptr,  nullptr, nullptr, nullptr, ReturnAck,
                                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
constexpr HandlerSet kStopped{};

const HandlerSet* const kSets[] = {&kInactive, &kOutgoing, &kIncoming, &kPayload, &kTxInterrupt, &kStopped};
static_assert(sizeof kSets / sizeof kSets[0] == T3_CS_STOPPED + 1);

// The caller of an answered incoming individual call.
struct CallerRecord {
    uint8_t valid;
    uint8_t spare[3];
    uint32_t format;
    uint32_t address;
    uint16_t flags;
    uint16_t spare2;
};
static_assert(sizeof(CallerRecord) == T3_CALLER_RECORD_SIZE);
static_assert(offsetof(CallerRecord, format) == 4);
static_assert(offsetof(CallerRecord, flags) == 12);

constexpr uint32_t kAckCopyBytes = 16;

struct State {
    uint32_t state = T3_CS_STOPPED;
    HandlerSet active{};
    T3_ServiceListener* service[T3_SERVICE_LISTENERS]{};
    T3_CallOutcomeListener* outcome[T3_OUTCOME_LISTENERS]{};
    T3_PduConsumer* consumer = nullptr;
    uint32_t lastOfferKind = 0;
    uint32_t lastOfferNumber = 0;
    alignas(4) uint8_t offerRecord[T3_OFFER_RECORD_SIZE]{};
    T3_CallRecord heldCall{};
    CallerRecord caller{};
    uint8_t grantFlags = 0;
    alignas(4) uint8_t lastAck[kAckCopyBytes]{};
    OS_Timer* duplicateTimer = nullptr;
    OS_Timer* recheckTimer = nullptr;
    T3_CallControlStopped* stopCompletion = nullptr;
    bool stopping = false;
    uint32_t answers = 0;
    uint32_t lastAnswerNumber = 0;
    uint32_t lastAnswerAccept = 0;
};
// Kept apart from the state: a test's watch outlives the forget.
T3_DispatchWatch* g_watch = nullptr;
void Watch(uint32_t entry, uint32_t value) {
    if (g_watch != nullptr) g_watch(entry, value);
}
State g;

uint8_t Byte(const void* fields, uint32_t offset) { return static_cast<const uint8_t*>(fields)[offset]; }
uint32_t Word(const void* fields, uint32_t offset) {
    uint32_t w;
    std::memcpy(&w, static_cast<const uint8_t*>(fields) + offset, sizeof w);
    return w;
}

// The machine's current call record, or null while the machine is idle
// (every comparison with it is then false).
const T3_CallRecord* CurrentCall() {
    if (T3_GetCallFsmState() == T3_PST_IDLE) return nullptr;
    return T3_GetCurrentCallRecord();
}
// The address is the target of the current group call.
bool IsCurrentTarget(uint32_t address) {
    const T3_CallRecord* call = CurrentCall();
    return call != nullptr && call->group != 0 && call->target == address;
}
bool IsCurrentChannel(uint16_t channelWord) {
    const T3_CallRecord* call = CurrentCall();
    return call != nullptr && call->channelWord == channelWord;
}

bool IsIndividualGrant(uint32_t id) {
    switch (id) {
        case T3_MSG_PV_GRANT:
        case T3_MSG_PD_GRANT:
        case T3_MSG_PD_GRANT_MI:
        case T3_MSG_PV_GRANT_ABS:
        case T3_MSG_PD_GRANT_ABS:
        case T3_MSG_PD_GRANT_MI_ABS:
            return true;
        default:
            return false;
    }
}
bool IsGroupGrant(uint32_t id) {
    switch (id) {
        case T3_MSG_TV_GRANT:
        case T3_MSG_BTV_GRANT:
        case T3_MSG_TD_GRANT:
        case T3_MSG_TD_GRANT_MI:
        case T3_MSG_TV_GRANT_ABS:
        case T3_MSG_BTV_GRANT_ABS:
        case T3_MSG_TD_GRANT_ABS:
        case T3_MSG_TD_GRANT_MI_ABS:
            return true;
        default:
            return false;
    }
}
bool IsVoiceGrant(uint32_t id) {
    return id == T3_MSG_PV_GRANT || id == T3_MSG_TV_GRANT || id == T3_MSG_BTV_GRANT || id == T3_MSG_PV_GRANT_ABS ||
           id == T3_MSG_TV_GRANT_ABS || id == T3_MSG_BTV_GRANT_ABS;
}
bool IsGrant(uint32_t id) { return IsIndividualGrant(id) || IsGroupGrant(id); }

// A C_UDTHD still taken while the core samples channels out of service.
constexpr uint32_t kUdtFormatOffset = 6;
constexpr uint32_t kUdtKindOffset = 20;
bool IsSamplingHeader(const T3_DecodedPdu* pdu) {
    return pdu->messageId == T3_MSG_UDT_HEADER_OUT && Byte(pdu->fields, kUdtFormatOffset) == 9 &&
           Byte(pdu->fields, kUdtKindOffset) == 11;
}

bool Accepted(const T3_DecodedPdu* pdu) {
    const uint32_t id = pdu->messageId;
    const uint8_t target = pdu->targetCheck;
    const uint8_t source = pdu->sourceCheck;
    if (id == T3_MSG_UDT_HEADER_OUT || id == T3_MSG_UDT_FORM24_OUT) return (target & kOwnGroupSpecial) != 0;
    if (id == T3_MSG_C_AHOY) {
        const auto* ahoy = static_cast<const T3_AhoyFields*>(pdu->fields);
        return (source & kOwn) != 0 || (target & kOwnGroupSpecial) != 0 || (ahoy->ig == 1 && IsCurrentTarget(ahoy->target));
    }
    if (id == T3_MSG_P_CLEAR) {
        const auto* clear = static_cast<const T3_PClearFields*>(pdu->fields);
        return (target & kOwnGroupSpecial) != 0 || (clear->ig == 1 && IsCurrentTarget(clear->target));
    }
    if (IsIndividualGrant(id)) {
        const auto* grant = static_cast<const T3_CallRecord*>(pdu->fields);
        return (source & kOwn) != 0 || (target & kOwn) != 0 || IsCurrentChannel(grant->channelWord);
    }
    if (IsGroupGrant(id)) {
        const auto* grant = static_cast<const T3_CallRecord*>(pdu->fields);
        if ((source & kOwn) != 0 || (target & (kSpecial | kGroup)) != 0) return true;
        if (grant->group != 0) {
            uint32_t pending = 0;
            if (T3_GetPendingGroupTarget(&pending) && pending == grant->target) return true;
            if (IsCurrentTarget(grant->target)) return true;
        }
        return IsCurrentChannel(grant->channelWord);
    }
    if (id == T3_MSG_P_PROTECT) return true;
    if (id == T3_MSG_C_ACKD || id == T3_MSG_APPENDED_DATA) return (target & kOwn) != 0;
    return (target & (kOwn | kGroup)) != 0;
}

// P_PROTECT reaches its handler only for these.
constexpr uint32_t kProtectKindOffset = 4;
constexpr uint32_t kProtectIgOffset = 5;
constexpr uint32_t kProtectTargetOffset = 8;
bool ProtectConcernsUs(const T3_DecodedPdu* pdu) {
    const uint8_t kind = Byte(pdu->fields, kProtectKindOffset);
    if (kind == 2 || kind == 3) return true;
    if ((pdu->targetCheck & kOwnGroupSpecial) != 0) return true;
    return Byte(pdu->fields, kProtectIgOffset) == 1 && IsCurrentTarget(Word(pdu->fields, kProtectTargetOffset));
}

void Route(const T3_DecodedPdu* pdu) {
    const uint32_t id = pdu->messageId;
    const void* f = pdu->fields;
    const HandlerSet& h = g.active;
    if (IsGrant(id)) {
        if (!IsVoiceGrant(id) && TRK_IsNetFlag57Set()) return;
        auto* handler = IsVoiceGrant(id) ? h.voiceGrant : h.dataGrant;
        if (handler != nullptr) handler(static_cast<const T3_CallRecord*>(f));
        return;
    }
    switch (id) {
        case T3_MSG_UU_ANS_RSP:
            if (h.answerResponse != nullptr) h.answerResponse(f);
            break;
        case T3_MSG_P_CLEAR:
            if (h.clear != nullptr) h.clear(f);
            break;
        case T3_MSG_UDT_HEADER_OUT:
        case T3_MSG_UDT_FORM24_OUT:
            if (h.udtHeader != nullptr) h.udtHeader(static_cast<const T3_UdtFields*>(f));
            break;
        case T3_MSG_C_AHOY:
            if (h.ahoy != nullptr) h.ahoy(static_cast<const T3_AhoyFields*>(f));
            break;
        case T3_MSG_C_ACKD:
        case T3_MSG_P_ACKD: {
            const auto* ack = static_cast<const T3_AckdFields*>(f);
            if (ack->reasonCode == kAckServiceA || ack->reasonCode == kAckServiceB) break;
            if ((pdu->targetCheck & kOwn) == 0) break;
            if (h.ackd != nullptr) h.ackd(ack);
            break;
        }
        case T3_MSG_NACK_RSP:
            if (h.nack != nullptr) h.nack(f);
            break;
        case T3_MSG_P_PROTECT:
            if (h.protect != nullptr && ProtectConcernsUs(pdu)) h.protect(f);
            break;
        case T3_MSG_UU_V_REQ:
            if (h.voiceRequest != nullptr) h.voiceRequest(f);
            break;
        case T3_MSG_APPENDED_DATA:
            if (h.appended != nullptr) h.appended(f);
            break;
        default:
            break;
    }
}

// ---- listeners

template <typename Fn, size_t N>
void RemoveAll(Fn* (&slots)[N], Fn* fn) {
    for (Fn*& slot : slots) {
        if (slot == fn) slot = nullptr;
    }
}
// Takes the first free slot after removing fn everywhere; false when full.
template <typename Fn, size_t N>
bool Register(Fn* (&slots)[N], Fn* fn) {
    RemoveAll(slots, fn);
    if (fn == nullptr) return true;
    for (Fn*& slot : slots) {
        if (slot == nullptr) {
            slot = fn;
            return true;
        }
    }
    return false;
}
template <typename Fn, size_t N>
uint32_t CountSet(Fn* const (&slots)[N]) {
    uint32_t n = 0;
    for (Fn* slot : slots) n += slot != nullptr ? 1u : 0u;
    return n;
}

void NoteAnswer(uint32_t number, uint32_t accept) {
    ++g.answers;
    g.lastAnswerNumber = number;
    g.lastAnswerAccept = accept;
}

// ---- the end of a call, as the application hears it

void ReportCallEnd() {
    static const uint8_t kEmptyCallBlock[TRK_CALL_BLOCK_BYTES] = {};
    if (g.caller.valid != 0) {
        const TRK_PackedAddress pair{g.caller.format, g.caller.address};
        TRK_NotifyCallInfo(0, 0, kEmptyCallBlock, g.caller.flags, &pair);
    } else {
        const TRK_PackedAddress none{0, 0};
        TRK_NotifyCallInfo(2, 3, kEmptyCallBlock, 0, &none);
    }
}

// The channel code of the acquisition machine's call end for a clearing PDU.
uint16_t ChannelEndCode(const void* clearing) {
    if (clearing == nullptr) return 0;
    const auto* clear = static_cast<const T3_PClearFields*>(clearing);
    const uint16_t channel = clear->lpcn & TRK_CHANNEL_NUMBER_MASK;
    if (channel == 0 || channel == (TRK_GetCurrentChannelPair().channel & TRK_CHANNEL_NUMBER_MASK)) return 0;
    return static_cast<uint16_t>(0xC000 | channel);
}

void RunRepostedGrant(void* payload) {
    T3_CallRecord grant;
    std::memcpy(&grant, payload, sizeof grant);
    T3_OnRepostedGrant(&grant);
}

// ---- timers (expiries run in the "CP task")

void DuplicateExpired(void*) { std::memset(g.lastAck, 0, sizeof g.lastAck); }
void DuplicateExpiredPosted() { OS_PostCall(OS_TASK_CP, DuplicateExpired); }
void RecheckExpired(void*) { T3_OnRecheckExpired(); }
void RecheckExpiredPosted() { OS_PostCall(OS_TASK_CP, RecheckExpired); }

// ---- stopping

void FinishStop(uint32_t) {
    if (!g.stopping) return;
    g.stopping = false;
    DMR_StopPduService(0);
    if (g.duplicateTimer != nullptr) OS_TimerDelete(&g.duplicateTimer);
    T3_RandomAccessClose();
    T3_SetCallState(T3_CS_STOPPED);
    T3_CallControlStopped* done = g.stopCompletion;
    g.stopCompletion = nullptr;
    if (done != nullptr) done(0);
}

// ---- posted variants

template <typename T>
void Post(OS_CallFunction* run, const T& value) {
    auto* p = static_cast<T*>(OS_AllocCallMsg(OS_TASK_CP, run, sizeof(T)));
    std::memcpy(p, &value, sizeof(T));
    OS_SendCallMsg(OS_TASK_CP);
}
template <typename T>
T Arg(const void* payload) {
    T value;
    std::memcpy(&value, payload, sizeof(T));
    return value;
}
void RunAddService(void* p) { T3_RegisterServiceListener(Arg<T3_ServiceListener*>(p)); }
void RunRemoveService(void* p) { T3_UnregisterServiceListener(Arg<T3_ServiceListener*>(p)); }
void RunAddOutcome(void* p) { T3_RegisterCallOutcomeListener(Arg<T3_CallOutcomeListener*>(p)); }
void RunRemoveOutcome(void* p) { T3_UnregisterCallOutcomeListener(Arg<T3_CallOutcomeListener*>(p)); }
void RunAccept(void* p) { T3_AcceptService(Arg<uint32_t>(p)); }
void RunAnswer(void* p) {
    const T3_OfferAnswer answer = Arg<T3_OfferAnswer>(p);
    if (answer.accept != 0) {
        T3_AcceptService(answer.contextId);
    } else {
        T3_RejectService(answer.contextId, 0);
    }
}
void RunSetConsumer(void* p) { T3_SetPduConsumer(Arg<T3_PduConsumer*>(p)); }
void RunClearConsumer(void*) { T3_ClearPduConsumer(); }

}  // namespace

extern "C" {

// ---------------------------------------------------------------- start, stop

void T3_StartCallControl(const void* startBlock20) {
    uint8_t optionA = 0;
    uint8_t callMode = 0;
    uint8_t optionB = 0;
    if (startBlock20 != nullptr) {
        optionA = Byte(startBlock20, 16);
        callMode = Byte(startBlock20, 17);
        optionB = Byte(startBlock20, 18);
    }
    for (auto*& slot : g.service) slot = nullptr;
    for (auto*& slot : g.outcome) slot = nullptr;
    g.consumer = nullptr;
    g.stopping = false;
    g.stopCompletion = nullptr;
    T3_RandomAccessOpen();
    T3_SetPayloadPduConsumer();
    T3_StartLocationAnswers();
    TRK_SetOptionByteA(optionA);
    TRK_SetOptionByteB(optionB);
    TRK_SetCallMode(callMode);
    TRK_SetCallParamHigh(1);
    T3_ClearDuplicateFilter();
    T3_ClearCallerRecord();
    T3_ResetIncoming();
    T3_CallFsmStart();
    DMR_StartPduService(T3_GetPduRetry(), 1, TRK_GetOwnAddress().value, T3_GetPduRetryTime(), T3_GetPduAttempts(),
                        T3_GetPduLastValue());
    g.grantFlags = 0;
    T3_OfferListenerInit();
    T3_SetCallState(T3_CS_INACTIVE);
}

void T3_StopCallControl(T3_CallControlStopped* completion) {
    if (g.state == T3_CS_STOPPED) {
        // Nothing to shut down; the caller still hears that the stop is done.
        if (completion != nullptr) completion(0);
        return;
    }
    if (g.stopping) {
        // A stop already waits for its state to report back; this caller
        // takes its place.
        g.stopCompletion = completion;
        return;
    }
    g.stopCompletion = completion;
    g.stopping = true;
    T3_OfferListenerExit();
    T3_ClearPayloadPduConsumer();
    T3_StopLocationAnswers();
    switch (g.state) {
        case T3_CS_INACTIVE:
            T3_DropLateEntryGrant();
            FinishStop(0);
            break;
        case T3_CS_OUTGOING:
            T3_AbortProcedure(FinishStop);
            break;
        case T3_CS_INCOMING:
            T3_StopIncoming(FinishStop);
            break;
        case T3_CS_PAYLOAD:
        case T3_CS_TX_INTERRUPT:
            T3_CallFsmRequestStop(FinishStop);
            break;
        default:
            SYSERR_Report(T3_ERR_CC_STOP_STATE, SYSERR_HERE(), g.state, 0);
            break;
    }
    TRK_FreeAddressList();
}

// ---------------------------------------------------------------- state

void T3_SetCallState(uint32_t state) {
    if (state > T3_CS_STOPPED) SYSERR_Fatal(kFatalStateRange, state, SYSERR_HERE());
    const uint32_t old = g.state;
    if (old == T3_CS_INACTIVE &&
        (state == T3_CS_OUTGOING || state == T3_CS_INCOMING || state == T3_CS_PAYLOAD)) {
        TRK_AcqEventCall();
    }
    if (state == T3_CS_INACTIVE || state == T3_CS_INCOMING) T3_StopRecheck();
    if (state == T3_CS_OUTGOING && old != T3_CS_INACTIVE) {
        SYSERR_Report(T3_ERR_CC_OUTGOING_FROM, SYSERR_HERE(), old, state);
    }
    if (state == T3_CS_INCOMING && old != T3_CS_INACTIVE && old != T3_CS_OUTGOING) {
        SYSERR_Report(T3_ERR_CC_INCOMING_FROM, SYSERR_HERE(), old, state);
    }
    if (state == T3_CS_PAYLOAD && old == T3_CS_STOPPED) {
        SYSERR_Report(T3_ERR_CC_PAYLOAD_FROM_STOPPED, SYSERR_HERE(), old, state);
    }
    TRK_TraceCallState(state, old);
    g.state = state;
    g.active = *kSets[state];
}

uint32_t T3_GetCallState(void) { return g.state; }
bool T3_IsCallControlStopped(void) { return g.state == T3_CS_STOPPED; }

// ---------------------------------------------------------------- routing

void T3_DispatchDecodedPdu(const T3_DecodedPdu* pdu) {
    Watch(0, pdu != nullptr ? pdu->messageId : 0);
    if (pdu == nullptr || pdu->fields == nullptr) {
        SYSERR_Fatal(kFatalNoFields, pdu != nullptr ? pdu->messageId : 0, SYSERR_HERE());
    }
    if (g.state == T3_CS_STOPPED) return;
    if (TRK_IsInService() == 0) {
        // While the core samples channels only grants and the one header
        // kind are of interest.
        if (TRK_GetHuntState() != kHuntStateSampling) return;
        if (!IsGrant(pdu->messageId) && !IsSamplingHeader(pdu)) return;
    }
    T3_OnReceiveEndIndication();
    if (!Accepted(pdu)) return;
    Route(pdu);
}

void T3_DispatchPayloadEvent(uint32_t kind, const void* data) {
    Watch(1, kind);
    if (TRK_IsInService() == 0) return;
    if (kind > kPayloadEventKinds) {
        SYSERR_Report(T3_ERR_CC_PAYLOAD_KIND, SYSERR_HERE(), kind, g.state);
        return;
    }
    if (data == nullptr) SYSERR_Fatal(kFatalNoEventData, kind, SYSERR_HERE());
    if (g.active.payloadEvent != nullptr) g.active.payloadEvent(kind, data);
}

void T3_DispatchPayloadIndication(uint32_t word) {
    Watch(2, word);
    if (g.active.indication != nullptr) g.active.indication(word);
}

void T3_ReplayVoiceGrant(const T3_CallRecord* record) {
    if (g.active.voiceGrant != nullptr) g.active.voiceGrant(record);
}

// ---------------------------------------------------------------- events

void T3_CallEvent(uint32_t event, const void* record) {
    if (g.state == T3_CS_STOPPED) return;
    const uint32_t state = g.state;
    switch (event) {
        case T3_CEV_VOICE_ACCEPTED:
        case T3_CEV_DATA_ACCEPTED:
            if (record == nullptr) SYSERR_Fatal(kFatalNoRecord, event, SYSERR_HERE());
            if (state == T3_CS_INACTIVE || state == T3_CS_OUTGOING) {
                T3_SetCallState(T3_CS_INCOMING);
                T3_OnAhoyIncoming(static_cast<const T3_AhoyFields*>(record));
            }
            break;
        case T3_CEV_ATTEMPT_ENDED:
            if (state == T3_CS_OUTGOING || state == T3_CS_INCOMING) {
                TRK_AcqEventCallEnd(0);
                ReportCallEnd();
                T3_ClearCallerRecord();
                T3_SetCallState(T3_CS_INACTIVE);
            }
            break;
        case T3_CEV_VOICE_GRANT:
        case T3_CEV_DATA_GRANT:
            if (record == nullptr) SYSERR_Fatal(kFatalNoRecord, event, SYSERR_HERE());
            if (state != T3_CS_PAYLOAD) {
                T3_SetCallState(T3_CS_PAYLOAD);
                TRK_AcqEventPayloadCall();
            }
            T3_OnGrantPayload(static_cast<const T3_CallRecord*>(record), event == T3_CEV_VOICE_GRANT ? 1 : 0);
            break;
        case T3_CEV_CHANNEL_LEFT:
            if (state == T3_CS_OUTGOING || state == T3_CS_PAYLOAD || state == T3_CS_TX_INTERRUPT) {
                TRK_AcqEventCallEnd(ChannelEndCode(record));
                g.grantFlags = 0;
                ReportCallEnd();
                T3_ClearCallerRecord();
                T3_SetCallState(T3_CS_INACTIVE);
            }
            break;
        case T3_CEV_PAYLOAD_QUIET_END:
            if (state == T3_CS_PAYLOAD) T3_SetCallState(T3_CS_INACTIVE);
            break;
        case T3_CEV_GAVE_WAY:
            if (state == T3_CS_OUTGOING) {
                T3_SetCallState(T3_CS_INACTIVE);
                if (record != nullptr) {
                    Post(RunRepostedGrant, *static_cast<const T3_CallRecord*>(record));
                } else {
                    SYSERR_Report(T3_ERR_CC_GAVE_WAY_NO_RECORD, SYSERR_HERE(), state, event);
                }
            }
            break;
        case T3_CEV_TX_INTERRUPT_END:
            T3_SetCallState(T3_CS_PAYLOAD);
            break;
        case T3_CEV_TX_INTERRUPT_START:
            T3_SetCallState(T3_CS_TX_INTERRUPT);
            break;
        default:
            SYSERR_Report(T3_ERR_CC_EVENT, SYSERR_HERE(), event, state);
            break;
    }
    T3_NotifyCallOutcome(event);
}

void T3_NotifyCallOutcome(uint32_t event) {
    constexpr uint8_t kNone = 0xFF;
    // Outcome codes of events 0..10.
    static constexpr uint8_t kOutcome[] = {kNone, kNone, 2, kNone, kNone, 1, 1, kNone, 0, kNone, 3};
    if (event >= sizeof kOutcome || kOutcome[event] == kNone) return;
    for (T3_CallOutcomeListener* fn : g.outcome) {
        if (fn != nullptr) fn(kOutcome[event]);
    }
}

void T3_NotifyIncomingCall(const T3_CallRecord* record, uint8_t late) {
    if (record == nullptr) return;
    const uint32_t format = TRK_GetOwnAddress().format;
    // The call descriptor begins with the description of the caller: kind,
    // format and address, big-endian, as the application reads them.
    uint8_t descriptor[TRK_CALL_DESCRIPTOR_BYTES] = {};
    T3_PeerDescription peer{};
    T3_DescribePeer(T3_AddressPair{{format, record->source}}, &peer);
    be::Put32(descriptor, peer.kind);
    be::Put32(descriptor + 4, peer.format);
    be::Put32(descriptor + 8, peer.address);
    const TRK_PackedAddress target{format, record->target};
    TRK_NotifyIncomingCall(0, record->data, descriptor, &target, T3_CallOptionWord(record), 2, late);
    const TRK_PackedAddress source{format, record->source};
    TRK_NotifyCallerAddress(&source, record->data != 0 ? 8 : 0, 1);
}

// ---------------------------------------------------------------- listeners, offers

void T3_RegisterServiceListener(T3_ServiceListener* fn) {
    if (!Register(g.service, fn)) SYSERR_Fatal(kFatalServiceFull, T3_SERVICE_LISTENERS, SYSERR_HERE());
}
void T3_UnregisterServiceListener(T3_ServiceListener* fn) { RemoveAll(g.service, fn); }
void T3_RegisterCallOutcomeListener(T3_CallOutcomeListener* fn) {
    if (!Register(g.outcome, fn)) SYSERR_Fatal(kFatalOutcomeFull, T3_OUTCOME_LISTENERS, SYSERR_HERE());
}
void T3_UnregisterCallOutcomeListener(T3_CallOutcomeListener* fn) { RemoveAll(g.outcome, fn); }

void T3_OfferService(uint32_t kind, uint8_t sub, T3_AddressPair address) {
    g.lastOfferKind = kind;
    g.lastOfferNumber = g.lastOfferNumber == UINT32_MAX ? 1 : g.lastOfferNumber + 1;
    const uint32_t number = g.lastOfferNumber;
    for (T3_ServiceListener* fn : g.service) {
        if (fn != nullptr) fn(sub, address.word, number);
    }
}

void T3_AcceptService(uint32_t offerNumber) {
    NoteAnswer(offerNumber, 1);
    // Numbers are never 0: an answer of 0 names no offer.
    if (offerNumber == 0 || offerNumber != g.lastOfferNumber) return;
    switch (g.state) {
        case T3_CS_INACTIVE:
            T3_AcceptIdleOffer(g.lastOfferKind);
            break;
        case T3_CS_OUTGOING:
            T3_OnCallDecision(g.lastOfferKind);
            break;
        case T3_CS_INCOMING:
            T3_AcceptIncomingOffer(g.lastOfferKind);
            break;
        default:
            SYSERR_Report(T3_ERR_CC_ACCEPT_STATE, SYSERR_HERE(), g.state, offerNumber);
            break;
    }
}

void T3_RejectService(uint32_t offerNumber, uint8_t busy) {
    NoteAnswer(offerNumber, 0);
    if (offerNumber == 0 || offerNumber != g.lastOfferNumber) return;
    const uint8_t reason = busy != 0 ? kRejectBusy : 0;
    switch (g.state) {
        case T3_CS_INACTIVE:
            T3_RejectIdleOffer(g.lastOfferKind, reason);
            break;
        case T3_CS_OUTGOING:
            T3_RejectOutgoingOffer(g.lastOfferKind, reason);
            break;
        case T3_CS_INCOMING:
            T3_RejectIncomingOffer(g.lastOfferKind, reason);
            break;
        default:
            SYSERR_Report(T3_ERR_CC_REJECT_STATE, SYSERR_HERE(), g.state, offerNumber);
            break;
    }
}

uint32_t T3_GetLastOfferKind(void) { return g.lastOfferKind; }

bool T3_IsServiceKindAccepted(uint32_t kind) {
    if (kind == 4) {
        SYSERR_Report(T3_ERR_CC_KIND4, SYSERR_HERE(), kind, 0);
        return false;
    }
    return kind >= 1 && kind <= 3;
}

// ---------------------------------------------------------------- PDU consumer

void T3_SetPduConsumer(T3_PduConsumer* fn) {
    if (g.consumer != nullptr) SYSERR_Report(T3_ERR_CC_SECOND_CONSUMER, SYSERR_HERE(), 0, 0);
    g.consumer = fn;
}
void T3_ClearPduConsumer(void) { g.consumer = nullptr; }
void T3_CallPduConsumer(uint32_t word) {
    if (g.consumer != nullptr) g.consumer(word);
}

// ---------------------------------------------------------------- posted variants

void T3_PostAddDataListener(T3_DataListener* listener) { Post(RunAddService, listener); }
void T3_PostRemoveDataListener(T3_DataListener* listener) { Post(RunRemoveService, listener); }
void T3_PostAddStateListener(T3_StateListener* listener) { Post(RunAddOutcome, listener); }
void T3_PostRemoveStateListener(T3_StateListener* listener) { Post(RunRemoveOutcome, listener); }
void T3_PostAcceptContext(const uint32_t* contextId) {
    if (contextId != nullptr) Post(RunAccept, *contextId);
}
void T3_PostAnswerOffer(const T3_OfferAnswer* answer) {
    if (answer != nullptr) Post(RunAnswer, *answer);
}
void T3_PostSetSendHook(T3_SendHook* hook) { Post(RunSetConsumer, hook); }
void T3_PostClearSendHook(void) { OS_PostCall(OS_TASK_CP, RunClearConsumer); }

// ---------------------------------------------------------------- held records

void T3_SetOfferRecord(const void* fields) {
    if (fields != nullptr) std::memcpy(g.offerRecord, fields, sizeof g.offerRecord);
}
const uint8_t* T3_GetOfferRecord(void) { return g.offerRecord; }

void T3_HoldCallRecord(const T3_CallRecord* record) {
    if (record != nullptr) g.heldCall = *record;
}
const T3_CallRecord* T3_GetHeldCallRecord(void) { return &g.heldCall; }

uint8_t T3_CheckDuplicateAck(const void* fields) {
    if (fields == nullptr) return 0;
    const uint8_t same = Byte(fields, 2) == g.lastAck[2] && Byte(fields, 4) == g.lastAck[4] &&
                                 Byte(fields, 5) == g.lastAck[5] && Word(fields, 12) == Word(g.lastAck, 12)
                             ? 1
                             : 0;
    std::memcpy(g.lastAck, fields, sizeof g.lastAck);
    if (g.duplicateTimer == nullptr) g.duplicateTimer = OS_TimerCreateCall(DuplicateExpiredPosted);
    OS_TimerStart(g.duplicateTimer, T3_DUPLICATE_FILTER_MS);
    return same;
}
void T3_ClearDuplicateFilter(void) {
    std::memset(g.lastAck, 0, sizeof g.lastAck);
    if (g.duplicateTimer != nullptr) OS_TimerStop(g.duplicateTimer);
}

void T3_HoldCallerRecord(T3_AddressPair address, uint16_t flags) {
    g.caller = CallerRecord{};
    g.caller.valid = 1;
    g.caller.format = address.word[0];
    g.caller.address = address.word[1];
    g.caller.flags = flags;
}
void T3_ClearCallerRecord(void) { g.caller = CallerRecord{}; }
void T3_CopyCallerRecord(uint8_t* out16) {
    if (out16 != nullptr) std::memcpy(out16, &g.caller, sizeof g.caller);
}
void T3_SetGrantFlags(uint8_t flags) { g.grantFlags = flags; }
uint8_t T3_GetGrantFlagsBit6(void) { return (g.grantFlags >> 6) & 1u; }

// ---------------------------------------------------------------- re-check

void T3_StartRecheck(void) {
    if (g.recheckTimer == nullptr) g.recheckTimer = OS_TimerCreateCall(RecheckExpiredPosted);
    if (OS_TimerIsRunning(g.recheckTimer)) return;
    OS_TimerStart(g.recheckTimer, T3_RECHECK_MS);
}
void T3_StopRecheck(void) {
    if (g.recheckTimer != nullptr) OS_TimerStop(g.recheckTimer);
}
void T3_OnRecheckExpired(void) {
    switch (g.state) {
        case T3_CS_OUTGOING:
            T3_ProcedureTimeout(1);
            break;
        case T3_CS_PAYLOAD:
        case T3_CS_TX_INTERRUPT:
            T3_ClearCallerRecord();
            T3_CallAbandon();
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------- payload channel

void T3_RegisterPayloadChannelEvents(void) {
    T3_AttachPayloadReceive(1);
    DMR_RegisterChannelEvent(kChannelEventData, T3_DataOnReceive);
    T3_SendOwnAlias();
}
void T3_UnregisterPayloadChannelEvents(void) {
    T3_AttachPayloadReceive(0);
    DMR_ClearChannelEventSlot(kChannelEventData);
}

// ---------------------------------------------------------------- tests

void T3_CallControlForgetForTest(void) {
    // The timers belong to an earlier boot's heap: forgotten, not deleted.
    g = State{};
}
void T3_ForceCallStateForTest(uint32_t state) {
    if (state > T3_CS_STOPPED) return;
    g.state = state;
    g.active = *kSets[state];
}
void T3_SetOfferNumberForTest(uint32_t number) { g.lastOfferNumber = number; }
uint32_t T3_GetOfferNumberForTest(void) { return g.lastOfferNumber; }
void T3_DeliverOfferForTest(uint8_t code, uint32_t first, uint32_t peer, uint32_t contextId) {
    const uint32_t record[2] = {first, peer};
    for (T3_ServiceListener* fn : g.service) {
        if (fn != nullptr) fn(code, record, contextId);
    }
}
void T3_DeliverStateForTest(uint32_t state) {
    for (T3_CallOutcomeListener* fn : g.outcome) {
        if (fn != nullptr) fn(state);
    }
}
void T3_DeliverSendResultForTest(uint32_t result) { T3_CallPduConsumer(result); }
uint32_t T3_DataListenersForTest(void) { return CountSet(g.service); }
uint32_t T3_StateListenersForTest(void) { return CountSet(g.outcome); }
uint8_t T3_SendHookSetForTest(void) { return g.consumer != nullptr ? 1 : 0; }
void T3_SetDispatchWatchForTest(T3_DispatchWatch* watch) { g_watch = watch; }
uint32_t T3_OfferAnswersForTest(uint32_t* lastNumber, uint32_t* lastAccept) {
    if (lastNumber != nullptr) *lastNumber = g.lastAnswerNumber;
    if (lastAccept != nullptr) *lastAccept = g.lastAnswerAccept;
    return g.answers;
}
}
