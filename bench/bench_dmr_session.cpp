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
// A boot fails when a burst sent is not handed to layer 2, or when the heap
// grows with the stream.
// Arg: the number of timeslots streamed (1: timeslot 1, 2: both).
#include <benchmark/benchmark.h>

#include <cyg/kernel/kapi.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_config.h"
#include "bench/bench_radio.h"
#include "bench/bench_run.h"
#include "dmr/dmr_services.h"
#include "dmr/l2/dmr_formats.h"
#include "dmr/l2/dmr_l2_control.h"
#include "dmr/l2/dmr_l2_data_rx.h"
#include "dmr/l2/dmr_l2_data_tx.h"
#include "dmr/l2/dmr_l2_datalink.h"
#include "dmr/l2/dmr_l2_ops.h"
#include "dmr/l2/dmr_l2_session.h"
#include "dmr/l2/dmr_l2_voice.h"
#include "dmr/mac/dmr_mac.h"
#include "dmr/mac/dmr_mac_harness.h"
#include "pers/standin_air_monitor.h"
#include "plat/board.h"
#include "platform/board/board_devices.h"
#include "platform/board/fpga_model.h"
#include "radio_hw/dsp_messages.h"
#include "radio_hw/rx_status.h"
#include "radio_hw/standin_dmr_radio.h"
#include "sim/air/air.h"
#include "sim/air/dmr_peer.h"
#include "sim/air/radio_attachment.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/syserr.h"
#include "system/util_pbuf.h"
#include "system/util_standin_log.h"
#include "tests/radio_hw/dsp_start.h"
#include "tests/radio_hw/synth_golden.h"

namespace {

constexpr uint64_t kAirOffsetUs = 7000000000;  // air time at the boot's time 0
constexpr uint64_t kFrameUs = 2 * sim::air::kDmrSlotUs;
constexpr uint8_t kColourCode = 3;
constexpr uint32_t kOwnAddress = 0x123456;
constexpr uint16_t kChannelNumber = 1;
constexpr uint32_t kStartLimitMs = 2000;  // virtual time the session's start may take
constexpr long kStreamSeconds = 300;
constexpr int16_t kChannelLevel = -1250;  // a free channel (tenths of dBm, below the busy threshold)

constexpr uint32_t kTasks[] = {OS_TASK_CP, OS_TASK_IO_HI, OS_TASK_PERS, OS_TASK_BLUETOOTH_MAIN};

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

// ---- the radio side

// The "IO_HI task"'s call function of a transceiver request: learnt from
// a request posted and taken back before anything else is queued there.
uint32_t g_request_call;

void LearnRequestCall() {
    const IOTXRX_Request r{0, nullptr, nullptr, nullptr};
    IOTXRX_PostRequest(&r);
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_IO_HI);
    OS_MessageBlock* b = OS_QueueTake(q);
    auto* call = reinterpret_cast<OS_CallMessage*>(b + 1);
    g_request_call = call->function;
    OS_FreeMessage(q, &call->header);
}

// Runs the "IO_HI task"'s queue; its transceiver requests are answered with
// success, as the transceiver controller does once their sequence has run.
unsigned RunIoHi() {
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_IO_HI);
    unsigned n = 0;
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        auto* call = reinterpret_cast<OS_CallMessage*>(msg);
        if (msg->number == OS_MSG_CALL && call->function == g_request_call) {
            IOTXRX_Request r;
            std::memcpy(&r, call->payload.get(), sizeof r);
            OS_FreeMessage(q, msg);
            const uint32_t answer[2] = {0, 0};
            if (r.done != nullptr) r.done(answer);
        } else {
            if (msg->number == OS_MSG_CALL) {
                reinterpret_cast<OS_CallFunction*>(static_cast<uintptr_t>(call->function))(call->payload.get());
            }
            OS_FreeMessage(q, msg);  // no plain messages of the task here: dropped
        }
        ++n;
    }
    return n;
}

