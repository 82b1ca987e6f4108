// One vote cycle over the three members of the default voting group on
// the board models: the held member's channel goes quiet, the hold rules
// release it after the resume time, the channel check sweeps the members
// with the vote sampler, measures and ranks them, and the vote-channel
// machine tunes the strongest through the channel activation and the
// controller and holds it again. The sampler hears a fixed level per
// frequency. The bench thread runs the task queues itself and lets virtual
// time pass in clock ticks while they are empty. Counters: wall time per
// cycle ("us_per_cycle"), virtual time per cycle and virtual time over wall
// time ("virtual_to_wall").

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "bench/bench_radio.h"
#include "bench/bench_run.h"
#include "callproc/audio/cp_rf_tracker.h"
#include "callproc/core/cp_channel_activation.h"
#include "callproc/core/cp_state.h"
#include "callproc/core/cp_task.h"
#include "callproc/scan/cp_scan_cfg.h"
#include "callproc/scan/cp_scan_machine.h"
#include "callproc/scan/cp_scan_support.h"
#include "callproc/scan/cp_vote_channel.h"
#include "callproc/scan/cp_vote_mode.h"
#include "callproc/scan/cp_vote_requests.h"
#include "callproc/scan/cp_vote_sampler.h"
#include "callproc/transmit/tx_access.h"
#include "callproc/transmit/tx_listener.h"
#include "callproc/transmit/tx_machine.h"
#include "callproc/transmit/tx_session.h"
#include "callproc/transmit/tx_user.h"
#include "radio_hw/standin_transmit.h"
#include "storage/db_image.h"
#include "storage/db_memimage.h"
#include "system/os_defer.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "tests/callproc/scan/vote_air.h"
#include "tools/codeplug/codeplug.h"
#include "tools/codeplug/config_image.h"

namespace {

double g_seconds;
int64_t g_instructions;
uint64_t g_virtual_ms;
bool g_failed;

// Database 0 or 1 of the built-in default configuration.
const std::vector<uint8_t>& DefaultDb0(uint32_t db = 0) {
    static const std::array<std::vector<uint8_t>, 2> images = [] {
        codeplug::Config config;
        std::vector<std::string> errors;
        codeplug::ParseConfig(codeplug::EmbeddedDefaultConfig(), codeplug::BuiltInSchema(), config, errors);
        // The voting group (list 1) with its level trigger off: every
        // member is measured and ranked.
        config.tables[1][0x10].cells[{0x22, 1}] = {0};
        return std::array<std::vector<uint8_t>, 2>{codeplug::ConfigDatabaseImage(config, 0),
                                                   codeplug::ConfigDatabaseImage(config, 1)};
    }();
    return images[db];
}

// Runs a task's queue: call-messages run; the "CP task"'s plain messages
// go through its router (the scan's, the transmit side's), others are
// dropped.
unsigned RunQueue(uint32_t task) {
    OS_Queue* q = OS_GetTaskQueue(task);
    unsigned n = 0;
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        const uint16_t number = msg->number;
        if (number == OS_MSG_CALL && task == OS_TASK_BUSY_BEE) {
            // Deferred work: run directly (no other task waits for idle here).
            auto* call = reinterpret_cast<OS_CallMessage*>(msg);
            const OS_BusyBeePayload p = *static_cast<const OS_BusyBeePayload*>(call->payload.get());
            OS_MsgDone(q, call->function);
            OS_U32ToPtr<OS_DeferFunction>(p.fn)(p.arg);
        } else if (number == OS_MSG_CALL) {
            auto* call = reinterpret_cast<OS_CallMessage*>(msg);
            reinterpret_cast<OS_CallFunction*>(static_cast<uintptr_t>(call->function))(call->payload.get());
            OS_MsgDone(q, call->function);
        } else {
            const bool scan = number == 0x1013 || number == 0x1014 || number == 0x1017 || number == 0x1018 ||
                              number == 0x1028 || number == 0x1029 || number == 0x1076 ||
                              (number >= 0x101A && number <= 0x1021 && number != 0x101E);
            if (task == OS_TASK_CP && scan) CP_RouteOperatingMessage(msg);
            if (task == OS_TASK_CP && number == CP_TXM_MSG_STEP) CP_HandleTxGate(msg);
            if (task == OS_TASK_CP && number >= CP_TX_MSG_START_DUE && number <= CP_TX_MSG_PATH_B_STOP) {
                CP_TxSessionOnMessage(msg);
            }
            OS_MsgDone(q, number);
        }
        ++n;
    }
    return n;
}

