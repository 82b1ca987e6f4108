// The slot job arbiter (see the header).
#include "data_services/rds_arbiter.h"

#include <initializer_list>

#include "Bluetooth/bt_devmgr.h"
#include "api/standin_api_units.h"
#include "callproc/context/cp_list_reports.h"
#include "callproc/core/fsm_table.h"
#include "data_services/rds_requests.h"
#include "data_services/rds_sequencer.h"
#include "data_services/rds_source_slots.h"
#include "data_services/rds_emg_voice.h"
#include "pers/pers_cpmode.h"
#include "pers/pers_requests.h"
#include "pers/pers_slots.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// The numbers are column indices of ArbDef::kNext, so they must keep step with the table.
constexpr uint32_t kEvSubmitted = 0, kEvWithdrawn = 1, kEvWithdrawnFlag = 2, kEvAccepted = 3, kEvSetUp = 4,
                   kEvComplete = 5, kEvRefused = 6, kEvSeqDone = 7, kEvSeqInterrupted = 8, kEvSeqWithdrawn = 9,
                   kEvSeqAborted = 10, kEvProceed = 11;
constexpr uint32_t kNone = 3;  // 0x183B / 0x1CCB: no slot

struct State {
    RDS_ArbiterJob jobs[RDS_ARBITER_JOBS] = {};
    uint32_t current = 0;
    uint8_t request_slot = RDS_ARBITER_NO_SLOT;
    uint8_t withdraw = 0;
    uint32_t result = 0;
    OS_Timer* timer = nullptr;
    uint32_t timer_ms = 0;
};
State g{};

void Send(uint32_t event) { RDS_ArbiterEvent(event); }
uint32_t ArbState();

bool TimerValid() { return g.timer != nullptr && OS_TimerIsValid(g.timer); }

RDS_ArbiterJob& Job(uint32_t index) {
    if (index >= RDS_ARBITER_JOBS) SYSERR_Fatal(index, RDS_ARBITER_JOBS, SYSERR_HERE());
    return g.jobs[index];
}

// ---- messages

// 0x183B to the "CP task": {u32 slot, u32 session unit}, read natively there.
void PostJobTarget(uint32_t slot) {
    struct {
        OS_Message header;
        uint32_t slot;
        uint32_t unit;
    } m{};
    static_assert(sizeof m == 16);
    m.header = OS_Message{sizeof m, RDS_MSG_CP_JOB_TARGET, OS_MSG_KIND_QUEUED};
    m.slot = slot;
    m.unit = API_GetCurrentSessionUnit();
    OS_PostMessage(OS_TASK_CP, &m.header);
}

void PostNone() {
    PostJobTarget(kNone);
    PERS_SendMsg1CCB(kNone, 0);
}

void Announce(uint32_t index) {
    const uint32_t slot = Job(index).slot;
    const uint8_t audio = RDS_GetSlotAudioMode(slot);
    BT_RequestHeadsetAudio(audio);
    PostJobTarget(slot);
    PERS_SendMsg1CCB(slot, audio);
}

// ---- supervision

void SupervisionCall(void*) {
    // The call was queued at expiry; if the timer has been deleted by the time it runs, the wait
    // is over and the call is dropped.
    if (!TimerValid()) return;
    const uint32_t state = ArbState();
    uint32_t detail = 0;
    if (state == 1 || state == 6 || state == 8 || state == 12 || state == 13) detail = RDS_SeqDiagnosticWord();
    if (state >= 3 && state <= 5) detail = PERS_GetSlotServiceState();
    const uint32_t flags = (PERS_HasUsedSlot() ? 1u : 0u) | (CP_GetChannelFlag() != 0 ? 2u : 0u);
    // The low byte of the first word is the state and the detail sits above it: state 6 with
    // detail 2 gives 0x206.
    SYSERR_Fatal(state | detail << 8, flags, SYSERR_HERE());
}
void SupervisionExpired() { OS_PostCall(OS_TASK_PERS, SupervisionCall); }

void SupervisionDelete() {
    if (TimerValid()) OS_TimerDelete(&g.timer);
    g.timer = nullptr;
}

void SupervisionRestart(uint32_t ms) {
    SupervisionDelete();
    g.timer = OS_TimerCreateCall(SupervisionExpired);
    g.timer_ms = ms;
    OS_TimerStart(g.timer, ms);
}

