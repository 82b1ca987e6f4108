// The DMR session's speed in fast mode: a radio in a direct-mode layer-2
// session receiving a continuous stream of CSBKs from peers on the
// simulated air, one burst in every slot of the stream's timeslots. The
// whole receive path runs: the peers' bursts on the air, the radio's
// attachment, the DSP model's receiver (indications 60, 69 and 66), the DSP
// link and its dispatch into the "CP task", the MAC adapter, and layer 2
// (session, data link, CSBK receiver) up to the CSBK service slot.
//
// Each iteration is one boot: the session is started untimed, then the
// stream runs for kStreamSeconds of virtual time, timed. Counters:
//   virtual_s_per_wall_s  virtual seconds per wall second of the stream. A
//                         slot is 30 ms: at 1,000 a burst may cost up to
//                         ~30 us of host time; the goal is at least 1,000.
//   bursts_per_wall_s     bursts reaching layer 2 per wall second;
//   us_per_burst          wall microseconds per burst (everything the host
//                         does in the stream: air, models, kernel, firmware);
//   instructions_per_burst (where the host allows the counter);
//   bursts, csbks         per boot: bursts layer 2 was handed, CSBKs its
//                         service slot 1 was given;
//   events                per boot: session events reported during the stream;
//   error_reports         error reports during the stream.
// A boot fails when the session does not become active, when a burst sent
// is not handed to layer 2 or a CSBK not given to service slot 1, or when
// the heap grows with the stream.
// The radio, the air and the session's start are the DMR air fixture's
// (tests/air/dmr_radio_fixture.h), as bench_dmr_data uses them.
// Arg: the number of timeslots streamed (1: timeslot 1, 2: both).
#include <benchmark/benchmark.h>

#include <cyg/kernel/kapi.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_radio.h"
#include "bench/bench_run.h"
#include "sim/air/dmr_peer.h"
#include "tests/air/dmr_radio_fixture.h"

