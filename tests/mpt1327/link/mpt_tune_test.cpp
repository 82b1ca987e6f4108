// MPT1327 tuning and the modem receive path against the MPT1327 network of
// the trunked configuration, in a kernel boot: the test body runs as the
// "MPT task" (priority 10); a second thread (priority 12) plays the "CP
// task"'s completions at chosen times. The tune's guard, what a tune and a key change
// do, the sync search's set-up, the assembly of received words, and the
// modem receive set-up reaching the DSP through the audio routing.
#include "mpt1327/link/mpt_tune.h"

#include <gtest/gtest.h>

#include "plat/kernel.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "callproc/core/cp_state.h"
#include "drivers/audio_route.h"
#include "mpt1327/link/mpt_chanops.h"
#include "mpt1327/link/mpt_modem_tx.h"
#include "mpt1327/link/mpt_pai.h"
#include "mpt1327/link/mpt_pai_state.h"
#include "mpt1327/procedures/mpt_txqueue.h"
#include "mpt1327/stack/mpt_dispatch.h"
#include "mpt1327/stack/mpt_personality.h"
#include "signalling/codeword/sig_codeword.h"
#include "signalling/codeword/sig_owner.h"
#include "system/be_bytes.h"
#include "system/os_crash.h"
#include "system/os_time.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "tests/mpt1327/mpt_task_threads.h"
#include "tests/radio_hw/dsp_support.h"
#include "tests/trunking/trk_support.h"
#include "trunked_app/map27/map27_task.h"
#include "trunking/core/trk_channel_table.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_state.h"

namespace mpt_tune_test {

namespace {

constexpr uint16_t kControl = 0xC4D7;  // the network's control-channel sync word

// ---- what the tune asked of call processing: the tune requests the "CP
// task" queue holds ({channel, attribute}), taken without running them

struct TuneRequest {
    uint16_t channel;
    uint8_t attribute;
};
uint32_t g_tune_request_fn;  // the function of MPT_PostTuneRequest's call-message

std::vector<TuneRequest> TakeTuneRequests() {
    std::vector<TuneRequest> out;
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_CP);
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        if (msg->number == OS_MSG_CALL) {
            auto* call = reinterpret_cast<OS_CallMessage*>(msg);
            if (call->function == g_tune_request_fn) {
                const auto* p = static_cast<const uint8_t*>(call->payload.get());
                TuneRequest r{};
                std::memcpy(&r.channel, p, sizeof r.channel);
                r.attribute = p[2];
                out.push_back(r);
            }
            OS_MsgDone(q, call->function);
        } else {
            OS_MsgDone(q, msg->number);
        }
    }
    return out;
}

// Learns the call-message function of the tune request.
void LearnTuneRequest() {
    TakeTuneRequests();
    MPT_PostTuneRequest(1, 0);
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_CP);
    OS_MessageBlock* b = OS_QueueTake(q);
    ASSERT_NE(b, nullptr);
    auto* call = reinterpret_cast<OS_CallMessage*>(b + 1);
    g_tune_request_fn = call->function;
    OS_MsgDone(q, call->function);
}

// ---- the "CP task"'s completions: MPT_TuneDone at each time (ms after
// g_t0), or the other action g_actions names for that time

uint64_t g_t0;
std::vector<uint32_t> g_done_at;
// kDoubleDone: two completions, then a park and a resume of the guard, all
// before the waiting tune can run. kShutDown: call processing takes the
// shutdown request (its state word 4). kEnd: what was reported and asked of
// call processing until then is kept, and the boot ends.
enum Action { kDone, kPark, kResume, kDoubleDone, kShutDown, kEnd };
std::vector<Action> g_actions;  // empty: all kDone

uint32_t SinceStart() { return static_cast<uint32_t>(OS_GetTimeMs() - g_t0); }

// The error reports so far: {code, ms after g_t0, first value}.
struct Report {
    uint32_t code, at, aux1;
    bool operator==(const Report&) const = default;
};
std::vector<Report> Reports() {
    std::vector<Report> out;
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) {
        const SYSERR_EarlyReport* r = SYSERR_RecentAt(i);
        out.push_back({r->code, static_cast<uint32_t>(r->time_us / 1000 - g_t0), r->aux1});
    }
    return out;
}
std::vector<Report> g_end_reports;
std::vector<TuneRequest> g_end_requests;

