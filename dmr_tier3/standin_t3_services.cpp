// Stand-in until the DMR Tier III stack is built (see the header): each call
// records itself in the stand-ins' call log.
#include "dmr_tier3/standin_t3_services.h"

#include <cstring>
#include <utility>

#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"

namespace {

constexpr uint32_t kSendRequestSize = 36;
constexpr uint32_t kCallEventSize = 60;
constexpr uint32_t kRadioStatusSize = 80;
constexpr uint32_t kStatusPduSize = 184;

struct StatusDouble {
    uint32_t radioStatuses;
    uint32_t statusPdus;
    uint8_t lastRadioStatus[kRadioStatusSize];
    uint8_t lastStatusPdu[kStatusPduSize];
};
StatusDouble g_status{};

template <uint32_t I>
void RequestOp(const void*) {
    STANDIN_Call("T3_RequestOp", nullptr, I);
}
template <uint32_t... I>
constexpr T3_RequestOpTable RequestTable(std::integer_sequence<uint32_t, I...>) {
    return T3_RequestOpTable{{&RequestOp<I>...}};
}

struct PdDouble {
    T3_DataListener* data[T3_PD_DATA_LISTENERS];
    T3_StateListener* state[T3_PD_STATE_LISTENERS];
    T3_SendHook* hook;
    uint32_t sends;
    uint32_t activations;
    uint32_t releases;
    uint8_t lastSend[kSendRequestSize];
    uint8_t lastActivate[kCallEventSize];
};
PdDouble g_pd{};

// The registrations run in the "CP task".
template <typename Fn, size_t N>
bool AddTo(Fn* (&list)[N], Fn* fn) {
    for (Fn*& slot : list) {
        if (slot == fn) return true;
    }
    for (Fn*& slot : list) {
        if (slot == nullptr) {
            slot = fn;
            return true;
        }
    }
    return false;
}
template <typename Fn, size_t N>
void RemoveFrom(Fn* (&list)[N], Fn* fn) {
    for (Fn*& slot : list) {
        if (slot == fn) slot = nullptr;
    }
}
template <typename Fn, size_t N>
uint32_t Count(Fn* const (&list)[N]) {
    uint32_t n = 0;
    for (Fn* slot : list) n += slot != nullptr ? 1 : 0;
    return n;
}

template <typename Fn>
void PostFn(OS_CallFunction* run, Fn* fn) {
    auto* p = static_cast<Fn**>(OS_AllocCallMsg(OS_TASK_CP, run, sizeof(Fn*)));
    *p = fn;
    OS_SendCallMsg(OS_TASK_CP);
}
template <typename Fn>
Fn* Arg(void* payload) {
    return *static_cast<Fn**>(payload);
}

void RunAddData(void* p) { AddTo(g_pd.data, Arg<T3_DataListener>(p)); }
void RunRemoveData(void* p) { RemoveFrom(g_pd.data, Arg<T3_DataListener>(p)); }
void RunAddState(void* p) {
    if (!AddTo(g_pd.state, Arg<T3_StateListener>(p))) SYSERR_Fatal(0, T3_PD_STATE_LISTENERS, SYSERR_HERE());
}
void RunRemoveState(void* p) { RemoveFrom(g_pd.state, Arg<T3_StateListener>(p)); }
void RunSetHook(void* p) {
    if (g_pd.hook != nullptr) SYSERR_Report(310, SYSERR_HERE(), 0, 0);
    g_pd.hook = Arg<T3_SendHook>(p);
}
void RunClearHook(void*) { g_pd.hook = nullptr; }

}  // namespace

