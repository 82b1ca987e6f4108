// The list screens of the menu nodes: the set-up by node (list kind, title,
// callback, next node, entry check), the item callbacks that decide select,
// back and the row texts, the status rows' markers, the digits of a 0x1C47
// text as the entered number, and the list-timer period.
#include "mmi_screens/screens/uiscr_node_lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "mmi/display/uimmi_status_record.h"
#include "mmi/uimmi_dial.h"
#include "mmi/uimmi_records.h"
#include "mmi_screens/lists/uilist_directory.h"
#include "mmi_screens/uitext_lookup.h"
#include "tests/mmi_screens/screens/screens_support.h"

namespace uiscr_node_lists_test {

namespace {

using namespace screentest;

// Runs the screen's callback directly, with no window message in between, so a test sees exactly
// what one reason returns and writes to out. A screen without a callback yields 0; the results
// compared in this file are 1 to 4, so a set-up that installed no callback fails the comparison.
uint32_t CallCallback(Pw_Window* w, uint32_t reason, uint8_t* out) {
    UISCR_ListScreen* s = Record(w);
    return s->callback != nullptr ? s->callback(w, reason, out) : 0;
}

// The list kinds of the open requests 0x1C50 queued for the "PERS task".
std::vector<uint32_t> OpenedKinds(const std::vector<Bytes>& sent) {
    // Kinds are kept in sending order and repeats are not dropped. A list requested twice
    // therefore gives two entries and fails a comparison with a one-element vector.
    std::vector<uint32_t> kinds;
    for (const Bytes& m : sent) {
        // The list kind is the big-endian word at byte 12 of the open request; other messages in
        // the queue are skipped.
        if (Number(m) == UILIST_MSG_OPEN) kinds.push_back(be::Get32(m.data() + 12));
    }
    return kinds;
}

// The list-selection screen opened over w (a child other than its list window).
Pw_Window* ScreenOpenedOver(Pw_Window* w) {
    for (Pw_Window* c = w->first_child; c != nullptr; c = c->next) {
        // The list window is itself a child of w, so it is ruled out first. The second test passes
        // over other children that are not list screens, whose window could not be read as a list
        // record.
        if (c != Record(w)->list_window && UISCR_IsListScreen(c) != 0) return c;
    }
    return nullptr;
}

// The id stored in the record is masked before it is compared, so callers can test against plain
// node numbers.
uint32_t NodeOf(Pw_Window* w) { return GUI_MaskNodeId(Record(w)->head.node_id); }

// Takes each node through the same steps: build the screen, empty the queue, run the set-up, then
// compare record and requests. Nodes with an entry check need one more step, the granted mode,
// before their list exists.
TEST(NodeLists, EachNodeStartsItsListKindWithItsTitle) {
    OnScreens([] {
        struct Case {
            uint32_t node;
            uint32_t kind;       // the list kind the screen starts with
            uint32_t title_arg;  // the short label of title mode 2, else 0
            // The loop below uses this only as zero or nonzero; the number of the rule is not
            // compared.
            uint32_t check;      // the entry check's rule + 1, 0 none
        };
        const Case cases[] = {
            {2, 1, 15, 0},  {3, 0, 77, 0},   {4, 6, 0, 1},    {7, 13, 69, 0},  {163, 16, 48, 2},
            {176, 32, 0, 2}, {126, 32, 0, 0}, {180, 30, 0, 1}, {318, 49, 0, 0}, {319, 50, 185, 0},
            {336, 50, 185, 0}, {325, 52, 0, 0}, {337, 52, 0, 0}, {399, 58, 0, 0}, {356, 16, 48, 0},
        };
        // the view queries the checked screens ask once their mode is granted
        for (UIMMI_ViewQueryId q : {UIMMI_VQ_U, UIMMI_VQ_AF, UIMMI_VQ_AL}) UIMMI_ViewQuerySetForTest(q, 1);
        for (const Case& c : cases) {
            Pw_Window* w = ListScreen(Main(), c.node);
            (void)Take(OS_TASK_PERS);
            // The set-up hands back the window it was given. A different result would make the
            // remaining checks of this node meaningless, hence the assert.
            ASSERT_EQ(UISCR_SetUpNodeList(w, c.node, 0, 0), w) << c.node;
            EXPECT_NE(Record(w)->callback, nullptr) << c.node;
            // The expected title is looked up through the same label call and not spelled out, so
            // the test holds whatever wording the label table has. A 0 here means the title is not
            // compared.
            if (c.title_arg != 0) {
                char title[22] = "";
                (void)UIMMI_GetShortLabel(c.title_arg, title, sizeof title);
                EXPECT_EQ(std::string(Record(w)->head.title), title) << c.node;
            }
            std::vector<Bytes> sent = Take(OS_TASK_PERS);
            // Two-stage start: the set-up sends one 0x1C10, leaves the kind unset and opens
            // nothing. The callback with the granted reason then starts the list and returns 3.
            // For node 163 the kind goes from UISCR_LIST_NO_KIND to 16.
            if (c.check != 0) {
                // the entry check asks for the mode change; the list waits for it
                EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const Bytes& m) { return Number(m) == 0x1C10; }),
                          1)
                    << c.node;
                EXPECT_EQ(Record(w)->list.kind, UISCR_LIST_NO_KIND) << c.node;
                EXPECT_TRUE(OpenedKinds(sent).empty()) << c.node;
                uint8_t out = 0;
                EXPECT_EQ(CallCallback(w, UISCR_REASON_MODE_GRANTED, &out), 3u) << c.node;
                // Replaces the set-up's messages with those sent after the grant, so the two
                // checks that follow serve both the immediate and the waiting nodes.
                sent = Take(OS_TASK_PERS);
            }
            EXPECT_EQ(Record(w)->list.kind, c.kind) << c.node;
            // Comparing the whole vector proves that exactly one open request went out, besides
            // its kind being right.
            EXPECT_EQ(OpenedKinds(sent), std::vector<uint32_t>{c.kind}) << c.node;
            (void)GUI_CloseWindow(w);
        }
    });
}

