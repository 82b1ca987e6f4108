// The data session runner: one session of a data service at a time, from
// the first queueing of its transaction to the session result.
#include "data_services/rds_runner.h"

#include <cstring>

#include "callproc/context/cp_current_channel.h"
#include "callproc/context/cp_data_session.h"
#include "callproc/core/cp_channel_requests.h"
#include "data_services/rds_callreq.h"
#include "data_services/rds_channel.h"
#include "data_services/rds_txn_queue.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Runs one data session as a state machine held in g: it queues a transaction on the first
// channel, obtains the call parameters, waits out a delay, releases, queues again on the second
// channel, places the call, then releases and reports. Mode 0 goes straight from the first start
// to the final release. Transaction callbacks and the delay timer only post to the PERS task,
// where the RDS_SessionOn functions advance the state. The outcome is stored in result_kind and
// result_code before the last release, because Report reads them only once the session ends. An
// event that does not fit the state is reported as an error and otherwise ignored.
constexpr uint32_t kErrParams = 10, kErrStart = 3, kErrDelay = 12, kErrReleased = 4, kErrFail = 5, kErrEnd = 6;
constexpr uint32_t kErrCallFinished = 9, kErrResult = 8, kErrDone = 7, kErrAbort = 2;
constexpr uint32_t kErrMode = 617, kErrNoChannel = 2492, kErrNoEntry = 2485, kErrDelayRelease = 712;
constexpr uint32_t kErrReleaseDone = 1013, kErrReleaseStopped = 879, kErrReleaseFailed = 1191;
constexpr uint32_t kFatalNoDatabase = 0;
constexpr DB_ParamId kParamChannelEntry = 0x010701;
constexpr DB_ParamId kParamTarget = 0x01051F;
constexpr DB_ParamId kParamDelay = 0x011532;
// As a channel in the request, this value makes Queue use the current channel instead of a
// numbered one.
constexpr uint16_t kSameChannel = 0xFFFF;

// Selects what Report sends: the result block for done, the service id for stopped, the service id
// with a code for failed.
enum : uint32_t { kDone = 0, kStopped = 1, kFailed = 2 };

// A value-initialised Runner has to mean an idle session, since both start-up and RDS_ResetSession
// rely on it; the idle state must therefore be 0.
struct Runner {
    uint32_t state;
    uint32_t service_id;
    // The request carries the second channel (bytes 4, 5) ahead of the first (bytes 6, 7). The
    // first is where the session is queued initially, the second where the call is placed.
    uint16_t second_channel;
    uint16_t first_channel;
    uint32_t request_word;
    uint32_t mode;
    uint8_t params_present;
    uint32_t delay_ms;
    RDS_CallRequestParams call;
    uint32_t result_kind;
    uint32_t result_code;
    uint8_t result[RDS_SESSION_RESULT_BYTES];
    uint8_t handle = RDS_TXN_NONE;
    OS_Timer* timer;
};
Runner g{};

// Leaves the state as it is, so a late or repeated event cannot move the session.
void Unexpected(uint32_t code) { SYSERR_Report(code, SYSERR_HERE(), g.state, 0); }

// These callbacks only post, so the state changes when the PERS task handles the event and not
// inside the transaction queue's own call.
void PostStart() { OS_PostEvent(OS_TASK_PERS, RDS_MSG_SESSION_START, 0); }
void PostFail() { OS_PostEvent(OS_TASK_PERS, RDS_MSG_SESSION_FAIL, 0); }
void PostEnd() { OS_PostEvent(OS_TASK_PERS, RDS_MSG_SESSION_END, 0); }
void PostReleased() { OS_PostEvent(OS_TASK_PERS, RDS_MSG_SESSION_RELEASED, 0); }
constexpr RDS_TxnCallbacks kCallbacks{PostStart, PostFail, PostEnd};

void RunDelay(void*) { RDS_SessionOnDelay(); }
// Hands the expiry over to the PERS task, so the timer callback itself does not touch the session
// state.
void DelayExpired() { OS_PostCall(OS_TASK_PERS, RunDelay); }

// The timer of an earlier kernel run (tests) is not valid any more.
bool TimerValid() { return g.timer != nullptr && OS_TimerIsValid(g.timer); }

// Does nothing when no valid timer exists, so callers need not know whether a delay was ever
// started.
void StopDelay() {
    if (TimerValid()) OS_TimerStop(g.timer);
}

// The call request's finished callback: the received status command code
// goes back to "none"; the status store keeps no such code yet, so there is
// nothing to reset.
void CallFinished() {}
constexpr RDS_CallRequestOps kCallOps{nullptr, nullptr, nullptr, CallFinished};

