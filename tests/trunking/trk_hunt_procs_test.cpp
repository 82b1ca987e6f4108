// The adjacent-site, preferred and comprehensive hunts against the scripted
// protocol on the MPT1327 network: what they sample and in which order, how
// they rank and confirm, how a failing preferred hunt is paced when it would
// otherwise restart at once, the preferred pass inside the comprehensive
// hunt, the class rule, and the reports of resets and reports at the wrong
// moment. The procedures run with the real hunt control, candidate list,
// measurement list and acquisition machine: a found channel shows as the
// acquisition machine's channel check (slot 15) on that channel.
#include "trunking/hunting/trk_hunt_procs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "signalling/stun/sig_stun.h"
#include "system/syserr.h"
#include "system/util_random.h"
#include "tests/drivers/driver_support.h"
#include "tests/trunking/trk_fixture.h"
#include "tests/trunking/trk_scripted_protocol.h"
#include "tests/trunking/trk_support.h"
#include "trunking/core/trk_acq.h"
#include "trunking/core/trk_channel_table.h"
#include "trunking/core/trk_error_check.h"
#include "trunking/core/trk_level.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_ops.h"
#include "trunking/core/trk_state.h"
#include "trunking/core/trk_system_check.h"
#include "trunking/core/trk_trace.h"
#include "trunking/hunting/trk_background.h"
#include "trunking/hunting/trk_candidates.h"
#include "trunking/hunting/trk_hunt.h"

namespace trk_hunt_procs_test {

namespace {

using trkscript::Answer;
using trkscript::Heard;
using trkscript::script;

constexpr uint8_t kMpt = TRK_PROTOCOL_MPT1327;
constexpr uint16_t kSystem = 0x1234;  // acceptable
constexpr uint16_t kLesser = 0x1235;  // acceptable, ranked lesser
// The step period while the hunt's supervision runs (the first 5 s).
constexpr uint32_t kStepMs = 70;

// Network 1 (MPT1327) of the trunked configuration: channels 1..399, good
// level -900, hunt floor -1100, broadcast priorities on, repeat-preferred
// switch on, configured candidates 101 (preferred), 250 and 305.
constexpr const char* kOneCandidate =  // 250 and 305 become channels outside the table
    "0x016D00[1] = 500\n"
    "0x016D00[2] = 600\n";
constexpr const char* kNoCandidate = "0x016D02[0..2] = 0\n";
constexpr const char* kRepeatOff = "0x016C01[1] = 1\n";
// 200 channels: 1..100 and 101..200.
constexpr const char* kTwoHundredChannels =
    "0x016401[1] = 100\n"
    "0x016400[2] = 101\n"
    "0x016401[2] = 200\n"
    "0x016402[2] = 424262500\n"
    "0x016403[2] = 414262500\n";

class HuntProcsTest : public trktest::TrunkedDbFixture {
protected:
    void Edit(trktest::TrunkedConfig& c) override {
        if (!overlay_.empty()) c.Apply(overlay_);
    }
    // A different configuration for the next Run().
    void UseOverlay(const std::string& overlay) {
        overlay_ = overlay;
        trktest::TrunkedConfig c;
        Edit(c);
        Reload(c);
    }

    void Run(const std::function<void()>& body) {
        const drvtest::Result r = drvtest::OnBoard([&] {
            ForgetModules();
            TRK_LoadNetworkRecord(network_);
            SYSERR_ResetForTest();
            trkscript::Install(network_ == trktest::kTier3Network);
            TRK_SetServiceKind(network_ == trktest::kTier3Network ? TRK_PROTOCOL_DMR_TIER3 : kMpt);
            UTIL_SeedRandom(42);
            script().classes[kSystem] = TRK_ChannelClass{TRK_CLASS_ACCEPTABLE, 1, kSystem, 1, 0};
            script().classes[kLesser] = TRK_ChannelClass{TRK_CLASS_ACCEPTABLE, 0, kLesser, 1, 1};
            // A found channel stays selected: its check never answers.
            script().check_codes.clear();
            TRK_StartHunt(1);
            trkscript::Drain();
            TRK_SetAcqStateForTest(Huntg_St);
            body();
            trkscript::Uninstall();
        });
        EXPECT_FALSE(r.fatal) << "fatal stop " << r.code << " info " << r.info;
        ForgetModules();
    }

