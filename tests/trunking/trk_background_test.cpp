// The background hunt and the vote-now pre-hunt against a scripted protocol
// table: the burst timer per channel plan, a cycle over the candidates that
// chooses, confirms and moves, suspension (also while a sample is out) and
// resumption with and without the saved copy, the posted forms, the vote-now
// margins, thresholds, priorities and minimum samples, its confirmation, and
// arming and disarming in every state. The procedures are driven through
// their entry points; reports are handed to their handlers directly.
#include "trunking/hunting/trk_background.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dmr_tier3/procedures/t3_ops.h"
#include "mpt1327/stack/mpt_ops_var.h"
#include "signalling/stun/sig_stun.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_random.h"
#include "tests/drivers/board_start.h"
#include "tests/drivers/driver_support.h"
#include "tests/trunking/trk_fixture.h"
#include "tests/trunking/trk_support.h"
#include "trunked_app/map27/map27_task.h"
#include "trunking/core/trk_acq.h"
#include "trunking/core/trk_channel_table.h"
#include "trunking/core/trk_level.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_options.h"
#include "trunking/core/trk_ops.h"
#include "trunking/core/trk_state.h"
#include "trunking/core/trk_trace.h"
#include "trunking/hunting/trk_candidates.h"
#include "trunking/hunting/trk_hunt.h"

namespace trk_background_test {

namespace {

// ---- the scripted protocol: samples recorded (answered by the test),
// ClassifyChannel per code, the pause query settable; every other slot does
// nothing.

struct Sampled {
    uint32_t slot;  // 1 level, 2 sync, 3 system
    uint16_t channel;
    uint8_t flag;
    uint8_t protocol;
    bool operator==(const Sampled&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Sampled& s) {
    return o << "{slot " << s.slot << ", ch " << s.channel << ", flag " << unsigned(s.flag) << ", prot "
             << unsigned(s.protocol) << "}";
}

// What a channel sounds like when sampled.
struct Answer {
    int16_t level;
    uint16_t code;
    uint8_t signal;
    uint8_t cls;
    uint32_t verdict;
};

struct Script {
    std::map<uint16_t, TRK_ChannelClass> classes;  // missing: not acceptable
    std::map<uint16_t, Answer> answers;            // by channel number
    uint32_t query = 0;                            // slot 16
    std::vector<Sampled> samples;
};
Script g_script;
std::vector<uint32_t> g_events;

void RecordSample(uint32_t slot, const TRK_ChannelPair* p) {
    g_script.samples.push_back({slot, p->channel, p->flag, p->protocol});
}
void SampleLevel(const TRK_ChannelPair* p) { RecordSample(1, p); }
void SampleSync(const TRK_ChannelPair* p) { RecordSample(2, p); }
void SampleSystem(const TRK_ChannelPair* p) { RecordSample(3, p); }
TRK_ChannelClass Classify(uint16_t code) {
    const auto it = g_script.classes.find(code);
    if (it != g_script.classes.end()) return it->second;
    return TRK_ChannelClass{TRK_CLASS_NOT_ACCEPTABLE, 0, 0, 0, 0};
}
uint32_t HasSlot(uint16_t) { return 1; }
uint32_t ResponseTime(uint32_t, uint32_t) { return 108; }
uint32_t Compare(uint32_t a, uint32_t b) { return a == b ? 2 : 0; }
uint32_t Zero() { return 0; }
void Nothing() {}
void Check(TRK_ChannelWord, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, TRK_ChannelCheckCallback*) {}
uint32_t Query() { return g_script.query; }
void Register(uint32_t, uint32_t, TRK_RegistrationDoneCallback*) {}
uint32_t Spare18(uint32_t) { return 0; }

const TRK_ProtocolOps kScripted = [] {
    TRK_ProtocolOps ops{};
    ops.protocol_word = TRK_ProtocolWord(TRK_PROTOCOL_MPT1327);
    ops.sample_channel_level = SampleLevel;
    ops.sample_channel_sync = SampleSync;
    ops.sample_channel_system = SampleSystem;
    ops.classify_channel = Classify;
    ops.channel_has_slot = HasSlot;
    ops.response_time_ms = ResponseTime;
    ops.compare_channels = Compare;
    ops.spare8 = Zero;
    ops.on_stop_requested = Nothing;
    ops.suspend_background_hunt = Nothing;
    ops.abort_registration = Nothing;
    ops.resume_background_hunt = Nothing;
    ops.enable_cc_procedures = Nothing;
    ops.disable_cc_procedures = Nothing;
    ops.spare15 = Check;
    ops.protocol_query = Query;
    ops.start_registration = Register;
    ops.spare18 = Spare18;
    ops.enter_service = Nothing;
    return ops;
}();

void OnRadioEvent(uint32_t code) { g_events.push_back(code); }

// The MPT1327 network of the trunked configuration: channels 1..399, the
// configured candidates 101 (preferred), 250 and 305, hunt floor -1100,
// move ceiling -1050, good level -900, margins M1..M4 30, 60, 100, 150.
constexpr uint16_t kServing = 105;
constexpr uint16_t kSystem = 0x1234;   // the serving system: acceptable, rank 2
constexpr uint16_t kAdvised = 0x2345;  // acceptable, rank 2
constexpr uint8_t kMpt = TRK_PROTOCOL_MPT1327;
constexpr uint16_t kCandidates[] = {101, 250, 305};

class BackgroundTest : public trktest::TrunkedDbFixture {
protected:
    // Burst count 4 (211 ms), cycle count 1.
    void Edit(trktest::TrunkedConfig& c) override {
        const uint32_t row = trktest::kMptNetwork;
        c.Set(0x01691C, row, {4}).Set(0x01691D, row, {1});
        EditMore(c);
    }
    virtual void EditMore(trktest::TrunkedConfig&) {}

