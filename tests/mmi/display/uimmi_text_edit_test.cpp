// The text-entry view and the editing primitives on the started GUI, the
// multi-tap table of the widget as the view's keys use it, and the
// notification text screen: wrapping, scrolling, the timeout and the alert
// nodes' request reason.
#include "mmi/display/uimmi_text_edit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PicoWindows-1.3/src/pw_window.h"
#include "golden.h"
#include "gui/gui_open.h"
#include "gui/gui_screen_manager.h"
#include "mmi/display/uimmi_notification.h"
#include "mmi/display/uimmi_output_notices.h"
#include "mmi/uimmi_dial.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_keys.h"
#include "mmi/uimmi_records.h"
#include "system/be_bytes.h"
#include "mmi/uimmi_requests.h"
#include "mmi_screens/screens/uiscr_call_alerts.h"
#include "mmi_screens/screens/uiscr_idle_ops.h"
#include "system/os_time.h"
#include "system/syserr.h"
#include "system/util_text.h"
#include "tests/mmi/uimmi_display_support.h"
#include "tests/storage/db_test_support.h"
#include "tools/codeplug/config.h"
#include "tools/codeplug/config_image.h"

namespace uimmi_text_edit_test {

namespace {

using displaytest::OnDisplay;

// Engine events the timers posted, handed to the screens.
void DeliverTimerEvents() {
    std::vector<uint16_t> numbers;
    drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [&numbers](OS_Message* m) { numbers.push_back(m->number); });
    for (uint16_t n : numbers) {
        if (n == UIMMI_EV_EDIT_MULTI_TAP || n == UIMMI_EV_EDIT_CURSOR || n == UIMMI_EV_NOTIFY_TIMEOUT)
            GUI_DeliverSignalNumber(n);
    }
}

void Key(uint32_t key) {
    Pw_DisplaySendKey(GUI_GetDisplay(), GUI_PackKeyValue(key, 0, 0));
    DeliverTimerEvents();
}

GUI_TextEditorRecord* Rec(Pw_Window* w) { return reinterpret_cast<GUI_TextEditorRecord*>(GUI_GetWindowRecord(w)); }
UIMMI_TextEditView* View(Pw_Window* w) {
    return reinterpret_cast<UIMMI_TextEditView*>(GUI_GetWindowRecord(Rec(w)->text_box));
}

uint32_t Refused() { return UIMMI_IndicationOnCountForTest(6); }

golden::Frame Panel() { return golden::FromBytes(HAL_GetFrameDescriptor()->frame); }

class OnGui : public dbtest::DbFixture {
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
        ASSERT_TRUE(Load(2, codeplug::ConfigDatabaseImage(config, 2)));
    }

    template <typename Body>
    void Run(Body body) {
        const auto r = OnDisplay([&] {
            GUI_ScreenManagerResetForTest();
            GUI_TextEditorResetForTest();
            UIMMI_IndReqResetForTest();
            UIMMI_DialResetForTest();
            UIMMI_RequestsResetForTest();
            displaytest::OpenQueue(OS_TASK_BUSY_BEE);
            ASSERT_EQ(GUI_Init(6), 1);
            body();
            GUI_Shutdown(0);
        });
        EXPECT_FALSE(r.fatal) << r.code << " " << std::hex << r.info;
    }

    // An editor on the top screen with the text, no title unless given.
    static Pw_Window* Editor(const char* text, uint32_t max_length, const char* title = "") {
        Pw_Window* w = GUI_CreateTextEditor(GUI_GetTopScreen(), 0);
        GUI_OpenTextEditor(w, 0, title, text, max_length, 19, 20, nullptr);
        GUI_ServiceDisplayUpdate(1);
        return w;
    }
};

// ---- multi-tap on the widget's table (row 0 upper, 1 lower, 2 digits)

TEST(MultiTap, CyclesFilteredByEntryMode) {
    struct Case {
        const char* what;
        uint32_t key;
        uint8_t row;
        uint32_t entry_mode;
        const char* presses;  // characters of successive presses
    };
    const Case cases[] = {
        {"digit-7 key, lower case, any character", 8, 1, 3, "pqrs7p"},
        {"digit-7 key, digits only", 8, 1, 0, "777"},
        {"digit-0 key, digits only: the blank is skipped", 1, 1, 0, "00"},
        {"digit-0 key, any character", 1, 0, 3, " 0 "},
        {"digit-2 key, digits and star", 3, 0, 1, "22"},
        {"digit-1 key, digits star and hash", 2, 1, 2, "11"},
    };
    for (const Case& c : cases) {
        uint8_t digit = 0xFF;
        ASSERT_EQ(UIMMI_KeyToDigitIndex(c.key, &digit), 1) << c.what;
        uint8_t index = 0;
        std::string got;
        for (size_t i = 0; i < std::strlen(c.presses); ++i) {
            if (i > 0) ++index;
            got += static_cast<char>(UIMMI_MultiTapNextChar(digit, c.row, &index, c.entry_mode));
        }
        EXPECT_EQ(got, c.presses) << c.what;
    }
    uint8_t digit = 0;
    EXPECT_EQ(UIMMI_KeyToDigitIndex(11, &digit), 0) << "\"*\" has its own key, not the table";
    EXPECT_EQ(UIMMI_KeyToDigitIndex(0, &digit), 0);
    EXPECT_EQ(UIMMI_MultiTapHasChoice(7, 1, 3), 1);
    EXPECT_EQ(UIMMI_MultiTapHasChoice(7, 1, 1), 0) << "entry mode 1 gives the digit at once";
}