// The editable directory opened from the menu (value 0) on the conventional
// radio asks for purpose 1 and the address kinds its channel supports: with
// no option bit no editable entry would pass the list's entry-state test.
// A value of the opener's own is kept.
TEST(NodeLists, EditableDirectoryFromTheMenuOffersTheChannelsAddressKinds) {
    OnScreens([] {
        for (const uint32_t node : {325u, 337u}) {
            const struct {
                uint32_t value;
                // The word expected at byte 20 of the open request. For value 0 the purpose 1
                // fills the low byte and the option bits start at bit 8; 0x0105 must arrive
                // unchanged, with no address kinds added to it.
                uint32_t packed;
            } cases[] = {{0, 1 | (UILIST_DIRO_LIST_ID | UILIST_DIRO_ANY_LIST | UILIST_DIRO_KIND3 | UILIST_DIRO_KIND4 |
                                  UILIST_DIRO_KIND5 | UILIST_DIRO_KIND6 | UILIST_DIRO_KIND7)
                                     << 8},
                         {0x0105, 0x0105}};
            for (const auto& c : cases) {
                Pw_Window* w = ListScreen(Main(), node);
                // The opener's value is placed in the record as well as passed to the set-up, so
                // both places agree on what was asked for.
                Record(w)->head.value = c.value;
                (void)Take(OS_TASK_PERS);
                (void)UISCR_SetUpNodeList(w, node, c.value, 0);
                const std::vector<Bytes> sent = Take(OS_TASK_PERS);
                const auto open = std::find_if(sent.begin(), sent.end(),
                                               [](const Bytes& m) { return Number(m) == UILIST_MSG_OPEN; });
                // Must stop the test when no open request was found, because the next lines read
                // through the iterator.
                ASSERT_NE(open, sent.end()) << node;
                EXPECT_EQ(be::Get32(open->data() + 12), 52u);
                EXPECT_EQ(be::Get32(open->data() + 20), c.packed) << node << " value " << c.value;
                (void)GUI_CloseWindow(w);
            }
        }
    });
}