// On the benchmark's kernel thread: the queues, the DSP side as at
// power-on, the DSP booted with its link, database 1 of the default
// configuration (layer 2's open reads it), every DMR module at rest.
bool StartRadio() {
    for (uint32_t id : kTasks) {
        const OS_TaskRecord* row = OS_GetTaskRecord(id);
        OS_QueueInit(OS_GetTaskQueue(id), row->pool.get(), row->pool_units, 0, 0, 0);
    }
    dspstart::ResetDspSide();
    PWR_Init();
    if (!DSP_BootFromFlash()) return false;
    DSP_LinkStart();
    if (DSP_QueryReady() != 1) return false;
    plat::Board().dsp.ClearLog();
    LearnRequestCall();
    benchcfg::LoadDefaultDatabase1();
    DMR_MacResetForTest();
    DMR_MacTestResetForTest();
    PERS_AirMonitorReset();
    DMR_ServicesResetForTest();
    DMR_L2OpsResetForTest();
    DMR_L2DataLinkResetForTest();
    DMR_L2SessionResetForTest();
    DMR_L2ControlReset();
    DMR_L2VoiceReset(0);
    DMR_L2DataReceiversReset();
    DMR_L2SetVoiceStateForTest(0);
    DMR_L2SetInputTapForTest(Tap);
    STANDIN_Reset();
    SYSERR_ResetForTest();
    return true;
}

// The synthesiser words of a receive and a transmit profile in the FPGA
// model's banks 3 and 4 (the attachment reads the radio's frequencies
// from them).
void LoadSynthBanks() {
    auto load = [](uint32_t bank, const synth_golden::Row& g) {
        auto write = [](uint32_t b, uint32_t reg, uint32_t v) {
            plat::Fpga().Write(plat::FpgaModel::kBankBase + 4 * (b * 16 + reg), v, 4);
        };
        const uint32_t words[7] = {g.word7, g.word13, g.word11, 0x20C549, 0x83C285, g.word3, g.word0};
        for (uint32_t reg = 0; reg < 7; ++reg) write(bank, reg, words[reg]);
        write(bank, 10, g.reference);
        write(bank, 14, (g.lo > g.hz ? 1u : 0u) << 17);
        write(0, g.transmit ? 1 : 0, bank);
    };
    load(3, synth_golden::kRows[49]);
    load(4, synth_golden::kRows[54]);
}

// Runs a task's call-messages (its plain messages are dropped), each freed
// as the task's own loop frees it: with its payload where that was too large
// to go in the message (the DSP's bursts are).
unsigned RunQueue(uint32_t task) {
    OS_Queue* q = OS_GetTaskQueue(task);
    unsigned n = 0;
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        if (msg->number == OS_MSG_CALL) {
            auto* call = reinterpret_cast<OS_CallMessage*>(msg);
            reinterpret_cast<OS_CallFunction*>(static_cast<uintptr_t>(call->function))(call->payload.get());
        }
        OS_FreeMessage(q, msg);
        ++n;
    }
    return n;
}

// One pass over the tasks' queues; the number of messages run.
unsigned RunTasks() {
    return RunQueue(OS_TASK_CP) + RunQueue(OS_TASK_PERS) + RunQueue(OS_TASK_BLUETOOTH_MAIN) + RunIoHi();
}

// Nothing queued: the kernel runs on (interrupts, timers, the air's clock).
void Idle() {
    OS_TimerFreeDeleted();
    OS_KickWatchdog();
    cyg_thread_delay(1);
}