    void Run(const std::function<void()>& body, uint32_t network = trktest::kMptNetwork) {
        const drvtest::Result r = drvtest::OnBoard([&] {
            ForgetModules();
            TRK_LoadNetworkRecord(network);
            SYSERR_ResetForTest();
            UTIL_SeedRandom(7);
            const TRK_ProtocolOps* const previous = MPT_ProtocolOps;
            MPT_ProtocolOps = &kScripted;
            T3_ProtocolOps = nullptr;
            TRK_SetServiceKind(kMpt);
            SIG_InitRadioEventList();
            SIG_AddRadioEventListener(OnRadioEvent);
            g_script = Script{};
            g_script.classes[kSystem] = TRK_ChannelClass{TRK_CLASS_ACCEPTABLE, 2, kSystem, 1, 0};
            g_script.classes[kAdvised] = TRK_ChannelClass{TRK_CLASS_ACCEPTABLE, 2, kAdvised, 1, 0};
            g_events.clear();
            // In service on channel 105 of system 0x1234.
            TRK_SetControlChannel(kServing, 1, 0, 0);
            TRK_SetChannelAttr(kMpt);
            TRK_SetCurrentChannelPair(kServing, kMpt);
            TRK_SetSystemCode(kSystem);
            TRK_CreateExcludedList();
            TRK_RebuildCandidateList(1);
            // Measuring from service, as the acquisition machine is when it
            // asks for these hunts.
            TRK_SetAcqStateForTest(BH_St);
            body();
            MPT_ProtocolOps = previous;
        });
        EXPECT_FALSE(r.fatal) << "fatal stop " << r.code;
        ForgetModules();
    }

    static void ForgetModules() { trktest::ForgetTrunkingModules(); }

    // The serving channel's level average becomes exactly this.
    static void ServingLevel(int16_t level) {
        TRK_ResetLevelLocked();
        TRK_AddLevelSample(level);
    }

    static void Advance(uint32_t ms) {
        cyg_thread_delay(ms / 10);
        drvtest::RunCalls(OS_TASK_CP);
    }

