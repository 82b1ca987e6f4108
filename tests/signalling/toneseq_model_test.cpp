// Tone sequences: the variable digits, the decoder record's tone
// conversion and the tone encoder's record (durations, repeat and group
// digits, bounds).
#include <gtest/gtest.h>

#include "signalling/tones/toneseq.h"
#include "tests/signalling/toneseq_support.h"

namespace toneseq_model_test {

namespace {

using namespace tonetest;

// Reads digits up to the end code, or all 14 places if there is none.
std::vector<uint32_t> Digits(const uint32_t* d) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < 14 && d[i] != TONE_END; ++i) out.push_back(d[i]);
    return out;
}

TEST(ToneSeqModel, VariableSegmentByValueAndType) {
    struct Case {
        uint32_t value, type;
        bool ok;
        std::vector<uint32_t> digits;
    };
    // Type 2 writes two decimal digits with a leading zero, so 7 becomes 0 7. Type 1 writes the
    // value as a single digit code, up to 15. The value 100, and for type 1 also 16, is accepted
    // but gives no digits, while 101 is refused. Type 0 accepts 3 without writing a digit, and
    // type 3 is refused.
    const Case cases[] = {
        {7, 2, true, {0, 7}}, {42, 2, true, {4, 2}}, {100, 2, true, {}}, {101, 2, false, {}},
        {15, 1, true, {15}},  {16, 1, true, {}},     {100, 1, true, {}}, {101, 1, false, {}},
        {3, 0, true, {}},     {3, 3, false, {}},
    };
    for (const Case& c : cases) {
        uint32_t out[14];
        // The marker 99 would show up as a first digit if the call left the buffer alone, so the
        // empty results prove that the end code is written even on a refusal.
        out[0] = 99;
        EXPECT_EQ(TONESEQ_FillVariableSegment(c.value, c.type, out), c.ok) << c.value << "," << c.type;
        EXPECT_EQ(Digits(out), c.digits) << c.value << "," << c.type;
    }
}

TEST(ToneSeqModel, DigitCharactersAndRefusal) {
    uint32_t v = 77;
    // The letters stop being hexadecimal after F: G, V, Q and X have codes of their own, which is
    // why H is refused below.
    const std::pair<char, uint32_t> ok[] = {{'0', 0}, {'9', 9}, {'A', 10}, {'F', 15}, {'-', 16},
                                            {'G', 17}, {'V', 18}, {'Q', 19}, {'X', 20}};
    for (const auto& [c, code] : ok) {
        EXPECT_TRUE(TONESEQ_DigitFromChar(&v, c));
        EXPECT_EQ(v, code);
    }
    // Set again because the loop above left 20 in it; the value must survive all five refusals.
    v = 77;
    for (char c : {'a', 'H', ' ', '*', '\0'}) EXPECT_FALSE(TONESEQ_DigitFromChar(&v, c));
    EXPECT_EQ(v, 77u);
}

TEST(ToneSeqModel, SetVariablePartFillsTheFirstKind8AndCountsAtMost12PerSegment) {
    TONESEQ_Segment seg[3]{};
    TONESEQ_Sequence s{3, {&seg[0], &seg[1], &seg[2]}};
    seg[0].kind = 0;
    // All 14 places hold a digit, so only the limit of 12 can end the count for this segment.
    for (uint32_t i = 0; i < 14; ++i) seg[0].digits[i] = 1;  // no end code within 12
    seg[1].kind = 8;
    seg[1].digits[0] = TONE_END;
    seg[2].kind = 8;
    seg[2].digits[0] = 4;
    seg[2].digits[1] = TONE_END;
    // Segment 0 counts 12, the filled segment 1 counts 2 for the digits 0 7, and segment 2 counts
    // its own 1.
    EXPECT_EQ(TONESEQ_SetVariablePart(7, 2, &s), 12u + 2u + 1u);
    EXPECT_EQ(Digits(seg[1].digits), (std::vector<uint32_t>{0, 7}));
    EXPECT_EQ(Digits(seg[2].digits), (std::vector<uint32_t>{4}));  // only the first is filled
    // Segment 1 keeps kind 8 after being filled, so this second call picks it again, and the
    // refused 101 also removes the earlier 0 7.
    EXPECT_EQ(TONESEQ_SetVariablePart(101, 2, &s), 12u + 0u + 1u);  // a failure leaves it empty
}

