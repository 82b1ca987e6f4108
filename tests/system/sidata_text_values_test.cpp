// Flavour-7 parameter lists (a text with two 16-bit values).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "drivers/driver_support.h"
#include "system/sidata_text_values.h"

namespace sidata_text_values_test {

namespace {

// Checks the flavour-7 list byte by byte, comparing what the setters store with the raw memory of
// the list. The two 16-bit values occupy bytes 4 to 7, and the text starts at byte 8 with room for
// 120 characters and a terminator at byte 128. Fresh prepares a list with a known background, a
// setter writes to it, and the view returned here shows which bytes changed. The flavour checks
// rely on the recorded error reports, because a mismatch does not stop the run.
const uint8_t* Bytes(const sidata_ParamList& l) { return reinterpret_cast<const uint8_t*>(&l); }

// A flavour-7 list over a background of 0xAA bytes, so untouched bytes show.
sidata_ParamList Fresh() {
    sidata_ParamList l;
    sidata_Init(&l, sidata_FLAVOUR_STRING_WITH_TWO_INT_16S);
    // The first eight bytes are spared because they hold the flavour and the two values that Init
    // has just set.
    std::memset(reinterpret_cast<uint8_t*>(&l) + 8, 0xAA, sizeof l - 8);
    return l;
}

TEST(SidataTwoInt16s, InitSetsBothValuesAndAnEmptyText) {
    sidata_ParamList l;
    std::memset(&l, 0x55, sizeof l);
    sidata_Init(&l, sidata_FLAVOUR_STRING_WITH_TWO_INT_16S);
    const uint8_t* b = Bytes(l);
    EXPECT_EQ(l.flavour, 7u);
    // Two 16-bit values of -1 are four 0xFF bytes.
    EXPECT_EQ(std::memcmp(b + 4, "\xFF\xFF\xFF\xFF", 4), 0);
    EXPECT_EQ(b[8], 0);
    sidata_Init(&l, sidata_FLAVOUR_STRING);  // other flavours keep zeros there
    EXPECT_EQ(std::memcmp(Bytes(l) + 4, "\0\0\0\0", 4), 0);
}

struct TextCase {
    size_t chars;          // text of this many letters
    uint32_t length;       // length passed
    // This is 8 plus the characters kept, at most 120: 5 letters give 13, while 120, 121 and 200
    // all give 128.
    size_t terminator_at;  // list byte of the stored terminator
};

TEST(SidataTwoInt16s, TextIsCutAndTerminated) {
    const drvtest::Result r = drvtest::OnBoard([] {
        const TextCase cases[] = {{200, 200, 128}, {5, 5, 13}, {0, 0, 8}, {120, 120, 128}, {121, 121, 128}};
        for (const TextCase& c : cases) {
            SCOPED_TRACE(c.chars);
            sidata_ParamList l = Fresh();
            const std::string text(c.chars, 'x');
            sidata_SetTwoInt16sString(&l, text.c_str(), c.length);
            const uint8_t* b = Bytes(l);
            const size_t kept = c.terminator_at - 8;
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 8)), text.substr(0, kept));
            EXPECT_EQ(b[c.terminator_at], 0);
            // The loop stops short of byte 128, which the setter clears even for a short text.
            for (size_t i = c.terminator_at + 1; i < 128; ++i) EXPECT_EQ(b[i], 0xAA) << i;
            EXPECT_EQ(b[128], 0);
            // The first byte after the text area must keep the background, even when 200
            // characters were offered.
            EXPECT_EQ(b[129], 0xAA);
            EXPECT_EQ(sidata_GetTwoInt16sString(&l), reinterpret_cast<const char*>(b + 8));
        }
        // A length beyond the text's terminator: zeros up to length + 1.
        sidata_ParamList l = Fresh();
        sidata_SetTwoInt16sString(&l, "ab", 6);
        // Length 6 writes seven bytes, 8 to 14: "ab" and five zeros. Byte 15 keeps the background.
        EXPECT_EQ(std::memcmp(Bytes(l) + 8, "ab\0\0\0\0\0\xAA", 8), 0);
        // Cutting a text is silent; none of the calls above leaves a report.
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(SidataTwoInt16s, AnotherFlavourIsReportedAndStillWritten) {
    const drvtest::Result r = drvtest::OnBoard([] {
        sidata_ParamList l;
        sidata_Init(&l, sidata_FLAVOUR_STRING);
        sidata_SetTwoInt16sSecond(&l, -2);
        EXPECT_TRUE(drvtest::Reported(sidata_ERR_SET_SECOND_FLAVOUR));
        EXPECT_EQ(l.two_int16s.second, -2);
        sidata_SetTwoInt16sString(&l, "abc", 3);
        EXPECT_TRUE(drvtest::Reported(sidata_ERR_SET_TEXT_FLAVOUR));
        EXPECT_STREQ(reinterpret_cast<const char*>(Bytes(l) + 8), "abc");
        // Checked before the getter runs, so the report found afterwards can only come from that
        // call. Each of the three accessors used here has its own code.
        EXPECT_FALSE(drvtest::Reported(sidata_ERR_GET_TEXT_FLAVOUR));
        EXPECT_EQ(sidata_GetTwoInt16sString(&l), reinterpret_cast<const char*>(Bytes(l) + 8));
        EXPECT_TRUE(drvtest::Reported(sidata_ERR_GET_TEXT_FLAVOUR));
        // A flavour-7 list is not reported.
        const unsigned reports = SYSERR_RecentCount();
        sidata_Init(&l, sidata_FLAVOUR_STRING_WITH_TWO_INT_16S);
        sidata_SetTwoInt16sSecond(&l, 300);
        EXPECT_EQ(l.two_int16s.second, 300);
        // Writing the second value must leave its neighbour at Init's -1.
        EXPECT_EQ(l.two_int16s.first, -1);
        EXPECT_EQ(SYSERR_RecentCount(), reports);
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace sidata_text_values_test