void CompletionThread(cyg_addrword_t) {
    for (size_t i = 0; i < g_done_at.size(); ++i) {
        const uint32_t now = SinceStart();
        if (g_done_at[i] > now) OS_SleepMs(g_done_at[i] - now);
        switch (i < g_actions.size() ? g_actions[i] : kDone) {
            case kDone: MPT_TuneDone(); break;
            case kPark: MPT_TuneParkGuard(); break;
            case kResume: MPT_TuneResumeGuard(); break;
            case kDoubleDone:
                cyg_scheduler_lock();
                MPT_TuneDone();
                MPT_TuneDone();
                MPT_TuneParkGuard();
                MPT_TuneResumeGuard();
                cyg_scheduler_unlock();
                break;
            case kShutDown: CP_SetCpState(CP_STATE_SHUTDOWN); break;
            case kEnd:
                g_end_reports = Reports();
                g_end_requests = TakeTuneRequests();
                plat::RequestStop();
                break;
        }
    }
}

// The messages posted to a task since the last look.
std::vector<std::vector<uint8_t>> Posted(uint32_t task) {
    std::vector<std::vector<uint8_t>> out;
    drvtest::TakeMessages(task, [&out](OS_Message* m) {
        const auto* p = reinterpret_cast<const uint8_t*>(m);
        out.emplace_back(p, p + m->length);
    });
    return out;
}

class MptTune : public trktest::TrunkedDbFixture {
protected:
    void TearDown() override {
        Forget();
        g_actions.clear();
        CP_SetCpState(CP_STATE_UNINIT);
        TrunkedDbFixture::TearDown();
    }
    static void Forget() {
        MPT_ForgetPersonalityForTest();
        TRK_ForgetNetworkForTest();
        STANDIN_SetHook(nullptr);
        MPT_SetPaiActiveForTest(0);
    }
    // A boot with the "MPT task" and "MAP27 task" queues, the personality and
    // the channel table of the MPT1327 network loaded and the modules reset;
    // the completion thread runs g_done_at.
    static drvtest::Result Boot(std::function<void()> body) {
        static std::function<void()> run;
        run = std::move(body);
        return drvtest::OnBoard([] {
            boardstart::InitTaskQueue(OS_TASK_MPT);
            boardstart::InitTaskQueue(OS_TASK_MAP27);
            MAP27_ResetForTest();
            TRK_StateResetForTest();
            Forget();
            TRK_ChannelTableResetForTest();
            TRK_LoadNetworkRecord(trktest::kMptNetwork);
            MPT_LoadPersonality(trktest::kMptNetwork);
            MPT_ResetTxQueue();
            MPT_TuneReset();
            MPT_ModemReset();
            SIG_OwnerResetForTest();
            MPT_TxReset();
            LearnTuneRequest();
            SYSERR_ResetForTest();
            g_t0 = OS_GetTimeMs();
            mpttest::StartTaskThread(&CompletionThread, OS_TASK_CP, 1, 12);
            mpttest::RunAsTask(OS_TASK_MPT, run, 10);
            STANDIN_SetHook(nullptr);
        });
    }
    static void Run(std::function<void()> body) {
        const drvtest::Result r = Boot(std::move(body));
        EXPECT_FALSE(r.fatal) << "fatal stop " << r.code << " " << r.info;
    }
};

// A channel of the network's table, and one outside it.
uint16_t TableChannel() {
    for (uint16_t c = 1; c < 0x1000; ++c) {
        if (TRK_FindChannel12(c)) return c;
    }
    ADD_FAILURE() << "no channel in the table";
    return 1;
}
uint16_t ForeignChannel() {
    for (uint16_t c = 0xFFF; c > 0; --c) {
        if (!TRK_FindChannel12(c)) return c;
    }
    ADD_FAILURE() << "every channel in the table";
    return 0;
}

// ---------------------------------------------------------------- the guard

