// The keys of a trunked radio (tools/codeplug/trunked.cfg and tier3.cfg)
// through radio-sim's key socket, seen in display.png and the message
// trace: the right soft key opens the menu (Zones, Channels) and its left
// soft key goes back; a digit on the main display opens the dial entry,
// the digits typed show with the send key's label, and the send key posts
// the dial request 0x1C3C from the "UIMMI_ENGINE task" to the "PERS task".
//
// The radio runs at ten virtual seconds per wall second, so a screen stays
// up (its time-out is tens of virtual seconds) while display.png, written
// every 100 ms of wall time, catches it. Each wait is bounded in virtual
// time through the trace, never by a clock.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/sim/key_radio.h"
#include "tests/sim/run_sim.h"
#include "tests/sim/screen_text.h"

namespace radio_sim_trunked_keys_test {

namespace {

namespace fs = std::filesystem;

constexpr int kEngineTask = 9;
constexpr int kPersTask = 13;
constexpr unsigned kDialRequest = 0x1C3C;

class TrunkedKeys : public ::testing::TestWithParam<const char*> {};

TEST_P(TrunkedKeys, MenuAndDialEntryOpenAndTheNumberIsSent) {
    const std::string codeplug = GetParam();
    const std::string dir =
        (fs::temp_directory_path() / ("radio-sim-trunked-keys-" + std::to_string(getpid()) + "-" +
                                      codeplug.substr(0, codeplug.find('.'))))
            .string();
    fs::remove_all(dir);
    {
        // radio-sim ends with the radio, before its folder goes: it writes there
        // until it ends.
        keyradio::KeyRadio radio(dir, codeplug);
        ASSERT_TRUE(radio.WaitFor("control head: identified")) << radio.log();
        ASSERT_TRUE(radio.Until([&] { return radio.DisplayShows({"Menu"}); })) << radio.log();

        // The right soft key opens the menu; its left soft key goes back.
        ASSERT_TRUE(radio.Press(13)) << radio.log();
        EXPECT_TRUE(radio.Until([&] { return radio.DisplayShows({"Zones", "Channels", "Select"}); }));
        ASSERT_TRUE(radio.Press(12)) << radio.log();
        EXPECT_TRUE(radio.Until([&] { return !radio.DisplayShows({"Zones"}) && radio.DisplayShows({"Menu"}); }));

        // A digit opens the dial entry, the next digits show with the send key.
        for (unsigned digit : {1u, 2u, 3u}) ASSERT_TRUE(radio.Press(digit)) << radio.log();
        EXPECT_TRUE(radio.Until([&] { return radio.DisplayShows({"23", "Send"}); }));
        EXPECT_FALSE(radio.TraceHas(kEngineTask, kPersTask, kDialRequest));
        ASSERT_TRUE(radio.Press(13)) << radio.log();
        EXPECT_TRUE(radio.Until([&] { return radio.TraceHas(kEngineTask, kPersTask, kDialRequest); }));
        EXPECT_EQ(radio.log().find("fatal"), std::string::npos) << radio.log();
    }
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Configurations, TrunkedKeys, ::testing::Values("trunked.cfg", "tier3.cfg"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).substr(0, std::string(info.param).find('.'));
                         });

}  // namespace

}  // namespace radio_sim_trunked_keys_test