    static TRK_ChannelReport ReportOf(const Answer& a) {
        TRK_ChannelReport r{};
        r.reported = a.code;
        r.signal = a.signal;
        r.cls = a.cls;
        r.verdict = a.verdict;
        r.level = a.level;
        return r;
    }
    // The answer to the last sample, as the channel's script says.
    static TRK_ChannelReport AnswerLast() {
        EXPECT_FALSE(g_script.samples.empty());
        if (g_script.samples.empty()) return TRK_ChannelReport{};
        const uint16_t ch = g_script.samples.back().channel & TRK_CHANNEL_NUMBER_MASK;
        const auto it = g_script.answers.find(ch);
        EXPECT_NE(it, g_script.answers.end()) << "no answer for channel " << ch;
        return it != g_script.answers.end() ? ReportOf(it->second) : TRK_ChannelReport{};
    }
    static void BackgroundAnswer() {
        const TRK_ChannelReport r = AnswerLast();
        TRK_BackgroundReport(&r);
    }
    static void VoteAnswer() {
        const TRK_ChannelReport r = AnswerLast();
        TRK_VoteNowReport(&r);
    }
    static uint16_t LastSampled() {
        return g_script.samples.empty() ? 0 : g_script.samples.back().channel;
    }
    static int32_t MeasurementIndex(uint16_t channel) {
        for (uint8_t i = 0; i < TRK_GetMeasurementCount(); ++i) {
            if (TRK_GetMeasurement(i).channel == channel) return i;
        }
        return -1;
    }
};

// ---- burst timer

class BackgroundBurstTest : public BackgroundTest {
protected:
    // Burst count 2 on the Tier III network (DMR channels only), 5 on the
    // MPT1327 one.
    void EditMore(trktest::TrunkedConfig& c) override {
        c.Set(0x01691C, trktest::kTier3Network, {2}).Set(0x01691C, trktest::kMptNetwork, {5});
    }
};

TEST_F(BackgroundBurstTest, BurstLengthFollowsThePlanAndTheCount) {
    Run([] { EXPECT_EQ(TRK_BackgroundBurstMs(), 10u); }, trktest::kTier3Network);
    Run([] { EXPECT_EQ(TRK_BackgroundBurstMs(), 318u); });  // 4 x 107 - 110
    // Without a channel table the plan is unknown.
    Run([] {
        TRK_ChannelTableResetForTest();
        SYSERR_ResetForTest();
        EXPECT_EQ(TRK_BackgroundBurstMs(), 0u);
        EXPECT_TRUE(drvtest::Reported(TRK_ERR_BG_UNKNOWN_PLAN));
    });
}

TEST_F(BackgroundBurstTest, SamplingStopsWhenTheBurstEnds) {
    Run([] {
        // The burst starts with the cycle: a sample answered within it is
        // followed by the next sample, one answered after it ends the step
        // with "stay" and the hunt waits to be continued.
        g_script.answers = {{101, {-1000, 0x1111, 1, 3, 1}}, {250, {-1000, 0x1111, 1, 3, 1}},
                            {305, {-1000, 0x1111, 1, 3, 1}}};
        TRK_ResumeBackgroundHunt();
        TRK_BackgroundPreHunt();
        EXPECT_EQ(TRK_GetBackgroundState(), TRK_BG_SAMPLE_OUTSTANDING);
        EXPECT_TRUE(TRK_IsBackgroundBurstRunning());
        Advance(310);
        EXPECT_TRUE(TRK_IsBackgroundBurstRunning());
        BackgroundAnswer();
        EXPECT_EQ(TRK_GetBackgroundState(), TRK_BG_SAMPLE_OUTSTANDING);
        EXPECT_EQ(g_script.samples.size(), 2u);
        Advance(20);
        EXPECT_FALSE(TRK_IsBackgroundBurstRunning());
        BackgroundAnswer();
        EXPECT_EQ(TRK_GetBackgroundState(), TRK_BG_RESUMED);
        EXPECT_EQ(g_script.samples.size(), 2u);
    });
}

// ---- a cycle over the candidates

TEST_F(BackgroundTest, CycleChoosesConfirmsAndMoves) {
    Run([] {
        // 250 ranks better than the serving system and is strong enough
        // (-920 > floor + M4 = -950) but below the good level: confirmed
        // with a system sample first. The others rank worse.
        g_script.answers = {{101, {-1000, 0x1111, 1, 3, 1}}, {250, {-920, 0x2222, 1, 1, 1}},
                            {305, {-1000, 0x3333, 1, 3, 1}}};
        ServingLevel(-1000);
        TRK_ResumeBackgroundHunt();
        EXPECT_EQ(TRK_GetBackgroundState(), TRK_BG_FRESH);
        TRK_BackgroundPreHunt();
        // The serving channel is measured first, forced, with the rank of its
        // system.
        const int32_t serving = MeasurementIndex(kServing);
        ASSERT_GE(serving, 0);
        EXPECT_EQ(TRK_GetMeasurement(static_cast<uint8_t>(serving)).cls, 2);
        EXPECT_EQ(TRK_GetMeasurement(static_cast<uint8_t>(serving)).reported, kSystem);

        // Each candidate once with a sync sample, in list order from a random
        // start; the cycle completes when the walk is back at its start.
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(TRK_GetBackgroundState(), TRK_BG_SAMPLE_OUTSTANDING) << i;
            BackgroundAnswer();
        }
        ASSERT_EQ(g_script.samples.size(), 4u);
        const uint16_t first = g_script.samples[0].channel;
        uint32_t at = 0;
        while (kCandidates[at] != first) ++at;
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(g_script.samples[i], (Sampled{2, kCandidates[(at + i) % 3], kCandidates[(at + i) % 3] == 101 ? uint8_t{1} : uint8_t{0}, kMpt})) << i;
        }
        EXPECT_EQ(g_script.samples[3], (Sampled{3, 250, 0, kMpt}));
        EXPECT_EQ(TRK_GetBackgroundState(), TRK_BG_CONFIRMING);
        EXPECT_EQ(TRK_GetMeasurementCount(), 4u);
        EXPECT_TRUE(g_events.empty());

        // The system sample confirms it: the radio moves.
        BackgroundAnswer();
        EXPECT_EQ(g_events, std::vector<uint32_t>{TRK_BG_MOVE_EVENT});
        EXPECT_EQ(TRK_GetBackgroundState(), TRK_BG_IDLE);
        EXPECT_FALSE(TRK_IsBackgroundBurstRunning());
        EXPECT_EQ(TRK_GetMeasurementCount(), 0u);
        EXPECT_EQ(TRK_IsBackgroundCycleComplete(), 1);
    });
}

TEST_F(BackgroundTest, ChoiceAtTheGoodLevelMovesWithoutConfirming) {
    Run([] {
        g_script.answers = {{101, {-1000, 0x1111, 1, 3, 1}}, {250, {-900, 0x2222, 1, 1, 1}},
                            {305, {-1000, 0x3333, 1, 3, 1}}};
        ServingLevel(-1000);
        TRK_ResumeBackgroundHunt();
        TRK_BackgroundPreHunt();
        for (int i = 0; i < 3; ++i) BackgroundAnswer();
        EXPECT_EQ(g_script.samples.size(), 3u);
        EXPECT_EQ(g_events, std::vector<uint32_t>{TRK_BG_MOVE_EVENT});
        EXPECT_EQ(TRK_GetBackgroundState(), TRK_BG_IDLE);
    });
}

TEST_F(BackgroundTest, NoBetterSiteStartsTheNextCycle) {
    Run([] {
        // Every candidate ranks below the serving system: the walk stops at
        // the first of them; the cycle's last pick starts the next cycle.
        g_script.answers = {{101, {-1000, 0x1111, 1, 3, 1}}, {250, {-950, 0x2222, 1, 3, 1}},
                            {305, {-1000, 0x3333, 1, 3, 1}}};
        ServingLevel(-1000);
        TRK_ResumeBackgroundHunt();
        TRK_BackgroundPreHunt();
        for (int i = 0; i < 3; ++i) BackgroundAnswer();
        ASSERT_EQ(g_script.samples.size(), 4u);
        EXPECT_EQ(g_script.samples[3], g_script.samples[0]);
        EXPECT_EQ(TRK_GetBackgroundState(), TRK_BG_SAMPLE_OUTSTANDING);
        EXPECT_EQ(TRK_IsBackgroundCycleComplete(), 1);
        EXPECT_TRUE(g_events.empty());

        // A confirmation that fails goes on the same way.
        g_script.answers[250] = {-920, 0x2222, 1, 1, 2};
        for (int i = 0; i < 3; ++i) BackgroundAnswer();
        ASSERT_EQ(g_script.samples.size(), 7u);
        EXPECT_EQ(g_script.samples[6], (Sampled{3, 250, 0, kMpt}));
        BackgroundAnswer();
        ASSERT_EQ(g_script.samples.size(), 8u);
        EXPECT_EQ(g_script.samples[7], g_script.samples[0]);
        EXPECT_EQ(TRK_GetBackgroundState(), TRK_BG_SAMPLE_OUTSTANDING);
        EXPECT_TRUE(g_events.empty());
    });
}

TEST_F(BackgroundTest, ALargerClassStopsTheWalkThoughTheRuleRatesItBetter) {
    Run([] {
        // The serving system ranks 11 (a lesser system) at -1060; every
        // candidate reports class 12, 260 units stronger. Between classes
        // above 10 the rule compares levels only, but the walk stops at the
        // first entry of a larger class: no choice, the next cycle starts.
        g_script.classes[kSystem] = TRK_ChannelClass{TRK_CLASS_ACCEPTABLE, 11, kSystem, 1, 0};
        g_script.answers = {{101, {-800, 0x1111, 1, 12, 1}}, {250, {-800, 0x2222, 1, 12, 1}},
                            {305, {-800, 0x3333, 1, 12, 1}}};
        ASSERT_TRUE(TRK_IsBetterChannel(11, -1060, 12, -800));
        ServingLevel(-1060);
        TRK_ResumeBackgroundHunt();
        TRK_BackgroundPreHunt();
        for (int i = 0; i < 3; ++i) BackgroundAnswer();
        ASSERT_EQ(g_script.samples.size(), 4u);
        EXPECT_EQ(g_script.samples[3], g_script.samples[0]) << "no system sample of a choice";
        EXPECT_EQ(TRK_GetBackgroundState(), TRK_BG_SAMPLE_OUTSTANDING);
        EXPECT_TRUE(g_events.empty());
    });
}

TEST_F(BackgroundTest, TheServingChannelIsNotSampledAgain) {
    Run([] {
        // The serving channel among the candidates is passed over.
        TRK_AddStoredCandidate(kServing, 0);
        g_script.answers = {{101, {-1000, 0x1111, 1, 3, 1}}, {250, {-1000, 0x2222, 1, 3, 1}},
                            {305, {-1000, 0x3333, 1, 3, 1}}};
        TRK_ResumeBackgroundHunt();
        TRK_BackgroundPreHunt();
        for (int i = 0; i < 6 && TRK_GetBackgroundState() == TRK_BG_SAMPLE_OUTSTANDING; ++i) BackgroundAnswer();
        EXPECT_GE(g_script.samples.size(), 6u);
        for (const Sampled& s : g_script.samples) EXPECT_NE(s.channel, kServing);
    });
}

TEST_F(BackgroundTest, OnlyTheServingChannelLeftEndsTheBurst) {
    Run([] {
        // The walk finds nothing but the serving channel: no sample, and the
        // step ends with "stay" instead of walking round for ever.
        TRK_AddStoredCandidate(kServing, 0);
        for (uint16_t c : kCandidates) TRK_RemoveCandidate(c);
        ASSERT_EQ(TRK_GetCandidateCount(), 1u);
        TRK_ResumeBackgroundHunt();
        TRK_BackgroundPreHunt();
        EXPECT_TRUE(g_script.samples.empty());
        EXPECT_EQ(TRK_GetBackgroundState(), TRK_BG_RESUMED);
        TRK_BackgroundPreHunt();
        EXPECT_TRUE(g_script.samples.empty());
        EXPECT_EQ(TRK_GetBackgroundState(), TRK_BG_RESUMED);
    });
}

TEST_F(BackgroundTest, EmptyCandidateListReportsAndStays) {
    Run(
        [] {
            // The Tier III network configures no candidates: the first pick
            // completes the cycle. The step ends with "stay" and the next
            // pre-hunt starts afresh.
            ASSERT_EQ(TRK_GetCandidateCount(), 0u);
            TRK_ResumeBackgroundHunt();
            TRK_BackgroundPreHunt();
            EXPECT_TRUE(drvtest::Reported(TRK_ERR_BG_CYCLE_COMPLETE_AT_START));
            EXPECT_TRUE(g_script.samples.empty());
            EXPECT_EQ(TRK_GetBackgroundState(), TRK_BG_FRESH);
            EXPECT_FALSE(TRK_IsBackgroundBurstRunning());
        },
        trktest::kTier3Network);
}

// ---- suspension and resumption

TEST_F(BackgroundTest, SuspensionWithASampleOutstandingHappensAtItsReport) {
    Run([] {
        g_script.answers = {{101, {-800, 0x1111, 1, 1, 1}}, {250, {-800, 0x2222, 1, 1, 1}},
                            {305, {-800, 0x3333, 1, 1, 1}}};
        TRK_ResumeBackgroundHunt();
        TRK_BackgroundPreHunt();
        BackgroundAnswer();
        ASSERT_EQ(TRK_GetBackgroundState(), TRK_BG_SAMPLE_OUTSTANDING);
        const uint16_t outstanding = LastSampled();
        const uint8_t measured = TRK_GetMeasurementCount();  // serving and one candidate
        EXPECT_EQ(measured, 2u);

        TRK_SuspendBackgroundHunt();
        EXPECT_EQ(TRK_GetBackgroundState(), TRK_BG_SUSPEND_REQUESTED);
        EXPECT_TRUE(TRK_IsBackgroundBurstRunning());
        EXPECT_FALSE(TRK_IsBackgroundSavedCopyValid());

        // The report suspends; it is not measured.
        BackgroundAnswer();
        EXPECT_EQ(TRK_GetBackgroundState(), TRK_BG_IDLE);
        EXPECT_FALSE(TRK_IsBackgroundBurstRunning());
        EXPECT_TRUE(TRK_IsBackgroundSavedCopyValid());
        EXPECT_EQ(TRK_GetMeasurementCount(), 0u);
        EXPECT_EQ(g_script.samples.size(), 2u);

        // Resumed: the saved measurements are back, without the suspended
        // sample, and the walk goes on behind it.
        TRK_ResumeBackgroundHunt();
        EXPECT_EQ(TRK_GetBackgroundState(), TRK_BG_RESUMED);
        EXPECT_FALSE(TRK_IsBackgroundSavedCopyValid());
        EXPECT_EQ(TRK_GetMeasurementCount(), measured);
        EXPECT_LT(MeasurementIndex(outstanding), 0);
        TRK_BackgroundPreHunt();
        EXPECT_EQ(TRK_GetBackgroundState(), TRK_BG_SAMPLE_OUTSTANDING);
        ASSERT_EQ(g_script.samples.size(), 3u);
        EXPECT_NE(LastSampled(), outstanding);
        EXPECT_NE(LastSampled(), g_script.samples[0].channel);
    });
}

TEST_F(BackgroundTest, SuspensionWhileConfirmingWaitsForTheReport) {
    Run([] {
        g_script.answers = {{101, {-1000, 0x1111, 1, 3, 1}}, {250, {-920, 0x2222, 1, 1, 1}},
                            {305, {-1000, 0x3333, 1, 3, 1}}};
        ServingLevel(-1000);
        TRK_ResumeBackgroundHunt();
        TRK_BackgroundPreHunt();
        for (int i = 0; i < 3; ++i) BackgroundAnswer();
        ASSERT_EQ(TRK_GetBackgroundState(), TRK_BG_CONFIRMING);
        TRK_SuspendBackgroundHunt();
        EXPECT_EQ(TRK_GetBackgroundState(), TRK_BG_SUSPEND_REQUESTED);
        // Even a verdict 1 does not move the radio now.
        BackgroundAnswer();
        EXPECT_EQ(TRK_GetBackgroundState(), TRK_BG_IDLE);
        EXPECT_TRUE(g_events.empty());
        // The choice ended the cycle: nothing is saved, the next resumption
        // starts afresh.
        EXPECT_FALSE(TRK_IsBackgroundSavedCopyValid());
        TRK_ResumeBackgroundHunt();
        EXPECT_EQ(TRK_GetBackgroundState(), TRK_BG_FRESH);
    });
}

TEST_F(BackgroundTest, ResumeWithAndWithoutASavedCopy) {
    Run([] {
        g_script.answers = {{101, {-800, 0x1111, 1, 1, 1}}, {250, {-800, 0x2222, 1, 1, 1}},
                            {305, {-800, 0x3333, 1, 1, 1}}};
        // Nothing saved: a fresh cycle.
        TRK_ResumeBackgroundHunt();
        EXPECT_EQ(TRK_GetBackgroundState(), TRK_BG_FRESH);
        EXPECT_FALSE(drvtest::Reported(TRK_ERR_BG_RESUME_SWITCH_OFF));

        // Suspended before anything was sampled: nothing happens to the
        // hunt, and the cycle counts as complete, so nothing is saved.
        TRK_SuspendBackgroundHunt();
        EXPECT_EQ(TRK_GetBackgroundState(), TRK_BG_IDLE);
        EXPECT_FALSE(TRK_IsBackgroundSavedCopyValid());
        TRK_SuspendBackgroundHunt();  // idle: nothing
        EXPECT_EQ(TRK_GetBackgroundState(), TRK_BG_IDLE);

        // Suspended at the end of a burst (state 2): saved, and resumed.
        TRK_ResumeBackgroundHunt();
        TRK_BackgroundPreHunt();
        BackgroundAnswer();
        Advance(240);  // the burst (211 ms) is over
        BackgroundAnswer();
        ASSERT_EQ(TRK_GetBackgroundState(), TRK_BG_RESUMED);
        TRK_SuspendBackgroundHunt();
        EXPECT_EQ(TRK_GetBackgroundState(), TRK_BG_IDLE);
        EXPECT_TRUE(TRK_IsBackgroundSavedCopyValid());
        TRK_ResumeBackgroundHunt();
        EXPECT_EQ(TRK_GetBackgroundState(), TRK_BG_RESUMED);
        EXPECT_EQ(TRK_GetMeasurementCount(), 3u);
        // The pair picked before the burst ran out is sampled now.
        TRK_BackgroundPreHunt();
        ASSERT_EQ(g_script.samples.size(), 3u);
        EXPECT_EQ(TRK_GetBackgroundState(), TRK_BG_SAMPLE_OUTSTANDING);

        // A hunt reset drops the saved copy.
        TRK_SuspendBackgroundHunt();
        BackgroundAnswer();
        ASSERT_TRUE(TRK_IsBackgroundSavedCopyValid());
        TRK_ResetBackgroundHunt();
        EXPECT_FALSE(TRK_IsBackgroundSavedCopyValid());
        TRK_ResumeBackgroundHunt();
        EXPECT_EQ(TRK_GetBackgroundState(), TRK_BG_FRESH);
        EXPECT_EQ(TRK_GetMeasurementCount(), 0u);
    });
}

class BackgroundSwitchOffTest : public BackgroundTest {
protected:
    void EditMore(trktest::TrunkedConfig& c) override { c.Set(0x016C00, trktest::kMptNetwork, {0}); }
};

TEST_F(BackgroundSwitchOffTest, ResumeReportsTheSwitchAndGoesOn) {
    Run([] {
        TRK_ResumeBackgroundHunt();
        EXPECT_TRUE(drvtest::Reported(TRK_ERR_BG_RESUME_SWITCH_OFF));
        EXPECT_EQ(TRK_GetBackgroundState(), TRK_BG_FRESH);
        EXPECT_FALSE(TRK_IsBackgroundHuntAllowed());
    });
}

TEST_F(BackgroundTest, AllowedInServiceWithMoreThanOneCandidate) {
    Run([] {
        TRK_SetInServiceRaw(0);
        EXPECT_FALSE(TRK_IsBackgroundHuntAllowed());
        TRK_SetInServiceRaw(1);
        EXPECT_TRUE(TRK_IsBackgroundHuntAllowed());
        TRK_RemoveCandidate(101);
        EXPECT_TRUE(TRK_IsBackgroundHuntAllowed());
        TRK_RemoveCandidate(250);
        EXPECT_FALSE(TRK_IsBackgroundHuntAllowed());
    });
}

TEST_F(BackgroundTest, PostedFormsRunInTheCpTask) {
    Run([] {
        TRK_PostResumeBackgroundHunt();
        EXPECT_EQ(TRK_GetBackgroundState(), TRK_BG_IDLE);
        drvtest::RunCalls(OS_TASK_CP);
        EXPECT_EQ(TRK_GetBackgroundState(), TRK_BG_FRESH);
        TRK_PostSuspendBackgroundHunt();
        EXPECT_EQ(TRK_GetBackgroundState(), TRK_BG_FRESH);
        drvtest::RunCalls(OS_TASK_CP);
        EXPECT_EQ(TRK_GetBackgroundState(), TRK_BG_IDLE);
    });
}

TEST_F(BackgroundTest, PreHuntWaitsWhileTheProtocolAsksForAPause) {
    Run([] {
        g_script.answers = {{101, {-800, 0x1111, 1, 1, 1}}, {250, {-800, 0x2222, 1, 1, 1}},
                            {305, {-800, 0x3333, 1, 1, 1}}};
        TRK_ResumeBackgroundHunt();
        // Outside states 1 and 2 the pre-hunt only traces.
        TRK_SetBackgroundStateForTest(TRK_BG_IDLE);
        TRK_BackgroundPreHunt();
        EXPECT_EQ(TRK_GetMeasurementCount(), 0u);
        TRK_SetBackgroundStateForTest(TRK_BG_FRESH);
        // Paused: the serving channel is measured, nothing sampled yet.
        g_script.query = 1;
        TRK_BackgroundPreHunt();
        EXPECT_EQ(TRK_GetMeasurementCount(), 1u);
        EXPECT_TRUE(g_script.samples.empty());
        EXPECT_EQ(TRK_GetBackgroundState(), TRK_BG_FRESH);
    });
}

// ---- vote-now

// The MPT1327 network with vote-now on but without configured priorities,
// without broadcast priorities, a minimum of one sample and a move ceiling
// of -700.
class VoteNowTest : public BackgroundTest {
protected:
    void EditMore(trktest::TrunkedConfig& c) override {
        const uint32_t row = trktest::kMptNetwork;
        c.Apply("0x016924[1] = -70\n");
        c.Set(0x016C03, row, {1}).Set(0x016C0E, row, {0}).Set(0x016C06, row, {1});
        EditVote(c);
    }
    virtual void EditVote(trktest::TrunkedConfig&) {}

