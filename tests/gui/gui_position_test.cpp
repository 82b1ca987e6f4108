// Position display: the three notations, the page list from the
// configuration, page stepping with and without wrap-around, the position
// signal's unpacking (hemisphere codes, speed units) and the mirrored lines,
// the text form, and the painted degrees-minutes-seconds page as a golden.
#include "gui/gui_position.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "PicoWindows-1.3/src/pw_window.h"
#include "drivers/lcd_fb.h"
#include "golden.h"
#include "gui/gui_display.h"
#include "gui/gui_open.h"
#include "location/gps/gps_driver.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_text.h"
#include "mmi/uimmi_theme.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "tests/drivers/display_support.h"
#include "tests/pers/pers_feature_support.h"
#include "tests/storage/db_test_support.h"

namespace gui_position_test {

namespace {

using codeplug::FieldSpec;
using Bytes = std::vector<uint8_t>;

std::vector<uint32_t> g_indications;
void Observe(const char*, uint8_t on, uint32_t id, uint32_t) {
    if (on != 0) g_indications.push_back(id);
}

struct Config {
    std::vector<uint32_t> pages;
    uint32_t wrap = 0;
    uint32_t grid = 0;
    uint32_t units = 0;
};

class Position : public dbtest::DbFixture {
protected:
    void LoadConfig(const Config& c) {
        codeplug::ImageBuilder b(2);
        b.AddIdentity();
        auto& t = b.AddTable(0x5A, 965, dbtest::Fields({{0x00, FieldSpec{8, 40, 1}}}));
        const std::vector<std::pair<uint32_t, const char*>> texts = {
            {228, "Course"}, {229, "Speed"}, {273, "km/h"}, {369, "N"}, {370, "S"},
            {371, "E"},      {372, "W"},     {447, "GPS fix"}, {448, "Old fix"}, {222, "Position"}, {418, "Weak"}, {420, "No GPS"}, {421, "Good"},
            {230, "Time"}, {491, "."}, {619, "Radio"},
        };
        for (const auto& [id, text] : texts) t.SetBytes(0x00, id, text);
        const uint32_t n = c.pages.empty() ? 1 : static_cast<uint32_t>(c.pages.size());
        auto& pages = b.AddTable(0x46, n, dbtest::Fields({{0x00, FieldSpec{16, 1}}}));
        for (uint32_t i = 0; i < c.pages.size(); ++i) pages.Set(0x00, i, 0, c.pages[i]);
        b.AddTable(0x26, 1, dbtest::Fields({{0x00, FieldSpec{1, 1}}, {0x10, FieldSpec{8, 1}}, {0x22, FieldSpec{16, 1}}}))
            .Set(0x00, 0, 0, c.wrap)
            .Set(0x10, 0, 0, c.units)
            .Set(0x22, 0, 0, 0);  // dates day first
        b.AddTable(0x66, 1, dbtest::Fields({{0x07, FieldSpec{1, 1}}})).Set(0x07, 0, 0, c.grid);
        ASSERT_TRUE(Load(b));
    }

    // Runs the body on a board with the PERS queue ready and the display
    // switched on (the page list loaded).
    static void OnRadio(std::function<void()> body) {
        static std::function<void()> b;
        b = std::move(body);
        drvtest::OnPanel([] {
            perstest::InitQueue(OS_TASK_PERS);
            perstest::InitQueue(OS_TASK_UIMMI_ENGINE);
            perstest::InitQueue(OS_TASK_DATABASE);
            GEO_GridSetSettingsForTest(nullptr);  // the fixture's table 0x66 has the grid option only
            GUI_PositionResetForTest();
            GUI_OpenResetForTest();
            SYSERR_ResetForTest();
            g_indications.clear();
            UIMMI_SetIndicationObserverForTest(Observe);
            GUI_PositionDisplayOn(1);
            b();
            UIMMI_SetIndicationObserverForTest(nullptr);
        });
    }

