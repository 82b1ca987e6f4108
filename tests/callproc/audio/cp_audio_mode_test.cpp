// The audio mode: the request mapping through accessory input 3 and the
// flag, what each mode sends (DSP message 122 and the second headset
// request), the refused requests, the settings and the feature switch.
#include "callproc/audio/cp_audio_mode.h"

#include <gtest/gtest.h>

#include "tests/callproc/audio/audio_stack_support.h"

namespace cp_audio_mode_test {

namespace {

using stacktest::OnStack;
using stacktest::Sent;

TEST(CpAudioMode, PostedRequestsMapApplyOrRefuse) {
    struct Case {
        uint32_t request;
        uint8_t input3, flag;
        uint32_t mode;            // the mode after the request
        std::vector<uint16_t> dsp122;
        int second;               // the second headset request posted (-1: none)
        uint32_t firstReleases;   // first headset requests released
        bool refused;
    };
    const Case cases[] = {
        {5, 0, 0, 1, {0}, 0, 1, false},   // resolved 0, mapped 1
        {5, 1, 1, 2, {1}, 0, 1, false},   // input 3 active wins over the flag: resolved 1, mapped 2
        {5, 0, 1, 5, {2}, 1, 0, false},   // the flag: resolved 6, mapped 5
        {6, 0, 0, 5, {2}, 1, 0, false},   // mapped 5: the first request left alone
        {2, 0, 0, 1, {0}, 0, 1, false},
        {4, 0, 0, 6, {3}, 0, 1, false},
        {3, 0, 0, 0, {}, -1, 1, true},    // refused after releasing the first request
        {9, 0, 0, 0, {}, -1, 1, true},
    };
    for (const Case& c : cases) {
        const auto r = OnStack([&c] {
            IO_AccessorySetStateForTest(3, c.input3);
            CP_PostAudioMode(c.request, c.flag);
            EXPECT_EQ(stacktest::Dsp().CountRequests(122), 0u);  // posted, not yet run
            stacktest::RunCp();
            stacktest::RunBt();
            EXPECT_EQ(CP_GetAudioMode(), c.mode);
            EXPECT_EQ(Sent(122), c.dsp122);
            EXPECT_EQ(BT_SecondAudioRequestCount(), c.second < 0 ? 0u : 1u);
            if (c.second >= 0) {
                EXPECT_EQ(BT_SecondAudioRequest(), c.second);
            }
            EXPECT_EQ(IO_GetAudioPowerRecord()->headsetSets, c.firstReleases);
            EXPECT_EQ(drvtest::Reported(CP_ERR_AUDIO_MODE_REFUSED), c.refused);
        });
        EXPECT_FALSE(r.fatal) << c.request;
    }
}

TEST(CpAudioMode, ModesWithoutAMappingAreOnlyStored) {
    const auto r = OnStack([] {
        CP_SetAudioMode(4);
        CP_SetAudioMode(0);
        stacktest::RunBt();
        EXPECT_EQ(CP_GetAudioMode(), 0u);
        EXPECT_EQ(stacktest::Dsp().CountRequests(122), 0u);
        EXPECT_EQ(BT_SecondAudioRequestCount(), 0u);
        EXPECT_EQ(CP_MapAudioMode(7, 0), 1u);
        EXPECT_EQ(CP_MapAudioMode(1, 0), 2u);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(CpAudioMode, SettingsFeatureSwitchAndEnables) {
    const auto r = OnStack([] {
        auto params = stacktest::DefaultParams();
        params[0x01261D] = {5};  // 91 with 1
        params[0x012621] = {7};  // 92 with 0
        stacktest::LoadDb1(params);
        CP_ReadAudioSettings();
        EXPECT_EQ(Sent(91), std::vector<uint16_t>{1});
        EXPECT_EQ(Sent(92), std::vector<uint16_t>{0});
        // The switch's values travel to the "IO_HI task" (0 while off).
        CP_SetAudioFeatureSwitch(1);
        CP_SetAudioFeatureSwitch(0);
        EXPECT_EQ(stacktest::Dsp().CountRequests(89), 0u);
        drvtest::RunCalls(OS_TASK_IO_HI);
        EXPECT_EQ(Sent(89), (std::vector<uint16_t>{1, 0}));
        EXPECT_EQ(Sent(93), (std::vector<uint16_t>{0xFFFE, 3, 0, 0}));
        EXPECT_EQ(CP_IsAudioFeatureEnabled(0), 1u);
        EXPECT_EQ(CP_IsAudioFeatureEnabled(1), 1u);
        EXPECT_EQ(CP_IsAudioFeatureEnabled(2), 0u);
        EXPECT_EQ(CP_IsAudioFeatureEnabled(3), 0u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(CpAudioMode, FeatureEnableWithoutTheDatabaseStops) {
    const auto r = OnStack([] {
        CP_IsAudioFeatureEnabled(0);
        ADD_FAILURE() << "went on";
    });
    EXPECT_TRUE(r.fatal);
}

}  // namespace

}  // namespace cp_audio_mode_test
