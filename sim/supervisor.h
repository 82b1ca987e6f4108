// The boot supervisor of radio-sim: it stands in for the power supply and the
// boot loader of the board.
//
// Each boot of the firmware runs as a child process (fresh static state, as
// after a reset); the RAM file (the board's 8 MiB RAM at 0x40000000) and the
// flash files in the data folder survive between boots. How a boot ends
// decides how the next one starts:
//
//   reset-entry   a fatal stop: the next boot starts at once through the reset
//                 entry; the RAM file is not touched (the firmware has set the
//                 argument count to 0 itself)
//   boot-loader   a reboot through the boot loader: the firmware left its
//                 reason strings in the argument block; the loader logs them
//                 and writes the next argument block
//   watchdog      a board reset: through the boot loader as well
//   time-limit    the virtual run length is used up: the run ends (exit 0)
//   stopped       the run was interrupted: the run ends (exit 0)
//   deadlock, runaway, or a crashed child: reported, the run fails
//
// A fault that stays on the flash (a damaged configuration database, say)
// stops every start at the same place: fatal stop, error mode, reboot, the
// same fatal stop, without end. When kRepeatedStopLimit fatal stops in a row
// (boots ended through the boot loader or the watchdog in between, as the
// error mode's restarts are, do not break the row) have the same code and
// site, the run ends with exit code 1 and a message naming the stop, the
// configuration databases that were loaded and how to recover.
//
// Starting a run is a power-on: what the flash had in flight when the last
// run was killed ends torn (PowerOnFlash, before provisioning), the RAM file
// is cleared and the loader starts the first boot with code letter 'H'. The
// boots within a run are not: a flash operation keeps running across them.
#pragma once

#include <array>
#include <csignal>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/boot_child.h"
#include "sim/device_files.h"
#include "sim/options.h"

