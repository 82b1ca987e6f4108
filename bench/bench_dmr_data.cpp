// DMR packet data through the whole radio in fast mode: confirmed 1500-byte
// IP messages at rate 3/4 (94 blocks each) between the radio's own air
// interface and a scripted peer on the simulated air, in a direct-mode
// layer-2 session. Everything runs: the peer's codings, the air, the radio's
// attachment, the DSP model, the DSP link, the MAC adapter, layer 2's data
// link and its packet-data machines.
//
// Arg 0: the radio sends (DMR_L2Send, the peer ACKs); arg 1: the peer sends
// (the radio ACKs and delivers to service slot 6). Each iteration is one
// boot: the session is started untimed, then kMessages messages run one after
// another, timed. Counters:
//   wall_ms_per_message     wall milliseconds per message (everything the
//                           host does: air, models, kernel, firmware);
//   virtual_s_per_message   virtual seconds per message on the air (header,
//                           blocks, terminator, response);
//   virtual_s_per_wall_s    virtual seconds per wall second;
//   instructions_per_message (where the host allows the counter);
//   error_reports           error reports during the messages.
// A boot fails when a message is not completed with 0 and delivered once,
// whole, or when the heap grows with the messages.
// The continuous CSBK stream received is measured by bench_dmr_session
// (virtual seconds per wall second with the stream on one or both
// timeslots).
#include <benchmark/benchmark.h>

#include <cyg/kernel/kapi.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_radio.h"
#include "bench/bench_run.h"
#include "sim/air/dmr_peer.h"
#include "tests/air/dmr_radio_fixture.h"

