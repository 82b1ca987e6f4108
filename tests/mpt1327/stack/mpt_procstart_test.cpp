// Start and stop of the MPT1327 procedures against the MPT1327 network of
// the trunked configuration: what a full start and a restart do, the
// options record the start posts, the timer events of the procedure
// timers and the tick, both stop stages, the common message handling by
// call state, the codeword countdown, the re-arming of the receiver and the
// end of a call.
//
// The test's thread stands in for the "MPT task"; what the functions post
// to the other tasks is taken from their queues (call-messages by the
// function they run, without running them, unless a test runs them).
#include "mpt1327/stack/mpt_procstart.h"
#include "mpt1327/procedures/mpt_app_coding.h"
#include "mpt1327/procedures/mpt_cc_procedures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "callproc/cp_mpt_aliases.h"
#include "mpt1327/link/mpt_pai.h"
#include "mpt1327/link/mpt_pai_state.h"
#include "mpt1327/link/mpt_tune.h"
#include "mpt1327/link/mpt_modem_tx.h"
#include "mpt1327/link/mpt_chanops.h"
#include "mpt1327/procedures/mpt_random_access.h"
#include "mpt1327/procedures/mpt_registration.h"
#include "mpt1327/procedures/mpt_request_entry.h"
#include "mpt1327/stack/mpt_common.h"
#include "mpt1327/stack/mpt_dispatch.h"
#include "mpt1327/stack/mpt_personality.h"
#include "signalling/codeword/sig_owner.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "tests/drivers/board_start.h"
#include "tests/drivers/driver_support.h"
#include "tests/mpt1327/mpt_task_threads.h"
#include "tests/location/reporting/loc_test_support.h"
#include "tests/trunking/trk_fixture.h"
#include "tests/trunking/trk_support.h"
#include "trunked_app/map27/map27_task.h"
#include "trunked_app/trkapp_binding.h"
#include "trunked_app/trkapp_options.h"
#include "trunked_app/trkapp_posts.h"
#include "trunking/core/trk_acq.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_ops.h"
#include "trunking/core/trk_options.h"
#include "trunking/core/trk_paced.h"
#include "trunking/core/trk_state.h"
#include "trunking/core/trk_types.h"
#include "trunking/hunting/trk_hunt.h"

namespace mpt_procstart_test {

namespace {

using trktest::kMptNetwork;
using Names = std::vector<std::string>;

// ---- the stand-ins' calls, in order

Names g_calls;
void Record(const char* name, const OS_Message*) { g_calls.emplace_back(name); }

// The calls since the last look, without the codeword interface's queries.
Names Calls() {
    Names out;
    for (const std::string& n : g_calls) {
        if (n != "MPT_PaiIsActive") out.push_back(n);
    }
    g_calls.clear();
    return out;
}

// ---- what was posted to a task

struct Queued {
    uint16_t number;               // OS_MSG_CALL for a call-message
    uint32_t function;             // its function
    std::vector<uint8_t> payload;  // its payload, or the event's argument
};

// Takes every message queued for the task without running it.
std::vector<Queued> Take(uint32_t task) {
    OS_Queue* q = OS_GetTaskQueue(task);
    std::vector<Queued> out;
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        Queued e{msg->number, 0, {}};
        if (msg->number == OS_MSG_CALL) {
            auto* call = reinterpret_cast<OS_CallMessage*>(msg);
            e.function = call->function;
            const auto* p = static_cast<const uint8_t*>(call->payload.get());
            e.payload.assign(p, p + call->payload_size);
            OS_MsgDone(q, call->function);
        } else {
            if (msg->length >= sizeof(OS_EventMessage)) e.payload = {reinterpret_cast<OS_EventMessage*>(msg)->arg};
            OS_MsgDone(q, msg->number);
        }
        out.push_back(std::move(e));
    }
    return out;
}

// The function a poster's call-message runs (the poster is run once and its
// message taken again).
uint32_t FunctionOf(uint32_t task, const std::function<void()>& post) {
    Take(task);
    post();
    const std::vector<Queued> q = Take(task);
    EXPECT_EQ(q.size(), 1u);
    return q.empty() ? 0 : q[0].function;
}

// The events queued for the "PERS task" (its call-messages are run).
std::vector<uint16_t> PersEvents() {
    std::vector<uint16_t> out;
    drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) { out.push_back(m->number); });
    return out;
}

size_t CallCount(const std::vector<Queued>& q) {
    size_t n = 0;
    for (const Queued& e : q) n += e.number == OS_MSG_CALL ? 1 : 0;
    return n;
}

std::vector<uint32_t> Functions(const std::vector<Queued>& q) {
    std::vector<uint32_t> out;
    for (const Queued& e : q) out.push_back(e.function);
    return out;
}

uint32_t LiveTimers() {
    OS_TimerStats s{};
    OS_TimerGetStats(&s);
    return s.live - s.deleted;
}

// The procedures' three timers: procedure timers A and B and the 500 ms tick.
struct Timers {
    OS_Timer* a;
    OS_Timer* b;
    OS_Timer* tick;
};
Timers ProcTimers() { return {MPT_CommonState.procTimerA, MPT_CommonState.procTimerB, MPT_GetTickTimerForTest()}; }

// Runs the first message queued for the task (a call-message); false when
// there is none.
bool RunOne(uint32_t task) {
    OS_Queue* q = OS_GetTaskQueue(task);
    OS_MessageBlock* b = OS_QueueTake(q);
    if (b == nullptr) return false;
    auto* call = reinterpret_cast<OS_CallMessage*>(b + 1);
    EXPECT_EQ(call->header.number, OS_MSG_CALL);
    reinterpret_cast<OS_CallFunction*>(static_cast<uintptr_t>(call->function))(call->payload.get());
    OS_MsgDone(q, call->function);
    return true;
}

MPT_StartBlock Block(uint32_t full_start, uint32_t start_kind = 1) {
    MPT_StartBlock b{};
    b.startKind = start_kind;
    b.personality = static_cast<uint8_t>(kMptNetwork);
    b.fullStart = full_start;
    b.parameter = 0x12345678;
    b.optionA = 0x03;
    b.callMode = 2;
    b.optionB = 0x05;
    return b;
}

