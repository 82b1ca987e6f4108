// Provisioning of radio-sim's flash before the first boot of a run: the
// factory contents on a blank flash, and the configuration databases
// written into file-system classes 0 to 3 by the storage layers alone
// (update sessions cannot run in the start-up that loads them).
//
// It runs as its own process (`radio-sim --provision ...`) ahead of the
// boots. The databases are written when a configuration text is given
// (--codeplug FILE) or when all of them are missing (a new data folder);
// otherwise the flash keeps what it holds (a configuration changed in the
// radio survives). A flash with some databases missing or damaged keeps
// them so (the radio starts in Service mode) and the pass names them with
// the command that writes them again, unless the ones left hold the
// built-in default (a provisioning pass cut short): then all are rewritten
// from it.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace sim {

struct ProvisionOptions {
    std::string data_dir;
    std::string codeplug_file;  // "" = the built-in default configuration when needed
    bool gps = false;           // the run has --gps: the configuration must have GPS on
};

// Exit codes of the provisioning process.
inline constexpr int kProvisionOk = 0;
inline constexpr int kProvisionFailed = 1;
inline constexpr int kProvisionBadText = 2;

// Runs the provisioning in this process; messages go to out and err.
int RunProvision(const ProvisionOptions& options, std::ostream& out, std::ostream& err);

// The arguments (after the program name) of the provisioning process.
std::vector<std::string> ProvisionArguments(const ProvisionOptions& options);

// Starts `exe --provision ...`, waits for it and returns its exit code
// (kProvisionFailed when it could not run or crashed).
int LaunchProvision(const ProvisionOptions& options, const std::string& exe = "/proc/self/exe");

}  // namespace sim
