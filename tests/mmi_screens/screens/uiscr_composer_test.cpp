// The two-field composer on the started GUI: the kind menu before the long
// field, the kind-8 character check, the send menu's returns to the list
// screen of node 325 and to the first editor, the refused send of editor
// value 1, the answer 0x1D33 that opens the second editor, and the request
// 0x1D32 with the anchor's list context tag.
#include "mmi_screens/screens/uiscr_composer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gui/gui_open.h"
#include "gui/gui_popup.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_texteditor.h"
#include "mmi/uimmi_view_steps.h"
#include "mmi/uimmi_dial.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_requests.h"
#include "mmi_screens/screens/uiscr_list_screen.h"
#include "system/be_bytes.h"
#include "system/syserr.h"
#include "tests/mmi/uimmi_display_support.h"
#include "tests/storage/db_test_support.h"
#include "tools/codeplug/config.h"
#include "tools/codeplug/config_image.h"
#include "mmi/uimmi_records.h"

namespace uiscr_composer_test {

namespace {

using displaytest::Bytes;

// Fixture for the composer tests. SetUp builds a database from the default configuration, and Run
// then starts the GUI on the display support and calls the test body inside it. The window and
// composer calls in the bodies need a started GUI, so each test puts its steps in Run.
class Composer : public dbtest::DbFixture {
protected:
    void SetUp() override {
        dbtest::DbFixture::SetUp();
        std::ifstream f(std::string(RADIO_TESTS_DIR) + "/../../tools/codeplug/default.cfg");
        std::stringstream text;
        text << f.rdbuf();
        codeplug::Config config;
        std::vector<std::string> errors;
        ASSERT_TRUE(codeplug::ParseConfig(text.str(), codeplug::BuiltInSchema(), config, errors))
            << (errors.empty() ? "" : errors[0]);
        // The number 2 goes both to the image builder and to Load, so change the two together. A
        // failed assertion here or above makes googletest skip the test body, so no test runs on a
        // half-loaded database.
        ASSERT_TRUE(Load(2, codeplug::ConfigDatabaseImage(config, 2)));
    }

