// radio-sim as a child process in test mode with UART port index 0 on a TCP
// port of 127.0.0.1 (one the system chooses, read from the line radio-sim
// adds to DIR.log), and a client on that port: the test console answers
// typed lines (ended by a carriage return) with its trailers and the prompt
// "\r-"; nothing typed is echoed. The constructor returns once the console
// has taken the port (its opening prompt), so the first line is answered. The child gets SIGTERM and is waited for
// when the object goes, before the caller removes its data folder.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/sim/host_process.h"

namespace simtest {

class ConsoleSim {
public:
    static constexpr int kAnswerTimeoutMs = 60000;  // a guard against a hung run only

    // `extra` is appended to radio-sim's command line; its output is added to
    // DIR.log. `fast` false runs the radio in real time: a scenario whose
    // steps must meet the radio's timers (a found line before the scan's
    // end) paces itself by what the radio writes, which in fast mode comes
    // all at once.
    ConsoleSim(const std::string& dir, const std::string& extra = "", bool fast = true) {
        const std::string log = dir + ".log";
        const size_t from = FileSize(log);
        pid_ = fork();
        if (pid_ == 0) {
            const std::string args = std::string(RADIO_SIM_PATH) + (fast ? " --fast" : "") + " --test-mode --data " + dir +
                                     " --serial 0=tcp:0 " + extra + " >>" + dir +
                                     ".log 2>&1";
            execl("/bin/sh", "sh", "-c", ("exec " + args).c_str(), nullptr);
            _exit(127);
        }
        port_ = AwaitPort(log, "serial port 0", pid_, from);
        if (port_ != 0) socket_ = ConnectLoopback(port_);
        if (socket_ >= 0 && !AwaitConsole()) {
            close(socket_);
            socket_ = -1;
        }
    }
    ~ConsoleSim() {
        if (socket_ >= 0) close(socket_);
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    ConsoleSim(const ConsoleSim&) = delete;
    ConsoleSim& operator=(const ConsoleSim&) = delete;

    bool connected() const { return socket_ >= 0; }
    unsigned port() const { return port_; }

    // Sends the bytes as they are and collects the answer up to the prompt.
    std::string Ask(const std::string& bytes) { return Exchange(bytes, "\r-", kAnswerTimeoutMs); }

    // Sends the line with a carriage return and collects what comes until
    // `until` has arrived and a prompt followed it (or `until` ends with it).
    std::string Ask(const std::string& line, const std::string& until, int timeout_ms = kAnswerTimeoutMs) {
        return Exchange(line + "\r", until, timeout_ms);
    }

    // Sends nothing and collects what comes until `until` has arrived (no
    // prompt needed after it): a line the radio writes by itself.
    std::string Await(const std::string& until, int timeout_ms = kAnswerTimeoutMs) {
        return Exchange("", until, timeout_ms, false);
    }

private:
    static constexpr int kProbeMs = 2000;
    static constexpr int kProbeRounds = kAnswerTimeoutMs / kProbeMs;

    // The console writes the prompt when it takes the port; a line sent
    // before that is dropped with the closed port's bytes and never answered,
    // and the opening prompt would pass for the next answer. So the prompt is
    // awaited first. A client that came after it was written never sees it:
    // then CRs are typed until a prompt answers, and the file console's help
    // line takes up any further prompt those CRs drew.
    bool AwaitConsole() {
        std::string got;
        bool probed = false;
        for (int round = 0; round < kProbeRounds && got.find("\r-") == std::string::npos; ++round) {
            pollfd p{socket_, POLLIN, 0};
            if (poll(&p, 1, kProbeMs) <= 0) {
                probed = true;
                if (::send(socket_, "\r", 1, MSG_NOSIGNAL) != 1) return false;
                continue;
            }
            char buf[512];
            const ssize_t n = read(socket_, buf, sizeof buf);
            if (n <= 0) return false;
            got.append(buf, static_cast<size_t>(n));
        }
        if (got.find("\r-") == std::string::npos) return false;
        if (!probed) return true;
        const std::string help = Ask("591", "<mode - b for binary>, rm <filename>\r-");
        return help.find("(timeout)") == std::string::npos && help.find("(closed)") == std::string::npos;
    }

    std::string Exchange(const std::string& bytes, const std::string& until, int timeout_ms,
                         bool prompt_after = true) {
        // MSG_NOSIGNAL: a radio-sim that has closed its end gives "(write)",
        // not a SIGPIPE that would end the whole test binary.
        if (!bytes.empty() &&
            ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) {
            return "(write)";
        }
        const bool prompt =
            !prompt_after || (until.size() >= 2 && until.compare(until.size() - 2, 2, "\r-") == 0);
        std::string answer;
        for (;;) {
            const size_t at = answer.find(until);
            if (at != std::string::npos && (prompt || answer.find("\r-", at + until.size()) != std::string::npos)) {
                return answer;
            }
            pollfd p{socket_, POLLIN, 0};
            if (poll(&p, 1, timeout_ms) <= 0) return answer + "(timeout)";
            char buf[512];
            const ssize_t n = read(socket_, buf, sizeof buf);
            if (n <= 0) return answer + "(closed)";
            answer.append(buf, static_cast<size_t>(n));
        }
    }

    pid_t pid_ = -1;
    unsigned port_ = 0;
    int socket_ = -1;
};

}  // namespace simtest
