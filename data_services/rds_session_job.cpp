// The data session job: one exchange of call processing's data-session
// module, from the channel through the call request to the far end's
// answer, with repeats.
#include "data_services/rds_session_job.h"

#include <cstring>

#include "callproc/context/cp_data_requests.h"
#include "data_services/rds_callreq.h"
#include "data_services/rds_channel.h"
#include "data_services/rds_outcall.h"
#include "data_services/rds_txn_queue.h"
#include "maintenance/sci_commands.h"
#include "storage/db_image.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Runs one data exchange at a time as a state machine on the single Job object g. The normal path
// asks for the channel, sends the call request and releases the transaction; with repeats on it
// then takes the channel again and waits for an answer or the timer, which either starts another
// round or fails the job. Each step enters its new state before it calls out, because a refused
// request or release runs the next step at once. Every ending goes through Finish, which returns
// to idle and gives call processing one result: done, stopped or failed.
constexpr uint32_t kParamRepeatsOn = 0x011512;
constexpr uint32_t kParamNoAnswer = 0x011520;
constexpr uint32_t kParamInterval = 0x011533;
constexpr uint32_t kParamRepeatCount = 0x011534;
constexpr uint32_t kErrRepeatsOn = 2402, kErrNoAnswer = 2426, kErrInterval = 2451, kErrCount = 2457;
constexpr uint32_t kErrQueueEnd = 2624;
constexpr uint8_t kSciEventRepeat = 22;

enum : uint32_t { kDone = 0, kStopped = 1, kFailed = 2 };

struct Job {
    uint32_t state;
    RDS_CallRequestParams params;
    uint32_t job_word;
    uint8_t repeat;
    uint32_t interval_ms;
    uint8_t ask_answer;
    const RDS_CallRequestOps* ops;
    uint32_t result_kind;
    uint32_t result_code;
    uint8_t answer[RDS_JOB_ANSWER_BYTES];
    uint8_t answered;
    uint32_t repeats_left;
    // Configure runs again for each repeat; without this flag it would refill repeats_left every
    // time and the repeats would not run out.
    uint8_t configured;  // the repeat count has been read since init
    uint8_t waiting;
    uint8_t handle = RDS_TXN_NONE;
    OS_Timer* timer;
};
Job g{};

// The operation number tells which entry point met the wrong state, from 1 for
// RDS_DataJobOnChannel to 10 for RDS_TransferStopForCall.
void Unexpected(uint32_t operation) { SYSERR_Report(RDS_ERR_DATA_JOB_STATE, SYSERR_HERE(), g.state, operation); }

void PostChannel() { RDS_DataJobPostEvent(RDS_MSG_JOB_CHANNEL); }
void PostAdvance() { RDS_DataJobPostEvent(RDS_MSG_JOB_ADVANCE); }
void PostEnded() { RDS_DataJobPostEvent(RDS_MSG_JOB_ENDED); }
void PostQueued() { RDS_DataJobPostEvent(RDS_MSG_JOB_QUEUED); }

// These callbacks only post events, so the state machine does not step inside the transaction
// queue's own call but later, when the message is handled.
constexpr RDS_TxnCallbacks kChannelCallbacks{PostChannel, PostAdvance, PostEnded};

void RunTimer(void*) { RDS_DataJobOnTimer(); }
// The expiry is passed on to the PERS task. It can therefore arrive after the job has moved on;
// RDS_DataJobOnTimer then reports it and changes nothing.
void TimerExpired() { OS_PostCall(OS_TASK_PERS, RunTimer); }

// The timer of an earlier kernel run (tests) is not valid any more.
bool TimerValid() { return g.timer != nullptr && OS_TimerIsValid(g.timer); }

void StopTimer() {
    if (TimerValid()) OS_TimerStop(g.timer);
}


