// The menu of the default radio (tools/codeplug/default.cfg) walked through
// radio-sim's key socket and seen in display.png: the right soft key opens
// the menu, up wraps to its last entry "Contacts" (offered because the
// configuration holds the editable directory's rows, which the channel
// status carries), select opens the editable directory, which lists the
// configuration's two contacts by name, select on one asks for its details
// (0x1C57 answered by 0x1D2B in the trace), and the left soft key goes back
// to the menu and then to the idle screen. On the trunked radio the menu
// keeps the keys after a notice shown over it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/sim/key_radio.h"

namespace radio_sim_menu_walk_test {

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kSettledUs = 10000000;

TEST(RadioSimMenuWalk, ContactsOpensTheEditableDirectoryAndBackReturns) {
    const std::string dir = (fs::temp_directory_path() / ("radio-sim-menu-walk-" + std::to_string(getpid()))).string();
    fs::remove_all(dir);
    {
        // radio-sim ends with the radio, before its folder goes: it writes there
        // until it ends.
        keyradio::KeyRadio radio(dir, "default.cfg");
        ASSERT_TRUE(radio.WaitFor("control head: identified")) << radio.log();
        ASSERT_TRUE(radio.Until([&] { return radio.DisplayShows({"Menu"}); })) << radio.log();
        // the idle screen settles (its first channel announcement) before the walk
        ASSERT_TRUE(radio.Until([&] { return radio.Now() > kSettledUs; })) << radio.log();

        ASSERT_TRUE(radio.Press(13)) << radio.log();
        EXPECT_TRUE(radio.Until([&] { return radio.DisplayShows({"Zones", "Channels", "Select"}); })) << radio.log();
        ASSERT_TRUE(radio.Press(14)) << radio.log();  // up from the first entry: the last one
        EXPECT_TRUE(radio.Until([&] { return radio.DisplayShows({"Tests", "Contacts"}); }));

        ASSERT_TRUE(radio.Press(13)) << radio.log();
        // the contacts in name order, not the empty directory's "(Empty)" row
        EXPECT_TRUE(radio.Until([&] { return radio.DisplayShows({"Depot", "Workshop", "OK", "Back"}); }));
        EXPECT_FALSE(radio.DisplayShows({"(Empty)"}));

        // down to "Workshop" and select: the entry's details are asked for
        // and come back to the screens
        ASSERT_TRUE(radio.Press(15)) << radio.log();
        EXPECT_FALSE(radio.TraceHas(13, 9, 0x1D2B));
        ASSERT_TRUE(radio.Press(13)) << radio.log();
        EXPECT_TRUE(radio.Until([&] { return radio.TraceHas(9, 13, 0x1C57) && radio.TraceHas(13, 9, 0x1D2B); }));

        ASSERT_TRUE(radio.Press(12)) << radio.log();
        EXPECT_TRUE(radio.Until([&] { return !radio.DisplayShows({"Workshop"}) && radio.DisplayShows({"Contacts"}); }));
        ASSERT_TRUE(radio.Press(12)) << radio.log();
        EXPECT_TRUE(radio.Until([&] { return !radio.DisplayShows({"Contacts"}) && radio.DisplayShows({"Menu"}); }));

        EXPECT_EQ(radio.log().find("error report"), std::string::npos) << radio.log();
        EXPECT_EQ(radio.log().find("fatal"), std::string::npos) << radio.log();
    }
    fs::remove_all(dir);
}

// Menu -> Channels, a channel chosen, back twice: the idle screen names the
// channel now selected, an analog one and then a DMR one (whose channel
// report carries the DMR identity's digits, not a name).
TEST(RadioSimMenuWalk, IdleShowsTheChannelChosenFromTheChannelsList) {
    const std::string dir = (fs::temp_directory_path() / ("radio-sim-channels-" + std::to_string(getpid()))).string();
    fs::remove_all(dir);
    {
        keyradio::KeyRadio radio(dir, "default.cfg");
        ASSERT_TRUE(radio.WaitFor("control head: identified")) << radio.log();
        ASSERT_TRUE(radio.Until([&] { return radio.DisplayShows({"ANALOG 1", "Menu"}); })) << radio.log();
        ASSERT_TRUE(radio.Until([&] { return radio.Now() > kSettledUs; })) << radio.log();

        // Down steps from the current channel (ANALOG 1) to the one chosen.
        const struct {
            int down;
            const char* name;
        } kChoices[] = {{1, "ANALOG 2"}, {3, "DMR 1 TS1"}};
        for (const auto& choice : kChoices) {
            SCOPED_TRACE(choice.name);
            ASSERT_TRUE(radio.Press(13)) << radio.log();
            ASSERT_TRUE(radio.Until([&] { return radio.DisplayShows({"Zones", "Channels"}); })) << radio.log();
            ASSERT_TRUE(radio.Press(15)) << radio.log();
            ASSERT_TRUE(radio.Press(13)) << radio.log();
            ASSERT_TRUE(radio.Until([&] { return !radio.DisplayShows({"Zones"}) && radio.DisplayShows({"ANALOG"}); }))
                << radio.log();
            for (int i = 0; i < choice.down; ++i) ASSERT_TRUE(radio.Press(15)) << radio.log();
            ASSERT_TRUE(radio.Until([&] { return radio.DisplayShows({choice.name}); })) << radio.log();
            ASSERT_TRUE(radio.Press(13)) << radio.log();
            ASSERT_TRUE(radio.Press(12)) << radio.log();
            ASSERT_TRUE(radio.Until([&] { return radio.DisplayShows({"Zones", "Channels"}); })) << radio.log();
            ASSERT_TRUE(radio.Press(12)) << radio.log();
            EXPECT_TRUE(radio.Until([&] { return radio.DisplayShows({choice.name, "Menu"}); })) << radio.log();
            EXPECT_FALSE(radio.DisplayShows({"000000"}));
        }
        EXPECT_EQ(radio.log().find("error report"), std::string::npos) << radio.log();
    }
    fs::remove_all(dir);
}

// The trunked radio's menu: Channels has no conventional channel to list, so
// its list screen closes with the empty-list notice; the notice is the
// menu's, and when it ends the menu has the keys again (down steps to
// "Settings", not the main display under it), and Back brings the main
// display back.
TEST(RadioSimMenuWalk, TrunkedMenuKeepsTheKeysAfterTheEmptyListNotice) {
    const std::string dir = (fs::temp_directory_path() / ("radio-sim-trunked-menu-" + std::to_string(getpid()))).string();
    fs::remove_all(dir);
    {
        keyradio::KeyRadio radio(dir, "trunked.cfg");
        ASSERT_TRUE(radio.WaitFor("control head: identified")) << radio.log();
        ASSERT_TRUE(radio.Until([&] { return radio.DisplayShows({"Trunked", "Menu"}); })) << radio.log();
        ASSERT_TRUE(radio.Until([&] { return radio.Now() > kSettledUs; })) << radio.log();

        ASSERT_TRUE(radio.Press(13)) << radio.log();
        ASSERT_TRUE(radio.Until([&] { return radio.DisplayShows({"Zones", "Channels", "Select"}); })) << radio.log();
        ASSERT_TRUE(radio.Press(15)) << radio.log();
        ASSERT_TRUE(radio.Press(13)) << radio.log();
        const uint64_t selected = radio.Now();
        // the notice (2100 ms) has ended and the menu is on the panel again
        EXPECT_TRUE(radio.Until([&] {
            return radio.Now() > selected + 3000000 && radio.DisplayShows({"Menu", "Channels", "Select"});
        })) << radio.log();
        ASSERT_TRUE(radio.Press(15)) << radio.log();
        EXPECT_TRUE(radio.Until([&] { return radio.DisplayShows({"Settings", "Select"}); })) << radio.log();
        ASSERT_TRUE(radio.Press(12)) << radio.log();
        EXPECT_TRUE(radio.Until([&] { return !radio.DisplayShows({"Select"}) && radio.DisplayShows({"Trunked"}); }))
            << radio.log();
        EXPECT_EQ(radio.log().find("error report"), std::string::npos) << radio.log();
    }
    fs::remove_all(dir);
}

}  // namespace

}  // namespace radio_sim_menu_walk_test
