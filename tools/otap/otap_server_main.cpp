// otap-server: the scripted OTAP server (sim/otap/otap_server.h) on host UDP
// sockets, in wall time. With radio-sim and ppp-peer --tun in a network
// namespace it is the radio's OTAP server at the computer's address.
//
//   otap-server [--bind ADDR] [--port N] [--file-port N] [--radio ADDR[:PORT]]
//               [--scenario FILE] [--progress FILE] [--exit-when-done]
//
// --bind      the address of both sockets (default 0.0.0.0)
// --port      the OTAP port (default 4000), --file-port the second port
//             (default 4001)
// --radio     where commands go before the radio's first REGISTER_COMMAND
//             (default: nowhere until then); the port defaults to 4000
// --scenario  the steps to run (sim/otap/README.md); without one the server
//             answers registrations with "registered"
// --progress  a file holding the number of steps done: read at the start
//             (the scenario continues from there) and rewritten after each
//             step
// --exit-when-done  exit 0 once the scenario's last step is done
//
// Every datagram goes to standard output in the event log's dump format
// ("Rx:  ..." / "Tx:  ..."), with the scenario's steps, each line after the
// seconds since the start ("[    12.345] Rx:  ..."). The steps hangup
// and redial belong to radio-sim's own line and are only logged here.
// SIGINT or SIGTERM ends the program (exit 0); wrong arguments or a bad
// scenario exit 2, a socket that cannot be bound 1.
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
#include <string>
#include <vector>

#include "tools/tool_help.h"
#include "sim/otap/otap_server.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

void Usage() {
    std::fprintf(stderr,
                 "usage: otap-server [--bind ADDR] [--port N] [--file-port N] [--radio ADDR[:PORT]]\n"
                 "                   [--scenario FILE] [--progress FILE] [--exit-when-done]\n");
}

bool ParsePort(const std::string& text, uint16_t* port) {
    char* end = nullptr;
    const unsigned long n = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || n == 0 || n > 65535) return false;
    *port = static_cast<uint16_t>(n);
    return true;
}

bool ParseAddress(const std::string& text, uint32_t* address) {
    in_addr a{};
    if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    *address = ntohl(a.s_addr);
    return true;
}

int OpenSocket(uint32_t address, uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return -1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(address);
    sa.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

constexpr char kHelp[] =
    "usage: otap-server [--bind ADDR] [--port N] [--file-port N] [--radio ADDR[:PORT]]\n"
    "                   [--scenario FILE] [--progress FILE] [--exit-when-done]\n"
    "The scripted OTAP server on host UDP sockets, in wall time; every datagram on standard output.\n"
    "  --bind ADDR          the address of both sockets (default 0.0.0.0)\n"
    "  --port N             the OTAP port (default 4000)\n"
    "  --file-port N        the second (file) port (default 4001)\n"
    "  --radio ADDR[:PORT]  where commands go before the radio's first registration (port default 4000)\n"
    "  --scenario FILE      the steps to run (sim/otap/README.md); without one registrations are answered only\n"
    "  --progress FILE      the number of steps done: read at the start, rewritten after each step\n"
    "  --exit-when-done     exit 0 once the scenario's last step is done\n"
    "  --help, -h           this text\n";

int main(int argc, char** argv) {
    if (toolhelp::Asked(argc, argv)) return toolhelp::Print(kHelp);
    static const char* const kFlags[] = {"--exit-when-done", "--help", "-h", nullptr};
    static const char* const kValued[] = {"--bind", "--port", "--file-port", "--radio", "--scenario", "--progress", nullptr};
    if (const char* bad = toolhelp::UnknownOption(argc, argv, kFlags, kValued)) return toolhelp::Unknown("otap-server", bad);
    uint32_t bind_address = 0;
    sim::OtapServer::Options options;
    std::string scenario_file, progress_file;
    bool exit_when_done = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--bind" && has_value) {
            if (!ParseAddress(argv[++i], &bind_address)) return Usage(), 2;
        } else if (arg == "--port" && has_value) {
            if (!ParsePort(argv[++i], &options.port)) return Usage(), 2;
        } else if (arg == "--file-port" && has_value) {
            if (!ParsePort(argv[++i], &options.file_port)) return Usage(), 2;
        } else if (arg == "--radio" && has_value) {
            std::string v = argv[++i];
            const size_t colon = v.find(':');
            if (colon != std::string::npos) {
                if (!ParsePort(v.substr(colon + 1), &options.radio_port)) return Usage(), 2;
                v.resize(colon);
            }
            if (!ParseAddress(v, &options.radio_address)) return Usage(), 2;
        } else if (arg == "--scenario" && has_value) {
            scenario_file = argv[++i];
        } else if (arg == "--progress" && has_value) {
            progress_file = argv[++i];
        } else if (arg == "--exit-when-done") {
            exit_when_done = true;
        } else {
            Usage();
            return 2;
        }
    }
    std::vector<sim::OtapServer::Step> steps;
    if (!scenario_file.empty()) {
        std::string error;
        if (!sim::OtapServer::LoadScenarioFile(scenario_file, &steps, &error)) {
            std::fprintf(stderr, "otap-server: %s\n", error.c_str());
            return 2;
        }
    }
    const int fds[2] = {OpenSocket(bind_address, options.port), OpenSocket(bind_address, options.file_port)};
    const uint16_t ports[2] = {options.port, options.file_port};
    for (int k = 0; k < 2; ++k) {
        if (fds[k] < 0) {
            std::fprintf(stderr, "otap-server: cannot bind UDP port %u: %s\n", ports[k], std::strerror(errno));
            return 1;
        }
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    const int64_t start = NowMs();
    sim::OtapServer server(
        options,
        [&](uint16_t from_port, uint32_t to_address, uint16_t to_port, const sim::OtapServer::Bytes& datagram) {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = htonl(to_address);
            to.sin_port = htons(to_port);
            const int fd = from_port == options.file_port ? fds[1] : fds[0];
            return ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                            sizeof to) == static_cast<ssize_t>(datagram.size());
        },
        [start](const std::string& line) {
            const int64_t ms = NowMs() - start;
            std::printf("[%6lld.%03lld] %s\n", static_cast<long long>(ms / 1000), static_cast<long long>(ms % 1000),
                        line.c_str());
            std::fflush(stdout);
        });
    server.OnAction([](const std::string& action) {
        std::printf("%s: no line of our own here, nothing done\n", action.c_str());
        std::fflush(stdout);
    });
    size_t done = 0;
    if (!progress_file.empty()) {
        std::ifstream f(progress_file);
        unsigned long long n = 0;
        if (f >> n) done = static_cast<size_t>(n);
        server.OnProgress([progress_file](size_t steps_done) {
            std::ofstream out(progress_file, std::ios::trunc);
            out << steps_done << "\n";
        });
    }
    server.SetScenario(std::move(steps), done);

    while (g_stop == 0) {
        server.Poll(NowMs() - start);
        if (exit_when_done && server.scenario_done()) break;
        pollfd p[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
        if (::poll(p, 2, 10) < 0) {
            if (errno == EINTR) continue;
            std::perror("otap-server: poll");
            return 1;
        }
        for (int k = 0; k < 2; ++k) {
            if ((p[k].revents & POLLIN) == 0) continue;
            uint8_t buf[2048];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(fds[k], buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 0) continue;
            server.OnDatagram(NowMs() - start, ports[k], ntohl(from.sin_addr.s_addr), ntohs(from.sin_port),
                              sim::OtapServer::Bytes(buf, buf + n));
        }
    }
    ::close(fds[0]);
    ::close(fds[1]);
    return 0;
}
