// A number dialled from the keys on a conventional channel, from the keys to
// the answer: on the idle screen a digit opens the dial entry and stays its
// first digit, "2001" is typed and the send key (head key 13) posts the dial
// request 0x1C3C from the MMI to the "PERS task". The "PERS task" fills the
// channel's dial capability records and runs the one whose method is the
// request's dial kind; either way the requester is answered with 0x1C3D, and
// the idle screen takes the answer's reason and asks for its notice (pop-up
// request 0x8023), so a dial is never met with silence.
//
// The MMI's dial entry sends its number as a dial string that names no
// channel (handle 0xFFFF): no capability record matches it, the answer's
// result is 0 and the idle screen asks for the notice of reason 0. One table
// row per channel kind: the dmr-direct example's DMR channel beside the
// dmr-peer.air station, and the default radio's analog channel beside
// ffsk.air. Each run has no error report and no fatal stop.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/sim/key_radio.h"
#include "tests/sim/run_sim.h"

namespace radio_sim_conv_dial_test {

namespace fs = std::filesystem;

namespace {

const std::string kExamples = std::string(RADIO_TESTS_DIR) + "/../../sim/air/examples/";
constexpr int kEngine = 9, kPers = 13;  // task numbers in the trace
constexpr uint64_t kIdleFromUs = 8000000;  // the start-up notices are over by then

using Line = simtest::Delivered;

// The index of the first delivery at or after `from` of `number` from one
// task to another; -1 when there is none.
long Find(const std::vector<Line>& t, size_t from, int sender, int receiver, unsigned number) {
    for (size_t i = from; i < t.size(); ++i) {
        if (t[i].from == sender && t[i].to == receiver && t[i].number == number) return static_cast<long>(i);
    }
    return -1;
}

struct Channel {
    const char* name;
    std::string codeplug;  // a file of tools/codeplug/ or an absolute path
    std::string air;
    const char* ready;  // the boot log line after which the radio is ready
    const char* idle;   // the channel's name on the idle screen
};

class RadioSimConvDial : public ::testing::TestWithParam<Channel> {};

TEST_P(RadioSimConvDial, TheSendKeyIsAnsweredAndTheIdleScreenAsksForItsNotice) {
    const Channel& c = GetParam();
    const std::string dir =
        (fs::temp_directory_path() / ("radio-sim-conv-dial-" + std::string(c.name) + "-" + std::to_string(getpid())))
            .string();
    fs::remove_all(dir);
    {
        keyradio::KeyRadio radio(dir, c.codeplug, "--air " + c.air);
        ASSERT_TRUE(radio.Until([&] {
            return radio.log().find(c.ready) != std::string::npos &&
                   radio.log().find("control head: identified") != std::string::npos;
        })) << radio.log();
        // The idle screen once the start-up notice ("Squelch open" on the
        // analog channel, which a key would close) has gone.
        ASSERT_TRUE(radio.Until([&] {
            return radio.Now() >= kIdleFromUs && radio.DisplayShows({c.idle, "Menu"}) &&
                   !radio.DisplayShows({"Squelch open"});
        })) << radio.log();

        // The opening digit opens the dial entry and is its first digit.
        for (const unsigned key : {2u, 0u, 0u, 1u}) ASSERT_TRUE(radio.Press(key)) << radio.log();
        ASSERT_TRUE(radio.Until([&] { return radio.DisplayShows({"2001", "Send"}); })) << radio.log();

        const size_t before = simtest::ReadTrace(dir + "/trace.txt").size();
        EXPECT_EQ(Find(simtest::ReadTrace(dir + "/trace.txt"), 0, kEngine, kPers, 0x1C3C), -1) << "a dial before the send key";
        ASSERT_TRUE(radio.Press(13)) << radio.log();
        // The request, its answer to the MMI, then the idle screen's notice
        // request, in that order.
        long request = -1, answer = -1, notice = -1;
        EXPECT_TRUE(radio.Until([&] {
            const std::vector<Line> t = simtest::ReadTrace(dir + "/trace.txt");
            request = Find(t, before, kEngine, kPers, 0x1C3C);
            answer = request < 0 ? -1 : Find(t, static_cast<size_t>(request), kPers, kEngine, 0x1C3D);
            notice = answer < 0 ? -1 : Find(t, static_cast<size_t>(answer), kEngine, kEngine, 0x8023);
            return notice >= 0;
        })) << "request " << request << " answer " << answer << " notice " << notice;
        // The refusal's notice ("Status") is seen over the dial entry.
        EXPECT_TRUE(radio.Until([&] { return radio.DisplayShows({"Status"}); })) << radio.log();

        EXPECT_EQ(radio.log().find("error report"), std::string::npos) << radio.log();
        EXPECT_EQ(radio.log().find("fatal"), std::string::npos) << radio.log();
    }
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Channels, RadioSimConvDial,
    ::testing::Values(Channel{"dmr", kExamples + "dmr-direct.cfg", kExamples + "dmr-peer.air",
                              "decoded CSBK opcode 0x20", "DMR 1 TS1"},
                      Channel{"analog", "default.cfg", kExamples + "ffsk.air", "air: radio receives on 445099999",
                              "ANALOG 1"}),
    [](const ::testing::TestParamInfo<Channel>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace radio_sim_conv_dial_test