// The session's start through the layer-2 wrappers, as a DMR service starts
// a direct-mode channel: open, configure (the receive frequency as both
// tune frequencies, the stream's timeslots in the channel word, the colour
// code as channel code), then the start runs with the radio set-up's two
// steps and the transceiver requests answered with success and the front
// end reporting a free channel's level. True when the session became active.
bool StartSession(uint16_t channel_word, uint32_t rx_hz) {
    DMR_L2Open(kOwnAddress, DMR_L2_MODE_CONVENTIONAL, nullptr);
    DMR_L2Configure(rx_hz, rx_hz, 0, 0, 0, 0, channel_word, DMR_L2_MODE_DIRECT, kColourCode, 0, 0, OnEvent);
    DMR_RegisterChannelEvent(DMR_L2_SVC_CSBK, OnCsbk);
    uint32_t answered = 0;  // the set-up step last answered
    const uint64_t until = OS_GetTimeMs() + kStartLimitMs;
    while (DMR_L2GetSessionState() != DMR_L2_SS_ACTIVE && OS_GetTimeMs() < until) {
        unsigned n = RunTasks();
        const uint32_t step = DMR_MacGetState()->tune_step;
        if (step == 0) answered = 0;
        if ((step == 1 || step == 2) && step > answered && IOTXRX_StandinSetupDone() != nullptr) {
            const IOTXRX_DmrSetupAnswer ok{step == 1 ? 1u : 8u, 0};
            answered = step;
            IOTXRX_StandinSetupDone()(&ok);
            ++n;
        }
        if (DMR_MacGetState()->tune_step == 4) {
            // The transceiver's sequence ends the tune on the board; here
            // its final answer is given as a good reception.
            DMR_MacTuneDone(0, 0);
            ++n;
        }
        if (n == 0) {
            // The receiver front end's level report on the tuned frequency,
            // as it comes once a sampling period (the session measures the
            // channel's level before it starts the channel).
            IOTXRX_FullLevelReport(kChannelLevel, rx_hz, 0);
            Idle();
        }
    }
    return DMR_L2GetSessionState() == DMR_L2_SS_ACTIVE;
}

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
    c.colour_code = kColourCode;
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

void Body(cyg_addrword_t) {
    if (!StartRadio()) {
        Fail("the DSP did not boot");
        plat::RequestStop();
        return;
    }
    {
        sim::air::PlatformClock clock(kAirOffsetUs);
        sim::air::Medium medium(clock);
        sim::RadioAttachment::Config rc;
        rc.station = 1;
        rc.air_offset_us = kAirOffsetUs;
        rc.synth.rx_offset_hz = synth_golden::kRxOffset;
        rc.synth.tx_offset_hz = synth_golden::kTxOffset;
        sim::RadioAttachment radio(medium, plat::Fpga(), plat::Board().dsp, rc);
        LoadSynthBanks();
        const uint16_t channel_word =
            static_cast<uint16_t>(kChannelNumber | (g_timeslots == 2 ? DMR_L2_SLOTS : DMR_L2_SLOT1));
        g_boot.session_active = StartSession(channel_word, radio.rx_frequency());
        g_boot.session_state = DMR_L2GetSessionState();
        if (!g_boot.session_active) {
            Fail(("the session did not become active (state " + std::to_string(g_boot.session_state) + ")").c_str());
        } else {
            while (RunTasks() != 0) {
            }
            // The stream starts one frame ahead (the peers announce their
            // bursts ahead of their slots) and is run until one frame
            // after its last slot, so that every burst is taken.
            const uint64_t from_us = clock.Now() + kFrameUs;
            std::vector<std::unique_ptr<sim::DmrPeer>> peers;
            for (unsigned ts = 1; ts <= g_timeslots; ++ts) {
                peers.push_back(MakePeer(medium, radio.rx_frequency(), ts, from_us, g_stream_ms));
            }
            g_boot.bursts = 0;
            g_boot.csbks = 0;
            g_boot.events = 0;
            const unsigned reports = SYSERR_RecentCount();
            const uint32_t live = LiveHeapBytes();
            const uint64_t start_ms = OS_GetTimeMs();
            const uint64_t until_ms = start_ms + static_cast<uint64_t>(g_stream_ms) + 3 * kFrameUs / 1000;
            const bench::CallCost cost = bench::TimeCalls(1, [until_ms] {
                while (OS_GetTimeMs() < until_ms) {
                    if (RunTasks() == 0) Idle();
                }
            });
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
