// The port manager's posted binding and the mapping of configured port
// numbers: a binding runs in the "SISCM_LOW_LATENCY task"; the same service
// may be bound again, another service on a bound port is a fatal stop.
#include "net/portmgr.h"

#include <gtest/gtest.h>

#include "system/os_msg.h"
#include "system/os_task.h"
#include "tests/drivers/driver_support.h"

namespace {

void InitSiscmQueue() {
    const OS_TaskRecord* row = OS_GetTaskRecord(OS_TASK_SISCM_LOW_LATENCY);
    OS_QueueInit(OS_GetTaskQueue(OS_TASK_SISCM_LOW_LATENCY), row->pool.get(), row->pool_units, 0, 0, 0);
}

unsigned g_opened;
uint32_t Open(PORT_Port*) {
    ++g_opened;
    return 0;
}
const PORTMGR_ServiceRecord kService{&Open, nullptr};

TEST(PortmgrMap, ConfiguredNumbersMapToPortEntries) {
    const struct {
        uint32_t configured, port;
    } cases[] = {{0, 0},  {4, 0},  {1, 1},  {2, 2},  {3, 11}, {10, 11}, {12, 11}, {5, 5},
                 {6, 6},  {7, 7},  {8, 8},  {9, 9},  {11, 10}, {13, 11}, {0xFFFFFFFF, 11}};
    for (const auto& c : cases) EXPECT_EQ(PORTMGR_MapFunctionCode(c.configured), c.port) << c.configured;
}

TEST(PortmgrBind, PostedBindingRunsInTheSiscmTask) {
    const auto r = drvtest::OnBoard([] {
        InitSiscmQueue();
        PORTMGR_ResetForTest();
        g_opened = 0;
        PORTMGR_PostBindService(5, 9, &kService);
        uint32_t f = 0;
        EXPECT_FALSE(PORTMGR_GetBoundFunction(5, &f)) << "not before the task runs it";
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_SISCM_LOW_LATENCY), 1u);
        ASSERT_TRUE(PORTMGR_GetBoundFunction(5, &f));
        EXPECT_EQ(f, 9u);
        EXPECT_EQ(g_opened, 1u);
        // The same service again is a rebinding, not a conflict.
        PORTMGR_PostBindService(5, 9, &kService);
        drvtest::RunCalls(OS_TASK_SISCM_LOW_LATENCY);
        EXPECT_EQ(g_opened, 2u);
        PORTMGR_ResetForTest();
    });
    EXPECT_FALSE(r.fatal);
}

TEST(PortmgrBind, AnotherServiceOnABoundPortIsFatal) {
    const auto r = drvtest::OnBoard([] {
        InitSiscmQueue();
        PORTMGR_ResetForTest();
        PORTMGR_PostBindService(6, 9, &kService);
        PORTMGR_PostBindService(6, 4, &kService);
        drvtest::RunCalls(OS_TASK_SISCM_LOW_LATENCY);
        ADD_FAILURE() << "the second binding went through";
    });
    EXPECT_TRUE(r.fatal);
    EXPECT_EQ(r.code, 4u);
    EXPECT_EQ(r.info, 6u);
}

}  // namespace
