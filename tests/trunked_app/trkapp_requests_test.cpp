// Requests to the protocol provider: the text limit and coding, the flags
// conversion of MMI and list requests, and the digit helpers of the
// dialling code.
#include "trunked_app/trkapp_requests.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(TrkappRequestText, LimitFollowsTheProvidersUnitAndCoding) {
    struct Case {
        uint8_t service;
        uint8_t unit;
        uint32_t max;
        uint32_t index;
        uint32_t limit;
    };
    const Case cases[] = {
        {1, 0, 704, 0, 100},  // bits, 7-bit coding
        {1, 0, 704, 1, 88},
        {1, 0, 704, 2, 44},
        {1, 1, 120, 2, 120},  // characters
        {1, 1, 1000, 0, 255}, // a character count holds at most 255
        {1, 2, 704, 0, 0},    // unknown unit
        {0, 1, 120, 0, 0},    // no text service
        {1, 0, 704, 3, 0},    // no coding
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "unit " << int(c.unit) << " max " << c.max << " index " << c.index);
        EXPECT_EQ(TRKAPP_TextCharacterLimit(c.service, c.unit, c.max, c.index), c.limit);
    }
    EXPECT_EQ(TRKAPP_TextCodingOf(0), 3u);
    EXPECT_EQ(TRKAPP_TextCodingOf(1), 4u);
    EXPECT_EQ(TRKAPP_TextCodingOf(2), 5u);
    EXPECT_EQ(TRKAPP_TextCodingOf(3), 0u);
}

// The area is followed by a guard so a write past the 176 bytes shows.
struct Area {
    uint8_t bytes[TRKAPP_TEXT_DATA_SIZE];
    uint8_t guard[16];
};

TEST(TrkappRequestText, CodingsWriteWithinTheAreaAndCutWhatDoesNotFit) {
    std::vector<uint8_t> text(200);
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>('A' + i % 26);
    text[1] = 0xC4;  // above 0x7F

    Area a{};
    std::memset(a.guard, 0x5A, sizeof a.guard);
    // 7-bit: a space for the high character.
    EXPECT_EQ(TRKAPP_EncodeText(text.data(), 100, 3, a.bytes), 100u);
    EXPECT_EQ(a.bytes[0], 'A');
    EXPECT_EQ(a.bytes[1], ' ');
    EXPECT_EQ(a.bytes[100], 0);
    // 8-bit: as it is, cut at 176.
    EXPECT_EQ(TRKAPP_EncodeText(text.data(), 200, 4, a.bytes), TRKAPP_TEXT_DATA_SIZE);
    EXPECT_EQ(a.bytes[1], 0xC4);
    EXPECT_EQ(a.bytes[175], text[175]);
    // 16-bit: a provider limit of 120 characters leaves 88 that fit.
    EXPECT_EQ(TRKAPP_EncodeText(text.data(), 120, 5, a.bytes), TRKAPP_TEXT_DATA_SIZE);
    EXPECT_EQ(a.bytes[0], 0);
    EXPECT_EQ(a.bytes[1], 'A');
    EXPECT_EQ(a.bytes[174], 0);
    EXPECT_EQ(a.bytes[175], text[87]);
    for (uint8_t g : a.guard) EXPECT_EQ(g, 0x5A);
}

TEST(TrkappRequestFlags, MmiFlagsBecomeProviderFlags) {
    struct Case {
        uint16_t in;
        uint16_t out;
    };
    const Case cases[] = {
        {0x0000, 0x0000}, {0x0002, 0x0001}, {0x0004, 0x0002}, {0x0006, 0x0003},
        {0x0008, 0x2000}, {0x000A, 0x0000}, {0x0020, 0x0040}, {0x0030, 0x0140},
        {0x0010, 0x0000}, {0x0080, 0x0080}, {0x0100, 0x0400}, {0x01A6, 0x04C3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.in);
        EXPECT_EQ(TRKAPP_ConvertRequestFlags(c.in), c.out);
    }
}

TEST(TrkappRequestDigits, DigitsBothWaysAndFormatting) {
    uint8_t buf[10];
    EXPECT_EQ(TRKAPP_DigitsFromU16(0, buf + 10), 0u);
    EXPECT_EQ(TRKAPP_DigitsFromU16(65535, buf + 10), 5u);
    EXPECT_EQ(std::vector<uint8_t>(buf + 5, buf + 10), (std::vector<uint8_t>{6, 5, 5, 3, 5}));
    EXPECT_EQ(TRKAPP_DigitsToU16(buf + 5, 5), 65535);
    EXPECT_EQ(TRKAPP_DigitsFromU32(4000000000u, buf + 10), 10u);
    EXPECT_EQ(TRKAPP_DigitsToU32(buf, 10), 4000000000u);

    char text[6];
    for (auto [value, want] : std::vector<std::pair<uint16_t, std::string>>{{0, "0"}, {7, "7"}, {1200, "1200"}, {9999, "9999"}}) {
        std::memset(text, 'x', sizeof text);
        TRKAPP_FormatU16(value, text);
        EXPECT_EQ(std::string(text), want);
    }
}

TEST(TrkappRequestDigitsDeathTest, NoDigitsIsAFatalStop) {
    const uint8_t d = 1;
    EXPECT_DEATH(TRKAPP_DigitsToU32(&d, 0), "");
}

}  // namespace