    // ASSERT macros return only from the function they stand in. One that fails in the body
    // therefore ends just that lambda, and the shutdown and option reset below still run. If
    // GUI_Init fails, the outer lambda returns and both the body and the shutdown are skipped.
    template <typename Body>
    void Run(Body body) {
        const auto r = displaytest::OnDisplay([&] {
            // These modules keep state outside the fixture, so it would carry over from an earlier
            // test in the same process. All of it is reset before GUI_Init, so that the start sees
            // none of it.
            GUI_ScreenManagerResetForTest();
            UIMMI_RecordsResetForTest();  // an earlier board's records are gone with its heap
            GUI_TextEditorResetForTest();
            UIMMI_IndReqResetForTest();
            UIMMI_DialResetForTest();
            UIMMI_RequestsResetForTest();
            UISCR_ComposeResetForTest();
            GUI_PopupRequestResetForTest();
            displaytest::OpenQueue(OS_TASK_BUSY_BEE);
            ASSERT_EQ(GUI_Init(6), 1);
            body();
            GUI_Shutdown(0);
            // Options 1 to 4 go back to 0 after the body, so a value set during one test does not
            // reach the next.
            for (uint32_t i = 1; i <= 4; ++i) UIMMI_MessagingOptionSetForTest(i, 0);
        });
        EXPECT_FALSE(r.fatal) << r.code << " " << std::hex << r.info;
    }
};

// A stand-in for the list screen of node 325 with its list context tag.
Pw_Window* AnchorScreen(uint8_t tag) {
    // The template is a whole UISCR_ListScreen and is passed with its full size. That makes the
    // later cast of the window's record back to this type valid.
    UISCR_ListScreen t{};
    GUI_InitWidgetTemplate(&t.head, 0, 0);
    t.head.node_id = UISCR_COMPOSE_ANCHOR_NODE;
    t.head.widget_class = 4;
    Pw_Window* top = GUI_GetTopScreen();
    Pw_Window* w = GUI_CreateWidgetWindow(top, 0, 0, top->width, top->height, &t, sizeof t);
    // The tag goes into the record of the created window, not into the template, because the
    // composer looks at the live window.
    reinterpret_cast<UISCR_ListScreen*>(GUI_GetWindowRecord(w))->list.tag = tag;
    w->focusable = 1;
    GUI_MapAndFocus(w);
    return w;
}

// The fields not set here stay zero. The strings are copied without a length check, so short_field
// must fit its array. The origin values 0x1234 and 9 are easy to recognise again in a sent image.
UISCR_ComposeRequest Request(uint32_t entry_kind, const char* short_field, uint32_t kind_menu) {
    UISCR_ComposeRequest r{};
    r.entry_kind = entry_kind;
    std::strcpy(r.short_field, short_field);
    std::strcpy(r.long_field, "Long text");
    std::strcpy(r.kind8_preset, "AB");
    r.kind_menu = kind_menu;
    r.long_max = 62;
    r.chosen_kind = 5;
    r.origin_word = 0x1234;
    r.origin_byte = 9;
    return r;
}

// A null window gives 0, so a missing screen shows up as a failed comparison with the expected
// node and not as a crash.
uint32_t Node(Pw_Window* w) { return w != nullptr ? GUI_GetWidgetNodeId(w) : 0; }

// The cast is unchecked: pass only a live editor window.
GUI_TextEditorRecord* Rec(Pw_Window* w) { return reinterpret_cast<GUI_TextEditorRecord*>(GUI_GetWindowRecord(w)); }

// Messages with other numbers are skipped. A wrong size fails the test but does not stop the loop.
// A test that calls this twice relies on the second call returning only what was sent since the
// first.
std::vector<UISCR_ComposeImage> Sent() {
    std::vector<UISCR_ComposeImage> out;
    for (const Bytes& m : displaytest::SentToPers()) {
        if (displaytest::Number(m) != UISCR_MSG_COMPOSE) continue;
        UISCR_ComposeImage image{};
        EXPECT_EQ(m.size(), UISCR_COMPOSE_BYTES);
        UISCR_DecodeCompose(m.data(), static_cast<uint32_t>(m.size()), &image);
        out.push_back(image);
    }
    return out;
}

// A send-menu choice as the menu runs it: 0 closes the menu.
int Choose(Pw_Window* menu, uint32_t item) {
    // Any result other than 0 leaves the windows as the handler left them.
    const int result = UISCR_ComposeSendMenu(menu, item);
    if (result == 0) GUI_CloseWindow(menu);
    return result;
}

// The first editor accepted with answer 0: the send menu opens over it.
Pw_Window* SendMenuOverFirstEditor(Pw_Window* editor) {
    // The "12" is only the callback's text argument. What gets sent comes from the editor itself,
    // as the "Hello" check below shows.
    uint8_t out = 0;
    UISCR_ComposeShortFieldCallback(editor, "12", 1, 0, 0, 1, &out);
    return GUI_GetActiveWidget();
}

// The short field decides the path: with "" the compose is not direct and the kind menu comes
// first, while with "7" it is direct and the second editor opens at once, although kind_menu is 1
// both times.
TEST_F(Composer, KindMenuBeforeTheLongFieldWithAnEmptyShortField) {
    Run([] {
        const UISCR_ComposeRequest req = Request(5, "", 1);
        UISCR_StartCompose(&req);
        EXPECT_EQ(Node(GUI_GetActiveWidget()), UISCR_COMPOSE_NODE) << "the first editor";
        EXPECT_EQ(UISCR_ComposeIsDirect(), 0);
        UISCR_OpenLongFieldEditor(0);
        EXPECT_EQ(Node(GUI_GetActiveWidget()), 354u) << "the kind menu opens instead";

        // Only the composer's state is reset here; the windows of the first half are not closed by
        // this call.
        UISCR_ComposeResetForTest();
        const UISCR_ComposeRequest direct = Request(5, "7", 1);
        UISCR_StartCompose(&direct);
        EXPECT_EQ(UISCR_ComposeIsDirect(), 1);
        UISCR_OpenLongFieldEditor(0);
        Pw_Window* w = GUI_GetActiveWidget();
        EXPECT_EQ(Node(w), UISCR_COMPOSE_NODE) << "the second editor at once";
        EXPECT_EQ(std::string(Rec(w)->text), "Long text");
    });
}

TEST_F(Composer, Kind8TakesOnlyStarDigitsAndCapitals) {
    Run([] {
        const UISCR_ComposeRequest req = Request(5, "", 1);
        UISCR_StartCompose(&req);
        // Item 78 is what gives the editor value 8, and the character check below depends on that
        // value.
        UISCR_ComposeKindSelected(nullptr, 78);
        Pw_Window* w = GUI_GetActiveWidget();
        ASSERT_EQ(GUI_EditorGetValue(w), 8u);
        EXPECT_EQ(std::string(Rec(w)->text), "AB") << "the kind-8 preset";
        // The set holds both ends of each accepted range, 0 to 9 and A to Z, plus the star. Result
        // 2 accepts the character and 1 refuses it.
        for (char c : std::string("*09AZ")) {
            // The callback gets an empty text, so the character under test has to be placed in the
            // editor's record first.
            Rec(w)->last_char = static_cast<uint8_t>(c);
            EXPECT_EQ(UISCR_ComposeLongFieldCallback(w, "", 0, 0, 0, 7, nullptr), 2u) << c;
        }
        for (char c : std::string("az#-") + '\x7f') {
            Rec(w)->last_char = static_cast<uint8_t>(c);
            EXPECT_EQ(UISCR_ComposeLongFieldCallback(w, "", 0, 0, 0, 7, nullptr), 1u) << int(c);
        }
    });
}

TEST_F(Composer, Item41ReturnsToTheListScreenAndItem42KeepsTheShortField) {
    Run([] {
        Pw_Window* anchor = AnchorScreen(6);
        const UISCR_ComposeRequest req = Request(4, "55", 0);
        UISCR_StartCompose(&req);
        Pw_Window* editor = GUI_GetActiveWidget();
        // The text is changed to "99" so that the return to "55" after item 42 proves a restore.
        GUI_EditorSetText(editor, "99");
        Pw_Window* menu = SendMenuOverFirstEditor(editor);
        ASSERT_EQ(Node(menu), 352u);
        EXPECT_EQ(Choose(menu, 42), 0) << "the menu closes";
        EXPECT_EQ(std::string(Rec(editor)->text), "55") << "the first editor with the short field";

        menu = SendMenuOverFirstEditor(editor);
        ASSERT_EQ(Node(menu), 352u);
        Choose(menu, 41);
        EXPECT_EQ(GUI_GetActiveWidget(), anchor) << "everything above node 325's screen closed";
        // With the anchor already active, a second call closes nothing and returns the same
        // window.
        EXPECT_EQ(UISCR_CloseToNode(UISCR_COMPOSE_ANCHOR_NODE, anchor), anchor);
    });
}

TEST_F(Composer, SendsCarryTheAnchorTagAndEditorValue1SendsNothing) {
    Run([] {
        AnchorScreen(6);
        const UISCR_ComposeRequest req = Request(4, "55", 0);
        UISCR_StartCompose(&req);
        Pw_Window* editor = GUI_GetActiveWidget();
        GUI_EditorSetText(editor, "Hello");
        // The value 7 differs from the request's chosen_kind of 5, so the check for 7 below shows
        // that the sent kind comes from the editor.
        GUI_EditorSetValue(editor, 7);
        Pw_Window* menu = SendMenuOverFirstEditor(editor);
        Choose(menu, 37);
        auto sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].send_kind, 3u);
        EXPECT_EQ(std::string(sent[0].short_text), "55");
        EXPECT_EQ(std::string(sent[0].long_text), "Hello");
        EXPECT_EQ(sent[0].chosen_kind, 7u);
        EXPECT_EQ(sent[0].tag, 6u);
        EXPECT_EQ(sent[0].origin_word, 0x1234);
        EXPECT_EQ(sent[0].origin_byte, 9u);

        GUI_EditorSetValue(editor, 1);
        GUI_PopupRequestResetForTest();
        // The count is taken before the refused send and compared as a difference, so earlier
        // indications do not matter.
        const uint32_t refused = UIMMI_IndicationOnCountForTest(6);
        menu = SendMenuOverFirstEditor(editor);
        Choose(menu, 36);
        EXPECT_TRUE(Sent().empty());
        EXPECT_EQ(GUI_LastPopupTextForTest(), 714u);
        EXPECT_EQ(UIMMI_IndicationOnCountForTest(6), refused + 1);
    });
}