// Contrasts two nodes whose set-up differs in release_before_next: 0 for the channel list, 1 for
// the zone list.
TEST(NodeLists, ChannelAndZoneListsSetUp) {
    OnScreens([] {
        Pw_Window* channels = ListScreen(Main(), 2);
        (void)UISCR_SetUpNodeList(channels, 2, 0, 0);
        EXPECT_EQ(Record(channels)->next_node, 137u);
        EXPECT_NE(Record(channels)->head.handler, nullptr);
        EXPECT_EQ(Record(channels)->release_before_next, 0);
        Pw_Window* zones = ListScreen(Main(), 3);
        (void)UISCR_SetUpNodeList(zones, 3, 0, 0);
        EXPECT_EQ(Record(zones)->release_before_next, 1);
        // the zone list goes on to the next node only towards node 137
        uint8_t out = 0;
        // Overwrites the next node the set-up chose, so that the callback is asked about a
        // destination other than 137. It answers 2 for 92.
        Record(zones)->next_node = 92;
        EXPECT_EQ(CallCallback(zones, UISCR_REASON_BEFORE_NEXT, &out), 2u);
    });
}

// Runs the same steps on two separate radios, one with the database as it is and one with entry
// 0x025308 replaced by 1, since the option is a property of the database.
TEST(NodeLists, ChannelRowsShowTheirValueWithTheOption) {
    for (const bool option : {false, true}) {
        OnScreens(
            [option] {
                Pw_Window* w = ListScreen(Main(), 2);
                (void)UISCR_SetUpNodeList(w, 2, 0, 0);
                UISCR_ListScreen* s = Record(w);
                // Tells the callback which row to format; it takes no row argument and finds the
                // row through this index.
                s->formatting_row = 1;
                std::strcpy(s->rows[1].text, "ANALOG 3");
                // The row keeps its length beside the text, so both are set together before the
                // callback extends the text.
                s->rows[1].length = 8;
                s->rows[1].value = 3;
                uint8_t out = 0;
                EXPECT_EQ(CallCallback(w, UISCR_REASON_FORMAT_ROW, &out), 3u);
                // The literal is split because a hex escape takes in all hex digits that follow:
                // written in one piece, \x123 would be a single character. With the option, value
                // 3 turns the 8 characters of "ANALOG 3" into 10: the text, the byte 0x12 and the
                // digit.
                EXPECT_EQ(std::string(s->rows[1].text), option ? "ANALOG 3\x12" "3" : "ANALOG 3");
                EXPECT_EQ(s->rows[1].length, std::strlen(s->rows[1].text));
                // a row of value 0 is left as it is
                s->rows[1].value = 0;
                std::strcpy(s->rows[1].text, "X");
                (void)CallCallback(w, UISCR_REASON_FORMAT_ROW, &out);
                EXPECT_EQ(std::string(s->rows[1].text), "X");
            },
            option ? uidbtest::Replacements{{"0x025308 = 0", "0x025308 = 1"}} : uidbtest::Replacements{});
    }
}

TEST(NodeLists, CategoryListWithOneItemOpensTheGroupList) {
    OnScreens([] {
        Pw_Window* w = ListScreen(Main(), 319);
        (void)UISCR_SetUpNodeList(w, 319, 0, 0);
        Record(w)->list.value = 44;
        // Says that the category list holds no choice to make. Together with the value 44 this
        // leads the callback to skip the list and open the group list for 44 at once.
        Record(w)->several_items = 0;
        uint8_t out = 0;
        EXPECT_EQ(CallCallback(w, UISCR_REASON_ROWS_STORED, &out), 4u) << "rows not shown";
        std::vector<Bytes> posted;
        drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [&posted](OS_Message* m) {
            const auto* p = reinterpret_cast<const uint8_t*>(m);
            posted.emplace_back(p, p + m->length);
        });
        // Exactly one message may be posted, and the checks below index it, so a wrong count has
        // to end the test here.
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(Number(posted[0]), UIMMI_MSG_OPEN_NODE);
        ASSERT_EQ(posted[0].size(), UIMMI_NODE_MSG_BYTES);
        // The open-node message carries the node at byte 8 and the value for the new screen at
        // byte 12. Here the category's value 44 travels on to node 318.
        EXPECT_EQ(be::Get32(posted[0].data() + 8), 318u);
        EXPECT_EQ(be::Get32(posted[0].data() + 12), 44u);
        // a category row without a value is named by text 631
        Pw_Window* again = ListScreen(Main(), 319);
        (void)UISCR_SetUpNodeList(again, 319, 0, 0);
        UISCR_ListScreen* s = Record(again);
        s->formatting_row = 0;
        (void)CallCallback(again, UISCR_REASON_FORMAT_ROW, &out);
        char text[40];
        // The new screen's row 0 was given no value by the test, which is the case being named.
        // The expected words come from the text table, so they follow its contents.
        EXPECT_EQ(std::string(s->rows[0].text), std::string(UIMMI_GetText(631, text, sizeof text)));
    });
}