// ---- primitives on a bare record

TEST(EditPrimitives, CaseFollowsFullStopAndReplaceNeedsACursor) {
    GUI_TextEditorRecord r{};
    struct Case {
        const char* text;
        uint32_t before;
        uint32_t after;
    };
    const Case cases[] = {
        {"", GUI_CASE_LOWER, GUI_CASE_FIRST_UPPER},     {"Hi. ", GUI_CASE_LOWER, GUI_CASE_FIRST_UPPER},
        {"Hi.", GUI_CASE_LOWER, GUI_CASE_FIRST_UPPER},  {"Hi ", GUI_CASE_FIRST_UPPER, GUI_CASE_LOWER},
        {"Hi", GUI_CASE_FIRST_UPPER, GUI_CASE_LOWER},   {"Hi. ", GUI_CASE_UPPER, GUI_CASE_UPPER},
        {"Hi. ", GUI_CASE_DIGITS, GUI_CASE_DIGITS},
    };
    for (const Case& c : cases) {
        std::strcpy(r.text, c.text);
        r.cursor = static_cast<uint16_t>(std::strlen(c.text));
        r.case_state = c.before;
        UIMMI_UpdateEditCase(&r);
        EXPECT_EQ(r.case_state, c.after) << '"' << c.text << '"' << c.before;
    }
    const drvtest::Result res = drvtest::OnBoard([] {
        GUI_TextEditorRecord e{};
        std::strcpy(e.text, "ab");
        e.cursor = 0;
        UIMMI_ReplaceCharBeforeCursor(&e, 'x');
        EXPECT_STREQ(e.text, "ab");
        EXPECT_EQ(e.modified, 0);
        EXPECT_EQ(drvtest::ReportsOf(991, static_cast<uint8_t>('x')), 1u);
        e.cursor = 2;
        UIMMI_ReplaceCharBeforeCursor(&e, 'x');
        EXPECT_STREQ(e.text, "ax");
        EXPECT_EQ(e.modified, 1);
    });
    EXPECT_FALSE(res.fatal);
}

// ---- the view

TEST_F(OnGui, ViewKeepsTheCursorLineVisibleAndCutsAtBlanks) {
    Run([] {
        // Words shorter than a line: no line starts inside a word.
        std::string text;
        for (int i = 0; i < 14; ++i) text += "word" + std::to_string(i) + " ";
        Pw_Window* w = Editor(text.c_str(), 130);
        UIMMI_TextEditView* v = View(w);
        ASSERT_GT(v->line_count, v->last_line - v->first_line + 1) << "the text needs more rows than fit";
        EXPECT_EQ(v->cursor_line, v->line_count - 1);
        EXPECT_GT(v->first_line, 0) << "the end of the text is shown";
        EXPECT_LE(v->first_line, v->cursor_line);
        EXPECT_GE(v->last_line, v->cursor_line);
        for (uint16_t n = v->first_line + 1; n <= v->last_line; ++n) {
            const uint16_t start = v->lines[n - v->first_line].start;
            EXPECT_EQ(v->text[start - 1], ' ') << "line " << n << " starts inside a word";
        }
        // Back to the start: the first line is shown again.
        for (size_t i = 0; i < text.size(); ++i) Key(15);
        GUI_ServiceDisplayUpdate(1);
        EXPECT_EQ(v->cursor, 0);
        EXPECT_EQ(v->first_line, 0);
        EXPECT_EQ(v->cursor_line, 0);
    });
}

TEST_F(OnGui, ViewOfManyLineBreaksKeepsTheTableAndTheCursor) {
    Run([] {
        // 20 line breaks: 21 layout lines, more than the table's ten.
        Pw_Window* w = Editor("a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nl\nm\nn\no\np\nq\nr\ns\nt\nu", 130);
        UIMMI_TextEditView* v = View(w);
        EXPECT_EQ(v->line_count, 21);
        EXPECT_EQ(v->cursor_line, 20);
        EXPECT_EQ(v->last_line, 20);
        EXPECT_EQ(v->text[v->lines[v->last_line - v->first_line].start], 'u');
    });
}