// The guard reports a tune not completed within 200 ms (279, with the
// system's count of queued messages) and allows 400 ms more; a completion
// in that time reports how late it came (191, 600 - the guard's remaining
// time) and the tune is repeated. No completion stops the system at 600 ms.
TEST_F(MptTune, GuardReportsALateTuneRepeatsItAndStopsAtSixHundredMs) {
    struct Case {
        const char* what;
        std::vector<uint32_t> done_at;
        uint32_t returns_at;
        uint32_t requests;
        std::vector<uint32_t> codes;  // the reports, in order
    };
    const Case cases[] = {
        {"completed at 120 ms", {120}, 120, 1, {}},
        {"completed at 250 ms, the repeat at 330 ms", {250, 330}, 330, 2, {MPT_ERR_TUNE_GUARD, MPT_ERR_TUNE_LATE}},
    };
    for (const Case& c : cases) {
        g_done_at = c.done_at;
        Run([&c] {
            const uint16_t channel = TableChannel();
            MPT_TuneChannel(channel, 1);
            const uint32_t returned = SinceStart();
            // Timers run on the 10 ms tick and round their time up.
            EXPECT_NEAR(returned, c.returns_at, 10) << c.what;
            EXPECT_EQ(TakeTuneRequests().size(), c.requests) << c.what;
            const std::vector<Report> reports = Reports();
            std::vector<uint32_t> codes;
            for (const Report& r : reports) codes.push_back(r.code);
            EXPECT_EQ(codes, c.codes) << c.what;
            if (codes.size() == 2) {
                EXPECT_NEAR(reports[0].at, 205, 10) << c.what;
                EXPECT_NEAR(reports[1].at, 250, 10) << c.what;
                EXPECT_NEAR(reports[1].aux1, 240, 20) << c.what << ": 600 - the guard's remaining time";
            }
            // The guard went with the tune: nothing expires later.
            OS_SleepMs(700);
            EXPECT_EQ(Reports().size(), reports.size()) << c.what;
        });
    }

    g_done_at = {};
    const drvtest::Result r = Boot([] {
        MPT_TuneChannel(TableChannel(), 0);
        ADD_FAILURE() << "returned without a completion";
    });
    ASSERT_TRUE(r.fatal);
    EXPECT_NEAR(static_cast<double>(spine::Crash().time / 1000 - g_t0), 610.0, 15.0);
}

// Once call processing has shut down (a switch-off or restart saving its
// settings, which an erase can make last longer than the guard) nothing
// completes a tune: a tune then waiting is not late, and its guard stands
// down without a report or a stop; a tune asked for afterwards asks call
// processing nothing and waits without a guard. The radio goes down with
// the tune still waiting: it never returns.
TEST_F(MptTune, GuardStandsDownOnceCallProcessingHasShutDown) {
    struct Case {
        const char* what;
        bool before;            // call processing shut down before the tune
        uint32_t shutdown_at;   // else: ms after the tune's request
        std::vector<uint32_t> codes;
        size_t requests;
    };
    const Case cases[] = {
        {"shut down within the guard's first 200 ms", false, 100, {}, 1},
        {"shut down after the first expiry", false, 300, {MPT_ERR_TUNE_GUARD}, 1},
        {"shut down before the tune", true, 0, {}, 0},
    };
    for (const Case& c : cases) {
        static const Case* current;
        current = &c;
        g_end_reports.clear();
        g_end_requests.clear();
        g_done_at = {c.shutdown_at, 1500};
        g_actions = {kShutDown, kEnd};
        Run([] {
            if (current->before) CP_SetCpState(CP_STATE_SHUTDOWN);
            MPT_TuneChannel(TableChannel(), 0);
            ADD_FAILURE() << current->what << ": the tune returned without a completion";
        });
        std::vector<uint32_t> codes;
        for (const Report& r : g_end_reports) codes.push_back(r.code);
        EXPECT_EQ(codes, c.codes) << c.what;
        EXPECT_EQ(g_end_requests.size(), c.requests) << c.what;
        CP_SetCpState(CP_STATE_UNINIT);
    }
}

