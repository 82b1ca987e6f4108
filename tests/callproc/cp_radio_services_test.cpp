// Call processing's radio-side services in their first form: the limiter's
// notices through the "CP task", audio route A and the DSP tone patterns.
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

drvtest::Result OnCp(std::function<void()> body) {
    return drvtest::OnBoard([body = std::move(body)] {
        CP_RadioServicesResetForTest();
        CP_AudioResetForTest();
        CP_AudioArbitrationResetForTest();
        CP_AudioOutputsResetForTest();
        CP_InitAudioConditions();
        body();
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

TEST(CpRadioServices, AudioRouteAAndTonePatterns) {
    OnCp([] {
        const CP_RadioServicesRecord* r = CP_GetRadioServicesRecord();
        CP_SetAudioRouteABlockedForTest(true);
        CP_SelectAudioRouteA();
        EXPECT_EQ(CP_GetAudioConditionWord() & (1u << CP_AUDIO_CONDITION_ROUTE_A), 0u);
        CP_SetAudioRouteABlockedForTest(false);
        CP_SelectAudioRouteA();
        EXPECT_NE(CP_GetAudioConditionWord() & (1u << CP_AUDIO_CONDITION_ROUTE_A), 0u);
        EXPECT_EQ(CP_IsAudioRouteAMarked(), 0);
        CP_MarkAudioRouteA();
        EXPECT_NE(CP_IsAudioRouteAMarked(), 0);

        EXPECT_EQ(CP_StartDspPattern(16, 0), 0u);
        EXPECT_EQ(CP_StartDspPattern(15, 0), 1u);
        EXPECT_EQ(CP_StartDspPattern(3, 0), 0u);  // one runs
        CP_StopDspPattern();
        CP_SetDspPatternBusyForTest(true);
        EXPECT_EQ(CP_StartDspPattern(3, 0), 0u);
        EXPECT_EQ(r->patterns_started, 1u);
        EXPECT_EQ(r->patterns_stopped, 1u);
        EXPECT_EQ(r->pattern_code, 15u);
    });
}

TEST(CpRadioServices, TestModeFlag) {
    EXPECT_EQ(SICCTM_TestModeActive(), 0u);
    SICCTM_SetTestModeActive(1);
    EXPECT_EQ(SICCTM_TestModeActive(), 1u);
    SICCTM_SetTestModeActive(0);
}

}  // namespace
