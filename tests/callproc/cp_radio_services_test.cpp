// Call processing's radio-side services in their first form: the transmit-
// start registration's three rules and the limiter's notices through the
// "CP task".
#include <gtest/gtest.h>

#include "callproc/audio/cp_audio_arbitration.h"
#include "callproc/audio/cp_audio_outputs.h"
#include "callproc/cp_audio.h"
#include "callproc/cp_radio_services.h"
#include "drivers/driver_support.h"
#include "maintenance/sicctm_testmode.h"

namespace {

using drvtest::Reported;
using drvtest::RunCalls;

int g_a, g_b;
void CallbackA() { ++g_a; }
void CallbackB() { ++g_b; }

drvtest::Result OnCp(std::function<void()> body) {
    return drvtest::OnBoard([body = std::move(body)] {
        CP_RadioServicesResetForTest();
        CP_AudioResetForTest();
        CP_AudioArbitrationResetForTest();
        CP_AudioOutputsResetForTest();
        CP_InitAudioConditions();
        g_a = g_b = 0;
        body();
    });
}

TEST(CpRadioServices, TransmitStartCallbackRules) {
    OnCp([] {
        // Stored while no transmission runs, run once at its start.
        EXPECT_TRUE(CP_OnTransmitStart(CallbackA));
        EXPECT_TRUE(CP_OnTransmitStart(CallbackA));  // the same one again
        EXPECT_FALSE(CP_OnTransmitStart(CallbackB));
        EXPECT_TRUE(Reported(CP_ERR_TX_START_TAKEN));
        EXPECT_EQ(g_a, 0);
        CP_SetTxStateForTest(1);
        EXPECT_EQ(g_a, 1);
        EXPECT_EQ(CP_GetTxState(), 1u);
        CP_SetTxStateForTest(0);
        CP_SetTxStateForTest(2);
        EXPECT_EQ(g_a, 1);  // cleared after it ran
        // Transmitter on: called at once, nothing kept.
        EXPECT_TRUE(CP_OnTransmitStart(CallbackB));
        EXPECT_EQ(g_b, 1);
        EXPECT_TRUE(CP_OnTransmitStart(CallbackA));
        EXPECT_EQ(g_a, 2);
        EXPECT_EQ(CP_GetRadioServicesRecord()->temperature_notices, 0u);
    });
}

TEST(CpRadioServices, LimiterNoticesArePostedToTheCpTask) {
    OnCp([] {
        uint32_t band = 3;
        CP_NotifyTemperatureBand(&band);
        band = 0;  // the message holds a copy
        uint32_t supply = 2;
        CP_NotifySupplyWarning(&supply);
        const CP_RadioServicesRecord* r = CP_GetRadioServicesRecord();
        EXPECT_EQ(r->temperature_notices, 0u);
        EXPECT_EQ(RunCalls(OS_TASK_CP), 2u);
        EXPECT_EQ(r->temperature_notices, 1u);
        EXPECT_EQ(r->temperature_band, 3u);
        EXPECT_EQ(r->supply_notices, 1u);
        EXPECT_EQ(r->supply_band, 2u);
    });
}

TEST(CpRadioServices, TestModeFlag) {
    EXPECT_EQ(SICCTM_TestModeActive(), 0u);
    SICCTM_SetTestModeActive(1);
    EXPECT_EQ(SICCTM_TestModeActive(), 1u);
    SICCTM_SetTestModeActive(0);
}

}  // namespace
