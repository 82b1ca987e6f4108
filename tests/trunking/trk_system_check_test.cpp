// The system identity check against a scripted MPT1327 operations table:
// confirmation with the network's repeat count, mismatches, monitoring with
// its timer restarts and radio event 18, a moved control channel, the timer
// durations per mode, stop and clear, the posted forms and the set-up
// report.
#include "trunking/core/trk_system_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "mpt1327/stack/mpt_ops_var.h"
#include "signalling/stun/sig_stun.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "tests/drivers/driver_support.h"
#include "tests/trunking/trk_fixture.h"
#include "tests/trunking/trk_support.h"
#include "trunking/core/trk_channel_table.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_ops.h"
#include "trunking/core/trk_protocol_notes.h"
#include "trunking/core/trk_state.h"

namespace trk_system_check_test {

namespace {

// ---- the scripted protocol: ClassifyChannel per code, ChannelHasSlot,
// ResponseTimeMs as MPT1327 computes it from a settable base, and
// CompareChannels by the MPT1327 or the DMR Tier III rule.

struct Script {
    std::map<uint16_t, TRK_ChannelClass> classes;  // missing: not acceptable
    uint16_t no_slot = 0;                          // a code without a slot
    uint32_t base_ms = 108;
    bool partition_compare = false;  // DMR Tier III's comparison
};
Script g_script;

TRK_ChannelClass Classify(uint16_t code) {
    const auto it = g_script.classes.find(code);
    if (it != g_script.classes.end()) return it->second;
    return TRK_ChannelClass{TRK_CLASS_NOT_ACCEPTABLE, 0, 0, 0, 0};
}
uint32_t HasSlot(uint16_t code) { return code != g_script.no_slot ? 1 : 0; }
uint32_t ResponseTime(uint32_t kind, uint32_t n) {
    if (kind == 0) return g_script.base_ms;
    return TRK_GetNetRepeatCount(n) * g_script.base_ms + g_script.base_ms;
}
uint32_t Compare(uint32_t a, uint32_t b) {
    if (!g_script.partition_compare || ((a & 3) != 0 && (b & 3) != 0)) return a == b ? 2 : 0;
    return (a >> 2) == (b >> 2) ? 1 : 0;
}

const TRK_ProtocolOps kScripted = [] {
    TRK_ProtocolOps ops{};
    ops.protocol_word = TRK_ProtocolWord(TRK_PROTOCOL_MPT1327);
    ops.classify_channel = Classify;
    ops.channel_has_slot = HasSlot;
    ops.response_time_ms = ResponseTime;
    ops.compare_channels = Compare;
    return ops;
}();

// ---- what the callback and the radio-event listeners heard

struct Heard {
    uint32_t result, rank, code, acceptable, lesser;
    uint32_t at_ms;  // virtual milliseconds since the check started
    bool operator==(const Heard&) const = default;
};
std::vector<Heard> g_heard;
std::vector<uint32_t> g_events;
uint32_t g_now_ms = 0;

void OnResult(const TRK_ChannelClass* r) {
    g_heard.push_back({r->system_class, r->rank, r->code, r->acceptable, r->lesser, g_now_ms});
}
void OnRadioEvent(uint32_t code) { g_events.push_back(code); }

std::ostream& operator<<(std::ostream& o, const Heard& h) {
    return o << "{" << h.result << ", rank " << h.rank << ", code 0x" << std::hex << h.code << std::dec
             << ", acceptable " << h.acceptable << ", lesser " << h.lesser << ", at " << h.at_ms << " ms}";
}

constexpr uint16_t kChannel = 105;
constexpr uint16_t kSystem = 0x1234;  // acceptable, rank 3, lesser
constexpr uint16_t kOther = 0x2222;   // acceptable, rank 0
constexpr uint16_t kRejected = 0x0999;
constexpr uint8_t kMpt = TRK_PROTOCOL_MPT1327;

Heard Accepted(uint16_t code, uint32_t at_ms) {
    return code == kSystem ? Heard{1, 3, kSystem, 1, 1, at_ms} : Heard{1, 0, code, 1, 0, at_ms};
}
Heard Bare(uint32_t result, uint32_t at_ms) { return Heard{result, 0, 0, 0, 0, at_ms}; }

class SystemCheckTest : public trktest::TrunkedDbFixture {
protected:
    // The MPT1327 network: repeat counts 3 (flag clear) and 5 (flag set),
    // system-check time-out 2 s.
    void Edit(trktest::TrunkedConfig& c) override {
        const uint32_t row = trktest::kMptNetwork;
        c.Set(0x016907, row, {3}).Set(0x016908, row, {5}).Set(0x016902, row, {2});
    }

