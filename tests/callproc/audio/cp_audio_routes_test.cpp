// Codec routes A and B, the two voice users through the audio arbitration,
// key 3, the voice-audio notification and the signalling mute's window and
// timers.
#include "callproc/audio/cp_audio_routes.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/callproc/audio/audio_stack_support.h"

namespace cp_audio_routes_test {

namespace {

using audiotest::RunFor;
using stacktest::OnStack;
using stacktest::RunCp;
using stacktest::Sent;

bool Condition(uint32_t key) { return (CP_GetAudioConditionWord() >> key & 1u) != 0; }
bool Muted(uint32_t key) { return (CP_GetAudioMuteConditionWord() >> key & 1u) != 0; }

std::string g_heard;  // "<user><code> " per callback
void UserA1(int32_t code) { g_heard += "a" + std::to_string(code) + ' '; }
void UserA2(int32_t code) { g_heard += "x" + std::to_string(code) + ' '; }
void UserB1(int32_t code) { g_heard += "b" + std::to_string(code) + ' '; }

std::string Heard() {
    std::string s = g_heard;
    g_heard.clear();
    return s;
}

TEST(CpAudioRoutes, RouteABlockedStillMarksAndRouteBLeavesFirst) {
    const auto r = OnStack([] {
        stacktest::InitCpAudio();
        CP_PostBlockAudioRouteA();
        RunCp();
        const unsigned sends = stacktest::Dsp().CountRequests(34);
        CP_SelectAudioRouteA();
        EXPECT_FALSE(Condition(12));
        EXPECT_EQ(IO_CodecGetRoute(), 12u);
        EXPECT_EQ(stacktest::Dsp().CountRequests(34), sends);  // no codec image sent
        EXPECT_EQ(CP_IsAudioRouteAOn(), 0);
        CP_MarkAudioRouteA();
        EXPECT_EQ(CP_IsAudioRouteAOn(), 1);
        CP_LeaveAudioRouteA(0);

        CP_PostUnblockAudioRouteA();
        RunCp();
        CP_EnterAudioRouteB();
        EXPECT_TRUE(Condition(14));
        EXPECT_EQ(IO_CodecGetRoute(), 1u);
        CP_SelectAudioRouteA();
        EXPECT_FALSE(Condition(14));
        EXPECT_TRUE(Condition(12));
        EXPECT_EQ(IO_CodecGetRoute(), 0u);
        EXPECT_EQ(CP_GetAudioRouteBlock()->routeBOn, 0);
        CP_LeaveAudioRouteA(0);
        EXPECT_FALSE(Condition(12));
        EXPECT_EQ(IO_CodecGetRoute(), 12u);
        // The try of route B never switches: nothing sets its enable.
        CP_PostTryAudioRouteB();
        RunCp();
        EXPECT_EQ(CP_GetAudioRouteBlock()->routeBOn, 0);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(CpAudioRoutes, VoiceUserAGrantRefusalReRequestAndEnd) {
    const auto r = OnStack([] {
        stacktest::InitCpAudio();
        g_heard.clear();
        CP_PostVoiceUserARequest(20, UserA1);
        RunFor(100);
        EXPECT_EQ(Heard(), "a0 a2 ");  // granted, then active once output 2 is on
        EXPECT_EQ(CP_GetVoiceUserAState(), 3u);
        EXPECT_EQ(CP_GetVoiceUserAParameter(), 20u);
        // Another user is refused; the first keeps the slot.
        CP_PostVoiceUserARequest(7, UserA2);
        RunCp();
        EXPECT_EQ(Heard(), "x3 ");
        EXPECT_TRUE(drvtest::Reported(300));
        EXPECT_EQ(CP_IsVoiceUserA(UserA1), 1);
        // The same user with a new parameter while active: 1, then 2.
        CP_PostVoiceUserARequest(21, UserA1);
        RunCp();
        EXPECT_EQ(Heard(), "a1 a2 ");
        // Only the holder ends it.
        CP_PostVoiceUserAEnd(UserA2);
        RunCp();
        EXPECT_EQ(Heard(), "x4 ");
        CP_PostVoiceUserAEnd(UserA1);
        RunFor(100);
        EXPECT_EQ(Heard(), "a5 ");
        EXPECT_FALSE(Condition(14));
        EXPECT_EQ(CP_GetVoiceUserAState(), 0u);
        EXPECT_EQ(CP_GetVoiceUserAParameter(), CP_VOICE_A_DEFAULT_PARAM);
        CP_PostVoiceUserAEnd(UserA1);
        RunCp();
        EXPECT_TRUE(drvtest::Reported(360));
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(CpAudioRoutes, VoiceUserBAppliesItsModeAndTellsThePersTask) {
    const auto r = OnStack([] {
        stacktest::InitCpAudio();
        g_heard.clear();
        CP_PostVoiceUserBRequest(1, UserB1);
        RunFor(700);  // output 3 comes on after the arbitration
        EXPECT_EQ(Heard(), "b0 b2 ");
        EXPECT_EQ(CP_GetAudioMode(), 1u);
        EXPECT_EQ(Sent(123), std::vector<uint16_t>{3});
        // The notification 0x1CC6 reached the "PERS task", state 1 at 16.
        std::vector<uint8_t> states;
        drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) {
            if (m->number == CP_MSG_VOICE_AUDIO) states.push_back(reinterpret_cast<uint8_t*>(m)[16]);
        });
        EXPECT_EQ(states, std::vector<uint8_t>{1});
        // Re-requested while active with mode 2: the mode first, then 2.
        stacktest::Dsp().ClearLog();
        CP_PostVoiceUserBRequest(2, UserB1);
        RunCp();
        EXPECT_EQ(Heard(), "b2 ");
        EXPECT_EQ(Sent(122), std::vector<uint16_t>{1});
        CP_PostVoiceUserBEnd(UserB1);
        RunFor(100);
        EXPECT_EQ(Heard(), "b5 ");
        EXPECT_FALSE(Condition(1));
        EXPECT_EQ(CP_GetVoiceUserBState(), 0u);
        CP_PostVoiceUserBRequest(1, nullptr);
        RunCp();
        EXPECT_TRUE(drvtest::Reported(156));
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(CpAudioRoutes, Key3OnAndOff) {
    const auto r = OnStack([] {
        stacktest::InitCpAudio();
        CP_PostKey3Audio(0);
        RunCp();
        EXPECT_TRUE(Condition(3));
        EXPECT_EQ(CP_GetAudioMode(), 2u);
        EXPECT_EQ(IO_GetAudioPowerRecord()->override, 1);
        EXPECT_EQ(Sent(123), (std::vector<uint16_t>{119, 1}));
        CP_PostKey3Audio(1);
        CP_PostKey3Audio(2);  // nothing
        RunCp();
        EXPECT_FALSE(Condition(3));
        EXPECT_EQ(IO_GetAudioPowerRecord()->override, 0);
        EXPECT_EQ(Sent(123), (std::vector<uint16_t>{119, 1, 0}));
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(CpAudioRoutes, DataAudioOnAndOff) {
    const auto r = OnStack([] {
        stacktest::InitCpAudio();
        CP_PostDataAudioOn(5);
        RunCp();
        EXPECT_TRUE(Condition(14));
        EXPECT_EQ(CP_GetAudioMode(), 5u);
        EXPECT_EQ(Sent(122), std::vector<uint16_t>{2});
        EXPECT_EQ(Sent(33).back(), 1);  // tap B on (the evaluation that follows agrees)
        IO_CodecSetFixedLevelForTest(true);
        CP_PostDataAudioOff();
        RunCp();
        EXPECT_FALSE(Condition(14));
        EXPECT_EQ(IO_CodecIsFixedLevel(), 0);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(CpAudioRoutes, SignallingMuteWindowAndEventTimer) {
    const auto r = OnStack([] {
        stacktest::InitCpAudio();
        // Armed without a timer: a tone decode holds the mute and closes it.
        CP_ArmSignallingMuteWindow(0);
        EXPECT_EQ(CP_IsSignallingMuteWindowArmed(), 1);
        CP_MuteIfWindowArmed();
        EXPECT_TRUE(Muted(7));
        EXPECT_EQ(CP_IsSignallingMuteWindowArmed(), 0);
        CP_ReleaseSignallingMute();
        EXPECT_FALSE(Muted(7));
        // A cancelled window without a timer is closed: later decodes do not mute.
        CP_ArmSignallingMuteWindow(0);
        CP_CancelSignallingMuteWindow();
        CP_MuteIfWindowArmed();
        EXPECT_FALSE(Muted(7));
        // A timed window closes by itself.
        CP_ArmSignallingMuteWindow(100);
        RunFor(150);
        EXPECT_EQ(CP_IsSignallingMuteWindowArmed(), 0);
        CP_MuteIfWindowArmed();
        EXPECT_FALSE(Muted(7));
        // The event timer posts 0x102D once; a stopped one never.
        CP_StartEventTimer(50);
        cyg_thread_delay(7);
        unsigned events = 0;
        drvtest::TakeMessages(OS_TASK_CP, [&](OS_Message* m) { events += m->number == CP_EVT_SIGNALLING_TIMER; });
        EXPECT_EQ(events, 1u);
        CP_StartEventTimer(50);
        CP_StopEventTimer();
        cyg_thread_delay(7);
        events = 0;
        drvtest::TakeMessages(OS_TASK_CP, [&](OS_Message* m) { events += m->number == CP_EVT_SIGNALLING_TIMER; });
        EXPECT_EQ(events, 0u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace

}  // namespace cp_audio_routes_test