// Marks and counters as a running receive side leaves them.
void DirtyCommonState() {
    MPT_Common& c = MPT_CommonState;
    c.ccProceduresEnabled = 1;
    c.codewordCounter = 77;
    c.slotCodewordCounter = 9;
    c.frameSlotCounter = 3;
    c.alohaFrameLength = 4;
    c.appendedExpected = 2;
    c.appendedReceived = 1;
    c.badAppended = 1;
    c.receiveMode = 2;
    c.receiverArmed = 1;
    c.shortDataMark = 1;
    c.shortDataState = 3;
    c.shortDataFlags = 0x27;
    c.shortDataFlags2 = 0x08;
    c.addressedMark = 1;
    c.frameAddressed = 1;
    MPT_StartCodewordCountdown(5);
}

class MptProcStartTest : public trktest::TrunkedDbFixture {
protected:
    // body runs in a boot, the network and personality of the MPT1327
    // network loaded, MPT1327 the active protocol, the acquisition machine
    // stopped and trunking never started; the application waits for the
    // provider's options record (its binding started without a start call,
    // as the test starts the procedures itself).
    void Run(const std::function<void()>& body) {
        const drvtest::Result r = drvtest::OnBoard([&] {
            Forget();
            LOC_EngineStart();  // as the "PERS task" start does: the application configures reporting
            for (uint32_t id : {OS_TASK_MPT, OS_TASK_MPT_PAI, OS_TASK_MAP27}) boardstart::InitTaskQueue(id);
            TRK_LoadNetworkRecord(kMptNetwork);
            MPT_LoadPersonality(kMptNetwork);
            TRK_SetServiceKind(TRK_PROTOCOL_MPT1327);
            TRK_SetAcqStateForTest(Stopped_St);
            STANDIN_Reset();
            STANDIN_SetHook(&Record);
            g_calls.clear();
            TRKAPP_StartRequest request{};
            be::Put32(request.bytes + TRKAPP_START_PROTOCOL_AT, 1);
            TRKAPP_StartBinding(&request, 0);
            SYSERR_ResetForTest();
            mpttest::RunAsTask(OS_TASK_MPT, body, 10);
            STANDIN_SetHook(nullptr);
            MPT_DeleteProcTimers();
        });
        EXPECT_FALSE(r.fatal) << "fatal stop " << r.code << " " << r.info;
        Forget();
    }

    // The RAM of the modules a boot used, as at a start (their timers and
    // heap blocks went with the boot).
    static void Forget() {
        trktest::ForgetTrunkingModules();
        TRK_ResetOptionsForTest();
        TRKAPP_ResetOptionsForTest();
        TRKAPP_PostsResetForTest();
        MPT_ResetStartState();
        MPT_ResetRandomAccess();
        MPT_RegistrationForgetForTest();
        MPT_CommonState = MPT_Common{};
        MPT_ForgetPersonalityForTest();
        MPT_PaiForgetForTest();
        loctest::Reset();
    }

    static std::vector<uint32_t> Reports() {
        std::vector<uint32_t> codes;
        for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) codes.push_back(SYSERR_RecentAt(i)->code);
        SYSERR_ResetForTest();
        return codes;
    }
};

// ---- start

