// The real launcher against stand-in children: small shell scripts that
// speak the boot child's protocol (or break it).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "sim/supervisor.h"

namespace sim {
namespace launcher_test {
namespace {

namespace fs = std::filesystem;

// Each test gets its own directory, holding the child script and the arguments it saved, and a
// request already filled in. PassesTheBootOptions looks for boot index 4, the fast flag and the
// limit 99 as literal text, so a value changed in SetUp has to change there too.
class LauncherTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so it needs a writable string, and the pattern is the
        // directory's real name only after the call.
        std::string pattern = (fs::path(testing::TempDir()) / "radio-launch-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        request_.child.data_dir = (root_ / "data").string();
        request_.child.boot_index = 4;
        request_.child.fast = true;
        request_.child.until_us = 99;
    }
    void TearDown() override { fs::remove_all(root_); }

    // A child whose body runs with $fd set to the status descriptor and its
    // arguments saved to args.txt.
    std::string Script(const std::string& body) {
        // The path is fixed, so each call overwrites the script before it: run one child before
        // writing the next.
        const fs::path path = root_ / "child.sh";
        // The stream is a temporary, closed at the end of this statement, so the script is
        // complete on disk before anything starts it. The arguments are saved ahead of the loop
        // because shift uses them up.
        std::ofstream(path) << "#!/bin/sh\n"
                               "echo \"$@\" > '" << (root_ / "args.txt").string() << "'\n"
                               "fd=\n"
                               "while [ $# -gt 0 ]; do\n"
                               "  if [ \"$1\" = --status-fd ]; then fd=$2; fi\n"
                               "  shift\n"
                               "done\n"
                            << body << "\n";
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    }

    // The shell's echo joined the arguments with single spaces, so the line shows no boundary
    // between two arguments. It is empty if the child never ran.
    std::string Args() const {
        std::ifstream in(root_ / "args.txt");
        std::string line;
        std::getline(in, line);
        return line;
    }

    fs::path root_;
    BootRequest request_;
};

TEST_F(LauncherTest, ReadsHowTheChildEnded) {
    struct Case {
        const char* body;
        BootEnd end;
        uint64_t us;
    };
    // The word on the END line and the exit code have to agree: watchdog goes with 12, reset-entry
    // with 10. A time limit and a stop both exit with 0, so only the word tells them apart.
    const Case cases[] = {
        {"echo \"END watchdog 16384000\" >&$fd; exit 12", BootEnd::kWatchdog, 16'384'000},
        {"echo \"END reset-entry 5\" >&$fd; exit 10", BootEnd::kResetEntry, 5},
        {"echo \"END boot-loader 6\" >&$fd; exit 11", BootEnd::kBootLoader, 6},
        {"echo \"END deadlock 7\" >&$fd; exit 13", BootEnd::kDeadlock, 7},
        {"echo \"END runaway 8\" >&$fd; exit 14", BootEnd::kRunaway, 8},
        {"echo \"END time-limit 99\" >&$fd; exit 0", BootEnd::kTimeLimit, 99},
        {"echo \"END stopped 3\" >&$fd; exit 0", BootEnd::kStopped, 3},
        // Other lines on the status pipe are ignored.
        {"printf 'hello\\nEND stopped 4\\n' >&$fd; exit 0", BootEnd::kStopped, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const BootResult r = LaunchBootChild(request_, Script(c.body));
        EXPECT_EQ(r.end, c.end) << r.detail;
        EXPECT_EQ(r.virtual_us, c.us);
    }
}

TEST_F(LauncherTest, PassesTheBootOptions) {
    request_.child.trace_file = "t.txt";
    const BootResult r = LaunchBootChild(request_, Script("echo \"END stopped 0\" >&$fd"));
    EXPECT_EQ(r.end, BootEnd::kStopped) << r.detail;
    const std::string args = Args();
    // The last part ends in a space, without a number, because the launcher picks the descriptor.
    // The script has no exit of its own and ends with echo's status 0, which fits "stopped".
    for (const std::string& part : {std::string("--boot-child"), "--data " + request_.child.data_dir, std::string("--boot-index 4"),
                                   std::string("--fast"), std::string("--until-us 99"), std::string("--trace t.txt"),
                                   std::string("--status-fd ")}) {
        EXPECT_NE(args.find(part), std::string::npos) << part << " in " << args;
    }
}

TEST_F(LauncherTest, BrokenChildIsACrash) {
    struct Case {
        const char* body;
        const char* detail;
    };
    // An exit code alone is not believed: 12 is the watchdog's code, but without its END line the
    // boot counts as crashed. The reverse holds as well, as "watchdog" with exit code 0 is a
    // mismatch. An unknown word counts as no status line at all.
    const Case cases[] = {
        {"kill -SEGV $$", "killed by signal 11"},
        {"exit 1", "exit code 1 without a status line"},
        {"exit 12", "exit code 12 without a status line"},
        {"echo \"END watchdog 1\" >&$fd; exit 0", "does not match"},
        {"echo \"END sideways 1\" >&$fd; exit 0", "without a status line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const BootResult r = LaunchBootChild(request_, Script(c.body));
        EXPECT_EQ(r.end, BootEnd::kCrashed);
        EXPECT_NE(r.detail.find(c.detail), std::string::npos) << r.detail;
    }
    const BootResult missing = LaunchBootChild(request_, (root_ / "no-such-program").string());
    EXPECT_EQ(missing.end, BootEnd::kCrashed);
}

// An interrupt of radio-sim reaches the child as SIGINT; either the child
// reports it stopped or it died of the signal before it could: both are a
// clean stop. Run in a process of its own: the stop flag stays set.
TEST_F(LauncherTest, InterruptIsPassedToTheChild) {
    // The loop uses only the shell's built-in colon, because a shell runs a trap only after the
    // current foreground command ends, and a long sleep would hold it back. The single quotes
    // leave $fd to be expanded when the trap runs.
    const std::string child = Script(
        "trap 'echo \"END stopped 1\" >&$fd; exit 0' INT\n"
        "while :; do :; done");
    // The signal is raised before the launch, so the stop is already pending when the child
    // starts. The block runs in a separate process, whose exit code carries the verdict back: 0
    // for kStopped, 1 for any other end.
    EXPECT_EXIT(
        {
            InstallStopSignals();
            std::raise(SIGINT);
            const BootResult r = LaunchBootChild(request_, child);
            std::_Exit(r.end == BootEnd::kStopped ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace launcher_test
}  // namespace sim
