// Dial-string entries: the four-entry stack, the texts of the entry types,
// nested entries of the same family, the 137-character limit compared in
// full width, the finishing types and the abort, the item-id mapping.
#include "mmi/uimmi_dial.h"

#include <gtest/gtest.h>

#include <string>

#include "mmi/display/uimmi_display_modes.h"
#include "system/syserr.h"
#include "tests/mmi/uimmi_display_support.h"

namespace uimmi_dial_test {

namespace {

using displaytest::OnDisplay;

std::string DialString() {
    char out[UIMMI_DIAL_CHARS + 1];
    UIMMI_GetDialString(out);
    return out;
}

template <typename Body>
void OnBoard(Body body) {
    const auto r = OnDisplay([&] {
        UIMMI_DialResetForTest();
        body();
        UIMMI_ResetDialEntries();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(DialEntries, TextsByType) {
    struct Case {
        uint32_t type;
        const char* digits;
        bool ok;
        const char* text;
    };
    const Case cases[] = {
        {3, "05", true, "*0*"},     {3, "12", true, "*012*"}, {3, nullptr, true, "*0*"},
        {4, "77", true, "*2*77*"},  {5, "8", true, "*2*8*"},  {6, "99", true, "*8*"},
        {7, "99", true, "*11*"},    {8, "", true, "*1*"},     {9, "1", true, "*9*"},
        {14, "5", true, "*0"},      {1, "123", true, "123"},  {13, "4", true, "4"},
        {15, "123", false, ""},     {0, "1", false, ""},
    };
    OnBoard([&] {
        for (const Case& c : cases) {
            UIMMI_ResetDialEntries();
            ASSERT_TRUE(UIMMI_BeginDialEntry(c.type));
            const uint8_t n = c.digits != nullptr ? static_cast<uint8_t>(std::strlen(c.digits)) : 0;
            EXPECT_EQ(UIMMI_ComposeDialString(c.digits, n), c.ok) << c.type;
            EXPECT_EQ(DialString(), c.text) << c.type;
        }
    });
}

TEST(DialEntries, StackOfFourAndNestedFamilies) {
    OnBoard([] {
        SYSERR_ResetForTest();
        for (uint32_t t : {1u, 2u, 3u, 4u}) ASSERT_TRUE(UIMMI_BeginDialEntry(t));
        EXPECT_FALSE(UIMMI_BeginDialEntry(5));
        EXPECT_EQ(drvtest::ReportsOf(244, 5), 1u);
        EXPECT_EQ(UIMMI_DialEntryCountForTest(), 4u);
        EXPECT_EQ(UIMMI_GetDialEntryType(), 4u) << "the stack is unchanged";
        UIMMI_ResetDialEntries();

        // Composing one type-4 entry twice leaves one copy; a nested type-5
        // entry rewrites the same text.
        ASSERT_TRUE(UIMMI_BeginDialEntry(1));
        ASSERT_TRUE(UIMMI_ComposeDialString("9", 1));
        ASSERT_TRUE(UIMMI_BeginDialEntry(4));
        ASSERT_TRUE(UIMMI_ComposeDialString("12", 2));
        ASSERT_TRUE(UIMMI_ComposeDialString("34", 2));
        EXPECT_EQ(DialString(), "9*2*34*");
        ASSERT_TRUE(UIMMI_BeginDialEntry(5));
        ASSERT_TRUE(UIMMI_ComposeDialString("5", 1));
        EXPECT_EQ(DialString(), "9*2*5*");
        // Ending entries takes their text back out.
        UIMMI_EndDialEntry();
        UIMMI_EndDialEntry();
        EXPECT_EQ(DialString(), "9");
        UIMMI_EndDialEntry();
        EXPECT_FALSE(UIMMI_HasDialEntry());
        EXPECT_EQ(DialString(), "");
    });
}

TEST(DialEntries, LimitOf137Characters) {
    OnBoard([] {
        const std::string digits(100, '1');
        ASSERT_TRUE(UIMMI_BeginDialEntry(1));
        ASSERT_TRUE(UIMMI_ComposeDialString(digits.c_str(), 100));
        ASSERT_TRUE(UIMMI_BeginDialEntry(4));
        EXPECT_FALSE(UIMMI_ComposeDialString(digits.c_str(), 40)) << "100 + 3 + 40 + 1 > 137";
        EXPECT_EQ(DialString(), digits + "*2*") << "what fitted stays";
        ASSERT_TRUE(UIMMI_ComposeDialString(digits.c_str(), 33));
        EXPECT_EQ(DialString().size(), 137u);
        EXPECT_EQ(UIMMI_DialSpaceLeft(), 0u);
        // Position and length from a message: 10 + 250 is compared in full
        // width (it would wrap to 4 in a byte); the buffer stays intact.
        const std::string before = DialString();
        const std::string long_text(250, '7');
        EXPECT_FALSE(UIMMI_AppendDial(10, long_text.c_str(), 250));
        EXPECT_FALSE(UIMMI_AppendDial(138, "1", 0));
        EXPECT_EQ(DialString(), before);
        EXPECT_TRUE(UIMMI_AppendDial(136, "9", 1));
    });
}

TEST(DialEntries, FinishSendsOrAborts) {
    // A finished string becomes the last dialled text and goes out as the
    // dial request 0x1C3C (argument 1 for a single type-2 entry).
    OnBoard([] {
        SYSERR_ResetForTest();
        UIMMI_DisplayModesResetForTest();
        displaytest::SentToPers();
        ASSERT_TRUE(UIMMI_BeginDialEntry(2));
        ASSERT_TRUE(UIMMI_ComposeDialString("123", 3));
        UIMMI_FinishDialEntry();
        const std::string dialled = UIMMI_GetLastDialText();
        auto sent = displaytest::SentToPers();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(displaytest::Number(sent[0]), 0x1C3C);
        EXPECT_EQ(sent[0][20], 1u) << "a single type-2 entry";
        EXPECT_STREQ(reinterpret_cast<const char*>(&sent[0][31]), dialled.c_str());
        EXPECT_FALSE(dialled.empty());

        // Type 7 alone is no finishing type: error 831 and a reset.
        UIMMI_ResetDialEntries();
        ASSERT_TRUE(UIMMI_BeginDialEntry(7));
        ASSERT_TRUE(UIMMI_ComposeDialString(nullptr, 0));
        UIMMI_FinishDialEntry();
        EXPECT_TRUE(drvtest::Reported(831));
        EXPECT_FALSE(UIMMI_HasDialEntry());
        EXPECT_TRUE(displaytest::SentToPers().empty());

        // The string "*" alone asks for 0x1C15 on instead of dialling.
        ASSERT_TRUE(UIMMI_BeginDialEntry(1));
        ASSERT_TRUE(UIMMI_ComposeDialString("*", 1));
        UIMMI_FinishDialEntry();
        EXPECT_FALSE(UIMMI_HasDialEntry());
        sent = displaytest::SentToPers();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_NE(displaytest::Number(sent[0]), 0x1C3C);
        UIMMI_DisplayModesResetForTest();
    });
}

TEST(DialEntries, ItemIdsToTypes) {
    const std::pair<uint32_t, uint32_t> cases[] = {{90, 4},  {91, 5},   {92, 1},   {93, 15}, {94, 2},
                                                   {96, 3},  {98, 12},  {102, 11}, {120, 5}, {122, 10},
                                                   {416, 7}, {417, 8},  {418, 6},  {419, 9}, {95, 0},
                                                   {0, 0},   {376, 0}};
    for (const auto& [item, type] : cases) {
        uint32_t got = 99;
        EXPECT_EQ(UIMMI_ClassifyDialCode(item, &got), type != 0) << item;
        EXPECT_EQ(got, type) << item;
    }
    EXPECT_FALSE(UIMMI_ClassifyDialCode(95, nullptr));
}

}  // namespace

}  // namespace uimmi_dial_test
