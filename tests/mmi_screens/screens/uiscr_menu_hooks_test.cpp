// The menu-tree hooks: requests 0x1D2C and 0x1D2E and the acting on the
// information line shown, the offered test of nodes 328..335, the automatic
// selection of a selection menu, the list-entry actions over the list
// screens, the view value and the openers the menu tree installs.
#include "mmi_screens/screens/uiscr_menu_hooks.h"

#include <gtest/gtest.h>

#include <cstring>

#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_detail.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_requests.h"
#include "mmi_screens/screens/uiscr_menu.h"
#include "tests/mmi_screens/screens/screens_support.h"

namespace uiscr_menu_hooks_test {

namespace {

using namespace screentest;

// Gives id, number, second number and code different bytes, so a swapped field or a wrong byte
// order shows in an encoded request. Lines start out answerable and not busy; a test changes just
// the field it is about.
GUI_InfoLineRecord Line(uint32_t kind, uint32_t state, uint8_t line_class) {
    GUI_InfoLineRecord line{};
    line.id = 0x01020304;
    line.kind = kind;
    line.number = 0x1234;
    line.state = state;
    line.second_number = 0x5678;
    line.line_class = line_class;
    line.code = 0x0A0B;
    line.answerable = 1;
    return line;
}

TEST(MenuHooks, RequestImagesAreBigEndianAtTheirOffsets) {
    uint8_t image[UISCR_INFO_LINE_ACTION_BYTES] = {};
    const UISCR_InfoLineActionRequest a{9, 0x01020304, 0x1234, 2, 0x5678, 0x0A0B};
    ASSERT_TRUE(UISCR_EncodeInfoLineAction(&a, image, sizeof image));
    // These are bytes 12 to 31 of the image: action code at 12, line id at 16, number at 20, state
    // at 24, second number at 28 and code at 30. The two zero bytes at 22 keep the state word on a
    // multiple of four.
    const uint8_t expected[] = {0, 0, 0, 9, 1, 2, 3, 4, 0x12, 0x34, 0, 0, 0, 0, 0, 2, 0x56, 0x78, 0x0A, 0x0B};
    EXPECT_EQ(std::memcmp(image + 12, expected, sizeof expected), 0);
    UISCR_InfoLineActionRequest back{};
    ASSERT_TRUE(UISCR_DecodeInfoLineAction(image, sizeof image, &back));
    EXPECT_EQ(back.action_code, 9u);
    EXPECT_EQ(back.line_state, 2u);
    EXPECT_EQ(back.line_code, 0x0A0B);
    // A buffer one byte short is refused as a whole, so callers have to check the result before
    // they send the image.
    EXPECT_FALSE(UISCR_EncodeInfoLineAction(&a, image, UISCR_INFO_LINE_ACTION_BYTES - 1));

    uint8_t status[UISCR_INFO_LINE_STATUS_BYTES] = {};
    const UISCR_InfoLineStatusRequest s{0x1234, 0x01020304, 42};
    ASSERT_TRUE(UISCR_EncodeInfoLineStatus(&s, status, sizeof status));
    // The number takes two bytes at 12, the id starts at 16 and the last field is a single byte at
    // 20.
    EXPECT_EQ(be::Get16(status + 12), 0x1234);
    EXPECT_EQ(be::Get32(status + 16), 0x01020304u);
    EXPECT_EQ(status[20], 42);
    // Ten bytes end before the first field at 12, so the decoder must refuse them, and must do so
    // without writing through the null output pointer.
    EXPECT_FALSE(UISCR_DecodeInfoLineStatus(status, 10, nullptr));
}

TEST(MenuHooks, ActingOnTheLineByItsKindStateAndClass) {
    OnScreens([] {
        struct Case {
            const char* what;
            GUI_InfoLineRecord line;
            uint32_t view_state;
            uint32_t result;
            uint16_t request;  // 0 none
            uint32_t notice;   // the last plain notice, 0 none
            std::vector<uint32_t> ind;
        };
        // Apart from the busy byte this is the same line as in the action request row, so the
        // refusal and indication 6 come from that byte alone.
        GUI_InfoLineRecord busy = Line(2, 1, 2);
        busy.busy = 1;
        // Two lines that cannot be answered: kind 1 is dropped without a word, kind 2 raises
        // notice 702. Both return 0 and send nothing.
        GUI_InfoLineRecord silent = Line(1, 0, 2);
        silent.answerable = 0;
        GUI_InfoLineRecord refused = Line(2, 0, 2);
        refused.answerable = 0;
        const Case cases[] = {
            {"busy line", busy, 0, 0, 0, 0, {6}},
            {"not answerable, kind 1: no notice", silent, 0, 0, 0, 0, {}},
            {"not answerable, kind 2: notice 702", refused, 0, 0, 0, 702, {}},
            {"kind 4 in state 0: status request", Line(4, 0, 2), 0, 1, UISCR_MSG_INFO_LINE_STATUS, 0, {}},
            {"kind 2 in state 1: action request", Line(2, 1, 2), 0, 1, UISCR_MSG_INFO_LINE_ACTION, 0, {}},
            {"kind 2 in state 0 while the view is active", Line(2, 0, 2), 1, 0, 0, 383, {6}},
            {"class 7 detail 3 goes on while the view is active", [] {
                 GUI_InfoLineRecord l = Line(2, 1, 7);
                 l.class_detail = 3;
                 return l;
             }(), 1, 1, UISCR_MSG_INFO_LINE_ACTION, 0, {}},
        };
        for (const Case& c : cases) {
            // Indications and pop-ups add up over calls, so both are emptied before each row.
            Indications().clear();
            GUI_PopupResetForTest();
            UIMMI_SetViewState(c.view_state);
            const uint32_t result = UISCR_ActOnInfoLine(&c.line);
            EXPECT_EQ(result, c.result) << c.what;
            // Taking the messages in each pass also empties the queue for the next row, which
            // expects exactly one request or none.
            const auto sent = Take(OS_TASK_PERS);
            if (c.request == 0) {
                EXPECT_TRUE(sent.empty()) << c.what;
            } else {
                ASSERT_EQ(sent.size(), 1u) << c.what;
                EXPECT_EQ(Number(sent[0]), c.request) << c.what;
                if (c.request == UISCR_MSG_INFO_LINE_ACTION) {
                    UISCR_InfoLineActionRequest f{};
                    ASSERT_TRUE(UISCR_DecodeInfoLineAction(sent[0].data(), sent[0].size(), &f));
                    // Acting on a line sends the line's kind as the action code, whereas the code
                    // nodes tested further down send a code of their own.
                    EXPECT_EQ(f.action_code, c.line.kind) << c.what;
                    EXPECT_EQ(f.line_id, c.line.id) << c.what;
                    EXPECT_EQ(f.second_number, c.line.second_number) << c.what;
                }
            }
            // The last pop-up text is read only when a pop-up was counted; without one the value
            // compared is 0.
            EXPECT_EQ(GUI_PopupTextCountForTest() != 0 ? GUI_LastPopupTextForTest() : 0u, c.notice) << c.what;
            EXPECT_EQ(Indications(), c.ind) << c.what;
        }
        // The last row left the view active, a state that can refuse a line, so it is set back
        // before the next check.
        UIMMI_SetViewState(0);
        // Line code 102 opens the plain list of node 8, which asks for its
        // list (kind 12); no line request is sent.
        GUI_InfoLineRecord node8 = Line(2, 1, 2);
        // The same line with its usual code sends an action request, as the table shows; code 102
        // alone turns it into a list opening.
        node8.code = 102;
        EXPECT_EQ(UISCR_ActOnInfoLine(&node8), 1u);
        const auto sent = Take(OS_TASK_PERS);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(Number(sent[0]), UILIST_MSG_OPEN);
        EXPECT_EQ(be::Get32(sent[0].data() + 12), 12u);
    });
}

TEST(MenuHooks, InfoLineCodeNodesSendTheirCode) {
    OnScreens([] {
        // no line shown: nothing
        EXPECT_EQ(UISCR_OpenInfoLineCode(Main(), 330, 0, 0), nullptr);
        EXPECT_TRUE(Take(OS_TASK_PERS).empty());
        const GUI_InfoLineRecord line = Line(2, 1, 2);
        GUI_SetInfoLineRecord(&line);
        // The code belongs to the node and not to the line: the line is of kind 2 in each pass,
        // yet node 330 sends 9, node 335 sends 14 and node 328 sends 3.
        for (const auto& [node, code] : {std::pair{330u, 9u}, {335u, 14u}, {328u, 3u}}) {
            Indications().clear();
            (void)UISCR_OpenInfoLineCode(Main(), node, 0, 0);
            const auto sent = Take(OS_TASK_PERS);
            ASSERT_EQ(sent.size(), 1u) << node;
            UISCR_InfoLineActionRequest f{};
            ASSERT_TRUE(UISCR_DecodeInfoLineAction(sent[0].data(), sent[0].size(), &f));
            EXPECT_EQ(f.action_code, code) << node;
            // The braces make a list with the single element 5, not five zeros: exactly one
            // indication, number 5, is expected for each node.
            EXPECT_EQ(Indications(), std::vector<uint32_t>{5}) << node;
        }
        // node 4's answerable line of kind 4 takes the number last entered
        const GUI_InfoLineRecord four = Line(4, 0, 2);
        // Replaces the kind 2 line. A line of kind 4 in state 0 leads to a status request here,
        // just as it does when acted on directly.
        GUI_SetInfoLineRecord(&four);
        (void)UISCR_OpenInfoLineAction(Main(), 320, 0, 0);
        const auto sent = Take(OS_TASK_PERS);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(Number(sent[0]), UISCR_MSG_INFO_LINE_STATUS);
        EXPECT_EQ(sent[0].size(), UISCR_INFO_LINE_STATUS_BYTES);
    });
}

TEST(MenuHooks, InfoLineNodesOfferedByModeAndFlagBit) {
    OnScreens([] {
        // Without a line nothing is offered, so the line is set before modes and flags are tried.
        EXPECT_EQ(UISCR_IsInfoLineNodeOffered(328), 0) << "no line shown";
        const GUI_InfoLineRecord line = Line(2, 1, 2);
        GUI_SetInfoLineRecord(&line);
        struct Case {
            uint32_t mode, flags, node;
            uint8_t offered;
        };
        // In mode 3 the flag bit is not enough for every node: 128 offers node 328, while 16 does
        // not offer node 330, which mode 2 does offer. Mode 5 refuses 328 even with its bit set.
        const Case cases[] = {
            {2, 128, 328, 1}, {2, 0, 328, 0},  {2, 16, 330, 1}, {2, 2, 335, 1},
            {3, 128, 328, 1}, {3, 16, 330, 0}, {9, 128, 328, 1}, {5, 128, 328, 0},
        };
        for (const Case& c : cases) {
            // The answer draws on two records, the mode from the detail record and the flags from
            // the current radio record, so both are written for each row.
            UIMMI_GetDetailRecord()->mode = c.mode;
            UIMMI_GetRadioRecord(UIMMI_GetCurrentRecordIndex())->data->statusFlags = c.flags;
            EXPECT_EQ(UISCR_IsInfoLineNodeOffered(c.node), c.offered) << c.mode << " " << c.flags << " " << c.node;
        }
        // In mode 2 each node is offered by its own bit alone.
        const struct {
            // Nodes 334 and 335 share mask 2, so they are offered or withheld together in mode 2.
            uint32_t node, mask;
        } masks[] = {{328, 128}, {329, 64}, {330, 16}, {331, 32}, {332, 8}, {333, 4}, {334, 2}, {335, 2}};
        UIMMI_GetDetailRecord()->mode = 2;
        for (const auto& m : masks) {
            UIMMI_GetRadioRecord(UIMMI_GetCurrentRecordIndex())->data->statusFlags = m.mask;
            EXPECT_EQ(UISCR_IsInfoLineNodeOffered(m.node), 1) << m.node;
            // Sets the low eight bits except the node's own. For node 330 that is 0xEF, and the
            // node must still be withheld, so no other bit can stand in for its own.
            UIMMI_GetRadioRecord(UIMMI_GetCurrentRecordIndex())->data->statusFlags = 0xFF & ~m.mask;
            EXPECT_EQ(UISCR_IsInfoLineNodeOffered(m.node), 0) << m.node;
        }
        // modes 3, 8, 9 also need the view's offering condition
        UIMMI_GetDetailRecord()->mode = 3;
        UIMMI_GetRadioRecord(UIMMI_GetCurrentRecordIndex())->data->statusFlags = 128;
        // Mode 3 with flag 128 offered this node in the first table, so the 0 below is due to the
        // view query alone.
        UIMMI_ViewQuerySetForTest(UIMMI_VQ_BX, UIMMI_VQ_NOT_OFFERED);
        EXPECT_EQ(UISCR_IsInfoLineNodeOffered(328), 0);
    });
}

TEST(MenuHooks, AutomaticSelectionOfASelectionMenu) {
    OnScreens([] {
        struct Case {
            const char* what;
            std::vector<uint32_t> ids;
            uint32_t stored;
            uint8_t result;
            uint8_t selected;  // 9: unchanged from 9
        };
        // A stored 319 looks for entry 336 and a stored 325 for 337. The first row holds both 336
        // and 319, and index 0 wins. With nothing stored, a highlight is set only when the menu
        // has a single entry and that entry is a selection one.
        const Case cases[] = {
            {"stored 319 highlights 336 when it comes first", {336, 319}, 319, 1, 0},
            {"stored 325 highlights 337", {319, 337}, 325, 1, 1},
            {"stored 319 without a match keeps the highlight", {325, 337}, 319, 1, 9},
            {"one entry of another function", {41}, 0, 0, 9},
            {"one selection entry, nothing stored", {325}, 0, 1, 0},
            {"two selection entries, nothing stored", {319, 325}, 0, 0, 9},
        };
        for (const Case& c : cases) {
            UISCR_MenuWindow menu{};
            menu.entry_count = static_cast<uint16_t>(c.ids.size());
            for (size_t i = 0; i < c.ids.size(); ++i) menu.items[i].id = c.ids[i];
            // The menus here have at most two entries, so 9 cannot be a chosen index and shows a
            // highlight left untouched.
            menu.selected = 9;
            // Written in each pass, also with 0, so that a stored selection does not carry over
            // from the row before.
            UISCR_SetMenuAutoSelect(c.stored);
            EXPECT_EQ(UISCR_MenuAutoSelect(&menu), c.result) << c.what;
            EXPECT_EQ(menu.selected, c.selected) << c.what;
            std::vector<uint16_t> events;
            drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [&events](OS_Message* m) { events.push_back(m->number); });
            // Result 1 alone does not mean an event: a stored 319 without a match returns 1, keeps
            // the highlight and posts nothing. The 0x8058 goes out only with a highlight that was
            // set.
            const bool posted = c.result == 1 && c.selected != 9;
            EXPECT_EQ(events, posted ? std::vector<uint16_t>{0x8058} : std::vector<uint16_t>{}) << c.what;
        }
    });
}

TEST(MenuHooks, EntryRemovalActsOnlyOverTheDirectoryList) {
    OnScreens([] {
        // The last argument is the list's tag. It comes back in byte 12 of the select request,
        // which shows that the request names the list under the menu and not the menu itself.
        Pw_Window* directory = ListScreen(Main(), 325, 5);
        for (const auto& [node, code] : {std::pair{345u, 4u}, {344u, 3u}}) {
            Pw_Window* menu = ListScreen(directory, node);
            Indications().clear();
            // The opener returns null on success too, as it opens no window. Success shows in the
            // request sent, the closed menu and the absence of an indication.
            EXPECT_EQ(UISCR_OpenEntryRemove(menu, node, 0, 0), nullptr);
            const auto sent = TakeOf(OS_TASK_PERS, UILIST_MSG_SELECT);
            ASSERT_EQ(sent.size(), 1u) << node;
            // The select request holds the tag at byte 12, the entry at 14 and the request code at
            // 16. Node 345 asks with code 4 and node 344 with code 3.
            EXPECT_EQ(be::Get32(sent[0].data() + 16), code) << node;
            EXPECT_EQ(sent[0][12], 5) << "the directory list's tag";
            EXPECT_EQ(be::Get16(sent[0].data() + 14), 0u) << "the current entry";
            EXPECT_EQ(menu->parent, nullptr) << "the menu closes";
            EXPECT_TRUE(Indications().empty());
        }
        // over the group list of node 318 (or the main display): refused
        Pw_Window* groups = ListScreen(Main(), 318);
        // Both refusals look alike: null, no select request and the single indication 6. The
        // return value alone therefore does not tell a refusal from a removal.
        for (Pw_Window* under : {groups, Main()}) {
            Pw_Window* menu = ListScreen(under, 345);
            Indications().clear();
            EXPECT_EQ(UISCR_OpenEntryRemove(menu, 345, 0, 0), nullptr);
            EXPECT_TRUE(TakeOf(OS_TASK_PERS, UILIST_MSG_SELECT).empty());
            EXPECT_EQ(Indications(), std::vector<uint32_t>{6});
        }
    });
}

TEST(MenuHooks, EntryDetailOverTheGroupList) {
    OnScreens([] {
        Pw_Window* groups = ListScreen(Main(), 318, 6);
        // The menu has to lie directly over the group list, since the list under it supplies the
        // tag and decides whether the action is allowed.
        Pw_Window* menu = ListScreen(groups, 326);
        Indications().clear();
        (void)UISCR_OpenEntryDetail(menu, 326, 0, 0);
        const auto sent = TakeOf(OS_TASK_PERS, UILIST_MSG_SELECT);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(be::Get32(sent[0].data() + 16), 1u) << "request code 1";
        EXPECT_EQ(sent[0][12], 6) << "the group list's tag";
        EXPECT_EQ(be::Get16(sent[0].data() + 14), 0u) << "the current entry";
        // Stops the body before front(), which is undefined on an empty vector. Only the first
        // indication is checked, so later ones do not matter here.
        ASSERT_FALSE(Indications().empty());
        EXPECT_EQ(Indications().front(), 5u);
        // over the directory list: refused
        Pw_Window* directory = ListScreen(Main(), 325);
        // The reverse of entry removal: the detail action works over the list of node 318 and is
        // refused over that of node 325.
        Pw_Window* other = ListScreen(directory, 326);
        Indications().clear();
        EXPECT_EQ(UISCR_OpenEntryDetail(other, 326, 0, 0), nullptr);
        EXPECT_TRUE(TakeOf(OS_TASK_PERS, UILIST_MSG_SELECT).empty());
        EXPECT_EQ(Indications(), std::vector<uint32_t>{6});
    });
}

TEST(MenuHooks, ReasonClearingByInfoLineMode) {
    OnScreens([] {
        struct Case {
            uint32_t mode, value;
            bool cleared;
        };
        // Modes 2 and 7 clear with value 2 and mode 4 with value 9, while value 1 in mode 2 and
        // value 2 in mode 8 leave the reasons alone.
        for (const Case& c : {Case{2, 2, true}, Case{2, 1, false}, Case{4, 9, true}, Case{7, 2, true},
                              Case{8, 2, false}}) {
            UIMMI_RequestsResetForTest();
            // The reasons join as bits: 36 and 1 give 37, and clearing takes 36 out and leaves 1.
            UIMMI_AddPendingReason(36);
            UIMMI_AddPendingReason(1);
            UIMMI_GetDetailRecord()->mode = c.mode;
            const uint32_t result = UISCR_ClearReasonByInfoMode(c.value, 0, 0, 0, 0, 0);
            EXPECT_EQ(UIMMI_GetPendingReasonMask(), c.cleared ? 1u : 37u) << c.mode << " " << c.value;
            // Returns 1 after clearing and otherwise the value passed in. For value 1 in mode 2
            // both would read 1, so there only the mask above tells the two outcomes apart.
            EXPECT_EQ(result, c.cleared ? 1u : c.value) << c.mode << " " << c.value;
        }
        // a line in state 2 keeps the reasons
        GUI_InfoLineRecord line = Line(2, 2, 2);
        GUI_SetInfoLineRecord(&line);
        UIMMI_RequestsResetForTest();
        UIMMI_AddPendingReason(36);
        // Mode 4 with value 9 cleared the reasons in the table, so what keeps them now is the
        // line's state 2.
        UIMMI_GetDetailRecord()->mode = 4;
        EXPECT_EQ(UISCR_ClearReasonByInfoMode(9, 0, 0, 0, 0, 0), 9u);
        EXPECT_EQ(UIMMI_GetPendingReasonMask(), 36u);
    });
}

TEST(MenuHooks, ViewValueOnTrunkedChannels) {
    OnScreens([] {
        EXPECT_EQ(UISCR_ComposeViewValue(0x12345678), 0x12345678u) << "conventional: unchanged";
        // From here bits 8 to 23 are replaced while the top byte 0x12 and the low byte 0x78 stay.
        // With both status bytes clear, 0x1D6 gains bits 8 and 11 of the whole word and becomes
        // 0x1DF, so 0x12345678 turns into 0x1201DF78.
        UIMMI_SetSystemType(1);
        ASSERT_TRUE(UIMMI_IsNotConventional());
        // both status bytes clear: bits 8 and 11 join 0x1D6 in bits 8..23
        EXPECT_EQ(UISCR_ComposeViewValue(0x12345678), 0x1201DF78u);
        // Drops bit 11 and keeps bit 8, so the middle part goes from 0x1DF to 0x1D7.
        UIMMI_ViewQuerySetForTest(UIMMI_VQ_A, 0x01);
        EXPECT_EQ(UISCR_ComposeViewValue(0x12345678), 0x1201D778u) << "first byte set: no bit 11";
        // The first byte stays set from the step above; this flag takes away bit 8 as well, which
        // leaves 0x1D6.
        UIMMI_ViewQuerySetForTest(UIMMI_VQ_O, 1);
        EXPECT_EQ(UISCR_ComposeViewValue(0x12345678), 0x1201D678u) << "status flag set: 0x1D6 alone";
    });
}

TEST(MenuHooks, TheMenuTreeInstallsTheOpeners) {
    OnScreens([] {
        // Nodes whose openers open nothing without a line or a list: the
        // opener runs (true) and returns no window.
        for (uint32_t node : {320u, 322u, 330u, 328u, 349u, 318u, 319u, 336u, 325u, 337u, 2u, 3u, 399u, 92u}) {
            // Checks that the node has a body before its opener is called.
            EXPECT_NE(UIMMI_GetNodeBody(node), nullptr);
            Pw_Window* out = nullptr;
            // The return value says that an opener ran, apart from any window handed back through
            // out, so an opener that refuses still counts as installed.
            EXPECT_TRUE(UIMMI_CallNodeOpener(nullptr, node, 0, 0, &out)) << node;
        }
    });
}

}  // namespace

}  // namespace uiscr_menu_hooks_test
