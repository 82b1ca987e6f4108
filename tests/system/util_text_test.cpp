// Text and number utilities: formatting, parsing, bounded copies, packing,
// rounding, the template filler, and the memory-map tests used to validate
// pointers.
#include <gtest/gtest.h>

#include <cyg/kernel/kapi.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "plat/kernel.h"
#include "system/os_heap.h"
#include "system/os_ptr32.h"
#include "system/syserr.h"
#include "system/util_text.h"

namespace util_text_test {

namespace {

// An output buffer pre-filled with a sentinel so that a test sees exactly
// which bytes a function wrote.
struct Out {
    // A function that writes '#' itself would look as if it had written nothing, so expected texts
    // should not depend on that character.
    static constexpr char kSentinel = '#';
    char b[48];
    Out() { std::memset(b, kSentinel, sizeof b); }
    // The first n bytes as a string (terminators shown as '|').
    std::string Prefix(size_t n) const {
        // The length is explicit, so bytes behind a terminator are included. It must not exceed
        // the 48 bytes of the buffer.
        std::string s(b, n);
        for (char& c : s) {
            if (c == '\0') c = '|';
        }
        return s;
    }
    // An index at or beyond the end of the buffer passes, since there are no bytes left to check.
    bool UntouchedFrom(size_t i) const {
        for (; i < sizeof b; ++i) {
            if (b[i] != kSentinel) return false;
        }
        return true;
    }
};

// ---------------------------------------------------------------- formatting

struct FixedCase {
    const char* what;
    // One signature for all formatters lets them share a table. The 64-bit value holds both
    // 4294967295 and INT32_MIN before an adapter narrows it.
    void (*format)(int64_t value, uint32_t n, char* out);
    int64_t value;
    uint32_t n;
    const char* expected;  // exactly n characters, nothing after them
};

void Dec(int64_t v, uint32_t n, char* o) { UTIL_FormatDecimalFixed(static_cast<uint32_t>(v), n, o); }
void Signed(int64_t v, uint32_t n, char* o) { UTIL_FormatSignedFixed(static_cast<int32_t>(v), n, o); }
void Hex(int64_t v, uint32_t n, char* o) { UTIL_FormatHexFixed(static_cast<uint32_t>(v), n, o); }
// These two have a fixed width and ignore n, so a table row must give 2 or 4 to match its text.
void Two(int64_t v, uint32_t, char* o) { UTIL_FormatTwoDigits(static_cast<uint32_t>(v), o); }
void Four(int64_t v, uint32_t, char* o) { UTIL_FormatFourDigits(static_cast<uint32_t>(v), o); }

TEST(UtilFormat, FixedWidthWritesExactlyNCharactersAndNoTerminator) {
    // A number too long for n keeps its low digits. The sign takes one of the n places, so -1234
    // in 3 becomes "-34". For 100 in two digits the tens value is 10, and '0' + 10 is ':'.
    const FixedCase cases[] = {
        {"decimal leading zeros", Dec, 42, 5, "00042"},
        {"decimal drops high digits", Dec, 123456, 3, "456"},
        {"decimal max value", Dec, 4294967295u, 10, "4294967295"},
        {"decimal wider than a u32", Dec, 7, 12, "000000000007"},
        {"decimal n 0 writes nothing", Dec, 5, 0, ""},
        {"signed -5 in 3", Signed, -5, 3, "-05"},
        {"signed positive", Signed, 5, 3, "005"},
        {"signed most negative", Signed, INT32_MIN, 11, "-2147483648"},
        {"signed negative cut", Signed, -1234, 3, "-34"},
        {"signed negative n 0", Signed, -7, 0, ""},
        {"hex low nibbles", Hex, 0x1234ABCD, 4, "ABCD"},
        {"hex padded", Hex, 0xF, 3, "00F"},
        {"hex beyond 8 nibbles", Hex, 0xDEADBEEF, 10, "00DEADBEEF"},
        {"two digits", Two, 7, 2, "07"},
        {"two digits 100 goes beyond '9'", Two, 100, 2, ":0"},
        {"four digits", Four, 2024, 4, "2024"},
        {"four digits small", Four, 9, 4, "0009"},
    };
    for (const FixedCase& c : cases) {
        SCOPED_TRACE(c.what);
        Out o;
        c.format(c.value, c.n, o.b);
        // The expected text also sets where writing must stop, so a stray terminator would be
        // caught as a changed sentinel.
        const size_t n = std::strlen(c.expected);
        EXPECT_EQ(o.Prefix(n), c.expected);
        EXPECT_TRUE(o.UntouchedFrom(n));
    }
    Out o;
    EXPECT_EQ(UTIL_FormatHexN(0xAB, 2, o.b), 2u);
    EXPECT_EQ(o.Prefix(2), "AB");
    // Unlike the count returned above, this is a pointer just past the last character, where a
    // caller can go on writing.
    EXPECT_EQ(UTIL_FormatHexFixed(0xAB, 2, o.b), o.b + 2);
}

TEST(UtilFormat, DecimalTextKeepsLowDigitsAndTerminates) {
    // The size includes the terminator: 4294967295 in size 4 keeps the three low digits "295", and
    // size 1 leaves room for an empty text only.
    struct Case {
        uint32_t value, size;
        const char* text;
    } cases[] = {
        {0, 5, "0"}, {4294967295u, 4, "295"}, {4294967295u, 11, "4294967295"}, {4294967295u, 20, "4294967295"},
        {12345, 4, "345"}, {12345, 6, "12345"}, {12345, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " size " + std::to_string(c.size));
        Out o;
        // The return value is the number of digits written, not the number the full value would
        // need.
        EXPECT_EQ(UTIL_FormatDecimal(c.value, o.b, c.size), std::strlen(c.text));
        EXPECT_STREQ(o.b, c.text);
        EXPECT_TRUE(o.UntouchedFrom(std::strlen(c.text) + 1));
    }
}

// Digit counts against the C library's text over the boundaries and a spread
// of random values.
TEST(UtilFormat, DigitCountsMatchPrintedLength) {
    // Each entry is tested both as unsigned and as signed, so -1 also covers 4294967295.
    std::vector<int64_t> values = {0, 1, -1, 9, 10, -9, -10, 99, 100, 999999999, 1000000000,
                                   INT32_MAX, INT32_MIN, INT32_MIN + 1, 4294967295LL};
    std::mt19937 rng(7);
    // The fixed seed repeats the same values on each run. The random shift spreads them over short
    // and long numbers, since unshifted 32-bit values would mostly have nine or ten digits.
    for (int i = 0; i < 2000; ++i) values.push_back(static_cast<int32_t>(rng()) >> (rng() % 31));
    char text[24];
    for (int64_t v : values) {
        const auto u = static_cast<uint32_t>(v);
        std::snprintf(text, sizeof text, "%u", u);
        ASSERT_EQ(UTIL_CountDecimalDigits(u), std::strlen(text)) << u;
        Out o;
        // Twelve bytes hold the longest unsigned value, ten digits, with its terminator, so
        // nothing is cut here.
        UTIL_FormatDecimal(u, o.b, 12);
        ASSERT_STREQ(o.b, text);
        const auto s = static_cast<int32_t>(u);
        std::snprintf(text, sizeof text, "%d", s);
        ASSERT_EQ(UTIL_CountSignedDigits(s), std::strlen(text)) << s;
        Out so;
        // The count includes the minus sign, so using it as the width must give exactly the
        // printed text, with no padding and no lost digit.
        UTIL_FormatSignedFixed(s, UTIL_CountSignedDigits(s), so.b);
        ASSERT_EQ(so.Prefix(std::strlen(text)), text);
    }
    EXPECT_EQ(UTIL_CountSignedDigits(INT32_MIN), 11u);
    EXPECT_EQ(UTIL_CountSignedDigits(-1), 2u);
}

TEST(UtilFormat, HexCharactersOfEveryByteAndNibble) {
    char ref[8];
    for (uint32_t b = 0; b < 256; ++b) {
        Out o;
        // The single-byte form writes two characters without a terminator, while the array form
        // below adds one, even for a count of 0.
        UTIL_ByteToHex(static_cast<uint8_t>(b), o.b);
        std::snprintf(ref, sizeof ref, "%02X", b);
        ASSERT_EQ(o.Prefix(2), ref);
        ASSERT_TRUE(o.UntouchedFrom(2));
    }
    const uint8_t data[] = {0x00, 0x9F, 0xA0, 0xFF};
    Out o;
    UTIL_BytesToHexText(data, 4, o.b);
    EXPECT_STREQ(o.b, "009FA0FF");
    Out empty;
    UTIL_BytesToHexText(data, 0, empty.b);
    EXPECT_STREQ(empty.b, "");

    for (uint32_t v : {0u, 9u, 10u, 15u, 16u, 0x1Au, 0xFFFFFFFFu}) {
        std::snprintf(ref, sizeof ref, "%X", v & 0xF);
        // The upper-case form looks at the low four bits only, so 0x1A gives 'A'. The other form
        // gives '0' for a value above 15.
        EXPECT_EQ(UTIL_NibbleToHexUpper(v), ref[0]) << v;
        // The buffer cuts the text of 0xFFFFFFFF to seven digits, which does not matter because
        // '0' is expected above 15.
        std::snprintf(ref, sizeof ref, "%x", v);
        EXPECT_EQ(UTIL_NibbleToHexChar(v), v > 15 ? '0' : ref[0]) << v;
    }
}

TEST(UtilFormat, Base26LettersAndTerminators) {
    // Letters count from A = 0 and fill n places. Terminators go to positions n and limit, so the
    // buffer needs limit + 1 bytes. For value 0, n 1 and limit 3 that gives 'A', a terminator, an
    // untouched byte and a terminator.
    struct Case {
        uint32_t value, n, limit;
        const char* written;  // the first limit + 1 bytes, '|' for a terminator, '#' untouched
    } cases[] = {
        {0, 1, 3, "A|#|"},
        {25, 1, 1, "Z|"},
        {26, 2, 4, "BA|#|"},         // 26 = 1 * 26 + 0
        {27, 2, 2, "BB|"},           // terminator at n and at limit coincide
        {26 * 26 - 1, 2, 2, "ZZ|"},
        {26 * 26, 2, 4, "AA|#|"},    // the letter above the n-th is dropped
        {5, 3, 2, "##|"},            // n > limit: only the terminator at limit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " n " + std::to_string(c.n) + " limit " + std::to_string(c.limit));
        Out o;
        UTIL_FormatBase26(c.value, c.n, o.b, c.limit);
        EXPECT_EQ(o.Prefix(c.limit + 1), c.written);
        EXPECT_TRUE(o.UntouchedFrom(c.limit + 1));
    }
}

TEST(UtilFormat, DigitsToTextMapsAndSubstitutes) {
    // Values 0 to 15 map to hex digits, 16 to 'G' and the larger ones here to '?'.
    const uint8_t values[] = {0, 9, 10, 15, 16, 17, 255, 11};
    struct Case {
        // This names an output character to be replaced by 'G': with 'B' the last value, 11, turns
        // into 'G', and with '?' both unknown values do. A zero replaces nothing.
        char subst;
        const char* text;
    } cases[] = {{'\0', "09AFG??B"}, {'B', "09AFG??G"}, {'0', "G9AFG??B"}, {'?', "09AFGGGB"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subst);
        Out o;
        // The start value differs from the expected 8, so a length that is never written shows up.
        uint32_t length = 99;
        UTIL_DigitsToText(values, 8, c.subst, o.b, &length);
        EXPECT_STREQ(o.b, c.text);
        EXPECT_EQ(length, 8u);
        EXPECT_TRUE(o.UntouchedFrom(9));
    }
}

TEST(UtilFormat, PackNibblesHighHalfFirstAndZeroesOnlyItsBytes) {
    uint8_t out[4];
    // The non-zero fill shows that the function clears the bytes it packs into, or old bits would
    // mix with the new halves.
    std::memset(out, 0xEE, sizeof out);
    const uint8_t nibbles[] = {1, 2, 3, 0xF, 5};
    // Five nibbles fill three bytes: 1 and 2 give 0x12, 3 and 0xF give 0x3F, and the 5 is left
    // alone in a high half.
    UTIL_PackNibbles(out, nibbles, 5);
    EXPECT_EQ(out[0], 0x12);
    EXPECT_EQ(out[1], 0x3F);
    EXPECT_EQ(out[2], 0x50);  // odd count: the last low half is 0
    EXPECT_EQ(out[3], 0xEE);  // beyond (count + 1) / 2 bytes
    UTIL_PackNibbles(out, nibbles, 0);
    EXPECT_EQ(out[0], 0x12);  // count 0 touches nothing

    // An odd count of 255 needs (255 + 1) / 2 = 128 bytes.
    std::vector<uint8_t> many(255), packed(128, 0xEE);
    for (size_t i = 0; i < many.size(); ++i) many[i] = static_cast<uint8_t>(i & 0xF);
    UTIL_PackNibbles(packed.data(), many.data(), 255);
    for (size_t i = 0; i < 255; ++i) {
        // Even positions are in the high half of their byte and odd ones in the low half.
        const uint8_t got = (i % 2 == 0) ? packed[i / 2] >> 4 : packed[i / 2] & 0xF;
        ASSERT_EQ(got, many[i]) << i;
    }
}

// ---------------------------------------------------------------- parsing

TEST(UtilParse, ExactDigitCounts) {
    struct Case {
        bool hex;
        uint32_t count;
        const char* text;
        bool ok;
        uint32_t value;  // checked when ok
    } cases[] = {
        {true, 4, "1aF0", true, 0x1AF0},   {true, 2, "1g", false, 0},        {true, 8, "FFFFFFFF", true, 0xFFFFFFFF},
        {true, 3, "12", false, 0},          // the terminator is not a digit
        {true, 2, "abc", true, 0xAB},       // characters after count are not read
        {true, 0, "zz", true, 0},
        {false, 3, "042x", true, 42},       {false, 4, "042x", false, 0},     {false, 2, "4a", false, 0},
        {false, 10, "4294967295", true, 4294967295u},
        {false, 1, " 5", false, 0},        {false, 1, "-5", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.hex ? "hex " : "dec ") + c.text + " count " + std::to_string(c.count));
        uint32_t v = 0xDEAD;
        const bool ok = c.hex ? UTIL_ParseHexN(c.count, c.text, &v) : UTIL_ParseDecimalN(c.count, c.text, &v);
        EXPECT_EQ(ok, c.ok);
        // The value is compared only on success, so this test promises nothing about what a failed
        // parse leaves behind.
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
    }
}

TEST(UtilParse, HexCharacterClassesOverAllBytes) {
    for (int i = 0; i < 256; ++i) {
        // Where char is signed, bytes from 128 up become negative here, which would expose a
        // lookup that uses the character as a plain index.
        const char c = static_cast<char>(i);
        const char* digits = "0123456789abcdef";
        const char* upper = "0123456789ABCDEF";
        uint8_t expect = 255;
        for (uint8_t k = 0; k < 16; ++k) {
            if (c == digits[k] || c == upper[k]) expect = k;
        }
        ASSERT_EQ(UTIL_HexCharToNibble(c), expect) << i;
        // The yes-or-no test must agree with the conversion, where 255 marks a character that is
        // not hexadecimal.
        ASSERT_EQ(UTIL_IsHexChar(c), expect != 255) << i;
    }
}

TEST(UtilParse, FilteredCopiesStopAtForeignCharactersAndAlwaysTerminate) {
    struct Case {
        // Chooses the function. The dial form also takes letters and '*', but stops at '#' and at
        // a space.
        bool dial;
        const char* src;
        uint32_t size;
        bool ok;
        const char* dst;
    } cases[] = {
        {false, "0123", 5, true, "0123"},   {false, "0123", 4, false, "012"},  // did not fit
        {false, "01a3", 8, false, "01"},    {false, "", 1, true, ""},
        {false, "5", 1, false, ""},         {false, "12*", 8, false, "12"},
        {true, "12*aZ9", 8, true, "12*aZ9"}, {true, "12#4", 8, false, "12"},
        {true, "ab cd", 8, false, "ab"},    {true, "abcdef", 4, false, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dial ? "dial " : "digits ") + c.src + " size " + std::to_string(c.size));
        Out o;
        const bool ok = c.dial ? UTIL_CopyDialString(o.b, c.src, c.size) : UTIL_CopyDigitsOnly(o.b, c.src, c.size);
        EXPECT_EQ(ok, c.ok);
        EXPECT_STREQ(o.b, c.dst);
        // The size counts the terminator: "0123" fits in 5, while in 4 it is cut to "012" and the
        // result is false.
        EXPECT_TRUE(o.UntouchedFrom(c.size));
    }
    // Refused arguments write nothing.
    Out o;
    // With size 0 there is no room even for a terminator, so the buffer must stay as it was.
    EXPECT_FALSE(UTIL_CopyDigitsOnly(o.b, "12", 0));
    EXPECT_FALSE(UTIL_CopyDigitsOnly(o.b, nullptr, 8));
    EXPECT_FALSE(UTIL_CopyDialString(nullptr, "12", 8));
    EXPECT_FALSE(UTIL_CopyDialString(o.b, "12", 0));
    EXPECT_TRUE(o.UntouchedFrom(0));
}

