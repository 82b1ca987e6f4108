// Hunt control and the simple hunt procedures against the scripted protocol:
// starting, requests and the pending request, the restart and supervision
// timers, the single-channel hunt (DMR variants included), the site-lock and
// move hunts, report intake, the error reports, fatal stops and test command
// 185.
#include "trunking/hunting/trk_hunt.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "mpt1327/stack/mpt_common.h"
#include "system/syserr.h"
#include "tests/trunking/trk_scripted_protocol.h"
#include "tests/trunking/trk_fixture.h"
#include "tests/trunking/trk_support.h"
#include "trunked_app/map27/map27_task.h"
#include "trunking/core/trk_acq.h"
#include "trunking/core/trk_channel_table.h"
#include "trunking/core/trk_error_check.h"
#include "trunking/core/trk_level.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_ops.h"
#include "trunking/core/trk_options.h"
#include "trunking/core/trk_state.h"
#include "trunking/core/trk_system_check.h"
#include "trunking/core/trk_trace.h"
#include "trunking/hunting/trk_background.h"
#include "trunking/hunting/trk_candidates.h"
#include "trunking/hunting/trk_hunt_procs.h"
#include "trunking/hunting/trk_hunt_simple.h"

namespace trk_hunt_test {

namespace {

using trkscript::Advance;
using trkscript::script;

constexpr uint8_t kMpt = TRK_PROTOCOL_MPT1327;
constexpr uint8_t kDmr = TRK_PROTOCOL_DMR_TIER3;
constexpr uint16_t kSystem = 0x1234;
constexpr uint16_t kChannel = 105;         // in both networks' channel plans
constexpr uint16_t kMptOutsidePlan = 500;  // the MPT1327 plan ends at 399
constexpr uint32_t kRestartSecs = 2;

// Lines of the acquisition machine, which shares the trace with hunting:
// its state-machine lines (a label, then a state's name) and the service-mode
// lines of each state change.
bool IsAcquisitionLine(const std::string& line) {
    if (line.starts_with("SA ") || line.starts_with("SVC ") || line.starts_with("NO SVC ")) return true;
    const size_t first = line.find(' ');
    if (first == std::string::npos) return false;
    const size_t end = line.find(' ', first + 1);
    const std::string state = line.substr(first + 1, end == std::string::npos ? std::string::npos : end - first - 1);
    for (uint32_t s = 0; s < TRK_ACQ_STATE_COUNT; ++s) {
        const char* name = TRK_GetAcqStateName(s);
        if (name[0] != '\0' && state == name) return true;
    }
    return false;
}

// The hunt trace lines the "MAP27 task" got since the last call, without
// their time stamp and line end; the acquisition machine's are left out.
trktest::TraceReader g_trace;
std::vector<std::string> Lines() {
    std::vector<std::string> out;
    for (const std::string& line : g_trace.Texts()) {
        if (!IsAcquisitionLine(line)) out.push_back(line);
    }
    return out;
}
using Strings = std::vector<std::string>;

bool Reported(uint32_t code) { return drvtest::Reported(code); }

// None of the reports of hunt control and the simple procedures was made
// (the acquisition machine and the other modules may have their own).
void ExpectNoHuntReports() {
    for (uint32_t code : {TRK_ERR_CCTM_NULL_REQUEST, TRK_ERR_CCTM_OTHER_COMMAND, TRK_ERR_CCTM_NULL_REPLY,
                          TRK_ERR_REPORT_WITHOUT_HANDLER, TRK_ERR_REQUEST_NOT_RECORDED, TRK_ERR_HUNT_NOT_STARTED,
                          TRK_ERR_UNKNOWN_HUNT_TYPE, TRK_ERR_STOP_NOT_RECORDED, TRK_ERR_SITE_LOCK_FAILED,
                          TRK_ERR_MOVE_FAILED, TRK_ERR_MOVE_KINDS_BEYOND_1023, TRK_ERR_MOVE_REPORT_IDLE}) {
        EXPECT_FALSE(Reported(code)) << "report " << code;
    }
}

struct Sample {
    uint32_t slot;
    uint8_t table;
    uint16_t channel;
    bool operator==(const Sample&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Sample& s) {
    return o << "{slot " << s.slot << ", table " << unsigned(s.table) << ", 0x" << std::hex << s.channel << std::dec
             << "}";
}
using SampleList = std::vector<Sample>;
// The samples asked of the protocol so far (slots 1-3).
SampleList Samples() {
    SampleList out;
    for (const trkscript::Call& c : trkscript::calls()) {
        if (c.slot >= trkscript::kSampleLevel && c.slot <= trkscript::kSampleSystem) {
            out.push_back(Sample{c.slot, c.table, static_cast<uint16_t>(c.a)});
        }
    }
    return out;
}

class HuntTest : public trktest::TrunkedDbFixture {
protected:
    void Edit(trktest::TrunkedConfig& c) override {
        c.Set(0x016925, trktest::kMptNetwork, {kRestartSecs}).Set(0x016925, trktest::kTier3Network, {kRestartSecs});
    }