// A running countdown is kept, so the states that only wait share the limit set by Requesting or
// Releasing: going from state 3 to 4 after 2000 of the 3500 ms leaves 1500 ms.
void SupervisionStart(uint32_t ms) {
    if (TimerValid() && OS_TimerIsRunning(g.timer)) return;
    if (!TimerValid()) g.timer = OS_TimerCreateCall(SupervisionExpired);
    g.timer_ms = ms;
    OS_TimerStart(g.timer, ms);
}

// ---- the 0x1804 request's replies

uint32_t ResultOf(uint32_t flags) {
    if ((flags & 0x20000) != 0) return RDS_ARB_RESULT_REFUSED_20000;
    if ((flags & 0x40000) != 0) return RDS_ARB_RESULT_REFUSED_40000;
    if ((flags & (0x10 | 0x20 | 0x2000)) != 0) return RDS_ARB_RESULT_REFUSED;
    return RDS_ARB_RESULT_NORMAL;
}

// The states whose table rows take the sequencer's outcome events 7 to 10.
bool SequencerStates() {
    const uint32_t s = ArbState();
    return s == 1 || s == 6 || s == 8 || s == 12 || s == 13;
}

void OnAccepted(uint8_t, uint32_t) { Send(kEvAccepted); }
void OnSetUp(uint8_t, uint32_t, uint32_t flags) {
    // Set before the event, because a set-up leads from states 3, 4 and 5 to 15, where Aborting
    // hands this result to the slots.
    g.result = (flags & (0x10 | 0x20 | 0x2000)) != 0 ? RDS_ARB_RESULT_REFUSED : RDS_ARB_RESULT_NORMAL;
    Send(kEvSetUp);
}
void OnComplete(uint8_t, uint32_t) { Send(kEvComplete); }
void OnRefused(uint8_t, uint32_t, uint32_t flags) {
    g.result = ResultOf(flags);
    // In a sequencer state the sequencer is ended first: its aborted outcome arrives as event 10
    // and leads to state 14, which passes on g.result. Elsewhere event 6 goes to the table
    // directly.
    if (SequencerStates()) {
        RDS_SeqAbort();
    } else {
        Send(kEvRefused);
    }
}

constexpr RDS_SlotReplies kReplies{OnAccepted, OnSetUp, OnComplete, OnRefused, nullptr};

// ---- state actions

void Idle() {
    PostNone();
    SupervisionDelete();
    g.request_slot = RDS_ARBITER_NO_SLOT;
    RDS_VoiceResume();
}
// This state starts no sequence; it sends the done event itself, which takes the table from 1 to
// 2.
void Elected() { Send(kEvSeqDone); }
void Requesting() {
    SupervisionRestart(RDS_ARBITER_REQUEST_MS);
    RDS_VoicePause(false);
    RDS_ArbiterJob& job = Job(g.current);
    // The token is the address of the record in g.jobs, which stays valid because the array is
    // static. The event afterwards moves the table to state 3, whose row takes the replies.
    g.request_slot = RDS_PostCpRequest1804(OS_PtrToU32(&job), &kReplies, 0, job.slot_byte, job.kind);
    Send(kEvProceed);
}
void Waiting() { SupervisionStart(RDS_ARBITER_REQUEST_MS); }
void Accepted() {
    SupervisionRestart(RDS_ARBITER_PREPARE_MS);
    RDS_SeqStartA(&Job(g.current));
}
void Prepared() {
    RDS_SlotsReevaluate(1);
    // Supervision ends here because state 7 may last as long as the job keeps the channel.
    SupervisionDelete();
}
void Repreparing() {
    SupervisionRestart(RDS_ARBITER_PREPARE_MS);
    RDS_SeqStartB(&Job(g.current));
}
void Releasing() {
    SupervisionRestart(RDS_ARBITER_REQUEST_MS);
    // The cancel is only a request: the table goes on to state 10 and waits there for the
    // completed reply, which leads to 12, or a refusal, which leads to 0.
    if (g.request_slot != RDS_ARBITER_NO_SLOT) PERS_ReqSlotCancel(g.request_slot);
    Send(kEvProceed);
}
// Both events lead from state 12 to 0; it is the interrupted outcome, event 8, that leads to 1 for
// a new job.
void Ending() { Send(g.withdraw != 0 ? kEvSeqWithdrawn : kEvSeqDone); }
void EndingNewJob() { Send(kEvSeqDone); }
void Aborting() {
    SupervisionStart(RDS_ARBITER_REQUEST_MS);
    // The jobs are cleared before the slots hear the result, so a job submitted in answer to it is
    // not wiped.
    for (RDS_ArbiterJob& job : g.jobs) job.active = 0;
    PERS_PostCpModeStop();
    RDS_SlotsArbiterResult(g.result);
    Send(kEvProceed);
}

