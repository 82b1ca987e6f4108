// The scan measurement machine against a recording stand-in of the radio
// hardware: the full road with the detector put back, the short roads
// (nothing to measure, DSP declines, no DSP preparation), level and detector
// reports by frequency and state, the queue, the DSP gate and the receive
// sequence kept for life. Completions, level reports and detector results
// come through the callbacks the machine registered, posted to the "CP task"
// as radio hardware control would.
#include "callproc/scan/cp_scan_meas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "callproc/core/cp_dsp_glue.h"
#include "callproc/core/cp_state.h"
#include "drivers/driver_support.h"
#include "system/os_task.h"

namespace cp_scan_meas_test {

namespace {

using drvtest::OnBoard;
using drvtest::Reported;
using drvtest::RunCalls;

constexpr uint32_t kFreq = 451000000;

struct Result {
    uint32_t tag, value;
    uint8_t detected;
    int16_t level;
    bool operator==(const Result&) const = default;
};

// The stand-in hardware: a log of the calls and the callbacks last given.
struct Hw {
    std::string log;
    uint32_t mode = 1, bandwidth = 0, value = 10;  // detector configuration in force
    void (*rxDone)(void*) = nullptr;
    void (*monitor)(int16_t, uint32_t, uint32_t, uint32_t) = nullptr;
    void (*listener)(const uint8_t*) = nullptr;
    unsigned creates = 0;
    bool failCreate = false;
    std::vector<Result> results;
};
Hw* g;
int g_sequence;

void Add(const std::string& s) { g->log += (g->log.empty() ? "" : " ") + s; }

const CP_MeasHardware kHw = {
    [](uint32_t f, uint32_t b, uint32_t w) -> void* {
        ++g->creates;
        Add("create " + std::to_string(f) + "/" + std::to_string(b) + "/" + std::to_string(w));
        return g->failCreate ? nullptr : &g_sequence;
    },
    [](void*, uint32_t f, uint32_t, uint32_t) { Add(f == kFreq ? "params" : "params " + std::to_string(f)); },
    [](void*, void (*done)(void*)) {
        g->rxDone = done;
        Add("start");
    },
    [](void*, void (*done)(void*)) {
        g->rxDone = done;
        Add("stop");
    },
    [](void (*m)(int16_t, uint32_t, uint32_t, uint32_t), uint32_t f, uint32_t kind, uint8_t on) {
        g->monitor = m;
        EXPECT_EQ(kind, 2u);
        EXPECT_EQ(on, 1);
        Add(f == kFreq ? "monitor" : "monitor " + std::to_string(f));
    },
    [](void (*m)(int16_t, uint32_t, uint32_t, uint32_t)) {
        EXPECT_EQ(m, g->monitor);
        Add("unmonitor");
    },
    [](uint32_t* m, uint32_t* b, uint32_t* v) {
        *m = g->mode, *b = g->bandwidth, *v = g->value;
        Add("get");
    },
    [](uint32_t m, uint32_t b, uint32_t v) {
        g->mode = m, g->bandwidth = b, g->value = v;
        Add("set " + std::to_string(m) + "/" + std::to_string(b) + "/" + std::to_string(v));
    },
    [] { Add("det-stop"); },
    [] { Add("det-start"); },
    [](void (*l)(const uint8_t*)) {
        g->listener = l;
        Add("listen");
    },
    [](void (*l)(const uint8_t*)) {
        EXPECT_EQ(l, g->listener);
        Add("unlisten");
    },
    [](uint32_t id) { Add("dsp " + std::to_string(id)); },
};

// What radio hardware control does in its own context: call the callback,
// which posts to the "CP task"; then the "CP task" runs.
void Complete() {
    uint8_t record[16] = {};
    g->rxDone(record);
    RunCalls(OS_TASK_CP);
}
void Level(int16_t level, uint32_t f = kFreq, uint32_t kind = 2, uint32_t state = 2) {
    g->monitor(level, f, kind, state);
    RunCalls(OS_TASK_CP);
}
void Detector(uint8_t detected) {
    g->listener(&detected);
    RunCalls(OS_TASK_CP);
}
void Dsp(uint32_t id) {
    uint8_t payload[2] = {};
    if (id == 57) CP_OnDspMessage57(payload);
    if (id == 58) CP_OnDspMessage58(payload);
}

CP_MeasRequest Request(uint32_t tag, uint32_t f = kFreq, uint8_t detector = 1, uint8_t prepare = 1) {
    return CP_MeasRequest{f, 1, 12, [](uint32_t t, uint32_t v, uint8_t d, int16_t l) {
                              g->results.push_back(Result{t, v, d, l});
                              Add("report");
                          },
                          detector, prepare, 2, tag};
}

// A boot in CP state 2 with the machine as at system start on the stand-in.
drvtest::Result OnMeas(void (*body)()) {
    return OnBoard([body] {
        Hw hw;
        g = &hw;
        CP_MeasResetForTest();
        CP_MeasSetHardware(&kHw);
        CP_SetCpState(CP_STATE_OPERATING);
        body();
        g = nullptr;
    });
}

TEST(ScanMeas, FullMeasurementPutsTheDetectorBack) {
    const auto r = OnMeas([] {
        const CP_MeasRequest req = Request(7);
        CP_MeasSubmit(&req);
        EXPECT_EQ(g->log, "create 0/0/10 dsp 85");
        EXPECT_TRUE(CP_MeasIsBusy());
        g->log.clear();
        Dsp(57);
        EXPECT_EQ(g->log, "params monitor start");
        Complete();
        EXPECT_EQ(CP_MeasStateForTest(), CP_MEAS_LISTEN);
        EXPECT_EQ(g->log, "params monitor start det-stop get set 2/1/12 listen det-start");
        g->log.clear();
        Level(-800);
        EXPECT_EQ(g->log, "");  // the detector result is still awaited
        Detector(1);
        EXPECT_EQ(g->log, "unmonitor stop");
        g->log.clear();
        Complete();
        EXPECT_EQ(g->log, "dsp 86 det-stop unlisten set 1/0/10 det-start report");
        EXPECT_EQ(g->results, (std::vector<Result>{{7, 12, 1, -800}}));
        EXPECT_EQ((std::vector<uint32_t>{g->mode, g->bandwidth, g->value}), (std::vector<uint32_t>{1, 0, 10}));
        EXPECT_FALSE(CP_MeasIsBusy());
        EXPECT_EQ(CP_MeasStateForTest(), CP_MEAS_IDLE);
        EXPECT_EQ(CP_MeasQueuedForTest(), 0u);
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
    });
    EXPECT_FALSE(r.fatal);
}

// The short roads: what is sent and what is reported.
TEST(ScanMeas, ShortRoads) {
    const auto r = OnMeas([] {
        struct Case {
            const char* name;
            CP_MeasRequest req;
            void (*drive)();
            const char* log;
            Result result;
        };
        const Case cases[] = {
            {"nothing to measure", Request(1, 0), [] {}, "report", {1, 12, 0, -2000}},
            {"DSP declines", Request(2), [] { Dsp(58); }, "dsp 85 report", {2, 12, 0, -2000}},
            {"no DSP preparation, level only", Request(3, kFreq, 0, 0),
             [] {
                 Complete();
                 Level(-950);
                 Complete();
             },
             "params monitor start unmonitor stop dsp 86 report", {3, 12, 0, -950}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            g->log.clear();
            g->results.clear();
            CP_MeasSubmit(&c.req);
            const std::string created = "create 0/0/10 ";
            if (g->log.rfind(created, 0) == 0) g->log.erase(0, created.size());
            c.drive();
            EXPECT_EQ(g->log, c.log);
            EXPECT_EQ(g->results, (std::vector<Result>{c.result}));
            EXPECT_EQ(CP_MeasStateForTest(), CP_MEAS_IDLE);
        }
        EXPECT_EQ(g->creates, 1u);  // one receive sequence for life
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(ScanMeas, LevelAndDetectorReports) {
    const auto r = OnMeas([] {
        // A level for another frequency records nothing; the signal-off state
        // of the monitored kind ends the wait for the detector.
        CP_MeasRequest req = Request(1, kFreq, 1, 0);
        CP_MeasSubmit(&req);
        Complete();
        Level(-600, kFreq + 12500);
        Level(-600, kFreq, 3, 1);  // another kind: only the level
        EXPECT_TRUE(g->results.empty());
        EXPECT_EQ(CP_MeasStateForTest(), CP_MEAS_LISTEN);
        Level(-700, kFreq, 2, 1);
        Complete();
        EXPECT_EQ(g->results, (std::vector<Result>{{1, 12, 0, -700}}));

        // Both results in while still tuning: the listen step finishes it.
        g->results.clear();
        req.tag = 2;
        CP_MeasSubmit(&req);
        Level(-500);
        Detector(1);  // no listener of this measurement yet: the last one's
        EXPECT_EQ(CP_MeasStateForTest(), CP_MEAS_TUNE);
        Complete();
        EXPECT_EQ(CP_MeasStateForTest(), CP_MEAS_RELEASE);
        Complete();
        EXPECT_EQ(g->results, (std::vector<Result>{{2, 12, 1, -500}}));
        EXPECT_EQ(SYSERR_RecentCount(), 0u);

        // A level report that arrives late is reported and recorded; with
        // nothing current it is ignored.
        req.tag = 3;
        CP_MeasSubmit(&req);
        Complete();
        Level(-400);
        Detector(0);
        Level(-300);  // releasing now
        EXPECT_TRUE(Reported(CP_ERR_MEAS_LEVEL_STATE));
        Complete();
        EXPECT_EQ(g->results.back(), (Result{3, 12, 0, -300}));
        const unsigned reports = SYSERR_RecentCount();
        Level(-200);
        Detector(1);
        EXPECT_EQ(SYSERR_RecentCount(), reports);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(ScanMeas, QueuedRequestsRunInOrder) {
    const auto r = OnMeas([] {
        for (uint32_t tag = 1; tag <= 3; ++tag) {
            const CP_MeasRequest req = Request(tag);
            CP_MeasSubmit(&req);
        }
        EXPECT_EQ(g->log, "create 0/0/10 dsp 85");  // one REQUEST for three submits
        EXPECT_EQ(CP_MeasQueuedForTest(), 3u);
        for (int16_t k = 0; k < 3; ++k) {
            Dsp(57);
            Complete();
            Level(static_cast<int16_t>(-1000 + k));
            Detector(static_cast<uint8_t>(k & 1));
            Complete();
        }
        EXPECT_EQ(g->results, (std::vector<Result>{{1, 12, 0, -1000}, {2, 12, 1, -999}, {3, 12, 0, -998}}));
        EXPECT_EQ(CP_MeasStateForTest(), CP_MEAS_IDLE);
        EXPECT_EQ(CP_MeasQueuedForTest(), 0u);
        EXPECT_EQ(g->creates, 1u);
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
    });
    EXPECT_FALSE(r.fatal);
}

// DSP messages 57 and 58 are dropped while the "CP task" starts or shuts
// down; events the machine does not expect are reported, not acted on.
TEST(ScanMeas, DspGateAndUnexpectedEvents) {
    const auto r = OnMeas([] {
        Dsp(57);  // before the first submit: nothing runs
        EXPECT_EQ(CP_MeasStateForTest(), 0xFFFFFFFFu);
        const CP_MeasRequest req = Request(1);
        CP_MeasSubmit(&req);
        for (uint32_t state : {1u, 4u}) {
            CP_SetCpState(state);
            Dsp(57);
            Dsp(58);
            EXPECT_EQ(CP_MeasStateForTest(), CP_MEAS_PREPARE);
        }
        CP_SetCpState(CP_STATE_OPERATING);
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
        CP_MeasOnRxDone();  // not while preparing
        EXPECT_TRUE(Reported(CP_ERR_MEAS_INVALID));
        EXPECT_EQ(CP_MeasStateForTest(), CP_MEAS_PREPARE);
        Dsp(58);
        EXPECT_EQ(CP_MeasStateForTest(), CP_MEAS_IDLE);
    });
    EXPECT_FALSE(r.fatal);
}

// Without a free receive sequence the failure is reported, the measurement
// goes on (the completions come all the same) and the next submit retries.
TEST(ScanMeas, MissingSequenceIsRetried) {
    const auto r = OnMeas([] {
        g->failCreate = true;
        const CP_MeasRequest req = Request(1, kFreq, 0, 0);
        CP_MeasSubmit(&req);
        EXPECT_TRUE(Reported(CP_ERR_MEAS_NO_SEQUENCE));
        Complete();
        Level(-900);
        Complete();
        EXPECT_EQ(g->results.size(), 1u);
        g->failCreate = false;
        CP_MeasSubmit(&req);
        EXPECT_EQ(g->creates, 2u);
        CP_MeasSubmit(&req);
        EXPECT_EQ(g->creates, 2u);
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace cp_scan_meas_test
