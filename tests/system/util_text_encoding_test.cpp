// Text encodings and the 8-bit code pages.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "system/util_codepage.h"
#include "system/util_text_encoding.h"

namespace util_text_encoding_test {

namespace {

using Bytes = std::vector<uint8_t>;

// The output is kept beside the result because a failed conversion can still leave the characters
// converted before the fault.
struct Converted {
    bool ok;
    Bytes out;
};

// Runs one conversion into a buffer with four guard bytes behind outSize, then trims the output to
// the reported length. A refused call leaves length at 0 and so yields no bytes.
Converted Convert(uint32_t from, uint32_t to, const Bytes& in, uint32_t outSize = 64) {
    Bytes out(outSize + 4, 0xCC);
    uint32_t length = 0;  // left alone when the call is refused
    const bool ok = UTIL_ConvertText(out.data(), &length, from, to, in.data(), static_cast<uint32_t>(in.size()),
                                     outSize);
    EXPECT_EQ(out[outSize], 0xCC) << "wrote past outSize";
    EXPECT_LE(length, outSize);
    out.resize(length);
    return {ok, out};
}

// Decodes the first character of the input. The id must be in the encoding table, since the entry
// is used without a null check.
uint32_t DecodeOne(uint32_t id, const Bytes& in, bool* ok = nullptr) {
    // The start value is no Unicode code point, so a decoder that writes nothing cannot pass for
    // one that found a character.
    uint32_t cp = 0xFFFFFFFF;
    uint32_t pos = 0;
    const bool r = UTIL_FindEncoding(id)->decoder(&cp, &pos, in.data(), static_cast<uint32_t>(in.size()));
    if (ok != nullptr) *ok = r;
    return cp;
}

class UtilText : public ::testing::Test {
protected:
    // The selected code page is global state, so it is put back to the "en" page to keep one
    // test's choice out of the next.
    void TearDown() override { UTIL_SelectCodePage("en"); }
};

TEST_F(UtilText, EncodingTable) {
    // Indexed by encoding id. Only id 3, UTF-16, needs a terminator of two bytes.
    const uint8_t terminators[] = {1, 1, 1, 2, 1};
    for (uint32_t id = 0; id < 5; ++id) {
        const UTIL_TextEncoding* e = UTIL_FindEncoding(id);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->id, id);
        EXPECT_EQ(e->terminatorSize, terminators[id]);
    }
    EXPECT_EQ(UTIL_FindEncoding(5), nullptr);
}

TEST_F(UtilText, CodePageSelection) {
    struct Case {
        const char* language;
        uint32_t family;
    };
    // The first two letters decide, in lower case only: "bg_BG" gives family 1, while "RU", a
    // single letter, an empty string and null fall back to 0.
    const Case cases[] = {{"ru", 1}, {"bg_BG", 1}, {"pl", 2}, {"en", 0}, {"de", 0}, {"r", 0}, {"", 0},
                          {nullptr, 0}, {"RU", 0}};
    for (const Case& c : cases) {
        // Starting from family 2 shows that a language expecting 0 really resets the page instead
        // of leaving the former one in place.
        UTIL_SelectCodePage("pl");
        UTIL_SelectCodePage(c.language);
        EXPECT_EQ(UTIL_GetCodePageFamily(), c.family) << (c.language ? c.language : "null");
    }
}

// Every byte a page defines decodes to a code point that encodes back to it;
// the rest decode to U+25A1. Spot checks tie each page to its Windows page.
TEST_F(UtilText, EveryPageByteRoundTrips) {
    struct Page {
        const char* language;
        uint32_t rows;        // table rows, byte 0x7F included
        bool x7fIsDefined;    // byte 0x7F decodes to U+007F rather than U+25A1
        std::vector<std::pair<uint8_t, uint32_t>> spots;
    };
    // The range 0x7F to 0xFF has 129 bytes, so 124 rows leave five bytes undefined and 82 rows
    // leave 47.
    const Page pages[] = {
        {"en", 124, false, {{0x80, 0x20AC}, {0x8A, 0x0160}, {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xE9, 0x00E9},
                            {0xFF, 0x00FF}, {0x81, 0x25A1}, {0x9D, 0x25A1}}},
        {"ru", 82, false, {{0x88, 0x20AC}, {0xB8, 0x0451}, {0xC0, 0x0410}, {0xFF, 0x044F}, {0x80, 0x25A1},
                           {0xA5, 0x25A1}, {0xE9, 0x0439}}},
        {"pl", 124, true, {{0x80, 0x20AC}, {0xA5, 0x0104}, {0xB9, 0x0105}, {0x8C, 0x015A}, {0xFF, 0x02D9},
                           {0x98, 0x25A1}}},
    };
    for (const Page& page : pages) {
        UTIL_SelectCodePage(page.language);
        uint32_t defined = 0;
        for (uint32_t b = 0; b < 256; ++b) {
            const uint32_t cp = DecodeOne(UTIL_ENCODING_PAGE, {static_cast<uint8_t>(b)});
            // Bytes below 0x7F are the same on each page. Byte 0x7F is left to the code below,
            // because its meaning depends on the page.
            if (b < 127) {
                ASSERT_EQ(cp, b);
                continue;
            }
            // All undefined bytes decode to the same code point, so they cannot be told apart on
            // the way back and are left out of the round trip.
            if (cp == UTIL_CODEPOINT_UNDEFINED) {
                continue;
            }
            ++defined;
            ASSERT_EQ(UTIL_CodePointToPageByte(cp), b) << page.language << " byte " << b;
        }
        // Byte 0x7F is a table row even where it decodes to U+25A1.
        EXPECT_EQ(defined + (page.x7fIsDefined ? 0 : 1), page.rows) << page.language;
        for (const auto& [byte, cp] : page.spots) {
            EXPECT_EQ(DecodeOne(UTIL_ENCODING_PAGE, {byte}), cp) << page.language << " " << int(byte);
        }
        EXPECT_EQ(UTIL_CodePointToPageByte(0x4E2D), 0x7F);   // not on any page
        EXPECT_EQ(UTIL_CodePointToPageByte(0x1F600), 0x7F);  // beyond 0xD7FF
        EXPECT_EQ(UTIL_CodePointToPageByte('A'), 'A');
    }
}

TEST_F(UtilText, PageDependentConversions) {
    const Bytes eAcuteUtf8 = {0xC3, 0xA9};
    UTIL_SelectCodePage("en");
    EXPECT_EQ(Convert(UTIL_ENCODING_UTF8, UTIL_ENCODING_PAGE, eAcuteUtf8).out, Bytes{0xE9});
    EXPECT_EQ(DecodeOne(UTIL_ENCODING_PAGE, {0x80}), 0x20ACu);
    UTIL_SelectCodePage("ru");
    const Converted ru = Convert(UTIL_ENCODING_UTF8, UTIL_ENCODING_PAGE, eAcuteUtf8);
    // The "ru" page has no e acute, so 0x7F takes its place. A substitution counts as success,
    // unlike input that cannot be decoded.
    EXPECT_TRUE(ru.ok);
    EXPECT_EQ(ru.out, Bytes{0x7F});
    EXPECT_EQ(DecodeOne(UTIL_ENCODING_PAGE, {0x80}), 0x25A1u);
    UTIL_SelectCodePage("pl");
    EXPECT_EQ(DecodeOne(UTIL_ENCODING_PAGE, {0x80}), 0x20ACu);
    EXPECT_EQ(DecodeOne(UTIL_ENCODING_PAGE, {0x7F}), 0x7Fu);
}

TEST_F(UtilText, Conversions) {
    struct Case {
        // The byte patterns show the ids used most: 0 is dialling digits, 3 is big-endian UTF-16
        // and 4 is UTF-8.
        uint32_t from, to;
        Bytes in;
        bool ok;
        Bytes out;
    };
    // The pair D83D DE00 stands for 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is F0 9F 98 80
    // in UTF-8. Where a row fails, its expected output holds the characters finished before the
    // fault. In the "early end" row, lead byte C3 contributes only its low five bits, 3, and the
    // 0x41 after it is decoded as a character of its own.
    const Case cases[] = {
        // Supplementary characters through surrogate pairs.
        {3, 4, {0xD8, 0x3D, 0xDE, 0x00}, true, {0xF0, 0x9F, 0x98, 0x80}},
        {4, 3, {0xF0, 0x9F, 0x98, 0x80}, true, {0xD8, 0x3D, 0xDE, 0x00}},
        {3, 4, {0x00, 0x41, 0xDE, 0x00}, false, {0x41}},        // lone low surrogate
        {3, 4, {0xD8, 0x3D, 0x00, 0x41}, false, {}},            // high surrogate without its pair
        {3, 4, {0xD8, 0x3D}, false, {}},                        // pair cut short
        {3, 4, {0x00, 0x41, 0x00}, false, {0x41}},              // odd byte left over
        {4, 3, {0xE2, 0x82, 0xAC}, true, {0x20, 0xAC}},
        {4, 3, {0x80}, false, {}},                              // continuation byte as lead
        {4, 3, {0xF8, 0x80, 0x80, 0x80}, false, {}},            // lead byte out of range
        {4, 3, {0xE2, 0x82}, false, {}},                        // sequence cut short
        {4, 3, {0xC3, 0x41, 0x42, 0x43}, true, {0x00, 0x03, 0x00, 0x41, 0x00, 0x42, 0x00, 0x43}},  // early end
        {4, 1, {0x41, 0xC3, 0xA9, 0x7E}, true, {0x41, 0x7F, 0x7E}},
        {1, 4, {0x41, 0x7F}, true, {0x41, 0x7F}},
        // Dialling digits.
        {1, 0, {'1', '2', '*', '#', 'A', '0'}, true, {0x01, 0x02, 0x0B, 0x0C, 0x0E, 0x00}},
        {0, 1, {0x09, 0x0B, 0x0C, 0x0A}, true, {'9', '*', '#', 0x7F}},  // 0x0A -> U+25A1 -> 127
        {0, 4, {0x0A}, true, {0xE2, 0x96, 0xA1}},
        // Unknown ids.
        {5, 4, {0x41}, false, {}},
        {4, 9, {0x41}, false, {}},
    };
    for (const Case& c : cases) {
        const Converted r = Convert(c.from, c.to, c.in);
        EXPECT_EQ(r.ok, c.ok) << c.from << "->" << c.to << " " << c.in.size();
        EXPECT_EQ(r.out, c.out) << c.from << "->" << c.to << " " << c.in.size();
    }
    // Code points UTF-8 and UTF-16 cannot carry.
    uint8_t buf[8];
    uint32_t pos = 0;
    EXPECT_FALSE(UTIL_FindEncoding(3)->encoder(buf, &pos, 0xDC00, 8));
    EXPECT_FALSE(UTIL_FindEncoding(3)->encoder(buf, &pos, 0x110000, 8));
    EXPECT_FALSE(UTIL_FindEncoding(4)->encoder(buf, &pos, 0x110000, 8));
    // A refused code point must not move the write position, or the caller would count bytes that
    // were never written.
    EXPECT_EQ(pos, 0u);
}

TEST_F(UtilText, OutputRoomAndBadArguments) {
    const Bytes tenChars(10, 'x');
    const Converted r = Convert(UTIL_ENCODING_UTF8, UTIL_ENCODING_UTF8, tenChars, 5);
    // Running out of room is a failure, yet the five characters that fitted stay in the output.
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.out, Bytes(5, 'x'));
    // A character that does not fit whole is not written at all.
    const Converted euro = Convert(UTIL_ENCODING_ASCII, UTIL_ENCODING_UTF8, {'a', 0xC0}, 2);
    EXPECT_FALSE(euro.ok);
    EXPECT_EQ(euro.out, Bytes{'a'});

