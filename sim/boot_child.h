// One boot of the firmware, run in a child process of the boot supervisor.
//
// The supervisor starts each boot as `radio-sim --boot-child ...` (see
// BootChildArguments in sim/options.h for the command line). The child maps
// DATA/ram.bin at the board's RAM address, runs the firmware in virtual time
// and, before it exits, writes one line to status_fd:
//
//     END <reason> <virtual_us>\n
//
// with reason one of time-limit, stopped, deadlock, reset-entry, boot-loader,
// watchdog, runaway. A fatal stop writes one line before it, as it happens:
//
//     STOP <code> <info> <caller> <databases>\n
//
// (code, info and the stop's code address in hexadecimal, then the mask of
// the configuration databases loaded, bit n for database n), from which the
// supervisor sees a start that stops at one place again and again.
// Its exit code tells the same as the END line: 0 time-limit or stopped,
// 10 reset-entry, 11 boot-loader, 12 watchdog, 13 deadlock, 14 runaway.
// Any other exit (a sanitizer error, a host fault) means the child crashed;
// 2 is an air file or an OTAP server scenario the child cannot read.
//
// With an air file the boot builds the simulated air (sim/air/air_world.h)
// as it starts: the stations write what they hear and answer to the boot log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct BootChildOptions {
    std::string data_dir;            // folder of the flash and RAM files
    bool fast = false;               // virtual time as fast as possible
    double ratio = 1.0;              // realtime: virtual seconds per wall second
    uint64_t until_us = UINT64_MAX;  // virtual time budget of this boot (UINT64_MAX = unlimited)
    unsigned boot_index = 1;         // 1 for the first boot of a run
    std::string trace_file;          // message trace to append to ("" = none)
    std::string display_file;        // the panel's picture ("" = DATA/display.png)
    int status_fd = -1;              // where the END line goes (-1 = none)
    int serial_fd[3] = {-1, -1, -1};  // attachment of each UART port index (-1 = none)
    int keys_fd = -1;                 // key lines for the control head model (-1 = none)
    std::string key_script;           // key lines at times of the run ("" = none; sim/keys.h)
    uint64_t fatal_at_ms = 0;         // test: a fatal stop at this virtual time (0 = none)
    uint64_t air_offset_us = 0;       // air time at this boot's virtual time 0 (the run's elapsed time)
    std::string air_file;             // stations on the air beside the radio ("" = no air)
    std::string gps;                  // receiver model source on port 2 (sim/gps.h; "" = the head model)
    std::string otap_server;          // OTAP server scenario behind a dial-up computer on port 1 ("" = none)
    // Bluetooth air peers (the --bt-peer texts without their port) and
    // each one's port descriptor (-1 = none).
    std::vector<std::string> bt_peers;
    std::vector<int> bt_peer_fds;
    std::string bt_controller;        // Bluetooth controller family on port 1's line: "A" or "B" ("" = A)
    bool boot_bank = false;           // the board's boot bank bit, as the boot loader left it
};

// --ready-file FILE: the supervisor writes the run's attachment lines to
// FILE.part once every port is open and names FILE in this variable; the
// first boot whose tasks are released (the radio reads its ports from then
// on) renames FILE.part to FILE. Later boots find no FILE.part.
inline constexpr const char* kReadyFileVariable = "RADIO_SIM_READY_FILE";
inline std::string ReadyPartPath(const std::string& ready_file) { return ready_file + ".part"; }

// Exit codes of the child, one per way a boot ends.
inline constexpr int kChildExitClean = 0;  // time-limit, stopped
inline constexpr int kChildExitResetEntry = 10;
inline constexpr int kChildExitBootLoader = 11;
inline constexpr int kChildExitWatchdog = 12;
inline constexpr int kChildExitDeadlock = 13;
inline constexpr int kChildExitRunaway = 14;

// Runs one boot and returns the process exit code.
int RunBootChild(const BootChildOptions& options);

}  // namespace sim
