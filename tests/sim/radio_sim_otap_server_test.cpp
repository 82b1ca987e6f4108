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
#include <vector>

#include "tests/sim/run_sim.h"

namespace radio_sim_otap_server_test {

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
    EXPECT_EQ(Read(data / "otap-server.step").substr(0, 2), "8 ");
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
    const fs::path step_file = dir_ / "data" / "otap-server.step";
    EXPECT_EQ(Read(step_file).substr(0, 2), "2 ");

    const simtest::Result second = simtest::RunSim(args + " --seconds 15");
    ASSERT_EQ(second.exit_code, 0) << second.out;
    EXPECT_NE(second.out.find("otap-server: continuing the scenario after step 2 (the steps done are kept in " +
                              step_file.string() + "; delete it to start the scenario over)"),
              std::string::npos)
        << second.out;
    EXPECT_EQ(second.out.find("otap-server: scenario: one"), std::string::npos) << second.out;
    EXPECT_NE(second.out.find("otap-server: scenario: two"), std::string::npos) << second.out;

    // Another scenario on the same folder starts at its first step, and
    // says why.
    const std::string other = Scenario("other.otap", "say first\nsay second\n");
    const simtest::Result third =
        simtest::RunSim("--fast --seconds 3 --data " + (dir_ / "data").string() + " --otap-server " + other);
    ASSERT_EQ(third.exit_code, 0) << third.out;
    EXPECT_NE(third.out.find("otap-server: the steps done in " + step_file.string() +
                             " are another scenario's: this one starts at its first step"),
              std::string::npos)
        << third.out;
    EXPECT_EQ(third.out.find("continuing the scenario"), std::string::npos) << third.out;
    EXPECT_NE(third.out.find("otap-server: scenario: first"), std::string::npos) << third.out;
    EXPECT_NE(third.out.find("otap-server: scenario: second"), std::string::npos) << third.out;
}

// A server line of the boot log: its virtual time in ms and its text after
// "otap-server: ".
struct Line {
    double ms;
    std::string text;
};
std::vector<Line> ServerLines(const std::string& out) {
    std::vector<Line> lines;
    std::istringstream in(out);
    const std::string tag = "] otap-server: ";
    for (std::string l; std::getline(in, l);) {
        const size_t open = l.find('['), at = l.find(tag);
        if (open == std::string::npos || at == std::string::npos) continue;
        lines.push_back({std::stod(l.substr(open + 1, at - open - 1)) * 1000, l.substr(at + tag.size())});
    }
    return lines;
}

// The radio's OTAP entity over dial-up with otap.cfg: the computer's link
// brings the bearer up and the radio registers with the server at
// 192.0.2.2:4000 within 10 s; while unregistered a status query is not
// answered but makes the radio try again at once; once the server answers
// "registered" the query is answered (T 0, the server's entry); the
// computer hangs up, nothing more comes while the line is down, and the
// next link starts a new registration.
TEST_F(RadioSimOtapServer, TheRadioRegistersOverDialUpAndAnswersAStatusQuery) {
    const std::string scenario = Scenario("otap.otap",
                                          "register silent\n"
                                          "wait-for REGISTER_COMMAND 30\n"
                                          "query-status\n"
                                          "wait-for REGISTER_COMMAND 5\n"
                                          "register yes\n"
                                          "wait-for REGISTER_COMMAND 60\n"
                                          "wait 1\n"
                                          "query-status\n"
                                          "wait-for QUERY_STATUS_RESPONSE 5\n"
                                          "hangup\n"
                                          "wait 20\n"
                                          "redial\n"
                                          "wait-for REGISTER_COMMAND 30\n"
                                          "say end\n");
    const std::string otap_cfg = std::string(CODEPLUG_SOURCE_DIR) + "/otap.cfg";
    const std::string data = (dir_ / "data").string();
    // The first power-on of a new data folder wipes the OTAP store; the
    // entity starts in that same boot.
    const simtest::Result r =
        simtest::RunSim("--fast --seconds 120 --data " + data + " --codeplug " + otap_cfg + " --otap-server " + scenario);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out.find("error report"), std::string::npos) << r.out;
    const std::vector<Line> lines = ServerLines(r.out);
    // The times of the lines that begin with text, in order.
    const auto times = [&](const std::string& text) {
        std::vector<double> t;
        for (const Line& l : lines) {
            if (l.text.rfind(text, 0) == 0) t.push_back(l.ms);
        }
        return t;
    };
    const std::vector<double> up = times("link up: computer 192.0.2.2, radio 192.0.2.1");
    const std::vector<double> down = times("link down");
    const std::vector<double> reg = times("Rx:  OTAP_REGISTER_COMMAND ");
    const std::vector<double> query = times("Tx:  OTAP_QUERY_STATUS_COMMAND ");
    const std::vector<double> answers = times("Tx:  OTAP_REGISTER_RESPONSE Ns=");
    const std::vector<double> status = times("Rx:  OTAP_QUERY_STATUS_RESPONSE Ns=0 T=000000 - 0 s");
    ASSERT_EQ(up.size(), 2u) << r.out;
    ASSERT_EQ(down.size(), 1u) << r.out;
    ASSERT_EQ(query.size(), 2u) << r.out;
    ASSERT_EQ(reg.size(), 4u) << r.out;
    // The first attempt within 10 s of the link.
    EXPECT_GT(reg[0], up[0]);
    EXPECT_LT(reg[0], up[0] + 10000);
    // Unregistered: the query is not answered, the radio tries again at once.
    EXPECT_GE(reg[1], query[0]);
    EXPECT_LT(reg[1], query[0] + 1000);
    // Answered "registered": the second query gets its answer, with T 0.
    ASSERT_EQ(answers.size(), 2u) << r.out;  // the third attempt and the one after the redial
    EXPECT_NE(r.out.find("Tx:  OTAP_REGISTER_RESPONSE Ns=2 T=000123 - 0 s"), std::string::npos) << r.out;
    ASSERT_EQ(status.size(), 1u) << r.out;
    EXPECT_GT(status[0], query[1]);
    EXPECT_LT(status[0], down[0]);
    // Nothing while the line is down; a new registration with the next link.
    for (const Line& l : lines) {
        if (l.ms > down[0] && l.ms < up[1]) {
            EXPECT_EQ(l.text.rfind("Rx:", 0), std::string::npos) << l.text;
        }
    }
    EXPECT_GT(reg[3], up[1]);
    EXPECT_LT(reg[3], up[1] + 10000);
    EXPECT_NE(r.out.find("otap-server: scenario: end"), std::string::npos) << r.out;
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

}  // namespace radio_sim_otap_server_test
