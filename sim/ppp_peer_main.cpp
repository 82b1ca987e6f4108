// ppp-peer: the computer on a radio-sim serial attachment, dialling the
// radio's dial-up networking.
//
//   ppp-peer --connect pty:PATH|tcp:HOST:PORT [--dial] [--number N] [--tun NAME] [--persist]
//
// --dial speaks the modem dialogue first ("ATZ", then "ATDT" and the
// number); without it the direct-cable handshake ("CLIENT"). Then PPP: LCP,
// IPCP (the address is the one the radio offers). When IPCP is up the line
// "IPCP up local=A remote=B" goes to standard output; the log goes to
// standard error.
//
// --tun NAME creates a TUN device of that name (needs CAP_NET_ADMIN), gives
// it the negotiated address with the radio's as point-to-point peer, brings
// it up and copies IPv4 packets both ways. The device goes with the
// program.
//
// SIGTERM or SIGINT: LCP Terminate-Request, then exit 0 at the
// Terminate-Ack (or after the repeats). When the link ends otherwise the
// program exits 1, or with --persist dials again. A closed attachment exits
// 1; wrong arguments exit 2.
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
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
#include <vector>

#include "tools/tool_help.h"
#include "sim/ppp_peer.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Usage() {
    std::fprintf(stderr,
                 "usage: ppp-peer --connect pty:PATH|tcp:HOST:PORT [--dial] [--number N] [--tun NAME] [--persist]\n");
}

int ConnectTcp(const std::string& host, const std::string& port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0) {
        errno = EHOSTUNREACH;
        return -1;
    }
    int fd = -1;
    for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (fd < 0) continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) break;
        ::close(fd);
        fd = -1;
    }
    ::freeaddrinfo(list);
    return fd;
}

// "pty:PATH" (or a bare path), "tcp:HOST:PORT" or "tcp:PORT" (this host).
int OpenAttachment(const std::string& where) {
    if (where.rfind("tcp:", 0) == 0) {
        const std::string rest = where.substr(4);
        const size_t colon = rest.rfind(':');
        if (colon == std::string::npos) return ConnectTcp("127.0.0.1", rest);
        return ConnectTcp(rest.substr(0, colon), rest.substr(colon + 1));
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

bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

int OpenTun(const std::string& name) {
    const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (fd < 0) return -1;
    ifreq ifr{};
    ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(ifr.ifr_name, name.c_str(), IFNAMSIZ - 1);
    if (::ioctl(fd, TUNSETIFF, &ifr) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

bool SetAddress(int s, const std::string& name, unsigned long request, uint32_t address) {
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, name.c_str(), IFNAMSIZ - 1);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    std::memcpy(&ifr.ifr_addr, &a, sizeof a);
    return ::ioctl(s, request, &ifr) == 0;
}

// The TUN device gets our address, the radio's as its point-to-point peer,
// the radio's MRU as MTU, and comes up.
bool ConfigureTun(const std::string& name, uint32_t local, uint32_t remote, unsigned mtu) {
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    bool ok = SetAddress(s, name, SIOCSIFADDR, local) && SetAddress(s, name, SIOCSIFDSTADDR, remote) &&
              SetAddress(s, name, SIOCSIFNETMASK, 0xFFFFFFFFu);
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, name.c_str(), IFNAMSIZ - 1);
    ifr.ifr_mtu = static_cast<int>(mtu);
    ok = ok && ::ioctl(s, SIOCSIFMTU, &ifr) == 0;
    ok = ok && ::ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP | IFF_RUNNING);
    ok = ok && ::ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
    const int e = errno;
    ::close(s);
    errno = e;
    return ok;
}

}  // namespace

constexpr char kHelp[] =
    "usage: ppp-peer --connect pty:PATH|tcp:HOST:PORT [--dial] [--number N] [--tun NAME] [--persist]\n"
    "The computer on a radio-sim serial attachment, dialling the radio's dial-up networking (PPP);\n"
    "\"IPCP up local=A remote=B\" on standard output once the link is up.\n"
    "  --connect WHERE      the attachment: pty:PATH (the pseudo-terminal radio-sim printed) or tcp:HOST:PORT\n"
    "  --dial               speak the modem dialogue first (ATZ, ATDT and the number); else the direct-cable handshake\n"
    "  --number N           the number --dial dials\n"
    "  --tun NAME           create a TUN device NAME with the negotiated addresses and carry IPv4 both ways (CAP_NET_ADMIN)\n"
    "  --persist            dial again when the link ends (else exit 1)\n"
    "  --help, -h           this text\n";