// A guard parked while the channel is lent is gone until it is resumed
// with the time it had left: a completion meanwhile is not taken.
TEST_F(MptTune, ParkedGuardIgnoresCompletionsUntilResumed) {
    g_done_at = {100, 150, 250, 300};
    g_actions = {kPark, kDone, kResume, kDone};
    Run([] {
        MPT_TuneChannel(TableChannel(), 0);
        EXPECT_NEAR(SinceStart(), 300, 10);
        const std::vector<Report> reports = Reports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].code, MPT_ERR_TUNE_PARK_RUNNING);
        EXPECT_NEAR(reports[0].at, 100, 10);
    });
    // Resumed with the remaining time (about 100 ms), the guard expires
    // 100 ms later; the late completion repeats the tune.
    g_done_at = {100, 250, 420, 470};
    g_actions = {kPark, kResume, kDone, kDone};
    Run([] {
        MPT_TuneChannel(TableChannel(), 0);
        std::vector<uint32_t> codes;
        for (const Report& r : Reports()) codes.push_back(r.code);
        ASSERT_EQ(codes, (std::vector<uint32_t>{MPT_ERR_TUNE_PARK_RUNNING, MPT_ERR_TUNE_GUARD, MPT_ERR_TUNE_LATE}));
        EXPECT_NEAR(Reports()[1].at, 360, 20);  // a full 200 ms restart would give 450
    });
}

// A park while a completion waits in the tune semaphore reports it (293,
// once) beside the running guard (299); the tune then returns.
TEST_F(MptTune, ParkWithACompletionPendingReportsIt) {
    g_done_at = {50};
    g_actions = {kDoubleDone};
    Run([] {
        MPT_TuneChannel(TableChannel(), 0);
        EXPECT_NEAR(SinceStart(), 50, 10);
        std::vector<uint32_t> codes;
        for (const Report& r : Reports()) codes.push_back(r.code);
        EXPECT_EQ(codes, (std::vector<uint32_t>{MPT_ERR_TUNE_PARK_POSTED, MPT_ERR_TUNE_PARK_RUNNING}));
    });
}

// Tuning belongs to the "MPT task" and its completion to the "CP task": any
// other caller, a thread outside the task table too, stops the system.
TEST_F(MptTune, WrongTaskIsAFatalStop) {
    g_done_at = {};
    drvtest::Result r = drvtest::OnBoard([] { MPT_TuneChannel(1, 0); });
    EXPECT_TRUE(r.fatal) << "tune outside the task table";
    EXPECT_EQ(r.code, OS_TASK_NONE);
    r = drvtest::OnBoard([] { MPT_TuneDone(); });
    EXPECT_TRUE(r.fatal) << "completion outside the task table";
    r = Boot([] { MPT_TuneDone(); });
    EXPECT_TRUE(r.fatal) << "completion in the \"MPT task\"";
    EXPECT_EQ(r.code, static_cast<uint32_t>(OS_TASK_MPT));
}

// ---------------------------------------------------------------- tuning