    // An advice for channel 250 of system 0x2345, its level answered.
    static void Advise(int16_t serving, int16_t advised) {
        g_script.answers[250] = {advised, kAdvised, 1, 0, 1};
        ServingLevel(serving);
        TRK_SetAcqStateForTest(VN_St);
        TRK_VoteNowPreHunt(250, kAdvised);
        ASSERT_EQ(TRK_GetVoteNowState(), TRK_VN_LEVEL_OUTSTANDING);
        ASSERT_FALSE(g_script.samples.empty());
        EXPECT_EQ(g_script.samples.back(), (Sampled{1, 250, 0, kMpt}));
        VoteAnswer();
    }
};

TEST_F(VoteNowTest, MarginAndThresholdDecide) {
    struct Case {
        uint8_t threshold_index, margin_index;
        int16_t serving, advised;
        bool chosen;
    };
    const Case cases[] = {
        // Margin index 3: the serving level + 30.
        {0, 3, -950, -920, true},
        {0, 3, -950, -921, false},
        // Threshold index 1 under a ceiling of -700: -910.
        {1, 2, -910, -850, true},
        {1, 2, -909, -850, false},
        // Index 0: the default advice margin (60) and the ceiling as it is.
        {0, 0, -800, -740, true},
        {0, 0, -800, -741, false},
        {0, 0, -699, -500, false},
        // Index 1 of the margins lets a weaker channel win.
        {7, 1, -800, -830, true},
        {7, 1, -800, -831, false},
        // Threshold index 7: -730; an index above 7 leaves the ceiling as it is.
        {7, 2, -730, -600, true},
        {7, 2, -729, -600, false},
        {8, 2, -700, -600, true},
        {8, 2, -699, -600, false},
    };
    Run([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "threshold " << unsigned(c.threshold_index) << ", margin "
                                            << unsigned(c.margin_index) << ", serving " << c.serving
                                            << ", advised " << c.advised);
            TRK_ArmVoteNow();
            ASSERT_EQ(TRK_GetVoteNowState(), TRK_VN_ARMED);
            EXPECT_EQ(TRK_GetMeasurementCount(), 0u);
            g_script.samples.clear();
            TRK_SetVoteThresholds(c.threshold_index, c.margin_index);
            Advise(c.serving, c.advised);
            if (c.chosen) {
                EXPECT_EQ(TRK_GetVoteNowState(), TRK_VN_CONFIRMING);
                ASSERT_EQ(g_script.samples.size(), 2u);
                EXPECT_EQ(g_script.samples[1], (Sampled{2, 250, 0, kMpt}));
            } else {
                EXPECT_EQ(TRK_GetVoteNowState(), TRK_VN_ARMED);
                EXPECT_EQ(g_script.samples.size(), 1u);
            }
        }
    });
}

