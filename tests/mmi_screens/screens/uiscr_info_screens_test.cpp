// The information and test screens: the value texts (hundredths with their
// two "no value" forms, levels, millionths, voltage, counts, neighbour rows),
// the 0x1CE6 answers on the level screens, the seconds counter and its wrap,
// the key test's event rows, and screen 243's flag and offer.
#include "mmi_screens/screens/uiscr_info_screens.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gui/gui_popup.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_records.h"
#include "system/os_timer.h"
#include "tests/mmi_screens/screens/screens_support.h"

namespace uiscr_info_screens_test {

namespace {

using namespace screentest;

// A popup row of a window.
std::string Row(Pw_Window* w, uint32_t row) {
    GUI_PopupRecord* r = GUI_GetWidgetRecord(w);
    // A window without a popup record yields "?", so a comparison fails with readable text instead
    // of following a null pointer.
    return r != nullptr ? std::string(GUI_PopupRow(r, row)) : std::string("?");
}

TEST(InfoScreens, ValueTexts) {
    char out[40];
    struct Hundredths {
        uint16_t value, none;
        const char* none_text;
        const char* expected;
    };
    // The caller passes both the "no value" code and the text for it, so one raw value can read
    // two ways: 0xF0FF is 61695, which prints as 616.95 unless it is the code passed in. The value
    // 5 checks that the fraction is padded to two digits.
    const Hundredths hundredths[] = {
        {1234, UISCR_NO_VALUE_LEVEL, "----", "12.34"},
        {5, UISCR_NO_VALUE_LEVEL, "----", "0.05"},
        {0xB0FF, UISCR_NO_VALUE_LEVEL, "----", "----"},
        {0xF0FF, UISCR_NO_VALUE_QUALITY, "-----", "-----"},
        {0xF0FF, UISCR_NO_VALUE_LEVEL, "----", "616.95"},  // 0xF0FF is a value on nodes 241 and 244
    };
    for (const Hundredths& h : hundredths) {
        UISCR_FormatHundredths(h.value, h.none, h.none_text, out, sizeof out);
        EXPECT_STREQ(out, h.expected) << h.value;
    }
    struct Level {
        int32_t level;
        bool valid;
        const char* expected;
    };
    // Levels from -140 to 0 print as they are, both ends included. -141 and 1 are the nearest
    // values outside that range, and -85 lies inside it but gives dashes because its valid flag is
    // false.
    for (const Level& l : {Level{-141, true, "----"}, Level{-140, true, "-140"}, Level{0, true, "0"},
                           Level{1, true, "----"}, Level{-85, false, "----"}}) {
        UISCR_FormatLevel(l.level, l.valid, out, sizeof out);
        EXPECT_STREQ(out, l.expected) << l.level;
    }
    // 250 is the largest count printed as a number; from 251 on the text only says that the limit
    // was passed.
    UISCR_FormatCount(250, out, sizeof out);
    EXPECT_STREQ(out, "250");
    UISCR_FormatCount(251, out, sizeof out);
    EXPECT_STREQ(out, "> 250");
    // 12000345 splits into 12 and 345, and the remainder must be padded to six digits; without the
    // zeros it would read 12.345.
    UISCR_FormatMillionths(12000345, out, sizeof out);
    EXPECT_STREQ(out, "12.000345");
    // Millivolts are rounded to the nearest tenth, with the half going up. This pair sits on
    // either side of the border: cutting off the digits would give 7.4 for both, and rounding
    // first to hundredths would turn 7449 into 7.5.
    UISCR_FormatVoltage(7449, out, sizeof out);
    EXPECT_STREQ(out, "7.4 V");
    UISCR_FormatVoltage(7450, out, sizeof out);
    EXPECT_STREQ(out, "7.5 V");
}

TEST(InfoScreens, NeighbourRows) {
    OnScreens([] {
        char out[40];
        // The level 2000 marks an empty entry, and the false result tells the caller to draw no
        // row for it.
        EXPECT_FALSE(UISCR_FormatNeighbourRow(1, 2, 2000, true, false, out, sizeof out)) << "an empty entry";
        ASSERT_TRUE(UISCR_FormatNeighbourRow(0x1A, 0x2B, 850, true, true, out, sizeof out));
        // The second number is printed before the first, both in hexadecimal, and 850 becomes -85:
        // the level arrives in tenths without its sign. These parts fill exactly ten characters.
        EXPECT_EQ(std::string(out).substr(0, 10), "2B 1A  -85");
        EXPECT_EQ(out[std::strlen(out) - 1], '*') << "the current entry";
    });
}

TEST(InfoScreens, NeighbourListDrawsOnlyReportedEntries) {
    OnScreens([] {
        UIMMI_SetSystemType(1);
        Pw_Window* w = UISCR_OpenInfoScreen(Main(), 220, 0, 0);
        ASSERT_NE(w, nullptr);
        // 52 bytes are 16 in front of the entries plus six entries of 6 bytes. The loop below
        // writes UISCR_NEIGHBOURS entries, so raising that constant means lengthening this message
        // too.
        Msg report(0x1CE9, 52, {});
        be::Put16(report.bytes.data() + 12, 3);  // three entries
        be::Put16(report.bytes.data() + 14, 2);  // the current one
        const uint16_t entries[][3] = {{0x11, 0x21, 850}, {0x12, 0x22, 2000}, {0x13, 0x23, 905}};
        for (uint32_t i = 0; i < UISCR_NEIGHBOURS; ++i) {
            uint8_t* e = report.bytes.data() + 16 + 6 * i;
            // Each slot is marked empty first, so those after the third cannot pass for entries
            // with a real level.
            be::Put16(e + 4, 2000);
            if (i < 3) {
                be::Put16(e, entries[i][0]);
                be::Put16(e + 2, entries[i][1]);
                be::Put16(e + 4, entries[i][2]);
            }
        }
        EXPECT_EQ(Send(w, Pw_EV_SIGNAL, report.Arg()), 1);
        // The count is the one reported and includes the empty entry, although only two rows are
        // drawn.
        EXPECT_EQ(UISCR_GetNeighbourList()->count, 3u);
        EXPECT_EQ(Row(w, 0).substr(0, 10), "21 11  -85");
        EXPECT_EQ(Row(w, 1).substr(0, 10), "23 13  -90") << "the empty entry is not drawn";
        // The current entry is given as a zero-based index into the report, not as a row: index 2
        // is the entry 0x13, which moves up to row 1 because the empty one is skipped. Its level
        // 905 shows as -90, the last digit being dropped.
        EXPECT_EQ(Row(w, 1).back(), '*');
        EXPECT_EQ(Row(w, 2), "");
        // the second soft key clears the list and asks for a new scan (on a
        // conventional channel as request 0x1CDA)
        UIMMI_SetSystemType(0);
        // Empties the queue of what opening the screen sent, so that the single message expected
        // below can only come from the soft key.
        Take(OS_TASK_PERS);
        GUI_PopupRecord* r = GUI_GetWidgetRecord(w);
        uint8_t out = 0;
        EXPECT_EQ(r->callback(w, GUI_POPUP_EV_KEY14, &out), 1u);
        // The list is empty as soon as the key is handled, without waiting for a new report.
        EXPECT_EQ(UISCR_GetNeighbourList()->count, 0u);
        const auto sent = Take(OS_TASK_PERS);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(Number(sent[0]), 0x1CDA);
    });
}

TEST(InfoScreens, LevelScreensShowTheirNoValueForms) {
    OnScreens([] {
        struct Case {
            uint32_t node;
            uint16_t value;
            const char* tail;
        };
        for (const Case& c : {Case{241, 0xB0FF, "----"}, Case{244, 0xB0FF, "----"}, Case{247, 0xF0FF, "-----"},
                              Case{241, 1234, "12.34"}}) {
            Pw_Window* w = UISCR_OpenInfoScreen(Main(), c.node, 0, 0);
            ASSERT_NE(w, nullptr) << c.node;
            // Node 247 takes its value from an answer with 11 in the word at offset 12, the other
            // nodes from one with 6; the value itself is at offset 18 in both.
            Msg answer(0x1CE6, 24, {{12, c.node == 247 ? 11u : 6u}});
            be::Put16(answer.bytes.data() + 18, c.value);
            EXPECT_EQ(Send(w, Pw_EV_SIGNAL, answer.Arg()), 1);
            const std::string row = Row(w, 1);
            EXPECT_GE(row.size(), std::strlen(c.tail));
            // Only the end of the row is compared, because the value follows other text.
            EXPECT_EQ(row.substr(row.size() - std::strlen(c.tail)), c.tail) << c.node << " " << row;
            (void)GUI_CloseWindow(w);
        }
        // node 246: the level line of the displayed record with its unit
        Pw_Window* levels = UISCR_OpenInfoScreen(Main(), 246, 0, 0);
        ASSERT_NE(levels, nullptr);
        const std::string line = Row(levels, 1);
        // Stops the test on a shorter row, since size() - 4 is unsigned and would wrap around.
        ASSERT_GE(line.size(), 4u);
        EXPECT_EQ(line.substr(line.size() - 4), " dBm") << line;
        EXPECT_NE(line.find(": "), std::string::npos) << line;
        (void)GUI_CloseWindow(levels);
        // nodes 241 and 244 ask for the level reports at open and stop them
        // when destroyed (0x1CE7 (6, 0) and (6, 1))
        std::vector<Bytes> sent = Take(OS_TASK_PERS);
        uint32_t starts = 0;
        uint32_t stops = 0;
        for (const Bytes& m : sent) {
            if (Number(m) != 0x1CE7) continue;
            (be::Get32(m.data() + 16) == 0 ? starts : stops) += 1;
        }
        // Node 241 was opened twice and node 244 once, which makes three; nodes 246 and 247 add
        // none.
        EXPECT_EQ(starts, 3u);
        EXPECT_EQ(stops, 3u);
    });
}

TEST(InfoScreens, SecondsCounterCountsWhileShownAndNeverShowsZero) {
    OnScreens([] {
        Pw_Window* w = UISCR_OpenInfoScreen(Main(), 407, 0, 0);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(UISCR_GetShownSeconds(), 0u) << "not yet shown";
        (void)Send(w, Pw_EV_FOCUS_IN, 0);
        EXPECT_EQ(UISCR_GetShownSeconds(), 1u);
        auto second = [] {
            // Waits in real time, with 50 ms to spare so that the period has surely run out,
            // before the engine task's pending calls are run.
            cyg_thread_delay(OS_MsToTicks(UISCR_SECONDS_PERIOD_MS + 50));
            drvtest::RunCalls(OS_TASK_UIMMI_ENGINE);
        };
        second();
        EXPECT_EQ(UISCR_GetShownSeconds(), 2u);
        // 65535 is the largest 16-bit value, and one more would give 0, the value that stands for
        // a screen not shown. The counter therefore has to go on at 1.
        UISCR_SetSecondsForTest(65535);
        second();
        EXPECT_EQ(UISCR_GetShownSeconds(), 1u) << "65535 wraps to 1";
        (void)Send(w, Pw_EV_FOCUS_OUT, 0);
        EXPECT_EQ(UISCR_GetShownSeconds(), 0u);
        // key 13 closes with indication 5, any other key gives 6
        Indications().clear();
        (void)Send(w, Pw_EV_KEY, 5);
        EXPECT_EQ(Indications(), std::vector<uint32_t>{6});
    });
}

TEST(InfoScreens, KeyTestRowsNameTheKeys) {
    OnScreens([] {
        struct Case {
            uint8_t kind;
            uint32_t code;
            const char* expected;
        };
        // The kind selects how the code is read: code 2 is the key "1" when pressed but
        // "Emergency" as an input. Digit keys lie one above their digit and F keys 16 above their
        // number, so 17 is F1 and 22 is F6. Codes without a name still give a row, such as "?30
        // pressed".
        const Case cases[] = {
            {UISCR_TEST_KEY_PRESSED, 1, "0 pressed"},      {UISCR_TEST_KEY_RELEASED, 12, "# released"},
            {UISCR_TEST_KEY_PRESSED, 17, "F1 pressed"},    {UISCR_TEST_KEY_PRESSED, 22, "F6 pressed"},
            {UISCR_TEST_KEY_PRESSED, 13, "Left pressed"},  {UISCR_TEST_KEY_RELEASED, 23, "PTT released"},
            {UISCR_TEST_KEY_PRESSED, 30, "?30 pressed"},   {UISCR_TEST_INPUT_ON, 2, "Emergency pressed"},
            {UISCR_TEST_VALUE, 7, "Input 7"},              {UISCR_TEST_LETTER, 0x82, "Input B"},
            {UISCR_TEST_LETTER, 4, "Input ?"},
        };
        for (const Case& c : cases) {
            char row[UISCR_TEST_ROW_CHARS + 1];
            const UISCR_TestEvent e{c.kind, c.code};
            UISCR_FormatTestEvent(&e, row, sizeof row);
            // The kind is widened to int because a uint8_t would be streamed as a character.
            EXPECT_STREQ(row, c.expected) << int{c.kind} << " " << c.code;
        }
        // three keys on the open test: oldest first, the newest sets the
        // indication of its kind
        Pw_Window* w = UISCR_OpenInfoScreen(Main(), 250, 0, 0);
        ASSERT_NE(w, nullptr);
        Indications().clear();
        (void)Send(w, Pw_EV_KEY, 2);
        (void)Send(w, Pw_EV_KEY_RELEASE, 2);
        (void)Send(w, Pw_EV_KEY, 18);
        EXPECT_EQ(Row(w, 0), "1 pressed");
        EXPECT_EQ(Row(w, 1), "1 released");
        EXPECT_EQ(Row(w, 2), "F2 pressed");
        // A press gives 133 and a release 132, one indication per event in the order sent.
        EXPECT_EQ(Indications(), (std::vector<uint32_t>{133, 132, 133}));
        // releasing key 13 closes the test
        (void)Send(w, Pw_EV_KEY_RELEASE, 13);
        // The state is asked instead of w, which must not be used once the test has closed.
        EXPECT_EQ(UISCR_GetKeyTestState()->window, nullptr);
    });
}

TEST(InfoScreens, StatusSheetRowsAndScrolling) {
    OnScreens([] {
        Msg m(0x1C75, 92, {{16, 1}, {88, 250}});
        // Bytes 20 to 22 are hour, minute and second; each is padded to two digits in the row,
        // giving 09:05:07.
        m.bytes[20] = 9;
        m.bytes[21] = 5;
        m.bytes[22] = 7;
        m.bytes[23] = 26;  // year
        m.bytes[24] = 12;  // month
        m.bytes[25] = 15;  // day
        // The halfwords at 72 and 74 are the parts before and after the point of "Spread 3.4".
        be::Put16(m.bytes.data() + 72, 3);
        be::Put16(m.bytes.data() + 74, 4);
        // The height is signed: -12 is stored as 0xFFF4 and has to be read back as a negative
        // number.
        be::Put16(m.bytes.data() + 78, static_cast<uint16_t>(-12));
        UISCR_BuildStatusSheet(reinterpret_cast<const OS_Message*>(m.bytes.data()));
        ASSERT_EQ(UISCR_GetStatusSheetRowCount(), 8u) << "seven rows + 1";
        // The literals are split after \x12 because a hexadecimal escape takes in every hex digit
        // that follows; written in one piece, the digits of the time or date would become part of
        // it.
        const char* expected[] = {"Fix yes", "Mode 3D", "Height -12", "Spread 3.4", "Time \x12" "09:05:07",
                                  "(Radio)\x12" "15/12/26", "Reports 250"};
        for (uint32_t i = 0; i < 7; ++i) EXPECT_STREQ(UISCR_GetStatusSheetRow(i), expected[i]) << i;
        // absent, kind 3, a count above 250: dashes, no date row
        Msg absent(0x1C75, 92, {{16, 3}, {88, 251}});
        absent.bytes[13] = 1;
        UISCR_BuildStatusSheet(reinterpret_cast<const OS_Message*>(absent.bytes.data()));
        // Building replaces the earlier sheet, and the count is again one more than the rows, here
        // six without the date.
        ASSERT_EQ(UISCR_GetStatusSheetRowCount(), 7u);
        const char* dashed[] = {"Fix no", "Mode -", "Height -", "Spread -", "Time -", "Reports > 250"};
        for (uint32_t i = 0; i < 6; ++i) EXPECT_STREQ(UISCR_GetStatusSheetRow(i), dashed[i]) << i;
        // the popup scrolls between the first row and the last full page
        Pw_Window* w = UISCR_OpenInfoScreen(Main(), 254, 0, 0);
        ASSERT_NE(w, nullptr);
        // The sheet still holds the dashed rows, so the first message is sent again to fill it.
        // Sheet row 0 then stands in popup row 1.
        EXPECT_EQ(Send(w, Pw_EV_SIGNAL, m.Arg()), 1);
        EXPECT_EQ(Row(w, 1), "Fix yes");
        GUI_PopupRecord* r = GUI_GetWidgetRecord(w);
        uint8_t out = 0;
        // Result 2 means the list could not move and 3 that it scrolled by one row.
        EXPECT_EQ(r->callback(w, GUI_POPUP_EV_KEY15, &out), 2u) << "above the first row";
        EXPECT_EQ(r->callback(w, GUI_POPUP_EV_KEY16, &out), 3u);
        EXPECT_EQ(Row(w, 1), "Mode 3D");
        EXPECT_EQ(Row(w, 2), "Height -12");
    });
}

TEST(InfoScreens, Screen243FlagOfferAndClose) {
    OnScreens([] {
        const uint8_t rec = UIMMI_GetCurrentRecordIndex();
        EXPECT_EQ(UISCR_IsScreen243Offered(rec), 0) << "record in activity state 0";
        Indications().clear();
        EXPECT_EQ(UISCR_OpenInfoScreen(Main(), 243, 0, 0), nullptr);
        // A refused open still gives its indications, and their order counts.
        EXPECT_EQ(Indications(), (std::vector<uint32_t>{5, 6}));
        UIMMI_GetRadioRecord(rec)->data->activityState = 1;
        EXPECT_EQ(UISCR_IsScreen243Offered(rec), 1);
        UIMMI_SetViewState(1);
        EXPECT_EQ(UISCR_IsScreen243Offered(rec), 0) << "view active, flag clear";
        Pw_Window* w = UISCR_OpenInfoScreen(Main(), 243, 0, 0);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(UISCR_IsScreen243Enabled(), 1);
        // Opening the screen set the flag, and with the flag set the active view no longer
        // withdraws the offer.
        EXPECT_EQ(UISCR_IsScreen243Offered(rec), 1);
        // clearing the flag elsewhere closes the screen, which stops again
        Take(OS_TASK_PERS);
        UISCR_SetIdleFlag(0);
        EXPECT_EQ(UISCR_IsScreen243Enabled(), 0);
        const auto sent = Take(OS_TASK_PERS);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(Number(sent[0]), 0x1CE7);
        // The word at offset 16 is 1 for a stop, where a start carries 0.
        EXPECT_EQ(be::Get32(sent[0].data() + 16), 1u);
        // Puts back the view state that this test changed.
        UIMMI_SetViewState(0);
    });
}

}  // namespace

}  // namespace uiscr_info_screens_test