    // A boot with the network loaded (its channel plan with it), the
    // scripted protocol installed (the DMR Tier III table too on the Tier
    // III network), hunt traces open, every module as at power-up.
    void Run(const std::function<void()>& body, uint32_t network = trktest::kMptNetwork, bool expect_fatal = false) {
        const drvtest::Result r = drvtest::OnBoard([&] {
            ForgetModules();
            boardstart::InitTaskQueue(OS_TASK_MAP27);
            MAP27_ResetForTest();
            g_trace.Restart();
            TRK_LoadNetworkRecord(network);
            const bool tier3 = network == trktest::kTier3Network;
            trkscript::Install(tier3);
            TRK_SetServiceKind(tier3 ? kDmr : kMpt);
            script().classes[kSystem] = TRK_ChannelClass{TRK_CLASS_ACCEPTABLE, 0, kSystem, 1, 0};
            script().check_codes.clear();  // a found channel is selected, never checked
            TRK_SetTraceSwitches(0x0002);
            TRK_ClearOptionBitsD(0xFF);
            TRK_SetOptionBitsD(0x04);
            TRK_SetTraceLengthLimit(81);
            SYSERR_ResetForTest();
            body();
            trkscript::Uninstall();
        });
        if (!expect_fatal) {
            EXPECT_FALSE(r.fatal) << "fatal stop " << r.code << " " << r.info;
        }
        fatal_ = r.fatal;
        ForgetModules();
    }

    static void ForgetModules() {
        trkscript::RestoreMptTable();
        T3_ProtocolOps = nullptr;
        trktest::ForgetTrunkingModules();
    }

