// The windowed error check: windows counted against the network's window
// length, threshold and count, the results by kind and mode, the restart
// per window and on a control-channel change, the time-out with its radio
// event, stop and reset, the posted forms and the error reports.
#include "trunking/core/trk_error_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "signalling/stun/sig_stun.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "tests/drivers/driver_support.h"
#include "tests/trunking/trk_fixture.h"
#include "tests/trunking/trk_support.h"
#include "trunking/core/trk_channel_table.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_protocol_notes.h"
#include "trunking/core/trk_state.h"

namespace trk_error_check_test {

namespace {

// What the callback heard: {sample count when it came, result}.
std::vector<std::pair<uint32_t, uint32_t>> g_results;
uint32_t g_fed = 0;  // samples fed so far
std::vector<uint32_t> g_events;
// Run by the callback after it has recorded the result (null: nothing).
void (*g_inside_callback)() = nullptr;

void OnResult(uint32_t result) {
    g_results.emplace_back(g_fed, result);
    if (g_inside_callback != nullptr) g_inside_callback();
}
void OnRadioEvent(uint32_t code) { g_events.push_back(code); }

constexpr uint16_t kChannel = 105;

bool Reported(uint32_t code) { return drvtest::Reported(code); }

class ErrorCheckTest : public trktest::TrunkedDbFixture {
protected:
    // The MPT1327 network's windows: flag clear 10 samples, threshold 2,
    // count 3 for both kinds; flag set: kind 1 windows of 5 with threshold 0,
    // kind 2 windows of 4 with threshold 1.
    void Edit(trktest::TrunkedConfig& c) override {
        const uint32_t row = trktest::kMptNetwork;
        c.Set(0x016900, row, {3}).Set(0x016901, row, {3});
        c.Set(0x016903, row, {10}).Set(0x016909, row, {2});
        c.Set(0x016904, row, {5}).Set(0x01690A, row, {0});
        c.Set(0x016905, row, {10}).Set(0x01690B, row, {2});
        c.Set(0x016906, row, {4}).Set(0x01690C, row, {1});
    }

    // Runs body on the board with the MPT1327 network loaded, the control
    // channel set and the check reset.
    void Run(const std::function<void()>& body) {
        const drvtest::Result r = drvtest::OnBoard([&] {
            ForgetModules();
            TRK_LoadNetworkRecord(trktest::kMptNetwork);
            SYSERR_ResetForTest();
            TRK_SetControlChannel(kChannel, 1, 0, 0);
            SIG_InitRadioEventList();
            SIG_AddRadioEventListener(OnRadioEvent);
            Begin();
            body();
            TRK_ResetErrorCheck();
        });
        EXPECT_FALSE(r.fatal) << "fatal stop " << r.code;
        // Later tests start from nothing loaded, not from this boot's heap.
        ForgetModules();
    }

    // The RAM of the modules a boot uses, as at a start: their blocks and
    // timers belong to an earlier boot's heap.
    static void ForgetModules() { trktest::ForgetTrunkingModules(); }

    static void Begin() {
        TRK_ResetErrorCheck();
        drvtest::RunCalls(OS_TASK_CP);
        g_results.clear();
        g_events.clear();
        g_fed = 0;
        g_inside_callback = nullptr;
    }

    static void Start(uint32_t kind, uint32_t mode, uint32_t timeout_ms = 0, uint8_t flag = 0) {
        const TRK_ErrorCheckParams p{kind, mode, timeout_ms};
        TRK_SetupErrorCheck(&p, flag, OnResult);
        TRK_StartErrorCheck();
    }

    // Feeds the samples of a pattern: '1' an error, '0' a good sample,
    // anything else skipped (for readability).
    static void Feed(const std::string& pattern) {
        for (char ch : pattern) {
            if (ch != '0' && ch != '1') continue;
            ++g_fed;
            TRK_ErrorCheckSample(ch == '1' ? 1 : 0);
        }
    }

