// Scan figures on the board models. One priority sample per member of the
// default scan list's eight channels: the measurement machine asks the DSP
// to prepare (85, answered 57), tunes the measurement sequence in the
// "IO_HI task", attaches the detector, takes the level report of the
// measured frequency and the detector's "nothing there", puts the receiver
// and the detector back (86) and reports. The bench thread runs the "IO_HI
// task"'s and the "CP task"'s queues itself. Figures: wall time per member
// ("us_per_member") and virtual time per wall time ("virtual_per_wall"); the
// model's sequencer timing makes each step take virtual time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "bench/bench_radio.h"
#include "bench/bench_run.h"
#include "callproc/core/cp_state.h"
#include "callproc/scan/cp_scan_meas.h"
#include "drivers/audio_route.h"
#include "drivers/board_ctrl.h"
#include "maintenance/dsp_boot.h"
#include "plat/board.h"
#include "plat/kernel.h"
#include "platform/board/board_devices.h"
#include "platform/board/fpga_model.h"
#include "platform/board/nor_flash.h"
#include "radio_hw/dsp_link.h"
#include "radio_hw/fpga.h"
#include "radio_hw/rf_cal.h"
#include "radio_hw/rf_control.h"
#include "radio_hw/rf_paths.h"
#include "radio_hw/rf_power.h"
#include "radio_hw/rx_status.h"
#include "radio_hw/synth.h"
#include "radio_hw/txrx_ctrl.h"
#include "sim/factory_image.h"
#include "storage/db_image.h"
#include "storage/db_memimage.h"
#include "system/os_callafter.h"
#include "system/os_identity.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "tools/codeplug/codeplug.h"
#include "tools/codeplug/config_image.h"

namespace {

constexpr uint32_t kMembers = 8;
constexpr uint32_t kFirstHz = 403000000;

const std::vector<uint8_t>& DefaultDb0() {
    static const std::vector<uint8_t> image = [] {
        codeplug::Config config;
        std::vector<std::string> errors;
        codeplug::ParseConfig(codeplug::EmbeddedDefaultConfig(), codeplug::BuiltInSchema(), config, errors);
        return codeplug::ConfigDatabaseImage(config, 0);
    }();
    return image;
}

double g_seconds;
double g_virtual_s;
uint32_t g_member;
uint32_t g_reports;
bool g_failed;
bool g_answered;  // the member's level and detector result sent

void RunQueue(uint32_t task) {
    OS_Queue* q = OS_GetTaskQueue(task);
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        const uint32_t work = msg->number == OS_MSG_CALL ? reinterpret_cast<OS_CallMessage*>(msg)->function
                                                         : msg->number;
        if (msg->number == OS_MSG_CALL) {
            auto* call = reinterpret_cast<OS_CallMessage*>(msg);
            reinterpret_cast<OS_CallFunction*>(static_cast<uintptr_t>(call->function))(call->payload.get());
        }
        OS_MsgDone(q, work);
    }
}

void OnResult(uint32_t tag, uint32_t, uint8_t detected, int16_t level) {
    ++g_reports;
    g_failed |= tag != g_member || detected != 0 || level != -1200;
}

// One member: a measurement on its frequency, to the report.
void ScanStep() {
    const uint32_t reports = g_reports;
    const uint32_t member = ++g_member;
    OS_KickWatchdog();
    const CP_MeasRequest req{kFirstHz + (member % kMembers) * 12500, 0, 0, OnResult, 1, 1, 2, member};
    CP_MeasSubmit(&req);
    while (g_reports == reports && !g_failed) {
        RunQueue(OS_TASK_IO_HI);
        RunQueue(OS_TASK_CP);
        FPGA_RxState();  // a status read lets the model's time run
    }
}

void BM_ScanSamplePerMember(benchmark::State& state) {
    static bool board = plat::SetUpBoard(nullptr);
    (void)board;
    const long members = bench::Scaled(2000);
    double total = 0, virtual_s = 0;
    for (auto _ : state) {
        benchradio::PowerOnRadio();
        // The DSP's side: ready for a measurement; once the detector is
        // (re)started on the member, no signal and the member's level.
        plat::DspModel& model = plat::Board().dsp;
        model.OnRequest(85, [](plat::DspModel& d, const plat::DspModel::Request&) {
            g_answered = false;
            d.SendMessage(57, {0, 0});
        });
        model.OnRequest(70, [](plat::DspModel& d, const plat::DspModel::Request&) {
            if (g_answered) return;
            g_answered = true;
            d.SendMessage(5, {0, 0});
            d.SendMessage(1, {0, 0, 0xFB, 0x50});  // -1200
        });
        static long s_members;
        s_members = members;
        g_failed = false;
        g_member = g_reports = 0;
        const plat::RunEnd end = bench::RunOnBenchThread([](cyg_addrword_t) {
            if (!benchradio::StartRadio({OS_TASK_IO_HI, OS_TASK_CP, OS_TASK_PERS})) {
                g_failed = true;
                plat::RequestStop();
                return;
            }
            DB_MemSetImage(0, DefaultDb0().data(), static_cast<uint32_t>(DefaultDb0().size()));
            DB_InstallVersion(0, DB_OpenInstance(0, 1));
            IOTXRX_Start();
            IOTXRX_SetSquelch(2, 0, 0);
            CP_SetCpState(CP_STATE_OPERATING);
            CP_MeasResetForTest();
            const uint64_t v0 = plat::Now();
            const bench::CallCost cost = bench::TimeCalls(s_members, ScanStep);
            g_virtual_s = static_cast<double>(plat::Now() - v0) / (plat::kCountsPerMs * 1000.0);
            g_seconds = cost.seconds;
            IOTXRX_Stop();
            plat::RequestStop();
        });
        if (!bench::CheckEnd(state, end)) return;
        if (g_failed || g_reports != static_cast<uint32_t>(members)) {
            bench::Fail(state, "a measurement failed or reported the wrong result");
            return;
        }
        total += g_seconds;
        virtual_s += g_virtual_s;
    }
    const double n = static_cast<double>(state.iterations()) * static_cast<double>(members);
    state.SetItemsProcessed(static_cast<int64_t>(n));
    state.counters["us_per_member"] = total * 1e6 / n;
    state.counters["virtual_ms_per_member"] = virtual_s * 1e3 / n;
    state.counters["virtual_per_wall"] = total > 0 ? virtual_s / total : 0;
}
BENCHMARK(BM_ScanSamplePerMember)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

RADIO_BENCHMARK_MAIN();