// The first tune after a reset claims the transmitter, clears the queue and
// switches the radio mode; every tune sets the control channel and asks
// call processing, or, over the codeword interface, tunes there at once.
TEST_F(MptTune, TuneClaimsOnceAndAsksCallProcessingOrTheCodewordInterface) {
    g_done_at = {20, 40, 60};
    Run([] {
        const uint16_t channel = TableChannel();
        MPT_TuneChannel(channel, 1);
        EXPECT_EQ(SIG_GetChannelOwner(), MPT_TX_OWNER) << "the first tune claims the transmitter";
        MPT_TxReleaseChannel();
        MPT_TuneChannel(static_cast<uint16_t>(channel + 0x4000), 0);
        EXPECT_EQ(SIG_GetChannelOwner(), 0u) << "only the first tune claims";
        // The first tune also stops the sync search with the queue's clear.
        EXPECT_EQ(MPT_ModemRxStateForTest(), 0u);
        const std::vector<TuneRequest> requests = TakeTuneRequests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].channel, channel);
        EXPECT_EQ(requests[0].attribute, 1u);
        EXPECT_EQ(requests[1].channel, channel + 0x4000u);
        EXPECT_EQ(requests[1].attribute, 0u);
        EXPECT_EQ(TRK_GetControlChannel(), channel + 0x4000u);
        EXPECT_EQ(TRK_GetControlChannelDetail(), 1);
        EXPECT_EQ(TRK_GetChannelAttrRaw(), 1);

        // A reset (a new start) claims again; the codeword interface tunes
        // itself (its channel report to the "MPT task") and call processing
        // is not asked; the queue's clear stops the interface's sync search.
        MPT_TuneReset();
        MPT_SetPaiActiveForTest(1);
        MPT_PaiStartSyncSearch(1, kControl, 0);
        Posted(OS_TASK_MPT);
        MPT_TuneChannel(channel, 1);
        EXPECT_EQ(SIG_GetChannelOwner(), MPT_TX_OWNER);
        EXPECT_EQ(MPT_PaiLinkFlagsForTest() & mpt_pai::kReceiverOn, 0);
        EXPECT_TRUE(TakeTuneRequests().empty());
        std::vector<uint16_t> mpt;
        for (const auto& m : Posted(OS_TASK_MPT)) mpt.push_back(reinterpret_cast<const OS_Message*>(m.data())->number);
        EXPECT_EQ(mpt, std::vector<uint16_t>{MPT_MSG_CHANNEL_STATE});
        MPT_TxReleaseChannel();
    });

    struct Stop {
        const char* what;
        uint32_t pai;
        std::function<uint16_t()> channel;
    };
    const Stop stops[] = {
        {"channel 0", 0, [] { return uint16_t{0}; }},
        {"not in the table over the codeword interface", 1, ForeignChannel},
    };
    for (const Stop& s : stops) {
        g_done_at = {};
        const drvtest::Result r = Boot([&s] {
            MPT_SetPaiActiveForTest(s.pai);
            MPT_TuneChannel(s.channel(), 0);
            ADD_FAILURE() << s.what << ": returned";
        });
        EXPECT_TRUE(r.fatal) << s.what;
        EXPECT_EQ(r.code, 0u) << s.what;
    }
}

// Keying goes to the codeword interface when it is active, else to the
// transmitter as a request without words that carries the time of the last
// received codeword.
TEST_F(MptTune, KeyingGoesToTheInterfaceOrToTheTransmitter) {
    Run([] {
        MPT_SetPaiActiveForTest(1);
        MPT_SetTransmit(1);
        EXPECT_NE(MPT_PaiLinkFlagsForTest() & mpt_pai::kTransmitting, 0) << "keyed over the interface";
        EXPECT_TRUE(Posted(OS_TASK_CP).empty()) << "nothing for the transmitter";
        MPT_SetTransmit(0);
        EXPECT_EQ(MPT_PaiLinkFlagsForTest() & mpt_pai::kTransmitting, 0);
        MPT_SetPaiActiveForTest(0);

        // A codeword received, then a key change posted (not waited for).
        MPT_ModemStartSyncSearch(1, kControl, 0);
        for (uint16_t w : {kControl, uint16_t{1}, uint16_t{2}, uint16_t{3}, uint16_t{4}}) {
            MPT_ModemWordMessage m{};
            m.header = OS_Message{static_cast<uint16_t>(sizeof m), MPT_MSG_MODEM_WORD, 0};
            m.word = w;
            MPT_ModemReceiveWord(&m.header);
        }
        Posted(OS_TASK_CP);
        MPT_ModemPostKey(0, &MPT_OnModemDone);
        const auto cp = Posted(OS_TASK_CP);
        ASSERT_EQ(cp.size(), 1u);
        MPT_ModemTxRequest request;
        ASSERT_EQ(cp[0].size(), sizeof request);
        std::memcpy(&request, cp[0].data(), sizeof request);
        EXPECT_EQ(request.header.number, MPT_MSG_MODEM_TX);
        EXPECT_EQ(request.count, 0u);
        EXPECT_EQ(request.dekeyAfter, 1u);
        EXPECT_EQ(request.done.get(), &MPT_OnModemDone);
        EXPECT_EQ(request.codewordTime, MPT_ModemCodewordTimeForTest());
        EXPECT_NE(request.codewordTime, 0u);
    });
}

// ---------------------------------------------------------------- sync search

