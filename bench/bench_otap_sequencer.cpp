// The update sequencer's steps on a booted radio with the default
// configuration's databases loaded, in virtual milliseconds (the kernel
// stand-in's clock, so the figures are the flash's and the tasks' own
// times, not the host's): the backup of the four databases, the overlay
// switch of a small area-0 component, the replay of a database patch that
// renames the Bluetooth device over the update link, and the restore of the
// four backups. Each iteration is one boot of a fresh device.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "otap/otap_activation.h"
#include "otap/otap_areas.h"
#include "plat/board.h"
#include "plat/kernel.h"
#include "tests/otap/otap_dbjobs_support.h"
#include "tests/otap/otap_engine_support.h"
#include "tools/codeplug/codeplug.h"
#include "tools/codeplug/config_image.h"
#include "tools/codeplug/rules.h"
#include "tools/otap/otap_pack.h"

namespace {

using otapengine::Bytes;

constexpr uint32_t kComponent = 0x21;

struct Figures {
    double backup = 0, overlay = 0, replay = 0, restore = 0;
    uint32_t overlayResult = 0xFF;
    std::string failure;
};

double Ms(uint64_t from) { return static_cast<double>(plat::Now() - from) / static_cast<double>(plat::kCountsPerMs); }

const codeplug::Config& DefaultConfig() {
    static const codeplug::Config config = [] {
        codeplug::Config c;
        std::vector<std::string> errors;
        codeplug::CompileConfig(codeplug::EmbeddedDefaultConfig(), c, errors);
        return c;
    }();
    return config;
}

// The default configuration's recording with database 1's Bluetooth device
// name changed: one table rewritten.
const Bytes& Recording() {
    static const Bytes recording = [] {
        codeplug::Config to = DefaultConfig();
        const std::string name = "Renamed";
        to.tables[1][0xF3].cells[{5, 0}] = std::vector<uint32_t>(name.begin(), name.end());
        Bytes r;
        std::string error;
        otappack::DbPatchRecording(DefaultConfig(), to, &r, &error);
        return r;
    }();
    return recording;
}

void Steps(Figures& f) {
    for (uint32_t db = 0; db < 4; ++db) {
        otapdbjobs::PutDatabase(codeplug::ConfigDatabaseImage(DefaultConfig(), db), db);
    }
    uint64_t t0 = plat::Now();
    if (!otapdbjobs::MakeBackups()) {
        f.failure = "the backup failed";
        return;
    }
    f.backup = Ms(t0);

    Bytes payload(4096);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7 + 1);
    otapengine::PutFileBytes(otapengine::Path("ru/t/%08X.dat", kComponent),
                             otappack::File(kComponent, 0, otappack::ComponentData(0, 0, 0, payload)));
    otapengine::PutFileBytes(
        otapengine::Path("ru/t/%08X.dat", otapdbjobs::kRelease),
        otappack::File(otapdbjobs::kRelease, 2, otappack::ManifestBody({{}, {}, {{kComponent, {}}}})));
    // The other S-Flash copy as the copy engine leaves it: load-ready
    // beside the running one.
    OTAP_AdvanceMarker(OTAP_MARKER_SFLASH, 0, 0x0007);
    OTAP_AdvanceMarker(OTAP_MARKER_SFLASH, 1, 0x0001);
    t0 = plat::Now();
    uint32_t overlay = 0xFF;
    otapengine::Client([&overlay] { overlay = OTAP_OverlaySwitch(otapdbjobs::kRelease); });
    f.overlay = Ms(t0);
    f.overlayResult = overlay;

    otapdbjobs::PutRelease({Recording()});
    t0 = plat::Now();
    if (otapdbjobs::Update() != 0 || !otapdbjobs::g_done || otapdbjobs::g_result != 0) {
        f.failure = "the replay failed";
        return;
    }
    f.replay = static_cast<double>(otapdbjobs::g_doneAt - t0) / static_cast<double>(plat::kCountsPerMs);

    t0 = plat::Now();
    if (!otapdbjobs::RestoreBackups()) {
        f.failure = "the restore failed";
        return;
    }
    f.restore = Ms(t0);
}

void BM_OtapSequencerSteps(benchmark::State& state) {
    static bool board = plat::SetUpBoard(nullptr);
    (void)board;
    if (Recording().empty()) {
        bench::Fail(state, "no database patch recorded");
        return;
    }
    Figures sum;
    for (auto _ : state) {
        static Figures f;
        f = Figures{};
        f.failure = "the boot ended early";
        otapengine::Boot([] {
            f.failure.clear();
            Steps(f);
        });
        if (f.failure.empty() && f.overlayResult != OTAP_OVERLAY_SWITCHED) f.failure = "the overlay did not switch";
        if (!f.failure.empty()) {
            bench::Fail(state, f.failure);
            return;
        }
        sum.backup += f.backup;
        sum.overlay += f.overlay;
        sum.replay += f.replay;
        sum.restore += f.restore;
        sum.overlayResult = f.overlayResult;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["backup_virtual_ms"] = sum.backup / n;
    state.counters["overlay_switch_virtual_ms"] = sum.overlay / n;
    state.counters["overlay_switch_result"] = sum.overlayResult;
    state.counters["replay_virtual_ms"] = sum.replay / n;
    state.counters["restore_virtual_ms"] = sum.restore / n;
    state.counters["recording_bytes"] = static_cast<double>(Recording().size());
}

}  // namespace

BENCHMARK(BM_OtapSequencerSteps)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

RADIO_BENCHMARK_MAIN();
