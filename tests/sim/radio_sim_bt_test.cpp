// radio-sim with a headset on the Bluetooth air and the test console on
// UART port index 0: the Bluetooth console drives the whole way, from the
// start through scan, pairing with the headset's PIN and the connection to
// the paired list that a new power-on reads back from the settings.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/sim/console_sim.h"
#include "tests/sim/run_sim.h"

namespace radio_sim_bt_test {

namespace {

// The console's radio-sim with a headset on the Bluetooth air.
class BtSim : public simtest::ConsoleSim {
public:
    explicit BtSim(const std::string& dir)
        : ConsoleSim(dir, "--bt-peer headset:name=HS-1,addr=00:11:22:33:44:55,pin=1234") {}
};

TEST(RadioSimBt, ConsoleStartsScansPairsConnectsAndThePairingOutlivesAPowerOn) {
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("radio_sim_bt_" + std::to_string(getpid()))).string();
    std::filesystem::remove_all(dir);
    std::filesystem::remove(dir + ".log");
    {
        BtSim sim(dir);
        ASSERT_TRUE(sim.connected());
        EXPECT_EQ(sim.Ask("", "\r-"), "\r-");
        EXPECT_EQ(sim.Ask("553 list", "\r-"), "BLUETOOTH: No paired devices. Not started.\r-") << "empty before a start";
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
        BtSim sim(dir);
        ASSERT_TRUE(sim.connected());
        sim.Ask("", "\r-");
        EXPECT_NE(sim.Ask("553 start", "ACTIVATED").find("BLUETOOTH ACTIVATED SUCCESSFULLY"), std::string::npos);
        const std::string list = sim.Ask("553 list", "HS-1");
        EXPECT_NE(list.find("0 : HS-1  Disconnected"), std::string::npos) << list;
    }
    const std::string text = simtest::ReadText(dir + ".log");
    EXPECT_EQ(text.find("STOP"), std::string::npos) << text;
    std::filesystem::remove_all(dir);
    std::filesystem::remove(dir + ".log");
}

// A connect to a paired device that went out of range pages until the
// page time-out; a scan that ends meanwhile shows its end as a line of its
// own and does not end the connect's wait (the console takes no second
// connect while the first pages), and the connects that follow fail in
// order with the radio running on. The headset answers at once, so its
// found line comes at the scan's start and the connect goes out with about
// five seconds of the scan still to run (the radio runs in real time for
// that; a late answer left a quarter of a second between the found line and
// the scan's end, which a loaded machine missed).
TEST(RadioSimBt, ScanEndingDuringAConnectLeavesTheConnectWaiting) {
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("radio_sim_bt_busy_" + std::to_string(getpid()))).string();
    std::filesystem::remove_all(dir);
    std::filesystem::remove(dir + ".log");
    {
        simtest::ConsoleSim sim(dir,
                                "--bt-peer serial:name=SP-1,addr=00:11:22:33:44:66,pin=1111,leave=paired "
                                "--bt-peer headset:name=HS-2,addr=00:11:22:33:44:77,pin=0000,answer=100",
                                false);
        ASSERT_TRUE(sim.connected());
        sim.Ask("", "\r-");
        EXPECT_EQ(sim.Ask("553 list", "\r-"), "BLUETOOTH: No paired devices. Not started.\r-");
        ASSERT_NE(sim.Ask("553 start", "ACTIVATED").find("BLUETOOTH ACTIVATED SUCCESSFULLY"), std::string::npos);
        const std::string scan = sim.Ask("553 scan", "Number of Devices Found: 2", 20000);
        ASSERT_NE(scan.find("SP-1 DEVADDR: 00:11:22:33:44:66  DEVICE_ID: 0"), std::string::npos) << scan;
        ASSERT_NE(sim.Ask("553 pair 0", "Please enter pincode:").find("PINCODE REQUEST"), std::string::npos);
        const std::string paired = sim.Ask("553 pincode 1111", "PAIRING");
        ASSERT_NE(paired.find("BLUETOOTH PAIRING COMPLETED SUCCESSFULLY"), std::string::npos) << paired;
        ASSERT_NE(sim.Ask("553 list", "SP-1").find("0 : SP-1  Disconnected"), std::string::npos);

        // SP-1 is out of range now: the scan finds only the headset.
        ASSERT_NE(sim.Ask("553 scan", "SCAN STARTED").find("BLUETOOTH: SCAN STARTED"), std::string::npos);
        const std::string found = sim.Await("DEVICE FOUND: HS-2", 20000);
        ASSERT_NE(found.find("DEVICE FOUND: HS-2"), std::string::npos) << found;
        const std::string first = sim.Ask("553 connect 0 2", "SCANNING COMPLETED", 20000);
        const size_t end = first.find("SCANNING COMPLETED");
        ASSERT_NE(end, std::string::npos) << first;
        const size_t failed = first.find("BLUETOOTH CONNECTION FAILED to device 0 using authentication 0");
        EXPECT_NE(failed, std::string::npos) << "the scan's end ended the connect's wait: " << first;
        EXPECT_EQ(first.find("\r-"), first.size() - 2) << "one prompt, after the connect's report: " << first;
        const std::string second = sim.Ask("553 connect 0 2", "CONNECTION", 20000);
        EXPECT_NE(second.find("BLUETOOTH CONNECTION FAILED to device 0"), std::string::npos) << second;
        EXPECT_EQ(sim.Ask("96", "\r-"), "QXRADIO01_1.00.00.0001\r-") << "the radio answers on";
    }
    const std::string text = simtest::ReadText(dir + ".log");
    EXPECT_EQ(text.find("STOP"), std::string::npos) << text;
    std::filesystem::remove_all(dir);
    std::filesystem::remove(dir + ".log");
}

// The configurations that keep a service on line 1 (the MAP27 port of the
// trunked one, the dial-up port) leave Bluetooth off; a console start takes
// the line from that service (the controller model answers there, so the
// start completes), and the radio runs on with no fatal stop.
TEST(RadioSimBt, ConsoleStartTakesLineOneFromTheServiceConfiguredThere) {
    const std::string cfg = std::string(RADIO_TESTS_DIR) + "/../../tools/codeplug/";
    int row = 0;
    for (const char* name : {"trunked.cfg", "dialup.cfg"}) {
        const std::string dir = (std::filesystem::temp_directory_path() /
                                 ("radio_sim_bt_line1_" + std::to_string(getpid()) + "_" + std::to_string(row)))
                                    .string();
        std::filesystem::remove_all(dir);
        std::filesystem::remove(dir + ".log");
        {
            simtest::ConsoleSim sim(dir, "--codeplug " + cfg + name);
            ASSERT_TRUE(sim.connected()) << name;
            sim.Ask("", "\r-");
            EXPECT_NE(sim.Ask("553 start", "ACTIVATED").find("BLUETOOTH ACTIVATED SUCCESSFULLY"), std::string::npos)
                << name;
            EXPECT_EQ(sim.Ask("553 list", "\r-"), "BLUETOOTH: No paired devices.\r-") << name;
            EXPECT_EQ(sim.Ask("96", "\r-"), "QXRADIO01_1.00.00.0001\r-") << name;
        }
        const std::string text = simtest::ReadText(dir + ".log");
        EXPECT_EQ(text.find("STOP"), std::string::npos) << name << "\n" << text;
        EXPECT_EQ(text.find("error report"), std::string::npos) << name << "\n" << text;
        std::filesystem::remove_all(dir);
        std::filesystem::remove(dir + ".log");
        ++row;
    }
}

}  // namespace

}  // namespace radio_sim_bt_test