TEST_F(VoteNowTest, ConfirmedTargetMovesTheRadio) {
    Run([] {
        TRK_ArmVoteNow();
        TRK_SetVoteThresholds(0, 2);
        Advise(-800, -700);
        ASSERT_EQ(TRK_GetVoteNowState(), TRK_VN_CONFIRMING);
        EXPECT_EQ(TRK_GetVoteNowTarget().channel, 250);
        // No signal: the channel's next kind is the same on an MPT1327
        // plan, so the advice is given up.
        TRK_ChannelReport none{};
        none.level = -700;
        TRK_VoteNowReport(&none);
        EXPECT_EQ(TRK_GetVoteNowState(), TRK_VN_ARMED);
        EXPECT_TRUE(g_events.empty());
        EXPECT_EQ(TRK_GetVoteNowHistoryCount(), 2u);

        // The sync found: the radio moves and vote-now is off until armed.
        TRK_ArmVoteNow();
        TRK_SetVoteThresholds(0, 2);
        Advise(-800, -700);
        ASSERT_EQ(TRK_GetVoteNowState(), TRK_VN_CONFIRMING);
        VoteAnswer();
        EXPECT_EQ(g_events, std::vector<uint32_t>{TRK_VN_MOVE_EVENT});
        EXPECT_EQ(TRK_GetVoteNowState(), TRK_VN_OFF);
        EXPECT_EQ(TRK_GetMeasurementCount(), 0u);
        // Reports while off are ignored.
        VoteAnswer();
        EXPECT_EQ(g_events.size(), 1u);
        // The hunt start clears the history.
        TRK_ClearVoteNowHistory();
        EXPECT_EQ(TRK_GetVoteNowHistoryCount(), 0u);
    });
}

