// The text-entry widget on the started GUI: multi-tap letters on the 1000 ms
// timer in virtual time, case states and automatic capitals, entry modes,
// capacity, the soft keys and their callback events, the choice display,
// the end of the editor, the word wrapping, and golden pictures of the edit
// and choice displays.
#include "gui/gui_texteditor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PicoWindows-1.3/src/pw_window.h"
#include "golden.h"
#include "mmi/display/uimmi_text_edit.h"
#include "gui/gui_open.h"
#include "gui/gui_screen_manager.h"
#include "mmi/uimmi_dial.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_keys.h"
#include "mmi/uimmi_requests.h"
#include "system/os_time.h"
#include "system/syserr.h"
#include "tests/mmi/uimmi_display_support.h"
#include "tests/storage/db_test_support.h"
#include "tools/codeplug/config.h"
#include "tools/codeplug/config_image.h"

namespace gui_texteditor_test {

namespace {

using displaytest::OnDisplay;

// The callback's log and its answers by event (2: accept silently).
struct CallbackLog {
    std::vector<uint32_t> events;
    uint32_t answer[12] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    uint8_t close = 0;
    std::string text;  // at the last call
};
CallbackLog g_log;

uint32_t Record(Pw_Window*, const char* text, uint8_t, uint8_t, uint8_t, uint32_t event, uint8_t* out) {
    g_log.events.push_back(event);
    g_log.text = text;
    if (out != nullptr) *out = g_log.close;
    return event < 12 ? g_log.answer[event] : 2;
}

// Engine events the editor's timers posted, handed to the screens.
void DeliverTimerEvents() {
    std::vector<uint16_t> numbers;
    drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [&numbers](OS_Message* m) { numbers.push_back(m->number); });
    for (uint16_t n : numbers) {
        if (n == UIMMI_EV_EDIT_MULTI_TAP || n == UIMMI_EV_EDIT_CURSOR) GUI_DeliverSignalNumber(n);
    }
}

void Wait(uint32_t ms) {
    OS_SleepMs(ms);
    DeliverTimerEvents();
}

void Key(uint32_t key) {
    Pw_DisplaySendKey(GUI_GetDisplay(), GUI_PackKeyValue(key, 0, 0));
    DeliverTimerEvents();
}

void Keys(std::initializer_list<uint32_t> keys) {
    for (uint32_t k : keys) Key(k);
}

std::string Text(Pw_Window* w) {
    char out[GUI_EDITOR_TEXT_BYTES];
    GUI_GetEditorText(w, out, sizeof out);
    return out;
}

GUI_TextEditorRecord* Rec(Pw_Window* w) { return reinterpret_cast<GUI_TextEditorRecord*>(GUI_GetWindowRecord(w)); }

uint32_t Refused() { return UIMMI_IndicationOnCountForTest(6); }

class TextEditor : public dbtest::DbFixture {
protected:
    // Database 2 of the default configuration, with the labels and texts
    // these cases show.
    void SetUp() override {
        dbtest::DbFixture::SetUp();
        std::ifstream f(std::string(RADIO_TESTS_DIR) + "/../../tools/codeplug/default.cfg");
        std::stringstream text;
        text << f.rdbuf();
        text << "\n0x025A00[316] = \"Bad %s %d %n\"\n";
        codeplug::Config config;
        std::vector<std::string> errors;
        ASSERT_TRUE(codeplug::ParseConfig(text.str(), codeplug::BuiltInSchema(), config, errors))
            << (errors.empty() ? "" : errors[0]);
        ASSERT_TRUE(Load(2, codeplug::ConfigDatabaseImage(config, 2)));
        g_log = CallbackLog{};
    }