    bool fatal_ = false;
};

// ---- starting and requests

TEST_F(HuntTest, RequestBeforeStartStartsThenHunts) {
    Run([] {
        // A stored step before any start is only reported.
        TRK_QueueHuntStep(TRK_HUNT_SINGLE_CHANNEL, kChannel, 0);
        EXPECT_TRUE(Reported(TRK_ERR_HUNT_NOT_STARTED));
        EXPECT_FALSE(TRK_IsHuntStarted());
        EXPECT_TRUE(Samples().empty());
        EXPECT_EQ(TRK_GetHuntStepPeriodMs(), TRK_STEP_PERIOD_MS);

        // A request starts the module first (supervised pacing), then hunts.
        SYSERR_ResetForTest();
        script().channels[kChannel] = trkscript::Heard(kSystem, -700);
        TRK_RequestHunt(TRK_HUNT_SINGLE_CHANNEL, kChannel, 0);
        EXPECT_TRUE(TRK_IsHuntStarted());
        EXPECT_EQ(TRK_GetHuntStepPeriodMs(), TRK_STEP_PERIOD_SUPERVISED_MS);
        EXPECT_EQ(TRK_GetHuntProcedure(), TRK_HUNT_SINGLE_CHANNEL);
        EXPECT_EQ(TRK_GetHuntStatus(), 1u);
        EXPECT_EQ(Samples(), (SampleList{{trkscript::kSampleSystem, kMpt, kChannel}}));
        EXPECT_EQ(Lines(), Strings{"SING CH HUNT CH=0105"});

        // Found: the acquisition machine hears of it, which ends the hunting
        // status; the procedure stays until the machine ends it.
        Advance(60);
        EXPECT_EQ(TRK_GetHuntStatus(), 0u);
        EXPECT_EQ(TRK_GetHuntProcedure(), TRK_HUNT_SINGLE_CHANNEL);
        EXPECT_EQ(TRK_GetLastHuntProcedure(), TRK_HUNT_SINGLE_CHANNEL);
        ExpectNoHuntReports();

        // The supervision ends after 5 s: samples paced 40 ms apart again.
        Advance(TRK_HUNT_SUPERVISION_MS);
        EXPECT_EQ(TRK_GetHuntStepPeriodMs(), TRK_STEP_PERIOD_MS);
    });
}

TEST_F(HuntTest, StartWithResetClearsTheCurrentPairAndTheSiteLock) {
    Run([] {
        TRK_SetCurrentChannelPair(kChannel, kMpt);
        TRK_SetAllowedFlag(0);
        TRK_SetSiteLocked(1, kChannel);
        TRK_StartHunt(0);
        EXPECT_EQ(TRK_GetCurrentChannelPair().channel, kChannel);
        EXPECT_EQ(TRK_IsSiteLocked(), 1);
        TRK_StartHunt(1);
        EXPECT_EQ(TRK_GetCurrentChannelPair().channel, 0);
        EXPECT_EQ(TRK_GetAllowedFlag(), 1);
        EXPECT_EQ(TRK_IsSiteLocked(), 0);
        EXPECT_EQ(Lines(), (Strings{"SITE HUNT CH=0105", "SITE HUNT END (FORCE REHUNT)"}));
        // Ending the procedure ends the supervision early.
        EXPECT_EQ(TRK_GetHuntStepPeriodMs(), TRK_STEP_PERIOD_SUPERVISED_MS);
        TRK_EndHuntProcedure();
        EXPECT_EQ(TRK_GetHuntStepPeriodMs(), TRK_STEP_PERIOD_MS);
    });
}

// A request while another procedure hunts: types 10 and 11 wait as the
// pending request (one at a time: a second one is error 143), any other type
// gives the acquisition machine hunt-end 4 at once (which ends the hunting
// status); with the site lock on every type becomes a site-lock hunt.
TEST_F(HuntTest, RequestsWhileHunting) {
    Run([] {
        TRK_StartHunt(0);
        // As the adjacent-site hunt would be, sampling.
        TRK_SetHuntProcedure(TRK_HUNT_ADJACENT);
        TRK_SetHuntStatus(1);

        TRK_RequestHunt(TRK_HUNT_SITE_LOCK, kChannel, 0);
        EXPECT_EQ(TRK_GetHuntPendingCode(), TRK_PENDING_SITE_LOCK);
        EXPECT_EQ(TRK_GetHuntProcedure(), TRK_HUNT_ADJACENT);
        TRK_RequestHunt(TRK_HUNT_REHUNT, 0, 0);
        EXPECT_TRUE(Reported(TRK_ERR_REQUEST_NOT_RECORDED));
        EXPECT_EQ(TRK_GetHuntPendingCode(), TRK_PENDING_SITE_LOCK);

        // Taken at the procedure's next step boundary: the procedure ends and
        // the site-lock hunt runs.
        MPT_CcFilterFlag = 3;
        EXPECT_TRUE(TRK_HuntTakePending());
        EXPECT_FALSE(TRK_HuntTakePending());
        EXPECT_EQ(TRK_GetHuntPendingCode(), 0);
        EXPECT_EQ(TRK_IsSiteLocked(), 1);
        EXPECT_EQ(TRK_GetHuntProcedure(), 0u);
        EXPECT_EQ(TRK_GetLastHuntProcedure(), TRK_HUNT_SITE_LOCK);
        EXPECT_EQ(TRK_GetHuntStatus(), 0u);
        EXPECT_EQ(MPT_CcFilterFlag, 2);
        EXPECT_EQ(Lines(), Strings{"SITE HUNT CH=0105"});

        // Type 5 while hunting, site lock off: hunt-end 4 at once, nothing
        // recorded, nothing sampled.
        TRK_SetSiteLocked(0, 0);
        TRK_SetHuntProcedure(TRK_HUNT_COMPREHENSIVE);
        TRK_SetHuntStatus(1);
        TRK_RequestHunt(TRK_HUNT_PREFERRED, 0, 0);
        EXPECT_EQ(TRK_GetHuntStatus(), 0u);
        EXPECT_EQ(TRK_GetHuntPendingCode(), 0);
        EXPECT_EQ(TRK_GetHuntProcedure(), TRK_HUNT_COMPREHENSIVE);
        EXPECT_TRUE(Samples().empty());

        // With the site lock on, a site-lock request runs at once even while
        // a procedure hunts: nothing waits.
        TRK_SetSiteLocked(1, kChannel);
        TRK_SetHuntProcedure(TRK_HUNT_ADJACENT);
        TRK_SetHuntStatus(1);
        TRK_RequestHunt(TRK_HUNT_SITE_LOCK, kChannel, 0);
        EXPECT_EQ(TRK_GetHuntPendingCode(), 0);
        EXPECT_EQ(TRK_GetLastHuntProcedure(), TRK_HUNT_SITE_LOCK);
        EXPECT_EQ(TRK_GetHuntStatus(), 0u);
        TRK_SetSiteLocked(0, 0);
        TRK_SetHuntProcedure(TRK_HUNT_COMPREHENSIVE);

        // A re-hunt request is kept the same way.
        TRK_SetHuntStatus(1);
        TRK_RequestHunt(TRK_HUNT_REHUNT, 0, 0);
        EXPECT_EQ(TRK_GetHuntPendingCode(), TRK_PENDING_REHUNT);
    });
}

TEST_F(HuntTest, StopRequest) {
    Run([] {
        TRK_StartHunt(0);
        EXPECT_EQ(TRK_HuntRequestStop(), 1);  // no procedure: stop at once

        // With a procedure running the stop waits for its next step boundary,
        // and the supervision ends. The acquisition machine asks (it waits in
        // Stopping_St when hunting answers 0).
        static uint32_t stops;
        stops = 0;
        TRK_RequestHunt(TRK_HUNT_SINGLE_CHANNEL, kChannel, 0);
        ASSERT_EQ(TRK_GetAcqState(), static_cast<uint32_t>(Huntg_St));
        TRK_AcqRequestStop([] { ++stops; }, 0);
        EXPECT_EQ(TRK_GetAcqState(), static_cast<uint32_t>(Stopping_St));
        EXPECT_EQ(TRK_GetHuntPendingCode(), TRK_PENDING_STOP);
        EXPECT_EQ(TRK_GetHuntStepPeriodMs(), TRK_STEP_PERIOD_MS);
        EXPECT_EQ(stops, 0u);
        // The report: hunt-end 6, which completes the machine's stop, and the
        // procedure ended.
        Advance(60);
        EXPECT_EQ(TRK_GetAcqState(), static_cast<uint32_t>(Stopped_St));
        EXPECT_EQ(stops, 1u);
        EXPECT_EQ(TRK_GetHuntProcedure(), 0u);
        EXPECT_EQ(TRK_GetHuntStatus(), 0u);
        EXPECT_EQ(TRK_GetHuntPendingCode(), 0);
        EXPECT_EQ(Samples().size(), 1u);
        EXPECT_EQ(TRK_GetHuntRestartMs(), kRestartSecs * 1000);  // restart timer stopped
        ExpectNoHuntReports();

        // A stop that cannot be recorded (a request already waits) is error
        // 359.
        TRK_SetHuntProcedure(TRK_HUNT_ADJACENT);
        TRK_SetHuntStatus(1);
        TRK_RequestHunt(TRK_HUNT_SITE_LOCK, kChannel, 0);
        EXPECT_EQ(TRK_HuntRequestStop(), 0);
        EXPECT_TRUE(Reported(TRK_ERR_STOP_NOT_RECORDED));
        EXPECT_EQ(TRK_GetHuntPendingCode(), TRK_PENDING_SITE_LOCK);
    });
}

// ---- timers

TEST_F(HuntTest, RestartTime) {
    Run([] {
        TRK_StartHunt(0);
        EXPECT_EQ(TRK_GetHuntRestartMs(), kRestartSecs * 1000);  // not running yet
        // In-call hunts off the plan: each is a step and nothing follows it.
        TRK_SetCurrentChannelPair(kMptOutsidePlan, kMpt);
        // The remaining time plus 10 (a timer runs from the next tick on).
        TRK_RequestHunt(TRK_HUNT_IN_CALL, 0, 0);
        EXPECT_EQ(TRK_GetHuntRestartMs(), 2020u);
        Advance(510);  // 1500 ms left
        EXPECT_EQ(TRK_GetHuntRestartMs(), 1510u);
        TRK_SetHuntRestartExpired(1);
        EXPECT_EQ(TRK_GetHuntRestartMs(), 0u);
        TRK_SetHuntRestartExpired(0);

        // Its expiry only sets the flag; the next step starts it again and
        // clears the flag.
        Advance(1600);
        EXPECT_EQ(TRK_GetHuntRestartMs(), 0u);
        TRK_RequestHunt(TRK_HUNT_IN_CALL, 0, 0);
        EXPECT_EQ(TRK_GetHuntRestartMs(), 2020u);
        // A running timer is not restarted by a later step...
        Advance(300);
        TRK_HuntStep();
        EXPECT_EQ(TRK_GetHuntProcedure(), TRK_HUNT_IN_CALL);
        EXPECT_EQ(TRK_GetHuntRestartMs(), 1720u);
        // ...but a new request lets the acquisition machine enter Huntg_St
        // again, and leaving Huntg_St stops the timer: the request's step
        // starts it afresh.
        TRK_RequestHunt(TRK_HUNT_IN_CALL, 0, 0);
        EXPECT_EQ(TRK_GetHuntRestartMs(), 2020u);
        TRK_StopHuntRestartTimer();
        EXPECT_EQ(TRK_GetHuntRestartMs(), kRestartSecs * 1000);
        EXPECT_TRUE(Samples().empty());
    });
}

TEST_F(HuntTest, StepTimerIsShared) {
    Run([] {
        TRK_StartHunt(0);
        TRK_SetHuntProcedure(TRK_HUNT_COMPREHENSIVE);
        TRK_StartStepTimer();
        EXPECT_TRUE(TRK_IsStepTimerRunning());
        Advance(60);
        EXPECT_TRUE(TRK_IsStepTimerRunning());  // 70 ms while supervised
        Advance(20);
        EXPECT_FALSE(TRK_IsStepTimerRunning());
        TRK_EndHuntProcedure();
        TRK_StartStepTimer();
        Advance(50);
        EXPECT_FALSE(TRK_IsStepTimerRunning());
        TRK_StartStepTimer();
        TRK_DeleteStepTimer();
        EXPECT_FALSE(TRK_IsStepTimerRunning());
        Advance(100);
        ExpectNoHuntReports();
    });
}

// ---- the simple procedures

// A DMR channel word with both variant bits: bit 14 first, then bit 15, then
// the failure with the word as requested, continued by the adjacent-site
// hunt. Found on the second variant, the variant is what is reported.
TEST_F(HuntTest, SingleChannelTriesBothDmrVariants) {
    Run(
        [] {
            const uint16_t both = kChannel | TRK_CHANNEL_VARIANT_A | TRK_CHANNEL_VARIANT_B;
            TRK_RequestHunt(TRK_HUNT_SINGLE_CHANNEL, both, 0);
            EXPECT_EQ(Lines(), Strings{"SING CH HUNT CH=30105"});
            Advance(60);
            Advance(60);
            EXPECT_EQ(Samples(), (SampleList{{trkscript::kSampleSystem, kDmr, kChannel | TRK_CHANNEL_VARIANT_A},
                                             {trkscript::kSampleSystem, kDmr, kChannel | TRK_CHANNEL_VARIANT_B}}));
            for (const trkscript::Call& c : trkscript::CallsOf(trkscript::kSampleSystem)) EXPECT_EQ(c.c, kDmr);
            EXPECT_EQ(TRK_GetHuntStatus(), 1u);  // not found: hunting goes on
            ExpectNoHuntReports();

            trkscript::calls().clear();
            TRK_SetHuntStatus(0);
            script().channels[kChannel | TRK_CHANNEL_VARIANT_B] = trkscript::Heard(kSystem, -700);
            TRK_RequestHunt(TRK_HUNT_SINGLE_CHANNEL, both, 0);
            Advance(120);
            EXPECT_EQ(Samples().size(), 2u);
            EXPECT_EQ(TRK_GetHuntStatus(), 0u);  // found

            // One variant asked for: that one only.
            trkscript::calls().clear();
            TRK_RequestHunt(TRK_HUNT_SINGLE_CHANNEL, kChannel | TRK_CHANNEL_VARIANT_A, 0);
            Advance(120);
            EXPECT_EQ(Samples(), (SampleList{{trkscript::kSampleSystem, kDmr, kChannel | TRK_CHANNEL_VARIANT_A}}));
        },
        trktest::kTier3Network);
}

// A channel outside the plan, or none: result 7 without a sample, continued
// by the adjacent-site hunt (no broadcasts: over at once) and then by the
// preferred hunt, which samples the candidates only.
TEST_F(HuntTest, SingleChannelOutsideThePlanFailsWithoutASample) {
    for (const uint16_t word : {kMptOutsidePlan, uint16_t{0}}) {
        Run([word] {
            TRK_RequestHunt(TRK_HUNT_SINGLE_CHANNEL, word, 0);
            EXPECT_EQ(TRK_GetHuntProcedure(), TRK_HUNT_PREFERRED);
            Advance(100);
            const Strings lines = Lines();
            ASSERT_GE(lines.size(), 3u);
            EXPECT_EQ(lines[0], word == 0 ? "SING CH HUNT CH=0000" : "SING CH HUNT CH=0500");
            EXPECT_EQ(lines[1], "ADJ HUNT CH=0000");
            EXPECT_EQ(lines[2].substr(0, 13), "PREF HUNT CH=");
            const SampleList samples = Samples();
            EXPECT_FALSE(samples.empty());
            for (const Sample& s : samples) EXPECT_NE(s.channel & TRK_CHANNEL_NUMBER_MASK, word) << s;
            ExpectNoHuntReports();
        });
    }
}

TEST_F(HuntTest, InCallAndResumeHuntOnTheCurrentChannel) {
    Run([] {
        TRK_SetCurrentChannelPair(kChannel, kMpt);
        TRK_RequestHunt(TRK_HUNT_IN_CALL, 0, 0);
        EXPECT_EQ(TRK_GetHuntProcedure(), TRK_HUNT_IN_CALL);
        EXPECT_EQ(TRK_GetHuntStatus(), 0u);  // found at once
        TRK_RequestHunt(TRK_HUNT_RESUME, 0, 0);
        EXPECT_EQ(TRK_GetHuntProcedure(), TRK_HUNT_RESUME);
        EXPECT_EQ(TRK_GetHuntStatus(), 0u);
        EXPECT_EQ(Lines(), (Strings{"IN CALL HUNT CH=0105", "RESUMING HUNT CH=0105"}));

        // Not in the plan: the in-call hunt stays as it is (still hunting).
        TRK_SetCurrentChannelPair(kMptOutsidePlan, kMpt);
        TRK_RequestHunt(TRK_HUNT_IN_CALL, 0, 0);
        EXPECT_EQ(TRK_GetHuntProcedure(), TRK_HUNT_IN_CALL);
        EXPECT_EQ(TRK_GetHuntStatus(), 1u);
        EXPECT_TRUE(Samples().empty());
        ExpectNoHuntReports();
    });
}

TEST_F(HuntTest, SiteLockHunt) {
    Run([] {
        // On a channel: locked, found at once, the MPT1327 site flag's bit 0
        // cleared, no procedure left running.
        MPT_CcFilterFlag = 1;
        TRK_RequestHunt(TRK_HUNT_SITE_LOCK, kChannel, 0);
        EXPECT_EQ(TRK_IsSiteLocked(), 1);
        EXPECT_EQ(MPT_CcFilterFlag, 0);
        EXPECT_EQ(TRK_GetHuntProcedure(), 0u);
        EXPECT_EQ(TRK_GetLastHuntProcedure(), TRK_HUNT_SITE_LOCK);
        EXPECT_EQ(TRK_GetHuntStatus(), 0u);
        EXPECT_EQ(Lines(), Strings{"SITE HUNT CH=0105"});

        // A report meanwhile is ignored.
        TRK_SetHuntProcedure(TRK_HUNT_SITE_LOCK);
        const TRK_ChannelReport report{};
        TRK_PostChannelReport(&report);
        Advance(10);
        ExpectNoHuntReports();

        // Locked, a request of another type becomes a site-lock hunt on the
        // acquisition machine's channel: none before service, so a re-hunt,
        // which ends the lock and goes on as the preferred hunt.
        TRK_SetHuntProcedure(0);
        TRK_RequestHunt(TRK_HUNT_ADJACENT, kChannel, 0);
        EXPECT_EQ(TRK_IsSiteLocked(), 0);
        const Strings lines = Lines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "SITE HUNT END (FORCE REHUNT)");
        EXPECT_EQ(lines[1].substr(0, 13), "PREF HUNT CH=");
        EXPECT_EQ(TRK_GetHuntProcedure(), TRK_HUNT_PREFERRED);
        ExpectNoHuntReports();
    });

