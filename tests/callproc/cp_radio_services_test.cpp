// Call processing's radio-side services in their first form: the limiter's
// notices through the "CP task".
#include <gtest/gtest.h>

#include "callproc/audio/cp_audio_arbitration.h"
#include "callproc/audio/cp_audio_outputs.h"
#include "callproc/cp_audio.h"
#include "callproc/cp_radio_services.h"
#include "drivers/driver_support.h"
#include "maintenance/cctm_async.h"

namespace cp_radio_services_test {

namespace {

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

TEST(CpRadioServices, TestModeFlag) {
    EXPECT_EQ(CCTM_IsTestModeAudio(), 0u);
    CCTM_SetTestModeForTest(1);
    EXPECT_EQ(CCTM_IsTestModeAudio(), 1u);
    CCTM_SetTestModeForTest(0);
}

}  // namespace

}  // namespace cp_radio_services_test