    uint8_t out[4];
    uint32_t length = 0;
    const uint8_t in[1] = {'a'};
    // Each call spoils a single argument, so a refusal can be traced to that one check. An empty
    // input counts as a bad argument too.
    EXPECT_FALSE(UTIL_ConvertText(nullptr, &length, 1, 1, in, 1, 4));
    EXPECT_FALSE(UTIL_ConvertText(out, nullptr, 1, 1, in, 1, 4));
    EXPECT_FALSE(UTIL_ConvertText(out, &length, 1, 1, nullptr, 1, 4));
    EXPECT_FALSE(UTIL_ConvertText(out, &length, 1, 1, in, 0, 4));
    EXPECT_FALSE(UTIL_ConvertText(out, &length, 1, 1, in, 1, 0));
    uint32_t cp = 0;
    uint32_t pos = 0;
    EXPECT_FALSE(UTIL_FindEncoding(4)->decoder(&cp, &pos, in, 0));
    EXPECT_FALSE(UTIL_FindEncoding(4)->decoder(&cp, nullptr, in, 1));
    EXPECT_FALSE(UTIL_FindEncoding(4)->encoder(out, &pos, 'a', 0));
    EXPECT_EQ(pos, 0u);
}

TEST_F(UtilText, TerminatedConversions) {
    struct Case {
        uint32_t from, to;
        // No input length is passed, so the source encoding's own terminator must end the data.
        // Without it the conversion would read on past the array.
        Bytes in;  // terminated
        uint32_t outSize;
        bool ok;
        Bytes out;  // terminator included
    };
    // Terminators are matched as whole units: the zero bytes inside 00 41 and DE 00 do not end
    // UTF-16 input. In the row with three bytes of room, "abc" keeps two characters because the
    // terminator takes the last byte.
    const Case cases[] = {
        {4, 3, {0x41, 0xC3, 0xA9, 0x00}, 16, true, {0x00, 0x41, 0x00, 0xE9, 0x00, 0x00}},
        {3, 4, {0x00, 0x41, 0xD8, 0x3D, 0xDE, 0x00, 0x00, 0x00}, 16, true, {0x41, 0xF0, 0x9F, 0x98, 0x80, 0x00}},
        {1, 0, {'1', '#', 0x00}, 16, true, {0x01, 0x0C, 0x0F}},
        {0, 1, {0x01, 0x00, 0x0F}, 16, true, {'1', '0', 0x00}},  // 0x00 is the digit '0'; 0x0F ends
        {1, 4, {0x00}, 16, false, {0x00}},                       // empty input: terminated, false
        {1, 4, {'a', 'b', 'c', 0x00}, 3, false, {'a', 'b', 0x00}},  // cut to fit the terminator
        {4, 1, {0xFF, 'a', 0x00}, 16, false, {0x00}},            // undecodable input
    };
    for (const Case& c : cases) {
        // The two spare bytes keep the check after the terminator inside the buffer even when the
        // output fills outSize.
        Bytes out(c.outSize + 2, 0xCC);
        EXPECT_EQ(UTIL_ConvertTextZ(out.data(), c.from, c.to, c.in.data(), c.outSize), c.ok) << c.from << "->" << c.to;
        EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<ptrdiff_t>(c.out.size())), c.out)
            << c.from << "->" << c.to;
        EXPECT_EQ(out[c.out.size()], 0xCC);
    }
}

TEST_F(UtilText, TerminatedConversionRefusesWithoutWriting) {
    const uint8_t in[] = {'a', 0};
    uint8_t out[4] = {0xCC, 0xCC, 0xCC, 0xCC};
    EXPECT_FALSE(UTIL_ConvertTextZ(out, 1, 3, in, 1));   // UTF-16 terminator needs 2 bytes
    EXPECT_FALSE(UTIL_ConvertTextZ(out, 7, 4, in, 4));   // unknown source encoding
    EXPECT_FALSE(UTIL_ConvertTextZ(out, 4, 7, in, 4));   // unknown target encoding
    // These refusals come before any output. The failures in the test above differ in that they
    // still leave a terminated buffer.
    for (uint8_t b : out) EXPECT_EQ(b, 0xCC);
}

}  // namespace

}  // namespace util_text_encoding_test
