// The user's own MPT1327 call from the keys (sim/air/examples/mpt-site.cfg
// beside mpt-cc.air's control channel): after the registration a digit
// opens the dial entry, the number is typed and the send key (right soft
// key) places the call. The station hears the RQS with the prefix and
// ident the numbering plan makes of the number (the site's own fleet has
// three-digit members from ident 200: "300" is prefix 1, ident 300),
// answers ACKI and a GTC to traffic channel 105, and clears the channel
// four seconds later: the radio goes to the traffic channel and back to
// the control channel.
//
// The status bar shows the signal bars of the channel the radio is on, the
// control channel's once registered and the traffic channel's in the call
// (both at -60 dBm: eight bars).
//
// The screen follows the call: once the call is placed the dial entry
// goes and the main display shows the call with its party as the number
// the user dialled ("Call", "300"; not the packed address), and back on
// the control channel it shows the idle picture again.
//
// The digit that opens the entry is not part of the number in the dial
// entry's mode 1 (only the live-digit mode 2 applies it), so the number is
// typed after an opening digit: 3, then 3 0 0.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/sim/key_radio.h"
#include "tests/sim/run_sim.h"

namespace radio_sim_mpt_calls_test {

namespace {

namespace fs = std::filesystem;

const std::string kExamples = std::string(CODEPLUG_SOURCE_DIR) + "/../../sim/air/examples/";

// The air lines of the run (the boot log's station and radio lines).
constexpr const char* kTraffic = "air: radio receives on 424312498 Hz";
constexpr const char* kControl = "air: radio receives on 424262502 Hz";

using keyradio::Seen;


TEST(RadioSimMptCalls, DialledNumberGoesToTheTrafficChannelAndBack) {
    const std::string dir = (fs::temp_directory_path() / ("radio-sim-mpt-calls-" + std::to_string(getpid()))).string();
    fs::remove_all(dir);
    {
        keyradio::KeyRadio radio(dir, kExamples + "mpt-site.cfg", "--air " + kExamples + "mpt-cc.air");
        size_t start = 0;
        ASSERT_TRUE(Seen(radio, "answer ACK 81 FF CC 20 FA 20", start)) << radio.log();
        ASSERT_TRUE(radio.Until([&] { return radio.DisplayShows({"Menu"}); })) << radio.log();

        // Registered on the control channel (-60 dBm): all eight signal bars.
        EXPECT_TRUE(radio.Until([&] { return radio.DisplayShowsSymbols("8"); })) << "signal bars while registered";

        ASSERT_TRUE(keyradio::DialOnTrunked(radio, "300")) << radio.log();
        size_t from = radio.log().size();
        ASSERT_TRUE(radio.Press(13)) << radio.log();
        ASSERT_TRUE(Seen(radio, "read RQS prefix=1 ident1=300 ident2=2001", from)) << radio.log();
        ASSERT_TRUE(Seen(radio, "answer GTC", from)) << radio.log();
        ASSERT_TRUE(Seen(radio, kTraffic, from)) << radio.log();
        // On the traffic channel: the call and its party, the entry gone.
        EXPECT_TRUE(radio.Until([&] { return radio.DisplayShows({"Call", "300"}); })) << radio.log();
        EXPECT_FALSE(radio.DisplayShows({"Send"}));
        EXPECT_FALSE(radio.DisplayShows({"8492"})) << "the party is not shown packed";
        EXPECT_TRUE(radio.Until([&] { return radio.DisplayShowsSymbols("8"); })) << "signal bars in the call";
        ASSERT_TRUE(Seen(radio, "answer CLEAR", from)) << radio.log();
        EXPECT_TRUE(Seen(radio, kControl, from)) << radio.log();
        // Back on the control channel: the idle picture.
        EXPECT_TRUE(radio.Until([&] { return radio.DisplayShows({"Trunked", "Menu"}); })) << radio.log();
        EXPECT_FALSE(radio.DisplayShows({"300"}));

        EXPECT_EQ(radio.log().find("error report"), std::string::npos) << radio.log();
        EXPECT_EQ(radio.log().find("fatal"), std::string::npos) << radio.log();
    }
    fs::remove_all(dir);
}

// The pressel in the user's own call: on traffic channel 105 the key is
// held for a second of virtual time and released. The station hears the
// radio's MAINT pressel-on (oper 0) after the press and its pressel-off
// (oper 1) after the release, on the traffic channel, from the radio's own
// address (prefix 1, ident 2001) naming channel 105. The example's station
// clears the call 12 s after its grant rather than 4 s: the release comes
// on the traffic channel also when a loaded machine delays the key lines.
TEST(RadioSimMptCalls, PresselInACallSendsThePresselMaintCodewords) {
    const std::string dir = (fs::temp_directory_path() / ("radio-sim-mpt-pressel-" + std::to_string(getpid()))).string();
    fs::remove_all(dir);
    std::ifstream example(kExamples + "mpt-cc.air");
    std::string air((std::istreambuf_iterator<char>(example)), std::istreambuf_iterator<char>());
    const std::string clear = "on RQS delay=4000 send CLEAR";
    ASSERT_NE(air.find(clear), std::string::npos);
    air.replace(air.find(clear), clear.size(), "on RQS delay=12000 send CLEAR");
    const std::string air_file = dir + ".air";
    std::ofstream(air_file) << air;
    {
        keyradio::KeyRadio radio(dir, kExamples + "mpt-site.cfg", "--air " + air_file);
        size_t start = 0;
        ASSERT_TRUE(Seen(radio, "answer ACK 81 FF CC 20 FA 20", start)) << radio.log();
        ASSERT_TRUE(radio.Until([&] { return radio.DisplayShows({"Menu"}); })) << radio.log();
        ASSERT_TRUE(keyradio::DialOnTrunked(radio, "300")) << radio.log();
        size_t from = radio.log().size();
        ASSERT_TRUE(radio.Press(13)) << radio.log();
        ASSERT_TRUE(Seen(radio, kTraffic, from)) << radio.log();
        size_t on_traffic = from;

        ASSERT_TRUE(radio.Send("+ptt"));
        ASSERT_TRUE(Seen(radio, "key 23 press", from)) << radio.log();
        ASSERT_TRUE(Seen(radio, "read MAINT prefix=1 ident1=2001 chan=105 oper=0 (pressel on)", from)) << radio.log();
        const uint64_t pressed = radio.Now();
        ASSERT_TRUE(radio.Until([&] { return radio.Now() >= pressed + 1000000; }));
        EXPECT_EQ(radio.log().find("oper=1", from), std::string::npos) << "no pressel-off while held\n" << radio.log();
        ASSERT_TRUE(radio.Send("-ptt"));
        ASSERT_TRUE(Seen(radio, "key 23 release", from)) << radio.log();
        ASSERT_TRUE(Seen(radio, "read MAINT prefix=1 ident1=2001 chan=105 oper=1 (pressel off)", from)) << radio.log();
        // Still on the traffic channel until the station clears it.
        EXPECT_TRUE(Seen(radio, "answer CLEAR", on_traffic)) << radio.log();

        EXPECT_EQ(radio.log().find("error report"), std::string::npos) << radio.log();
        EXPECT_EQ(radio.log().find("fatal"), std::string::npos) << radio.log();
    }
    fs::remove_all(dir);
    fs::remove(air_file);
}

// A call to the radio (mpt-incoming.air: unit 300 of the fleet calls the
// radio, ident 2001, with an AHY at 6 s): the radio acknowledges it with
// ACKI, its user being alerted; unanswered, the radio refuses it after its
// answer time with an RQQ, which the station acknowledges, and the radio
// stays on the control channel. In virtual time: no keys are pressed.
TEST(RadioSimMptCalls, IncomingCallIsAcknowledgedThenRefusedUnanswered) {
    const fs::path dir = fs::temp_directory_path() / ("radio-sim-mpt-incoming-" + std::to_string(getpid()));
    fs::remove_all(dir);
    const simtest::Result r = simtest::RunSim("--data " + dir.string() +
                                              " --fast --seconds 14 --rtc-time 2026-01-01T09:00:00 --codeplug " +
                                              kExamples + "mpt-site.cfg --air " + kExamples + "mpt-incoming.air");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    const std::string& log = r.out;
    size_t at = 0;
    for (const char* step : {"read RQR prefix=1 ident1=2001", "send AHY", "read ACKI prefix=1 ident1=2001 ident2=300",
                             "read RQQ prefix=1 ident1=8190 ident2=2001", "answer ACK"}) {
        at = log.find(step, at);
        ASSERT_NE(at, std::string::npos) << step << "\n" << log;
    }
    EXPECT_EQ(log.find(kTraffic), std::string::npos) << "no traffic channel without an answer";
    EXPECT_EQ(log.find("error report"), std::string::npos) << log;
    EXPECT_EQ(log.find("fatal"), std::string::npos) << log;
    fs::remove_all(dir);
}

// The send key of a dial pressed as a call arrives (mpt-incoming.air: the
// AHY at 6.00 s; the radio has keyed its ACKI at 6.09 s, heard at 6.18 s):
// the incoming call asks for the radio while the dialled request holds it,
// and the call is refused unanswered (RQQ). A second dial after that once
// found the radio held for the call that was over: pre-empted with nothing
// to give back, the radio stopped six seconds later. Keys at fixed virtual
// times (--key-script): the dial goes out (RQS) and nothing stops.
TEST(RadioSimMptCalls, DialSentAsACallArrivesThenAnotherDial) {
    const fs::path dir = fs::temp_directory_path() / ("radio-sim-mpt-dial-ahy-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string script = (dir / "keys.txt").string();
    {
        std::ofstream keys(script);
        // 3 opens the entry, then 3 0 0; the send key 120 ms after the AHY.
        keys << "5300 3\n5450 3\n5600 0\n5750 0\n6120 13\n"
                // after the refusal: the call alert is put away, then 3 3 0 0 and send
                "9600 12\n10000 3\n10200 3\n10400 3\n10600 0\n10800 0\n11000 13\n";
    }
    const simtest::Result r = simtest::RunSim("--data " + (dir / "data").string() +
                                              " --fast --seconds 20 --rtc-time 2026-01-01T09:00:00 --codeplug " +
                                              kExamples + "mpt-site.cfg --air " + kExamples +
                                              "mpt-incoming.air --key-script " + script);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    const std::string& log = r.out;
    size_t at = 0;
    for (const char* step : {"send AHY", "key 14 press", "read ACKI prefix=1 ident1=2001 ident2=300",
                             "read RQQ prefix=1 ident1=8190 ident2=2001", "read RQS prefix=1 ident1=2300 ident2=2001"}) {
        at = log.find(step, at);
        ASSERT_NE(at, std::string::npos) << step << "\n" << log;
    }
    EXPECT_EQ(log.find("fatal"), std::string::npos) << log;
    EXPECT_EQ(log.find("boot 2"), std::string::npos) << log;
    fs::remove_all(dir);
}

}  // namespace

}  // namespace radio_sim_mpt_calls_test
