// Host cost of the scripted MPT1327 control channel: its downlink (slot
// decisions, codeword coding, the log) per codeword sent, and its uplink
// sync search and checking per bit heard. A control channel sends about 19
// codewords a second; a radio idling beside it in fast mode at 2,000
// virtual seconds a wall second leaves each about 25 us, of which this is
// the station's share. "us_per_codeword" and "ns_per_bit" are the figures.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/air/mpt_control_channel.h"

namespace {

sim::MptControlChannelConfig Config() {
    std::vector<sim::AirFileLine> lines = {{1, "mpt-cc freq=170012500 sys=0x1234 chan=1"},
                                           {2, "on RQR send ACK"},
                                           {3, "on RQX send ACKI"}};
    sim::MptControlChannelConfig config;
    std::string error;
    sim::ParseMptControlChannel(lines, &config, &error);
    return config;
}

// One virtual second of downlink a round, the log drained as a boot log would.
void BM_MptCcDownlinkSecond(benchmark::State& state) {
    sim::MptControlChannel cc(Config());
    std::vector<sim::MptCcWord> words;
    int64_t until = 0;
    int64_t codewords = 0;
    for (auto _ : state) {
        until += 1000000;
        words.clear();
        cc.ProduceDownlink(until, &words);
        codewords += static_cast<int64_t>(cc.TakeLog().size());
        benchmark::DoNotOptimize(words.data());
    }
    // Inverted rate of millionths of codewords: microseconds a codeword.
    state.counters["us_per_codeword"] = benchmark::Counter(static_cast<double>(codewords) / 1e6,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Uplink bursts (preamble, sync, a request the script matches against but
// does not answer, so that no answers pile up) heard 16 bits a call.
void BM_MptCcUplinkBurst(benchmark::State& state) {
    sim::MptControlChannel cc(Config());
    std::vector<uint16_t> burst = {0xAAAA, sim::kMptControlSync};
    const uint64_t cw = sim::MptEncode(0x800004400000 | (3ull << 40) | (42ull << 27) | (200ull << 5));
    for (int i = 3; i >= 0; --i) burst.push_back(static_cast<uint16_t>(cw >> (16 * i)));
    burst.push_back(0x5555);  // hangover and idle bits
    int64_t t = 0;
    int64_t bits = 0;
    for (auto _ : state) {
        for (uint16_t w : burst) {
            cc.HearBits(t, w);
            t += 13333;
        }
        bits += static_cast<int64_t>(burst.size()) * 16;
        cc.TakeLog();
    }
    state.counters["ns_per_bit"] = benchmark::Counter(static_cast<double>(bits) / 1e9,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_MptCcDownlinkSecond);
BENCHMARK(BM_MptCcUplinkBurst);

}  // namespace

BENCHMARK_MAIN();
