// Site acquisition end to end against the scripted protocol: a radio with no
// site known hunts through the single-channel, adjacent-site and preferred
// hunts to the comprehensive hunt, which finds the one system on the air;
// the found channel is checked, its system learned, the radio registers and
// enters service. After a restart the persisted current channel is hunted
// first; a start from scratch finds it again as the stored candidate.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "mpt1327/stack/mpt_common.h"
#include "storage/nv_store.h"
#include "system/syserr.h"
#include "system/util_random.h"
#include "tests/storage/nv_support.h"
#include "tests/system/os_queue_drop.h"
#include "tests/trunking/trk_fixture.h"
#include "tests/trunking/trk_scripted_protocol.h"
#include "tests/trunking/trk_support.h"
#include "trunked_app/map27/map27_task.h"
#include "trunked_app/trkapp_posts.h"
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
#include "trunking/hunting/trk_hunt.h"

namespace trk_scenario_test {

namespace {

using trkscript::Advance;
using trkscript::script;

constexpr uint16_t kSystem = 0x1234;
constexpr uint16_t kSite = 105;

// Twenty MPT1327 channels (100..119), no configured candidates, the
// repeat-preferred switch off.
constexpr const char* kTwentyChannels =
    "0x016400[1] = 100\n0x016401[1] = 119\n0x016407[2] = 2\n"
    "0x016D02[0..2] = 2\n"
    "0x016C01[1] = 1\n";

std::vector<std::string> g_lines;  // trace lines, without time stamp and line end

void ForgetModules() {
    trkscript::RestoreMptTable();
    T3_ProtocolOps = nullptr;
    trktest::ForgetTrunkingModules();
    MPT_CcFilterFlag = 0;
}

// The radio as the MPT1327 start leaves it: the network loaded, the current
// state read from the settings, the protocol installed and active.
void PowerUp() {
    ForgetModules();
    TRK_LoadNetworkRecord(trktest::kMptNetwork);
    TRK_LoadCurrentState();
    trkscript::Install();
    TRK_SetServiceKind(TRK_PROTOCOL_MPT1327);
    script().channels[kSite] = trkscript::Heard(kSystem, -700);
    script().classes[kSystem] = TRK_ChannelClass{1, 0, kSystem, 1, 0};
    script().spare18 = 0;  // carrier present counts as sync found
    TRK_SetTraceSwitches(0x0002);
    TRK_SetOptionBitsD(0x04);
    TRK_SetTraceLengthLimit(TRK_TRACE_MAX_LINE);
    g_lines.clear();
    // Checking a channel, the protocol tunes to it as the control channel.
    script().on_check = [](TRK_ChannelWord channel) {
        TRK_SetControlChannel(channel, 1, 0, 0);
        TRK_SetChannelAttr(TRK_PROTOCOL_MPT1327);
    };
}

// Lets ms of virtual time pass: the scripted protocol's and the trunking
// core's queues run, the trace lines reach the "MAP27 task", and the level
// restarts posted to the "IO_HI task" (the receiver is not modelled here)
// are dropped.
void TakeLines() {
    const uint32_t before = MAP27_GetTraceLineCount();
    drvtest::TakeMessages(OS_TASK_MAP27, [](OS_Message* m) { MAP27_TaskHandleMessage(m); });
    const uint32_t count = MAP27_GetTraceLineCount();
    const uint32_t kept = count < MAP27_KEPT_LINES ? count : MAP27_KEPT_LINES;
    for (uint32_t i = 0; i < kept; ++i) {
        if (count - kept + i < before) continue;
        char text[MAP27_KEPT_LINE_BYTES + 1];
        const uint32_t n = MAP27_GetTraceLine(i, text, sizeof text);
        const std::string line(text, n);
        g_lines.push_back(line.substr(TRK_TRACE_HEAD_BYTES, line.size() - TRK_TRACE_HEAD_BYTES - 2));
    }
}

// The hunt procedures' start lines, in order, each once per run of lines.
std::vector<std::string> HuntLines() {
    std::vector<std::string> out;
    for (const std::string& l : g_lines) {
        for (const char* h : {"SING CH HUNT", "ADJ HUNT", "PREF HUNT", "COMP HUNT"}) {
            if (l.rfind(h, 0) == 0 && (out.empty() || out.back() != h)) out.push_back(h);
        }
    }
    return out;
}

void Step(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 10) {
        Advance(10);
        TakeLines();
        spine::DropQueued(OS_TASK_IO_HI);
    }
}

// Runs the radio until the acquisition machine is in `state` (at most
// `limit_ms` of virtual time); feeds the heard system code to the identity
// check while the system is verified, as the protocol does for each
// broadcast it decodes.
bool RunUntil(uint32_t state, uint32_t limit_ms) {
    for (uint32_t t = 0; t < limit_ms; t += 10) {
        if (TRK_GetAcqState() == state) return true;
        if (TRK_GetAcqState() == VSys_St || TRK_GetAcqState() == Reg_St) TRK_CheckSystemCode(kSystem);
        Step(10);
    }
    return TRK_GetAcqState() == state;
}

class TrkScenario : public trktest::TrunkedDbFixture {
protected:
    void Edit(trktest::TrunkedConfig& c) override { c.Apply(kTwentyChannels); }
    void TearDown() override {
        NV_ResetForTest();
        TrunkedDbFixture::TearDown();
    }

