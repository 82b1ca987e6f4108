// The task table and start-up: init functions in row order, the call-only
// tasks serving during later inits, the release, and the init thread's end.
#include <gtest/gtest.h>

#include <vector>

#include "os_spine_support.h"
#include "storage/flash.h"
#include "storage/rram.h"
#include "system/os_msg.h"
#include "system/os_time.h"
#include "system/os_task.h"

namespace os_task_test {

namespace {

TEST(OsTask, InitFunctionsRunInRowOrderBeforeTheRelease) {
    spine::ClearCrash();
    spine::Boot([] { cyg_user_start(); }, 150);
    uint16_t w, oldest;
    uint32_t count;
    const OS_MsgHistoryRecord* h = OS_MsgHistory(&w, &oldest, &count);
    // Message tasks with an init function record it, in row order.
    std::vector<uint32_t> inits;
    for (uint32_t k = 0; k < count; ++k) {
        if (h[k].header.sender == OS_CONTEXT_STARTUP) inits.push_back(h[k].work);
    }
    std::vector<uint32_t> expected;
    for (uint32_t id = 0; id < OS_TASK_COUNT; ++id) {
        const OS_TaskRecord* row = OS_GetTaskRecord(id);
        if (row->pool && row->init) expected.push_back(row->init.raw());
    }
    // (The release's settings commit follows as a start-up job.)
    ASSERT_GE(inits.size(), expected.size());
    inits.resize(expected.size());
    EXPECT_EQ(inits, expected);
    for (uint32_t id = 0; id < OS_TASK_COUNT; ++id) {
        EXPECT_EQ(OS_GetTaskControl(id)->task_id, id);
        EXPECT_EQ(OS_GetTaskControl(id)->marker, OS_TASK_CONTROL_MARKER);
    }
    EXPECT_EQ(OS_TraceIdCurrent() >= 0x1000, true);
}

std::vector<int> g_order;
void MarkDatabaseCall(void*) { g_order.push_back(1); }

// The init thread's steps by hand: row 1 is released by its own init, so a
// call-message posted to it runs before row 2 initialises.
void ByHand(cyg_addrword_t) {
    OS_InitTaskSystem();
    OS_CreateTableTasks();
    OS_ResumeTask(OS_TASK_WDOG);
    OS_WaitTaskInitDone();
    OS_ResumeTask(OS_TASK_DATABASE);
    OS_WaitTaskInitDone();
    OS_PostCall(OS_TASK_DATABASE, &MarkDatabaseCall);
    g_order.push_back(0);
    OS_ResumeTask(OS_TASK_FILESYSTEM);
    OS_WaitTaskInitDone();
    g_order.push_back(2);
    plat::RequestStop();
}

TEST(OsTask, CallOnlyTasksServeDuringLaterInits) {
    spine::FormatStorage();
    const plat::RunEnd end = spine::Boot([] {
        spine::BareStart();
        OS_TimeBaseInit();  // the kernel tick, for the watchdog's kick timer
        FLASH_Init();
        RRAM_Init(0);  // the DATABASE task's init sets up the error log on its area
        spine::SpawnThread(&ByHand, OS_INIT_THREAD_PRIORITY);
    });
    EXPECT_EQ(end, plat::RunEnd::kStopped) << spine::Crash().count << " " << spine::Crash().code << " " << spine::Crash().pc << " t=" << plat::Now();
    EXPECT_EQ(g_order, (std::vector<int>{1, 0, 2}));
}

uint32_t g_live_before = 0, g_live_after = 0;

void Sample(cyg_addrword_t) {
    // Sample 80 ms and 120 ms after the release is seen (it is seen up to a
    // tick late): the init thread's block goes back 100 ms after it.
    while (OS_TraceIdCurrent() < 0x1000) cyg_thread_delay(1);
    cyg_thread_delay(8);
    OS_HeapStats st;
    OS_HeapGetStats(&st);
    g_live_before = st.live_bytes;
    cyg_thread_delay(4);
    OS_HeapGetStats(&st);
    g_live_after = st.live_bytes;
    plat::RequestStop();
}

TEST(OsTask, InitThreadBlockIsFreedAfter100Ms) {
    spine::ClearCrash();
    spine::Boot([] {
        cyg_user_start();
        spine::SpawnThread(&Sample, OS_INIT_THREAD_PRIORITY);
    });
    // The 8952-byte block (and at most the small end timer) went back.
    EXPECT_GE(g_live_before - g_live_after, 8952u) << g_live_before << " " << g_live_after;
    EXPECT_LT(g_live_before - g_live_after, 8952u + 100u) << g_live_before << " " << g_live_after;
}

TEST(OsTask, CallOnlyTaskStopsOnAnyOtherMessage) {
    spine::ClearCrash();
    const plat::RunEnd end = spine::Boot([] {
        cyg_user_start();
        spine::SpawnThread([](cyg_addrword_t) {
            cyg_thread_delay(20);
            OS_PostEvent(OS_TASK_BUSY_BEE, 0x1C42, 0);
            cyg_thread_delay(2);
        });
    });
    EXPECT_EQ(end, plat::RunEnd::kResetEntry);
    EXPECT_EQ(spine::Crash().code, 0x1C42u);
}

}  // namespace

}  // namespace os_task_test
