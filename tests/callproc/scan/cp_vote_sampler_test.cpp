// The vote sampler against a stand-in of radio hardware control whose
// controller runs a channel change as the real one does (provide record,
// leave the old channel, tuned; then release the old record and complete
// when the test says the change is done). Level and detector reports come
// through the callbacks the sampler registered, posted to the "CP task".
#include "callproc/scan/cp_vote_sampler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/driver_support.h"
#include "system/os_defer.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"

namespace cp_vote_sampler_test {

namespace {

using drvtest::OnBoard;

constexpr int16_t kNoLevel = -2000;

struct Hw {
    std::string log;     // the callbacks' calls, in order
    std::vector<uint32_t> tuned;  // frequency of every change begun
    const IOTXRX_ModeClient* client = nullptr;
    IOTXRX_ModeDescriptor* current = nullptr;  // the record of the last completed change
    IOTXRX_ModeDescriptor* pending = nullptr;
    void (*monitor)(int16_t, uint32_t, uint32_t, uint32_t) = nullptr;
    void (*listener)(const uint8_t*) = nullptr;
    uint8_t changePending = 0, hook = 0;
    int16_t level = kNoLevel;  // IOTXRX_ReadSignalLevel
    int detector = -1;         // IOTXRX_ReadDetectorResult (-1: none)
    bool autoComplete = true;  // complete each change when the "CP task" runs
    std::string det;           // detector configuration set last
};
Hw* g;

void Add(const std::string& s) { g->log += (g->log.empty() ? "" : " ") + s; }

// The sampler's own callbacks.
void OnSelected(uint16_t i, int16_t level) { Add("selected " + std::to_string(i) + " " + std::to_string(level)); }
void OnFinished() { Add("finished"); }
void OnMeasured(uint16_t i) { Add("measured " + std::to_string(i)); }
void OnDone() { Add("done"); }

void CompleteChange();

const CP_SamplerHardware kHw = {
    [](const IOTXRX_ModeClient* c) -> uint32_t {
        g->client = c;
        IOTXRX_ModeDescriptor* d = c->get_descriptor();
        g->tuned.push_back(d->rx_frequency);
        if (g->current != nullptr) {
            EXPECT_EQ(c->release_request(g->current, nullptr), 1);
        }
        c->prepare(d);
        g->pending = d;
        if (g->autoComplete) OS_PostCall(OS_TASK_CP, [](void*) { CompleteChange(); });
        return 0;
    },
    [] { return g->changePending; },
    [] { return g->hook; },
    [] {},
    [](void (*m)(int16_t, uint32_t, uint32_t, uint32_t), uint32_t f, uint32_t kind, uint8_t on) {
        g->monitor = m;
        EXPECT_EQ(f, 0u);
        EXPECT_EQ(kind, 6u);
        EXPECT_EQ(on, 0);
    },
    [] {},
    [] {},
    [](int16_t* level) -> uint16_t {
        *level = g->level;
        return g->level == kNoLevel ? 1 : 0;
    },
    [](uint32_t m, uint32_t b, uint32_t v) { g->det = std::to_string(m) + "/" + std::to_string(b) + "/" + std::to_string(v); },
    [] {},
    [] {},
    [](uint8_t* d) -> uint32_t {
        if (g->detector < 0) return 1;
        *d = static_cast<uint8_t>(g->detector);
        return 0;
    },
    [](void (*l)(const uint8_t*)) { g->listener = l; },
    [](void (*)(const uint8_t*)) { g->listener = nullptr; },
    [](uint32_t setting) -> int16_t { return static_cast<int16_t>(-1000 - 100 * static_cast<int>(setting)); },
};

void CompleteChange() {
    if (g->pending == nullptr) return;
    if (g->current != nullptr) g->client->release(g->current);
    g->current = g->pending;
    g->pending = nullptr;
    g->client->applied(g->current);
}

// Runs the "CP task"'s calls and the deferred work until nothing is left.
void Drain() {
    for (;;) {
        unsigned n = drvtest::RunCalls(OS_TASK_CP);
        while (OS_MessageBlock* b = OS_QueueTake(OS_GetTaskQueue(OS_TASK_BUSY_BEE))) {
            auto* call = reinterpret_cast<OS_CallMessage*>(b + 1);
            const OS_BusyBeePayload p = *static_cast<const OS_BusyBeePayload*>(call->payload.get());
            OS_MsgDone(OS_GetTaskQueue(OS_TASK_BUSY_BEE), call->function);
            OS_U32ToPtr<OS_DeferFunction>(p.fn)(p.arg);
            ++n;
        }
        if (n == 0) return;
    }
}

// Lets ms of virtual time pass in 10 ms steps.
void Wait(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 10) {
        Drain();
        cyg_thread_delay(1);
    }
    Drain();
}

void Level(int16_t level) {
    g->monitor(level, 445000000, 1, 2);
    Drain();
}
void Detector(uint8_t detected) {
    g->listener(&detected);
    Drain();
}

// n channels at 100, 101, ... Hz (all enabled), detector mode 1 value 8.
std::vector<CP_SamplerChannel> Channels(uint16_t n) {
    std::vector<CP_SamplerChannel> v;
    for (uint16_t i = 0; i < n; ++i) v.push_back(CP_SamplerChannel{0, 1, 100u + i, 0, 0, 1, 8, 1});
    return v;
}

CP_SamplerParams Params(uint16_t passes, uint8_t useLevel, uint8_t useDetector, int16_t dbm, uint8_t channelThreshold = 0) {
    return CP_SamplerParams{passes, {useLevel, useDetector, dbm, channelThreshold}, 0};
}

std::vector<CP_SamplerChannel> g_channels;
CP_SamplerResult g_results[8];

uint32_t Start(const CP_SamplerParams& p, uint16_t n = 3) {
    g_channels = Channels(n);
    const uint32_t r = CP_SamplerStart(&p, n, g_channels.data(), g_results, OnSelected, OnFinished, OnMeasured);
    Drain();
    return r;
}

drvtest::Result OnSampler(void (*body)()) {
    return OnBoard([body] {
        Hw hw;
        g = &hw;
        CP_SamplerInit();
        CP_SamplerSetHardwareForTest(&kHw);
        body();
        CP_SamplerSetHardwareForTest(nullptr);
        g = nullptr;
    });
}

TEST(VoteSampler, StartRefusesWithEveryReasonThatHolds) {
    const auto r = OnSampler([] {
        ASSERT_EQ(Start(Params(1, 1, 0, -100)), 0u);
        ASSERT_EQ(CP_SamplerStateForTest(), CP_SAMPLER_MEASURING);
        const std::vector<uint32_t> tuned = g->tuned;
        g->changePending = 1;
        g->hook = 1;
        const CP_SamplerParams p = Params(1, 1, 0, -100);
        std::vector<CP_SamplerChannel> other = Channels(2);
        CP_SamplerResult results[2];
        const uint32_t reasons =
            CP_SamplerStart(&p, 0, other.data(), results, OnSelected, OnFinished, OnMeasured);
        EXPECT_EQ(reasons, CP_SAMPLER_REFUSE_ACTIVE | CP_SAMPLER_REFUSE_EMPTY | CP_SAMPLER_REFUSE_CHANNELS |
                               CP_SAMPLER_REFUSE_RESULTS | CP_SAMPLER_REFUSE_PENDING | CP_SAMPLER_REFUSE_HOOK);
        Drain();
        // Nothing changed: the running cycle goes on on its own arrays.
        EXPECT_EQ(g->tuned, tuned);
        EXPECT_EQ(CP_SamplerStateForTest(), CP_SAMPLER_MEASURING);
        EXPECT_EQ(CP_SamplerCurrentForTest(), 0);
        g->changePending = g->hook = 0;
        Level(-900);
        EXPECT_EQ(g->log, "measured 0 selected 0 -900 finished");
        EXPECT_EQ(g_results[0].level, -900);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// A level above the threshold ends the cycle at once, in this order; the
// level is kept in tenths of dBm.
TEST(VoteSampler, LevelAboveTheThresholdEndsTheCycle) {
    const auto r = OnSampler([] {
        ASSERT_EQ(Start(Params(0, 1, 0, -100)), 0u);
        EXPECT_EQ(CP_SamplerLevelThresholdForTest(), -1000);
        EXPECT_EQ(g->tuned, (std::vector<uint32_t>{100}));
        Level(-1000);  // not above: judged, on to the next channel
        EXPECT_EQ(g->log, "measured 0");
        EXPECT_EQ(g_results[0].verdict, 2u);
        EXPECT_EQ(g->tuned, (std::vector<uint32_t>{100, 101}));
        g->log.clear();
        Level(-999);
        EXPECT_EQ(g->log, "measured 1 selected 1 -999 finished");
        EXPECT_EQ(g_results[1].verdict, 1u);
        EXPECT_FALSE(CP_SamplerIsActive());
        // The controller gives the last record back later: both go.
        g->client->release(g->current);
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// Without level or detector use the first report judges by the level test
// alone; no report: not qualified when the 100 ms window ends. One pass
// over all three then finishes.
TEST(VoteSampler, FirstReportOrTheWindowJudges) {
    const auto r = OnSampler([] {
        ASSERT_EQ(Start(Params(1, 0, 0, -100)), 0u);
        Level(-1200);
        EXPECT_EQ(g->log, "measured 0");
        EXPECT_EQ(g->tuned.size(), 2u);
        Wait(90);
        EXPECT_EQ(g->log, "measured 0");
        Wait(20);
        EXPECT_EQ(g->log, "measured 0 measured 1");
        EXPECT_EQ(g_results[1].verdict, 2u);
        EXPECT_EQ(g_results[1].level, kNoLevel);
        Wait(110);
        EXPECT_EQ(g->log, "measured 0 measured 1 measured 2 finished");
        EXPECT_EQ(g->tuned, (std::vector<uint32_t>{100, 101, 102}));
        EXPECT_FALSE(CP_SamplerIsActive());
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// A window that ends with the level in but the detector silent judges the
// channel not qualified; a level above the threshold still ends the cycle
// on it, one below goes on with the next channel.
struct SilentDetectorCase {
    int16_t level;
    const char* log;
    bool active;
};
const SilentDetectorCase* g_silent = nullptr;

TEST(VoteSampler, AWindowWithoutTheDetectorResultStillEndsOnAQualifyingLevel) {
    const SilentDetectorCase cases[] = {
        {-900, "measured 0 selected 0 -900 finished", false},
        {-1200, "measured 0", true},
    };
    for (const SilentDetectorCase& c : cases) {
        g_silent = &c;
        const auto r = OnSampler([] {
            const SilentDetectorCase& c = *g_silent;
            ASSERT_EQ(Start(Params(1, 1, 1, -100)), 0u);
            Level(c.level);  // the detector result is still awaited
            EXPECT_EQ(g->log, "") << c.level;
            Wait(110);
            EXPECT_EQ(g->log, c.log) << c.level;
            EXPECT_EQ(g_results[0].verdict, 2u) << c.level;
            EXPECT_EQ(CP_SamplerIsActive(), c.active) << c.level;
            if (c.active) EXPECT_EQ(g->tuned, (std::vector<uint32_t>{100, 101})) << c.level;
        });
        EXPECT_FALSE(r.fatal) << r.code;
    }
}

// With no pass limit the passes repeat until the cycle is stopped.
TEST(VoteSampler, PassesZeroRepeatsUntilStopped) {
    const auto r = OnSampler([] {
        ASSERT_EQ(Start(Params(0, 0, 0, -100), 2), 0u);
        Wait(1000);
        EXPECT_GE(g->tuned.size(), 6u);
        EXPECT_EQ(g->log.find("finished"), std::string::npos);
        EXPECT_TRUE(CP_SamplerIsActive());
        g->log.clear();
        CP_SamplerStop(OnDone);
        Drain();
        EXPECT_EQ(g->log, "done");
        EXPECT_FALSE(CP_SamplerIsActive());
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// A detector hit below the threshold holds the cycle and selects the
// channel; start mode 2 goes on with the next enabled channel, also from
// the last channel of the set (the next one is then the first).
TEST(VoteSampler, DetectorHitHoldsAndModeTwoGoesOn) {
    const auto r = OnSampler([] {
        ASSERT_EQ(Start(Params(0, 1, 1, -100)), 0u);
        EXPECT_EQ(g->det, "1/1/8");
        Level(-1100);  // the detector result is still awaited
        EXPECT_EQ(g->log, "");
        Detector(0);
        EXPECT_EQ(g->log, "measured 0");
        Level(-1100);
        Detector(1);
        EXPECT_EQ(g->log, "measured 0 measured 1 selected 1 -1100");
        EXPECT_TRUE(CP_SamplerIsHeld());
        Wait(200);  // held: no window runs
        EXPECT_TRUE(CP_SamplerIsHeld());

        const CP_SamplerConfigure go{0, 0, 0, 0, 0, 2};
        EXPECT_EQ(CP_ScanConfigureVoting(&go, nullptr, nullptr, nullptr, nullptr), 1);
        Drain();
        EXPECT_EQ(g->tuned.back(), 102u);
        Level(-1100);
        Detector(1);
        EXPECT_TRUE(CP_SamplerIsHeld());
        EXPECT_EQ(CP_SamplerCurrentForTest(), 2);

        const CP_SamplerConfigure fresh{0, 0, 0, 0, 1, 2};
        EXPECT_EQ(CP_ScanConfigureVoting(&fresh, nullptr, nullptr, nullptr, nullptr), 1);
        Drain();
        EXPECT_EQ(g->tuned.back(), 100u);
        EXPECT_EQ(CP_SamplerStateForTest(), CP_SAMPLER_MEASURING);
        // Not held: nothing is applied.
        EXPECT_EQ(CP_ScanConfigureVoting(&go, nullptr, nullptr, nullptr, nullptr), 0);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// Sampling now while held (modes 3 and 4): a ready result is judged at
// once; a level that qualifies ends the cycle.
TEST(VoteSampler, SampleNowJudgesTheHeldChannel) {
    const auto r = OnSampler([] {
        ASSERT_EQ(Start(Params(0, 1, 1, -100)), 0u);
        Level(-1100);
        Detector(1);
        ASSERT_TRUE(CP_SamplerIsHeld());
        g->log.clear();
        g->level = -950;
        g->detector = 0;
        const CP_SamplerConfigure now{0, 0, 0, 0, 0, 3};
        EXPECT_EQ(CP_ScanConfigureVoting(&now, nullptr, nullptr, nullptr, nullptr), 1);
        Drain();
        EXPECT_EQ(g->log, "measured 0 selected 0 -950 finished");
        EXPECT_FALSE(CP_SamplerIsActive());
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// A fresh sampler after the controller gave the last record back.
void Fresh() {
    if (g->current != nullptr) g->client->release(g->current);
    g->current = nullptr;
    g->log.clear();
    CP_SamplerInit();
}

// -200 dBm (kept as -2000) turns the level test off, also with the
// channel's own threshold.
TEST(VoteSampler, MinusTwoHundredDisablesTheLevelTest) {
    const auto r = OnSampler([] {
        for (uint8_t channelThreshold : {0, 1}) {
            Fresh();
            ASSERT_EQ(Start(Params(1, 1, 0, -200, channelThreshold), 1), 0u);
            Level(-100);
            EXPECT_EQ(g->log, "measured 0 finished") << int(channelThreshold);
            EXPECT_EQ(g_results[0].verdict, 2u);
        }
        // The channel threshold (-1000 - 100 x setting 8 here) replaces the level.
        Fresh();
        ASSERT_EQ(Start(Params(1, 1, 0, -60, 1), 1), 0u);
        Level(-1700);
        EXPECT_EQ(g->log, "measured 0 selected 0 -1700 finished");
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// A stop while tuning waits for the tuning to complete, then tears down.
TEST(VoteSampler, StopWhileTuningTearsDownAtCompletion) {
    const auto r = OnSampler([] {
        g->autoComplete = false;
        ASSERT_EQ(Start(Params(0, 1, 0, -100)), 0u);
        ASSERT_EQ(CP_SamplerStateForTest(), CP_SAMPLER_TUNING);
        CP_SamplerStop(OnDone);
        Drain();
        EXPECT_EQ(g->log, "");
        EXPECT_TRUE(CP_SamplerIsActive());
        CompleteChange();
        Drain();
        EXPECT_EQ(g->log, "done");
        EXPECT_FALSE(CP_SamplerIsActive());
        // A new cycle starts on fresh arrays.
        g->autoComplete = true;
        EXPECT_EQ(Start(Params(0, 1, 0, -100)), 0u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(VoteSampler, TuningThatNeverCompletesIsAFatalStop) {
    const auto r = OnSampler([] {
        g->autoComplete = false;
        ASSERT_EQ(Start(Params(0, 1, 0, -100)), 0u);
        Wait(4990);
        EXPECT_EQ(CP_SamplerStateForTest(), CP_SAMPLER_TUNING);
        Wait(100);
        ADD_FAILURE() << "no stop";
    });
    EXPECT_TRUE(r.fatal);
    EXPECT_EQ(r.code, CP_ERR_SAMPLER_TUNE_TIMEOUT);
}

}  // namespace

}  // namespace cp_vote_sampler_test