    static void ForgetModules() { trktest::ForgetTrunkingModules(); }

    // The serving site announces a channel.
    static void Broadcast(uint16_t channel, uint8_t value) {
        const TRK_BroadcastChannelRecord r{channel, 0, 0, value, {0, 0}};
        TRK_PostServingSiteChannel(&r);
        trkscript::Drain();
    }

    // Lets virtual time pass until pred holds (at most max_ms); true when it did.
    static bool AdvanceUntil(const std::function<bool()>& pred, uint32_t max_ms) {
        for (uint32_t t = 0; t <= max_ms; t += OS_TICK_MS) {
            trkscript::Drain();
            if (pred()) return true;
            cyg_thread_delay(1);
        }
        return pred();
    }

    // The channel words the acquisition machine checked (found channels).
    static std::vector<uint16_t> Checked() {
        std::vector<uint16_t> out;
        for (const auto& c : trkscript::CallsOf(trkscript::kCheck)) out.push_back(static_cast<uint16_t>(c.a));
        return out;
    }

    std::string overlay_;
    uint32_t network_ = trktest::kMptNetwork;
};

using Samples = std::vector<std::pair<uint32_t, uint16_t>>;
constexpr uint32_t kSync = trkscript::kSampleSync;
constexpr uint32_t kSys = trkscript::kSampleSystem;

// Three announced channels and the serving one are measured (serving last),
// ranked by their broadcast values, and the ranked channels confirmed in
// turn: the first below the good level needs a system sample (which fails
// here), the next one at the good level is taken without one.
TEST_F(HuntProcsTest, AdjacentMeasuresTheAnnouncedChannelsThenTheServingOne) {
    Run([] {
        TRK_SetCurrentChannelPair(105, kMpt);
        // Announced 120, 130, 140: the newest stands first in the list.
        Broadcast(120, 3);
        Broadcast(130, 1);
        Broadcast(140, 2);
        script().channels[120] = Heard(kSystem, -700);
        script().channels[140] = Heard(kSystem, -850);
        script().channels[105] = Heard(kSystem, -600);
        // 130 ranks first (value 1) but is weak: its system sample fails.
        script().next[130] = {Heard(kSystem, -950), Answer{-950, kSystem, 1, 0, 2, 0}};

        TRK_AdjacentHuntStart();
        EXPECT_EQ(TRK_GetHuntProcedure(), TRK_PROC_ADJACENT);
        EXPECT_EQ(TRK_GetHuntStatus(), 1u);
        EXPECT_EQ(TRK_GetAdjacentChannelCount(), 4u);
        ASSERT_TRUE(AdvanceUntil([] { return !Checked().empty(); }, 2000));

        EXPECT_EQ(trkscript::Samples(),
                  (Samples{{kSync, 140}, {kSync, 130}, {kSync, 120}, {kSync, 105}, {kSys, 130}}));
        EXPECT_EQ(Checked(), std::vector<uint16_t>{140});
        EXPECT_EQ(TRK_GetAdjacentHuntState(), TRK_PROC_FOUND);
        EXPECT_EQ(TRK_GetHuntStatus(), 0u);
        // The samples were paced one step period apart.
        const auto syncs = trkscript::CallsOf(kSync);
        for (size_t i = 1; i < syncs.size(); ++i) {
            EXPECT_GE(syncs[i].at_ms - syncs[i - 1].at_ms, kStepMs - OS_TICK_MS) << i;
        }
        EXPECT_FALSE(drvtest::Reported(TRK_ERR_ADJ_RESET_SAMPLING));
    });
}

// The best ranked announced channel at the good level is taken at once.
TEST_F(HuntProcsTest, AdjacentTakesTheBestAtTheGoodLevelWithoutASystemSample) {
    Run([] {
        TRK_SetCurrentChannelPair(105, kMpt);
        Broadcast(120, 2);
        Broadcast(130, 1);
        script().channels[120] = Heard(kSystem, -600);
        script().channels[130] = Heard(kSystem, -900);  // exactly the good level
        TRK_AdjacentHuntStart();
        ASSERT_TRUE(AdvanceUntil([] { return !Checked().empty(); }, 2000));
        EXPECT_EQ(trkscript::Samples(), (Samples{{kSync, 130}, {kSync, 120}, {kSync, 105}}));
        EXPECT_EQ(Checked(), std::vector<uint16_t>{130});
    });
}

// On a DMR-only plan each announced channel is measured in both variants,
// unless the first sample finds the carrier too weak; the serving channel is
// measured last, and the strongest variant is taken.
TEST_F(HuntProcsTest, AdjacentOnADmrPlanTriesBothVariantsOfAHeardChannel) {
    network_ = trktest::kTier3Network;
    Run([] {
        constexpr uint16_t kA = TRK_CHANNEL_VARIANT_A;
        constexpr uint16_t kB = TRK_CHANNEL_VARIANT_B;
        TRK_SetCurrentChannelPair(105, TRK_PROTOCOL_DMR_TIER3);
        Broadcast(120, 0);
        Broadcast(130, 0);
        script().channels[120 | kA] = Heard(kSystem, -800);
        script().channels[120 | kB] = Heard(kSystem, -700);
        TRK_AdjacentHuntStart();
        ASSERT_TRUE(AdvanceUntil([] { return !Checked().empty(); }, 2000));
        const Samples s = trkscript::Samples();
        // 130 is silent (too weak for its other variant), 120 heard in both;
        // the serving channel last.
        ASSERT_EQ(s.size(), 4u);
        const uint16_t first = s[0].second & (kA | kB);
        const uint16_t other = first == kA ? kB : kA;
        EXPECT_EQ(s[0], (std::pair<uint32_t, uint16_t>{kSync, static_cast<uint16_t>(130 | first)}));
        EXPECT_EQ(s[1], (std::pair<uint32_t, uint16_t>{kSync, static_cast<uint16_t>(120 | first)}));
        EXPECT_EQ(s[2], (std::pair<uint32_t, uint16_t>{kSync, static_cast<uint16_t>(120 | other)}));
        EXPECT_EQ(s[3], (std::pair<uint32_t, uint16_t>{kSync, static_cast<uint16_t>(105 | first)}));
        for (const auto& c : trkscript::CallsOf(kSync)) EXPECT_EQ(c.c, TRK_PROTOCOL_DMR_TIER3);
        EXPECT_EQ(Checked(), std::vector<uint16_t>{120 | kB});
    });
}

// Nothing announced: the adjacent hunt fails at once and the preferred hunt
// (procedure 5) follows.
TEST_F(HuntProcsTest, AdjacentWithoutBroadcastsGoesOnToThePreferredHunt) {
    Run([] {
        TRK_SetCurrentChannelPair(105, kMpt);
        TRK_AdjacentHuntStart();
        EXPECT_EQ(TRK_GetAdjacentHuntState(), TRK_PROC_IDLE);
        EXPECT_EQ(TRK_GetAdjacentChannelCount(), 0u);
        EXPECT_EQ(TRK_GetHuntProcedure(), TRK_PROC_PREFERRED);
        EXPECT_EQ(TRK_GetPreferredStartCount(), 1u);
        const Samples s = trkscript::Samples();
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].first, kSync);
        EXPECT_TRUE(s[0].second == 101 || s[0].second == 250 || s[0].second == 305) << s[0].second;
    });
}

