// The transmitter on/off machine (see the header). Sequence completions of
// the path sequencers arrive in the "IO_HI task" and are posted back to the
// "CP task" as call-messages; both completions end by posting 0x1000.
#include "callproc/transmit/tx_machine.h"

#include "callproc/audio/cp_rf_tracker.h"
#include "callproc/audio/cp_audio_arbitration.h"
#include "callproc/audio/cp_audio_requests.h"
#include "callproc/audio/cp_audio_routes.h"
#include "callproc/core/cp_state.h"
#include "callproc/core/fsm_table.h"
#include "callproc/transmit/tx_session.h"
#include "callproc/transmit/tx_user.h"
#include "radio_hw/rf_control.h"
#include "radio_hw/rf_paths.h"
#include "radio_hw/rx_status.h"
#include "radio_hw/rh_services.h"
#include "radio_hw/txrx_ctrl.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Steps the transmitter through a table of eleven states whose entry actions start the hardware
// work and call the radio user's steps. An action that has to wait arms a guard timer; the
// sequence's completion posts the step message, and CP_TxStepDone disarms the guard and raises the
// event that selects the next state. A transmission runs through keying, transmitting, dekeying
// and transmitter off to receive after transmission. The record g holds the guard, the step table
// in use and the provider that may replace it.
constexpr CP_TxUserOps kNoOps{};

struct Machine {
    uint8_t transmitting;
    // Limits the idle message to one per start of the machine; later entries to idle are silent.
    uint8_t announced;
    // Nonzero only while the guard is paused.
    uint32_t saved_guard_ms;
    OS_Timer* guard;
    bool guard_armed;  // an expiry posted after the step was done is stale
    const CP_TxUserOps* ops = &kNoOps;
    CP_TxUserOpsProvider* provider;
};
Machine g;

void Raise(uint32_t event);
uint32_t MachineState();

// The index is tied to the state: 0 test keying, 1 receive after transmission, 2 receive, 3
// keying, 4 transmitting, 5 transmitter off, 6 dekeying. A null step is skipped.
void UserOp(unsigned n) {
    if (g.ops != nullptr && g.ops->op[n] != nullptr) g.ops->op[n]();
}

void TakeProvider() {
    CP_TxUserOpsProvider* provider = g.provider;
    // Cleared before the call: each provider is used once, and one registered during the call is
    // kept for the next time.
    g.provider = nullptr;
    if (provider == nullptr) return;
    if (const CP_TxUserOps* ops = provider()) g.ops = ops;
}

void PostStepDone() { OS_PostEvent(OS_TASK_CP, CP_TXM_MSG_STEP, 0); }

void GuardRun(void*) {
    if (!g.guard_armed) return;
    g.guard_armed = false;
    // When dekeying overruns but the sequencer is idle, the completion is taken as lost. A made-up
    // one goes through the receive-side handler, which posts the step message and so frees the
    // machine. In other cases the expiry is at most reported and the state stays as it is.
    if (IOTXRX_SequenceIdle() != 0 && MachineState() == CP_TXM_DEKEYING) {
        const CP_TxSequenceResult r{0, 3, 0};
        CP_TxRxSequenceDone(&r);
    } else if (CP_GetCpState() != CP_STATE_SHUTDOWN) {
        SYSERR_Report(CP_TXM_ERR_GUARD, SYSERR_HERE(), MachineState(), 0);
    }
}
void GuardExpired() { OS_PostCall(OS_TASK_CP, GuardRun); }

void StartGuard() {
    if (g.guard == nullptr) g.guard = OS_TimerCreate(GuardExpired);
    OS_TimerStart(g.guard, CP_TXM_GUARD_MS);
    g.guard_armed = true;
}

// ---- completions: from the "IO_HI task" to the "CP task"

struct Posted {
    CP_TxSequenceResult result;
    bool tx_side;
};
void CompletionRun(void* payload) {
    const Posted p = *static_cast<const Posted*>(payload);
    if (p.tx_side) {
        CP_TxTxSequenceDone(&p.result);
    } else {
        CP_TxRxSequenceDone(&p.result);
    }
}
void Post(const void* e, bool tx_side) {
    const auto* ev = static_cast<const IOTXRX_SequenceEvent*>(e);
    // Event and code are copied into the message, so the "CP task" does not read the sequencer's
    // own event later.
    auto* p = static_cast<Posted*>(OS_AllocCallMsg(OS_TASK_CP, CompletionRun, sizeof(Posted)));
    *p = Posted{{0, ev->event, ev->code}, tx_side};
    OS_SendCallMsg(OS_TASK_CP);
}
void RxSide(void* e) { Post(e, false); }
void TxSide(void* e) { Post(e, true); }

