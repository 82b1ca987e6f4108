// The --bt-peer text of radio-sim (bt_air.h) and the peers' ports
// (bt_sim.h), on the supervisor's side.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <thread>
#include <vector>

#include "sim/bt/bt_air.h"
#include "sim/bt/bt_sim.h"
#include "sim/serial.h"

namespace sim {

namespace {

bool ParseAddress(const std::string& text, uint8_t (&out)[6]) {
    unsigned b[6];
    char tail;
    if (text.size() != 17 ||
        std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &tail) !=
            6) {
        return false;
    }
    for (int i = 0; i < 6; ++i) out[5 - i] = static_cast<uint8_t>(b[i]);
    return true;
}

// Copies between one TCP client at a time and the children's end of a
// socket pair; without a client the children's output is dropped.
void Relay(int listener, int inner) {
    std::vector<char> buf(4096);
    for (;;) {
        pollfd idle[2] = {{listener, POLLIN, 0}, {inner, POLLIN, 0}};
        if (::poll(idle, 2, -1) < 0) continue;
        if ((idle[1].revents & POLLIN) && ::read(inner, buf.data(), buf.size()) <= 0) return;
        if (!(idle[0].revents & POLLIN)) continue;
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0) continue;
        for (bool connected = true; connected;) {
            pollfd p[2] = {{client, POLLIN, 0}, {inner, POLLIN, 0}};
            if (::poll(p, 2, -1) < 0) continue;
            if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::read(client, buf.data(), buf.size());
                if (n <= 0 || ::write(inner, buf.data(), static_cast<size_t>(n)) < 0) connected = false;
            }
            if (connected && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
                const ssize_t n = ::read(inner, buf.data(), buf.size());
                if (n <= 0) {
                    ::close(client);
                    return;
                }
                if (::write(client, buf.data(), static_cast<size_t>(n)) < 0) connected = false;
            }
        }
        ::close(client);
    }
}

}  // namespace

bool ParseBtPeer(const std::string& text, BtPeerConfig& config, std::string& port, std::string& error) {
    config = BtPeerConfig{};
    port.clear();
    const size_t colon = text.find(':');
    const std::string kind = text.substr(0, colon);
    if (kind == "headset") {
        config.kind = BtPeerKind::kHeadset;
    } else if (kind == "serial") {
        config.kind = BtPeerKind::kSerial;
    } else if (kind == "keys") {
        config.kind = BtPeerKind::kKeys;
    } else {
        error = "--bt-peer: the kind is headset, serial or keys";
        return false;
    }
    if (colon == std::string::npos) {
        error = "--bt-peer: name=N,addr=A,pin=P expected after the kind";
        return false;
    }
    bool have_name = false, have_addr = false;
    std::string rest = text.substr(colon + 1);
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        const std::string item = rest.substr(0, comma);
        rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
        const size_t eq = item.find('=');
        const std::string key = item.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
        if (eq == std::string::npos || value.empty()) {
            error = "--bt-peer: " + item + ": KEY=VALUE expected";
            return false;
        }
        if (key == "name") {
            if (value.size() > 32) {
                error = "--bt-peer: the name has at most 32 characters";
                return false;
            }
            config.name = value;
            have_name = true;
        } else if (key == "addr") {
            if (!ParseAddress(value, config.address)) {
                error = "--bt-peer: addr is six hexadecimal bytes, as 00:11:22:33:44:55";
                return false;
            }
            have_addr = true;
        } else if (key == "pin") {
            if (value.size() > 16) {
                error = "--bt-peer: the PIN has at most 16 characters";
                return false;
            }
            config.pin = value;
        } else if (key == "port") {
            if (config.kind == BtPeerKind::kHeadset) {
                error = "--bt-peer: a headset has no serial port";
                return false;
            }
            port = value;
        } else {
            error = "--bt-peer: unknown item " + key;
            return false;
        }
    }
    if (!have_name || !have_addr) {
        error = "--bt-peer: name and addr are required";
        return false;
    }
    return true;
}

bool OpenBtPeerPorts(const std::vector<std::string>& peers, std::vector<int>& fds, std::ostream& out,
                     std::string& error) {
    fds.assign(peers.size(), -1);
    for (size_t i = 0; i < peers.size(); ++i) {
        BtPeerConfig config;
        std::string port;
        if (!ParseBtPeer(peers[i], config, port, error)) return false;
        if (port.empty()) continue;
        std::string kind;
        unsigned tcp_port = 0;
        if (!ParseSerialSpec(port, kind, tcp_port)) {
            error = "--bt-peer: port is pty or tcp:PORT: " + port;
            return false;
        }
        if (kind == "pty") {
            const int m = ::posix_openpt(O_RDWR | O_NOCTTY);
            if (m < 0 || ::grantpt(m) != 0 || ::unlockpt(m) != 0) {
                error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
                return false;
            }
            out << "bluetooth peer " << config.name << ": " << ::ptsname(m) << std::endl;
            fds[i] = m;
            continue;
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
            return false;
        }
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
            error = std::string("socketpair: ") + std::strerror(errno);
            return false;
        }
        ::fcntl(pair[0], F_SETFD, FD_CLOEXEC);
        std::thread(Relay, listener, pair[0]).detach();
        out << "bluetooth peer " << config.name << ": tcp 127.0.0.1:" << tcp_port << std::endl;
        fds[i] = pair[1];
    }
    return true;
}

}  // namespace sim