TEST_F(VoteNowTest, StepsEndThroughHuntControl) {
    Run([] {
        // Both procedures measure from service (hunt status 2); "stay" ends
        // the procedure through hunt control.
        g_script.answers = {{101, {-1000, 0x1111, 1, 3, 1}}, {250, {-1000, 0x2222, 1, 3, 1}},
                            {305, {-1000, 0x3333, 1, 3, 1}}};
        TRK_ResumeBackgroundHunt();
        TRK_BackgroundPreHunt();
        EXPECT_EQ(TRK_GetHuntProcedure(), 8u);
        EXPECT_EQ(TRK_GetHuntStatus(), TRK_HUNT_MEASURING_IN_SERVICE);
        Advance(240);
        BackgroundAnswer();
        EXPECT_EQ(TRK_GetBackgroundState(), TRK_BG_RESUMED);
        EXPECT_EQ(TRK_GetHuntProcedure(), 0u);
        EXPECT_EQ(TRK_GetHuntStatus(), 0u);

        TRK_ArmVoteNow();
        TRK_SetVoteThresholds(0, 7);
        g_script.answers[250] = {-900, kAdvised, 1, 0, 1};
        ServingLevel(-800);
        TRK_VoteNowPreHunt(250, kAdvised);
        EXPECT_EQ(TRK_GetHuntProcedure(), 9u);
        EXPECT_EQ(TRK_GetHuntStatus(), TRK_HUNT_MEASURING_IN_SERVICE);
        VoteAnswer();
        EXPECT_EQ(TRK_GetVoteNowState(), TRK_VN_ARMED);
        EXPECT_EQ(TRK_GetHuntProcedure(), 0u);
        EXPECT_EQ(TRK_GetHuntStatus(), 0u);

        // The site lock forbids background hunting.
        TRK_SetInServiceRaw(1);
        ASSERT_TRUE(TRK_IsBackgroundHuntAllowed());
        TRK_SetSiteLocked(1, kServing);
        EXPECT_FALSE(TRK_IsBackgroundHuntAllowed());
    });
}