    // A storage boot (settings kept across the test's restarts) with the
    // queues the trunking core posts to run by the test.
    void OnRadio(std::function<void()> body) {
        NV_ResetForTest();
        nvtest::FreshDevice();
        static std::function<void()> run;
        run = std::move(body);
        const plat::RunEnd end = nvtest::Boot([] {
            nvtest::StartStore();
            for (uint32_t id : {OS_TASK_PERS, OS_TASK_CP, OS_TASK_MAP27, OS_TASK_IO_HI}) {
                boardstart::InitTaskQueue(id);
            }
            MAP27_ResetForTest();
            TRKAPP_PostsResetForTest();
            SYSERR_ResetForTest();
            UTIL_SeedRandom(7);
            run();
            trkscript::Uninstall();
            ForgetModules();
            nvtest::WaitWrites();
        });
        EXPECT_EQ(end, plat::RunEnd::kStopped) << plat::RunEndName(end);
        EXPECT_EQ(spine::Crash().count, 0u) << std::hex << spine::Crash().code << " " << spine::Crash().info;
    }
};

// Runs until the protocol is asked to check a channel (at most limit_ms).
bool RunUntilChecked(uint32_t limit_ms) {
    for (uint32_t t = 0; t < limit_ms && trkscript::CallsOf(trkscript::kCheck).empty(); t += 10) Step(10);
    return !trkscript::CallsOf(trkscript::kCheck).empty();
}

TEST_F(TrkScenario, FromNothingToServiceAndBackAfterARestart) {
    OnRadio([] {
        PowerUp();
        TRK_StartHunt(0);
        TRK_StartTrunking();
        ASSERT_TRUE(RunUntilChecked(20000));
        // Single-channel on the empty current channel, adjacent (no
        // broadcasts), preferred (no candidates), comprehensive.
        EXPECT_EQ(HuntLines(), (std::vector<std::string>{"SING CH HUNT", "ADJ HUNT", "PREF HUNT", "COMP HUNT"}));
        const std::vector<trkscript::Call> checks = trkscript::CallsOf(trkscript::kCheck);
        ASSERT_FALSE(checks.empty());
        EXPECT_EQ(checks.back().a, kSite);

        ASSERT_TRUE(RunUntil(Svc_St, 5000));
        EXPECT_EQ(TRK_GetControlChannel12(), kSite);
        EXPECT_EQ(TRK_GetSystemCode(), kSystem);
        EXPECT_EQ(TRK_GetCurrentChannelPair().channel, kSite);
        const std::vector<trkscript::Call> regs = trkscript::CallsOf(trkscript::kRegistration);
        ASSERT_EQ(regs.size(), 1u);
        EXPECT_EQ(regs[0].a, 1u);  // register on the current system
        EXPECT_EQ(regs[0].b, kSystem);
        EXPECT_EQ(TRK_GetErrorCheckState(), 2u) << "the error check runs in service";
        // The decode window runs: one frame, then silence fills it with bad
        // ones (a window not running takes no frame).
        TRK_RecordDecodeSample(1);
        Step(2500);
        EXPECT_NE(TRK_GetDecodeQuality(), 0xF0FF);
        EXPECT_EQ(TRK_GetAcqState(), Svc_St);
        // Entering service from registration stored the control channel.
        EXPECT_EQ(TRK_GetStoredCandidate(0).channel, kSite);
        Step(100);
        nvtest::WaitWrites();

        // A restart: the persisted current pair is the first hunt's channel.
        trkscript::Uninstall();
        nvtest::Reload();
        PowerUp();
        TRK_StartHunt(0);
        TRK_StartTrunking();
        Step(10);
        const std::vector<trkscript::Call> first = trkscript::CallsOf(trkscript::kSampleSystem);
        ASSERT_FALSE(first.empty());
        EXPECT_EQ(first[0].a, kSite) << "a single-channel hunt on the persisted channel";
        EXPECT_EQ(TRK_GetLastHuntProcedure(), 3u);
        ASSERT_TRUE(RunUntil(Svc_St, 5000));

        // A start from scratch (reset): the pair is cleared, the stored
        // candidate is found by the preferred hunt.
        trkscript::Uninstall();
        nvtest::WaitWrites();
        nvtest::Reload();
        PowerUp();
        TRK_StartHunt(1);
        EXPECT_EQ(TRK_GetCurrentChannelPair().channel, 0);
        EXPECT_EQ(TRK_GetCandidateCount(), 1u);
        TRK_StartTrunking();
        ASSERT_TRUE(RunUntilChecked(5000));
        EXPECT_EQ(HuntLines(), (std::vector<std::string>{"SING CH HUNT", "ADJ HUNT", "PREF HUNT"}));
        EXPECT_EQ(trkscript::CallsOf(trkscript::kCheck).back().a, kSite);
        ASSERT_TRUE(RunUntil(Svc_St, 5000));
    });
}

}  // namespace

}  // namespace trk_scenario_test