    static std::vector<uint32_t> Pages() {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < GUI_GetPositionPageCount(); ++i) out.push_back(GUI_GetPositionPage(i));
        return out;
    }
};

// 0x1C75 as the PERS side builds it: the position block from the fix state
// on (64 bytes, as the location service keeps it) at 16, the valid bytes at
// 84 and 85.
Bytes PositionSignal(const GPS_Position& p) {
    Bytes m(92, 0);
    auto* h = reinterpret_cast<OS_Message*>(m.data());
    *h = OS_Message{92, GUI_MSG_POSITION_SIGNAL, OS_MSG_KIND_QUEUED};
    std::memcpy(m.data() + 16, reinterpret_cast<const uint8_t*>(&p) + offsetof(GPS_Position, fix_state), 64);
    m[84] = p.rmc_valid;
    m[85] = p.gga_valid;
    return m;
}

GPS_Position London() {
    GPS_Position p{};
    p.fix_state = GPS_FIX_VALID;
    p.lat_degrees = 51;
    p.lat_minutes = 30;
    p.lat_minute_fraction = 1234;
    p.lat_hemisphere = GPS_HEMISPHERE_NORTH;
    p.lon_degrees = 0;
    p.lon_minutes = 7;
    p.lon_minute_fraction = 5000;
    p.lon_hemisphere = GPS_HEMISPHERE_WEST;
    p.speed_knots = 12;
    p.speed_tenths = 3;
    p.course_degrees = 45;
    p.rmc_valid = 1;
    return p;
}

// Paints the current page through a GC on the panel (128 columns, the
// given height) in theme 1.
void PaintOnPanel(int16_t height) {
    static Pw_DrawOps ops;
    GUI_FillDrawOps(&ops);
    static Pw_Device device;
    device = Pw_Device{};
    device.ops = &ops;
    static Pw_Display display;
    display = Pw_Display{};
    display.width = 128;
    display.height = 60;
    display.device = &device;
    display.theme = UIMMI_BuildTheme(128, 60, 1.0f);
    static Pw_Window window;
    window = Pw_Window{};
    window.display = &display;
    window.width = 128;
    window.height = height;
    static Pw_RegionRect clip;
    clip = Pw_RegionRect{{0, 0, 128, height}, nullptr};
    Pw_GC gc{};
    gc.window = &window;
    gc.ops = &ops;
    gc.clip = &clip;
    gc.clip_count = 1;
    gc.clip_bounds = clip.rect;
    gc.colour = &Pw_Palette[Pw_BLACK];
    GUI_PaintPosition(&gc);
}

TEST(PositionNotations, DegreesMinutesSecondsDecimalAndMinutes) {
    struct Case {
        const char* what;
        void (*fn)(uint32_t, uint32_t, uint32_t, char*, size_t);
        uint32_t deg, min, frac;
        const char* text;
    };
    const Case cases[] = {
        {"DMS", GUI_FormatDMS, 51, 30, 1234, " 51\xB0" "30'07.4\""},
        {"decimal", GUI_FormatDecimalDegrees, 51, 30, 1234, " 51.502056\xB0"},
        {"minutes", GUI_FormatDegreesMinutes, 51, 30, 1234, " 51\xB0 30.1234'"},
        {"DMS, three digits", GUI_FormatDMS, 179, 59, 9999, "179\xB0" "59'59.9\""},
        {"decimal, 59.9999 minutes", GUI_FormatDecimalDegrees, 0, 59, 9999, "  0.999998\xB0"},
    };
    for (const Case& c : cases) {
        char b[32];
        c.fn(c.deg, c.min, c.frac, b, sizeof b);
        EXPECT_STREQ(b, c.text) << c.what;
    }
}

TEST_F(Position, PageListFromTheConfiguration) {
    struct Case {
        const char* what;
        Config config;
        std::vector<uint32_t> pages;
    };
    const Case cases[] = {
        {"2, 11, 4", {{2, 11, 4}}, {3, 1}},
        {"the default list", {{2, 10, 4, 5, 8}}, {3, 4, 1, 0, 9}},
        {"grid pages need the grid option", {{1, 6, 7, 9, 3}}, {2}},
        {"grid option on", {{1, 6, 3}, 0, 1}, {10, 5, 2}},
        {"one entry 0: empty", {{0}}, {}},
        {"codes outside 1..12", {{13, 0xFFFF, 5}}, {0}},
        {"code 12: the record's time page", {{12, 2}}, {13, 3}},
        {"more than 14 usable codes", {std::vector<uint32_t>(20, 2)}, std::vector<uint32_t>(14, 3)},
    };
    for (const Case& c : cases) {
        LoadConfig(c.config);
        OnRadio([&c] { EXPECT_EQ(Pages(), c.pages) << c.what; });
    }
}

TEST_F(Position, PageSteppingWithAndWithoutWrapAround) {
    LoadConfig({{2, 10, 4}, 0});
    OnRadio([] {
        GUI_PositionPrevPage(nullptr);
        EXPECT_EQ(GUI_GetPositionPageIndex(), 0u);
        GUI_PositionNextPage(nullptr);
        GUI_PositionNextPage(nullptr);
        EXPECT_EQ(GUI_GetPositionPageIndex(), 2u);
        GUI_PositionNextPage(nullptr);  // the last page without wrap-around
        EXPECT_EQ(GUI_GetPositionPageIndex(), 2u);
        EXPECT_EQ(g_indications, (std::vector<uint32_t>{6, 5, 5, 6}));
    });
    LoadConfig({{2, 10, 4}, 1});
    OnRadio([] {
        GUI_PositionPrevPage(nullptr);
        EXPECT_EQ(GUI_GetPositionPageIndex(), 2u);
        GUI_PositionNextPage(nullptr);
        EXPECT_EQ(GUI_GetPositionPageIndex(), 0u);
        EXPECT_EQ(g_indications, (std::vector<uint32_t>{5, 5}));
    });
}

TEST_F(Position, SignalUnpackTextFormAndSpeed) {
    LoadConfig({{2, 4, 3}});
    OnRadio([] {
        const Bytes m = PositionSignal(London());
        GUI_OnPositionSignal(perstest::Msg(m));
        const GEO_DisplayRecord* r = GUI_GetPositionRecord();
        EXPECT_EQ(r->latHemisphere, 'N');
        EXPECT_EQ(r->lonHemisphere, 'W');
        EXPECT_EQ(r->zoneLetter, '?');
        EXPECT_FALSE(GUI_IsPositionConversionPending()) << "grid option off: no conversion";
        char text[80];
        GUI_FormatPositionText(text, sizeof text);
        EXPECT_STREQ(text, "N  51\xB0" "30'07.4\"\rW  00\xB0" "07'30.0\"");
        GUI_PositionNextPage(nullptr);  // course and speed
        GUI_PositionNextPage(nullptr);  // decimal degrees
        GUI_FormatPositionText(text, sizeof text);
        EXPECT_STREQ(text, "N  51.502056\xB0\rW   0.125000\xB0");

        // Hemisphere code 0 (and an unknown code): zeros without words.
        GPS_Position p = London();
        p.lat_hemisphere = 0;
        p.lon_hemisphere = 9;
        const Bytes z = PositionSignal(p);
        GUI_OnPositionSignal(perstest::Msg(z));
        GUI_FormatPositionText(text, sizeof text);
        EXPECT_STREQ(text, "   0.000000\xB0\r   0.000000\xB0");
    });
}

// Page 13 is page 9 labelled with the current radio record's name (here
// the radio's own, text 619): the time and the date in day-first order.
TEST_F(Position, RecordTimePageIsLabelledWithTheRecordsName) {
    LoadConfig({{12, 8}});
    OnRadio([] {
        GPS_Position p = London();
        p.utc_hour = 23;
        p.utc_minute = 59;
        p.utc_second = 30;
        p.day = 31;
        p.month = 12;
        p.year = 26;
        const Bytes m = PositionSignal(p);
        GUI_OnPositionSignal(perstest::Msg(m));
        ASSERT_EQ(GUI_GetPositionPage(0), 13u);
        PaintOnPanel(40);
        EXPECT_STREQ(GUI_GetPositionLine(1), "Radio: 23:59:30");
        EXPECT_STREQ(GUI_GetPositionLine(2), "31.12.26");
        GUI_PositionNextPage(nullptr);  // page 9: the same rows under text 230
        PaintOnPanel(40);
        EXPECT_STREQ(GUI_GetPositionLine(1), "Time 23:59:30");
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
    });
}

TEST_F(Position, CourseAndSpeedRowsAreMirrored) {
    LoadConfig({{4}});
    OnRadio([] {
        GPS_Position p = London();
        const Bytes m = PositionSignal(p);
        GUI_OnPositionSignal(perstest::Msg(m));
        PaintOnPanel(40);
        EXPECT_STREQ(GUI_GetPositionLine(0), "GPS fix");
        EXPECT_STREQ(GUI_GetPositionLine(1), "Course 045\xB0");
        EXPECT_STREQ(GUI_GetPositionLine(2), "Speed 023 km/h") << "123 tenths of a knot";
        // Rounded to the nearest km/h: 0.3 kn is 0.56 km/h, 0.2 kn 0.37 km/h.
        const struct {
            uint8_t whole, tenths;
            const char* line;
        } speeds[] = {{0, 3, "Speed 001 km/h"}, {0, 2, "Speed 000 km/h"}, {2, 7, "Speed 005 km/h"}};
        for (const auto& c : speeds) {
            p.speed_knots = c.whole;
            p.speed_tenths = c.tenths;
            GUI_OnPositionSignal(perstest::Msg(PositionSignal(p)));
            PaintOnPanel(40);
            EXPECT_STREQ(GUI_GetPositionLine(2), c.line) << int{c.whole} << "." << int{c.tenths} << " kn";
        }
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
    });
}

TEST_F(Position, FeedRequestAndConversionRoundTrip) {
    LoadConfig({{1, 2}, 0, 1});
    OnRadio([] {
        // Switching on asked the PERS side for the feed: 0x1C73 {u32 0, on}.
        const std::vector<Bytes> sent = perstest::Numbered(perstest::Take(OS_TASK_PERS), 0x1C73);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0][16], 1);
        // With the grid option a position with a hemisphere goes to the
        // conversion first; the converted record (0x802F) replaces it.
        const Bytes m = PositionSignal(London());
        GUI_OnPositionSignal(perstest::Msg(m));
        EXPECT_TRUE(GUI_IsPositionConversionPending());
        EXPECT_EQ(GUI_GetPositionRecord()->latDegrees, 0u) << "kept until converted";
        // The conversion runs as a job of the "DATABASE task".
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_DATABASE), 1u);
        const std::vector<Bytes> back = perstest::Numbered(perstest::Take(OS_TASK_UIMMI_ENGINE),
                                                           GEO_MSG_CONVERTED_POSITION);
        ASSERT_EQ(back.size(), 1u);
        ASSERT_EQ(back[0].size(), GEO_GRID_REPORT_BYTES);
        GUI_OnConvertedPosition(perstest::Msg(back[0]));
        EXPECT_FALSE(GUI_IsPositionConversionPending());
        const GEO_DisplayRecord* r = GUI_GetPositionRecord();
        EXPECT_EQ(r->latDegrees, 51u);
        EXPECT_EQ(r->latFraction, 1234u);
        EXPECT_EQ(r->lonHemisphere, 'W');
        EXPECT_EQ(r->speedTenths, 3u);
        // UTM 30U, about 699.5 km east and 5709.6 km north.
        EXPECT_EQ(r->zoneNumber, 30u);
        EXPECT_EQ(r->zoneLetter, 'U');
        EXPECT_NEAR(r->easting, 699500.0, 500.0);
        EXPECT_NEAR(r->northing, 5709600.0, 500.0);
        // A signal without a hemisphere is stored at once.
        GPS_Position p = London();
        p.lat_hemisphere = 0;
        const Bytes z = PositionSignal(p);
        GUI_OnPositionSignal(perstest::Msg(z));
        EXPECT_EQ(GUI_GetPositionRecord()->latHemisphere, '\0');

        // Off: the feed stops (0x1C73 with 0).
        GUI_PositionDisplayOff();
        const std::vector<Bytes> off = perstest::Numbered(perstest::Take(OS_TASK_PERS), 0x1C73);
        ASSERT_EQ(off.size(), 1u);
        EXPECT_EQ(off[0][16], 0);
    });
}

