// The programming tool's framing and answer parsing: escapes in both
// directions, checksums, error and challenge frames, and the bit reader of
// table streams.
#include <gtest/gtest.h>

#include "tools/progtool/progtool.h"

namespace progtool_test {

namespace {

using progtool::Bytes;

progtool::Answer Parse(const Bytes& bytes, bool binary) {
    progtool::AnswerParser p(binary);
    for (uint8_t b : bytes) {
        if (p.Feed(b)) break;
    }
    return p.answer();
}

TEST(ProgtoolFraming, CommandsEscapeSpecialBytes) {
    // '^' would restart the radio, '>' and CR would end the line.
    EXPECT_EQ(progtool::EncodeCommand("w", 137, {0x5E, 0x3E, 0x0D, 0x10, 0x01}, true),
              (Bytes{137, 0x10, 0x5E, 0x10, 0x3E, 0x10, 0x0D, 0x10, 0x10, 0x01, 0x0D}));
    EXPECT_EQ(progtool::EncodeCommand("r", 133, {0x2A}, false), (Bytes{'r', '2', 'A', 0x0D}));
}

TEST(ProgtoolFraming, BinaryAnswers) {
    // A data frame holding an escaped '>', its checksum, then the prompt.
    const uint8_t sum = progtool::Checksum({0x3E, 0x01}, 0xA1);
    progtool::Answer a = Parse({0xA1, 0x10, 0x3E, 0x01, sum, 0x0D, '>'}, true);
    ASSERT_TRUE(a.prompt);
    ASSERT_EQ(a.frames.size(), 1u);
    EXPECT_EQ(a.frames[0].data, (Bytes{0x3E, 0x01}));
    EXPECT_TRUE(a.frames[0].checksum_ok);
    // A wrong checksum is noticed; an error frame gives its code.
    a = Parse({0xA1, 0x01, 0x00, 0x0D, 0xA2, 0x05, progtool::Checksum({0x05}, 0xA2), 0x0D, '>'}, true);
    ASSERT_EQ(a.frames.size(), 2u);
    EXPECT_FALSE(a.frames[0].checksum_ok);
    EXPECT_EQ(a.Error(), 5u);
    // No prompt yet: the answer is not complete.
    EXPECT_FALSE(Parse({0xA0, 0x01, 0x02}, true).prompt);
}

TEST(ProgtoolFraming, TextAnswers) {
    const progtool::Answer a = Parse(Bytes{'0', '1', 'F', 'F', '0', '0', '\r', '{', 'C', '2', '4', '}', '\r', '>'}, false);
    ASSERT_EQ(a.frames.size(), 2u);
    EXPECT_EQ(a.frames[0].code, 161);
    EXPECT_EQ(a.frames[0].data, (Bytes{0x01, 0xFF}));
    EXPECT_EQ(a.Error(), 24u);
    const std::string challenge = "ac0000004201004B5F5D00001234";
    Bytes c(challenge.begin(), challenge.end());
    c.push_back('\r');
    c.push_back('>');
    const progtool::Answer b = Parse(c, false);
    ASSERT_EQ(b.frames.size(), 1u);
    EXPECT_EQ(b.frames[0].code, 164);
    EXPECT_EQ(b.frames[0].text, challenge);
}

TEST(ProgtoolFraming, BitReaderTakesValuesLeastSignificantBitFirst) {
    const Bytes data = {0xAB, 0x02, 0x21};
    progtool::BitReader r(data);
    uint32_t v = 0;
    ASSERT_TRUE(r.Read(8, &v));
    EXPECT_EQ(v, 0xABu);
    ASSERT_TRUE(r.Read(8, &v));
    EXPECT_EQ(v, 2u);
    ASSERT_TRUE(r.Read(4, &v));
    EXPECT_EQ(v, 1u);
    ASSERT_TRUE(r.Read(4, &v));
    EXPECT_EQ(v, 2u);
    EXPECT_FALSE(r.Read(1, &v));
}

// Two records of table 0x4F in database 1: field 0 is 4 bits wide without
// prefix (count 2), field 3 is 8 bits wide with a one-byte prefix (count 3).
TEST(ProgtoolDump, TableDecodedAndWrittenAsConfigurationText) {
    const progtool::TableEntry table{0x4F, 0, 2, 0, 2};
    const std::vector<progtool::FieldEntry> layout = {{0x4F, 0, 4, 0, 2, 1}, {0x4F, 3, 8, 1, 3, 1}};
    // Record 0: elements 5, 0; length 2: 0, 0. Record 1: elements 0, 0; length 0.
    const Bytes stream = {0x05, 0x02, 0x00, 0x00, 0x00, 0x00};
    progtool::TableValues values;
    ASSERT_TRUE(progtool::DecodeTable(stream, table, layout, &values));
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0][1], (std::vector<uint32_t>{0, 0}));
    EXPECT_TRUE(values[1][1].empty());
    EXPECT_EQ(progtool::TableText(1, table, layout, values),
              "table 0x014F entries 2\n"
              "0x014F00 = 5\n"          // trailing zero left out
              "0x014F03 = 0 0\n");      // a prefixed field keeps its zeros

