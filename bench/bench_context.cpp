// Cost of one channel context's life on the default configuration: a type-4
// context (a text send) on another channel than the radio's is started, its
// channel activity moves the radio there (0x1800 to the "CP task", answered
// 0x0C10), it runs and ends, and the radio's base activity comes back on
// its channel (a second 0x1800 and 0x0C10). The "CP task" side is answered
// at once; the "PERS task" queue is run by the benchmark thread. Tracked
// without a goal (instructions per context).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_config.h"
#include "bench/bench_run.h"
#include "callproc/context/cp_activity.h"
#include "plat/board.h"
#include "platform/board/board_devices.h"
#include "callproc/context/cp_channel_ops.h"
#include "callproc/context/cp_context.h"
#include "storage/db_image.h"
#include "storage/db_memimage.h"
#include "system/os_msg.h"
#include "system/os_task.h"

namespace {

uint32_t g_started;
void Started(void*, uint32_t) { ++g_started; }
constexpr CP_ContextCallbacks kOwner = {Started, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// Runs a task's queue empty: call-messages run, other messages go to `other`.
template <typename Other>
unsigned Drain(uint32_t task, Other&& other) {
    OS_Queue* q = OS_GetTaskQueue(task);
    unsigned n = 0;
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        const uint16_t number = msg->number;
        if (number == OS_MSG_CALL) {
            auto* call = reinterpret_cast<OS_CallMessage*>(msg);
            const uint32_t function = call->function;
            reinterpret_cast<OS_CallFunction*>(static_cast<uintptr_t>(function))(call->payload.get());
            OS_MsgDone(q, function);
        } else {
            other(msg);
            OS_MsgDone(q, number);
        }
        ++n;
    }
    return n;
}

// The "CP task" answers each channel request with 0x0C10; the "PERS task"
// runs until nothing is left.
unsigned g_requests;
void Settle() {
    for (;;) {
        unsigned requests = 0;
        Drain(OS_TASK_CP, [&](OS_Message* m) { requests += m->number == CP_MSG_CHANNEL_REQUEST ? 1 : 0; });
        for (unsigned i = 0; i < requests; ++i) OS_PostEvent(OS_TASK_PERS, CP_MSG_CHANNEL_READY, 0);
        g_requests += requests;
        if (Drain(OS_TASK_PERS, [](OS_Message* m) { CP_DispatchActivityMessage(m); }) == 0 && requests == 0) return;
    }
}

void ContextLife() {
    CP_StartContext(1, 4, 40, 41, nullptr, &kOwner);
    Settle();
    CP_EndContext(3);
    Settle();
}

uint32_t g_operations;
void OperationDone(uint32_t result, uint32_t, uint32_t, uint32_t, uint32_t) { g_operations += result == 0 ? 1 : 0; }

void OperationLife() {
    CP_StartContextOperation(1, 4, 2, 0, nullptr, OperationDone, nullptr, CP_GetLastOperationChannel() == 1 ? 0 : 1,
                             0, 0);
    Settle();
}

bool g_failed;
double g_seconds;
int64_t g_instructions;

// Runs `life` s_calls times on the default configuration with the radio's
// base activity running on channel 0; `ok` checks the counts afterwards.
void RunLives(benchmark::State& state, void (*life)(), bool (*ok)(long calls), const char* failure,
              const char* counter) {
    static bool board = plat::SetUpBoard(nullptr);
    (void)board;
    static long s_calls;
    static void (*s_life)();
    static bool (*s_ok)(long);
    s_calls = bench::Scaled(2000);
    s_life = life;
    s_ok = ok;
    double total = 0;
    int64_t instructions = 0;
    for (auto _ : state) {
        bench::PowerOn();
        plat::Board().PowerOn();
        benchcfg::LoadDefaultDatabase1();
        g_failed = false;
        const plat::RunEnd end = bench::RunOnBenchThread([](cyg_addrword_t) {
            OS_InitTaskSystem();
            for (uint32_t id : {OS_TASK_CP, OS_TASK_PERS}) {
                const OS_TaskRecord* row = OS_GetTaskRecord(id);
                OS_QueueInit(OS_GetTaskQueue(id), row->pool.get(), row->pool_units, 0, 0, 0);
            }
            CP_ResetContexts();
            CP_ResetActivities();
            // The radio's base activity on channel 0, running.
            CP_Activity* base = CP_NewActivity();
            base->kind = CP_ACT_KIND_CHANNEL;
            base->level = 3;
            base->base = 1;
            base->channel = 0;
            base->second_value = 0xFFFF;
            uint32_t handle = 0;
            CP_SubmitActivity(base, &handle);
            Settle();
            CP_ResetChannelOperations();
            g_started = 0;
            g_requests = 0;
            g_operations = 0;
            const bench::CallCost cost = bench::TimeCalls(s_calls, s_life);
            g_failed = !s_ok(s_calls) || CP_CurrentContext() != nullptr || CP_ActivityCount() != 1;
            g_seconds = cost.seconds;
            g_instructions = cost.instructions;
            CP_ResetActivities();
            plat::RequestStop();
        });
        DB_SetClassAccess(nullptr);
        DB_MemReset();
        if (!bench::CheckEnd(state, end)) return;
        if (g_failed) {
            bench::Fail(state, failure);
            return;
        }
        total += g_seconds;
        instructions = instructions < 0 || g_instructions < 0 ? -1 : instructions + g_instructions;
    }
    const double n = static_cast<double>(state.iterations()) * static_cast<double>(s_calls);
    state.SetItemsProcessed(static_cast<int64_t>(n));
    state.counters[std::string("us_per_") + counter] = total * 1e6 / n;
    if (instructions >= 0) state.counters[std::string("instructions_per_") + counter] = static_cast<double>(instructions) / n;
}

void BM_ContextStartToEnd(benchmark::State& state) {
    RunLives(
        state, ContextLife,
        [](long calls) { return g_started == static_cast<uint32_t>(calls) && g_requests == 2 * calls; },
        "a context did not run its whole life", "context");
}
BENCHMARK(BM_ContextStartToEnd)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

void BM_OperationStartToEnd(benchmark::State& state) {
    RunLives(
        state, OperationLife,
        [](long calls) { return g_operations == static_cast<uint32_t>(calls) && g_requests == static_cast<unsigned>(calls); },
        "an operation did not move the radio", "operation");
}
BENCHMARK(BM_OperationStartToEnd)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

RADIO_BENCHMARK_MAIN();