namespace {

constexpr long kMessages = 20;
constexpr size_t kMessageBytes = 1500;
constexpr uint32_t kPeerAddress = 0x000077;
constexpr uint64_t kMessageLimitMs = 20000;  // virtual time one message may take

struct Boot {
    bool failed = false;
    std::string why;
    double seconds = 0;
    int64_t instructions = -1;
    uint64_t virtual_ms = 0;
    long messages = 0;
    unsigned error_reports = 0;
    int64_t heap_growth = 0;
};
Boot g_boot;
bool g_radio_sends = true;
long g_messages = kMessages;

uint32_t LiveHeapBytes() {
    OS_HeapStats stats;
    OS_HeapGetStats(&stats);
    return stats.live_bytes;
}

void Fail(const std::string& why) {
    if (g_boot.failed) return;
    g_boot.failed = true;
    g_boot.why = why;
}

// One message from the radio to the peer: the radio's completion 0, the
// peer's message whole.
bool RadioSends(sim::DmrPeer& peer, const std::vector<uint8_t>& message) {
    const size_t before = peer.messages().size();
    dmrair::g_record.completions.clear();
    const uint16_t handle =
        DMR_L2Send(dmrair::kChannelWord, DMR_L2_SVC_IP, DMR_L2_FLAG_CONFIRMED | DMR_L2_FLAG_RATE_3_4, kPeerAddress,
                   dmrair::Chain(message), 0, nullptr, 0, 0, nullptr, dmrair::RecordCompletion);
    if (handle == 0) {
        Fail("the send was refused");
        return false;
    }
    if (!dmrair::RunUntil([] { return !dmrair::g_record.completions.empty(); }, kMessageLimitMs)) {
        Fail("the send did not complete");
        return false;
    }
    if (dmrair::g_record.completions[0].status != DMR_L2_STATUS_DONE) {
        Fail("the send completed with " + std::to_string(dmrair::g_record.completions[0].status));
        return false;
    }
    if (peer.messages().size() != before + 1 || peer.messages().back().payload != message) {
        Fail("the peer did not get the message once, whole");
        return false;
    }
    return true;
}

// One message from the peer to the radio: delivered to service slot 6 once,
// whole, and the peer's outcome "ack".
bool PeerSends(sim::DmrPeer& peer, const std::vector<uint8_t>& message, const dmrair::Air& air) {
    const size_t outcomes = peer.outcomes().size();
    dmrair::g_record.deliveries.clear();
    sim::DmrPeerAction a;
    a.kind = sim::DmrPeerAction::Kind::kData;
    a.at_us = air.clock.Now() + sim::DmrPeer::kPrepareUs;
    a.to = dmrair::kOwnAddress;
    a.confirmed = true;
    a.rate_type = 8;  // rate 3/4
    a.payload = message;
    a.text = "data";
    peer.Act(a);
    // The radio delivers once its answer is out: the peer may hear the ACK
    // before the delivery is made.
    if (!dmrair::RunUntil([&peer, outcomes] {
            return peer.outcomes().size() > outcomes && !dmrair::g_record.deliveries.empty();
        }, kMessageLimitMs)) {
        Fail(peer.outcomes().size() > outcomes ? "the radio delivered nothing" : "the peer's message got no answer");
        return false;
    }
    if (peer.outcomes().back() != "ack") {
        Fail("the peer's message ended with " + peer.outcomes().back());
        return false;
    }
    if (dmrair::g_record.deliveries.size() != 1 || dmrair::g_record.deliveries[0].bytes != message) {
        Fail("the radio did not deliver the message once, whole (" +
             std::to_string(dmrair::g_record.deliveries.size()) + " deliveries, " +
             std::to_string(dmrair::g_record.deliveries.empty() ? 0 : dmrair::g_record.deliveries[0].bytes.size()) +
             " bytes)");
        return false;
    }
    return true;
}

void Body(cyg_addrword_t) {
    if (!dmrair::StartRadio()) {
        Fail("the DSP did not boot");
        plat::RequestStop();
        return;
    }
    {
        dmrair::g_record = {};
        dmrair::Air air;
        if (!dmrair::StartSession(air.rx_hz(), air.tx_hz(), DMR_L2_MODE_DIRECT, dmrair::RecordEvent)) {
            Fail("the session did not become active (state " + std::to_string(DMR_L2GetSessionState()) + ")");
        } else {
            DMR_RegisterChannelEvent(DMR_L2_SVC_IP, dmrair::RecordDelivery);
            sim::DmrPeerConfig pc;
            pc.id = 7;
            pc.address = kPeerAddress;
            pc.freq_hz = air.tx_hz();
            pc.tx_hz = air.rx_hz();
            pc.colour_code = dmrair::kColourCode;
            pc.timeslot = 1;
            sim::DmrPeer peer(air.medium, pc, nullptr);
            const std::vector<uint8_t> message = dmrair::Pattern(kMessageBytes, 11, 3);
            dmrair::RunFor(100);
            const unsigned reports = SYSERR_RecentCount();
            const uint32_t live = LiveHeapBytes();
            const uint64_t start_ms = OS_GetTimeMs();
            const bench::CallCost cost = bench::TimeCalls(g_messages, [&] {
                if (g_boot.failed) return;
                const bool ok = g_radio_sends ? RadioSends(peer, message) : PeerSends(peer, message, air);
                if (ok) ++g_boot.messages;
            });
            g_boot.seconds = cost.seconds;
            g_boot.instructions = cost.instructions;
            g_boot.virtual_ms = OS_GetTimeMs() - start_ms;
            g_boot.error_reports = SYSERR_RecentCount() - reports;
            dmrair::g_record.deliveries.clear();
            g_boot.heap_growth = static_cast<int64_t>(LiveHeapBytes()) - live;
        }
    }
    plat::RequestStop();
}

void BM_DmrDataConfirmedIp(benchmark::State& state) {
    static bool board = plat::SetUpBoard(nullptr);
    (void)board;
    g_radio_sends = state.range(0) == 0;
    g_messages = bench::Scaled(kMessages, kMessages);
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
        // A message's worth of memory kept per message would end the radio.
        if (g_boot.heap_growth >= static_cast<int64_t>(kMessageBytes)) {
            bench::Fail(state, "the heap grew by " + std::to_string(g_boot.heap_growth) + " bytes over " +
                                   std::to_string(g_boot.messages) + " messages");
            return;
        }
        total.seconds += g_boot.seconds;
        total.virtual_ms += g_boot.virtual_ms;
        total.messages += g_boot.messages;
        total.error_reports += g_boot.error_reports;
        total.instructions =
            total.instructions < 0 || g_boot.instructions < 0 ? -1 : total.instructions + g_boot.instructions;
    }
    const double messages = static_cast<double>(total.messages);
    state.counters["wall_ms_per_message"] = total.seconds * 1e3 / messages;
    state.counters["virtual_s_per_message"] = static_cast<double>(total.virtual_ms) / 1e3 / messages;
    state.counters["virtual_s_per_wall_s"] = static_cast<double>(total.virtual_ms) / 1e3 / total.seconds;
    if (total.instructions >= 0) state.counters["instructions_per_message"] = static_cast<double>(total.instructions) / messages;
    state.counters["error_reports"] = static_cast<double>(total.error_reports);
}
BENCHMARK(BM_DmrDataConfirmedIp)->ArgName("peer_sends")->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

RADIO_BENCHMARK_MAIN();