// With the repeat-preferred switch set and one candidate that fails, the
// failure waits one step period, then the preferred hunt starts again as
// procedure 5. With the switch off it fails at once and the comprehensive
// hunt follows.
TEST_F(HuntProcsTest, PreferredWithOneFailingCandidateFailsOneStepPeriodLater) {
    UseOverlay(kOneCandidate);
    Run([] {
        EXPECT_EQ(TRK_GetCandidateCount(), 1u);
        TRK_PreferredHuntStart(TRK_PROC_PREFERRED);
        // 101 is silent: its sample (answered after 50 ms) is not even recorded.
        ASSERT_TRUE(AdvanceUntil([] { return trkscript::CallsOf(kSync).size() >= 3; }, 1000));
        const auto syncs = trkscript::CallsOf(kSync);
        for (const auto& c : syncs) EXPECT_EQ(c.a, 101u);
        // Answer after 50 ms, then one step period before the next start.
        for (size_t i = 1; i < syncs.size(); ++i) {
            const uint32_t gap = syncs[i].at_ms - syncs[i - 1].at_ms;
            EXPECT_GE(gap, 50 + kStepMs - OS_TICK_MS) << i;
            EXPECT_LE(gap, 50 + kStepMs + 2 * OS_TICK_MS) << i;
        }
        EXPECT_EQ(TRK_GetHuntProcedure(), TRK_PROC_PREFERRED);
        EXPECT_GE(TRK_GetPreferredStartCount(), 3u);
        EXPECT_TRUE(trkscript::CallsOf(kSys).empty());
    });

    UseOverlay(std::string(kOneCandidate) + kRepeatOff);
    Run([] {
        TRK_PreferredHuntStart(TRK_PROC_PREFERRED);
        ASSERT_TRUE(AdvanceUntil([] { return !trkscript::CallsOf(kSys).empty(); }, 1000));
        const auto sync = trkscript::CallsOf(kSync);
        const auto sys = trkscript::CallsOf(kSys);
        ASSERT_EQ(sync.size(), 1u);
        // The comprehensive hunt's first sample follows the answer at once.
        EXPECT_LE(sys[0].at_ms - sync[0].at_ms, 50 + OS_TICK_MS);
        EXPECT_EQ(TRK_GetHuntProcedure(), TRK_PROC_COMPREHENSIVE);
        EXPECT_EQ(TRK_GetPreferredStartCount(), 1u);
    });
}

