// The data folder of a run: one radio-sim at a time on a folder (a second
// one is refused and names the running one, which ends in order and leaves
// a folder that loads; a killed run leaves the folder free), and a stale
// --ready-file goes before anything else, even when the run is refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/sim/run_sim.h"

namespace data_folder_test {

namespace {

namespace fs = std::filesystem;

constexpr auto kGuard = std::chrono::seconds(120);  // against a hung run only

using simtest::ReadText;

// Starts radio-sim in real time with its output in `log`; returns its pid.
pid_t StartSim(const std::string& args, const fs::path& log) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(out, 2);
        execl("/bin/sh", "sh", "-c", ("exec " + std::string(RADIO_SIM_PATH) + " " + args).c_str(), nullptr);
        _exit(127);
    }
    return pid;
}

// Waits, through the folder's changes, until `file` exists or `pid` ended.
bool WaitForFile(const fs::path& file, pid_t pid) {
    const int watch = inotify_init1(IN_CLOEXEC);
    inotify_add_watch(watch, file.parent_path().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE | IN_CREATE);
    const auto give_up = std::chrono::steady_clock::now() + kGuard;
    while (!fs::exists(file) && std::chrono::steady_clock::now() < give_up) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        pollfd p{watch, POLLIN, 0};
        if (poll(&p, 1, 500) > 0) {
            char events[4096];
            [[maybe_unused]] const ssize_t n = read(watch, events, sizeof events);
        }
    }
    close(watch);
    return fs::exists(file);
}