    // Word 0: a re-hunt. The system becomes unknown (its pair and its
    // halfword), the current pair is cleared, the site lock with it; the
    // preferred hunt follows.
    Run([] {
        TRK_SetCurrentChannelPair(kChannel, kMpt);
        TRK_SetSystemCode(kSystem);
        TRK_SetCurrentSystemByte(0x0024);
        TRK_SetAllowedFlag(0);
        MPT_CcFilterFlag = 1;
        TRK_RequestHunt(TRK_HUNT_SITE_LOCK, 0, 0);
        const Strings lines = Lines();
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], "SITE HUNT CH=0000");
        EXPECT_EQ(lines[1], "SITE HUNT END (FORCE REHUNT)");
        EXPECT_EQ(lines[2].substr(0, 13), "PREF HUNT CH=");
        EXPECT_EQ(TRK_GetHuntProcedure(), TRK_HUNT_PREFERRED);
        EXPECT_EQ(TRK_IsSiteLocked(), 0);
        EXPECT_EQ(TRK_GetCurrentChannelPair().channel, 0);
        EXPECT_EQ(TRK_GetAllowedFlag(), 1);
        EXPECT_EQ(TRK_GetSystemCode(), 0);
        EXPECT_EQ(TRK_GetCurrentSystemPair().code, 0x8000);
        EXPECT_EQ(TRK_GetCurrentSystemPair().word, 2u);
        EXPECT_EQ(TRK_GetCurrentSystemHalf(), 0xFFFF);
        EXPECT_EQ(TRK_GetSecondSystemHalf(), 1);
        EXPECT_EQ(MPT_CcFilterFlag, 1);  // not found
        ExpectNoHuntReports();
    });
}

