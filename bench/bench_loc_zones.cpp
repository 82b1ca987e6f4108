// Location zone figures: a collect-all zone scan of 500 polygons of 50
// corners that all contain the position (50 slices of 10 zones, each run at
// once on an idle system), and one zone evaluation with 20 active zones that
// all leave while 20 others are entered (entry and exit ranges, selection
// candidates, the action lists handed on).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "location/zones/loc_actions.h"
#include "location/zones/loc_zones.h"
#include "plat/board.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "tools/codeplug/config.h"
#include "tools/codeplug/config_image.h"
#include "tools/codeplug/schema.h"

namespace {

constexpr uint32_t kZones = 500;
constexpr uint32_t kCorners = 50;

const std::vector<uint8_t>& Database1() {
    static std::vector<uint8_t> image;
    if (image.empty()) {
        codeplug::Config config;
        std::vector<std::string> errors;
        codeplug::ParseConfig(std::string(codeplug::EmbeddedDefaultConfig()), codeplug::BuiltInSchema(), config,
                              errors);
        image = codeplug::ConfigDatabaseImage(config, 1);
    }
    return image;
}

long g_calls;
bool g_failed;
double g_seconds;
int64_t g_instructions;
uint32_t g_hits;

void Found(const uint16_t*, uint32_t count, const LOC_CoordinateRecord*, const LOC_CoordinateRecord*) {
    g_hits = count;
}

void SetUpTask() {
    OS_InitTaskSystem();
    const OS_TaskRecord* row = OS_GetTaskRecord(OS_TASK_PERS);
    OS_QueueInit(OS_GetTaskQueue(OS_TASK_PERS), row->pool.get(), row->pool_units, 0, 0, 0);
}

// 500 polygons: the same 50-gon of about 1 km around the origin.
void InstallPolygons() {
    auto* zones = static_cast<LOC_Zone*>(OS_Calloc(kZones, sizeof(LOC_Zone)));
    auto* points = static_cast<LOC_Point*>(OS_Calloc(kZones * kCorners, sizeof(LOC_Point)));
    for (uint32_t z = 0; z < kZones; ++z) {
        zones[z] = LOC_Zone{static_cast<uint16_t>(kCorners), static_cast<uint16_t>(z * kCorners), LOC_SHAPE_POLYGON, 0, 0};
        for (uint32_t i = 0; i < kCorners; ++i) {
            const double a = 2 * M_PI * i / kCorners;
            points[z * kCorners + i] = {static_cast<int32_t>(5400 * std::cos(a)), static_cast<int32_t>(5400 * std::sin(a))};
        }
    }
    LOC_SetScanTables(kZones, zones, points);
}

void RunScan(cyg_addrword_t) {
    SetUpTask();
    InstallPolygons();
    const LOC_CoordinateRecord lon{0, 0, 0, 0, 3};
    const LOC_CoordinateRecord lat{0, 0, 0, 0, 1};
    g_failed = false;
    const bench::CallCost cost = bench::TimeCalls(g_calls, [&] {
        g_hits = 0;
        LOC_StartZoneScan(&lon, &lat, LOC_Position{0, 0}, 1, nullptr, 0, &Found);
        if (g_hits != kZones) g_failed = true;
    });
    g_seconds = cost.seconds;
    g_instructions = cost.instructions;
    LOC_FreeScanTables();
    plat::RequestStop();
}

// 40 zones, each with 3 entry actions (a selection of code 3, a level, a
// notice) and 2 exit actions; the evaluation alternates between zones 0..19
// and 20..39 containing the position.
void RunEvaluation(cyg_addrword_t) {
    SetUpTask();
    constexpr uint32_t n = 40;
    auto* zone_actions = static_cast<LOC_ZoneActions*>(OS_Calloc(n, sizeof(LOC_ZoneActions)));
    auto* actions = static_cast<LOC_Action*>(OS_Calloc(n * 5, sizeof(LOC_Action)));
    for (uint32_t z = 0; z < n; ++z) {
        zone_actions[z] = {static_cast<uint16_t>(z * 5), 3, static_cast<uint16_t>(z * 5 + 3), 2};
        actions[z * 5] = {3, static_cast<uint16_t>(z), 0};
        actions[z * 5 + 1] = {6, 2, 0};
        actions[z * 5 + 2] = {10, 0, 0};
        actions[z * 5 + 3] = {7, 2, 0};
        actions[z * 5 + 4] = {12, 0, 0};
    }
    auto* defaults = static_cast<LOC_Action*>(OS_Calloc(2, sizeof(LOC_Action)));
    LOC_InstallActions(n, zone_actions, actions, n * 5, defaults, 0, 0, 0, 0, 0, 0);
    // The controller's start creates the request queue the actions fill.
    LOC_CreateQueue();
    uint16_t a[20];
    uint16_t b[20];
    for (uint16_t i = 0; i < 20; ++i) {
        a[i] = i;
        b[i] = static_cast<uint16_t>(20 + i);
    }
    const LOC_CoordinateRecord lon{5, 0, 0, 0, 3};
    const LOC_CoordinateRecord lat{52, 0, 0, 0, 1};
    LOC_EvaluateZones(a, 20, &lon, &lat);
    bool second = false;
    g_failed = false;
    const OS_TaskRecord* pers = OS_GetTaskRecord(OS_TASK_PERS);
    const bench::CallCost cost = bench::TimeCalls(g_calls, [&] {
        second = !second;
        LOC_EvaluateZones(second ? b : a, 20, &lon, &lat);
        // Nothing handles the PERS task's queue here: the actions' messages
        // are dropped with a queue reset (a few stores) so the pool never
        // fills however many evaluations run.
        OS_QueueClose(OS_GetTaskQueue(OS_TASK_PERS));
        OS_QueueInit(OS_GetTaskQueue(OS_TASK_PERS), pers->pool.get(), pers->pool_units, 0, 0, 0);
        uint16_t active[LOC_MAX_ACTIVE];
        if (LOC_GetActiveZonesForTest(active) != 20 || active[0] != (second ? 20 : 0)) g_failed = true;
    });
    g_seconds = cost.seconds;
    g_instructions = cost.instructions;
    LOC_ActionsResetForTest();
    LOC_ZonesResetForTest();
    plat::RequestStop();
}

void Measure(benchmark::State& state, cyg_thread_entry_t* entry, long calls, const char* per, const char* why) {
    static bool board = plat::SetUpBoard(nullptr);
    (void)board;
    g_calls = bench::Scaled(calls);
    double total = 0;
    int64_t instructions = 0;
    for (auto _ : state) {
        bench::PowerOn();
        bench::LoadMemDatabase1(Database1());
        g_failed = true;
        const plat::RunEnd end = bench::RunOnBenchThread(entry);
        bench::UnloadMemDatabases();
        if (!bench::CheckEnd(state, end)) return;
        if (g_failed) {
            bench::Fail(state, why);
            return;
        }
        total += g_seconds;
        instructions = instructions < 0 || g_instructions < 0 ? -1 : instructions + g_instructions;
    }
    const double count = static_cast<double>(state.iterations()) * static_cast<double>(g_calls);
    state.SetItemsProcessed(static_cast<int64_t>(count));
    state.counters[std::string("us_per_") + per] = total * 1e6 / count;
    if (instructions >= 0) state.counters[std::string("instructions_per_") + per] = static_cast<double>(instructions) / count;
}

void BM_CollectAllScanOf500Polygons(benchmark::State& state) {
    Measure(state, RunScan, 20, "scan", "a scan did not find all 500 zones");
    state.counters["slices_per_scan"] = kZones / LOC_BATCH;
}
BENCHMARK(BM_CollectAllScanOf500Polygons)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EvaluationWith20ActiveZones(benchmark::State& state) {
    Measure(state, RunEvaluation, 2000, "evaluation", "an evaluation did not keep the 20 zones entered");
}
BENCHMARK(BM_EvaluationWith20ActiveZones)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

RADIO_BENCHMARK_MAIN();