    void Run(const std::function<void()>& body) {
        const drvtest::Result r = drvtest::OnBoard([&] {
            ForgetModules();
            TRK_LoadNetworkRecord(trktest::kMptNetwork);
            SYSERR_ResetForTest();
            const TRK_ProtocolOps* const previous = MPT_ProtocolOps;
            MPT_ProtocolOps = &kScripted;
            TRK_SetServiceKind(TRK_PROTOCOL_MPT1327);
            SIG_InitRadioEventList();
            SIG_AddRadioEventListener(OnRadioEvent);
            Begin();
            body();
            TRK_ClearSystemCheck();
            MPT_ProtocolOps = previous;
        });
        EXPECT_FALSE(r.fatal) << "fatal stop " << r.code;
        // Later tests start from nothing loaded, not from this boot's heap.
        ForgetModules();
    }

    // The RAM of the modules a boot uses, as at a start: their blocks and
    // timers belong to an earlier boot's heap.
    static void ForgetModules() { trktest::ForgetTrunkingModules(); }

    static void Begin() {
        TRK_ClearSystemCheck();
        drvtest::RunCalls(OS_TASK_CP);
        TRK_SetControlChannel(kChannel, 1, 0, 0);
        g_script = Script{};
        g_script.classes[kSystem] = TRK_ChannelClass{TRK_CLASS_ACCEPTABLE, 3, kSystem, 1, 1};
        g_script.classes[kOther] = TRK_ChannelClass{TRK_CLASS_ACCEPTABLE, 0, kOther, 1, 0};
        g_heard.clear();
        g_events.clear();
        g_now_ms = 0;
    }

    static void Start(uint32_t mode, uint16_t expected = 0, uint8_t repeat_flag = 0) {
        TRK_SetupSystemCheck(mode, expected, kChannel, repeat_flag, kMpt, OnResult);
        TRK_StartSystemCheck();
        g_now_ms = 0;
    }

    static void Hear(std::initializer_list<uint16_t> codes) {
        for (uint16_t c : codes) TRK_CheckSystemCode(c);
    }