// The move hunt on a DMR-only plan: level, sync (no signal), the next kind's
// level and sync (no signal), then the third level sample ends it found
// without a sync check.
TEST_F(HuntTest, MoveHuntOnADmrPlan) {
    Run(
        [] {
            TRK_RequestHunt(TRK_HUNT_MOVE, kChannel, 0);
            EXPECT_EQ(TRK_GetHuntProcedure(), TRK_HUNT_MOVE);
            EXPECT_EQ(TRK_GetHuntStatus(), 1u);
            Advance(300);
            std::vector<std::pair<uint32_t, uint16_t>> got;
            for (const Sample& s : Samples()) {
                EXPECT_EQ(s.table, kDmr);
                got.emplace_back(s.slot, s.channel & TRK_CHANNEL_NUMBER_MASK);
            }
            using P = std::pair<uint32_t, uint16_t>;
            EXPECT_EQ(got, (std::vector<P>{{1, kChannel}, {2, kChannel}, {1, kChannel}, {2, kChannel}, {1, kChannel}}));
            EXPECT_EQ(TRK_GetMoveHuntState(), 0u);
            EXPECT_EQ(TRK_GetHuntStatus(), 0u);
            ExpectNoHuntReports();
            const Strings lines = Lines();
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].substr(0, 18), "MOVE HUNT CH=0105 ");

            // A signal at the first sync sample is found there.
            trkscript::calls().clear();
            script().channels[kChannel] = trkscript::Heard(kSystem, -700);
            TRK_RequestHunt(TRK_HUNT_MOVE, kChannel, 0);
            Advance(300);
            EXPECT_EQ(Samples().size(), 2u);
            EXPECT_EQ(TRK_GetHuntStatus(), 0u);
        },
        trktest::kTier3Network);
}