TEST(ToneSeqModel, ToneConversionShiftsArithmetically) {
    const struct {
        uint16_t value, reference, expected;
    } cases[] = {
        {1001, 1000, 8},          // 8.19 -> 8
        {999, 1000, 0xFFF7},      // -8.19 -> -9, not -8
        {990, 1000, 0xFFAE},      // -81.9 -> -82
        {1000, 1000, 0},
        {0, 0x8000, 0},           // the difference is taken on 16 bits: -32768
    };
    for (const auto& c : cases) {
        // The expected value in the table is not used for this row. The product shifted is
        // -268432, whose low 16 bits are 0xE770; a difference taken as +32768 would give 0x1890
        // instead, so the sign of the wrapped difference shows in the result.
        if (c.value == 0 && c.reference == 0x8000) {
            EXPECT_EQ(TONESEQ_ConvertTone(c.value, c.reference), static_cast<uint16_t>((-32768 * 33554) >> 12));
            continue;
        }
        EXPECT_EQ(TONESEQ_ConvertTone(c.value, c.reference), c.expected) << c.value;
    }
}

TEST(ToneSeqModel, DecodeWindowIsTheBlocksValueAndZeroBeforeALoad) {
    TONESEQ_ResetForTest();
    EXPECT_EQ(TONESEQ_GetDecodeWindow(), 0u);
    BlockValues v;
    v.window = 450;
    // Digit time and spacing differ so that the period of 80 can be told to come from the spacing,
    // not from the time or from their sum.
    v.digit_time = 60;
    v.digit_spacing = 80;
    Load(v);
    EXPECT_EQ(TONESEQ_GetDecodeWindow(), 450u);
    EXPECT_EQ(TONESEQ_DigitPeriod(), 80u);
}

// ---- the encoder record

TEST(ToneSeqEncoder, ExamplesGiveTheirEntriesAndDurations) {
    TONESEQ_ResetForTest();
    Load();
    struct Case {
        TONESEQ_TxList list;
        bool omit;
        std::vector<std::string> entries;
        std::vector<uint16_t> durations;
        bool group;
    };
    // Entries read as digit/duration in ms, and each record opens with two pauses. A digit equal
    // to the one before goes out as 14, but a third equal one is sent plainly again, giving 1, 14,
    // 1. "G" is sent as 10, so a real 10 after it also becomes 14. With omit set, the kind 3
    // digits 9 and 8 drop out, which makes the pause behind them a leading one that is dropped
    // too.
    const Case cases[] = {
        {List({{1, 0}, {2, 6}, {2, 6}, {3, 6}}), false, {"16/70", "16/70", "1/70", "2/70", "14/70", "3/70"}, {70}, false},
        {List({{TONE_G, 6}, {10, 6}, {3, 6}}), false, {"16/70", "16/70", "10/210", "14/70", "3/70"}, {70, 210}, true},
        {List({{1, 6}, {16, 2}, {7, 1}}), false, {"16/70", "16/70", "1/70", "16/70", "7/140"}, {70, 140}, false},
        {List({{9, 3}, {8, 3}, {16, 2}, {3, 0}}), true, {"16/70", "16/70", "3/70"}, {70}, false},
        {List({{1, 6}, {1, 6}, {1, 6}}), false, {"16/70", "16/70", "1/70", "14/70", "1/70"}, {70}, false},
        // a later "G" keeps one digit time
        {List({{TONE_G, 6}, {3, 6}, {TONE_G, 6}}), false, {"16/70", "16/70", "10/210", "3/70", "10/70"}, {70, 210},
         true},
        // leading pauses are left out
        {List({{16, 2}, {16, 2}, {4, 6}}), false, {"16/70", "16/70", "4/70"}, {70}, false},
    };
    for (const Case& c : cases) {
        uint8_t rec[TONESEQ_ENCODER_RECORD_BYTES];
        // The return value tells whether the list held a "G", whatever duration that digit was
        // given.
        EXPECT_EQ(TONESEQ_BuildEncoderRecord(&c.list, c.omit, rec), c.group);
        EXPECT_EQ(Entries(rec), c.entries);
        EXPECT_EQ(Durations(rec), c.durations);
    }
}