// Each case fixes three things at once: the callback's result, the byte it writes to out, and the
// request it sends. Node 4 shows why has_items matters: the same key returns 2 and sends nothing
// on an empty list, but returns 3 and sends an operation request when there are items.
TEST(NodeLists, SelectAndBackOnTheEngineLists) {
    OnScreens([] {
        struct Case {
            uint32_t node;
            uint32_t reason;
            bool has_items;
            uint32_t result;
            uint8_t out;
            uint16_t request;  // the one request sent to the "PERS task", or 0
        };
        const Case cases[] = {
            {7, UISCR_REASON_KEY13, true, 1, 1, 0},
            {7, UISCR_REASON_KEY14, true, 3, 0, UILIST_MSG_OPERATION},
            {4, UISCR_REASON_KEY14, false, 2, 0, 0},
            {4, UISCR_REASON_KEY14, true, 3, 0, UILIST_MSG_OPERATION},
            {4, UISCR_REASON_MODE_GRANTED, true, 3, 0, UILIST_MSG_OPEN},
            {318, UISCR_REASON_MODE_GRANTED, true, 3, 0, UILIST_MSG_OPEN},
            {399, UISCR_REASON_KEY14, true, 1, 0, UILIST_MSG_SELECT},
            {180, UISCR_REASON_KEY14, true, 1, 255, UILIST_MSG_SELECT},
        };
        for (const Case& c : cases) {
            Pw_Window* w = ListScreen(Main(), c.node);
            (void)UISCR_SetUpNodeList(w, c.node, 0, 0);
            // Set after the set-up so that the case decides whether the list counts as filled.
            // Draining the queue next removes the set-up's own requests, leaving only what the
            // callback sends.
            Record(w)->has_items = c.has_items ? 1 : 0;
            (void)Take(OS_TASK_PERS);
            uint8_t out = 0;
            EXPECT_EQ(CallCallback(w, c.reason, &out), c.result) << c.node << " reason " << c.reason;
            EXPECT_EQ(out, c.out) << c.node << " reason " << c.reason;
            const std::vector<Bytes> sent = Take(OS_TASK_PERS);
            if (c.request == 0) {
                EXPECT_TRUE(sent.empty()) << c.node << " reason " << c.reason;
            } else {
                ASSERT_EQ(sent.size(), 1u) << c.node << " reason " << c.reason;
                EXPECT_EQ(Number(sent[0]), c.request) << c.node << " reason " << c.reason;
                if (c.request == UILIST_MSG_SELECT) {
                    // The select request must name the list it belongs to, the entry and the type
                    // of select. The screen has not moved its cursor, so the entry is 0.
                    EXPECT_EQ(sent[0][12], 7) << "the list's tag";
                    EXPECT_EQ(be::Get16(sent[0].data() + 14), 0u) << "the current entry";
                    EXPECT_EQ(be::Get32(sent[0].data() + 16), 0u) << "a plain select";
                }
            }
            (void)GUI_CloseWindow(w);
        }
        // node 399's list of kind 58; node 180 refused without its view query
        Pw_Window* w = ListScreen(Main(), 180);
        (void)UISCR_SetUpNodeList(w, 180, 0, 0);
        uint8_t out = 0;
        GUI_PopupResetForTest();
        // Without the view query the grant is answered with 4. The same window is then granted
        // once more with the query set, and now returns 3 and opens kind 30, so a refusal does not
        // spoil the screen for a later grant.
        EXPECT_EQ(CallCallback(w, UISCR_REASON_MODE_GRANTED, &out), 4u);
        UIMMI_ViewQuerySetForTest(UIMMI_VQ_AL, 1);
        (void)Take(OS_TASK_PERS);
        EXPECT_EQ(CallCallback(w, UISCR_REASON_MODE_GRANTED, &out), 3u);
        EXPECT_EQ(OpenedKinds(Take(OS_TASK_PERS)), std::vector<uint32_t>{30});
    });
}

