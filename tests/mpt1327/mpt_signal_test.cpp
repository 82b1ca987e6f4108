// MPT1327's dialling through the paced sender: the owner task and the
// transmitter wait follow whether MPT1327 is the active protocol; a pause
// is timed without a tone.
#include <gtest/gtest.h>

#include "callproc/cp_radio_services.h"
#include "drivers/audio_route.h"
#include "drivers/driver_support.h"
#include "mpt1327/mpt_signal.h"
#include "radio_hw/dsp_support.h"
#include "radio_hw/signal_support.h"

namespace {

using sigtest::Pass;

TEST(MptSignal, ArmsForItsTaskWhileActiveAndDialsWithPauses) {
    dsptest::OnDsp([] {
        IOTXRX_SignalResetForTest();
        IO_AudioRequestClient(8);  // the tone path's audio client
        IO_AudioApplyClient8();
        CP_RadioServicesResetForTest();
        MPT_DialResetForTest();
        const OS_TaskRecord* row = OS_GetTaskRecord(OS_TASK_MPT);
        OS_QueueInit(OS_GetTaskQueue(OS_TASK_MPT), row->pool.get(), row->pool_units, 0, 0, 0);

        MPT_ArmDialling(0, 100, 300, 200, 400);  // not active: "CP task", no wait
        EXPECT_EQ(IOTXRX_GetSignalState()->owner_task, OS_TASK_CP);
        EXPECT_EQ(IOTXRX_GetSignalState()->no_tx_wait, 1);

        MPT_SetProtocolActive(true);
        CP_SetTxStateForTest(1);
        MPT_ArmDialling(0, 100, 300, 200, 400);
        EXPECT_EQ(IOTXRX_GetSignalState()->owner_task, OS_TASK_MPT);
        EXPECT_EQ(IOTXRX_GetSignalState()->no_tx_wait, 0);
        IOTXRX_QueueSignalItem('9');
        IOTXRX_QueueSignalItem('-');
        IOTXRX_QueueSignalEnd();
        Pass(2000, OS_TASK_MPT);
        const MPT_DialRecord* r = MPT_GetDialRecord();
        EXPECT_EQ(r->digits, 2u);
        EXPECT_EQ(r->refused, 0u);
        EXPECT_EQ(r->stops, 1u);
        EXPECT_EQ(r->finished, 1u);
        // The tone of "9" ran on through the pause and stopped at the end.
        EXPECT_EQ(dsptest::Dsp().CountRequests(23), 1u);
        EXPECT_EQ(dsptest::Dsp().CountRequests(24), 1u);
    });
}

}  // namespace
