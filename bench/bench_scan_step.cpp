// One conventional scan step per member on the board models: the member
// being checked reports no activity, the scan machine tunes the next member
// through the channel activation and the transceiver controller (the
// controller's channel change on the FPGA and synthesiser models) and
// checks it. The bench thread runs the "IO_HI task"'s and the "CP task"'s
// queues itself and lets virtual time pass in clock ticks while both are
// empty. Counters: wall time and instructions per step ("us_per_step",
// "instructions_per_step"), virtual time per step and virtual time over
// wall time ("virtual_to_wall").

#include <benchmark/benchmark.h>
#include "callproc/scan/cp_scan_machine.h"
#include <array>
#include <cstdint>
#include <string>
#include <vector>
#include <cyg/kernel/kapi.h>
#include "bench/bench_radio.h"
#include "bench/bench_run.h"
#include "callproc/core/cp_patterns.h"
#include "callproc/core/cp_state.h"
#include "callproc/transmit/tx_access.h"
#include "callproc/core/cp_channel_activation.h"
#include "callproc/transmit/tx_listener.h"
#include "callproc/transmit/tx_machine.h"
#include "callproc/transmit/tx_session.h"
#include "callproc/transmit/tx_user.h"
#include "drivers/audio_route.h"
#include "maintenance/dsp_boot.h"
#include "plat/board.h"
#include "platform/board/board_devices.h"
#include "platform/board/fpga_model.h"
#include "platform/board/nor_flash.h"
#include "radio_hw/dsp_link.h"
#include "radio_hw/fpga.h"
#include "radio_hw/rf_cal.h"
#include "radio_hw/rf_control.h"
#include "radio_hw/rf_paths.h"
#include "radio_hw/rx_status.h"
#include "radio_hw/rh_services.h"
#include "radio_hw/synth.h"
#include "radio_hw/txrx_ctrl.h"
#include "signalling/dial/dtmf_sender.h"
#include "sim/factory_image.h"
#include "storage/db_image.h"
#include "storage/db_memimage.h"
#include "system/os_callafter.h"
#include "system/os_identity.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "tools/codeplug/codeplug.h"
#include "tools/codeplug/config_image.h"
#include "callproc/audio/cp_rf_tracker.h"
#include "callproc/core/cp_channel_activation.h"
#include "callproc/core/cp_task.h"
#include "callproc/scan/cp_scan_cfg.h"
#include "callproc/scan/cp_scan_support.h"
#include "system/os_defer.h"
#include "system/os_ptr32.h"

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
        // Scan list 0 over members 0 and 1 only (ring 1 -> 2 -> 1): the
        // channels whose receive mode the models' controller handles.
        config.tables[1][0x12].cells[{0x02, 2}] = {1};
        return std::array<std::vector<uint8_t>, 2>{codeplug::ConfigDatabaseImage(config, 0),
                                                   codeplug::ConfigDatabaseImage(config, 1)};
    }();
    return images[db];
}

// The "CP task"'s plain messages that go through its operating router
// (the scan's).
bool Operating(uint16_t n) {
    return n == 0x1013 || n == 0x1014 || n == 0x1017 || n == 0x1018 || n == 0x1028 || n == 0x1029 || n == 0x1076;
}

// Runs the queues until `done` or `limit_ms` of virtual time.
template <typename Done>
bool RunUntil(Done&& done, uint32_t limit_ms) {
    return benchradio::RunUntil(done, limit_ms, {OS_TASK_IO_HI, OS_TASK_CP, OS_TASK_PERS, OS_TASK_BUSY_BEE}, Operating);
}

CP_ScanView View() {
    CP_ScanView v{};
    CP_ScanGetViewForTest(&v);
    return v;
}

uint32_t g_steps;

// One scan step: the member being checked reports no activity; the machine
// tunes the next member through the channel activation and the controller
// and checks it.
void ScanStep() {
    const uint16_t from = View().cur.member;
    OS_PostEvent(OS_TASK_CP, 0x1014, 0);
    g_failed |= !RunUntil([from] { return View().state == CP_SCAN_ST_CHECKING && View().cur.member != from; }, 1000);
    ++g_steps;
}

void BM_ScanStepPerMember(benchmark::State& state) {
    static bool board = plat::SetUpBoard(nullptr);
    (void)board;
    const long calls = bench::Scaled(500, 50);
    benchradio::PerItem figures;
    for (auto _ : state) {
        benchradio::PowerOnRadio();
        CP_TxSessionResetForTest();
        CP_TxMachineResetForTest();
        CP_TxUserResetForTest();
        CP_TxListenerResetForTest();
        CP_TxAccessResetForTest();
        RH_ServicesResetForTest();
        CP_PatternsResetForTest();  // records of the previous power-on's heap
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
            CP_ScanResetForTest();
            CP_ScanInit();  // the scan machine runs idle, as after the CP task's start
            CP_ChannelActivationResetForTest();
            CP_RfTrackerResetForTest();
            CP_InitRfTracker();
            CP_ScanCfgResetForTest();
            CP_ScanSupportResetForTest();
            CP_ScanResetForTest();
            CP_ScanSupportStart();
            // List 0 over the two analog members 0 and 1 (ring 1 -> 2 -> 1).
            CP_ScanRequestStart(1, 0, 0);
            g_failed |= !RunUntil([] { return View().state == CP_SCAN_ST_CHECKING; }, 1000);
            g_steps = 0;
            const uint64_t t0 = OS_GetTimeMs();
            const bench::CallCost cost = bench::TimeCalls(g_failed ? 0 : s_calls, ScanStep);
            g_virtual_ms = OS_GetTimeMs() - t0;
            g_seconds = cost.seconds;
            g_instructions = cost.instructions;
            IOTXRX_Stop();
            plat::RequestStop();
        });
        if (!bench::CheckEnd(state, end)) return;
        if (g_failed) {
            bench::Fail(state, "a scan step did not reach the next member");
            return;
        }
        figures.Add(g_seconds, g_virtual_ms, g_instructions);
    }
    figures.Report(state, calls, "step");
}
BENCHMARK(BM_ScanStepPerMember)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

RADIO_BENCHMARK_MAIN();
