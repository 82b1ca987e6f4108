// Menu screens on the started GUI with the default configuration: the main
// menu of node 415 and its submenus, the display-rotation choice of node 404,
// a code-built menu, the time-format choice, the keys of a menu window, and
// every node the default menu reaches opened once.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "PicoWindows-1.3/src/pw_window.h"
#include "drivers/lcd_fb.h"
#include "drivers/hal_display.h"
#include "golden.h"
#include "gui/gui_open.h"
#include "gui/gui_popup.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_softkeys.h"
#include "gui/gui_statusline.h"
#include "gui/gui_widgets.h"
#include "location/geo_clock.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_dial.h"
#include "mmi/uimmi_illumination.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_view_queries.h"
#include "mmi/uimmi_theme.h"
#include "mmi/uimmi_override.h"
#include "mmi/standin_unspecified_steps.h"
#include "mmi_screens/screens/uiscr_list_window.h"
#include "mmi_screens/screens/uiscr_engine_links.h"
#include "mmi_screens/screens/uiscr_menu.h"
#include "mmi_screens/screens/uiscr_call_alerts.h"
#include "system/os_heap.h"
#include "system/be_bytes.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "tests/drivers/driver_support.h"
#include "tests/mmi/uimmi_display_support.h"
#include "tests/storage/db_test_support.h"
#include "tests/storage/default_config_image.h"

