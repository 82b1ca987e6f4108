// DMR layer-2 burst formats: header CRC masks, Reed-Solomon (12,9), confirmed
// block CRC-9, message CRC-32, block chain CRC, short LC, reverse channel,
// embedded LC and the data terminator.
#include "dmr/l2/dmr_formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "system/syserr.h"

namespace dmr_formats_test {

namespace {

using Word = std::array<uint8_t, 12>;

// Reference arithmetic, bit by bit, independent of the module's tables.
uint8_t RefGfMul(uint8_t a, uint8_t b) {
    uint32_t r = 0, x = a;
    for (int i = 0; i < 8; ++i) {
        if (b & (1u << i)) r ^= x;
        x <<= 1;
        if (x & 0x100u) x ^= 0x11Du;
    }
    return static_cast<uint8_t>(r);
}

uint8_t RefGfPow(uint32_t e) {
    uint8_t r = 1;
    for (uint32_t i = 0; i < e; ++i) r = RefGfMul(r, 2);
    return r;
}

// The received polynomial at a^j (byte i has degree 11 - i).
uint8_t RefSyndrome(const Word& w, uint32_t j) {
    uint8_t s = 0;
    for (uint32_t i = 0; i < 12; ++i) s ^= RefGfMul(w[i], RefGfPow(j * (11 - i)));
    return s;
}

// CRC over a bit string, most significant first, register from 0.
uint32_t RefCrcBits(const std::vector<int>& bits, uint32_t poly, int width) {
    uint32_t reg = 0;
    const uint32_t top = 1u << (width - 1), all = (width == 32) ? 0xFFFFFFFFu : (1u << width) - 1;
    for (int b : bits) {
        const bool fb = ((reg & top) != 0) != (b != 0);
        reg = (reg << 1) & all;
        if (fb) reg ^= poly;
    }
    return reg;
}

void AppendBits(std::vector<int>& bits, uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) bits.push_back((value >> i) & 1);
}

Word Lc(uint8_t seed) {
    Word w{};
    for (uint32_t i = 0; i < 9; ++i) w[i] = static_cast<uint8_t>(seed * 37u + i * 11u + 1u);
    return w;
}

// ---- Header CRC masks

TEST(DmrFormatsHeader, AllZeroHeadersCarryTheirMaskedCheck) {
    // CRC-CCITT of ten zero bytes is 0xFFFF (register 0, result inverted).
    struct Case {
        uint32_t type;
        uint16_t mask;
        uint8_t b10, b11;
    };
    const Case cases[] = {
        {DMR_L2_BURST_DH, DMR_MASK_DATA_HEADER, 0x33, 0x33},
        {DMR_L2_BURST_CK, DMR_MASK_CSBK, 0x5A, 0x5A},
        {DMR_L2_BURST_PI, DMR_MASK_PI_HEADER, 0x96, 0x96},
        {DMR_L2_BURST_MH, DMR_MASK_MBC_HEADER, 0x55, 0x55},
        {DMR_L2_BURST_US, DMR_MASK_USBD, 0xCC, 0xCC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        DMR_L2Burst burst{};
        burst.type = c.type;
        DMR_L2SealBurst(&burst);
        EXPECT_EQ(burst.payload[10], c.b10);
        EXPECT_EQ(burst.payload[11], c.b11);
        EXPECT_TRUE(DMR_L2CheckBurst(&burst));
        EXPECT_TRUE(DMR_HeaderValid(burst.payload, c.mask));
        // The same bytes under another content's mask fail.
        EXPECT_FALSE(DMR_HeaderValid(burst.payload, static_cast<uint16_t>(c.mask ^ 0x0101)));
    }
    // A received all-zero data header with 0x3333 in bytes 10-11 is accepted.
    uint8_t header[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x33, 0x33};
    EXPECT_TRUE(DMR_HeaderValid(header, DMR_MASK_DATA_HEADER));
    header[4] = 0x01;
    EXPECT_FALSE(DMR_HeaderValid(header, DMR_MASK_DATA_HEADER));
}

TEST(DmrFormatsHeader, CorruptCsbkFailsItsCheck) {
    DMR_L2Burst burst{};
    burst.type = DMR_L2_BURST_CK;
    const uint8_t body[10] = {0x3D, 0x00, 0x80, 0x00, 0x00, 0x01, 0x00, 0x00, 0x02, 0x03};
    std::memcpy(burst.payload, body, sizeof body);
    DMR_L2SealBurst(&burst);
    EXPECT_TRUE(DMR_L2CheckBurst(&burst));
    for (uint32_t i = 0; i < 12; ++i) {
        DMR_L2Burst bad = burst;
        bad.payload[i] ^= 0x10;
        EXPECT_FALSE(DMR_L2CheckBurst(&bad)) << "byte " << i;
    }
}

// ---- Data, response and UDT headers

TEST(DmrFormatsHeader, DataHeaderLayouts) {
    struct Case {
        const char* name;
        DMR_DataHeaderFields f;
        uint8_t expect[10];
    };
    auto fields = [] {
        DMR_DataHeaderFields f{};
        f.destination = 0x000102;
        f.source = 0x0A0B0C;
        return f;
    };
    std::vector<Case> cases;
    {
        DMR_DataHeaderFields f = fields();
        f.dpf = DMR_DPF_CONFIRMED;
        f.responseRequested = true;
        f.sap = DMR_SAP_IP;
        f.padOctets = 0x13;
        f.fullMessage = true;
        f.blocksToFollow = 5;
        f.sendSequence = 6;
        cases.push_back({"confirmed", f, {0x53, 0x43, 0x00, 0x01, 0x02, 0x0A, 0x0B, 0x0C, 0x85, 0x68}});
    }
    {
        DMR_DataHeaderFields f = fields();
        f.dpf = DMR_DPF_UNCONFIRMED;
        f.group = true;
        f.sap = DMR_SAP_UDP_IP_COMPRESSION;
        f.padOctets = 0x02;
        f.blocksToFollow = 0x7F;
        f.sendSequence = 6;  // not carried unconfirmed
        cases.push_back({"unconfirmed", f, {0x82, 0x32, 0x00, 0x01, 0x02, 0x0A, 0x0B, 0x0C, 0x7F, 0x00}});
    }
    {
        DMR_DataHeaderFields f = fields();
        f.dpf = DMR_DPF_DEFINED_SHORT;
        f.group = true;
        f.responseRequested = true;
        f.sap = DMR_SAP_SHORT_DATA;
        f.appendedBlocks = 0x25;
        f.ddFormat = 0x2A;
        f.sarq = true;
        f.fullMessage = true;
        f.padOctets = 3;
        f.trailingPadBits = 5;  // bit padding 8 x 3 - 5 + 8 = 27
        cases.push_back({"defined short", f, {0xED, 0xA5, 0x00, 0x01, 0x02, 0x0A, 0x0B, 0x0C, 0xAB, 27}});
    }
    {
        DMR_DataHeaderFields f = fields();
        f.dpf = DMR_DPF_RAW_SHORT;
        f.sap = DMR_SAP_SHORT_DATA;
        f.appendedBlocks = 0x12;
        f.sp = 5;
        f.dp = 3;
        f.fullMessage = true;
        cases.push_back({"raw short", f, {0x1E, 0xA2, 0x00, 0x01, 0x02, 0x0A, 0x0B, 0x0C, 0xAD, 8}});
    }
    {
        DMR_DataHeaderFields f = fields();
        f.dpf = DMR_DPF_RAW_SHORT;
        f.statusForm = true;
        f.sap = DMR_SAP_SHORT_DATA;
        f.appendedBlocks = 0x12;  // forced to 0
        f.sp = 5;
        f.dp = 3;
        f.status = 0x2C5;
        cases.push_back({"status", f, {0x0E, 0xA0, 0x00, 0x01, 0x02, 0x0A, 0x0B, 0x0C, 0xAE, 0xC5}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t h[12];
        DMR_BuildDataHeader(h, &c.f);
        for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(h[i], c.expect[i]) << "byte " << i;
        EXPECT_TRUE(DMR_HeaderValid(h, DMR_MASK_DATA_HEADER));
    }
}

TEST(DmrFormatsHeader, ResponseHeaderRoundTripAndUdtBlocks) {
    DMR_ResponseHeaderFields f{DMR_SAP_IP, 0x123456, 0xABCDEF, 0x45, 0x11, 5};
    uint8_t h[12];
    DMR_BuildResponseHeader(h, &f);
    EXPECT_EQ(h[0], 0x01);
    EXPECT_EQ(h[1], 0x40);
    EXPECT_EQ(h[8], 0x45);
    EXPECT_EQ(h[9], 0x8D);
    DMR_ResponseHeaderFields back{};
    ASSERT_TRUE(DMR_ParseResponseHeader(h, &back));
    EXPECT_EQ(back.sap, f.sap);
    EXPECT_EQ(back.destination, f.destination);
    EXPECT_EQ(back.source, f.source);
    EXPECT_EQ(back.blocksToFollow, f.blocksToFollow);
    EXPECT_EQ(back.classType, f.classType);
    EXPECT_EQ(back.status, f.status);
    h[3] ^= 0x01;
    EXPECT_FALSE(DMR_ParseResponseHeader(h, &back));

    uint8_t udt[12] = {0x00, 0xA0, 0, 0, 1, 0, 0, 2, 0x52, 0x03};
    DMR_SealUdtHeader(udt);
    EXPECT_TRUE(DMR_HeaderValid(udt, DMR_MASK_DATA_HEADER));
    EXPECT_EQ(DMR_UdtAppendedBlocks(udt), 3u);
}

// ---- Reed-Solomon (12,9)

TEST(DmrFormatsRs, ParityTableIsTheRemainderOfTheGenerator) {
    // x^(11-j) mod g(x), g = x^3 + 0x0E x^2 + 0x38 x + 0x40, by long division;
    // a word with one data byte set to 1 carries that row as its parity.
    for (uint32_t j = 0; j < 9; ++j) {
        uint8_t poly[12] = {};
        poly[j] = 1;  // degree 11 - j
        for (uint32_t i = 0; i < 9; ++i) {
            const uint8_t q = poly[i];
            if (q == 0) continue;
            poly[i] = 0;
            poly[i + 1] ^= RefGfMul(q, 0x0E);
            poly[i + 2] ^= RefGfMul(q, 0x38);
            poly[i + 3] ^= RefGfMul(q, 0x40);
        }
        Word w{};
        w[j] = 1;
        DMR_RsEncode1209(w.data(), 0);
        EXPECT_EQ(w[9], poly[9]) << "row " << j;
        EXPECT_EQ(w[10], poly[10]) << "row " << j;
        EXPECT_EQ(w[11], poly[11]) << "row " << j;
    }
    // Known rows of the parity matrix, with the voice LC header mask on top.
    Word first{};
    first[0] = 1;
    DMR_RsEncode1209(first.data(), DMR_RS_MASK_VOICE_LC);
    EXPECT_EQ(first[9], 0x1C ^ 0x96);
    EXPECT_EQ(first[10], 0xBC ^ 0x96);
    EXPECT_EQ(first[11], 0xFD ^ 0x96);
    Word last{};
    last[8] = 1;
    DMR_RsEncode1209(last.data(), 0x123456);
    EXPECT_EQ(last[9], 0x0E ^ 0x12);
    EXPECT_EQ(last[10], 0x38 ^ 0x34);
    EXPECT_EQ(last[11], 0x40 ^ 0x56);
}

TEST(DmrFormatsRs, EncodedWordsHaveZeroSyndromesAndDecodeClean) {
    for (uint8_t seed = 0; seed < 20; ++seed) {
        Word w = Lc(seed);
        DMR_RsEncode1209(w.data(), 0);
        for (uint32_t j = 1; j <= 3; ++j) EXPECT_EQ(RefSyndrome(w, j), 0) << "seed " << int(seed);
        Word masked = w;
        DMR_RsEncode1209(masked.data(), DMR_RS_MASK_TERMINATOR);
        EXPECT_EQ(DMR_RsDecode1209(masked.data(), DMR_RS_MASK_TERMINATOR), 1u);
        EXPECT_EQ(masked, w);  // mask removed in place, nothing else changed
    }
    // All zero (zero bytes skipped) and a wrong mask.
    Word zero{};
    EXPECT_EQ(DMR_RsDecode1209(zero.data(), 0), 1u);
    Word w = Lc(3);
    DMR_RsEncode1209(w.data(), DMR_RS_MASK_VOICE_LC);
    EXPECT_EQ(DMR_RsDecode1209(w.data(), DMR_RS_MASK_TERMINATOR), 0u);
}

TEST(DmrFormatsRs, OneCorruptByteAnywhereIsCorrected) {
    const uint8_t values[] = {0x01, 0x80, 0xFF, 0x5A};
    for (uint8_t seed = 0; seed < 3; ++seed) {
        Word good = Lc(seed);
        DMR_RsEncode1209(good.data(), DMR_RS_MASK_VOICE_LC);
        for (uint32_t pos = 0; pos < 12; ++pos) {
            for (uint8_t v : values) {
                DMR_L2Burst burst{};
                burst.type = DMR_L2_BURST_LC;
                std::memcpy(burst.payload, good.data(), 12);
                burst.payload[pos] ^= v;
                ASSERT_TRUE(DMR_L2CheckBurst(&burst)) << "pos " << pos << " value " << int(v);
                for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(burst.payload[i], good[i]) << "pos " << pos;
                for (uint32_t i = 9; i < 12; ++i) EXPECT_EQ(burst.payload[i], good[i] ^ 0x96) << "pos " << pos;
            }
        }
    }
    // An LC of zero bytes with its only error on a zero byte.
    Word zero{};
    DMR_RsEncode1209(zero.data(), DMR_RS_MASK_VOICE_LC);
    zero[4] = 0x33;
    EXPECT_EQ(DMR_RsDecode1209(zero.data(), DMR_RS_MASK_VOICE_LC), 1u);
    EXPECT_EQ(zero, Word{});
}

TEST(DmrFormatsRs, TwoCorruptBytesAreRejected) {
    const uint8_t values[][2] = {{0x01, 0x01}, {0xFF, 0x02}, {0x5A, 0xC3}};
    Word good = Lc(7);
    DMR_RsEncode1209(good.data(), DMR_RS_MASK_VOICE_LC);
    for (uint32_t p = 0; p < 12; ++p) {
        for (uint32_t q = p + 1; q < 12; ++q) {
            for (const auto& v : values) {
                Word w = good;
                w[p] ^= v[0];
                w[q] ^= v[1];
                EXPECT_EQ(DMR_RsDecode1209(w.data(), DMR_RS_MASK_VOICE_LC), 0u) << p << "," << q;
            }
        }
    }
}

// The remainder of x^p divided by g(x): three bytes of degree 2, 1, 0. A word
// holding it in bytes 9-11 has the syndromes of a single error at degree p.
std::array<uint8_t, 3> RemainderOfPower(uint32_t p) {
    std::array<uint8_t, 3> r{0, 0, 1};  // x^0
    for (uint32_t i = 0; i < p; ++i) {
        const uint8_t top = r[0];
        r = {static_cast<uint8_t>(r[1] ^ RefGfMul(top, 0x0E)), static_cast<uint8_t>(r[2] ^ RefGfMul(top, 0x38)),
             RefGfMul(top, 0x40)};
    }
    return r;
}

TEST(DmrFormatsRs, SingleErrorBeyondTheWordIsRejected) {
    struct Case {
        uint32_t degree;
        uint32_t result;
    };
    // Degrees 0..11 are bytes 11..0 and are corrected; 12 and more lie outside
    // the shortened word: more than one byte is in error.
    const Case cases[] = {{11, 1}, {9, 1}, {12, 0}, {20, 0}, {254, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degree);
        const auto r = RemainderOfPower(c.degree);
        Word w{};
        w[9] = r[0];
        w[10] = r[1];
        w[11] = r[2];
        for (uint32_t j = 1; j <= 3; ++j) ASSERT_EQ(RefSyndrome(w, j), RefGfPow(j * c.degree % 255));
        Word before = w;
        EXPECT_EQ(DMR_RsDecode1209(w.data(), 0), c.result);
        if (c.result == 1) {
            before[11 - c.degree] ^= 1;  // the error value is 1
            EXPECT_EQ(w, before);
        }
    }
}

// ---- Confirmed blocks (CRC-9)

TEST(DmrFormatsBlocks, ConfirmedBlockCrc9PayloadThenSerial) {
    struct Case {
        uint32_t rate;
        uint32_t payload;
        uint16_t mask;
    };
    const Case cases[] = {
        {DMR_RATE_HALF, 10, 0x0F0},
        {DMR_RATE_THREE_QUARTER, 16, 0x1FF},
        {DMR_RATE_ONE, 22, 0x10F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        ASSERT_EQ(DMR_BlockPayloadBytes(c.rate, true), c.payload);
        EXPECT_EQ(DMR_MessageCrcOffset(c.rate), c.payload - 2);  // the last 4 of 12, 18, 24
        EXPECT_EQ(DMR_BlockPayloadBytes(c.rate, false), c.payload + 2);
        uint8_t block[26] = {};
        for (uint32_t i = 0; i < c.payload; ++i) block[2 + i] = static_cast<uint8_t>(i * 29u + 7u);
        const uint8_t serial = 0x5B;
        DMR_ConfirmedBlockSeal(block, c.rate, serial);

        // Reference: payload bits then the 7 serial bits, register 0,
        // inverted, XOR the rate mask.
        std::vector<int> bits;
        for (uint32_t i = 0; i < c.payload; ++i) AppendBits(bits, block[2 + i], 8);
        AppendBits(bits, serial, 7);
        const uint16_t expect = static_cast<uint16_t>(RefCrcBits(bits, 0x059, 9) ^ 0x1FF ^ c.mask);
        EXPECT_EQ(block[0] >> 1, serial);
        EXPECT_EQ(((block[0] & 1u) << 8) | block[1], expect);
        // The serial in front of the payload gives another value.
        std::vector<int> wrong;
        AppendBits(wrong, serial, 7);
        for (uint32_t i = 0; i < c.payload; ++i) AppendBits(wrong, block[2 + i], 8);
        EXPECT_NE(static_cast<uint16_t>(RefCrcBits(wrong, 0x059, 9) ^ 0x1FF ^ c.mask), expect);

        uint8_t got = 0;
        EXPECT_TRUE(DMR_ConfirmedBlockValid(block, c.rate, &got));
        EXPECT_EQ(got, serial);
        uint8_t bad[26];
        std::memcpy(bad, block, sizeof bad);
        bad[0] ^= 0x02;  // serial bit 0
        EXPECT_FALSE(DMR_ConfirmedBlockValid(bad, c.rate, &got));
        std::memcpy(bad, block, sizeof bad);
        bad[1 + c.payload] ^= 0x80;  // last payload byte
        EXPECT_FALSE(DMR_ConfirmedBlockValid(bad, c.rate, &got));
        std::memcpy(bad, block, sizeof bad);
        bad[2 + c.payload] ^= 0xFF;  // beyond the block's payload: not covered
        EXPECT_TRUE(DMR_ConfirmedBlockValid(bad, c.rate, &got));
    }
}

// ---- Message CRC-32

TEST(DmrFormatsBlocks, MessageCrc32SwapsPairsAndChains) {
    // Pairs swapped, "214365879" is read as "123456789": CRC-32 (0x04C11DB7,
    // register 0, no final XOR) 0x89A1897F, held byte-reversed.
    const uint8_t digits[] = {'2', '1', '4', '3', '6', '5', '8', '7', '9'};
    EXPECT_EQ(DMR_MessageCrc32Update(digits, 9, 0), 0x7F89A189u);
    // Chained over blocks in order: the same value.
    uint32_t running = DMR_MessageCrc32Update(digits, 4, 0);
    running = DMR_MessageCrc32Update(digits + 4, 5, running);
    EXPECT_EQ(running, 0x7F89A189u);

    // A two-block rate 1/2 unconfirmed message: 12 bytes, then 8 bytes and
    // the CRC in bytes 8-11 of the last block; longer than one internal chunk.
    std::vector<uint8_t> message(140);
    for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i * 13u + 5u);
    std::vector<int> bits;
    for (size_t i = 0; i < message.size(); i += 2) {
        AppendBits(bits, message[i + 1], 8);
        AppendBits(bits, message[i], 8);
    }
    const uint32_t ref = RefCrcBits(bits, 0x04C11DB7u, 32);
    const uint32_t refReversed = (ref >> 24) | ((ref >> 8) & 0xFF00u) | ((ref << 8) & 0xFF0000u) | (ref << 24);
    running = 0;
    for (size_t off = 0; off < message.size(); off += 12) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(12, message.size() - off));
        running = DMR_MessageCrc32Update(message.data() + off, n, running);
    }
    EXPECT_EQ(running, refReversed);
    uint8_t crc[4];
    DMR_MessageCrc32Put(crc, running);
    EXPECT_EQ(crc[0], static_cast<uint8_t>(refReversed >> 24));
    EXPECT_TRUE(DMR_MessageCrc32Matches(crc, running));
    crc[3] ^= 1;
    EXPECT_FALSE(DMR_MessageCrc32Matches(crc, running));
}

// ---- MBC / UDT running block CRC

TEST(DmrFormatsBlocks, BlockChainCrcOverWholeBlocksThenLastTen) {
    uint8_t blocks[3][12];
    for (uint32_t b = 0; b < 3; ++b) {
        for (uint32_t i = 0; i < 12; ++i) blocks[b][i] = static_cast<uint8_t>(b * 40u + i * 3u);
    }
    blocks[0][0] &= 0x7F;
    blocks[1][0] &= 0x7F;
    blocks[2][0] |= 0x80;
    uint16_t running = DMR_BLOCK_CRC_START;
    running = DMR_BlockCrcUpdate(blocks[0], 12, running);
    running = DMR_BlockCrcUpdate(blocks[1], 12, running);
    DMR_BlockCrcSealLast(blocks[2], running);
    // Reference: CRC-CCITT, register 0, inverted, over 12 + 12 + 10 bytes,
    // no mask.
    std::vector<int> bits;
    for (uint32_t b = 0; b < 3; ++b) {
        for (uint32_t i = 0; i < (b < 2 ? 12u : 10u); ++i) AppendBits(bits, blocks[b][i], 8);
    }
    const uint16_t ref = static_cast<uint16_t>(~RefCrcBits(bits, 0x1021, 16));
    EXPECT_EQ((blocks[2][10] << 8) | blocks[2][11], ref);
    EXPECT_TRUE(DMR_BlockCrcLastValid(blocks[2], running));
    EXPECT_FALSE(DMR_MbcBlockIsLast(blocks[1]));
    EXPECT_TRUE(DMR_MbcBlockIsLast(blocks[2]));
    blocks[2][10] ^= 0x40;
    EXPECT_FALSE(DMR_BlockCrcLastValid(blocks[2], running));
}

// ---- Short LC, reverse channel, embedded LC

TEST(DmrFormatsLc, ShortLcIsShiftedByFourBitsWithCrc8) {
    uint8_t sent[5];
    DMR_ShortLcBuild(0x1234567, sent);
    // CRC-8 (0x07) of 01 23 45 67 is 0xC0; 28 data bits, CRC, 4 pad bits.
    const uint8_t expectSent[5] = {0x12, 0x34, 0x56, 0x7C, 0x00};
    EXPECT_EQ(0, std::memcmp(sent, expectSent, 5));
    uint8_t got[5];
    EXPECT_TRUE(DMR_ShortLcReceive(sent, got));
    const uint8_t expectShifted[5] = {0x01, 0x23, 0x45, 0x67, 0xC0};
    EXPECT_EQ(0, std::memcmp(got, expectShifted, 5));

    DMR_L2Burst burst{};
    burst.type = DMR_L2_BURST_CS;
    std::memcpy(burst.payload, sent, 5);
    EXPECT_TRUE(DMR_L2CheckBurst(&burst));
    EXPECT_EQ(0, std::memcmp(burst.payload, expectShifted, 5));  // delivered shifted

    for (uint32_t bit = 0; bit < 36; ++bit) {
        uint8_t bad[5];
        std::memcpy(bad, sent, 5);
        bad[bit / 8] ^= static_cast<uint8_t>(0x80u >> (bit % 8));
        EXPECT_FALSE(DMR_ShortLcReceive(bad, got)) << "bit " << bit;
    }
}

TEST(DmrFormatsLc, ReverseChannelCrc7XorMask) {
    // Known encodings: 4 RC bits, then CRC-7 XOR 0x7A in the next 7 bits.
    struct Case {
        uint8_t rc, b0, b1;
    };
    const Case cases[] = {{0x0, 0x0F, 0x40}, {0x1, 0x1B, 0xA0}, {0x5, 0x5C, 0xC0}, {0xA, 0xA8, 0x40}, {0xF, 0xFB, 0xC0}};
    for (const Case& c : cases) {
        uint8_t out[2];
        DMR_ReverseChannelBuild(c.rc, out);
        EXPECT_EQ(out[0], c.b0) << int(c.rc);
        EXPECT_EQ(out[1], c.b1) << int(c.rc);
    }
    for (uint8_t rc = 0; rc < 16; ++rc) {
        // The unmasked check makes the 11 bits a multiple of the generator.
        std::vector<int> bits;
        AppendBits(bits, rc, 4);
        AppendBits(bits, DMR_ReverseChannelCrc7(rc), 7);
        EXPECT_EQ(RefCrcBits(bits, 0x27, 7), 0u) << int(rc);
        uint8_t out[2];
        DMR_ReverseChannelBuild(rc, out);
        EXPECT_TRUE(DMR_ReverseChannelValid(out));
        for (uint32_t bit = 0; bit < 11; ++bit) {
            uint8_t bad[2] = {out[0], out[1]};
            bad[bit / 8] ^= static_cast<uint8_t>(0x80u >> (bit % 8));
            EXPECT_FALSE(DMR_ReverseChannelValid(bad)) << int(rc) << " bit " << bit;
        }
    }
    const uint8_t unmasked[2] = {0x00, 0x00};  // CRC-7 of 0 is 0, without the XOR
    EXPECT_FALSE(DMR_ReverseChannelValid(unmasked));
}

TEST(DmrFormatsLc, EmbeddedLcChecksumIsSumModulo31) {
    uint8_t lc[10] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    EXPECT_EQ(DMR_EmbeddedLcChecksum(lc), 1u);  // 2295 mod 31
    DMR_EmbeddedLcSeal(lc);
    EXPECT_TRUE(DMR_EmbeddedLcValid(lc));
    lc[9] |= 0xE0;  // only the low 5 bits count
    EXPECT_TRUE(DMR_EmbeddedLcValid(lc));
    const uint8_t thirtyOne[10] = {31, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(DMR_EmbeddedLcValid(thirtyOne));  // 31 mod 31 = 0
    lc[2] = 0xFE;
    EXPECT_FALSE(DMR_EmbeddedLcValid(lc));
}

// ---- Data terminator

TEST(DmrFormatsLc, TerminatorIsDataOnlyFor0x30WithoutReception) {
    struct Case {
        uint8_t byte0;
        bool reception;
        bool data;
    };
    const Case cases[] = {
        {0x30, false, true}, {0xB0, false, true}, {0x70, false, true}, {0x30, true, false},
        {0x00, false, false}, {0x31, false, false}, {0x20, false, false}, {0xF0, true, false},
    };
    for (const Case& c : cases) {
        Word w{};
        w[0] = c.byte0;
        EXPECT_EQ(DMR_IsDataTerminator(w.data(), c.reception), c.data) << std::hex << int(c.byte0) << " " << c.reception;
    }
}

TEST(DmrFormatsLc, DataTerminatorBuildAndParse) {
    SYSERR_ResetForTest();
    DMR_DataTerminatorFields f{0x00ABCD, 0x123456, true, false, true, true, 5};
    DMR_L2Burst burst{};
    burst.type = DMR_L2_BURST_TC;
    DMR_BuildDataTerminator(burst.payload, &f);
    const uint8_t expect[9] = {0x30, 0x00, 0x00, 0xAB, 0xCD, 0x12, 0x34, 0x56, 0xAD};
    EXPECT_EQ(0, std::memcmp(burst.payload, expect, 9));
    EXPECT_EQ(SYSERR_RecentCount(), 0u);
    burst.payload[6] ^= 0x44;
    ASSERT_TRUE(DMR_L2CheckBurst(&burst));  // corrected with the terminator mask
    DMR_DataTerminatorFields back{};
    DMR_ParseDataTerminator(burst.payload, &back);
    EXPECT_EQ(back.destination, f.destination);
    EXPECT_EQ(back.source, f.source);
    EXPECT_EQ(back.group, f.group);
    EXPECT_EQ(back.responseRequested, f.responseRequested);
    EXPECT_EQ(back.fullMessage, f.fullMessage);
    EXPECT_EQ(back.resync, f.resync);
    EXPECT_EQ(back.sendSequence, 5);

    // A send sequence number above 7: error report 154, low 3 bits used.
    f.sendSequence = 9;
    DMR_BuildDataTerminator(burst.payload, &f);
    EXPECT_EQ(burst.payload[8] & 7, 1);
    ASSERT_GE(SYSERR_RecentCount(), 1u);
    EXPECT_EQ(SYSERR_RecentAt(SYSERR_RecentCount() - 1)->code, DMR_ERR_TERMINATOR_SEQUENCE);
}

}  // namespace

}  // namespace dmr_formats_test
