// The test and maintenance interfaces as analog signalling and the
// orderly shutdown use them before they are built: the serial command
// interface's "t" mode needs its port, and the over-the-air programming
// stop is carried out in the "FS_CLIENT task".
#include <gtest/gtest.h>

#include "maintenance/console.h"
#include "maintenance/sci_link.h"
#include "otap/otap_control.h"
#include "otap/otap_entity.h"
#include "tests/drivers/driver_support.h"

namespace maintenance_links_test {

namespace {

using drvtest::OnBoard;

TEST(MaintenanceLinks, TModeNeedsThePort) {
    const auto r = OnBoard([] {
        SCI_LinkResetForTest();
        SCI_SetTModeForTest(true);
        EXPECT_FALSE(SCI_IsTModeActive());  // no port open (tests/maintenance/sci_link_test.cpp opens one)
        SCI_ReleasePortRecord();            // nothing to release
        EXPECT_FALSE(SCI_IsTModeActive());
        EXPECT_EQ(CONSOLE_GetPort(), nullptr);  // no console port is open
        SCI_LinkResetForTest();
    });
    EXPECT_FALSE(r.fatal);
}

TEST(MaintenanceLinks, OtapStopRunsInTheFsClientTask) {
    const auto r = OnBoard([] {
        boardstart::InitTaskQueue(OS_TASK_FS_CLIENT);
        OTAP_ControlResetForTest();
        OTAP_EntityResetForTest();
        OTAP_PostStop();
        EXPECT_FALSE(OTAP_EntityIsShutDown());
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_FS_CLIENT), 1u);
        EXPECT_TRUE(OTAP_EntityIsShutDown());
        OTAP_LoadEnable();
        EXPECT_EQ(OTAP_GetEnable(), 0u);  // no configuration loaded: off
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace maintenance_links_test
