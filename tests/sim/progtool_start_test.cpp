// progtool connected to a radio that is still starting: the programming
// session's opening prompt arrives after the tool connected, and the lines
// the tool sent before are read after it. A fake radio on a loopback port
// plays that start; the tool must print the records of "info" and not take
// the opening prompt for its answer.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace progtool_start_test {

namespace {

using Bytes = std::vector<uint8_t>;

// Radio information record 0 ("QXDB4-PUC1-K1", its length 13 escaped by
// DLE), as the radio sends it.
const Bytes kRecord0 = {0xA1, 0x00, 0x00, 0x10, 0x0D, 'Q', 'X', 'D', 'B', '4', '-', 'P',
                        'U',  'C',  '1',  '-',  'K',  '1', 0x00, 0x0D};

int Listen(unsigned* port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 1) != 0) return -1;
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return s;
}

// The tool may have gone already: no SIGPIPE.
void Send(int fd, const Bytes& b) { (void)::send(fd, b.data(), b.size(), MSG_NOSIGNAL); }

TEST(ProgtoolStartTest, InfoWaitsForTheOpeningPrompt) {
    unsigned port = 0;
    const int listener = Listen(&port);
    ASSERT_GE(listener, 0);
    const std::string command =
        std::string(PROGTOOL_PATH) + " --connect tcp:127.0.0.1:" + std::to_string(port) + " info 2>&1";
    FILE* tool = ::popen(command.c_str(), "r");
    ASSERT_NE(tool, nullptr);
    const int fd = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(fd, 0);
    // The radio starts: nothing is answered until the tool's first line is
    // complete; then the session opens with its prompt and reads the lines.
    bool opened = false;
    Bytes line;
    uint8_t b = 0;
    while (::read(fd, &b, 1) == 1) {
        if (b != 0x0D) {
            line.push_back(b);
            continue;
        }
        if (!opened) {
            Send(fd, {'>'});
            opened = true;
        }
        if (!line.empty() && line[0] == 0x85) Send(fd, kRecord0);
        Send(fd, {'>'});
        line.clear();
    }
    std::string out;
    char buf[512];
    size_t n = 0;
    ::close(fd);
    while ((n = std::fread(buf, 1, sizeof buf, tool)) > 0) out.append(buf, n);
    const int status = ::pclose(tool);
    ::close(listener);
    EXPECT_NE(out.find("board QXDB4-PUC1-K1"), std::string::npos) << out;
    EXPECT_EQ(status, 0) << out;
}

}  // namespace

}  // namespace progtool_start_test
