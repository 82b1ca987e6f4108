// Trunked calls on the panel: radio-sim runs the site examples (the
// MPT1327 site's all-call; the Tier III site's individual call from 1002
// and its talkgroup call, whose voice carries the talker alias "Depot-12")
// and display.png is read each time it changes. Each call shows its state
// and party while it lasts, and "QX4700:Trunked" comes back after it.
//
// The radio runs at two virtual seconds per wall second so that every
// picture stays up long enough for display.png (rewritten every 100 ms of
// wall time) to catch it; the run ends at its virtual time limit.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/sim/screen_text.h"

namespace {

namespace fs = std::filesystem;

constexpr int kGuardMs = 180000;  // a guard against a hung run only

// What one picture showed: text -> shown.
using Picture = std::map<std::string, bool>;

// Runs radio-sim with `args` until it ends and returns every distinct
// picture it drew, in order, each read for `texts`.
std::vector<Picture> Pictures(const std::string& dir, const std::string& args, const std::vector<std::string>& texts) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        const std::string line =
            std::string("exec ") + RADIO_SIM_PATH + " --realtime=2 --rtc-time 2026-01-01T09:00:00 --data " + dir + "/data " + args;
        execl("/bin/sh", "sh", "-c", line.c_str(), nullptr);
        _exit(127);
    }
    close(fds[1]);
    std::vector<Picture> pictures;
    std::string last_png;
    int waited_ms = 0;
    bool open = true;
    auto look = [&] {
        std::ifstream in(dir + "/data/display.png", std::ios::binary);
        const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (png.size() < 8 || png == last_png) return;
        last_png = png;
        const auto dots = screentext::ReadDots(dir + "/data/display.png");
        Picture p;
        for (const std::string& t : texts) p[t] = screentext::Shows(dots, t);
        pictures.push_back(p);
    };
    while (open && waited_ms < kGuardMs) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 20) > 0) {
            char buf[4096];
            open = read(fds[0], buf, sizeof buf) > 0;
        } else {
            waited_ms += 20;
        }
        look();
    }
    if (open) kill(pid, SIGTERM);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    look();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return pictures;
}

// The first picture at or after `from` that shows every text of `all`
// (and none of `none`); pictures.size() when there is none.
size_t Find(const std::vector<Picture>& pictures, size_t from, const std::vector<std::string>& all,
            const std::vector<std::string>& none = {}) {
    for (size_t i = from; i < pictures.size(); ++i) {
        bool ok = true;
        for (const std::string& t : all) ok = ok && pictures[i].at(t);
        for (const std::string& t : none) ok = ok && !pictures[i].at(t);
        if (ok) return i;
    }
    return pictures.size();
}

std::string Describe(const std::vector<Picture>& pictures) {
    std::string out;
    for (const Picture& p : pictures) {
        out += "[";
        for (const auto& [text, shown] : p) {
            if (shown) out += " " + text;
        }
        out += " ]\n";
    }
    return out;
}

const std::string kExamples = std::string(RADIO_TESTS_DIR) + "/../../sim/air/examples/";
const std::string kCodeplugs = std::string(RADIO_TESTS_DIR) + "/../../tools/codeplug/";

// The all-call (GTC at 6 s, CLEAR at 8 s): the idle picture first, "Call"
// over its party while the radio listens on the traffic channel, the idle
// picture again after the CLEAR.
TEST(TrunkedCallDisplay, MptAllCallShowsWhileItLasts) {
    const std::string dir = (fs::temp_directory_path() / ("radio-sim-mpt-call-display-" + std::to_string(getpid()))).string();
    const auto pictures = Pictures(dir, "--seconds 10 --codeplug " + kExamples + "mpt-site.cfg --air " + kExamples + "mpt-site.air",
                                   {"QX4700:Trunked", "Call"});
    const size_t idle = Find(pictures, 0, {"QX4700:Trunked"}, {"Call"});
    const size_t call = Find(pictures, idle, {"Call"}, {"QX4700:Trunked"});
    const size_t after = Find(pictures, call, {"QX4700:Trunked"}, {"Call"});
    EXPECT_LT(idle, pictures.size()) << Describe(pictures);
    EXPECT_LT(call, pictures.size()) << "the all-call never showed:\n" << Describe(pictures);
    EXPECT_LT(after, pictures.size()) << "the idle picture did not come back:\n" << Describe(pictures);
    fs::remove_all(dir);
}

// The individual call from 1002 (page at 3.5 s, clear at 9 s) shows "Call"
// over 1002; the idle picture returns; the talkgroup call (grant at 11 s,
// clear at 17.5 s) shows its talker alias while 1002 talks; then the idle
// picture again.
TEST(TrunkedCallDisplay, TierThreeIndividualAndGroupCallsShowWhileTheyLast) {
    const std::string dir = (fs::temp_directory_path() / ("radio-sim-t3-call-display-" + std::to_string(getpid()))).string();
    const auto pictures =
        Pictures(dir, "--seconds 20 --codeplug " + kCodeplugs + "tier3.cfg --air " + kExamples + "t3-site.air",
                 {"QX4700:Trunked", "Call", "1002", "Depot-12"});
    const size_t individual = Find(pictures, 0, {"Call", "1002"}, {"QX4700:Trunked"});
    const size_t between = Find(pictures, individual, {"QX4700:Trunked"}, {"Call", "Depot-12"});
    const size_t talker = Find(pictures, between, {"Depot-12"}, {"QX4700:Trunked"});
    const size_t after = Find(pictures, talker, {"QX4700:Trunked"}, {"Call", "Depot-12"});
    EXPECT_LT(individual, pictures.size()) << "the individual call never showed:\n" << Describe(pictures);
    EXPECT_LT(between, pictures.size()) << "no idle picture between the calls:\n" << Describe(pictures);
    EXPECT_LT(talker, pictures.size()) << "the group call's talker never showed:\n" << Describe(pictures);
    EXPECT_LT(after, pictures.size()) << "the idle picture did not come back:\n" << Describe(pictures);
    EXPECT_TRUE(pictures.back().at("QX4700:Trunked")) << Describe(pictures);
    fs::remove_all(dir);
}

}  // namespace
