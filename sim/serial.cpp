// Serial attachments of radio-sim.
#include "sim/serial.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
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
    bool stop = false;  // the boot has ended: the writer ends once the queue is written
};

// Copies between one TCP client at a time and the children's end of a
// socket pair; without a client the children's output is dropped. A client
// that ends only its sending side (`printf '93\r' | nc -N ...` does so
// after its line) still gets what the radio answers, until it closes or the
// next client connects: the client ends the connection (a one-shot
// `printf '93\r' | nc -w 2 127.0.0.1 PORT` quits 2 s after the last byte).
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

// One port's bridge: its two host threads and the queue between the
// channel's sink and the writer.
struct Bridge {
    std::shared_ptr<HostOutput> out;
    std::thread writer, reader;
};

// The bridges of this boot and the pipe that stops them (its write end is
// closed to stop them).
std::vector<std::unique_ptr<Bridge>> g_bridges;
int g_wake_read = -1, g_wake_write = -1;

// How long a stopping writer waits for the host to take the bytes the
// channel sent before the stop.
constexpr int kFlushWaitMs = 1000;

// Writes `chunk` to the host. Running, it waits as long as the host takes
// bytes; stopping, at most kFlushWaitMs for each step. A host that is gone
// (an error, a hang-up with no room) loses the rest of the chunk.
void WriteChunk(int fd, const std::string& chunk, int wake) {
    for (size_t at = 0; at < chunk.size();) {
        const ssize_t n = ::write(fd, chunk.data() + at, chunk.size() - at);
        if (n > 0) {
            at += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || errno != EAGAIN) return;
        pollfd p[2] = {{fd, POLLOUT, 0}, {wake, POLLIN, 0}};
        const bool stopping = ::poll(&p[1], 1, 0) == 1;
        const int r = stopping ? ::poll(p, 1, kFlushWaitMs) : ::poll(p, 2, -1);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return;
        if ((p[0].revents & POLLOUT) == 0 && (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return;
        // the stop pipe alone woke the wait: look again with the short limit
    }
}

// The writer: what the channel sent, to the host, until the stop; what was
// queued before the stop is written first.
void WriteToHost(int fd, std::shared_ptr<HostOutput> out, int wake) {
    std::string chunk;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(out->mutex);
            out->ready.wait(lock, [&] { return !out->queue.empty() || out->stop; });
            if (out->queue.empty()) return;
            chunk.swap(out->queue);
        }
        WriteChunk(fd, chunk, wake);
        chunk.clear();
    }
}

// The reader: bytes from the host, posted to the kernel for the channel's
// line, until the stop. After it the descriptor is left alone: bytes
// arriving later stay in it for the next boot.
void ReadFromHost(int fd, unsigned channel, int wake) {
    std::vector<uint8_t> buf(256);
    bool hung_up = false;
    for (;;) {
        pollfd p[2] = {{wake, POLLIN, 0}, {fd, POLLIN, 0}};
        // A pty without a terminal polls as hung up (and reads EIO) until
        // one opens it: then only the stop is waited for, a while at a time.
        const int r = hung_up ? ::poll(p, 1, 100) : ::poll(p, 2, -1);
        if (r < 0 && errno != EINTR) return;
        if (r <= 0) {
            hung_up = false;
            continue;
        }
        if (p[0].revents != 0) return;
        if ((p[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) continue;
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n <= 0) {
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            hung_up = true;
            continue;
        }
        std::vector<uint8_t> bytes(buf.begin(), buf.begin() + n);
        plat::PostFromHost([channel, bytes] { plat::Board().uart.Inject(channel, bytes.data(), bytes.size()); });
    }
}

}  // namespace

int ListenLoopback(unsigned port, std::string& error) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    if (listener >= 0) ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener, 1) != 0) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
        if (listener >= 0) ::close(listener);
        return -1;
    }
    return listener;
}

unsigned BoundPort(int listener) {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    if (::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n) != 0) return 0;
    return ntohs(a.sin_port);
}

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
        // Raw, no echo: what the radio sends is not read back as input
        // (its opening prompt would come back to it before a terminal
        // opens the other side), and no byte is translated or held for a
        // line. On the master the settings are the terminal side's.
        termios t{};
        if (::tcgetattr(m, &t) == 0) {
            ::cfmakeraw(&t);
            ::tcsetattr(m, TCSANOW, &t);
        }
        out << label << ": " << ::ptsname(m) << std::endl;
        return m;
    }
    const int listener = ListenLoopback(tcp_port, error);
    if (listener < 0) return -1;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
        error = std::string("socketpair: ") + std::strerror(errno);
        return -1;
    }
    ::fcntl(pair[0], F_SETFD, FD_CLOEXEC);
    std::thread(Relay, listener, pair[0]).detach();
    // Port 0 takes one the system chooses: the line gives the port bound.
    out << label << ": tcp 127.0.0.1:" << BoundPort(listener) << std::endl;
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
    StopSerialBridges();
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) return;
    g_wake_read = wake[0];
    g_wake_write = wake[1];
    for (unsigned p = 0; p < kSerialPorts; ++p) {
        const int fd = fds[p];
        if (fd < 0) continue;
        const unsigned channel = kChannelOfPort[p];
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        // Both threads wait in poll with the stop pipe beside the line, so a
        // stop never waits behind a host that neither reads nor writes.
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        // Bytes the channel sends are queued and written by a host thread of
        // their own, so the board never waits for the host. Writing them one
        // at a time from the sink lost bytes: a socket pair stops polling
        // writable after a few dozen one-byte writes the relay has not read
        // yet. Only a backlog past kHostBacklog (nobody reading) drops bytes.
        auto bridge = std::make_unique<Bridge>();
        auto out = std::make_shared<HostOutput>();
        plat::Board().uart.SetSink(channel, [out](uint8_t b) {
            std::lock_guard<std::mutex> lock(out->mutex);
            if (out->stop || out->queue.size() >= kHostBacklog) return;
            out->queue.push_back(static_cast<char>(b));
            out->ready.notify_one();
        });
        bridge->out = out;
        bridge->writer = std::thread(WriteToHost, fd, out, g_wake_read);
        bridge->reader = std::thread(ReadFromHost, fd, channel, g_wake_read);
        g_bridges.push_back(std::move(bridge));
    }
}

void StopSerialBridges() {
    if (g_wake_write < 0) return;
    for (auto& bridge : g_bridges) {
        std::lock_guard<std::mutex> lock(bridge->out->mutex);
        bridge->out->stop = true;
        bridge->out->ready.notify_one();
    }
    ::close(g_wake_write);  // the stop pipe reads end-of-file from now on
    for (auto& bridge : g_bridges) {
        bridge->reader.join();
        bridge->writer.join();
    }
    g_bridges.clear();
    ::close(g_wake_read);
    g_wake_read = g_wake_write = -1;
}

}  // namespace sim
