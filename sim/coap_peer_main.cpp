// coap-peer: another radio at the computer's end, serving by script the
// services a network bearer registers (sim::CoapEndpoint's server role on a
// host UDP socket, in wall time).
//
//   coap-peer --listen ADDR:PORT --script FILE [--seconds N]
//
// Answers every datagram's sender (the radio) as the script says and sends
// the script's notifications to the observations registered by then. A
// line per request goes to standard output ("GET radio/v0 -> 2.05",
// "observe network/v0", "notify network/v0 2.05"), "ready" once the
// socket is bound. --seconds ends it after that long (default: until
// SIGTERM or SIGINT). Wrong arguments or a bad script exit 2, a socket
// that cannot be bound 1. The script format is in sim/coap_script.h.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/tool_help.h"
#include "sim/coap_endpoint.h"
#include "sim/coap_script.h"

namespace {

namespace cw = sim::coapwire;

// A signal handler may do very little, so it only sets this flag; the main loop tests it before
// each pass.
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

// Uses a clock that never steps back, so a change of the system time moves neither the --seconds
// limit nor a notification's due time. The value is only good for differences.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Usage() { std::fprintf(stderr, "usage: coap-peer --listen ADDR:PORT --script FILE [--seconds N]\n"); }

// Splits at the last colon. inet_pton looks up no names, so localhost:5683 is refused; the address
// must be IPv4 in digits.
bool ParseListen(const std::string& text, sockaddr_in* sa) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    std::memset(sa, 0, sizeof *sa);
    sa->sin_family = AF_INET;
    if (inet_pton(AF_INET, text.substr(0, colon).c_str(), &sa->sin_addr) != 1) return false;
    char* end = nullptr;
    const unsigned long port = std::strtoul(text.c_str() + colon + 1, &end, 10);
    // A missing port converts to 0 and is refused like an explicit 0; 5683x fails because the
    // conversion stops at the x, 70000 by the range. The bound also keeps the cast below from
    // dropping bits.
    if (*end != '\0' || port == 0 || port > 65535) return false;
    sa->sin_port = htons(static_cast<uint16_t>(port));
    return true;
}

const char* Method(uint8_t code) {
    switch (code) {
        case cw::kGet: return "GET";
        case cw::kPost: return "POST";
        case cw::kPut: return "PUT";
        case cw::kDelete: return "DELETE";
        default: return "?";
    }
}

}  // namespace

constexpr char kHelp[] =
    "usage: coap-peer --listen ADDR:PORT --script FILE [--seconds N]\n"
    "Another radio at the computer's end: serves by script the CoAP services a network bearer registers\n"
    "and sends the script's notifications; a line per request on standard output, \"ready\" once bound.\n"
    "  --listen ADDR:PORT   the UDP address and port to serve on\n"
    "  --script FILE        the script of answers and notifications (sim/coap_script.h)\n"
    "  --seconds N          end after N seconds (default: until SIGTERM or SIGINT)\n"
    "  --help, -h           this text\n";

int main(int argc, char** argv) {
    if (toolhelp::Asked(argc, argv)) return toolhelp::Print(kHelp);
    static const char* const kFlags[] = {"--help", "-h", nullptr};
    static const char* const kValued[] = {"--listen", "--script", "--seconds", nullptr};
    if (const char* bad = toolhelp::UnknownOption(argc, argv, kFlags, kValued)) return toolhelp::Unknown("coap-peer", bad);
    std::string listen, script_file;
    long seconds = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--listen" && has_value) {
            listen = argv[++i];
        } else if (arg == "--script" && has_value) {
            script_file = argv[++i];
        } else if (arg == "--seconds" && has_value) {
            seconds = std::strtol(argv[++i], nullptr, 10);
        } else {
            Usage();
            return 2;
        }
    }
    sockaddr_in local{};
    if (listen.empty() || script_file.empty() || !ParseListen(listen, &local)) {
        Usage();
        return 2;
    }
    std::ifstream in(script_file);
    std::stringstream text;
    text << in.rdbuf();
    sim::CoapScript script;
    std::string error;
    if (!in || !script.Parse(text.str(), &error)) {
        std::fprintf(stderr, "coap-peer: %s: %s\n", script_file.c_str(), in ? error.c_str() : "cannot read");
        return 2;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        std::fprintf(stderr, "coap-peer: cannot bind %s: %s\n", listen.c_str(), std::strerror(errno));
        return 1;
    }
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    sockaddr_in radio{};
    bool known = false;
    // Reads radio and known by reference at each send, so datagrams go to the sender of the latest
    // one received. Before the first there is no address and the datagram is dropped.
    sim::CoapEndpoint endpoint([&](const cw::Bytes& datagram) {
        if (!known) return;
        ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&radio), sizeof radio);
    });
    script.Attach(&endpoint);
    std::printf("ready\n");
    // Output to a pipe is buffered in blocks; without the flush a program waiting for this line
    // would not see it.
    std::fflush(stdout);
    const int64_t start = NowMs();
    while (g_stop == 0 && (seconds <= 0 || NowMs() - start < seconds * 1000)) {
        pollfd p{fd, POLLIN, 0};
        // The 10 ms limit keeps the two polls below running while the socket is quiet and bounds
        // how late the stop flag is noticed. EINTR is no failure here: the loop's own test then
        // sees the flag.
        if (::poll(&p, 1, 10) < 0 && errno != EINTR) break;
        const int64_t now = NowMs() - start;
        if ((p.revents & POLLIN) != 0) {
            uint8_t buf[2048];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n > 0) {
                // Must come before OnDatagram: an answer sent during that call goes out through
                // the lambda above, which would drop the very first one without an address.
                radio = from;
                known = true;
                const cw::Bytes datagram(buf, buf + n);
                cw::Message m;
                const size_t before = endpoint.sent().size();
                endpoint.OnDatagram(now, datagram);
                // Codes 1 to 31 are CoAP's class 0, the requests. Empty messages (0) and responses
                // (from 64 up) print no line.
                if (cw::Decode(datagram, &m) && m.code >= 1 && m.code <= 31) {
                    std::string answer = "none";
                    cw::Message a;
                    for (size_t k = before; k < endpoint.sent().size(); ++k) {
                        // Empty messages are passed over, so a bare acknowledgement or a reset
                        // still prints as none, as does an answer sent only after this call. Of
                        // several coded messages the last is shown.
                        if (cw::Decode(endpoint.sent()[k], &a) && a.code != 0) answer = cw::CodeText(a.code);
                    }
                    std::printf("%s %s -> %s%s\n", Method(m.code), m.Path().c_str(), answer.c_str(),
                                m.Has(cw::kObserve) ? " (observe)" : "");
                    std::fflush(stdout);
                }
            }
        }
        endpoint.Poll(now);
        // Must run before script.Poll, which marks due entries as sent and would leave nothing to
        // print. The time test matches the one there, with the same now; the count is that of the
        // observers just before sending.
        for (const auto& n : script.notifications()) {
            if (n.sent || now < n.at_ms) continue;
            std::printf("notify %s %s to %zu\n", n.path.c_str(), cw::CodeText(n.reply.code).c_str(),
                        endpoint.observers(n.path));
        }
        script.Poll(now);
        std::fflush(stdout);
    }
    ::close(fd);
    return 0;
}
