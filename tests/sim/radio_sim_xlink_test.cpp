// radio-sim on xlink.cfg carries DMR layer 2 as hex lines on UART port
// index 1's pseudo-terminal: the equipment at the far end (played here by
// answering every line with a status) hears the configure of the Tier III
// hunt, and the run ends cleanly with the far end still writing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/test_paths.h"

namespace radio_sim_xlink_test {

namespace {

TEST(RadioSimXlink, LayerTwoLinesTravelOnPortOnesPty) {
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("radio_sim_xlink_" + std::to_string(getpid()))).string();
    std::filesystem::remove_all(dir);
    const std::string command = std::string(RADIO_SIM_PATH) + " --fast --data " + dir + " --seconds 4 --codeplug " +
                                CODEPLUG_SOURCE_DIR + "/xlink.cfg --serial 1=pty 2>&1";
    FILE* sim = popen(command.c_str(), "r");
    ASSERT_NE(sim, nullptr);
    std::string out;
    char text[4096];
    // The supervisor prints the pty's path before the first boot.
    const std::string label = "serial port 1: ";
    while (out.find('\n', out.find(label) == std::string::npos ? out.size() : out.find(label)) == std::string::npos) {
        const ssize_t n = ::read(fileno(sim), text, sizeof text);
        if (n <= 0) break;
        out.append(text, static_cast<size_t>(n));
    }
    const size_t at = out.find(label);
    ASSERT_NE(at, std::string::npos) << out;
    const std::string path = out.substr(at + label.size(), out.find('\n', at) - at - label.size());
    const int pty = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(pty, 0) << path;
    termios t{};
    ASSERT_EQ(::tcgetattr(pty, &t), 0);
    ::cfmakeraw(&t);
    ::tcsetattr(pty, TCSANOW, &t);

    // Until radio-sim ends: its output is collected, the radio's lines are
    // split at CR, and each is answered with a status record (type 3:
    // channel word 0x4001, event code 2, level 70).
    const std::string answer = "03074001020046\r";
    std::vector<std::string> lines;
    std::string line;
    bool sim_open = true, pty_open = true;
    while (sim_open) {
        pollfd p[2] = {{fileno(sim), POLLIN, 0}, {pty_open ? pty : -1, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) continue;
        if (p[0].revents != 0) {
            const ssize_t n = ::read(fileno(sim), text, sizeof text);
            if (n <= 0) sim_open = false;
            if (n > 0) out.append(text, static_cast<size_t>(n));
        }
        if (p[1].revents == 0) continue;
        const ssize_t n = ::read(pty, text, sizeof text);
        if (n <= 0) {
            pty_open = false;  // radio-sim has closed its end
            continue;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (text[i] != '\r') {
                line += text[i];
                continue;
            }
            lines.push_back(line);
            line.clear();
            [[maybe_unused]] const ssize_t w = ::write(pty, answer.data(), answer.size());
        }
    }
    const int status = pclose(sim);
    ::close(pty);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    EXPECT_EQ(out.find("error report"), std::string::npos) << out;
    EXPECT_EQ(out.find("AddressSanitizer"), std::string::npos) << out;
    ASSERT_FALSE(lines.empty()) << out;
    // The hunt's first line configures layer 2: type 1, length 8.
    EXPECT_EQ(lines.front().substr(0, 4), "0108") << lines.front();
    for (const std::string& l : lines) {
        EXPECT_EQ(l.find_first_not_of("0123456789abcdef"), std::string::npos) << l;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace

}  // namespace radio_sim_xlink_test