TEST(UtilParse, ReplaceNonAsciiOnlyWithAnAsciiReplacement) {
    // Replacements from 1 to 127 are used. A 0 would end the text early, and 0x13F has '?' as its
    // low byte, so the range must be checked before the value is narrowed to a character.
    struct Case {
        uint32_t replacement;
        const char* result;
    } cases[] = {{'?', "a?b??"}, {1, "a\x01" "b\x01\x01"}, {127, "a\x7F" "b\x7F\x7F"},
                 {0, "a\x80" "b\xFF\xC3"}, {128, "a\x80" "b\xFF\xC3"}, {0x13F, "a\x80" "b\xFF\xC3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.replacement);
        // The text is edited in place, so each case needs a fresh copy. The literal is split
        // because 'b' would otherwise be read as part of the hex escape.
        char text[] = "a\x80" "b\xFF\xC3";
        UTIL_ReplaceNonAscii(text, c.replacement);
        EXPECT_STREQ(text, c.result);
    }
}

TEST(UtilParse, Checksum8MakesTheSumZero) {
    const uint8_t two[] = {0x01, 0x02};
    // The checksum completes the sum to a multiple of 256: 0x01 + 0x02 + 0xFD = 0x100.
    EXPECT_EQ(UTIL_Checksum8(2, two), 0xFD);
    EXPECT_EQ(UTIL_Checksum8(0, two), 0x00);
    std::mt19937 rng(3);
    std::vector<uint8_t> data(300);
    for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
    // Starting the sum with the checksum lets the loop add the data as a receiver would, and the
    // low byte must end at 0.
    uint32_t sum = UTIL_Checksum8(300, data.data());
    for (uint8_t b : data) sum += b;
    EXPECT_EQ(sum % 256, 0u);
}

// ---------------------------------------------------------------- copies

TEST(UtilCopy, BoundedCopiesCutAtSizeAndReportTheFullLength) {
    struct Case {
        const char* what;
        int kind;  // 0 copy bounded, 1 cat bounded, 2 copy checked
        const char* dst_before;  // initial dst text (nullptr = 8 unterminated 'x')
        const char* src;
        uint32_t size;
        // Copy and cat return the length the full text would need, so a result of size or more
        // means it was cut. The checked copy returns -1 instead. The signed 64-bit type holds both
        // kinds of result.
        int64_t result;
        const char* dst_after;  // nullptr = the first size bytes untouched
    } cases[] = {
        {"copy cut", 0, "", "abcdef", 4, 6, "abc"},
        {"copy fits", 0, "", "abc", 4, 3, "abc"},
        {"copy size 1", 0, "", "abc", 1, 3, ""},
        {"copy size 0 writes nothing", 0, "zz", "abc", 0, 3, "zz"},
        {"cat fits", 1, "ab", "cd", 8, 4, "abcd"},
        {"cat cut", 1, "ab", "cdef", 5, 6, "abcd"},
        {"cat into full dst", 1, "abcd", "ef", 5, 6, "abcd"},
        {"cat unterminated dst", 1, nullptr, "ef", 6, 8, nullptr},
        {"checked fits", 2, "", "abc", 4, 3, "abc"},
        {"checked cut", 2, "", "abc", 3, -1, "ab"},
        {"checked empty", 2, "zz", "", 1, 0, ""},
        {"checked size 0", 2, "zz", "abc", 0, -1, "zz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Out o;
        if (c.dst_before != nullptr) {
            std::memcpy(o.b, c.dst_before, std::strlen(c.dst_before) + 1);
        } else {
            // These eight bytes have no terminator within the size of 6. Cat then takes the old
            // length as 6, returns 6 + 2 = 8 and appends nothing.
            std::memset(o.b, 'x', 8);
        }
        // Counts the bytes the test itself put in, so that they are not mistaken for writes by the
        // function. With "zz" and size 0, the check starts at byte 3.
        const size_t before_end = c.dst_before != nullptr ? std::strlen(c.dst_before) + 1 : 8;
        int64_t r = 0;
        switch (c.kind) {
            case 0: r = UTIL_StrCopyBounded(o.b, c.src, c.size); break;
            case 1: r = UTIL_StrCatBounded(o.b, c.src, c.size); break;
            default: r = UTIL_StrCopyChecked(o.b, c.src, c.size); break;
        }
        EXPECT_EQ(r, c.result);
        if (c.dst_after != nullptr) {
            EXPECT_STREQ(o.b, c.dst_after);
        } else {
            EXPECT_EQ(std::string(o.b, 8), "xxxxxxxx");
        }
        // Nothing beyond size (or beyond the original text) is written.
        EXPECT_TRUE(o.UntouchedFrom(std::max<size_t>(c.size, before_end)));
    }
    uint8_t dst[5] = {9, 9, 9, 9, 9};
    const uint8_t src[4] = {1, 2, 3, 4};
    EXPECT_EQ(UTIL_CopyBytes(dst, src, 4), dst);
    // The fifth byte keeps its 9, so exactly four bytes were copied.
    EXPECT_EQ(std::vector<uint8_t>(dst, dst + 5), (std::vector<uint8_t>{1, 2, 3, 4, 9}));
}

// ---------------------------------------------------------------- packing

TEST(UtilPack, BigEndianWordsOfEvenAndOddLengths) {
    const uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
    uint16_t words[3] = {0xEEEE, 0xEEEE, 0xEEEE};
    // The length is in bytes, not words: 4 fills two words and leaves the third untouched.
    UTIL_BytesToU16BE(bytes, words, 4);
    EXPECT_EQ(words[0], 0x1234);
    EXPECT_EQ(words[1], 0x5678);
    EXPECT_EQ(words[2], 0xEEEE);
    UTIL_BytesToU16BE(bytes, words, 5);
    // The odd last byte goes into the high half and the low half is 0.
    EXPECT_EQ(words[2], 0x9A00);

    uint8_t out[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    const uint16_t values[] = {0xA1B2, 0xC3D4, 0xE5F6};
    // Five bytes take only the high half of the last word, 0xE5, and the sixth byte keeps its
    // fill.
    UTIL_U16ToBytesBE(values, out, 5);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xEE}));
    uint16_t back[3] = {};
    // Reading six bytes takes in that fill byte, so the third word no longer matches its source
    // and is not compared.
    UTIL_BytesToU16BE(out, back, 6);
    EXPECT_EQ(back[0], 0xA1B2);
    EXPECT_EQ(back[1], 0xC3D4);
}

