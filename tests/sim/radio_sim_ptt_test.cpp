// radio-sim's push-to-talk key (key 23, the key socket's "+ptt" / "-ptt")
// from the key to the air: on the default radio's analog channel the
// simulated air logs the carrier's key-up at the press and its key-down after
// the release; on the dmr-direct example's DMR channel the peer of
// dmr-peer.air hears the radio's voice LC header (data type 1, from 1001 to
// its default group 1) once the key is pressed, and the display announces
// the radio's own call. Each run has no error report.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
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
    const unsigned port = 20000 + static_cast<unsigned>(getpid() * 2) % 20000;
    {
        keyradio::KeyRadio radio(dir, "default.cfg", port, "--air " + kExamples + "ffsk.air");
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

TEST(RadioSimPtt, DmrDirectChannelSendsTheVoiceHeaderToThePeer) {
    const std::string dir = NewDir("dmr");
    const unsigned port = 20000 + static_cast<unsigned>(getpid() * 2 + 1) % 20000;
    {
        keyradio::KeyRadio radio(dir, "../../sim/air/examples/dmr-direct.cfg", port,
                                 "--air " + kExamples + "dmr-peer.air");
        // The peer's radio check is answered: the DMR session is up.
        ASSERT_TRUE(radio.WaitFor("decoded CSBK opcode 0x20")) << radio.log();
        ASSERT_TRUE(radio.Send("+ptt"));
        ASSERT_TRUE(radio.WaitFor("key 23 press")) << radio.log();
        ASSERT_TRUE(radio.WaitFor("decoded voice LC header LC 0000000000010003E9 to 1 from 1001 (group)")) << radio.log();
        ASSERT_TRUE(radio.WaitFor("from 1000 level -70.0 dBm heard burst")) << radio.log();
        const std::string& log = radio.log();
        const size_t heard = log.rfind("heard burst");
        EXPECT_NE(log.find("slot 1 cc 1 type 1 sync data", heard), std::string::npos) << log;
        // The transmission's session heard that the transmitter is on: the
        // radio's own call is announced on the display.
        EXPECT_TRUE(radio.Until([&] { return radio.DisplayShows({"Call started"}); }));
        ASSERT_TRUE(HoldTwoSeconds(radio));
        EXPECT_NE(radio.log().find("decoded voice A"), std::string::npos) << radio.log();
        ASSERT_TRUE(radio.Send("-ptt"));
        ASSERT_TRUE(radio.WaitFor("key 23 release")) << radio.log();
        EXPECT_EQ(radio.log().find("error report"), std::string::npos) << radio.log();
    }
    fs::remove_all(dir);
}

}  // namespace

}  // namespace radio_sim_ptt_test
