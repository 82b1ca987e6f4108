// Small host helpers for tests and benchmarks that drive radio-sim and the
// host tools as separate processes: a command's standard output, a
// loopback connection, and the port radio-sim chose for a TCP attachment
// given as port 0.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace simtest {

// A shell command's standard output ("(popen)" when it cannot start).
inline std::string Capture(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return "(popen)";
    char buf[4096];
    size_t n = 0;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// A TCP connection to 127.0.0.1:port; -1 when none could be made.
inline int ConnectLoopback(unsigned port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// The port on radio-sim's line "LABEL: tcp 127.0.0.1:N" in `text` (its
// output or its --ready-file); 0 until a whole such line is there.
inline unsigned PortOnLine(const std::string& text, const std::string& label) {
    const std::string head = label + ": tcp 127.0.0.1:";
    for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
        if (at != 0 && text[at - 1] != '\n') continue;
        char* end = nullptr;
        const unsigned long port = std::strtoul(text.c_str() + at + head.size(), &end, 10);
        return *end == '\n' ? static_cast<unsigned>(port) : 0;
    }
    return 0;
}

// Waits until radio-sim's output file `file`, from byte `from` on (its
// size before radio-sim started), holds LABEL's line and gives its port; 0
// when the child `pid` ended first or two minutes passed (a guard against a
// hung run only). Test radios listen on port 0, the one the system chooses:
// a port the test made up may be held by another process on a busy machine.
inline unsigned AwaitPort(const std::string& file, const std::string& label, pid_t pid, size_t from = 0) {
    for (int round = 0; round < 1200; ++round) {
        std::ifstream in(file);
        std::ostringstream text;
        if (in) text << in.rdbuf();
        if (text.str().size() > from) {
            if (const unsigned port = PortOnLine(text.str().substr(from), label); port != 0) return port;
        }
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
            return 0;
        }
        usleep(20000);
    }
    return 0;
}

// A file's size (0 when it does not exist).
inline size_t FileSize(const std::string& file) {
    std::ifstream in(file, std::ios::ate | std::ios::binary);
    return in ? static_cast<size_t>(in.tellg()) : 0;
}

}  // namespace simtest