// ---------------------------------------------------------------- arithmetic

TEST(UtilArith, RoundedDivisionHalvesDownOrTowardZero) {
    // Exact halves go down, so 7 / 2 is 3, while 8 / 3 is 2.67 and gives 3. The rows near
    // 4294967295 would go wrong if half the divisor were added in 32 bits, because that sum wraps.
    struct U {
        uint32_t n, d, q;
    } unsigned_cases[] = {{7, 2, 3}, {8, 3, 3}, {5, 3, 2}, {9, 2, 4}, {1, 2, 0}, {3, 2, 1}, {0, 7, 0},
                          {4294967295u, 2, 2147483647u}, {4294967295u, 4294967295u, 1},
                          {2147483647u, 4294967295u, 0}, {2147483648u, 4294967295u, 1}};
    for (const U& c : unsigned_cases) {
        EXPECT_EQ(UTIL_DivRound(c.n, c.d), c.q) << c.n << " / " << c.d;
    }
    // Rounding is the same on both sides of zero: 7 / 2 gives 3 and -7 / 2 gives -3. INT32_MIN / 3
    // is about -715827882.67 and moves to -715827883.
    struct S {
        int32_t n, d, q;
    } signed_cases[] = {{7, 2, 3},   {-7, 2, -3},  {8, 3, 3},   {-8, 3, -3}, {5, 3, 2},  {-5, 3, -2},
                        {4, 3, 1},   {-4, 3, -1},  {7, -2, -3}, {-8, -3, 3}, {1, 2, 0},  {-1, 2, 0},
                        {INT32_MAX, 2, 1073741823}, {INT32_MIN, 2, -1073741824}, {INT32_MIN, 3, -715827883}};
    for (const S& c : signed_cases) {
        EXPECT_EQ(UTIL_DivRoundSigned(c.n, c.d), c.q) << c.n << " / " << c.d;
    }
    // Against exact rational rounding over random values.
    std::mt19937 rng(11);
    for (int i = 0; i < 20000; ++i) {
        const auto n = static_cast<int32_t>(rng());
        auto d = static_cast<int32_t>(rng()) >> (rng() % 31);
        // Division by 0 is undefined, and so is INT32_MIN / -1, whose quotient does not fit in 32
        // bits. Both are replaced by a divisor of 1.
        if (d == 0 || (d == -1 && n == INT32_MIN)) d = 1;
        // In 64 bits, doubling the remainder cannot overflow.
        const int64_t N = n, D = d;
        // Nearest integer, halves toward zero.
        const int64_t q0 = N / D;
        const int64_t twice_r = 2 * (N % D);
        const int64_t ad = D < 0 ? -D : D;
        // The remainder has the sign of N, so both directions are tested. The step follows the
        // signs of the operands because q0 can be 0. For -8 / 3, q0 is -2 and twice the remainder
        // is -4, beyond -3, so the result is -3.
        const int64_t expect = (twice_r > ad || twice_r < -ad) ? q0 + (((N < 0) != (D < 0)) ? -1 : 1) : q0;
        ASSERT_EQ(UTIL_DivRoundSigned(n, d), expect) << n << " / " << d;
        // The same bit patterns serve as unsigned operands, and ud cannot be 0 because d is not.
        const auto un = static_cast<uint32_t>(n), ud = static_cast<uint32_t>(d);
        const uint64_t uq = un / ud, ur = un % ud;
        ASSERT_EQ(UTIL_DivRound(un, ud), 2 * ur > ud ? uq + 1 : uq) << un << " / " << ud;
    }
}

