// A terminal on the radio's serial command interface (see the header).
#include "sim/sci_terminal.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace sim {

namespace {

// Adds modulo 256. The inner cast makes bytes from 0x80 up count as 128 to 255 even where char is
// signed.
uint8_t Sum(const std::string& s) {
    uint8_t sum = 0;
    for (char ch : s) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(ch));
    return sum;
}

}  // namespace

SciTerminal::~SciTerminal() {
    if (fd_ >= 0) close(fd_);
}

// The payload may be at most 255 bytes, since the two length digits hold its size modulo 256. Type
// 'C' with payload "1" gives the body "C011", whose bytes sum to 0xD5; the check digits are 2B, so
// the frame is "C0112B".
std::string SciTerminal::Frame(char type, const std::string& payload) {
    char head[4];
    std::snprintf(head, sizeof head, "%c%02X", type, static_cast<unsigned>(payload.size() & 0xFF));
    const std::string body = head + payload;
    char tail[3];
    std::snprintf(tail, sizeof tail, "%02X", static_cast<unsigned>(static_cast<uint8_t>(0u - Sum(body))));
    return body + tail;
}

bool SciTerminal::Parse(const std::string& frame, char* type, std::string* payload) {
    // Five characters are a frame with an empty payload: type, two length digits, two check
    // digits. This also keeps the substr calls below in range.
    if (frame.size() < 5) return false;
    const unsigned long length = std::strtoul(frame.substr(1, 2).c_str(), nullptr, 16);
    // The match is exact, so the line end must already be gone, as Split leaves it.
    if (frame.size() != 5 + length) return false;
    const unsigned long check = std::strtoul(frame.substr(frame.size() - 2).c_str(), nullptr, 16);
    if (static_cast<uint8_t>(Sum(frame.substr(0, frame.size() - 2)) + check) != 0) return false;
    // The outputs are set only after both checks pass, and either pointer may be null.
    if (type != nullptr) *type = frame[0];
    if (payload != nullptr) *payload = frame.substr(3, length);
    return true;
}

std::vector<std::string> SciTerminal::Split(const std::string& bytes, std::string* rest) {
    std::vector<std::string> items;
    std::string line;
    for (char ch : bytes) {
        // A dot is a prompt only at the start of a line; later in a line it belongs to the frame.
        // ".C0112B\r" splits into "." and "C0112B".
        if (line.empty() && ch == '.') {
            items.emplace_back(".");
        } else if (ch == '\r' || ch == '\n') {
            // Skipping empty lines lets CR LF end a frame without adding an empty item.
            if (!line.empty()) items.push_back(line);
            line.clear();
        } else {
            line += ch;
        }
    }
    if (rest != nullptr) *rest = line;
    return items;
}

bool SciTerminal::ConnectTcp(unsigned port, int attempts) {
    // An open descriptor ends the loop at once, so a second call keeps the existing connection.
    // With 100 ms between tries, the default 600 attempts last about a minute.
    for (int attempt = 0; attempt < attempts && fd_ < 0; ++attempt) {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            fd_ = s;
        } else {
            close(s);
            usleep(100000);
        }
    }
    return fd_ >= 0;
}

bool SciTerminal::SendRaw(const std::string& bytes) {
    if (fd_ < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
        // end the process.
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            // Not a socket (a pty): a plain write.
            const ssize_t w = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (w <= 0) return false;
            done += static_cast<size_t>(w);
        } else {
            done += static_cast<size_t>(n);
        }
    }
    return true;
}

bool SciTerminal::Send(char type, const std::string& payload) { return SendRaw(Frame(type, payload) + "\r"); }

std::vector<std::string> SciTerminal::WaitFor(const std::string& prefix, int timeout_ms) {
    std::vector<std::string> seen;
    for (;;) {
        // Complete items only: a frame counts once its line end has arrived.
        std::string rest;
        const std::vector<std::string> items = Split(pending_, &rest);
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i] != "." && items[i].compare(0, prefix.size(), prefix) == 0) {
                seen.insert(seen.end(), items.begin(), items.begin() + static_cast<long>(i) + 1);
                // Keep what followed the frame for the next wait.
                const size_t at = pending_.find(items[i] + "\r");
                pending_.erase(0, at == std::string::npos ? pending_.size() : at + items[i].size() + 1);
                return seen;
            }
        }
        pollfd p{fd_, POLLIN, 0};
        // The timeout covers each wait for more bytes, not the whole call, so steady output that
        // never matches extends it. Bytes already read stay in pending_ for the next call.
        if (fd_ < 0 || poll(&p, 1, timeout_ms) <= 0) return {};
        char buf[512];
        const ssize_t n = read(fd_, buf, sizeof buf);
        if (n <= 0) return {};
        pending_.append(buf, static_cast<size_t>(n));
    }
}

}  // namespace sim