// Node 177 has no fixed kind. With the AF query set it takes kind 32; without it, activity 6 gives
// kind 13; with neither, the callback returns 4 and the kind stays unset.
TEST(NodeLists, Node177ChoosesItsListWhenTheModeIsGranted) {
    OnScreens([] {
        struct Case {
            uint8_t af;
            uint32_t activity;
            uint32_t result, kind;
        };
        for (const Case& c : {Case{1, 0, 3, 32}, Case{0, 6, 3, 13}, Case{0, 0, 4, UISCR_LIST_NO_KIND}}) {
            UIMMI_ViewQuerySetForTest(UIMMI_VQ_AF, c.af);
            // The activity is written into the current radio's own record, which is where the
            // callback's choice gets it from. Both inputs are set anew in every pass so that no
            // case inherits the previous one's.
            UIMMI_GetRadioRecord(UIMMI_GetCurrentRecordIndex())->data->activityState = c.activity;
            Pw_Window* w = ListScreen(Main(), 177);
            (void)UISCR_SetUpNodeList(w, 177, 0, 0);
            EXPECT_EQ(Record(w)->list.kind, UISCR_LIST_NO_KIND) << "no list before the mode change";
            uint8_t out = 0;
            EXPECT_EQ(CallCallback(w, UISCR_REASON_MODE_GRANTED, &out), c.result) << int{c.af} << " " << c.activity;
            EXPECT_EQ(Record(w)->list.kind, c.kind) << int{c.af} << " " << c.activity;
            (void)GUI_CloseWindow(w);
        }
    });
}

// Calls the row formatter directly, with no screen. The status flags pick one of two marker sets,
// told apart by the lead byte: 0x13 with the flags, 0x12 without.
TEST(NodeLists, StatusRowMarkers) {
    OnScreens([] {
        struct Case {
            const char* what;
            bool status_flags;
            uint32_t node, flags, value;
            // Owns its characters because some tails are put together at run time, one of them
            // from text 554; a plain pointer into such a temporary string would dangle.
            std::string expected_tail;
        };
        char t554[8];
        (void)UIMMI_GetText(554, t554, sizeof t554);
        // Values are bit sets. 0x90 has bits 7 and 4 but shows one marker, as bit 7 wins; 0x28 has
        // bits 5 and 3, which do not compete, so both appear. 0x41 on node 108 shows bits 6 and 0
        // with flag 0x1000, and nothing at all, not even the lead byte, without it.
        const Case cases[] = {
            {"node 99, 0x41: bit 6 alone", true, 99, 0, 0x41, "\x13#"},
            {"node 108 with 0x1000, 0x41: bits 6 and 0", true, 108, 0x1000, 0x41, "\x13#$"},
            {"node 108 without 0x1000: no markers", true, 108, 0x100, 0x41, ""},
            {"precedence: bit 7 before bit 4", true, 106, 0, 0x90, "\x13\""},
            {"bit 5 and bit 3", true, 106, 0, 0x28, "\x13!'"},
            {"the second marker set without status flags", false, 106, 0, 0x81, std::string("\x12") + "^"},
            {"bit 6 text of the second set", false, 106, 0, 0x40, std::string("\x12") + t554},
        };
        for (const Case& c : cases) {
            UIMMI_GetStatusRecord()->flagsByte = c.status_flags ? 1 : 0;
            UILIST_PageItem row{};
            std::strcpy(row.text, "Status");
            row.length = 6;
            row.value = c.value;
            UISCR_FormatStatusRow(&row, c.node, c.flags);
            EXPECT_EQ(std::string(row.text), "Status" + c.expected_tail) << c.what;
            // The formatter must keep the length in step with the text. For 0x28 the 6 characters
            // of "Status" grow by the lead byte and two markers to 9.
            EXPECT_EQ(row.length, std::strlen(row.text)) << c.what;
        }
        // an empty row text becomes text 558
        UILIST_PageItem empty{};
        UISCR_FormatStatusRow(&empty, 108, 0);
        char t558[40];
        EXPECT_EQ(std::string(empty.text), std::string(UIMMI_GetText(558, t558, sizeof t558)));
        UIMMI_GetStatusRecord()->flagsByte = 0;
    });
}

