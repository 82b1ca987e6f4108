// The DTMF call transaction runner's machine and its registry callbacks.
#include "signalling/dial/dcall_runner.h"

#include <cstring>

#include "callproc/context/cp_context.h"
#include "callproc/core/cp_channel_requests.h"
#include "callproc/core/fsm_table.h"
#include "data_services/rds_channel.h"
#include "data_services/rds_services.h"
#include "system/be_bytes.h"
#include "system/os_ptr32.h"
#include "system/syserr.h"

namespace {

// The numeric order matters: states index the rows of kNext and the entries of kActions, and
// events index the columns.
enum : uint32_t { kIdle, kStarting, kRunning, kCompleted, kFailed };
enum : uint32_t { kEvStart, kEvStarted, kEvDone, kEvFailed, kEvRefused, kEvReported };

constexpr uint32_t kResultAtRest = DTR_RESULT_COMPLETED;
constexpr uint32_t kRefusedWordA = 0x800;
constexpr uint32_t kRefusedWordB = 0x80000;

// There is one set of parameters because one transaction runs at a time; the callbacks therefore
// ignore the client word they are given.
struct Params {
    void* client;
    const DTR_ClientOps* ops;
    uint32_t type;
    uint32_t key;
    uint32_t kind;
    // Only the pointer is kept and passed on in the record, so the string must outlive the
    // transaction. The call manager lends the copy held by its record.
    const char* text;
    uint16_t channel;
    uint32_t result;
    uint8_t handle;
    uint8_t busy;
};
Params g_p{};

void EnterIdle();
void EnterStarting();
void EnterRunning();
void EnterFinished();

// A successful transaction goes from kIdle through kStarting, kRunning and kCompleted back to
// kIdle. Failure and refusal both lead to kFailed, so only the stored result tells them apart.
struct Machine {
    static constexpr uint32_t kStates = 5;
    static constexpr uint32_t kEvents = 6;
    // X and R lie above the last state number, which lets RaiseWithResult recognise a real
    // transition by comparing with kStates.
    static constexpr uint32_t X = kStates + 2;  // invalid transition: report 276
    static constexpr uint32_t R = kStates + 3;  // unexpected event: report 269
    static constexpr uint32_t kNext[kStates][kEvents] = {
        {kStarting, X, X, X, X, X},
        {R, kRunning, R, kFailed, kFailed, X},
        {R, R, kCompleted, kFailed, X, X},
        {R, R, R, R, R, kIdle},
        {R, R, R, X, X, kIdle},
    };
    static constexpr FsmAction* kActions[kStates] = {EnterIdle, EnterStarting, EnterRunning, EnterFinished,
                                                     EnterFinished};
    static constexpr FsmOptions kOptions = [] {
        FsmOptions o{};
        o.invalid = FsmInvalidMode::kReport;
        o.invalidNumber = DTR_ERR_INVALID;
        o.unexpected = FsmUnexpectedMode::kReport;
        o.unexpectedNumber = DTR_ERR_UNEXPECTED;
        return o;
    }();
};
using Fsm = FsmTable<Machine>;

void Raise(uint32_t event) { Fsm::Dispatch(event); }

// A callback's result is kept only when the state takes its event: a
// refused callback changes nothing (the result at rest stays 2).
void RaiseWithResult(uint32_t event, uint32_t result) {
    // For example, kEvDone in kStarting maps to R, which is 8 and not below 5, so the result is
    // left as it was.
    if (Fsm::Machine() != nullptr && Machine::kNext[Fsm::Record().state][event] < Machine::kStates) g_p.result = result;
    Raise(event);
}

void EnterIdle() {
    g_p.result = kResultAtRest;
    g_p.handle = DTR_NO_HANDLE;
    g_p.channel = 0xFFFF;
}

void EnterStarting() {
    // Left uninitialised because DTR_BuildRecord clears all of it first.
    uint8_t record[RDS_DTMF_RECORD_BYTES];
    DTR_BuildRecord(record);
    const uint8_t flags = RDS_IsServiceActive() ? 1 : 0;  // first transmit flag; the second is 0
    const uint8_t h = RDS_StartDtmfTransaction(OS_PtrToU32(g_p.client), DTR_RegistryCallbacks(), 0, record,
                                               DTR_REQUEST_VALUE, flags);
    if (h == RDS_NO_HANDLE) {
        // The registry is full: nothing was posted and no callback will
        // come, so the call hears a refusal instead of waiting for ever.
        g_p.result = DTR_RESULT_REFUSED;
        // kStarting takes this event to kFailed, where EnterFinished reports the refusal. The
        // handle is still DTR_NO_HANDLE, so no registry entry is ended.
        Raise(kEvRefused);
        return;
    }
    g_p.handle = h;
}

void EnterRunning() {
    if (g_p.ops != nullptr && g_p.ops->progress != nullptr) g_p.ops->progress(g_p.client);
}

void EnterFinished() {
    if (g_p.handle != DTR_NO_HANDLE) RDS_EndDtmfTransaction(g_p.handle);  // the registry entry is free again
    // The machine is not idle yet, so a DTR_Start made directly from this callback is turned down
    // as failed. The result is reset only after it has been handed over.
    if (g_p.ops != nullptr && g_p.ops->complete != nullptr) g_p.ops->complete(g_p.client, g_p.result);
    g_p.result = kResultAtRest;
    Raise(kEvReported);
}

constexpr RDS_DtmfCallbacks kCallbacks = {DTR_OnStarted, DTR_OnFailed, DTR_OnDone, DTR_OnCancelled, DTR_OnNothing};

}  // namespace

