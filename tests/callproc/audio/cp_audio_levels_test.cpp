// Audio levels and the supply sequencer: the level of a set of outputs, the
// supply demand, the 50 ms power steps, the volume request's hold, and the
// confirmation of output 0 through the client request sets.
#include "callproc/audio/cp_audio_levels.h"

#include <gtest/gtest.h>

#include "callproc/core/cp_task.h"
#include "tests/callproc/audio/audio_stack_support.h"

namespace cp_audio_levels_test {

namespace {

using audiotest::RunFor;
using stacktest::OnStack;
using stacktest::RunCp;

TEST(CpAudioLevels, DemandOfTheCombinedSet) {
    struct Case {
        uint8_t volume;
        uint16_t outputs;
        uint8_t forceOff, forceOn, output2Flag;
        uint32_t demand;
    };
    const Case cases[] = {
        {5, 1u << 3, 0, 0, 0, 0},  // 5 <= 7: no supply
        {9, 1u << 3, 0, 0, 0, 1},
        {3, 1u << 0, 0, 0, 0, 1},  // output 0: the alert minimum 26 counts
        {9, 1u << 2, 0, 0, 0, 0},  // output 2 alone needs its flag
        {9, 1u << 2, 0, 0, 1, 1},
        {0, 1u << 4, 0, 0, 0, 2},  // the RF tracker's pulse
        {9, 1u << 3, 1, 1, 0, 0},  // force-off first
        {0, 0, 0, 1, 0, 1},
        {9, 0, 0, 0, 0, 0},
    };
    const auto r = OnStack([&cases] {
        stacktest::LoadDb1(stacktest::DefaultParams());
        CP_InitAudioLevels(0);
        EXPECT_EQ(CP_GetAlertMinimum(), 26);  // round (2 x 12.75)
        EXPECT_EQ(CP_GetFixedLevel(), 40);
        for (const Case& c : cases) {
            CP_InitAudioLevels(c.volume);
            CP_SetOutput2SupplyFlag(c.output2Flag);
            const CP_CombinedRequestSet set{c.outputs, c.forceOff, c.forceOn};
            EXPECT_EQ(CP_ClassifySupplyDemand(&set), c.demand) << int{c.volume} << " " << c.outputs;
        }
        CP_InitAudioLevels(3);
        EXPECT_EQ(CP_GetOutputsLevel(1u << 0), 26);
        EXPECT_EQ(CP_GetOutputsLevel(1u << 3), 3);
        EXPECT_EQ(CP_GetOutputsLevel(0), 0);
        IO_CodecSetFixedLevelForTest(true);
        EXPECT_EQ(CP_GetOutputsLevel(1u << 3), 40);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(CpAudioLevels, WithoutTheDatabaseBothLevelsAre32AndAStepAbove20IsLoudest) {
    const auto r = OnStack([] {
        CP_InitAudioLevels(0);
        EXPECT_EQ(CP_GetAlertMinimum(), 32);
        EXPECT_EQ(CP_GetFixedLevel(), 32);
        EXPECT_EQ(stacktest::Sent(121), std::vector<uint16_t>{0});
        auto p = stacktest::DefaultParams();
        p[0x012209] = {21};  // 267.75 does not fit the byte: the loudest, not 12
        stacktest::LoadDb1(p);
        CP_InitAudioLevels(0);
        EXPECT_TRUE(drvtest::Reported(CP_ERR_ALERT_STEP_RANGE));
        EXPECT_EQ(CP_GetAlertMinimum(), 255);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// Power steps run on the supply timers; the demands are posted events.
TEST(CpAudioLevels, SupplySequencing) {
    const auto r = OnStack([] {
        CP_InitAudioSupply();
        const IO_AudioPowerRecord* pw = IO_GetAudioPowerRecord();
        // Demand 1 then 0 within 50 ms: level 1 only, then off.
        CP_PostSupplyDemand(1);
        RunCp();
        EXPECT_EQ(pw->level, 1u);
        CP_PostSupplyDemand(0);
        RunFor(60);
        EXPECT_EQ(CP_GetSupplyState(), CP_SUPPLY_POWERING_DOWN);
        RunFor(60);
        EXPECT_EQ(CP_GetSupplyState(), CP_SUPPLY_OFF);
        EXPECT_EQ(pw->level, 0u);
        EXPECT_EQ(pw->maxLevelSeen, 1);
        // Demand 1: full after one step.
        CP_PostSupplyDemand(1);
        RunFor(60);
        EXPECT_EQ(CP_GetSupplyState(), CP_SUPPLY_ON);
        EXPECT_EQ(pw->level, 2u);
        // Demand 0 then 1 within 50 ms: back on at once.
        CP_PostSupplyDemand(0);
        RunCp();
        EXPECT_EQ(pw->level, 1u);
        CP_PostSupplyDemand(1);
        RunCp();
        EXPECT_EQ(pw->level, 2u);
        EXPECT_EQ(CP_GetSupplyState(), CP_SUPPLY_ON);
        RunFor(100);
        EXPECT_EQ(pw->level, 2u);
        // Demand 2 (a lone pulse) from off: one step at level 1, then off.
        CP_PostSupplyDemand(0);
        RunFor(120);
        EXPECT_EQ(CP_GetSupplyState(), CP_SUPPLY_OFF);
        CP_PostSupplyDemand(2);
        RunFor(60);
        EXPECT_EQ(CP_GetSupplyState(), CP_SUPPLY_POWERING_DOWN);
        RunFor(60);
        EXPECT_EQ(pw->level, 0u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
    const auto bad = OnStack([] {
        CP_InitAudioSupply();
        CP_PostSupplyDemand(3);
        ADD_FAILURE() << "went on";
    });
    EXPECT_TRUE(bad.fatal);
}

void SendVolume(uint8_t volume, uint32_t kind) {
    struct {
        OS_Message header;
        uint8_t volume, unused;
        uint16_t pad;
        uint32_t kind;
    } m{};
    m.header = OS_Message{sizeof m, 0x1832, OS_MSG_KIND_QUEUED};
    m.volume = volume;
    m.kind = kind;
    CP_TaskHandleMessage(&m.header);
}

TEST(CpAudioLevels, VolumeRequestHold) {
    const auto r = OnStack([] {
        stacktest::InitCpAudio();
        SendVolume(10, 1);
        EXPECT_EQ(CP_GetAudioVolume(), 10);
        SendVolume(3, 0);
        EXPECT_EQ(CP_GetAudioVolume(), 10);  // held
        SendVolume(3, 2);
        EXPECT_EQ(CP_GetAudioVolume(), 3);
        SendVolume(4, 0);
        EXPECT_EQ(CP_GetAudioVolume(), 4);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// The MMI's key-tone level and tone restriction are posted from its own task
// and take effect when the "CP task" runs them: the key-tone level is the
// floor of the alert outputs' level, the restriction a flag of the task.
TEST(CpAudioLevels, KeyToneLevelAndToneRestrictionArePosted) {
    const auto r = OnStack([] {
        stacktest::InitCpAudio();
        CP_InitAudioLevels(3);
        CP_PostToneRestrictOff();
        RunCp();
        CP_SetKeyToneLevel(128);
        CP_PostToneRestrictOn();
        EXPECT_EQ(CP_GetAlertMinimum(), 32);  // not yet: posted
        EXPECT_EQ(CP_GetToneRestriction(), 0u);
        RunCp();
        EXPECT_EQ(CP_GetAlertMinimum(), 128);
        EXPECT_EQ(CP_GetOutputsLevel(1u << 1), 128);
        EXPECT_EQ(CP_GetOutputsLevel(1u << 3), 3);  // other outputs keep the volume
        EXPECT_EQ(CP_GetToneRestriction(), 1u);
        CP_PostToneRestrictOff();
        RunCp();
        EXPECT_EQ(CP_GetToneRestriction(), 0u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// Output 0 waits for its confirmation: the client request sets give it once
// the supply is fully on, well before the output's own 600 ms wait.
TEST(CpAudioLevels, Output0ComesOnWithItsConfirmation) {
    const auto r = OnStack([] {
        stacktest::LoadDb1(stacktest::DefaultParams());
        stacktest::InitCpAudio();
        CP_SetAudioCondition(13, 1);  // the controller's client, output 0
        RunFor(40);
        EXPECT_EQ(CP_IsAudioOutputOn(0), 0u);
        EXPECT_EQ(CP_GetClientRequestSet(0)->pending, 1u);
        RunFor(60);
        EXPECT_EQ(CP_GetSupplyState(), CP_SUPPLY_ON);
        EXPECT_EQ(CP_IsAudioOutputOn(0), 1u);
        EXPECT_EQ(CP_GetClientRequestSet(0)->pending, 0u);
        EXPECT_EQ(stacktest::Sent(121).back(), 26);  // the alert minimum over volume 0
        EXPECT_EQ(UIMMI_GetAudioNote()->anyOtherThan2, true);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace

}  // namespace cp_audio_levels_test