TEST(NodeLists, StatusListsAndTheirFlags) {
    OnScreens([] {
        // node 106 by the radio-status option, node 114 by the status flags;
        // the flags become the screen's value
        Pw_Window* a = UISCR_OpenNodeList(Main(), 106, 0, 0);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(NodeOf(a), 106u);
        // With view query E off, the list is opened with the form bit in its value; with the query
        // on, further down, the value is 0.
        EXPECT_EQ(Record(a)->head.value, UISCR_STATUS_LIST_FORM);
        EXPECT_EQ(Record(a)->list.kind, 45u);
        (void)GUI_CloseWindow(a);
        UIMMI_ViewQuerySetForTest(UIMMI_VQ_E, 1);
        a = UISCR_OpenNodeList(Main(), 106, 0, 0);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(Record(a)->head.value, 0u);
        (void)GUI_CloseWindow(a);
        Indications().clear();
        (void)Take(OS_TASK_PERS);
        // The refused open is checked from three sides: no window, indication 6, and an empty
        // queue. The indications and the queue are cleared just before, so that nothing left by
        // the earlier lists is counted.
        EXPECT_EQ(UISCR_OpenNodeList(Main(), 114, 0, 0), nullptr);
        EXPECT_EQ(Indications(), std::vector<uint32_t>{6});
        EXPECT_TRUE(Take(OS_TASK_PERS).empty()) << "no list without status flags";
        UIMMI_GetStatusRecord()->flagsByte = 1;
        UIMMI_ViewQuerySetForTest(UIMMI_VQ_E, 0);
        Pw_Window* b = UISCR_OpenNodeList(Main(), 114, 0, 0);
        ASSERT_NE(b, nullptr);
        // A request for node 114 ends in a screen of node 108, so the node asked for and the node
        // opened differ. Its value joins 35 with the form bit, as query E is off again.
        EXPECT_EQ(NodeOf(b), 108u);
        EXPECT_EQ(Record(b)->head.value, 35u | UISCR_STATUS_LIST_FORM);
        (void)GUI_CloseWindow(b);
        UIMMI_GetStatusRecord()->flagsByte = 0;
        // status list B: kind 46, the refresh period of 0x02640D in ms
        Pw_Window* w = ListScreen(Main(), 108);
        (void)UISCR_SetUpNodeList(w, 108, 0x100, 0);
        EXPECT_EQ(Record(w)->list.kind, 46u);
        EXPECT_EQ(Record(w)->timer_period, 10000u);
    });
}