int Stop(pid_t pid, int signal) {
    kill(pid, signal);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

class DataFolder : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("data-folder-" + std::to_string(getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(DataFolder, ASecondRunIsRefusedAndTheFirstEndsInOrder) {
    const std::string data = (dir_ / "data").string();
    const fs::path ready = dir_ / "ready";
    const pid_t first = StartSim("--data " + data + " --seconds 120 --test-mode --ready-file " + ready.string(),
                                 dir_ / "first.log");
    ASSERT_TRUE(WaitForFile(ready, first)) << ReadText(dir_ / "first.log");

    // The second run, on another configuration, is refused before it
    // touches the folder, and names the running one.
    const std::string trunked = std::string(RADIO_TESTS_DIR) + "/../../tools/codeplug/trunked.cfg";
    const simtest::Result second = simtest::RunSim("--data " + data + " --fast --seconds 30 --codeplug " + trunked);
    EXPECT_EQ(second.exit_code, 2) << second.out;
    EXPECT_NE(second.out.find("in use by another radio-sim (pid " + std::to_string(first) + ", started "),
              std::string::npos)
        << second.out;
    EXPECT_EQ(second.out.find("boot 1"), std::string::npos) << second.out;

    // The first ends in order, and the folder loads as it left it.
    EXPECT_EQ(Stop(first, SIGTERM), 0);
    const std::string first_log = ReadText(dir_ / "first.log");
    EXPECT_EQ(first_log.find("fatal stop"), std::string::npos) << first_log;
    const simtest::Result again = simtest::RunSim("--data " + data + " --fast --seconds 10 --test-mode");
    EXPECT_EQ(again.exit_code, 0) << again.out;
    EXPECT_EQ(again.out.find("damaged"), std::string::npos) << again.out;
    EXPECT_EQ(again.out.find("fatal stop"), std::string::npos) << again.out;
    EXPECT_EQ(again.out.find("written from"), std::string::npos) << again.out;

    // A killed run leaves the folder free for the next one.
    fs::remove(ready);
    const pid_t killed = StartSim("--data " + data + " --seconds 120 --test-mode --ready-file " + ready.string(),
                                  dir_ / "killed.log");
    ASSERT_TRUE(WaitForFile(ready, killed)) << ReadText(dir_ / "killed.log");
    EXPECT_EQ(Stop(killed, SIGKILL), -SIGKILL);
    const simtest::Result after = simtest::RunSim("--data " + data + " --fast --seconds 5 --test-mode");
    EXPECT_EQ(after.exit_code, 0) << after.out;
    EXPECT_EQ(after.out.find("in use"), std::string::npos) << after.out;
}

// A ready file left by an earlier run goes once a run holds the data
// folder, and the run writes its own; a run refused before that (a bad
// option, a bad air file) leaves the file as it was, for it may be a
// running radio's (tests/sim/ready_file_test.cpp refuses one on a folder in
// use).
TEST_F(DataFolder, AStaleReadyFileGoesOnceTheFolderIsHeld) {
    const fs::path ready = dir_ / "ready";
    for (const std::string& refused : {std::string("--fast --realtime"), std::string("--air ") + (dir_ / "none.air").string()}) {
        std::ofstream(ready) << "stale\n";
        std::ofstream(ready.string() + ".part") << "stale\n";
        const simtest::Result r =
            simtest::RunSim("--data " + (dir_ / "data").string() + " --ready-file " + ready.string() + " " + refused);
        EXPECT_EQ(r.exit_code, 2) << refused << "\n" << r.out;
        EXPECT_EQ(ReadText(ready), "stale\n") << refused;
        EXPECT_EQ(ReadText(ready.string() + ".part"), "stale\n") << refused;
    }
    const simtest::Result run =
        simtest::RunSim("--data " + (dir_ / "data").string() + " --fast --seconds 2 --ready-file " + ready.string());
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_TRUE(fs::exists(ready));
    EXPECT_NE(ReadText(ready), "stale\n");
    EXPECT_FALSE(fs::exists(ready.string() + ".part"));
}

// A folder made with one configuration and started with another: the
// settings the radio kept under the first (a Tier III network's current
// channel and system) go with it, and the radio hunts the new MPT1327 site
// and registers. Written again with the same configuration, the settings
// stay.
TEST_F(DataFolder, AnotherConfigurationStartsWithoutTheOldSettings) {
    const std::string top = std::string(RADIO_TESTS_DIR) + "/../../";
    const std::string data = "--data " + (dir_ / "data").string() + " --fast --rtc-time 2026-01-01T09:00:00 ";
    const simtest::Result tier3 = simtest::RunSim(data + "--seconds 5 --codeplug " + top + "tools/codeplug/tier3.cfg");
    ASSERT_EQ(tier3.exit_code, 0) << tier3.out;
    const std::string mpt = "--seconds 20 --codeplug " + top + "sim/air/examples/mpt-site.cfg --air " + top +
                            "sim/air/examples/mpt-site.air";
    for (const bool first : {true, false}) {
        SCOPED_TRACE(first ? "another configuration" : "the same again");
        const simtest::Result r = simtest::RunSim(data + mpt);
        EXPECT_EQ(r.exit_code, 0) << r.out;
        EXPECT_EQ(r.out.find("held another configuration: the settings the radio kept under it") != std::string::npos,
                  first)
            << r.out;
        EXPECT_NE(r.out.find("air: radio receives on"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("hear RQR"), std::string::npos) << r.out;
    }
}

// The picture and the trace into a folder that does not exist: an option
// error, before the data folder is made or a boot runs.
TEST_F(DataFolder, AnOutputFileInAMissingFolderIsAnOptionError) {
    for (const char* option : {"--display", "--trace"}) {
        const std::string file = (dir_ / "missing" / "out").string();
        const simtest::Result r =
            simtest::RunSim("--data " + (dir_ / "data").string() + " --fast --seconds 1 " + option + " " + file);
        EXPECT_EQ(r.exit_code, 2) << option << "\n" << r.out;
        EXPECT_NE(r.out.find(std::string("radio-sim: ") + option + " " + file + ": no folder"), std::string::npos)
            << r.out;
        EXPECT_FALSE(fs::exists(dir_ / "data")) << option;
    }
}

}  // namespace

}  // namespace data_folder_test
