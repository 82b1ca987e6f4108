// radio-sim --ready-file: a script starts radio-sim in the background and
// waits for the file, not for a time. The file appears once every port is
// open and the radio reads its ports (a stale one from an earlier run is
// removed first); it names the ports. A client that connects as soon as it
// appears is served: the key socket accepts, and the test console on a pty
// answers the first command. The pty is raw with echo off, so the console
// does not read its own opening prompt back ("93" would answer {C01}).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/sim/host_process.h"
#include "tests/sim/run_sim.h"

namespace ready_file_test {

namespace {

namespace fs = std::filesystem;

constexpr auto kGuard = std::chrono::seconds(120);  // against a hung run only

using simtest::ReadText;

// What follows "LABEL: " on its line of text ("" when absent).
std::string After(const std::string& text, const std::string& label) {
    const size_t at = text.find(label + ": ");
    if (at == std::string::npos) return "";
    const size_t from = at + label.size() + 2;
    return text.substr(from, text.find('\n', from) - from);
}

// The ready file's text once it names `label`'s port, waited for through
// the folder's changes ("" after the guard's time).
std::string AwaitReady(const fs::path& dir, const fs::path& ready, const std::string& label) {
    std::string text;
    const auto give_up = std::chrono::steady_clock::now() + kGuard;
    const int watch = inotify_init1(IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, dir.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE) < 0) return "";
    while (After(text, label).empty() && std::chrono::steady_clock::now() < give_up) {
        pollfd p{watch, POLLIN, 0};
        if (poll(&p, 1, 1000) > 0) {
            char events[4096];
            [[maybe_unused]] const ssize_t n = read(watch, events, sizeof events);
        }
        text = ReadText(ready);
    }
    close(watch);
    return text;
}

TEST(ReadyFile, WrittenOnceThePortsTakeInputAndNamesThem) {
    const fs::path dir = fs::temp_directory_path() / ("ready-file-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path ready = dir / "ready";
    std::ofstream(ready) << "stale\n";
    const pid_t sim = fork();
    if (sim == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        const std::string args = std::string(RADIO_SIM_PATH) + " --fast --test-mode --data " + (dir / "data").string() +
                                 " --serial 0=pty --keys 0 --ready-file " + ready.string();
        execl("/bin/sh", "sh", "-c", ("exec " + args).c_str(), nullptr);
        _exit(127);
    }
    // The file with this run's lines (the stale one goes first).
    const std::string text = AwaitReady(dir, ready, "keys");
    const auto give_up = std::chrono::steady_clock::now() + kGuard;
    // Port 0: the line gives the port the system chose.
    const unsigned keys = simtest::PortOnLine(text, "keys");
    ASSERT_NE(keys, 0u) << text;
    EXPECT_EQ(After(text, "keys"), "tcp 127.0.0.1:" + std::to_string(keys)) << text;
    const std::string pty = After(text, "serial port 0");
    ASSERT_EQ(pty.rfind("/dev/pts/", 0), 0u) << text;

    // The key socket accepts at once.
    const int s = simtest::ConnectLoopback(keys);
    EXPECT_GE(s, 0);
    if (s >= 0) close(s);

    // The pty as radio-sim left it: raw, no echo.
    const int fd = open(pty.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0) << pty;
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    EXPECT_EQ(t.c_lflag & (ECHO | ICANON), 0u);
    EXPECT_EQ(t.c_iflag & ICRNL, 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    // The first command is answered as it is typed.
    ASSERT_EQ(write(fd, "93\r", 3), 3);
    std::string got;
    while (got.find(" 4711001\r-") == std::string::npos && got.find('}') == std::string::npos &&
           std::chrono::steady_clock::now() < give_up) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[256];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
    }
    EXPECT_NE(got.find(" 4711001\r-"), std::string::npos) << got;
    EXPECT_EQ(got.find("{C0"), std::string::npos) << got;
    close(fd);

    kill(sim, SIGTERM);
    int status = 0;
    waitpid(sim, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(fs::exists(ready.string() + ".part"));
    fs::remove_all(dir);
}

// A second radio-sim refused on the folder in use leaves the running
// radio's ready file: the file goes only once a run holds the folder.
TEST(ReadyFile, ARunRefusedOnAFolderInUseLeavesTheRunningRadiosFile) {
    const fs::path dir = fs::temp_directory_path() / ("ready-file-busy-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path ready = dir / "ready";
    const std::string data = (dir / "data").string();
    const pid_t sim = fork();
    if (sim == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        const std::string args = std::string(RADIO_SIM_PATH) + " --fast --data " + data + " --keys 0 --ready-file " +
                                 ready.string();
        execl("/bin/sh", "sh", "-c", ("exec " + args).c_str(), nullptr);
        _exit(127);
    }
    const std::string text = AwaitReady(dir, ready, "keys");
    const simtest::Result second =
        simtest::RunSim("--fast --seconds 1 --data " + data + " --ready-file " + ready.string());
    const std::string after = ReadText(ready);
    kill(sim, SIGTERM);
    int status = 0;
    waitpid(sim, &status, 0);
    fs::remove_all(dir);
    ASSERT_FALSE(After(text, "keys").empty()) << text;
    EXPECT_EQ(second.exit_code, 2) << second.out;
    EXPECT_NE(second.out.find("is in use by another radio-sim"), std::string::npos) << second.out;
    EXPECT_EQ(after, text);
}

}  // namespace

}  // namespace ready_file_test
