// Cost of one channel report (0x1C84) of the radio on display in the MMI:
// the signal filter, the radio view record's update, the UI message switch's
// row and its status handler (status icon, call-type flag, the hand-over to
// the screens, which this benchmark replaces by a sink that drops it).
// Tracked without a goal (microseconds and instructions per message).
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/bench_config.h"
#include "bench/bench_run.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_filter.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_switch.h"
#include "plat/board.h"
#include "platform/board/board_devices.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"

namespace {

// The benchmark boots the board models, runs its set-up on a bench thread and times a batch of
// calls to OneReport. Each call patches one prepared message and hands it straight to the filter,
// without a queue. Counts and costs pass between the bench thread and the benchmark loop through
// the globals below. The set-up order matters: queues and resets come first, then the radio
// record, then the drains, and the counting sink last.
long g_calls;
bool g_failed;
double g_seconds;
int64_t g_instructions;
alignas(4) uint8_t g_report[32];
uint16_t g_channel;
unsigned g_dropped;

void Drop(const OS_Message*) { ++g_dropped; }

// Discards queued messages without handling them. Each one still goes through OS_MsgDone, with the
// number read from the header that follows the block.
void Drain(uint32_t task) {
    OS_Queue* q = OS_GetTaskQueue(task);
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        OS_MsgDone(q, msg->number);
    }
}

// The channel runs 1, 2, ... 7, 0, 1 and so on, so two consecutive reports never carry the same
// one. The count is not reset between runs.
void OneReport() {
    g_channel = static_cast<uint16_t>((g_channel + 1) & 7);
    be::Put16(g_report + 12, g_channel);
    UIMMI_FilterSignal(reinterpret_cast<OS_Message*>(g_report));
}

void BM_ChannelReportThroughTheSwitch(benchmark::State& state) {
    static bool board = plat::SetUpBoard(nullptr);
    (void)board;
    g_calls = bench::Scaled(20000);
    double total = 0;
    int64_t instructions = 0;
    for (auto _ : state) {
        bench::PowerOn();
        plat::Board().PowerOn();
        benchcfg::LoadDefaultDatabase1();
        const plat::RunEnd end = bench::RunOnBenchThread([](cyg_addrword_t) {
            OS_InitTaskSystem();
            for (uint32_t id : {OS_TASK_PERS, OS_TASK_UIMMI_ENGINE}) {
                const OS_TaskRecord* row = OS_GetTaskRecord(id);
                OS_QueueInit(OS_GetTaskQueue(id), row->pool.get(), row->pool_units, 0, 0, 0);
            }
            UIMMI_RecordsResetForTest();
            UIMMI_AttachResetForTest();
            UIMMI_FilterResetForTest();
            UIMMI_SetSystemType(0);  // the default conventional radio
            UIMMI_SetPhase(0);
            UIMMI_AddRadioRecord(1, 0, 1);  // the local radio, node 8
            UIMMI_SelectRecord(0);
            // What the set-up queued is dropped here, before the sink is installed and the clock
            // starts.
            Drain(OS_TASK_PERS);
            Drain(OS_TASK_UIMMI_ENGINE);
            UIMMI_SetScreensSinkForTest(Drop);
            std::memset(g_report, 0, sizeof g_report);
            auto* head = reinterpret_cast<OS_Message*>(g_report);
            head->length = sizeof g_report;
            head->number = 0x1C84;
            head->kind = OS_MSG_KIND_HEAP_BUILT;
            g_report[8] = 8;
            g_report[10] = 8;
            be::Put32(g_report + 16, 5);  // activity state
            g_dropped = 0;
            const bench::CallCost cost = bench::TimeCalls(g_calls, OneReport);
            // Exactly one hand-over per report is required: 20000 calls must give 20000 drops, so
            // both a lost and a doubled report fail the run.
            g_failed = g_dropped != static_cast<unsigned>(g_calls);
            g_seconds = cost.seconds;
            g_instructions = cost.instructions;
            UIMMI_SetScreensSinkForTest(nullptr);
            plat::RequestStop();
        });
        // Torn down before the end check, so a run that failed leaves no database behind either.
        DB_SetClassAccess(nullptr);
        DB_MemReset();
        if (!bench::CheckEnd(state, end)) return;
        if (g_failed) {
            bench::Fail(state, "a channel report did not reach the screens");
            return;
        }
        total += g_seconds;
        // A negative count means no figure. Once one run has none, the total stays at -1 and the
        // instruction counter is left out below.
        instructions = instructions < 0 || g_instructions < 0 ? -1 : instructions + g_instructions;
    }
    // Only the timed calls enter the per-report figures; the benchmark's own real time also
    // includes power-on and set-up.
    const double n = static_cast<double>(state.iterations()) * static_cast<double>(g_calls);
    state.SetItemsProcessed(static_cast<int64_t>(n));
    state.counters["us_per_report"] = total * 1e6 / n;
    if (instructions >= 0) state.counters["instructions_per_report"] = static_cast<double>(instructions) / n;
}

}  // namespace

BENCHMARK(BM_ChannelReportThroughTheSwitch)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

RADIO_BENCHMARK_MAIN();
