// Status bar: slot layout by system type, the icon entries, the initial
// icons, the signal bars and letter codes, the refresh message, and the
// glyphs every icon, pop-up and soft-key mark draws.
#include "gui/gui_statusbar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "drivers/lcd_fb.h"
#include "drivers/hal_display.h"
#include "golden.h"
#include "gui/gui_display.h"
#include "mmi_screens/screens/uiscr_main_display.h"
#include "tests/drivers/display_support.h"
#include "gui/gui_screen_manager.h"
#include "location/geo_clock.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_fonts.h"
#include "mmi/uimmi_theme.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "tests/drivers/driver_support.h"
#include "tests/mmi/uimmi_display_support.h"
#include "tests/mmi/ui_db_support.h"

namespace gui_statusbar_test {

namespace {

using displaytest::OnDisplay;

// A 128 x 60 display with its theme and a status bar for the system type.
struct Bar {
    Pw_Display display{};
    Pw_Device device{};
    Pw_Window* window = nullptr;
    explicit Bar(uint32_t system_type, bool panel = false) {
        GUI_ScreenManagerResetForTest();
        GUI_StatusBarResetForTest();
        Pw_Init();
        if (panel) {
            GUI_FillDrawOps(&display.ops);
        } else {
            HAL_GetDriverDrawOps(&display.ops);
        }
        device.ops = &display.ops;
        display.theme = UIMMI_BuildTheme(128, 60, 1.0f);
        Pw_DisplayInit(128, 60, &device, &display);
        GUI_PrepareRootScreen(&display);
        UIMMI_FillMenuTree(1);
        // the attachment's kinds 0 and 1 are system types 1 and 0
        UIMMI_SetSystemType(system_type == 1 ? 0 : (system_type == 0 ? 1 : system_type));
        EXPECT_EQ(UIMMI_GetSystemType(), system_type);
        window = GUI_CreateStatusBar(&display.root, GUI_STATUS_BAR_NODE, 0, 0);
    }
    ~Bar() { GUI_DestroyStatusBar(); }
};

// The options the status bar reads, all clear unless given.
std::map<uint32_t, uidbtest::Param> Options(std::map<uint32_t, uint32_t> set = {}) {
    std::map<uint32_t, uidbtest::Param> out;
    for (uint32_t id : {0x26403u, 0x2640Bu, 0x2263Bu, 0x2263Cu, 0x2263Eu, 0x2263Fu, 0x25302u, 0x25303u}) {
        out[id] = uidbtest::Param{1, set.count(id) != 0 ? set[id] : 0};
    }
    return out;
}

std::set<uint32_t> Slots() {
    std::set<uint32_t> out;
    const GUI_StatusIconEntry* e = GUI_StatusBarEntriesForTest();
    for (uint32_t i = 0; e != nullptr && i < GUI_STATUS_ENTRY_COUNT; ++i) {
        if (e[i].slot != 0) out.insert(e[i].slot);
    }
    return out;
}

int16_t X(uint32_t slot) {
    int16_t x = 0;
    int16_t y = 0;
    GUI_GetStatusSlotGeometry(slot, &x, &y);
    return x;
}

TEST(StatusBar, SignalBarsAndLetterCodes) {
    struct Bars {
        int16_t level;
        uint16_t quality;
        uint8_t digital;
        uint32_t bars;
    };
    const Bars bars[] = {
        {-100, 0, 0, 5}, {-121, 0, 0, 0}, {-60, 0, 0, 8}, {-120, 0, 0, 1}, {-84, 0, 0, 8}, {-85, 0, 0, 8},
        {-116, 0, 0, 1}, {-115, 0, 0, 2}, {0, 0, 1, 0},  {0, 12, 1, 1},   {0, 100, 1, 8}, {0, 50, 1, 5},
    };
    for (const Bars& c : bars) {
        EXPECT_EQ(GUI_SignalBars(c.level, c.quality, c.digital), c.bars) << c.level << "/" << c.quality;
    }
    struct Letters {
        uint32_t value;
        const char* text;
    };
    const Letters letters[] = {{0, "A"}, {25, "Z"}, {26, "AA"}, {38, "AM"}, {0x1FF, "IV"}};
    for (const Letters& c : letters) {
        char out[3] = {};
        GUI_FormatLetterCode(c.value, out);
        EXPECT_STREQ(out, c.text) << c.value;
    }
}

TEST(StatusBar, ConventionalRadioRowAndInitialIcons) {
    const uidbtest::UiDatabase db(Options());
    const auto r = OnDisplay([] {
        Bar bar(1);
        ASSERT_NE(bar.window, nullptr);
        EXPECT_EQ(GUI_GetStatusStretchSlot(), 15u);
        // 16 stays out while 0x2263B/C are clear, 4 without 0x2640B, 17
        // without its options
        EXPECT_EQ(Slots(), (std::set<uint32_t>{1, 2, 11, 15, 13, 18}));
        const uint32_t row[] = {13, 5, 8, 7, 2, 12, 4, 15, 11, 1};
        for (uint32_t k = 1; k < sizeof row / sizeof row[0]; ++k) {
            EXPECT_LE(X(row[k - 1]), X(row[k])) << "slot " << row[k];
        }
        EXPECT_GT(GUI_StatusBarHeight(), 0);
        EXPECT_EQ(GUI_StatusBarWidth(), 128);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(StatusBar, ConventionalIconSetFollowsItsOptions) {
    struct Case {
        const char* what;
        std::map<uint32_t, uint32_t> options;
        std::set<uint32_t> slots;
        uint32_t stretch;
    };
    const Case cases[] = {
        {"call activity and mark 16 by option", {{0x2640B, 1}, {0x2263C, 1}}, {1, 2, 4, 11, 15, 16, 13, 18}, 15},
        {"option 0x26403: slot 10 instead of 4, 15 and 16", {{0x26403, 1}, {0x2640B, 1}, {0x2263C, 1}},
         {1, 2, 10, 11, 13, 18}, 0},
        {"slot 17 by its options", {{0x2263F, 1}}, {1, 2, 11, 15, 13, 18, 17}, 15},
    };
    for (const Case& c : cases) {
        const uidbtest::UiDatabase db(Options(c.options));
        const auto r = OnDisplay([&c] {
            Bar bar(1);
            EXPECT_EQ(Slots(), c.slots) << c.what;
            EXPECT_EQ(GUI_GetStatusStretchSlot(), c.stretch) << c.what;
        });
        EXPECT_FALSE(r.fatal) << c.what;
    }
}

TEST(StatusBar, TrunkedRowSpreadsTheSpareWidth) {
    const uidbtest::UiDatabase db(Options());
    const auto r = OnDisplay([] {
        Bar bar(2);
        ASSERT_NE(bar.window, nullptr);
        EXPECT_EQ(GUI_GetStatusStretchSlot(), 9u);
        const uint32_t row[] = {13, 4, 14, 3, 7, 8, 5, 2, 9, 11, 1};
        std::vector<uint32_t> shown;
        for (uint32_t s : row) {
            if (GUI_GetStatusSlotWidth(s) != 0 || s == 9) shown.push_back(s);
        }
        for (size_t k = 1; k < shown.size(); ++k) EXPECT_LT(X(shown[k - 1]), X(shown[k])) << "slot " << shown[k];
        // the last slot ends at the right margin: the spare width is used up
        const int32_t end = X(1) + static_cast<int32_t>(GUI_GetStatusSlotWidth(1));
        EXPECT_GE(end, 128 - 2 * GUI_StatusBarMarginMetric() - static_cast<int32_t>(shown.size()));
        EXPECT_LE(end, 128);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(StatusBar, EntriesJoinModesAndRunOut) {
    const uidbtest::UiDatabase db(Options());
    const auto r = OnDisplay([] {
        Bar bar(2);
        GUI_SetStatusIcon3(0);
        GUI_SetStatusIcon3(1);
        EXPECT_EQ(GUI_StatusIconMode(3), GUI_ICON_MODE_BOTH);
        uint32_t entries = 0;
        const GUI_StatusIconEntry* e = GUI_StatusBarEntriesForTest();
        for (uint32_t i = 0; i < GUI_STATUS_ENTRY_COUNT; ++i) entries += e[i].slot == 3 ? 1 : 0;
        EXPECT_EQ(entries, 1u);
        GUI_ClearStatusIcon3();
        EXPECT_EQ(GUI_StatusIconExists(3), 0);
        // a disabled bar takes nothing
        GUI_DisableStatusBar();
        GUI_SetStatusIcon6(1);
        EXPECT_EQ(GUI_StatusIconExists(6), 0);
        GUI_EnableStatusBar();
        // fill every free entry with distinct slots, then one more
        uint32_t slot = 100;
        while (Slots().size() < GUI_STATUS_ENTRY_COUNT) GUI_StatusIconAdd(slot++, nullptr, nullptr, 1);
        GUI_StatusIconAdd(slot, nullptr, nullptr, 1);
    });
    EXPECT_TRUE(r.fatal) << "the sixteenth slot is a fatal stop";
}

TEST(StatusBar, RefreshMessageRunsTheSlotUpdate) {
    const uidbtest::UiDatabase db(Options());
    const auto r = OnDisplay([] {
        Bar bar(2);
        GUI_RequestStatusBarRefresh(14);
        std::vector<std::vector<uint8_t>> sent;
        drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [&sent](OS_Message* m) {
            const auto* b = reinterpret_cast<const uint8_t*>(m);
            sent.emplace_back(b, b + m->length);
        });
        ASSERT_EQ(sent.size(), 1u);
        const auto* m = reinterpret_cast<const OS_Message*>(sent[0].data());
        EXPECT_EQ(m->length, GUI_STATUS_REFRESH_BYTES);
        EXPECT_EQ(m->number, GUI_MSG_STATUS_REFRESH);
        EXPECT_EQ(be::Get32(sent[0].data() + 8), 14u);
        EXPECT_EQ(GUI_StatusBarSignal(m), 1);
        OS_Message other{};
        other.length = sizeof other;
        other.number = 0x1C84;
        EXPECT_EQ(GUI_StatusBarSignal(&other), 0);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The test value replaces the live state: with 2 every icon of the "any
// other" row shows its variant 2, the "mod 3 = 2" icons (5, 9, 15, 18) their
// glyph.
TEST(StatusBar, TestValueTwoShowsEveryIconsVariant) {
    const uidbtest::UiDatabase db(Options({{0x25302, 1}, {0x25303, 1}, {0x2263B, 1}, {0x2263E, 1}}));
    drvtest::OnPanel([] {
        UIMMI_SetPanelForTest(1, 128, 60);
        HAL_InitDisplay();
        UISCR_SetStatusBarTestValue(2);
        Bar bar(0, true);
        ASSERT_NE(bar.window, nullptr);
        EXPECT_EQ(Slots(), (std::set<uint32_t>{1, 9, 2, 16, 7, 14, 13, 18, 17}));
        Pw_WindowMap(bar.window);
        GUI_RedrawWindowTree(bar.window, 1);
        UISCR_SetStatusBarTestValue(0);
        EXPECT_TRUE(golden::Matches(golden::FromBytes(HAL_GetFrameDescriptor()->frame), "statusbar_test_value_2"));
    });
}

// On a conventional bar the mode mark stands at the left of the signal
// slot and the bars at its right end: a blank column stays between the
// mark (plain "J" with test value 10, the boxed one with 1, "K" with 2) and
// the shortest bar, the first column of every bar glyph.
TEST(StatusBar, TheModeMarkStandsClearOfTheBars) {
    const uidbtest::UiDatabase db(Options());
    drvtest::OnPanel([] {
        UIMMI_SetPanelForTest(1, 128, 60);
        HAL_InitDisplay();
        for (uint32_t test : {10u, 1u, 2u}) {
            UISCR_SetStatusBarTestValue(test);
            Bar bar(1, true);
            ASSERT_NE(bar.window, nullptr);
            Pw_WindowMap(bar.window);
            GUI_RedrawWindowTree(bar.window, 1);
            UISCR_SetStatusBarTestValue(0);
            int16_t x = 0;
            int16_t y = 0;
            ASSERT_EQ(GUI_GetStatusSlotGeometry(11, &x, &y), 1);
            const golden::Frame frame = golden::FromBytes(HAL_GetFrameDescriptor()->frame);
            const auto ink = [&](unsigned column) {
                for (unsigned row = 0; row < static_cast<unsigned>(bar.window->height); ++row) {
                    if (golden::Dot(frame, column, row)) return true;
                }
                return false;
            };
            // The mark's seven ink columns, then a blank one, then the bar.
            const auto mark = static_cast<unsigned>(bar.window->x + x);
            EXPECT_TRUE(ink(mark) && ink(mark + 6)) << "test value " << test;
            EXPECT_FALSE(ink(mark + 7)) << "test value " << test << ": the mark touches the bars";
            EXPECT_TRUE(ink(mark + 8)) << "test value " << test;
        }
    });
}

// Once a clock report has set the MMI's clock the bar shows the displayed
// time in the middle; the clock no longer known takes it away. The clock's
// events repaint the bar and go on to the screens.
TEST(StatusBar, ShowsTheClocksTimeOnceSet) {
    auto options = Options();
    options[0x2261C] = uidbtest::Param{16, 1};  // 24-hour clock
    const uidbtest::UiDatabase db(options);
    drvtest::OnPanel([] {
        UIMMI_SetPanelForTest(1, 128, 60);
        HAL_InitDisplay();
        GEO_ClockResetForTest();
        Bar bar(1, true);
        ASSERT_NE(bar.window, nullptr);
        Pw_WindowMap(bar.window);
        auto middle = [] {
            const golden::Frame f = golden::FromBytes(HAL_GetFrameDescriptor()->frame);
            int ink = 0;
            for (int y = 0; y < 10; ++y) {
                for (int x = 44; x < 84; ++x) ink += golden::Dot(f, x, y) ? 1 : 0;
            }
            return ink;
        };
        GUI_RedrawWindowTree(bar.window, 1);
        EXPECT_EQ(middle(), 0) << "not set yet";

        std::vector<uint8_t> m(GEO_CLOCK_ANSWER_BYTES);
        auto* h = reinterpret_cast<OS_Message*>(m.data());
        h->length = GEO_CLOCK_ANSWER_BYTES;
        h->number = GEO_MSG_CLOCK_ANSWER;
        const GEO_ClockAnswerBody report{{21, 7, 0}, {12, 6, 26, 5}, GEO_QUALITY_SET, 1};
        GEO_EncodeClockAnswer(&report, m.data());
        GEO_HandleTimeUpdate(h);
        const OS_Message changed{sizeof(OS_Message), GEO_EVENT_CLOCK_REFRESH, 0};
        EXPECT_EQ(GUI_StatusBarSignal(&changed), 0);
        GUI_RedrawWindowTree(bar.window, 1);
        EXPECT_TRUE(golden::Matches(golden::FromBytes(HAL_GetFrameDescriptor()->frame), "statusbar_clock"));

        GEO_ClearClockSet();
        GUI_RedrawWindowTree(bar.window, 1);
        EXPECT_EQ(middle(), 0) << "no longer known";
        GEO_ClockResetForTest();
    });
}

// The columns of the status row (the top 10 dot rows) that hold ink.
std::vector<bool> InkColumns() {
    const golden::Frame f = golden::FromBytes(HAL_GetFrameDescriptor()->frame);
    std::vector<bool> ink(128, false);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 128; ++x) ink[x] = ink[x] || golden::Dot(f, x, y);
    }
    return ink;
}

int Count(const std::vector<bool>& columns) {
    int n = 0;
    for (bool c : columns) n += c ? 1 : 0;
    return n;
}

// On a conventional radio the mode mark of slot 11 (no width of its own)
// stands at the signal slot's left and the bars at its right: drawn alone,
// each leaves the other's columns empty. Test value 7 shows "J" and the
// full bars.
TEST(StatusBar, ModeMarkAndSignalBarsKeepApart) {
    const uidbtest::UiDatabase db(Options());
    drvtest::OnPanel([] {
        UIMMI_SetPanelForTest(1, 128, 60);
        HAL_InitDisplay();
        GEO_ClockResetForTest();
        Bar bar(1, true);
        ASSERT_NE(bar.window, nullptr);
        Pw_WindowMap(bar.window);
        UISCR_SetStatusBarTestValue(7);
        GUI_StatusIconRemove(11);
        GUI_RedrawWindowTree(bar.window, 1);
        const std::vector<bool> bars = InkColumns();
        GUI_StatusIconRemove(1);
        GUI_SetStatusIcon11(0);
        GUI_RedrawWindowTree(bar.window, 1);
        const std::vector<bool> mark = InkColumns();
        UISCR_SetStatusBarTestValue(0);
        int x0 = 128, x1 = -1;  // the mark's columns
        for (int x = 0; x < 128; ++x) {
            if (mark[x] && !bars[x] && x >= X(11)) x0 = std::min(x0, x), x1 = std::max(x1, x);
        }
        ASSERT_LE(x0, x1) << "the mark is drawn";
        for (int x = x0; x <= x1; ++x) EXPECT_FALSE(bars[x]) << "bars in the mark's column " << x;
        EXPECT_GT(Count(bars), 0);
    });
}

// The clock keeps clear of the icons drawn: a mark in the middle of the row
// moves it aside, so that no column of the time holds the mark.
TEST(StatusBar, ClockKeepsClearOfTheMarks) {
    auto options = Options();
    options[0x2261C] = uidbtest::Param{16, 1};  // 24-hour clock
    const uidbtest::UiDatabase db(options);
    drvtest::OnPanel([] {
        UIMMI_SetPanelForTest(1, 128, 60);
        HAL_InitDisplay();
        GEO_ClockResetForTest();
        Bar bar(2, true);
        ASSERT_NE(bar.window, nullptr);
        Pw_WindowMap(bar.window);
        // the mark of slot 8 in the middle of the trunked row
        GUI_SetStatusIcon8(1);
        ASSERT_GT(X(8), 48);
        ASSERT_LT(X(8), 72);
        GUI_RedrawWindowTree(bar.window, 1);
        const std::vector<bool> marks = InkColumns();

        std::vector<uint8_t> m(GEO_CLOCK_ANSWER_BYTES);
        auto* h = reinterpret_cast<OS_Message*>(m.data());
        h->length = GEO_CLOCK_ANSWER_BYTES;
        h->number = GEO_MSG_CLOCK_ANSWER;
        const GEO_ClockAnswerBody report{{21, 7, 0}, {12, 6, 26, 5}, GEO_QUALITY_SET, 1};
        GEO_EncodeClockAnswer(&report, m.data());
        GEO_HandleTimeUpdate(h);
        GUI_RedrawWindowTree(bar.window, 1);
        const golden::Frame with_clock = golden::FromBytes(HAL_GetFrameDescriptor()->frame);
        GEO_ClearClockSet();
        GUI_RedrawWindowTree(bar.window, 1);
        const golden::Frame without = golden::FromBytes(HAL_GetFrameDescriptor()->frame);
        // The time's span: from its first to its last column of ink.
        int clock_dots = 0, first = 128, last = -1;
        for (int y = 0; y < 10; ++y) {
            for (int x = 0; x < 128; ++x) {
                if (golden::Dot(with_clock, x, y) == golden::Dot(without, x, y)) continue;
                ++clock_dots;
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
        EXPECT_GT(clock_dots, 20) << "the clock is drawn";
        for (int x = first; x <= last; ++x) EXPECT_FALSE(marks[x]) << "a mark inside the time, column " << x;
        GEO_ClockResetForTest();
    });
}

// Every glyph the status bar, the pop-ups and the soft-key bar draw exists
// in the symbol fonts of both themes.
TEST(StatusBar, EveryNamedGlyphExists) {
    std::string status = "12345678ABCDEFGHIJKLMNPQRSTUVWXYbcehklmnqv!()xyz{op";
    for (int c : {144, 145, 146, 147, 148, 149, 150, 152, 153, 154, 155, 156, 161}) status += static_cast<char>(c);
    const std::string icons = "ijklefghmnpoq";
    struct FontCase {
        const Pw_Font* font;
        const std::string* codes;
    };
    const FontCase fonts[] = {
        {&UIMMI_FontT1Style10, &status}, {&UIMMI_FontT0Style10, &status}, {&UIMMI_FontT1Style11, &icons},
        {&UIMMI_FontT0Style11, &icons},  {&UIMMI_FontT0Style12, &icons},
    };
    for (const FontCase& f : fonts) {
        for (char ch : *f.codes) {
            const uint32_t code = static_cast<uint8_t>(ch);
            bool found = false;
            for (uint32_t i = 0; i < f.font->glyph_count; ++i) found = found || f.font->glyphs[i].code == code;
            EXPECT_TRUE(found) << "glyph " << code;
        }
    }
}

}  // namespace

}  // namespace gui_statusbar_test
