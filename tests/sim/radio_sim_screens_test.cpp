// What a new user sees on the shipped configurations, read off display.png:
// the notice of the monitor that every channel start switches on, the title
// of the editable directory's list, and the trunked idle text, which keeps
// its form when the idle screen is built again.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/sim/key_radio.h"
#include "tests/sim/run_sim.h"
#include "tests/sim/screen_text.h"

namespace radio_sim_screens_test {

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kSettledUs = 10000000;

std::string Dir(const char* what) {
    return (fs::temp_directory_path() / (std::string("radio-sim-screens-") + what + "-" + std::to_string(getpid())))
        .string();
}

// The start switches the monitor on (channel ANALOG 1): its notice stands
// over the idle screen for about two seconds and names the open squelch.
TEST(RadioSimScreens, StartNoticeNamesTheOpenSquelch) {
    const std::string dir = Dir("start");
    fs::remove_all(dir);
    const simtest::Result r = simtest::RunSim("--data " + dir + " --fast --seconds 3");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out.find("error report"), std::string::npos) << r.out;
    const screentext::Dots dots = screentext::ReadDots(dir + "/display.png");
    EXPECT_TRUE(screentext::Shows(dots, "Squelch open")) << r.out;
    EXPECT_FALSE(screentext::Shows(dots, "Squelch normal"));
    fs::remove_all(dir);
}

// Menu, up to "Contacts", select: the list of the two contacts has the
// menu entry's label as its title.
TEST(RadioSimScreens, ContactsListHasItsTitle) {
    const std::string dir = Dir("contacts");
    fs::remove_all(dir);
    {
        keyradio::KeyRadio radio(dir, "default.cfg");
        ASSERT_TRUE(radio.WaitFor("control head: identified")) << radio.log();
        ASSERT_TRUE(radio.Until([&] { return radio.DisplayShows({"Menu"}); })) << radio.log();
        ASSERT_TRUE(radio.Until([&] { return radio.Now() > kSettledUs; })) << radio.log();
        ASSERT_TRUE(radio.Press(13)) << radio.log();
        ASSERT_TRUE(radio.Until([&] { return radio.DisplayShows({"Zones", "Select"}); })) << radio.log();
        ASSERT_TRUE(radio.Press(14)) << radio.log();
        ASSERT_TRUE(radio.Until([&] { return radio.DisplayShows({"Contacts"}); })) << radio.log();
        ASSERT_TRUE(radio.Press(13)) << radio.log();
        EXPECT_TRUE(radio.Until([&] { return radio.DisplayShows({"Contacts", "Depot", "Workshop"}); }))
            << radio.log();
        EXPECT_EQ(radio.log().find("error report"), std::string::npos) << radio.log();
    }
    fs::remove_all(dir);
}

// The trunked idle text reads "Trunked" when the radio has settled and
// again after the menu was opened and left (the idle text built anew),
// never with a name before it.
TEST(RadioSimScreens, TrunkedIdleTextKeepsItsForm) {
    const std::string dir = Dir("trunked");
    fs::remove_all(dir);
    {
        keyradio::KeyRadio radio(dir, "trunked.cfg");
        ASSERT_TRUE(radio.WaitFor("control head: identified")) << radio.log();
        ASSERT_TRUE(radio.Until([&] { return radio.Now() > kSettledUs && radio.DisplayShows({"Trunked", "Menu"}); }))
            << radio.log();
        EXPECT_FALSE(radio.DisplayShows({":Trunked"}));
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            ASSERT_TRUE(radio.Press(13)) << radio.log();
            ASSERT_TRUE(radio.Until([&] { return radio.DisplayShows({"Zones", "Select"}); })) << radio.log();
            ASSERT_TRUE(radio.Press(12)) << radio.log();
            ASSERT_TRUE(radio.Until([&] { return !radio.DisplayShows({"Select"}) && radio.DisplayShows({"Trunked"}); }))
                << radio.log();
            EXPECT_FALSE(radio.DisplayShows({":Trunked"}));
        }
        EXPECT_EQ(radio.log().find("error report"), std::string::npos) << radio.log();
    }
    fs::remove_all(dir);
}

}  // namespace

}  // namespace radio_sim_screens_test