// Decodes the 28-byte params block {u32 delay, the call-request block}:
// big-endian words, the dial text not carried (the runner's calls use
// types that need none).
void DecodeParams(const uint8_t* p) {
    g.delay_ms = be::Get32(p);
    const uint8_t* c = p + 4;
    // Cleared first because bytes 12 to 15 of the call block are skipped; fields that are not
    // decoded keep their defaults instead of values from an earlier session.
    g.call = RDS_CallRequestParams{};
    g.call.call_type = be::Get32(c);
    g.call.target = be::Get16(c + 4);
    g.call.reserved = be::Get16(c + 6);
    g.call.word8 = be::Get32(c + 8);
    g.call.status = c[16];
    g.call.coding = c[17];
    g.call.flags = c[18];
    std::memcpy(g.call.tail, c + 19, sizeof g.call.tail);
}

uint32_t Queue(uint16_t channel) {
    // Cleared before queueing so that the handle of the previous transaction is not kept if this
    // one is refused.
    g.handle = RDS_TXN_NONE;
    if (channel == kSameChannel) return RDS_QueueTransactionOnCurrent(8, 4, 2, 1, &g.handle, &kCallbacks);
    return RDS_QueueTransaction(8, 4, 2, 1, &g.handle, &kCallbacks, channel);
}

void Report() {
    // The state becomes idle before call processing is notified, so RDS_StartSession accepts a new
    // request from that point on. The kind is therefore read beforehand.
    const uint32_t kind = g.result_kind;
    g.state = RDS_SESSION_IDLE;
    CP_PostDataSendDone();
    switch (kind) {
        case kDone: CP_NotifyDataResult(g.result); break;
        case kStopped: CP_NotifyDataWord(g.service_id); break;
        default: CP_NotifyDataPair(g.service_id, g.result_code); break;
    }
}

void Release(uint32_t error) {
    // When the release is not accepted, the released step is run directly so the session cannot
    // hang waiting for the event. Callers must set the state and the outcome first, because that
    // step acts on them at once.
    if (!RDS_ReleaseTransaction(g.handle, 4, 2, PostReleased)) {
        SYSERR_Report(error, SYSERR_HERE(), g.state, 0);
        RDS_SessionOnReleased();
    }
}

void ReleaseForNextQueueing() {
    // This state makes RDS_SessionOnReleased queue the second transaction, where the other release
    // states lead to the report.
    g.state = RDS_SESSION_RELEASING;
    if (!RDS_ReleaseTransaction(g.handle, 4, 2, PostReleased)) {
        SYSERR_Report(kErrDelayRelease, SYSERR_HERE(), g.state, 0);
        RDS_SessionOnReleased();
    }
}

void Stopped() {
    g.state = RDS_SESSION_RELEASE_STOPPED;
    g.result_kind = kStopped;
    Release(kErrReleaseStopped);
}

// Used when the transaction has ended by itself, so nothing is released here. The caller must
// follow with Report, or with RDS_SessionOnEnd, which reports in the ending state.
void EndingFailed() {
    g.state = RDS_SESSION_ENDING;
    StopDelay();
    g.result_kind = kFailed;
    g.result_code = 4;
}

void Failed(uint32_t code) {
    g.state = RDS_SESSION_RELEASE_FAILED;
    g.result_kind = kFailed;
    g.result_code = code;
    Release(kErrReleaseFailed);
}

