// One keyed transmission through call processing's transmit side, from
// CP_TxRequest to the transmitter's release: the access request keyed, the
// session started, the transmitter machine's keying sequence on the FPGA
// model (prepare, ready, key), the activity (an FFSK send of kind 1) started
// and ended, its 2000 ms hold-off, and the dekeying back to receive. The
// bench thread runs the "IO_HI task"'s and the "CP task"'s queues itself and
// lets virtual time pass in clock ticks while both are empty. Counters: wall
// time and instructions per transmission ("us_per_call",
// "instructions_per_call") and virtual time over wall time ("virtual_to_wall").
#include <benchmark/benchmark.h>

#include "callproc/scan/cp_scan_machine.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "bench/bench_config.h"
#include "bench/bench_radio.h"
#include "bench/bench_run.h"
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

namespace {

double g_seconds;
int64_t g_instructions;
uint64_t g_virtual_ms;
bool g_failed;

// Runs the queues until `done` or `limit_ms` of virtual time.
template <typename Done>
bool RunUntil(Done&& done, uint32_t limit_ms) {
    return benchradio::RunUntil(done, limit_ms, {OS_TASK_IO_HI, OS_TASK_CP, OS_TASK_PERS});
}

CP_TxOperatingRecord g_record;
CP_TxOperatingRecord* Create() { return &g_record; }
uint8_t Query(uint32_t) { return 0; }
const CP_RadioUserOps kUser{Query, Create, nullptr, nullptr, nullptr, nullptr};

void Done(const CP_TxRequestRecord*, uint8_t, uint8_t, uint32_t) {}
const CP_TxCompletionOps kOps{Done, nullptr, Done, Done, nullptr};

void OneTransmission() {
    CP_TxRequestRecord q{};
    CP_TxInitRequest(&q);
    q.request_kind = 8;
    q.slot = CP_TxAllocSlot(40, &kOps);
    q.record_type = 2;
    q.activity_kind = 1;
    q.key_flag = 1;
    CP_TxRequest(&q, nullptr, 0);
    g_failed |= !RunUntil([] { return CP_GetTxState() != 0 && CP_TxGetSessionState() == CP_TXS_RUNNING; }, 1000);
    CP_TxActivityEvent(1, 0);
    g_failed |= !RunUntil([] { return CP_TxGetSessionState() == CP_TXS_IDLE && CP_GetTxState() == 0; }, 5000);
}

void BM_KeyedTransmission(benchmark::State& state) {
    static bool board = plat::SetUpBoard(nullptr);
    (void)board;
    const long calls = bench::Scaled(200, 50);
    benchradio::PerItem figures;
    for (auto _ : state) {
        benchradio::PowerOnRadio();
        CP_TxSessionResetForTest();
        CP_TxMachineResetForTest();
        CP_TxUserResetForTest();
        CP_TxListenerResetForTest();
        CP_TxAccessResetForTest();
        RH_ServicesResetForTest();
        static long s_calls;
        s_calls = calls;
        g_failed = false;
        const plat::RunEnd end = bench::RunOnBenchThread([](cyg_addrword_t) {
            if (!benchradio::StartRadio({OS_TASK_IO_HI, OS_TASK_CP, OS_TASK_PERS})) {
                g_failed = true;
                plat::RequestStop();
                return;
            }
            for (uint32_t db = 0; db < 2; ++db) {
                const std::vector<uint8_t>& image = benchcfg::DefaultDatabase(db);
                DB_MemSetImage(db, image.data(), static_cast<uint32_t>(image.size()));
                DB_InstallVersion(db, DB_OpenInstance(db, 1));
            }
            IOTXRX_Start();
            CP_SetCpState(CP_STATE_OPERATING);
            IOTXRX_InitController();
            CP_TxListenerInit();
            CP_ScanResetForTest();
            CP_ScanInit();  // the scan machine runs idle, as after the CP task's start
            g_record = CP_TxOperatingRecord{};
            g_record.descriptor.bandwidth = 1;
            g_record.descriptor.rx_frequency = 403000000;
            g_record.descriptor.tx_present = 1;
            g_record.descriptor.tx_frequency = 403000000;
            g_record.descriptor.power_level = 5;
            g_failed |= CP_RegisterTxOps(&kUser) != 0;
            g_failed |= !RunUntil([] { return IOTXRX_ModeActive() != 0; }, 1000);
            g_failed |= !RunUntil([] { return benchradio::RunQueue(OS_TASK_IO_HI) + benchradio::RunQueue(OS_TASK_CP) == 0; }, 100);
            const uint64_t t0 = OS_GetTimeMs();
            const bench::CallCost cost = bench::TimeCalls(g_failed ? 0 : s_calls, OneTransmission);
            g_virtual_ms = OS_GetTimeMs() - t0;
            g_seconds = cost.seconds;
            g_instructions = cost.instructions;
            IOTXRX_Stop();
            plat::RequestStop();
        });
        if (!bench::CheckEnd(state, end)) return;
        if (g_failed) {
            bench::Fail(state, "a transmission did not key or was not released");
            return;
        }
        figures.Add(g_seconds, g_virtual_ms, g_instructions);
    }
    figures.Report(state, calls, "call");
}
BENCHMARK(BM_KeyedTransmission)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

RADIO_BENCHMARK_MAIN();
