// radio-sim's push-to-talk key (key 23, the key socket's "+ptt" / "-ptt")
// from the key to the air: on the default radio's analog channel the
// simulated air logs the carrier's key-up at the press and its key-down after
// the release; on the dmr-direct example's DMR channel a peer (id 2001) hears
// the radio's voice LC header (data type 1, from 1001 to its default group 1)
// once the key is pressed, the display announces the radio's own call, and
// after the release the peer hears the terminator with LC, the radio's bursts
// end and the radio receives again (it answers the peer's next radio check).
// Each run has no error report but the one the end of a DMR transmission
// gives (below).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/sim/key_radio.h"

namespace radio_sim_ptt_test {

namespace fs = std::filesystem;

namespace {

const std::string kExamples = std::string(RADIO_TESTS_DIR) + "/../../sim/air/examples/";

std::string NewDir(const std::string& name) {
    const std::string dir = (fs::temp_directory_path() / ("radio-sim-ptt-" + name + "-" + std::to_string(getpid()))).string();
    fs::remove_all(dir);
    return dir;
}

// Holds the key for two seconds of virtual time.
bool HoldTwoSeconds(keyradio::KeyRadio& radio) {
    const uint64_t from = radio.Now();
    return radio.Until([&] { return radio.Now() >= from + 2000000; });
}

TEST(RadioSimPtt, AnalogChannelKeysTheCarrierWhileTheKeyIsHeld) {
    const std::string dir = NewDir("analog");
    {
        keyradio::KeyRadio radio(dir, "default.cfg", "--air " + kExamples + "ffsk.air");
        ASSERT_TRUE(radio.WaitFor("control head: identified")) << radio.log();
        ASSERT_TRUE(radio.Send("+ptt"));
        ASSERT_TRUE(radio.WaitFor("key 23 press")) << radio.log();
        ASSERT_TRUE(radio.WaitFor("air: radio keyed at air")) << radio.log();
        EXPECT_NE(radio.log().find("carrier on 445100001 Hz"), std::string::npos) << radio.log();
        ASSERT_TRUE(HoldTwoSeconds(radio));
        EXPECT_EQ(radio.log().find("air: radio dekeyed"), std::string::npos) << radio.log();
        ASSERT_TRUE(radio.Send("-ptt"));
        ASSERT_TRUE(radio.WaitFor("key 23 release")) << radio.log();
        ASSERT_TRUE(radio.WaitFor("air: radio dekeyed at air")) << radio.log();
        EXPECT_EQ(radio.log().find("error report"), std::string::npos) << radio.log();
    }
    fs::remove_all(dir);
}

// Switched off while the key is held: the orderly switch-off ends with the
// radio's power, and the carrier ends with it. The air logs the key-down
// after the switch-off's final action, and nothing is reported.
TEST(RadioSimPtt, SwitchOffWhileTransmittingEndsTheCarrier) {
    const std::string dir = NewDir("off");
    {
        keyradio::KeyRadio radio(dir, "default.cfg", "--air " + kExamples + "ffsk.air");
        ASSERT_TRUE(radio.WaitFor("control head: identified")) << radio.log();
        ASSERT_TRUE(radio.Send("+ptt"));
        ASSERT_TRUE(radio.WaitFor("air: radio keyed at air")) << radio.log();
        const uint64_t keyed = radio.Now();
        ASSERT_TRUE(radio.Until([&] { return radio.Now() >= keyed + 1000000; }));
        radio.SwitchOff();
        ASSERT_TRUE(radio.WaitFor("orderly shutdown: switch-off")) << radio.log();
        ASSERT_TRUE(radio.WaitFor("air: radio dekeyed at air")) << radio.log();
        EXPECT_NE(radio.log().find("carrier on 445100001 Hz for"), std::string::npos) << radio.log();
        EXPECT_EQ(radio.log().find("error report"), std::string::npos) << radio.log();
    }
    fs::remove_all(dir);
}

// The peer of the DMR run: dmr-peer.air's radio check at 3 s (the radio's
// acknowledgement shows the DMR session is up), then a radio check every
// four seconds from 11 s, so that one falls after the radio's transmission
// however late the key lines arrive.
constexpr const char* kDmrPeer =
    "dmr-peer id=7 freq=441000000 cc=1 slot=1 level=-60 address=2001\n"
    "  at 3 csbk 9D1000010007D10003E9\n"
    "  at 11 csbk 9D1000010007D10003E9\n"
    "  at 15 csbk 9D1000010007D10003E9\n"
    "  at 19 csbk 9D1000010007D10003E9\n"
    "  at 23 csbk 9D1000010007D10003E9\n"
    "  at 27 csbk 9D1000010007D10003E9\n";

constexpr const char* kHeard = "from 1000 level -70.0 dBm heard burst";
constexpr const char* kAck = "decoded CSBK opcode 0x20";

using keyradio::Seen;

// The error reports of a log, one a line.
std::string ErrorReports(const std::string& log) {
    std::string reports;
    for (size_t at = log.find("error report"); at != std::string::npos; at = log.find("error report", at + 1)) {
        reports += log.substr(at, log.find('\n', at) - at) + "\n";
    }
    return reports;
}

TEST(RadioSimPtt, DmrDirectChannelSendsTheVoiceAndEndsItWithTheTerminator) {
    const std::string dir = NewDir("dmr");
    fs::create_directories(dir);
    const std::string air = dir + "/peer.air";
    std::ofstream(air) << kDmrPeer;
    {
        keyradio::KeyRadio radio(dir, "../../sim/air/examples/dmr-direct.cfg", "--air " + air);
        ASSERT_TRUE(radio.WaitFor(kAck)) << radio.log();
        ASSERT_TRUE(radio.Send("+ptt"));
        ASSERT_TRUE(radio.WaitFor("key 23 press")) << radio.log();
        ASSERT_TRUE(radio.WaitFor("decoded voice LC header LC 0000000000010003E9 to 1 from 1001 (group)")) << radio.log();
        ASSERT_TRUE(radio.WaitFor(kHeard)) << radio.log();
        {
            // The burst the peer heard with the header is a voice LC header
            // (data type 1); the log may already hold later bursts.
            const std::string& log = radio.log();
            const size_t heard = log.find(kHeard, log.find("decoded voice LC header"));
            const std::string line = log.substr(heard, log.find('\n', heard) - heard);
            EXPECT_NE(line.find("slot 1 cc 1 type 1 sync data"), std::string::npos) << log;
        }
        // The transmission's session heard that the transmitter is on: the
        // radio's own call is announced on the display.
        EXPECT_TRUE(radio.Until([&] { return radio.DisplayShows({"Call started"}); }));
        ASSERT_TRUE(HoldTwoSeconds(radio));
        EXPECT_NE(radio.log().find("decoded voice A"), std::string::npos) << radio.log();
        EXPECT_EQ(radio.log().find("decoded terminator"), std::string::npos) << radio.log();

        ASSERT_TRUE(radio.Send("-ptt"));
        ASSERT_TRUE(radio.WaitFor("key 23 release")) << radio.log();
        const size_t released = radio.log().size();
        // The voice goes on through the transmitter's hold-off after the
        // release and ends with the terminator, which carries the call's LC.
        size_t at = released;
        ASSERT_TRUE(Seen(radio, "decoded terminator LC 0000000000010003E9 to 1 from 1001 (group)", at)) << radio.log();
        ASSERT_TRUE(Seen(radio, kHeard, at)) << radio.log();
        const size_t terminator = at;
        EXPECT_NE(radio.log().find("slot 1 cc 1 type 2 sync data", terminator), std::string::npos) << radio.log();
        EXPECT_EQ(radio.log().find("decoded voice LC header", released), std::string::npos) << radio.log();

        // Receiving again: the next radio check is answered, and nothing
        // else of the radio's was on the air after the terminator.
        ASSERT_TRUE(Seen(radio, kAck, at)) << radio.log();
        ASSERT_TRUE(Seen(radio, kHeard, at)) << radio.log();
        const std::string& log = radio.log();
        const size_t ack = log.rfind(kAck, at);
        const size_t next = log.find(kHeard, terminator);
        EXPECT_GT(next, ack) << log;
        EXPECT_NE(log.find("slot 1 cc 1 type 3 sync data", next), std::string::npos) << log;
        EXPECT_EQ(log.find("decoded voice", terminator), std::string::npos) << log;

        // The transmission and its end are reported nowhere as errors.
        EXPECT_EQ(ErrorReports(log), "") << log;
    }
    fs::remove_all(dir);
}

}  // namespace

}  // namespace radio_sim_ptt_test