    // Lets ms of virtual time pass, then runs what was posted to the "CP task".
    static void Advance(uint32_t ms) {
        cyg_thread_delay(ms / 10);
        drvtest::RunCalls(OS_TASK_CP);
    }
};

using Results = std::vector<std::pair<uint32_t, uint32_t>>;

const std::string kClean = "0000000000";
const std::string kBad = "1110000000";   // three errors: over the threshold of 2
const std::string kEdge = "1010000000";  // two errors: at the threshold, not over

TEST_F(ErrorCheckTest, ResultsByKindAndMode) {
    struct Case {
        const char* name;
        uint32_t kind, mode;
        uint8_t flag;
        std::string samples;
        Results expected;  // {samples fed when the result came, result}
        uint32_t state_after;
    };
    const std::vector<Case> cases = {
        {"service, repeating: a bad first window fails after the third", 2, 1, 0,
         kBad + kClean + kClean + kClean + kClean + kClean, {{30, 1}}, TRK_ERRCHK_RUNNING},
        {"service, repeating: errors at the threshold are no bad window", 2, 1, 0,
         kEdge + kEdge + kEdge + kEdge, {}, TRK_ERRCHK_RUNNING},
        // Clean windows end silently and restart the count: a bad third
        // window fails only two windows later.
        {"service, repeating: restart after every clean window", 2, 1, 0,
         kClean + kClean + kBad + kClean + kClean + kClean, {{50, 1}}, TRK_ERRCHK_RUNNING},
        {"service, one result: a clean window reports good at once", 2, 2, 0,
         kClean + kBad + kBad + kBad, {{10, 2}}, TRK_ERRCHK_PREPARED},
        {"service, one result: a bad window fails at the count", 2, 2, 0,
         kClean.substr(0, 5) + kBad + kClean + kClean + kBad, {{30, 1}}, TRK_ERRCHK_PREPARED},
        {"sampling: a bad window fails at its end", 1, 2, 0,
         kClean + kBad + kClean + kClean, {{20, 1}}, TRK_ERRCHK_PREPARED},
        {"sampling: clean windows report good after the count", 1, 2, 0,
         kClean + kClean + kClean + kBad, {{30, 2}}, TRK_ERRCHK_PREPARED},
        // Mode 1 keeps a failure to itself and starts again.
        {"sampling, repeating: a bad window restarts silently", 1, 1, 0,
         kBad + kClean + kClean + kClean + kClean + kClean + kClean, {{40, 2}, {70, 2}}, TRK_ERRCHK_RUNNING},
        {"sampling, flag set: windows of 5, threshold 0", 1, 2, 1, "00000 00100 00000", {{10, 1}},
         TRK_ERRCHK_PREPARED},
        {"service, flag set: windows of 4, threshold 1", 2, 2, 1, "0100 0110", {{4, 2}}, TRK_ERRCHK_PREPARED},
    };
    Run([&] {
        for (const Case& c : cases) {
            Begin();
            Start(c.kind, c.mode, 0, c.flag);
            Feed(c.samples);
            EXPECT_EQ(g_results, c.expected) << c.name;
            EXPECT_EQ(TRK_GetErrorCheckState(), c.state_after) << c.name;
        }
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
    });
}

// The link codes of DMR Tier III bursts (2 good, 1 bad) are samples: clean
// windows keep the service check from timing out, a bad one fails it.
TEST_F(ErrorCheckTest, TierIIIBurstLinkCodesAreSamples) {
    Run([] {
        Start(2, 1, 1000);
        for (int i = 0; i < 30; ++i) {
            Advance(50);
            TRK_NoteLinkCode(2);
        }
        EXPECT_TRUE(g_results.empty());
        for (int w = 0; w < 3; ++w)
            for (int i = 0; i < 10; ++i) TRK_NoteLinkCode(i < 3 ? 1 : 2);
        EXPECT_EQ(g_results, (Results{{0, TRK_ERRCHK_BAD}}));
    });
}

TEST_F(ErrorCheckTest, ControlChannelChangeRestartsTheCount) {
    Run([] {
        // The bad first window is forgotten when the channel changes.
        Start(2, 1);
        Feed(kBad + "00000");
        TRK_SetControlChannel(kChannel + 1, 1, 0, 0);
        Feed(kClean + kClean + kClean + kClean);
        EXPECT_TRUE(g_results.empty());

        // The good verdict takes a full count of windows after the change.
        Begin();
        Start(1, 2);
        Feed(kClean + kClean + "00000");
        TRK_SetControlChannel(kChannel, 1, 0, 0);
        Feed(kClean + kClean + kClean);
        EXPECT_EQ(g_results, (Results{{55, 2}}));

        // Only the channel number counts: a timeslot variant bit is no change.
        Begin();
        Start(1, 2);
        Feed(kClean + "00000");
        TRK_SetControlChannel(kChannel | 0x4000, 1, 0, 0);
        Feed("00000" + kClean + kClean);
        EXPECT_EQ(g_results, (Results{{30, 2}}));
    });
}

TEST_F(ErrorCheckTest, TimeOutReportsThreeAndRadioEvent19) {
    Run([] {
        // Repeating: each time-out is reported and the check runs on.
        Start(2, 1, 500);
        Advance(490);
        EXPECT_TRUE(g_results.empty());
        Advance(20);
        EXPECT_EQ(g_results, (Results{{0, 3}}));
        EXPECT_EQ(g_events, (std::vector<uint32_t>{TRK_ERRCHK_TIMEOUT_EVENT}));
        EXPECT_EQ(TRK_GetErrorCheckState(), TRK_ERRCHK_RUNNING);
        Advance(490);
        EXPECT_EQ(g_results.size(), 1u);
        Advance(30);
        EXPECT_EQ(g_results.size(), 2u);

        // One result: the time-out ends the run.
        Begin();
        Start(1, 2, 500);
        Advance(2000);
        EXPECT_EQ(g_results, (Results{{0, 3}}));
        EXPECT_EQ(TRK_GetErrorCheckState(), TRK_ERRCHK_PREPARED);

        // The sampling check restarts its timer at every window end: windows
        // every 300 ms never let a 500 ms time-out expire.
        Begin();
        Start(1, 2, 500);
        for (int i = 0; i < 3; ++i) {
            Advance(300);
            Feed(kClean);
        }
        Advance(1000);
        EXPECT_EQ(g_results, (Results{{30, 2}}));
        EXPECT_TRUE(g_events.empty());

        // A result deletes the timer; the service check's silent clean
        // windows restart it with the run.
        Begin();
        Start(2, 1, 500);
        Advance(400);
        Feed(kClean);
        Advance(400);
        EXPECT_TRUE(g_results.empty());
        Advance(110);
        EXPECT_EQ(g_results, (Results{{10, 3}}));
    });
}

TEST_F(ErrorCheckTest, StopAndReset) {
    Run([] {
        // The service check stops: back to prepared, the timer gone; it can
        // be started again.
        Start(2, 1, 500);
        Feed(kBad + kClean);
        TRK_StopErrorCheck();
        EXPECT_EQ(TRK_GetErrorCheckState(), TRK_ERRCHK_PREPARED);
        Advance(1000);
        Feed(kClean);
        EXPECT_TRUE(g_results.empty());
        TRK_StartErrorCheck();
        Feed(kBad + kClean + kClean);
        EXPECT_EQ(g_results, (Results{{60, 1}}));

        // The sampling check (mode 2) is not stopped.
        Begin();
        Start(1, 2, 500);
        TRK_StopErrorCheck();
        EXPECT_EQ(TRK_GetErrorCheckState(), TRK_ERRCHK_RUNNING);
        Advance(510);
        EXPECT_EQ(g_results, (Results{{0, 3}}));

        // A reset forgets everything: samples are ignored and a start without
        // a new set-up is report 505.
        Begin();
        Start(2, 2, 500);
        TRK_ResetErrorCheck();
        EXPECT_EQ(TRK_GetErrorCheckState(), TRK_ERRCHK_IDLE);
        Feed(kClean);
        Advance(1000);
        EXPECT_TRUE(g_results.empty());
        EXPECT_FALSE(Reported(TRK_ERR_ERRCHK_NOT_PREPARED));
        TRK_StartErrorCheck();
        EXPECT_TRUE(Reported(TRK_ERR_ERRCHK_NOT_PREPARED));
        EXPECT_EQ(TRK_GetErrorCheckState(), TRK_ERRCHK_IDLE);
    });
}

// A callback that stops or resets the check keeps it so: the repeating
// check does not start itself again behind the callback's back.
TEST_F(ErrorCheckTest, CallbackMayStopTheCheck) {
    Run([] {
        g_inside_callback = [] { TRK_StopErrorCheck(); };
        Start(2, 1, 500);
        Feed(kBad + kClean + kClean);
        EXPECT_EQ(g_results, (Results{{30, 1}}));
        EXPECT_EQ(TRK_GetErrorCheckState(), TRK_ERRCHK_PREPARED);
        Feed(kBad + kClean + kClean);
        Advance(1000);
        EXPECT_EQ(g_results.size(), 1u);
        EXPECT_TRUE(g_events.empty());

        Begin();
        g_inside_callback = [] { TRK_ResetErrorCheck(); };
        Start(2, 1, 500);
        Advance(510);
        EXPECT_EQ(g_results, (Results{{0, 3}}));
        EXPECT_EQ(g_events, (std::vector<uint32_t>{TRK_ERRCHK_TIMEOUT_EVENT}));
        EXPECT_EQ(TRK_GetErrorCheckState(), TRK_ERRCHK_IDLE);
        Advance(1000);
        EXPECT_EQ(g_results.size(), 1u);
    });
}

TEST_F(ErrorCheckTest, SetUpErrorsResetTheCheck) {
    Run([] {
        const TRK_ErrorCheckParams service{2, 1, 0};
        TRK_SetupErrorCheck(&service, 0, OnResult);
        EXPECT_EQ(TRK_GetErrorCheckState(), TRK_ERRCHK_PREPARED);
        TRK_SetupErrorCheck(&service, 0, nullptr);
        EXPECT_TRUE(Reported(TRK_ERR_ERRCHK_NO_CALLBACK));
        EXPECT_EQ(TRK_GetErrorCheckState(), TRK_ERRCHK_IDLE);

        TRK_SetupErrorCheck(&service, 0, OnResult);
        const TRK_ErrorCheckParams unknown{3, 1, 0};
        TRK_SetupErrorCheck(&unknown, 0, OnResult);
        EXPECT_TRUE(Reported(TRK_ERR_ERRCHK_BAD_KIND));
        EXPECT_EQ(TRK_GetErrorCheckState(), TRK_ERRCHK_IDLE);
        TRK_StartErrorCheck();
        EXPECT_TRUE(Reported(TRK_ERR_ERRCHK_NOT_PREPARED));
        Feed(kBad + kBad + kBad);
        EXPECT_TRUE(g_results.empty());
    });
}

// The MPT1327 layer's path: set-up, start, samples and reset posted from
// another task run only when the "CP task" takes them.
TEST_F(ErrorCheckTest, PostedFormsRunInTheCpTask) {
    Run([] {
        const TRK_ErrorCheckParams sampling{1, 2, 0};
        TRK_PostErrorCheck(&sampling, 1, OnResult);
        TRK_PostErrorCheckStart();
        for (char ch : std::string("00000 00100")) {
            if (ch != ' ') TRK_PostErrorCheckSample(ch == '1' ? 1 : 0);
        }
        EXPECT_EQ(TRK_GetErrorCheckState(), TRK_ERRCHK_IDLE);
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_CP), 12u);
        // The flag travelled: windows of 5 with threshold 0.
        EXPECT_EQ(g_results, (Results{{0, 1}}));
        EXPECT_EQ(TRK_GetErrorCheckState(), TRK_ERRCHK_PREPARED);

        TRK_PostErrorCheckReset();
        EXPECT_EQ(TRK_GetErrorCheckState(), TRK_ERRCHK_PREPARED);
        drvtest::RunCalls(OS_TASK_CP);
        EXPECT_EQ(TRK_GetErrorCheckState(), TRK_ERRCHK_IDLE);

        // A posted set-up without a callback is refused in the "CP task".
        TRK_PostErrorCheck(&sampling, 0, nullptr);
        drvtest::RunCalls(OS_TASK_CP);
        EXPECT_TRUE(Reported(TRK_ERR_ERRCHK_NO_CALLBACK));
    });
}

}  // namespace

}  // namespace trk_error_check_test
