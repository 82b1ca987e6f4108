// Run-length coding: the coded form of known inputs, round trips of
// awkward inputs, and decoding of truncated or oversized streams.
#include "system/util_rle.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace util_rle_test {

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Compress(const Bytes& in) {
    Bytes out(UTIL_RleMaxCompressedSize(static_cast<uint32_t>(in.size())) + 8, 0xCC);
    const uint32_t n = UTIL_RleCompress(in.data(), out.data(), static_cast<uint32_t>(in.size()));
    EXPECT_LE(n, UTIL_RleMaxCompressedSize(static_cast<uint32_t>(in.size())));
    out.resize(n);
    return out;
}

Bytes Decompress(const Bytes& coded, uint32_t room, uint32_t* consumed) {
    Bytes out(room + 1, 0xCC);
    uint32_t size = room;
    *consumed = UTIL_RleDecompress(coded.data(), out.data(), static_cast<uint32_t>(coded.size()), &size);
    EXPECT_EQ(out[room], 0xCC) << "wrote past the room";
    out.resize(size);
    return out;
}

TEST(UtilRle, CodedForms) {
    struct Case {
        Bytes in;
        Bytes coded;
    };
    const Case cases[] = {
        {Bytes(10, 0x41), {0x00, 0x00, 0x09, 0x41}},
        // 0x00 is present, so the marker is the lowest absent value 0x01.
        {{0x00, 0x02, 0x02, 0x02, 0x02}, {0x01, 0x00, 0x01, 0x03, 0x02}},
        {{0x41, 0x41, 0x41}, {0x00, 0x41, 0x41, 0x41}},  // short runs stay literal
        {Bytes(128, 0x07), {0x00, 0x00, 0x7F, 0x07}},        // count 127, the largest in one byte
        {Bytes(129, 0x07), {0x00, 0x00, 0x80, 0x80, 0x07}},  // count 128 needs two
        {Bytes(200, 0x07), {0x00, 0x00, 0x80, 0xC7, 0x07}},  // count 199 in two bytes
        {Bytes(32769, 0x07), {0x00, 0x00, 0xFF, 0xFF, 0x07, 0x07}},  // longest run, then one more
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Compress(c.in), c.coded) << c.in.size();
    }
    EXPECT_EQ(UTIL_RleCompress(nullptr, nullptr, 0), 0u);
}

TEST(UtilRle, MarkerRunsAreEscaped) {
    // Every byte value occurs; 0x05 least often, so it is the marker and its
    // runs of 1..3 and 4+ must all be escaped.
    Bytes in;
    for (int v = 0; v < 256; ++v) {
        if (v != 5) in.insert(in.end(), 16, static_cast<uint8_t>(v));
    }
    for (int run : {1, 2, 3, 4}) {
        in.insert(in.end(), static_cast<size_t>(run), 0x05);
        in.push_back(0x09);
    }
    const Bytes coded = Compress(in);
    ASSERT_EQ(coded[0], 0x05);
    uint32_t consumed = 0;
    EXPECT_EQ(Decompress(coded, static_cast<uint32_t>(in.size()), &consumed), in);
    EXPECT_EQ(consumed, coded.size());
}

TEST(UtilRle, RandomInputsRoundTrip) {
    std::mt19937 rng(11);
    for (int trial = 0; trial < 50; ++trial) {
        Bytes in;
        const int pieces = 1 + static_cast<int>(rng() % 40);
        for (int p = 0; p < pieces; ++p) {
            const auto value = static_cast<uint8_t>(rng() % 6);  // few values: runs and markers
            const uint32_t run = (rng() % 8 == 0) ? 100 + rng() % 40000 : 1 + rng() % 5;
            in.insert(in.end(), run, value);
        }
        const Bytes coded = Compress(in);
        uint32_t consumed = 0;
        ASSERT_EQ(Decompress(coded, static_cast<uint32_t>(in.size()), &consumed), in);
        ASSERT_EQ(consumed, coded.size());
    }
}

TEST(UtilRle, DecodingStopsBeforeAnItemThatDoesNotFit) {
    const Bytes coded = {0x00, 0x41, 0x42, 0x00, 0x09, 0x43, 0x44};  // A B C*10 D
    uint32_t consumed = 0;
    EXPECT_EQ(Decompress(coded, 5, &consumed), (Bytes{0x41, 0x42}));
    EXPECT_EQ(consumed, 3u);
    EXPECT_EQ(Decompress(coded, 12, &consumed), (Bytes{0x41, 0x42, 0x43, 0x43, 0x43, 0x43, 0x43, 0x43, 0x43, 0x43,
                                                       0x43, 0x43}));
    EXPECT_EQ(consumed, 6u);
    uint32_t size = 7;
    EXPECT_EQ(UTIL_RleDecompress(coded.data(), nullptr, 0, &size), 0u);
    EXPECT_EQ(size, 0u);
}

TEST(UtilRle, TruncatedStreamsStopBeforeTheCutItem) {
    Bytes in = {0x10, 0x10, 0x10, 0x10, 0x10, 0x00, 0x00, 0x20};
    in.insert(in.end(), 300, 0x30);
    in.push_back(0x40);
    const Bytes coded = Compress(in);
    // Feeding every prefix: whatever is decoded is a prefix of the input and
    // what was consumed decodes to exactly that.
    for (size_t cut = 0; cut <= coded.size(); ++cut) {
        const Bytes prefix(coded.begin(), coded.begin() + static_cast<ptrdiff_t>(cut));
        uint32_t consumed = 0;
        const Bytes out = Decompress(prefix, static_cast<uint32_t>(in.size()), &consumed);
        ASSERT_LE(consumed, cut);
        ASSERT_TRUE(std::equal(out.begin(), out.end(), in.begin())) << cut;
        uint32_t again = 0;
        const Bytes consumedOnly(coded.begin(), coded.begin() + consumed);
        ASSERT_EQ(Decompress(consumedOnly, static_cast<uint32_t>(in.size()), &again), out) << cut;
    }
}

}  // namespace

}  // namespace util_rle_test
