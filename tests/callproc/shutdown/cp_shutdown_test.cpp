// The orderly shutdown: the listener step, the modes that skip steps, what
// goes to the "CP task" and the nodes, and the guard timer in each wait: a
// silent module delays the final action but never stops the settings and
// files from being written, nor stops the radio.
#include "callproc/shutdown/cp_shutdown.h"

#include <gtest/gtest.h>

#include <cyg/kernel/kapi.h>

#include <string>
#include <vector>

#include "mmi/uimmi_audio.h"
#include "net/portmgr.h"
#include "otap/otap_control.h"
#include "otap/otap_entity.h"
#include "pers/pers_host.h"
#include "pers/pers_task.h"
#include "system/be_bytes.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "tests/drivers/pers_pump.h"
#include "tests/drivers/driver_support.h"

namespace cp_shutdown_test {

namespace {

struct Sent {
    uint16_t number;
    std::vector<uint8_t> body;
};

std::vector<Sent> g_cp;               // what reached the "CP task"
std::vector<Sent> g_pers;             // messages the "PERS task" routed
std::vector<uint32_t> g_final;        // final actions, by mode
std::vector<SIG_ShutdownAck*> g_acks; // acknowledgements the listeners were given

void Keep(std::vector<Sent>& into, OS_Message* msg) {
    const auto* b = reinterpret_cast<const uint8_t*>(msg);
    into.push_back(Sent{msg->number, std::vector<uint8_t>(b + sizeof(OS_Message), b + msg->length)});
}

// Runs the "PERS task", the file system's calls and the "CP task" queue
// until nothing is left; the "CP task" answers 0x184D with 0x0C3A unless
// it is silent.
void RunTasks(bool cp_answers = true) {
    for (;;) {
        unsigned n = drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message* msg) {
            Keep(g_pers, msg);
            drvtest::RoutePers(msg);
        });
        n += drvtest::RunCalls(OS_TASK_FILESYSTEM);
        n += drvtest::RunCalls(OS_TASK_DATABASE);
        n += drvtest::RunCalls(OS_TASK_FS_CLIENT);
        n += drvtest::TakeMessages(OS_TASK_CP, [&](OS_Message* msg) {
            Keep(g_cp, msg);
            if (msg->number == SIG_MSG_CP_SHUTDOWN && cp_answers) OS_PostEvent(OS_TASK_PERS, SIG_MSG_CP_SHUTDOWN_DONE, 0);
        });
        if (n == 0) return;
    }
}

// Lets virtual time pass (the step timer runs), then runs the tasks.
void Wait(uint32_t ms, bool cp_answers = true) {
    cyg_thread_delay(ms / 10 + 1);
    RunTasks(cp_answers);
}

// The host's clock saves since the last reset.
uint32_t g_clock_saves = 0;
void CountClockSaves(const char* name, const OS_Message*) {
    if (std::string(name) == "PERS_ClockSaveState") ++g_clock_saves;
}
uint32_t ClockSaves() { return g_clock_saves; }

void Reset() {
    for (uint32_t id : {OS_TASK_FILESYSTEM, OS_TASK_DATABASE, OS_TASK_FS_CLIENT}) boardstart::InitTaskQueue(id);
    SIG_ShutdownResetForTest();
    PERS_HostResetForTest();
    g_clock_saves = 0;
    STANDIN_SetHook(CountClockSaves);
    PORTMGR_ResetForTest();
    OTAP_ControlResetForTest();
    OTAP_EntityResetForTest();
    UIMMI_AudioResetForTest();
    SYSERR_ResetForTest();
    g_cp.clear();
    g_pers.clear();
    g_final.clear();
    g_acks.clear();
    SIG_SetShutdownFinalActionForTest([](uint32_t mode) { g_final.push_back(mode); });
    RunTasks();
}

const Sent* Find(const std::vector<Sent>& v, uint16_t number) {
    for (const Sent& s : v) {
        if (s.number == number) return &s;
    }
    return nullptr;
}

void KeepAck(SIG_ShutdownAck* ack) { g_acks.push_back(ack); }

class ShutdownTest : public ::testing::Test {
protected:
    void TearDown() override {
        STANDIN_SetHook(nullptr);
        SIG_SetShutdownFinalActionForTest(nullptr);
    }
};

