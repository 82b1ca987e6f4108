// radio-sim's power switch: an interrupt switches the radio off in order
// (settings and files written, then the final action), so the next power-on
// finds no flash operation cut short and boots without an error report.
//
// The switch-off of an MPT1327 radio that hunts for its control channel
// while the settings save waits for a block erase: call processing shuts
// down first, and the save then lasts longer than the tune guard's 600 ms,
// with a tune of the hunt still waiting. The radio goes off (no report, no
// fatal stop, no restart).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/sim/run_sim.h"

namespace power_switch_test {

namespace {

std::string TempDir() {
    const auto dir = std::filesystem::temp_directory_path() / ("radio-sim-switch-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    return dir.string();
}

// Starts radio-sim; once its log shows `ready`, interrupts it (when
// `interrupt`); returns the whole log and the exit code.
std::string RunSim(const std::string& args, const char* ready, bool interrupt, int* exit_code) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        execl("/bin/sh", "sh", "-c", (std::string("exec ") + RADIO_SIM_PATH + " " + args).c_str(), nullptr);
        _exit(127);
    }
    close(fds[1]);
    FILE* in = fdopen(fds[0], "r");
    std::string log;
    char line[1024];
    bool sent = !interrupt;
    while (fgets(line, sizeof line, in) != nullptr) {
        log += line;
        if (!sent && log.find(ready) != std::string::npos) {
            kill(pid, SIGINT);
            sent = true;
        }
    }
    fclose(in);
    int status = 0;
    waitpid(pid, &status, 0);
    *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return log;
}

TEST(PowerSwitch, InterruptSwitchesOffInOrderAndTheNextStartIsClean) {
    const std::string dir = TempDir();
    int code = -1;
    const std::string first = RunSim("--fast --data " + dir, "control head: identified", true, &code);
    EXPECT_EQ(code, 0) << first;
    EXPECT_NE(first.find("orderly shutdown: switch-off"), std::string::npos) << first;
    EXPECT_NE(first.find("run ended after 1 boots"), std::string::npos) << first;
    EXPECT_EQ(first.find("error report"), std::string::npos) << first;

    const std::string second = RunSim("--fast --seconds 5 --data " + dir, "", false, &code);
    EXPECT_EQ(code, 0) << second;
    EXPECT_EQ(second.find("cut short"), std::string::npos) << second;
    EXPECT_EQ(second.find("error report"), std::string::npos) << second;
    EXPECT_NE(second.find("configuration databases loaded"), std::string::npos) << second;
    std::filesystem::remove_all(dir);
}

// The switch-off of mpt-site.cfg with no station on the air: the radio
// hunts for its control channel from power-on, tuning one channel after
// another. The light key (panel key 17) is pressed every 300 ms from 5 s on,
// each press a settings write, until 800 ms before the switch-off (`off`,
// then the confirmation key 18 600 ms later): the settings file's pages fill
// flash blocks one after the other, and when the writes of the switch-off
// itself complete a block, the save waits for that block's erase (800 ms).
// Which switch-off time does so depends on every page the radio has
// written: the run is repeated with the switch-off one press-pair earlier or
// later until one switch-off lasts longer than the tune guard, and every run
// must end in the radio off. In virtual time: the same runs on every machine.
TEST(PowerSwitchHunt, SwitchOffWhileAnMpt1327RadioHuntsEndsWithTheRadioOff) {
    constexpr int kMpt = 6, kCp = 7;                 // task numbers in the trace
    constexpr long long kGuardUs = 600000;           // the tune guard's whole time
    const auto top = std::filesystem::temp_directory_path() / ("radio-sim-switch-hunt-" + std::to_string(getpid()));
    const std::string codeplug = std::string(CODEPLUG_SOURCE_DIR) + "/../../sim/air/examples/mpt-site.cfg";
    const std::regex halt_line(R"(boot 1 \[ *([0-9]+)\.([0-9]{6})\] orderly shutdown: halt)");
    bool long_save = false;
    std::string tried;
    for (int k = 0; k <= 20 && !long_save; ++k) {
        const long confirm_ms = 41050 + (k % 2 == 0 ? 1 : -1) * ((k + 1) / 2) * 600;  // 41.05 s, then 40.45, 41.65, ...
        const long off_ms = confirm_ms - 600;
        std::filesystem::remove_all(top);
        std::filesystem::create_directories(top);
        const std::string script = (top / "keys").string(), trace = (top / "trace").string();
        {
            std::ofstream keys(script);
            for (long t = 5000; t < off_ms - 200; t += 300) keys << t << " p17\n";
            keys << off_ms << " off\n" << confirm_ms << " p18\n";
        }
        const simtest::Result r = simtest::RunSim("--data " + (top / "data").string() + " --fast --seconds " +
                                                  std::to_string(confirm_ms / 1000 + 4) + " --codeplug " + codeplug +
                                                  " --key-script " + script + " --trace " + trace);
        SCOPED_TRACE("switch-off confirmed at " + std::to_string(confirm_ms) + " ms");
        ASSERT_EQ(r.exit_code, 0) << r.out;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.out, m, halt_line)) << r.out;
        EXPECT_EQ(r.out.find("error report"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("fatal"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("boot 2"), std::string::npos) << "the radio started again\n" << r.out;
        EXPECT_NE(r.out.find("boot 1 ended: virtual time limit"), std::string::npos) << r.out;
        if (HasFailure()) break;
        // How long the save held the radio after call processing's shutdown,
        // and whether the hunt was tuning then (the "MPT task" asking the
        // "CP task" within the last 100 ms).
        const long long halt_us = std::stoll(m[1]) * 1000000 + std::stoll(m[2]);
        long long shutdown_us = -1, last_ask_us = -1;
        for (const simtest::Delivered& d : simtest::ReadTrace(trace)) {
            if (d.to == kCp && d.number == 0x184D && shutdown_us < 0) shutdown_us = d.time_us;
            if (d.from == kMpt && d.to == kCp && shutdown_us < 0) last_ask_us = d.time_us;
        }
        ASSERT_GE(shutdown_us, 0) << "no shutdown request 0x184D in the trace";
        const bool hunting = last_ask_us >= 0 && shutdown_us - last_ask_us < 100000;
        tried += " " + std::to_string(confirm_ms) + ":" + std::to_string((halt_us - shutdown_us) / 1000) + "ms" +
                 (hunting ? "" : "(not hunting)");
        long_save = hunting && halt_us - shutdown_us > kGuardUs;
    }
    EXPECT_TRUE(long_save) << "no switch-off of a hunting radio waited longer than the tune guard (switch-off "
                              "confirmed at ms: time from the shutdown request to the halt):"
                           << tried;
    std::filesystem::remove_all(top);
}

}  // namespace

}  // namespace power_switch_test
