// TEA against the published test vectors (block and key as big-endian
// words in bytes).
#include "system/util_tea.h"

#include <gtest/gtest.h>

#include <array>

namespace util_tea_test {

namespace {

TEST(UtilTea, PublishedVectors) {
    // Key and blocks are kept as bytes in big-endian word order, so the expected values are the
    // same on any host.
    struct Vector {
        std::array<uint8_t, 16> key;
        std::array<uint8_t, 8> plain;
        std::array<uint8_t, 8> cipher;
    };
    constexpr std::array<uint8_t, 16> kZeroKey{};
    constexpr std::array<uint8_t, 16> kKey = {0x01, 0x23, 0x45, 0x67, 0x12, 0x34, 0x56, 0x78,
                                              0x23, 0x45, 0x67, 0x89, 0x34, 0x56, 0x78, 0x9A};
    constexpr std::array<uint8_t, 8> kZero{};
    constexpr std::array<uint8_t, 8> kCount = {1, 2, 3, 4, 5, 6, 7, 8};
    const Vector vectors[] = {
        {kZeroKey, kZero, {0x41, 0xea, 0x3a, 0x0a, 0x94, 0xba, 0xa9, 0x40}},
        {kZeroKey, kCount, {0x6a, 0x2f, 0x9c, 0xf3, 0xfc, 0xcf, 0x3c, 0x55}},
        {kKey, kZero, {0x34, 0xe9, 0x43, 0xb0, 0x90, 0x0f, 0x5d, 0xcb}},
        {kKey, kCount, {0x77, 0x3d, 0xc1, 0x79, 0x87, 0x8a, 0x81, 0xc0}},
    };
    for (const Vector& v : vectors) {
        // Encryption works in place and returns the block it was given, so the constant plaintext
        // is copied first.
        std::array<uint8_t, 8> block = v.plain;
        EXPECT_EQ(UTIL_TeaEncryptBlock(block.data(), v.key.data()), block.data());
        EXPECT_EQ(block, v.cipher);
    }
}

TEST(UtilTea, WordFormTakesNumericWords) {
    // This is the last vector above in word form: bytes 01 02 03 04 become 0x01020304, and the
    // cipher bytes 77 3d c1 79 become 0x773dc179. The word function therefore takes values, not
    // bytes in memory order.
    uint32_t v[2] = {0x01020304u, 0x05060708u};
    const uint32_t k[4] = {0x01234567u, 0x12345678u, 0x23456789u, 0x3456789Au};
    UTIL_TeaEncryptWords(v, k);
    EXPECT_EQ(v[0], 0x773dc179u);
    EXPECT_EQ(v[1], 0x878a81c0u);
}

}  // namespace

}  // namespace util_tea_test
