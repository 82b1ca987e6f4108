// Helpers for the audio arbitration and output tests: a boot with both
// modules initialised as the "CP task" initialisation leaves them, the local
// node registered as the confirmer, and the "CP task"'s queue run by hand.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "callproc/audio/cp_audio_arbitration.h"
#include "callproc/audio/cp_audio_outputs.h"
#include "callproc/core/cp_state.h"
#include "callproc/core/cp_task.h"
#include "tests/drivers/driver_support.h"
#include "tests/radio_hw/dsp_support.h"

namespace audiotest {

// An output-state message (0x1061) as posted.
struct State {
    uint32_t output;
    uint8_t on;
    uint8_t wait;
    bool operator==(const State&) const = default;
};

inline std::vector<State>& Announced() {
    static std::vector<State> v;
    return v;
}

inline std::string& Log() {
    static std::string s;
    return s;
}

// Runs everything queued for the "CP task": call-messages, and the other
// messages through its handler; the output-state messages are also kept,
// with their address block checked.
inline unsigned RunCp() {
    return drvtest::TakeMessages(OS_TASK_CP, [](OS_Message* msg) {
        if (msg->number == CP_MSG_AUDIO_OUTPUT_STATE) {
            const auto* m = reinterpret_cast<const CP_AudioOutputStateMsg*>(msg);
            EXPECT_EQ(m->header.length, 20u);
            EXPECT_EQ(m->address.node, 4u);
            EXPECT_EQ(m->address.subAddress, 2u);
            EXPECT_EQ(m->address.sourceNode, OS_GetLocalNodeId());
            Announced().push_back(State{m->output, m->on, m->wait});
        }
        CP_TaskHandleMessage(msg);
    });
}

// Runs the "CP task" for ms of virtual time, in 10 ms ticks.
inline void RunFor(uint32_t ms) {
    RunCp();
    for (uint32_t t = 0; t < ms; t += 10) {
        cyg_thread_delay(1);
        RunCp();
    }
}

// A boot with both modules initialised (outputs first, as the "CP task"
// does) in CP state 2, and the local node's confirmer registration handled.
inline drvtest::Result OnAudio(std::function<void()> body) {
    // The DSP link is up: the output evaluation's volume step and the
    // audio request words send DSP messages.
    return dsptest::OnDsp([body = std::move(body)] {
        CP_AudioArbitrationResetForTest();
        CP_AudioOutputsResetForTest();
        Announced().clear();
        Log().clear();
        CP_InitAudioOutputs();
        CP_InitAudioConditions();
        CP_SetCpState(CP_STATE_OPERATING);
        CP_PostAudioConfirmerRegistration();
        RunCp();
        body();
    });
}

}  // namespace audiotest
