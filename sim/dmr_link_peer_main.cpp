// dmr-link-peer: the equipment behind the radio's external link (DMR layer
// 2 over hex lines) on a radio-sim serial attachment.
//
//   dmr-link-peer --connect pty:/dev/pts/N     the pseudo-terminal radio-sim printed
//   dmr-link-peer --connect tcp:HOST:PORT      radio-sim's TCP attachment
//
// It decodes the radio's lines (configure 1, end 2, voice start 4, voice
// stop 5, block 8) and answers a configure with a status record of event
// code 2 and an end with one of code 0, 10 ms later. Every line read and
// written goes to standard output ("rx LINE", "tx LINE"), what the
// equipment makes of it to standard error. Lines end with CR on the wire.
// It runs until the attachment closes (exit 1) or SIGINT/SIGTERM (exit 0).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/tool_help.h"
#include "sim/dmr_link_peer.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

uint64_t NowUs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

int OpenAttachment(const std::string& where) {
    if (where.rfind("tcp:", 0) == 0) {
        const std::string rest = where.substr(4);
        const size_t colon = rest.rfind(':');
        const std::string host = colon == std::string::npos ? "127.0.0.1" : rest.substr(0, colon);
        const std::string port = colon == std::string::npos ? rest : rest.substr(colon + 1);
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) return -1;
        const int fd = ::socket(found->ai_family, found->ai_socktype, found->ai_protocol);
        if (fd >= 0 && ::connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
            ::close(fd);
            ::freeaddrinfo(found);
            return -1;
        }
        ::freeaddrinfo(found);
        return fd;
    }
    const std::string path = where.rfind("pty:", 0) == 0 ? where.substr(4) : where;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return -1;
    termios t{};
    if (::tcgetattr(fd, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
    }
    return fd;
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A line as printed: without its CR.
std::string Shown(std::string line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    return line;
}

}  // namespace

constexpr char kHelp[] =
    "usage: dmr-link-peer --connect pty:PATH | tcp:HOST:PORT\n"
    "The equipment behind the radio's external DMR link (layer 2 over hex lines) on a radio-sim serial\n"
    "attachment: answers a configure with a status record of event code 2 and an end with one of code 0;\n"
    "every line read and written on standard output (\"rx LINE\", \"tx LINE\").\n"
    "  --connect WHERE      the attachment: pty:PATH (the pseudo-terminal radio-sim printed) or tcp:HOST:PORT\n"
    "  --help, -h           this text\n";

int main(int argc, char** argv) {
    if (toolhelp::Asked(argc, argv)) return toolhelp::Print(kHelp);
    static const char* const kFlags[] = {"--help", "-h", nullptr};
    static const char* const kValued[] = {"--connect", nullptr};
    if (const char* bad = toolhelp::UnknownOption(argc, argv, kFlags, kValued)) return toolhelp::Unknown("dmr-link-peer", bad);
    std::string where;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--connect") == 0 && i + 1 < argc) {
            where = argv[++i];
        } else {
            where.clear();
            break;
        }
    }
    if (where.empty()) {
        std::fprintf(stderr, "usage: dmr-link-peer --connect pty:PATH | tcp:HOST:PORT\n");
        return 2;
    }
    const int fd = OpenAttachment(where);
    if (fd < 0) {
        std::fprintf(stderr, "dmr-link-peer: cannot open %s: %s\n", where.c_str(), std::strerror(errno));
        return 1;
    }
    std::signal(SIGINT, [](int) { g_stop = 1; });
    std::signal(SIGTERM, [](int) { g_stop = 1; });

    sim::air::ManualClock clock(0);
    const uint64_t start = NowUs();
    bool failed = false;
    sim::DmrLinkPeer peer(
        clock, 1, [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); },
        [fd, &failed](const std::string& line) {
            std::printf("tx %s\n", Shown(line).c_str());
            std::fflush(stdout);
            if (!WriteAll(fd, line)) failed = true;
        });
    using Answer = sim::DmrLinkPeerAnswer;
    peer.On({.on_kind = 1, .answers = {{.kind = Answer::kStatus, .delay_us = 10000, .event_code = 2}}});
    peer.On({.on_kind = 2, .answers = {{.kind = Answer::kStatus, .delay_us = 10000, .event_code = 0}}});

    std::string shown;  // the radio's characters of the line being read
    while (g_stop == 0 && !failed) {
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 5);
        clock.RunUntil(NowUs() - start);
        if ((p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        uint8_t buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            std::fprintf(stderr, "dmr-link-peer: the attachment closed\n");
            return 1;
        }
        for (ssize_t i = 0; i < n; ++i) {
            const char c = static_cast<char>(buf[i]);
            if (c == '\r' || c == '#') {
                if (!shown.empty()) std::printf("rx %s\n", shown.c_str());
                shown.clear();
            } else if (c != '\n' && shown.size() < 8192) {
                shown += c;
            }
        }
        std::fflush(stdout);
        peer.OnBytes(buf, static_cast<size_t>(n));
    }
    if (failed) {
        std::fprintf(stderr, "dmr-link-peer: the attachment closed\n");
        return 1;
    }
    return 0;
}