TEST_F(HuntTest, MoveHuntReportsAndFailures) {
    Run([] {
        // MPT1327 kinds are no use beyond channel 1023: error 150 after the
        // third, the channel is sampled all the same.
        TRK_RequestHunt(TRK_HUNT_MOVE, 1500, 0);
        EXPECT_TRUE(Reported(TRK_ERR_MOVE_KINDS_BEYOND_1023));
        EXPECT_EQ(Samples(), (SampleList{{trkscript::kSampleLevel, kMpt, 1500}}));
        script().answer_samples = false;
        Advance(300);

        // A report while no move runs.
        SYSERR_ResetForTest();
        trkscript::DropPending();
        TRK_EndHuntProcedure();
        TRK_HuntSimpleResetForTest();
        TRK_SetHuntProcedure(TRK_HUNT_MOVE);
        const TRK_ChannelReport report{};
        TRK_PostChannelReport(&report);
        Advance(10);
        EXPECT_TRUE(Reported(TRK_ERR_MOVE_REPORT_IDLE));

        // A failed move: error 615, hunt-end 2 (which ends the hunting status;
        // the stopped machine does nothing more with it).
        TRK_SetAcqStateForTest(Stopped_St);
        TRK_SetHuntStatus(1);
        TRK_HuntStepResult(TRK_HUNT_STAY, kChannel, kMpt, TRK_HUNT_MOVE);
        EXPECT_TRUE(Reported(TRK_ERR_MOVE_FAILED));
        EXPECT_EQ(TRK_GetHuntStatus(), 0u);
    });
}

// ---- report intake, errors and fatal stops

