// radio-sim --bt-peer: the peer texts, their way to the boot children, and
// the refusals beside another far end of UART port index 1's line (a serial
// attachment, a map27-peer station), exit code 2 before any boot.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "sim/bt/bt_air.h"
#include "sim/options.h"
#include "tests/sim/run_sim.h"

namespace radio_sim_bt_options_test {

namespace {

// Checks the --bt-peer option from its text to its effect. Peer texts go straight through the
// parser, accepted and refused, and the accepted ones are compared with the configuration they
// fill. The help text is held against the keys the parser takes, and a parsed command line is
// turned into boot child arguments and parsed back. Peers beside another user of UART port index 1
// are refused, first in the parser and then in whole radio-sim runs, which are the only part that
// starts a process.
TEST(RadioSimBtOptions, PeerTexts) {
    struct Case {
        const char* text;
        bool ok;
        const char* port;
    };
    // Each refused text has one fault: an unknown kind, a missing or five-byte address, a 17-digit
    // PIN, an unknown key, or a value the key does not take. A PIN and a port may both be left
    // out, as the leave=paired row shows.
    const Case cases[] = {
        {"headset:name=HS-1,addr=00:11:22:33:44:55,pin=1234", true, ""},
        {"serial:name=GPS,addr=AA:BB:CC:DD:EE:FF,pin=0000,port=pty", true, "pty"},
        {"keys:name=K,addr=01:02:03:04:05:06,port=tcp:5555", true, "tcp:5555"},
        {"headset:name=HS-1,addr=00:11:22:33:44:55,port=pty", false, ""},  // a headset has no port
        {"speaker:name=S,addr=00:11:22:33:44:55", false, ""},
        {"headset:name=HS-1", false, ""},
        {"headset:name=HS-1,addr=00:11:22:33:44", false, ""},
        {"headset:name=HS-1,addr=00:11:22:33:44:55,pin=12345678901234567", false, ""},
        {"headset:name=HS-1,addr=00:11:22:33:44:55,colour=red", false, ""},
        {"serial:name=S,addr=00:11:22:33:44:55,leave=paired,answer=4500", true, ""},
        {"headset:name=HS-1,addr=00:11:22:33:44:55,leave=now", false, ""},
        {"headset:name=HS-1,addr=00:11:22:33:44:55,answer=fast", false, ""},
        {"headset:name=HS-1,addr=00:11:22:33:44:55,answer=60001", false, ""},
    };
    for (const Case& c : cases) {
        sim::BtPeerConfig config;
        std::string port, error;
        EXPECT_EQ(sim::ParseBtPeer(c.text, config, port, error), c.ok) << c.text << ": " << error;
        // The port is compared for accepted texts only; what a refused text leaves in the outputs
        // is not laid down here.
        if (c.ok) {
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
    sim::BtPeerConfig config;
    std::string port, error;
    ASSERT_TRUE(sim::ParseBtPeer("headset:name=HS-1,addr=00:11:22:33:44:55,pin=1234", config, port, error));
    EXPECT_EQ(config.kind, sim::BtPeerKind::kHeadset);
    EXPECT_EQ(config.name, "HS-1");
    EXPECT_EQ(config.pin, "1234");
    // The text gives the address most significant byte first and the configuration stores it
    // reversed, so 00:11:22:33:44:55 becomes 55 44 33 22 11 00.
    const uint8_t lsb_first[6] = {0x55, 0x44, 0x33, 0x22, 0x11, 0x00};
    EXPECT_EQ(std::memcmp(config.address, lsb_first, 6), 0);
    // Neither key was in the text, so these are the defaults: the peer stays after pairing and
    // answers after 20 ms.
    EXPECT_FALSE(config.leave_when_paired);
    EXPECT_EQ(config.answer_ms, 20u);
    ASSERT_TRUE(sim::ParseBtPeer("serial:name=S,addr=00:11:22:33:44:55,leave=paired,answer=4500", config, port, error));
    EXPECT_TRUE(config.leave_when_paired);
    EXPECT_EQ(config.answer_ms, 4500u);
}

// Every key a peer text takes is named in --help, with its form.
TEST(RadioSimBtOptions, HelpNamesEveryKeyThePeerTakes) {
    const std::string usage = sim::UsageText();
    const struct {
        const char* in_help;
        const char* taken;
    } keys[] = {{"name=N", "name=X"},       {"addr=A", "addr=00:11:22:33:44:66"},
                {"pin=P", "pin=1234"},      {"port=pty|tcp:PORT", "port=pty"},
                {"answer=MS", "answer=40"}, {"leave=paired", "leave=paired"}};
    for (const auto& k : keys) {
        sim::BtPeerConfig config;
        std::string port, error;
        // The base is a serial peer because a headset refuses a port. It already holds a name and
        // an address, so the first two rows also need the parser to accept a repeated key.
        const std::string text = std::string("serial:name=S,addr=00:11:22:33:44:55,") + k.taken;
        EXPECT_TRUE(sim::ParseBtPeer(text, config, port, error)) << text << ": " << error;
        EXPECT_NE(usage.find(k.in_help), std::string::npos) << k.in_help;
    }
}

TEST(RadioSimBtOptions, PeersReachTheBootChild) {
    sim::Command c = sim::ParseCommandLine(
        {"--bt-peer", "headset:name=A,addr=00:11:22:33:44:55", "--bt-peer", "serial:name=B,addr=00:11:22:33:44:66,port=pty"});
    ASSERT_EQ(c.kind, sim::Command::Kind::kRun) << c.error;
    ASSERT_EQ(c.run.bt_peers.size(), 2u);
    sim::BootChildOptions child;
    child.data_dir = "d";
    child.bt_peers = c.run.bt_peers;
    // One descriptor per peer, in the same order: -1 for the headset, which has no port, and 7 for
    // the serial peer.
    child.bt_peer_fds = {-1, 7};
    // The writer and the parser of the child's arguments must agree, so a change to one needs the
    // same change in the other.
    const sim::Command back = sim::ParseCommandLine(sim::BootChildArguments(child));
    ASSERT_EQ(back.kind, sim::Command::Kind::kBootChild) << back.error;
    EXPECT_EQ(back.child.bt_peers, child.bt_peers);
    EXPECT_EQ(back.child.bt_peer_fds, child.bt_peer_fds);

    c = sim::ParseCommandLine({"--bt-peer", "headset:name=A,addr=00:11:22:33:44:55", "--serial", "1=pty"});
    EXPECT_EQ(c.kind, sim::Command::Kind::kError);
    // Other lines stay free.
    c = sim::ParseCommandLine({"--bt-peer", "headset:name=A,addr=00:11:22:33:44:55", "--serial", "0=pty"});
    EXPECT_EQ(c.kind, sim::Command::Kind::kRun) << c.error;
}

TEST(RadioSimBtOptions, AnotherFarEndOfLineOneEndsTheRun) {
    const auto dir = std::filesystem::temp_directory_path() / ("radio-sim-test-btopt-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    const std::string peer = "--bt-peer headset:name=HS-1,addr=00:11:22:33:44:55,pin=1234";
    simtest::Result r = simtest::RunSim("--data " + dir.string() + " --fast --seconds 1 --serial 1=pty " + peer);
    EXPECT_EQ(r.exit_code, 2) << r.out;
    EXPECT_NE(r.out.find("--bt-peer and --serial 1=pty both take UART port index 1's line"), std::string::npos)
        << r.out;
    // The command line names only the air file, so this clash can show only once the file's
    // stations are read.
    const std::string air = std::string(CODEPLUG_SOURCE_DIR) + "/../../sim/air/examples/map27-peer.air";
    r = simtest::RunSim("--data " + dir.string() + " --fast --seconds 1 --air " + air + " " + peer);
    EXPECT_EQ(r.exit_code, 2) << r.out;
    EXPECT_NE(r.out.find("--bt-peer and the air file's map27-peer station both take UART port index 1"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("boot 1"), std::string::npos) << r.out;
    std::filesystem::remove_all(dir);
}

}  // namespace

}  // namespace radio_sim_bt_options_test
