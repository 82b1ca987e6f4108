// Test aid: radio-sim in test mode with UART port index 0 on a TCP socket,
// and a terminal on that socket that sends typed lines (ended by a carriage
// return) and collects the console's answers up to the prompt "\r-".
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace consolesim {

inline constexpr int kAnswerTimeoutMs = 60000;  // a guard against a hung run only

class ConsoleSim {
public:
    ConsoleSim(const std::string& dir, unsigned port) {
        pid_ = fork();
        if (pid_ == 0) {
            const std::string args = std::string(RADIO_SIM_PATH) + " --fast --test-mode --data " + dir +
                                     " --serial 0=tcp:" + std::to_string(port) + " >" + dir + ".log 2>&1";
            execl("/bin/sh", "sh", "-c", ("exec " + args).c_str(), nullptr);
            _exit(127);
        }
        for (int attempt = 0; attempt < 600 && socket_ < 0; ++attempt) {
            const int s = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                socket_ = s;
            } else {
                close(s);
                usleep(100000);
            }
        }
    }
    ~ConsoleSim() {
        if (socket_ >= 0) close(socket_);
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    bool connected() const { return socket_ >= 0; }

    // Sends the bytes and collects the answer up to the prompt.
    std::string Ask(const std::string& bytes) {
        if (::write(socket_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return "(write)";
        std::string answer;
        while (answer.size() < 2 || answer.compare(answer.size() - 2, 2, "\r-") != 0) {
            pollfd p{socket_, POLLIN, 0};
            if (poll(&p, 1, kAnswerTimeoutMs) <= 0) return answer + "(timeout)";
            char buf[512];
            const ssize_t n = read(socket_, buf, sizeof buf);
            if (n <= 0) return answer + "(closed)";
            answer.append(buf, static_cast<size_t>(n));
        }
        return answer;
    }

private:
    pid_t pid_ = -1;
    int socket_ = -1;
};

}  // namespace consolesim
