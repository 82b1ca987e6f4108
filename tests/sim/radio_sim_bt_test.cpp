// radio-sim with a headset on the Bluetooth air and the test console on
// UART port index 0: the Bluetooth console drives the whole way, from the
// start through scan, pairing with the headset's PIN and the connection to
// the paired list that a new power-on reads back from the settings.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace radio_sim_bt_test {

namespace {

constexpr int kAnswerTimeoutMs = 60000;  // a guard against a hung run only

class BtSim {
public:
    BtSim(const std::string& dir, unsigned port) {
        pid_ = fork();
        if (pid_ == 0) {
            const std::string args = std::string(RADIO_SIM_PATH) + " --fast --test-mode --data " + dir +
                                     " --serial 0=tcp:" + std::to_string(port) +
                                     " --bt-peer headset:name=HS-1,addr=00:11:22:33:44:55,pin=1234 >>" + dir +
                                     ".log 2>&1";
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
    ~BtSim() {
        if (socket_ >= 0) close(socket_);
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    bool connected() const { return socket_ >= 0; }

    // Sends the line (with a carriage return) and collects what comes until
    // `until` has arrived and a prompt followed it.
    std::string Ask(const std::string& line, const std::string& until, int timeout_ms = kAnswerTimeoutMs) {
        const std::string bytes = line + "\r";
        if (::write(socket_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return "(write)";
        std::string answer;
        for (;;) {
            const size_t at = answer.find(until);
            const bool prompt = until.size() >= 2 && until.compare(until.size() - 2, 2, "\r-") == 0;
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

private:
    pid_t pid_ = -1;
    int socket_ = -1;
};

TEST(RadioSimBt, ConsoleStartsScansPairsConnectsAndThePairingOutlivesAPowerOn) {
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("radio_sim_bt_" + std::to_string(getpid()))).string();
    std::filesystem::remove_all(dir);
    std::filesystem::remove(dir + ".log");
    const unsigned port = 20000 + (static_cast<unsigned>(getpid()) + 7) % 20000;
    {
        BtSim sim(dir, port);
        ASSERT_TRUE(sim.connected());
        EXPECT_EQ(sim.Ask("", "\r-"), "\r-");
        EXPECT_NE(sim.Ask("553 list", "{C02}").find("{C02}\r-"), std::string::npos) << "refused before a start";
        EXPECT_NE(sim.Ask("553 start", "BLUETOOTH ACTIVATED SUCCESSFULLY").find("(timeout)"), 0u);
        // The found line and the scan's end follow the answer; the console
        // shows the found line cut to its output buffer (and radio-sim's fast
        // mode may lose the tail of a burst), so only its head is looked at.
        const std::string scan = sim.Ask("553 scan", "Number of Devices Found: 1", 5000);
        EXPECT_NE(scan.find("BLUETOOTH: SCAN STARTED"), std::string::npos) << scan;
        EXPECT_NE(scan.find("BLUETOOTH DEVICE FOUND: HS-1"), std::string::npos) << scan;
        const std::string pin = sim.Ask("553 pair 0", "Please enter pincode:");
        EXPECT_NE(pin.find("BLUETOOTH EVENT: PINCODE REQUEST."), std::string::npos) << pin;
        const std::string paired = sim.Ask("553 pincode 1234", "PAIRING");
        EXPECT_NE(paired.find("BLUETOOTH PAIRING COMPLETED SUCCESSFULLY"), std::string::npos) << paired;
        const std::string linked = sim.Ask("553 connect 0 1", "CONNECT");
        EXPECT_NE(linked.find("BLUETOOTH CONNECTED SUCCESSFULLY"), std::string::npos) << linked;
        EXPECT_NE(sim.Ask("553 list", "Connected").find("0 : HS-1  Connected"), std::string::npos);
        // Profile 3 is refused by the manager: the link stays as it is.
        const std::string third = sim.Ask("553 connect 0 3", "CONNECTION FAILED");
        EXPECT_NE(third.find("BLUETOOTH CONNECTION FAILED to device 0 using authentication 0"), std::string::npos)
            << third;
    }
    {
        // A new power-on: the stack loads its paired devices from the
        // settings, the console's list fills from them after the start.
        BtSim sim(dir, port);
        ASSERT_TRUE(sim.connected());
        sim.Ask("", "\r-");
        EXPECT_NE(sim.Ask("553 start", "ACTIVATED").find("BLUETOOTH ACTIVATED SUCCESSFULLY"), std::string::npos);
        const std::string list = sim.Ask("553 list", "HS-1");
        EXPECT_NE(list.find("0 : HS-1  Disconnected"), std::string::npos) << list;
    }
    std::ifstream log(dir + ".log");
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_EQ(text.str().find("STOP"), std::string::npos) << text.str();
    std::filesystem::remove_all(dir);
    std::filesystem::remove(dir + ".log");
}

}  // namespace

}  // namespace radio_sim_bt_test
