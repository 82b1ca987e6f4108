// radio-sim --otap-server: the scripted OTAP server behind a dial-up
// computer on UART port index 1's line, with the dial-up configuration.
// The computer dials, the server's datagram crosses the radio's PPP and IP
// layers (nothing listens on the OTAP port there, so the radio's IP stack
// answers port unreachable), the computer hangs up and dials again by
// script; a second run on the same data folder continues the scenario after
// the steps done. Bad scenarios and a second far end of the line end the run
// before the first boot.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/sim/run_sim.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Position of text in out at or after from (npos when absent).
size_t After(const std::string& out, const std::string& text, size_t from) {
    return from == std::string::npos ? std::string::npos : out.find(text, from);
}

class RadioSimOtapServer : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("radio-sim-otap-server-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Scenario(const std::string& name, const std::string& text) {
        const fs::path p = dir_ / name;
        std::ofstream(p) << text;
        return p.string();
    }
    fs::path dir_;
    const std::string dialup_ = std::string(CODEPLUG_SOURCE_DIR) + "/dialup.cfg";
};

TEST_F(RadioSimOtapServer, DialsSendsThroughTheRadiosIpHangsUpAndRedials) {
    const std::string scenario = Scenario("line.otap",
                                          "wait 5\n"
                                          "query-status\n"
                                          "wait 1\n"
                                          "hangup\n"
                                          "wait 3\n"
                                          "redial\n"
                                          "wait 10\n"
                                          "say end\n");
    const fs::path data = dir_ / "data";
    const simtest::Result r = simtest::RunSim("--fast --seconds 25 --data " + data.string() + " --codeplug " + dialup_ +
                                              " --otap-server " + scenario);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    size_t at = r.out.find("otap-server: link up: computer 192.0.2.2, radio 192.0.2.1");
    at = After(r.out, "otap-server: Tx:  OTAP_QUERY_STATUS_COMMAND Ns=1 T=000000 - 0 s", at);
    at = After(r.out, "otap-server: ICMP type 3 code 3 from 192.0.2.1", at);
    at = After(r.out, "otap-server: link down", at);
    at = After(r.out, "otap-server: link up: computer 192.0.2.2, radio 192.0.2.1", at);
    at = After(r.out, "otap-server: scenario: end", at);
    EXPECT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(Read(data / "otap-server.step"), "8\n");
    // The file log holds the computer's PPP steps as well.
    const std::string log = Read(data / "otap-server.log");
    EXPECT_NE(log.find("ms ppp: link ended"), std::string::npos) << log;
    EXPECT_NE(log.find("boot 1 5000 ms Tx:  OTAP_QUERY_STATUS_COMMAND"), std::string::npos) << log;
}

TEST_F(RadioSimOtapServer, ASecondRunContinuesAfterTheStepsDone) {
    const std::string scenario = Scenario("two.otap", "wait 5\nsay one\nwait 12\nsay two\n");
    const std::string args = "--fast --data " + (dir_ / "data").string() + " --otap-server " + scenario;
    const simtest::Result first = simtest::RunSim(args + " --seconds 10 --codeplug " + dialup_);
    ASSERT_EQ(first.exit_code, 0) << first.out;
    EXPECT_NE(first.out.find("otap-server: scenario: one"), std::string::npos) << first.out;
    EXPECT_EQ(first.out.find("otap-server: scenario: two"), std::string::npos) << first.out;
    EXPECT_EQ(Read(dir_ / "data" / "otap-server.step"), "2\n");

    const simtest::Result second = simtest::RunSim(args + " --seconds 15");
    ASSERT_EQ(second.exit_code, 0) << second.out;
    EXPECT_NE(second.out.find("otap-server: continuing the scenario after step 2"), std::string::npos) << second.out;
    EXPECT_EQ(second.out.find("otap-server: scenario: one"), std::string::npos) << second.out;
    EXPECT_NE(second.out.find("otap-server: scenario: two"), std::string::npos) << second.out;
}

TEST_F(RadioSimOtapServer, RefusedBeforeTheFirstBoot) {
    const std::string bad = Scenario("bad.otap", "wait 1\nregister maybe\n");
    const std::string good = Scenario("good.otap", "wait 1\n");
    const std::string air = std::string(RADIO_TESTS_DIR) + "/../../sim/air/examples/map27-peer.air";
    const std::string data = (dir_ / "data").string();
    const struct {
        std::string args;
        const char* message;
    } cases[] = {
        {"--otap-server " + bad, "bad.otap: line 2: register takes yes, no or silent: register maybe"},
        {"--otap-server " + (dir_ / "none.otap").string(), "cannot read"},
        {"--otap-server " + good + " --serial 1=pty", "both take UART port index 1's line"},
        {"--otap-server " + good + " --air " + air, "map27-peer station both take UART port index 1's far end"},
    };
    for (const auto& c : cases) {
        const simtest::Result r = simtest::RunSim("--fast --seconds 1 --data " + data + " " + c.args);
        EXPECT_EQ(r.exit_code, 2) << c.args;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(data)) << c.args;
    }
}

}  // namespace