// Runs the queues until `done` or `limit_ms` of virtual time.
template <typename Done>
bool RunUntil(Done&& done, uint32_t limit_ms) {
    const uint64_t until = OS_GetTimeMs() + limit_ms;
    while (!done()) {
        if (RunQueue(OS_TASK_IO_HI) + RunQueue(OS_TASK_CP) + RunQueue(OS_TASK_PERS) + RunQueue(OS_TASK_BUSY_BEE) != 0) {
            continue;
        }
        if (OS_GetTimeMs() > until) return false;
        OS_KickWatchdog();
        cyg_thread_delay(1);
    }
    return true;
}

uint32_t g_cycles;

bool Holding() { return CP_VoteChannelIsHolding() != 0; }

// One cycle: the held member is let go after the resume time and the
// strongest member is held again.
void VoteCycle() {
    g_failed |= !RunUntil([] { return !Holding(); }, 5000);
    g_failed |= !RunUntil(Holding, 10000);
    ++g_cycles;
}

void BM_VoteCycleOverThreeMembers(benchmark::State& state) {
    static bool board = plat::SetUpBoard(nullptr);
    (void)board;
    const long calls = bench::Scaled(20, 10);
    double total = 0;
    int64_t instructions = 0;
    uint64_t virtual_ms = 0;
    for (auto _ : state) {
        benchradio::PowerOnRadio();
        CP_TxSessionResetForTest();
        CP_TxMachineResetForTest();
        CP_TxUserResetForTest();
        CP_TxListenerResetForTest();
        CP_TxAccessResetForTest();
        RF_StandinResetForTest();
        static long s_calls;
        s_calls = calls;
        g_failed = false;
        const plat::RunEnd end = bench::RunOnBenchThread([](cyg_addrword_t) {
            if (!benchradio::StartRadio({OS_TASK_IO_HI, OS_TASK_CP, OS_TASK_PERS, OS_TASK_BUSY_BEE})) {
                g_failed = true;
                plat::RequestStop();
                return;
            }
            for (uint32_t db = 0; db < 2; ++db) {
                DB_MemSetImage(db, DefaultDb0(db).data(), static_cast<uint32_t>(DefaultDb0(db).size()));
                DB_InstallVersion(db, DB_OpenInstance(db, 1));
            }
            IOTXRX_Start();
            CP_SetCpState(CP_STATE_OPERATING);
            IOTXRX_InitController();
            CP_TxListenerInit();
            CP_ChannelActivationResetForTest();
            CP_RfTrackerResetForTest();
            CP_InitRfTracker();
            CP_ScanCfgResetForTest();
            CP_ScanSupportResetForTest();
            CP_ScanResetForTest();
            CP_ScanSupportStart();
            CP_SamplerInit();
            voteair::Install({{445100000, -1100}, {445112500, -800}, {445125000, -950}},
                             {{445100000, 1}, {445112500, 1}, {445125000, 1}});
            CP_VoteStart(1);
            g_failed |= !RunUntil(Holding, 10000);
            g_cycles = 0;
            const uint64_t t0 = OS_GetTimeMs();
            const bench::CallCost cost = bench::TimeCalls(g_failed ? 0 : s_calls, VoteCycle);
            g_virtual_ms = OS_GetTimeMs() - t0;
            g_seconds = cost.seconds;
            g_instructions = cost.instructions;
            CP_SamplerSetHardwareForTest(nullptr);
            CP_VoteScanClose();  // the next run's power-on clears the heap
            IOTXRX_Stop();
            plat::RequestStop();
        });
        if (!bench::CheckEnd(state, end)) return;
        if (g_failed) {
            bench::Fail(state, "a vote cycle did not hold a member again");
            return;
        }
        total += g_seconds;
        virtual_ms += g_virtual_ms;
        instructions = instructions < 0 || g_instructions < 0 ? -1 : instructions + g_instructions;
    }
    const double n = static_cast<double>(state.iterations()) * static_cast<double>(calls);
    state.SetItemsProcessed(static_cast<int64_t>(n));
    state.counters["us_per_cycle"] = total * 1e6 / n;
    state.counters["virtual_ms_per_cycle"] = static_cast<double>(virtual_ms) / n;
    state.counters["virtual_to_wall"] = total > 0 ? static_cast<double>(virtual_ms) / 1e3 / total : 0;
    if (instructions >= 0) state.counters["instructions_per_cycle"] = static_cast<double>(instructions) / n;
}
BENCHMARK(BM_VoteCycleOverThreeMembers)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

RADIO_BENCHMARK_MAIN();
