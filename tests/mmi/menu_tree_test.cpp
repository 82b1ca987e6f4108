// The menu tree's fill: kinds of sample nodes of every class, the choice
// menus' bodies, the idle node's step-key and digit nodes by menu mode and
// idle style, the digit nodes of the other screens, and the widget head's
// soft-key labels and titles by node.
#include "mmi/display/uimmi_status_record.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"

#include <gtest/gtest.h>

#include <cstring>

#include <functional>
#include <vector>

#include "gui/gui_widgets.h"
#include "mmi/standin_opts_links.h"
#include "mmi/uimmi_view_queries.h"
#include "system/be_bytes.h"
#include "system/os_crash.h"
#include "system/syserr.h"
#include "tests/drivers/driver_support.h"
#include "tests/pers/pers_feature_support.h"
#include "tests/storage/db_test_support.h"

namespace menu_tree_test {

namespace {

using codeplug::FieldSpec;

// Builds a throwaway widget head and returns one 32-bit word of the node body copied into it. The
// menu tree must be filled before the call, because GUI_InitWidgetTemplate stops on an unfilled
// tree. On the idle node, word 2 is the step-key node and word 3 the digit node. The word index is
// not range-checked here.
uint32_t BodyWord(uint32_t node, uint32_t word) {
    GUI_WidgetBase head{};
    GUI_InitWidgetTemplate(&head, 0, 0);
    GUI_InitWidgetFromNode(&head, node);
    uint32_t w = 0;
    w = head.node_entry.words[word];
    return w;
}

// Tests that never load an image run without database 2, so what they see comes from the fill's
// built-in values. LoadStyles supplies a database 2 for the tests that depend on programmed
// styles, labels or titles.
class MenuTree : public dbtest::DbFixture {
protected:
    // A test that ends in a fatal stop leaves the view queries it set.
    void SetUp() override {
        dbtest::DbFixture::SetUp();
        UIMMI_ViewQueriesResetForTest();
    }
    // Undoes SetUp in reverse order, with the base fixture last. Two tests also call SetUp and
    // TearDown by hand inside their case loops.
    void TearDown() override {
        UIMMI_ViewQueriesResetForTest();
        dbtest::DbFixture::TearDown();
    }
    // Builds and loads a database 2 in which row 0 of tables 0x53, 0x64 and 0x55 carries the given
    // styles, soft-key values and digit selector. The default conventional_key of 2 is a value
    // that gives the soft key no label and leaves it on node 1, as the last row of IdleSoftKeys
    // shows.
    void LoadStyles(uint32_t trunked, uint32_t conventional, uint32_t digit_selector, uint32_t trunked_key = 0,
                    uint32_t conventional_key = 2) {
        codeplug::ImageBuilder b(2);
        b.AddIdentity();
        b.AddTable(0x53, 1, dbtest::Fields({{0x00, FieldSpec{32, 1}}, {0x04, FieldSpec{32, 1}}}))
            .Set(0x00, 0, 0, trunked)
            .Set(0x04, 0, 0, trunked_key);
        b.AddTable(0x64, 1, dbtest::Fields({{0x00, FieldSpec{32, 1}}, {0x01, FieldSpec{32, 1}}}))
            .Set(0x00, 0, 0, conventional)
            .Set(0x01, 0, 0, conventional_key);
        b.AddTable(0x55, 1, dbtest::Fields({{0x00, FieldSpec{32, 1}}})).Set(0x00, 0, 0, digit_selector);
        // The row number is what selects a label, so the rows must match what the nodes ask for:
        // row 2 gives "Back" on nodes 12 and 15, row 20 "Exit" on node 15, row 22 "Menu" on node
        // 70 and row 24 "Options" on node 12.
        auto& labels = b.AddTable(0x52, 40, dbtest::Fields({{0x00, FieldSpec{8, 8, 1}}}));
        labels.SetBytes(0x00, 1, "Select");
        labels.SetBytes(0x00, 2, "Back");
        labels.SetBytes(0x00, 20, "Exit");
        labels.SetBytes(0x00, 22, "Menu");
        labels.SetBytes(0x00, 24, "Options");
        // These rows become widget titles: row 46 for node 12 and row 53 for node 15.
        auto& shorts = b.AddTable(0x51, 60, dbtest::Fields({{0x00, FieldSpec{8, 20, 1}}}));
        shorts.SetBytes(0x00, 46, "Contacts");
        shorts.SetBytes(0x00, 53, "Zone");
        // ASSERT_TRUE needs a function that returns void. A failed load is recorded as a fatal
        // failure and leaves this helper, while the calling test body carries on.
        ASSERT_TRUE(Load(b));
    }
};

TEST_F(MenuTree, KindsAndChoiceMenus) {
    // RunForStop reports whether the body ended in a fatal stop, and with which code, so the check
    // after it separates a stop from a plain failed expectation.
    const dbtest::Stop s = dbtest::RunForStop([] {
        UIMMI_FillMenuTree(2);
        EXPECT_TRUE(UIMMI_IsMenuTreeReady());
        struct Case {
            uint32_t node, kind;
        };
        // Kinds cannot be derived from ranges of node ids: 287, 288 and 289 are neighbours yet
        // have kinds 3, 7 and 12. A changed node table therefore needs its samples checked one by
        // one.
        const Case cases[] = {{0, 0},   {1, 1},   {271, 1}, {305, 2}, {19, 3},  {405, 3}, {2, 4},   {73, 4},
                              {399, 4}, {105, 6}, {211, 6}, {52, 7},  {149, 7}, {397, 7}, {124, 8}, {130, 8},
                              {140, 9}, {141, 10}, {142, 11}, {289, 12}, {287, 3}, {288, 7}, {74, 7}, {300, 0}};
        for (const Case& c : cases) EXPECT_EQ(UIMMI_GetNodeKind(c.node), c.kind) << c.node;
        // Node 405: subject 56, items 81, 83, 79, 80, 82, soft keys 1 and 22.
        const UIMMI_ChoiceBody& c405 = UIMMI_GetNodeBody(405)->choice;
        // The item ids are compared position by position. Their order 81, 83, 79, 80, 82 is not
        // sorted and is part of what the fill must keep.
        EXPECT_EQ(c405.subject, 56u);
        EXPECT_EQ(c405.item_count, 5u);
        const uint32_t items[] = {81, 83, 79, 80, 82};
        for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(c405.items[i].item_id, items[i]) << i;
        EXPECT_EQ(c405.left_label, 1u);
        EXPECT_EQ(c405.right_label, 22u);
        // Nodes 4 and 5 sit on either side of the distinction. Id 600 is far above the last node,
        // 429, and still answers 1, whereas UIMMI_GetNodeKind stops on such an id.
        EXPECT_EQ(UIMMI_NodeRaisesOpenIndication(4), 0);
        EXPECT_EQ(UIMMI_NodeRaisesOpenIndication(5), 1);
        EXPECT_EQ(UIMMI_NodeRaisesOpenIndication(600), 1);
        UIMMI_MenuTreeResetForTest();
    });
    EXPECT_FALSE(s.stopped) << s.code;
}

// Without database 2 the idle step key stays node 1; digit nodes follow the
// menu mode (92 in conventional modes; the trunked digit node, 0 without
// database 2, in trunked ones).
TEST_F(MenuTree, IdleNodeAndDigitNodesWithoutDatabase) {
    const dbtest::Stop s = dbtest::RunForStop([] {
        UIMMI_FillMenuTree(1);
        EXPECT_EQ(BodyWord(1, 2), 1u);
        EXPECT_EQ(BodyWord(1, 3), 92u);
        EXPECT_EQ(BodyWord(1, 5), 2u);
        EXPECT_EQ(UIMMI_GetNodeDigitNode(2), 92u);
        EXPECT_EQ(UIMMI_GetNodeDigitNode(105), 92u);  // kind 6 in a conventional mode
        EXPECT_EQ(UIMMI_GetNodeDigitNode(52), 0u);    // pop-ups have none
        EXPECT_EQ(UIMMI_GetNodeDigitNode(412), 0u);   // data-driven menus are left alone
        // Refilling without a reset in between must replace the earlier results: node 2 had digit
        // node 92 from the mode 1 fill and has 0 after this one.
        UIMMI_FillMenuTree(2);
        EXPECT_EQ(BodyWord(1, 4), 5u);
        EXPECT_EQ(UIMMI_GetNodeDigitNode(2), 0u);
        UIMMI_MenuTreeResetForTest();
    });
    EXPECT_FALSE(s.stopped) << s.code;
}

TEST_F(MenuTree, IdleStylesFromTheDatabase) {
    struct Case {
        uint32_t mode, trunked, conventional, selector;
        uint32_t step, digit;
        uint32_t digit_of_node_2;
    };
    // Mode 2 takes the step node from the trunked style and mode 1 from the conventional one, so
    // {1, 7, 7} gives 108 while {2, 3, 0} gives 427. Style 9 in mode 2 and style 2 in mode 1 leave
    // the step key on node 1. The selector matters in mode 2, where 1 gives 135 and 0 or 2 give
    // none; in mode 1 the digit node is 92 even with selector 1.
    const Case cases[] = {
        {2, 0, 0, 1, 2, 135, 135}, {2, 3, 0, 1, 427, 135, 135}, {2, 4, 0, 2, 15, 0, 0}, {2, 9, 0, 0, 1, 0, 0},
        {2, 5, 0, 3, 1, 137, 137},  // 3: node 137 while no bit of the second status byte is set
        {1, 0, 0, 1, 94, 92, 92},  {1, 7, 7, 1, 108, 92, 92},   {1, 0, 8, 1, 427, 92, 92}, {1, 0, 2, 1, 1, 92, 92},
    };
    for (const Case& c : cases) {
        // Gives each case a fresh database. The framework has already run SetUp once and runs
        // TearDown again after the loop, so both must tolerate two calls in a row.
        SetUp();
        LoadStyles(c.trunked, c.conventional, c.selector);
        // The lambda below captures nothing, so the case reaches it through static storage.
        static Case current;
        current = c;
        const dbtest::Stop s = dbtest::RunForStop([] {
            UIMMI_FillMenuTree(current.mode);
            EXPECT_EQ(BodyWord(1, 2), current.step) << current.mode << " " << current.trunked << " "
                                                    << current.conventional;
            EXPECT_EQ(BodyWord(1, 3), current.digit);
            EXPECT_EQ(UIMMI_GetNodeDigitNode(2), current.digit_of_node_2);
            UIMMI_MenuTreeResetForTest();
        });
        EXPECT_FALSE(s.stopped) << s.code;
        TearDown();
    }
}

TEST_F(MenuTree, LabelsAndTitlesByNode) {
    LoadStyles(5, 2, 0);
    const dbtest::Stop s = dbtest::RunForStop([] {
        UIMMI_FillMenuTree(2);
        struct Case {
            uint32_t node;
            const char* left;
            const char* right;
            const char* title;
        };
        // "keep" and "template" are the seeds written before the node is applied. Seeing one again
        // means the node left that field alone, while an empty string means the node cleared it.
        const Case cases[] = {
            {12, "Back", "Options", "Contacts"},
            {15, "Back", "Exit", "Zone"},
            {66, "keep", "", ""},        // right label cleared
            {307, "keep", "keep", "template"},  // keeps the template's title
            {70, "keep", "Menu", ""},    // menu title: not in the programmed menus
        };
        for (const Case& c : cases) {
            SYSERR_ResetForTest();
            GUI_WidgetBase head{};
            GUI_InitWidgetTemplate(&head, 0, 0);
            // The seeds must go in after the template and before the node, otherwise an untouched
            // field could not be told from a cleared one.
            std::strcpy(head.label1.text, "keep");
            std::strcpy(head.label2.text, "keep");
            std::strcpy(head.title, "template");
            GUI_InitWidgetFromNode(&head, c.node);
            EXPECT_EQ(head.node_id, c.node);
            EXPECT_STREQ(head.label1.text, c.left) << c.node;
            EXPECT_STREQ(head.label2.text, c.right) << c.node;
            EXPECT_STREQ(head.title, c.title) << c.node;
            EXPECT_EQ(head.key_value, -1);
        }
        UIMMI_MenuTreeResetForTest();
    });
    EXPECT_FALSE(s.stopped) << s.code;
}

// Selector 3 gives no digit node while a bit of the second status byte is
// set; the data-driven and last nodes never get one from the fill.
TEST_F(MenuTree, DigitNodesOfTheTrunkedSelectorAndTheLastNodes) {
    LoadStyles(5, 2, 3);
    const dbtest::Stop s = dbtest::RunForStop([] {
        // The status bit has to be set before the fill, which works out the digit nodes once and
        // stores them. With 0x10 set, selector 3 yields 0 instead of the 137 seen in
        // IdleStylesFromTheDatabase.
        UIMMI_ViewQuerySetForTest(UIMMI_VQ_B, 0x10);
        UIMMI_FillMenuTree(2);
        EXPECT_EQ(BodyWord(1, 3), 0u);
        EXPECT_EQ(UIMMI_GetNodeDigitNode(19), 0u);
        UIMMI_ViewQueriesResetForTest();
        UIMMI_FillMenuTree(1);
        EXPECT_EQ(UIMMI_GetNodeDigitNode(19), 92u);  // a choice menu
        // Mode 1 is the telling mode for this check, since ordinary nodes receive 92 there and a
        // zero shows that the fill skipped the node.
        for (uint32_t n = 411; n < UIMMI_MENU_NODE_COUNT; ++n) EXPECT_EQ(UIMMI_GetNodeDigitNode(n), 0u) << n;
        UIMMI_MenuTreeResetForTest();
    });
    EXPECT_FALSE(s.stopped) << s.code;
}

// Node 41 offers b + 3 .. 6 for the radio's value b (1 at start: 4, 5, 6).
TEST_F(MenuTree, Node41ByTheRadioValue) {
    const dbtest::Stop s = dbtest::RunForStop([] {
        struct Case {
            uint32_t b;
            std::vector<uint32_t> items;
        };
        // The item count works out as 4 - b: b = 1 gives three items, b = 3 leaves just item 6,
        // and b = 4 gives an empty menu, which is valid and does not stop.
        const Case cases[] = {{1, {4, 5, 6}}, {3, {6}}, {4, {}}};
        for (const Case& c : cases) {
            // The value is read during the fill, so it must be set before each refill. The subject
            // stays 5 even when no items are left.
            UIMMI_ViewQuerySetForTest(UIMMI_VQ_G, c.b);
            UIMMI_FillMenuTree(1);
            const UIMMI_ChoiceBody& body = UIMMI_GetNodeBody(41)->choice;
            std::vector<uint32_t> items;
            for (uint32_t i = 0; i < body.item_count; ++i) items.push_back(body.items[i].item_id);
            EXPECT_EQ(items, c.items) << c.b;
            EXPECT_EQ(body.subject, 5u);
        }
        UIMMI_ViewQueriesResetForTest();
        UIMMI_MenuTreeResetForTest();
    });
    EXPECT_FALSE(s.stopped) << s.code;
}

// A value above 4 makes the 8-bit count wrap past 8 items: a bounds stop.
TEST_F(MenuTree, Node41CountAboveEightStops) {
    const dbtest::Stop s = dbtest::RunForStop([] {
        // With 5 the count 4 - 5 wraps to 255 in eight bits. The stop ends the body inside the
        // fill, so nothing placed after the fill would run; the fixture resets the view query
        // instead.
        UIMMI_ViewQuerySetForTest(UIMMI_VQ_G, 5);
        UIMMI_FillMenuTree(1);
    });
    EXPECT_TRUE(s.stopped);
    EXPECT_EQ(s.code, SYSERR_TRAP_BOUNDS);
}

TEST_F(MenuTree, NodeIdAbove429Stops) {
    const dbtest::Stop s = dbtest::RunForStop([] {
        UIMMI_FillMenuTree(1);
        // Id 429 is the last valid node, which makes 430 the first one out of range. The result is
        // dropped because the call is not expected to return.
        UIMMI_GetNodeKind(430);
    });
    EXPECT_TRUE(s.stopped);
    EXPECT_EQ(s.code, SYSERR_TRAP_BOUNDS);
}

TEST_F(MenuTree, TemplateBeforeTheFillStops) {
    const dbtest::Stop s = dbtest::RunForStop([] {
        // The explicit reset is needed because tests that end in a stop can leave a filled tree
        // behind, and the template call would then succeed.
        UIMMI_MenuTreeResetForTest();
        GUI_WidgetBase head{};
        GUI_InitWidgetTemplate(&head, 0, 0);
    });
    EXPECT_TRUE(s.stopped);
}

// Node 0 and the data-driven nodes are reported and still copied.
TEST_F(MenuTree, WidgetFromNode0AndDataDrivenNodes) {
    LoadStyles(5, 2, 0);  // the titles look for menu entries in database 2
    const dbtest::Stop s = dbtest::RunForStop([] {
        UIMMI_FillMenuTree(1);
        // Node 19 is the control: an ordinary menu node that must raise neither report.
        for (uint32_t node : {0u, 412u, 429u, 19u}) {
            // Clears the reports so that the counts below belong to this node alone.
            SYSERR_ResetForTest();
            GUI_WidgetBase head{};
            // The nonzero 7 and 2 show that the value and variant given to the template survive
            // the copy from the node.
            GUI_InitWidgetTemplate(&head, 7, 2);
            GUI_InitWidgetFromNode(&head, node);
            EXPECT_EQ(head.node_id, node);
            EXPECT_EQ(head.value, 7u);
            EXPECT_EQ(head.variant, 2u);
            EXPECT_EQ(drvtest::ReportsOf(2214, node), node == 0 ? 1u : 0u) << node;
            EXPECT_EQ(drvtest::ReportsOf(2215, node), node >= 412 ? 1u : 0u) << node;
        }
        GUI_WidgetBase head{};
        GUI_InitWidgetTemplate(&head, 0, 0);
        GUI_InitWidgetFromNode(&head, 255);  // a list node with the arrow flag
        EXPECT_EQ(head.arrow_flag, 1u);
        EXPECT_EQ(head.widget_class, 4u);
        EXPECT_EQ(head.key_value, -1);
        UIMMI_MenuTreeResetForTest();
    });
    EXPECT_FALSE(s.stopped) << s.code;
}

// Serves as a recognisable address, so the test can check that the callback pointer was copied
// with the body.
int OnSelectNothing(Pw_Window*, uint32_t) { return 0; }

// A code-built menu opened under a node: body copied, kind 3, no arrow and
// no digit node (the fill had given node 19 digit node 92); posted as 0x8020.
// The node signal 0x8022 carries the value and one byte.
TEST_F(MenuTree, CodeBuiltMenuIntoItsNodeAndTheNodeMessages) {
    const dbtest::Stop s = dbtest::RunForStop([] {
        // The queue must exist before UIMMI_OpenMenuNode and UIMMI_PostNodeSignal post to it.
        perstest::InitQueue(OS_TASK_UIMMI_ENGINE);
        UIMMI_FillMenuTree(1);
        ASSERT_EQ(UIMMI_GetNodeDigitNode(19), 92u);
        UIMMI_ChoiceBody body{};
        body.on_select = OnSelectNothing;
        body.title = 12;
        body.item_count = 2;
        body.items[0] = {7, 0, nullptr};
        body.items[1] = {9, 0, "Nine"};
        // Empties the queue, so that the later Take sees just the open and the signal messages, in
        // the order they were posted.
        perstest::Take(OS_TASK_UIMMI_ENGINE);
        UIMMI_OpenMenuNode(19, 1, &body, 0x1234);
        EXPECT_EQ(UIMMI_GetNodeKind(19), 3u);
        EXPECT_EQ(UIMMI_GetNodeDigitNode(19), 0u);
        const UIMMI_ChoiceBody* kept = UIMMI_GetNodeChoiceBody(19);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->on_select, OnSelectNothing);
        EXPECT_EQ(kept->subject, 0u);
        EXPECT_STREQ(kept->items[1].text, "Nine");
        EXPECT_EQ(UIMMI_GetNodeChoiceBody(2), nullptr);  // a list node

        UIMMI_PostNodeSignal(0xA0B0C0D0u, 0x5A);
        const auto sent = perstest::Take(OS_TASK_UIMMI_ENGINE);
        ASSERT_EQ(sent.size(), 2u);
        const auto& open = sent[0];
        EXPECT_EQ(perstest::Number(open), UIMMI_MSG_OPEN_NODE);
        // The 16 bytes are eight leading bytes, then the node id at offset 8 and the caller's
        // value at offset 12, both 32-bit big-endian. The signal message puts its value at offset
        // 8 too, followed by the single byte at offset 12.
        EXPECT_EQ(perstest::Msg(open)->length, 16u);
        EXPECT_EQ(be::Get32(open.data() + 8), 19u);
        EXPECT_EQ(be::Get32(open.data() + 12), 0x1234u);
        const auto& signal = sent[1];
        EXPECT_EQ(perstest::Number(signal), UIMMI_MSG_NODE_SIGNAL);
        EXPECT_EQ(be::Get32(signal.data() + 8), 0xA0B0C0D0u);
        EXPECT_EQ(signal[12], 0x5A);
        UIMMI_MenuTreeResetForTest();
    });
    EXPECT_FALSE(s.stopped) << s.code;
}

TEST_F(MenuTree, ChoiceTexts) {
    codeplug::ImageBuilder b(2);
    b.AddIdentity();
    auto& texts = b.AddTable(0x5A, 1000, dbtest::Fields({{0x00, FieldSpec{8, 30, 1}}}));
    texts.SetBytes(0x00, 452, "24 hour");
    texts.SetBytes(0x00, 937, "Auto");
    ASSERT_TRUE(Load(b));
    const dbtest::Stop s = dbtest::RunForStop([] {
        struct Case {
            uint32_t item;
            const char* text;
            bool reported;
        };
        // Item 21 resolves to text row 452 and item 84 to row 937. Items 30 and 0 yield an empty
        // text and one report 2505 carrying the item id.
        const Case cases[] = {{21, "24 hour", false}, {84, "Auto", false}, {30, "", true}, {0, "", true}};
        for (const Case& c : cases) {
            SYSERR_ResetForTest();
            // The old content proves that a failed lookup empties the buffer rather than leaving
            // it as it was. No menu fill is needed for these lookups.
            char buffer[24] = "stale";
            UISCR_GetChoiceText(c.item, buffer, sizeof buffer);
            EXPECT_STREQ(buffer, c.text) << c.item;
            EXPECT_EQ(drvtest::ReportsOf(2505, c.item), c.reported ? 1u : 0u) << c.item;
        }
    });
    EXPECT_FALSE(s.stopped) << s.code;
}

// The idle screen's left soft key by the programmed value: the node in word
// 1 of the idle widget's body and the label returned.
TEST_F(MenuTree, IdleSoftKeys) {
    struct Case {
        const char* what;
        bool trunked;
        uint32_t value;
        std::function<void()> world;
        uint32_t node, label;
    };
    // Node and label are decided separately: trunked value 2 gives node 427 in both rows, but
    // label 61 in just one of them. Trunked 19 lies past the last labelled value here, 18, and
    // falls back to node 1 without a label.
    const Case cases[] = {
        {"trunked 0 with A", true, 0, nullptr, 3, 10},
        {"trunked 0, a bit in the first byte", true, 0, [] { UIMMI_ViewQuerySetForTest(UIMMI_VQ_A, 1); }, 1, 0},
        {"trunked 2 without D", true, 2, nullptr, 427, 0},
        {"trunked 2 with D", true, 2, [] { UIMMI_ViewQuerySetForTest(UIMMI_VQ_D, 1); }, 427, 61},
        {"trunked 3 with B", true, 3, nullptr, 2, 3},
        {"trunked 9", true, 9, nullptr, 157, 46},
        {"trunked 18", true, 18, nullptr, 1, 52},
        {"trunked 19", true, 19, nullptr, 1, 0},
        {"conventional 0", false, 0, nullptr, 94, 32},
        {"conventional 3 without status flags", false, 3, nullptr, 99, 34},
        {"conventional 6 with status flags and E", false, 6,
         [] {
             UIMMI_GetStatusRecord()->flagsByte = 1;
             UIMMI_ViewQuerySetForTest(UIMMI_VQ_E, 1);
         },
         108, 39},
        {"conventional 3 with status flags only", false, 3, [] { UIMMI_GetStatusRecord()->flagsByte = 1; }, 1, 0},
        {"conventional 4 with F", false, 4, [] { UIMMI_ViewQuerySetForTest(UIMMI_VQ_F, 1); }, 106, 60},
        {"conventional 4 without F", false, 4, nullptr, 1, 0},
        {"conventional 8 with F", false, 8, [] { UIMMI_ViewQuerySetForTest(UIMMI_VQ_F, 1); }, 107, 60},
        {"conventional 7", false, 7, nullptr, 427, 61},
        {"conventional 2", false, 2, nullptr, 1, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        // The key of the mode not under test gets the same default as in LoadStyles, 0 for trunked
        // or 2 for conventional.
        LoadStyles(5, 2, 0, c.trunked ? c.value : 0, c.trunked ? 2 : c.value);
        // A pointer is enough because the cases array outlives the run, and being static it can be
        // used in the lambda without a capture.
        static const Case* current;
        current = &c;
        const dbtest::Stop s = dbtest::RunForStop([] {
            // The resets must come before the case's own setup, which changes single answers on
            // top of these defaults. They are repeated at the end because the fixture does not
            // reset the option answers or the status flags.
            UIMMI_ViewQueriesResetForTest();
            STANDIN_OptsResetAnswers();
            UIMMI_GetStatusRecord()->flagsByte = 0;
            // A null world makes an empty std::function, which tests false; such a case runs on
            // the default answers.
            if (current->world) current->world();
            GUI_WidgetBase head{};
            Pw_Window w{};
            // The soft-key functions receive just the window and reach the widget body through
            // user_data, so it must point at the head. The head starts zeroed and the tree is not
            // filled, so a nonzero node word was written by the call.
            w.user_data = &head;
            const uint32_t label =
                current->trunked ? UIMMI_SetIdleSoftKeyTrunked(&w) : UIMMI_SetIdleSoftKeyConventional(&w);
            EXPECT_EQ(head.node_entry.words[UIMMI_IDLE_SOFTKEY_NODE_WORD], current->node) << current->what;
            EXPECT_EQ(label, current->label) << current->what;
            UIMMI_ViewQueriesResetForTest();
            STANDIN_OptsResetAnswers();
            UIMMI_GetStatusRecord()->flagsByte = 0;
        });
        EXPECT_FALSE(s.stopped) << s.code;
        TearDown();
    }
}

}  // namespace

}  // namespace menu_tree_test
