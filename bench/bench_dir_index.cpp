// Cost of the editable directory's address index in the "PERS task": one
// build of the index over 100 usable rows (each holds a number on the
// kind-4 network of personality 0), run to its end as it runs when no other
// message waits, then one caller-name lookup (UILIST_FormatPartyName) of the
// number that sorts last.
// Counters:
//   us_per_build_and_lookup            wall microseconds per build and lookup;
//   instructions_per_build_and_lookup  (where the host allows the counter).
// A run fails when the index is not ready or the lookup does not find the
// entry's name.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "mmi_screens/lists/uilist_dir_index.h"
#include "mmi_screens/lists/uilist_selector.h"
#include "pers/pers_startup.h"
#include "plat/board.h"
#include "storage/db_image.h"
#include "tools/codeplug/config.h"
#include "tools/codeplug/config_image.h"
#include "tools/codeplug/schema.h"

namespace {

constexpr uint32_t kRows = 100;
constexpr uint32_t kBase = 5000;  // row r holds number kBase + 7 r (the last sorts last)

// Database 1: the default configuration with 100 editable entries "E<r>".
const std::vector<uint8_t>& Database1() {
    static std::vector<uint8_t> image;
    if (!image.empty()) return image;
    codeplug::Config config;
    std::vector<std::string> errors;
    if (!codeplug::ParseConfig(codeplug::EmbeddedDefaultConfig(), codeplug::BuiltInSchema(), config, errors)) {
        return image;
    }
    for (uint32_t table : {0xBEu, 0xBFu, 0xC0u, 0xC3u}) config.tables[1][table].entries = kRows;
    codeplug::TableValues& entries = config.tables[1][0xBE];
    codeplug::TableValues& addresses = config.tables[1][0xC0];
    for (uint32_t r = 0; r < kRows; ++r) {
        const std::string name = "E" + std::to_string(r);
        entries.cells[{0, r}] = std::vector<uint32_t>(name.begin(), name.end());
        entries.cells[{4, r}] = {r};       // address link
        entries.cells[{6, r}] = {0xFFFF};  // no code
        addresses.cells[{3, r}] = {4};
        addresses.cells[{4, r}] = {0};
        addresses.cells[{5, r}] = {kBase + 7 * r};
    }
    config.tables[1][0x15].cells[{80, 0}] = {0};  // personality 0: kind-4 network 0
    image = codeplug::ConfigDatabaseImage(config, 1);
    return image;
}

long g_runs;
bool g_ok;
bench::CallCost g_cost;

void BuildAndLookUp() {
    UILIST_DirRebuildIndex();
    char name[48];
    uint32_t length = 0;
    UILIST_FormatPartyName(kBase + 7 * (kRows - 1), 0, name, sizeof name, &length, nullptr);
    g_ok &= UILIST_DirIndexReady() && std::strcmp(name, "E99") == 0;
}

void Run(cyg_addrword_t) {
    PERS_SetRadioModeForTest(PERS_MODE_CONVENTIONAL);
    UILIST_SelectorInit();
    UILIST_DirIndexResetForTest();
    g_ok = true;
    g_cost = bench::TimeCalls(g_runs, BuildAndLookUp);
    PERS_StartupResetForTest();
    plat::RequestStop();
    cyg_thread_delay(1);
}

void BM_DirIndexBuildAndLookup(benchmark::State& state) {
    g_runs = bench::Scaled(state.range(0));
    // The board's register models: the reset entry reads the board control
    // and interrupt registers.
    static bool board = plat::SetUpBoard(nullptr);
    if (!board) {
        bench::Fail(state, "cannot set up the board");
        return;
    }
    if (Database1().empty()) {
        bench::Fail(state, "the default configuration does not parse");
        return;
    }
    for (auto _ : state) {
        bench::PowerOn();
        bench::LoadMemDatabase1(Database1());
        g_ok = false;
        const plat::RunEnd end = bench::RunOnBenchThread(Run);
        bench::UnloadMemDatabases();
        if (!bench::CheckEnd(state, end)) break;
        if (!g_ok) {
            bench::Fail(state, "the index did not find the caller's name");
            break;
        }
        state.SetIterationTime(g_cost.seconds);
    }
    const auto runs = static_cast<double>(g_runs);
    state.counters["us_per_build_and_lookup"] = g_cost.seconds * 1e6 / runs;
    if (g_cost.instructions >= 0) {
        state.counters["instructions_per_build_and_lookup"] = static_cast<double>(g_cost.instructions) / runs;
    }
}
BENCHMARK(BM_DirIndexBuildAndLookup)->Arg(200)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

RADIO_BENCHMARK_MAIN();
