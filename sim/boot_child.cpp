// One boot of the firmware: the child process side of the supervisor.
#include "sim/boot_child.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <cyg/kernel/kapi.h>

#include "plat/board.h"
#include "plat/hooks.h"
#include "platform/board/board_devices.h"
#include "platform/board/nor_flash.h"
#include "platform/board/board_control.h"
#include "platform/board/bt_controller.h"
#include "platform/board/serial_flash.h"
#include "plat/kernel.h"
#include "sim/air/air_world.h"
#include "sim/bt/bt_sim.h"
#include "sim/display_png.h"
#include "sim/factory_image.h"
#include "sim/gps.h"
#include "sim/keys.h"
#include "sim/otap/otap_server_link.h"
#include "sim/serial.h"
#include "sim/supervisor.h"
#include "storage/db_image.h"
#include "callproc/shutdown/cp_shutdown.h"
#include "system/os_msg.h"
#include "system/os_reset.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace sim {
namespace {

constexpr uint32_t kTestFatalCode = 0x7E57;

int ExitCode(plat::RunEnd end) {
    switch (end) {
        case plat::RunEnd::kTimeLimit:
        case plat::RunEnd::kStopped: return kChildExitClean;
        case plat::RunEnd::kResetEntry: return kChildExitResetEntry;
        case plat::RunEnd::kBootLoader: return kChildExitBootLoader;
        case plat::RunEnd::kWatchdogReset: return kChildExitWatchdog;
        case plat::RunEnd::kDeadlock: return kChildExitDeadlock;
        case plat::RunEnd::kRunaway: return kChildExitRunaway;
    }
    return 1;
}

// How long a switch-off may take before the boot is stopped all the same.
constexpr uint64_t kSwitchOffLimitMs = 10000;

void SwitchOffInPers(void*) { SIG_StartShutdown(SIG_SHUTDOWN_SWITCH_OFF); }

constexpr uint64_t kSwitchOffPollMs = 10;

// Ends the boot once the switch-off has reached its final action (the power
// is gone then: the halt loop it enters is not run), or at the limit.
void WatchSwitchOff(uint64_t limit) {
    if (SIG_ShutdownState() == SIG_SD_DONE || plat::Now() >= limit) {
        plat::RequestStop();
        return;
    }
    plat::ScheduleEvent(plat::Now() + kSwitchOffPollMs * plat::kCountsPerMs, [limit] { WatchSwitchOff(limit); });
}

// The power switch, run by the kernel: the "PERS task" starts the orderly
// switch-off; a boot whose "PERS task" is not created yet is stopped.
void SwitchOff() {
    const OS_TaskControl* pers = OS_GetTaskControl(OS_TASK_PERS);
    if (pers == nullptr || pers->task_id == OS_TASK_UNSET) {
        plat::RequestStop();
        return;
    }
    OS_PostCall(OS_TASK_PERS, SwitchOffInPers);
    WatchSwitchOff(plat::Now() + kSwitchOffLimitMs * plat::kCountsPerMs);
}

// SIGINT and SIGTERM (from a terminal, or forwarded by the supervisor) are
// the power switch: the first switches the radio off in order, a second
// ends the boot at once. A host thread waits for them.
void StartStopListener() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        static std::atomic<unsigned> signals{0};
        for (;;) {
            int sig = 0;
            if (sigwait(&set, &sig) != 0) continue;
            if (signals++ == 0) {
                plat::PostFromHost(SwitchOff);
            } else {
                plat::RequestStop();
            }
        }
    }).detach();
}

// The test fatal stop: a thread above every task that stops the firmware
// at the given virtual time.
void StartTestFatalStop(uint64_t ms) {
    alignas(16) static uint8_t stack[16384];
    static cyg_thread thread;
    static cyg_handle_t handle;
    static uint64_t at_ms;
    at_ms = ms;
    cyg_thread_create(
        0,
        [](cyg_addrword_t) {
            const uint64_t at = plat::UsToCounts(at_ms * 1000);
            while (plat::Now() < at) cyg_thread_delay(1);
            SYSERR_Fatal(kTestFatalCode, 0, 0);
        },
        0, "test fatal stop", stack, sizeof stack, &handle, &thread);
    cyg_thread_resume(handle);
}