// An empty candidate list with the repeat-preferred switch set: every
// preferred hunt fails without a single sample, and hunt control starts the
// next one from inside the failure. Paced by the step timer, the restarts
// come one step period apart instead of recursing until the stack is gone.
TEST_F(HuntProcsTest, PreferredWithNoCandidateIsPacedTheSameWay) {
    UseOverlay(kNoCandidate);
    Run([] {
        EXPECT_EQ(TRK_GetCandidateCount(), 0u);
        TRK_PreferredHuntStart(TRK_PROC_PREFERRED);
        EXPECT_EQ(TRK_GetPreferredStartCount(), 1u);
        EXPECT_TRUE(TRK_IsPreferredFailurePaced());
        EXPECT_EQ(TRK_GetHuntProcedure(), TRK_PROC_PREFERRED);

        trkscript::Advance(kStepMs - OS_TICK_MS);
        EXPECT_EQ(TRK_GetPreferredStartCount(), 1u);
        trkscript::Advance(2 * OS_TICK_MS);
        EXPECT_EQ(TRK_GetPreferredStartCount(), 2u);

        // A bounded number of restarts per virtual second: one per step period
        // (its timer rounded up to whole ticks).
        trkscript::Advance(1000);
        const uint32_t n = TRK_GetPreferredStartCount();
        EXPECT_GE(n, 2u + 1000 / (kStepMs + OS_TICK_MS) - 1);
        EXPECT_LE(n, 2u + 1000 / kStepMs + 1);
        EXPECT_TRUE(trkscript::Samples().empty());
        EXPECT_EQ(TRK_GetHuntProcedure(), TRK_PROC_PREFERRED);
        EXPECT_EQ(TRK_GetHuntStatus(), 1u);
    });
}

