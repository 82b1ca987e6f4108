// Each example air file runs on the configuration its first line names (a
// shipped variant, or the default configuration) and shows what it
// promises: one boot-log line per example proves it (registration, a call
// offer, an acknowledged radio check, a block on the air). The MPT1327
// site, the Tier III site and DMR direct mode have tests of their own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/sim/run_sim.h"
#include "tests/sim/screen_text.h"

namespace radio_sim_air_examples_test {

namespace {

const std::string kSource = std::string(CODEPLUG_SOURCE_DIR) + "/../../";

// The configuration an example's first line names ("" for the default
// configuration); false when the line names none.
bool ConfigurationOf(const std::string& air, std::string* config) {
    std::ifstream in(kSource + "sim/air/examples/" + air);
    std::string first;
    std::getline(in, first);
    if (first.rfind("# For ", 0) != 0) return false;
    std::smatch m;
    if (std::regex_search(first, m, std::regex(R"((sim/air/examples|tools/codeplug)/[A-Za-z0-9_.-]+\.cfg)"))) {
        *config = m.str(0);
        return true;
    }
    config->clear();
    return first.find("the default configuration") != std::string::npos;
}

struct Example {
    const char* air;
    const char* seconds;
    const char* proof;  // a boot-log line's text that shows the example worked
};

TEST(RadioSimAirExamples, EachRunsOnItsConfigurationAndShowsWhatItPromises) {
    const Example examples[] = {
        // The radio registers: the control channel answers its RQR.
        // Its random-access slot follows the random numbers the start draws,
        // so the time is not part of the proof.
        {"mpt-cc.air", "8", "freq 424262500 answer ACK 81 FF CC 20 FA 20"},
        // Through the codeword interface the radio registers and, in
        // service, alerts to the call offered to it (ACKI to unit 300).
        {"map27-peer.air", "7", "read ACKI prefix=1 ident1=2001 ident2=300"},
        // The radio acknowledges the peer's radio check (opcode 0x20
        // naming 0x1D, to 2001 from 1001).
        {"dmr-peer.air", "4", "dmr-peer 7: air 3.120000 decoded CSBK opcode 0x20 fid 16 data 9D000007D10003E9"},
        // ... and does so through the repeater, which decodes it.
        {"dmr-repeater.air", "5", "dmr-repeater 5: air 4.680000 decoded slot 1 from 1000 CSBK opcode 0x20"},
        // The station's first block goes out on the radio's frequency.
        {"ffsk.air", "3", "ffsk 3: air 2.000000 freq 445100000 send AAAA AAAA 3B28 0005 7300 4142 4355 1004"},
    };
    const auto dir = std::filesystem::temp_directory_path() / ("radio-sim-test-examples-" + std::to_string(getpid()));
    for (const Example& e : examples) {
        SCOPED_TRACE(e.air);
        std::string config;
        ASSERT_TRUE(ConfigurationOf(e.air, &config)) << "the first line names no configuration";
        std::filesystem::remove_all(dir);
        const simtest::Result r =
            simtest::RunSim("--data " + dir.string() + " --fast --seconds " + e.seconds +
                            (config.empty() ? std::string() : " --codeplug " + kSource + config) + " --air " +
                            kSource + "sim/air/examples/" + e.air);
        EXPECT_EQ(r.exit_code, 0) << r.out;
        EXPECT_EQ(r.out.find("error report"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("fatal stop"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(e.proof), std::string::npos) << r.out;
    }
    std::filesystem::remove_all(dir);
}

// The default radio takes the FFSK example's first block: its analog link
// reports the accepted byte count (0x0C26) and the whole block (0x0C25) to
// the PERS task, and reception ends 100 ms later (0x0C27).
TEST(RadioSimAirExamples, FfskBlockIsTakenByTheRadio) {
    const auto dir = std::filesystem::temp_directory_path() / ("radio-sim-test-ffsk-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string trace = (dir / "trace.txt").string();
    const simtest::Result r = simtest::RunSim("--data " + (dir / "data").string() + " --fast --seconds 3 --trace " +
                                              trace + " --air " + kSource + "sim/air/examples/ffsk.air");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out.find("error report"), std::string::npos) << r.out;
    constexpr int kPersTask = 13;
    std::vector<unsigned> seen;
    for (const simtest::Delivered& d : simtest::ReadTrace(trace)) {
        if (d.to == kPersTask && d.number >= 0x0C25 && d.number <= 0x0C27) seen.push_back(d.number);
    }
    EXPECT_EQ(seen, (std::vector<unsigned>{0x0C26, 0x0C25, 0x0C27}));
    std::filesystem::remove_all(dir);
}

// The air time in seconds of a log line's "air S.US" field; -1 when absent.
double AirTime(const std::string& out, const std::string& what) {
    const size_t at = out.find(what);
    if (at == std::string::npos) return -1;
    const size_t line = out.rfind('\n', at) + 1;
    const size_t air = out.find(" air ", line);
    if (air == std::string::npos || air > at) return -1;
    return std::stod(out.substr(air + 5));
}

// A scripted station stuns the radio by its stun address on the data-packet
// example and the radio answers with the stun code packet; the revive is
// answered a second later with the revive code packet, and a second after
// that the radio restarts: a new boot in the supervisor's log.
TEST(RadioSimAirExamples, StunAndReviveAreAnsweredOnTheAirAndTheReviveRestarts) {
    const auto dir = std::filesystem::temp_directory_path() / ("radio-sim-test-stun-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    const std::string examples = kSource + "sim/air/examples/";
    const simtest::Result r = simtest::RunSim("--data " + dir.string() + " --fast --seconds 17 --codeplug " + examples +
                            "ffsk-stun.cfg --air " + examples + "ffsk-stun.air");
    std::filesystem::remove_all(dir);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out.find("error report"), std::string::npos) << r.out;

    const double stun = AirTime(r.out, "heard packet D000 03E9");
    const double revive = AirTime(r.out, "heard packet D030 03E9");
    ASSERT_GT(stun, 3.0) << r.out;  // at once after the stun command sent at 3 s
    EXPECT_LT(stun, 3.6) << r.out;
    // The revive sent at 13 s (once the stun answer's hold-off of 8 s has
    // dekeyed the radio) is answered 1000 ms after it was taken.
    ASSERT_GT(revive, 14.0) << r.out;
    EXPECT_LT(revive, 14.6) << r.out;
    // The restart request follows, and the supervisor starts the next boot.
    EXPECT_NE(r.out.find("boot 1 ended: reboot through the boot loader"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("boot 2: restart after a reboot"), std::string::npos) << r.out;
}

// The stun example seen on the panel: a second after the stun command the
// notice names the radio disabled, a second after the revive it names the
// radio ready (each notice stays about two seconds).
TEST(RadioSimAirExamples, StunAndReviveNoticesNameTheRadiosState) {
    const auto dir = std::filesystem::temp_directory_path() / ("radio-sim-test-stun-panel-" + std::to_string(getpid()));
    const std::string examples = kSource + "sim/air/examples/";
    const struct {
        const char* seconds;
        const char* shown;
        const char* not_shown;
    } cases[] = {{"4", "Radio disabled", "Radio ready"}, {"14", "Radio ready", "Radio disabled"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        std::filesystem::remove_all(dir);
        const simtest::Result r = simtest::RunSim("--data " + dir.string() + " --fast --seconds " + c.seconds +
                                                  " --codeplug " + examples + "ffsk-stun.cfg --air " + examples +
                                                  "ffsk-stun.air");
        ASSERT_EQ(r.exit_code, 0) << r.out;
        const screentext::Dots dots = screentext::ReadDots((dir / "display.png").string());
        EXPECT_TRUE(screentext::Shows(dots, c.shown)) << r.out;
        EXPECT_FALSE(screentext::Shows(dots, c.not_shown));
    }
    std::filesystem::remove_all(dir);
}

// The text example delivers a message: the station sends it at 5 s, the
// radio keeps it in its received message store, and the conventional idle
// screen shows the store's alert line ("Message", the only alert) in
// place of the channel name once it rebuilds its lines; the same run without
// the station still shows the channel. A conventional status bar has no
// message mark: its status row stays as it is. The mode mark at the right
// of the status row blinks, and a run with the alert is a blink phase
// behind, so its place (from dot column 100 on) is left out.
TEST(RadioSimAirExamples, TextExampleDeliversAMessageShownOnTheDisplay) {
    const auto dir = std::filesystem::temp_directory_path() / ("radio-sim-test-text-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::string config;
    ASSERT_TRUE(ConfigurationOf("ffsk-text.air", &config));
    ASSERT_EQ(config, "tools/codeplug/messaging.cfg");
    screentext::Dots panel[2];
    for (const bool with_station : {false, true}) {
        SCOPED_TRACE(with_station);
        const std::string data = (dir / (with_station ? "text" : "none")).string();
        const std::string png = data + ".png";
        const simtest::Result r = simtest::RunSim(
            "--data " + data + " --fast --seconds 10 --rtc-time 2026-01-01T00:00:00 --display " + png +
            " --codeplug " + kSource + config +
            (with_station ? " --air " + kSource + "sim/air/examples/ffsk-text.air" : std::string()));
        ASSERT_EQ(r.exit_code, 0) << r.out;
        EXPECT_EQ(r.out.find("error report"), std::string::npos) << r.out;
        if (with_station) {
            EXPECT_NE(r.out.find("ffsk-peer 7: air 5.000000 freq 445100000 sends message to 00001001 \"Hello from 42\""),
                      std::string::npos)
                << r.out;
        }
        panel[with_station] = screentext::ReadDots(png);
    }
    std::filesystem::remove_all(dir);
    ASSERT_EQ(panel[0].size(), panel[1].size());
    EXPECT_TRUE(screentext::Shows(panel[0], "ANALOG 1"));
    EXPECT_FALSE(screentext::Shows(panel[0], "Message"));
    EXPECT_TRUE(screentext::Shows(panel[1], "Message"));
    EXPECT_FALSE(screentext::Shows(panel[1], "ANALOG 1"));
    unsigned status_changed = 0;
    for (size_t y = 0; y < 12; ++y) {
        for (size_t x = 0; x < 100 && x < panel[0][y].size(); ++x) status_changed += panel[0][y][x] != panel[1][y][x];
    }
    EXPECT_EQ(status_changed, 0u);
}

}  // namespace

}  // namespace radio_sim_air_examples_test
