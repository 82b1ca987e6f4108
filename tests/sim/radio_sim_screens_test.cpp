// What a new user sees on the shipped configurations, read off display.png:
// the notice of the monitor that every channel start switches on, the title
// of the editable directory's list, and the trunked idle text, which keeps
// its form when the idle screen is built again.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/sim/key_radio.h"
#include "tests/sim/png_support.h"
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

// The panel shows the time of day from the clock: a radio whose clock chip
// starts in 2040 (past 2038-01-19 03:14:07, where a signed 32-bit count of
// seconds ends) shows the same panel as one that starts in 2030 at the same
// time of day.
TEST(RadioSimScreens, AClockPast2038ShowsAsOneBefore) {
    std::vector<std::vector<uint8_t>> panels;
    for (const char* start : {"2030-06-01T09:00:00", "2040-06-01T09:00:00"}) {
        const std::string dir = Dir((std::string("clock-") + start).substr(0, 10).c_str());
        fs::remove_all(dir);
        const simtest::Result r = simtest::RunSim("--data " + dir + " --fast --seconds 10 --rtc-time " + start);
        ASSERT_EQ(r.exit_code, 0) << start << "\n" << r.out;
        EXPECT_EQ(r.out.find("error report"), std::string::npos) << r.out;
        const auto rows = pngtest::DecodeGrey(dir + "/display.png");
        std::vector<uint8_t> flat;
        for (const auto& row : rows) flat.insert(flat.end(), row.begin(), row.end());
        ASSERT_FALSE(flat.empty()) << start;
        panels.push_back(std::move(flat));
        fs::remove_all(dir);
    }
    EXPECT_TRUE(panels[0] == panels[1]) << "the 2040 clock's panel differs from the 2030 one";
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