// The transmit sequence: prepare, ready, then key; a step that does not
// complete as expected ends the sequence with its own completion.
void TxKeyed(void* e) { TxSide(e); }
void TxReadyDone(void* e) {
    const auto* ev = static_cast<const IOTXRX_SequenceEvent*>(e);
    // Event 3 means go on. Anything else skips the key step and goes straight to the transmit-side
    // handler, so the "CP task" gets one completion per sequence either way.
    if (ev->event != 3) return TxSide(e);
    IOTXRX_PostTxKey(IOTXRX_GetState(), TxKeyed);
}
void TxPrepared(void* e) {
    const auto* ev = static_cast<const IOTXRX_SequenceEvent*>(e);
    if (ev->event != 3) return TxSide(e);
    IOTXRX_PostTxReady(IOTXRX_GetState(), TxReadyDone);
}

// A transmit reference has a receive sequence when the controller holds a
// receive object with its frequency set.
bool HasSequence() { return IOTXRX_GetRxObject() != nullptr && IOTXRX_GetRxFrequency() != 0; }

void StepCallback(const uint32_t*) { PostStepDone(); }

// ---- state actions

void EnterReceive() { UserOp(2); }

void EnterTransmitting() {
    // Set before the user's step, so that CP_GetTxState already answers 1 inside it.
    g.transmitting = 1;
    UserOp(4);
}

void EnterReceiveAfterTx() {
    // Comes before step 1 so that this step is already the new table's.
    TakeProvider();
    UserOp(1);
}

void EnterReceiveNoAudio() {
    // Matched by RF_ReceiveReady(1) in the completion handlers once the sequence has ended well.
    RF_Prepare(1);
    IOTXRX_PostSequence(IOTXRX_GetRxObject(), RxSide);
    IOTXRX_KeyTransmitterNoAudio();
    StartGuard();
}

void EnterIdle() {
    TakeProvider();
    if (g.announced == 0) {
        OS_PostEvent(OS_TASK_CP, CP_TXM_MSG_IDLE, 0);
        g.announced = 1;
    }
}

void EnterKeying() {
    UserOp(3);
    RF_Prepare(1);
    RF_PrepareTransmitter();
    IOTXRX_PostTxPrepare(IOTXRX_GetState(), TxPrepared);
    IOTXRX_KeyTransmitter();
    StartGuard();
}

void EnterDekeying() {
    UserOp(6);
    RF_Prepare(1);
    // The choice of callback decides which handler judges the result: the receive-side rules apply
    // if a receive sequence exists, the transmit-side rules otherwise.
    IOTXRX_PostTxOff(IOTXRX_GetState(), HasSequence() ? RxSide : TxSide);
    IOTXRX_DekeyTransmitter();
    StartGuard();
}

void EnterTxOff() {
    if (IOTXRX_TxTimeoutRunning() != 0) IOTXRX_StopTxTimeout();
    g.transmitting = 0;
    UserOp(5);
    // Nothing is awaited here, so the action moves the machine on itself. It has to be last, after
    // the flag is cleared and step 5 has run.
    Raise(CP_TXM_EV_TX_OFF_DONE);
}

void EnterTestKeying() {
    UserOp(0);
    RF_Prepare(1);
    if (HasSequence()) {
        IOTXRX_PostSequence(IOTXRX_GetRxObject(), RxSide);
    } else {
        // Without a receive sequence no completion would come, so the step message is posted here
        // in its place.
        PostStepDone();
    }
    IOTXRX_DekeyTransmitter();
    StartGuard();
}

void EnterStarting() {
    RF_Prepare(1);
    IOTXRX_CallFromIoHi(StepCallback);
    StartGuard();
}

void EnterNotStarted() { Raise(CP_TXM_EV_START); }

constexpr uint32_t I = 12;  // ignore
constexpr uint32_t X = 13;  // invalid: report 919