int main(int argc, char** argv) {
    if (toolhelp::Asked(argc, argv)) return toolhelp::Print(kHelp);
    static const char* const kFlags[] = {"--dial", "--persist", "--help", "-h", nullptr};
    static const char* const kValued[] = {"--connect", "--number", "--tun", nullptr};
    if (const char* bad = toolhelp::UnknownOption(argc, argv, kFlags, kValued)) return toolhelp::Unknown("ppp-peer", bad);
    std::string connect, tun_name;
    bool persist = false;
    sim::PppPeer::Options opt;
    opt.dialogue = sim::PppPeer::Dialogue::kClient;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--connect" && has_value) {
            connect = argv[++i];
        } else if (a == "--tun" && has_value) {
            tun_name = argv[++i];
        } else if (a == "--number" && has_value) {
            opt.number = argv[++i];
        } else if (a == "--dial") {
            opt.dialogue = sim::PppPeer::Dialogue::kModem;
        } else if (a == "--persist") {
            persist = true;
        } else {
            Usage();
            return 2;
        }
    }
    if (connect.empty() || tun_name.size() >= IFNAMSIZ) {
        Usage();
        return 2;
    }
    // A magic number of this run (each run differs, so a looped line shows).
    opt.magic = static_cast<uint32_t>(NowUs()) ^ static_cast<uint32_t>(::getpid()) << 16;
    if (opt.magic == 0) opt.magic = 1;

    int tun = -1;
    if (!tun_name.empty()) {
        tun = OpenTun(tun_name);
        if (tun < 0) {
            std::fprintf(stderr, "ppp-peer: cannot create TUN device %s: %s\n", tun_name.c_str(), std::strerror(errno));
            return 1;
        }
    }
    const int fd = OpenAttachment(connect);
    if (fd < 0) {
        std::fprintf(stderr, "ppp-peer: cannot open %s: %s\n", connect.c_str(), std::strerror(errno));
        return 1;
    }
    struct sigaction sa{};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    sim::PppPeer peer(opt);
    bool ip_was_up = false;
    peer.OnLog([](const std::string& line) {
        if (line.rfind("IPCP up", 0) == 0) {
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        } else {
            std::fprintf(stderr, "ppp-peer: %s\n", line.c_str());
        }
    });
    peer.OnIp([tun](const std::vector<uint8_t>& packet) {
        if (tun >= 0 && ::write(tun, packet.data(), packet.size()) < 0) {
            std::fprintf(stderr, "ppp-peer: TUN write: %s\n", std::strerror(errno));
        }
    });
    // At the end: what crossed the line (a broken frame of the radio shows
    // here rather than as a lost packet alone).
    struct Counts {
        const sim::PppPeer* peer;
        ~Counts() {
            std::fprintf(stderr, "ppp-peer: frames from the radio %llu, broken %llu\n",
                         static_cast<unsigned long long>(peer->frames_received()),
                         static_cast<unsigned long long>(peer->bad_frames()));
        }
    } counts{&peer};
    bool closing = false;
    int64_t closing_deadline = 0;
    for (;;) {
        const int64_t now = NowUs();
        if (g_stop != 0 && !closing) {
            closing = true;
            closing_deadline = now + 8000000;  // two Terminate-Requests, 3 s apart
            peer.Close(now);
        }
        if (!WriteAll(fd, peer.Poll(now))) {
            std::fprintf(stderr, "ppp-peer: the attachment closed\n");
            return 1;
        }
        if (peer.ip_up() != ip_was_up) {
            ip_was_up = peer.ip_up();
            if (ip_was_up && tun >= 0) {
                if (!ConfigureTun(tun_name, peer.local_address(), peer.remote_address(), peer.peer_mru())) {
                    std::fprintf(stderr, "ppp-peer: cannot configure %s: %s\n", tun_name.c_str(), std::strerror(errno));
                    return 1;
                }
                std::fprintf(stderr, "ppp-peer: %s up\n", tun_name.c_str());
            }
        }
        if (peer.ended()) {
            if (closing) return 0;
            if (!persist) {
                std::fprintf(stderr, "ppp-peer: the link ended\n");
                return 1;
            }
            peer.Restart(now);
            continue;
        }
        if (closing && now >= closing_deadline) return 0;
        pollfd fds[2] = {{fd, POLLIN, 0}, {tun, POLLIN, 0}};
        const int n = ::poll(fds, 2, 10);
        if (n < 0) continue;  // a signal
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            uint8_t buf[4096];
            const ssize_t got = ::read(fd, buf, sizeof buf);
            if (got <= 0) {
                if (got < 0 && errno == EINTR) continue;
                std::fprintf(stderr, "ppp-peer: the attachment closed\n");
                return 1;
            }
            peer.OnBytes(NowUs(), buf, static_cast<size_t>(got));
        }
        if (tun >= 0 && (fds[1].revents & POLLIN) != 0) {
            uint8_t buf[65536];
            const ssize_t got = ::read(tun, buf, sizeof buf);
            // Only IPv4 passes; the rest (and what comes before IPCP is up)
            // is dropped, as on a line without a link.
            if (got > 0 && (buf[0] >> 4) == 4) peer.SendIp(std::vector<uint8_t>(buf, buf + got));
        }
    }
}
