// One analog data packet decode: the Viterbi decoder's 56 add-compare-select
// steps over 64 states, the traceback and the check word, on a packet with
// two bit errors. Counters: instructions and wall time per decode
// ("instructions_per_call", "us_per_call").
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/bench_run.h"
#include "signalling/packets/sig_packets.h"

namespace {

void BM_PacketDecode(benchmark::State& state) {
    uint16_t packet[SIG_PACKET_WORDS];
    SIG_BuildDataPacket(0xD000, 12345, packet);
    // The modem's received words: the interleaved words, free of the
    // differential coding, here with two bit errors.
    uint16_t words[SIG_PACKET_CODED_WORDS];
    uint32_t prev = 1;
    for (uint32_t w = 0; w < SIG_PACKET_CODED_WORDS; ++w) {
        words[w] = 0;
        for (int bit = 15; bit >= 0; --bit) {
            const uint32_t b = (((packet[6 + w] >> bit) & 1u) ^ 1u) ^ prev;
            words[w] = static_cast<uint16_t>(words[w] | b << bit);
            prev = b;
        }
    }
    words[1] ^= 0x0400;
    words[5] ^= 0x0002;
    const long calls = bench::Scaled(10000);
    uint16_t type = 0, value = 0;
    for (auto _ : state) {
        const bench::CallCost cost = bench::TimeCalls(calls, [&] {
            benchmark::DoNotOptimize(SIG_DataPacketDecode(words, &type, &value));
        });
        if (type != 0xD000 || value != 12345) {
            bench::Fail(state, "the packet did not decode");
            break;
        }
        state.counters["us_per_call"] = cost.seconds * 1e6 / static_cast<double>(calls);
        if (cost.instructions >= 0) {
            state.counters["instructions_per_call"] = static_cast<double>(cost.instructions) / static_cast<double>(calls);
        }
    }
}

BENCHMARK(BM_PacketDecode)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

RADIO_BENCHMARK_MAIN();
