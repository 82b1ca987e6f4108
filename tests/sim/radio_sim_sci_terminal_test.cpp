// radio-sim on the default configuration serves the serial command
// interface on UART port index 0: a terminal on its TCP end sees the start
// report and gets answers to its frames.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "sim/sci_terminal.h"
#include "tests/test_paths.h"

namespace radio_sim_sci_terminal_test {

namespace {

TEST(SciTerminal, FramesAreBuiltAndSplit) {
    EXPECT_EQ(sim::SciTerminal::Frame('q', ""), "q002F");
    EXPECT_EQ(sim::SciTerminal::Frame('q', "0"), "q010FE");
    char type = 0;
    std::string payload;
    EXPECT_TRUE(sim::SciTerminal::Parse("m0862103.069B", &type, &payload));
    EXPECT_EQ(type, 'm');
    EXPECT_EQ(payload, "62103.06");
    EXPECT_FALSE(sim::SciTerminal::Parse("m0862103.069C", &type, &payload));  // checksum
    EXPECT_FALSE(sim::SciTerminal::Parse("m0962103.069B", &type, &payload));  // length
    std::string rest;
    EXPECT_EQ(sim::SciTerminal::Split(".m0862103.069B\r.e03", &rest),
              (std::vector<std::string>{".", "m0862103.069B", "."}));
    EXPECT_EQ(rest, "e03");
}

TEST(SciTerminal, RadioSimAnswersOnItsSerialPort) {
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("radio_sim_sci_" + std::to_string(getpid()))).string();
    std::filesystem::remove_all(dir);
    const unsigned port = 20000 + (static_cast<unsigned>(getpid()) + 7919) % 20000;
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string args = std::string(RADIO_SIM_PATH) + " --fast --data " + dir + " --serial 0=tcp:" +
                                 std::to_string(port) + " >>" + dir + ".log 2>&1";
        execl("/bin/sh", "sh", "-c", ("exec " + args).c_str(), nullptr);
        _exit(127);
    }
    {
        sim::SciTerminal t;
        ASSERT_TRUE(t.ConnectTcp(port));
        // The start report: event 0x1F with mode 0.
        EXPECT_FALSE(t.WaitFor("p031F086").empty());
        // The mode query.
        ASSERT_TRUE(t.Send('q', ""));
        std::vector<std::string> got = t.WaitFor("m");
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back(), "m0862103.069B");
        // 'q4': the radio serial number.
        ASSERT_TRUE(t.Send('q', "4"));
        got = t.WaitFor("n");
        ASSERT_FALSE(got.empty());
        char type = 0;
        std::string serial;
        EXPECT_TRUE(sim::SciTerminal::Parse(got.back(), &type, &serial));
        EXPECT_EQ(serial, "4711001");
        // A wrong checksum answers result 2.
        ASSERT_TRUE(t.SendRaw("q0000\r"));
        got = t.WaitFor("e");
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back(), "e03002A6");
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    std::filesystem::remove_all(dir);
    std::filesystem::remove(dir + ".log");
}

}  // namespace

}  // namespace radio_sim_sci_terminal_test