    // Streams and layouts no table has are refused, not read past.
    EXPECT_FALSE(progtool::DecodeTable({0x05}, table, layout, &values)) << "stream ends early";
    EXPECT_FALSE(progtool::DecodeTable({0x05, 0x04, 1, 2, 3, 4}, table, layout, &values)) << "length above count";
    EXPECT_FALSE(progtool::DecodeTable(stream, table, {{0x4F, 0, 0, 0, 60000, 1}}, &values)) << "width 0";
    EXPECT_FALSE(progtool::DecodeTable(stream, table, {{0x4F, 0, 33, 0, 1, 1}}, &values)) << "width 33";
}

// The text of a table parsed against its layout, encoded as the "w" stream
// and decoded back; texts the table cannot take are refused by line.
TEST(ProgtoolWrite, TableTextEncodedAsTheReadStream) {
    const progtool::TableEntry table{0x4F, 0, 2, 0, 2};
    const std::vector<progtool::FieldEntry> layout = {{0x4F, 0, 4, 0, 2, 1}, {0x4F, 3, 8, 1, 3, 1}};
    progtool::TableValues values;
    std::string error;
    ASSERT_TRUE(progtool::ParseTableText("table 0x014F entries 2  # two rows\n"
                                         "0x014F00[0..1] = 5\n0x014F03[1] = 0 0x20 0xFF\n",
                                         1, table, layout, &values, &error))
        << error;
    const Bytes stream = progtool::EncodeTable(layout, values);
    progtool::TableValues back;
    ASSERT_TRUE(progtool::DecodeTable(stream, table, layout, &back));
    EXPECT_EQ(back, values);
    EXPECT_EQ(back[0][0], (std::vector<uint32_t>{5, 0})) << "a field without prefix keeps its count";
    EXPECT_TRUE(back[0][1].empty()) << "a prefixed field not assigned: length 0";
    EXPECT_EQ(back[1][1], (std::vector<uint32_t>{0, 0x20, 0xFF}));

    const struct {
        const char* text;
        const char* error;
    } bad[] = {
        {"table 0x014F entries 3\n", "line 1: the radio's table has 2 entries"},
        {"0x014E00 = 1\n", "line 1: not a parameter of table 0x014F"},
        {"\n0x014F01 = 1\n", "line 2: the table has no field 1"},
        {"0x014F00[2] = 1\n", "line 1: entry beyond the table's 2"},
        {"0x014F00 = 16\n", "line 1: value 16 does not fit 4 bits"},
        {"0x014F03 = 0 -1\n", "line 1: value -1 does not fit 8 bits"},  // not written as 0xFF
        {"0x014F03 = 1 2 3 4\n", "line 1: more than 3 elements"},
    };
    for (const auto& b : bad) {
        EXPECT_FALSE(progtool::ParseTableText(b.text, 1, table, layout, &values, &error)) << b.text;
        EXPECT_EQ(error, b.error);
    }
}