// The status pipe, for the STOP line of a fatal stop.
int g_status_fd = -1;

// A fatal stop tells the supervisor where it happened and which
// configuration databases were loaded, then goes on as on the board
// (crash record, restart through the reset entry).
void NoteFatalStop(uint32_t code, uint32_t info, uint32_t caller) {
    static bool noted = false;
    if (noted || g_status_fd < 0) return;
    noted = true;
    FatalStopSite stop{code, info, caller, 0};
    for (uint32_t db = 0; db < 4; ++db) {
        if (DB_IsLoaded(db)) stop.databases = static_cast<uint8_t>(stop.databases | (1u << db));
    }
    const std::string line = StopStatusLine(stop);
    [[maybe_unused]] const ssize_t n = write(g_status_fd, line.data(), line.size());
}

// The air of this boot, built as the boot starts.
std::unique_ptr<AirWorld> g_air;
// The scripted OTAP server behind its dial-up computer, likewise.
std::unique_ptr<OtapServerLink> g_otap_server;

// --ready-file: the start-up has released the tasks, so the radio takes
// input on every port; the prepared file gets its name.
void NoteReady(const char* text) {
    if (std::strcmp(text, "tasks released") != 0) return;
    const char* ready = std::getenv(kReadyFileVariable);
    if (ready != nullptr) ::rename(ReadyPartPath(ready).c_str(), ready);
    plat::SetBootLogObserver(nullptr);
}

}  // namespace