TEST_F(MptTune, SyncSearchSetUpCountsDistinctWords) {
    struct Case {
        uint8_t mode;
        uint16_t word1, word2;
        uint16_t count;
    };
    const Case cases[] = {
        {1, 0x3B28, 0xB1E6, 1},  // mode 1: one word whatever the second
        {2, 0x3B28, 0xB1E6, 2},
        {2, 0x3B28, 0x3B28, 1},  // two equal words
        {2, 0x3B28, 0, 1},
    };
    Run([&cases] {
        for (const Case& c : cases) {
            MPT_ModemStartSyncSearch(c.mode, c.word1, c.word2);
            EXPECT_EQ(MPT_ModemRxStateForTest(), 1u);
            const auto cp = Posted(OS_TASK_CP);
            ASSERT_EQ(cp.size(), 1u);
            MPT_ModemRxOnMessage m;
            ASSERT_EQ(cp[0].size(), sizeof m);
            std::memcpy(&m, cp[0].data(), sizeof m);
            EXPECT_EQ(m.header.number, MPT_MSG_MODEM_RX_ON);
            const uint16_t second = c.count == 2 ? c.word2 : c.word1;
            EXPECT_EQ(std::to_array(m.params),
                      (std::array<uint16_t, 10>{1500, c.count, c.word1, second, 0, 0x1333, 0x2000, 0, 1, 0}))
                << int{c.mode} << " " << c.word2;
        }
        // Mode 0 stops it.
        MPT_ModemStartSyncSearch(0, 0x3B28, 0);
        EXPECT_EQ(MPT_ModemRxStateForTest(), 0u);
        const auto cp = Posted(OS_TASK_CP);
        ASSERT_EQ(cp.size(), 1u);
        EXPECT_EQ(reinterpret_cast<const OS_Message*>(cp[0].data())->number, MPT_MSG_MODEM_OFF);
    });
    const drvtest::Result r = Boot([] { MPT_ModemStartSyncSearch(3, 0x3B28, 0); });
    EXPECT_TRUE(r.fatal) << "mode 3";
}

// ---------------------------------------------------------------- words

std::vector<MPT_RxCodeword> Codewords() {
    std::vector<MPT_RxCodeword> out;
    for (const auto& m : Posted(OS_TASK_MPT)) {
        MPT_RxCodeword cw{};
        MPT_DecodeRxCodeword(m.data() + 8, &cw);
        out.push_back(cw);
    }
    return out;
}

// After the sync word every four words are one codeword with their levels,
// and the next word starts the next codeword; before the sync word and after
// a stop words are ignored.
TEST_F(MptTune, WordsAfterTheSyncWordBecomeCodewords) {
    Run([] {
        std::array<uint8_t, 8> cw1{0x80, 0x21, 0x43, 0x65, 0x87, 0xA9, 0, 0};
        be::Put16(&cw1[6], SIG_CodewordCheckBits(cw1.data()));
        std::array<uint8_t, 8> cw2{0x81, 0x22, 0x44, 0x66, 0x88, 0xAA, 0, 0};
        be::Put16(&cw2[6], SIG_CodewordCheckBits(cw2.data()));
        auto word = [](uint16_t w, int16_t level, uint8_t flag = 0) {
            MPT_ModemWordMessage m{};
            m.header = OS_Message{static_cast<uint16_t>(sizeof m), MPT_MSG_MODEM_WORD, 0};
            m.word = w;
            m.level = level;
            m.flag = flag;
            MPT_ModemReceiveWord(&m.header);
        };
        word(kControl, -600);  // no search yet
        EXPECT_TRUE(Codewords().empty());
        MPT_ModemStartSyncSearch(1, kControl, 0);
        word(0x1234, -600);  // not the sync word
        EXPECT_TRUE(Codewords().empty());
        word(kControl, -650);
        std::vector<MPT_RxCodeword> got = Codewords();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].flags, MPT_CW_CONTROL_SYNC);
        EXPECT_EQ(got[0].levels[0], -650);

        // Five words: the fifth begins the second codeword.
        for (int16_t i = 0; i < 4; ++i) word(be::Get16(&cw1[2 * i]), static_cast<int16_t>(-700 - i));
        const uint32_t at = static_cast<uint32_t>(OS_GetTimeMs());
        word(be::Get16(&cw2[0]), -800);
        got = Codewords();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].flags, MPT_CW_CODEWORD);
        EXPECT_EQ(0, std::memcmp(got[0].info, cw1.data(), 6));
        EXPECT_EQ(got[0].levels[0], -700);
        EXPECT_EQ(got[0].levels[3], -703);
        EXPECT_EQ(got[0].source, MPT_SOURCE_RECEIVER);
        EXPECT_EQ(MPT_ModemCodewordTimeForTest(), at - 6);
        for (int16_t i = 1; i < 4; ++i) word(be::Get16(&cw2[2 * i]), -800, 1);
        got = Codewords();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(0, std::memcmp(got[0].info, cw2.data(), 6));
        EXPECT_EQ(got[0].levels[0], -800);
        EXPECT_EQ(MPT_ModemCodewordTimeForTest(), static_cast<uint32_t>(OS_GetTimeMs()) - 8) << "flag set: 8 ms";

        MPT_ModemStopSyncSearch();
        for (int16_t i = 0; i < 4; ++i) word(be::Get16(&cw1[2 * i]), -700);
        EXPECT_TRUE(Codewords().empty());
    });
}

