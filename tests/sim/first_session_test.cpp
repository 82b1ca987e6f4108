// The README's "First session", run as written there: its commands are read
// from the README itself. Two things are swapped in: this build's radio-sim
// for ./build/release/radio-sim, and a folder of the test's own for
// /tmp/first and for the committed picture's path (the picture the command
// makes is compared with the committed one instead). Everything runs in
// virtual time (--fast); the steps wait on the boot log, never on a clock.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/sim/png_support.h"

namespace first_session_test {

namespace {

namespace fs = std::filesystem;

const fs::path kTop = fs::path(RADIO_TESTS_DIR).parent_path().parent_path();

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// The section's commands: its indented code lines, and the picture's
// command in backticks.
struct Session {
    std::string start;                 // the radio with its key socket
    std::vector<std::string> keys;     // the three key lines
    std::string picture;               // makes docs/first-session-idle.png
    std::string trunked;               // the MPT1327 site
};

Session ReadSession() {
    std::ifstream in(kTop / "README.md");
    std::string line, section;
    bool inside = false;
    Session s;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0) inside = line == "## First session";
        if (!inside) continue;
        const size_t code = line.find_first_not_of(' ');
        if (code == std::string::npos) continue;
        const std::string text = line.substr(code);
        if (code >= 7 && text.rfind("echo ", 0) == 0) s.keys.push_back(text);
        if (code >= 7 && text.rfind("./build/release/radio-sim", 0) == 0) {
            (text.find("--keys") != std::string::npos ? s.start : s.trunked) = text;
        }
        const size_t tick = line.find("`./build/release/radio-sim");
        if (tick != std::string::npos) s.picture = line.substr(tick + 1, line.find('`', tick + 1) - tick - 1);
    }
    return s;
}

std::string Local(std::string command, const fs::path& dir) {
    ReplaceAll(command, "./build/release/radio-sim", RADIO_SIM_PATH);
    ReplaceAll(command, "/tmp/first", (dir / "first").string());
    ReplaceAll(command, "docs/first-session-idle.png", (dir / "idle.png").string());
    return command;
}

// Runs a command with bash in the source tree; its exit code and output.
std::pair<int, std::string> RunBash(const std::string& command) {
    FILE* p = popen(("cd " + kTop.string() + " && bash -c '" + command + "' 2>&1").c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int status = pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// The radio of step 1, its output read as it comes.
class Radio {
public:
    explicit Radio(const std::string& command) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], 1);
            dup2(fds[1], 2);
            close(fds[0]);
            if (chdir(kTop.c_str()) != 0) _exit(127);
            execl("/bin/bash", "bash", "-c", ("exec " + command).c_str(), nullptr);
            _exit(127);
        }
        close(fds[1]);
        out_ = fds[0];
    }
    ~Radio() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(out_);
    }

    // Reads until a line after the last one found holds `text` (false at
    // the end of the output).
    bool WaitFor(const std::string& text) {
        for (;;) {
            const size_t nl = log_.find('\n', from_);
            if (nl != std::string::npos) {
                const bool found = log_.substr(from_, nl - from_).find(text) != std::string::npos;
                from_ = nl + 1;
                if (found) return true;
                continue;
            }
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 180000) <= 0) return false;  // a guard against a hung run only
            char buf[4096];
            const ssize_t n = read(out_, buf, sizeof buf);
            if (n <= 0) return false;
            log_.append(buf, static_cast<size_t>(n));
        }
    }

    // Ctrl-C; the exit code once the run has ended.
    int Interrupt() {
        kill(pid_, SIGINT);
        while (WaitFor("\n")) {
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    const std::string& log() const { return log_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string log_;
    size_t from_ = 0;
};

TEST(FirstSession, TheReadmeCommandsRunAsWritten) {
    const Session s = ReadSession();
    ASSERT_FALSE(s.start.empty());
    ASSERT_EQ(s.keys.size(), 3u);
    ASSERT_FALSE(s.picture.empty());
    ASSERT_FALSE(s.trunked.empty());
    const fs::path dir = fs::temp_directory_path() / ("first-session-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);

    // The committed picture is what its command makes.
    const auto [picture_code, picture_out] = RunBash(Local(s.picture, dir));
    ASSERT_EQ(picture_code, 0) << picture_out;
    const auto made = pngtest::DecodeGrey((dir / "idle.png").string());
    ASSERT_FALSE(made.empty());
    EXPECT_TRUE(made == pngtest::DecodeGrey((kTop / "docs/first-session-idle.png").string()))
        << "docs/first-session-idle.png is not what its command in README.md makes now: run it again";

    // Start; the menu and back with three key lines; Ctrl-C.
    {
        Radio radio(Local(s.start, dir));
        ASSERT_TRUE(radio.WaitFor("control head: identified")) << radio.log();
        const char* pressed[] = {"key 14 press", "key 16 press", "key 13 press"};
        for (size_t i = 0; i < 3; ++i) {
            const auto [code, out] = RunBash(s.keys[i]);
            ASSERT_EQ(code, 0) << s.keys[i] << ": " << out;
            ASSERT_TRUE(radio.WaitFor(pressed[i])) << s.keys[i] << "\n" << radio.log();
        }
        EXPECT_EQ(radio.Interrupt(), 0) << radio.log();
        EXPECT_NE(radio.log().find("orderly shutdown: switch-off"), std::string::npos) << radio.log();
        EXPECT_NE(radio.log().find("radio-sim: run ended after 1 boots"), std::string::npos) << radio.log();
        EXPECT_TRUE(fs::exists(dir / "first" / "display.png"));
    }

    // The trunked radio registers on the MPT1327 site.
    const auto [code, out] = RunBash(Local(s.trunked, dir));
    EXPECT_EQ(code, 0) << out;
    const size_t heard = out.find("hear RQR");
    ASSERT_NE(heard, std::string::npos) << out;
    EXPECT_NE(out.find("answer ACK", heard), std::string::npos) << out;
    fs::remove_all(dir);
}

}  // namespace

}  // namespace first_session_test
