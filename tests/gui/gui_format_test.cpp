// The checked formatter: only the conversions the call site passes are
// substituted; configured texts with more, other or malformed conversions are
// printed literally instead of reading arguments that were never passed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "gui/gui_format.h"

namespace gui_format_test {

namespace {

std::string Texts(const char* format, const char* a, const char* b, const char* c, uint32_t size = 151) {
    char out[160];
    GUI_FormatTexts(out, size, format, a, b, c);
    return out;
}

std::string Value(const char* format, int32_t v) {
    char out[64];
    GUI_FormatValue(out, sizeof out, format, v);
    return out;
}

}  // namespace

TEST(GuiFormat, TextsAndValuesAsPassed) {
    struct Case {
        const char* format;
        const char* expected;
    } texts[] = {
        {"%s%s%s%s", "ABC%s"},            // a fourth text that was never passed
        {"100%", "100%"},                 // lone percent at the end
        {"%s and %s", "A and B"},
        {"%d%%", "%d%"},                  // no value passed: literal
        {"%x %n %p %f", "%x %n %p %f"},   // other conversions stay text
        {"%-3s|%3s|%.1s", "A  |  B|C"},
        {"%ls %s", "%ls A"},
        {"", ""},
    };
    for (const Case& c : texts) EXPECT_EQ(Texts(c.format, "A", "B", "C"), c.expected) << c.format;
    EXPECT_EQ(Texts("%s-%s", "A", nullptr, "C"), "A-%s") << "only the leading texts are passed";

    struct VCase {
        const char* format;
        int32_t value;
        const char* expected;
    } values[] = {
        {"Level %d", 7, "Level 7"},
        {"%d %d", 7, "7 %d"},           // one value, one substitution
        {"%u", -1, "4294967295"},
        {"%ld%%", -12, "-12%"},
        {"%03d", 5, "005"},
        {"%+d|%-4d|", 5, "+5|%-4d|"},
        {"%-4d|", 5, "5   |"},
        {"%s %d", 3, "%s 3"},
        {"%", 1, "%"},
        {"%5", 1, "%5"},
    };
    for (const VCase& c : values) EXPECT_EQ(Value(c.format, c.value), c.expected) << c.format;

    char out[32];
    GUI_FormatTextValue(out, sizeof out, "%s: %d", "Ch", 12);
    EXPECT_STREQ(out, "Ch: 12");
}

TEST(GuiFormat, WellFormedTextsMatchTheLibraryAndOutputIsBounded) {
    char mine[64];
    char lib[64];
    GUI_FormatTexts(mine, sizeof mine, "[%s|%-6s|%4.2s]", "one", "two", "three");
    std::snprintf(lib, sizeof lib, "[%s|%-6s|%4.2s]", "one", "two", "three");
    EXPECT_STREQ(mine, lib);
    GUI_FormatValue(mine, sizeof mine, "%5d|%-5u|%.3d", -42);
    // only the first conversion takes the value; the others stay literal
    EXPECT_EQ(std::string(mine), "  -42|%-5u|%.3d");

    char tiny[5];
    std::memset(tiny, 'x', sizeof tiny);
    EXPECT_EQ(GUI_FormatTexts(tiny, sizeof tiny, "%s%s", "abcdef", "gh", nullptr), 4u);
    EXPECT_STREQ(tiny, "abcd");
    EXPECT_EQ(GUI_FormatValue(tiny, 0, "%d", 1), 0u) << "size 0 writes nothing";
    EXPECT_EQ(tiny[0], 'a');
    EXPECT_EQ(GUI_FormatChecked(tiny, sizeof tiny, nullptr, nullptr), 0u);
    EXPECT_STREQ(tiny, "");
    char wide[16];
    GUI_FormatValue(wide, sizeof wide, "%999999999d", 1);
    EXPECT_EQ(std::strlen(wide), 15u) << "a huge width is cut by the buffer";
}

}  // namespace gui_format_test