struct ArbDef {
    static constexpr uint32_t kStates = 16;
    static constexpr uint32_t kEvents = 14;
    static constexpr uint32_t I = 17, E = 18, F = 19;
    // A row is the current state and a column the event; cells below 16 are the next state, the
    // letters are markers outside that range. A plain run goes 0, 1, 2, 3, 6 and 7, and after the
    // withdrawal 8, 9, 10, 12 and back to 0. States 2, 9, 14 and 15 are passed through: event 11,
    // sent by their own action, is the one that moves them on.
    static constexpr uint32_t kNext[kStates][kEvents] = {
        // 0  1  2  3  4  5  6  7   8   9  10  11 12 13
        {1, I, E, E, E, I, E, E, E, E, E, F, I, I},            // 0 idle
        {I, I, I, E, E, E, I, 2, 12, 0, 14, F, I, I},          // 1 elected
        {F, F, F, F, F, F, F, F, F, F, F, 3, I, I},            // 2 requesting
        {E, 4, 5, 6, 15, E, E, E, E, E, E, F, I, I},           // 3 requested
        {3, E, 5, 9, 15, E, E, E, E, E, E, F, I, I},           // 4 requested, withdrawn
        {3, I, I, 9, 15, E, E, E, E, E, E, F, I, I},           // 5 requested, withdrawn with flag
        {I, I, I, E, E, E, I, 7, 8, 9, 14, F, I, I},           // 6 accepted
        {E, 8, 9, E, E, 0, 14, E, E, E, E, F, I, I},           // 7 prepared
        {I, I, I, E, E, E, I, 9, 6, 9, 14, F, I, I},           // 8 re-preparing
        {F, F, F, F, F, F, F, F, F, F, F, 10, I, I},           // 9 releasing
        {11, E, I, E, E, 12, 0, E, E, E, E, F, I, I},          // 10 released
        {E, 10, 10, E, E, 13, 13, E, E, E, E, F, I, I},        // 11 released, new job
        {I, I, I, E, E, E, I, 0, 1, 0, 14, F, I, I},           // 12 ending
        {I, I, I, E, E, E, I, 1, 1, 0, 14, F, I, I},           // 13 ending, new job
        {F, F, F, F, F, F, F, F, F, F, F, 0, I, I},            // 14 aborting
        {F, F, F, F, F, F, F, F, F, F, F, 0, I, I},            // 15 failed
    };
    // Entry n belongs to row n of kNext, so a new state needs both.
    static constexpr FsmAction* kActions[kStates] = {
        Idle,    Elected, Requesting, Waiting, Waiting, Waiting,  Accepted,     Prepared,
        Repreparing, Releasing, Waiting, Waiting, Ending, EndingNewJob, Aborting, Aborting};
    static constexpr FsmOptions kOptions{.initialState = 0,
                                         .startRunsAction = true,
                                         .invalid = FsmInvalidMode::kReport,
                                         .invalidNumber = RDS_ERR_ARBITER_TRANSITION,
                                         .unexpected = FsmUnexpectedMode::kFatal};
};
using Arb = FsmTable<ArbDef>;

uint32_t ArbState() { return Arb::Record().state; }

bool InStates(std::initializer_list<uint32_t> states) {
    const uint32_t s = ArbState();
    for (uint32_t x : states) {
        if (x == s) return true;
    }
    return false;
}

// Call processing's data mode is engaged while a job 0 or 1 stands at least
// as high as job 2.
bool LowJobsLead() {
    for (uint32_t i = 0; i < 2; ++i) {
        // A tie counts for the low job: with job 2 at priority 5, job 0 leads at 5 but not at 4.
        if (g.jobs[i].active != 0 && (g.jobs[2].active == 0 || g.jobs[i].priority >= g.jobs[2].priority)) return true;
    }
    return false;
}

}  // namespace