TEST(UtilArith, PercentRounded) {
    // Whole / 200, about half a percent, is added to the part using integer division. For 1 of 200
    // this gives (1 + 1) * 100 / 200 = 1. For 2 of 3 the added term is 0, so 66.67 is cut to 66.
    struct Case {
        uint32_t part, whole;
        uint16_t percent;
    } cases[] = {{0, 10, 0}, {1, 3, 33}, {2, 3, 66}, {1, 200, 1}, {1, 201, 0}, {199, 200, 100},
                 {200, 200, 100}, {995, 1000, 100}, {994, 1000, 99}, {300, 100, 300},
                 // 32-bit arithmetic: (part + whole/200) * 100 wraps for large parts.
                 {50000000, 100000000, static_cast<uint16_t>((50000000u + 500000u) * 100u / 100000000u)}};
    for (const Case& c : cases) {
        EXPECT_EQ(UTIL_PercentRounded(c.part, c.whole), c.percent) << c.part << " of " << c.whole;
    }
}

// ---------------------------------------------------------------- templates

class UtilTemplate : public ::testing::Test {
protected:
    // Reports from earlier tests would otherwise appear in the lists compared here.
    void SetUp() override { SYSERR_ResetForTest(); }
    // Collects the logged error codes in index order, so a test can compare number, kind and order
    // in one step.
    static std::vector<uint32_t> Reports() {
        std::vector<uint32_t> codes;
        for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) codes.push_back(SYSERR_RecentAt(i)->code);
        return codes;
    }
};

