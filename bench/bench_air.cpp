// The simulated air's own cost: one station sending FFSK without a pause
// (as a control channel does, 1200 bit/s) to n listening stations, on the
// hand-driven clock. Each iteration is one second of air time: 1200 bits
// appended a word at a time, 75 chunks delivered to every listener, the
// emission's start and end. "events" counts the clock's entries run and the
// receptions delivered; their rate is the air's events per wall second.
// BM_MptCcStationSecond: the same for the scripted control channel station.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/bench_run.h"
#include "sim/air/air.h"
#include "sim/air/mpt_cc_station.h"

namespace {

using sim::air::BitsToUs;

constexpr uint32_t kFrequency = 456012500;

void BM_AirStreamSecond(benchmark::State& state) {
    const auto listeners = static_cast<uint32_t>(state.range(0));
    sim::air::ManualClock clock;
    sim::air::Medium medium(clock);
    medium.Join(1, nullptr);
    uint64_t heard = 0;
    for (uint32_t i = 0; i < listeners; ++i) {
        medium.Join(10 + i, [&heard](const sim::air::Reception& r) { heard += r.count; });
        medium.Tune(10 + i, kFrequency);
    }
    uint64_t events = 0;
    for (auto _ : state) {
        const uint64_t start = clock.Now() + sim::air::kAnnounceLeadUs;
        const uint64_t id = medium.Announce({1, kFrequency, start, sim::air::EmissionKind::kFfsk, 0});
        const uint64_t executed = clock.executed();
        const uint64_t delivered = medium.deliveries();
        // Words become known one word ahead of the air, as a modem takes them.
        for (uint16_t w = 0; w < 75; ++w) {
            medium.AppendBits(id, static_cast<uint16_t>(0xC4D7 ^ w), 16);
            clock.RunUntil(start + BitsToUs(16u * w));
        }
        medium.Close(id);
        clock.RunUntil(start + BitsToUs(1200) + 1);
        events += (clock.executed() - executed) + (medium.deliveries() - delivered);
    }
    benchmark::DoNotOptimize(heard);
    state.counters["events"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate);
    state.counters["air_s_per_wall_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel("one iteration = one air second of continuous FFSK");
}
BENCHMARK(BM_AirStreamSecond)->Arg(1)->Arg(4)->Arg(16);

// The scripted control channel as a station (radio-sim --air): its steps on
// the clock, its downlink on the air, heard by one listener. One iteration =
// one air second; "events" as above.
void BM_MptCcStationSecond(benchmark::State& state) {
    sim::MptControlChannelConfig c;
    c.id = 2;
    c.freq_hz = kFrequency;
    c.uplink_hz = kFrequency - 5000000;
    c.sys = 0x1234;
    c.chan = 1;
    sim::air::ManualClock clock;
    sim::air::Medium medium(clock);
    uint64_t heard = 0;
    medium.Join(10, [&heard](const sim::air::Reception& r) { heard += r.count; });
    medium.Tune(10, kFrequency);
    sim::MptCcStation cc(medium, c, nullptr);
    uint64_t events = 0;
    for (auto _ : state) {
        const uint64_t executed = clock.executed();
        const uint64_t delivered = medium.deliveries();
        clock.Advance(1000000);
        events += (clock.executed() - executed) + (medium.deliveries() - delivered);
    }
    benchmark::DoNotOptimize(heard);
    state.counters["events"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate);
    state.counters["events_per_air_s"] = static_cast<double>(events) / static_cast<double>(state.iterations());
    state.counters["air_s_per_wall_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MptCcStationSecond);

}  // namespace

RADIO_BENCHMARK_MAIN();