struct TxMachineDef {
    static constexpr uint32_t kStates = 11;
    static constexpr uint32_t kEvents = 9;
    // Rows are the current state, columns the event. Boot goes 10, event 8 to 9, event 0 to 4. A
    // transmission from idle goes 4, event 1 to 5, event 0 to 1, event 2 to 6, event 0 to 7, event
    // 3 to 2. Event 0 is the finished step, which the waiting states depend on to leave.
    static constexpr uint32_t kNext[11][9] = {
        {X, 5, X, X, 8, I, 2, 3, X},  // 0 receive
        {X, X, 6, X, 6, X, I, X, X},  // 1 transmitting
        {I, 5, X, X, 8, 0, I, 3, X},  // 2 receive after transmission
        {4, X, X, X, X, X, I, X, X},  // 3 receive without audio
        {X, 5, X, X, 8, I, I, 4, X},  // 4 idle
        {1, X, 6, X, X, X, I, X, X},  // 5 keying
        {7, X, X, X, X, X, I, X, X},  // 6 dekeying
        {X, X, X, 2, X, X, I, X, X},  // 7 transmitter off
        {2, X, X, X, I, I, I, X, X},  // 8 test keying
        {4, X, X, X, X, X, I, X, X},  // 9 starting
        {X, X, X, X, X, X, I, X, 9},  // 10 not started
    };
    // Indexed by state number, so the order must match the rows above.
    static constexpr FsmAction* kActions[11] = {
        EnterReceive,  EnterTransmitting, EnterReceiveAfterTx, EnterReceiveNoAudio, EnterIdle,    EnterKeying,
        EnterDekeying, EnterTxOff,        EnterTestKeying,     EnterStarting,       EnterNotStarted,
    };
    static constexpr FsmOptions kOptions = [] {
        FsmOptions o;
        o.initialState = CP_TXM_NOT_STARTED;
        // Starting runs EnterNotStarted, which raises the start event; without this the machine
        // would stay in state 10.
        o.startRunsAction = true;
        o.invalid = FsmInvalidMode::kReport;
        o.invalidNumber = CP_TXM_ERR_INVALID;
        o.unexpected = FsmUnexpectedMode::kReport;
        o.unexpectedNumber = CP_TXM_ERR_UNEXPECTED;
        return o;
    }();
};
using TxFsm = FsmTable<TxMachineDef>;

void Raise(uint32_t event) { TxFsm::Dispatch(event); }

bool Running() { return TxFsm::Machine() != nullptr; }

uint32_t MachineState() { return Running() ? TxFsm::Record().state : CP_TXM_NOT_STARTED; }

}  // namespace

