// A radio-sim run driven through its key socket for the scenario tests:
// the radio runs at ten virtual seconds per wall second on a configuration
// of tools/codeplug/, keys go in as the socket's lines, and what the panel
// shows is read back from display.png. Each wait is bounded in virtual time
// through the message trace (and waits out display.png's lag), never by a
// clock alone.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "tests/sim/host_process.h"
#include "tests/sim/run_sim.h"
#include "tests/sim/screen_text.h"

namespace keyradio {

constexpr int kGuardMs = 180000;          // a guard against a hung run only
constexpr uint64_t kStepBoundUs = 20000000;  // virtual time a step may take
constexpr int kDisplayLagMs = 5000;          // wall time display.png may lag behind

class KeyRadio {
public:
    // `codeplug` is a file of tools/codeplug/ or an absolute path; `extra`
    // further radio-sim options (e.g. "--air FILE").
    KeyRadio(const std::string& dir, const std::string& codeplug, const std::string& extra = "") : dir_(dir) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], 1);
            dup2(fds[1], 2);
            close(fds[0]);
            const std::string args = std::string(RADIO_SIM_PATH) + " --realtime=10 --rtc-time 2026-01-01T09:00:00 --data " + dir +
                                     " --keys 0 --trace " + dir + "/trace.txt --codeplug " +
                                     (codeplug.front() == '/' ? codeplug
                                                              : RADIO_TESTS_DIR + std::string("/../../tools/codeplug/") +
                                                                    codeplug) +
                                     (extra.empty() ? "" : " " + extra);
            execl("/bin/sh", "sh", "-c", ("exec " + args).c_str(), nullptr);
            _exit(127);
        }
        close(fds[1]);
        out_ = fds[0];
    }

    ~KeyRadio() {
        if (socket_ >= 0) close(socket_);
        kill(pid_, SIGTERM);
        while (ReadSome(kGuardMs)) {
        }
        close(out_);
        waitpid(pid_, nullptr, 0);
    }

    // Reads the log until a line after the last one found holds `text`.
    bool WaitFor(const std::string& text) {
        for (;;) {
            const size_t nl = log_.find('\n', from_);
            if (nl != std::string::npos) {
                const bool found = log_.substr(from_, nl - from_).find(text) != std::string::npos;
                from_ = nl + 1;
                if (found) return true;
                continue;
            }
            if (!ReadSome(kGuardMs)) return false;
        }
    }

    // The port radio-sim chose for a TCP attachment given as port 0, from
    // its line "LABEL: tcp 127.0.0.1:N" (e.g. "keys", "serial port 0",
    // "bluetooth peer NAME"); 0 when the run ended without it. The log is
    // read on, but the place WaitFor looks from stays.
    unsigned PortOf(const std::string& label) {
        for (;;) {
            if (const unsigned port = simtest::PortOnLine(log_, label); port != 0) return port;
            if (!ReadSome(kGuardMs)) return 0;
        }
    }

    bool Send(const std::string& line) {
        if (socket_ < 0) {
            const unsigned port = PortOf("keys");
            if (port == 0) return false;
            socket_ = simtest::ConnectLoopback(port);
            if (socket_ < 0) return false;
        }
        const std::string l = line + "\n";
        return ::send(socket_, l.data(), l.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(l.size());
    }

    // Presses a head key and waits for its release in the boot log (head
    // key N is the engine's key N + 1).
    bool Press(unsigned head_key) {
        return Send(std::to_string(head_key)) && WaitFor("key " + std::to_string(head_key + 1) + " release");
    }

    // The virtual time of the trace's last whole line (microseconds).
    uint64_t Now() const { return simtest::LastTraceTime(dir_ + "/trace.txt"); }

    // Waits until `holds` is true, at most kStepBoundUs of virtual time.
    // After the process was starved on a loaded machine, virtual time
    // catches up with the wall clock in a burst, faster than display.png
    // (rewritten at most every 100 ms of wall time) follows: the bound
    // therefore also lets kDisplayLagMs of wall time pass before it gives up.
    bool Until(const std::function<bool()>& holds) {
        const uint64_t end = Now() + kStepBoundUs;
        const auto started = std::chrono::steady_clock::now();
        while (!holds()) {
            ReadSome(100);
            if (ended_) return holds();
            if (Now() > end && std::chrono::steady_clock::now() - started > std::chrono::milliseconds(kDisplayLagMs)) {
                return holds();
            }
        }
        return true;
    }

    bool DisplayShows(std::initializer_list<const char*> texts) const {
        const auto dots = screentext::ReadDots(dir_ + "/display.png");
        for (const char* t : texts) {
            if (!screentext::Shows(dots, t)) return false;
        }
        return true;
    }

    // The status bar's symbols (e.g. the signal bars "8").
    bool DisplayShowsSymbols(const std::string& symbols) const {
        return screentext::ShowsSymbols(screentext::ReadDots(dir_ + "/display.png"), symbols);
    }

    bool TraceHas(int from, int to, unsigned number) const {
        for (const simtest::Delivered& d : simtest::ReadTrace(dir_ + "/trace.txt")) {
            if (d.from == from && d.to == to && d.number == number) return true;
        }
        return false;
    }

    const std::string& log() const { return log_; }

    // The power switch (radio-sim's interrupt): the radio switches off in
    // order and the run ends.
    void SwitchOff() { kill(pid_, SIGINT); }

private:
    bool ReadSome(int ms) {
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return false;
        char buf[4096];
        const ssize_t n = read(out_, buf, sizeof buf);
        if (n <= 0) {
            ended_ = true;
            return false;
        }
        log_.append(buf, static_cast<size_t>(n));
        return true;
    }

    std::string dir_;
    pid_t pid_ = -1;
    int out_ = -1;
    int socket_ = -1;
    std::string log_;
    size_t from_ = 0;
    bool ended_ = false;
};

// Waits, bounded in virtual time, until the log holds `text` after `from`;
// moves `from` past it.
inline bool Seen(KeyRadio& radio, const std::string& text, size_t& from) {
    size_t at = std::string::npos;
    const bool seen = radio.Until([&] {
        at = radio.log().find(text, from);
        return at != std::string::npos;
    });
    if (seen) from = at + text.size();
    return seen;
}

// On a trunked radio: opens the dial entry with a digit (in the entry's
// mode 1 the opening key is not entered) and types the number; true once
// the entry shows it above "Send".
inline bool DialOnTrunked(KeyRadio& radio, const std::string& number) {
    if (number.empty() || !radio.Press(static_cast<unsigned>(number[0] - '0'))) return false;  // opens the entry
    for (char c : number) {
        if (!radio.Press(static_cast<unsigned>(c - '0'))) return false;
    }
    return radio.Until([&] { return radio.DisplayShows({number.c_str(), "Send"}); });
}

}  // namespace keyradio