TEST_F(OnGui, GoldenEditorWithStatusLine) {
    Run([] {
        Editor("Meet at the gate 4 ", 130);
        Key(3);  // 'a': 20 characters
        GUI_ServiceDisplayUpdate(1);
        EXPECT_TRUE(golden::Matches(Panel(), "text_editor_status_line"));
    });
}

// ---- the notification screen

uint32_t LongText(char* buffer, uint32_t size) {
    std::string t;
    for (int i = 0; i < 40; ++i) t += "WWWWW ";  // wider than 15 lines
    UTIL_StrCopyBounded(buffer, t.c_str(), size);
    return static_cast<uint32_t>(std::strlen(buffer));
}

uint32_t ShortText(char* buffer, uint32_t size) {
    UTIL_StrCopyBounded(buffer, "Status 12 from Base", size);
    return static_cast<uint32_t>(std::strlen(buffer));
}

uint32_t MessageText(char* buffer, uint32_t size) {
    UTIL_StrCopyBounded(buffer,
                        "From Base 12: return to the depot after this job. Call control at the gate. Road works on "
                        "the north side until six.",
                        size);
    return static_cast<uint32_t>(std::strlen(buffer));
}

// A narrow focused window: the notification screen opens over its area.
void NarrowParent() {
    GUI_WidgetBase t{};
    GUI_InitWidgetTemplate(&t, 0, 0);
    t.node_id = 2;
    Pw_Window* n = GUI_CreateWidgetWindow(GUI_GetTopScreen(), 0, 0, 90, GUI_GetTopScreen()->height, &t, sizeof t);
    n->focusable = 1;
    GUI_MapAndFocus(n);
}

TEST_F(OnGui, NotificationShowsFifteenLinesAndScrollsWithinThem) {
    Run([] {
        NarrowParent();
        UIMMI_OpenNotificationScreen(130, LongText, 1, 0);
        Pw_Window* w = GUI_FindWidgetById(130);
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(UIMMI_NotificationLineCount(w), 15u) << "16 and more wrapped lines: the first 15";
        const uint32_t refused = Refused();
        Key(15);
        EXPECT_EQ(Refused(), refused + 1) << "up at line 0";
        uint32_t steps = 0;
        while (Refused() == refused + 1 && steps < 20) {
            Key(16);
            ++steps;
        }
        // Down while lines remain below the rows shown (at most six; fewer
        // fit on this display): the last line ends the scroll.
        const uint32_t first = UIMMI_NotificationFirstLine(w);
        EXPECT_EQ(steps, first + 1) << "the refused step ends the walk";
        EXPECT_GE(first, 15u - 6u);
        EXPECT_LT(first, 15u);
        Key(15);
        EXPECT_EQ(UIMMI_NotificationFirstLine(w), first - 1);
    });
}

TEST_F(OnGui, GoldenNotificationWithScrollMarks) {
    Run([] {
        UIMMI_OpenNotificationScreen(130, MessageText, 1, 0);
        Key(16);  // one line down: marks up and down
        GUI_ServiceDisplayUpdate(1);
        EXPECT_TRUE(golden::Matches(Panel(), "notification_scroll_marks"));
    });
}

uint32_t g_op4 = 0;
uint32_t CountOp4(UISCR_MainRecord*) { return ++g_op4; }

TEST_F(OnGui, NotificationTimeoutRunsIdleOperation4) {
    Run([] {
        static const UISCR_IdleScreenOpsTable ops{.op4 = CountOp4};
        UISCR_InstallIdleScreenOps(&ops);
        g_op4 = 0;
        UIMMI_OpenNotificationScreen(130, ShortText, 1, 1000);
        OS_SleepMs(900);
        DeliverTimerEvents();
        EXPECT_EQ(g_op4, 0u);
        OS_SleepMs(200);
        DeliverTimerEvents();
        EXPECT_EQ(g_op4, 1u);
        char party[48];
        UISCR_GetPartyTextCopy(party, sizeof party);
        EXPECT_STREQ(party, "Status 12 from Base") << "the text is kept as the party text";
        UISCR_InstallIdleScreenOps(nullptr);
    });
}