void RequestChannel() {
    g.handle = RDS_TXN_NONE;
    // A refusal brings no callback, so the job is advanced here, which fails it with code 2 for
    // the first channel or 3 for the one after sending.
    if (RDS_QueueTransactionOnCurrent(8, 4, 2, 1, &g.handle, &kChannelCallbacks) == RDS_TXN_REFUSED) {
        RDS_DataJobAdvance();
    }
}

void Finish() {
    // The kind is read and the state set to idle before call processing is called, since
    // RDS_DataJobStart refuses a new job in any other state.
    const uint32_t kind = g.result_kind;
    g.state = RDS_JOB_IDLE;
    g.waiting = 0;
    CP_DataJobEnding();
    switch (kind) {
        case kDone: {
            // The result is built in a local buffer, so it does not change if g is filled for
            // another job during the call.
            uint8_t r[RDS_JOB_DONE_BYTES] = {};
            std::memcpy(r, &g.job_word, 4);
            r[4] = g.repeat;
            r[5] = g.answered;
            std::memcpy(r + 8, g.answer, RDS_JOB_ANSWER_BYTES);
            CP_DataJobDone(r);
            break;
        }
        case kStopped: CP_DataJobStopped(g.job_word); break;
        default: CP_DataJobFailed(g.job_word, g.result_code); break;
    }
}

void QueueEnd() {
    // The posted 0x140E normally continues the job. If the release is refused, that event is run
    // directly, so callers must have set the state and the result before coming here.
    if (!RDS_ReleaseTransaction(g.handle, 4, 2, PostQueued)) {
        SYSERR_Report(kErrQueueEnd, SYSERR_HERE(), g.state, 0);
        RDS_DataJobOnQueued();
    }
}

void Stop() {
    g.state = RDS_JOB_STOPPED;
    g.result_kind = kStopped;
    StopTimer();
    QueueEnd();
}

void FailAfterStop() {
    // Reached only after the context operation has ended, so there is no transaction to release:
    // RDS_DataJobOnEnded sees this state and finishes at once, with code 4.
    g.state = RDS_JOB_FAIL_AFTER_STOP;
    StopTimer();
    g.result_kind = kFailed;
    g.result_code = 4;
    RDS_DataJobOnEnded();
}

// The call request failed (or could not be stopped): state 15, code 0.
void CallFailed() {
    g.state = RDS_JOB_FAILED;
    g.result_kind = kFailed;
    g.result_code = 0;
    QueueEnd();
}

uint32_t FailCode(uint32_t reason) {
    // Maps a failure reason to the code call processing gets: reason 1, an unreadable parameter,
    // gives 1; reason 2, a call request that would not start, gives 6; reason 10 gives 8. Reasons
    // outside 1 to 12 give 0.
    static constexpr uint8_t kCodes[13] = {0, 1, 6, 0, 9, 9, 9, 9, 9, 9, 8, 2, 9};
    return reason >= 1 && reason <= 12 ? kCodes[reason] : 0;
}

// A 1-bit or word parameter of the current entry; false when it cannot be read.
bool ReadParam(uint32_t id, uint32_t error, uint32_t* value) {
    // This value shows up in the error report when no current entry could be obtained. On failure
    // the caller's value is left untouched.
    uint16_t entry = 0xFFFF;
    if (RDS_GetFlagAndValue(&entry) == 0 || !DB_IsLoaded(1) || !DB_ParamExists(nullptr, id, entry)) {
        SYSERR_Report(error, SYSERR_HERE(), id, entry);
        return false;
    }
    *value = DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0);
    return true;
}

