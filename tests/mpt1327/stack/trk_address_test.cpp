// Trunked address packing: the prefix/ident form with its escape above
// 0xFF1FFF, the 9 + 15 bit form of format 2, and what each direction drops
// or lets spread because neither masks its inputs.
#include <gtest/gtest.h>

#include "mpt1327/stack/trk_address.h"

namespace trk_address_test {

namespace {

struct Case {
    const char* name;
    uint32_t format;
    bool unpack;     // value unpacks to {high, low}; otherwise only pack
    uint32_t value;  // packed value to unpack
    uint16_t high;
    uint16_t low;
    uint32_t packed;  // {high, low} packed again
};

constexpr Case kCases[] = {
    {"largest prefix/ident value round-trips", 1, true, 0x0FFFFF, 127, 8191, 0x0FFFFF},
    {"bits 20-23 dropped below the escape", 1, true, 0xFF1FFF, 120, 8191, 0x0F1FFF},
    {"first escape value round-trips", 1, true, 0xFF2000, 255, 0x2000, 0xFF2000},
    {"largest escape value", 1, true, 0xFFFFFF, 255, 0xFFFF, 0xFFFFFF},
    {"bit 24 alone is dropped", 1, true, 0x1000000, 0, 0, 0},
    {"another format takes the prefix/ident form", 7, true, 0x0FFFFF, 127, 8191, 0x0FFFFF},
    {"ident above 8191 packs as two halves", 1, false, 0, 5, 0x2000, 0x052000},
    {"prefix above 127 spreads into bit 20", 1, false, 0, 200, 8191, 0x191FFF},
    {"format 2 largest value", 2, true, 0xFFFFFF, 511, 0x7FFF, 0xFFFFFF},
    {"format 2 bit 15 is the high part", 2, true, 0x8000, 1, 0, 0x8000},
    {"format 2 low part above 0x7FFF spreads", 2, false, 0, 1, 0x8001, 0x8001},
};

TEST(TrkAddress, UnpacksAndPacksEachFormAsTheTablesSay) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        if (c.unpack) {
            const TRK_AddressParts parts = TRK_UnpackAddress({c.format, c.value});
            EXPECT_EQ(parts.format, c.format);
            EXPECT_EQ(parts.high, c.high);
            EXPECT_EQ(parts.low, c.low);
        }
        const TRK_PackedAddress packed = TRK_PackAddress({c.format, c.high, c.low});
        EXPECT_EQ(packed.format, c.format);
        EXPECT_EQ(packed.value, c.packed);
    }
}

}  // namespace

}  // namespace trk_address_test