extern "C" {

const T3_RequestOpTable T3_RequestOps = RequestTable(std::make_integer_sequence<uint32_t, T3_REQUEST_OPS>{});

void T3_ResetStatusReportState(uint32_t optionBits) {
    STANDIN_Call("T3_ResetStatusReportState", nullptr, optionBits);
}
void T3_StartCallControl(const void*) { STANDIN_Call("T3_StartCallControl", nullptr); }
void T3_PostRadioStatus(const void* radioStatus80) {
    ++g_status.radioStatuses;
    if (radioStatus80 != nullptr) std::memcpy(g_status.lastRadioStatus, radioStatus80, kRadioStatusSize);
    STANDIN_Call("T3_PostRadioStatus", nullptr);
}
void T3_PostStatusPdu(const void* statusPdu184) {
    ++g_status.statusPdus;
    if (statusPdu184 != nullptr) std::memcpy(g_status.lastStatusPdu, statusPdu184, kStatusPduSize);
    STANDIN_Call("T3_PostStatusPdu", nullptr);
}
uint8_t T3_GetLowestStatusByte(void) {
    STANDIN_Call("T3_GetLowestStatusByte", nullptr);
    return 0;
}
uint8_t T3_GetHighestStatusByte(void) {
    STANDIN_Call("T3_GetHighestStatusByte", nullptr);
    return 0;
}

void T3_PdSendJob(const void* sendRequest36) {
    ++g_pd.sends;
    if (sendRequest36 != nullptr) std::memcpy(g_pd.lastSend, sendRequest36, kSendRequestSize);
    STANDIN_Call("T3_PdSendJob", nullptr, T3_PD_JOB_SEND);
}
void T3_PdActivateJob(const void* callEvent60) {
    ++g_pd.activations;
    if (callEvent60 != nullptr) std::memcpy(g_pd.lastActivate, callEvent60, kCallEventSize);
    STANDIN_Call("T3_PdActivateJob", nullptr, T3_PD_JOB_ACTIVATE);
}
void T3_PdReleaseJob(void) {
    ++g_pd.releases;
    STANDIN_Call("T3_PdReleaseJob", nullptr, T3_PD_JOB_RELEASE);
}
void T3_PostAcceptContext(const uint32_t* contextId) {
    STANDIN_Call("T3_PostAcceptContext", nullptr, contextId != nullptr ? *contextId : 0);
}
void T3_PostAddDataListener(T3_DataListener* listener) {
    STANDIN_Call("T3_PostAddDataListener", nullptr);
    PostFn(RunAddData, listener);
}
void T3_PostRemoveDataListener(T3_DataListener* listener) {
    STANDIN_Call("T3_PostRemoveDataListener", nullptr);
    PostFn(RunRemoveData, listener);
}
void T3_PostAddStateListener(T3_StateListener* listener) {
    STANDIN_Call("T3_PostAddStateListener", nullptr);
    PostFn(RunAddState, listener);
}
void T3_PostRemoveStateListener(T3_StateListener* listener) {
    STANDIN_Call("T3_PostRemoveStateListener", nullptr);
    PostFn(RunRemoveState, listener);
}
void T3_PostAnswerOffer(const T3_OfferAnswer* answer) {
    STANDIN_Call("T3_PostAnswerOffer", nullptr, answer != nullptr ? answer->contextId : 0,
                 answer != nullptr ? answer->accept : 0);
}
void T3_PostSetSendHook(T3_SendHook* hook) {
    STANDIN_Call("T3_PostSetSendHook", nullptr);
    PostFn(RunSetHook, hook);
}
void T3_PostClearSendHook(void) {
    STANDIN_Call("T3_PostClearSendHook", nullptr);
    OS_PostCall(OS_TASK_CP, RunClearHook);
}

void T3_LocAttach(uint16_t channelIndex) { STANDIN_Call("T3_LocAttach", nullptr, channelIndex); }
void T3_LocDetach(void) { STANDIN_Call("T3_LocDetach", nullptr); }
void T3_LocLevel(uint16_t channelWord, int32_t level) {
    STANDIN_Call("T3_LocLevel", nullptr, channelWord, static_cast<uint32_t>(level));
}
void T3_LocReport(uint32_t counter, uint32_t destination, const void*) {
    STANDIN_Call("T3_LocReport", nullptr, counter, destination);
}
void T3_LocCallEnded(void) { STANDIN_Call("T3_LocCallEnded", nullptr); }

void T3_DeliverOfferForTest(uint8_t code, uint32_t first, uint32_t peer, uint32_t contextId) {
    const uint32_t record[2] = {first, peer};
    for (T3_DataListener* l : g_pd.data) {
        if (l != nullptr) l(code, record, contextId);
    }
}
void T3_DeliverStateForTest(uint32_t state) {
    for (T3_StateListener* l : g_pd.state) {
        if (l != nullptr) l(state);
    }
}
void T3_DeliverSendResultForTest(uint32_t result) {
    if (g_pd.hook != nullptr) g_pd.hook(result);
}
uint32_t T3_DataListenersForTest(void) { return Count(g_pd.data); }
uint32_t T3_StateListenersForTest(void) { return Count(g_pd.state); }
uint8_t T3_SendHookSetForTest(void) { return g_pd.hook != nullptr ? 1 : 0; }
uint32_t T3_PdJobsForTest(uint32_t job, uint8_t* out) {
    switch (job) {
        case T3_PD_JOB_SEND:
            if (out != nullptr) std::memcpy(out, g_pd.lastSend, kSendRequestSize);
            return g_pd.sends;
        case T3_PD_JOB_ACTIVATE:
            if (out != nullptr) std::memcpy(out, g_pd.lastActivate, kCallEventSize);
            return g_pd.activations;
        case T3_PD_JOB_RELEASE:
            return g_pd.releases;
        default:
            return 0;
    }
}
void T3_PdDoubleResetForTest(void) {
    g_pd = PdDouble{};
    g_status = StatusDouble{};
}
uint32_t T3_RadioStatusForTest(uint8_t* out80) {
    if (out80 != nullptr) std::memcpy(out80, g_status.lastRadioStatus, kRadioStatusSize);
    return g_status.radioStatuses;
}
uint32_t T3_StatusPduForTest(uint8_t* out184) {
    if (out184 != nullptr) std::memcpy(out184, g_status.lastStatusPdu, kStatusPduSize);
    return g_status.statusPdus;
}
}