// A units option other than 0 and 1 stops the radio when the speed row is
// painted; the altitude row shows its no-value text instead.
TEST_F(Position, UnknownUnitsOptionOnTheSpeedRowIsFatal) {
    LoadConfig({{4}, 0, 0, 2});
    const drvtest::Result r = drvtest::OnBoard([] {
        perstest::InitQueue(OS_TASK_PERS);
        GUI_PositionResetForTest();
        GUI_OpenResetForTest();
        GUI_PositionDisplayOn(1);
        const Bytes m = PositionSignal(London());
        GUI_OnPositionSignal(perstest::Msg(m));
        PaintOnPanel(40);
    });
    EXPECT_TRUE(r.fatal);
    EXPECT_EQ(r.code, GUI_FATAL_UNITS_OPTION);
}

// The degrees-minutes-seconds page (page 3) as it is painted into the
// panel's text box area. The title goes to the status line, which is not
// part of this picture.
TEST_F(Position, GoldenDegreesMinutesSecondsPage) {
    LoadConfig({{2}});
    static golden::Frame frame;
    OnRadio([] {
        HAL_InitDisplay();
        const Bytes m = PositionSignal(London());
        GUI_OnPositionSignal(perstest::Msg(m));
        PaintOnPanel(60);
        frame = golden::FromBytes(HAL_GetFrameDescriptor()->frame);
    });
    EXPECT_TRUE(golden::Matches(frame, "position_page3"));
}

}  // namespace

}  // namespace gui_position_test
