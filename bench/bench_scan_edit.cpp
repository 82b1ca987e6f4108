// Scan list editing on the default configuration in flash: once a member
// is out of list 0's full pool, one member added and removed again, each change one update session of
// database 1 whose writes wait for the "DATABASE task". Counters: the
// virtual time of an add and of a removal (the waits for the database jobs
// and the commit), and the wall time of the pair.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "callproc/scan/cp_scan_edit.h"
#include "plat/kernel.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "tools/codeplug/codeplug.h"
#include "tools/codeplug/storage_pass.h"
#include "tools/codeplug/writer.h"

namespace {

constexpr uint16_t kMember = 20;  // not a member of list 0
constexpr uint16_t kFreed = 7;    // the last member of list 0

void BM_ScanListAddThenRemove(benchmark::State& state) {
    codeplug::Config c;
    std::vector<std::string> errors;
    if (!codeplug::CompileConfig(codeplug::EmbeddedDefaultConfig(), c, errors)) {
        bench::Fail(state, "the default configuration does not compile");
        return;
    }
    static const bool board = plat::SetUpBoard(nullptr);
    if (!board) {
        bench::Fail(state, "cannot set up the board");
        return;
    }
    plat::MapNorFlashMemory();
    static const long pairs = bench::Scaled(20, 10);
    static double add_ms, remove_ms;
    static std::string failure;
    double wall = 0;
    for (auto _ : state) {
        add_ms = remove_ms = 0;
        failure.clear();
        const auto t0 = std::chrono::steady_clock::now();
        const plat::RunEnd end = codeplug::RunStoragePass([&] {
            std::string error;
            if (!codeplug::WriteDatabase(1, codeplug::BuiltInSchema(), c, error) || !DB_IsLoaded(1)) {
                failure = "database 1 not written: " + error;
                return;
            }
            // The default list's pool is full: one member out frees a record.
            if (CP_ScanEditRemove(0, kFreed) != CP_SCAN_EDIT_REMOVED) {
                failure = "no record could be freed";
                return;
            }
            const uint32_t members = DB_CountChain011019(0);
            for (long i = 0; i < pairs; ++i) {
                const uint64_t a = plat::Now();
                const uint32_t added = CP_ScanEditAdd(0, kMember);
                const uint64_t b = plat::Now();
                const uint32_t removed = CP_ScanEditRemove(0, kMember);
                const uint64_t e = plat::Now();
                if (added != CP_SCAN_EDIT_ADDED || removed != CP_SCAN_EDIT_REMOVED) {
                    failure = "edit results " + std::to_string(added) + ", " + std::to_string(removed);
                    return;
                }
                add_ms += static_cast<double>(b - a) / plat::kCountsPerMs;
                remove_ms += static_cast<double>(e - b) / plat::kCountsPerMs;
            }
            if (DB_CountChain011019(0) != members) failure = "the ring did not come back to its size";
        });
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!bench::CheckEnd(state, end) || !failure.empty()) {
            if (!failure.empty()) bench::Fail(state, failure);
            return;
        }
    }
    state.counters["add_virtual_ms"] = add_ms / static_cast<double>(pairs);
    state.counters["remove_virtual_ms"] = remove_ms / static_cast<double>(pairs);
    state.counters["pairs"] = static_cast<double>(pairs);
}
BENCHMARK(BM_ScanListAddThenRemove)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

RADIO_BENCHMARK_MAIN();
