// List-selection screens on the started GUI with the default configuration:
// the list requests they send to the "PERS task" and the answers they take
// (open, pages, moves, type-ahead), their rows and display lines, their keys
// and the next-node rule, and the entry check.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "PicoWindows-1.3/src/pw_window.h"
#include "drivers/panel_caps.h"
#include "gui/gui_open.h"
#include "gui/gui_popup.h"
#include "gui/gui_screen_manager.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_dial.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_keys.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_view_queries.h"
#include "mmi_screens/screens/uiscr_list_screen.h"
#include "mmi_screens/screens/uiscr_list_window.h"
#include "mmi_screens/screens/uiscr_menu.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "system/be_bytes.h"
#include "system/util_text.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "tests/drivers/driver_support.h"
#include "tests/mmi/uimmi_display_support.h"
#include "tests/storage/db_test_support.h"
#include "tests/storage/default_config_image.h"

namespace uiscr_list_screen_test {

namespace {

using displaytest::Bytes;

class ListScreens : public dbtest::DbFixture {
protected:
    void SetUp() override {
        dbtest::DbFixture::SetUp();
        ASSERT_TRUE(Load(2, dbtest::DefaultConfigImage(2)));
    }
};

constexpr uint8_t kTag = 7;
Pw_Window* g_parent = nullptr;
constexpr uint8_t kProvider = 3;

// The GUI of the default radio (conventional) or of a trunked one.
void StartGui(bool trunked = false) {
    GUI_ScreenManagerResetForTest();
    UIMMI_RecordsResetForTest();  // an earlier board's records are gone with its heap
    UIMMI_IndReqResetForTest();
    UIMMI_ViewQueriesResetForTest();
    UIMMI_KeysResetForTest();
    UISCR_MenuResetForTest();
    UISCR_ListScreenResetForTest();
    UIMMI_DialResetForTest();
    UISCR_ListWindowResetForTest();
    g_parent = nullptr;
    displaytest::OpenQueue(OS_TASK_BUSY_BEE);
    UIMMI_SetSystemType(trunked ? 1 : 0);
    IO_PanelCapsInit();
    ASSERT_EQ(GUI_Init(6), 1);
}

UISCR_ListScreen* S(Pw_Window* w) { return UISCR_GetOwningScreen(w); }

// The default panel shows two rows; a tall parent gives a screen its six.
Pw_Window* Parent() { return g_parent != nullptr ? g_parent : GUI_GetTopScreen(); }
void UseTallParent() {
    GUI_WidgetBase head{};
    GUI_InitWidgetTemplate(&head, 0, 0);
    Pw_Window* top = GUI_GetTopScreen();
    g_parent = GUI_CreateWidgetWindow(top, 0, 0, top->width, 200, &head, sizeof head);
}

// A screen of a kind-4 node opened as the menu tree opens it.
Pw_Window* OpenNode(uint32_t node, uint32_t value = 0, uint32_t b = 0) {
    Pw_Window* w = UISCR_CreateListScreen(Parent(), node, value, b);
    UISCR_OpenListScreenByNode(w);
    return w;
}

std::vector<Bytes> Sent() { return displaytest::SentToPers(); }

std::vector<Bytes> SentOf(uint16_t number) {
    std::vector<Bytes> out;
    for (Bytes& m : Sent()) {
        if (displaytest::Number(m) == number) out.push_back(std::move(m));
    }
    return out;
}

void Signal(Pw_Window* w, const Bytes& m) {
    Pw_Event e{Pw_EV_SIGNAL, w, reinterpret_cast<uintptr_t>(m.data()), 0};
    w->event(&e);
}

void Key(Pw_Window* w, uint32_t code) {
    Pw_Event e{Pw_EV_KEY, w, GUI_PackKeyValue(code, 0, 0), 0};
    w->event(&e);
}

Bytes Answer(uint16_t number, uint16_t length) {
    Bytes m = displaytest::Incoming(number, length);
    m[9] = 0;
    m[10] = kProvider;
    m[11] = 0;
    return m;
}

Bytes Opened(uint32_t kind, uint8_t result = 1, uint8_t tag = kTag) {
    Bytes m = Answer(UILIST_MSG_OPENED, UILIST_OPENED_BYTES);
    m[12] = result;
    m[13] = tag;
    be::Put32(&m[16], kind);
    return m;
}

struct Item {
    std::string text;
    uint8_t flags = 0;
    uint32_t value = 0;
};

Bytes Page(std::vector<Item> items, int16_t moved = 0, int16_t steps = 0, uint8_t stale = 0, uint32_t mode = 0,
           uint8_t request_tag = 0, uint32_t origin = 0) {
    Bytes m = Answer(UILIST_MSG_PAGE, UILIST_PAGE_BYTES);
    m[12] = kTag;
    m[13] = request_tag;
    be::Put32(&m[16], origin);
    be::Put16(&m[20], static_cast<uint16_t>(steps));
    be::Put16(&m[22], static_cast<uint16_t>(moved));
    be::Put32(&m[24], mode);
    m[28] = stale;
    be::Put16(&m[30], static_cast<uint16_t>(items.size()));
    for (size_t i = 0; i < items.size(); ++i) {
        UILIST_PageItem p{};
        UTIL_StrCopyBounded(p.text, items[i].text.c_str(), sizeof p.text);
        p.length = static_cast<uint8_t>(std::strlen(p.text));
        p.flags = items[i].flags;
        p.value = items[i].value;
        UILIST_PutPageItem(&m[32 + i * UILIST_PAGE_ITEM_BYTES], &p);
    }
    return m;
}

std::vector<std::string> Rows(Pw_Window* w) {
    std::vector<std::string> out;
    for (const UILIST_PageItem& r : S(w)->rows) out.emplace_back(r.text);
    return out;
}

std::vector<std::string> Lines(Pw_Window* w) {
    const auto* lw = static_cast<const UISCR_ListWindow*>(S(w)->list_window->user_data);
    std::vector<std::string> out;
    for (uint32_t i = 0; i < lw->line_count; ++i) out.emplace_back(lw->lines[i].text);
    return out;
}

bool IsOpen(Pw_Window* w) { return w->parent != nullptr; }

// Opens a screen of node 64 (list kind 18) and brings it to a first page.
Pw_Window* OpenWithPage(std::vector<Item> items) {
    Pw_Window* w = OpenNode(64);
    Signal(w, Opened(18));
    Sent();
    Signal(w, Page(std::move(items), 0, 0, 1));
    return w;
}

std::vector<Item> Five() { return {{"A", 1}, {"B"}, {"C"}, {"D"}, {"E"}}; }

// Opening: 0x1C50 carries kind, wrap, value word and record value; a good
// 0x1C51 asks for the first page in pages of at most five; answers of
// another kind or another sub-address are ignored; a refusal closes.
TEST_F(ListScreens, OpenRequestAndAnswers) {
    const auto r = displaytest::OnDisplay([] {
        StartGui();
        Pw_Window* w = OpenNode(64, 0x12345678, 0x0BCD);
        std::vector<Bytes> open = SentOf(UILIST_MSG_OPEN);
        ASSERT_EQ(open.size(), 1u);
        EXPECT_EQ(open[0].size(), UILIST_OPEN_BYTES);
        EXPECT_EQ(be::Get32(&open[0][12]), 18u);
        EXPECT_EQ(be::Get32(&open[0][20]), 0x12345678u);
        EXPECT_EQ(be::Get16(&open[0][24]), 0x0BCDu);
        EXPECT_EQ(S(w)->list.state, UISCR_LIST_OPEN_REQUESTED);

        Signal(w, Opened(19));  // another kind
        Bytes other = Opened(18);
        other[9] = 1;  // another sub-address
        Signal(w, other);
        EXPECT_TRUE(SentOf(UILIST_MSG_GET_PAGE).empty());
        EXPECT_EQ(S(w)->list.state, UISCR_LIST_OPEN_REQUESTED);

        Signal(w, Opened(18));
        EXPECT_EQ(S(w)->list.tag, kTag);
        std::vector<Bytes> page = SentOf(UILIST_MSG_GET_PAGE);
        ASSERT_EQ(page.size(), 1u);
        UILIST_PageRequest req{};
        UILIST_DecodePageRequest(displaytest::AsMsg(page[0]), &req);
        EXPECT_EQ(req.index, kTag);
        EXPECT_EQ(req.steps, 0);
        EXPECT_EQ(req.size, std::min<uint32_t>(UISCR_GetVisibleRows(S(w)->list_window), 5));
        EXPECT_EQ(req.prefix_mode, 1u) << "no type-ahead on kind 18";
        EXPECT_EQ(S(w)->list.state, UISCR_LIST_PAGE_REQUESTED);
        EXPECT_EQ(drvtest::ReportsOf(870, 0), 0u);
        EXPECT_EQ(UISCR_GetSelectedIndex(w), 0u);
        // The older select request: fields in its own order; tag 255 sends nothing.
        UISCR_PostListRequest(4, 2, kTag, 0x00010203);
        UISCR_PostListRequest(4, 2, 255, 0);
        std::vector<Bytes> select = SentOf(UILIST_MSG_SELECT);
        ASSERT_EQ(select.size(), 1u);
        EXPECT_EQ(select[0][12], kTag);
        EXPECT_EQ(be::Get16(&select[0][14]), 2u);
        EXPECT_EQ(be::Get32(&select[0][16]), 4u);
        EXPECT_EQ(be::Get16(&select[0][22]), 0x0203u);

        // Node 2 of the menu tree (class 4) opens a list screen through its
        // node opener, which asks for the channel list (kind 1).
        Pw_Window* node2 = GUI_OpenNode(GUI_GetTopScreen(), 2, 0, 0, 0);
        EXPECT_EQ(UISCR_IsListScreen(node2), 1);
        std::vector<Bytes> channels = SentOf(UILIST_MSG_OPEN);
        ASSERT_EQ(channels.size(), 1u);
        EXPECT_EQ(be::Get32(&channels[0][12]), 1u);
        EXPECT_EQ(GUI_GetActiveWidget(), node2);

        // A refused open: the screen closes with notice 179 and indication 6.
        Pw_Window* refused = OpenNode(64);
        Sent();
        Signal(refused, Opened(18, 0, 255));
        EXPECT_FALSE(IsOpen(refused));
        EXPECT_EQ(GUI_LastPopupTextForTest(), 179u);
        EXPECT_EQ(UIMMI_IndicationOnCountForTest(6), 1u);
        displaytest::RunEngineCalls();
        GUI_Shutdown(0);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// The one-time list move is sent once after the first page request and
// then forgotten; node 80 asks the PERS task to prepare and opens no list.
TEST_F(ListScreens, PendingMoveAndNode80) {
    const auto r = displaytest::OnDisplay([] {
        StartGui();
        EXPECT_EQ(UISCR_DisplayModeSetListMove(64, 2), 64u);
        Pw_Window* w = OpenNode(64);
        Sent();
        Signal(w, Opened(18));
        std::vector<Bytes> pages = SentOf(UILIST_MSG_GET_PAGE);
        ASSERT_EQ(pages.size(), 2u);
        EXPECT_EQ(be::Get16(&pages[1][28]), 1u);
        EXPECT_EQ(static_cast<int16_t>(be::Get16(&pages[1][20])), 1);

        Pw_Window* again = OpenNode(64);
        Sent();
        Signal(again, Opened(18));
        EXPECT_EQ(SentOf(UILIST_MSG_GET_PAGE).size(), 1u) << "the move was used once";

        EXPECT_EQ(UISCR_DisplayModeSetListMove(94, 2), 94u);
        Pw_Window* third = OpenNode(64);
        Sent();
        Signal(third, Opened(18));
        EXPECT_EQ(SentOf(UILIST_MSG_GET_PAGE).size(), 1u) << "node 94 stores no move";

        OpenNode(80);
        std::vector<Bytes> sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(displaytest::Number(sent[0]), 0x1CED);
        EXPECT_EQ(be::Get32(&sent[0][12]), 1u);
        GUI_Shutdown(0);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// Node 94 whose dial entry cannot begin posts 0x8025 and opens no list.
TEST_F(ListScreens, Node94WithAFailingDialEntry) {
    const auto r = displaytest::OnDisplay([] {
        StartGui();
        for (uint32_t i = 0; i < UIMMI_DIAL_ENTRIES; ++i) ASSERT_TRUE(UIMMI_BeginDialEntry(2));
        Pw_Window* w = OpenNode(94);
        EXPECT_TRUE(SentOf(UILIST_MSG_OPEN).empty());
        EXPECT_EQ(S(w)->dial_started, 0u);
        unsigned closes = 0;
        drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [&closes](OS_Message* m) { closes += m->number == 0x8025; });
        EXPECT_EQ(closes, 1u);
        GUI_Shutdown(0);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// An empty first page shows the node's notice and closes the screen.
TEST_F(ListScreens, EmptyFirstPageNoticeByNode) {
    const auto r = displaytest::OnDisplay([] {
        StartGui();
        const struct {
            uint32_t node, kind, text;
        } cases[] = {{68, 20, 430}, {69, 21, 431}, {64, 18, 180}, {183, 18, 77}};
        for (const auto& c : cases) {
            Pw_Window* w = UISCR_CreateListScreen(Parent(), c.node, 0, 0);
            if (c.node == 183) {
                UISCR_StartListScreen(w, 0, 0, c.kind, nullptr);
            } else {
                UISCR_OpenListScreenByNode(w);
            }
            Signal(w, Opened(c.kind));
            Signal(w, Page({}, 0, 0, 1));
            EXPECT_FALSE(IsOpen(w)) << c.node;
            EXPECT_EQ(GUI_LastPopupTextForTest(), c.text) << c.node;
            displaytest::RunEngineCalls();
        }
        EXPECT_EQ(UIMMI_IndicationOnCountForTest(6), 4u);
        GUI_Shutdown(0);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// Moves: down at the last row scrolls the rows up and leaves the last row
// for the new entry; up at the first row the mirror; errors 688, 658, 1006.
TEST_F(ListScreens, MovesAndPageErrors) {
    const auto r = displaytest::OnDisplay([] {
        StartGui();
        UseTallParent();
        Pw_Window* w = OpenWithPage(Five());
        const uint32_t visible = UISCR_GetVisibleRows(S(w)->list_window);
        ASSERT_EQ(visible, 6u);
        EXPECT_EQ(Rows(w), (std::vector<std::string>{"A", "B", "C", "D", "E", ""}));
        EXPECT_EQ(S(w)->has_items, 1u);
        EXPECT_EQ(S(w)->several_items, 1u);

        // Down: a request of one item one step on; the answer fills the row.
        Key(w, 16);
        std::vector<Bytes> req = SentOf(UILIST_MSG_GET_PAGE);
        ASSERT_EQ(req.size(), 1u);
        EXPECT_EQ(be::Get16(&req[0][28]), 1u);
        EXPECT_EQ(static_cast<int16_t>(be::Get16(&req[0][20])), 1);
        EXPECT_EQ(req[0][31], 1u);
        Signal(w, Page({{"B"}}, 1, 1, 0, 0, 1));
        EXPECT_EQ(S(w)->highlighted, 1u);
        for (int i = 0; i < 4; ++i) {
            Key(w, 16);
            Sent();
            Signal(w, Page({{std::string(1, static_cast<char>('C' + i))}}, 1, 1, 0, 0, 1));
        }
        EXPECT_EQ(S(w)->highlighted, 5u);
        EXPECT_EQ(Rows(w), (std::vector<std::string>{"A", "B", "C", "D", "E", "F"}));
        Key(w, 16);
        Sent();
        Signal(w, Page({{"G", 2}}, 1, 1, 0, 0, 1));
        EXPECT_EQ(S(w)->highlighted, 5u);
        EXPECT_EQ(Rows(w), (std::vector<std::string>{"B", "C", "D", "E", "F", "G"}));
        EXPECT_EQ(S(w)->position, 6);
        // The end of the list: a step asked, nothing moved.
        const uint32_t ends = UIMMI_IndicationOnCountForTest(18);
        Key(w, 16);
        Sent();
        Signal(w, Page({{"G", 2}}, 0, 1, 0, 0, 1));
        EXPECT_EQ(UIMMI_IndicationOnCountForTest(18), ends + 1);

        // Up at the first row: the rows move down, the first row is new.
        for (int i = 0; i < 5; ++i) {
            Key(w, 15);
            Sent();
            Signal(w, Page({{std::string(1, static_cast<char>('F' - i))}}, -1, -1, 0, 0, 1));
        }
        EXPECT_EQ(S(w)->highlighted, 0u);
        Key(w, 15);
        Sent();
        Signal(w, Page({{"A", 1}}, -1, -1, 0, 0, 1));
        EXPECT_EQ(Rows(w), (std::vector<std::string>{"A", "B", "C", "D", "E", "F"}));

        // Origin not 0: reported, rows kept.
        Signal(w, Page({{"X"}}, 0, 0, 0, 0, 0, 2));
        EXPECT_EQ(drvtest::ReportsOf(658, 2), 1u);
        EXPECT_EQ(Rows(w)[0], "A");
        // Page mode above 1: reported, rows not stored.
        Signal(w, Page({{"Y"}}, 0, 0, 0, 2));
        EXPECT_EQ(drvtest::ReportsOf(1006, 2), 1u);
        EXPECT_EQ(Rows(w)[0], "A");
        // A one-entry list while the highlight is elsewhere.
        S(w)->highlighted = 2;
        Signal(w, Page({{"Z", 3}}));
        EXPECT_EQ(drvtest::ReportsOf(688, 2), 1u);
        EXPECT_EQ(drvtest::ReportsOf(870, 0), 0u);
        GUI_Shutdown(0);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// Display lines: a two-line row takes two lines with the continuation
// indented by three spaces; at most 12 lines are built; the rows of nodes
// 65..73 without callback carry their value text.
TEST_F(ListScreens, TwoLineRowsAndValueTexts) {
    const auto r = displaytest::OnDisplay([] {
        StartGui();
        Pw_Window* small = OpenWithPage({{"A\nB", 1}, {"C"}});
        EXPECT_EQ(Lines(small), (std::vector<std::string>{"A", "C"})) << "two rows: one line a row";
        UseTallParent();
        Pw_Window* w = OpenWithPage({{"A\nB", 1}, {"C"}});
        EXPECT_EQ(Lines(w), (std::vector<std::string>{"A", "   B", "C"}));
        Signal(w, Page({{"1\n2\n3\n4", 1}, {"5\n6\n7\n8"}, {"9\n10\n11\n12"}, {"13\n14"}, {"15"}}, 0, 0, 1));
        const std::vector<std::string> lines = Lines(w);
        ASSERT_EQ(lines.size(), 12u);
        EXPECT_EQ(lines[11], "   12");

        Pw_Window* v = UISCR_CreateListScreen(Parent(), 65, 0, 0);
        UISCR_OpenListScreenByNode(v);
        Signal(v, Opened(19));
        Signal(v, Page({{"Ch", 1, 42}}, 0, 0, 1));
        EXPECT_EQ(Rows(v)[0], "Ch\x13" "42");
        GUI_Shutdown(0);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// Type-ahead (kind 14 with the external keypad): the first key starts the
// text and asks the page again; the 16th key is refused with indication 6;
// a text that matches nothing loses its last character.
TEST_F(ListScreens, TypeAhead) {
    const auto r = displaytest::OnDisplay([] {
        StartGui(true);
        UIMMI_SetExternalKeypad();
        Pw_Window* w = UISCR_CreateListScreen(Parent(), 64, 0, 0);
        UISCR_StartListScreen(w, 0, 0, 14, nullptr);
        ASSERT_EQ(S(w)->list.typeahead, 1u);
        Signal(w, Opened(14));
        Sent();
        Signal(w, Page(Five(), 0, 0, 1));
        Key(w, 3);  // '2'
        std::vector<Bytes> req = SentOf(UILIST_MSG_GET_PAGE);
        ASSERT_EQ(req.size(), 1u);
        UILIST_PageRequest p{};
        UILIST_DecodePageRequest(displaytest::AsMsg(req[0]), &p);
        EXPECT_EQ(std::string(p.prefix), "2");
        EXPECT_EQ(p.prefix_mode, 0u);
        EXPECT_EQ(p.stale, 1u);
        EXPECT_EQ(p.tag, 1u);
        // A key while the page is outstanding: kept for the refresh.
        Key(w, 4);
        EXPECT_TRUE(SentOf(UILIST_MSG_GET_PAGE).empty());
        EXPECT_EQ(S(w)->list.refresh_needed, 1u);
        // No match: the last character goes and the page is asked again.
        Signal(w, Page({}, 0, 0, 0, 0, 1));
        EXPECT_EQ(std::string(S(w)->list.typeahead_text), "2");
        EXPECT_TRUE(IsOpen(w));
        req = SentOf(UILIST_MSG_GET_PAGE);
        ASSERT_EQ(req.size(), 1u);
        UILIST_DecodePageRequest(displaytest::AsMsg(req[0]), &p);
        EXPECT_EQ(std::string(p.prefix), "2");
        Signal(w, Page(Five(), 0, 0, 1));
        // Fifteen characters, then the sixteenth is refused.
        for (int i = 0; i < 14; ++i) {
            Key(w, 2);
            Sent();
            Signal(w, Page(Five(), 0, 0, 1));
        }
        EXPECT_EQ(S(w)->list.typeahead_length, 15u);
        const uint32_t refused = UIMMI_IndicationOnCountForTest(6);
        const size_t before = S(w)->next_node;
        Key(w, 2);
        EXPECT_EQ(UIMMI_IndicationOnCountForTest(6), refused + 1);
        EXPECT_EQ(S(w)->list.typeahead_length, 15u);
        EXPECT_TRUE(SentOf(UILIST_MSG_GET_PAGE).empty());
        EXPECT_EQ(S(w)->next_node, before);
        // Key 13 removes one character.
        Key(w, 13);
        EXPECT_EQ(S(w)->list.typeahead_length, 14u);
        req = SentOf(UILIST_MSG_GET_PAGE);
        ASSERT_EQ(req.size(), 1u);
        EXPECT_EQ(req[0][32], 14u);
        GUI_Shutdown(0);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// Keys: a blank left label refuses key 13; keypad keys are refused in
// conventional mode; outside it they open the next node, after the current
// entry was selected when the screen asks for that (0x1C80 with 3 runs it).
TEST_F(ListScreens, KeysAndNextNode) {
    const auto r = displaytest::OnDisplay([] {
        StartGui();
        Pw_Window* w = OpenWithPage(Five());
        std::memset(S(w)->head.label1.text, ' ', 4);
        Key(w, 13);
        EXPECT_TRUE(IsOpen(w));
        EXPECT_EQ(UIMMI_IndicationOnCountForTest(6), 1u);
        S(w)->next_node = 415;
        Key(w, 5);
        EXPECT_EQ(UIMMI_IndicationOnCountForTest(6), 2u) << "conventional: keypad refused";
        EXPECT_TRUE(IsOpen(w));
        GUI_Shutdown(0);

        StartGui(true);
        Pw_Window* t = OpenWithPage(Five());
        S(t)->next_node = 415;
        UISCR_SetReleaseBeforeNext(t);
        Key(t, 5);
        std::vector<Bytes> sel = SentOf(UILIST_MSG_SELECT);
        ASSERT_EQ(sel.size(), 1u);
        EXPECT_EQ(sel[0][12], kTag);
        EXPECT_EQ(be::Get16(&sel[0][14]), 0u);
        EXPECT_EQ(be::Get32(&sel[0][16]), 0u);
        EXPECT_EQ(S(t)->open_pending, 1u);
        EXPECT_TRUE(IsOpen(t));
        Key(t, 6);
        EXPECT_EQ(UIMMI_IndicationOnCountForTest(6), 1u) << "a second open while one waits";
        Bytes done = displaytest::Incoming(0x1C80, 24);
        be::Put32(&done[20], 3);
        Signal(t, done);
        EXPECT_FALSE(IsOpen(t));
        EXPECT_NE(GUI_GetActiveWidget(), t);
        displaytest::RunEngineCalls();
        GUI_Shutdown(0);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// The entry check: a busy radio view refuses with notice 178; a sent mode
// request lets the screen start; with a request pending only the rules let
// it start.
TEST_F(ListScreens, CheckScreenEntry) {
    const auto r = displaytest::OnDisplay([] {
        StartGui();
        Pw_Window* w = UISCR_CreateListScreen(Parent(), 64, 0, 0);
        UIMMI_SetViewState(2);
        EXPECT_EQ(UISCR_CheckScreenEntry(w, 0, 0, 2), 0);
        EXPECT_EQ(UIMMI_IndicationOnCountForTest(6), 1u);
        UIMMI_SetViewState(4);
        EXPECT_EQ(UISCR_CheckScreenEntry(w, 1, 0, 0), 1);
        UIMMI_SetViewState(0);
        EXPECT_EQ(UISCR_CheckScreenEntry(w, 0, 0, 0), 1) << "the mode request went out";
        Pw_Window* other = UISCR_CreateListScreen(Parent(), 64, 0, 0);
        EXPECT_EQ(UISCR_CheckScreenEntry(other, 0, 0, 0), 0) << "rule 0 while a request is pending";
        EXPECT_EQ(UISCR_CheckScreenEntry(other, 0, 0, 1), 0) << "rule 1 without a holder above";
        EXPECT_EQ(UISCR_CheckScreenEntry(other, 0, 0, 2), 1);
        GUI_Shutdown(0);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace

namespace {

// The screens of list kind 31: node 174 asks for its list at once, its
// key 13 closes one level; node 181 while a call is shown refuses with
// notice 383; the open function of nodes 164..178 refuses another node.
TEST_F(ListScreens, PartyListScreens) {
    const auto r = displaytest::OnDisplay([] {
        StartGui();
        Pw_Window* w = UISCR_OpenNode174(GUI_GetTopScreen(), 174, 0, 0);
        ASSERT_NE(w, nullptr);
        std::vector<Bytes> open = SentOf(UILIST_MSG_OPEN);
        ASSERT_EQ(open.size(), 1u);
        EXPECT_EQ(be::Get32(&open[0][12]), 31u);
        EXPECT_EQ(S(w)->next_node, 175u);
        EXPECT_EQ(GUI_GetActiveWidget(), w);
        Key(w, 13);
        EXPECT_FALSE(IsOpen(w)) << "the callback closes one level";
        EXPECT_EQ(UIMMI_IndicationOnCountForTest(5), 1u);
        displaytest::RunEngineCalls();

        UIMMI_SetViewState(1);
        EXPECT_EQ(UISCR_OpenNode181(GUI_GetTopScreen(), 181, 0, 0), nullptr);
        EXPECT_EQ(GUI_LastPopupTextForTest(), 383u);
        UIMMI_SetViewState(0);

        EXPECT_EQ(UISCR_OpenNode164(GUI_GetTopScreen(), 165, 0, 0), nullptr);
        EXPECT_EQ(drvtest::ReportsOf(239, 165), 1u);
        // Node 164 waits for the mode change before it asks for its list.
        Pw_Window* waiting = UISCR_OpenNode164(GUI_GetTopScreen(), 164, 0, 0);
        ASSERT_NE(waiting, nullptr);
        EXPECT_EQ(S(waiting)->list.kind, UISCR_LIST_NO_KIND);
        EXPECT_TRUE(SentOf(UILIST_MSG_OPEN).empty());
        EXPECT_EQ(S(waiting)->next_node, 165u);
        // The grant (0x1C11) lets it ask for list kind 31, or refuses with
        // notice 140 when its menu entry is not offered.
        Signal(waiting, displaytest::Incoming(0x1C11, 24));
        const bool offered = UIMMI_IsMenuItemOffered(164, 0, 0);
        if (offered) {
            std::vector<Bytes> asked = SentOf(UILIST_MSG_OPEN);
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(be::Get32(&asked[0][12]), 31u);
        } else {
            EXPECT_EQ(GUI_LastPopupRequestForTest()->text_id, 140u);
            EXPECT_EQ(UIMMI_IndicationOnCountForTest(195), 1u);
        }
        EXPECT_EQ(drvtest::ReportsOf(1328, 0), 0u);
        // The menu tree opens these screens through the same openers.
        for (uint32_t node : {174u, 360u}) {
            Sent();
            Pw_Window* opened = GUI_OpenNode(GUI_GetTopScreen(), node, 0, 0, 0);
            ASSERT_NE(opened, nullptr) << node;
            EXPECT_EQ(UISCR_IsListScreen(opened), 1) << node;
            std::vector<Bytes> asked = SentOf(UILIST_MSG_OPEN);
            ASSERT_EQ(asked.size(), 1u) << node;
            EXPECT_EQ(be::Get32(&asked[0][12]), 31u) << node;
        }
        GUI_Shutdown(0);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace

namespace {

Bytes Sig(uint16_t number, uint16_t length, std::vector<std::pair<uint32_t, uint32_t>> words) {
    Bytes m = displaytest::Incoming(number, length);
    for (const auto& [at, value] : words) be::Put32(&m[at], value);
    return m;
}

// Signals: 0x1CAA runs or drops the postponed open and reports bad fields;
// 0x8020 of node 318 goes on to the parent, of another node releases the
// list and is posted again; the destroyed screen closes its list context.
TEST_F(ListScreens, SignalsAndRelease) {
    const auto r = displaytest::OnDisplay([] {
        StartGui();
        Pw_Window* w = OpenWithPage(Five());
        Signal(w, Sig(0x1CAA, 24, {{16, 1}, {20, 9}}));
        Signal(w, Sig(0x1CAA, 24, {{16, 5}, {20, 0}}));
        EXPECT_EQ(drvtest::ReportsOf(1783, 9), 1u);
        EXPECT_EQ(drvtest::ReportsOf(1790, 5), 1u);
        S(w)->open_pending = 1;
        Signal(w, Sig(0x1CAA, 24, {{16, 1}, {20, 2}}));
        EXPECT_EQ(S(w)->open_pending, 0u);

        Bytes to318 = Sig(0x8020, 16, {{8, 318}});
        Pw_Event e{Pw_EV_SIGNAL, w, reinterpret_cast<uintptr_t>(to318.data()), 0};
        EXPECT_EQ(w->event(&e), 0) << "node 318 is left to the parent";
        Signal(w, Sig(0x8020, 16, {{8, 300}}));
        std::vector<Bytes> close = SentOf(UILIST_MSG_CLOSE);
        ASSERT_EQ(close.size(), 1u);
        EXPECT_EQ(close[0][8], 3u) << "to the provider node";
        EXPECT_EQ(close[0][12], kTag);
        EXPECT_EQ(S(w)->list.tag, UISCR_LIST_NO_TAG);
        unsigned again = 0;
        drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [&again](OS_Message* m) { again += m->number == 0x8020; });
        EXPECT_EQ(again, 1u);

        // A pop-up request (0x8023) shows over the screen.
        Pw_Window* below = OpenWithPage(Five());
        GUI_PopupText(78);
        std::vector<Bytes> popups;
        drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [&popups](OS_Message* m) {
            const auto* b = reinterpret_cast<const uint8_t*>(m);
            popups.emplace_back(b, b + m->length);
        });
        ASSERT_EQ(popups.size(), 1u);
        Signal(below, popups[0]);
        EXPECT_NE(GUI_GetActiveWidget(), below);
        EXPECT_EQ(GUI_GetActiveWidget()->parent, below);

        // Destroyed with an open list: 0x1C54.
        Sent();
        Pw_Window* open = OpenWithPage(Five());
        Pw_Event destroy{Pw_EV_COMMAND, open, 1, 0};
        open->event(&destroy);
        EXPECT_EQ(SentOf(UILIST_MSG_CLOSE).size(), 1u);
        displaytest::RunEngineCalls();
        GUI_Shutdown(0);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// The confirm of key 14 by list kind (trunked radio, no item callback).
TEST_F(ListScreens, ConfirmByKind) {
    const auto r = displaytest::OnDisplay([] {
        StartGui(true);
        const struct {
            uint32_t kind;
            uint16_t sent;  // 0: nothing sent
            uint32_t value;
            bool closes;
            uint32_t ind5, ind6;
        } cases[] = {
            {17, UILIST_MSG_OPERATION, 0x0BCD, false, 1, 0}, {18, UILIST_MSG_OPERATION, 0, false, 1, 0},
            {20, UILIST_MSG_OPERATION, 0, false, 0, 0},      {25, 0, 0, false, 0, 1},
            {26, UILIST_MSG_SELECT, 0, true, 1, 0},          {48, 0, 0, false, 0, 0},
            {40, 0, 0, true, 0, 1},
        };
        for (const auto& c : cases) {
            UIMMI_IndReqResetForTest();
            Pw_Window* w = UISCR_CreateListScreen(Parent(), 64, 0, 0x0BCD);
            UISCR_StartListScreen(w, 0, 0, c.kind, nullptr);
            Signal(w, Opened(c.kind));
            Signal(w, Page(Five(), 0, 0, 1));
            Sent();
            Key(w, 14);
            std::vector<Bytes> sent = Sent();
            if (c.closes) {
                // The main display under it takes the focus and asks for the
                // entry mode of its dial node (0x1C3E).
                ASSERT_FALSE(sent.empty()) << c.kind;
                EXPECT_EQ(displaytest::Number(sent.back()), 0x1C3E) << c.kind;
                sent.pop_back();
            }
            if (c.sent == 0) {
                // Nothing but, from a screen that closes, its list's 0x1C54.
                ASSERT_EQ(sent.size(), c.closes ? 1u : 0u) << c.kind;
                if (c.closes) {
                    EXPECT_EQ(displaytest::Number(sent[0]), UILIST_MSG_CLOSE) << c.kind;
                }
            } else {
                // A screen that closes also closes its list context (0x1C54).
                ASSERT_EQ(sent.size(), c.closes ? 2u : 1u) << c.kind;
                EXPECT_EQ(displaytest::Number(sent[0]), c.sent) << c.kind;
                EXPECT_EQ(be::Get32(&sent[0][16]), c.value) << c.kind;
            }
            EXPECT_EQ(IsOpen(w), !c.closes) << c.kind;
            EXPECT_EQ(UIMMI_IndicationOnCountForTest(5), c.ind5) << c.kind;
            EXPECT_EQ(UIMMI_IndicationOnCountForTest(6), c.ind6) << c.kind;
            displaytest::RunEngineCalls();
        }
        GUI_Shutdown(0);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// The list timer: its expiry posts 0x8007 in virtual time; a callback that
// accepts it (3) sets both timer flags and the module's confirm flag.
uint32_t AcceptTimer(Pw_Window*, uint32_t reason, uint8_t*) { return reason == UISCR_REASON_TIMER ? 3 : 0; }

TEST_F(ListScreens, ListTimer) {
    const auto r = displaytest::OnDisplay([] {
        StartGui();
        Pw_Window* w = OpenWithPage(Five());
        UISCR_SetListItemCallback(w, AcceptTimer);
        UISCR_SetListTimer(w, 3000, 1);
        ASSERT_NE(S(w)->timer, nullptr);
        EXPECT_TRUE(OS_TimerIsRunning(S(w)->timer));
        EXPECT_EQ(UISCR_StopListTimer(S(w)), 1);
        EXPECT_EQ(UISCR_StopListTimer(S(w)), 0);
        Signal(w, Sig(0x8007, 12, {}));
        EXPECT_EQ(S(w)->timer_flags[0], 1u);
        EXPECT_EQ(S(w)->timer_flags[1], 1u);
        EXPECT_EQ(UISCR_TakeListConfirmFlag(), 1u);
        EXPECT_EQ(UISCR_TakeListConfirmFlag(), 0u);
        UISCR_SetListTimer(w, 0, 0);
        EXPECT_EQ(S(w)->timer, nullptr);
        GUI_Shutdown(0);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace

namespace {

// An item callback formats each stored row (reason 9, the row in the
// row-being-formatted byte) and may keep a page from showing (reason 8,
// result 4).
uint32_t g_hide = 0;
uint32_t FormatRows(Pw_Window* w, uint32_t reason, uint8_t*) {
    UISCR_ListScreen* s = UISCR_GetOwningScreen(w);
    if (reason == UISCR_REASON_FORMAT_ROW) {
        UILIST_PageItem& row = s->rows[s->formatting_row];
        const std::string text = std::to_string(s->formatting_row) + ":" + row.text;
        UTIL_StrCopyBounded(row.text, text.c_str(), sizeof row.text);
        return 3;
    }
    if (reason == UISCR_REASON_ROWS_STORED && g_hide != 0) return 4;
    return 0;
}

TEST_F(ListScreens, ItemCallbackFormatsAndHidesRows) {
    const auto r = displaytest::OnDisplay([] {
        StartGui();
        g_hide = 0;
        Pw_Window* w = UISCR_CreateListScreen(Parent(), 64, 0, 0);
        UISCR_StartListScreen(w, 0, 0, 18, FormatRows);
        Signal(w, Opened(18));
        Signal(w, Page({{"A", 1}, {"B"}}, 0, 0, 1));
        EXPECT_EQ(Rows(w)[0], "0:A");
        EXPECT_EQ(Rows(w)[1], "1:B");
        EXPECT_EQ(S(w)->rows[1].length, 3u);
        EXPECT_EQ(Lines(w), (std::vector<std::string>{"0:A", "1:B"}));
        g_hide = 1;
        Signal(w, Page({{"C", 1}, {"D"}}, 0, 0, 1));
        EXPECT_EQ(Rows(w)[0], "0:C") << "stored";
        EXPECT_EQ(Lines(w), (std::vector<std::string>{"0:A", "1:B"})) << "not shown";
        EXPECT_EQ(UIMMI_IndicationOnCountForTest(5), 0u);
        GUI_Shutdown(0);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// A wrapping list keeps its order on the rows. The list navigation fills a
// page from the current item and, on a wrapping list, goes on past the last
// item to the first (flags 1 first, 2 last): the rows show the list from
// where it starts, with the highlight on the current item, and a step across
// the end moves the highlight. Each case: the panel (two rows or six), then
// answers in turn, each followed by the page request it leads to (mode and
// size; none when size is 0), the rows and the highlighted row. Every page
// request of the layout asks for no step, so the list's current item stays
// the highlighted one.
TEST_F(ListScreens, WrappingListKeepsItsOrder) {
    struct Answer {
        std::vector<Item> items;
        int16_t moved;
        uint32_t mode;
        uint32_t asks_mode;
        uint16_t asks_size;
        std::vector<std::string> rows;
        uint8_t highlighted;
    };
    struct Case {
        const char* name;
        bool tall;
        std::vector<Answer> answers;
    };
    const std::vector<Case> cases = {
        {"the whole list in the first page, turned back",
         true,
         {{{{"C", 2}, {"A", 1}, {"B"}}, 0, 0, 0, 0, {"A", "B", "C", "", "", ""}, 2}}},
        {"the zone list on two rows: the page up to the current item",
         false,
         {{{{"Zone 1", 2}, {"Channels", 1}}, 0, 0, 1, 2, {"", ""}, 0},
          {{{"Channels", 1}, {"Zone 1", 2}}, 0, 1, 0, 0, {"Channels", "Zone 1"}, 1}}},
        {"the zone list, highlight down across the end and up again",
         false,
         {{{{"Zone 1", 2}, {"Channels", 1}}, 0, 0, 1, 2, {"", ""}, 0},
          {{{"Channels", 1}, {"Zone 1", 2}}, 0, 1, 0, 0, {"Channels", "Zone 1"}, 1},
          {{{"Channels", 1}}, 1, 0, 0, 0, {"Channels", "Zone 1"}, 0},
          {{{"Zone 1", 2}}, -1, 0, 0, 0, {"Channels", "Zone 1"}, 1}}},
        {"a longer list: the current item last on the rows, then across the end both ways",
         false,
         {{{{"H", 2}, {"A", 1}}, 0, 0, 1, 2, {"", ""}, 0},
          {{{"G"}, {"H", 2}}, 0, 1, 0, 0, {"G", "H"}, 1},
          {{{"A", 1}}, 1, 0, 0, 2, {"", ""}, 0},
          {{{"A", 1}, {"B"}}, 0, 0, 0, 0, {"A", "B"}, 0},
          {{{"H", 2}}, -1, 0, 1, 2, {"", ""}, 1},
          {{{"G"}, {"H", 2}}, 0, 1, 0, 0, {"G", "H"}, 1}}},
        {"six rows: the page up to the current item, then the items after it",
         true,
         {{{{"G"}, {"H", 2}, {"A", 1}, {"B"}, {"C"}}, 0, 0, 1, 5, {"", "", "", "", "", ""}, 0},
          {{{"C"}, {"D"}, {"E"}, {"F"}, {"G"}}, 0, 1, 0, 2, {"C", "D", "E", "F", "G", ""}, 4},
          {{{"G"}, {"H", 2}}, 0, 0, 0, 0, {"C", "D", "E", "F", "G", "H"}, 4}}},
        {"five items on six rows: the page up to the current item cut where the list starts, then the rest",
         true,
         {{{{"C"}, {"D"}, {"E", 2}, {"A", 1}, {"B"}}, 0, 0, 1, 5, {"", "", "", "", "", ""}, 0},
          {{{"D"}, {"E", 2}, {"A", 1}, {"B"}, {"C"}}, 0, 1, 0, 4, {"A", "B", "C", "", "", ""}, 2},
          {{{"C"}, {"D"}, {"E", 2}, {"A", 1}}, 0, 0, 0, 0, {"A", "B", "C", "D", "E", ""}, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = displaytest::OnDisplay([&c] {
            StartGui();
            if (c.tall) UseTallParent();
            Pw_Window* w = OpenNode(64);
            ASSERT_EQ(S(w)->list.wrap, 1u);
            Signal(w, Opened(18));
            Sent();
            for (size_t i = 0; i < c.answers.size(); ++i) {
                SCOPED_TRACE(i);
                const Answer& a = c.answers[i];
                Signal(w, Page(a.items, a.moved, a.moved, 0, a.mode, 0));
                std::vector<Bytes> req = SentOf(UILIST_MSG_GET_PAGE);
                if (a.asks_size == 0) {
                    EXPECT_TRUE(req.empty());
                } else {
                    ASSERT_EQ(req.size(), 1u);
                    UILIST_PageRequest p{};
                    UILIST_DecodePageRequest(displaytest::AsMsg(req[0]), &p);
                    EXPECT_EQ(p.steps, 0);
                    EXPECT_EQ(p.mode, a.asks_mode);
                    EXPECT_EQ(p.size, a.asks_size);
                }
                std::vector<std::string> rows = Rows(w);
                rows.resize(a.rows.size());
                EXPECT_EQ(rows, a.rows);
                EXPECT_EQ(S(w)->highlighted, a.highlighted);
            }
            EXPECT_EQ(drvtest::ReportsOf(688, 2), 0u);
            GUI_Shutdown(0);
        });
        EXPECT_FALSE(r.fatal) << r.code;
    }
}

}  // namespace

}  // namespace uiscr_list_screen_test