namespace {

constexpr uint64_t kFrameUs = 2 * sim::air::kDmrSlotUs;
constexpr uint16_t kChannelNumber = 1;
constexpr long kStreamSeconds = 300;

// What one boot measured.
struct Boot {
    bool failed = false;
    std::string why;
    bool session_active = false;
    uint32_t session_state = 0;
    double seconds = 0;
    int64_t instructions = -1;
    uint64_t virtual_ms = 0;
    uint64_t sent = 0;    // bursts the peers put on the air
    uint64_t bursts = 0;  // bursts handed to layer 2
    uint64_t csbks = 0;   // CSBKs given to service slot 1
    uint64_t events = 0;  // session events reported
    unsigned error_reports = 0;
    int64_t heap_growth = 0;  // live heap bytes after the stream less before
};
Boot g_boot;
unsigned g_timeslots = 1;
long g_stream_ms = 0;

// ---- observers of layer 2

void Tap(const char* entry, uint16_t, uint32_t, const DMR_L2BurstTime*, const DMR_L2Burst* burst) {
    if (burst != nullptr && std::strcmp(entry, "DMR_L2OnBurst") == 0) ++g_boot.bursts;
}

void OnCsbk(uint32_t, uint8_t, uint32_t, uint32_t, UTIL_Pbuf* chain, uint16_t, const DMR_L2BurstTime*,
            const DMR_L2DataContext*, uint8_t*) {
    ++g_boot.csbks;
    if (chain != nullptr) UTIL_PbufFreeChain(chain);
}

void OnEvent(uint16_t, uint32_t, uint32_t, int16_t, uint16_t, uint16_t, uint32_t, uint16_t) { ++g_boot.events; }

// A CSBK as a peer sends it: last block, opcode 4, feature set 0, target
// and source addresses, the CRC with the CSBK mask.
std::array<uint8_t, sim::air::kDmrPayloadBytes> Csbk() {
    std::array<uint8_t, sim::air::kDmrPayloadBytes> p{};
    const uint8_t bytes[10] = {0x84, 0x00, 0x00, 0x00, 0x12, 0x34, 0x56, 0x00, 0x00, 0x07};
    std::memcpy(p.data(), bytes, sizeof bytes);
    DMR_HeaderSeal(p.data(), DMR_MASK_CSBK);
    return p;
}

// A peer on the radio's receive frequency sending a CSBK in every slot of
// its timeslot from air time `from_us` for `ms`.
std::unique_ptr<sim::DmrPeer> MakePeer(sim::air::Medium& medium, uint32_t freq_hz, unsigned timeslot,
                                       uint64_t from_us, long ms) {
    sim::DmrPeerConfig c;
    c.id = 6 + timeslot;
    c.freq_hz = freq_hz;
    c.colour_code = dmrair::kColourCode;
    c.timeslot = timeslot;
    sim::DmrPeerSend send;
    send.burst.data_type = DMR_L2_BURST_CK;
    send.burst.sync = sim::air::DmrSync::kData;
    send.burst.payload = Csbk();
    const uint64_t frames = static_cast<uint64_t>(ms) * 1000 / kFrameUs;
    for (uint64_t f = 0; f < frames; ++f) {
        send.at_us = from_us + f * kFrameUs;
        c.sends.push_back(send);
    }
    return std::make_unique<sim::DmrPeer>(medium, std::move(c), nullptr);
}

uint32_t LiveHeapBytes() {
    OS_HeapStats stats;
    OS_HeapGetStats(&stats);
    return stats.live_bytes;
}

void Fail(const char* why) {
    g_boot.failed = true;
    g_boot.why = why;
}

// The radio started as the DMR air fixture starts it, layer 2's input
// tapped, then a direct-mode session on the stream's timeslots (the receive
// frequency as both tune frequencies) with the CSBK service slot taken, and
// the peers' stream run, timed.
void Body(cyg_addrword_t) {
    if (!dmrair::StartRadio()) {
        Fail("the DSP did not boot");
        plat::RequestStop();
        return;
    }
    DMR_L2SetInputTapForTest(Tap);
    {
        dmrair::Air air;
        const uint16_t channel_word =
            static_cast<uint16_t>(kChannelNumber | (g_timeslots == 2 ? DMR_L2_SLOTS : DMR_L2_SLOT1));
        g_boot.session_active =
            dmrair::StartSession(air.rx_hz(), air.rx_hz(), DMR_L2_MODE_DIRECT, OnEvent, channel_word);
        g_boot.session_state = DMR_L2GetSessionState();
        if (!g_boot.session_active) {
            Fail(("the session did not become active (state " + std::to_string(g_boot.session_state) + ")").c_str());
        } else {
            DMR_RegisterChannelEvent(DMR_L2_SVC_CSBK, OnCsbk);
            // The stream starts one frame ahead (the peers announce their
            // bursts ahead of their slots) and is run until one frame
            // after its last slot, so that every burst is taken.
            const uint64_t from_us = air.clock.Now() + kFrameUs;
            std::vector<std::unique_ptr<sim::DmrPeer>> peers;
            for (unsigned ts = 1; ts <= g_timeslots; ++ts) {
                peers.push_back(MakePeer(air.medium, air.rx_hz(), ts, from_us, g_stream_ms));
            }
            g_boot.bursts = 0;
            g_boot.csbks = 0;
            g_boot.events = 0;
            const unsigned reports = SYSERR_RecentCount();
            const uint32_t live = LiveHeapBytes();
            const uint64_t start_ms = OS_GetTimeMs();
            const uint64_t stream_ms = static_cast<uint64_t>(g_stream_ms) + 3 * kFrameUs / 1000;
            const bench::CallCost cost = bench::TimeCalls(1, [stream_ms] { dmrair::RunFor(stream_ms); });
            g_boot.seconds = cost.seconds;
            g_boot.instructions = cost.instructions;
            g_boot.virtual_ms = OS_GetTimeMs() - start_ms;
            g_boot.error_reports = SYSERR_RecentCount() - reports;
            g_boot.heap_growth = static_cast<int64_t>(LiveHeapBytes()) - live;
            for (const auto& p : peers) g_boot.sent += p->bursts_sent();
        }
    }
    DMR_L2SetInputTapForTest(nullptr);
    plat::RequestStop();
}

void BM_DmrSessionBurstStream(benchmark::State& state) {
    static bool board = plat::SetUpBoard(nullptr);
    (void)board;
    g_timeslots = static_cast<unsigned>(state.range(0));
    g_stream_ms = bench::Scaled(kStreamSeconds, kStreamSeconds) * 1000;
    Boot total;
    total.instructions = 0;
    for (auto _ : state) {
        benchradio::PowerOnRadio();
        g_boot = Boot{};
        if (!bench::CheckEnd(state, bench::RunOnBenchThread(Body))) return;
        if (g_boot.failed) {
            bench::Fail(state, g_boot.why);
            return;
        }
        if (g_boot.csbks != g_boot.bursts) {
            char text[120];
            std::snprintf(text, sizeof text, "layer 2 was handed %llu CSBKs, service slot 1 was given %llu",
                          static_cast<unsigned long long>(g_boot.bursts), static_cast<unsigned long long>(g_boot.csbks));
            bench::Fail(state, text);
            return;
        }
        if (g_boot.bursts == 0 || g_boot.bursts != g_boot.sent) {
            char text[120];
            std::snprintf(text, sizeof text, "the peers sent %llu bursts, layer 2 was handed %llu",
                          static_cast<unsigned long long>(g_boot.sent), static_cast<unsigned long long>(g_boot.bursts));
            bench::Fail(state, text);
            return;
        }
        // A stream that holds on to memory per burst would end the radio.
        if (g_boot.heap_growth >= static_cast<int64_t>(g_boot.bursts)) {
            char text[120];
            std::snprintf(text, sizeof text, "the heap grew by %lld bytes over %llu bursts",
                          static_cast<long long>(g_boot.heap_growth), static_cast<unsigned long long>(g_boot.bursts));
            bench::Fail(state, text);
            return;
        }
        total.seconds += g_boot.seconds;
        total.virtual_ms += g_boot.virtual_ms;
        total.bursts += g_boot.bursts;
        total.csbks += g_boot.csbks;
        total.events += g_boot.events;
        total.error_reports += g_boot.error_reports;
        total.session_active = g_boot.session_active;
        total.session_state = g_boot.session_state;
        total.instructions =
            total.instructions < 0 || g_boot.instructions < 0 ? -1 : total.instructions + g_boot.instructions;
    }
    const double boots = static_cast<double>(state.iterations());
    const double bursts = static_cast<double>(total.bursts);
    state.counters["virtual_s_per_wall_s"] = static_cast<double>(total.virtual_ms) / 1e3 / total.seconds;
    state.counters["bursts_per_wall_s"] = bursts / total.seconds;
    state.counters["us_per_burst"] = total.seconds * 1e6 / bursts;
    if (total.instructions >= 0) state.counters["instructions_per_burst"] = static_cast<double>(total.instructions) / bursts;
    state.counters["bursts"] = bursts / boots;
    state.counters["csbks"] = static_cast<double>(total.csbks) / boots;
    state.counters["events"] = static_cast<double>(total.events) / boots;
    state.counters["error_reports"] = static_cast<double>(total.error_reports);
}
BENCHMARK(BM_DmrSessionBurstStream)->Arg(1)->Arg(2)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

RADIO_BENCHMARK_MAIN();
