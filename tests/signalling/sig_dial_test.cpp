// Analog signalling's dial digits through the paced sender: a tone pattern
// per digit, a refused digit reported without a timer, the end told to the
// "PERS task".
#include <gtest/gtest.h>

#include "callproc/core/cp_tone_path.h"
#include "callproc/cp_radio_services.h"
#include "drivers/audio_route.h"
#include "drivers/driver_support.h"
#include "radio_hw/dsp_support.h"
#include "radio_hw/signal_support.h"
#include "signalling/sig_dial.h"
#include "signalling/sig_services.h"

namespace {

using drvtest::Reported;
using sigtest::Pass;

// Numbers of the messages waiting for the "PERS task".
std::vector<uint16_t> PersMessages() {
    std::vector<uint16_t> out;
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_PERS);
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        const uint16_t number = reinterpret_cast<OS_Message*>(b + 1)->number;
        out.push_back(number);
        OS_MsgDone(q, number);
    }
    return out;
}

drvtest::Result OnDial(std::function<void()> body) {
    return dsptest::OnDsp([body = std::move(body)] {
        IOTXRX_SignalResetForTest();
        IO_AudioRequestClient(8);  // the tone path's audio client
        IO_AudioApplyClient8();
        CP_RadioServicesResetForTest();
        SIG_ResetForTest();
        body();
    });
}

TEST(SigDial, DigitsPlayAsTonePatternsAndTheEndIsToldToPers) {
    OnDial([] {
        SIG_ArmDialDigits(0, 100, 300, 200, 400);
        EXPECT_EQ(IOTXRX_GetSignalState()->owner_task, OS_TASK_CP);
        EXPECT_EQ(IOTXRX_GetSignalState()->no_tx_wait, 0);
        IOTXRX_QueueSignalItem('*');
        IOTXRX_QueueSignalEnd();
        Pass(100);
        plat::DspModel& dsp = dsptest::Dsp();
        EXPECT_EQ(dsp.CountRequests(23), 0u);  // waits for the transmitter
        CP_SetTxStateForTest(1);
        Pass(100);
        ASSERT_EQ(dsp.CountRequests(23), 1u);
        EXPECT_EQ(dsptest::Words(*dsp.LastRequest(23)), std::vector<uint16_t>{15});
        EXPECT_TRUE(IOTXRX_SignalSending());
        Pass(300);
        EXPECT_EQ(dsp.CountRequests(24), 1u);
        EXPECT_TRUE(PersMessages().empty());
        Pass(400);
        EXPECT_EQ(PersMessages(), std::vector<uint16_t>{SIG_EVENT_DIAL_FINISHED});
    });
}

TEST(SigDial, ARefusedDigitIsReportedAndStartsNoTimer) {
    OnDial([] {
        CP_SetTxStateForTest(1);
        SIG_ArmDialDigits(0, 100, 300, 200, 400);
        Pass(20);
        for (char c : {'3', '-'}) {  // a pattern runs; a pause has no pattern
            SYSERR_ResetForTest();
            if (c == '3') {
                EXPECT_EQ(CP_StartDspPattern(1, 0), 1u);  // the path plays another pattern
            } else {
                CP_StopDspPattern();
            }
            IOTXRX_QueueSignalItem(c);
            EXPECT_TRUE(Reported(SIG_ERR_DIGIT_REFUSED)) << c;
            EXPECT_EQ(IOTXRX_GetSignalState()->timers[IOTXRX_SIGNAL_T2], nullptr) << c;
            EXPECT_EQ(IOTXRX_GetSignalState()->state, IOTXRX_SIGNAL_STARTED) << c;
        }
        EXPECT_EQ(dsptest::Dsp().CountRequests(23), 1u);  // only the test's own
    });
}

}  // namespace