extern "C" {

void DTR_Init(void) { Fsm::Start(); }

void DTR_Start(uint32_t type, uint32_t key, uint32_t kind, const char* text, const DTR_ClientOps* ops, void* client,
               uint16_t channel) {
    if (Fsm::Machine() == nullptr) return;  // dropped before the init
    if (Fsm::Record().state != kIdle) {
        // One transaction at a time: the running one keeps its parameters and
        // its result; the new client is told at once that its start failed.
        SYSERR_Report(DTR_ERR_UNEXPECTED, SYSERR_HERE(), Fsm::Record().state, kEvStart);
        if (ops != nullptr && ops->complete != nullptr) ops->complete(client, DTR_RESULT_FAILED);
        return;
    }
    // All parameters must be in place before the event, because entering kStarting builds the
    // record from them at once.
    g_p.client = client;
    g_p.ops = ops;
    g_p.type = type;
    g_p.key = key;
    g_p.kind = kind;
    g_p.text = text;
    // Without a client the channel argument is ignored and the current context's channel is used.
    g_p.channel = client != nullptr ? channel : CP_GetContextChannel();
    Raise(kEvStart);
}

void DTR_OnStarted(uint32_t) {
    // Follows the callbacks alone: it is set even if the state does not take the event, and
    // cleared by done, failed and cancelled.
    g_p.busy = 1;
    Raise(kEvStarted);
}

void DTR_OnFailed(uint32_t, uint32_t result_word) {
    g_p.busy = 0;
    if (result_word == kRefusedWordA || result_word == kRefusedWordB) {
        RaiseWithResult(kEvRefused, DTR_RESULT_REFUSED);
    } else {
        RaiseWithResult(kEvFailed, DTR_RESULT_FAILED);
    }
}

void DTR_OnDone(uint32_t) {
    g_p.busy = 0;
    RaiseWithResult(kEvDone, DTR_RESULT_COMPLETED);
}

void DTR_OnCancelled(uint32_t) {
    g_p.busy = 0;
    RaiseWithResult(kEvFailed, DTR_RESULT_FAILED);
}

void DTR_OnNothing(uint32_t) {}

const RDS_DtmfCallbacks* DTR_RegistryCallbacks(void) { return &kCallbacks; }

uint8_t DTR_GetBusy(void) { return g_p.busy; }
void DTR_SetBusy(uint8_t flag) { g_p.busy = flag; }

// Before DTR_Init this gives 0xFFFFFFFF, which cannot be confused with kIdle, state 0.
uint32_t DTR_GetState(void) { return Fsm::Machine() != nullptr ? Fsm::Record().state : 0xFFFFFFFF; }
uint32_t DTR_GetResult(void) { return g_p.result; }
uint8_t DTR_GetHandle(void) { return g_p.handle; }
uint16_t DTR_GetChannel(void) { return g_p.channel; }
bool DTR_IsInitialised(void) { return Fsm::Machine() != nullptr; }

// Writes RDS_DTMF_RECORD_BYTES bytes to out, clearing them first because not all are filled below.
void DTR_BuildRecord(uint8_t* out) {
    std::memset(out, 0, RDS_DTMF_RECORD_BYTES);
    // A nonzero kind passes unchanged. Kind 0 stays 0 for a clear-down (type 1), which also
    // carries the text pointer; for a set-up (type 0) or a single sequence (type 2) it becomes 2
    // and the text is left out.
    const uint32_t kind = g_p.kind != 0 ? g_p.kind : g_p.type == 1 ? 0 : 2;
    const bool with_text = g_p.type == 1 && g_p.kind == 0;
    be::Put32(out, kind);
    be::Put32(out + 4, g_p.type);
    be::Put32(out + 8, g_p.key);
    be::Put32(out + 12, with_text ? OS_PtrToU32(g_p.text) : 0);
    out[16] = CP_IsActiveNetworkId(g_p.channel) != 0 ? DTR_FLAG_ACTIVE_NETWORK : 0;
}

void DTR_ResetForTest(void) {
    Fsm::ResetForTest();
    g_p = Params{};
    g_p.result = kResultAtRest;
    g_p.handle = DTR_NO_HANDLE;
    g_p.channel = 0xFFFF;
}

}  // extern "C"