TEST_F(UtilTemplate, PlaceholdersArgumentsAndCuts) {
    const char* const two[] = {"12", "34"};
    const char* const ten[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
    // A '%' and one digit form a placeholder, so "%9" is the tenth argument and "%5" with two
    // arguments vanishes. A '%' before anything else is copied, which turns "%%0" into "%12". The
    // size includes the terminator, so size 8 keeps the seven characters of "Call 12".
    struct Case {
        const char* text;
        uint32_t argCount;
        const char* const* args;
        uint32_t size;
        const char* out;
    } cases[] = {
        {"Call %0 from %1%", 2, two, 32, "Call 12 from 34%"},
        {"%5x", 2, two, 32, "x"},
        {"%1%0%1", 2, two, 32, "341234"},
        {"100%", 0, nullptr, 32, "100%"},
        {"%%0", 2, two, 32, "%12"},
        {"%a%", 2, two, 32, "%a%"},
        {"%9%0", 10, ten, 32, "ja"},
        {"Call %0 from %1", 2, two, 8, "Call 12"},    // template cut
        {"x%0%1", 2, two, 4, "x12"},                   // argument cut, later ones dropped
        {"%0%1", 2, two, 2, "1"},
        {"abc", 2, two, 1, ""},
        {"", 2, two, 8, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " size " + std::to_string(c.size));
        Out o;
        UTIL_FillTemplate(c.text, c.argCount, c.args, c.size, o.b);
        EXPECT_STREQ(o.b, c.out);
        EXPECT_TRUE(o.UntouchedFrom(c.size));
    }
    // Missing arguments and cut output are ordinary results and leave no error report.
    EXPECT_TRUE(Reports().empty());
}

TEST_F(UtilTemplate, BadArgumentsAreReportedOnceEach) {
    const char* const two[] = {"12", "34"};
    struct Case {
        const char* what;
        const char* text;
        uint32_t argCount;
        const char* const* args;
        uint32_t size;
        bool out_given;
        // Expected codes in index order. The last row shows that the checks do not stop at the
        // first bad argument.
        std::vector<uint32_t> reports;
        const char* out;  // nullptr = nothing written
    } cases[] = {
        {"null template", nullptr, 2, two, 8, true, {UTIL_ERR_TEMPLATE_NULL}, nullptr},
        {"null args", "a%0b", 2, nullptr, 8, true, {UTIL_ERR_TEMPLATE_ARGS_NULL}, "ab"},
        {"null args, no count", "a%0b", 0, nullptr, 8, true, {}, "ab"},
        {"size 0", "ab", 2, two, 0, true, {UTIL_ERR_TEMPLATE_SIZE_ZERO}, nullptr},
        {"null out", "ab", 2, two, 8, false, {UTIL_ERR_TEMPLATE_OUT_NULL}, nullptr},
        {"everything", nullptr, 2, nullptr, 0, false,
         {UTIL_ERR_TEMPLATE_NULL, UTIL_ERR_TEMPLATE_ARGS_NULL, UTIL_ERR_TEMPLATE_SIZE_ZERO,
          UTIL_ERR_TEMPLATE_OUT_NULL},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp runs once for the whole test, so the log must be cleared again for each row.
        SYSERR_ResetForTest();
        Out o;
        UTIL_FillTemplate(c.text, c.argCount, c.args, c.size, c.out_given ? o.b : nullptr);
        EXPECT_EQ(Reports(), c.reports);
        if (c.out != nullptr) {
            EXPECT_STREQ(o.b, c.out);
        } else {
            EXPECT_TRUE(o.UntouchedFrom(0));
        }
    }
}

// ---------------------------------------------------------------- addresses

uint32_t g_static_word = 1;
uint8_t g_bss[64];
const char kConstant[] = "constant";
// These carry the results out of the kernel thread, so the checks can be made after the kernel has
// stopped.
bool g_stack_is_ram, g_heap_is_ram;

void NotData() {}

TEST(UtilAddress, RamIsDataStacksHeapAndBoardRamNotCodeOrConstants) {
    EXPECT_TRUE(UTIL_IsRamAddress(&g_static_word));
    // The last byte of the array is tested, so a range that ends too early would be noticed.
    EXPECT_TRUE(UTIL_IsRamAddress(&g_bss[63]));
    // The address is only compared with the memory map and never read through.
    EXPECT_TRUE(UTIL_IsRamAddress(reinterpret_cast<void*>(uintptr_t{0x40000204})));
    EXPECT_FALSE(UTIL_IsRamAddress(kConstant));
    EXPECT_FALSE(UTIL_IsRamAddress(reinterpret_cast<const void*>(&NotData)));
    EXPECT_FALSE(UTIL_IsRamAddress(nullptr));
    // The code test takes a 32-bit value rather than a pointer, hence the conversions.
    EXPECT_TRUE(UTIL_IsCodeAddress(OS_FnToU32(&NotData)));
    EXPECT_FALSE(UTIL_IsCodeAddress(OS_PtrToU32(&g_static_word)));
    EXPECT_FALSE(UTIL_IsCodeAddress(0));

    // Thread stack and heap are tested from inside a running thread, so a small kernel run is set
    // up for them.
    plat::BootConfig c;
    c.user_start = [] {
        // The thread object, stack and handle are static because the thread runs after this
        // function has returned.
        static cyg_thread t;
        static uint8_t stack[2048];
        static cyg_handle_t h;
        cyg_thread_create(5, [](cyg_addrword_t) {
            int local = 0;
            // The address of a local variable lies on the stack given to this thread.
            g_stack_is_ram = UTIL_IsRamAddress(&local);
            void* block = OS_Malloc(40);
            // The block is tested while it is still allocated, and the answer is stored before it
            // is freed.
            g_heap_is_ram = UTIL_IsRamAddress(block);
            OS_Free(block);
            plat::RequestStop();
            // The delay gives up the processor after the stop request, so the thread does not
            // simply run on to its end.
            cyg_thread_delay(1);
        }, 0, "t", stack, sizeof stack, &h, &t);
        // An eCos thread is created suspended and does not run until it is resumed.
        cyg_thread_resume(h);
    };
    plat::RunKernel(c);
    EXPECT_TRUE(g_stack_is_ram);
    EXPECT_TRUE(g_heap_is_ram);
}

}  // namespace

}  // namespace util_text_test
