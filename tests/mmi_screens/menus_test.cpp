// Menus without a screen: the code-built menu record and its ninth item, the
// node index over the programmed menu rows (which function and which row a
// node stands for), the entry point by menu mode, which programmed entries a
// menu shows, and the re-layout that keeps the highlight on its node.
#include "mmi_screens/screens/uiscr_menu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "PicoWindows-1.3/src/pw_window.h"
#include "gui/gui_screen_manager.h"
#include "location/geo_clock.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_view_queries.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "tests/drivers/driver_support.h"
#include "tests/storage/db_test_support.h"

namespace menus_test {

namespace {

using codeplug::FieldSpec;
using drvtest::ReportsOf;

struct Entry {
    uint16_t mode, function, row;
};
struct Row {
    uint16_t function, next, first, count;
    const char* label;
    uint16_t attribute;
};

class Menus : public dbtest::DbFixture {
protected:
    // Database 2 with the menu tables, the labels of the soft keys and the
    // values the tree's fill reads.
    void LoadMenus(const std::vector<Entry>& entries, const std::vector<Row>& rows) {
        codeplug::ImageBuilder b(2);
        b.AddIdentity();
        auto& e = b.AddTable(0x04, static_cast<uint32_t>(entries.size()),
                             dbtest::Fields({{0x00, FieldSpec{16, 1}}, {0x01, FieldSpec{16, 1}}, {0x02, FieldSpec{16, 1}}}));
        for (uint32_t i = 0; i < entries.size(); ++i) {
            e.Set(0x00, i, 0, entries[i].mode).Set(0x01, i, 0, entries[i].function).Set(0x02, i, 0, entries[i].row);
        }
        auto& r = b.AddTable(0x05, static_cast<uint32_t>(rows.size()),
                             dbtest::Fields({{0x00, FieldSpec{16, 1}},
                                             {0x02, FieldSpec{16, 1}},
                                             {0x04, FieldSpec{16, 1}},
                                             {0x05, FieldSpec{8, 20, 1}},
                                             {0x06, FieldSpec{16, 1}},
                                             {0x07, FieldSpec{16, 1}}}));
        for (uint32_t i = 0; i < rows.size(); ++i) {
            const Row& row = rows[i];
            r.Set(0x00, i, 0, row.function).Set(0x02, i, 0, row.next).Set(0x04, i, 0, row.first);
            r.Set(0x06, i, 0, row.count).Set(0x07, i, 0, row.attribute);
            if (row.label != nullptr) r.SetBytes(0x05, i, row.label);
        }
        b.AddTable(0x53, 1, dbtest::Fields({{0x00, FieldSpec{32, 1}}}));
        b.AddTable(0x64, 1, dbtest::Fields({{0x00, FieldSpec{32, 1}}}));
        b.AddTable(0x55, 1, dbtest::Fields({{0x00, FieldSpec{32, 1}}}));
        b.AddTable(0x26, 1, dbtest::Fields({{0x00, FieldSpec{32, 1}}}));
        auto& labels = b.AddTable(0x52, 30, dbtest::Fields({{0x00, FieldSpec{8, 8, 1}}}));
        labels.SetBytes(0x00, 1, "Back");
        labels.SetBytes(0x00, 22, "Select");
        ASSERT_TRUE(Load(b));
    }
};

// Runs the body in a kernel boot on a conventional radio with the tree
// filled and a new menu index; a fatal stop fails the test.
void OnRadio(std::function<void()> body) {
    static std::function<void()> run;
    run = std::move(body);
    const dbtest::Stop s = dbtest::RunForStop([] {
        SYSERR_ResetForTest();
        GUI_ScreenManagerResetForTest();  // no screens of an earlier test's display
        UISCR_MenuResetForTest();
        UIMMI_MenuTreeResetForTest();
        UIMMI_SetSystemType(0);  // the attachment's conventional kind
        UIMMI_FillMenuTree(1);
        run();
    });
    EXPECT_FALSE(s.stopped) << s.code << " " << std::hex << s.info;
}

int Select(Pw_Window*, uint32_t) { return 1; }

TEST_F(Menus, CodeBuiltMenuItemsDefaultAndTheNinthItem) {
    LoadMenus({{0, 0, 0}}, {{0, 0, 0, 0, nullptr, 0}});
    OnRadio([] {
        UISCR_Menu m;
        std::memset(&m, 0xA5, sizeof m);
        UISCR_MenuInit(&m, 353, 191, Select);
        EXPECT_EQ(m.id, 353u);
        EXPECT_EQ(m.body.title, 191u);
        EXPECT_EQ(m.body.on_select, &Select);
        EXPECT_EQ(m.body.left_label, 1u);
        EXPECT_EQ(m.body.right_label, 22u);
        EXPECT_EQ(m.body.item_count, 0u);
        EXPECT_EQ(m.body.on_open, nullptr);
        EXPECT_EQ(m.body.subject, 0u);

        static const char kText[] = "Seventh";
        UISCR_MenuAddItem(&m, 44, 235);
        UISCR_MenuAddChoice(&m, 2);
        for (uint32_t id = 50; id < 54; ++id) UISCR_MenuAddItem(&m, id, 300 + id);
        UISCR_MenuAddItemText(&m, 60, kText);
        UISCR_MenuAddItem(&m, 61, 0);
        EXPECT_EQ(m.body.default_item, 44u) << "the first item added is the default";
        EXPECT_EQ(m.body.items[1].text_id, 0u);
        EXPECT_EQ(m.body.items[6].text, kText);
        UISCR_MenuSetDefaultItem(&m, 52);
        UISCR_MenuSetStyleFlag(&m);
        const UISCR_Menu before = m;
        UISCR_MenuAddItem(&m, 70, 1);
        UISCR_MenuAddItemText(&m, 71, kText);
        EXPECT_EQ(ReportsOf(2710, 353), 1u);
        EXPECT_EQ(ReportsOf(2731, 353), 1u);
        EXPECT_EQ(std::memcmp(&before, &m, sizeof m), 0) << "a ninth item leaves the menu as it was";
        EXPECT_EQ(m.body.item_count, 8u);
        EXPECT_EQ(m.body.default_item, 52u);
        EXPECT_EQ(m.body.style_flag, 1u);

        // Opening copies the body into the menu's node as a choice menu.
        UISCR_MenuOpen(&m, 0);
        EXPECT_EQ(UIMMI_GetNodeKind(353), UIMMI_KIND_CHOICE_MENU);
        const UIMMI_ChoiceBody& body = UIMMI_GetNodeBody(353)->choice;
        EXPECT_EQ(body.item_count, 8u);
        EXPECT_EQ(body.items[7].item_id, 61u);
        EXPECT_EQ(body.on_select, &Select);
    });
}

// Rows: 1 the main menu of function 46; two rows of function 73 (the last
// wins); a row of function 326 beside one of function 1 (both node 412: the
// higher function is the node's); a row of a function no node serves.
TEST_F(Menus, NodeIndexRowNodesAndEntryPointsByMode) {
    LoadMenus({{0, 0, 0}, {1, 14, 1}, {2, 46, 1}, {0, 238, 7}, {1, 238, 8}, {0, 256, 6}},
              {{0, 0, 0, 0, nullptr, 0},
               {46, 0, 2, 1, "Menu", 0},
               {73, 0, 0, 0, "Zones", 0},
               {1, 0, 0, 0, "Settings", 0},
               {326, 0, 0, 0, "More", 0},
               {73, 0, 0, 0, "Zones again", 0},
               {6, 0, 0, 0, "Unserved", 0},
               {238, 0, 0, 0, "Special", 0},
               {238, 0, 0, 0, "Special 2", 0}});
    OnRadio([] {
        EXPECT_EQ(UISCR_GetMenuDbRow(3), 5u) << "two rows with one function: the last";
        EXPECT_EQ(UISCR_GetMenuDbRow(412), 4u) << "two functions on one node: the higher";
        EXPECT_EQ(UISCR_GetMenuDbRow(250), 0u) << "a node without a row";
        EXPECT_EQ(UISCR_GetRowFunction(2), 73u);

        struct NodeCase {
            uint16_t row;
            uint32_t node;
            uint32_t report;  // with the row as first value; 0 none
        };
        const NodeCase nodes[] = {{1, 415, 0}, {2, 3, 0}, {3, 412, 0}, {6, 408, 665}, {0, 0, 665}};
        for (const NodeCase& c : nodes) {
            SYSERR_ResetForTest();
            EXPECT_EQ(UISCR_GetRowNode(c.row), c.node) << c.row;
            EXPECT_EQ(SYSERR_RecentCount(), c.report == 0 ? 0u : 1u) << c.row;
            if (c.report != 0) {
                EXPECT_EQ(ReportsOf(c.report, c.row), 1u) << c.row;
            }
        }

        // Conventional: mode 2, and mode 0 for 336, 337 and 425..429.
        struct EntryCase {
            uint32_t system_kind, node;  // the attachment's kinds: 0 conventional, 2 trunked
            uint16_t row;
        };
        const EntryCase cases[] = {{0, 415, 1}, {0, 413, 0}, {0, 336, 6}, {0, 425, 7}, {0, 3, 0},
                                   {2, 413, 1}, {2, 415, 0}, {2, 336, 6}, {2, 425, 7}};
        for (const EntryCase& c : cases) {
            UIMMI_SetSystemType(c.system_kind);
            EXPECT_EQ(UISCR_FindMenuEntry(c.node), c.row) << "kind " << c.system_kind << " node " << c.node;
        }
        EXPECT_EQ(UISCR_IsDataMenuNode(411), 0);
        EXPECT_EQ(UISCR_IsDataMenuNode(412), 1);
        EXPECT_EQ(UISCR_IsDataMenuNode(429), 1);
    });
    // A node id beyond the tree and a menu table of a database that is not
    // loaded stop the radio.
    EXPECT_TRUE(dbtest::RunForStop([] { UISCR_FindMenuEntry(430); }).stopped);
    DB_InstallVersion(2, nullptr);
    EXPECT_TRUE(dbtest::RunForStop([] {
                    UISCR_MenuResetForTest();
                    UISCR_FindMenuEntry(415);
                }).stopped);
}

// A function index above 326: the row's node is 0 with a report; in the
// index build it is a bounds violation.
TEST_F(Menus, FunctionBeyondTheMap) {
    LoadMenus({{0, 0, 0}}, {{0, 0, 0, 0, nullptr, 0}, {400, 0, 0, 0, "Beyond", 0}});
    OnRadio([] {
        EXPECT_EQ(UISCR_GetRowNode(1), 0u);
        EXPECT_EQ(ReportsOf(673, 1), 1u);
    });
    EXPECT_TRUE(dbtest::RunForStop([] {
                    UISCR_MenuResetForTest();
                    UISCR_BuildMenuIndex();
                }).stopped);
}

// Row 1's menu: zones (offered), a submenu whose entries are never offered,
// the same under function 178, channels (offered). Row 8: a submenu whose
// only entry is row 0.
TEST_F(Menus, OfferedEntriesHiddenSubmenusAndRowZero) {
    LoadMenus({{0, 0, 0}, {2, 46, 1}},
              {{0, 0, 0, 0, nullptr, 0},
               {46, 0, 2, 4, "Menu", 0},
               {73, 3, 0, 0, "Zones", 0},
               {1, 4, 6, 2, "Refused", 0},
               {178, 5, 6, 2, "Always", 0},
               {12, 0, 0, 0, "Channels", 0},
               {123, 7, 0, 0, "Never A", 0},
               {26, 0, 0, 0, "Never B", 0},
               {1, 0, 0, 1, "Row zero", 0}});
    OnRadio([] {
        EXPECT_EQ(UISCR_CountOfferedItems(3, 415), 0) << "every entry refused: hidden";
        EXPECT_EQ(UISCR_CountOfferedItems(4, 415), -1) << "function 178 always shows";
        EXPECT_EQ(UISCR_CountOfferedItems(2, 415), -1);
        EXPECT_EQ(UISCR_CountOfferedItems(1, 0), 3);

        UISCR_MenuWindow record{};
        UISCR_LoadMenuItems(1, &record);
        ASSERT_EQ(record.entry_count, 3u);
        EXPECT_EQ(std::vector<uint16_t>(record.entry_rows, record.entry_rows + 3), (std::vector<uint16_t>{2, 4, 5}));
        // Refusing channels (the radio view's status byte) shows at the next load.
        UIMMI_ViewQuerySetForTest(UIMMI_VQ_B, 1);
        UISCR_LoadMenuItems(1, &record);
        EXPECT_EQ(record.entry_count, 2u);
        UISCR_LoadMenuItems(3, &record);
        EXPECT_EQ(record.entry_count, 0u);
        EXPECT_EQ(record.entry_rows, nullptr);

        SYSERR_ResetForTest();
        UISCR_LoadMenuItems(8, &record);
        ASSERT_EQ(record.entry_count, 1u);
        EXPECT_EQ(record.entry_rows[0], 0u) << "row 0 is reported and kept";
        EXPECT_EQ(ReportsOf(903, 8), 1u);
        OS_Free(record.entry_rows);
    });
}

// Twelve programmed entries with distinct nodes, two of them submenus
// (node 412); the record's rows are replaced as a reload would, then laid
// out again over four visible lines.
TEST_F(Menus, RelayoutKeepsTheHighlightOnItsNode) {
    const uint16_t functions[] = {73, 12, 245, 247, 251, 2, 3, 8, 1, 75, 9, 10};
    std::vector<Row> rows = {{0, 0, 0, 0, nullptr, 0}};
    for (const uint16_t f : functions) rows.push_back({f, 0, 0, 0, "Entry", 0});
    LoadMenus({{0, 0, 0}}, rows);
    OnRadio([] {
        struct Case {
            const char* what;
            std::vector<uint16_t> before, after;
            uint8_t selected, first;  // before
            uint32_t visible;
            uint8_t want_selected, want_first, want_last;
        };
        const Case cases[] = {
            {"all fit", {1, 2, 3, 4, 5}, {2, 3, 4}, 3, 1, 4, 2, 0, 2},
            {"an entry before it vanished: the line is kept", {1, 2, 3, 4, 5, 6, 7, 8}, {1, 3, 4, 5, 6, 7, 8}, 5, 3, 4,
             4, 2, 5},
            {"near the end: the window ends with the list", {1, 2, 3, 4, 5, 6}, {7, 8, 1, 2, 3, 4, 5}, 4, 3, 4, 6, 3,
             6},
            {"it moved above its line: the window starts at 0", {1, 2, 3, 4, 5, 6, 7}, {3, 4, 5, 6, 7, 8}, 4, 1, 4, 2,
             0, 3},
            {"its node is gone: the first entry", {1, 2, 3, 4, 5}, {1, 2, 4, 5, 6}, 2, 0, 4, 0, 0, 3},
            {"a submenu follows its row", {9, 10, 1, 2, 3}, {1, 9, 10, 2, 3}, 1, 0, 4, 2, 1, 4},
        };
        for (const Case& c : cases) {
            UISCR_MenuWindow r{};
            std::vector<uint16_t> rows_before = c.before;
            r.entry_rows = rows_before.data();
            r.entry_count = static_cast<uint16_t>(rows_before.size());
            UISCR_LayoutMenuItems(&r, 20);
            r.selected = c.selected;
            r.first_shown = c.first;
            std::vector<uint16_t> rows_after = c.after;
            r.entry_rows = rows_after.data();
            r.entry_count = static_cast<uint16_t>(rows_after.size());
            UISCR_LayoutMenuItems(&r, c.visible);
            EXPECT_EQ(r.selected, c.want_selected) << c.what;
            EXPECT_EQ(r.first_shown, c.want_first) << c.what;
            EXPECT_EQ(r.last_shown, c.want_last) << c.what;
            EXPECT_EQ(r.entries, c.after.size()) << c.what;
            r.entry_rows = nullptr;
        }
    });
}

// A menu row of function 161 (the clock's) opened while the clock is not
// known clears the clock-set flag (event 0x8051); another row does not.
TEST_F(Menus, ClockMenuClearsAnUnknownClock) {
    LoadMenus({{0, 0, 0}}, {{0, 0, 0, 0, nullptr, 0},
                            {161, 0, 3, 1, "Clock", 0},
                            {1, 0, 3, 1, "Other", 0},
                            {73, 0, 0, 0, "Zones", 0}});
    OnRadio([] {
        const OS_TaskRecord* row = OS_GetTaskRecord(OS_TASK_UIMMI_ENGINE);
        OS_QueueInit(OS_GetTaskQueue(OS_TASK_UIMMI_ENGINE), row->pool.get(), row->pool_units, 0, 0, 0);
        Pw_Init();
        static Pw_Display display{};
        static Pw_Device device{};
        Pw_DisplayInit(128, 64, &device, &display);
        auto events = [] {
            std::vector<uint16_t> out;
            drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [&out](OS_Message* m) { out.push_back(m->number); });
            return out;
        };
        ASSERT_EQ(GEO_IsClockSet(), 0u);
        Pw_Window* other = UISCR_CreateMenuWindow(&display.root, 0, 0, 2);
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(events(), std::vector<uint16_t>{});
        Pw_Window* clock = UISCR_CreateMenuWindow(&display.root, 0, 0, 1);
        ASSERT_NE(clock, nullptr);
        EXPECT_EQ(events(), std::vector<uint16_t>{0x8051});
        const auto* r = static_cast<const UISCR_MenuWindow*>(clock->user_data);
        EXPECT_EQ(r->function, 161u);
        EXPECT_EQ(r->entries, 1u);
        EXPECT_EQ(r->head.node_id, 412u);
        EXPECT_STREQ(r->head.title, "Clock");
        EXPECT_EQ(UISCR_CreateMenuWindow(&display.root, 0, 0, 3), nullptr) << "a row that is not a menu";
    });
}

// The cursor of a menu window: moves with and without wrap, and the plain
// steps.
TEST(MenuCursor, MovesWrapsAndStops) {
    UISCR_MenuWindow r{};
    r.entries = 5;
    r.first_shown = 0;
    r.last_shown = 2;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(UISCR_MenuCursorDown(&r, 0), 1);
    EXPECT_EQ(r.selected, 4u);
    EXPECT_EQ(r.first_shown, 2u);
    EXPECT_EQ(r.last_shown, 4u);
    EXPECT_EQ(UISCR_MenuCursorDown(&r, 0), 0) << "the last item without wrap";
    EXPECT_EQ(UISCR_MenuCursorDown(&r, 1), 1);
    EXPECT_EQ(r.selected, 0u);
    EXPECT_EQ(r.first_shown, 0u);
    EXPECT_EQ(r.last_shown, 2u);
    EXPECT_EQ(UISCR_MenuCursorUp(&r, 0), 0) << "the first item without wrap";
    EXPECT_EQ(UISCR_MenuCursorUp(&r, 1), 1);
    EXPECT_EQ(r.selected, 4u);
    EXPECT_EQ(r.first_shown, 2u);
    EXPECT_EQ(r.last_shown, 4u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(UISCR_MenuCursorUp(&r, 0), 1);
    EXPECT_EQ(r.selected, 1u);
    EXPECT_EQ(r.first_shown, 1u) << "the window follows the highlight up";
    EXPECT_EQ(r.last_shown, 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(UISCR_MenuCursorDown(&r, 0), 1);
    UISCR_MenuStepForward(&r);
    EXPECT_EQ(r.selected, 0u);
    UISCR_MenuStepBack(&r);
    EXPECT_EQ(r.selected, 4u);
    UISCR_MenuWindow empty{};
    EXPECT_EQ(UISCR_MenuCursorDown(&empty, 1), 0);
    EXPECT_EQ(UISCR_MenuCursorUp(&empty, 1), 0);
}

}  // namespace

}  // namespace menus_test