void Configure() {
    const uint32_t type = g.params.call_type;
    // These call types ask for an answer and never repeat, whatever the database holds. For the
    // others the parameters replace the repeat and answer settings that came with the request.
    if (type == 1 || type == 5 || type == 8 || type == 9 || type == 10) {
        g.ask_answer = 1;
        g.repeat = 0;
    } else {
        uint32_t repeats = 0, no_answer = 0;
        if (!ReadParam(kParamRepeatsOn, kErrRepeatsOn, &repeats) || !ReadParam(kParamNoAnswer, kErrNoAnswer, &no_answer)) {
            RDS_DataJobFail(1);
            return;
        }
        g.ask_answer = no_answer == 0 ? 1 : 0;
        g.repeat = repeats != 0 ? 1 : 0;
        if (g.repeat != 0) {
            uint32_t interval = 0;
            if (!ReadParam(kParamInterval, kErrInterval, &interval)) {
                RDS_DataJobFail(1);
                return;
            }
            // Scales the parameter to milliseconds: 5 becomes 5000.
            g.interval_ms = interval * 1000;
            if (g.configured == 0) {
                uint32_t count = 0;
                if (!ReadParam(kParamRepeatCount, kErrCount, &count)) {
                    RDS_DataJobFail(1);
                    return;
                }
                g.repeats_left = count;
                g.configured = 1;
            }
        } else {
            // Repeats off: no interval and no repeats left (the count is
            // read again only by a first job with repeats on).
            g.interval_ms = 0;
            g.repeats_left = 0;
        }
    }
    if (!RDS_StartCallRequest(&g.params, g.ask_answer, g.ops)) RDS_DataJobFail(2);
}

}  // namespace

