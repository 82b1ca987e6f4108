// Serial attachments of radio-sim.
#include "sim/serial.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "plat/kernel.h"
#include "platform/board/board_devices.h"

namespace sim {
namespace {

constexpr unsigned kChannelOfPort[kSerialPorts] = {2, 0, 1};
constexpr size_t kHostBacklog = 64 * 1024;

// Bytes a channel sent that the host thread has not written yet.
struct HostOutput {
    std::mutex mutex;
    std::condition_variable ready;
    std::string queue;
};

// Copies between one TCP client at a time and the children's end of a
// socket pair; without a client the children's output is dropped. A client
// that ends only its sending side (`printf '93\r' | nc -q 1 ...` does so
// after its line) still gets what the radio answers, until it closes or the
// next client connects.
void Relay(int listener, int inner) {
    std::vector<char> buf(4096);
    int client = -1;
    bool client_sends = false;
    auto drop = [&client] {
        if (client >= 0) ::close(client);
        client = -1;
    };
    for (;;) {
        const bool take_new = client < 0 || !client_sends;
        pollfd p[3] = {{listener, static_cast<short>(take_new ? POLLIN : 0), 0},
                       {inner, POLLIN, 0},
                       {client, static_cast<short>(client_sends ? POLLIN : 0), 0}};
        if (::poll(p, client >= 0 ? 3 : 2, -1) < 0) continue;
        if (client >= 0 && (p[2].revents & (POLLIN | POLLHUP | POLLERR))) {
            if (!client_sends) {
                drop();  // gone altogether
            } else {
                const ssize_t n = ::read(client, buf.data(), buf.size());
                if (n == 0) {
                    client_sends = false;
                } else if (n < 0 || ::write(inner, buf.data(), static_cast<size_t>(n)) < 0) {
                    drop();
                }
            }
        }
        if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::read(inner, buf.data(), buf.size());
            if (n <= 0) {
                drop();
                return;
            }
            if (client >= 0 && ::send(client, buf.data(), static_cast<size_t>(n), MSG_NOSIGNAL) < 0) drop();
        }
        if (take_new && (p[0].revents & POLLIN)) {
            const int next = ::accept(listener, nullptr, nullptr);
            if (next >= 0) {
                drop();
                client = next;
                client_sends = true;
            }
        }
    }
}

}  // namespace

bool ParseSerialSpec(const std::string& text, std::string& kind, unsigned& tcp_port) {
    if (text == "pty") {
        kind = "pty";
        return true;
    }
    if (text.rfind("tcp:", 0) != 0 || text.size() == 4) return false;
    unsigned long port = 0;
    for (size_t i = 4; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        port = port * 10 + static_cast<unsigned long>(text[i] - '0');
        if (port > 65535) return false;
    }
    if (port == 0) return false;
    kind = "tcp";
    tcp_port = static_cast<unsigned>(port);
    return true;
}

int OpenHostAttachment(const std::string& kind, unsigned tcp_port, const std::string& label, std::ostream& out,
                       std::string& error) {
    if (kind == "pty") {
        const int m = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m < 0 || ::grantpt(m) != 0 || ::unlockpt(m) != 0) {
            error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
            return -1;
        }
        out << label << ": " << ::ptsname(m) << std::endl;
        return m;
    }
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(tcp_port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener, 1) != 0) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(tcp_port) + ": " + std::strerror(errno);
        return -1;
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
        error = std::string("socketpair: ") + std::strerror(errno);
        return -1;
    }
    ::fcntl(pair[0], F_SETFD, FD_CLOEXEC);
    std::thread(Relay, listener, pair[0]).detach();
    out << label << ": tcp 127.0.0.1:" << tcp_port << std::endl;
    return pair[1];
}

bool OpenSerialAttachments(const std::string (&specs)[kSerialPorts], int (&fds)[kSerialPorts], std::ostream& out,
                           std::string& error) {
    for (unsigned p = 0; p < kSerialPorts; ++p) {
        fds[p] = -1;
        if (specs[p].empty()) continue;
        std::string kind;
        unsigned tcp_port = 0;
        if (!ParseSerialSpec(specs[p], kind, tcp_port)) {
            error = "--serial " + std::to_string(p) + "=" + specs[p] + ": not pty or tcp:PORT";
            return false;
        }
        fds[p] = OpenHostAttachment(kind, tcp_port, "serial port " + std::to_string(p), out, error);
        if (fds[p] < 0) return false;
    }
    return true;
}

void StartSerialBridges(const int (&fds)[kSerialPorts]) {
    for (unsigned p = 0; p < kSerialPorts; ++p) {
        const int fd = fds[p];
        if (fd < 0) continue;
        const unsigned channel = kChannelOfPort[p];
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        // Bytes the channel sends are queued and written by a host thread of
        // their own, so the board never waits for the host. Writing them one
        // at a time from the sink lost bytes: a socket pair stops polling
        // writable after a few dozen one-byte writes the relay has not read
        // yet. Only a backlog past kHostBacklog (nobody reading) drops bytes.
        auto out = std::make_shared<HostOutput>();
        plat::Board().uart.SetSink(channel, [out](uint8_t b) {
            std::lock_guard<std::mutex> lock(out->mutex);
            if (out->queue.size() >= kHostBacklog) return;
            out->queue.push_back(static_cast<char>(b));
            out->ready.notify_one();
        });
        std::thread([fd, out] {
            std::string chunk;
            for (;;) {
                {
                    std::unique_lock<std::mutex> lock(out->mutex);
                    out->ready.wait(lock, [&] { return !out->queue.empty(); });
                    chunk.swap(out->queue);
                }
                for (size_t at = 0; at < chunk.size();) {
                    const ssize_t n = ::write(fd, chunk.data() + at, chunk.size() - at);
                    if (n < 0 && errno == EINTR) continue;
                    if (n <= 0) break;  // the far end is gone: drop the rest
                    at += static_cast<size_t>(n);
                }
                chunk.clear();
            }
        }).detach();
        std::thread([fd, channel] {
            std::vector<uint8_t> buf(256);
            for (;;) {
                const ssize_t n = ::read(fd, buf.data(), buf.size());
                if (n <= 0) {
                    if (n < 0 && errno == EINTR) continue;
                    ::usleep(100000);  // a pty without a terminal reads EIO: look again later
                    continue;
                }
                std::vector<uint8_t> bytes(buf.begin(), buf.begin() + n);
                plat::PostFromHost([channel, bytes] { plat::Board().uart.Inject(channel, bytes.data(), bytes.size()); });
            }
        }).detach();
    }
}

}  // namespace sim
