// The codeword coder: check field against a plain polynomial division,
// decoding and correction over every single, adjacent and separated two-bit
// error, the syndrome table, the word-block check field, and the classifier
// on both channel kinds with and without the MPT1327 filters.
#include "signalling/codeword/sig_codeword.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>

#include "mpt1327/stack/mpt_kinds.h"
#include "trunking/core/trk_state.h"

namespace sig_codeword_test {

namespace {

// The check field by long division of info * x^15 by the full generator
// (0x8000 | 0x6815), then the inversion of the last check bit and even
// parity over all 64 bits: an independent form of the rule.
uint16_t ReferenceField(uint64_t info48, uint32_t info_bits = 48) {
    constexpr uint64_t kGen = 0x8000 | SIG_CODEWORD_GENERATOR;
    uint64_t r = info48 << 15;
    for (int bit = static_cast<int>(info_bits) + 14; bit >= 15; --bit) {
        if (r >> bit & 1u) r ^= kGen << (bit - 15);
    }
    const auto field = static_cast<uint16_t>((r << 1) ^ 0x2);
    const uint32_t ones = static_cast<uint32_t>(__builtin_popcountll(info48)) + __builtin_popcount(field);
    return static_cast<uint16_t>(field | (ones & 1u));
}

SIG_Codeword Encode(uint64_t info48) {
    SIG_Codeword c{};
    for (int i = 0; i < 6; ++i) c.bytes[i] = static_cast<uint8_t>(info48 >> (40 - 8 * i));
    const uint16_t f = SIG_CodewordCheckBits(c.bytes);
    c.bytes[6] = static_cast<uint8_t>(f >> 8);
    c.bytes[7] = static_cast<uint8_t>(f);
    return c;
}

void Flip(SIG_Codeword& c, uint32_t n) { c.bytes[n / 8] ^= static_cast<uint8_t>(0x80u >> (n % 8)); }

// Valid codewords to corrupt: zero information, all ones, and random ones.
std::vector<SIG_Codeword> Samples() {
    std::vector<SIG_Codeword> v{Encode(0), Encode(0xFFFFFFFFFFFFull), Encode(0x800004640000ull)};
    std::mt19937_64 rng(7);
    for (int i = 0; i < 5; ++i) v.push_back(Encode(rng() & 0xFFFFFFFFFFFFull));
    return v;
}

TEST(SigCodeword, CheckFieldFollowsTheGenerator) {
    const uint8_t zero[6] = {};
    EXPECT_EQ(SIG_CodewordCheckBits(zero), 0x0003);
    std::mt19937_64 rng(1);
    for (int i = 0; i < 2000; ++i) {
        const uint64_t info = rng() & 0xFFFFFFFFFFFFull;
        SIG_Codeword c = Encode(info);
        ASSERT_EQ((c.bytes[6] << 8 | c.bytes[7]), ReferenceField(info)) << std::hex << info;
        ASSERT_EQ(SIG_CodewordDecode(c.bytes), SIG_DECODE_VALID);
    }
}

TEST(SigCodeword, WordBlockFieldEqualsTheCodewordField) {
    const uint16_t none[1] = {0xFFFF};
    EXPECT_EQ(SIG_CheckWordCrc15(none, 0), 0x0003);
    std::mt19937_64 rng(2);
    for (int i = 0; i < 500; ++i) {
        const uint64_t info = rng() & 0xFFFFFFFFFFFFull;
        const uint16_t words[3] = {static_cast<uint16_t>(info >> 32), static_cast<uint16_t>(info >> 16),
                                   static_cast<uint16_t>(info)};
        const SIG_Codeword c = Encode(info);
        ASSERT_EQ(SIG_CheckWordCrc15(words, 3), c.bytes[6] << 8 | c.bytes[7]);
    }
    // Shorter blocks than a codeword follow the same division (one and two
    // words: 16 and 32 information bits).
    const uint16_t w2[2] = {0x1234, 0xABCD};
    EXPECT_EQ(SIG_CheckWordCrc15(w2, 1), ReferenceField(0x1234, 16));
    EXPECT_EQ(SIG_CheckWordCrc15(w2, 2), ReferenceField(0x1234ABCDull, 32));
}

TEST(SigCodeword, EightZeroBytesAreTheLastTwoBitsInError) {
    SIG_Codeword c{};
    EXPECT_EQ(SIG_CodewordDecode(c.bytes), SIG_DECODE_CORRECTED);
    const SIG_Codeword want{{0, 0, 0, 0, 0, 0, 0, 0x03}};
    EXPECT_EQ(std::memcmp(c.bytes, want.bytes, 8), 0);
    EXPECT_EQ(SIG_CodewordDecode(c.bytes), SIG_DECODE_VALID);
}

TEST(SigCodeword, SingleAndAdjacentErrorsCorrectedSeparatedPairsRefused) {
    for (const SIG_Codeword& good : Samples()) {
        for (uint32_t a = 0; a < 64; ++a) {
            for (uint32_t b = a; b < 64; ++b) {
                SIG_Codeword c = good;
                Flip(c, a);
                if (b != a) Flip(c, b);
                const SIG_Codeword sent = c;
                const uint32_t result = SIG_CodewordDecode(c.bytes);
                if (b <= a + 1) {
                    ASSERT_EQ(result, SIG_DECODE_CORRECTED) << a << "," << b;
                    ASSERT_EQ(std::memcmp(c.bytes, good.bytes, 8), 0) << a << "," << b;
                } else {
                    ASSERT_EQ(result, SIG_DECODE_FAILED) << a << "," << b;
                    ASSERT_EQ(std::memcmp(c.bytes, sent.bytes, 8), 0) << a << "," << b;
                }
            }
        }
    }
}

TEST(SigCodeword, SyndromeTableIsSortedDistinctAndWellFormed) {
    const SIG_CodewordSyndromeEntry* t = SIG_CodewordSyndromeTable();
    std::set<uint32_t> singles, pairs;
    for (uint32_t i = 0; i < SIG_CODEWORD_SYNDROMES; ++i) {
        if (i > 0) {
            EXPECT_LT(t[i - 1].syndrome, t[i].syndrome) << i;
        }
        ASSERT_LT(t[i].byte1, 8);
        ASSERT_EQ(__builtin_popcount(t[i].mask1), 1);
        const uint32_t first = t[i].byte1 * 8u + static_cast<uint32_t>(__builtin_clz(t[i].mask1) - 24);
        if (t[i].syndrome & 0x8000) {  // odd parity: one bit
            EXPECT_EQ(t[i].byte2, 0);
            EXPECT_EQ(t[i].mask2, 0);
            singles.insert(first);
        } else {
            ASSERT_EQ(__builtin_popcount(t[i].mask2), 1);
            const uint32_t second = t[i].byte2 * 8u + static_cast<uint32_t>(__builtin_clz(t[i].mask2) - 24);
            EXPECT_EQ(second, first + 1);
            pairs.insert(first);
        }
    }
    EXPECT_EQ(singles.size(), 64u);
    EXPECT_EQ(pairs.size(), 63u);
    // The parity bit alone.
    const auto* parity = std::find_if(t, t + SIG_CODEWORD_SYNDROMES, [](const auto& e) { return e.syndrome == 0x8000; });
    ASSERT_NE(parity, t + SIG_CODEWORD_SYNDROMES);
    EXPECT_EQ(parity->byte1, 7);
    EXPECT_EQ(parity->mask1, 0x01);
}

// ---- classifier

struct Channel {
    bool control;
    uint8_t cc_filter;
    uint8_t tc_filter;
};

class SigClassify : public ::testing::Test {
protected:
    void TearDown() override { Set({false, 0, 0}); }
    static void Set(Channel ch) {
        TRK_SetOnControlChannel(ch.control ? 1 : 0);
        MPT_CcFilterFlag = ch.cc_filter;
        MPT_TcFilterFlag = ch.tc_filter;
    }
    // The class of 6 information bytes (0 for none); the bytes sit in a
    // buffer of exactly 6 so that a read past them is caught.
    static uint32_t ClassOf(uint64_t info, Channel ch, int* row = nullptr) {
        Set(ch);
        auto* bytes = new uint8_t[6];
        for (int i = 0; i < 6; ++i) bytes[i] = static_cast<uint8_t>(info >> (40 - 8 * i));
        const SIG_CodewordClass* r = SIG_CodewordClassify(bytes);
        delete[] bytes;
        if (row) *row = r ? static_cast<int>(r - SIG_CodewordClassTable()) : -1;
        return r ? r->classId : 0;
    }
};

constexpr Channel kControl{true, 0, 0}, kTraffic{false, 0, 0};

TEST_F(SigClassify, TransmitRowPatternGoesToItsReceiveRow) {
    int row = 0;
    EXPECT_EQ(ClassOf(0x800004640000ull, kTraffic, &row), 13u);
    EXPECT_EQ(row, 15);
    EXPECT_EQ(ClassOf(0x800004640000ull, kControl, &row), 0u);
    EXPECT_EQ(row, -1);
}

TEST_F(SigClassify, DataCodewords) {
    std::mt19937_64 rng(3);
    for (int i = 0; i < 200; ++i) {
        const uint64_t data = rng() & 0x7FFFFFFFFFFFull;  // A flag 0
        const uint64_t aaaa = (data & ~0xFFFFull) | 0xAAAA;
        int row = 0;
        EXPECT_EQ(ClassOf(aaaa, kControl, &row), 1u);
        EXPECT_EQ(row, (aaaa >> 46 & 1) ? 1 : 0);
        EXPECT_EQ(ClassOf(aaaa, kTraffic), 0u);
        if ((data & 0xFFFF) == 0xAAAA) continue;
        EXPECT_EQ(ClassOf(data, kTraffic, &row), 28u);
        EXPECT_EQ(row, 29);
        EXPECT_EQ(ClassOf(data, kControl), 0u);
    }
}

// Each receive row's own pattern, classified on each channel kind with and
// without its filter: the classes that pass.
std::set<uint32_t> Passing(Channel ch) {
    std::set<uint32_t> classes;
    const SIG_CodewordClass* t = SIG_CodewordClassTable();
    for (uint32_t i = 0; i < SIG_CODEWORD_CLASS_ROWS; ++i) {
        if (!(t[i].flags & SIG_CLASS_RX)) continue;
        uint8_t info[6];
        std::memcpy(info, t[i].descriptor->pattern, 6);
        TRK_SetOnControlChannel(ch.control ? 1 : 0);
        MPT_CcFilterFlag = ch.cc_filter;
        MPT_TcFilterFlag = ch.tc_filter;
        if (const SIG_CodewordClass* r = SIG_CodewordClassify(info)) classes.insert(r->classId);
    }
    return classes;
}

TEST_F(SigClassify, FiltersKeepTheirClasses) {
    using S = std::set<uint32_t>;
    EXPECT_EQ(Passing({true, 1, 0}), (S{1}));
    EXPECT_EQ(Passing({false, 0, 1}), (S{11, 13, 14, 27, 28, 29, 30, 31}));
    // Each filter leaves the other channel kind alone; only bit 0 counts.
    EXPECT_EQ(Passing({true, 0, 1}), Passing(kControl));
    EXPECT_EQ(Passing({false, 1, 0}), Passing(kTraffic));
    EXPECT_EQ(Passing({true, 0xFE, 0}), Passing(kControl));
    EXPECT_EQ(Passing(kControl), (S{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 16, 17, 18, 19, 20, 21, 24, 25, 26}));
    EXPECT_EQ(Passing(kTraffic), (S{2, 4, 5, 7, 8, 9, 10, 11, 13, 14, 27, 28, 29, 30, 31}));
}

TEST_F(SigClassify, MaskedBitsAreIgnoredAndARefusedMatchEndsTheScan) {
    // Class 14: the low 12 bits must read 0xAAA; the parameters above them
    // and IDENT1 are free.
    EXPECT_EQ(ClassOf(0x80FF04687AAAull, kTraffic), 14u);
    // Class 15 (CAT 0, TYPE 3, FUNC 3) is a control-channel row; off it
    // nothing later takes the codeword (row 29 would match any A 0 only).
    EXPECT_EQ(ClassOf(0x8000046C0000ull, kControl), 15u);
    EXPECT_EQ(ClassOf(0x8000046C0000ull, kTraffic), 0u);
    // Class 21 has two patterns (PFIX 0x16/0x17 and 0x14/0x15).
    EXPECT_EQ(ClassOf(0x970004700000ull, kControl), 21u);
    EXPECT_EQ(ClassOf(0x950004700000ull, kControl), 21u);
}

}  // namespace

}  // namespace sig_codeword_test
