// The configuration databases: compiling the built-in default configuration
// text, writing its four images through the update sessions on a flash in
// memory (as the codeplug tool does), and reading them back to text.
// Counters: image bytes per database and the virtual time the writing took.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "plat/kernel.h"
#include "tools/codeplug/codeplug.h"

namespace {

void BM_CompileDefaultText(benchmark::State& state) {
    for (auto _ : state) {
        codeplug::Config c;
        std::vector<std::string> errors;
        benchmark::DoNotOptimize(codeplug::CompileConfig(codeplug::EmbeddedDefaultConfig(), c, errors));
    }
}
BENCHMARK(BM_CompileDefaultText)->Unit(benchmark::kMillisecond);

void BM_WriteDefaultImages(benchmark::State& state) {
    codeplug::Config c;
    std::vector<std::string> errors;
    if (!codeplug::CompileConfig(codeplug::EmbeddedDefaultConfig(), c, errors)) {
        bench::Fail(state, "the default configuration does not compile");
        return;
    }
    codeplug::Images images;
    for (auto _ : state) {
        std::string error;
        if (!codeplug::BuildImages(c, images, error)) {
            bench::Fail(state, error);
            return;
        }
    }
    for (uint32_t db = 0; db < codeplug::kDatabases; ++db) {
        state.counters["db" + std::to_string(db) + "_bytes"] = static_cast<double>(images[db].size());
    }
    state.counters["virtual_s"] = static_cast<double>(plat::CountsToUs(plat::Now())) / 1e6;
}
BENCHMARK(BM_WriteDefaultImages)->Unit(benchmark::kMillisecond)->Iterations(bench::Smoke() ? 1 : 3);

void BM_ReadImagesToText(benchmark::State& state) {
    codeplug::Config c;
    std::vector<std::string> errors;
    codeplug::Images images;
    std::string error;
    if (!codeplug::CompileConfig(codeplug::EmbeddedDefaultConfig(), c, errors) ||
        !codeplug::BuildImages(c, images, error)) {
        bench::Fail(state, "the default images cannot be built: " + error);
        return;
    }
    for (auto _ : state) {
        codeplug::Config back;
        if (!codeplug::ReadImages(images, codeplug::BuiltInSchema(), back, error)) {
            bench::Fail(state, error);
            return;
        }
        benchmark::DoNotOptimize(codeplug::FormatConfig(back, codeplug::BuiltInSchema()));
    }
}
BENCHMARK(BM_ReadImagesToText)->Unit(benchmark::kMillisecond);

}  // namespace

RADIO_BENCHMARK_MAIN();