// The second sync word counts only when the search was set up with two.
TEST_F(MptTune, SecondSyncWordOnlyWhenCounted) {
    struct Case {
        uint8_t mode;
        bool synced;
    };
    for (const Case c : {Case{1, false}, Case{2, true}}) {
        static Case each;
        each = c;
        Run([] {
            MPT_ModemStartSyncSearch(each.mode, kControl, 0x3B28);
            Posted(OS_TASK_CP);
            MPT_ModemWordMessage m{};
            m.header = OS_Message{static_cast<uint16_t>(sizeof m), MPT_MSG_MODEM_WORD, 0};
            m.word = 0x3B28;
            MPT_ModemReceiveWord(&m.header);
            EXPECT_EQ(Codewords().size(), each.synced ? 1u : 0u) << int{each.mode};
            EXPECT_EQ(MPT_ModemRxStateForTest(), each.synced ? 2u : 1u) << int{each.mode};
        });
    }
}

// ---------------------------------------------------------------- listening

// The search's set-up reaches the DSP's modem through the "CP task" on a
// radio that only listens (client 4 requested, the transmitter never keyed):
// message 13 with the start mark, then the mode-1 flush; the stop takes the
// path back.
TEST(MptTuneListening, SyncSearchConfiguresTheModemOfAListeningRadio) {
    const dsptest::Result r = dsptest::OnDsp([] {
        IO_AudioResetForTest();
        IO_AudioInit();
        IO_CodecEnterMode1();
        IO_AudioRequestClient(4);
        MPT_ModemReset();
        MPT_SetPaiActiveForTest(0);
        auto run_cp = [] {
            drvtest::TakeMessages(OS_TASK_CP, [](OS_Message* m) {
                if (m->number == MPT_MSG_MODEM_RX_ON) MPT_ModemRxOn(m);
                if (m->number == MPT_MSG_MODEM_OFF) IO_AudioModemOff();
            });
        };
        dsptest::Dsp().ClearLog();
        MPT_ModemStartSyncSearch(2, 0x3B28, 0xB1E6);
        run_cp();
        const auto& q = dsptest::Dsp().requests();
        ASSERT_EQ(q.size(), 2u);
        EXPECT_EQ(q[0].id, 13);
        EXPECT_EQ(dsptest::Words(q[0]),
                  (std::vector<uint16_t>{1500, 2, 0x3B28, 0xB1E6, 0, 0x1333, 0x2000, 1, 1, 0}));
        EXPECT_EQ(q[1].id, 25);
        EXPECT_EQ(IO_AudioGetModemPath(), 1u);

        dsptest::Dsp().ClearLog();
        MPT_ModemStopSyncSearch();
        run_cp();
        ASSERT_EQ(dsptest::Dsp().requests().size(), 1u);
        EXPECT_EQ(dsptest::Dsp().requests()[0].id, 25);
        EXPECT_EQ(IO_AudioGetModemPath(), 0u);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

}  // namespace

}  // namespace mpt_tune_test
