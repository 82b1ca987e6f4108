// The transmitter on/off machine: its start through the step callback (and
// the guard when nothing calls it), the state codes along a transmission,
// the refused test key, invalid events, the guard in dekeying, and the
// completions' reports.
#include "tests/callproc/transmit/tx_support.h"

namespace tx_machine_test {

namespace {

using namespace txtest;

TEST(TxMachine, StartWaitsForTheStepCallbackWithinItsGuard) {
    const Result r = OnTx([] {
        StartRadio();
        CP_TxMachineResetForTest();
        CP_SetCpState(CP_STATE_OPERATING);
        g_reports.clear();
        SYSERR_SetReportSink(ReportSeen);
        g_cp.clear();
        EXPECT_EQ(CP_GetTxStateCode(), 4u);  // not running
        CP_TxMachineStart();
        EXPECT_EQ(Machine().state, CP_TXM_STARTING);
        EXPECT_EQ(CP_GetTxStateCode(), 4u);
        // Nobody runs the "IO_HI task": the guard reports and the machine stays.
        Pass(100, false);
        EXPECT_EQ(Reports(CP_TXM_ERR_GUARD), 1u);
        EXPECT_EQ(Machine().state, CP_TXM_STARTING);
        EXPECT_EQ(Count(g_cp, CP_TXM_MSG_IDLE), 0u);
        // Its call posts the step done: idle, announced once.
        Pass(10);
        EXPECT_EQ(Machine().state, CP_TXM_IDLE);
        CP_TxMachineStart();  // once only
        Pass(100);
        EXPECT_EQ(Machine().state, CP_TXM_IDLE);
        EXPECT_EQ(Count(g_cp, CP_TXM_MSG_IDLE), 1u);
        EXPECT_EQ(CP_RfStateListenerOrderForTest(CP_TxModeInput), 0u);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(TxMachine, StateCodesAlongATransmissionAndTheModeInputs) {
    const Result r = OnTx([] {
        StartTransmitSide();
        EXPECT_EQ(CP_GetTxStateCode(), 4u);  // idle
        CP_TxMachineEvent(CP_TXM_EV_STOP_TX);  // nothing to stop
        EXPECT_EQ(Reports(CP_TXM_ERR_INVALID), 1u);
        EXPECT_EQ(Machine().state, CP_TXM_IDLE);
        SetRecord();
        ASSERT_EQ(CP_RegisterTxOps(&kUser), 0u);
        Pass(100);
        EXPECT_EQ(CP_GetTxStateCode(), 0u);  // receive after transmission
        Request(15);
        EXPECT_EQ(CP_GetTxStateCode(), 3u);  // keying
        // A test key while the session runs is refused; nothing moves.
        EXPECT_EQ(CP_TxTestKeyDirect(), 0);
        EXPECT_EQ(Machine().state, CP_TXM_KEYING);
        Pass(60);
        EXPECT_EQ(CP_GetTxStateCode(), 2u);  // transmitting
        EXPECT_EQ(CP_GetTxState(), 1);
        CP_TxActivityEvent(15, 0);
        Pass(0, false);
        EXPECT_EQ(CP_GetTxStateCode(), 4u);  // dekeying
        Pass(100);
        EXPECT_EQ(CP_GetTxStateCode(), 0u);
        EXPECT_EQ(CP_GetTxState(), 0);
        // The RF state tracker's inputs: 1 to state 0 and back with 2.
        CP_TxModeInput(1);
        EXPECT_EQ(Machine().state, CP_TXM_RECEIVE);
        EXPECT_EQ(CP_GetTxStateCode(), 1u);
        CP_TxModeInput(7);
        EXPECT_EQ(Machine().state, CP_TXM_RECEIVE);
        CP_TxModeInput(2);
        EXPECT_EQ(Machine().state, CP_TXM_RECEIVE_AFTER_TX);
        // Idle again, a test key is taken: state 8 reads 4, then back in 2.
        EXPECT_EQ(CP_TxTestKeyDirect(), 1);
        EXPECT_EQ(Machine().state, CP_TXM_TEST_KEYING);
        EXPECT_EQ(CP_GetTxStateCode(), 4u);
        Pass(100);
        EXPECT_EQ(Machine().state, CP_TXM_RECEIVE_AFTER_TX);
        EXPECT_EQ(Reports(CP_TXM_ERR_GUARD), 0u);
        EXPECT_EQ(Reports(CP_TXM_ERR_INVALID), 1u);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// Runs only the first call queued for the "IO_HI task" (what it posts
// meanwhile stays queued).
void RunOneIoHiCall() {
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_IO_HI);
    OS_MessageBlock* b = OS_QueueTake(q);
    ASSERT_NE(b, nullptr);
    auto* msg = reinterpret_cast<OS_Message*>(b + 1);
    ASSERT_EQ(msg->number, OS_MSG_CALL);
    auto* call = reinterpret_cast<OS_CallMessage*>(msg);
    reinterpret_cast<OS_CallFunction*>(static_cast<uintptr_t>(call->function))(call->payload.get());
    OS_MsgDone(q, call->function);
}

TEST(TxMachine, GuardInDekeyingActsAsTheReceiveCompletionOnlyWhenTheSequenceIsIdle) {
    // The path sequencers are idle while the off request waits unrun in the
    // "IO_HI task"'s queue; a measurement request the task has taken keeps the
    // receive path busy until its completion, which never runs here.
    for (const bool submit : {false, true}) {
        const bool idle = !submit;
        const Result r = OnTx([idle, submit] {
            StartRun();
            Request(15);
            Pass(60);
            ASSERT_EQ(Machine().state, CP_TXM_TRANSMITTING);
            if (submit) {
                IOTXRX_PostMeasureOn(IOTXRX_GetRxObject(), nullptr);
                RunOneIoHiCall();
            }
            CP_TxActivityEvent(15, 0);
            Pass(100, false);
            if (idle) {
                EXPECT_EQ(Machine().state, CP_TXM_RECEIVE_AFTER_TX);
                EXPECT_TRUE(RF_NoPrepareInputs());  // receive ready lowered the dekeying's input
                EXPECT_EQ(Reports(CP_TXM_ERR_GUARD), 0u);
            } else {
                EXPECT_EQ(Machine().state, CP_TXM_DEKEYING);
                EXPECT_FALSE(RF_NoPrepareInputs());
                EXPECT_EQ(Reports(CP_TXM_ERR_GUARD), 1u);
            }
            if (idle) {
                Pass(100);  // its late completion moves a machine still waiting, and nothing else
                EXPECT_EQ(Machine().state, CP_TXM_RECEIVE_AFTER_TX);
                EXPECT_EQ(Reports(CP_TXM_ERR_INVALID), 0u);
            }
        });
        EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
    }
}

TEST(TxMachine, CompletionsReportUnexpectedResultsAndAlwaysMoveOn) {
    struct Case {
        bool tx_side;
        uint32_t step, result;
        uint32_t report;  // 0: none
        bool ready;       // receive ready 1
    };
    const Case cases[] = {
        {false, 0, 0, 0, true},           {false, 3, 0, 0, true},
        {false, 3, 4, CP_TXM_ERR_RX_RESULT, false},
        {false, 9, 7, 0, false},          {false, 9, 0, CP_TXM_ERR_RX_STEP9, false},
        {false, 8, 0, CP_TXM_ERR_RX_STEP8, false},
        {false, 10, 0, CP_TXM_ERR_RX_STEP10, false},
        {false, 6, 0, 0, false},          {false, 6, 1, CP_TXM_ERR_RX_RESULT, false},
        {true, 0, 0, 0, true},            {true, 5, 0, 0, true},
        {true, 3, 9, 0, true},            {true, 5, 1, CP_TXM_ERR_TX_RESULT, false},
        {true, 9, 10, 0, false},          {true, 9, 0, CP_TXM_ERR_TX_STEP9, false},
        {true, 8, 0, CP_TXM_ERR_TX_STEP8, false},
        {true, 10, 0, CP_TXM_ERR_TX_STEP10, false},
    };
    const Result r = OnTx([&] {
        StartTransmitSide();
        for (const Case& c : cases) {
            g_reports.clear();
            g_cp.clear();
            RF_Prepare(1);
            const CP_TxSequenceResult s{0, c.step, c.result};
            if (c.tx_side) {
                CP_TxTxSequenceDone(&s);
            } else {
                CP_TxRxSequenceDone(&s);
            }
            drvtest::TakeMessages(OS_TASK_CP, [](const OS_Message* m) { g_cp.push_back(m->number); });
            const std::string what = (c.tx_side ? "tx " : "rx ") + std::to_string(c.step) + "/" + std::to_string(c.result);
            EXPECT_EQ(Count(g_cp, CP_TXM_MSG_STEP), 1u) << what;
            EXPECT_EQ(g_reports.size(), c.report != 0 ? 1u : 0u) << what;
            if (c.report != 0 && !g_reports.empty()) {
                EXPECT_EQ(g_reports[0].code, c.report) << what;
            }
            EXPECT_EQ(RF_NoPrepareInputs(), c.ready) << what;  // receive ready lowers input 1
        }
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(TxMachine, FallbackOfTheTransmitSequenceAbortsTheSessionAndDekeys) {
    const Result r = OnTx([] {
        StartRun();
        const uint8_t slot = Request(14, 0, 500);
        EXPECT_EQ(Machine().state, CP_TXM_KEYING);
        EXPECT_EQ(CP_TxGetSessionState(), CP_TXS_STARTING);
        const CP_TxSequenceResult s{0, 2, 0};
        CP_TxTxSequenceDone(&s);
        EXPECT_EQ(g_req.back(), "cancel" + std::to_string(slot));
        EXPECT_EQ(Machine().state, CP_TXM_DEKEYING);
        EXPECT_EQ(CP_TxGetSessionState(), CP_TXS_ENDING);
        Pass(300);
        EXPECT_EQ(CP_TxGetSessionState(), CP_TXS_IDLE);
        EXPECT_EQ(CP_GetTxState(), 0);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

}  // namespace

namespace {

using namespace txtest;

// An expiry already on its way when the step completes is not acted on; a
// paused guard resumes with the time it had left.
TEST(TxMachine, GuardPauseResumeAndAStaleExpiry) {
    const Result r = OnTx([] {
        StartRun();
        Request(15);
        EXPECT_EQ(Machine().state, CP_TXM_KEYING);
        Pass(30, false);
        CP_TxPauseGuard();
        EXPECT_EQ(Machine().guard_running, 0);
        EXPECT_GE(Machine().saved_guard_ms, 40u);
        EXPECT_LE(Machine().saved_guard_ms, 60u);
        Pass(200, false);  // paused: no expiry
        EXPECT_EQ(Reports(CP_TXM_ERR_GUARD), 0u);
        CP_TxResumeGuard();
        EXPECT_EQ(Machine().guard_running, 1);
        Pass(70, false);
        EXPECT_EQ(Reports(CP_TXM_ERR_GUARD), 1u);  // the rest ran out in keying
        // Next step: its expiry posted, then the step done before it is taken.
        Pass(100);
        ASSERT_EQ(Machine().state, CP_TXM_TRANSMITTING);
        CP_TxActivityEvent(15, 1);
        Pass(0, false);
        ASSERT_EQ(Machine().state, CP_TXM_DEKEYING);
        for (int i = 0; i < 9; ++i) cyg_thread_delay(1);  // the guard expires, its call waits in the queue
        CP_TxStepDone();
        Pass(0);
        EXPECT_EQ(Reports(CP_TXM_ERR_GUARD), 1u);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

}  // namespace

}  // namespace tx_machine_test