TEST_F(HuntTest, ReportsRunAtAnIdleMomentOfTheCurrentProcedure) {
    Run([] {
        // With other work queued the report waits for the "BUSY_BEE task";
        // it is handled all the same.
        script().sample_delay_ms = 0;
        script().channels[kChannel] = trkscript::Heard(kSystem, -700);
        TRK_RequestHunt(TRK_HUNT_SINGLE_CHANNEL, kChannel, 0);
        OS_PostCall(OS_TASK_CP, [](void*) {});
        OS_PostCall(OS_TASK_PERS, [](void*) {});
        EXPECT_EQ(TRK_GetHuntStatus(), 1u);
        trkscript::Drain();
        EXPECT_EQ(TRK_GetHuntStatus(), 0u);

        // No procedure: error 91.
        TRK_EndHuntProcedure();
        const TRK_ChannelReport report{};
        TRK_PostChannelReport(&report);
        trkscript::Drain();
        EXPECT_TRUE(Reported(TRK_ERR_REPORT_WITHOUT_HANDLER));
    });
}

TEST_F(HuntTest, ErrorReportsOfControl) {
    Run([] {
        TRK_StartHunt(0);
        TRK_QueueHuntStep(14, kChannel, 0);
        EXPECT_TRUE(Reported(TRK_ERR_UNKNOWN_HUNT_TYPE));
        TRK_QueueHuntStep(0, kChannel, 0);  // ignored

        // A failed site-lock hunt: error 609, hunt-end 3.
        TRK_SetAcqStateForTest(Stopped_St);
        SYSERR_ResetForTest();
        TRK_SetHuntProcedure(TRK_HUNT_SITE_LOCK);
        TRK_SetHuntStatus(1);
        TRK_HuntStepResult(TRK_HUNT_FAILED, kChannel, kMpt, TRK_HUNT_SITE_LOCK);
        EXPECT_TRUE(Reported(TRK_ERR_SITE_LOCK_FAILED));
        EXPECT_EQ(TRK_GetHuntStatus(), 0u);

        // Background and vote-now hunts that found nothing stay and end.
        for (uint32_t procedure : {TRK_HUNT_BACKGROUND, TRK_HUNT_VOTE_NOW}) {
            TRK_SetHuntProcedure(procedure);
            TRK_SetHuntStatus(TRK_HUNT_MEASURING_IN_SERVICE);
            EXPECT_TRUE(TRK_IsMeasuringInService());
            TRK_HuntStepResult(TRK_HUNT_FAILED, 0, 0, procedure);
            EXPECT_EQ(TRK_GetHuntProcedure(), 0u);
            EXPECT_EQ(TRK_GetHuntStatus(), 0u);
        }
        EXPECT_FALSE(Reported(TRK_ERR_MOVE_FAILED));
    });
}

// A failure while the comprehensive hunt, a re-hunt or a continuation runs,
// or any step result other than found without a procedure: fatal stops.
TEST_F(HuntTest, FatalStops) {
    for (uint32_t procedure : {0u, 7u, 11u, 12u}) {
        Run(
            [procedure] {
                TRK_StartHunt(0);
                TRK_SetHuntProcedure(procedure);
                // Found is never fatal (the site-lock hunt reports it with
                // no procedure left).
                TRK_HuntStepResult(TRK_HUNT_FOUND, kChannel, kMpt, procedure);
                TRK_HuntStepResult(TRK_HUNT_FAILED, kChannel, kMpt, procedure);
                ADD_FAILURE() << "no fatal stop for procedure " << procedure;
            },
            trktest::kMptNetwork, true);
        EXPECT_TRUE(fatal_) << procedure;
    }
}

// ---- the MPT1327 layer's word

TEST_F(HuntTest, MptHuntWordIsKept) {
    Run([] {
        TRK_SetMptHuntWord(0x4105);
        TRK_StartHunt(1);
        EXPECT_EQ(TRK_GetMptHuntWord(), 0x4105u);
    });
}

// ---- command 185