TEST(ToneSeqEncoder, WireBytesAreBigEndianWordsWithEvenEntriesLow) {
    TONESEQ_ResetForTest();
    Load();
    const TONESEQ_TxList l = List({{1, 0}, {2, 6}, {2, 6}, {3, 6}});
    uint8_t rec[TONESEQ_ENCODER_RECORD_BYTES];
    TONESEQ_BuildEncoderRecord(&l, false, rec);
    const std::vector<uint8_t> head(rec, rec + 6);
    // The entries are 16, 16, 1, 2, 14, 3, two to a word with the even one in the low byte:
    // entries 2 and 3 make 0x0201, and 4 and 5 make 0x030E.
    EXPECT_EQ(head, (std::vector<uint8_t>{0x10, 0x10, 0x02, 0x01, 0x03, 0x0E}));
    EXPECT_EQ(rec[66], 0);
    EXPECT_EQ(rec[67], 70);   // word 33: the first duration
    EXPECT_EQ(rec[82], 0);
    // The four digits of the list and the two opening pauses.
    EXPECT_EQ(rec[83], 6);    // word 41: entries used
    EXPECT_EQ(rec[85], 0);    // word 42: not running
}

TEST(ToneSeqEncoder, FirstDigitMultiplierAndPlainGroup) {
    TONESEQ_ResetForTest();
    BlockValues v;
    v.multiplier = 3;
    v.plain_group = true;
    Load(v);
    const TONESEQ_TxList l = List({{1, 0}, {TONE_G, 6}, {2, 6}});
    uint8_t rec[TONESEQ_ENCODER_RECORD_BYTES];
    EXPECT_TRUE(TONESEQ_BuildEncoderRecord(&l, false, rec));
    // The multiplier stretches only the first digit after the opening pauses, 3 x 70 = 210. The
    // plain group setting holds the first "G" at one digit time, where it would otherwise get
    // three.
    EXPECT_EQ(Entries(rec), (std::vector<std::string>{"16/70", "16/70", "1/210", "10/70", "2/70"}));
}

TEST(ToneSeqEncoder, AFullRecordAndTheDurationsOfEachTransmitKind) {
    TONESEQ_ResetForTest();
    Load();
    g_codes.clear();
    SYSERR_SetReportSink(Seen);
    // 64 tones fill the record; the builder never writes past entry 65.
    std::vector<std::pair<uint32_t, uint32_t>> many;
    // Alternating 0 and 1 avoids repeat digits. The two opening pauses and 64 tones make 66
    // entries, numbered 0 to 65, which is an exact fit and so reports no error.
    for (uint32_t i = 0; i < 64; ++i) many.push_back({i % 2, 6});
    TONESEQ_TxList l = List(many);
    uint8_t rec[TONESEQ_ENCODER_RECORD_BYTES];
    TONESEQ_BuildEncoderRecord(&l, false, rec);
    EXPECT_EQ(be::Get16(rec + 82), 66u);
    EXPECT_EQ(Count(TONESEQ_ERR_TOO_MANY_TONES), 0u);
    // The first "G" (three digit times), kind 4 (500 ms), kind 5 (the code tone time).
    BlockValues v;
    v.plain_group = false;
    Load(v);
    std::vector<std::pair<uint32_t, uint32_t>> gs;
    gs.push_back({TONE_G, 6});  // 210
    gs.push_back({1, 4});       // 500
    gs.push_back({2, 5});       // 300
    l = List(gs);
    TONESEQ_BuildEncoderRecord(&l, false, rec);
    // The leading 70 belongs to the opening pauses; the other three follow in the order in which
    // the digits first need them.
    EXPECT_EQ(Durations(rec), (std::vector<uint16_t>{70, 210, 500, 300}));
    // The sink is a global setting, so it is removed before the next test runs.
    SYSERR_SetReportSink(nullptr);
}

}  // namespace

}  // namespace toneseq_model_test