// A start whose word at offset 8 is not 1 clears the marks (and, with the
// acquisition machine stopped, the receive side's counters) and does
// nothing more: no timers, no module starts, no hunt, no options record.
TEST_F(MptProcStartTest, RestartOnlyClearsMarks) {
    struct Case {
        const char* name;
        uint32_t full_start;
        uint32_t acq_state;
        bool counters_cleared;
    };
    const Case cases[] = {
        {"word 0, acquisition stopped", 0, Stopped_St, true},
        {"word 2, acquisition stopped", 2, Stopped_St, true},
        {"word 0x100, acquisition stopped", 0x100, Stopped_St, true},
        {"word 0, acquisition in service", 0, Svc_St, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Run([&] {
            TRK_SetAcqStateForTest(c.acq_state);
            DirtyCommonState();
            MPT_SetTransactionFlags(0x05);
            const uint32_t timers = LiveTimers();
            const MPT_StartBlock b = Block(c.full_start);
            MPT_StartProcedures(&b);

            const MPT_Common& s = MPT_CommonState;
            EXPECT_EQ(s.shortDataMark, 0);
            EXPECT_EQ(s.shortDataState, 0u);
            EXPECT_EQ(s.shortDataFlags, 0);
            EXPECT_EQ(s.shortDataFlags2, 0);
            EXPECT_EQ(s.addressedMark, 0);
            EXPECT_EQ(s.frameAddressed, 0);
            const uint32_t kept = c.counters_cleared ? 0 : 1;
            EXPECT_EQ(s.codewordCounter != 0, kept == 1);
            EXPECT_EQ(s.slotCodewordCounter != 0, kept == 1);
            EXPECT_EQ(s.ccProceduresEnabled, kept);
            EXPECT_EQ(s.receiverArmed, kept);
            EXPECT_EQ(s.appendedExpected != 0, kept == 1);
            EXPECT_EQ((s.statusFlagsB & 0x02) != 0, kept == 1);  // the countdown mark
            EXPECT_EQ(MPT_GetCodewordCountdown() != 0, kept == 1);

            EXPECT_FALSE(s.procTimerA);
            EXPECT_FALSE(s.procTimerB);
            EXPECT_EQ(LiveTimers(), timers);
            EXPECT_EQ(MPT_GetTransactionFlags(), 0x05);
            EXPECT_FALSE(TRK_IsHuntStarted());
            EXPECT_EQ(Calls(), Names{});
            EXPECT_TRUE(Take(OS_TASK_CP).empty());
            EXPECT_TRUE(Take(OS_TASK_PERS).empty());
            // The codeword interface is reset on every start (trunked.cfg
            // selects the external link).
            const std::vector<Queued> pai = Take(OS_TASK_MPT_PAI);
            ASSERT_EQ(pai.size(), 1u);
            EXPECT_EQ(pai[0].number, MPT_MSG_RX_RESET);
        });
    }
}

// A full start with the acquisition machine stopped: the timers, the module
// starts in their order, the settings of the start block, the 500 ms tick,
// the hunt and the start of trunking, the options record.
TEST_F(MptProcStartTest, FullStartWithTheAcquisitionStoppedStartsTheHunt) {
    for (const uint32_t start_kind : {1u, 0u}) {
        SCOPED_TRACE(start_kind);
        Run([&] {
            const uint32_t start_trunking = FunctionOf(OS_TASK_CP, [] { TRK_PostStartTrunking(); });
            DirtyCommonState();
            MPT_SetTransactionFlags(0x05);
            MPT_SetCallState(MPT_CALL_PAYLOAD);
            g_calls.clear();
            const MPT_StartBlock b = Block(1, start_kind);
            MPT_GetRequestAttempt()->flags = MPT_ATTEMPT_ACTIVE;
            MPT_StartProcedures(&b);

            EXPECT_EQ(Calls(), Names{});
            EXPECT_EQ(MPT_CommonState.presselOnEnable, 1) << "the traffic channel's start";
            EXPECT_EQ(MPT_CommonState.callBit37Clear, 1);
            EXPECT_EQ(MPT_CommonState.callBit38Set, 0);
            EXPECT_TRUE(OS_TimerIsRunning(MPT_RegistrationStateForTest()->tickTimer)) << "registration started";
            // The repeat window exists and is open; the request attempt stopped.
            const MPT_RandomAccessState* ra = MPT_RandomAccessStateForTest();
            EXPECT_TRUE(ra->windowTimer);
            EXPECT_EQ(ra->suppression, MPT_SUPPRESS_OPEN);
            EXPECT_EQ(MPT_GetRequestAttempt()->flags & MPT_ATTEMPT_STATE_MASK, 0);

            const MPT_Common& s = MPT_CommonState;
            ASSERT_TRUE(s.procTimerA);
            ASSERT_TRUE(s.procTimerB);
            EXPECT_FALSE(OS_TimerIsRunning(s.procTimerA));  // the procedures start them
            EXPECT_EQ(s.parameter92429, 1);                 // trunked.cfg
            const Timers t = ProcTimers();
            ASSERT_NE(t.tick, nullptr);
            EXPECT_TRUE(OS_TimerIsRunning(t.tick));
            EXPECT_EQ(MPT_GetCallState(), MPT_CALL_INACTIVE);
            EXPECT_EQ(MPT_GetTransactionFlags(), 0);
            EXPECT_EQ(TRK_GetOptionByteB(), 0x05);
            EXPECT_EQ(TRK_GetCallMode(), 2);
            EXPECT_EQ(TRK_GetOptionByteA(), 0x03);
            EXPECT_FALSE(TRK_IsCallParamHighZero());
            EXPECT_TRUE(TRK_IsHuntStarted());
            EXPECT_EQ(Functions(Take(OS_TASK_CP)), std::vector<uint32_t>{start_trunking});
            EXPECT_EQ(Take(OS_TASK_MPT_PAI).size(), 1u);

            EXPECT_EQ(t.tick->one_shot, 0);

            // The options record reaches the application.
            EXPECT_EQ(TRKAPP_IsRunning(), 0u);
            drvtest::RunCalls(OS_TASK_PERS);
            ASSERT_EQ(TRKAPP_IsRunning(), 1u);
            EXPECT_EQ(TRKAPP_GetOptionsRecord()->stop.raw(), OS_FnToU32(&MPT_RequestStop));
            EXPECT_EQ(Reports(), std::vector<uint32_t>{});
        });
    }
}

// The procedure timers and the 500 ms tick post their timer events (10, 11
// and 17, a big-endian code after the header) to the "MPT task"; the tick
// goes on posting.
TEST_F(MptProcStartTest, ProcedureTimersAndTheTickPostTimerEvents) {
    Run([] {
        const MPT_StartBlock b = Block(1);
        MPT_StartProcedures(&b);
        struct Event {
            uint16_t number;
            uint16_t length;
            std::vector<uint8_t> body;
        };
        const auto events = [] {
            std::vector<Event> out;
            drvtest::TakeMessages(OS_TASK_MPT, [&](OS_Message* m) {
                const auto* body = reinterpret_cast<const uint8_t*>(m) + sizeof(OS_Message);
                out.push_back({m->number, m->length, std::vector<uint8_t>(body, body + 4)});
            });
            return out;
        };
        const auto codes = [](const std::vector<Event>& list) {
            std::vector<uint32_t> out;
            for (const Event& e : list) {
                EXPECT_EQ(e.number, MPT_MSG_TIMER_EVENT);
                EXPECT_EQ(e.length, 12);
                out.push_back(be::Get32(e.body.data()));
            }
            return out;
        };
        EXPECT_TRUE(events().empty());
        OS_TimerStart(MPT_CommonState.procTimerA, 20);
        OS_TimerStart(MPT_CommonState.procTimerB, 40);
        cyg_thread_delay(550 / OS_TICK_MS);
        const std::vector<Event> first = events();
        EXPECT_EQ(codes(first), (std::vector<uint32_t>{10, 11, 17}));
        if (!first.empty()) {
            EXPECT_EQ(first[0].body, (std::vector<uint8_t>{0, 0, 0, 10}));
        }
        cyg_thread_delay(500 / OS_TICK_MS);
        // The registration's one-second tick (event 8) falls due with it.
        std::vector<uint32_t> second = codes(events());
        EXPECT_EQ(std::count(second.begin(), second.end(), MPT_REG_TICK_TIMER_EVENT), 1);
        second.erase(std::remove(second.begin(), second.end(), MPT_REG_TICK_TIMER_EVENT), second.end());
        EXPECT_EQ(second, std::vector<uint32_t>{17});
    });
}

TEST_F(MptProcStartTest, StartKindReachesTheRegistrationModule) {
    for (const uint32_t start_kind : {1u, 0u, 2u}) {
        Run([&] {
            const MPT_StartBlock b = Block(1, start_kind);
            MPT_StartProcedures(&b);
            // The start block's value is the registration's keep mode.
            EXPECT_EQ(MPT_RegistrationKeepModeForTest(), 0x12345678u) << start_kind;
            EXPECT_TRUE(OS_TimerIsRunning(MPT_RegistrationStateForTest()->tickTimer)) << start_kind;
        });
    }
}

// With the acquisition machine already running the start asks the core for
// a registration instead of a hunt; the options record is posted all the same.
TEST_F(MptProcStartTest, FullStartWithTheAcquisitionRunningAsksForRegistration) {
    Run([] {
        const uint32_t require = FunctionOf(OS_TASK_CP, [] { TRK_PostRequireRegistration(); });
        TRK_SetAcqStateForTest(Svc_St);
        DirtyCommonState();
        const MPT_StartBlock b = Block(1);
        MPT_StartProcedures(&b);
        EXPECT_EQ(Functions(Take(OS_TASK_CP)), std::vector<uint32_t>{require});
        EXPECT_FALSE(TRK_IsHuntStarted());
        EXPECT_NE(MPT_CommonState.procTimerA, nullptr);
        EXPECT_EQ(MPT_GetTickTimerForTest(), nullptr);
        EXPECT_EQ(MPT_CommonState.codewordCounter, 77);
        drvtest::RunCalls(OS_TASK_PERS);
        EXPECT_EQ(TRKAPP_IsRunning(), 1u);
    });
}

TEST_F(MptProcStartTest, SecondFullStartWithoutStopIsFatal) {
    const drvtest::Result r = drvtest::OnBoard([] {
        Forget();
        for (uint32_t id : {OS_TASK_MPT, OS_TASK_MPT_PAI}) boardstart::InitTaskQueue(id);
        TRK_LoadNetworkRecord(kMptNetwork);
        MPT_LoadPersonality(kMptNetwork);
        TRK_SetAcqStateForTest(Svc_St);
        const MPT_StartBlock b = Block(1);
        MPT_StartProcedures(&b);
        MPT_StartProcedures(&b);
    });
    EXPECT_TRUE(r.fatal);
    EXPECT_EQ(r.code, 0u);
    Forget();
}

// ---- the options record

struct OptionsCase {
    const char* name;
    const char* overlay;
    uint16_t option_word;
    uint8_t bytes[7];  // option bytes 1..7
};

class MptOptionsRecordTest : public MptProcStartTest, public ::testing::WithParamInterface<OptionsCase> {
protected:
    void Edit(trktest::TrunkedConfig& c) override { c.Apply(GetParam().overlay); }
};

// trunked.cfg: option mask bits 1 and 7, flag 98831 and field 93952 set,
// standard data on. The second configuration turns each of them around.
const OptionsCase kOptionsCases[] = {
    {"trunked configuration", "", 0x07FB, {0, 0, 0, 1, 1, 1, 0}},
    {"every input changed",
     "0x018C01 = 1\n0x018C02 = 0\n0x018C05 = 1\n0x018C06 = 1\n0x018C08 = 0\n"
     "0x01820F[1] = 0\n0x016F00[1] = 0\n0x016F07[1] = 1\n0x017D03[1] = 0\n",
     0x07EB,
     {1, 1, 1, 0, 0, 0, 1}},
    {"option bit 15 alone counts in byte 4", "0x018C02 = 0\n0x018C08 = 0\n0x018C10 = 1\n", 0x07FB,
     {0, 0, 0, 1, 1, 1, 0}},
};

TEST_P(MptOptionsRecordTest, StartCompletesTheConstantRecord) {
    const OptionsCase& c = GetParam();
    Run([&] {
        const MPT_StartBlock b = Block(1);
        MPT_StartProcedures(&b);
        drvtest::RunCalls(OS_TASK_PERS);
        ASSERT_EQ(TRKAPP_IsRunning(), 1u);
        const TRKAPP_OptionsRecord* r = TRKAPP_GetOptionsRecord();
        EXPECT_EQ(r->capabilities, c.option_word);
        const uint8_t bytes[7] = {r->netOptionB4, r->netOptionB0, r->netOptionB5, r->netOptionOther,
                                  r->statusFree, r->netFlag88, r->netFlag89};
        for (int i = 0; i < 7; ++i) EXPECT_EQ(bytes[i], c.bytes[i]) << "option byte " << i + 1;
        EXPECT_EQ(r->callSetupAllowed, 1);
        EXPECT_EQ(r->maxDataBits, 0x2C0u);
        EXPECT_EQ(r->maxTextSize, 0x2C0u);
        EXPECT_EQ(r->textSizeUnit, 0u);
        EXPECT_EQ(r->maxStatus, 0x1F);
        EXPECT_EQ(r->reservedStatusA, 0);
        EXPECT_EQ(r->reservedStatusB, 31);
        EXPECT_EQ(r->callOptionMask, 0x86);
        EXPECT_EQ(r->isHandoverProvider, 0u);
        EXPECT_EQ(r->restrictions, 0u);
        EXPECT_EQ(r->requestOps.raw(), OS_PtrToU32(&MPT_AppRequestOps)) << "the request operations";
        EXPECT_EQ(r->statusReportOps.raw(), OS_PtrToU32(&MPT_AppStatusReportOps));
        EXPECT_EQ(r->reportDataOps.raw(), OS_PtrToU32(&MPT_AppReportDataOps));
        EXPECT_EQ(r->stop.raw(), OS_FnToU32(&MPT_RequestStop));
        EXPECT_EQ(Reports(), std::vector<uint32_t>{});
        // The application told the bound provider the pressel is released
        // (slot 18 with 1): the stack's pressel change with word 1.
        const std::vector<Queued> mpt = Take(OS_TASK_MPT);
        ASSERT_EQ(mpt.size(), 1u);
        EXPECT_EQ(mpt[0].number, MPT_MSG_PRESSEL_CHANGE);
    });
}

INSTANTIATE_TEST_SUITE_P(Networks, MptOptionsRecordTest, ::testing::ValuesIn(kOptionsCases),
                         [](const ::testing::TestParamInfo<OptionsCase>& i) {
                             std::string n = i.param.name;
                             for (char& ch : n) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return n;
                         });

// The module reset brings the constant defaults back: a start after a
// network without standard data leaves nothing of it behind.
TEST_F(MptProcStartTest, ResetStartStateRestoresTheRecordAndClearsTheState) {
    Run([] {
        MPT_SetTuneOutcome(MPT_TUNE_FAILED_MARK);
        MPT_SetModemCarrier(1);
        MPT_SetTransactionFlags(4);
        MPT_SetCallState(MPT_CALL_INCOMING);
        MPT_StartCodewordCountdown(3);
        const MPT_StartBlock b = Block(1);
        MPT_StartProcedures(&b);
        MPT_DeleteProcTimers();
        TRKAPP_OptionsRecord before = *MPT_GetOptionsRecordForTest();
        EXPECT_EQ(before.statusFree, 1);
        MPT_ResetStartState();
        const TRKAPP_OptionsRecord* after = MPT_GetOptionsRecordForTest();
        EXPECT_EQ(after->statusFree, 0);
        EXPECT_EQ(after->netOptionOther, 0);
        EXPECT_EQ(after->reservedStatusB, 0);
        EXPECT_EQ(after->capabilities, 0x07FB);
        EXPECT_EQ(MPT_GetTuneOutcome(), MPT_TUNE_NONE);
        EXPECT_EQ(MPT_HasCarrier(), 0u);
        EXPECT_EQ(MPT_GetTransactionFlags(), 0);
        EXPECT_EQ(MPT_GetCallState(), MPT_CALL_INACTIVE);
        EXPECT_EQ(MPT_GetCodewordCountdown(), 0);
    });
}

// ---- stop

// The application stops the installed provider through its record's stop
// function (the stack's stop request) with the kind; the provider's
// stand-in calls of the application's own cleanup are not the test's.
void AppStop(uint32_t kind) {
    ASSERT_EQ(TRKAPP_GetOptionsRecord()->stop.raw(), OS_FnToU32(&MPT_RequestStop));
    TRKAPP_StopForState(TRKAPP_BIND_STOPPING, kind);
    g_calls.clear();
}

// Kind 2 leaves the procedures with the trunking core running: no core
// stop, no second stage; the application hears that the stack finished.
TEST_F(MptProcStartTest, StopKind2KeepsTheCoreRunning) {
    for (const bool in_call : {false, true}) {
        SCOPED_TRACE(in_call ? "in a call" : "idle");
        Run([&] {
            const uint32_t not_needed = FunctionOf(OS_TASK_CP, [] { TRK_PostRegistrationNotNeeded(); });
            const uint32_t call_end = FunctionOf(OS_TASK_CP, [] { TRK_PostCallEnd(0); });
            const MPT_StartBlock b = Block(1);
            MPT_StartProcedures(&b);
            drvtest::RunCalls(OS_TASK_PERS);
            Take(OS_TASK_CP);
            Take(OS_TASK_MPT);  // the binding start's pressel change (released)
            TRK_SetCallPhase(in_call ? TRK_CALL_PAYLOAD : TRK_CALL_NONE);
            const uint32_t run_state = TRK_GetTrunkingRunState();
            // Over the codeword interface the dekey returns at once: keyed
            // there now.
            MPT_SetPaiActiveForTest(1);
            MPT_PaiSetKeyed(1);
            Take(OS_TASK_MPT_PAI);
            EXPECT_EQ(PersEvents(), std::vector<uint16_t>{CP_EVT_TX_STARTED});
            MPT_StartDwellTimer(5);
            g_calls.clear();

            AppStop(2);
            EXPECT_TRUE(RunOne(OS_TASK_MPT));
            MPT_SetPaiActiveForTest(0);
            EXPECT_EQ(MPT_PaiLinkFlagsForTest() & mpt_pai::kTransmitting, 0) << "dekeyed";

            EXPECT_EQ(Calls(), Names{}) << "no stand-in left among the procedures' resets";
            EXPECT_EQ(MPT_GetDwellRecord()->timer.get(), nullptr) << "the dwell timer deleted";
            EXPECT_EQ(CallCount(Take(OS_TASK_MPT_PAI)), 1u) << "the codeword interface's stop";
            std::vector<uint32_t> cp = {not_needed};
            if (in_call) cp.insert(cp.begin(), call_end);
            EXPECT_EQ(Functions(Take(OS_TASK_CP)), cp);
            EXPECT_EQ(TRK_GetTrunkingRunState(), run_state);
            EXPECT_FALSE(MPT_CommonState.procTimerA);
            EXPECT_FALSE(MPT_CommonState.procTimerB);
            EXPECT_NE(MPT_GetTickTimerForTest(), nullptr);  // the tick goes with the second stage only
            EXPECT_TRUE(Take(OS_TASK_MPT).empty());
            EXPECT_EQ(MPT_CommonState.notStarted, 0);
            // The installed record's start steps also send the application's
            // views (0x1C9C); the dekey is told first and once.
            const std::vector<uint16_t> events = PersEvents();
            EXPECT_EQ(std::count(events.begin(), events.end(), CP_EVT_TX_ENDED), 1) << "the dekey told";
            EXPECT_EQ(events.front(), CP_EVT_TX_ENDED);
            EXPECT_EQ(TRKAPP_GetBindingState(), TRKAPP_BIND_IDLE) << "the application heard the end";
            // The personality stays for the procedures' next start.
            EXPECT_EQ(MPT_IsLevelBroadcastEnabled(), 1);
        });
    }
}

// Any other kind stops the trunking core, whose completion posts the second
// stage: the task ignores messages again, every timer and the personality
// are gone and the stop table has run in its order.
TEST_F(MptProcStartTest, OtherStopKindsEndInTheSecondStage) {
    struct Case {
        uint32_t kind;
        uint8_t tune_outcome;
    };
    for (const Case c : {Case{0, MPT_TUNE_NONE}, Case{1, MPT_TUNE_CHANNEL_MARK}, Case{7, MPT_TUNE_FAILED_MARK}}) {
        SCOPED_TRACE(c.kind);
        Run([&] {
            const MPT_StartBlock b = Block(1);
            MPT_StartProcedures(&b);
            drvtest::RunCalls(OS_TASK_PERS);
            Take(OS_TASK_CP);
            Take(OS_TASK_MPT);  // the binding start's pressel change (released)
            MPT_SetTuneOutcome(c.tune_outcome);
            // Over the codeword interface the dekey returns at once: keyed
            // and searching there now; the transmitter holds the signalling
            // channel, the channel operations listen to the levels.
            MPT_SetPaiActiveForTest(1);
            MPT_PaiSetKeyed(1);
            MPT_PaiStartSyncSearch(1, 0xC4D7, 0);
            Take(OS_TASK_MPT_PAI);
            PersEvents();
            SIG_OwnerResetForTest();
            MPT_TxClaimChannel();
            MPT_ChanStartMeasuring(nullptr);
            ASSERT_EQ(SIG_GetChannelOwner(), MPT_TX_OWNER);
            ASSERT_EQ(MPT_ChanGetInfoForTest().level_listeners, 1);

            AppStop(c.kind);
            EXPECT_TRUE(RunOne(OS_TASK_MPT));  // the first stage
            EXPECT_EQ(TRK_GetTrunkingRunState(), TRK_RUN_STOPPED);
            EXPECT_EQ(MPT_CommonState.notStarted, 0);
            const Timers t = ProcTimers();
            ASSERT_NE(t.tick, nullptr);
            MPT_StartDwellTimer(5);
            g_calls.clear();

            EXPECT_TRUE(RunOne(OS_TASK_MPT));  // the second stage
            MPT_SetPaiActiveForTest(0);
            EXPECT_TRUE(Take(OS_TASK_MPT).empty());
            EXPECT_EQ(MPT_CommonState.notStarted, 1);
            for (OS_Timer* timer : {t.a, t.b, t.tick}) EXPECT_FALSE(OS_TimerIsValid(timer));
            EXPECT_EQ(ProcTimers().a, nullptr);
            EXPECT_EQ(ProcTimers().b, nullptr);
            EXPECT_EQ(ProcTimers().tick, nullptr);
            // Dekeyed only after a tune; the receiver off; the stop table
            // releases the transmitter's channel and the level listeners.
            const uint8_t link = MPT_PaiLinkFlagsForTest();
            EXPECT_EQ((link & mpt_pai::kTransmitting) != 0, c.tune_outcome == MPT_TUNE_NONE);
            EXPECT_EQ(link & mpt_pai::kReceiverOn, 0);
            EXPECT_EQ(SIG_GetChannelOwner(), 0u);
            EXPECT_EQ(MPT_ChanGetInfoForTest().level_listeners, 0);
            EXPECT_EQ(MPT_ChanGetInfoForTest().tune_flag, 1) << "the module resets ran";
            // The procedures' resets, the stop table, then the module resets
            // in table order (the stand-in ones are recorded).
            EXPECT_EQ(Calls(), Names{}) << "no stand-in left among the resets";
            EXPECT_EQ(MPT_GetDwellRecord()->timer.get(), nullptr) << "the dwell timer deleted";
            EXPECT_EQ(CallCount(Take(OS_TASK_MPT_PAI)), 1u) << "the codeword interface's stop";
            // The last row clears the paced-signalling block in the "CP task".
            const_cast<TRK_PacedSignalling*>(TRK_GetPacedSignalling())->pattern = 0x1234;
            EXPECT_GE(drvtest::RunCalls(OS_TASK_CP), 1u);
            EXPECT_EQ(TRK_GetPacedSignalling()->pattern, 0u);
            EXPECT_EQ(MPT_IsLevelBroadcastEnabled(), 0);  // the personality is freed
            EXPECT_EQ(Reports(), std::vector<uint32_t>{450});
            const std::vector<uint16_t> pers = PersEvents();
            EXPECT_EQ(std::count(pers.begin(), pers.end(), CP_EVT_TX_ENDED), c.tune_outcome == MPT_TUNE_NONE ? 0 : 1);
            EXPECT_EQ(TRKAPP_GetBindingState(), TRKAPP_BIND_IDLE) << "the application heard the end";
            // A new start works after the stop.
            MPT_LoadPersonality(kMptNetwork);
            TRK_SetAcqStateForTest(Stopped_St);
            TRK_HuntResetForTest();
            MPT_ResetStartState();
            MPT_StartProcedures(&b);
            EXPECT_NE(ProcTimers().tick, nullptr);
            EXPECT_EQ(Reports(), std::vector<uint32_t>{});
        });
    }
}

// ---- common message handling

TEST_F(MptProcStartTest, CommonHandlingChoosesTheProcedureOfTheCallState) {
    struct Case {
        const char* name;
        uint32_t call_state;
        uint16_t number;
        uint8_t on_control_channel;
        uint8_t slot_counter;
        uint8_t countdown;
        uint8_t previous_status;
        Names calls;
        std::vector<uint32_t> reports;
    };
    const Case cases[] = {
        // The idle procedure hands an application message to the outgoing
        // call start; the incoming-call procedure takes no action on it.
        {"inactive", MPT_CALL_INACTIVE, 0x1040, 1, 3, 0, 0, {}, {}},
        {"outgoing", MPT_CALL_OUTGOING, 0x1040, 1, 3, 0, 0, {}, {}},
        {"incoming", MPT_CALL_INCOMING, 0x1040, 1, 3, 0, 0, {}, {}},
        // The traffic-channel procedure is built: it leaves no record.
        {"payload", MPT_CALL_PAYLOAD, 0x1040, 1, 3, 0, 0, {}, {}},
        {"state 4 is reported", 4, 0x1040, 1, 2, 0, 0, {}, {MPT_ERR_CALL_STATE}},
        {"codeword, first of a slot", MPT_CALL_INACTIVE, MPT_MSG_RX_CODEWORD, 1, 2, 0, 0, {}, {}},
        {"codeword, second of a slot", MPT_CALL_INACTIVE, MPT_MSG_RX_CODEWORD, 1, 3, 0, 0, {}, {}},
        {"codeword during a countdown", MPT_CALL_OUTGOING, MPT_MSG_RX_CODEWORD, 1, 2, 4, 0, {}, {}},
        {"other message during a countdown", MPT_CALL_OUTGOING, 0x1045, 1, 3, 4, 0x02, {}, {}},
        {"codeword on a traffic channel, odd count", MPT_CALL_PAYLOAD, MPT_MSG_RX_CODEWORD, 0, 3, 0, 0, {}, {}},
        {"registration in progress", MPT_CALL_INACTIVE, MPT_MSG_RX_CODEWORD, 1, 2, 0, 0x02, {}, {}},
        {"registration in progress, second codeword", MPT_CALL_INACTIVE, MPT_MSG_RX_CODEWORD, 1, 1, 0, 0x03,
         {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Run([&] {
            MPT_SetCallState(c.call_state);
            TRK_SetOnControlChannel(c.on_control_channel);
            MPT_CommonState.slotCodewordCounter = c.slot_counter;
            MPT_CommonState.previousStatus = c.previous_status;
            if (c.countdown != 0) MPT_StartCodewordCountdown(c.countdown);
            g_calls.clear();
            OS_Message msg{sizeof(OS_Message), c.number, 0};
            MPT_HandleCommonMessage(&msg);
            EXPECT_EQ(Calls(), c.calls);
            EXPECT_EQ(Reports(), c.reports);
        });
    }
}

// The registration procedure sees messages only while MPT1327 is the active
// protocol.
TEST_F(MptProcStartTest, RegistrationHandlerOnlyForTheMptProtocol) {
    Run([] {
        TRK_SetServiceKind(TRK_PROTOCOL_DMR_TIER3);
        MPT_CommonState.previousStatus = 0x02;
        OS_Message msg{sizeof(OS_Message), 0x1040, 0};
        MPT_HandleCommonMessage(&msg);
        EXPECT_EQ(Calls(), (Names{}));
    });
}

// A running registration hears its answer time-out (timer event 7; with no
// done callback its result is an error report) unless a countdown runs.
TEST_F(MptProcStartTest, RegistrationHearsItsTimerEventsOutsideACountdown) {
    for (const uint8_t countdown : {0, 4}) {
        SCOPED_TRACE(int(countdown));
        Run([&] {
            MPT_SetCallState(MPT_CALL_INACTIVE);
            MPT_CommonState.previousStatus = 0x02;
            if (countdown != 0) MPT_StartCodewordCountdown(countdown);
            struct {
                OS_Message head;
                uint8_t code[4];
            } msg{{sizeof msg, MPT_MSG_TIMER_EVENT, 0}, {0, 0, 0, MPT_REG_ANSWER_TIMER_EVENT}};
            MPT_HandleCommonMessage(&msg.head);
            EXPECT_EQ(Reports(), countdown == 0 ? std::vector<uint32_t>{MPT_ERR_REG_NO_CALLBACK}
                                                : std::vector<uint32_t>{});
        });
    }
}

// Every other control-channel codeword reaches the procedure while no
// countdown runs. A countdown of n ends at the n-th slot, whose first
// codeword reaches the procedure again: n - 1 slots are held back.
TEST_F(MptProcStartTest, CountdownHoldsBackSlots) {
    Run([] {
        TRK_SetOnControlChannel(1);
        // The incoming-call procedure steps the call's request attempt once
        // for each codeword it sees: an attempt waiting for an answer counts
        // them.
        MPT_SetCallState(MPT_CALL_INCOMING);
        MPT_AttemptRecord* attempt = MPT_GetRequestAttempt();
        const uint8_t request[6] = {};
        MPT_InitAttempt(0x40, 3, request, attempt);
        attempt->flags |= MPT_ATTEMPT_WAITING;
        MPT_SetCurrentAttempt(attempt);
        MPT_CommonState.randomAccessWait = 255;
        uint32_t reached = 0;
        auto codeword = [&] {
            // As the dispatcher counts: one per codeword, the countdown per slot.
            MPT_Common& c = MPT_CommonState;
            ++c.slotCodewordCounter;
            if (MPT_IsCodewordCountEven() != 0 && (c.statusFlagsB & 0x02) != 0) MPT_CodewordCountdownStep();
            attempt->slotsWaited = 0;
            OS_Message msg{sizeof(OS_Message), MPT_MSG_RX_CODEWORD, 0};
            MPT_HandleCommonMessage(&msg);
            reached += attempt->slotsWaited;
        };
        MPT_CommonState.slotCodewordCounter = 1;  // as after a sync word
        for (int i = 0; i < 6; ++i) codeword();
        EXPECT_EQ(reached, 3u);

        reached = 0;
        MPT_StartCodewordCountdown(3);
        for (int i = 0; i < 4; ++i) codeword();  // two slots held back
        EXPECT_EQ(reached, 0u);
        EXPECT_NE(MPT_CommonState.statusFlagsB & 0x02, 0);
        for (int i = 0; i < 4; ++i) codeword();
        EXPECT_EQ(reached, 2u);
        EXPECT_EQ(MPT_CommonState.statusFlagsB & 0x02, 0);
        MPT_DropAttempt(attempt);
        MPT_SetCurrentAttempt(nullptr);
    });
}

TEST_F(MptProcStartTest, CountdownStepAndStop) {
    Run([] {
        MPT_Common& c = MPT_CommonState;
        c.statusFlagsB = 0x04;  // the system-mismatch mark is left alone
        MPT_StartCodewordCountdown(2);
        EXPECT_EQ(c.statusFlagsB, 0x06);
        MPT_CodewordCountdownStep();
        EXPECT_EQ(MPT_GetCodewordCountdown(), 1);
        EXPECT_EQ(c.statusFlagsB, 0x06);
        MPT_CodewordCountdownStep();
        EXPECT_EQ(MPT_GetCodewordCountdown(), 0);
        EXPECT_EQ(c.statusFlagsB, 0x04);
        MPT_CodewordCountdownStep();  // not below 0
        EXPECT_EQ(MPT_GetCodewordCountdown(), 0);

        MPT_StartCodewordCountdown(0);  // the next slot ends it
        EXPECT_EQ(c.statusFlagsB, 0x06);
        MPT_CodewordCountdownStep();
        EXPECT_EQ(c.statusFlagsB, 0x04);

        MPT_StartCodewordCountdown(9);
        MPT_StopCodewordCountdown();
        EXPECT_EQ(c.statusFlagsB, 0x04);
        EXPECT_EQ(MPT_GetCodewordCountdown(), 0);
    });
}

// ---- receiver

// The receiver restarts with mode 14 on the control channel, 54 on a
// traffic channel in data mode, else 22: the sync search for the control
// word, the traffic and data words, or the traffic word, through the
// codeword interface when it is active.
TEST_F(MptProcStartTest, RearmReceiverSearchesTheSyncWordsOfTheChannel) {
    struct Case {
        const char* name;
        uint8_t on_control_channel;
        uint8_t channel_mode;
        uint32_t pai_active;
        uint8_t count;  // 2: the data word as well
        uint16_t word;
    };
    constexpr uint16_t kControlWord = 0xC4D7;
    constexpr uint16_t kTrafficWord = 0x3B28;  // the complement of the configured word
    const Case cases[] = {
        {"control channel", 1, 0, 0, 1, kControlWord},
        {"control channel, data mode set", 1, 1, 0, 1, kControlWord},
        {"traffic channel", 0, 0, 0, 1, kTrafficWord},
        {"traffic channel, data mode", 0, 1, 0, 2, kTrafficWord},
        {"codeword interface, control channel", 1, 0, 1, 1, kControlWord},
        {"codeword interface, data mode", 0, 1, 1, 2, kTrafficWord},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Run([&] {
            TRK_SetOnControlChannel(c.on_control_channel);
            MPT_CommonState.channelMode = c.channel_mode;
            MPT_CommonState.receiveMode = 2;
            MPT_ModemReset();
            MPT_PaiStopSyncSearch();
            Take(OS_TASK_CP);
            MPT_SetPaiActiveForTest(c.pai_active);
            MPT_RearmReceiver();
            MPT_SetPaiActiveForTest(0);
            // The modem's receive set-up goes to the "CP task"; the codeword
            // interface searches itself.
            std::vector<std::vector<uint8_t>> setups;
            drvtest::TakeMessages(OS_TASK_CP, [&](OS_Message* m) {
                const auto* p = reinterpret_cast<const uint8_t*>(m);
                if (m->number == MPT_MSG_MODEM_RX_ON) setups.emplace_back(p, p + m->length);
            });
            const bool pai_searches = (MPT_PaiLinkFlagsForTest() & mpt_pai::kReceiverOn) != 0;
            if (c.pai_active != 0) {
                EXPECT_TRUE(setups.empty());
                EXPECT_TRUE(pai_searches);
                EXPECT_EQ(MPT_PaiIsExpectedSync(c.word), 1u);
                EXPECT_EQ(MPT_PaiIsExpectedSync(static_cast<uint16_t>(c.word ^ 0x0100)), 0u);
            } else {
                EXPECT_FALSE(pai_searches);
                EXPECT_EQ(MPT_ModemRxStateForTest(), 1u);
                EXPECT_EQ(MPT_ModemSyncCountForTest(), c.count);
                ASSERT_EQ(setups.size(), 1u);
                EXPECT_EQ(setups[0].size(), sizeof(MPT_ModemRxOnMessage));
                MPT_ModemRxOnMessage m;
                std::memcpy(&m, setups[0].data(), sizeof m);
                EXPECT_EQ(m.params[1], c.count);
                EXPECT_EQ(m.params[2], c.word);
            }
            EXPECT_EQ(MPT_CommonState.receiveMode, 1);
            EXPECT_EQ(MPT_CommonState.receiverArmed, 1);
        });
    }
}

// ---- call state

TEST_F(MptProcStartTest, EndCallTellsTheCoreAndTheApplication) {
    Run([] {
        trktest::TraceReader trace;
        MAP27_ResetForTest();
        TRK_SetTraceSwitches(TRK_TRACE_CHANNEL_STATUS);
        TRK_SetOptionBitsD(TRK_OPTION_TRACE | TRK_OPTION_D0);
        TRK_SetTraceLengthLimit(81);
        trace.Restart();
        MPT_SetCallState(MPT_CALL_OUTGOING);
        MPT_SetCallState(MPT_CALL_PAYLOAD);
        Take(OS_TASK_CP);
        MPT_EndCall(0x0105);

        EXPECT_EQ(MPT_GetCallState(), MPT_CALL_INACTIVE);
        EXPECT_FALSE(TRK_IsOptionD0Set());
        EXPECT_TRUE(TRK_IsTraceEnabled());
        const std::vector<Queued> cp = Take(OS_TASK_CP);
        ASSERT_EQ(cp.size(), 1u);
        uint16_t reason = 0;
        ASSERT_EQ(cp[0].payload.size(), sizeof reason);
        std::memcpy(&reason, cp[0].payload.data(), sizeof reason);
        EXPECT_EQ(reason, 0x0105);
        uint8_t event[TRKAPP_SERVICE_EVENT_SIZE] = {};
        EXPECT_EQ(TRKAPP_PostsOfKindForTest(TRKAPP_POST_SERVICE_EVENT, event), 1u);
        EXPECT_EQ(be::Get32(event), 14u);
        EXPECT_EQ(trace.Texts(), (std::vector<std::string>{"Inactive -> Outgoing", "Outgoing -> Payload",
                                                           "Payload -> Inactive"}));
    });
}

}  // namespace

}  // namespace mpt_procstart_test