TEST_F(HuntTest, TraceSwitchCommand) {
    Run([] {
        SICCTM_ReplyBody reply{};
        auto request = [](std::initializer_list<int32_t> values) {
            SICCTM_Request r = drvtest::IntsRequest(values);
            r.command = TRK_CCTM_HUNT_TRACE_SWITCH;
            return r;
        };

        // Flavour 1 reads the word.
        TRK_SetTraceSwitches(0x0A0B);
        SICCTM_Request read{};
        read.command = TRK_CCTM_HUNT_TRACE_SWITCH;
        sidata_Init(&read.params, sidata_FLAVOUR_NONE);
        reply.status = 99;
        TRK_CctmHuntTraceSwitch(&read, &reply);
        EXPECT_EQ(reply.status, SICCTM_STATUS_REPLY);
        ASSERT_EQ(sidata_GetInt32sCount(&reply.results), 1u);
        EXPECT_EQ(sidata_GetInt32s(&reply.results, 0), 0x0A0B);

        // Flavour 2 with one value in 0..65535 sets it; anything else is
        // status 3 and changes nothing.
        struct Case {
            SICCTM_Request r;
            uint32_t status;
            uint16_t word;
        };
        const Case cases[] = {
            {request({0xFFFF}), SICCTM_STATUS_REPLY, 0xFFFF},
            {request({0}), SICCTM_STATUS_REPLY, 0},
            {request({0x10000}), SICCTM_STATUS_BAD_PARAMS, 0},
            {request({-1}), SICCTM_STATUS_BAD_PARAMS, 0},
            {request({1, 2}), SICCTM_STATUS_BAD_PARAMS, 0},
            {request({}), SICCTM_STATUS_BAD_PARAMS, 0},
            {drvtest::LineRequest("7"), SICCTM_STATUS_BAD_PARAMS, 0},
        };
        for (const Case& c : cases) {
            SICCTM_Request r = c.r;
            r.command = TRK_CCTM_HUNT_TRACE_SWITCH;
            reply.status = 99;
            TRK_CctmHuntTraceSwitch(&r, &reply);
            EXPECT_EQ(reply.status, c.status);
            EXPECT_EQ(TRK_GetTraceSwitches(), c.word);
        }
        ExpectNoHuntReports();

        // Wrong command: reported, then handled; null request: reported,
        // status 3; null reply: reported.
        SICCTM_Request other = request({5});
        other.command = 186;
        TRK_CctmHuntTraceSwitch(&other, &reply);
        EXPECT_TRUE(Reported(TRK_ERR_CCTM_OTHER_COMMAND));
        EXPECT_EQ(TRK_GetTraceSwitches(), 5);
        reply.status = 99;
        TRK_CctmHuntTraceSwitch(nullptr, &reply);
        EXPECT_TRUE(Reported(TRK_ERR_CCTM_NULL_REQUEST));
        EXPECT_EQ(reply.status, SICCTM_STATUS_BAD_PARAMS);
        SICCTM_Request fine = request({6});
        TRK_CctmHuntTraceSwitch(&fine, nullptr);
        EXPECT_TRUE(Reported(TRK_ERR_CCTM_NULL_REPLY));
        EXPECT_EQ(TRK_GetTraceSwitches(), 5);
    });
}

// ---- with the neighbouring modules: the adjacent-site hunt and the kinds
// of the candidates module.

// A site-lock request while the adjacent-site hunt samples waits for that
// hunt's next report, which ends the adjacent hunt (its reset runs) and
// starts the site-lock hunt.
TEST_F(HuntTest, SiteLockRequestWaitsForTheAdjacentHuntsReport) {
    Run([] {
        TRK_StartHunt(0);
        for (uint16_t channel : {201, 202, 203}) {
            const TRK_BroadcastChannelRecord r{channel, 0, 0, 0, {}};
            TRK_PostServingSiteChannel(&r);
        }
        trkscript::Drain();
        TRK_RequestHunt(TRK_HUNT_ADJACENT, 0, 0);
        ASSERT_EQ(TRK_GetHuntProcedure(), TRK_HUNT_ADJACENT);
        ASSERT_EQ(Samples().size(), 1u);
        TRK_RequestHunt(TRK_HUNT_SITE_LOCK, kChannel, 0);
        EXPECT_EQ(TRK_GetHuntPendingCode(), TRK_PENDING_SITE_LOCK);
        EXPECT_EQ(TRK_IsSiteLocked(), 0);
        Advance(60);
        EXPECT_EQ(TRK_IsSiteLocked(), 1);
        EXPECT_EQ(TRK_GetHuntProcedure(), 0u);
        EXPECT_EQ(TRK_GetLastHuntProcedure(), TRK_HUNT_SITE_LOCK);
        EXPECT_EQ(Samples().size(), 1u);
        // The adjacent hunt's reset ran with nothing outstanding.
        EXPECT_EQ(TRK_GetAdjacentHuntState(), static_cast<uint32_t>(TRK_PROC_IDLE));
        EXPECT_EQ(TRK_GetAdjacentChannelCount(), 0);
        EXPECT_FALSE(Reported(TRK_ERR_ADJ_RESET_SAMPLING));
        ExpectNoHuntReports();
        const Strings lines = Lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "SITE HUNT CH=0105");
    });
}

// Both DMR variants failed: result 7, continued by the adjacent-site hunt,
// which without broadcast candidates ends at once.
TEST_F(HuntTest, DmrVariantsFailIntoTheAdjacentHunt) {
    Run(
        [] {
            TRK_RequestHunt(TRK_HUNT_SINGLE_CHANNEL, kChannel | TRK_CHANNEL_VARIANT_A | TRK_CHANNEL_VARIANT_B, 0);
            Advance(120);
            const Strings lines = Lines();
            ASSERT_GE(lines.size(), 2u);
            EXPECT_EQ(lines[0], "SING CH HUNT CH=30105");
            EXPECT_EQ(lines[1], "ADJ HUNT CH=0000");
            EXPECT_EQ(Samples().size(), 2u);
        },
        trktest::kTier3Network);
}

TEST_F(HuntTest, UnknownKind) {
    Run([] {
        const TRK_ChannelPair p = TRK_MakeKindPair(kChannel, 4);
        EXPECT_EQ(p.channel, kChannel);
        EXPECT_EQ(p.protocol, 0);
        EXPECT_TRUE(Reported(213));
    });
}

}  // namespace

}  // namespace trk_hunt_test
