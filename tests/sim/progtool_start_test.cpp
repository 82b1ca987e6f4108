// progtool connected to a radio that is still starting: the programming
// session's opening prompt arrives after the tool connected, and the lines
// the tool sent before are read after it. A fake radio on a loopback port
// plays that start; the tool must print the records of "info" and not take
// the opening prompt for its answer.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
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

// Runs a shell command and returns its standard output.
std::string Shell(const std::string& command) {
    std::string out;
    FILE* f = ::popen(command.c_str(), "r");
    if (f == nullptr) return out;
    char buf[512];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    ::pclose(f);
    return out;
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

// A radio that goes away in the middle of a command: the tool says which
// command got no answer (exit 1), never exits silently. And a write from a
// text that assigns nothing is refused before any command (exit 2): it
// would set the whole table to 0; --force is named.
TEST(ProgtoolStartTest, ALostRadioAndAnEmptyWriteAreSaid) {
    const std::string empty = "/tmp/progtool_empty_" + std::to_string(getpid()) + ".cfg";
    if (FILE* f = std::fopen(empty.c_str(), "w")) std::fclose(f);
    const struct {
        const char* command;
        int exit_code;
        const char* said;
    } cases[] = {
        {"info", 1, "progtool: no answer after \"r\": the link to the radio closed"},
        {"write 1 0xF3 EMPTY", 2, "assigns no field: writing it sets every field of table 0x01F3 to 0; give --force"},
    };
    for (const auto& c : cases) {
        unsigned port = 0;
        const int listener = Listen(&port);
        ASSERT_GE(listener, 0);
        std::string args = c.command;
        if (args.find("EMPTY") != std::string::npos) args.replace(args.find("EMPTY"), 5, empty);
        const std::string command =
            std::string(PROGTOOL_PATH) + " --connect tcp:127.0.0.1:" + std::to_string(port) + " " + args + " 2>&1";
        FILE* tool = ::popen(command.c_str(), "r");
        ASSERT_NE(tool, nullptr);
        const int fd = ::accept(listener, nullptr, nullptr);
        ASSERT_GE(fd, 0);
        Send(fd, {'>'});  // the session is open
        // The first whole command line, then the radio is gone.
        Bytes line;
        uint8_t b = 0;
        while (::read(fd, &b, 1) == 1 && b != 0x0D) line.push_back(b);
        ::close(fd);
        std::string out;
        char buf[512];
        size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, tool)) > 0) out.append(buf, n);
        const int status = ::pclose(tool);
        ::close(listener);
        EXPECT_NE(out.find(c.said), std::string::npos) << c.command << ": " << out;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.exit_code) << c.command << ": " << status << out;
        if (c.exit_code == 2) {
            EXPECT_TRUE(line.empty()) << "a command reached the radio";
        }
    }
    std::remove(empty.c_str());
}

// A command line the tool cannot run is answered with the --help text
// (usage, commands, options) on standard error, exit 2, before any
// connection is tried.
TEST(ProgtoolStartTest, CommandLinesItCannotRunGetTheHelpText) {
    unsigned port = 0;
    const int listener = Listen(&port);
    ASSERT_GE(listener, 0);
    const std::string connect = " --connect tcp:127.0.0.1:" + std::to_string(port);
    const std::string tool = PROGTOOL_PATH;
    const std::string help = Shell(tool + " --help");
    ASSERT_NE(help.find("usage: progtool --connect"), std::string::npos) << help;
    ASSERT_NE(help.find("  --force "), std::string::npos) << help;
    for (const std::string& args : {connect + " bogus", std::string(" info"), connect, connect + " write 1 0xF3",
                                    connect + " dump"}) {
        const std::string out = Shell(tool + args + " 2>&1 >/dev/null; echo exit=$?");
        EXPECT_EQ(out, help + "exit=2\n") << args;
    }
    // Nothing connected.
    pollfd p{listener, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0);
    ::close(listener);
}

}  // namespace

}  // namespace progtool_start_test