namespace sim {

// ---- the RAM file and the boot-loader argument block in it

inline constexpr uint32_t kRamBase = 0x40000000;
inline constexpr uint64_t kRamBytes = 8u * 1024 * 1024;
inline constexpr const char* kRamFileName = "ram.bin";

// Offsets into RAM of the argument block.
inline constexpr uint32_t kArgCount = 0x000;
inline constexpr uint32_t kArgArrayPtr = 0x004;
inline constexpr uint32_t kArgStringsPtr = 0x008;
inline constexpr uint32_t kArgPointers = 0x00C;   // 11 x u32: 10 strings and a null
inline constexpr uint32_t kArgStrings = 0x03C;    // string area up to kArgAreaEnd
inline constexpr uint32_t kArgAreaEnd = 0x1FF;    // a string must end (its NUL) before this
inline constexpr uint32_t kArgBlockBytes = 0x200; // what the loader rewrites
inline constexpr uint32_t kPersistValidByte = 0x204;
inline constexpr unsigned kMaxArgs = 10;

using ArgBlockBytes = std::array<uint8_t, kArgBlockBytes>;

// The block image holding these strings, as the loader writes it; strings
// that do not fit (more than 10, or not ending before 0x1FF) are dropped.
ArgBlockBytes BuildArgBlock(const std::vector<std::string>& args);

// The strings of a block image (native-endian words, absolute pointers).
// A malformed pointer or unterminated string shows as "<bad>".
std::vector<std::string> ParseArgBlock(std::span<const uint8_t> block);

std::string RamFilePath(const std::string& data_dir);
// Power-on: creates the data folder and an all-zero RAM file of 8 MiB.
bool PowerOnRam(const std::string& data_dir, std::string& error);

inline constexpr const char* kNorFileName = "nor.bin";
// Power-on of the NOR flash file, before anything of the run touches it:
// what the last run left in flight (its process was killed) ends torn, as
// a power cut tears it, seeded from the file's contents (a copy of the data
// folder tears the same way); impossible device state in the file is reset.
// Each is a line in the log. A missing file stays missing. False (error
// set) when the file cannot be opened.
bool PowerOnFlash(const std::string& data_dir, std::ostream& log, std::string& error);
// The same for the serial flash file (sflash.bin); PowerOnFlash calls it.
inline constexpr const char* kSerialFlashFileName = "sflash.bin";
bool PowerOnSerialFlash(const std::string& data_dir, std::ostream& log, std::string& error);
bool ReadArgBlockFile(const std::string& ram_path, ArgBlockBytes& out, std::string& error);
bool WriteArgBlockFile(const std::string& ram_path, const ArgBlockBytes& block, std::string& error);

// ---- the boot loader's choice of the next argument block

struct LoaderPolicy {
    enum class Letter {
        kWarm,   // the reason letter of a reboot when it keeps retained RAM, else 'S'
        kFixed,  // always fixed_letter (e.g. 'H': every restart is a cold one)
    };
    Letter letter = Letter::kWarm;
    char fixed_letter = 'H';
    // The other arguments of the 'B' form.
    std::string first = "LoadB";   // fifth character 'B'
    std::string flags = "-";       // first character: the start-mode flag
    std::string fourth = "-";      // beginning with 'P' asks for the 'm' behaviour
    char code = 'A';               // second character of the fifth argument
    // The eighth argument: marks the firmware reads ("S" switches the stun
    // record on); the sixth and seventh are placeholders.
    std::string marks = "S";
};

// Letters that keep retained RAM on a warm restart.
bool IsWarmLetter(char c);

// The code letter for a restart through the loader. `reasons` are the strings
// the firmware left in the block (empty after a watchdog reset).
char LoaderLetter(const LoaderPolicy& policy, const std::vector<std::string>& reasons);

// The 'B'-form arguments the loader passes with this code letter (eight).
std::vector<std::string> LoaderArguments(const LoaderPolicy& policy, char letter);

// ---- one boot

enum class BootEnd {
    kTimeLimit,
    kStopped,
    kDeadlock,
    kResetEntry,
    kBootLoader,
    kWatchdog,
    kRunaway,
    kCrashed,  // the child process failed (a host fault, a sanitizer error)
};
// The reason word of the child's END line ("time-limit", ...; "crashed").
const char* BootEndName(BootEnd end);
std::optional<BootEnd> BootEndFromName(std::string_view name);
// The child's exit code for an end (-1 for kCrashed).
int ChildExitCode(BootEnd end);

enum class BootStart { kPowerOn, kResetEntry, kBootLoader };

struct BootRequest {
    BootChildOptions child;  // status_fd is the launcher's business
    BootStart start = BootStart::kPowerOn;
    char letter = 0;         // the loader's code letter (power-on, boot loader)
};

// A fatal stop as the boot child saw it (its STOP status line).
struct FatalStopSite {
    uint32_t code = 0;
    uint32_t info = 0;
    uint32_t caller = 0;     // code address of the stop in the firmware
    uint8_t databases = 0;   // bit n set: configuration database n was loaded
};

struct BootResult {
    BootEnd end = BootEnd::kCrashed;
    uint64_t virtual_us = 0;  // virtual time of the boot when it ended
    std::string detail;       // kCrashed: what happened
    std::optional<FatalStopSite> stop;  // kResetEntry: where, when the child said
};

// Fatal stops in a row at one place that end the run.
inline constexpr unsigned kRepeatedStopLimit = 3;

// The status line the boot child writes at a fatal stop, and its reading
// (nullopt for any other line).
std::string StopStatusLine(const FatalStopSite& stop);
std::optional<FatalStopSite> ParseStopStatusLine(const std::string& line);

// The name of the function of this program (its own symbol table) that
// holds the code address, or "" when there is none.
std::string FunctionNameAt(uint64_t address);

using Launcher = std::function<BootResult(const BootRequest&)>;

// ---- the run

struct SupervisorConfig {
    RunOptions run;
    LoaderPolicy policy;
    // Set (by a signal handler) to end the run after the current boot.
    const volatile std::sig_atomic_t* stop = nullptr;
    // Flash files found damaged at the start (CheckDeviceFiles): a run that
    // fails names them and how to recover, rather than the configuration.
    std::vector<DamagedFile> damaged;
};

// Runs boots until the run ends; logs each boot to `log`. Returns the process
// exit code: 0 for a clean run, 1 when a boot failed or the files could not
// be set up (then each damaged flash file is named with its remedy).
int RunSupervisor(const SupervisorConfig& config, const Launcher& launch, std::ostream& log);

// ---- the real launcher

// Starts `exe --boot-child ...` with a status pipe, waits for it and reads how
// it ended. Its stdout and stderr are the supervisor's.
BootResult LaunchBootChild(const BootRequest& request, const std::string& exe = "/proc/self/exe");

// SIGINT and SIGTERM: set the returned flag and pass SIGINT on to the running
// boot child, which then ends as stopped.
const volatile std::sig_atomic_t* InstallStopSignals();

}  // namespace sim
