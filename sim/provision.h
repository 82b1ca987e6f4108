// Provisioning of radio-sim's flash before the first boot of a run: the
// factory contents on a blank flash, and the configuration databases
// written into file-system classes 0 to 3 by the storage layers alone
// (update sessions cannot run in the start-up that loads them).
//
// It runs as its own process (`radio-sim --provision ...`) ahead of the
// boots. The databases are written when a configuration text is given
// (--codeplug FILE) or when any of them is missing; otherwise the flash
// keeps what it holds (a configuration changed in the radio survives).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace sim {

struct ProvisionOptions {
    std::string data_dir;
    std::string codeplug_file;  // "" = the built-in default configuration when needed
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
