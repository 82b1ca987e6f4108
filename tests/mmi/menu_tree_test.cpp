// The menu tree's fill: kinds of sample nodes of every class, the choice
// menus' bodies, the idle node's step-key and digit nodes by menu mode and
// idle style, the digit nodes of the other screens, and the widget head's
// soft-key labels and titles by node.
#include "mmi/menu_tree/uimmi_menu_tree.h"

#include <gtest/gtest.h>

#include <cstring>

#include "gui/gui_widgets.h"
#include "system/syserr.h"
#include "tests/storage/db_test_support.h"

namespace {

using codeplug::FieldSpec;

uint32_t BodyWord(uint32_t node, uint32_t word) {
    GUI_WidgetBase head{};
    GUI_InitWidgetTemplate(&head, 0, 0);
    GUI_InitWidgetFromNode(&head, node);
    uint32_t w = 0;
    w = head.node_entry.words[word];
    return w;
}

class MenuTree : public dbtest::DbFixture {
protected:
    void LoadStyles(uint32_t trunked, uint32_t conventional, uint32_t digit_selector) {
        codeplug::ImageBuilder b(2);
        b.AddIdentity();
        b.AddTable(0x53, 1, dbtest::Fields({{0x00, FieldSpec{32, 1}}})).Set(0x00, 0, 0, trunked);
        b.AddTable(0x64, 1, dbtest::Fields({{0x00, FieldSpec{32, 1}}})).Set(0x00, 0, 0, conventional);
        b.AddTable(0x55, 1, dbtest::Fields({{0x00, FieldSpec{32, 1}}})).Set(0x00, 0, 0, digit_selector);
        auto& labels = b.AddTable(0x52, 40, dbtest::Fields({{0x00, FieldSpec{8, 8, 1}}}));
        labels.SetBytes(0x00, 1, "Select");
        labels.SetBytes(0x00, 2, "Back");
        labels.SetBytes(0x00, 20, "Exit");
        labels.SetBytes(0x00, 22, "Menu");
        labels.SetBytes(0x00, 24, "Options");
        auto& shorts = b.AddTable(0x51, 60, dbtest::Fields({{0x00, FieldSpec{8, 20, 1}}}));
        shorts.SetBytes(0x00, 46, "Contacts");
        shorts.SetBytes(0x00, 53, "Zone");
        ASSERT_TRUE(Load(b));
    }
};

TEST_F(MenuTree, KindsAndChoiceMenus) {
    const dbtest::Stop s = dbtest::RunForStop([] {
        UIMMI_FillMenuTree(2);
        EXPECT_TRUE(UIMMI_IsMenuTreeReady());
        struct Case {
            uint32_t node, kind;
        };
        const Case cases[] = {{0, 0},   {1, 1},   {271, 1}, {305, 2}, {19, 3},  {405, 3}, {2, 4},   {73, 4},
                              {399, 4}, {105, 6}, {211, 6}, {52, 7},  {149, 7}, {397, 7}, {124, 8}, {130, 8},
                              {140, 9}, {141, 10}, {142, 11}, {289, 12}, {287, 3}, {288, 7}, {74, 7}, {300, 0}};
        for (const Case& c : cases) EXPECT_EQ(UIMMI_GetNodeKind(c.node), c.kind) << c.node;
        // Node 405: subject 56, items 81, 83, 79, 80, 82, soft keys 1 and 22.
        const UIMMI_ChoiceBody& c405 = UIMMI_GetNodeBody(405)->choice;
        EXPECT_EQ(c405.subject, 56u);
        EXPECT_EQ(c405.item_count, 5u);
        const uint32_t items[] = {81, 83, 79, 80, 82};
        for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(c405.items[i].item_id, items[i]) << i;
        EXPECT_EQ(c405.left_label, 1u);
        EXPECT_EQ(c405.right_label, 22u);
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
    const Case cases[] = {
        {2, 0, 0, 1, 2, 135, 135}, {2, 3, 0, 1, 427, 135, 135}, {2, 4, 0, 2, 15, 0, 0}, {2, 9, 0, 0, 1, 0, 0},
        {1, 0, 0, 1, 94, 92, 92},  {1, 7, 7, 1, 108, 92, 92},   {1, 0, 8, 1, 427, 92, 92}, {1, 0, 2, 1, 1, 92, 92},
    };
    for (const Case& c : cases) {
        SetUp();
        LoadStyles(c.trunked, c.conventional, c.selector);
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

}  // namespace