// The alert's details screens (nodes 124, 125) open only while the alert
// is shown, and hold request reason 128 while they are open.
TEST_F(OnGui, AlertNodesHoldRequestReason128WhileOpen) {
    Run([] {
        for (uint32_t node : {124u, 125u}) {
            for (bool shown : {false, true}) {
                UISCR_CallAlertsResetForTest();
                if (shown) UISCR_CallAlertSetForTest(1, 0, 1);
                UIMMI_PostOpenScreen(node, ShortText, 0, 0, 0);
                std::vector<std::vector<uint8_t>> msgs;
                drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [&msgs](OS_Message* m) {
                    const auto* b = reinterpret_cast<const uint8_t*>(m);
                    if (m->number == UIMMI_MSG_OPEN_SCREEN) msgs.emplace_back(b, b + m->length);
                });
                ASSERT_EQ(msgs.size(), 1u);
                ASSERT_EQ(msgs[0].size(), sizeof(UIMMI_OpenScreenMsg));
                UIMMI_OnOpenScreenRequest(reinterpret_cast<const OS_Message*>(msgs[0].data()));
                EXPECT_EQ(UIMMI_GetReasonMask() & 128u, shown ? 128u : 0u) << node;
                if (!shown) continue;
                Key(13);
                EXPECT_EQ(UIMMI_GetReasonMask() & 128u, 0u) << node;
            }
        }
        UISCR_CallAlertsResetForTest();
    });
}

// ---- the status notice 0x1C42

std::vector<uint8_t> Notice(uint8_t node, uint32_t type, const char* party, uint32_t value) {
    std::vector<uint8_t> m(UIMMI_STATUS_NOTICE_BYTES, 0);
    auto* h = reinterpret_cast<OS_Message*>(m.data());
    h->length = UIMMI_STATUS_NOTICE_BYTES;
    h->number = UIMMI_MSG_STATUS_NOTICE;
    m[10] = node;
    be::Put32(m.data() + 12, type);
    std::memcpy(m.data() + 18, party, std::strlen(party));
    be::Put32(m.data() + 156, value);
    return m;
}

TEST_F(OnGui, StatusNoticeStoresTheRecordTextsAndOpensItsNode) {
    Run([] {
        struct Case {
            uint32_t type;
            const char* party;
            const char* line;  // status line through the type's text
            uint32_t node;     // opened
        };
        const Case cases[] = {
            {7, "Base 12", "Status 42", 201}, {8, "", "Status 42", 201}, {2, "Car", "Emergency 42", 201},
            {5, "Car", "Name 42", 207},       {1, "Car", "Name 42", 201},
        };
        // With repeats configured, alerts of types 2 and 8 are kept for
        // repeating (as types 20 and 21); other types are not.
        UIMMI_OutputNoticesResetForTest();
        UIMMI_SetAlertRepeatSettingForTest(3);
        UIMMI_RecordsResetForTest();
        UIMMI_AddRadioRecord(2, 0, 1);  // node 7
        UIMMI_AddRadioRecord(4, 0, 1);  // node 10
        UIMMI_SelectRecord(0);
        for (const Case& c : cases) {
            UIMMI_NotificationResetForTest();
            drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [](OS_Message*) {});
            const auto m = Notice(7, c.type, c.party, 42);
            UIMMI_OnStatusNoticeMessage(0, reinterpret_cast<const OS_Message*>(m.data()));
            EXPECT_EQ(UIMMI_GetNoticeValue(0), 42u);
            char text[48];
            UIMMI_GetNoticePartyText(0, text, sizeof text);
            EXPECT_STREQ(text, c.party[0] != '\0' ? c.party : "42") << c.type;
            UIMMI_GetNoticeStatusLine(0, text, sizeof text);
            EXPECT_STREQ(text, c.line) << c.type;
            std::vector<uint32_t> opened;
            drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [&opened](OS_Message* msg) {
                const auto* b = reinterpret_cast<const uint8_t*>(msg);
                if (msg->number == UIMMI_MSG_OPEN_NODE) opened.push_back(be::Get32(b + 8));
            });
            ASSERT_EQ(opened.size(), 1u) << c.type;
            EXPECT_EQ(opened[0], c.node) << c.type;
            EXPECT_EQ(UIMMI_GetStoredAlertType(), c.type == 2 ? 20u : c.type == 8 ? 21u : 0u) << c.type;
            UIMMI_EndAlertRepeat();
        }
        UIMMI_OutputNoticesResetForTest();
        // A notice of the record not on display only updates its value.
        UIMMI_NotificationResetForTest();
        const auto m = Notice(10, 7, "Other", 9);
        UIMMI_OnStatusNoticeMessage(0, reinterpret_cast<const OS_Message*>(m.data()));
        EXPECT_EQ(UIMMI_GetNoticeValue(1), 9u);
        char text[48];
        UIMMI_GetNoticePartyText(1, text, sizeof text);
        EXPECT_STREQ(text, "");
        UIMMI_RecordsResetForTest();
    });
}

}  // namespace

}  // namespace uimmi_text_edit_test
