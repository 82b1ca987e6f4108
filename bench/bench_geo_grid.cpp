// Grid references: one conversion of a position to a UTM grid reference
// (Redfearn's series in double precision, default WGS84 settings) with its
// 100 km square letters and six-figure number, as the "DATABASE task" job
// and the position display do it. Counters: instructions and wall time per
// conversion ("instructions_per_call", "us_per_call").
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/bench_run.h"
#include "location/geo_grid.h"

namespace {

void BM_GridConversion(benchmark::State& state) {
    GEO_GridSetSettingsForTest(nullptr);
    const long calls = bench::Scaled(100000);
    uint32_t minutes = 0;
    GEO_MgrsRecord square{};
    uint32_t number = 0;
    int32_t zone = 0;
    for (auto _ : state) {
        const bench::CallCost cost = bench::TimeCalls(calls, [&] {
            int32_t northing = 0;
            uint32_t easting = 0;
            char band = 0;
            // 51°30'N, 0°0..59'W: the longitude changes from call to call.
            minutes = (minutes + 1) % 60;
            GEO_LatLonToGrid(&northing, &easting, &zone, &band, 51, 30, 1234, 0, minutes, 5000, 0, 1);
            const GEO_MgrsRecord in{static_cast<uint8_t>(zone), band, 0, 0, easting, static_cast<uint32_t>(northing)};
            GEO_MgrsSquareLetters(&in, &square);
            GEO_SixFigureReference(easting, static_cast<uint32_t>(northing), &number);
            benchmark::DoNotOptimize(number);
        });
        if (zone != 30 || square.band != 'U') {
            bench::Fail(state, "51N 0W did not convert to zone 30U");
            break;
        }
        state.counters["us_per_call"] = cost.seconds * 1e6 / static_cast<double>(calls);
        if (cost.instructions >= 0) {
            state.counters["instructions_per_call"] =
                static_cast<double>(cost.instructions) / static_cast<double>(calls);
        }
    }
}
BENCHMARK(BM_GridConversion)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

RADIO_BENCHMARK_MAIN();