// The class rule: a report without a class of its own gets 11 when its
// system is acceptable but lesser, else none (stored as 12). Class 11 ranks
// before 12 however strong the other is.
TEST_F(HuntProcsTest, PreferredRanksTheLesserClassFirst) {
    UseOverlay(kRepeatOff);
    Run([] {
        script().channels[101] = Heard(kLesser, -800);
        script().channels[250] = Heard(kSystem, -650);
        script().channels[305] = Heard(kSystem, -700, 4);
        TRK_PreferredHuntStart(TRK_PROC_PREFERRED);
        ASSERT_TRUE(AdvanceUntil([] { return !Checked().empty(); }, 2000));
        EXPECT_EQ(trkscript::CallsOf(kSync).size(), 3u);
        ASSERT_EQ(TRK_GetMeasurementCount(), 3u);
        const TRK_Measurement m0 = TRK_GetMeasurement(0);
        const TRK_Measurement m1 = TRK_GetMeasurement(1);
        const TRK_Measurement m2 = TRK_GetMeasurement(2);
        EXPECT_EQ(m0.channel, 305u);
        EXPECT_EQ(m0.cls, 4u);
        EXPECT_EQ(m1.channel, 101u);
        EXPECT_EQ(m1.cls, 11u);
        EXPECT_EQ(m2.channel, 250u);
        EXPECT_EQ(m2.cls, 12u);
        // 305 is at the good level: no system sample.
        EXPECT_EQ(Checked(), std::vector<uint16_t>{305});
        EXPECT_TRUE(trkscript::CallsOf(kSys).empty());
    });
}

// Over a table of 200 channels: 49 system samples walking the table, then a
// preferred pass (its one candidate fails, paced), then the 50th channel,
// which is found.
TEST_F(HuntProcsTest, ComprehensiveHandsEveryFiftiethStepToAPreferredPass) {
    UseOverlay(std::string(kTwoHundredChannels) + kOneCandidate);
    Run([] {
        EXPECT_EQ(TRK_GetCandidateCount(), 1u);
        TRK_ComprehensiveHuntStart();
        EXPECT_EQ(TRK_GetHuntProcedure(), TRK_PROC_COMPREHENSIVE);
        ASSERT_TRUE(AdvanceUntil([] { return trkscript::CallsOf(kSys).size() >= 49; }, 10000));
        auto sys = trkscript::CallsOf(kSys);
        ASSERT_EQ(sys.size(), 49u);
        std::set<uint16_t> distinct;
        for (size_t i = 0; i < sys.size(); ++i) {
            distinct.insert(static_cast<uint16_t>(sys[i].a));
            if (i > 0) {
                EXPECT_EQ(sys[i].a, TRK_NextTableChannel(static_cast<uint16_t>(sys[i - 1].a))) << i;
            }
        }
        EXPECT_EQ(distinct.size(), 49u);
        EXPECT_TRUE(trkscript::CallsOf(kSync).empty());
        const auto fiftieth = TRK_NextTableChannel(static_cast<uint16_t>(sys.back().a));
        script().channels[fiftieth] = Heard(kSystem, -800);

        ASSERT_TRUE(AdvanceUntil([] { return !Checked().empty(); }, 2000));
        const Samples s = trkscript::Samples();
        ASSERT_EQ(s.size(), 51u);
        EXPECT_EQ(s[49], (std::pair<uint32_t, uint16_t>{kSync, 101}));
        EXPECT_EQ(s[50], (std::pair<uint32_t, uint16_t>{kSys, fiftieth}));
        EXPECT_EQ(Checked(), std::vector<uint16_t>{fiftieth});
        EXPECT_EQ(TRK_GetComprehensiveHuntState(), TRK_COMP_FOUND);
        EXPECT_EQ(TRK_GetComprehensiveSliceCount(), 1u);
    });
}

