// Command line of radio-sim, and of the boot child it starts for each boot.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/boot_child.h"
#include "sim/provision.h"

namespace sim {

// Options of a supervised run.
struct RunOptions {
    std::string data_dir = "./radio-data";
    uint64_t seconds_us = UINT64_MAX;  // virtual run length over all boots (UINT64_MAX = until interrupted)
    bool fast = false;
    double ratio = 1.0;                // realtime: virtual seconds per wall second
    unsigned boots = 0;                // stop after this many boots (0 = no limit)
    std::string trace_file;            // "" = no trace
    std::string display_file;          // the panel's picture ("" = DATA/display.png)
    std::string codeplug_file;         // configuration text to provision ("" = built-in default when needed)
    bool test_mode = false;            // the boot loader passes the test-mode start character
    char start_char = 0;               // --start-char C: the start-mode character passed (0 = none)
    bool standins = false;             // --standins: list the stand-ins called, at the end of the run
    // Test option --power-cut-at BOOT:OP (not in --help): radio-sim is killed
    // (SIGKILL, a power cut) as the OP-th flash operation of boot BOOT starts
    // (BOOT 0: the provisioning pass). 0:0 = no cut.
    unsigned power_cut_boot = 0;
    uint64_t power_cut_op = 0;
    // Test option --fatal-at BOOT:MS (not in --help): boot BOOT stops
    // fatally (a fatal stop with code 0x7E57) at MS ms of its virtual time.
    unsigned fatal_boot = 0;
    uint64_t fatal_ms = 0;
    int64_t rtc_time = -1;             // the clock chip's time at power-on, seconds since 1970 UTC (-1 = kept)
    std::string serial[3];             // --serial P=pty | P=tcp:PORT per UART port index ("" = none)
    int serial_fd[3] = {-1, -1, -1};   // their descriptors, opened once per run
    int keys_port = -1;                // --keys PORT (0: one the system chooses; -1: none)
    int keys_fd = -1;                  // the boots' end of the key socket
    // --key-script FILE: key lines at given times of the run's virtual time
    // ("" = none), read by each boot (sim/keys.h).
    std::string key_script;
    std::string air_file;              // --air: stations on the simulated air ("" = none)
    // --gps SOURCE: fixed:LAT,LON[,ALT], track:FILE, replay:FILE (the
    // receiver model on UART port 2's line), pty or tcp:PORT (the raw line;
    // then serial[2] holds it too). "" = none (the control head model).
    std::string gps;
    // --otap-server FILE: the scripted OTAP server's scenario; the server
    // runs behind a dial-up computer on UART port index 1's line ("" = none).
    std::string otap_server;
    // --bt-peer KIND:name=N,addr=A,pin=P[,port=pty|tcp:PORT], repeatable:
    // scripted devices on the Bluetooth air (sim/bt/bt_air.h), as given.
    std::vector<std::string> bt_peers;
    std::vector<int> bt_peer_fds;      // each peer's port descriptor (-1 = none), opened once per run
    // --bt-controller A|B: the Bluetooth controller model's family on UART
    // port index 1's line ("" = A; the model sits there whenever nothing
    // else takes the line).
    std::string bt_controller;
    // --ready-file FILE: written (with the attachment lines) once every port
    // is open and the first boot takes input ("" = none).
    std::string ready_file;
};

// "BOOT:OP" of --power-cut-at (OP at least 1); false when malformed.
bool ParsePowerCut(const std::string& text, unsigned& boot, uint64_t& op);

struct Command {
    enum class Kind { kRun, kHelp, kBootChild, kProvision, kError };
    Kind kind = Kind::kError;
    RunOptions run;          // kRun
    BootChildOptions child;  // kBootChild
    ProvisionOptions provision;  // kProvision
    std::string error;       // kError: what was wrong, one line
};

// Parses the arguments after the program name. A first argument
// "--boot-child" or "--provision" selects that process's own (hidden)
// command line.
Command ParseCommandLine(const std::vector<std::string>& args);

// The arguments (after the program name) that start a boot child with these
// options; ParseCommandLine gives them back.
std::vector<std::string> BootChildArguments(const BootChildOptions& options);

// The --help text.
std::string UsageText();

}  // namespace sim
