// DMR layer-2 checks: one Reed-Solomon (12,9) decode of a voice LC header
// with one byte in error (syndromes, Berlekamp-Massey, the correction), and
// the message CRC-32 of a 1500-byte message (pairs swapped, chained over
// rate 1 blocks of 24 bytes). Counters: instructions and wall time per call
// ("instructions_per_call", "us_per_call").
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/bench_run.h"
#include "dmr/l2/dmr_formats.h"

namespace {

// Callers reach this only after their result check has passed, so a wrong result never gets
// figures. A negative instruction count means the host gave none, and the counter is then left
// out.
void Report(benchmark::State& state, const bench::CallCost& cost, long calls) {
    state.counters["us_per_call"] = cost.seconds * 1e6 / static_cast<double>(calls);
    if (cost.instructions >= 0) {
        state.counters["instructions_per_call"] = static_cast<double>(cost.instructions) / static_cast<double>(calls);
    }
}

void BM_RsDecodeOneError(benchmark::State& state) {
    // Nine data bytes are listed; the other three start at zero and leave room for the check
    // bytes.
    uint8_t good[12] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x30, 0x39};
    DMR_RsEncode1209(good, DMR_RS_MASK_VOICE_LC);
    uint8_t bad[12];
    std::memcpy(bad, good, sizeof bad);
    bad[4] ^= 0x5A;
    const long calls = bench::Scaled(100000);
    uint8_t word[12];
    uint32_t result = 1;
    for (auto _ : state) {
        const bench::CallCost cost = bench::TimeCalls(calls, [&] {
            // The decoder corrects in place, so each call needs the corrupted word again; without
            // the copy, later calls would decode a word already repaired. The copy is inside the
            // timed cost.
            std::memcpy(word, bad, sizeof word);
            benchmark::DoNotOptimize(word);
            // The AND keeps a failure: one return of 0 holds result at 0 through all later calls.
            result &= DMR_RsDecode1209(word, DMR_RS_MASK_VOICE_LC);
            benchmark::ClobberMemory();
        });
        if (result != 1 || std::memcmp(word, good, 9) != 0) {
            bench::Fail(state, "the corrupted LC word was not corrected");
            break;
        }
        Report(state, cost, calls);
    }
}

void BM_MessageCrc32(benchmark::State& state) {
    std::vector<uint8_t> message(1500);
    uint32_t x = 0x2468ACE1u;
    for (auto& b : message) {
        // The fixed seed and the wrap modulo 2^32 give the same message each run. The top byte is
        // taken because the low bits of such a generator repeat quickly.
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    const uint32_t whole = DMR_MessageCrc32Update(message.data(), static_cast<uint32_t>(message.size()), 0);
    const long calls = bench::Scaled(10000);
    uint32_t running = 0;
    for (auto _ : state) {
        const bench::CallCost cost = bench::TimeCalls(calls, [&] {
            running = 0;
            for (uint32_t off = 0; off < message.size(); off += 24) {
                // 1500 = 62 * 24 + 12, so a call makes 63 updates and the last takes 12 bytes.
                const uint32_t n = message.size() - off < 24 ? static_cast<uint32_t>(message.size() - off) : 24u;
                running = DMR_MessageCrc32Update(message.data() + off, n, running);
            }
            benchmark::DoNotOptimize(running);
        });
        if (running != whole) {
            bench::Fail(state, "the chained CRC-32 differs from the one-pass value");
            break;
        }
        Report(state, cost, calls);
        state.counters["bytes"] = static_cast<double>(message.size());
    }
}

// One iteration is enough, as TimeCalls repeats the work inside it.
BENCHMARK(BM_RsDecodeOneError)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MessageCrc32)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

RADIO_BENCHMARK_MAIN();
