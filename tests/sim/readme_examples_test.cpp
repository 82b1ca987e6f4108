// The README's examples run as written. Two kinds:
// - the README's "First session", whose commands are read from the README
//   itself (FirstSession below);
// - every runnable example of the README and of docs/*.md: a fenced block
//   whose info string is "sh" runs with bash at the top of the source tree,
//   and each of its "# expect: TEXT" comment lines names a text its output
//   must hold (ReadmeExamples below).
// In the first session two things are swapped in: this build's radio-sim
// for ./build/release/radio-sim, and a folder of the test's own for
// /tmp/first and for the committed picture's path (the picture the command
// makes is compared with the committed one instead). The keyed radio runs in
// real time as the README starts it (key lines arrive by the wall clock),
// the rest in --fast; the steps wait on the boot log, never on a clock.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <algorithm>
#include <cctype>
#include <chrono>

#include "tests/sim/png_support.h"
#include "tests/sim/screen_text.h"

namespace readme_examples_test {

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

    // Reads the output until the display picture satisfies `holds`
    // (false after a guard's time against a hung run only).
    bool DisplayUntil(const fs::path& png, const std::function<bool(const screentext::Dots&)>& holds) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < limit) {
            if (fs::exists(png) && holds(screentext::ReadDots(png.string()))) return true;
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                char buf[4096];
                const ssize_t n = read(out_, buf, sizeof buf);
                if (n <= 0) return false;
                log_.append(buf, static_cast<size_t>(n));
            }
        }
        return false;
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
        // The start's notice gives way to the idle screen, which the README
        // says to wait for: a key typed while the notice stands only closes
        // it.
        const fs::path display = dir / "first" / "display.png";
        const auto shows = [](std::vector<std::string> present, std::vector<std::string> absent) {
            return [present, absent](const screentext::Dots& dots) {
                for (const std::string& t : present) {
                    if (!screentext::Shows(dots, t)) return false;
                }
                for (const std::string& t : absent) {
                    if (screentext::Shows(dots, t)) return false;
                }
                return true;
            };
        };
        ASSERT_TRUE(radio.DisplayUntil(display, shows({"Menu"}, {"Squelch open"}))) << radio.log();
        // As a person types them: each line once the key before is released
        // (on a loaded machine a line that came while the key before was
        // still held, and a third after it, was seen lost); each does what
        // the README says: the menu ("Zones" on its first row, "Select" on
        // the right soft key), "Channels" highlighted, then back.
        const char* pressed[] = {"key 14 press", "key 16 press", "key 13 press"};
        const char* released[] = {"key 14 release", "key 16 release", "key 13 release"};
        const std::function<bool(const screentext::Dots&)> after[] = {
            shows({"Zones", "Select"}, {}), shows({"Channels", "Select"}, {}), shows({"Menu"}, {"Select"})};
        for (size_t i = 0; i < 3; ++i) {
            const auto [code, out] = RunBash(s.keys[i]);
            ASSERT_EQ(code, 0) << s.keys[i] << ": " << out;
            ASSERT_TRUE(radio.WaitFor(pressed[i])) << s.keys[i] << "\n" << radio.log();
            ASSERT_TRUE(radio.WaitFor(released[i])) << s.keys[i] << "\n" << radio.log();
            ASSERT_TRUE(radio.DisplayUntil(display, after[i])) << s.keys[i] << "\n" << radio.log();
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


// ---- the runnable examples of the README and docs/

struct Example {
    std::string page;                 // README.md, docs/air.md, ...
    int line = 0;                     // the block's opening fence
    std::string script;               // the block as written
    std::vector<std::string> expect;  // its "# expect: " texts
    bool netns = false;               // "# needs: a network namespace ...": runs in one of its own
};

// gtest prints a failing case's parameter: its page and line.
void PrintTo(const Example& e, std::ostream* os) { *os << e.page << ":" << e.line; }

std::vector<Example> ReadExamples() {
    std::vector<fs::path> pages{kTop / "README.md"};
    if (fs::is_directory(kTop / "docs")) {
        for (const auto& page : fs::directory_iterator(kTop / "docs")) {
            if (page.path().extension() == ".md") pages.push_back(page.path());
        }
    }
    std::sort(pages.begin() + 1, pages.end());
    std::vector<Example> examples;
    for (const fs::path& page : pages) {
        std::ifstream in(page);
        std::string line;
        int number = 0;
        Example* open = nullptr;
        bool fence = false;
        while (std::getline(in, line)) {
            ++number;
            if (line.rfind("```", 0) == 0) {
                if (open) {
                    open = nullptr;
                    fence = false;
                } else if (fence) {
                    fence = false;
                } else if (line == "```sh") {
                    examples.push_back({fs::relative(page, kTop).string(), number, "", {}});
                    open = &examples.back();
                } else {
                    fence = true;
                }
                continue;
            }
            if (!open) continue;
            open->script += line + "\n";
            const size_t mark = line.find("# expect: ");
            if (mark != std::string::npos) open->expect.push_back(line.substr(mark + 10));
            if (line.rfind("# needs: a network namespace", 0) == 0) open->netns = true;
        }
    }
    return examples;
}

// The example's commands with this build's programs in place of
// build/release's.
std::string Localised(std::string script) {
    const std::string bin = fs::path(RADIO_SIM_PATH).parent_path().string() + "/";
    ReplaceAll(script, "./build/release/", "@BIN@");
    ReplaceAll(script, "build/release/", "@BIN@");
    ReplaceAll(script, "--bin build/release", "--bin @BIN@");
    ReplaceAll(script, "@BIN@", bin);
    return script;
}

// Runs a script with bash in its own process group at the top of the source
// tree; its output once bash has ended. What it left running in the
// background (a radio-sim with &) is ended with the group.
std::pair<int, std::string> RunExample(const std::string& script) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        if (chdir(kTop.c_str()) != 0) _exit(127);
        execl("/bin/bash", "bash", "-e", "-o", "pipefail", "-c", script.c_str(), nullptr);
        _exit(127);
    }
    setpgid(pid, pid);
    close(fds[1]);
    std::string out;
    int status = -1;
    bool ended = false;
    // A guard against a hung example only: every example ends by itself.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (!ended) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char buf[4096];
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n > 0) out.append(buf, static_cast<size_t>(n));
        }
        if (waitpid(pid, &status, WNOHANG) == pid) ended = true;
        if (!ended && std::chrono::steady_clock::now() > limit) {
            out += "\n[the example did not end within 240 s]\n";
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            ended = true;
            status = -1;
        }
    }
    kill(-pid, SIGTERM);
    // What the group still writes as it ends, until every writer is gone.
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) break;
        char buf[4096];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    kill(-pid, SIGKILL);
    close(fds[0]);
    return {status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

class ReadmeExamples : public testing::TestWithParam<Example> {};

// The unshare options of a network namespace of the test's own, with the
// loopback up and a TUN device usable (as tests/e2e/lib.sh makes one);
// empty, with `why` set, when none can be had here.
std::string NetnsOptions(std::string& why) {
    const std::string ns = getuid() == 0 ? "--net" : "--net --map-root-user";
    const std::string probe =
        "unshare " + ns + " sh -c 'ip link set lo up && exec 3<>/dev/net/tun' >/dev/null 2>&1";
    if (std::system(probe.c_str()) != 0) {
        why = "cannot make a network namespace with a TUN device (unshare " + ns + ", ip, /dev/net/tun)";
        return "";
    }
    return ns;
}

TEST_P(ReadmeExamples, RunAsWritten) {
    const Example& e = GetParam();
    std::string script = Localised(e.script);
    fs::path netns_file;
    if (e.netns) {
        // The block runs as root of a namespace of its own: its TUN device,
        // addresses and TCP ports never touch the host's network.
        std::string why;
        const std::string ns = NetnsOptions(why);
        if (ns.empty()) GTEST_SKIP() << e.page << ":" << e.line << ": " << why;
        netns_file = fs::temp_directory_path() / ("readme-example-" + std::to_string(getpid()) + ".sh");
        std::ofstream(netns_file) << "ip link set lo up\n" << script;
        script = "exec unshare " + ns + " bash -e -o pipefail " + netns_file.string();
    }
    const auto [code, out] = RunExample(script);
    if (!netns_file.empty()) fs::remove(netns_file);
    EXPECT_EQ(code, 0) << e.page << ":" << e.line << "\n" << e.script << "---\n" << out;
    for (const std::string& text : e.expect) {
        EXPECT_NE(out.find(text), std::string::npos)
            << e.page << ":" << e.line << ": no \"" << text << "\" in its output\n" << e.script << "---\n" << out;
    }
}

std::string ExampleName(const testing::TestParamInfo<Example>& info) {
    std::string name = fs::path(info.param.page).stem().string() + "_" + std::to_string(info.param.line);
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Docs, ReadmeExamples, testing::ValuesIn(ReadExamples()), ExampleName);

// The examples are found: a page whose blocks lost their marks would
// otherwise pass by running nothing.
TEST(ReadmeExamplesFound, EveryPageWithExamplesIsRead) {
    EXPECT_GE(ReadExamples().size(), 5u);
}

// A walk-through that starts a radio in the background is an example to
// run as pasted: it stands in a fenced "sh" block, which the test runs, not
// in an indented block, which it never ran (the serial tunnel's steps in
// docs/api.md went untried so, and their client ran before the link was up).
TEST(ReadmeExamplesFound, NoBackgroundRadioOutsideARunBlock) {
    std::vector<fs::path> pages{kTop / "README.md"};
    for (const auto& page : fs::directory_iterator(kTop / "docs")) {
        if (page.path().extension() == ".md") pages.push_back(page.path());
    }
    for (const fs::path& page : pages) {
        std::ifstream in(page);
        std::string line;
        int number = 0;
        bool fenced = false;
        while (std::getline(in, line)) {
            ++number;
            if (line.rfind("```", 0) == 0) fenced = !fenced;
            if (fenced || line.rfind("    ", 0) != 0) continue;
            const size_t end = line.find_last_not_of(" \t");
            const bool background = end != std::string::npos && line[end] == '&';
            EXPECT_FALSE(background && line.find("build/release/radio-sim") != std::string::npos)
                << fs::relative(page, kTop).string() << ":" << number << " is not in a fenced sh block: " << line;
        }
    }
}

}  // namespace

}  // namespace readme_examples_test