// An 8-bit field takes a quoted text and is written as one when all its
// elements are printable, as the codeplug tool reads and writes it; other
// widths refuse a text; a '#' inside the quotes is no comment.
TEST(ProgtoolWrite, TextsOfEightBitFieldsAsTheCodeplugToolHasThem) {
    const progtool::TableEntry table{0xF3, 0, 1, 0, 1};
    const std::vector<progtool::FieldEntry> layout = {{0xF3, 5, 8, 0, 16, 1}, {0xF3, 6, 4, 0, 2, 1}};
    progtool::TableValues values;
    std::string error;
    ASSERT_TRUE(progtool::ParseTableText("0x01F305 = \"PROG-#\\\"NAME\"  # the name\n", 1, table, layout, &values,
                                         &error))
        << error;
    const std::string name = "PROG-#\"NAME";
    ASSERT_EQ(values[0][0].size(), 16u);
    EXPECT_EQ(std::string(values[0][0].begin(), values[0][0].begin() + 11), name);
    EXPECT_EQ(values[0][0][11], 0u);
    EXPECT_EQ(progtool::TableText(1, table, layout, values), "table 0x01F3 entries 1\n0x01F305 = \"PROG-#\\\"NAME\"\n");
    // Its own text reads back to the same values.
    progtool::TableValues back;
    ASSERT_TRUE(progtool::ParseTableText(progtool::TableText(1, table, layout, values), 1, table, layout, &back,
                                         &error))
        << error;
    EXPECT_EQ(back, values);
    // Not printable: numbers.
    values[0][0] = std::vector<uint32_t>(16, 0);
    values[0][0][0] = 1;
    values[0][0][1] = 'A';
    EXPECT_EQ(progtool::TableText(1, table, layout, values), "table 0x01F3 entries 1\n0x01F305 = 1 65\n");
    const struct {
        const char* text;
        const char* error;
    } bad[] = {
        {"0x01F306 = \"A\"\n", "line 1: a text needs a field of 8-bit elements (this one has 4)"},
        {"0x01F305 = \"ABCDEFGHIJKLMNOPQ\"\n", "line 1: more than 16 elements"},
        {"0x01F305 = \"AB\n", "line 1: a text must be one quoted string"},
    };
    for (const auto& b : bad) {
        EXPECT_FALSE(progtool::ParseTableText(b.text, 1, table, layout, &values, &error)) << b.text;
        EXPECT_EQ(error, b.error) << b.text;
    }
    EXPECT_FALSE(progtool::TextAssigns("# nothing\n\ntable 0x01F3 entries 1\n"));
    EXPECT_TRUE(progtool::TextAssigns("0x01F306 = 0\n"));
}

TEST(ProgtoolWrite, BlocksOfAtMost255BytesNumberedWithChecksums) {
    const Bytes stream(255 * 130 + 1, 0x5E);
    const std::vector<Bytes> blocks = progtool::WriteBlocks(9, stream);
    ASSERT_EQ(blocks.size(), 131u);
    EXPECT_EQ(blocks[0][1], 0u) << "a new sequence";
    EXPECT_EQ(blocks[1][1], 1u);
    EXPECT_EQ(blocks[127][1], 127u);
    EXPECT_EQ(blocks[128][1], 1u) << "127 is followed by 1";
    for (const Bytes& b : blocks) {
        EXPECT_EQ(b[0], 9u);
        EXPECT_EQ(b.size(), b[2] + 4u);
        EXPECT_EQ(progtool::Checksum(Bytes(b.begin(), b.end() - 1)), b.back());
    }
    EXPECT_EQ(blocks.back()[2], 1u);
}

}  // namespace

}  // namespace progtool_test
