// The test console's command-line parser: command numbers (valid, unknown,
// '*'), every parameter form of the catalogue and its edges.
#include "maintenance/console_parse.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "maintenance/cctm_catalogue.h"
#include "tests/drivers/driver_support.h"
#include "tests/maintenance/cctm_test_support.h"

namespace console_parse_test {

namespace {

// Pairs the parser's return value with the request it filled, so one table row can check both. In
// the tables below, 0 is a line that parsed, 2 a line without an accepted command number, and 3 a
// known command whose parameters fit no form.
struct Parsed {
    uint32_t result;
    SICCTM_Request request;
};

// The byte pattern replaces the zeroes that the initialiser just put into the request. Without it,
// a parser that forgot to set a field on failure would still show 0 there and the rejected rows
// would pass by accident.
Parsed Parse(const std::string& line) {
    Parsed p{};
    std::memset(&p.request, 0xA5, sizeof p.request);  // nothing left from before
    p.result = CONSOLE_ParseCommandLine(line.c_str(), &p.request);
    return p;
}

// Any flavour other than the signed 32-bit one gives an empty vector, so a rejected line and a
// command without parameters can both be compared with {}. Check the flavour separately where the
// difference matters.
std::vector<int32_t> Ints(const SICCTM_Request& r) {
    std::vector<int32_t> v;
    if (r.params.flavour != sidata_FLAVOUR_INT_32S) return v;
    for (uint32_t i = 0; i < r.params.ints.count; ++i) v.push_back(r.params.ints.values[i]);
    return v;
}

// Reads 16 bits at a byte offset from the start of the parameter list. Copying with memcpy avoids
// a misaligned or wrongly typed access.
uint16_t U16At(const SICCTM_Request& r, size_t at) {
    uint16_t v;
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(&r.params) + at, sizeof v);
    return v;
}

TEST(ConsoleParse, CommandNumbers) {
    struct Case {
        const char* line;
        uint32_t result;
        uint32_t command;
        uint32_t flavour;
        std::vector<int32_t> values;
    };
    // The first column holds the number as typed, the third the internal command it maps to: typed
    // 93 is command 39, and typed 400 is command 160. A '*' is another way to reach command 160,
    // so "*12" and "400 12" must give the same request.
    const Case cases[] = {
        {"93", 0, 39, sidata_FLAVOUR_NONE, {}},
        {"93 ", 0, 39, sidata_FLAVOUR_NONE, {}},
        {"  93 \t", 0, 39, sidata_FLAVOUR_NONE, {}},
        {"\n93", 0, 39, sidata_FLAVOUR_NONE, {}},  // a line feed left before the number
        {"93x", 2, 0, 0, {}},
        {"70000", 2, 0, 0, {}},
        {"-5", 2, 0, 0, {}},
        {"9999", 2, 0, 0, {}},
        {"", 2, 0, 0, {}},
        {"x93", 2, 0, 0, {}},
        {"93 x", 3, 0, 0, {}},
        {"*12", 0, 160, sidata_FLAVOUR_INT_32S, {12}},
        {"  *12", 0, 160, sidata_FLAVOUR_INT_32S, {12}},
        {"93*7", 0, 160, sidata_FLAVOUR_INT_32S, {7}},  // a number followed directly by '*'
        {"70000 *7", 0, 160, sidata_FLAVOUR_INT_32S, {7}},  // above 65535: no number, the '*' after it counts
        {"-5 *7", 0, 160, sidata_FLAVOUR_INT_32S, {7}},
        {"400 12", 0, 160, sidata_FLAVOUR_INT_32S, {12}},
        {"*", 3, 0, 0, {}},
        {"11 3", 0, 2, sidata_FLAVOUR_INT_32S, {3}},
        {"11 4", 3, 0, 0, {}},
        {"11", 3, 0, 0, {}},
        {"99999999999999999999", 2, 0, 0, {}},
    };
    for (const Case& c : cases) {
        const Parsed p = Parse(c.line);
        EXPECT_EQ(p.result, c.result) << '"' << c.line << '"';
        // Also checked on rejected rows, where the parser itself must have put 0 in place of the
        // fill pattern.
        EXPECT_EQ(p.request.command, c.command) << '"' << c.line << '"';
        EXPECT_EQ(p.request.params.flavour, c.flavour) << '"' << c.line << '"';
        EXPECT_EQ(Ints(p.request), c.values) << '"' << c.line << '"';
    }
}

TEST(ConsoleParse, IntegerItems) {
    struct Case {
        const char* line;
        uint32_t result;
        std::vector<int32_t> values;
    };
    // Hexadecimal needs the 0x prefix, so 0x1F is 1 * 16 + 15 = 31 while a bare 1F is refused.
    // Words are matched whole and without regard to case, and yield a number: "stun" gives 0 and
    // "Full_Stun" gives 6. A letter can lead a list too, as in "v 1 2 3", which becomes 3, 1, 2,
    // 3.
    const Case cases[] = {
        {"400 0x1F", 0, {31}},
        {"400 0Xff", 0, {255}},
        {"400 1F", 3, {}},
        {"400 0x", 3, {}},
        {"400 0x1G", 3, {}},
        {"400 65536", 3, {}},
        {"400 +17", 0, {17}},
        {"44 -32768", 0, {-32768}},  // id 21: n[-32768..32767]
        {"44 -32769", 3, {}},
        {"40 1", 0, {1}},  // b
        {"40 2", 3, {}},
        {"33 1 2", 0, {1, 2}},  // 2xn
        {"33 1 2 3", 3, {}},
        {"33 1,2", 3, {}},
        {"47 99999999999", 0, {INT32_MAX}},  // any value, held at the 32-bit limit
        {"520 stun", 0, {0}},
        {"520 Full_Stun", 0, {6}},
        {"520 STU", 3, {}},
        {"520 STUNS", 3, {}},
        {"520", 3, {}},
        {"323 t13 h", 0, {30, 7}},  // K3 K4
        {"323 DR1", 0, {31}},
        {"517 v 1 2 3", 0, {3, 1, 2, 3}},
        {"901 stop_tx", 0, {3}},
        {"388 1 2 3 4 5 6 7 8", 0, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"388 1 2 3 4 5 6 7 8 9", 3, {}},
    };
    for (const Case& c : cases) {
        const Parsed p = Parse(c.line);
        EXPECT_EQ(p.result, c.result) << '"' << c.line << '"';
        // Rejected rows expect {}, which holds when the flavour is not the integer one or when no
        // values were stored.
        EXPECT_EQ(Ints(p.request), c.values) << '"' << c.line << '"';
    }
}

TEST(ConsoleParse, HexBytes) {
    struct Case {
        std::string line;
        uint32_t result;
        std::vector<uint8_t> bytes;
    };
    // Two digits make one byte, so an odd number of digits is refused and blanks may not split the
    // run. For 344, 256 digits are 128 bytes and still fit, while 258 digits would be 129 bytes
    // and are refused.
    const Case cases[] = {
        {"344 ABCD", 0, {0xAB, 0xCD}},
        {"344   a0ff01", 0, {0xA0, 0xFF, 0x01}},
        {"344 ABC", 3, {}},
        {"344 AB CD", 3, {}},
        {"344 AB", 3, {}},  // fewer than 2 bytes
        {"344 " + std::string(256, 'E'), 0, std::vector<uint8_t>(128, 0xEE)},
        {"344 " + std::string(258, 'E'), 3, {}},
        {"373 " + std::string(128, '1'), 0, std::vector<uint8_t>(64, 0x11)},
    };
    for (const Case& c : cases) {
        const Parsed p = Parse(c.line);
        EXPECT_EQ(p.result, c.result) << '"' << c.line << '"';
        if (p.result != 0) continue;
        // An assertion rather than an expectation: reading the byte member under another flavour
        // would compare unrelated data. A failure here ends the whole test, so later rows are not
        // tried.
        ASSERT_EQ(p.request.params.flavour, sidata_FLAVOUR_BYTES) << c.line;
        const auto& b = p.request.params.bytes;
        EXPECT_EQ(std::vector<uint8_t>(b.values, b.values + b.count), c.bytes) << c.line;
    }
}

TEST(ConsoleParse, Texts) {
    struct Case {
        std::string line;
        uint32_t result;
        uint32_t command;
        std::string text;
    };
    // Each command sets its own length and character rules. 139 takes 16 hexadecimal digits but
    // not 15, 504 accepts an empty text, and 902 accepts 340 characters but not 341. For 740 only
    // the blank after the number is dropped; the double blank and the trailing one belong to the
    // text.
    const Case cases[] = {
        {"139 0123456789abcDEF", 0, 57, "0123456789abcDEF"},
        {"139 0123456789abcdeg", 3, 0, ""},
        {"139 0123456789abcde", 3, 0, ""},
        {"140 wubljb", 0, 58, "wubljb"},
        {"140 wubl1b", 3, 0, ""},
        {"504 RSC-rsc", 0, 175, "RSC-rsc"},
        {"504", 0, 175, ""},
        {"504 RSX", 3, 0, ""},
        {"504 RS C", 3, 0, ""},  // a space ends a text of another class than any
        {"740 hello  world ", 0, 226, "hello  world "},
        {"407 x", 0, 166, "x"},
        {"407 xy", 3, 0, ""},
        {"902 " + std::string(340, 'f'), 0, 247, std::string(340, 'f')},
        {"902 " + std::string(341, 'f'), 3, 0, ""},
    };
    for (const Case& c : cases) {
        const Parsed p = Parse(c.line);
        EXPECT_EQ(p.result, c.result) << '"' << c.line << '"';
        EXPECT_EQ(p.request.command, c.command) << '"' << c.line << '"';
        if (p.result != 0) continue;
        EXPECT_EQ(p.request.params.flavour, sidata_FLAVOUR_STRING) << c.line;
        EXPECT_EQ(std::string(p.request.params.text), c.text) << c.line;
    }
}

TEST(ConsoleParse, PrefixedValues) {
    struct Case {
        const char* line;
        uint32_t result;
        int16_t prefix;
        std::vector<uint16_t> values;
    };
    // After the prefix, the digits are cut into groups of four, each a 16-bit value: 12345678
    // becomes 0x1234 and 0x5678. An incomplete group or a blank between groups is refused, but a
    // blank after the last group is allowed.
    const Case cases[] = {
        {"10", 0, 0, {}},  // the form without parameters comes first
        {"10 1 12345678", 0, 1, {0x1234, 0x5678}},
        {"10 0", 0, 0, {}},
        {"10 1 abcd ", 0, 1, {0xABCD}},
        {"10 0 ABC", 3, 0, {}},  // three digits
        {"10 0 1234 5678", 3, 0, {}},
        {"10 4", 0, 4, {}},
        {"10 4 1234", 3, 0, {}},  // prefixes 2..6 take no values
        {"10 7", 3, 0, {}},
        {"10 1x", 3, 0, {}},
    };
    for (const Case& c : cases) {
        const Parsed p = Parse(c.line);
        EXPECT_EQ(p.result, c.result) << '"' << c.line << '"';
        // The bare "10" takes the form without parameters, so it has no prefix layout to read. The
        // std::string makes this a comparison of text; two char pointers would be compared by
        // address.
        if (p.result != 0 || c.line == std::string("10")) continue;
        ASSERT_EQ(p.request.params.flavour, sidata_FLAVOUR_INT_16S_WITH_PREFIX) << c.line;
        // The layout is read by offset: prefix at 4, count at 6, values from 8 on, two bytes each.
        // The second value is therefore at 8 + 2 * 1 = 10. A change to the parameter structure
        // must be followed here.
        EXPECT_EQ(static_cast<int16_t>(U16At(p.request, 4)), c.prefix) << c.line;
        const uint16_t count = U16At(p.request, 6);
        std::vector<uint16_t> values;
        for (uint16_t i = 0; i < count; ++i) values.push_back(U16At(p.request, 8 + 2 * i));
        EXPECT_EQ(values, c.values) << c.line;
    }
}

TEST(ConsoleParse, TwoNumbersAndAWord) {
    struct Case {
        std::string line;
        uint32_t result;
        int16_t first;
        int16_t second;
        std::string word;
    };
    // Both numbers are required and the word is optional. The rows fix the lower edge of the first
    // number at 20 and the upper edge of the second at 150, and a word may have 120 characters but
    // not 121.
    const Case cases[] = {
        {"502 20 150 abc", 0, 20, 150, "abc"},
        {"502 20 150 abc   ", 0, 20, 150, "abc"},  // blanks after the word stay out of it
        {"502 20 20", 0, 20, 20, ""},
        {"502 20 20 " + std::string(120, 'w'), 0, 20, 20, std::string(120, 'w')},
        {"502 20 20 " + std::string(121, 'w'), 3, 0, 0, ""},
        {"502 19 20 a", 3, 0, 0, ""},
        {"502 20 151 a", 3, 0, 0, ""},
        {"502 20 20 a b", 3, 0, 0, ""},
        {"502 20", 3, 0, 0, ""},
    };
    for (const Case& c : cases) {
        const Parsed p = Parse(c.line);
        EXPECT_EQ(p.result, c.result) << '"' << c.line << '"';
        if (p.result != 0) continue;
        EXPECT_EQ(p.request.command, 173u);
        ASSERT_EQ(p.request.params.flavour, sidata_FLAVOUR_STRING_WITH_TWO_INT_16S) << c.line;
        EXPECT_EQ(p.request.params.two_int16s.first, c.first) << c.line;
        EXPECT_EQ(p.request.params.two_int16s.second, c.second) << c.line;
        EXPECT_EQ(std::string(p.request.params.two_int16s.text), c.word) << c.line;
    }
}

TEST(ConsoleParse, CommandLines) {
    std::string many;
    // Each round adds two characters, a blank and a token, so the first 128 characters used below
    // hold exactly 64 tokens and the full string holds 65.
    for (int i = 0; i < 65; ++i) many += " t";
    struct Case {
        std::string line;
        uint32_t result;
        uint32_t flavour;
        uint32_t tokens;
    };
    const Case cases[] = {
        {"590", 0, sidata_FLAVOUR_NONE, 0},
        {"590 fs  ls\t/", 0, sidata_FLAVOUR_COMMAND_LINE, 3},
        {"590" + many.substr(0, 128), 0, sidata_FLAVOUR_COMMAND_LINE, 64},
        {"590" + many, 3, 0, 0},  // 65 tokens
        {"596 " + std::string(340, 'z'), 0, sidata_FLAVOUR_COMMAND_LINE, 1},
        {"596 " + std::string(341, 'z'), 3, 0, 0},  // the rest counts its blank: 342
    };
    for (const Case& c : cases) {
        const Parsed p = Parse(c.line);
        EXPECT_EQ(p.result, c.result) << '"' << c.line << '"';
        EXPECT_EQ(p.request.params.flavour, c.flavour) << c.line;
        // A bare "590" parses without a command line, so there are no tokens to count.
        if (p.result == 0 && c.flavour == sidata_FLAVOUR_COMMAND_LINE) {
            EXPECT_EQ(sidata_GetArgCount(&p.request.params), c.tokens) << c.line;
        }
    }
    const Parsed p = Parse("590 fs ls");
    EXPECT_STREQ(sidata_GetArg(&p.request.params, 0), "fs");
    EXPECT_STREQ(sidata_GetArg(&p.request.params, 1), "ls");
}

// Every form of every typed command parses from a line made for it, as that
// command and that form.
TEST(ConsoleParse, EveryFormOfEveryTypedCommand) {
    uint32_t tried = 0;
    // The table has no length of its own here; an entry with flavour 0 ends it.
    for (const CONSOLE_ParamSpec* spec = CONSOLE_ParamSpecs; spec->flavour != 0; ++spec) {
        const uint32_t typed = CONSOLE_TypedNumberOf(spec->command);
        // Typed number 0 marks a command that cannot be entered by number, so there is no line to
        // build for it.
        if (typed == 0) continue;
        // The parameters are joined straight onto the number, so any separating blank has to come
        // from ParamsFor.
        const std::string line = std::to_string(typed) + cctmtest::ParamsFor(*spec);
        const Parsed p = Parse(line);
        EXPECT_EQ(p.result, 0u) << '"' << line << '"';
        EXPECT_EQ(p.request.command, spec->command) << '"' << line << '"';
        // A command can have several forms. Comparing the flavour shows when a form of another
        // flavour accepted the line in place of the one it was made for.
        EXPECT_EQ(p.request.params.flavour, spec->flavour) << '"' << line << '"';
        ++tried;
    }
    // Guards against passing with nothing tested, for example if the table ended early or the
    // typed numbers were no longer found.
    EXPECT_GT(tried, 300u);
}

}  // namespace

}  // namespace console_parse_test
