// The serial bridge of a boot child between a host descriptor and a UART
// channel of the board: bytes cross both ways during the run; the stop at
// the end of the boot writes out what the channel sent and leaves the
// descriptor alone, open, with later bytes unread for the next boot.
#include "sim/serial.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <cyg/kernel/kapi.h>

#include "platform/board/board_devices.h"
#include "platform/board/uart.h"
#include "tests/drivers/driver_support.h"

namespace serial_bridge_test {

namespace {

constexpr unsigned kPort = 1;  // UART port index 1: hardware channel 0
constexpr unsigned kChannel = 0;

// Threads of this process.
size_t HostThreads() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// Bytes waiting to be read on a descriptor.
int Waiting(int fd) {
    int n = -1;
    ::ioctl(fd, FIONREAD, &n);
    return n;
}

std::string ReadNow(int fd, size_t n) {
    std::string s(n, '\0');
    const ssize_t got = ::read(fd, s.data(), n);
    s.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return s;
}

void WriteAll(int fd, const std::string& text) {
    for (size_t at = 0; at < text.size();) {
        const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
        ASSERT_GT(n, 0);
        at += static_cast<size_t>(n);
    }
}

TEST(SerialBridge, CarriesBothWaysAndTheStopFlushesAndLetsGoOfThePort) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    const int bridge_fd = sv[0], host = sv[1];
    std::string received;  // what the channel's line brought in
    const size_t threads_before = HostThreads();
    const drvtest::Result res = drvtest::OnBoard([&] {
        int fds[sim::kSerialPorts] = {-1, -1, -1};
        fds[kPort] = bridge_fd;
        sim::StartSerialBridges(fds);
        plat::UartModel& uart = drvtest::Board().uart;
        for (char c : std::string("ping\r")) uart.Write(plat::UartModel::kData + 4 * kChannel, c, 4);
        WriteAll(host, "pong\r");
        // Virtual time runs on while the bridge's reader gets to the bytes.
        for (unsigned tick = 0; tick < 1000000 && (received.size() < 5 || uart.tx_fifo(kChannel) != 0); ++tick) {
            cyg_thread_delay(1);
            while ((uart.Read(plat::UartModel::kStatus + 4 * kChannel, 4) & plat::UartModel::kRxEmpty) == 0) {
                received += static_cast<char>(uart.Read(plat::UartModel::kData + 4 * kChannel, 4));
            }
        }
    });
    ASSERT_FALSE(res.fatal);
    EXPECT_EQ(received, "pong\r");

    // The boot has ended: every byte the channel sent is on the host side
    // once the stop returns.
    sim::StopSerialBridges();
    EXPECT_LE(HostThreads(), threads_before);  // the bridge's threads have ended
    ASSERT_EQ(Waiting(host), 5);
    EXPECT_EQ(ReadNow(host, 5), "ping\r");

    // Nothing reads the port any more, and it is still open: bytes the host
    // writes now wait there for the next boot's bridge.
    WriteAll(host, "late");
    EXPECT_EQ(Waiting(bridge_fd), 4);
    EXPECT_EQ(ReadNow(bridge_fd, 4), "late");
    sim::StopSerialBridges();  // a second stop does nothing
    drvtest::Board().uart.SetSink(kChannel, nullptr);
    ::close(bridge_fd);
    ::close(host);
}

}  // namespace

}  // namespace serial_bridge_test
