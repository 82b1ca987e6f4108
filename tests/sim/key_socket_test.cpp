// radio-sim's key socket on the default radio: a head key, a navigation key
// and the light key reach the MMI engine as key actions (boot log); the
// on/off switch set to off arms the power-off confirmation, and key 18 half
// a second later switches the radio off in order (blank display); switching
// on again boots it to the idle state.
//
// The radio runs in real time: key lines arrive by the wall clock, and in
// --fast virtual time would race on between two keys by however much the
// host allows (the dial entry the first digit opens could have timed out
// before the next key, or not). Each step waits for the boot log, and the
// half second is measured in the boot's virtual time through its message
// trace.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "sim/display_png.h"
#include "tests/sim/host_process.h"
#include "tests/sim/png_support.h"
#include "tests/sim/run_sim.h"

namespace key_socket_test {

namespace {

namespace fs = std::filesystem;

constexpr int kStepTimeoutMs = 180000;  // a guard against a hung run only

class KeySim {
public:
    explicit KeySim(const std::string& dir) : dir_(dir) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], 1);
            dup2(fds[1], 2);
            close(fds[0]);
            const std::string args = std::string(RADIO_SIM_PATH) + " --realtime --data " + dir +
                                     " --keys 0 --trace " + dir + "/trace.txt --codeplug " +
                                     RADIO_TESTS_DIR + "/../../tools/codeplug/default.cfg";
            execl("/bin/sh", "sh", "-c", ("exec " + args).c_str(), nullptr);
            _exit(127);
        }
        close(fds[1]);
        out_ = fds[0];
    }

    ~KeySim() {
        if (socket_ >= 0) close(socket_);
        kill(pid_, SIGTERM);
        while (ReadSome(kStepTimeoutMs)) {
        }
        close(out_);
        int status = 0;
        waitpid(pid_, &status, 0);
    }

    // Reads the log until a line after the last one found holds `text`;
    // returns that line (empty at the end of the run).
    std::string WaitFor(const std::string& text) {
        for (;;) {
            const size_t nl = log_.find('\n', from_);
            if (nl != std::string::npos) {
                const std::string line = log_.substr(from_, nl - from_);
                from_ = nl + 1;
                if (line.find(text) != std::string::npos) return line;
                continue;
            }
            if (!ReadSome(kStepTimeoutMs)) return "";
        }
    }

    bool Send(const std::string& line) {
        if (socket_ < 0) {
            // The port the system chose, from the line the socket opened with.
            const unsigned port = simtest::PortOnLine(log_, "keys");
            if (port == 0) return false;
            socket_ = simtest::ConnectLoopback(port);
            if (socket_ < 0) return false;
        }
        const std::string l = line + "\n";
        return ::send(socket_, l.data(), l.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(l.size());
    }

    // Waits until the boot's message trace shows virtual time at or past
    // `us` microseconds; false when the run ends first.
    bool WaitVirtualTime(uint64_t us) {
        for (;;) {
            if (simtest::LastTraceTime(dir_ + "/trace.txt") >= us) return true;
            if (!Poll()) return false;
        }
    }

    // Takes more of the run's output (waiting a little for it); false once
    // the run has ended.
    bool Poll() {
        ReadSome(100);
        return !ended_;
    }

    const std::string& log() const { return log_; }

private:
    // Reads what the run has written, waiting up to ms for it; false at the
    // end of the output or when nothing came.
    bool ReadSome(int ms) {
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return false;
        char buf[4096];
        const ssize_t n = read(out_, buf, sizeof buf);
        if (n <= 0) {
            ended_ = true;
            return false;
        }
        log_.append(buf, static_cast<size_t>(n));
        return true;
    }

    std::string dir_;
    pid_t pid_ = -1;
    int out_ = -1;
    int socket_ = -1;
    std::string log_;
    size_t from_ = 0;
    bool ended_ = false;
};

// The virtual seconds of a boot-log line ("boot 1 [   8.060032] ...") in
// microseconds.
uint64_t LineMicros(const std::string& line) {
    const size_t open = line.find('[');
    if (open == std::string::npos) return 0;
    return static_cast<uint64_t>(std::strtod(line.c_str() + open + 1, nullptr) * 1e6);
}

bool Blank(const std::string& png) {
    const auto rows = pngtest::DecodeGrey(png);
    if (rows.empty()) return false;
    return std::all_of(rows.begin(), rows.end(), [](const std::vector<uint8_t>& row) {
        return std::all_of(row.begin(), row.end(), [](uint8_t g) { return g == sim::kDisplayLight; });
    });
}

TEST(KeySocket, KeysLightAndThePowerOffConfirmation) {
    const std::string dir = (fs::temp_directory_path() / ("radio-sim-keys-" + std::to_string(getpid()))).string();
    fs::remove_all(dir);
    // Removed after the radio has stopped (declared before the radio, so
    // destroyed after it): a running radio still writes its display there.
    struct RemoveDir {
        std::string path;
        ~RemoveDir() {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } remove_dir{dir};
    KeySim sim(dir);
    ASSERT_NE(sim.WaitFor("control head: identified"), "") << sim.log();

    struct Step {
        const char* send;
        std::vector<const char*> logged;
    };
    const Step steps[] = {
        {"3", {"key 4 press", "key 4 short press", "key 4 release"}},
        {"13", {"key 14 press", "key 14 release"}},
        {"p17", {"key 17 press", "key 17 short press", "key 17 release"}},
    };
    for (const Step& s : steps) {
        ASSERT_TRUE(sim.Send(s.send)) << s.send;
        for (const char* l : s.logged) ASSERT_NE(sim.WaitFor(l), "") << s.send << ": " << l << "\n" << sim.log();
    }
    EXPECT_EQ(sim.log().find("key 14 short press"), std::string::npos);

    ASSERT_TRUE(sim.Send("off"));
    const std::string off = sim.WaitFor("key 27 release");
    ASSERT_NE(off, "") << sim.log();
    ASSERT_TRUE(sim.WaitVirtualTime(LineMicros(off) + 600000)) << sim.log();
    ASSERT_TRUE(sim.Send("p18"));
    ASSERT_NE(sim.WaitFor("orderly shutdown: halt"), "") << sim.log();
    // The display goes blank as the radio switches off.
    bool blank = Blank(dir + "/display.png");
    for (int i = 0; i < 600 && !blank && sim.Poll(); ++i) blank = Blank(dir + "/display.png");
    EXPECT_TRUE(blank);

    ASSERT_TRUE(sim.Send("on"));
    ASSERT_NE(sim.WaitFor("boot 2"), "") << sim.log();
    ASSERT_NE(sim.WaitFor("MMI engine: state 6"), "") << sim.log();
    EXPECT_EQ(sim.log().find("error report"), std::string::npos) << sim.log();
    EXPECT_EQ(sim.log().find("fatal"), std::string::npos) << sim.log();
}

}  // namespace

}  // namespace key_socket_test
