// The display-mode service (flags and states from the notices, the count of
// pop-up node 201 with its 10-second timer) and the key functions other
// tasks request from the engine.
#include "mmi/uimmi_display_service.h"

#include <gtest/gtest.h>

#include <functional>

#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_progkeys.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "tests/drivers/driver_support.h"
#include "tests/mmi/ui_default_db.h"

namespace uimmi_display_service_test {

namespace {

void OnEngine(std::function<void()> body) {
    static std::function<void()> b;
    b = std::move(body);
    uidbtest::DefaultUi ui;
    const drvtest::Result r = drvtest::OnBoard([] {
        const OS_TaskRecord* row = OS_GetTaskRecord(OS_TASK_UIMMI_ENGINE);
        OS_QueueInit(OS_GetTaskQueue(OS_TASK_UIMMI_ENGINE), row->pool.get(), row->pool_units, 0, 0, 0);
        UIMMI_DisplayServiceResetForTest();
        b();
        UIMMI_DisplayServiceResetForTest();
        UIMMI_EngineResetForTest();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

void PassMs(uint32_t ms) {
    for (uint32_t i = 0; i < ms / 10; ++i) cyg_thread_delay(1);
}

// Kinds 2 and 8 load the configured count (1 while unset); the answer is 1
// when the count is not 1; other kinds keep the current count.
TEST(DisplayModeService, CountLoadsByKind) {
    OnEngine([] {
        struct Case {
            uint32_t configured, kind;
            uint32_t answer, current, zero;
        };
        const Case cases[] = {
            {0, 2, 0, 1, 1},  // unset: taken as 1
            {1, 8, 0, 1, 0},
            {3, 8, 1, 3, 0},
            {0, 20, 1, 3, 1},  // kind 20 keeps the 3 of the row before
            {5, 7, 1, 3, 0},
        };
        for (const Case& c : cases) {
            UIMMI_SetDisplayModeCount(c.configured);
            EXPECT_EQ(UIMMI_LoadDisplayModeCount(c.kind), c.answer) << c.configured << " " << c.kind;
            EXPECT_EQ(UIMMI_GetDisplayModeCurrentCount(), c.current) << c.configured << " " << c.kind;
            EXPECT_EQ(UIMMI_IsDisplayModeCountZero(), c.zero) << c.configured;
        }
        for (uint32_t argument : {2u, 8u, 20u, 21u}) EXPECT_EQ(UIMMI_GetDisplayModeTime(argument), 30000u);
        EXPECT_EQ(UIMMI_GetDisplayModeTime(5), 10000u);
    });
}

// The timer counts the current count down every 10 s; at 0 the display mode
// ends. Stopping (or node 201 closing) ends it at once.
TEST(DisplayModeService, TimerCountsDownAndStops) {
    OnEngine([] {
        UIMMI_SetDisplayModeCount(2);
        ASSERT_EQ(UIMMI_LoadDisplayModeCount(2), 1u);
        UIMMI_StartDisplayModeTimer();
        EXPECT_EQ(UIMMI_IsDisplayModePending(), 1u);
        PassMs(9900);
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_UIMMI_ENGINE), 0u);
        PassMs(200);
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_UIMMI_ENGINE), 1u);
        EXPECT_EQ(UIMMI_GetDisplayModeCurrentCount(), 1u);
        EXPECT_EQ(UIMMI_GetDisplayModeTime(2), 10000u);
        PassMs(10100);
        drvtest::RunCalls(OS_TASK_UIMMI_ENGINE);
        EXPECT_EQ(UIMMI_GetDisplayModeCurrentCount(), 0u);
        EXPECT_EQ(UIMMI_IsDisplayModePending(), 0u);
        PassMs(10100);
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_UIMMI_ENGINE), 0u) << "the timer is not started again";

        UIMMI_SetDisplayModeCount(4);
        UIMMI_LoadDisplayModeCount(8);
        UIMMI_StartDisplayModeTimer();
        UIMMI_NotifyNode201Closed();
        EXPECT_EQ(UIMMI_IsDisplayModePending(), 0u);
        PassMs(10100);
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_UIMMI_ENGINE), 0u);
        EXPECT_EQ(UIMMI_GetDisplayModeCurrentCount(), 4u);
    });
}

// A display-mode notice sets flag 1 from its flag byte while on; off clears
// the layer's active byte (and so the flag). The screen-layer notice flag is
// state A, which the status bar's "!" mark follows.
TEST(DisplayModeService, NoticeFlagsAndStateA) {
    OnEngine([] {
        struct Case {
            uint32_t value;
            uint8_t flag1;
        };
        const Case cases[] = {
            {0x10103, 3},  // flag 3, on, shown
            {0x00000, 0},  // off
            {0x00105, 5},  // on, not shown
            {0x00005, 0},  // off again
        };
        for (const Case& c : cases) {
            UIMMI_DisplayModeService(UIMMI_DMS_NOTICE_FLAG, c.value);
            EXPECT_EQ(UIMMI_IsDisplayModeFlag1Set(), c.flag1) << std::hex << c.value;
        }
        UIMMI_DisplayModeService(UIMMI_DMS_NOTICE_FLAG, 0x107);
        UIMMI_ClearDisplayModeFlag1();
        EXPECT_EQ(UIMMI_IsDisplayModeFlag1Set(), 0u) << "the knob set-up clears it";

        UIMMI_DisplayModeService(UIMMI_DMS_SCREEN_NOTICE, 1);
        EXPECT_EQ(UIMMI_IsDisplayModeStateA(), 1u);
        UIMMI_DisplayModeService(UIMMI_DMS_SCREEN_NOTICE, 0);
        EXPECT_EQ(UIMMI_IsDisplayModeStateA(), 0u);

        UIMMI_DisplayModeText("Status text that is longer than the service keeps, by a few more characters");
        char text[64];
        UIMMI_GetDisplayModeText(text, sizeof text);
        EXPECT_EQ(std::string(text).size(), UIMMI_DMS_TEXT_CHARS);
    });
}

// A requested key function runs in the engine task, then its completion with
// the user value; code 0 queues nothing.
uint32_t g_done_user = 0;
uint32_t g_done_count = 0;
void Done(uint32_t user) {
    g_done_user = user;
    ++g_done_count;
}

TEST(RequestedKeyFunction, RunsInTheEngineThenCompletes) {
    OnEngine([] {
        g_done_count = 0;
        UIMMI_RequestKeyFunction(0, Done, 7);
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_UIMMI_ENGINE), 0u);
        UIMMI_RequestKeyFunction(100, Done, 7);
        EXPECT_EQ(g_done_count, 0u) << "not before the engine ran it";
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_UIMMI_ENGINE), 1u);
        EXPECT_EQ(g_done_count, 1u);
        EXPECT_EQ(g_done_user, 7u);
        UIMMI_RequestKeyFunction(81, nullptr, 0);
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_UIMMI_ENGINE), 1u) << "without a completion";
        EXPECT_EQ(g_done_count, 1u);
    });
}

}  // namespace

}  // namespace uimmi_display_service_test