// A request kept pending while a procedure samples is taken at the sample's
// report: the procedure ends there (its reset finds nothing outstanding, so
// nothing is reported) and the report is not used.
TEST_F(HuntProcsTest, AReportFirstTakesThePendingRequest) {
    // A site lock asked for during the adjacent hunt runs at its next report.
    Run([] {
        TRK_SetCurrentChannelPair(105, kMpt);
        Broadcast(120, 1);
        Broadcast(130, 1);
        script().channels[130] = Heard(kSystem, -600);
        TRK_AdjacentHuntStart();
        TRK_RequestHunt(10, 120, 0);
        EXPECT_EQ(TRK_GetHuntProcedure(), TRK_PROC_ADJACENT);
        ASSERT_TRUE(AdvanceUntil([] { return TRK_GetAdjacentHuntState() == TRK_PROC_IDLE; }, 500));
        trkscript::Advance(500);
        EXPECT_EQ(trkscript::Samples(), (Samples{{kSync, 130}}));
        EXPECT_EQ(TRK_IsSiteLocked(), 1u);
        EXPECT_EQ(TRK_GetAdjacentChannelCount(), 0u);
        EXPECT_FALSE(drvtest::Reported(TRK_ERR_ADJ_RESET_SAMPLING));
    });
    // A stop asked for during the preferred hunt ends it at its next report.
    Run([] {
        TRK_PreferredHuntStart(TRK_PROC_PREFERRED);
        ASSERT_EQ(trkscript::Samples().size(), 1u);
        EXPECT_EQ(TRK_HuntRequestStop(), 0u);
        TRK_SetAcqStateForTest(Stopping_St);  // as the acquisition machine's stop does
        trkscript::Advance(500);
        EXPECT_EQ(trkscript::Samples().size(), 1u);
        EXPECT_EQ(TRK_GetPreferredHuntState(), TRK_PROC_IDLE);
        EXPECT_EQ(TRK_GetHuntProcedure(), 0u);
        EXPECT_FALSE(drvtest::Reported(TRK_ERR_PREF_RESET_SAMPLING));
    });
}

// A reset while a sample is outstanding, and a report that finds its
// procedure idle, are reported.
TEST_F(HuntProcsTest, ResetsAndReportsAtTheWrongMomentAreReported) {
    struct Case {
        const char* name;
        std::function<void()> start;
        std::function<void()> reset;
        uint32_t code;
    };
    const std::vector<Case> cases = {
        {"adjacent", [] { TRK_AdjacentHuntStart(); }, [] { TRK_AdjacentHuntReset(); }, TRK_ERR_ADJ_RESET_SAMPLING},
        {"preferred", [] { TRK_PreferredHuntStart(TRK_PROC_PREFERRED); }, [] { TRK_PreferredHuntReset(); },
         TRK_ERR_PREF_RESET_SAMPLING},
        {"comprehensive", [] { TRK_ComprehensiveHuntStart(); }, [] { TRK_ComprehensiveHuntReset(); },
         TRK_ERR_COMP_RESET_SAMPLING},
    };
    for (const Case& c : cases) {
        Run([&] {
            TRK_SetCurrentChannelPair(105, kMpt);
            Broadcast(120, 1);
            script().answer_samples = false;
            c.start();
            ASSERT_EQ(trkscript::Samples().size(), 1u) << c.name;
            EXPECT_FALSE(drvtest::Reported(c.code)) << c.name;
            c.reset();
            EXPECT_TRUE(drvtest::Reported(c.code)) << c.name;
            // Reset again (idle now): no further report.
            SYSERR_ResetForTest();
            c.reset();
            EXPECT_FALSE(drvtest::Reported(c.code)) << c.name;
        });
    }

    Run([] {
        const TRK_ChannelReport r{kSystem, 1, 0, 1, 0, -700, {0, 0}};
        TRK_AdjacentHuntReport(&r);
        EXPECT_TRUE(drvtest::Reported(TRK_ERR_ADJ_REPORT_STATE));
        TRK_PreferredHuntReport(&r);
        EXPECT_TRUE(drvtest::Reported(TRK_ERR_PREF_REPORT_STATE));
        // The comprehensive hunt only drops a report with nothing outstanding.
        TRK_ComprehensiveHuntReport(&r);
        EXPECT_TRUE(Checked().empty());
    });
}

}  // namespace

}  // namespace trk_hunt_procs_test