TEST_F(Composer, AnswerSubKind2Result0OpensTheSecondEditor) {
    Run([] {
        const UISCR_ComposeRequest req = Request(4, "", 0);
        UISCR_StartCompose(&req);
        Pw_Window* first = GUI_GetActiveWidget();
        GUI_EditorSetText(first, "321");
        // The answer is 20 bytes long: the message header comes first, then the sub-kind at offset
        // 12 and the result at offset 16, both big-endian 32-bit words.
        Bytes answer(20, 0);
        auto* h = reinterpret_cast<OS_Message*>(answer.data());
        h->length = 20;
        h->number = UISCR_MSG_COMPOSE_ANSWER;
        be::Put32(answer.data() + 12, 2);
        be::Put32(answer.data() + 16, 0);
        GUI_DeliverSignal(answer.data());
        Pw_Window* second = GUI_GetActiveWidget();
        EXPECT_NE(second, first);
        EXPECT_EQ(Rec(second)->callback, UISCR_ComposeLongFieldCallback);
        // The request's short field was empty, so "321" can only have come from the first editor's
        // text.
        EXPECT_EQ(std::string(UISCR_ComposeStateForTest()->short_field), "321");

        // Result 1 of sub-kind 4: notice 700, nothing else.
        GUI_PopupRequestResetForTest();
        // Only the two body words change; the header written for the first delivery is used again.
        be::Put32(answer.data() + 12, 4);
        be::Put32(answer.data() + 16, 1);
        GUI_DeliverSignal(answer.data());
        EXPECT_EQ(GUI_LastPopupTextForTest(), 700u);
        EXPECT_EQ(GUI_GetActiveWidget(), second);
    });
}

}  // namespace

}  // namespace uiscr_composer_test