extern "C" {

uint8_t CP_GetTxState(void) { return g.transmitting; }

// These codes are not the table's state numbers: receive after transmission gives 0, receive 1,
// transmitting 2 and keying 3. Everything else, including a machine not yet started, gives 4.
uint32_t CP_GetTxStateCode(void) {
    if (!Running()) return 4;
    switch (TxFsm::Record().state) {
        case CP_TXM_RECEIVE: return 1;
        case CP_TXM_TRANSMITTING: return 2;
        case CP_TXM_RECEIVE_AFTER_TX: return 0;
        case CP_TXM_KEYING: return 3;
        default: return 4;
    }
}

// A return of 1 says that no session was busy and the event was raised, not that test keying
// began: while transmitting, the table answers this event with dekeying.
uint8_t CP_TxTestKeyDirect(void) {
    if (CP_TxSessionBusy() != 0) return 0;
    Raise(CP_TXM_EV_TEST_KEY);
    return 1;
}

uint32_t CP_TxApplyFrequencies(void) { return CP_TxTestKeyDirect(); }

void CP_TxStepDone(void) {
    // Drops a paused guard as well, so a later CP_TxResumeGuard cannot time a step that is already
    // over.
    g.saved_guard_ms = 0;
    g.guard_armed = false;
    if (g.guard != nullptr && OS_TimerIsRunning(g.guard)) OS_TimerStop(g.guard);
    // Raised after the guard is stopped, because the next state's action may start the guard again
    // and that one must keep running.
    Raise(CP_TXM_EV_STEP_DONE);
}

void CP_TxPauseGuard(void) {
    if (g.guard == nullptr || !OS_TimerIsRunning(g.guard)) return;
    g.saved_guard_ms = OS_TimerRemainingMs(g.guard);
    OS_TimerStop(g.guard);
    g.guard_armed = false;
}

// Continues with the time left: a guard paused with 300 ms to go runs for 300 ms, not for the full
// period. A saved value of 0 means there is nothing to resume.
void CP_TxResumeGuard(void) {
    if (g.saved_guard_ms == 0 || g.guard == nullptr) return;
    OS_TimerStart(g.guard, g.saved_guard_ms);
    g.guard_armed = true;
    g.saved_guard_ms = 0;
}

void CP_SetTxUserOpsProvider(CP_TxUserOpsProvider* provider) { g.provider = provider; }

void CP_TxUseUserOpsIfNone(const CP_TxUserOps* ops) {
    // Comparing with the address of kNoOps tells whether a real table was ever taken. A waiting
    // provider has priority over this fallback.
    if (g.ops == &kNoOps && g.provider == nullptr && ops != nullptr) g.ops = ops;
}

void CP_TxMachineStart(void) {
    g.saved_guard_ms = 0;
    // A repeated call leaves a running machine in its state and does not announce idle again.
    if (!Running()) {
        g.announced = 0;
        TxFsm::Start();
    }
    CP_AddRfStateListener(CP_TxModeInput, 0);
}

void CP_TxMachineEvent(uint32_t event) { Raise(event); }

void CP_TxModeInput(uint32_t value) {
    if (value == 1) Raise(CP_TXM_EV_MODE_1);
    if (value == 2) Raise(CP_TXM_EV_MODE_2);
}

// Steps 10 and 8 are reported here and then fall through, so step 8 with result 5 gives two
// reports and step 8 with result 0 gives one. Step 9 is expected to carry result 7.
void CP_TxRxSequenceDone(const CP_TxSequenceResult* r) {
    if (r->step == 10) SYSERR_Report(CP_TXM_ERR_RX_STEP10, SYSERR_HERE(), r->result, 0);
    if (r->step == 8) SYSERR_Report(CP_TXM_ERR_RX_STEP8, SYSERR_HERE(), r->result, 0);
    if ((r->step == 0 || r->step == 3) && r->result == 0) {
        RF_ReceiveReady(1);
    } else if (r->step == 9) {
        if (r->result != 7) SYSERR_Report(CP_TXM_ERR_RX_STEP9, SYSERR_HERE(), r->result, 0);
    } else if (r->result != 0) {
        SYSERR_Report(CP_TXM_ERR_RX_RESULT, SYSERR_HERE(), r->step, r->result);
    }
    // Posted after errors too, so a failed receive sequence does not hold the machine in its
    // waiting state.
    PostStepDone();
}

void CP_TxTxSequenceDone(const CP_TxSequenceResult* r) {
    if (r->step == 10) SYSERR_Report(CP_TXM_ERR_TX_STEP10, SYSERR_HERE(), r->result, 0);
    if (r->step == 8) SYSERR_Report(CP_TXM_ERR_TX_STEP8, SYSERR_HERE(), r->result, 0);
    // Step 3 is accepted with any result, while steps 0 and 5 need result 0.
    if (((r->step == 0 || r->step == 5) && r->result == 0) || r->step == 3) {
        RF_ReceiveReady(1);
    } else if (r->step == 2) {
        // The transmission has to end: a starting or running session is aborted, then the machine
        // is told to stop. No step message is posted, since dekeying brings its own completion and
        // an extra one would end it early.
        const uint32_t s = CP_TxGetSessionState();
        if (s == CP_TXS_STARTING || s == CP_TXS_RUNNING) CP_TxAbortSession();
        Raise(CP_TXM_EV_STOP_TX);
        return;
    } else if (r->step == 9) {
        if (r->result != 10) SYSERR_Report(CP_TXM_ERR_TX_STEP9, SYSERR_HERE(), r->result, 0);
    } else if (r->result != 0) {
        SYSERR_Report(CP_TXM_ERR_TX_RESULT, SYSERR_HERE(), r->step, r->result);
    }
    PostStepDone();
}

void CP_TxGetMachineInfoForTest(CP_TxMachineInfo* out) {
    *out = CP_TxMachineInfo{};
    out->running = Running() ? 1 : 0;
    out->state = TxFsm::Record().state;
    out->previous = TxFsm::Record().prevState;
    out->transmitting = g.transmitting;
    out->announced = g.announced;
    out->guard_running = g.guard != nullptr && OS_TimerIsRunning(g.guard) ? 1 : 0;
    out->saved_guard_ms = g.saved_guard_ms;
    out->ops = g.ops;
}

void CP_SetTxStateForTest(uint8_t state) {
    const bool starts = g.transmitting == 0 && state != 0;
    g.transmitting = state;
    // Runs on the change from zero to nonzero only, after the new state is stored.
    if (starts) CP_RunTransmitOnCallback(state);
}

void CP_TxMachineResetForTest(void) {
    g = Machine{};  // the boot's timers go with it
    TxFsm::ResetForTest();
}
}
