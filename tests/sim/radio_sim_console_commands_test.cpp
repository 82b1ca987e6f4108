// radio-sim in test mode: the console commands that read identities, the
// diagnostics, logs and file commands, the power lines and the stun state,
// the last-over recorder and the voice annunciation store's test, the modem
// test and the accelerometer,
// typed on the boot port's TCP end as a terminal would (lines ended by CR).
// One radio for all of them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "maintenance/cctm_diag.h"
#include "tests/sim/console_sim.h"

namespace radio_sim_console_commands_test {

namespace {

using simtest::ConsoleSim;

bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

TEST(RadioSimConsoleCommands, IdentityDiagnosticsLinesStunRecorderAndModem) {
    const std::string dir = (std::filesystem::temp_directory_path() /
                             ("radio_sim_console_commands_" + std::to_string(getpid())))
                                .string();
    std::filesystem::remove_all(dir);
    {
        ConsoleSim sim(dir);
        ASSERT_TRUE(sim.connected());
        struct Row {
            std::string typed;
            std::string answer;
        };
        const Row exact[] = {
            {"\r", "\r-"},
            // identity and information
            {"11 4\r", "{C02}\r-"},                                   // the speed value is 0..3
            {"94\r", " 4711001\r-"},                                  // the radio serial number
            {"130\r", "DMR\r-"},
            {"131\r", "0\r-"},
            {"132\r", "{C03}\r-"},                                    // refused always
            {"139 0123456789ABCDE\r", "{C02}\r-"},                    // 15 hex digits
            {"139 0123456789ABCDEF0\r", "{C02}\r-"},                  // 17 hex digits
            {"139 0123456789ABCDEF\r", "{C03}\r-"},                   // the factory locked the words
            {"140\r", " 1\r\r-"},                                     // locked, then the final answer
            {"503\r", " 0 0 0 0 0\r\r-"},                             // nothing received: zeros and "0"
            {"600\r", "Device Mac Type  Present\r     0   1 Torso Y\r\r-"},
            // diagnostics, logs and files
            {"203 1\r", "\r-"},                                       // the error log formatted
            {"203\r", "\"No error dump found\"\r-"},                   // after "err/1" is deleted
            {"204\r", "\"No error dump found\"\r-"},                   // the crash dump text
            {"204 17\r", "\r-"},                                      // a profiler value: no text
            {"204 50\r", "Error: file not found\r-"},                 // nothing writes the file
            {"204 12\r", std::string(CCTM_DiagnosticsHelp()) + "-"},  // the help, three parts
            {"205\r", "Erasing\rErase done\r-"},                      // the second after the write
            {"591\r", "File related commands: ls <prefix>, cat <filename> <mode - b for binary>, rm <filename>\r-"},
            {"591 ls SMLOG/1/K\r", "       0 SMLOG/1/KEY_PRESS-1\r-"},  // size and name, a line each
            {"591 ls none/\r", "\r-"},                                // no name has the prefix
            {"591 cat none\r", "Error: file not found\r-"},
            {"595\r", "SysMan Event Logging Commands:\r   autostarton  autostartoff  status  setclientautostart  ls  "
                      "rm  cat\r-"},
            {"595 setclientautostart 99 E\r", "Invalid Client ID\r\r-"},
            {"595 rm foo\r", "{C02}\r-"},                             // outside "SMLOG/"
            // power lines and stun
            {"374 5\r", "{C02}\r-"},                                  // no such line
            {"374 61 7\r", "\r-"},                                    // any non-zero state is on
            {"374 61\r", " 1\r-"},
            {"374 1\r", "Read State Not Available.\r\r-"},
            {"519\r", "Stun/Kill Status\rSupported: y\rStunned:   n\rCycles:    16368\r\r-"},
            {"520 stun\r", "Operation succeeded\r\r-"},               // keywords ignore case
            {"519\r", "Stun/Kill Status\rSupported: y\rStunned:   y\rCycles:    16367\r\r-"},
            {"520 revive\r", "Operation succeeded\r\r-"},
            // last-over recording and voice annunciation
            {"518 q\r", "{C02}\r-"},                                   // not a recorder letter
            {"518 P\r", "\r-"},                                        // plays, as p does
            {"518 t\r", "Recording time stamp unavailable.\r-"},
            {"517 V 1\r", "Not Supported on this build\r-"},
            // modem test signal (the transmitter is not keyed)
            {"10 0\r", "{C02}\r-"},                                    // no words to send
            {"10 1 AAAA\r", "{C03}\r-"},
            {"345 0\r", "{C03}\r-"},                                   // 0x01450F is 0
            {"10 5\r", "\r-"},                                         // a receive test runs
            {"93\r", "{C03}\r-"},                                      // refused by its gate
            {"10\r", "\r-"},                                           // stopped, the gate lifted
            {"93\r", " 4711001\r-"},
            {"519\r", "Stun/Kill Status\rSupported: y\rStunned:   n\rCycles:    16367\r\r-"},
            // the accelerometer model at rest (started by the first read)
            {"802\r", "X: 0 Y: 0 Z: 256\r\r-"},
        };
        for (const Row& row : exact) EXPECT_EQ(sim.Ask(row.typed), row.answer) << "typed: " << row.typed;

        // The store test on the DSP's voice annunciation store: slot 63 played,
        // programmed with the test pattern, read back and compared, then
        // checked; the same again once the slot holds the pattern.
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(sim.Ask("517 T", "Slot verification passed\r"),
                      "Test Command Successful\rSlot verification passed\r\r-")
                << round;
        }

        // The help list of the lines: 18 texts, one a line.
        const std::string lines = sim.Ask("374\r");
        EXPECT_TRUE(StartsWith(lines, "374 [control_line] [state]\rControl Subsystem Power States\r")) << lines;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), '\r'), 18) << lines;
        // Timing of 1000 rounds of error reports.
        const std::string timing = sim.Ask("204 16\r");
        EXPECT_TRUE(StartsWith(timing, "Start Tick Count(us): ")) << timing;
        EXPECT_NE(timing.find("\rStop Tick Count(us): "), std::string::npos) << timing;
        EXPECT_NE(timing.find("\rAverage Time per Assert log(us): "), std::string::npos) << timing;
        // The kernel stand-in's stack rows, one line each.
        const std::string stacks = sim.Ask("206\r");
        EXPECT_TRUE(StartsWith(stacks, "Id: 1, ")) << stacks;
        EXPECT_NE(stacks.find(" bytes ("), std::string::npos) << stacks;
        // The DSP link's round trips: no minimum before the first echo;
        // once started, the DSP echoes the frames sent, none is lost.
        const std::string before = sim.Ask("150\r");
        EXPECT_NE(before.find("Number of Messages Received = 0\r"), std::string::npos) << before;
        EXPECT_NE(before.find("Minimum return journey time = none (no echo yet)\r"), std::string::npos) << before;
        EXPECT_EQ(sim.Ask("150 1\r"), "\r-");
        EXPECT_EQ(sim.Ask("93\r"), " 4711001\r-");  // some time for round trips
        const std::string stats = sim.Ask("150\r");
        EXPECT_EQ(stats.find("Number of Messages Received = 0\r"), std::string::npos) << stats;
        EXPECT_NE(stats.find("Number of Messages Lost = 0\r"), std::string::npos) << stats;
        EXPECT_NE(stats.find("Minimum return journey time = 15"), std::string::npos) << stats;  // 1.5 ms and the handling
        EXPECT_EQ(stats.find("4294967295"), std::string::npos) << stats;
        EXPECT_EQ(sim.Ask("150 0\r"), "\r-");
        // The file system's summary.
        EXPECT_TRUE(StartsWith(sim.Ask("590\r"), "[ZudEV V4] "));
    }
    std::filesystem::remove_all(dir);
    std::filesystem::remove(dir + ".log");
}

}  // namespace

}  // namespace radio_sim_console_commands_test
