// Audio output switching: the confirmation wait of output 0, the
// announcements of every change, pulses, switching back on while switching
// off, the confirmers, and the outputs that do not exist.
#include <gtest/gtest.h>

#include "system/os_crash.h"
#include "tests/callproc/audio/audio_support.h"

namespace cp_audio_outputs_test {

namespace {

using audiotest::Announced;
using audiotest::OnAudio;
using audiotest::RunCp;
using audiotest::RunFor;
using audiotest::State;
using drvtest::Reported;

uint32_t StateOf(uint32_t output) { return CP_GetAudioOutput(output)->machine->state; }

// A confirmation as this radio's client request sets post it (the local
// node as its source).
void Confirm(uint32_t output) {
    CP_PostAudioOutputConfirm(OS_GetLocalNodeId(), output);
    RunCp();
}

// A confirmation from another node.
void ConfirmFrom(uint8_t source, uint32_t output) {
    CP_AudioOutputConfirmMsg m{};
    m.header = OS_Message{sizeof m, CP_MSG_AUDIO_OUTPUT_CONFIRM, OS_MSG_KIND_QUEUED};
    m.address = CP_AudioNodeBlock{OS_GetLocalNodeId(), 0, source, 0};
    m.output = output;
    CP_TaskHandleMessage(&m.header);
    RunCp();
}

// Client 13 (output 0) holds the grant machine in granting until output 0
// comes on: the arbitration hears of it through its active callback.
bool g_active;
void GrantOutput0() {
    g_active = false;
    static const CP_AudioClientOps ops = {nullptr, nullptr, [](uint32_t) { g_active = true; }};
    CP_RegisterAudioClient(13, &ops);
    CP_SetAudioCondition(13, 1);  // switches output 0 on
}

TEST(AudioOutputs, Output0WaitsForTheConfirmationOr600ms) {
    for (const bool confirmed : {true, false}) {
        const auto r = OnAudio([confirmed] {
            GrantOutput0();
            RunCp();
            EXPECT_EQ(Announced(), (std::vector<State>{{0, 1, 1}}));
            EXPECT_EQ(StateOf(0), CP_AUDOUT_SWITCHING_ON);
            if (confirmed) {
                Confirm(0);
            } else {
                RunFor(550);
                EXPECT_EQ(CP_IsAudioOutputOn(0), 0u);
                EXPECT_FALSE(g_active);
                RunFor(100);
            }
            EXPECT_EQ(CP_IsAudioOutputOn(0), 1u) << confirmed;
            EXPECT_TRUE(g_active) << confirmed;
            EXPECT_EQ(Announced().size(), 1u);
            RunFor(700);  // no stale wait afterwards
            EXPECT_EQ(CP_IsAudioOutputOn(0), 1u);
        });
        EXPECT_FALSE(r.fatal);
    }
}

TEST(AudioOutputs, OtherOutputsComeOnAtOnce) {
    const auto r = OnAudio([] {
        for (uint32_t n = 1; n < CP_AUDIO_OUTPUTS; ++n) {
            CP_SwitchAudioOutputOn(n);
            EXPECT_EQ(CP_IsAudioOutputOn(n), 1u) << n;
        }
        EXPECT_EQ(CP_GetAudioOutputOnMask(), 0b11110);
        EXPECT_EQ(CP_IsAnyAudioOutputRequested(), 1u);
        RunCp();
        EXPECT_EQ(Announced(), (std::vector<State>{{1, 1, 0}, {2, 1, 0}, {3, 1, 0}, {4, 1, 0}}));
        for (uint32_t n = 1; n < CP_AUDIO_OUTPUTS; ++n) CP_SwitchAudioOutputOff(n);
        EXPECT_EQ(CP_IsAnyAudioOutputRequested(), 0u);
        RunCp();
        for (uint32_t n = 1; n < CP_AUDIO_OUTPUTS; ++n) EXPECT_EQ(StateOf(n), CP_AUDOUT_OFF) << n;
        EXPECT_EQ(Announced().size(), 8u);
        EXPECT_EQ(Announced().back(), (State{4, 0, 0}));
    });
    EXPECT_FALSE(r.fatal);
}

// Switched off before the confirmation: the machine still comes on, then
// takes itself off and announces it, by either way on.
TEST(AudioOutputs, OffBeforeTheConfirmation) {
    for (const bool confirmed : {true, false}) {
        const auto r = OnAudio([confirmed] {
            CP_SwitchAudioOutputOn(0);
            CP_SwitchAudioOutputOff(0);
            RunCp();
            EXPECT_EQ(StateOf(0), CP_AUDOUT_SWITCHING_ON);
            if (confirmed) {
                Confirm(0);
            } else {
                RunFor(650);
            }
            EXPECT_EQ(StateOf(0), CP_AUDOUT_OFF) << confirmed;
            EXPECT_EQ(Announced(), (std::vector<State>{{0, 1, 1}, {0, 0, 0}})) << confirmed;
        });
        EXPECT_FALSE(r.fatal);
    }
}

TEST(AudioOutputs, Pulses) {
    struct Case {
        uint32_t hold_ms;
        uint32_t still_on_at;  // ms; 0: off at once
    };
    for (const Case& c : {Case{0, 0}, Case{200, 150}}) {
        const auto r = OnAudio([&c] {
            CP_PulseAudioOutput(4, c.hold_ms);
            EXPECT_EQ(CP_IsAnyAudioOutputRequested(), 0u);  // a pulse is not a request
            RunCp();
            if (c.still_on_at != 0) {
                RunFor(c.still_on_at);
                EXPECT_EQ(Announced(), (std::vector<State>{{4, 1, 0}})) << c.hold_ms;
                EXPECT_EQ(StateOf(4), CP_AUDOUT_SWITCHING_OFF);
                RunFor(c.hold_ms - c.still_on_at + 20);
            }
            EXPECT_EQ(Announced(), (std::vector<State>{{4, 1, 0}, {4, 0, 0}})) << c.hold_ms;
            EXPECT_EQ(StateOf(4), CP_AUDOUT_OFF);
        });
        EXPECT_FALSE(r.fatal);
    }
    // A pulse leaves an output that is held on alone; the trigger is a
    // pulse of hold 0.
    const auto r = OnAudio([] {
        CP_SwitchAudioOutputOn(3);
        CP_PulseAudioOutput(3, 0);
        RunCp();
        EXPECT_EQ(CP_IsAudioOutputOn(3), 1u);
        CP_TriggerAudioOutput(4);
        RunCp();
        EXPECT_EQ(Announced(), (std::vector<State>{{3, 1, 0}, {4, 1, 0}, {4, 0, 0}}));
    });
    EXPECT_FALSE(r.fatal);
}

TEST(AudioOutputs, OnWhileSwitchingOffStaysOnUnannounced) {
    const auto r = OnAudio([] {
        CP_SwitchAudioOutputOn(1);
        RunCp();
        CP_SwitchAudioOutputOff(1);
        EXPECT_EQ(StateOf(1), CP_AUDOUT_SWITCHING_OFF);
        CP_SwitchAudioOutputOn(1);
        RunFor(100);
        EXPECT_EQ(CP_IsAudioOutputOn(1), 1u);
        EXPECT_EQ(Announced(), (std::vector<State>{{1, 1, 0}}));
        // The same while a pulse holds it: back on for good.
        CP_PulseAudioOutput(2, 300);
        RunFor(100);
        CP_SwitchAudioOutputOn(2);
        RunFor(400);
        EXPECT_EQ(CP_IsAudioOutputOn(2), 1u);
        EXPECT_EQ(Announced(), (std::vector<State>{{1, 1, 0}, {2, 1, 0}}));
    });
    EXPECT_FALSE(r.fatal);
}

// Only registered nodes count, and output 0 comes on when every one of them
// has confirmed.
TEST(AudioOutputs, Confirmers) {
    const auto r = OnAudio([] {
        const uint8_t local = OS_GetLocalNodeId();
        const uint8_t other = static_cast<uint8_t>(local + 1);
        EXPECT_EQ(CP_GetAudioConfirmerCount(), 1u);
        CP_RegisterAudioConfirmer(local);  // again: nothing
        EXPECT_EQ(CP_GetAudioConfirmerCount(), 1u);
        CP_SwitchAudioOutputOn(0);
        ConfirmFrom(other, 0);  // not registered
        EXPECT_EQ(StateOf(0), CP_AUDOUT_SWITCHING_ON);
        CP_RegisterAudioConfirmer(other);
        ConfirmFrom(local, 0);
        EXPECT_EQ(StateOf(0), CP_AUDOUT_SWITCHING_ON);  // one of two
        ConfirmFrom(other, 0);
        EXPECT_EQ(StateOf(0), CP_AUDOUT_ON);

        EXPECT_FALSE(Reported(CP_ERR_AUDIO_CONFIRMERS_FULL));
        CP_RegisterAudioConfirmer(static_cast<uint8_t>(local + 2));
        CP_RegisterAudioConfirmer(static_cast<uint8_t>(local + 3));
        EXPECT_FALSE(Reported(CP_ERR_AUDIO_CONFIRMERS_FULL));
        CP_RegisterAudioConfirmer(static_cast<uint8_t>(local + 4));
        EXPECT_TRUE(Reported(CP_ERR_AUDIO_CONFIRMERS_FULL));
        EXPECT_EQ(CP_GetAudioConfirmerCount(), 4u);

        // Before the initialisation both are reported.
        CP_AudioOutputsResetForTest();
        CP_RegisterAudioConfirmer(local);
        EXPECT_TRUE(Reported(CP_ERR_AUDIO_CONFIRMER_EARLY));
        Confirm(0);
        EXPECT_TRUE(Reported(CP_ERR_AUDIO_CONFIRM_REFUSED));
    });
    EXPECT_FALSE(r.fatal);
}

// A registered node naming an output that does not exist is reported and
// dropped; the radio's own callers naming one stop the system.
TEST(AudioOutputs, ConfirmationOfAnOutputAbove4IsDropped) {
    const auto r = OnAudio([] {
        CP_SwitchAudioOutputOn(0);
        for (uint32_t output : {5u, 0xFFFFFFFFu}) Confirm(output);
        EXPECT_TRUE(Reported(CP_ERR_AUDIO_CONFIRM_REFUSED));
        EXPECT_EQ(StateOf(0), CP_AUDOUT_SWITCHING_ON);
        Confirm(0);
        EXPECT_EQ(StateOf(0), CP_AUDOUT_ON);
    });
    EXPECT_FALSE(r.fatal);
    for (int op = 0; op < 3; ++op) {
        const auto stop = OnAudio([op] {
            if (op == 0) CP_SwitchAudioOutputOn(5);
            if (op == 1) CP_PulseAudioOutput(5, 0);
            if (op == 2) CP_IsAudioOutputOn(5);
            ADD_FAILURE() << "no stop";
        });
        EXPECT_TRUE(stop.fatal) << op;
        EXPECT_EQ(stop.code, SYSERR_TRAP_BOUNDS) << op;
    }
}

// The start request of the "CP task" posts the local node's registration to
// the task itself.
TEST(AudioOutputs, StartPostsTheConfirmerRegistration) {
    const auto r = OnAudio([] {
        CP_AudioOutputsResetForTest();
        CP_InitAudioOutputs();
        CP_PostAudioConfirmerRegistration();
        std::vector<uint16_t> numbers;
        drvtest::TakeMessages(OS_TASK_CP, [&](OS_Message* msg) {
            numbers.push_back(msg->number);
            const auto* m = reinterpret_cast<const CP_AudioConfirmerMsg*>(msg);
            EXPECT_EQ(m->header.length, 12u);
            EXPECT_EQ(m->address.node, OS_GetLocalNodeId());
            EXPECT_EQ(m->address.sourceNode, OS_GetLocalNodeId());
            CP_TaskHandleMessage(msg);
        });
        EXPECT_EQ(numbers, std::vector<uint16_t>{CP_MSG_AUDIO_CONFIRMER});
        EXPECT_EQ(CP_GetAudioConfirmerCount(), 1u);
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace cp_audio_outputs_test
