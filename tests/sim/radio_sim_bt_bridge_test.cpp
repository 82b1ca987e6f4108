// The Bluetooth console bridge reached as a user reaches it: radio-sim with
// tools/codeplug/bluetooth.cfg and a serial-port device on the Bluetooth
// air whose data runs to a TCP port. The menu's "Bluetooth" entry opens the
// device search, the found device is selected, and the device manager pairs
// with it (the configuration's PIN table), connects it and binds the test
// console to it: a console command typed at the device's port is answered
// there. After the orderly switch-off the device is a known device, and the
// next power-on on the same folder connects it again by itself.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/sim/host_process.h"
#include "tests/sim/key_radio.h"

namespace radio_sim_bt_bridge_test {

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kSettledUs = 10000000;
constexpr int kAnswerGuardMs = 30000;  // a guard against a hung run only

// The device's end of the link: a TCP client on radio-sim's port for it.
// The console takes the device's port a moment after the radio opened it,
// and drops what arrives before: empty lines are typed until one is
// answered by the prompt; then `line` is sent and read until the answer
// holds `until` and ends with the prompt.
class Device {
public:
    explicit Device(unsigned port) : s_(simtest::ConnectLoopback(port)) {}
    ~Device() {
        if (s_ >= 0) ::close(s_);
    }

    std::string Ask(const std::string& line, const std::string& until) {
        if (s_ < 0) return "(no connection)";
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerGuardMs);
        std::string got;
        while (got.find('-') == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) return got + "(no prompt)";
            Send("\r");
            ReadFor(got, 1000);
        }
        got.clear();
        Send(line);
        while (!(got.find(until) != std::string::npos && Ends(got, "\r-"))) {
            if (std::chrono::steady_clock::now() > end) return got + "(timeout)";
            ReadFor(got, 200);
        }
        return got;
    }

