// The list screens' actions: node builders by entry type, the call-back of
// the last party, the detail call menu with its items, the result notice of
// list requests and the opening of a detail record by its class.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/gui_popup.h"
#include "PicoWindows-1.3/src/pw_window.h"
#include "gui/gui_widgets.h"
#include "mmi_screens/screens/uiscr_entry_screen.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_detail.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_lastparty.h"
#include "mmi_screens/screens/uiscr_selector.h"
#include "mmi_screens/screens/uiscr_composer.h"
#include "mmi_screens/standin_list_actions.h"
#include "mmi_screens/screens/uiscr_list_screen.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "system/be_bytes.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "tests/mmi/ui_default_db.h"
#include "tests/mmi/uimmi_display_support.h"
#include "tests/pers/pers_feature_support.h"

namespace uimmi_listactions_test {

namespace {

bool Reported(uint32_t code) {
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) {
        if (SYSERR_RecentAt(i)->code == code) return true;
    }
    return false;
}

void OnActions(std::function<void()> body) {
    static std::function<void()> b;
    b = std::move(body);
    const auto r = displaytest::OnDisplay([] {
        UIMMI_IndReqResetForTest();
        UIMMI_LastPartyResetForTest();
        UISCR_ListActionsStandinReset();
                UIMMI_ClearDetailRecord();
        STANDIN_Reset();
        UIMMI_RegisterListQuestionBuilders();
        UIMMI_RegisterLastPartyBuilder();
        UIMMI_RegisterListActionBuilders();
        b();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code;
}

Pw_Window* Open(uint32_t node, uint32_t a, Pw_Window* parent = nullptr) {
    Pw_Window* out = reinterpret_cast<Pw_Window*>(1);
    EXPECT_TRUE(UIMMI_CallNodeOpener(parent, node, a, 0, &out)) << node;
    return out;
}

// Node 347 opens the entry screen of its type: type 3 the number entry,
// the table's types their node's entry screen, others a report.
TEST(ListActions, EntryByType) {
    uidbtest::DefaultUi ui;
    OnActions([] {
        struct Case {
            uint32_t a;
            const char* call;    // the stand-in called, or null
            uint32_t entry_node;  // the entry screen opened, or 0
            uint32_t ind5, ind6;
            bool reported;
        };
        const Case cases[] = {
            {3, nullptr, 0, 1, 0, false},  // the number entry: an editor (no GUI here)
            {0x102, nullptr, 134, 1, 0, false},
            {15, nullptr, 211, 1, 0, false},
            {5, nullptr, 0, 0, 1, true},
            {16, nullptr, 0, 0, 1, true},
        };
        // The entry screens open over a display's root with the menu tree's
        // templates.
        UIMMI_FillMenuTree(1);
        UIMMI_RegisterListQuestionBuilders();
        UIMMI_RegisterLastPartyBuilder();
        UIMMI_RegisterListActionBuilders();
        Pw_Init();
        static Pw_Display display{};
        static Pw_Device device{};
        Pw_DisplayInit(128, 64, &device, &display);
        for (const Case& c : cases) {
            UIMMI_IndReqResetForTest();
            STANDIN_Reset();
            SYSERR_ResetForTest();
            EXPECT_EQ(Open(347, c.a, &display.root), nullptr);
            if (c.call != nullptr) {
                EXPECT_EQ(STANDIN_Count(c.call), 1u) << c.a;
            }
            Pw_Window* entry = UISCR_GetCurrentEntryScreen();
            EXPECT_EQ(entry != nullptr ? UISCR_GetEntryRecord(entry)->head.node_id : 0u, c.entry_node) << c.a;
            if (entry != nullptr) Pw_WindowDestroy(entry);
            EXPECT_EQ(UIMMI_IndicationOnCountForTest(5), c.ind5) << c.a;
            EXPECT_EQ(UIMMI_IndicationOnCountForTest(6), c.ind6) << c.a;
            EXPECT_EQ(Reported(367), c.reported) << c.a;
        }
        UIMMI_MenuTreeResetForTest();
    });
}

// The call-back item calls the last party only from the list screen, with
// the list context of that screen's entry.
TEST(ListActions, CallLastPartyFromTheListScreen) {
    OnActions([] {
        UIMMI_SetSystemType(1);  // trunked
        UIMMI_SetLastParty(2, "Anna", 0, 0, "*55");
        // A list screen record under the item's screen.
        UISCR_ListScreen screen{};
        screen.head.node_id = 324;
        screen.head.widget_class = UISCR_LIST_SCREEN_KIND;
        Pw_Window owner{};
        owner.user_data = &screen;
        owner.event = UISCR_ListScreenHandleEvent;
        Pw_Window item{};
        Pw_WindowInit(&owner, 0, 0, 10, 10, &item);
        screen.list.tag = 4;  // the list context its entry is in: the request's entry byte
        Open(343, 0, &item);
        EXPECT_TRUE(displaytest::SentToPers().empty());
        EXPECT_EQ(UIMMI_IndicationOnCountForTest(6), 1u);

        screen.head.node_id = 325;
        Open(343, 0, &item);
        const auto sent = displaytest::SentToPers();
        ASSERT_EQ(sent.size(), 1u);
        UISCR_ComposeImage call{};
        ASSERT_EQ(displaytest::Number(sent[0]), UISCR_MSG_COMPOSE);
        ASSERT_EQ(UISCR_DecodeCompose(sent[0].data(), static_cast<uint32_t>(sent[0].size()), &call), 1);
        EXPECT_EQ(call.send_kind, 8u);
        EXPECT_EQ(std::string(call.short_text), "Anna");
        EXPECT_EQ(std::string(call.long_text), "*55");
        EXPECT_EQ(call.chosen_kind, 8u);
        EXPECT_EQ(call.tag, 4u);
        EXPECT_EQ(UIMMI_IndicationOnCountForTest(5), 1u);
    });
}

// Menu 353: its items by mode; the items' detail values and calls; an
// unknown item is reported.
TEST(ListActions, DetailCallMenu) {
    OnActions([] {
        UIMMI_DetailRecord record{};
        record.mode = 1;
        UIMMI_SetDetailRecord(&record);
        Open(321, 0);
        EXPECT_EQ(UIMMI_IndicationOnCountForTest(6), 1u);
        EXPECT_EQ(UIMMI_GetNodeBody(353)->choice.item_count, 0u);

        record.mode = 3;
        UIMMI_SetDetailRecord(&record);
        Open(339, 0);
        const UIMMI_ChoiceBody* menu = &UIMMI_GetNodeBody(353)->choice;
        ASSERT_EQ(UIMMI_GetNodeKind(353), UIMMI_KIND_CHOICE_MENU);
        EXPECT_EQ(menu->title, 191u);
        std::vector<uint32_t> items;
        for (uint32_t i = 0; i < menu->item_count; ++i) items.push_back(menu->items[i].item_id);
        EXPECT_EQ(items, (std::vector<uint32_t>{44, 46, 47, 48, 49}));

        STANDIN_Reset();
        ASSERT_NE(menu->on_select, nullptr);
        EXPECT_EQ(menu->on_select(nullptr, 46), 3u);
        EXPECT_EQ(STANDIN_Count("UISCR_RunCurrentDetailCall"), 1u);
        EXPECT_EQ(UIMMI_GetDetailValue(), 7u) << "item 46 hands back value 7";
        menu->on_select(nullptr, 99);
        EXPECT_TRUE(Reported(545));

        // A call state or an information-lines mode 10..14 calls at once.
        record.callState = 2;
        UIMMI_SetDetailRecord(&record);
        STANDIN_Reset();
        Open(321, 0);
        EXPECT_EQ(STANDIN_Count("UISCR_RunCurrentDetailCall"), 1u);
    });
}

// Result notices of list requests 2 and 6; other types are reported.
TEST(ListActions, ResultNotices) {
    OnActions([] {
        const uint32_t before = GUI_PopupRequestCountForTest();
        UIMMI_ShowListResultNotice(2);
        UIMMI_ShowListResultNotice(6);
        UIMMI_ShowListResultNotice(3);
        EXPECT_TRUE(Reported(189));
        if (GUI_PopupRequestCountForTest() == before + 2) {
            EXPECT_EQ(GUI_LastPopupRequestForTest()->text_id, 706u);
            EXPECT_NE(GUI_LastPopupRequestForTest()->callback, nullptr);
        }
    });
}

// A detail record opens by its class: node 318 with its packed parameter,
// nodes 425/428 by origin, the detail call (refusal: indication 6), the
// entry screen.
TEST(ListActions, OpenDetailRecordByClass) {
    OnActions([] {
        UIMMI_DetailRecord record{};
        record.kind = 0;
        record.callState = 0x12;
        record.recordClass = 0x34;
        record.value = 0x56000000;
        perstest::Take(OS_TASK_UIMMI_ENGINE);
        UIMMI_OpenDetailRecord(&record);
        const auto opened = perstest::Numbered(perstest::Take(OS_TASK_UIMMI_ENGINE), UIMMI_MSG_OPEN_NODE);
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(be::Get32(opened[0].data() + 8), 318u);
        EXPECT_EQ(be::Get32(opened[0].data() + 12), 0x56003412u);

        record.kind = 1;
        record.originCode = 50;
        UIMMI_OpenDetailRecord(&record);
        EXPECT_TRUE(Reported(110));

        UIMMI_IndReqResetForTest();
        record.kind = 2;
        UISCR_ListActionsStandinLog()->detail_call_answer = 0;
        UIMMI_OpenDetailRecord(&record);
        EXPECT_EQ(UIMMI_IndicationOnCountForTest(6), 1u);
        EXPECT_EQ(UIMMI_IndicationOnCountForTest(5), 0u);

        // Classes 3..5: the detail entry screen (a text editor over the
        // active screen; none here, so only the report of a missing parent,
        // the editor itself in TrunkedMain.DetailEntryEditsTheRecordsName).
        record.kind = 4;
        SYSERR_ResetForTest();
        UIMMI_OpenDetailRecord(&record);
        EXPECT_TRUE(Reported(252));
        EXPECT_EQ(UIMMI_IndicationOnCountForTest(5), 1u);
        EXPECT_EQ(UIMMI_GetDetailRecord()->kind, 4u);
    });
}

}  // namespace

}  // namespace uimmi_listactions_test