    // Runs body on the started GUI with an editor opened on the idle screen.
    template <typename Body>
    void OnEditor(const char* initial, uint32_t max_length, Body body) {
        const auto r = OnDisplay([&] {
            GUI_ScreenManagerResetForTest();
            GUI_TextEditorResetForTest();
            UIMMI_IndReqResetForTest();
            UIMMI_DialResetForTest();
            displaytest::OpenQueue(OS_TASK_BUSY_BEE);  // the frame pushes are deferred there
            ASSERT_EQ(GUI_Init(6), 1);
            Pw_Window* w = GUI_CreateTextEditor(GUI_GetTopScreen(), 0);
            ASSERT_NE(w, nullptr);
            GUI_OpenTextEditor(w, 7, "Name", initial, max_length, 19, 20, Record);
            body(w);
            GUI_Shutdown(0);
        });
        EXPECT_FALSE(r.fatal) << r.code << " " << std::hex << r.info;
    }
};

TEST_F(TextEditor, MultiTapLettersFollowTheTimerAndTheCase) {
    OnEditor("", 130, [](Pw_Window* w) {
        EXPECT_EQ(Rec(w)->case_state, GUI_CASE_FIRST_UPPER);
        Key(3);
        EXPECT_EQ(Text(w), "A");
        Wait(900);
        Key(3);
        EXPECT_EQ(Text(w), "B") << "same key within 1 s: the letter changes";
        Wait(1100);
        EXPECT_EQ(Rec(w)->tap_pending, 0);
        Key(3);
        EXPECT_EQ(Text(w), "Ba") << "after 1 s a new, small letter";
        // A full stop and a blank: the next letter is a capital again.
        Wait(1100);
        Keys({2});
        Wait(1100);
        Keys({1});
        Wait(1100);
        EXPECT_EQ(Text(w), "Ba. ");
        Key(4);
        EXPECT_EQ(Text(w), "Ba. D");
    });
}

// The cursor blinks every 1000 ms while the editor has the focus.
TEST_F(TextEditor, CursorBlinksWhileFocused) {
    OnEditor("ab", 130, [](Pw_Window* w) {
        EXPECT_EQ(Rec(w)->cursor_visible, 1);
        Wait(1010);
        EXPECT_EQ(Rec(w)->cursor_visible, 0);
        Wait(1000);
        EXPECT_EQ(Rec(w)->cursor_visible, 1);
        Pw_WindowReleaseFocus(w);
        EXPECT_EQ(Rec(w)->cursor_visible, 0);
        Wait(3000);
        EXPECT_EQ(Rec(w)->cursor_visible, 0) << "no blinking without the focus";
    });
}

TEST_F(TextEditor, KeyTwoCyclesThePunctuationAndModesLimitTheCharacters) {
    OnEditor("", 130, [](Pw_Window* w) {
        std::string seen;
        for (int i = 0; i < 8; ++i) {
            Key(2);
            seen += Text(w);
        }
        EXPECT_EQ(seen, ".,?!-/1.");
    });
    OnEditor("", 130, [](Pw_Window* w) {
        GUI_EditorSetMode(w, 1);
        Key(2);
        EXPECT_EQ(Text(w), "1");
        EXPECT_EQ(Rec(w)->tap_pending, 0) << "one allowed character: nothing pending";
        Key(11);
        EXPECT_EQ(Text(w), "1*");
        GUI_EditorSetMode(w, 0);
        const uint32_t before = Refused();
        Key(11);
        EXPECT_EQ(Text(w), "1*");
        EXPECT_EQ(Refused(), before + 1);
        GUI_EditorSetMode(w, 2);
        Key(12);
        EXPECT_EQ(Text(w), "1*#");
    });
}

TEST_F(TextEditor, CapacityAndTheLeftSoftKey) {
    OnEditor("", 4, [](Pw_Window* w) {
        GUI_EditorSetMode(w, 0);
        Keys({2, 3, 4, 5});
        EXPECT_EQ(Text(w), "1234");
        const uint32_t before = Refused();
        Key(6);
        EXPECT_EQ(Text(w), "1234") << "capacity 5: the fifth character is refused";
        EXPECT_EQ(Refused(), before + 1);
        Key(13);
        EXPECT_EQ(Text(w), "123");
        EXPECT_EQ(g_log.events.back(), GUI_EDEV_LEFT_MOVE);
        Keys({13, 13, 13});
        EXPECT_EQ(Text(w), "");
        g_log.events.clear();
        Key(13);
        EXPECT_EQ(g_log.events, std::vector<uint32_t>{GUI_EDEV_LEFT_EMPTY}) << "at 0: the callback hears event 0";
    });
}

TEST_F(TextEditor, CallbackRefusalsAndTheRightSoftKey) {
    OnEditor("ab", 130, [](Pw_Window* w) {
        g_log.answer[GUI_EDEV_INSERTING] = 1;
        const uint32_t before = Refused();
        Key(5);
        EXPECT_EQ(Text(w), "ab") << "refused insertion: undone";
        EXPECT_EQ(Refused(), before + 1);
        g_log.answer[GUI_EDEV_INSERTING] = 2;
        // Key 14 asks event 1 while the right label has text.
        g_log.events.clear();
        Key(14);
        EXPECT_EQ(g_log.events, std::vector<uint32_t>{GUI_EDEV_RIGHT});
        // A minimum length above the text empties the right label: refused.
        GUI_EditorSetMinLength(w, 5);
        GUI_ServiceDisplayUpdate(1);
        g_log.events.clear();
        const uint32_t refused = Refused();
        Key(14);
        EXPECT_TRUE(g_log.events.empty());
        EXPECT_EQ(Refused(), refused + 1);
        // The callback's out byte closes the editor's level.
        GUI_EditorSetMinLength(w, 0);
        GUI_ServiceDisplayUpdate(1);
        g_log.close = 1;
        g_log.events.clear();
        Key(14);
        EXPECT_EQ(g_log.events, (std::vector<uint32_t>{GUI_EDEV_RIGHT, GUI_EDEV_DESTROYED}));
        EXPECT_NE(GUI_GetActiveWidget(), w);
    });
}

// Key 12 in mode 3 steps the case states; key 23 asks event 2 in trunked
// operation only with a request reason; signal 0x8056 with 0 clears the text.
TEST_F(TextEditor, CaseKeyPushToTalkAndClearSignal) {
    OnEditor("", 130, [](Pw_Window* w) {
        Key(12);
        EXPECT_EQ(GUI_EditorGetModeParam(w), GUI_CASE_UPPER);
        Key(12);
        EXPECT_EQ(GUI_EditorGetModeParam(w), GUI_CASE_DIGITS);
        Key(3);
        EXPECT_EQ(Text(w), "2");
        Key(12);
        EXPECT_EQ(GUI_EditorGetModeParam(w), GUI_CASE_LOWER);
        Key(3);
        EXPECT_EQ(Text(w), "2a");
        // The callback may skip a state by answering 3 to event 9.
        g_log.answer[GUI_EDEV_CASE] = 1;
        const uint32_t refused = Refused();
        Key(12);
        EXPECT_EQ(GUI_EditorGetModeParam(w), GUI_CASE_LOWER) << "refused: the state stays";
        EXPECT_EQ(Refused(), refused + 1);
        g_log.answer[GUI_EDEV_CASE] = 2;

        // Trunked operation (system type 0 here): key 23 only with a request reason.
        g_log.events.clear();
        Key(23);
        EXPECT_TRUE(g_log.events.empty());
        GUI_EditorSetRequestReason(w, 0x40);
        Key(23);
        EXPECT_EQ(g_log.events, std::vector<uint32_t>{GUI_EDEV_PTT});

        uint8_t m[12] = {};
        auto* h = reinterpret_cast<OS_Message*>(m);
        h->length = sizeof m;
        h->number = 0x8056;
        GUI_DeliverSignal(m);
        EXPECT_EQ(Text(w), "");
        EXPECT_EQ(GUI_EditorGetModeParam(w), GUI_CASE_FIRST_UPPER);
        EXPECT_EQ(Rec(w)->modified, 1);
    });
}

TEST_F(TextEditor, ChoiceModeLeavesOnlyWithKeySlot10AndACentreLabel) {
    OnEditor("Yes", 130, [](Pw_Window* w) {
        GUI_EditorSetChoice(w, 1, 22, 16);
        GUI_EditorShowChoice(w, "Yes", 1);
        UIMMI_KeysResetForTest();
        const uint32_t before = Refused();
        Keys({15, 3});
        EXPECT_EQ(GUI_EditorIsChoice(w), 1);
        EXPECT_EQ(Refused(), before + 2);
        UIMMI_SetExternalKeypad();
        Key(16);
        EXPECT_EQ(GUI_EditorIsChoice(w), 0);
        EXPECT_EQ(Rec(w)->cursor, 3u) << "key 16: the cursor at the end";
    });
}

TEST_F(TextEditor, DestroyTellsTheCallbackAndEndsDialEntryAndReason) {
    OnEditor("", 130, [](Pw_Window* w) {
        GUI_EditorSetRequestReason(w, 0x40);
        EXPECT_NE(UIMMI_GetReasonMask() & 0x40, 0);
        // Opened by a dial-code node (item 92: type 1) with the creator's value.
        Rec(w)->base.node_id = 92;
        Rec(w)->creator_value = 1;
        ASSERT_TRUE(UIMMI_BeginDialEntry(1));
        g_log.events.clear();
        GUI_CloseWindow(w);
        EXPECT_EQ(g_log.events, std::vector<uint32_t>{GUI_EDEV_DESTROYED});
        EXPECT_FALSE(UIMMI_HasDialEntry());
        EXPECT_EQ(UIMMI_GetReasonMask() & 0x40, 0);
    });
}

TEST_F(TextEditor, NotAnEditorIsReported) {
    OnEditor("", 130, [](Pw_Window*) {
        SYSERR_ResetForTest();
        Pw_Window* idle = GUI_GetTopScreen();
        char out[8] = "x";
        GUI_GetEditorText(idle, out, sizeof out);
        EXPECT_STREQ(out, "");
        EXPECT_EQ(GUI_EditorTextPointer(idle), nullptr);
        EXPECT_EQ(GUI_EditorGetValue(idle), 0u);
        EXPECT_EQ(drvtest::ReportsOf(743, 0), 1u);
        EXPECT_EQ(drvtest::ReportsOf(754, 0), 1u);
        EXPECT_EQ(drvtest::ReportsOf(553, 0), 1u);
    });
}

TEST(MultiTap, NextCharacterAndChoice) {
    struct Case {
        uint8_t digit, row, index;
        uint32_t mode;
        uint8_t want, want_index;
    };
    const Case cases[] = {
        {7, 1, 0, 1, '7', 4},   // key 8, lower row, mode 1: only the digit
        {2, 0, 3, 3, '2', 3},   // the index on a character stays there
        {2, 0, 4, 3, 'A', 0},   // past the row's end: back to the start
        {2, 0, 9, 3, 'A', 0},   // an index above 7 becomes 0
        {1, 0, 0, 0, '1', 6},   // digits only
        {0, 2, 0, 2, '0', 0},
        {3, 0, 0, 9, 0, 0},     // a mode that allows nothing
    };
    for (const Case& c : cases) {
        uint8_t index = c.index;
        EXPECT_EQ(UIMMI_MultiTapNextChar(c.digit, c.row, &index, c.mode), c.want) << int(c.digit) << "/" << c.index;
        if (c.want != 0) {
            EXPECT_EQ(index, c.want_index) << int(c.digit);
        }
    }
    EXPECT_EQ(UIMMI_MultiTapHasChoice(1, 0, 3), 1);
    EXPECT_EQ(UIMMI_MultiTapHasChoice(1, 0, 1), 0);
    uint8_t digit = 0;
    EXPECT_EQ(GUI_KeyToTapDigit(10, &digit), 1);
    EXPECT_EQ(digit, 9);
    EXPECT_EQ(GUI_KeyToTapDigit(11, &digit), 0);
}

// Wrapping with a fixed 6-pixel font: a width of 12 pixels holds two.
TEST_F(TextEditor, WrapText) {
    OnEditor("", 130, [](Pw_Window*) {
        const int32_t cw = GUI_TextWidthInActiveStyle(1, 'x');
        ASSERT_GT(cw, 0);
        struct Case {
            const char* text;
            uint32_t chars;  // width in characters
            uint32_t max_lines;
            std::vector<std::string> lines;
            std::string rest;
        };
        const Case cases[] = {
            {"x-y", 2, 4, {"x-", "y"}, ""},
            {"", 5, 4, {""}, ""},
            {"ab cd", 3, 4, {"ab", "cd"}, ""},
            {"ab\ncd", 10, 4, {"ab", "cd"}, ""},
            {"ab\\ncd", 10, 4, {"ab", "cd"}, ""},
            {"ab\ncd", 10, 1, {"ab cd"}, ""},           // pass 2: the line end as a blank
            {"abcdef", 3, 2, {"abc", "def"}, ""},      // cut without a candidate
            {"abcdefgh", 3, 2, {"abc", "def"}, "gh"},  // what does not fit is left
            {"ab cdefg", 4, 2, {"ab c", "defg"}, ""},  // pass 3: cut at the character
        };
        for (const Case& c : cases) {
            GUI_WrapLine lines[4];
            uint8_t all_fit = 9;
            const char* rest = nullptr;
            const uint32_t n = GUI_WrapText(c.text, 1, &all_fit, c.chars * static_cast<uint32_t>(cw), c.max_lines,
                                            lines, &rest);
            std::vector<std::string> got;
            for (uint32_t i = 0; i < n; ++i) got.emplace_back(lines[i].text);
            std::vector<std::string> want = c.lines;
            if (want.size() == 1 && want[0].empty()) want[0] = " ";  // an empty line holds one blank
            EXPECT_EQ(got, want) << c.text;
            EXPECT_EQ(std::string(rest), c.rest) << c.text;
            EXPECT_EQ(all_fit, c.rest.empty() ? 1 : 0) << c.text;
        }
    });
}

TEST_F(TextEditor, FormatWithText) {
    OnEditor("", 130, [](Pw_Window*) {
        char out[24];
        GUI_FormatWithText("Own", 3, 315, out, sizeof out);
        EXPECT_STREQ(out, "Own");
        GUI_FormatWithText("", 3, 315, out, sizeof out);
        EXPECT_STREQ(out, "Name 3");
        GUI_FormatWithText(nullptr, 4, 316, out, sizeof out);
        EXPECT_STREQ(out, "Bad %s 4 %n") << "only the value is substituted";
    });
}

golden::Frame Panel() { return golden::FromBytes(HAL_GetFrameDescriptor()->frame); }

TEST_F(TextEditor, GoldenEditAndChoice) {
    OnEditor("Car 12", 130, [](Pw_Window* w) {
        Key(3);
        GUI_ServiceDisplayUpdate(1);
        EXPECT_TRUE(golden::Matches(Panel(), "editor_edit"));
        GUI_EditorSetChoice(w, 1, 22, 16);
        GUI_EditorShowChoice(w, "Yes", 1);
        GUI_ServiceDisplayUpdate(1);
        EXPECT_TRUE(golden::Matches(Panel(), "editor_choice"));
    });
}

}  // namespace

}  // namespace gui_texteditor_test
