// A serial line attached to a TCP port: a client that ends its sending side
// after its line (as `printf '93\r' | nc -N 127.0.0.1 PORT` does) still
// receives what the radio answers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "sim/serial.h"
#include "tests/sim/host_process.h"

namespace serial_tcp_test {

namespace {


// Reads until `count` bytes came or the far end closed.
std::string ReadBytes(int fd, size_t count) {
    std::string got;
    char buf[64];
    while (got.size() < count) {
        const ssize_t n = ::read(fd, buf, std::min(sizeof buf, count - got.size()));
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

TEST(SerialTcpTest, HalfClosedClientStillGetsTheAnswer) {
    // Port 0: the system chooses one, and the line printed gives it.
    std::ostringstream log;
    std::string error;
    const int line = sim::OpenHostAttachment("tcp", 0, "serial port 0", log, error);
    ASSERT_GE(line, 0) << error;
    const unsigned port = simtest::PortOnLine(log.str(), "serial port 0");
    ASSERT_NE(port, 0u) << log.str();
    const int client = simtest::ConnectLoopback(port);
    ASSERT_GE(client, 0);
    ASSERT_EQ(::write(client, "93\r", 3), 3);
    ASSERT_EQ(::shutdown(client, SHUT_WR), 0);
    EXPECT_EQ(ReadBytes(line, 3), "93\r");
    ASSERT_EQ(::write(line, " 4711001\r-", 10), 10);
    EXPECT_EQ(ReadBytes(client, 10), " 4711001\r-");
    // The next client takes the line over.
    ::close(client);
    const int next = simtest::ConnectLoopback(port);
    ASSERT_GE(next, 0);
    ASSERT_EQ(::write(next, "96\r", 3), 3);
    EXPECT_EQ(ReadBytes(line, 3), "96\r");
    ASSERT_EQ(::write(line, "-", 1), 1);
    EXPECT_EQ(ReadBytes(next, 1), "-");
    ::close(next);
    ::close(line);
}

}  // namespace

}  // namespace serial_tcp_test