// Mode 1: the call parameters from the current channel; false when call
// processing names no usable channel (the session then goes on as mode 0).
bool BuildParamsFromChannel(uint8_t* block) {
    // The block uses the same big-endian layout that DecodeParams reads, so channel-built
    // parameters can go through RDS_SupplySessionParams like supplied ones.
    std::memset(block, 0, RDS_SESSION_PARAMS_BYTES);
    uint8_t* c = block + 4;
    be::Put32(c, 1);
    c[16] = 100;
    c[18] = 0x80;
    CP_ChannelInfo info{};
    if (!CP_GetChannelInfo(&info) || info.mode != 0) {
        SYSERR_Report(kErrNoChannel, SYSERR_HERE(), info.mode, 0);
        return false;
    }
    if (!DB_IsLoaded(1)) SYSERR_Fatal(kFatalNoDatabase, 1, SYSERR_HERE());
    // Two lookups in a row: the channel gives its entry, and the entry gives the call target.
    const uint16_t entry = static_cast<uint16_t>(DB_ReadParam(nullptr, kParamChannelEntry, info.channel, 0, 0, 0, 0));
    const uint16_t target = static_cast<uint16_t>(DB_ReadParam(nullptr, kParamTarget, entry, 0, 0, 0, 0));
    be::Put16(c + 4, target);
    // With an active network id the flags byte becomes 0x80 | 0x20 = 0xA0.
    if (CP_IsActiveNetworkId(entry) != 0) c[18] = static_cast<uint8_t>(c[18] | 0x20);
    // The channel's status number and its coding (bytes 16, 17) are call
    // processing's channel data lookup, which keeps no status list for
    // the runner's calls: they stay 100 (none) and 0.
    uint16_t current = 0xFFFF;
    // Having no current entry is reported but does not stop the session: the delay stays 0 and the
    // call goes ahead without waiting. A missing delay parameter has the same effect.
    if (RDS_GetFlagAndValue(&current) == 0 || current == 0xFFFF) {
        SYSERR_Report(kErrNoEntry, SYSERR_HERE(), 0, 0);
        return true;
    }
    if (DB_ParamExists(nullptr, kParamDelay, current)) be::Put32(block, DB_ReadParam(nullptr, kParamDelay, current, 0, 0, 0, 0));
    return true;
}

// State 3: the delay before the release, none for a delay of 0.
void BeginDelay() {
    // Set before the timer starts, because RDS_SessionOnDelay accepts an expiry in this state
    // only.
    g.state = RDS_SESSION_DELAY;
    if (g.delay_ms == 0) {
        ReleaseForNextQueueing();
    } else {
        if (!TimerValid()) g.timer = OS_TimerCreateCall(DelayExpired);
        OS_TimerStart(g.timer, g.delay_ms);
    }
}

// Ends the session as done, with no second transaction and no call; the result block holds just
// the service id followed by zeros.
void DoneAsModeZero() {
    g.state = RDS_SESSION_RELEASE_DONE;
    g.result_kind = kDone;
    Release(kErrReleaseDone);
}

}  // namespace

