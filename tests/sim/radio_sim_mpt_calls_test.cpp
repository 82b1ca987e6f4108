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
#include "tests/sim/screen_text.h"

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

// A run of mpt-site.cfg beside an air script, with key lines at fixed
// virtual times (--key-script, may be empty), ended at `seconds`: its log
// and the panel at the end.
struct SiteRun {
    std::string log;
    screentext::Dots dots;
};

SiteRun RunSite(const std::string& name, const std::string& air, const std::string& seconds, const std::string& keys = "",
                const std::string& codeplug = kExamples + "mpt-site.cfg") {
    const fs::path dir = fs::temp_directory_path() / ("radio-sim-mpt-" + name + "-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string args = "--data " + (dir / "data").string() + " --fast --seconds " + seconds +
                       " --rtc-time 2026-01-01T09:00:00 --codeplug " + codeplug + " --display " +
                       (dir / "display.png").string();
    if (!air.empty()) args += " --air " + air;
    if (!keys.empty()) {
        std::ofstream(dir / "keys.txt") << keys;
        args += " --key-script " + (dir / "keys.txt").string();
    }
    const simtest::Result r = simtest::RunSim(args);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    SiteRun run{r.out, fs::exists(dir / "display.png") ? screentext::ReadDots((dir / "display.png").string())
                                                    : screentext::Dots{}};
    fs::remove_all(dir);
    return run;
}

// The log's lines in this order.
testing::AssertionResult InOrder(const std::string& log, std::initializer_list<const char*> steps) {
    size_t at = 0;
    for (const char* step : steps) {
        at = log.find(step, at);
        if (at == std::string::npos) return testing::AssertionFailure() << "missing (in order): " << step << "\n" << log;
    }
    return testing::AssertionSuccess();
}

// mpt-incoming.air without the lines that put the answered call through: the
// station acknowledges the answer and never sends the GTC.
std::string NeverPutThroughAir(const std::string& dir_name) {
    std::ifstream example(kExamples + "mpt-incoming.air");
    std::string air, line;
    while (std::getline(example, line)) {
        if (line.find("on RQQ status=0") == std::string::npos) air += line + "\n";
    }
    const std::string path = (fs::temp_directory_path() / (dir_name + "-" + std::to_string(getpid()) + ".air")).string();
    std::ofstream(path) << air;
    return path;
}

// A call to the radio (mpt-incoming.air: unit 300 of the fleet calls the
// radio, ident 2001, with an AHY at 6 s). The radio acknowledges it with
// ACKI, its user being alerted, and shows it as it waits: "Call" over the
// caller, 300, in the site's numbering plan. Showing the call answers it:
// the radio sends an RQQ with status 0 (the answer, not the refusal 31).
// The station acknowledges it and sends the radio to traffic channel 105
// (GTC), where the call is shown, "Call" over 300, until the CLEAR. In
// virtual time: no keys are pressed.
TEST(RadioSimMptCalls, IncomingCallIsShownAnsweredAndPutThrough) {
    const std::string air = kExamples + "mpt-incoming.air";
    {
        // 6.6 s: the call is waiting on the control channel, answered.
        const SiteRun run = RunSite("incoming-wait", air, "6.6");
        EXPECT_TRUE(InOrder(run.log, {"read RQR prefix=1 ident1=2001", "send AHY",
                                      "read ACKI prefix=1 ident1=2001 ident2=300",
                                      "read RQQ prefix=1 ident1=8190 ident2=2001 status=0", "answer ACK"}));
        EXPECT_EQ(run.log.find(kTraffic), std::string::npos) << "not yet on the traffic channel";
        EXPECT_TRUE(screentext::Shows(run.dots, "Call")) << run.log;
        EXPECT_TRUE(screentext::Shows(run.dots, "300")) << run.log;
        EXPECT_FALSE(screentext::Shows(run.dots, "Trunked")) << "the call, not the idle picture";
    }
    {
        // 8 s: on the traffic channel, the call and its party shown.
        const SiteRun run = RunSite("incoming-up", air, "8");
        EXPECT_TRUE(InOrder(run.log, {"read RQQ prefix=1 ident1=8190 ident2=2001 status=0", "answer GTC", kTraffic}));
        EXPECT_EQ(run.log.find("status=31"), std::string::npos) << "no refusal\n" << run.log;
        EXPECT_TRUE(screentext::Shows(run.dots, "Call")) << run.log;
        EXPECT_TRUE(screentext::Shows(run.dots, "300")) << run.log;
        EXPECT_FALSE(screentext::Shows(run.dots, "8492")) << "the party is not shown packed";
        EXPECT_EQ(run.log.find("error report"), std::string::npos) << run.log;
        EXPECT_EQ(run.log.find("fatal"), std::string::npos) << run.log;
    }
    {
        // 12 s: the station cleared the call; back on the control channel.
        const SiteRun run = RunSite("incoming-clear", air, "12");
        EXPECT_TRUE(InOrder(run.log, {kTraffic, "answer CLEAR", kControl}));
        EXPECT_TRUE(screentext::Shows(run.dots, "Trunked")) << run.log;
        EXPECT_FALSE(screentext::Shows(run.dots, "300")) << run.log;
    }
}

// An answered call the station never puts through: after its answer time the
// radio gives the call up (RQQ with the refusal status 31), the station
// acknowledges that, and the call's end shows as the notice "Call ended" (the
// end of a call that was refused or cancelled; nothing was queued), after
// which the idle picture returns.
TEST(RadioSimMptCalls, AnsweredCallNeverPutThroughEnds) {
    const std::string air = NeverPutThroughAir("radio-sim-mpt-never");
    {
        const SiteRun run = RunSite("never-notice", air, "9.7");
        EXPECT_TRUE(InOrder(run.log, {"read RQQ prefix=1 ident1=8190 ident2=2001 status=0", "answer ACK",
                                      "read RQQ prefix=1 ident1=8190 ident2=2001 status=31", "answer ACK"}));
        EXPECT_EQ(run.log.find(kTraffic), std::string::npos) << "no traffic channel without a GTC";
        EXPECT_TRUE(screentext::Shows(run.dots, "Call ended")) << run.log;
        EXPECT_FALSE(screentext::Shows(run.dots, "queued")) << run.log;
    }
    {
        const SiteRun run = RunSite("never-idle", air, "14");
        EXPECT_TRUE(screentext::Shows(run.dots, "Trunked")) << run.log;
        EXPECT_FALSE(screentext::Shows(run.dots, "300")) << run.log;
        EXPECT_EQ(run.log.find("error report"), std::string::npos) << run.log;
        EXPECT_EQ(run.log.find("fatal"), std::string::npos) << run.log;
    }
    fs::remove(air);
}

// The MPT1327 all-call of mpt-site.air (GTC to ident 8191 from prefix 1,
// ident 300 at 6 s): on the traffic channel the main display shows "Call"
// over the caller in the site's numbering plan, 300, as a dialled call
// shows its party; not the packed address (1 << 13 | 300 = 8492).
TEST(RadioSimMptCalls, AllCallShowsItsCallerInThePlansForm) {
    const SiteRun run = RunSite("all-call", kExamples + "mpt-site.air", "6.6");
    EXPECT_TRUE(InOrder(run.log, {"send GTC", kTraffic}));
    EXPECT_TRUE(screentext::Shows(run.dots, "Call")) << run.log;
    EXPECT_TRUE(screentext::Shows(run.dots, "300")) << run.log;
    EXPECT_FALSE(screentext::Shows(run.dots, "8492")) << "the party is not shown packed";
}

// The radio's group list on a network that asks for it (the mpt-site
// configuration with network mode value 1; the example asks for none),
// beside mpt-cc.air's control channel acknowledging it: after the
// registration the radio sends the list as short data (RQC to the list's
// destination, ident 1 8189), which the main display shows as a call while
// it runs ("Call" over the destination), and the station's acknowledgement
// ends it: the idle picture returns. The list's request holds the radio at
// a low priority, under which the call's end record was once held back
// while its offer was not: the picture stayed for good.
TEST(RadioSimMptCalls, TheGroupListsPictureEndsWithItsAcknowledgement) {
    const std::string name = "radio-sim-mpt-group-list-" + std::to_string(getpid());
    const std::string config = (fs::temp_directory_path() / (name + ".cfg")).string();
    const std::string air = (fs::temp_directory_path() / (name + ".air")).string();
    {
        std::ifstream example(kExamples + "mpt-site.cfg");
        std::string text((std::istreambuf_iterator<char>(example)), std::istreambuf_iterator<char>());
        const std::string none = "\n0x017315[0..1] = 0 ";
        const size_t at = text.find(none);
        ASSERT_NE(at, std::string::npos) << "mpt-site.cfg asks for no group list";
        text[at + none.size() - 2] = '1';
        std::ofstream(config) << text;
        std::ifstream cc(kExamples + "mpt-cc.air");
        std::ofstream(air) << std::string((std::istreambuf_iterator<char>(cc)), std::istreambuf_iterator<char>())
                           << "  on RQC ident1=8189 send ACK\n";
    }
    {
        // 6.4 s: the list is on the air, shown as a call.
        const SiteRun run = RunSite("group-list-sent", air, "6.4", "", config);
        EXPECT_TRUE(InOrder(run.log, {"answer ACK 81 FF CC", "read RQC prefix=1 ident1=8189 ident2=2001"}));
        EXPECT_TRUE(screentext::Shows(run.dots, "Call")) << run.log;
    }
    {
        // 8 s: acknowledged once, the idle picture again.
        const SiteRun run = RunSite("group-list-done", air, "8", "", config);
        EXPECT_TRUE(InOrder(run.log, {"read RQC prefix=1 ident1=8189 ident2=2001", "answer ACK 81 FF EC"}));
        EXPECT_EQ(run.log.find("read RQC", run.log.find("answer ACK 81 FF EC")), std::string::npos)
            << "the list goes once\n" << run.log;
        EXPECT_TRUE(screentext::Shows(run.dots, "Trunked")) << run.log;
        EXPECT_FALSE(screentext::Shows(run.dots, "Call")) << run.log;
        EXPECT_EQ(run.log.find("error report"), std::string::npos) << run.log;
    }
    fs::remove(config);
    fs::remove(air);
}

// A call the user places that never gets through ends on screen too. With
// the site of mpt-site.air (which answers no call request) the radio sends
// its RQS four times (11.1-12.2 s); the request's end is the MPT1327
// layer's result to the application: "Not sent", then the idle picture.
// With no air at all (a hunting radio) nothing is sent and the request ends
// when its response time runs out (about 51 s later): "Not possible now",
// then the idle picture again, not the call.
TEST(RadioSimMptCalls, AFailedCallLeavesTheScreen) {
    const std::string keys = "9000 3\n9500 3\n10000 0\n10500 0\n11000 13\n";
    {
        const SiteRun run = RunSite("failed-notice", kExamples + "mpt-site.air", "12.6", keys);
        EXPECT_TRUE(InOrder(run.log, {"read RQS prefix=1 ident1=300 ident2=2001", "read RQS prefix=1 ident1=300",
                                      "read RQS prefix=1 ident1=300", "read RQS prefix=1 ident1=300"}));
        EXPECT_TRUE(screentext::Shows(run.dots, "Not sent")) << run.log;
    }
    {
        const SiteRun run = RunSite("failed-idle", kExamples + "mpt-site.air", "16", keys);
        EXPECT_TRUE(screentext::Shows(run.dots, "Trunked")) << run.log;
        EXPECT_FALSE(screentext::Shows(run.dots, "300")) << run.log;
        EXPECT_EQ(run.log.find("error report"), std::string::npos) << run.log;
    }
    {
        const SiteRun run = RunSite("failed-hunting-notice", "", "63", keys);
        EXPECT_TRUE(screentext::Shows(run.dots, "Not possible")) << run.log;
    }
    {
        const SiteRun run = RunSite("failed-hunting", "", "70", keys);
        EXPECT_EQ(run.log.find("mpt-cc"), std::string::npos);
        EXPECT_TRUE(screentext::Shows(run.dots, "Trunked")) << run.log;
        EXPECT_FALSE(screentext::Shows(run.dots, "300")) << run.log;
        EXPECT_FALSE(screentext::Shows(run.dots, "Call")) << run.log;
    }
}

// A call request the system queues: the station answers the RQS with
// ACKQ (and nothing more). The notice of a queued request (radio event
// 1/2, UI text 10) says so, "Call queued"; the radio has its control
// channel, so not "No service".
TEST(RadioSimMptCalls, AQueuedCallShowsCallQueued) {
    const std::string air =
        (fs::temp_directory_path() / ("radio-sim-mpt-ackq-" + std::to_string(getpid()) + ".air")).string();
    std::ofstream(air) << "mpt-cc id=2 freq=424262500 uplink=414262500 sys=0x10C9 chan=101 sync=0xC4D7 level=-60 "
                          "frame=2 traffic=105:424312500\n"
                          "  on RQR send ACK\n"
                          "  on RQS send ACKQ\n";
    const SiteRun run = RunSite("ackq", air, "12", "9000 3\n9500 3\n10000 0\n10500 0\n11000 13\n");
    EXPECT_TRUE(InOrder(run.log, {"read RQS prefix=1 ident1=300 ident2=2001", "answer ACKQ"}));
    EXPECT_TRUE(screentext::Shows(run.dots, "Call queued")) << run.log;
    EXPECT_FALSE(screentext::Shows(run.dots, "No service")) << run.log;
    fs::remove(air);
}

// The send key of a dial pressed as a call arrives (the AHY of
// mpt-incoming.air at 6.00 s; the radio has keyed its ACKI at 6.09 s, heard
// at 6.18 s): the incoming call asks for the radio while the dialled request
// holds it. Here the station never puts the answered call through, so the
// radio gives it up at its answer time (RQQ status 31). A second dial after
// that once found the radio held for the call that was over: pre-empted
// with nothing to give back, the radio stopped six seconds later. Keys at
// fixed virtual times (--key-script): the dial goes out (RQS) and nothing
// stops.
TEST(RadioSimMptCalls, DialSentAsACallArrivesThenAnotherDial) {
    const std::string air = NeverPutThroughAir("radio-sim-mpt-dial-ahy");
    // 3 opens the entry, then 3 0 0; the send key 120 ms after the AHY;
    // after the call's end its notice is put away, then 3 3 0 0 and send.
    const SiteRun run = RunSite("dial-ahy", air, "20",
                                "5300 3\n5450 3\n5600 0\n5750 0\n6120 13\n"
                                "9600 12\n10000 3\n10200 3\n10400 3\n10600 0\n10800 0\n11000 13\n");
    EXPECT_TRUE(InOrder(run.log, {"send AHY", "key 14 press", "read ACKI prefix=1 ident1=2001 ident2=300",
                                  "read RQQ prefix=1 ident1=8190 ident2=2001 status=0",
                                  "read RQQ prefix=1 ident1=8190 ident2=2001 status=31",
                                  "read RQS prefix=1 ident1=2300 ident2=2001"}));
    EXPECT_EQ(run.log.find("fatal"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("boot 2"), std::string::npos) << run.log;
    fs::remove(air);
}

}  // namespace

}  // namespace radio_sim_mpt_calls_test