int RunBootChild(const BootChildOptions& options) {
    AirFile air;
    if (!options.air_file.empty()) {
        std::string error;
        if (!ReadAirFile(options.air_file, &air, &error)) {
            std::fprintf(stderr, "boot %u: %s\n", options.boot_index, error.c_str());
            return 2;
        }
    }
    std::vector<OtapServer::Step> otap_steps;
    std::string otap_scenario;
    if (!options.otap_server.empty()) {
        std::string error;
        if (!OtapServer::LoadScenarioFile(options.otap_server, &otap_steps, &error)) {
            std::fprintf(stderr, "boot %u: %s\n", options.boot_index, error.c_str());
            return 2;
        }
        std::ifstream in(options.otap_server, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        otap_scenario = OtapScenarioId(text.str());
    }
    std::vector<KeyScriptLine> key_script;
    if (!options.key_script.empty()) {
        std::string error;
        if (!ReadKeyScript(options.key_script, &key_script, &error)) {
            std::fprintf(stderr, "boot %u: --key-script: %s\n", options.boot_index, error.c_str());
            return 2;
        }
    }
    StartStopListener();
    if (!plat::SetUpBoard(options.data_dir.c_str())) {
        std::fprintf(stderr, "boot %u: cannot set up the board from %s\n", options.boot_index,
                     options.data_dir.c_str());
        return 1;
    }
    plat::BoardControl().SetBootBank(options.boot_bank);
    StartSerialBridges(options.serial_fd);
    // The Bluetooth controller on port 1's line unless a serial attachment
    // holds it; a far end attached later in the boot (a station of the air,
    // an in-process peer) takes the line from it.
    if (options.serial_fd[1] < 0) {
        plat::BtController().SetManufacturer(options.bt_controller == "B" ? plat::BtControllerModel::kManufacturerB
                                                                          : plat::BtControllerModel::kManufacturerA);
        plat::BtController().Attach();
    }
    StartBtAir(options.bt_peers, options.bt_peer_fds);
    if (!options.gps.empty()) {
        std::string error;
        if (!StartGpsReceiver(options.gps, &error)) {
            std::fprintf(stderr, "boot %u: %s\n", options.boot_index, error.c_str());
            StopSerialBridges();
            return 2;
        }
    }
    StartControlHead(options.serial_fd[2], !options.gps.empty(), options.keys_fd);
    StartDisplayWriter(options.display_file.empty() ? options.data_dir + "/display.png" : options.display_file);
    plat::SetTraceFile(options.trace_file.c_str());
    const std::string prefix = "boot " + std::to_string(options.boot_index) + " ";
    plat::SetBootLogPrefix(prefix.c_str());
    if (std::getenv(kReadyFileVariable) != nullptr) plat::SetBootLogObserver(&NoteReady);
    // A blank flash file (a new data folder) gets the factory contents.
    if (plat::NorFlash* nor = plat::MappedNorFlash(); nor != nullptr && WriteFactoryImageIfBlank(*nor)) {
        PLAT_BootLog("blank NOR flash: factory image written");
    }
    if (plat::SerialFlash* sf = plat::MappedSerialFlash(); sf != nullptr && WriteSerialFlashFactoryImageIfBlank(*sf)) {
        PLAT_BootLog("blank serial flash: factory image written");
    }

    g_status_fd = options.status_fd;
    plat::SetFatalStopHook(&NoteFatalStop);

    plat::BootConfig config;
    config.reset_entry = OS_ResetEntry;
    config.user_start = cyg_user_start;
    const uint64_t fatal_at_ms = options.fatal_at_ms;
    const bool with_air = !options.air_file.empty();
    const uint64_t air_offset_us = options.air_offset_us;
    const bool with_otap_server = !options.otap_server.empty();
    const std::string data_dir = options.data_dir;
    const unsigned boot_index = options.boot_index;
    config.user_start = [fatal_at_ms, with_air, air_offset_us, air, with_otap_server, otap_steps, otap_scenario,
                         data_dir, boot_index, key_script] {
        cyg_user_start();
        ScheduleKeyScript(key_script, air_offset_us);
        // The radio lies still, face up: 1 g (256 counts) on the Z axis.
        plat::Board().accel.SetRestSample({0, 0, -256});
        // The DSP's voice annunciation store.
        plat::Board().dsp.ScriptBoardStore();
        // The DSP echoes the link test's frames (console 150), 1.5 ms later.
        plat::Board().dsp.ScriptEcho(1500);
        if (fatal_at_ms != 0) StartTestFatalStop(fatal_at_ms);
        if (with_air) {
            g_air = std::make_unique<AirWorld>(air, air_offset_us, [](const std::string& line) {
                PLAT_BootLog(line.c_str());
            });
        } else {
            // No air: the receiver still measures its own noise.
            plat::Board().dsp.SetNoiseFloorReports(true);
        }
        if (with_otap_server) {
            g_otap_server = std::make_unique<OtapServerLink>(
                otap_steps, data_dir, boot_index, [](const std::string& line) { PLAT_BootLog(line.c_str()); },
                otap_scenario);
        }
    };
    config.mode = options.fast ? plat::TimeMode::kFast : plat::TimeMode::kRealtime;
    config.speed = options.ratio;
    if (options.until_us != UINT64_MAX) config.run_until = plat::UsToCounts(options.until_us);

    const plat::RunEnd end = plat::RunKernel(config);
    // The serial bridges end before the process does: the last bytes the
    // channels sent are written out, and bytes arriving from now on stay in
    // the ports for the next boot.
    StopSerialBridges();
    // A boot that ends by its switch-off, a power cut or a reset takes the
    // radio's power with it: a carrier still up ends here (a run that only
    // reached its time limit leaves the radio as it was).
    if (g_air != nullptr && end != plat::RunEnd::kTimeLimit) g_air->PowerOff();
    g_air.reset();
    g_otap_server.reset();
    StopBtAir();
    const unsigned long long us = plat::CountsToUs(plat::Now());
    plat::SetTraceFile(nullptr);
    StopDisplayWriter();
    std::fflush(stdout);
    if (options.status_fd >= 0) {
        char line[96];
        const int n = std::snprintf(line, sizeof line, "END %s %llu\n", plat::RunEndName(end), us);
        if (write(options.status_fd, line, static_cast<size_t>(n)) != n) return 1;
    }
    return ExitCode(end);
}

}  // namespace sim