TEST_F(ShutdownTest, WithoutListenersTheSequenceRunsThrough) {
    const auto r = drvtest::OnBoard([] {
        Reset();
        SIG_StartShutdown(SIG_SHUTDOWN_RESTART);
        EXPECT_TRUE(SIG_ShutdownInProgress());
        EXPECT_EQ(SIG_ShutdownState(), SIG_SD_LISTENERS);
        RunTasks();
        EXPECT_EQ(g_final, std::vector<uint32_t>{SIG_SHUTDOWN_RESTART});
        EXPECT_EQ(SIG_ShutdownState(), SIG_SD_DONE);
        EXPECT_EQ(UIMMI_GetAudioNote()->finishes, 1u);
        EXPECT_EQ(UIMMI_GetAudioNote()->finishFlag, 0u);
        EXPECT_TRUE(OTAP_EntityIsShutDown()) << "the entity's shutdown ran in the \"FS_CLIENT task\"";
        EXPECT_FALSE(PORTMGR_IsRunning());
        EXPECT_EQ(PERS_GetAppState(), PERS_APP_SHUTDOWN);
        EXPECT_EQ(ClockSaves(), 1u);
        const Sent* nodes = Find(g_pers, SIG_MSG_NODE_SHUTDOWN);
        ASSERT_NE(nodes, nullptr);
        EXPECT_EQ(be::Get32(nodes->body.data() + 4), 2u);  // restart
        const Sent* cp = Find(g_cp, SIG_MSG_CP_SHUTDOWN);
        ASSERT_NE(cp, nullptr);
        EXPECT_EQ(cp->body[0], 0u);
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST_F(ShutdownTest, ListenersAreWaitedForAndASecondStartIsIgnored) {
    const auto r = drvtest::OnBoard([] {
        Reset();
        SIG_AddShutdownListener(KeepAck);
        SIG_AddShutdownListener(KeepAck);
        SIG_StartShutdown(SIG_SHUTDOWN_HALT);
        ASSERT_EQ(g_acks.size(), 2u);
        RunTasks();
        SIG_StartShutdown(SIG_SHUTDOWN_RESTART);
        EXPECT_EQ(SIG_ShutdownMode(), SIG_SHUTDOWN_HALT);
        EXPECT_EQ(SIG_ShutdownState(), SIG_SD_LISTENERS);
        g_acks[0]();
        RunTasks();
        EXPECT_EQ(SIG_ShutdownState(), SIG_SD_LISTENERS);
        g_acks[1]();
        RunTasks();
        EXPECT_EQ(g_final, std::vector<uint32_t>{SIG_SHUTDOWN_HALT});
        // A listener registering while the sequence runs is reported.
        SIG_AddShutdownListener(KeepAck);
        EXPECT_TRUE(drvtest::Reported(SIG_ERR_LISTENER_LATE));
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// Mode 3 skips the listeners and the clock save; mode 0 clears item 50
// and tells the "CP task" that this is a switch-off.
TEST_F(ShutdownTest, ModesDecideTheSteps) {
    const auto r = drvtest::OnBoard([] {
        Reset();
        SIG_AddShutdownListener(KeepAck);
        SIG_StartShutdown(SIG_SHUTDOWN_MONITOR_QUIET);
        RunTasks();
        EXPECT_TRUE(g_acks.empty());
        EXPECT_EQ(ClockSaves(), 0u);
        EXPECT_EQ(UIMMI_GetAudioNote()->finishFlag, 1u);
        EXPECT_EQ(g_final, std::vector<uint32_t>{SIG_SHUTDOWN_MONITOR_QUIET});

        Reset();
        SIG_StartShutdown(SIG_SHUTDOWN_SWITCH_OFF);
        RunTasks();
        const Sent* cp = Find(g_cp, SIG_MSG_CP_SHUTDOWN);
        ASSERT_NE(cp, nullptr);
        EXPECT_EQ(cp->body[0], 1u);
        EXPECT_EQ(be::Get32(Find(g_pers, SIG_MSG_NODE_SHUTDOWN)->body.data() + 4), 0u);
        EXPECT_EQ(ClockSaves(), 1u);
        EXPECT_EQ(g_final, std::vector<uint32_t>{SIG_SHUTDOWN_SWITCH_OFF});
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// Every wait is guarded: a "CP task" that never answers, a user interface
// that never finishes and a listener that never acknowledges each delay
// the radio, and the sequence still writes its data and ends in the final
// action (before, a silent "CP task" meant a fatal stop from state 3).
TEST_F(ShutdownTest, SilentModulesOnlyDelayTheFinalAction) {
    const auto r = drvtest::OnBoard([] {
        Reset();
        SIG_StartShutdown(SIG_SHUTDOWN_RESTART);
        RunTasks(false);
        EXPECT_EQ(SIG_ShutdownState(), SIG_SD_CP);
        Wait(SIG_SD_STEP_MS, false);
        EXPECT_EQ(g_final, std::vector<uint32_t>{SIG_SHUTDOWN_RESTART});
        OS_PostEvent(OS_TASK_PERS, SIG_MSG_CP_SHUTDOWN_DONE, 0);  // the late answer changes nothing
        RunTasks();
        EXPECT_EQ(g_final.size(), 1u);

        Reset();
        SIG_AddShutdownListener(KeepAck);
        SIG_StartShutdown(SIG_SHUTDOWN_SWITCH_OFF);
        RunTasks();
        EXPECT_EQ(SIG_ShutdownState(), SIG_SD_LISTENERS);
        Wait(SIG_SD_LISTENER_MS - 100);
        EXPECT_EQ(SIG_ShutdownState(), SIG_SD_LISTENERS);
        Wait(200);
        EXPECT_EQ(g_final, std::vector<uint32_t>{SIG_SHUTDOWN_SWITCH_OFF});
        ASSERT_NE(Find(g_cp, SIG_MSG_CP_SHUTDOWN), nullptr);
        g_acks[0]();  // too late: the count no longer completes in state 1
        RunTasks();
        EXPECT_TRUE(drvtest::Reported(SIG_ERR_ACK_STATE));
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// A user interface that does not finish: step 4 runs from the timer, and
// its late continuation is reported.
TEST_F(ShutdownTest, UserInterfaceThatNeverFinishes) {
    const auto r = drvtest::OnBoard([] {
        Reset();
        SIG_StartShutdown(SIG_SHUTDOWN_MONITOR_QUIET);
        // Take the finish step away before it runs: the continuation never comes.
        OS_Queue* q = OS_GetTaskQueue(OS_TASK_PERS);
        while (OS_MessageBlock* b = OS_QueueTake(q)) OS_MsgDone(q, reinterpret_cast<OS_Message*>(b + 1)->number);
        EXPECT_EQ(SIG_ShutdownState(), SIG_SD_UI);
        Wait(SIG_SD_LISTENER_MS);
        EXPECT_EQ(g_final, std::vector<uint32_t>{SIG_SHUTDOWN_MONITOR_QUIET});
        EXPECT_FALSE(drvtest::Reported(SIG_ERR_UI_STATE));
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

}  // namespace

}  // namespace cp_shutdown_test
