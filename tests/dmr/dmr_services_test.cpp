// The DMR services' least forms: what is posted to the "CP task" takes
// effect there, the key-ready hook fires once when the answer becomes
// known, and the receive listener is kept and removed through the task.
#include "dmr/dmr_services.h"

#include <gtest/gtest.h>

#include "tests/drivers/driver_support.h"

namespace {

using drvtest::OnBoard;

TEST(DmrServices, SelectionAndSessionTakeEffectInTheCpTask) {
    const auto r = OnBoard([] {
        DMR_ServicesResetForTest();
        EXPECT_EQ(DMR_GetCurrentChannel(), DMR_NO_CHANNEL);
        const DMR_SelectedChannel sel{1, 42};
        DMR_PostChannelSelected(&sel);
        EXPECT_EQ(DMR_GetCurrentChannel(), DMR_NO_CHANNEL);  // not before the task runs the calls
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_CP), 1u);
        EXPECT_EQ(DMR_GetCurrentChannel(), 42u);
        DMR_ResetCurrentChannel();
        EXPECT_EQ(DMR_GetCurrentChannel(), DMR_NO_CHANNEL);
    });
    EXPECT_FALSE(r.fatal);
}

int g_ready = 0;

TEST(DmrServices, KeyReadyHookFiresOnceWhenTheAnswerIsKnown) {
    DMR_ServicesResetForTest();
    g_ready = 0;
    DMR_SetTxKeyAnswerForTest(DMR_KEY_ANSWER_UNKNOWN);
    DMR_SetKeyReadyHook([] { ++g_ready; });
    DMR_SetTxKeyAnswerForTest(DMR_KEY_ANSWER_UNKNOWN);
    EXPECT_EQ(g_ready, 0);
    DMR_SetTxKeyAnswerForTest(1);
    DMR_SetTxKeyAnswerForTest(0);
    EXPECT_EQ(g_ready, 1);
    EXPECT_EQ(DMR_GetTxKeyAnswer(), 0u);
    DMR_SetKeyReadyHook([] { ++g_ready; });
    DMR_ClearKeyReadyHook();
    DMR_SetTxKeyAnswerForTest(1);
    EXPECT_EQ(g_ready, 1);
}

TEST(DmrServices, ReceiveListenerIsKeptAndRemovedThroughTheCpTask) {
    const auto r = OnBoard([] {
        DMR_ServicesResetForTest();
        DMR_RxListener l{};
        l.decide = [](uint32_t) {};
        DMR_SetRxListener(&l);
        l.decide = nullptr;  // the record was copied when posted
        drvtest::RunCalls(OS_TASK_CP);
        EXPECT_EQ(DMR_GetServicesState()->has_rx_listener, 1u);
        EXPECT_NE(DMR_GetServicesState()->rx_listener.decide, nullptr);
        DMR_ClearRxListener();
        EXPECT_EQ(DMR_GetServicesState()->has_rx_listener, 1u);
        drvtest::RunCalls(OS_TASK_CP);
        EXPECT_EQ(DMR_GetServicesState()->has_rx_listener, 0u);
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace
