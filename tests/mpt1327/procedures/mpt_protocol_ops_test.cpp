// The MPT1327 protocol operations against the MPT1327 network of the
// trunked configuration, in a kernel boot: the samples of slots 1 to 3 with
// the trunking core's real identity and error checks behind their posted
// forms, the level check of slot 15, the answers of the synchronous slots,
// the registration request of slot 17 and the system acceptance of slot 4.
//
// The test's thread plays both tasks: it calls the slots as the "CP task"
// does, runs the call-messages they post to the "MPT task", and runs the
// core's posted check forms in the "CP task" by hand. Tuning goes through
// the codeword interface (forced active); the channel-state message it
// posts is replaced by the test's own.
#include "mpt1327/procedures/mpt_protocol_ops.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "mpt1327/link/mpt_pai.h"
#include "mpt1327/procedures/mpt_registration.h"
#include "mpt1327/stack/mpt_common.h"
#include "mpt1327/stack/mpt_dispatch.h"
#include "mpt1327/stack/mpt_kinds.h"
#include "mpt1327/stack/mpt_ops_var.h"
#include "mpt1327/stack/mpt_personality.h"
#include "mpt1327/stack/mpt_procstart.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "tests/drivers/board_start.h"
#include "tests/drivers/driver_support.h"
#include "tests/mpt1327/mpt_task_threads.h"
#include "tests/trunking/trk_fixture.h"
#include "tests/trunking/trk_support.h"
#include "trunking/core/trk_channel_table.h"
#include "trunking/core/trk_error_check.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_ops.h"
#include "trunking/core/trk_state.h"
#include "trunking/core/trk_system_check.h"
#include "trunking/hunting/trk_background.h"
#include "trunking/hunting/trk_hunt.h"

namespace mpt_protocol_ops_test {

namespace {

using trktest::kMptNetwork;

// System identity codes of the network (national form: key 33 in bits
// 7..13, the 4-bit part w in bits 3..6, the category field in bits 0..2;
// the radio's category is 1).
constexpr uint16_t kPreferred = 0x10C9;  // w 9: listed, preferred with mark 1; category field 1
constexpr uint16_t kFieldTwo = 0x10A9;   // w 5: field 2 = 1 listed; not preferred
constexpr uint16_t kRegionalKey = 33;
constexpr uint16_t kRegional = 0x5901;  // bit 14 set: the regional form, category field 1

constexpr int16_t kGoodLevel = -800;  // tenths of dBm; the network's threshold is -1100
constexpr int16_t kLowLevel = -1200;
constexpr uint32_t kCarrier = 1;
constexpr uint32_t kNoCarrier = 2;

// ---- messages

struct ChannelStateMessage {
    OS_Message header;
    uint8_t body[8];
};

ChannelStateMessage ChannelState(uint32_t carrier, int16_t level) {
    ChannelStateMessage m{};
    m.header = OS_Message{sizeof m, MPT_MSG_CHANNEL_STATE, OS_MSG_KIND_QUEUED};
    be::Put32(m.body, carrier);
    be::Put16(m.body + 4, static_cast<uint16_t>(level));
    return m;
}

OS_Message TuneFailed() { return OS_Message{sizeof(OS_Message), MPT_MSG_TUNE_FAILED, OS_MSG_KIND_QUEUED}; }

// ---- what was posted to a task

struct Queued {
    uint16_t number;
    uint32_t function;
    std::vector<uint8_t> payload;
};

std::vector<Queued> Take(uint32_t task) {
    OS_Queue* q = OS_GetTaskQueue(task);
    std::vector<Queued> out;
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        Queued e{msg->number, 0, {}};
        if (msg->number == OS_MSG_CALL) {
            auto* call = reinterpret_cast<OS_CallMessage*>(msg);
            e.function = call->function;
            const auto* p = static_cast<const uint8_t*>(call->payload.get());
            e.payload.assign(p, p + call->payload_size);
            OS_MsgDone(q, call->function);
        } else {
            OS_MsgDone(q, msg->number);
        }
        out.push_back(std::move(e));
    }
    return out;
}

// The function of the call-message a poster sends to the task.
uint32_t FunctionOf(uint32_t task, const std::function<void()>& post) {
    Take(task);
    post();
    const std::vector<Queued> q = Take(task);
    EXPECT_EQ(q.size(), 1u);
    return q.empty() ? 0 : q[0].function;
}

uint32_t Fn(OS_CallFunction* f) { return OS_FnToU32(f); }

template <typename T>
T As(const std::vector<uint8_t>& bytes) {
    T v{};
    EXPECT_EQ(bytes.size(), sizeof v);
    std::memcpy(&v, bytes.data(), bytes.size() < sizeof v ? bytes.size() : sizeof v);
    return v;
}

// The "MPT task": runs its call-messages (as many rounds as they post),
// drops the codeword interface's channel-state messages.
unsigned RunMpt() { return drvtest::TakeMessages(OS_TASK_MPT, [](OS_Message*) {}); }

// The posted forms of the core's checks, learnt once per boot.
struct CoreForms {
    uint32_t system_check, clear_system_check, error_check, error_check_start, error_check_reset, report;
    uint32_t suspend_background, resume_background;
};

CoreForms LearnForms() {
    CoreForms f{};
    f.system_check = FunctionOf(OS_TASK_CP, [] {
        const TRK_SystemCheckRequest r{};
        TRK_PostSystemCheck(&r);
    });
    f.clear_system_check = FunctionOf(OS_TASK_CP, [] { TRK_PostClearSystemCheck(); });
    f.error_check = FunctionOf(OS_TASK_CP, [] {
        const TRK_ErrorCheckParams p{};
        TRK_PostErrorCheck(&p, 0, nullptr);
    });
    f.error_check_start = FunctionOf(OS_TASK_CP, [] { TRK_PostErrorCheckStart(); });
    f.error_check_reset = FunctionOf(OS_TASK_CP, [] { TRK_PostErrorCheckReset(); });
    f.report = FunctionOf(OS_TASK_CP, [] {
        const TRK_ChannelReport r{};
        TRK_PostChannelReport(&r);
    });
    f.suspend_background = FunctionOf(OS_TASK_CP, [] { TRK_PostSuspendBackgroundHunt(); });
    f.resume_background = FunctionOf(OS_TASK_CP, [] { TRK_PostResumeBackgroundHunt(); });
    return f;
}

// The "CP task" side of a sample: the check forms are run (the core's real
// checks), each recorded by name with its request; channel reports are
// kept; anything else the tune posted is dropped.
struct Cp {
    CoreForms forms;
    std::vector<std::string> posted;
    std::vector<TRK_SystemCheckRequest> system_checks;
    std::vector<TRK_ErrorCheckRequest> error_checks;
    std::vector<TRK_ChannelReport> reports;

    void Run() {
        OS_Queue* q = OS_GetTaskQueue(OS_TASK_CP);
        while (OS_MessageBlock* b = OS_QueueTake(q)) {
            auto* msg = reinterpret_cast<OS_Message*>(b + 1);
            if (msg->number != OS_MSG_CALL) {
                OS_MsgDone(q, msg->number);
                continue;
            }
            auto* call = reinterpret_cast<OS_CallMessage*>(msg);
            const uint32_t f = call->function;
            const auto* p = static_cast<const uint8_t*>(call->payload.get());
            const std::vector<uint8_t> bytes(p, p + call->payload_size);
            bool run = true;
            if (f == forms.system_check) {
                posted.push_back("system check");
                system_checks.push_back(As<TRK_SystemCheckRequest>(bytes));
            } else if (f == forms.clear_system_check) {
                posted.push_back("clear system check");
            } else if (f == forms.error_check) {
                posted.push_back("error check");
                error_checks.push_back(As<TRK_ErrorCheckRequest>(bytes));
            } else if (f == forms.error_check_start) {
                posted.push_back("error check start");
            } else if (f == forms.error_check_reset) {
                posted.push_back("error check reset");
            } else if (f == forms.report) {
                posted.push_back("report");
                reports.push_back(As<TRK_ChannelReport>(bytes));
                run = false;
            } else {
                run = false;
            }
            if (run) reinterpret_cast<OS_CallFunction*>(static_cast<uintptr_t>(f))(call->payload.get());
            OS_MsgDone(q, f);
        }
    }
};

std::vector<uint32_t> Reports() {
    std::vector<uint32_t> codes;
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) codes.push_back(SYSERR_RecentAt(i)->code);
    SYSERR_ResetForTest();
    return codes;
}

// ---- callbacks handed to the slots

std::vector<TRK_ChannelCheckRecord> g_checks;
void OnCheck(const TRK_ChannelCheckRecord* r) { g_checks.push_back(*r); }

uint32_t g_registration_done_calls = 0;
void OnRegistrationDone(uint32_t, uint32_t) { ++g_registration_done_calls; }

class MptProtocolOps : public trktest::TrunkedDbFixture {
protected:
    // body runs in a boot: the MPT1327 network and personality loaded,
    // MPT1327 active, the protocol operations' state as after the module
    // reset, the codeword interface active (tunes do not wait).
    void Run(const std::function<void()>& body, const char* overlay = "") {
        Reload(trktest::TrunkedConfig(overlay));
        const drvtest::Result r = drvtest::OnBoard([&] {
            Forget();
            for (uint32_t id : {OS_TASK_MPT, OS_TASK_MPT_PAI, OS_TASK_MAP27}) boardstart::InitTaskQueue(id);
            TRK_LoadNetworkRecord(kMptNetwork);
            MPT_LoadPersonality(kMptNetwork);
            TRK_SetServiceKind(TRK_PROTOCOL_MPT1327);
            MPT_SetPaiActiveForTest(1);
            g_checks.clear();
            g_registration_done_calls = 0;
            cp_ = Cp{LearnForms(), {}, {}, {}, {}};
            SYSERR_ResetForTest();
            mpttest::RunAsTask(OS_TASK_MPT, body, 10);
        });
        EXPECT_FALSE(r.fatal) << "fatal stop " << r.code << " " << r.info;
        Forget();
    }

    static void Forget() {
        trktest::ForgetTrunkingModules();
        MPT_ResetProtocolOps();
        MPT_CommonState = MPT_Common{};
        MPT_ForgetPersonalityForTest();
        MPT_PaiForgetForTest();
    }

    static TRK_ChannelPair Pair(uint32_t n = 0) {
        uint16_t channel = TRK_NextTableChannel(0);
        for (uint32_t i = 0; i < n; ++i) channel = TRK_NextTableChannel(channel);
        return TRK_ChannelPair{channel, 0, TRK_PROTOCOL_MPT1327};
    }

    // The slot's sample started in the "MPT task" and its first message.
    void StartSample(uint32_t slot, const TRK_ChannelPair& pair) {
        switch (slot) {
            case 1: MPT_OpSampleChannelLevel(&pair); break;
            case 2: MPT_OpSampleChannelSync(&pair); break;
            default: MPT_OpSampleChannelSystem(&pair); break;
        }
        RunMpt();
    }

    // The message reaching the sample and the level check in the "MPT
    // task", then the "CP task"'s share and the results it hands back.
    void Deliver(OS_Message* msg) {
        MPT_FilterSampleMessage(msg);
        MPT_OnLevelCheckMessage(msg);
        Settle();
    }
    void Settle() {
        for (int i = 0; i < 4; ++i) {
            cp_.Run();
            if (RunMpt() == 0) break;
        }
        cp_.Run();
    }

    // The control-channel codes the "MPT task" hands to the core's identity
    // check (as its codeword actions post them).
    void Hear(uint16_t code, int times) {
        for (int i = 0; i < times; ++i) TRK_CheckSystemCode(code);
        Settle();
    }

    // Received codewords judged by the error check (1 = failed) until it
    // gives a result.
    void Judge(uint32_t sample) {
        for (int i = 0; i < 400 && TRK_GetErrorCheckState() == TRK_ERRCHK_RUNNING; ++i) {
            TRK_ErrorCheckSample(sample);
            if (OS_GetQueuedMessageCount() != 0 && RunMpt() != 0) break;
        }
        Settle();
    }

    Cp cp_{};
};

// ---- the samples

// The three samples end in a report carrying {outcome, identity confirmed,
// verdict}: the checks each wants run through the core's posted forms, and
// the sample ends at the first result that settles it.
TEST_F(MptProtocolOps, SampleReportsTheOutcomeIdentityAndVerdictOfItsChecks) {
    enum Step { kHeard, kIdentityTimeout, kBadReception, kGoodReception };
    struct Case {
        const char* what;
        uint32_t slot;
        uint32_t carrier;
        int16_t level;
        bool tune_failed;
        std::vector<Step> steps;
        std::vector<std::string> posted;  // the core's forms, in order
        uint32_t outcome;
        uint8_t identity;
        uint8_t rank;
        uint16_t code;
        uint32_t verdict;
    };
    const std::vector<std::string> none;
    const std::vector<std::string> identity = {"system check", "error check reset", "clear system check", "report"};
    const std::vector<std::string> both = {"system check", "error check", "error check start", "error check reset",
                                           "clear system check", "report"};
    const std::vector<std::string> ended = {"error check reset", "clear system check", "report"};
    const Case cases[] = {
        {"slot 3: carrier, identity confirmed, reception bad", 3, kCarrier, kGoodLevel, false,
         {kHeard, kBadReception}, both, 2, 1, 1, kPreferred, 2},
        {"slot 3: carrier, identity confirmed, reception good", 3, kCarrier, kGoodLevel, false,
         {kHeard, kGoodReception}, both, 2, 1, 1, kPreferred, 1},
        {"slot 3: good reception first, then the identity", 3, kCarrier, kGoodLevel, false,
         {kGoodReception, kHeard}, both, 2, 1, 1, kPreferred, 1},
        {"slot 3: bad reception ends it before any identity", 3, kCarrier, kGoodLevel, false,
         {kBadReception}, both, 2, 0, 0, 0, 2},
        {"slot 1: no carrier", 1, kNoCarrier, kGoodLevel, false, {}, ended, 3, 0, 0, 0, 0},
        {"slot 1: carrier, level below the threshold", 1, kCarrier, kLowLevel, false, {}, ended, 3, 0, 0, 0, 0},
        {"slot 1: carrier and level", 1, kCarrier, kGoodLevel, false, {}, ended, 2, 0, 0, 0, 0},
        {"slot 2: tune failed", 2, kCarrier, kGoodLevel, true, {}, ended, 4, 0, 0, 0, 0},
        {"slot 2: identity check times out", 2, kCarrier, kGoodLevel, false, {kIdentityTimeout}, identity, 2, 0,
         0, 0, 0},
        {"slot 2: identity confirmed", 2, kCarrier, kGoodLevel, false, {kHeard}, identity, 2, 1, 1, kPreferred, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Run([&] {
            const TRK_ChannelPair pair = Pair(1);
            StartSample(c.slot, pair);
            const MPT_SampleRecord* s = MPT_GetSampleRecord();
            EXPECT_EQ(s->active, 1);
            EXPECT_EQ(TRK_GetMptHuntWord(), pair.channel);
            EXPECT_EQ(TRK_GetControlChannel(), pair.channel);  // tuned
            cp_.Run();
            EXPECT_EQ(cp_.posted, none);  // nothing checked before the channel state

            if (c.tune_failed) {
                OS_Message m = TuneFailed();
                Deliver(&m);
            } else {
                ChannelStateMessage m = ChannelState(c.carrier, c.level);
                Deliver(&m.header);
            }
            for (const Step step : c.steps) {
                switch (step) {
                    case kHeard: Hear(kPreferred, 2); break;
                    case kIdentityTimeout:
                        TRK_OnSystemCheckTimeout();
                        Settle();
                        break;
                    case kBadReception: Judge(1); break;
                    case kGoodReception: Judge(0); break;
                }
            }

            EXPECT_EQ(cp_.posted, c.posted);
            ASSERT_EQ(cp_.reports.size(), 1u);
            const TRK_ChannelReport& r = cp_.reports[0];
            EXPECT_EQ(r.detail, c.outcome);
            EXPECT_EQ(r.signal, c.identity);
            EXPECT_EQ(r.verdict, c.verdict);
            EXPECT_EQ(r.cls, c.rank);
            EXPECT_EQ(r.reported, c.code);
            EXPECT_EQ(s->active, 0);
            // Both checks went back to rest through the posted resets.
            EXPECT_EQ(TRK_GetSystemCheckState(), static_cast<uint32_t>(TRK_SYSCHK_CLEARED));
            EXPECT_EQ(TRK_GetErrorCheckState(), static_cast<uint32_t>(TRK_ERRCHK_IDLE));

            // The checks' set-up as the sample posted it: the identity
            // check confirms once on the sampled channel with no expected
            // code; the error check is the sampling check with the
            // network's system-check time-out (10 s) and the pair's flag.
            for (const TRK_SystemCheckRequest& q : cp_.system_checks) {
                EXPECT_EQ(q.mode, TRK_SYSCHK_MODE_CONFIRM);
                EXPECT_EQ(q.expected_code, 0);
                EXPECT_EQ(q.control_channel, pair.channel);
                EXPECT_EQ(q.repeat_flag, 0);
                EXPECT_EQ(q.protocol, TRK_PROTOCOL_MPT1327);
                EXPECT_EQ(q.callback, OS_FnToU32(&MPT_OnSampleIdentityResult));
            }
            for (const TRK_ErrorCheckRequest& q : cp_.error_checks) {
                EXPECT_EQ(q.params.kind, TRK_ERRCHK_KIND_SAMPLING);
                EXPECT_EQ(q.params.mode, TRK_ERRCHK_MODE_SAMPLING);
                EXPECT_EQ(q.params.timeout_ms, 10000u);
                EXPECT_EQ(q.flag, pair.flag);
                EXPECT_EQ(q.callback, OS_FnToU32(&MPT_OnSampleReceptionResult));
            }
            // The heard code is the one the codeword checks expect while
            // hunting.
            if (c.identity == 1) {
                EXPECT_EQ(MPT_GetSampleSystemCode(), kPreferred);
            }

            // A later channel state changes nothing.
            ChannelStateMessage again = ChannelState(kCarrier, kGoodLevel);
            Deliver(&again.header);
            EXPECT_EQ(cp_.reports.size(), 1u);
            EXPECT_EQ(Reports(), std::vector<uint32_t>{});
        });
    }
}

// A sample of a new channel's identity ends with that channel's code and
// rank, never with those of the channel sampled before.
TEST_F(MptProtocolOps, ReportOfALevelOnlySampleCarriesNoEarlierIdentity) {
    Run([&] {
        StartSample(2, Pair(0));
        ChannelStateMessage m = ChannelState(kCarrier, kGoodLevel);
        Deliver(&m.header);
        Hear(kPreferred, 2);
        ASSERT_EQ(cp_.reports.size(), 1u);
        EXPECT_EQ(cp_.reports[0].cls, 1);

        StartSample(1, Pair(1));
        ChannelStateMessage n = ChannelState(kNoCarrier, kGoodLevel);
        Deliver(&n.header);
        ASSERT_EQ(cp_.reports.size(), 2u);
        EXPECT_EQ(cp_.reports[1].reported, 0);
        EXPECT_EQ(cp_.reports[1].cls, 0);
        EXPECT_EQ(cp_.reports[1].signal, 0);
    });
}

// The task's dispatcher hands every channel-state message to the sample and
// the level check before any procedure.
TEST_F(MptProtocolOps, DispatchedChannelStateReachesTheSampleAndTheLevelCheck) {
    Run([&] {
        StartSample(1, Pair(1));
        MPT_OpSpare15(Pair(1).channel, 0, 0, 0, 1, 0, &OnCheck);
        RunMpt();
        ChannelStateMessage m = ChannelState(kCarrier, kGoodLevel);
        MPT_DispatchMessage(&m.header);
        Settle();
        ASSERT_EQ(cp_.reports.size(), 1u);
        EXPECT_EQ(cp_.reports[0].detail, 2u);
        ASSERT_EQ(g_checks.size(), 1u);
        EXPECT_EQ(g_checks[0].code, 2u);
    });
}

// A second sampling operation while a sample runs: the slot's report
// (417, 427, 437) and the replacement's (182); the new channel is tuned and
// sampled with the new options, and only its report comes.
TEST_F(MptProtocolOps, SecondSampleReplacesTheRunningOne) {
    struct Case {
        uint32_t slot;
        uint32_t busy;
        uint8_t identity, reception;
    };
    const Case cases[] = {{1, 417, 0, 0}, {2, 427, 1, 0}, {3, 437, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        Run([&] {
            StartSample(3, Pair(0));
            const TRK_ChannelPair second = Pair(2);
            StartSample(c.slot, second);
            EXPECT_EQ(Reports(), (std::vector<uint32_t>{c.busy, MPT_ERR_SAMPLE_REPLACED}));
            const MPT_SampleRecord* s = MPT_GetSampleRecord();
            EXPECT_EQ(s->active, 1);
            EXPECT_EQ(s->pair.channel, second.channel);
            EXPECT_EQ(s->levelWanted, 1);
            EXPECT_EQ(s->identityWanted, c.identity);
            EXPECT_EQ(s->receptionWanted, c.reception);
            EXPECT_EQ(TRK_GetMptHuntWord(), second.channel);
            EXPECT_EQ(TRK_GetControlChannel(), second.channel);
            ChannelStateMessage m = ChannelState(kNoCarrier, kGoodLevel);
            Deliver(&m.header);
            ASSERT_EQ(cp_.reports.size(), 1u);
            EXPECT_EQ(cp_.reports[0].detail, 3u);
        });
    }
}

// ---- the level check of slot 15

// The check tunes the channel and calls back once, at the first message
// with a channel-state outcome, with {outcome, 0}. Without a callback it is
// reported (124) and still made.
TEST_F(MptProtocolOps, LevelCheckCallsBackOnceWithTheOutcome) {
    struct Case {
        const char* what;
        uint32_t carrier;
        int16_t level;
        bool tune_failed;
        uint32_t outcome;
    };
    const Case cases[] = {
        {"carrier and level", kCarrier, kGoodLevel, false, 2},
        {"no carrier", kNoCarrier, kGoodLevel, false, 3},
        {"tune failed", kCarrier, kGoodLevel, true, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Run([&] {
            const uint16_t channel = Pair(1).channel;
            MPT_OpSpare15(channel, 0, 0, 0, 1, 0, &OnCheck);
            const std::vector<Queued> q = Take(OS_TASK_MPT);
            ASSERT_EQ(q.size(), 1u);
            EXPECT_EQ(q[0].function, Fn(&MPT_RunLevelCheck));
            const auto p = As<MPT_LevelCheckPayload>(q[0].payload);
            EXPECT_EQ(p.channel, channel);
            EXPECT_EQ(p.unused, 0);
            EXPECT_EQ(p.callback.raw(), OS_FnToU32(&OnCheck));
            MPT_RunLevelCheck(const_cast<uint8_t*>(q[0].payload.data()));
            RunMpt();
            EXPECT_EQ(TRK_GetControlChannel(), channel);
            EXPECT_TRUE(g_checks.empty());

            OS_Message other{sizeof(OS_Message), MPT_MSG_CARRIER, OS_MSG_KIND_QUEUED};
            Deliver(&other);  // no outcome: still pending
            EXPECT_TRUE(g_checks.empty());
            if (c.tune_failed) {
                OS_Message m = TuneFailed();
                Deliver(&m);
            } else {
                ChannelStateMessage m = ChannelState(c.carrier, c.level);
                Deliver(&m.header);
            }
            ASSERT_EQ(g_checks.size(), 1u);
            EXPECT_EQ(g_checks[0].code, c.outcome);
            EXPECT_EQ(g_checks[0].value, 0u);
            ChannelStateMessage again = ChannelState(kCarrier, kGoodLevel);
            Deliver(&again.header);
            EXPECT_EQ(g_checks.size(), 1u);
            EXPECT_TRUE(cp_.reports.empty());  // not a sample
            EXPECT_EQ(Reports(), std::vector<uint32_t>{});
        });
    }
    Run([&] {
        MPT_OpSpare15(Pair(1).channel, 0, 0, 0, 1, 0, nullptr);
        EXPECT_EQ(Reports(), std::vector<uint32_t>{MPT_ERR_LEVEL_CHECK_NO_CALLBACK});
        RunMpt();
        ChannelStateMessage m = ChannelState(kCarrier, kGoodLevel);
        Deliver(&m.header);  // no callback to call: nothing breaks
        EXPECT_EQ(Reports(), std::vector<uint32_t>{});
    });
}

// ---- the synchronous slots, reached through the core's wrappers

TEST_F(MptProtocolOps, SynchronousSlotsAnswerAtOnce) {
    Run([&] {
        // The registry finds the MPT1327 table.
        EXPECT_EQ(TRK_FindProtocolOps(TRK_PROTOCOL_MPT1327), &MPT_Operations);
        EXPECT_EQ(MPT_Operations.protocol_word, TRK_ProtocolWord(TRK_PROTOCOL_MPT1327));

        struct Case {
            const char* what;
            uint32_t kind, n;
            uint32_t ms;
            std::vector<uint32_t> reports;
        };
        // Repeat counts of the network: 3 for n = 1, 2 otherwise.
        const Case times[] = {
            {"kind 1, n 1: count 3", 1, 1, 432, {}},
            {"kind 1, n 0: count 2", 1, 0, 324, {}},
            {"kind 0", 0, 0, 108, {}},
            {"kind 2", 2, 1, 0, {MPT_ERR_RESPONSE_KIND}},
        };
        for (const Case& c : times) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(MPT_OpResponseTimeMs(c.kind, c.n), c.ms);
            EXPECT_EQ(Reports(), c.reports);
        }
        EXPECT_EQ(TRK_OpResponseTimeMs(1, TRK_PROTOCOL_MPT1327), 432u);
        EXPECT_EQ(TRK_OpBaseResponseTimeMs(TRK_PROTOCOL_MPT1327), 108u);

        EXPECT_EQ(TRK_OpCompareChannels(0x104, 0x104, TRK_PROTOCOL_MPT1327), 2u);
        EXPECT_EQ(TRK_OpCompareChannels(0x104, 0x105, TRK_PROTOCOL_MPT1327), 0u);
        EXPECT_EQ(TRK_OpChannelHasSlot(0x1230, TRK_PROTOCOL_MPT1327), 1);
        EXPECT_EQ(MPT_OpSpare8(), 1u);
        EXPECT_EQ(TRK_OpProtocolQuery(), 0);
        EXPECT_EQ(TRK_OpSpare18(0), 0);
        EXPECT_EQ(Reports(), std::vector<uint32_t>{});
        EXPECT_EQ(TRK_OpSpare18(1), 0);
        EXPECT_EQ(Reports(), std::vector<uint32_t>{MPT_ERR_SPARE18_FLAG});
        TRK_OpOnStopRequested();
        EXPECT_TRUE(Take(OS_TASK_MPT).empty());
        EXPECT_TRUE(Take(OS_TASK_CP).empty());
    });
}

// ---- the posted slots

// Slots 10 to 14 and 19 only post their body to the "MPT task"; there the
// background-hunt mark and the control-channel procedures switch change,
// and the core's background hunt is suspended or resumed in the "CP task".
TEST_F(MptProtocolOps, PostedSlotsActInTheMptTask) {
    struct Case {
        const char* what;
        void (*op)(void);
        OS_CallFunction* body;
        uint8_t mark, cc;  // after the body ran, from mark 1 / switch 1 unless stated
        bool suspended, resumed;
    };
    const Case cases[] = {
        {"10 suspend background hunt", &TRK_OpSuspendBackgroundHunt, &MPT_RunSuspendBackgroundHunt, 0, 1, true,
         false},
        {"12 resume background hunt", &TRK_OpResumeBackgroundHunt, &MPT_RunResumeBackgroundHunt, 1, 1, false,
         true},
        {"13 control-channel procedures on", &TRK_OpEnableCcProcedures, &MPT_RunCcProceduresOn, 0, 1, false, false},
        {"14 control-channel procedures off", &TRK_OpDisableCcProcedures, &MPT_RunCcProceduresOff, 0, 0, false,
         false},
        {"19 enter service", &TRK_OpEnterService, &MPT_RunNothing, 0, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Run([&] {
            MPT_CommonState.ccProceduresEnabled = c.body == &MPT_RunCcProceduresOn ? 0 : 1;
            if (c.body == &MPT_RunSuspendBackgroundHunt) {
                TRK_OpResumeBackgroundHunt();
                RunMpt();
                Take(OS_TASK_CP);
                ASSERT_EQ(MPT_GetBackgroundHuntMark(), 1);
            }
            c.op();
            const std::vector<Queued> q = Take(OS_TASK_MPT);
            ASSERT_EQ(q.size(), 1u);
            EXPECT_EQ(q[0].function, Fn(c.body));
            EXPECT_EQ(MPT_CommonState.ccProceduresEnabled, c.body == &MPT_RunCcProceduresOn ? 0 : 1);
            c.body(nullptr);
            EXPECT_EQ(MPT_GetBackgroundHuntMark(), c.mark);
            EXPECT_EQ(MPT_CommonState.ccProceduresEnabled, c.cc);
            std::vector<uint32_t> expected;
            if (c.suspended) expected.push_back(cp_.forms.suspend_background);
            if (c.resumed) expected.push_back(cp_.forms.resume_background);
            std::vector<uint32_t> cp;
            for (const Queued& e : Take(OS_TASK_CP)) cp.push_back(e.function);
            EXPECT_EQ(cp, expected);
        });
    }
    // The network's background hunt switched off: resuming does nothing.
    Run(
        [&] {
            TRK_OpResumeBackgroundHunt();
            RunMpt();
            EXPECT_EQ(MPT_GetBackgroundHuntMark(), 0);
            EXPECT_TRUE(Take(OS_TASK_CP).empty());
        },
        "0x016C00[1] = 0\n");
    // Slot 11 hands the abort to the registration procedure.
    Run([&] {
        TRK_OpAbortRegistration();
        const std::vector<Queued> q = Take(OS_TASK_MPT);
        ASSERT_EQ(q.size(), 1u);
        EXPECT_EQ(q[0].function, Fn(&MPT_RunStopRegistration));
    });
}

// Slot 17: kinds 1 and 2 (and, after report 205, any other kind except 3)
// post {kind, value, 0, callback} for the registration procedure, a null
// callback reported (206) but posted; kind 3 does nothing and never calls
// back (194 without a callback).
TEST_F(MptProtocolOps, RegistrationRequestIsPostedExceptDeregistration) {
    struct Case {
        const char* what;
        uint32_t kind;
        bool callback;
        bool posted;
        std::vector<uint32_t> reports;
    };
    const Case cases[] = {
        {"kind 1", 1, true, true, {}},
        {"kind 2", 2, true, true, {}},
        {"kind 1 without callback", 1, false, true, {MPT_ERR_REGISTRATION_NO_CALLBACK}},
        {"kind 4", 4, true, true, {MPT_ERR_REGISTRATION_KIND}},
        {"kind 0 without callback", 0, false, true, {MPT_ERR_REGISTRATION_KIND, MPT_ERR_REGISTRATION_NO_CALLBACK}},
        {"kind 3", 3, true, false, {}},
        {"kind 3 without callback", 3, false, false, {MPT_ERR_DEREGISTRATION_NO_CALLBACK}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Run([&] {
            TRK_OpStartRegistration(c.kind, 0x1234ABCD, c.callback ? &OnRegistrationDone : nullptr);
            EXPECT_EQ(Reports(), c.reports);
            const std::vector<Queued> q = Take(OS_TASK_MPT);
            if (!c.posted) {
                EXPECT_TRUE(q.empty());
                EXPECT_EQ(g_registration_done_calls, 0u);
                return;
            }
            ASSERT_EQ(q.size(), 1u);
            EXPECT_EQ(q[0].function, Fn(&MPT_RunRegistrationRequest));
            const auto p = As<MPT_RegistrationRequestPayload>(q[0].payload);
            EXPECT_EQ(p.kind, c.kind);
            EXPECT_EQ(p.value, 0xABCD);  // the system code's 16 bits
            EXPECT_EQ(p.unused, 0);
            EXPECT_EQ(p.done.raw(), c.callback ? OS_FnToU32(&OnRegistrationDone) : 0u);
        });
    }
}

// ---- slot 4: system acceptance and class

TEST_F(MptProtocolOps, ClassifyChannelAppliesTheAcceptanceTestsAndThePreferredList) {
    struct Case {
        const char* what;
        uint16_t code;
        const char* overlay;
        uint32_t cls;
        uint8_t rank;
        std::vector<uint32_t> reports;
    };
    const Case cases[] = {
        {"preferred entry with a mark", kPreferred, "", 1, 1, {}},
        {"preferred entry without a mark", kPreferred, "0x017B01[0] = 0\n", 1, 0, {}},
        {"field 2 listed, not preferred", kFieldTwo, "", 1, 0, {}},
        {"category field 0: never acceptable", 0x10C8, "", 2, 0, {}},
        {"category field 3 does not admit category 1", 0x10CB, "", 2, 0, {}},
        {"category field 2 admits category 1", 0x10CA, "", 1, 1, {}},
        {"category field 4 admits category 0", 0x10CC, "0x017807[1] = 0\n", 1, 1, {}},
        {"category 5 counts as 0, reported", 0x10CC, "0x017807[1] = 5\n", 1, 1, {MPT_ERR_RADIO_CATEGORY}},
        {"key 35 not listed", 0x11C9, "", 2, 0, {}},
        {"regional form under the national format", 0x50C9, "", 2, 0, {}},
        {"format 0 takes the regional form only", kPreferred, "0x016700[1] = 0\n", 2, 0, {}},
        {"neither field 2 nor w listed", 0x10C1, "", 2, 0, {}},
        {"no allowed-field list: any fields", 0x10C1, "0x017A02[0..1] = 0\n", 1, 0, {}},
        // Key 1 of the regional form in bits 12..13; its w (bits 3..11) is
        // 288, listed; field 2 (bits 10..11) is 2 and field 1 (bits 8..11)
        // 9, the preferred value.
        {"regional form under format 0, w listed", kRegional,
         "0x016700[1] = 0\n0x016800[0] = 1\n0x017A01[1] = 288\n", 1, 1, {}},
        {"regional form, key 1 not listed", kRegional, "0x016700[1] = 0\n0x017A01[1] = 288\n", 2, 0, {}},
        {"field 2 of length 0 is not tried", 0x1081, "0x016703[1] = 0\n0x017A01[0] = 0\n", 2, 0, {}},
        {"field 1 of length 0: no refused-list test", kPreferred, "0x016702[1] = 0\n", 1, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Run(
            [&] {
                const TRK_ChannelClass k = TRK_OpClassifyChannel(TRK_PROTOCOL_MPT1327, c.code);
                EXPECT_EQ(k.system_class, c.cls);
                EXPECT_EQ(k.rank, c.rank);
                EXPECT_EQ(k.code, c.cls == 1 ? c.code : 0);
                EXPECT_EQ(k.acceptable, c.cls == 1 ? 1 : 0);
                if (c.cls != 1) {
                    EXPECT_EQ(k.lesser, 0);
                }
                EXPECT_EQ(Reports(), c.reports);
            },
            c.overlay);
    }
}

// An acceptable code that is not preferred: a foreign regional key is
// ranked as it is; in the radio's own region the code's area decides
// whether no registration is needed (the registration procedure's list;
// area 0 needs none). A preferred entry with a mark ends the walk before
// that test, one without a mark does not.
TEST_F(MptProtocolOps, ClassifyChannelMarksTheOwnRegionByItsRegistration) {
    Run([&] {
        uint16_t fields[3];
        MPT_SplitSystemCode(kFieldTwo, fields);
        // Widths A 4, B 2, C 3 of the national form: {field 2, field 1, field 3}.
        EXPECT_EQ(fields[0], 1);
        EXPECT_EQ(fields[1], 5);
        EXPECT_EQ(fields[2], 2);
        EXPECT_EQ(MPT_IsRegisteredArea(5), 0u);
        EXPECT_EQ(MPT_IsRegisteredArea(0), 1u);
    });
    // 0x1081: key 33, w and field 1 = 0 (area 0), category field 1.
    struct Case {
        const char* what;
        uint16_t code;
        uint16_t own_region;
        const char* overlay;
        uint8_t rank, lesser;
    };
    const Case cases[] = {
        {"foreign region", kFieldTwo, 34, "", 0, 0},
        {"own region, area not registered", kFieldTwo, kRegionalKey, "", 0, 0},
        {"own region, area 0", 0x1081, kRegionalKey, "0x017A02[0..1] = 0\n", 0, 1},
        {"area 0 of a foreign region", 0x1081, 34, "0x017A02[0..1] = 0\n", 0, 0},
        {"preferred entry without a mark: the area decides", 0x1081, kRegionalKey,
         "0x017A02[0..1] = 0\n0x017B02[1] = 0\n", 0, 1},
        {"preferred entry with a mark: no area test", 0x1081, kRegionalKey,
         "0x017A02[0..1] = 0\n0x017B02[0] = 0\n", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Run(
            [&] {
                TRK_SetCurrentSystemByte(c.own_region);
                EXPECT_EQ(MPT_IsForeignRegionalCode(c.code), c.own_region == kRegionalKey ? 0u : 1u);
                const TRK_ChannelClass k = TRK_OpClassifyChannel(TRK_PROTOCOL_MPT1327, c.code);
                EXPECT_EQ(k.system_class, 1u);
                EXPECT_EQ(k.rank, c.rank);
                EXPECT_EQ(k.lesser, c.lesser);
            },
            c.overlay);
    }
}

// While a call or registration transaction is outstanding, only codes of
// the system of the last received message (bits 3..14) are acceptable.
TEST_F(MptProtocolOps, OutstandingTransactionKeepsToTheCurrentSystem) {
    struct Case {
        const char* what;
        uint8_t transaction;
        uint16_t decoded;
        uint32_t cls;
    };
    const Case cases[] = {
        {"no transaction, another system heard", 0, 0x2000, 1},
        {"transaction, the same system heard (category bits aside)", 0x04, kPreferred & 0x7FF8, 1},
        {"transaction, another system heard", 0x04, 0x2000, 2},
        {"call transaction, another system heard", 0x01, 0x10D0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Run([&] {
            TRK_SetSystemCode(kPreferred);
            MPT_SetTransactionFlags(c.transaction);
            MPT_SetDecodedU16(MPT_D_SYSTEM_CODE, c.decoded);
            EXPECT_EQ(MPT_OpClassifyChannel(kPreferred).system_class, c.cls);
            MPT_SetTransactionFlags(0);
        });
    }
}

// A field length beyond the form's widest field is a fatal stop.
TEST_F(MptProtocolOps, ExtractSystemFieldByForm) {
    struct Case {
        uint16_t code;
        uint8_t length;
        uint16_t field;
    };
    const Case cases[] = {
        {0x10C9, 0, 0},      {0x10C9, 4, 9},      {0x10C9, 2, 2},     {0x10C9, 1, 1},
        {0x4ABC, 9, 0x157},  {0x4ABC, 3, 5},      {0x7FFF, 9, 0x1FF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MPT_ExtractSystemField(c.code, c.length), c.field) << std::hex << c.code << " " << int(c.length);
    }
    const drvtest::Result r = drvtest::OnBoard([] { MPT_ExtractSystemField(0x10C9, 5); });
    EXPECT_TRUE(r.fatal);
}

}  // namespace

}  // namespace mpt_protocol_ops_test
