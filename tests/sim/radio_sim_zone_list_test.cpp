// The zone list of the default radio (tools/codeplug/default.cfg: the list
// of lists "Channels", "Zone 1", wrapping) seen in display.png through
// radio-sim's key socket: the rows keep the list's order whichever item is
// current and wherever the highlight goes, and the highlight, not the rows,
// moves. Menu, Zones: "Channels" above "Zone 1", the highlight on the zone
// in use; down wraps the highlight to "Channels"; select it (the 0x1C56
// request in the trace), back to the menu, Zones again: the same order with
// the highlight on "Channels" now; down and up move it, up from the first
// item wraps it to the last.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/sim/key_radio.h"
#include "tests/sim/screen_text.h"

namespace radio_sim_zone_list_test {

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kSettledUs = 10000000;

// Where a text stands on the panel: the dot row of its top, and whether it
// is drawn light on dark (the highlighted row). Row -1: not shown.
struct Placed {
    int row = -1;
    bool highlighted = false;
};

Placed Find(const screentext::Dots& dots, const std::string& text) {
    static const Pw_Font* const kFonts[] = {&UIMMI_FontT1Default, &UIMMI_FontT1Style2, &UIMMI_FontT1Style4,
                                            &UIMMI_FontT1Style6, &UIMMI_FontT1Style7};
    if (dots.empty()) return {};
    const int rows = static_cast<int>(dots.size()), columns = static_cast<int>(dots[0].size());
    for (const Pw_Font* font : kFonts) {
        screentext::Drawn d;
        if (!screentext::Draw(*font, text, d) || d.width > columns || d.height > rows) continue;
        for (int y = 0; y + d.height <= rows; ++y) {
            for (int x = 0; x + d.width <= columns; ++x) {
                if (screentext::DrawnAt(dots, d, x, y, true)) return {y, false};
                if (screentext::DrawnAt(dots, d, x, y, false)) return {y, true};
            }
        }
    }
    return {};
}

// The zone list as the panel shows it: both rows, "Channels" above
// "Zone 1", the highlight on `highlighted` alone.
bool ShowsZoneList(const std::string& png, const std::string& highlighted) {
    const screentext::Dots dots = screentext::ReadDots(png);
    if (!screentext::Shows(dots, "Zones")) return false;
    const Placed channels = Find(dots, "Channels");
    const Placed zone = Find(dots, "Zone 1");
    if (channels.row < 0 || zone.row < 0 || channels.row >= zone.row) return false;
    return channels.highlighted == (highlighted == "Channels") && zone.highlighted == (highlighted == "Zone 1");
}

TEST(RadioSimZoneList, RowsKeepTheListOrderAndTheHighlightMoves) {
    const std::string dir = (fs::temp_directory_path() / ("radio-sim-zone-list-" + std::to_string(getpid()))).string();
    fs::remove_all(dir);
    {
        keyradio::KeyRadio radio(dir, "default.cfg");
        const std::string png = dir + "/display.png";
        ASSERT_TRUE(radio.WaitFor("control head: identified")) << radio.log();
        ASSERT_TRUE(radio.Until([&] { return radio.DisplayShows({"ANALOG 1", "Menu"}); })) << radio.log();
        ASSERT_TRUE(radio.Until([&] { return radio.Now() > kSettledUs; })) << radio.log();

        ASSERT_TRUE(radio.Press(13)) << radio.log();  // the menu
        ASSERT_TRUE(radio.Until([&] { return radio.DisplayShows({"Zones", "Channels", "Select"}); })) << radio.log();
        ASSERT_TRUE(radio.Press(13)) << radio.log();  // Zones
        EXPECT_TRUE(radio.Until([&] { return ShowsZoneList(png, "Zone 1"); })) << radio.log();

        ASSERT_TRUE(radio.Press(15)) << radio.log();  // down from the last item: the first
        EXPECT_TRUE(radio.Until([&] { return ShowsZoneList(png, "Channels"); })) << radio.log();
        ASSERT_TRUE(radio.Press(13)) << radio.log();  // select "Channels"
        EXPECT_TRUE(radio.Until([&] { return radio.TraceHas(9, 13, 0x1C56); })) << radio.log();

        ASSERT_TRUE(radio.Press(12)) << radio.log();  // back to the menu
        ASSERT_TRUE(radio.Until([&] { return !radio.DisplayShows({"Zone 1"}) && radio.DisplayShows({"Zones"}); }))
            << radio.log();
        ASSERT_TRUE(radio.Press(13)) << radio.log();  // Zones again: the list in use is "Channels"
        EXPECT_TRUE(radio.Until([&] { return ShowsZoneList(png, "Channels"); })) << radio.log();
        ASSERT_TRUE(radio.Press(15)) << radio.log();
        EXPECT_TRUE(radio.Until([&] { return ShowsZoneList(png, "Zone 1"); })) << radio.log();
        ASSERT_TRUE(radio.Press(14)) << radio.log();  // up
        EXPECT_TRUE(radio.Until([&] { return ShowsZoneList(png, "Channels"); })) << radio.log();
        ASSERT_TRUE(radio.Press(14)) << radio.log();  // up from the first item: the last
        EXPECT_TRUE(radio.Until([&] { return ShowsZoneList(png, "Zone 1"); })) << radio.log();

        EXPECT_EQ(radio.log().find("error report"), std::string::npos) << radio.log();
        EXPECT_EQ(radio.log().find("fatal"), std::string::npos) << radio.log();
    }
    fs::remove_all(dir);
}

}  // namespace

}  // namespace radio_sim_zone_list_test
