// radio-sim: runs the radio firmware on the host, one child process per boot.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/board/board_devices.h"
#include "platform/board/nor_flash.h"
#include "platform/board/serial_flash.h"
#include "sim/air/air_world.h"
#include "sim/boot_child.h"
#include "sim/bt/bt_sim.h"
#include "sim/data_lock.h"
#include "sim/device_files.h"
#include "sim/gps.h"
#include "sim/provision.h"
#include "sim/options.h"
#include "sim/keys.h"
#include "sim/otap/otap_server.h"
#include "sim/serial.h"
#include "sim/standin_report.h"
#include "sim/supervisor.h"

namespace {

// How the run tells its child processes who it is and where the test power
// cut goes (inherited through the environment).
constexpr const char* kSupervisorPid = "RADIO_SIM_SUPERVISOR";
constexpr const char* kPowerCutAt = "RADIO_SIM_POWER_CUT";
constexpr const char* kFatalAt = "RADIO_SIM_FATAL_AT";
constexpr const char* kFlashOpCount = "RADIO_SIM_FLASH_OPS";

// A child process of the run (provisioning, a boot) goes down with
// radio-sim: a kill of radio-sim cuts the power of the whole board, and no
// orphan keeps writing the flash while the next run starts.
void DieWithSupervisor() {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const char* pid = std::getenv(kSupervisorPid);
    if (pid != nullptr && ::getppid() != std::atoi(pid)) ::_exit(1);  // it is gone already
}

// The test power cut: as the chosen flash operation of this boot (0: the
// provisioning pass) starts, and is recorded as running, radio-sim and this
// process are killed as kill -9 kills them. With RADIO_SIM_FLASH_OPS=PREFIX
// the boot also keeps the number of flash operations started so far in the
// file PREFIX.BOOT (rewritten at each one, so it holds after a kill too) and
// lists its serial-flash operations in PREFIX.BOOT.sflash: the cut points a
// power-cut sweep of a run can choose from.
void ArmPowerCut(unsigned boot) {
    const char* at = std::getenv(kPowerCutAt);
    const char* count_to = std::getenv(kFlashOpCount);
    unsigned cut_boot = 0;
    uint64_t cut_op = 0;
    const bool cut = at != nullptr && sim::ParsePowerCut(at, cut_boot, cut_op) && cut_boot == boot;
    if (!cut && count_to == nullptr) return;
    // Operations of the NOR flash and of the serial flash count together.
    static uint64_t left = 0;
    static uint64_t started_ops = 0;
    static int count_fd = -1;
    static FILE* sflash_log = nullptr;
    left = cut ? cut_op : 0;
    if (count_to != nullptr) {
        const std::string path = std::string(count_to) + "." + std::to_string(boot);
        count_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        sflash_log = std::fopen((path + ".sflash").c_str(), "we");
    }
    const auto started = [] {
        ++started_ops;
        if (count_fd >= 0) {
            char line[24];
            const int n = std::snprintf(line, sizeof line, "%20llu\n", static_cast<unsigned long long>(started_ops));
            if (::pwrite(count_fd, line, static_cast<size_t>(n), 0) != n) count_fd = -1;
        }
        if (left == 0 || --left != 0) return;
        ::kill(::getppid(), SIGKILL);
        ::raise(SIGKILL);
    };
    plat::SetNorOperationStartHook([started](const plat::NorOpRecord&) { started(); });
    // The serial flash's operations are also listed (PREFIX.BOOT.sflash: the
    // operation's number in the boot, its kind and address), so that a sweep
    // can find the ones of a given word.
    plat::SetSerialFlashOperationStartHook([started](const plat::SflashOpRecord& op) {
        if (sflash_log != nullptr) {
            std::fprintf(sflash_log, "%llu %c 0x%06X\n", static_cast<unsigned long long>(started_ops + 1), op.kind,
                         static_cast<unsigned>(op.address));
            std::fflush(sflash_log);
        }
        started();
    });
}

// --standins: a child process adds its stand-in calls to the run's file.
void AppendStandins() {
    const char* path = std::getenv(sim::kStandinFileVariable);
    if (path != nullptr && !sim::AppendStandinLog(path)) {
        std::cerr << "radio-sim: cannot write the stand-in calls to " << path << "\n";
    }
}

// --standins: the run's file of stand-in calls, from the start of the run;
// the report is printed and the file removed as the run ends, however it
// ends.
class StandinListing {
public:
    explicit StandinListing(bool wanted) {
        if (!wanted) {
            ::unsetenv(sim::kStandinFileVariable);
            return;
        }
        std::string name = (std::filesystem::temp_directory_path() / "radio-sim-standins-XXXXXX").string();
        const int fd = ::mkstemp(name.data());
        if (fd < 0) {
            std::cerr << "radio-sim: cannot create a file for the stand-in calls in " << name << "\n";
            return;
        }
        ::close(fd);
        path_ = name;
        ::setenv(sim::kStandinFileVariable, path_.c_str(), 1);
    }
    ~StandinListing() {
        if (path_.empty()) return;
        std::cout << sim::StandinReport(path_) << std::flush;
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    StandinListing(const StandinListing&) = delete;
    StandinListing& operator=(const StandinListing&) = delete;

private:
    std::string path_;
};

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const sim::Command command = sim::ParseCommandLine(args);
    switch (command.kind) {
        case sim::Command::Kind::kHelp:
            std::cout << sim::UsageText();
            return 0;
        case sim::Command::Kind::kError:
            // The fault alone, where it is seen: the whole usage text
            // would push it off the screen.
            std::cerr << "radio-sim: " << command.error << "\n"
                      << "radio-sim: radio-sim --help lists the options\n";
            return 2;
        case sim::Command::Kind::kBootChild: {
            DieWithSupervisor();
            ArmPowerCut(command.child.boot_index);
            sim::BootChildOptions child = command.child;
            unsigned fatal_boot = 0;
            uint64_t fatal_ms = 0;
            const char* fatal = std::getenv(kFatalAt);
            if (fatal != nullptr && sim::ParsePowerCut(fatal, fatal_boot, fatal_ms) && fatal_boot == child.boot_index) {
                child.fatal_at_ms = fatal_ms;
            }
            const int code = sim::RunBootChild(child);
            AppendStandins();
            return code;
        }
        case sim::Command::Kind::kProvision: {
            DieWithSupervisor();
            ArmPowerCut(0);
            const int code = sim::RunProvision(command.provision, std::cout, std::cerr);
            AppendStandins();
            return code;
        }
        case sim::Command::Kind::kRun:
            break;
    }
    ::setenv(kSupervisorPid, std::to_string(::getpid()).c_str(), 1);
    const StandinListing standins(command.run.standins);
    if (command.run.power_cut_op != 0) {
        const std::string at =
            std::to_string(command.run.power_cut_boot) + ":" + std::to_string(command.run.power_cut_op);
        ::setenv(kPowerCutAt, at.c_str(), 1);
    } else {
        ::unsetenv(kPowerCutAt);
    }
    if (command.run.fatal_boot != 0) {
        const std::string at = std::to_string(command.run.fatal_boot) + ":" + std::to_string(command.run.fatal_ms);
        ::setenv(kFatalAt, at.c_str(), 1);
    } else {
        ::unsetenv(kFatalAt);
    }
    // --ready-file: written once the run takes input (a stale one is
    // removed once the data folder is this run's, below).
    std::string ready_file;
    ::unsetenv(sim::kReadyFileVariable);
    if (!command.run.ready_file.empty()) {
        ready_file = std::filesystem::absolute(command.run.ready_file).string();
        ::setenv(sim::kReadyFileVariable, ready_file.c_str(), 1);
    }
    // The picture and the trace go into folders that exist: a mistyped
    // path is an option error before anything starts, not a run that
    // writes nothing.
    for (const auto& [option, file] : {std::pair<const char*, const std::string&>{"--display", command.run.display_file},
                                       std::pair<const char*, const std::string&>{"--trace", command.run.trace_file}}) {
        if (file.empty()) continue;
        const std::filesystem::path folder = std::filesystem::absolute(file).parent_path().lexically_normal();
        std::filesystem::path data = std::filesystem::absolute(command.run.data_dir).lexically_normal();
        if (data.filename().empty()) data = data.parent_path();  // "DIR/"
        std::error_code ec;
        // The data folder (and the folders above it) are made as the run
        // starts.
        const bool in_data = std::mismatch(folder.begin(), folder.end(), data.begin(), data.end()).first == folder.end();
        if (!in_data && !std::filesystem::is_directory(folder, ec)) {
            std::cerr << "radio-sim: " << option << " " << file << ": no folder " << folder.string() << "\n"
                      << "radio-sim: radio-sim --help lists the options\n";
            return 2;
        }
    }
    // A bad air file ends the run before anything starts.
    if (!command.run.air_file.empty()) {
        sim::AirFile air;
        std::string air_error;
        if (!sim::ReadAirFile(command.run.air_file, &air, &air_error)) {
            std::cerr << "radio-sim: --air " << air_error << "\n";
            return 2;
        }
        // A map27-peer station is the far end of UART port index 1's line;
        // a line has one far end.
        const unsigned index = sim::Map27PeerLink::kPortIndex;
        if (!air.map27_peer.empty() && !command.run.serial[index].empty()) {
            std::cerr << "radio-sim: --serial " << index << "=" << command.run.serial[index] << " and the air file's"
                      << " map27-peer station both take UART port index " << index
                      << "'s far end (one far end per UART line)\n";
            return 2;
        }
        if (!air.map27_peer.empty() && !command.run.otap_server.empty()) {
            std::cerr << "radio-sim: --otap-server and the air file's map27-peer station both take UART port"
                      << " index 1's far end (one far end per UART line)\n";
            return 2;
        }
        if (!air.map27_peer.empty() && !command.run.bt_peers.empty()) {
            std::cerr << "radio-sim: --bt-peer and the air file's map27-peer station both take UART port index "
                      << index << "'s far end (the Bluetooth controller's; one far end per UART line)\n";
            return 2;
        }
    }
    // A bad OTAP server scenario ends the run before anything starts; the
    // boots read it by its absolute path.
    sim::RunOptions run = command.run;
    if (!run.otap_server.empty()) {
        std::vector<sim::OtapServer::Step> steps;
        std::string scenario_error;
        if (!sim::OtapServer::LoadScenarioFile(run.otap_server, &steps, &scenario_error)) {
            std::cerr << "radio-sim: --otap-server " << scenario_error << "\n";
            return 2;
        }
        run.otap_server = std::filesystem::absolute(run.otap_server).string();
    }
    // The GPS receiver's source is read before anything starts, and a
    // configuration that gives port 2 to the control head is refused.
    if (!run.gps.empty()) {
        std::string gps_error;
        if (sim::IsGpsModelSource(run.gps)) {
            plat::GpsScenario scenario;
            if (!sim::LoadGpsScenario(run.gps, &scenario, &gps_error)) {
                std::cerr << "radio-sim: " << gps_error << "\n";
                return 2;
            }
            run.gps = sim::AbsoluteGpsSource(run.gps);
        }
        // A folder already provisioned keeps its configuration (the
        // provisioning pass checks it); a fresh one without --codeplug gets
        // the built-in default.
        const bool fresh = !std::filesystem::exists(std::filesystem::path(run.data_dir) / sim::kNorFileName);
        const bool allowed = !run.codeplug_file.empty() ? sim::GpsConfigurationAllowed(run.codeplug_file, &gps_error)
                             : fresh                     ? sim::DefaultGpsConfigurationAllowed(&gps_error)
                                                         : true;
        if (!allowed) {
            std::cerr << "radio-sim: " << gps_error << "\n";
            return 2;
        }
    }
    // One run per data folder, held until this process ends.
    sim::DataFolderLock folder_lock;
    {
        std::string command_line = "radio-sim";
        for (const std::string& a : args) command_line += " " + a;
        std::string lock_error;
        if (!folder_lock.Acquire(command.run.data_dir, command_line, lock_error)) {
            std::cerr << "radio-sim: " << lock_error << "\n";
            return 2;
        }
    }
    // --ready-file: a file left by an earlier run is no sign of this one.
    // It goes only now that the folder is this run's: a run refused on a
    // folder in use (or on a bad option) leaves the running radio's file.
    if (!ready_file.empty()) {
        std::error_code ec;
        std::filesystem::remove(ready_file, ec);
        std::filesystem::remove(sim::ReadyPartPath(ready_file), ec);
    }
    // A damaged flash file is named before it is touched (its power-on
    // would bring it to size and hide the cut).
    // A file of the wrong size (cut short) stops the radio at every start,
    // and writing the factory image or the databases into it would say it
    // was mended: the run ends here, the file as it was, with the remedy.
    // A file without the factory contents is named and the run goes on: a
    // power cut during provisioning leaves one that the start completes.
    const std::vector<sim::DamagedFile> damaged = sim::CheckDeviceFiles(command.run.data_dir);
    size_t cut_short = 0;
    for (const sim::DamagedFile& file : damaged) cut_short += file.wrong_size ? 1 : 0;
    if (cut_short != 0) {
        for (const sim::DamagedFile& file : damaged) {
            if (file.wrong_size) std::cerr << sim::DamagedFileLine(file) << "\n";
        }
        std::cerr << "radio-sim: the radio would stop at every start from "
                  << (cut_short == 1 ? "this file" : "these files") << "; nothing was started or written\n";
        for (const sim::DamagedFile& file : damaged) {
            if (file.wrong_size) std::cerr << sim::DamagedFileRemedy(file) << "\n";
        }
        return 2;
    }
    for (const sim::DamagedFile& file : damaged) std::cout << sim::DamagedFileLine(file) << std::endl;
    // Starting radio-sim is a power-on of the board: the flash first, as
    // the provisioning pass already uses it.
    std::string error;
    if (!sim::PowerOnFlash(command.run.data_dir, std::cout, error)) {
        std::cerr << "radio-sim: " << error << "\n";
        return 1;
    }
    // The flash gets its factory contents and configuration databases in a
    // pass of the storage layers before the first boot.
    sim::ProvisionOptions provision{command.run.data_dir, command.run.codeplug_file, !run.gps.empty()};
    if (const int code = sim::LaunchProvision(provision); code != sim::kProvisionOk) {
        if (code != sim::kProvisionBadText) std::cerr << "radio-sim: provisioning failed\n";
        for (const sim::DamagedFile& file : damaged) std::cerr << sim::DamagedFileRemedy(file) << "\n";
        return 2;
    }
    // The clock chip at power-on: set by --rtc-time, else kept running from
    // its file; a new data folder starts at the host's UTC time.
    const std::string rtc_file = command.run.data_dir + "/rtc.bin";
    if (command.run.rtc_time >= 0 || !std::filesystem::exists(rtc_file)) {
        const int64_t t = command.run.rtc_time >= 0 ? command.run.rtc_time : static_cast<int64_t>(std::time(nullptr));
        if (!plat::WriteRtcFile(rtc_file, t)) {
            std::cerr << "radio-sim: cannot write " << rtc_file << "\n";
            return 2;
        }
    }
    // The serial attachments, once per run: a terminal stays connected
    // across the boots.
    // Each address is printed once its port is open (a client started
    // after the line connects); --ready-file gets the same lines.
    sim::SupervisorConfig config;
    config.run = run;
    config.damaged = damaged;
    std::ostringstream opened;
    const auto open_failed = [&opened, &error] {
        std::cout << opened.str() << std::flush;
        std::cerr << "radio-sim: " << error << "\n";
        return 2;
    };
    if (!sim::OpenSerialAttachments(config.run.serial, config.run.serial_fd, opened, error)) return open_failed();
    if (!sim::OpenBtPeerPorts(config.run.bt_peers, config.run.bt_peer_fds, opened, error)) return open_failed();
    if (config.run.keys_port >= 0 && !sim::OpenKeySocket(static_cast<unsigned>(config.run.keys_port), &config.run.keys_fd, opened, error)) {
        return open_failed();
    }
    std::cout << opened.str() << std::flush;
    if (!ready_file.empty()) {
        const std::string part = sim::ReadyPartPath(ready_file);
        std::ofstream(part, std::ios::trunc) << opened.str();
        if (!std::filesystem::exists(part)) {
            std::cerr << "radio-sim: --ready-file: cannot write " << part << "\n";
            return 2;
        }
    }
    // The test-mode start: the boot loader's start-mode character '%'.
    if (command.run.test_mode) config.policy.flags.assign(1, '%');
    if (command.run.start_char != 0) config.policy.flags.assign(1, command.run.start_char);
    config.stop = sim::InstallStopSignals();
    const int code = sim::RunSupervisor(
        config, [](const sim::BootRequest& request) { return sim::LaunchBootChild(request); }, std::cout);
    // A run that ended before it took input leaves no prepared file.
    if (!ready_file.empty()) {
        std::error_code ec;
        std::filesystem::remove(sim::ReadyPartPath(ready_file), ec);
    }
    return code;
}