extern "C" {

void RDS_DataJobInit(void) {
    // The handle and the timer pointer are needed before g is wiped. A running job is dropped
    // without any result to call processing.
    if (g.state != RDS_JOB_IDLE) RDS_ForgetTransaction(g.handle);
    StopTimer();
    OS_Timer* timer = g.timer;
    g = Job{};
    g.handle = RDS_TXN_NONE;
    // The timer is created again on first use (a reset may run outside a
    // task, and a kernel run of the tests does not outlive its heap).
    if (timer != nullptr && OS_TimerIsValid(timer)) OS_TimerDelete(&timer);
    g.timer = nullptr;
}

bool RDS_IsDataJobBusy(void) { return g.state != RDS_JOB_IDLE; }
// The job word stays in g after a job ends, so the state has to be checked as well.
bool RDS_IsTransferPendingFor(uint32_t word) { return g.state != RDS_JOB_IDLE && g.job_word == word; }
bool RDS_IsWaitingForAnswer(void) { return g.waiting != 0; }

bool RDS_DataJobStart(const RDS_DataJobRequest* request) {
    if (g.state != RDS_JOB_IDLE || request == nullptr) return false;
    std::memcpy(&g.params, request->params, sizeof g.params);
    g.job_word = request->job_word;
    g.repeat = request->repeat;
    g.interval_ms = request->interval_ms;
    g.ask_answer = request->ask_answer;
    // Only the pointer is kept, and it is used again for each repeated call, so the callbacks must
    // outlive the whole job.
    g.ops = request->ops;
    g.result_kind = kDone;
    g.result_code = 0;
    g.answered = 0;
    std::memset(g.answer, 0, sizeof g.answer);
    g.state = RDS_JOB_CHANNEL;
    // A refused channel fails the job inside this call, so call processing may have its failure
    // before true is returned.
    RequestChannel();
    return true;
}

void RDS_DataJobOnChannel(void) {
    switch (g.state) {
        case RDS_JOB_CHANNEL_REPEAT:
            g.state = RDS_JOB_WAITING;
            g.waiting = 1;
            if (!TimerValid()) g.timer = OS_TimerCreateCall(TimerExpired);
            OS_TimerStart(g.timer, g.interval_ms);
            break;
        case RDS_JOB_CHANNEL:
            // Set before Configure, because RDS_DataJobFail accepts a failure in this state; from
            // RDS_JOB_CHANNEL it would only report an error and the job would not end.
            g.state = RDS_JOB_CALLING;
            Configure();
            break;
        default: Unexpected(1); break;
    }
}

void RDS_DataJobAdvance(void) {
    switch (g.state) {
        case RDS_JOB_CHANNEL:
        case RDS_JOB_CHANNEL_REPEAT:
            g.result_kind = kFailed;
            // The code is chosen from the old state, so it must come before the state changes.
            g.result_code = g.state == RDS_JOB_CHANNEL ? 2 : 3;
            g.state = g.state == RDS_JOB_CHANNEL ? RDS_JOB_STOP_CHANNEL : RDS_JOB_STOP_CHANNEL_REPEAT;
            Finish();
            break;
        case RDS_JOB_STOP_CHANNEL:
        case RDS_JOB_STOP_CHANNEL_REPEAT: Finish(); break;
        default: Unexpected(2); break;
    }
}

void RDS_DataJobOnQueued(void) {
    switch (g.state) {
        case RDS_JOB_SENT:
            g.state = RDS_JOB_CHANNEL_REPEAT;
            // With repeats off, sending is all the job does: it ends as done, with the answer flag
            // 0 and an empty answer record.
            if (g.repeat != 0) {
                RequestChannel();
            } else {
                g.result_kind = kDone;
                Finish();
            }
            break;
        case RDS_JOB_ANSWERED:
        case RDS_JOB_STOP_AFTER_SEND:
        case RDS_JOB_STOPPED:
        case RDS_JOB_FAILED:
        case RDS_JOB_FAILED_NO_ANSWER: Finish(); break;
        case RDS_JOB_REPEATING:
            g.state = RDS_JOB_CHANNEL;
            RequestChannel();
            break;
        default: Unexpected(3); break;
    }
}

void RDS_DataJobOnEnded(void) {
    switch (g.state) {
        case RDS_JOB_CHANNEL:
        case RDS_JOB_CHANNEL_REPEAT:
        case RDS_JOB_WAITING: FailAfterStop(); break;
        case RDS_JOB_CALLING:
            // The channel ended during the call, so the call request is stopped first; its
            // callback then finishes the job through FailAfterStop.
            g.state = RDS_JOB_STOP_AFTER_FAILURE;
            if (!RDS_StopCallRequest()) CallFailed();
            break;
        case RDS_JOB_STOP_CALL:
            // A stop was already under way when the channel ended. The job now ends as failed, not
            // stopped: at once if the call request is idle, else when its callback comes.
            g.state = RDS_JOB_STOP_BUSY;
            if (!RDS_IsCallRequestBusy()) CallFailed();
            break;
        case RDS_JOB_FAIL_AFTER_STOP: Finish(); break;
        default: Unexpected(4); break;
    }
}

void RDS_DataJobOnTimer(void) {
    switch (g.state) {
        case RDS_JOB_WAITING:
            g.state = RDS_JOB_NO_ANSWER;
            g.waiting = 0;
            // With a count of 2 the call is sent up to three times: the first timeout leaves 1,
            // the second leaves 0, and the third finds none left and fails with code 5.
            if (g.repeats_left != 0) {
                g.repeats_left--;
                g.state = RDS_JOB_REPEATING;
                QueueEnd();
                const SCI_EventFrame frame{kSciEventRepeat, 0, 0};
                SCI_PostEventFrame(&frame);
                break;
            }
            [[fallthrough]];
        case RDS_JOB_NO_ANSWER:
            g.state = RDS_JOB_FAILED_NO_ANSWER;
            g.result_kind = kFailed;
            g.result_code = 5;
            QueueEnd();
            break;
        default: Unexpected(5); break;
    }
}

void RDS_DataJobOnAnswer(const uint8_t* answer) {
    // An answer counts only while the job waits for one; at any other time it is reported and
    // dropped.
    if (g.state != RDS_JOB_WAITING) {
        Unexpected(6);
        return;
    }
    std::memcpy(g.answer, answer, RDS_JOB_ANSWER_BYTES);
    g.state = RDS_JOB_ANSWERED;
    g.result_kind = kDone;
    g.waiting = 0;
    g.answered = 1;
    StopTimer();
    QueueEnd();
}

void RDS_DataJobOnCallSent(void) {
    switch (g.state) {
        case RDS_JOB_CALLING:
            g.state = RDS_JOB_SENT;
            RDS_Service1OnSessionUp();
            QueueEnd();
            break;
        // A stop was asked for during the call, so the job ends as stopped even though the call
        // was sent.
        case RDS_JOB_STOP_CALL: Stop(); break;
        case RDS_JOB_STOP_AFTER_FAILURE:
        case RDS_JOB_STOP_BUSY: FailAfterStop(); break;
        default: Unexpected(7); break;
    }
}

void RDS_DataJobOnCallFailed(void) {
    switch (g.state) {
        case RDS_JOB_CALLING: CallFailed(); break;
        case RDS_JOB_STOP_CALL: Stop(); break;
        case RDS_JOB_STOP_AFTER_FAILURE:
        case RDS_JOB_STOP_BUSY: FailAfterStop(); break;
        default: Unexpected(8); break;
    }
}

void RDS_DataJobFail(uint32_t reason) {
    switch (g.state) {
        case RDS_JOB_CALLING:
            g.state = RDS_JOB_FAILED;
            g.result_kind = kFailed;
            g.result_code = FailCode(reason);
            QueueEnd();
            break;
        case RDS_JOB_STOP_CALL: Stop(); break;
        case RDS_JOB_STOP_AFTER_FAILURE:
        case RDS_JOB_STOP_BUSY: FailAfterStop(); break;
        default: Unexpected(9); break;
    }
}

bool RDS_TransferStopForCall(void) {
    switch (g.state) {
        case RDS_JOB_IDLE: return false;
        case RDS_JOB_CHANNEL:
        case RDS_JOB_CHANNEL_REPEAT:
        case RDS_JOB_WAITING: Stop(); break;
        case RDS_JOB_CALLING:
            // The stop completes when the call request reports back. If it cannot be stopped, the
            // job ends as failed with code 0.
            g.state = RDS_JOB_STOP_CALL;
            if (!RDS_StopCallRequest()) CallFailed();
            break;
        case RDS_JOB_SENT:
        case RDS_JOB_REPEATING:
            // A release is already pending in these two states, so only the outcome changes and
            // the coming 0x140E finishes the job; releasing here would do it twice.
            g.state = RDS_JOB_STOP_AFTER_SEND;
            g.result_kind = kStopped;
            break;
        case RDS_JOB_NO_ANSWER:
        case RDS_JOB_STOP_CHANNEL:
        case RDS_JOB_STOP_CHANNEL_REPEAT:
        case RDS_JOB_FAIL_AFTER_STOP: Unexpected(10); break;
        default: break;
    }
    // True means that a job was there, not that it has ended; its result may still follow.
    return true;
}

// Takes effect between Configure, which sets the flag again for each call, and the release after
// sending, which reads it. It does not cut short a wait that has begun.
void RDS_ClearRepeat(void) { g.repeat = 0; }

void RDS_DataJobPostEvent(uint16_t number) { OS_PostEvent(OS_TASK_PERS, number, 0); }

void RDS_HandleDataJobMessage(uint16_t number) {
    switch (number) {
        case RDS_MSG_JOB_CHANNEL: RDS_DataJobOnChannel(); break;
        case RDS_MSG_JOB_ADVANCE: RDS_DataJobAdvance(); break;
        case RDS_MSG_JOB_ENDED: RDS_DataJobOnEnded(); break;
        case RDS_MSG_JOB_QUEUED: RDS_DataJobOnQueued(); break;
        default: break;
    }
}

void RDS_DataJobGetView(RDS_DataJobView* out) {
    *out = RDS_DataJobView{g.state,     g.result_kind, g.result_code,  g.repeat,  g.ask_answer,
                           g.answered,  g.waiting,     g.interval_ms,  g.repeats_left, g.job_word};
}
}
