// The menu of the default radio (tools/codeplug/default.cfg) walked through
// radio-sim's key socket and seen in display.png: the right soft key opens
// the menu, up wraps to its last entry "Contacts" (offered because the
// configuration holds the editable directory's rows, which the channel
// status carries), select opens the editable directory, which shows its
// one "(Empty)" row, and the left soft key goes back to the menu and then
// to the idle screen.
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
    const unsigned port = 20000 + static_cast<unsigned>(getpid() * 2 + 1) % 20000;
    {
        // radio-sim ends with the radio, before its folder goes: it writes there
        // until it ends.
        keyradio::KeyRadio radio(dir, "default.cfg", port);
        ASSERT_TRUE(radio.WaitFor("control head: identified")) << radio.log();
        ASSERT_TRUE(radio.Until([&] { return radio.DisplayShows({"Menu"}); })) << radio.log();
        // the idle screen settles (its first channel announcement) before the walk
        ASSERT_TRUE(radio.Until([&] { return radio.Now() > kSettledUs; })) << radio.log();

        ASSERT_TRUE(radio.Press(13)) << radio.log();
        EXPECT_TRUE(radio.Until([&] { return radio.DisplayShows({"Zones", "Channels", "Select"}); })) << radio.log();
        ASSERT_TRUE(radio.Press(14)) << radio.log();  // up from the first entry: the last one
        EXPECT_TRUE(radio.Until([&] { return radio.DisplayShows({"Tests", "Contacts"}); }));

        ASSERT_TRUE(radio.Press(13)) << radio.log();
        EXPECT_TRUE(radio.Until([&] { return radio.DisplayShows({"(Empty)", "OK", "Back"}); }));

        ASSERT_TRUE(radio.Press(12)) << radio.log();
        EXPECT_TRUE(radio.Until([&] { return !radio.DisplayShows({"(Empty)"}) && radio.DisplayShows({"Contacts"}); }));
        ASSERT_TRUE(radio.Press(12)) << radio.log();
        EXPECT_TRUE(radio.Until([&] { return !radio.DisplayShows({"Contacts"}) && radio.DisplayShows({"Menu"}); }));

        EXPECT_EQ(radio.log().find("error report"), std::string::npos) << radio.log();
        EXPECT_EQ(radio.log().find("fatal"), std::string::npos) << radio.log();
    }
    fs::remove_all(dir);
}

}  // namespace

}  // namespace radio_sim_menu_walk_test
