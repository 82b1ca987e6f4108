// radio-sim: runs the radio firmware on the host, one child process per boot.
#include <ctime>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/board/board_devices.h"
#include "sim/boot_child.h"
#include "sim/provision.h"
#include "sim/options.h"
#include "sim/supervisor.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const sim::Command command = sim::ParseCommandLine(args);
    switch (command.kind) {
        case sim::Command::Kind::kHelp:
            std::cout << sim::UsageText();
            return 0;
        case sim::Command::Kind::kError:
            std::cerr << "radio-sim: " << command.error << "\n" << sim::UsageText();
            return 2;
        case sim::Command::Kind::kBootChild:
            return sim::RunBootChild(command.child);
        case sim::Command::Kind::kProvision:
            return sim::RunProvision(command.provision, std::cout, std::cerr);
        case sim::Command::Kind::kRun:
            break;
    }
    // The flash gets its factory contents and configuration databases in a
    // pass of the storage layers before the first boot.
    sim::ProvisionOptions provision{command.run.data_dir, command.run.codeplug_file};
    if (const int code = sim::LaunchProvision(provision); code != sim::kProvisionOk) {
        if (code != sim::kProvisionBadText) std::cerr << "radio-sim: provisioning failed\n";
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
    sim::SupervisorConfig config;
    config.run = command.run;
    // The test-mode start: the boot loader's start-mode character '%'.
    if (command.run.test_mode) config.policy.flags.assign(1, '%');
    config.stop = sim::InstallStopSignals();
    return sim::RunSupervisor(
        config, [](const sim::BootRequest& request) { return sim::LaunchBootChild(request); }, std::cout);
}
