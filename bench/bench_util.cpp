// Throughput of the table-driven CRCs and of TEA, each beside a plain
// bit-by-bit reference computed in the same run. Bytes per second come from
// SetBytesProcessed; instructions per byte are reported when the benchmark
// library is run with --benchmark_perf_counters=INSTRUCTIONS (divide the
// counter by the bytes of one iteration, shown as "bytes").
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "system/util_crc.h"
#include "system/util_ring.h"
#include "system/util_tea.h"

namespace {

// The checksum benchmarks build their input once with this generator, outside the timed loop, and
// time one pass over it per iteration. The generator starts from a fixed value and keeps the top
// byte of each step, so every run and both sides of a pair see the same bytes. The cipher and ring
// benchmarks time one block and one write with its read back. All of them end in Finish, which
// turns iterations into bytes.
std::vector<uint8_t> Data(size_t n) {
    std::vector<uint8_t> d(n);
    uint32_t x = 0x12345678u;
    for (auto& b : d) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return d;
}

// Works least significant bit first: the byte enters at the low end and the register shifts right.
// The final complement cancels the all-ones start for empty input, which gives 0.
uint32_t BitwiseCrc32(const uint8_t* data, size_t n) {
    uint32_t reg = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        reg ^= data[i];
        for (int b = 0; b < 8; ++b) reg = (reg & 1u) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
    }
    return ~reg;
}

// Works most significant bit first, from zero, and complements the result, so empty input gives
// 0xFFFF. For the single byte 0x01 the register goes from 0x0100 to 0x8000 in seven shifts, the
// eighth leaves 0x1021, and the result is 0xEFDE.
uint16_t BitwiseCrc16(const uint8_t* data, size_t n) {
    uint16_t reg = 0;
    for (size_t i = 0; i < n; ++i) {
        reg = static_cast<uint16_t>(reg ^ (data[i] << 8));
        for (int b = 0; b < 8; ++b) {
            reg = (reg & 0x8000u) ? static_cast<uint16_t>((reg << 1) ^ 0x1021u) : static_cast<uint16_t>(reg << 1);
        }
    }
    return static_cast<uint16_t>(~reg);
}

// Must follow the timing loop, when the iteration count is final.
void Finish(benchmark::State& state, size_t bytesPerIteration) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytesPerIteration));
    state.counters["bytes"] = static_cast<double>(bytesPerIteration);
}

void BM_Crc32Table(benchmark::State& state) {
    const auto d = Data(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(UTIL_Crc32Update(d.data(), static_cast<uint32_t>(d.size()), 0));
    Finish(state, d.size());
}

void BM_Crc32Bitwise(benchmark::State& state) {
    const auto d = Data(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(BitwiseCrc32(d.data(), d.size()));
    Finish(state, d.size());
}

void BM_Crc16Table(benchmark::State& state) {
    const auto d = Data(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(UTIL_Crc16(d.data(), static_cast<uint32_t>(d.size())));
    Finish(state, d.size());
}

void BM_Crc16Bitwise(benchmark::State& state) {
    const auto d = Data(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(BitwiseCrc16(d.data(), d.size()));
    Finish(state, d.size());
}

void BM_TeaBlock(benchmark::State& state) {
    std::array<uint8_t, 8> block{1, 2, 3, 4, 5, 6, 7, 8};
    const std::array<uint8_t, 16> key{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                      0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
    for (auto _ : state) {
        // The block is encrypted in place, so each iteration works on the previous one's output
        // and cannot start before it is done.
        UTIL_TeaEncryptBlock(block.data(), key.data());
        benchmark::ClobberMemory();
    }
    Finish(state, block.size());
}

void BM_RingWriteRead(benchmark::State& state) {
    UTIL_Ring* ring = UTIL_RingCreate(3014);
    const auto d = Data(1200);
    std::vector<uint8_t> out(1200);
    for (auto _ : state) {
        UTIL_RingWrite(ring, d.data(), static_cast<uint32_t>(d.size()));
        benchmark::DoNotOptimize(UTIL_RingRead(ring, out.data(), static_cast<uint32_t>(out.size())));
    }
    UTIL_RingFree(ring);
    // The 1200 bytes count once per iteration, although they are both written and read.
    Finish(state, d.size());
}

// Table and bitwise versions take the same two sizes so that their rates can be compared directly.
BENCHMARK(BM_Crc32Table)->Arg(64)->Arg(4096);
BENCHMARK(BM_Crc32Bitwise)->Arg(64)->Arg(4096);
BENCHMARK(BM_Crc16Table)->Arg(64)->Arg(4096);
BENCHMARK(BM_Crc16Bitwise)->Arg(64)->Arg(4096);
BENCHMARK(BM_TeaBlock);
BENCHMARK(BM_RingWriteRead);

}  // namespace

BENCHMARK_MAIN();