extern "C" {

void RDS_ArbiterInit(void) {
    // Deleted before g is cleared, as the handle would be lost otherwise.
    SupervisionDelete();
    Arb::Stop();  // the next start makes the record again
    g = State{};
    Arb::Start();
    RDS_SeqInit(RDS_ArbiterOnSeqDone);
}

void RDS_ArbiterSubmit(const uint8_t* request20) {
    const uint32_t index = be::Get32(request20);
    RDS_ArbiterJob& job = Job(index);
    job.slot = index;
    job.request_mode = be::Get32(request20 + 4);
    job.priority = be::Get32(request20 + 8);
    job.kind = be::Get32(request20 + 12);
    job.slot_byte = request20[16];
    job.skip = request20[17];
    job.reserved = request20[19];
    job.active = 1;
    if (LowJobsLead()) PERS_EngageCpMode();

    bool others = false;
    bool best = true;
    for (uint32_t i = 0; i < RDS_ARBITER_JOBS; ++i) {
        if (i == index || g.jobs[i].active == 0) continue;
        others = true;
        // Only a strictly higher priority beats the new job, so at equal priority the latest
        // submission becomes current.
        if (g.jobs[i].priority > job.priority) {
            best = false;
            break;
        }
    }
    if (!others) {
        g.current = index;
        g.withdraw = 0;
        Announce(index);
        if (job.request_mode == 1 || job.request_mode == 2) {
            // The only job has to set the machine going from wherever it stands. In 8, 12 and 13
            // the interrupt returns as event 8 and leads to 6 or 1; in 1 and 6 preparation is
            // started directly; elsewhere event 0 takes 0 to 1, 4 and 5 to 3, and 10 to 11.
            if (InStates({8, 12, 13})) {
                RDS_SeqInterrupt();
            } else if (InStates({1, 6})) {
                RDS_SeqStartA(&job);
            } else {
                Send(kEvSubmitted);
            }
        }
        return;
    }
    if (best) {
        g.current = index;
        Announce(index);
    }
    RDS_SlotsReevaluate(0);
}

void RDS_ArbiterWithdraw(uint32_t index, uint32_t flag) {
    RDS_ArbiterJob& job = Job(index);
    if (job.active == 0) return;
    job.active = 0;
    if (!LowJobsLead()) PERS_PostCpModeStop();

    uint32_t elected = RDS_ARBITER_JOBS;
    for (uint32_t i = 0; i < RDS_ARBITER_JOBS; ++i) {
        // RDS_ARBITER_JOBS stands for none found yet, and testing it first keeps it from being
        // used as an index. Equal priorities keep the lower index: with jobs 0 and 1 both at 5,
        // job 0 is elected.
        if (g.jobs[i].active != 0 && (elected == RDS_ARBITER_JOBS || g.jobs[i].priority > g.jobs[elected].priority)) {
            elected = i;
        }
    }
    if (elected == RDS_ARBITER_JOBS) {
        // No job is left. The flag skips the re-preparation that a plain withdrawal goes through:
        // state 7 moves to 9 instead of 8, and a withdrawn outcome takes 6 to 9 where the
        // interrupt takes it to 8.
        if (flag != 0) {
            g.withdraw = 1;
            if (InStates({1, 6, 8, 12, 13})) {
                RDS_SeqWithdraw();
            } else {
                Send(kEvWithdrawnFlag);
            }
        } else if (InStates({8, 12, 13})) {
            // The withdrawn job is inactive, but its record keeps its fields, so it can still be
            // handed to the sequencer.
            RDS_SeqStartB(&job);
        } else if (InStates({1, 6})) {
            RDS_SeqInterrupt();
        } else {
            Send(kEvWithdrawn);
        }
        PostNone();
        return;
    }
    // If the current job still wins the election, nothing is announced again.
    if (elected != g.current) {
        g.current = elected;
        Announce(elected);
    }
}

// The callback given to RDS_SeqInit: it turns the sequencer's outcome into a table event; an
// unknown result is dropped and leaves the state as it is.
void RDS_ArbiterOnSeqDone(uint32_t result) {
    switch (result) {
        case RDS_SEQ_DONE: Send(kEvSeqDone); break;
        case RDS_SEQ_ABORTED: Send(kEvSeqAborted); break;
        case RDS_SEQ_WITHDRAWN: Send(kEvSeqWithdrawn); break;
        case RDS_SEQ_INTERRUPTED: Send(kEvSeqInterrupted); break;
        default: break;
    }
}

void RDS_ArbiterEvent(uint32_t event) { Arb::Dispatch(event); }

const RDS_ArbiterJob* RDS_ArbiterGetJob(uint32_t index) { return &Job(index); }

void RDS_GetArbiterView(RDS_ArbiterView* out) {
    *out = RDS_ArbiterView{ArbState(), g.current, g.request_slot, g.withdraw, g.result,
                           static_cast<uint8_t>(TimerValid() && OS_TimerIsRunning(g.timer)), g.timer_ms};
}

// The timer handle is dropped, not deleted: it may belong to an earlier
// kernel run.
void RDS_ArbiterResetForTest(void) {
    Arb::ResetForTest();
    g = State{};
}

}  // extern "C"