    // Lets ms of virtual time pass, then runs what was posted to the "CP task".
    static void Advance(uint32_t ms) {
        cyg_thread_delay(ms / 10);
        g_now_ms += ms;
        drvtest::RunCalls(OS_TASK_CP);
    }
};

using HeardList = std::vector<Heard>;

TEST_F(SystemCheckTest, ConfirmNeedsTheRepeatCount) {
    Run([] {
        // Codes that are not acceptable, or have no slot, neither count nor end
        // the check.
        g_script.no_slot = kOther;
        Start(TRK_SYSCHK_MODE_CONFIRM);
        Hear({kRejected, kOther, kSystem, kSystem});
        EXPECT_TRUE(g_heard.empty());
        Hear({kSystem});
        EXPECT_EQ(g_heard, HeardList{Accepted(kSystem, 0)});
        EXPECT_EQ(TRK_GetSystemCheckState(), TRK_SYSCHK_SET_UP);
        Hear({kSystem});
        Advance(1000);
        EXPECT_EQ(g_heard.size(), 1u);
        EXPECT_TRUE(g_events.empty());

        // The repeat flag chooses the other configured count.
        Begin();
        Start(TRK_SYSCHK_MODE_CONFIRM, 0, 1);
        Hear({kSystem, kSystem, kSystem, kSystem});
        EXPECT_TRUE(g_heard.empty());
        Hear({kSystem});
        EXPECT_EQ(g_heard, HeardList{Accepted(kSystem, 0)});

        // The short confirmation takes the first acceptable code.
        Begin();
        Start(TRK_SYSCHK_MODE_SHORT);
        Hear({kRejected, kOther});
        EXPECT_EQ(g_heard, HeardList{Accepted(kOther, 0)});
    });
}

TEST_F(SystemCheckTest, ConfirmEndsAtTheFirstDifferentCode) {
    Run([] {
        // An expected code given: a different first code ends it at once.
        Start(TRK_SYSCHK_MODE_CONFIRM, kSystem);
        Hear({kOther});
        EXPECT_EQ(g_heard, HeardList{Bare(3, 0)});
        EXPECT_EQ(TRK_GetSystemCheckState(), TRK_SYSCHK_SET_UP);

        // None given: the first acceptable code becomes the expected one, and
        // any other code after it, acceptable or not, ends the check.
        for (uint16_t second : {kOther, kRejected}) {
            Begin();
            Start(TRK_SYSCHK_MODE_CONFIRM);
            Hear({kRejected, kSystem});
            EXPECT_TRUE(g_heard.empty());
            Hear({second});
            EXPECT_EQ(g_heard, HeardList{Bare(3, 0)});
        }

        // The expected code heard as often as the count asks is a success.
        Begin();
        Start(TRK_SYSCHK_MODE_SHORT, kSystem);
        Hear({kSystem});
        EXPECT_EQ(g_heard, HeardList{Accepted(kSystem, 0)});
    });
}

TEST_F(SystemCheckTest, MonitorKeepsRunningUntilTheTimeOut) {
    Run([] {
        // Timer: the larger of 3 x 108 + 108 + 10 and 2 s.
        Start(TRK_SYSCHK_MODE_MONITOR, kSystem);
        EXPECT_EQ(TRK_SystemCheckDurationMs(), 2000u);
        Hear({kSystem});
        EXPECT_EQ(g_heard, HeardList{Accepted(kSystem, 0)});
        EXPECT_EQ(TRK_GetSystemCheckState(), TRK_SYSCHK_RUNNING);
        // Each repetition restarts the timer with its full duration.
        Advance(1500);
        Hear({kSystem});
        Advance(1500);
        Hear({kSystem});
        Advance(1990);
        EXPECT_EQ(g_heard.size(), 1u);
        Advance(20);
        EXPECT_EQ(g_heard, (HeardList{Accepted(kSystem, 0), Bare(2, 5010)}));
        EXPECT_EQ(g_events, std::vector<uint32_t>{TRK_SYSCHK_TIMEOUT_EVENT});
        EXPECT_EQ(TRK_GetSystemCheckState(), TRK_SYSCHK_SET_UP);

        // A different code marks the check; its time-out reports 3.
        Begin();
        Start(TRK_SYSCHK_MODE_MONITOR, kSystem);
        Hear({kSystem});
        Advance(500);
        Hear({kOther, kOther});
        Advance(1510);
        EXPECT_EQ(g_heard, (HeardList{Accepted(kSystem, 0), Bare(3, 2010)}));
        EXPECT_EQ(g_events, std::vector<uint32_t>{TRK_SYSCHK_TIMEOUT_EVENT});

        // The expected code heard again clears the mark.
        Begin();
        Start(TRK_SYSCHK_MODE_MONITOR, kSystem);
        Hear({kSystem, kOther, kSystem});
        Advance(2010);
        EXPECT_EQ(g_heard, (HeardList{Accepted(kSystem, 0), Bare(2, 2010)}));

        // A different code before any acceptance marks the check and starts
        // the count: the expected code after it only clears the mark and
        // restarts the timer (no acceptance report).
        Begin();
        Start(TRK_SYSCHK_MODE_MONITOR, kSystem);
        Hear({kOther});
        Advance(2010);
        EXPECT_EQ(g_heard, HeardList{Bare(3, 2010)});
        Begin();
        Start(TRK_SYSCHK_MODE_MONITOR, kSystem);
        Hear({kOther});
        Advance(1000);
        Hear({kSystem});
        Advance(1990);
        EXPECT_TRUE(g_heard.empty());
        Advance(20);
        EXPECT_EQ(g_heard, HeardList{Bare(2, 3010)});
    });
}

// A time-out already posted to the "CP task" when the timer was restarted
// (a repetition of the code, or a stop and a new start) is stale: the
// check runs on to the new time-out.
TEST_F(SystemCheckTest, PostedTimeOutOvertakenByARestartIsStale) {
    Run([] {
        for (bool restartByStart : {false, true}) {
            Begin();
            Start(TRK_SYSCHK_MODE_MONITOR, kSystem);
            Hear({kSystem});
            cyg_thread_delay(2010 / 10);  // expired: the time-out waits in the queue
            g_now_ms = 2010;
            if (restartByStart) {
                TRK_StopSystemCheck();
                TRK_StartSystemCheck();
            } else {
                Hear({kSystem});
            }
            drvtest::RunCalls(OS_TASK_CP);
            EXPECT_EQ(g_heard, HeardList{Accepted(kSystem, 0)}) << restartByStart;
            EXPECT_EQ(TRK_GetSystemCheckState(), TRK_SYSCHK_RUNNING) << restartByStart;
            Advance(1990);
            EXPECT_EQ(g_heard.size(), 1u) << restartByStart;
            Advance(20);
            EXPECT_EQ(g_heard, (HeardList{Accepted(kSystem, 0), Bare(2, 4020)})) << restartByStart;
        }
    });
}

// With DMR Tier III's comparison a code without its partition is neither the
// same (no restart) nor different (no mark).
TEST_F(SystemCheckTest, MonitorIgnoresAPartialMatch) {
    Run([] {
        g_script.partition_compare = true;
        g_script.classes[0x105] = TRK_ChannelClass{TRK_CLASS_ACCEPTABLE, 1, 0x105, 1, 0};
        Start(TRK_SYSCHK_MODE_MONITOR, 0x105);
        Hear({0x105});
        Advance(1500);
        Hear({0x104});
        Advance(510);
        EXPECT_EQ(g_heard, (HeardList{Heard{1, 1, 0x105, 1, 0, 0}, Bare(2, 2010)}));
    });
}

TEST_F(SystemCheckTest, MovedControlChannelGivesFour) {
    Run([] {
        for (uint32_t mode : {TRK_SYSCHK_MODE_CONFIRM, TRK_SYSCHK_MODE_MONITOR, TRK_SYSCHK_MODE_SHORT}) {
            Begin();
            Start(mode, kSystem);
            TRK_SetControlChannel(kChannel + 1, 1, 0, 0);
            Hear({kSystem});
            EXPECT_EQ(g_heard, HeardList{Bare(4, 0)}) << "mode " << mode;
            EXPECT_EQ(TRK_GetSystemCheckState(), TRK_SYSCHK_SET_UP);
            Advance(2500);
            EXPECT_EQ(g_heard.size(), 1u) << "mode " << mode;
            EXPECT_TRUE(g_events.empty());
        }
    });
}

TEST_F(SystemCheckTest, TimerDurationsPerMode) {
    Run([] {
        struct Case {
            uint32_t mode;
            uint8_t repeat_flag;
            uint32_t base_ms;
            uint32_t expected_ms;
        };
        const Case cases[] = {
            {1, 0, 108, 3 * 108 + 108 + 10}, {1, 7, 108, 5 * 108 + 108 + 10}, {2, 0, 108, 2000},
            {2, 1, 400, 5 * 400 + 400 + 10}, {3, 0, 108, 334},                 {3, 1, 60, 190},
        };
        for (const Case& c : cases) {
            g_script.base_ms = c.base_ms;
            TRK_SetupSystemCheck(c.mode, 0, kChannel, c.repeat_flag, kMpt, OnResult);
            EXPECT_EQ(TRK_SystemCheckDurationMs(), c.expected_ms) << "mode " << c.mode;
        }

        // The short check on MPT1327 times out at 334 ms, without a radio
        // event (timers run whole 10 ms ticks from the next tick on).
        Begin();
        Start(TRK_SYSCHK_MODE_SHORT);
        Advance(340);
        EXPECT_TRUE(g_heard.empty());
        Advance(10);
        EXPECT_EQ(g_heard, HeardList{Bare(2, 350)});
        EXPECT_TRUE(g_events.empty());

        // So does the confirmation, after its repeated response time.
        Begin();
        Start(TRK_SYSCHK_MODE_CONFIRM);
        Hear({kSystem});
        Advance(450);
        EXPECT_TRUE(g_heard.empty());
        Advance(10);
        EXPECT_EQ(g_heard, HeardList{Bare(2, 460)});
        EXPECT_TRUE(g_events.empty());
    });
}

TEST_F(SystemCheckTest, StopStartAndClear) {
    Run([] {
        // The acquisition's stop spares the short check only.
        Start(TRK_SYSCHK_MODE_SHORT);
        TRK_StopSystemCheckUnlessShort();
        EXPECT_EQ(TRK_GetSystemCheckState(), TRK_SYSCHK_RUNNING);
        Start(TRK_SYSCHK_MODE_CONFIRM);
        Hear({kSystem, kSystem});
        TRK_StopSystemCheckUnlessShort();
        EXPECT_EQ(TRK_GetSystemCheckState(), TRK_SYSCHK_SET_UP);
        Hear({kSystem, kSystem, kSystem});
        Advance(1000);
        EXPECT_TRUE(g_heard.empty());

        // Started again, it counts from the beginning.
        TRK_StartSystemCheck();
        g_now_ms = 0;
        Hear({kSystem, kSystem});
        EXPECT_TRUE(g_heard.empty());
        Hear({kSystem});
        EXPECT_EQ(g_heard, HeardList{Accepted(kSystem, 0)});

        // A cleared check does not start.
        Begin();
        Start(TRK_SYSCHK_MODE_MONITOR, kSystem);
        TRK_ClearSystemCheck();
        EXPECT_EQ(TRK_GetSystemCheckState(), TRK_SYSCHK_CLEARED);
        TRK_StartSystemCheck();
        EXPECT_EQ(TRK_GetSystemCheckState(), TRK_SYSCHK_CLEARED);
        Hear({kSystem});
        Advance(2500);
        EXPECT_TRUE(g_heard.empty());
        EXPECT_TRUE(g_events.empty());
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
    });
}

TEST_F(SystemCheckTest, BadSetUpIsReportedAndClears) {
    Run([] {
        struct Case {
            uint32_t mode;
            TRK_SystemCheckCallback* callback;
        };
        const Case cases[] = {{0, OnResult}, {4, OnResult}, {1, nullptr}};
        for (const Case& c : cases) {
            SYSERR_ResetForTest();
            Start(TRK_SYSCHK_MODE_CONFIRM);
            TRK_SetupSystemCheck(c.mode, kSystem, kChannel, 0, kMpt, c.callback);
            EXPECT_TRUE(drvtest::Reported(TRK_ERR_SYSCHK_SETUP)) << "mode " << c.mode;
            EXPECT_EQ(TRK_GetSystemCheckState(), TRK_SYSCHK_CLEARED);
            Hear({kSystem, kSystem, kSystem});
            Advance(1000);
            EXPECT_TRUE(g_heard.empty());
        }
    });
}

// The MPT1327 layer's path from the "MPT task": the set-up, the codes and
// the clear run only when the "CP task" takes them.
TEST_F(SystemCheckTest, PostedFormsRunInTheCpTask) {
    Run([] {
        TRK_SystemCheckRequest request{};
        request.mode = TRK_SYSCHK_MODE_CONFIRM;
        request.control_channel = kChannel;
        request.repeat_flag = 1;
        request.protocol = kMpt;
        request.callback = OS_FnToU32(OnResult);
        TRK_PostSystemCheck(&request);
        const uint16_t code = kSystem;
        for (int i = 0; i < 5; ++i) TRK_PostSystemCode(&code);
        EXPECT_EQ(TRK_GetSystemCheckState(), TRK_SYSCHK_CLEARED);
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_CP), 6u);
        // The repeat flag travelled: five codes were needed.
        EXPECT_EQ(g_heard, HeardList{Accepted(kSystem, 0)});

        TRK_PostSystemCheck(&request);
        drvtest::RunCalls(OS_TASK_CP);
        EXPECT_EQ(TRK_GetSystemCheckState(), TRK_SYSCHK_RUNNING);
        TRK_PostClearSystemCheck();
        drvtest::RunCalls(OS_TASK_CP);
        EXPECT_EQ(TRK_GetSystemCheckState(), TRK_SYSCHK_CLEARED);

        // A posted set-up with a bad mode is refused and nothing starts.
        request.mode = 7;
        TRK_PostSystemCheck(&request);
        drvtest::RunCalls(OS_TASK_CP);
        EXPECT_TRUE(drvtest::Reported(TRK_ERR_SYSCHK_SETUP));
        EXPECT_EQ(TRK_GetSystemCheckState(), TRK_SYSCHK_CLEARED);
    });
}

// The site's hand-off value is the system identity code a DMR Tier III site
// broadcasts: kept always, compared only by a running check.
TEST_F(SystemCheckTest, HandOffValueFeedsARunningCheck) {
    Run([] {
        TRK_CheckHandOff(kOther);
        EXPECT_EQ(TRK_GetHandOffValue(), kOther);
        EXPECT_TRUE(g_heard.empty()) << "no check set up";

        Start(TRK_SYSCHK_MODE_MONITOR, kSystem);
        TRK_CheckHandOff(kSystem);
        EXPECT_EQ(g_heard, HeardList{Accepted(kSystem, 0)});
        EXPECT_EQ(TRK_GetHandOffValue(), kSystem);
        TRK_ClearHandOff();
        EXPECT_EQ(TRK_GetHandOffValue(), TRK_HANDOFF_NONE);

        // A stopped check runs again on the Tier III layer's send.
        TRK_StopSystemCheck();
        TRK_CheckHandOff(kSystem);
        EXPECT_EQ(g_heard.size(), 1u) << "stopped: not compared";
        TRK_SendSystemCheck();
        EXPECT_EQ(TRK_GetSystemCheckState(), TRK_SYSCHK_RUNNING);
    });
}

}  // namespace

}  // namespace trk_system_check_test
