// The whole radio's start-up through radio-sim (the real binary): a new data
// folder boots clean and runs its cycles; a fatal stop goes through the
// error mode back to a normal start; the same inputs give the same run.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/sim/run_sim.h"

namespace startup_sim_test {

namespace {

using simtest::Result;
using simtest::RunSim;

std::string Slurp(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string TempDir(const char* name) {
    const auto dir = std::filesystem::temp_directory_path() /
                     (std::string("radio-sim-startup-") + name + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    return dir.string();
}

// Trace lines from sender to receiver with the number.
unsigned CountTrace(const std::string& trace, unsigned sender, unsigned receiver, unsigned number) {
    std::istringstream in(trace);
    std::string line;
    unsigned n = 0;
    while (std::getline(in, line)) {
        unsigned long long us;
        unsigned s, r, m;
        if (std::sscanf(line.c_str(), "%llu %u %u 0x%x", &us, &s, &r, &m) == 4 && s == sender && r == receiver &&
            m == number) {
            ++n;
        }
    }
    return n;
}

// Position of text in out at or after from (npos when absent).
size_t After(const std::string& out, const std::string& text, size_t from) {
    return from == std::string::npos ? std::string::npos : out.find(text, from);
}

TEST(StartUp, NewDataFolderBootsEveryTaskAndRunsTheCyclesWithoutAReport) {
    const std::string dir = TempDir("fresh");
    const Result r = RunSim("--data " + dir + " --fast --seconds 30 --rtc-time 2026-01-02T03:04:05 --trace " + dir +
                            "/trace.txt");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    for (const char* task : {"IO_HI task init", "IO_LO_HP task init", "CP task init", "PERIODIC_INDICATOR task init",
                             "BUSY_BEE task init", "tasks released", "control head: identified"}) {
        EXPECT_NE(r.out.find(task), std::string::npos) << task << "\n" << r.out;
    }
    EXPECT_EQ(r.out.find("error report"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("power-up wait"), std::string::npos) << r.out;  // a healthy board passes at once
    EXPECT_EQ(r.out.find("boot 2"), std::string::npos) << r.out;
    const std::string trace = Slurp(dir + "/trace.txt");
    // The IO_LO_HP cycle's DSP load-peak poll once a second (task 5 to the
    // CP task), the HAL task's tick about every 100 ms (timer context 22).
    const unsigned polls = CountTrace(trace, 5, 7, 0x9400);
    EXPECT_GE(polls, 26u);
    EXPECT_LE(polls, 28u);
    EXPECT_GE(CountTrace(trace, 22, 10, 0x7807), 250u);
    EXPECT_TRUE(std::filesystem::exists(dir + "/display.png"));
    std::filesystem::remove_all(dir);
}

// A fatal stop 5 s into the first boot: restart through the reset entry,
// the record written to "err/1", the error mode, which reboots with 'S'
// (the normal reset letter 'N') on this healthy board, and a normal start.
// Twice, with the same inputs: the same log and the same trace.
TEST(StartUp, FatalStopGoesThroughTheErrorModeToANormalStartTheSameWayTwice) {
    std::string logs[2], traces[2];
    for (int i = 0; i < 2; ++i) {
        const std::string dir = TempDir(i == 0 ? "fatal-a" : "fatal-b");
        const Result r = RunSim("--data " + dir + " --fast --seconds 20 --rtc-time 2026-01-02T03:04:05 --fatal-at 1:5000" +
                                " --trace " + dir + "/trace.txt");
        ASSERT_EQ(r.exit_code, 0) << r.out;
        logs[i] = r.out;
        traces[i] = Slurp(dir + "/trace.txt");
        std::filesystem::remove_all(dir);
    }
    const std::string& out = logs[0];
    size_t at = out.find("boot 1 ended: fatal stop, restart through the reset entry at 5.000 s");
    at = After(out, "boot 2: reset entry after a fatal stop", at);
    at = After(out, "boot 2 [", at);
    at = After(out, "crash record written to err/1", at);
    at = After(out, "error mode", at);
    at = After(out, "boot 2 ended: reboot through the boot loader", at);
    at = After(out, "\"SN-\"", at);
    at = After(out, "boot 3: restart after a reboot, boot loader code 'S'", at);
    at = After(out, "boot 3 [", at);
    at = After(out, "tasks released", at);
    EXPECT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find("boot 4"), std::string::npos) << out;
    EXPECT_EQ(out.find("error report"), std::string::npos) << out;
    EXPECT_EQ(logs[0], logs[1]);
    EXPECT_FALSE(traces[0].empty());
    EXPECT_EQ(traces[0], traces[1]);
}

// The start-up mode selection by configuration and boot mode: the outcome,
// the announcement to the "CP task", its answer, the mode entered and the
// mode's first step, in this order in the trace; the state in the log.
TEST(StartUp, ModeSelectionByConfigurationAndBootMode) {
    struct Case {
        const char* name;
        std::string options;
        std::vector<unsigned> numbers;
        const char* state;
    };
    const Case cases[] = {
        {"default", "", {0x2839, 0x1837, 0x0C36, 0x2C30, 0x2814}, "application state 1"},
        {"trunked", " --codeplug " + std::string(CODEPLUG_SOURCE_DIR) + "/trunked.cfg",
         {0x2839, 0x1859, 0x0C36, 0x2C30, 0x1429}, "application state 2"},
        // The "CP task" takes its test-mode event 0x1834 before the "PERS
        // task" takes 0x2C30, posted just before it.
        {"test-mode", " --test-mode", {0x283A, 0x1838, 0x0C36, 0x1834, 0x2C30}, "application state 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = TempDir(c.name);
        const Result r = RunSim("--data " + dir + " --fast --seconds 4" + c.options + " --trace " + dir + "/trace.txt");
        ASSERT_EQ(r.exit_code, 0) << r.out;
        EXPECT_NE(r.out.find(c.state), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("error report"), std::string::npos) << r.out;
        std::istringstream in(Slurp(dir + "/trace.txt"));
        std::string line;
        size_t next = 0;
        while (next < c.numbers.size() && std::getline(in, line)) {
            unsigned long long us = 0;
            unsigned sender = 0, receiver = 0, number = 0;
            if (std::sscanf(line.c_str(), "%llu %u %u 0x%x", &us, &sender, &receiver, &number) == 4 &&
                number == c.numbers[next]) {
                ++next;
            }
        }
        EXPECT_EQ(next, c.numbers.size()) << "missing 0x" << std::hex << c.numbers[std::min(next, c.numbers.size() - 1)];
        std::filesystem::remove_all(dir);
    }
}

}  // namespace

}  // namespace startup_sim_test
