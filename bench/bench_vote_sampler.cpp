// Vote sampler passes over a set of three channels, with no pass limit: for
// every channel the sampler begins a channel change, takes the completion,
// opens its listening window and judges the channel on the level report
// that follows (below the threshold, so the cycle goes on). Radio hardware
// control is a stand-in that completes each change and reports a level as
// call-messages to the "CP task", whose queue the bench thread runs: the
// figures are the sampler's own cost per pass ("us_per_pass",
// "instructions_per_pass"), with its timers, call-messages and records.
#include <benchmark/benchmark.h>

#include <cstdint>

#include <cyg/kernel/kapi.h>

#include "bench/bench_run.h"
#include "callproc/scan/cp_vote_sampler.h"
#include "plat/board.h"
#include "platform/board/board_devices.h"
#include "system/os_defer.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"

namespace {

constexpr uint16_t kChannels = 3;

const IOTXRX_ModeClient* g_client;
IOTXRX_ModeDescriptor* g_current;
IOTXRX_ModeDescriptor* g_pending;
void (*g_monitor)(int16_t, uint32_t, uint32_t, uint32_t);
uint64_t g_measured;
double g_seconds;
int64_t g_instructions;
bool g_failed;

void Complete(void*) {
    if (g_current != nullptr) g_client->release(g_current);
    g_current = g_pending;
    g_client->applied(g_current);
}

void Report(void*) { g_monitor(-1100, 0, 1, 2); }

const CP_SamplerHardware kHw = {
    [](const IOTXRX_ModeClient* c) -> uint32_t {
        g_client = c;
        g_pending = c->get_descriptor();
        if (g_current != nullptr) c->release_request(g_current, nullptr);
        c->prepare(g_pending);
        OS_PostCall(OS_TASK_CP, Complete);
        return 0;
    },
    []() -> uint8_t { return 0; },
    []() -> uint8_t { return 0; },
    [] {},
    [](void (*m)(int16_t, uint32_t, uint32_t, uint32_t), uint32_t, uint32_t, uint8_t) { g_monitor = m; },
    [] { OS_PostCall(OS_TASK_CP, Report); },
    [] {},
    [](int16_t* level) -> uint16_t {
        *level = -1100;
        return 0;
    },
    [](uint32_t, uint32_t, uint32_t) {},
    [] {},
    [] {},
    [](uint8_t*) -> uint32_t { return 1; },
    [](void (*)(const uint8_t*)) {},
    [](void (*)(const uint8_t*)) {},
    [](uint32_t) -> int16_t { return -1000; },
};

void OnMeasured(uint16_t) { ++g_measured; }
void OnSelected(uint16_t, int16_t) { g_failed = true; }
void OnFinished() { g_failed = true; }

// One message of each queue (the cycle never runs dry: every message
// leads to the next).
void RunQueues() {
    for (uint32_t task : {OS_TASK_CP, OS_TASK_BUSY_BEE}) {
        OS_Queue* q = OS_GetTaskQueue(task);
        if (OS_MessageBlock* b = OS_QueueTake(q)) {
            auto* call = reinterpret_cast<OS_CallMessage*>(b + 1);
            if (task == OS_TASK_BUSY_BEE) {
                const OS_BusyBeePayload p = *static_cast<const OS_BusyBeePayload*>(call->payload.get());
                OS_MsgDone(q, call->function);
                OS_U32ToPtr<OS_DeferFunction>(p.fn)(p.arg);
            } else {
                reinterpret_cast<OS_CallFunction*>(static_cast<uintptr_t>(call->function))(call->payload.get());
                OS_MsgDone(q, call->function);
            }
        }
    }
}

void OnePass() {
    OS_KickWatchdog();
    const uint64_t until = g_measured + kChannels;
    while (g_measured < until && !g_failed) RunQueues();
}

void BM_VoteSamplerPass(benchmark::State& state) {
    static bool board = plat::SetUpBoard(nullptr);
    (void)board;
    const long passes = bench::Scaled(20000);
    double seconds = 0;
    int64_t instructions = 0;
    for (auto _ : state) {
        bench::PowerOn();
        plat::Board().PowerOn();
        static long s_passes;
        s_passes = passes;
        g_failed = false;
        g_measured = 0;
        g_client = nullptr;
        g_current = g_pending = nullptr;
        const plat::RunEnd end = bench::RunOnBenchThread([](cyg_addrword_t) {
            for (uint32_t id : {OS_TASK_CP, OS_TASK_BUSY_BEE}) {
                const OS_TaskRecord* row = OS_GetTaskRecord(id);
                OS_QueueInit(OS_GetTaskQueue(id), row->pool.get(), row->pool_units, 0, 0, 0);
            }
            CP_SamplerInit();
            CP_SamplerSetHardwareForTest(&kHw);
            static CP_SamplerChannel channels[kChannels];
            static CP_SamplerResult results[kChannels];
            for (uint16_t i = 0; i < kChannels; ++i) {
                channels[i] = CP_SamplerChannel{0, 0, 445100000u + 12500u * i, 0, 0, 0, 1, 1};
            }
            const CP_SamplerParams params{0, {1, 0, -100, 0}, 0};
            if (CP_SamplerStart(&params, kChannels, channels, results, OnSelected, OnFinished, OnMeasured) != 0) {
                g_failed = true;
            } else {
                const bench::CallCost cost = bench::TimeCalls(s_passes, OnePass);
                g_seconds = cost.seconds;
                g_instructions = cost.instructions;
                CP_SamplerStop(nullptr);
                for (int k = 0; k < 16; ++k) RunQueues();
            }
            CP_SamplerSetHardwareForTest(nullptr);
            plat::RequestStop();
        });
        if (!bench::CheckEnd(state, end)) return;
        if (g_failed || g_measured < static_cast<uint64_t>(passes) * kChannels) {
            bench::Fail(state, "a pass did not judge every channel below the threshold");
            return;
        }
        seconds += g_seconds;
        instructions = g_instructions < 0 || instructions < 0 ? -1 : instructions + g_instructions;
    }
    const double n = static_cast<double>(state.iterations()) * static_cast<double>(passes);
    state.SetItemsProcessed(static_cast<int64_t>(n));
    state.counters["us_per_pass"] = seconds * 1e6 / n;
    if (instructions >= 0) state.counters["instructions_per_pass"] = static_cast<double>(instructions) / n;
}
BENCHMARK(BM_VoteSamplerPass)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

RADIO_BENCHMARK_MAIN();