private:
    static bool Ends(const std::string& text, const std::string& tail) {
        return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    }
    void Send(const std::string& bytes) { (void)::send(s_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // What arrives within `ms` (an answer's bytes may come in parts).
    void ReadFor(std::string& got, int ms) {
        pollfd p{s_, POLLIN, 0};
        while (::poll(&p, 1, ms) > 0) {
            char buf[512];
            const ssize_t n = ::read(s_, buf, sizeof buf);
            if (n <= 0) return;
            got.append(buf, static_cast<size_t>(n));
            ms = 50;
        }
    }

    int s_ = -1;
};

TEST(RadioSimBtBridge, MenuSearchPairsTheDeviceAndItsPortCarriesTheConsoleAlsoAfterAPowerOn) {
    const std::string dir = (fs::temp_directory_path() / ("radio-sim-bt-bridge-" + std::to_string(getpid()))).string();
    fs::remove_all(dir);
    const std::string peer = "--bt-peer serial:name=CON-1,addr=00:11:22:33:44:66,pin=0000,port=tcp:0";
    {
        keyradio::KeyRadio radio(dir, "bluetooth.cfg", peer);
        ASSERT_TRUE(radio.WaitFor("control head: identified")) << radio.log();
        ASSERT_TRUE(radio.Until([&] { return radio.DisplayShows({"Menu"}); })) << radio.log();
        ASSERT_TRUE(radio.Until([&] { return radio.Now() > kSettledUs; })) << radio.log();

        // The menu's last entry is the device search.
        ASSERT_TRUE(radio.Press(13)) << radio.log();
        ASSERT_TRUE(radio.Until([&] { return radio.DisplayShows({"Zones", "Select"}); })) << radio.log();
        ASSERT_TRUE(radio.Press(14)) << radio.log();  // up from the first entry: the last one
        ASSERT_TRUE(radio.Until([&] { return radio.DisplayShows({"Contacts", "Bluetooth"}); })) << radio.log();
        ASSERT_TRUE(radio.Press(13)) << radio.log();
        ASSERT_TRUE(radio.Until([&] { return radio.DisplayShows({"Devices found", "CON-1", "Select"}); }))
            << radio.log();

        // Selecting the device pairs with it and connects it: the radio
        // opens its serial port, and the console answers there.
        size_t from = radio.log().size();
        ASSERT_TRUE(radio.Press(13)) << radio.log();
        ASSERT_TRUE(keyradio::Seen(radio, "bluetooth peer CON-1: serial port open", from)) << radio.log();
        const std::string answer = Device(radio.PortOf("bluetooth peer CON-1")).Ask("96\r", "QXRADIO");
        EXPECT_NE(answer.find("QXRADIO01_1.00.00.0001\r-"), std::string::npos) << answer << "\n" << radio.log();
        EXPECT_EQ(radio.log().find("error report"), std::string::npos) << radio.log();
        EXPECT_EQ(radio.log().find("fatal"), std::string::npos) << radio.log();
    }
    {
        // The next power-on: the known device is connected without a key.
        keyradio::KeyRadio radio(dir, "bluetooth.cfg", peer);
        ASSERT_TRUE(radio.WaitFor("bluetooth peer CON-1: serial port open")) << radio.log();
        const std::string answer = Device(radio.PortOf("bluetooth peer CON-1")).Ask("96\r", "QXRADIO");
        EXPECT_NE(answer.find("QXRADIO01_1.00.00.0001\r-"), std::string::npos) << answer << "\n" << radio.log();
        EXPECT_EQ(radio.log().find("key "), std::string::npos) << "no key was pressed: " << radio.log();
        EXPECT_EQ(radio.log().find("error report"), std::string::npos) << radio.log();
    }
    fs::remove_all(dir);
}

// A device whose PIN is not the configuration's "0000": the table's PIN is
// refused, the radio asks for one on the "Unit ID" entry, and the PIN typed
// there pairs the device, whose port then carries the console.
TEST(RadioSimBtBridge, ADeviceThatRefusesTheTablePinIsPairedWithThePinTyped) {
    const std::string dir = (fs::temp_directory_path() / ("radio-sim-bt-pin-" + std::to_string(getpid()))).string();
    fs::remove_all(dir);
    {
        keyradio::KeyRadio radio(dir, "bluetooth.cfg",
                                 "--bt-peer serial:name=CON-2,addr=00:11:22:33:44:77,pin=1234,port=tcp:0");
        ASSERT_TRUE(radio.WaitFor("control head: identified")) << radio.log();
        ASSERT_TRUE(radio.Until([&] { return radio.DisplayShows({"Menu"}); })) << radio.log();
        ASSERT_TRUE(radio.Until([&] { return radio.Now() > kSettledUs; })) << radio.log();
        ASSERT_TRUE(radio.Press(13)) << radio.log();
        ASSERT_TRUE(radio.Until([&] { return radio.DisplayShows({"Zones", "Select"}); })) << radio.log();
        ASSERT_TRUE(radio.Press(14)) << radio.log();
        ASSERT_TRUE(radio.Until([&] { return radio.DisplayShows({"Bluetooth"}); })) << radio.log();
        ASSERT_TRUE(radio.Press(13)) << radio.log();
        ASSERT_TRUE(radio.Until([&] { return radio.DisplayShows({"Devices found", "CON-2"}); })) << radio.log();
        ASSERT_TRUE(radio.Press(13)) << radio.log();
        ASSERT_TRUE(radio.Until([&] { return radio.DisplayShows({"Unit ID"}); })) << radio.log();
        for (unsigned digit : {1u, 2u, 3u, 4u}) ASSERT_TRUE(radio.Press(digit)) << radio.log();
        ASSERT_TRUE(radio.Until([&] { return radio.DisplayShows({"1234"}); })) << radio.log();
        size_t from = radio.log().size();
        ASSERT_TRUE(radio.Press(13)) << radio.log();
        ASSERT_TRUE(keyradio::Seen(radio, "bluetooth peer CON-2: serial port open", from)) << radio.log();
        const std::string answer = Device(radio.PortOf("bluetooth peer CON-2")).Ask("96\r", "QXRADIO");
        EXPECT_NE(answer.find("QXRADIO01_1.00.00.0001\r-"), std::string::npos) << answer << "\n" << radio.log();
        EXPECT_EQ(radio.log().find("fatal"), std::string::npos) << radio.log();
    }
    fs::remove_all(dir);
}

}  // namespace

}  // namespace radio_sim_bt_bridge_test