// The trace lines the "MAP27 task" got, from the event text on (the time
// stamp dropped).
std::vector<std::string> TraceLines() {
    std::vector<std::string> out;
    for (std::string line : trktest::AllTraceLines()) {
        const size_t at = line.find("VN ");
        if (at == std::string::npos) continue;
        line = line.substr(at);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\n')) line.pop_back();
        out.push_back(line);
    }
    return out;
}

TEST_F(VoteNowTest, TracesTheDecision) {
    Run([] {
        boardstart::InitTaskQueue(OS_TASK_MAP27);
        MAP27_ResetForTest();
        TRK_SetTraceSwitches(0x0002);
        TRK_ClearOptionBitsD(0xFF);
        TRK_SetOptionBitsD(0x04);
        TRK_SetTraceLengthLimit(81);
        TRK_ArmVoteNow();
        TRK_SetVoteThresholds(1, 3);
        Advise(-950, -920);
        EXPECT_EQ(TRK_GetVoteNowState(), TRK_VN_CONFIRMING);
        // Levels in whole dB without the sign: the serving level, the
        // advised channel's average, the margin level (-950 + 30) and the
        // threshold (-700 - 210).
        EXPECT_EQ(TraceLines(), (std::vector<std::string>{
                                    "VN PRE-HUNT CH=0105 RSSI=-0095",
                                    "VN AVGD LEVEL CH=0250 RSSI=-0092",
                                    "VN ADVICE MARGIN PRI=0003 RSSI=-0092",
                                    "VN THRESHOLD PRI=0001 RSSI=-0091",
                                }));
    });
}

class VoteNowMinimumTest : public VoteNowTest {
protected:
    void EditVote(trktest::TrunkedConfig& c) override { c.Set(0x016C06, trktest::kMptNetwork, {3}); }
};

