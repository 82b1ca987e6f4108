// The host stations' DMR codings against published check values and the
// defining properties of each code.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/air/dmr_coding.h"

namespace dmr_coding_test {

namespace {

using namespace sim::dmr;

const uint8_t kCheck[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

// The standard check string "123456789": CRC-16/XMODEM 0x31C3 (inverted
// here), CRC-8 with 0x07 0xF4, CRC-32 0x04C11DB7 from 0 without final XOR
// 0x89A1897F (the complement of CRC-32/POSIX's 0x765E7680). The CRC-32
// takes its bytes in swapped pairs, so the pairs are swapped first.
TEST(DmrCoding, CrcsMatchPublishedCheckValues) {
    EXPECT_EQ(Crc16(kCheck, 9), static_cast<uint16_t>(~0x31C3));
    EXPECT_EQ(Crc8(kCheck, 9), 0xF4);
    const uint8_t swapped[] = {'2', '1', '4', '3', '6', '5', '8', '7', '9'};
    EXPECT_EQ(Crc32Update(0, swapped, 9), 0x89A1897Fu);
}

// Row j of the parity matrix is x^(11-j) mod g(x): the parity of a unit
// data word. Every single corrupted byte is corrected; two are refused.
TEST(DmrCoding, ReedSolomonParityAndCorrection) {
    const uint8_t rows[9][3] = {{0x1C, 0xBC, 0xFD}, {0x89, 0x31, 0x08}, {0xAD, 0x41, 0x36},
                                {0x7D, 0x71, 0x16}, {0xF3, 0xA6, 0x3A}, {0x08, 0x83, 0x7B},
                                {0x3F, 0x6F, 0x02}, {0x6C, 0x0D, 0xA7}, {0x0E, 0x38, 0x40}};
    for (int j = 0; j < 9; ++j) {
        uint8_t d[9] = {};
        d[j] = 1;
        const auto p = RsParity(d);
        EXPECT_EQ(p[0], rows[j][0]) << j;
        EXPECT_EQ(p[1], rows[j][1]) << j;
        EXPECT_EQ(p[2], rows[j][2]) << j;
    }
    const uint8_t lc[9] = {0x00, 0x00, 0x20, 0x00, 0x00, 0x09, 0x00, 0x30, 0x39};
    for (const uint32_t mask : {kRsMaskHeader, kRsMaskTerminator}) {
        const Block12 good = LcWord(lc, mask);
        Block12 w = good;
        EXPECT_TRUE(RsCheck(&w, mask));
        EXPECT_EQ(w, good);
        for (size_t i = 0; i < 12; ++i) {
            w = good;
            w[i] ^= 0x5A;
            EXPECT_TRUE(RsCheck(&w, mask)) << i;
            EXPECT_EQ(w, good) << i;
            w[i] ^= 0x5A;
            w[(i + 5) % 12] ^= 0x81;
            EXPECT_FALSE(RsCheck(&w, mask)) << i;
        }
        w = good;
        EXPECT_FALSE(RsCheck(&w, mask ^ 0x010101)) << "the other content's mask";
    }
}

// CRC-CCITT with the content masks: ten zero bytes of a data header carry
// ~0 XOR 0xCCCC; the check takes the right mask only.
TEST(DmrCoding, MaskedCrcHeaders) {
    const uint8_t zero[10] = {};
    const Block12 h = WithCrc(zero, kMaskData);
    EXPECT_EQ(h[10] << 8 | h[11], 0xFFFF ^ 0xCCCC);
    EXPECT_TRUE(CrcOk(h.data(), kMaskData));
    EXPECT_FALSE(CrcOk(h.data(), kMaskCsbk));
    Csbk c;
    c.opcode = kOpcodeBsActivation;
    c.data = {0xFF, 0xFF, 0xFF, 0x00, 0x30, 0x39, 0, 0};
    const Block12 b = BuildCsbk(c);
    EXPECT_EQ(b[0], 0xB8);
    EXPECT_TRUE(CrcOk(b.data(), kMaskCsbk));
    Block12 bad = b;
    bad[4] ^= 1;
    EXPECT_FALSE(CrcOk(bad.data(), kMaskCsbk));
}

// Data headers round-trip through build and parse, each format's fields.
TEST(DmrCoding, DataHeadersRoundTrip) {
    DataHeader conf;
    conf.format = 3;
    conf.response_requested = true;
    conf.sap = 4;
    conf.pad_octets = 0x13;
    conf.destination = 0x123456;
    conf.source = 12345;
    conf.blocks = 106;
    conf.sequence = 5;
    DataHeader resp;
    resp.format = 1;
    resp.destination = 77;
    resp.source = 88;
    resp.blocks = 1;
    resp.response_class_type = 16;
    resp.response_status = 3;
    for (const DataHeader& h : {conf, resp}) {
        const Block12 b = BuildDataHeader(h);
        const auto p = ParseDataHeader(b.data());
        ASSERT_TRUE(p);
        EXPECT_EQ(p->format, h.format);
        EXPECT_EQ(p->destination, h.destination);
        EXPECT_EQ(p->source, h.source);
        EXPECT_EQ(p->blocks, h.blocks);
        EXPECT_EQ(p->response_class_type, h.response_class_type);
        EXPECT_EQ(p->response_status, h.response_status);
        EXPECT_EQ(p->pad_octets, h.pad_octets);
        EXPECT_EQ(p->sequence, h.sequence);
    }
    const Block12 b = BuildDataHeader(conf);
    EXPECT_EQ(b[9], 0x58);  // S 0, N(S) 5, the last-fragment bit
    EXPECT_EQ(b[0], 0x53);  // A, POC bit 4, DPF 3
}

// Messages split into blocks with pad octets and the CRC-32 in the last
// block; a payload filling the blocks exactly takes one more block.
// Confirmed blocks carry serial numbers and a CRC-9 that catches a flipped
// bit and a changed serial number.
TEST(DmrCoding, DataBlocksPadCrcAndSerials) {
    const struct {
        size_t bytes;
        uint8_t type;
        bool confirmed;
        size_t blocks;
        uint8_t pad;
    } cases[] = {
        {1266, kRateHalf, true, 127, 0},  {1, kRateHalf, true, 1, 5},    {20, kRateHalf, false, 2, 0},
        {24, kRateHalf, false, 3, 8},     {30, kRateThreeQuarter, true, 3, 14}, {25, kRateOne, false, 2, 19},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::vector<uint8_t> payload(c.bytes);
        for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7 + 3);
        uint8_t pad = 0;
        auto blocks = BuildDataBlocks(payload, c.type, c.confirmed, &pad);
        EXPECT_EQ(blocks.size(), c.blocks);
        EXPECT_EQ(pad, c.pad);
        for (size_t k = 0; k < blocks.size(); ++k) {
            EXPECT_EQ(blocks[k].size(), BlockBytes(c.type));
            if (c.confirmed) {
                EXPECT_EQ(ConfirmedSerial(blocks[k].data(), c.type), std::optional<uint8_t>(k & 0x7F));
            }
        }
        auto joined = JoinDataBlocks(blocks, c.type, c.confirmed, pad);
        ASSERT_TRUE(joined);
        EXPECT_EQ(*joined, payload);
        blocks.back()[blocks.back().size() - 6] ^= 0x10;
        EXPECT_FALSE(JoinDataBlocks(blocks, c.type, c.confirmed, pad));
        if (c.confirmed) {
            EXPECT_FALSE(ConfirmedSerial(blocks.back().data(), c.type));
            blocks.back()[blocks.back().size() - 6] ^= 0x10;
            blocks.back()[0] ^= 0x02;  // serial number
            EXPECT_FALSE(ConfirmedSerial(blocks.back().data(), c.type));
        }
    }
}

// Short LC: 28 bits and CRC-8 left-aligned in 36 bits; embedded LC checksum.
TEST(DmrCoding, ShortLcAndEmbeddedChecksum) {
    const auto s = ShortLc(0x2A1B2C3);
    EXPECT_EQ(s[4] & 0x0F, 0);
    EXPECT_EQ(ShortLcData(s.data()), std::optional<uint32_t>(0x2A1B2C3));
    auto bad = s;
    bad[1] ^= 0x40;
    EXPECT_FALSE(ShortLcData(bad.data()));
    const uint8_t lc[9] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const auto e = EmbeddedLc(lc);
    EXPECT_EQ(e[9], (9 * 255) % 31);
    EXPECT_TRUE(EmbeddedLcOk(e.data()));
    auto f = e;
    f[3] ^= 1;
    EXPECT_FALSE(EmbeddedLcOk(f.data()));
}

}  // namespace

}  // namespace dmr_coding_test
