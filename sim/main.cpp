// radio-sim: runs the radio firmware on the host, one child process per boot.
#include <iostream>
#include <string>
#include <vector>

#include "sim/boot_child.h"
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
        case sim::Command::Kind::kRun:
            break;
    }
    sim::SupervisorConfig config;
    config.run = command.run;
    config.stop = sim::InstallStopSignals();
    return sim::RunSupervisor(
        config, [](const sim::BootRequest& request) { return sim::LaunchBootChild(request); }, std::cout);
}
