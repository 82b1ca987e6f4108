// Audio client arbitration: the winner of a word, the audible decision and
// the outputs it switches, the grant machine's hand-over between clients,
// the hooks and the request messages.
#include <gtest/gtest.h>

#include <cstring>

#include "callproc/audio/cp_audio_levels.h"
#include "tests/callproc/audio/audio_support.h"

namespace cp_audio_arbitration_test {

namespace {

using audiotest::Announced;
using audiotest::Log;
using audiotest::OnAudio;
using audiotest::RunCp;
using audiotest::RunFor;
using drvtest::Reported;

// Clients 13 and 14 log their callbacks as "<op><key>(<output>) ".
template <uint32_t Key>
void Op(const char* name, uint32_t output) {
    Log() += name + std::to_string(Key) + "(" + std::to_string(output) + ") ";
}
template <uint32_t Key>
const CP_AudioClientOps kOps = {[](uint32_t o) { Op<Key>("release", o); }, [](uint32_t o) { Op<Key>("grant", o); },
                                [](uint32_t o) { Op<Key>("active", o); }};

uint32_t State() { return CP_GetAudioArbiterMachine()->state; }
uint32_t Current() { return CP_GetAudioArbiter()->current; }

std::vector<bool> OutputsOn() {
    std::vector<bool> on;
    for (uint32_t n = 0; n < 4; ++n) on.push_back(CP_IsAudioOutputOn(n) != 0);
    return on;
}

// Confirms output 0 as the client request sets do once the supply is on.
void ConfirmOutput0() {
    CP_PostAudioOutputConfirm(OS_GetLocalNodeId(), 0);
    RunCp();
}

TEST(AudioArbitration, WinnerOfAWord) {
    struct Case {
        uint16_t word;
        uint32_t row;
        int32_t priority;
    };
    const Case cases[] = {
        {0x0000, CP_AUDIO_NO_CLIENT, -1},
        {0x0001, 0, 0},
        {1u << 13 | 1u << 14, 13, 14},  // key 13 outranks key 14
        {1u << 12 | 1u << 14, 14, 13},
        {1u << 3 | 1u << 8 | 1u << 5, 8, 8},
        {0xFFFF, 15, 15},
    };
    const auto r = drvtest::OnBoard([&] {
        for (const Case& c : cases) {
            EXPECT_EQ(CP_SelectAudioWinner(&c.word), c.row) << std::hex << c.word;
            EXPECT_EQ(CP_GetAudioWinnerPriority(&c.word), c.priority) << std::hex << c.word;
        }
        EXPECT_FALSE(Reported(CP_ERR_AUDIO_UNKNOWN_CLIENT));
        EXPECT_EQ(CP_FindAudioClient(16), CP_AUDIO_NO_CLIENT);
        EXPECT_TRUE(Reported(CP_ERR_AUDIO_UNKNOWN_CLIENT));
        EXPECT_EQ(CP_GetAudioClientPriority(CP_AUDIO_NO_CLIENT), -1);
        EXPECT_EQ(CP_GetAudioClientOutput(CP_AUDIO_NO_CLIENT), CP_AUDIO_NO_OUTPUT);
    });
    EXPECT_FALSE(r.fatal);
}

// Every requester gets its output while the highest mute requester ranks
// below the highest audio requester; otherwise all four are off.
TEST(AudioArbitration, AudibleDecisionAndOutputs) {
    struct Case {
        uint16_t audio;
        uint16_t mute;
        bool silent;
        uint16_t mask;
    };
    const Case cases[] = {
        {0, 0, true, 0},
        {1u << 5, 1u << 8, true, 0},                   // mute 8 over audio 5
        {1u << 12, 1u << 8, false, 0b0010},            // audio 12 over mute 8
        {1u << 12 | 1u << 1, 1u << 8, false, 0b1010},  // key 1 below the mute still gets output 3
        {1u << 13 | 1u << 14, 0, false, 0b0101},
        {1u << 0 | 1u << 9, 1u << 7, false, 0b1000},
        {1u << 14, 1u << 15, true, 0},
    };
    static uint16_t g_volume_mask;
    const auto r = OnAudio([&] {
        CP_SetVolumeStepHookForTest([](uint16_t m) { g_volume_mask = m; });
        for (const Case& c : cases) {
            for (uint32_t k = 0; k < 16; ++k) {
                CP_SetAudioCondition(k, c.audio >> k & 1u);
                CP_SetAudioMuteCondition(k, c.mute >> k & 1u);
            }
            RunFor(700);  // output 0 on after its wait
            EXPECT_EQ(CP_IsAudioSilent(), c.silent ? 1u : 0u) << std::hex << c.audio << " " << c.mute;
            EXPECT_EQ(CP_GetActiveAudioOutputs(), c.mask) << std::hex << c.audio << " " << c.mute;
            EXPECT_EQ(g_volume_mask, c.mask);
            for (uint32_t n = 0; n < 4; ++n) {
                EXPECT_EQ(CP_IsAudioOutputOn(n) != 0, (c.mask >> n & 1u) != 0) << n << " " << std::hex << c.audio;
            }
        }
        for (uint32_t k = 0; k < 16; ++k) {
            CP_SetAudioCondition(k, 0);
            CP_SetAudioMuteCondition(k, 0);
        }
        RunCp();
        EXPECT_EQ(State(), CP_AUDARB_IDLE);
        EXPECT_EQ(Current(), CP_AUDIO_NO_CLIENT);
        EXPECT_EQ(OutputsOn(), std::vector<bool>(4, false));
        CP_SetVolumeStepHookForTest(nullptr);
    });
    EXPECT_FALSE(r.fatal);
}

// Key 14 granted; key 13 arrives: 14 is asked to release and 13 waits for
// its done (a done of another client changes nothing); 13 withdraws: 14 is
// granted again at once, without a release call to 13.
TEST(AudioArbitration, PreemptionAndWithdrawal) {
    const auto r = OnAudio([] {
        CP_RegisterAudioClient(13, &kOps<13>);
        CP_RegisterAudioClient(14, &kOps<14>);
        CP_SetAudioCondition(14, 1);
        RunCp();
        EXPECT_EQ(Log(), "grant14(2) active14(2) ");  // output 2 needs no confirmation
        EXPECT_EQ(State(), CP_AUDARB_GRANTED);
        EXPECT_EQ(CP_IsGrantedAudioOutput(2), 1u);

        Log().clear();
        CP_SetAudioCondition(13, 1);
        RunCp();
        EXPECT_EQ(Log(), "release14(2) ");
        EXPECT_EQ(State(), CP_AUDARB_RELEASING);
        EXPECT_EQ(CP_IsGrantedAudioOutput(2), 0u);  // the winner is 13 already
        CP_PostAudioClientDone(13);                   // not the current client
        RunCp();
        EXPECT_EQ(State(), CP_AUDARB_RELEASING);
        CP_PostAudioClientDone(14);
        RunCp();
        EXPECT_EQ(Log(), "release14(2) grant13(0) ");
        EXPECT_EQ(State(), CP_AUDARB_GRANTING);  // output 0 waits for its confirmation
        ConfirmOutput0();
        RunCp();
        EXPECT_EQ(Log(), "release14(2) grant13(0) active13(0) ");
        EXPECT_EQ(State(), CP_AUDARB_GRANTED);
        EXPECT_EQ(Current(), 13u);
        EXPECT_EQ(OutputsOn(), (std::vector<bool>{true, false, true, false}));  // both requesters' outputs
        EXPECT_EQ(CP_IsGrantedAudioOutput(0), 1u);

        Log().clear();
        CP_SetAudioCondition(13, 0);
        RunCp();
        EXPECT_EQ(Log(), "grant14(2) active14(2) ");
        EXPECT_EQ(Current(), 14u);

        // Unregistered: the machine hands over without callbacks.
        CP_UnregisterAudioClient(14);
        CP_SetAudioCondition(13, 1);
        RunCp();
        ConfirmOutput0();
        RunCp();
        EXPECT_EQ(Log(), "grant14(2) active14(2) grant13(0) active13(0) ");
        EXPECT_EQ(Current(), 13u);
    });
    EXPECT_FALSE(r.fatal);
}

// A higher newcomer while the grant is still on its way: the first client
// is granted, never told it is active, and released once its output is on;
// the newcomer is granted after its done, at once as its output is on.
TEST(AudioArbitration, NewcomerWhileGranting) {
    const auto r = OnAudio([] {
        CP_RegisterAudioClient(0, &kOps<0>);
        CP_SetAudioCondition(0, 1);
        EXPECT_EQ(State(), CP_AUDARB_GRANTING);  // output 3's news is queued
        CP_SetAudioCondition(12, 1);              // ignored while granting
        EXPECT_EQ(Current(), 0u);
        EXPECT_EQ(CP_GetAudioArbiter()->requested, 12u);
        RunCp();
        EXPECT_EQ(Log(), "grant0(3) release0(3) ");
        EXPECT_EQ(State(), CP_AUDARB_RELEASING);
        CP_PostAudioClientDone(0);
        RunCp();
        EXPECT_EQ(Current(), 12u);
        EXPECT_EQ(State(), CP_AUDARB_GRANTED);
        EXPECT_EQ(Log(), "grant0(3) release0(3) ");
    });
    EXPECT_FALSE(r.fatal);
}

TEST(AudioArbitration, WinnerWithoutOutputIsReportedAndChangesNothing) {
    const auto r = OnAudio([] {
        CP_SetAudioCondition(12, 1);
        RunCp();
        EXPECT_EQ(Current(), 12u);
        CP_SetAudioCondition(15, 1);
        EXPECT_TRUE(Reported(CP_ERR_AUDIO_WINNER_NO_OUTPUT));
        EXPECT_EQ(Current(), 12u);
        EXPECT_EQ(CP_GetAudioArbiter()->requested, 12u);
        EXPECT_EQ(State(), CP_AUDARB_GRANTED);
        // Registration of a client without output is refused.
        CP_RegisterAudioClient(8, &kOps<13>);
        CP_SetAudioCondition(15, 0);
        CP_SetAudioCondition(12, 0);
        CP_SetAudioCondition(8, 1);
        RunCp();
        EXPECT_EQ(Log(), "");
    });
    EXPECT_FALSE(r.fatal);
}

// The hooks hear each change of the audible flag or of the audio word, with
// copies of both words; a second add of the same hook keeps one slot.
TEST(AudioArbitration, HooksHearChanges) {
    struct Call {
        uint32_t audible;
        uint16_t audio, mute;
        bool operator==(const Call&) const = default;
    };
    static std::vector<Call> calls;
    calls.clear();
    const auto r = OnAudio([] {
        CP_AudioOutputHook* hook = [](uint32_t audible, const uint16_t* audio, const uint16_t* mute) {
            calls.push_back(Call{audible, *audio, *mute});
        };
        CP_PostAddAudioOutputHook(hook);
        CP_PostAddAudioOutputHook(hook);
        RunCp();
        CP_SetAudioCondition(12, 1);
        CP_SetAudioMuteCondition(8, 1);   // no change of either
        CP_SetAudioMuteCondition(13, 1);  // silent now
        CP_SetAudioMuteCondition(13, 1);  // nothing new
        CP_PostRemoveAudioOutputHook(hook);
        RunCp();
        CP_SetAudioCondition(12, 0);
        const std::vector<Call> want = {{1, 1u << 12, 0}, {0, 1u << 12, 1u << 8 | 1u << 13}};
        EXPECT_EQ(calls, want);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(AudioArbitration, FifthHookStopsTheSystem) {
    const auto r = OnAudio([] {
        CP_PostAddAudioOutputHook([](uint32_t, const uint16_t*, const uint16_t*) {});
        CP_PostAddAudioOutputHook([](uint32_t, const uint16_t*, const uint16_t*) {});
        CP_PostAddAudioOutputHook([](uint32_t, const uint16_t*, const uint16_t*) {});
        CP_PostAddAudioOutputHook([](uint32_t, const uint16_t*, const uint16_t*) {});
        RunCp();
        CP_PostAddAudioOutputHook([](uint32_t, const uint16_t*, const uint16_t*) {});
        RunCp();
        ADD_FAILURE() << "no stop";
    });
    EXPECT_TRUE(r.fatal);
}

// The request messages through the "CP task" in both operating states;
// nothing is taken before the initialisation.
TEST(AudioArbitration, RequestMessagesAndInitialisation) {
    auto send = [](uint16_t number, uint32_t key, uint32_t on) {
        struct {
            OS_Message header;
            uint32_t key, on;
        } m{{16, number, OS_MSG_KIND_QUEUED}, key, on};
        CP_TaskHandleMessage(&m.header);
    };
    const auto r = OnAudio([&] {
        for (uint32_t state : {CP_STATE_OPERATING, CP_STATE_MPT}) {
            CP_SetCpState(state);
            send(0x182F, 5, 1);
            send(0x182E, 6, 1);
            EXPECT_EQ(CP_GetAudioConditionWord(), 1u << 5) << state;
            EXPECT_EQ(CP_GetAudioMuteConditionWord(), 1u << 6) << state;
            EXPECT_EQ(CP_IsAudioSilent(), 1u);  // mute 6 over audio 5
            send(0x182F, 5, 2);                 // any value but 1 clears
            send(0x182E, 6, 0);
            EXPECT_EQ(CP_GetAudioConditionWord(), 0u);
            EXPECT_EQ(CP_GetAudioMuteConditionWord(), 0u);
            send(0x182F, 40, 1);  // no such key: nothing
            EXPECT_EQ(CP_GetAudioConditionWord(), 0u);
        }
        CP_AudioArbitrationResetForTest();
        CP_SetAudioCondition(12, 1);
        CP_SetAudioMuteCondition(8, 1);
        EXPECT_EQ(CP_GetAudioConditionWord(), 0u);
        EXPECT_EQ(CP_GetAudioMuteConditionWord(), 0u);
        EXPECT_EQ(CP_IsAudioOutputOn(1), 0u);
    });
    EXPECT_FALSE(r.fatal);
}

// The machine keeps its last 50 dispatches (ignored events are not kept);
// a second initialisation forgets the registrations but not the machine.
TEST(AudioArbitration, HistoryRingAndSecondInit) {
    const auto r = OnAudio([] {
        for (int i = 0; i < 30; ++i) {
            CP_SetAudioCondition(12, 1);  // idle -> granting -> granted
            RunCp();
            CP_SetAudioCondition(12, 0);  // granted -> idle
        }
        ASSERT_EQ(CP_AudioArbiterHistoryCount(), 50u);
        const FsmHistoryEntry* last = CP_AudioArbiterHistoryAt(49);
        EXPECT_EQ(last->event, CP_AUDARB_EV_NONE_LEFT);
        EXPECT_EQ(last->code, CP_AUDARB_IDLE);
        EXPECT_EQ(last->running, CP_GetAudioArbiterMachine()->running);
        const FsmHistoryEntry* first = CP_AudioArbiterHistoryAt(0);
        EXPECT_EQ(first->event, CP_AUDARB_EV_OUTPUT_ON);  // 90 kept, three a round: the oldest is a round's second
        EXPECT_EQ(first->code, CP_AUDARB_GRANTED);

        CP_RegisterAudioClient(13, &kOps<13>);
        CP_SetAudioCondition(13, 1);
        RunCp();
        CP_InitAudioConditions();
        EXPECT_EQ(CP_GetAudioConditionWord(), 0u);
        EXPECT_EQ(Current(), 13u);  // the machine keeps its state
        CP_SetAudioCondition(14, 1);
        RunFor(700);  // output 0 on unconfirmed: 13 gives way to 14, without callbacks
        EXPECT_EQ(Current(), 14u);
        EXPECT_EQ(State(), CP_AUDARB_GRANTED);
        EXPECT_EQ(Log(), "grant13(0) ");
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace cp_audio_arbitration_test
