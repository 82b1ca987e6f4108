// radio-sim's power switch: an interrupt switches the radio off in order
// (settings and files written, then the final action), so the next power-on
// finds no flash operation cut short and boots without an error report.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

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

}  // namespace

}  // namespace power_switch_test
