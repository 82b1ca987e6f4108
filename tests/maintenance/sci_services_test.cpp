// The serial command interface's services for other modules: the deferred
// action and its conditions, the FFSK link's send-length note.
#include <gtest/gtest.h>

#include "data_services/rds_requests.h"
#include "data_services/rds_status_txn.h"
#include "maintenance/sci_services.h"
#include "tests/drivers/driver_support.h"

namespace sci_services_test {

namespace {

// Drives SCI_DeferAction through its timer and the posted call, counting runs in g_runs, and
// checks the frame-length and emergency notes by direct calls. The tests reset the services at
// both ends, since that state is shared between them.
unsigned g_runs = 0;
void Deferred(void) { ++g_runs; }

// Waits (virtual time) for the 20 ms timer and runs the posted call.
void Settle() {
    // A tick is 10 ms, so 3 ticks make 30 ms: the 20 ms timer has expired before the queue is
    // drained.
    cyg_thread_delay(3);
    drvtest::RunCalls(OS_TASK_PERS);
}

TEST(SciServices, DeferredActionRunsOnlyInModeTwoOffTheAir) {
    const drvtest::Result r = drvtest::OnBoard([] {
        SCI_ServicesResetForTest();
        struct Case {
            uint32_t mode;
            bool rf_active;
            unsigned runs;
        } cases[] = {{2, false, 1}, {0, false, 0}, {16, false, 0}, {2, true, 0}};
        for (const Case& c : cases) {
            g_runs = 0;
            RDS_SetTransactionMode(c.mode);
            if (c.rf_active) {
                RDS_OnRfActive();
            } else {
                RDS_OnRfIdle();
            }
            SCI_DeferAction(Deferred);
            EXPECT_EQ(g_runs, 0u) << "not at once";
            Settle();
            EXPECT_EQ(g_runs, c.runs) << c.mode << " " << c.rf_active;
            // A second wait catches a repeated run, or a refused action kept for later.
            Settle();
            EXPECT_EQ(g_runs, c.runs) << "once";
        }
        // The last case leaves mode 2 with RF active, so both are put back.
        RDS_OnRfIdle();
        RDS_SetTransactionMode(0);
        SCI_ServicesResetForTest();
    });
    EXPECT_FALSE(r.fatal);
}

TEST(SciServices, FrameLengthNoteAndReceiveResume) {
    SCI_ServicesResetForTest();
    SCI_NoteFrameLength(45, 1);
    EXPECT_EQ(SCI_GetNotedFrameLength(), 45u);
    EXPECT_TRUE(SCI_IsLinkSending());
    SCI_ResumeLinkReceive();
    EXPECT_FALSE(SCI_IsLinkSending());
    SCI_NoteEmergency(3);
    EXPECT_EQ(SCI_GetEmergencyOption(), 3u);
    SCI_ServicesResetForTest();
}

}  // namespace

}  // namespace sci_services_test