// Feeds answers to a screen whose list tag is 9. The field at byte 16, bit 0x20 of byte 13 and
// byte 57 decide whether a list opens and which one; byte 58 only alters the flags.
TEST(NodeLists, TheStatusAnswerOpensTheNextStatusList) {
    OnScreens([] {
        Pw_Window* w = ListScreen(Main(), 108, 9);
        (void)UISCR_SetUpNodeList(w, 108, 0x100, 0);
        UISCR_ListScreen* s = Record(w);
        struct Case {
            uint8_t tag, b13, b57, b58;
            uint32_t field;
            uint32_t node, flags;  // the list opened (node 0: none)
        };
        // The opened list's value has a number from the answer in its upper half. In the first
        // case 0x42 from byte 20 gives 0x00420000, and 0x200 with 0x120 makes 0x00420320. Byte 58
        // adds 0x800, giving 0x00420B20. Field 6 takes 0x77 from byte 38 instead and gives
        // 0x00770500.
        const Case cases[] = {
            {9, 0x20, 0, 0, 5, 108, 0x0042'0200u | 0x120},
            {9, 0x20, 0, 1, 5, 108, 0x0042'0200u | 0x920},
            {9, 0, 0, 0, 6, 106, 0x0077'0400u | 0x100},
            {9, 0, 1, 0, 6, 0, 0},
            {9, 0x20, 0, 0, 6, 0, 0},
            {8, 0x20, 0, 0, 5, 0, 0},  // another list's answer
        };
        for (const Case& c : cases) {
            Msg m(0x1D1D, 60, {{16, c.field}});
            m.bytes[12] = c.tag;
            m.bytes[13] = c.b13;
            m.bytes[56] = 1;
            m.bytes[57] = c.b57;
            m.bytes[58] = c.b58;
            // Both numbers are present in every answer and differ, so the value of the opened
            // screen shows which of them was used.
            be::Put16(m.bytes.data() + 20, 0x42);
            be::Put16(m.bytes.data() + 38, 0x77);
            Pw_Event e{Pw_EV_SIGNAL, w, m.Arg(), 0};
            // The tag alone decides the return value: an answer for this list counts as handled
            // even when it opens nothing, and one with tag 8 is passed on with 0.
            EXPECT_EQ(s->head.handler(&e), c.tag == 9 ? 1 : 0);
            Pw_Window* next = ScreenOpenedOver(w);
            ASSERT_EQ(next != nullptr, c.node != 0) << c.field << " " << int{c.b13};
            // The opened screen has to be closed before the next answer. Otherwise the search over
            // the children would find it again and a case that expects no list would fail.
            if (next != nullptr) {
                EXPECT_EQ(NodeOf(next), c.node);
                EXPECT_EQ(Record(next)->head.value, c.flags);
                (void)GUI_CloseWindow(next);
            }
        }
    });
}

TEST(NodeLists, TheDigitsOfA1C47TextBecomeTheEnteredNumber) {
    OnScreens([] {
        Pw_Window* w = ListScreen(Main(), 96, 7);
        UISCR_ListScreen* s = Record(w);
        (void)UISCR_SetUpNodeList(w, 96, 0, 0);
        // The handler must exist before the messages below can be given to it; on this node it
        // comes with the dial entry that the set-up begins.
        ASSERT_NE(s->head.handler, nullptr) << "the dial entry of node 96 began";
        EXPECT_EQ(s->dial_started, 1);
        // Builds the text message: a field at byte 12, the list tag at byte 20, the digit count at
        // byte 21 and the digits from byte 22. No terminator is copied, so the count marks the end
        // of the digits.
        auto text = [](uint32_t field12, uint8_t tag, const char* digits) {
            Msg m(0x1C47, 48, {{12, field12}});
            m.bytes[20] = tag;
            m.bytes[21] = static_cast<uint8_t>(std::strlen(digits));
            std::memcpy(m.bytes.data() + 22, digits, std::strlen(digits));
            return m;
        };
        // The three messages differ from a match in one respect at a time: first the tag (8, not
        // 7), then the field (4, not 3), then nothing. Only the last is handled, and its "42"
        // becomes the number 42.
        Msg other = text(3, 8, "99");
        Pw_Event e{Pw_EV_SIGNAL, w, other.Arg(), 0};
        EXPECT_EQ(s->head.handler(&e), 0) << "another list's text";
        EXPECT_EQ(UISCR_GetEnteredNumber(), 0u);
        Msg wrong = text(4, 7, "99");
        // The event is reused with a new argument. Each message is a named local so that its bytes
        // outlive the handler call that reads them.
        e.arg1 = wrong.Arg();
        EXPECT_EQ(s->head.handler(&e), 0) << "node 90's field";
        Msg ours = text(3, 7, "42");
        e.arg1 = ours.Arg();
        EXPECT_EQ(s->head.handler(&e), 1);
        EXPECT_EQ(UISCR_GetEnteredNumber(), 42u);
    });
}

// The group and directory lists (nodes 318, 325, 337) tell the result of
// their actions (0x1C58, the result in the status word): 0 for a copy
// (word 20 = 1) "done", 2 no room, 4 the entry is there already (its group
// view, node 349, opens for the list), anything else failed.
TEST(NodeLists, GroupListsTellTheResultOfTheirActions) {
    OnScreens([] {
        for (const uint32_t node : {318u, 325u, 337u}) {
            Pw_Window* w = ListScreen(Main(), node, 9);
            (void)UISCR_SetUpNodeList(w, node, 0, 0);
            UISCR_ListScreen* s = Record(w);
            ASSERT_NE(s->head.handler, nullptr) << node;
            struct Case {
                uint32_t status, word;
                uint32_t popup;  // 0: none
                bool refused;
                bool group_view;
            } const cases[] = {
                {0, 1, 695, false, false}, {0, 2, 0, false, false}, {2, 1, 696, true, false},
                {3, 1, 697, true, false},  {4, 1, 0, false, true},
            };
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << node << " " << c.status << " " << c.word);
                // One screen serves all the cases of a node, so the popup, the indications and the
                // engine's queue are emptied each time. Without this a popup from the case before
                // would be taken for this one's.
                GUI_PopupResetForTest();
                Indications().clear();
                (void)Take(OS_TASK_UIMMI_ENGINE);
                Msg m(0x1C58, 28, {{16, 49}, {20, c.word}, {24, c.status}});
                // The tag in the message is 254 while the screen's list has tag 9, and the result
                // is still told: the reaction does not depend on a matching tag.
                m.bytes[12] = 254;
                Pw_Event e{Pw_EV_SIGNAL, w, m.Arg(), 0};
                // The handler returns 0 even where it shows a popup or opens the group view, so
                // the return value says nothing about whether it acted.
                EXPECT_EQ(s->head.handler(&e), 0);
                EXPECT_EQ(GUI_LastPopupTextForTest(), c.popup);
                // Indication 6 marks a refusal. It goes with statuses 2 and 3, but not with 4,
                // where the group view opens in place of a popup.
                EXPECT_EQ(std::count(Indications().begin(), Indications().end(), 6u), c.refused ? 1 : 0);
                const auto opened = TakeOf(OS_TASK_UIMMI_ENGINE, 0x8020);
                ASSERT_EQ(opened.size(), c.group_view ? 1u : 0u);
                if (c.group_view) {
                    EXPECT_EQ(be::Get32(opened[0].data() + 8), 349u);
                    EXPECT_EQ(be::Get32(opened[0].data() + 12), 9u) << "the screen's list";
                }
            }
            (void)GUI_CloseWindow(w);
        }
    });
}

// Loads the period on two radios, since it comes from the database: first as it stands, then with
// entry 0x02260B replaced by 2500.
TEST(NodeLists, ListTimerPeriodReadAtStartAndKept) {
    OnScreens([] {
        UISCR_LoadListTimerPeriod();
        EXPECT_EQ(UISCR_GetListTimerPeriod(), 0u) << "the default radio has no list timer";
    });
    OnScreens(
        [] {
            // Here the period is loaded by way of the general screen option, which shows that this
            // call reads it too. It has to come before the set-up, which copies the stored period
            // into the screen's record.
            UISCR_LoadScreenOption();
            EXPECT_EQ(UISCR_GetListTimerPeriod(), 2500u);
            Pw_Window* w = ListScreen(Main(), 3);
            (void)UISCR_SetUpNodeList(w, 3, 0, 0);
            EXPECT_EQ(Record(w)->timer_period, 2500u);
        },
        {{"0x02260B = 0 ", "0x02260B = 2500 "}});
}

}  // namespace

}  // namespace uiscr_node_lists_test
