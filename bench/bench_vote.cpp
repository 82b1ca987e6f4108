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
#include "callproc/core/cp_patterns.h"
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
#include "radio_hw/rh_services.h"
#include "signalling/dial/dtmf_sender.h"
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

// The "CP task"'s plain messages that go through its operating router
// (the scan's and the vote scan's).
bool Operating(uint16_t n) {
    return n == 0x1013 || n == 0x1014 || n == 0x1017 || n == 0x1018 || n == 0x1028 || n == 0x1029 || n == 0x1076 ||
           (n >= 0x101A && n <= 0x1021 && n != 0x101E);
}

// Runs the queues until `done` or `limit_ms` of virtual time.
template <typename Done>
bool RunUntil(Done&& done, uint32_t limit_ms) {
    return benchradio::RunUntil(done, limit_ms, {OS_TASK_IO_HI, OS_TASK_CP, OS_TASK_PERS, OS_TASK_BUSY_BEE}, Operating);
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
    benchradio::PerItem figures;
    for (auto _ : state) {
        benchradio::PowerOnRadio();
        CP_TxSessionResetForTest();
        CP_TxMachineResetForTest();
        CP_TxUserResetForTest();
        CP_TxListenerResetForTest();
        CP_TxAccessResetForTest();
        RH_ServicesResetForTest();
        DTMF_ResetForTest();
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
        figures.Add(g_seconds, g_virtual_ms, g_instructions);
    }
    figures.Report(state, calls, "cycle");
}
BENCHMARK(BM_VoteCycleOverThreeMembers)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

RADIO_BENCHMARK_MAIN();