namespace menu_screens_test {

namespace {

class MenuScreens : public dbtest::DbFixture {
protected:
    void SetUp() override {
        dbtest::DbFixture::SetUp();
        ASSERT_TRUE(Load(2, dbtest::DefaultConfigImage(2)));
    }
};

golden::Frame Panel() { return golden::FromBytes(HAL_GetFrameDescriptor()->frame); }

void Show() {
    GUI_RedrawWindowTree(&GUI_GetDisplay()->root, 1);
    GUI_ServiceDisplayUpdate(1);
}

UISCR_MenuWindow* Record(Pw_Window* w) { return static_cast<UISCR_MenuWindow*>(w->user_data); }

// A key on the active screen; the closed windows are freed.
void Key(uint32_t code) {
    Pw_Window* w = GUI_GetActiveWidget();
    ASSERT_NE(w, nullptr);
    Pw_Event e{Pw_EV_KEY, w, GUI_PackKeyValue(code, 0, 0), 0};
    w->event(&e);
    displaytest::RunEngineCalls();
}

std::vector<std::string> Texts(Pw_Window* w) {
    std::vector<std::string> out;
    const UISCR_MenuWindow* r = Record(w);
    for (uint32_t i = 0; i < r->entries; ++i) out.emplace_back(r->items[i].text);
    return out;
}

// The GUI of a conventional radio with the default configuration.
void StartGui() {
    GUI_ScreenManagerResetForTest();
    UIMMI_IndReqResetForTest();
    UIMMI_ViewQueriesResetForTest();
    UISCR_MenuResetForTest();
    UIMMI_DialResetForTest();  // no dial string of an earlier run left
    displaytest::OpenQueue(OS_TASK_BUSY_BEE);  // the frame pushes are deferred there
    UIMMI_SetSystemType(0);
    ASSERT_EQ(GUI_Init(6), 1);
}

uint32_t NodeOf(Pw_Window* w) { return GUI_MaskNodeId(GUI_GetWindowRecord(w)->node_id); }

// The soft-key bar's arrows as the active screen last painted them.
std::pair<uint32_t, uint32_t> Arrows() {
    Show();
    const GUI_SoftKeyBarRecord* bar = GUI_SoftKeyBarForTest();
    return {bar->up_mark, bar->down_mark};
}

// Closing the screens over the top screen from outside (a call's refresh
// of the trunked main display, the clock screen's way back) frees what they
// hold: a menu and the list window inside it (a record of more than a
// kilobyte) go with it, whatever is open over it. Each list-bearing screen
// is opened and closed that way again and again: the heap's live bytes come
// back to where they were after the first round (which may build lasting
// tables). Before, each round lost the list windows.
TEST_F(MenuScreens, ClosingFromOutsideFreesTheScreensWithTheirLists) {
    const auto r = displaytest::OnDisplay([] {
        StartGui();
        Pw_Window* const top = GUI_GetTopScreen();
        ASSERT_NE(top, nullptr);
        const uint32_t children = top->child_count;
        struct Case {
            const char* name;
            void (*open)();
        } const cases[] = {
            {"main menu 415", [] { GUI_OpenNode(GUI_GetTopScreen(), 415, 0, 0, 0); }},
            {"zones list", [] { GUI_OpenNode(GUI_GetTopScreen(), 3, 0, 0, 0); }},
            {"call-alert menu", [] {
                 GUI_TakeFocus(GUI_GetTopScreen());  // it opens over the active screen
                 UISCR_OpenCallAlertMenu(0);
             }},
            {"the zones list over the main menu", [] {
                 Pw_Window* menu = GUI_OpenNode(GUI_GetTopScreen(), 415, 0, 0, 0);
                 if (menu != nullptr) GUI_OpenNode(menu, 3, 0, 0, 0);
             }},
        };
        for (const Case& c : cases) {
            const auto round = [&] {
                c.open();
                displaytest::RunEngineCalls();
                EXPECT_GT(top->child_count, children) << c.name << ": opened over the main display";
                GUI_CloseTopScreenChildren(0);  // as the trunked main display's refresh does
                displaytest::RunEngineCalls();
                EXPECT_EQ(top->child_count, children) << c.name << ": closed by the refresh";
            };
            round();
            OS_HeapStats before{};
            OS_HeapGetStats(&before);
            for (int i = 0; i < 8; ++i) round();
            OS_HeapStats after{};
            OS_HeapGetStats(&after);
            EXPECT_EQ(after.live_bytes, before.live_bytes) << c.name;
            EXPECT_EQ(after.live_count, before.live_count) << c.name;
        }
        GUI_Shutdown(0);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << std::hex << r.info;
}

TEST_F(MenuScreens, DefaultMenuSubmenusAndDisplayRotation) {
    const auto r = displaytest::OnDisplay([] {
        StartGui();
        Pw_Window* menu = GUI_OpenNode(GUI_GetTopScreen(), 415, 0, 0, 0);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(Texts(menu), (std::vector<std::string>{"Zones", "Channels", "Settings", "Tests"}));
        EXPECT_STREQ(Record(menu)->head.title, "Menu");
        Show();
        EXPECT_TRUE(golden::Matches(Panel(), "menu_415"));

        // Settings: its submenu (node 412 with the row's title).
        Key(16);
        Key(16);
        EXPECT_EQ(UIMMI_IndicationOnCountForTest(5), 2u);
        Key(14);
        Pw_Window* settings = GUI_GetActiveWidget();
        ASSERT_NE(settings, menu);
        EXPECT_EQ(GUI_MaskNodeId(Record(settings)->head.node_id), 412u);
        EXPECT_EQ(Texts(settings), (std::vector<std::string>{"Display rotation"}));
        Show();
        EXPECT_TRUE(golden::Matches(Panel(), "menu_settings"));

        // Display rotation: opens on the current setting (upright: item 1);
        // the second item turns the picture.
        HAL_SetDisplayFlip(0);
        Key(14);
        Pw_Window* rotation = GUI_GetActiveWidget();
        ASSERT_EQ(GUI_MaskNodeId(Record(rotation)->head.node_id), 404u);
        EXPECT_EQ(Record(rotation)->items[Record(rotation)->selected].id, 1u);
        EXPECT_EQ(Texts(rotation), (std::vector<std::string>{"Off", "On"}));
        // Its title is the label of the row that leads to it.
        EXPECT_STREQ(Record(rotation)->head.title, "Display rotation");
        Key(16);
        Show();
        EXPECT_TRUE(golden::Matches(Panel(), "menu_404_item2"));
        const uint32_t accepted = UIMMI_IndicationOnCountForTest(5);
        Key(14);
        EXPECT_EQ(HAL_GetDisplayFlip(), 1u);
        EXPECT_EQ(UIMMI_IndicationOnCountForTest(5), accepted + 1);
        EXPECT_EQ(GUI_GetActiveWidget(), settings) << "the choice closes the screen";
        HAL_SetDisplayFlip(0);

        // A view flag that refuses channels shows when a child closes.
        Key(13);
        ASSERT_EQ(GUI_GetActiveWidget(), menu);
        UIMMI_ViewQuerySetForTest(UIMMI_VQ_B, 1);
        EXPECT_EQ(Texts(menu).size(), 4u) << "nothing changes before the reload";
        Key(16);
        Key(14);  // Tests
        ASSERT_NE(GUI_GetActiveWidget(), menu);
        Key(13);
        ASSERT_EQ(GUI_GetActiveWidget(), menu);
        EXPECT_EQ(Texts(menu), (std::vector<std::string>{"Zones", "Settings", "Tests"}));
        EXPECT_EQ(Record(menu)->selected, 2u) << "the highlight stays on Tests";
        Show();
        EXPECT_TRUE(golden::Matches(Panel(), "menu_415_no_channels"));
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
        GUI_Shutdown(0);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << std::hex << r.info;
}

int g_selected = 0;
int SelectAndClose(Pw_Window*, uint32_t item) {
    g_selected = static_cast<int>(item);
    return 0;
}
int SelectAndStay(Pw_Window*, uint32_t item) {
    g_selected = static_cast<int>(item);
    return 2;
}

TEST_F(MenuScreens, CodeBuiltMenusAndTheirKeys) {
    const auto r = displaytest::OnDisplay([] {
        StartGui();
        static const char* const kNames[8] = {"Call", "Message", "Status", "Position",
                                              "Details", "Edit", "Delete", "Send contact"};
        UISCR_Menu m;
        UISCR_MenuInit(&m, 353, 0, SelectAndStay);
        for (uint32_t i = 0; i < 8; ++i) UISCR_MenuAddItemText(&m, 40 + i, kNames[i]);
        UISCR_MenuOpen(&m, 0);
        Pw_Window* menu = GUI_GetActiveWidget();
        ASSERT_EQ(GUI_MaskNodeId(Record(menu)->head.node_id), 353u);
        EXPECT_EQ(Record(menu)->items[Record(menu)->selected].id, 40u) << "opens on the first item";
        Key(15);  // the list wraps (0x022600 = 1): to the last item
        EXPECT_EQ(Record(menu)->selected, 7u);
        Show();
        EXPECT_TRUE(golden::Matches(Panel(), "menu_code_built_end"));
        Key(14);
        EXPECT_EQ(g_selected, 47);
        EXPECT_EQ(GUI_GetActiveWidget(), menu) << "on-select 2: the menu stays";
        Key(13);

        // Three items without wrap: down at the last item is the end of the
        // menu, and the menu stays.
        UISCR_MenuInit(&m, 353, 0, SelectAndClose);
        for (uint32_t i = 0; i < 3; ++i) UISCR_MenuAddChoice(&m, 1 + i);
        UISCR_MenuOpen(&m, 0);
        menu = GUI_GetActiveWidget();
        EXPECT_EQ(Arrows(), std::make_pair(1u, 1u)) << "with wrap both arrows show";
        Record(menu)->wrap = 0;
        EXPECT_EQ(Arrows(), std::make_pair(0u, 1u)) << "the first item: no up arrow";
        Key(16);
        EXPECT_EQ(Arrows(), std::make_pair(1u, 1u));
        Key(16);
        EXPECT_EQ(Arrows(), std::make_pair(1u, 0u)) << "the last item: no down arrow";
        EXPECT_EQ(UIMMI_IndicationOnCountForTest(18), 0u);
        Key(16);
        EXPECT_EQ(Record(menu)->selected, 2u);
        EXPECT_EQ(UIMMI_IndicationOnCountForTest(18), 1u);
        Key(15);
        EXPECT_EQ(Record(menu)->selected, 1u);
        // On-select 0 closes a code-built menu without a report.
        SYSERR_ResetForTest();
        Key(14);
        EXPECT_EQ(g_selected, 2);
        EXPECT_NE(GUI_GetActiveWidget(), menu);
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
        GUI_Shutdown(0);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << std::hex << r.info;
}

// A pop-up requested while a menu has the focus opens over the menu, and
// the menu has the focus again once the pop-up closes (not the screen under
// the menu, which would leave the menu's rows on the panel without keys).
TEST_F(MenuScreens, PopupOverAMenuGivesTheFocusBackToTheMenu) {
    const auto r = displaytest::OnDisplay([] {
        StartGui();
        UISCR_Menu m;
        UISCR_MenuInit(&m, 353, 0, SelectAndStay);
        UISCR_MenuAddChoice(&m, 1);
        UISCR_MenuOpen(&m, 0);
        Pw_Window* menu = GUI_GetActiveWidget();
        GUI_PopupRequestFields f{};
        f.node = GUI_POPUP_NOTICE;
        f.text_from_id = 1;
        f.text_id = 180;
        f.time_ms = GUI_POPUP_DEFAULT_MS;
        alignas(4) uint8_t request[GUI_POPUP_REQUEST_BYTES];
        GUI_EncodePopupRequest(&f, request);
        GUI_DeliverSignal(request);
        Pw_Window* popup = GUI_GetActiveWidget();
        ASSERT_NE(popup, menu);
        EXPECT_EQ(popup->parent, menu);
        GUI_CloseWindow(popup);
        displaytest::RunEngineCalls();
        EXPECT_EQ(GUI_GetActiveWidget(), menu);
        GUI_Shutdown(0);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << std::hex << r.info;
}

// Node 23 chooses the time format (setting 13): item 20 the 12-hour form,
// 21 the 24-hour form.
TEST_F(MenuScreens, TimeFormatOpensOnTheCurrentFormAndSetsTheOther) {
    const auto r = displaytest::OnDisplay([] {
        StartGui();
        for (const uint32_t format : {GEO_HOURS_24, GEO_HOURS_12}) {
            GEO_SetTimeFormat(format);
            Pw_Window* w = GUI_OpenNode(GUI_GetTopScreen(), 23, 0, 0, 0);
            ASSERT_NE(w, nullptr);
            const uint32_t current = format == GEO_HOURS_12 ? 20u : 21u;
            EXPECT_EQ(Record(w)->items[Record(w)->selected].id, current);
            Key(format == GEO_HOURS_12 ? 16 : 15);
            Key(14);
            EXPECT_EQ(GEO_GetTimeFormat(), format == GEO_HOURS_12 ? GEO_HOURS_24 : GEO_HOURS_12);
            EXPECT_EQ(GUI_GetActiveWidget(), GUI_GetTopScreen()) << "the choice closes the screen";
        }
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
        GUI_Shutdown(0);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << std::hex << r.info;
}

// Node 405 chooses the colour scheme (setting 56): it opens on the item of
// the current display type, a move previews the highlighted scheme, the
// choice keeps it, and leaving without a choice takes the preview back.
TEST_F(MenuScreens, ColourSchemePreviewsKeepsTheChoiceAndUndoesThePreview) {
    const auto r = displaytest::OnDisplay([] {
        StartGui();
        HAL_SetDisplayType(1);
        Pw_Window* w = GUI_OpenNode(GUI_GetTopScreen(), 405, 0, 0, 0);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(Record(w)->items[Record(w)->selected].id, 79u) << "type 1 is item 79";
        Key(16);  // item 80: display type 2 shown at once
        EXPECT_EQ(UIMMI_GetDisplayType(), 2u);
        const uint32_t accepted = UIMMI_IndicationOnCountForTest(5);
        Key(14);
        EXPECT_EQ(UIMMI_IndicationOnCountForTest(5), accepted + 1);
        EXPECT_EQ(GUI_GetActiveWidget(), GUI_GetTopScreen()) << "the choice closes the screen";
        EXPECT_EQ(UIMMI_GetDisplayType(), 2u);

        w = GUI_OpenNode(GUI_GetTopScreen(), 405, 0, 0, 0);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(Record(w)->items[Record(w)->selected].id, 80u);
        Key(15);  // item 79: type 1 previewed
        EXPECT_EQ(UIMMI_GetDisplayType(), 1u);
        Key(13);  // back: the kept type returns
        EXPECT_EQ(GUI_GetActiveWidget(), GUI_GetTopScreen());
        EXPECT_EQ(UIMMI_GetDisplayType(), 2u);
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
        HAL_SetDisplayType(1);
        GUI_Shutdown(0);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << std::hex << r.info;
}

// Node 41 chooses the backlight (setting 5): items 4, 5, 6 are the
// illumination's off, automatic and on; it opens on the mode in use.
TEST_F(MenuScreens, BacklightChoiceOpensOnTheModeAndSetsTheChosenOne) {
    const auto r = displaytest::OnDisplay([] {
        StartGui();
        UIMMI_SetIlluminationMode(UIMMI_ILLUM_ON);
        Pw_Window* w = GUI_OpenNode(GUI_GetTopScreen(), 41, 0, 0, 0);
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(Record(w)->entries, 3u);
        EXPECT_EQ(Record(w)->items[Record(w)->selected].id, 6u);
        Key(15);  // item 5: automatic
        const uint32_t accepted = UIMMI_IndicationOnCountForTest(5);
        Key(14);
        EXPECT_EQ(UIMMI_GetIlluminationMode(), UIMMI_ILLUM_AUTO);
        EXPECT_EQ(UIMMI_IndicationOnCountForTest(5), accepted + 1);
        EXPECT_EQ(GUI_GetActiveWidget(), GUI_GetTopScreen()) << "the choice closes the screen";

        w = GUI_OpenNode(GUI_GetTopScreen(), 41, 0, 0, 0);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(Record(w)->items[Record(w)->selected].id, 5u);
        Key(15);  // item 4: off
        Key(14);
        EXPECT_EQ(UIMMI_GetIlluminationMode(), UIMMI_ILLUM_OFF);
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
        GUI_Shutdown(0);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << std::hex << r.info;
}

// Node 44 (setting 32) asks the "PERS task" for the value when it opens,
// request 0x1CD1 (2, 0), and sends the choice as 0x1CD1 (3, on). (The
// default configuration has no title for node 44.)
TEST_F(MenuScreens, SettingHeldByThePersTaskIsAskedForAndSetThroughIt) {
    const auto r = displaytest::OnDisplay([] {
        StartGui();
        displaytest::OpenQueue(OS_TASK_PERS);
        (void)displaytest::SentToPers();
        // (u32 at 12, u16 at 16) of each 0x1CD1 sent
        auto requests = [] {
            std::vector<std::pair<uint32_t, uint32_t>> out;
            for (const auto& m : displaytest::SentToPers()) {
                if (displaytest::Number(m) == 0x1CD1) out.emplace_back(be::Get32(m.data() + 12), be::Get16(m.data() + 16));
            }
            return out;
        };
        Pw_Window* w = GUI_OpenNode(GUI_GetTopScreen(), 44, 0, 0, 0);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(requests(), (std::vector<std::pair<uint32_t, uint32_t>>{{2, 0}}));
        Key(16);  // item 2: on
        Key(14);
        EXPECT_EQ(requests(), (std::vector<std::pair<uint32_t, uint32_t>>{{3, 1}}));
        EXPECT_EQ(GUI_GetActiveWidget(), GUI_GetTopScreen()) << "the choice closes the screen";

        // The option requests by setting: the value asked for on opening
        // (0x1C59, code at 12) and the second item sent (0x1C5B: code,
        // 1 for item 1 else 3, the extra byte).
        struct Case {
            uint32_t node, setting;
            int32_t asked;  // -1: not asked
            uint32_t code, flag, extra;
        } const cases[] = {
            {122, 17, 16, 16, 3, 0},
            {29, 45, -1, 18, 1, 1},  // item 19 goes as 1
        };
        for (const Case& c : cases) {
            Pw_Window* screen = GUI_OpenNode(GUI_GetTopScreen(), c.node, 0, 0, 0);
            ASSERT_NE(screen, nullptr) << c.setting;
            ASSERT_EQ(Record(screen)->setting, c.setting);
            std::vector<uint32_t> asked;
            for (const auto& m : displaytest::SentToPers()) {
                if (displaytest::Number(m) == 0x1C59) asked.push_back(be::Get32(m.data() + 12));
            }
            EXPECT_EQ(asked, c.asked < 0 ? std::vector<uint32_t>{} : std::vector<uint32_t>{uint32_t(c.asked)})
                << c.setting;
            if (Record(screen)->selected == 0) Key(16);
            Key(14);
            std::vector<std::vector<uint32_t>> sent;
            for (const auto& m : displaytest::SentToPers()) {
                if (displaytest::Number(m) == 0x1C5B) {
                    sent.push_back({be::Get32(m.data() + 12), be::Get32(m.data() + 16), m.data()[20]});
                }
            }
            EXPECT_EQ(sent, (std::vector<std::vector<uint32_t>>{{c.code, c.flag, c.extra}})) << c.setting;
        }
        GUI_Shutdown(0);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << std::hex << r.info;
}

// The engine's switches and values without a module of their own: the
// choice sticks (the screen opens on it again), with indication 5 where the
// setting gives it, and settings 33 and 54 return to the main display.
TEST_F(MenuScreens, EngineSwitchesAndValuesKeepTheChoice) {
    const auto r = displaytest::OnDisplay([] {
        StartGui();
        struct Case {
            uint32_t node, setting, first, chosen;
            bool accepted;  // indication 5
        } const cases[] = {
            {40, 1, 1, 2, false}, {228, 37, 1, 2, false}, {154, 43, 14, 15, true},
            {386, 54, 18, 19, true}, {42, 4, 1, 84, true}, {312, 51, 32, 33, true},
        };
        for (const Case& c : cases) {
            Pw_Window* w = GUI_OpenNode(GUI_GetTopScreen(), c.node, 0, 0, 0);
            ASSERT_NE(w, nullptr) << c.setting;
            ASSERT_EQ(Record(w)->setting, c.setting);
            EXPECT_EQ(Record(w)->items[Record(w)->selected].id, c.first) << c.setting;
            Key(16);
            const uint32_t accepted = UIMMI_IndicationOnCountForTest(5);
            Key(14);
            EXPECT_EQ(UIMMI_IndicationOnCountForTest(5), accepted + (c.accepted ? 1 : 0)) << c.setting;
            EXPECT_EQ(GUI_GetActiveWidget(), GUI_GetTopScreen()) << c.setting << ": the choice closes the screen";
            w = GUI_OpenNode(GUI_GetTopScreen(), c.node, 0, 0, 0);
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(Record(w)->items[Record(w)->selected].id, c.chosen) << c.setting << ": the choice sticks";
            Key(13);
        }
        // Setting 30 switches indication 132 + on.
        Pw_Window* w = GUI_OpenNode(GUI_GetTopScreen(), 199, 0, 0, 0);
        ASSERT_NE(w, nullptr);
        const uint32_t on = UIMMI_IndicationOnCountForTest(133);
        if (Record(w)->items[Record(w)->selected].id != 2) Key(16);
        Key(14);
        EXPECT_EQ(UIMMI_IndicationOnCountForTest(133), on + 1);
        EXPECT_FALSE(drvtest::Reported(1256)) << "no setting refused";
        GUI_Shutdown(0);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << std::hex << r.info;
}

// The current value an option screen opens on, by setting: the engine's
// switches (30 is on item 1 when set), the date order of the configuration
// (0 in the default one: item 26), the colour scheme of display type 4, the
// value the screen was opened with (44); 44 and 54 stop at their ends.
TEST_F(MenuScreens, OptionScreensOpenOnTheCurrentValue) {
    const auto r = displaytest::OnDisplay([] {
        StartGui();
        struct Case {
            uint32_t node, setting;
            int on;  // the engine's switch, -1 untouched
            uint32_t item;
        } const cases[] = {
            {199, 30, 0, 2}, {199, 30, 1, 1}, {36, 3, 0, 4},   {36, 3, 1, 6},   {38, 6, 1, 1},
            {19, 41, 0, 1},  {19, 41, 1, 2},  {29, 45, 0, 18}, {29, 45, 1, 19}, {287, 50, -1, 26},
        };
        for (const Case& c : cases) {
            if (c.on >= 0) UISCR_MenuSetSwitchForTest(c.setting, static_cast<uint8_t>(c.on));
            Pw_Window* w = GUI_OpenNode(GUI_GetTopScreen(), c.node, 0, 0, 0);
            ASSERT_NE(w, nullptr) << c.setting;
            ASSERT_EQ(Record(w)->setting, c.setting);
            EXPECT_EQ(Record(w)->items[Record(w)->selected].id, c.item) << c.setting << " switch " << c.on;
            EXPECT_EQ(Record(w)->wrap, 1u) << c.setting;
            Key(13);
        }
        HAL_SetDisplayType(4);
        Pw_Window* w = GUI_OpenNode(GUI_GetTopScreen(), 405, 0, 0, 0);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(Record(w)->items[Record(w)->selected].id, 83u) << "type 4 is item 83";
        Key(13);
        HAL_SetDisplayType(1);

        UISCR_MenuSetSwitchForTest(54, 1);
        w = GUI_OpenNode(GUI_GetTopScreen(), 386, 0, 0, 0);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(Record(w)->items[Record(w)->selected].id, 19u);
        EXPECT_EQ(Record(w)->wrap, 0u) << "setting 54 does not wrap";
        Key(16);
        EXPECT_EQ(Record(w)->selected, 1u) << "stays on the last item";
        Key(13);
        for (const uint32_t value : {0u, 1u}) {
            UISCR_Menu m;
            UISCR_MenuInit(&m, 353, 0, SelectAndClose);
            UISCR_MenuAddChoice(&m, 27);
            UISCR_MenuAddChoice(&m, 28);
            m.body.subject = 44;
            m.body.default_item = 0;
            UISCR_MenuOpen(&m, value);
            w = GUI_GetActiveWidget();
            ASSERT_EQ(Record(w)->setting, 44u);
            EXPECT_EQ(Record(w)->items[Record(w)->selected].id, value == 1 ? 28u : 27u) << value;
            EXPECT_EQ(Record(w)->wrap, 0u) << "setting 44 does not wrap";
            Key(13);
        }
        for (const uint32_t code : {1479u, 1943u, 1948u}) EXPECT_FALSE(drvtest::Reported(code)) << code;
        GUI_Shutdown(0);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << std::hex << r.info;
}

// On a trunked radio a digit leaves the menu for its digit node, opened with
// the key under the menu's parent (node 137 not for "*" and "#"); the send
// key opens the highlighted item when it is one of the send-key items, and
// otherwise returns to the main display (the scheduled redraw brings it
// back on top, closing the menu).
TEST_F(MenuScreens, TrunkedMenuDigitsAndSendKey) {
    const auto r = displaytest::OnDisplay([] {
        // the default configuration's menu, on a radio that then turns out
        // to be trunked
        StartGui();
        Pw_Window* top = GUI_GetTopScreen();
        Pw_Window* menu = GUI_OpenNode(top, 415, 0, 0, 0);
        ASSERT_NE(menu, nullptr);
        UIMMI_SetSystemType(2);
        Record(menu)->head.number = 137;
        Key(11);
        EXPECT_EQ(GUI_GetActiveWidget(), menu) << "no digit node 137 for *";
        Key(23);
        EXPECT_EQ(GUI_GetActiveWidget(), top) << "the first item is not opened: back to the main display";
        EXPECT_EQ(top->child_count, 1u) << "the menu closed, the main display's info area kept";
        UIMMI_SetSystemType(0);
        menu = GUI_OpenNode(top, 415, 0, 0, 0);
        ASSERT_NE(menu, nullptr);
        UIMMI_SetSystemType(2);
        Record(menu)->head.number = 404;
        Key(4);
        Pw_Window* opened = GUI_GetActiveWidget();
        ASSERT_NE(opened, menu);
        EXPECT_EQ(NodeOf(opened), 404u);
        EXPECT_EQ(opened->parent, top) << "the menu closed first";
        Key(13);

        UIMMI_SetSystemType(0);
        menu = GUI_OpenNode(top, 415, 0, 0, 0);
        ASSERT_NE(menu, nullptr);
        UIMMI_SetSystemType(2);
        Record(menu)->items[0].id = 404;
        Key(23);
        EXPECT_EQ(GUI_GetActiveWidget(), top) << "404 is not a send-key item: back to the main display";
        UIMMI_SetSystemType(0);
        menu = GUI_OpenNode(top, 415, 0, 0, 0);
        ASSERT_NE(menu, nullptr);
        UIMMI_SetSystemType(2);
        Record(menu)->items[0].id = 322;
        Key(23);
        ASSERT_NE(GUI_GetActiveWidget(), menu);
        EXPECT_EQ(NodeOf(GUI_GetActiveWidget()), 127u) << "322 opened as select would (refused here: node 127)";
        UIMMI_SetSystemType(0);
        GUI_Shutdown(0);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << std::hex << r.info;
}

// On a conventional radio a digit in a menu is the idle screen's digit: with
// the view idle, the idle digit node (92) opens with the key, over the menu
// (closing it returns to the menu).
TEST_F(MenuScreens, ConventionalMenuDigitIsTheIdleDigit) {
    const auto r = displaytest::OnDisplay([] {
        StartGui();
        displaytest::OpenQueue(OS_TASK_PERS);  // the dial entry's requests
        Pw_Window* menu = GUI_OpenNode(GUI_GetTopScreen(), 415, 0, 0, 0);
        ASSERT_NE(menu, nullptr);
        Key(5);
        ASSERT_NE(GUI_GetActiveWidget(), menu);
        EXPECT_EQ(NodeOf(GUI_GetActiveWidget()), 92u);
        EXPECT_EQ(GUI_GetActiveWidget()->parent, menu);
        GUI_Shutdown(0);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << std::hex << r.info;
}

// The menu of node 211 asks for the waiting notice when it has the focus;
// a closing menu ends the mode change it waited for; a new theme gives a
// menu the new scheme's colours.
TEST_F(MenuScreens, NoticeCheckModeRequestAndTheme) {
    const auto r = displaytest::OnDisplay([] {
        StartGui();
        displaytest::OpenQueue(OS_TASK_PERS);
        auto focus_calls = [](uint32_t id) {
            UISCR_Menu m;
            UISCR_MenuInit(&m, id, 0, SelectAndStay);
            UISCR_MenuAddChoice(&m, 1);
            UISCR_MenuOpen(&m, 0);
            Pw_Window* w = GUI_GetActiveWidget();
            displaytest::RunEngineCalls();
            Pw_Event e{Pw_EV_FOCUS_IN, w, 0, 0};
            w->event(&e);
            const unsigned calls = displaytest::RunEngineCalls();
            Key(13);
            return calls;
        };
        EXPECT_EQ(focus_calls(211), focus_calls(353) + 1) << "the notice check is posted";

        Pw_Window* menu = GUI_OpenNode(GUI_GetTopScreen(), 415, 0, 0, 0);
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(UIMMI_RequestModeChange(menu, 3, 0, 0, nullptr, 0));
        EXPECT_TRUE(UIMMI_IsModeRequestPending());
        Key(13);
        EXPECT_FALSE(UIMMI_IsModeRequestPending()) << "the closed menu ends the request";

        menu = GUI_OpenNode(GUI_GetTopScreen(), 415, 0, 0, 0);
        ASSERT_NE(menu, nullptr);
        Record(menu)->head.background = nullptr;  // as left by an older scheme
        Record(menu)->head.text_colour = nullptr;
        Pw_WindowNotifyTree(menu);
        EXPECT_EQ(Record(menu)->head.background, UIMMI_GetRoleColour(24));
        EXPECT_EQ(Record(menu)->head.text_colour, UIMMI_GetRoleColour(25));
        GUI_Shutdown(0);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << std::hex << r.info;
}

// The backlight choice lights the display as the highlighted mode would
// (item 4 off, 5 and 6 on) without changing the mode, and leaving it
// without a choice lights the display as the mode says again.
TEST_F(MenuScreens, BacklightChoicePreviewsAndLeavingRestores) {
    const auto r = displaytest::OnDisplay([] {
        StartGui();
        UIMMI_SetIlluminationMode(UIMMI_ILLUM_OFF);
        Pw_Window* w = GUI_OpenNode(GUI_GetTopScreen(), 41, 0, 0, 0);
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(Record(w)->items[Record(w)->selected].id, 4u);
        Key(16);  // item 5: automatic
        EXPECT_EQ(UIMMI_IlluminationIsOn(), 1u);
        EXPECT_EQ(UIMMI_GetIlluminationMode(), UIMMI_ILLUM_OFF) << "only a preview";
        Key(15);  // item 4: off
        EXPECT_EQ(UIMMI_IlluminationIsOn(), 0u);
        Key(16);
        Key(16);  // item 6: on
        EXPECT_EQ(UIMMI_IlluminationIsOn(), 1u);
        Key(13);
        EXPECT_EQ(UIMMI_IlluminationIsOn(), 0u) << "the off mode is back";
        EXPECT_EQ(UIMMI_GetIlluminationMode(), UIMMI_ILLUM_OFF);
        GUI_Shutdown(0);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << std::hex << r.info;
}

// The items the menu opens in their own way: 77 (as 78) opens without
// indication 5; 11 (as 13, 14 and 134) only opens: no indication 5 and no
// refusal screen (127) when it does not open; 305 closes every menu back to
// the main display and runs the engine's step.
TEST_F(MenuScreens, MenuItemsOpenedTheirOwnWay) {
    const auto r = displaytest::OnDisplay([] {
        StartGui();
        Pw_Window* top = GUI_GetTopScreen();
        Pw_Window* menu = GUI_OpenNode(top, 415, 0, 0, 0);
        ASSERT_NE(menu, nullptr);
        Record(menu)->items[0].id = 77;
        uint32_t accepted = UIMMI_IndicationOnCountForTest(5);
        Key(14);
        ASSERT_NE(GUI_GetActiveWidget(), menu);
        EXPECT_EQ(NodeOf(GUI_GetActiveWidget()), 77u);
        EXPECT_EQ(UIMMI_IndicationOnCountForTest(5), accepted);
        GUI_CloseWindow(GUI_GetActiveWidget());
        displaytest::RunEngineCalls();
        ASSERT_EQ(GUI_GetActiveWidget(), menu);
        Record(menu)->items[0].id = 11;  // no screen in the default configuration
        accepted = UIMMI_IndicationOnCountForTest(5);
        Key(14);
        EXPECT_EQ(GUI_GetActiveWidget(), menu) << "no refusal screen";
        EXPECT_EQ(UIMMI_IndicationOnCountForTest(5), accepted);
        Key(16);
        Key(16);
        Key(14);  // Settings
        Pw_Window* settings = GUI_GetActiveWidget();
        ASSERT_NE(settings, menu);
        Record(settings)->items[0].id = 305;
        UIMMI_LinkResetForTest();
        Key(14);
        EXPECT_EQ(UIMMI_LinkCount("UIMMI_EngineStep"), 1u);
        EXPECT_NE(GUI_GetActiveWidget(), settings);
        EXPECT_NE(GUI_GetActiveWidget(), menu);
        GUI_Shutdown(0);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << std::hex << r.info;
}

// Every node the default menu reaches, with every view condition that
// offers one of its entries, opens without a menu or text report.
TEST_F(MenuScreens, EveryNodeReachableFromTheMainMenuOpens) {
    const auto r = displaytest::OnDisplay([] {
        StartGui();
        UIMMI_ViewQuerySetForTest(UIMMI_VQ_BM, 1);  // offers the contacts
        Pw_Window* menu = GUI_OpenNode(GUI_GetTopScreen(), 415, 0, 0, 0);
        ASSERT_NE(menu, nullptr);
        std::set<uint32_t> opened;
        std::vector<Pw_Window*> stack{menu};
        std::function<void(Pw_Window*)> walk = [&](Pw_Window* w) {
            const UISCR_MenuWindow copy = *Record(w);
            for (uint32_t i = 0; i < copy.entries; ++i) {
                const UISCR_MenuDisplayItem& item = copy.items[i];
                opened.insert(item.id);
                const uint16_t row = UISCR_IsDataMenuNode(item.id) ? item.row : 0;
                Pw_Window* child = GUI_OpenNode(w, item.id, 0, item.text_id, row);
                if (child == nullptr) continue;
                if (UISCR_IsDataMenuNode(item.id)) walk(child);
                if (GUI_GetWindowRecord(child) != nullptr) GUI_CloseWindow(child);
                displaytest::RunEngineCalls();
            }
        };
        walk(menu);
        EXPECT_EQ(opened, (std::set<uint32_t>{2, 3, 412, 404, 250, 406, 325}));
        for (const uint32_t code : {117u, 173u, 274u, 665u, 903u}) {
            for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) {
                EXPECT_NE(SYSERR_RecentAt(i)->code, code) << "node " << SYSERR_RecentAt(i)->aux1;
            }
        }
        GUI_Shutdown(0);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << std::hex << r.info;
}

// A record switch reopens the screen with the focus when it is one of the
// screens' own (the display-rotation choice comes back afresh, on the current
// setting, under the same parent); the idle screen, a data-driven menu and a
// node that is not open stay as they are. A closing child refreshes its
// data-driven parent menu from the database.
TEST_F(MenuScreens, FocusedChoiceReopensAndAParentMenuRereadsItsItems) {
    const auto r = displaytest::OnDisplay([] {
        StartGui();
        HAL_SetDisplayFlip(0);
        Pw_Window* top = GUI_GetTopScreen();
        Pw_Window* idle = GUI_GetActiveWidget();
        UISCR_ReopenScreen(UISCR_GetFocusNode());
        EXPECT_EQ(GUI_GetActiveWidget(), idle) << "the idle screen is not reopened";

        Pw_Window* menu = GUI_OpenNode(top, 415, 0, 0, 0);
        ASSERT_NE(menu, nullptr);
        Key(16);
        Key(16);
        UISCR_ReopenScreen(UISCR_GetFocusNode());
        EXPECT_EQ(GUI_GetActiveWidget(), menu) << "a data-driven menu is not reopened";
        EXPECT_EQ(Record(menu)->selected, 2u);

        Key(14);  // Settings
        Pw_Window* settings = GUI_GetActiveWidget();
        Key(14);  // Display rotation, on "Off"
        Key(16);
        Pw_Window* rotation = GUI_GetActiveWidget();
        ASSERT_EQ(UISCR_GetFocusNode(), 404u);
        EXPECT_EQ(Record(rotation)->selected, 1u);
        UISCR_ReopenScreen(UISCR_GetFocusNode());
        displaytest::RunEngineCalls();
        rotation = GUI_GetActiveWidget();
        ASSERT_EQ(UISCR_GetFocusNode(), 404u);
        EXPECT_EQ(rotation->parent, settings);
        EXPECT_EQ(Record(rotation)->selected, 0u) << "opened afresh";

        UISCR_ReopenScreen(406);  // not open: nothing
        EXPECT_EQ(GUI_GetActiveWidget(), rotation);

        Record(settings)->items[0].text[0] = '?';
        GUI_RefreshParentMenu(404);
        EXPECT_EQ(Texts(settings)[0], "Display rotation") << "the parent menu read its items again";
        Record(menu)->items[0].text[0] = '?';
        GUI_RefreshParentMenu(415);  // not open on the active chain as a node: nothing
        EXPECT_EQ(Texts(menu)[0], "?ones");
        GUI_Shutdown(0);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << std::hex << r.info;
}

}  // namespace

}  // namespace menu_screens_test