extern "C" {

bool RDS_StartSession(const uint8_t* request) {
    // Returns false, with nothing changed, when a session is running or the request is null. In
    // every other case it returns true, even if queueing is refused; that failure is then reported
    // through RDS_SessionOnFail with code 3 before this function returns.
    if (g.state != RDS_SESSION_IDLE || request == nullptr) return false;
    g.service_id = be::Get32(request);
    g.second_channel = be::Get16(request + 4);
    g.first_channel = be::Get16(request + 6);
    g.request_word = be::Get32(request + 8);
    g.mode = be::Get32(request + 12);
    // The word at 16 tells whether the 28-byte params block at 20 is valid; without it the block
    // is not read.
    g.params_present = be::Get32(request + 16) != 0 ? 1 : 0;
    if (g.params_present != 0) DecodeParams(request + 20);
    g.result_kind = kDone;
    g.result_code = 0;
    std::memset(g.result, 0, sizeof g.result);
    be::Put32(g.result, g.service_id);
    // Must precede Queue, since the refusal path calls RDS_SessionOnFail, which gives code 3 only
    // in this state.
    g.state = RDS_SESSION_QUEUED;
    if (Queue(g.first_channel) == RDS_TXN_REFUSED) RDS_SessionOnFail();
    return true;
}

void RDS_SupplySessionParams(const uint8_t* params28) {
    switch (g.state) {
        // Parameters that arrive before the transaction starts are only stored; RDS_SessionOnStart
        // finds them in mode 2. Once the runner is waiting for them, they start the delay
        // immediately.
        case RDS_SESSION_QUEUED:
            DecodeParams(params28);
            g.params_present = 1;
            break;
        case RDS_SESSION_WAIT_PARAMS:
            DecodeParams(params28);
            g.params_present = 1;
            BeginDelay();
            break;
        default: Unexpected(kErrParams); break;
    }
}

bool RDS_IsTransactionActive(void) { return g.state != RDS_SESSION_IDLE; }
bool RDS_IsSessionForService(uint32_t id) { return g.state != RDS_SESSION_IDLE && g.service_id == id; }

void RDS_SessionOnStart(void) {
    switch (g.state) {
        case RDS_SESSION_QUEUED: {
            // Set before the mode is examined: mode 1 feeds its block to RDS_SupplySessionParams,
            // which begins the delay only in this state.
            g.state = RDS_SESSION_WAIT_PARAMS;
            uint32_t mode = g.mode;
            // An unknown mode is reported and then handled as mode 0, so the session still ends
            // with a result.
            if (mode > 2) {
                SYSERR_Report(kErrMode, SYSERR_HERE(), mode, 0);
                mode = 0;
            }
            if (mode == 0) {
                DoneAsModeZero();
            } else if (mode == 2) {
                // Without params the runner waits here for them.
                if (g.params_present != 0) BeginDelay();
            } else {
                uint8_t block[RDS_SESSION_PARAMS_BYTES];
                if (BuildParamsFromChannel(block)) {
                    RDS_SupplySessionParams(block);
                } else {
                    DoneAsModeZero();
                }
            }
            break;
        }
        case RDS_SESSION_QUEUED_AGAIN:
            g.state = RDS_SESSION_CALLING;
            // A call request that cannot start is treated as call result 2, which the table in
            // RDS_SessionCallResult turns into failure code 5.
            if (!RDS_StartCallRequest(&g.call, 1, &kCallOps)) RDS_SessionCallResult(2);
            break;
        default: Unexpected(kErrStart); break;
    }
}

void RDS_SessionOnDelay(void) {
    // An expiry already posted when the timer was stopped can still arrive here; the state check
    // keeps it from releasing anything.
    if (g.state != RDS_SESSION_DELAY) {
        Unexpected(kErrDelay);
        return;
    }
    ReleaseForNextQueueing();
}

void RDS_SessionOnReleased(void) {
    switch (g.state) {
        case RDS_SESSION_RELEASING:
            g.state = RDS_SESSION_QUEUED_AGAIN;
            if (Queue(g.second_channel) == RDS_TXN_REFUSED) RDS_SessionOnFail();
            break;
        // These states share one path because the outcome was fixed when each was entered; Report
        // tells them apart by result_kind alone.
        case RDS_SESSION_RELEASE_DONE:
        case RDS_SESSION_RELEASE_STOP:
        case RDS_SESSION_RELEASE_STOPPED:
        case RDS_SESSION_RELEASE_FAILED: Report(); break;
        default: Unexpected(kErrReleased); break;
    }
}

void RDS_SessionOnFail(void) {
    switch (g.state) {
        // Result code 3 marks a failure of the first queueing and code 2 one of the second.
        case RDS_SESSION_QUEUED:
            g.state = RDS_SESSION_FAILED_FIRST;
            g.result_kind = kFailed;
            g.result_code = 3;
            Report();
            break;
        case RDS_SESSION_QUEUED_AGAIN:
            g.state = RDS_SESSION_FAILED_AGAIN;
            g.result_kind = kFailed;
            g.result_code = 2;
            Report();
            break;
        case RDS_SESSION_FAILED_AGAIN:
        case RDS_SESSION_FAILED_FIRST: Report(); break;
        default: Unexpected(kErrFail); break;
    }
}

void RDS_SessionOnEnd(void) {
    switch (g.state) {
        // No call is running yet in these states, so the end can be reported at once, as failed
        // with code 4.
        case RDS_SESSION_QUEUED:
        case RDS_SESSION_WAIT_PARAMS:
        case RDS_SESSION_DELAY:
        case RDS_SESSION_QUEUED_AGAIN:
            EndingFailed();
            Report();
            break;
        case RDS_SESSION_CALLING:
            g.state = RDS_SESSION_STOP_CALL_FAIL;
            // The call has to stop before the session can be reported. A false return means there
            // is no stop to wait for, so the stopped step runs directly.
            if (!RDS_StopCallRequest()) RDS_SessionCallStopped();
            break;
        case RDS_SESSION_STOP_CALL:
            // The abort has already asked for the stop, so only its completion is awaited. The
            // outcome changes from stopped to failed, because the transaction ended first.
            g.state = RDS_SESSION_STOP_CALL_FAIL2;
            if (!RDS_IsCallRequestBusy()) RDS_SessionCallStopped();
            break;
        case RDS_SESSION_ENDING: Report(); break;
        default: Unexpected(kErrEnd); break;
    }
}

// The call request finished (also the end of its stop).
void RDS_SessionCallStopped(void) {
    switch (g.state) {
        // A call that finishes without having delivered a result counts as failed with code 0.
        case RDS_SESSION_CALLING: Failed(0); break;
        case RDS_SESSION_STOP_CALL: Stopped(); break;
        case RDS_SESSION_STOP_CALL_FAIL:
        case RDS_SESSION_STOP_CALL_FAIL2:
            EndingFailed();
            RDS_SessionOnEnd();
            break;
        default: Unexpected(kErrCallFinished); break;
    }
}

void RDS_SessionCallResult(uint32_t code) {
    static constexpr uint8_t kCodes[11] = {0, 1, 5, 0, 8, 8, 8, 8, 8, 0, 7};
    switch (g.state) {
        // Code 2 becomes 5 and code 10 becomes 7. Anything outside 1 to 10 becomes 0, which also
        // keeps the index within the table.
        case RDS_SESSION_CALLING: Failed(code >= 1 && code <= 10 ? kCodes[code] : 0); break;
        case RDS_SESSION_STOP_CALL: Stopped(); break;
        case RDS_SESSION_STOP_CALL_FAIL:
        case RDS_SESSION_STOP_CALL_FAIL2:
            EndingFailed();
            RDS_SessionOnEnd();
            break;
        default: Unexpected(kErrResult); break;
    }
}

void RDS_SessionCallDone(void) {
    switch (g.state) {
        case RDS_SESSION_CALLING:
            // Success still goes through a release; the result is reported only after the
            // transaction has been given back.
            g.state = RDS_SESSION_RELEASE_DONE;
            g.result_kind = kDone;
            Release(kErrReleaseDone);
            break;
        case RDS_SESSION_STOP_CALL: Stopped(); break;
        case RDS_SESSION_STOP_CALL_FAIL:
        case RDS_SESSION_STOP_CALL_FAIL2:
            EndingFailed();
            RDS_SessionOnEnd();
            break;
        default: Unexpected(kErrDone); break;
    }
}

bool RDS_AbortSession(void) {
    switch (g.state) {
        // False means there was no session. True means one existed, not that it has stopped: the
        // stopped report may follow later.
        case RDS_SESSION_IDLE: return false;
        case RDS_SESSION_QUEUED:
        case RDS_SESSION_WAIT_PARAMS:
        case RDS_SESSION_DELAY:
        case RDS_SESSION_QUEUED_AGAIN:
            StopDelay();
            Stopped();
            break;
        case RDS_SESSION_RELEASING:
            // The release is already under way, so only the state changes; when the released event
            // arrives, the session reports instead of queueing again.
            g.state = RDS_SESSION_RELEASE_STOP;
            g.result_kind = kStopped;
            break;
        case RDS_SESSION_CALLING:
            g.state = RDS_SESSION_STOP_CALL;
            if (!RDS_StopCallRequest()) RDS_SessionCallStopped();
            break;
        case RDS_SESSION_RELEASE_STOP:
        case RDS_SESSION_RELEASE_STOPPED:
        case RDS_SESSION_FAILED_AGAIN:
        case RDS_SESSION_FAILED_FIRST:
        case RDS_SESSION_ENDING: Unexpected(kErrAbort); break;
        // The states left over are already ending, for example after a finished call, and keep the
        // outcome they have.
        default: break;
    }
    return true;
}

uint8_t RDS_MarkStopPending(void) {
    // Aborts only a session that is waiting for its parameters and returns 1 for it; any other
    // state is left alone.
    if (g.state != RDS_SESSION_WAIT_PARAMS) return 0;
    RDS_AbortSession();
    return 1;
}

void RDS_ResetSession(void) {
    // Drops the transaction without waiting for a released event, and sends no report to call
    // processing.
    if (g.state != RDS_SESSION_IDLE) RDS_ForgetTransaction(g.handle);
    StopDelay();
    // Kept in a local because clearing g would lose the pointer before the timer can be deleted.
    OS_Timer* timer = g.timer;
    g = Runner{};
    g.handle = RDS_TXN_NONE;
    // The timer is created again on first use (a reset may run outside a
    // task, and a kernel run of the tests does not outlive its heap).
    if (timer != nullptr && OS_TimerIsValid(timer)) OS_TimerDelete(&timer);
    g.timer = nullptr;
}

void RDS_HandleSessionMessage(uint16_t number) {
    switch (number) {
        case RDS_MSG_SESSION_START: RDS_SessionOnStart(); break;
        case RDS_MSG_SESSION_FAIL: RDS_SessionOnFail(); break;
        case RDS_MSG_SESSION_END: RDS_SessionOnEnd(); break;
        case RDS_MSG_SESSION_RELEASED: RDS_SessionOnReleased(); break;
        default: break;
    }
}

void RDS_SessionGetView(RDS_SessionView* out) {
    *out = RDS_SessionView{};
    out->state = g.state;
    out->service_id = g.service_id;
    out->mode = g.mode;
    out->result_kind = g.result_kind;
    out->result_code = g.result_code;
    out->params_present = g.params_present;
    out->delay_ms = g.delay_ms;
    out->call = g.call;
}
}
