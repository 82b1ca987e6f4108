// CRC routines against published check values, a plain bit-by-bit model of
// each register and chained computation.
#include "system/util_crc.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

namespace util_crc_test {

namespace {

const uint8_t* Digits() { return reinterpret_cast<const uint8_t*>("123456789"); }

// Bit-by-bit model of an MSB-first CRC of 'width' bits (init, no reflection,
// no final XOR): the independent reference for the table-driven routines.
uint32_t BitwiseMsb(const uint8_t* data, size_t n, unsigned width, uint32_t poly, uint32_t reg) {
    const uint32_t top = 1u << (width - 1);
    const uint32_t mask = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
    for (size_t i = 0; i < n; ++i) {
        for (int b = 7; b >= 0; --b) {
            const bool in = ((data[i] >> b) & 1u) != 0;
            const bool fb = ((reg & top) != 0) != in;
            reg = (reg << 1) & mask;
            if (fb) reg ^= poly;
        }
    }
    return reg;
}

uint32_t BitwiseReflected32(const uint8_t* data, size_t n) {
    uint32_t reg = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        reg ^= data[i];
        for (int b = 0; b < 8; ++b) reg = (reg & 1u) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
    }
    return ~reg;
}

TEST(UtilCrc, PublishedCheckValues) {
    // CRC catalogue check values over "123456789".
    EXPECT_EQ(UTIL_Crc16(Digits(), 9), 0xCE3C);                              // CRC-16/GSM
    EXPECT_EQ(UTIL_Crc32Update(Digits(), 9, 0), 0xCBF43926u);                // CRC-32/ISO-HDLC
    EXPECT_EQ(UTIL_Crc32MsbUpdate(Digits(), 9, 0, 0xFFFFFFFFu), 0xFC891918u);  // CRC-32/BZIP2
    EXPECT_EQ(UTIL_Crc32MsbUpdate(Digits(), 9, 0xFFFFFFFFu, 0), 0x0376E6E7u);  // CRC-32/MPEG-2
    EXPECT_EQ(UTIL_Crc32MsbUpdate(Digits(), 9, 0xFFFFFFFFu, 0xFFFFFFFFu), 0x765E7680u);  // CRC-32/CKSUM
    EXPECT_EQ(UTIL_Crc8(Digits(), 9, 0x07, 0x00, 0x00), 0xF4);  // CRC-8/SMBUS
    EXPECT_EQ(UTIL_Crc8(Digits(), 9, 0x07, 0x55, 0x55), 0xA1);  // CRC-8/I-432-1: init 0 -> crc = 0 ^ 0x55
    EXPECT_EQ(UTIL_Crc8(Digits(), 9, 0x9B, 0x00, 0xFF), 0xDA);  // CRC-8/CDMA2000
    EXPECT_EQ(UTIL_Crc8(Digits(), 9, 0x2F, 0xFF, 0x00), 0xDF);  // CRC-8/AUTOSAR: init FF -> crc = FF ^ FF
    EXPECT_EQ(UTIL_Crc8(Digits(), 9, 0x07, 0x00, 0x00), 0xF4);  // table rebuilt back for 0x07
}

TEST(UtilCrc, EmptyInputGivesStartValue) {
    EXPECT_EQ(UTIL_Crc16(nullptr, 0), 0xFFFF);
    EXPECT_EQ(UTIL_Crc32Update(nullptr, 0, 0), 0u);
    EXPECT_EQ(UTIL_Crc9Update(nullptr, 0, 0x1FF), 0x1FF);
}

TEST(UtilCrc, TablesMatchBitwiseRegisterModel) {
    std::mt19937 rng(7);
    std::vector<uint8_t> data(300);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    for (size_t n : {size_t{1}, size_t{2}, size_t{17}, data.size()}) {
        const uint8_t* d = data.data();
        SCOPED_TRACE(n);
        EXPECT_EQ(UTIL_Crc16(d, n), static_cast<uint16_t>(~BitwiseMsb(d, n, 16, 0x1021, 0)));
        EXPECT_EQ(UTIL_Crc32MsbUpdate(d, n, 0x12345678u, 0), BitwiseMsb(d, n, 32, 0x04C11DB7u, 0x12345678u));
        EXPECT_EQ(UTIL_Crc32Update(d, n, 0), BitwiseReflected32(d, n));
        EXPECT_EQ(UTIL_Crc9Update(d, n, 0x1FF), BitwiseMsb(d, n, 9, 0x059, 0) ^ 0x1FFu);
        for (uint8_t poly : {uint8_t{0x07}, uint8_t{0x31}, uint8_t{0x9B}, uint8_t{0x07}}) {
            EXPECT_EQ(UTIL_Crc8(d, n, poly, 0, 0x5A), BitwiseMsb(d, n, 8, poly, 0x5A)) << int(poly);
        }
    }
}

TEST(UtilCrc, ChainedCallsEqualOneCall) {
    std::array<uint8_t, 40> data{};
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
    const uint8_t* d = data.data();
    const size_t n = data.size();
    for (size_t split = 0; split <= n; ++split) {
        SCOPED_TRACE(split);
        const size_t rest = n - split;
        EXPECT_EQ(UTIL_Crc32Update(d + split, rest, UTIL_Crc32Update(d, split, 0)), UTIL_Crc32Update(d, n, 0));
        EXPECT_EQ(UTIL_Crc16Update(d + split, rest, UTIL_Crc16Update(d, split, 0xFFFF)), UTIL_Crc16(d, n));
        EXPECT_EQ(UTIL_Crc9Update(d + split, rest, UTIL_Crc9Update(d, split, 0x1FF)), UTIL_Crc9Update(d, n, 0x1FF));
        EXPECT_EQ(UTIL_Crc32MsbUpdate(d + split, rest, UTIL_Crc32MsbUpdate(d, split, 0, ~0u), ~0u),
                  UTIL_Crc32MsbUpdate(d, n, 0, ~0u));
        EXPECT_EQ(UTIL_Crc8(d + split, rest, 0x07, 0x55, UTIL_Crc8(d, split, 0x07, 0x55, 0x55)),
                  UTIL_Crc8(d, n, 0x07, 0x55, 0x55));
    }
}

// Over-the-air DMR rate-3/4 confirmed data blocks: the CRC-9 runs over the 16
// data bytes and then the 7-bit block serial number; for rate 3/4 the
// inversion and the mask cancel, so the transmitted value is the plain
// remainder. The byte-wise routine covers the data; the serial number's 7
// bits are folded in bit by bit here.
TEST(UtilCrc, Crc9MatchesDmrConfirmedDataBlocks) {
    struct Vector {
        std::array<uint8_t, 16> data;
        uint8_t serial;
        uint16_t crc9;
    };
    const Vector vectors[] = {
        {{0x47, 0x00, 0x4d, 0x00, 0x50, 0x00, 0x54, 0x00, 0x2e, 0x00, 0x4a, 0x00, 0x47, 0x00, 0x41, 0x00}, 17, 459},
        {{0x2e, 0x00, 0x57, 0x00, 0x47, 0x00, 0x54, 0x00, 0x50, 0x00, 0x44, 0x00, 0x2e, 0x00, 0x4a, 0x00}, 16, 138},
        {{0x41, 0x00, 0x47, 0x00, 0x54, 0x00, 0x2e, 0x00, 0x41, 0x00, 0x47, 0x00, 0x2e, 0x00, 0x54, 0x00}, 2, 2},
        {{0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x4d, 0x00, 0x4d, 0x00, 0x47, 0x00, 0x54, 0x00, 0x2e, 0x00}, 0, 409},
    };
    for (const Vector& v : vectors) {
        uint32_t reg = UTIL_Crc9Update(v.data.data(), 16, 0x1FF) ^ 0x1FFu;
        for (int b = 6; b >= 0; --b) {
            const bool fb = (((reg >> 8) & 1u) != 0) != (((v.serial >> b) & 1u) != 0);
            reg = (reg << 1) & 0x1FFu;
            if (fb) reg ^= 0x059u;
        }
        EXPECT_EQ(reg, v.crc9) << int(v.serial);
    }
}

}  // namespace

}  // namespace util_crc_test
