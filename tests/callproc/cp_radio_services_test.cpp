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

// The request sources' services: access answers now on an idle channel, an
// invalid channel has signalling class 2, the latched source's route and its
// end go through the "CP task", the source switch is kept.
TEST(CpRadioServices, RequestSourceServices) {
    OnCp([] {
        EXPECT_EQ(CP_RequestChannelAccess(nullptr), CP_ACCESS_NOW);
        EXPECT_EQ(CP_GetChannelSignalClass(0xFFFF), 2);
        const CP_RadioServicesRecord* r = CP_GetRadioServicesRecord();
        CP_PostAudioRoute(4);
        EXPECT_EQ(r->routes, 0u);
        EXPECT_EQ(RunCalls(OS_TASK_CP), 1u);
        EXPECT_EQ(r->route_mode, 4u);
        EXPECT_EQ(r->route_on, 1);
        CP_PostAudioRouteEnd();
        EXPECT_EQ(RunCalls(OS_TASK_CP), 1u);
        EXPECT_EQ(r->route_on, 0);
        EXPECT_EQ(r->route_ends, 1u);
        for (const uint32_t on : {1u, 0u, 7u}) {
            CP_SetSourceSwitch(on);
            EXPECT_EQ(CP_GetSourceSwitch(), on != 0 ? 1 : 0) << on;
        }
        // Nothing is posted for the source mode events.
        CP_PostSourceModeOn();
        CP_PostSourceModeOff();
        CP_NoteSourceRelease();
        EXPECT_EQ(RunCalls(OS_TASK_CP), 0u);
        EXPECT_EQ(r->source_mode_on_calls, 1u);
        EXPECT_EQ(r->source_mode_off_calls, 1u);
        EXPECT_EQ(r->source_releases, 1u);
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