TEST_F(VoteNowMinimumTest, ChannelMeasuredFewerTimesIsSkipped) {
    Run([] {
        TRK_ArmVoteNow();
        TRK_SetVoteThresholds(0, 2);
        // Measured once, then twice: skipped although far stronger.
        for (int i = 0; i < 2; ++i) {
            g_script.samples.clear();
            Advise(-800, -600);
            EXPECT_EQ(TRK_GetVoteNowState(), TRK_VN_ARMED) << i;
            EXPECT_EQ(g_script.samples.size(), 1u) << i;
        }
        // The third sample makes it count.
        g_script.samples.clear();
        Advise(-800, -600);
        EXPECT_EQ(TRK_GetVoteNowState(), TRK_VN_CONFIRMING);
        EXPECT_EQ(TRK_GetMeasurement(static_cast<uint8_t>(MeasurementIndex(250))).samples, 3);
    });
}

class VoteNowPriorityTest : public VoteNowTest {
protected:
    void EditVote(trktest::TrunkedConfig& c) override { c.Set(0x016C0E, trktest::kMptNetwork, {1}); }
};

TEST_F(VoteNowPriorityTest, PrioritiesCompareByTheRule) {
    Run([] {
        // Priority mode: the serving channel counts as class 3, the advised
        // one as class 1; a better class needs a level above floor + M4
        // (-950), whatever the margins say.
        TRK_ArmVoteNow();
        TRK_SetVoteThresholds(7, 7);
        TRK_SetVotePriorities(3, 1);
        Advise(-700, -949);
        EXPECT_EQ(TRK_GetVoteNowState(), TRK_VN_CONFIRMING);
        const int32_t serving = MeasurementIndex(kServing);
        ASSERT_GE(serving, 0);
        EXPECT_EQ(TRK_GetMeasurement(static_cast<uint8_t>(serving)).cls, 3);

        TRK_ArmVoteNow();
        TRK_SetVotePriorities(3, 1);
        Advise(-700, -950);
        EXPECT_EQ(TRK_GetVoteNowState(), TRK_VN_ARMED);

        // A worse advised class stops the walk.
        TRK_ArmVoteNow();
        TRK_SetVotePriorities(1, 3);
        Advise(-1000, -600);
        EXPECT_EQ(TRK_GetVoteNowState(), TRK_VN_ARMED);

        // Thresholds clear the priorities: the margins decide again.
        TRK_ArmVoteNow();
        TRK_SetVotePriorities(3, 1);
        TRK_SetVoteThresholds(0, 7);
        Advise(-800, -651);
        EXPECT_EQ(TRK_GetVoteNowState(), TRK_VN_ARMED);
    });
}

TEST_F(VoteNowTest, ArmAndDisarmPerState) {
    struct Case {
        uint32_t state;
        uint32_t after_disarm;
        uint32_t procedure_after;
    };
    // Only a disarm while deciding ends the procedure ("stay") at once.
    const Case cases[] = {
        {TRK_VN_OFF, TRK_VN_OFF, 9},
        {TRK_VN_ARMED, TRK_VN_OFF, 9},
        {TRK_VN_LEVEL_OUTSTANDING, TRK_VN_CANCELLED, 9},
        {TRK_VN_SYNC_OUTSTANDING, TRK_VN_CANCELLED, 9},
        {TRK_VN_DECIDING, TRK_VN_OFF, 0},
        {TRK_VN_CONFIRMING, TRK_VN_CANCELLED, 9},
        {TRK_VN_CANCELLED, TRK_VN_CANCELLED, 9},
    };
    Run([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "state " << c.state);
            TRK_SetHuntProcedure(9);
            TRK_SetVoteNowStateForTest(c.state);
            TRK_DisarmVoteNow();
            EXPECT_EQ(TRK_GetVoteNowState(), c.after_disarm);
            EXPECT_EQ(TRK_GetHuntProcedure(), c.procedure_after);
            // Armed again from any state.
            TRK_SetVoteNowStateForTest(c.state);
            TRK_ArmVoteNow();
            EXPECT_EQ(TRK_GetVoteNowState(), TRK_VN_ARMED);
        }
        // A cancelled procedure ends at its report.
        TRK_SetHuntProcedure(9);
        TRK_SetVoteNowStateForTest(TRK_VN_CANCELLED);
        TRK_ChannelReport r{};
        TRK_VoteNowReport(&r);
        EXPECT_EQ(TRK_GetVoteNowState(), TRK_VN_OFF);
        EXPECT_TRUE(g_events.empty());
    });
}

class VoteNowSwitchOffTest : public VoteNowTest {
protected:
    void EditVote(trktest::TrunkedConfig& c) override { c.Set(0x016C03, trktest::kMptNetwork, {0}); }
};

TEST_F(VoteNowSwitchOffTest, ArmNeedsTheSwitch) {
    Run([] {
        TRK_ArmVoteNow();
        EXPECT_EQ(TRK_GetVoteNowState(), TRK_VN_OFF);
    });
}

TEST_F(VoteNowTest, HistoryKeepsTheLast148Channels) {
    Run([] {
        for (uint16_t i = 0; i < 150; ++i) TRK_VoteNowPreHunt(static_cast<uint16_t>(1 + i % 399), kAdvised);
        EXPECT_EQ(TRK_GetVoteNowHistoryCount(), 148u);
        // An MPT1327 channel number above 1023 has no other kind.
        SYSERR_ResetForTest();
        TRK_VoteNowPreHunt(1500, kAdvised);
        EXPECT_TRUE(drvtest::Reported(TRK_ERR_VN_KINDS_BEYOND_1023));
    });
}

}  // namespace

}  // namespace trk_background_test
