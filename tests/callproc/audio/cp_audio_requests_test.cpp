// Audio request words and profiles: the tap mutes by request bit and rule,
// the codec output set, the profiles from the configuration, selection and
// the temporary audio mode.
#include "callproc/audio/cp_audio_requests.h"

#include <gtest/gtest.h>

#include "callproc/core/cp_state.h"
#include "callproc/core/cp_task.h"
#include "tests/callproc/audio/audio_stack_support.h"

namespace cp_audio_requests_test {

namespace {

using stacktest::OnStack;
using stacktest::RunCp;
using stacktest::Sent;

// The last value of DSP message 33 (tap B) or 32 (tap A): 1 = sounding.
uint16_t Last(uint16_t id) {
    const auto v = Sent(id);
    return v.empty() ? 0xFFFF : v.back();
}

// Profile 3 (entry 0) with mute rule 4 on both taps: both muted by rule.
void LoadRule4() {
    auto p = stacktest::DefaultParams();
    p[0x013B04] = {4};
    p[0x013B07] = {4};
    stacktest::LoadDb1(p);
    CP_InitAudioProfiles(0);
}

void Request(uint32_t bit, uint32_t on) {
    CP_PostAudioRequest(bit, on);
    RunCp();
}

TEST(CpAudioRequests, TapBFollowsBits0And1OverItsRule) {
    const auto r = OnStack([] {
        LoadRule4();
        CP_EvaluateAudioRequests();
        EXPECT_EQ(Last(33), 0);  // rule 4 mutes in profile 3
        Request(0, 1);
        EXPECT_EQ(Last(33), 1);  // bit 0 unmutes whatever the rule
        Request(1, 1);
        EXPECT_EQ(Last(33), 0);
        Request(0, 0);
        EXPECT_EQ(Last(33), 0);  // bit 1 still set keeps it muted
        Request(1, 0);
        EXPECT_EQ(Last(33), 0);  // back to the rule
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(CpAudioRequests, TapAFollowsBits2And3) {
    const auto r = OnStack([] {
        LoadRule4();
        Request(2, 1);
        EXPECT_EQ(Last(32), 1);
        Request(3, 1);
        EXPECT_EQ(Last(32), 0);
        Request(3, 0);
        EXPECT_EQ(Last(32), 1);  // the bit-3 rule, not rule A (bit 2 still set)
        Request(2, 0);
        EXPECT_EQ(Last(32), 0);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(CpAudioRequests, TemporaryBitsAndTheCodecOutputs) {
    const auto r = OnStack([] {
        LoadRule4();
        Request(2, 1);  // persistent
        CP_SetAudioRequests4And2();
        EXPECT_EQ(CP_GetAudioRequestWord(), 0x14);
        EXPECT_EQ(CP_GetCodecOutputSet(), 1u);
        CP_ResetAudioRequests();
        EXPECT_EQ(CP_GetAudioRequestWord(), 0x04);  // bit 2 stays: it is persistent
        EXPECT_EQ(CP_GetCodecOutputSet(), 0u);
        EXPECT_EQ(Last(32), 1);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(CpAudioRequests, CodecSetOf16AloneDefersItsApply) {
    const auto r = OnStack([] {
        IO_CodecEnterMode2();
        stacktest::Dsp().ClearLog();
        CP_AudioControllerHook(CP_CODEC_OUTPUTS_ADD, 16);
        EXPECT_EQ(stacktest::Dsp().CountRequests(25), 0u);
        CP_AudioControllerHook(CP_CODEC_OUTPUTS_ADD, 2);
        EXPECT_EQ(stacktest::Dsp().CountRequests(25), 1u);
        CP_AudioControllerHook(CP_CODEC_OUTPUTS_ADD, 0);  // no bits: nothing
        CP_AudioControllerHook(CP_CODEC_OUTPUTS_ADD, 8);  // a new bit 8 applies
        EXPECT_EQ(stacktest::Dsp().CountRequests(25), 2u);
        CP_AudioControllerHook(CP_CODEC_OUTPUTS_REMOVE, 2 | 16);
        EXPECT_EQ(stacktest::Dsp().CountRequests(25), 2u);
        CP_AudioControllerHook(CP_CODEC_OUTPUTS_REMOVE, 8);  // bit 8 off, then empty
        EXPECT_EQ(stacktest::Dsp().CountRequests(25), 4u);
        EXPECT_EQ(CP_GetCodecOutputSet(), 0u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(CpAudioRequests, ProfilesFromTheConfiguration) {
    const auto r = OnStack([] {
        auto p = stacktest::DefaultParams();
        p[0x01190B] = {1, 2, 1};  // profiles 0..2 use entries 1, 2, 1; profile 3 entry 0
        p[0x013B01] = {1, 5, 2};
        p[0x013B02] = {0, 9, 30};   // tap A point index 9 -> DSP point 10; 30 -> 0
        p[0x013B03] = {0, 4, 1};    // tap mode index 4 -> 6
        p[0x013B04] = {0, 0, 0};
        p[0x013B05] = {17, 0, 0};   // profile 3's tap B at point 18
        p[0x013B06] = {2, 0, 0};    // mode index 2 -> 3
        p[0x013B07] = {0, 0, 0};
        stacktest::LoadDb1(p);
        CP_InitAudioProfiles(0);
        EXPECT_EQ(CP_GetAudioProfile(0)->tapAPoint, 10u);
        EXPECT_EQ(CP_GetAudioProfile(0)->tapAMode, 6u);
        EXPECT_EQ(CP_GetAudioProfile(1)->tapAPoint, 0u);
        EXPECT_EQ(CP_GetAudioProfile(3)->tapBPoint, 18u);
        EXPECT_EQ(CP_GetAudioProfileIndex(), 3u);
        EXPECT_EQ(CP_GetAudioMode(), 1u);
        EXPECT_EQ(Sent(33), std::vector<uint16_t>{1});  // tap B programmed, unmuted
        EXPECT_EQ(Sent(32), std::vector<uint16_t>{});   // profile 3 has no tap A
        EXPECT_EQ(CP_FindAudioProfile(5), 0u);
        EXPECT_EQ(CP_FindAudioProfile(2), 1u);
        EXPECT_EQ(CP_FindAudioProfile(6), 3u);  // no profile uses it
        // Selecting profile 0 programs its taps and applies its mode.
        stacktest::Dsp().ClearLog();
        CP_SelectAudioProfile(0);
        EXPECT_EQ(CP_GetAudioProfileIndex(), 0u);
        EXPECT_EQ(Sent(122), std::vector<uint16_t>{2});  // mode 5
        EXPECT_GE(stacktest::Dsp().CountRequests(26), 1u);
        // The temporary mode takes profile 2's mode (entry 1: 5) and gives it back.
        CP_SelectAudioProfile(3);
        CP_BeginTemporaryAudioMode();
        EXPECT_EQ(CP_GetAudioMode(), 5u);
        CP_EndTemporaryAudioMode();
        EXPECT_EQ(CP_GetAudioMode(), 1u);
        EXPECT_EQ(CP_GetAudioProfile(3)->audioMode, 1u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// 0x183B: the value at body word 4 first, then the profile at word 0.
TEST(CpAudioRequests, ProfileMessageThroughTheCpTask) {
    const auto r = OnStack([] {
        auto p = stacktest::DefaultParams();
        p[0x01190B] = {1, 1, 1};
        p[0x013B01] = {1, 6};
        stacktest::LoadDb1(p);
        CP_InitAudioProfiles(0);
        CP_SetCpState(CP_STATE_OPERATING);
        struct {
            OS_Message header;
            uint32_t index, value;
        } m{};
        m.header = OS_Message{sizeof m, 0x183B, OS_MSG_KIND_QUEUED};
        m.index = 1;
        m.value = 77;
        CP_TaskHandleMessage(&m.header);
        EXPECT_EQ(CP_GetAudioProfileValue(), 77u);
        EXPECT_EQ(CP_GetAudioProfileIndex(), 1u);
        EXPECT_EQ(CP_GetAudioMode(), 6u);
        EXPECT_EQ(Sent(122).back(), 3);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(CpAudioRequests, AnotherVariantDisablesTheTapPoints) {
    const auto r = OnStack([] {
        auto p = stacktest::DefaultParams();
        p[0x013A01] = {2};   // a variant of the other start kind
        p[0x013B05] = {17};
        stacktest::LoadDb1(p);
        CP_InitAudioProfiles(0);
        EXPECT_EQ(CP_GetAudioProfile(3)->tapBPoint, 0u);
        EXPECT_EQ(stacktest::Dsp().CountRequests(33), 0u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// A radio without its configuration still starts (to be programmed): the
// profiles stay empty, no tap is programmed, the settings are not sent.
TEST(CpAudioRequests, StartWithoutDatabase1KeepsEmptyProfiles) {
    const auto r = OnStack([] {
        CP_InitAudioProfiles(0);
        EXPECT_EQ(CP_GetAudioProfileIndex(), 3u);
        EXPECT_EQ(CP_GetAudioProfile(0)->tapAPoint, 0u);
        EXPECT_EQ(stacktest::Dsp().CountRequests(26) + stacktest::Dsp().CountRequests(27), 0u);
        EXPECT_EQ(stacktest::Dsp().CountRequests(91), 0u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(CpAudioRequests, OutOfRangeIndexesStop) {
    for (uint32_t id : {0x013B02u, 0x013B06u}) {
        const auto r = OnStack([id] {
            auto p = stacktest::DefaultParams();
            p[id] = {static_cast<uint16_t>(id == 0x013B02 ? 31 : 6)};
            stacktest::LoadDb1(p);
            CP_InitAudioProfiles(0);
            ADD_FAILURE() << "went on";
        });
        EXPECT_TRUE(r.fatal) << std::hex << id;
    }
    const auto r = OnStack([] {
        CP_SelectAudioProfile(4);
        ADD_FAILURE() << "went on";
    });
    EXPECT_TRUE(r.fatal);
}

}  // namespace

}  // namespace cp_audio_requests_test
