// MPT1327 address matching: the masked comparison over n of the 20 address
// bits, the address check against the own address (the MPT1327 network of
// the trunked configuration: prefix 1, ident 2001) and the group list, the
// test of an unpacked address, and the callable idents.
#include "mpt1327/stack/mpt_address_match.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "system/os_heap.h"
#include "system/syserr.h"
#include "tests/trunking/trk_support.h"
#include "trunking/core/trk_channel_table.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_options.h"

namespace mpt_address_match_test {

namespace {

constexpr uint16_t kOwnPrefix = 1;
constexpr uint16_t kOwnIdent = 2001;
constexpr uint16_t kNone = MPT_NO_IDENT;

constexpr uint8_t kOwn1 = MPT_ADDR_IDENT1_OWN;
constexpr uint8_t kListed1 = MPT_ADDR_IDENT1_LISTED;
constexpr uint8_t kAll1 = MPT_ADDR_IDENT1_ALL;
constexpr uint8_t kOwn2 = MPT_ADDR_IDENT2_OWN;
constexpr uint8_t kListed2 = MPT_ADDR_IDENT2_LISTED;
constexpr uint8_t kAll2 = MPT_ADDR_IDENT2_ALL;

// The report codes raised since the last call.
std::vector<uint32_t> Reports() {
    std::vector<uint32_t> codes;
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) codes.push_back(SYSERR_RecentAt(i)->code);
    SYSERR_ResetForTest();
    return codes;
}

struct Listed {
    uint16_t prefix;
    uint16_t ident;
};

// A heap list as the application hands it over, sorted by packed address.
void SetList(const std::vector<Listed>& rows) {
    auto* entries =
        static_cast<TRK_AddressEntry*>(OS_Calloc(static_cast<uint32_t>(rows.size()), sizeof(TRK_AddressEntry)));
    for (size_t i = 0; i < rows.size(); ++i) {
        entries[i].address = TRK_PackAddress({TRK_ADDRESS_FORMAT_MPT1327, rows[i].prefix, rows[i].ident});
        entries[i].flags = 1;
    }
    TRK_SetAddressList({entries, static_cast<uint8_t>(rows.size())});
}

TEST(MptAddressCompare, OrdersByMaskedPrefixThenMaskedIdent) {
    struct Case {
        const char* name;
        uint16_t prefix_a, ident_a, prefix_b, ident_b;
        uint32_t n;
        int expected;
    };
    const Case cases[] = {
        {"n 20 equal", 1, 2001, 1, 2001, 20, 0},
        {"n 20 prefix decides before the ident", 1, 8000, 2, 5, 20, -1},
        {"n 20 idents unsigned", 1, 8000, 1, 5, 20, 1},
        {"n 20 prefix bits above 7 ignored", 0x81, 5, 0x01, 5, 20, 0},
        {"n 20 ident bits above 13 ignored", 1, 0x2005, 1, 5, 20, 0},
        {"n 13 ignores the prefix", 1, 100, 2, 100, 13, 0},
        {"n 13 ignores the prefix even when the idents differ", 127, 99, 0, 100, 13, -1},
        {"n 14 compares the lowest prefix bit", 1, 100, 2, 100, 14, 1},
        {"n 14 ignores the prefix bits above it", 1, 100, 3, 100, 14, 0},
        {"n 3 compares the low 3 ident bits", 1, 9, 5, 1, 3, 0},
        {"n 3 differing low bits", 1, 10, 1, 9, 3, 1},
        {"n 0 matches all", 127, 8191, 0, 0, 0, 0},
    };
    SYSERR_ResetForTest();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MPT_CompareAddress(c.prefix_a, c.ident_a, c.prefix_b, c.ident_b, c.n), c.expected);
        EXPECT_EQ(-MPT_CompareAddress(c.prefix_b, c.ident_b, c.prefix_a, c.ident_a, c.n), c.expected);
    }
    EXPECT_EQ(Reports(), std::vector<uint32_t>{});
}

// Two addresses differing in one bit of prefix:ident compare equal exactly
// when that bit lies at or above the width: every entry of the mask table.
TEST(MptAddressCompare, EachWidthComparesExactlyTheLowBits) {
    for (uint32_t n = 0; n <= MPT_ADDRESS_BITS; ++n) {
        for (uint32_t bit = 0; bit < MPT_ADDRESS_BITS; ++bit) {
            const uint32_t b = 1u << bit;
            const auto prefix = static_cast<uint16_t>(b >> 13);
            const auto ident = static_cast<uint16_t>(b & 0x1FFF);
            EXPECT_EQ(MPT_CompareAddress(0, 0, prefix, ident, n), bit < n ? -1 : 0) << "n " << n << " bit " << bit;
        }
    }
}

TEST(MptAddressCompare, WidthAbove20IsReportedAndTakenAs20) {
    SYSERR_ResetForTest();
    EXPECT_EQ(MPT_CompareAddress(0x81, 5, 0x01, 5, 21), 0);  // prefix bit 7 still outside the mask
    EXPECT_EQ(Reports(), std::vector<uint32_t>{MPT_ERR_ADDRESS_WIDTH});
    EXPECT_EQ(MPT_CompareAddress(2, 5, 1, 5, 21), 1);  // the whole prefix still compared
    EXPECT_EQ(Reports(), std::vector<uint32_t>{MPT_ERR_ADDRESS_WIDTH});
    EXPECT_EQ(MPT_CompareAddress(1, 5, 1, 6, 255), -1);
    EXPECT_EQ(Reports(), std::vector<uint32_t>{MPT_ERR_ADDRESS_WIDTH});
    EXPECT_EQ(SYSERR_RecentCount(), 0u);
}

TEST(MptAddressCompare, ListEntryIsUnpackedBeforeTheComparison) {
    TRK_AddressEntry entry{};
    // The escape form: high part 255, low part 0x2005; over 20 bits that is
    // prefix 0x7F, ident 5.
    entry.address = {TRK_ADDRESS_FORMAT_MPT1327, 0xFF2005};
    MPT_AddressKey key{0x7F, 5, 20};
    EXPECT_EQ(MPT_CompareListEntry(&key, &entry), 0);
    key.ident = 4;
    EXPECT_EQ(MPT_CompareListEntry(&key, &entry), -1);
    // Prefix/ident form: prefix 3, ident 100.
    entry.address = {TRK_ADDRESS_FORMAT_MPT1327, (3u << 13) | 100};
    key = {3, 100, 20};
    EXPECT_EQ(MPT_CompareListEntry(&key, &entry), 0);
    key = {4, 0, 20};
    EXPECT_EQ(MPT_CompareListEntry(&key, &entry), 1);
    key = {9, 100, 13};  // the key's width applies
    EXPECT_EQ(MPT_CompareListEntry(&key, &entry), 0);
}

TEST(MptCallableIdent, BoundariesOfEachRange) {
    struct Case {
        uint16_t ident;
        uint8_t callable;
    };
    const Case cases[] = {
        {0, 1},    {1, 1},    {8102, 1}, {8103, 0}, {8110, 0}, {8120, 0}, {8121, 1},
        {8128, 1}, {8135, 1}, {8136, 0}, {8160, 0}, {8185, 0}, {8186, 1}, {8187, 0},
        {8188, 1}, {8189, 1}, {8190, 0}, {8191, 0}, {8192, 0}, {0x7FFF, 0}, {0xFFFF, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(MPT_IsCallableIdent(c.ident), c.callable) << "ident " << c.ident;
}

// The MPT1327 network of the trunked configuration loaded (own address
// prefix 1, ident 2001), and an empty group list.
class MptAddressCheck : public trktest::TrunkedDbFixture {
protected:
    void SetUp() override {
        TrunkedDbFixture::SetUp();
        // What an earlier test's boot left points into another heap.
        TRK_ForgetNetworkForTest();
        TRK_ChannelTableResetForTest();
        TRK_ResetOptionsForTest();
        TRK_LoadNetworkRecord(trktest::kMptNetwork);
        SYSERR_ResetForTest();
    }
    void TearDown() override {
        TRK_ResetOptionsForTest();
        TRK_ForgetNetworkForTest();
        TRK_ChannelTableResetForTest();
        TrunkedDbFixture::TearDown();
    }
};

TEST_F(MptAddressCheck, TheLoadedNetworkGivesTheOwnAddress) {
    const TRK_AddressParts own = TRK_UnpackAddress(TRK_GetOwnAddress());
    EXPECT_EQ(own.high, kOwnPrefix);
    EXPECT_EQ(own.low, kOwnIdent);
    const MPT_AddressKey key{kOwnPrefix, kOwnIdent, 20};
    EXPECT_EQ(MPT_IsOwnAddress(&key, 20), 1);
    const MPT_AddressKey other_prefix{2, kOwnIdent, 20};
    EXPECT_EQ(MPT_IsOwnAddress(&other_prefix, 20), 0);
    EXPECT_EQ(MPT_IsOwnAddress(&other_prefix, 13), 1);  // the width given, not the key's
    EXPECT_EQ(Reports(), std::vector<uint32_t>{});
}

struct CheckCase {
    const char* name;
    uint16_t prefix, ident1, ident2;
    uint32_t n;
    uint8_t expected;
};

// The list holds the all-call ident and the own address too, so that a
// search that should not happen would show.
TEST_F(MptAddressCheck, ResultBitsAgainstOwnAddressAndGroupList) {
    SetList({{1, 300}, {1, kOwnIdent}, {1, 5000}, {1, 8191}, {2, 400}, {3, 7}});
    const CheckCase cases[] = {
        {"no idents", 1, kNone, kNone, 20, 0},
        {"ident 1 own", 1, kOwnIdent, kNone, 20, kOwn1},
        {"ident 1 listed", 1, 300, kNone, 20, kListed1},
        {"last entry found", 3, 7, kNone, 20, kListed1},
        {"ident 2 listed", 2, 7, 400, 20, kListed2},
        {"ident 1 all-call never searched though listed", 1, 8191, kNone, 20, kAll1},
        {"all-call ident 1 with another prefix", 9, 8191, kNone, 20, kAll1},
        {"ident 2 all-call never searched though listed", 1, kNone, 8191, 20, kAll2},
        {"own ident 1 still searches ident 2", 1, kOwnIdent, 300, 20, kOwn1 | kListed2},
        {"ident 2 own, listed too, not searched", 1, 300, kOwnIdent, 20, kListed1 | kOwn2},
        {"both own", 1, kOwnIdent, kOwnIdent, 20, kOwn1 | kOwn2},
        {"both all-call", 1, 8191, 8191, 20, kAll1 | kAll2},
        {"neither own nor listed", 1, 301, 299, 20, 0},
        {"listed ident under another prefix", 2, 300, kNone, 20, 0},
        {"n 13 ignores the prefix for the own address", 6, kOwnIdent, kNone, 13, kOwn1},
        {"n 0 matches all: own first", 5, 1234, 4321, 0, kOwn1 | kOwn2},
        {"n 0 still knows the all-call ident", 5, 8191, 4321, 0, kAll1 | kOwn2},
        {"n 21 taken as 20", 0x81, 300, kNone, 21, kListed1},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MPT_CheckAddress(c.prefix, c.ident1, c.ident2, c.n), c.expected);
        const std::vector<uint32_t> reports = Reports();
        if (c.n > MPT_ADDRESS_BITS) {
            ASSERT_FALSE(reports.empty());
            for (uint32_t code : reports) EXPECT_EQ(code, MPT_ERR_ADDRESS_WIDTH);
        } else {
            EXPECT_EQ(reports, std::vector<uint32_t>{});
        }
    }
}

// Below 20 bits the search relies on the list being in order over the masked
// bits too: here the idents rise with the prefixes.
TEST_F(MptAddressCheck, NarrowWidthSearchesTheListOverTheLowBits) {
    SetList({{1, 300}, {2, 400}, {3, 0x1FF0}});
    EXPECT_EQ(MPT_CheckAddress(6, 300, 400, 13), kListed1 | kListed2);
    EXPECT_EQ(MPT_CheckAddress(6, 0x1FF0, kNone, 13), kListed1);
    EXPECT_EQ(MPT_CheckAddress(6, 0x1FF0, kNone, 20), 0);
    EXPECT_EQ(Reports(), std::vector<uint32_t>{});
}

TEST_F(MptAddressCheck, WithoutAListOnlyOwnAndAllCallCount) {
    const CheckCase cases[] = {
        {"listed-looking ident", 1, 300, kNone, 20, 0},
        {"ident 2 own", 1, 300, kOwnIdent, 20, kOwn2},
        {"ident 1 all-call, ident 2 own", 1, 8191, kOwnIdent, 20, kAll1 | kOwn2},
    };
    for (const CheckCase& c : cases) {
        EXPECT_EQ(MPT_CheckAddress(c.prefix, c.ident1, c.ident2, c.n), c.expected) << c.name << ", no array";
    }
    // An array with count 0 is no list either.
    TRK_SetAddressList({static_cast<TRK_AddressEntry*>(OS_Calloc(1, sizeof(TRK_AddressEntry))), 0});
    for (const CheckCase& c : cases) {
        EXPECT_EQ(MPT_CheckAddress(c.prefix, c.ident1, c.ident2, c.n), c.expected) << c.name << ", count 0";
    }
}

// A long sorted list: the search finds every entry and nothing between.
TEST_F(MptAddressCheck, SearchFindsEveryEntryOfALongList) {
    // Sorted by packed address: all of prefix 1 first, then prefix 4.
    std::vector<Listed> rows;
    for (uint16_t i = 1; i <= 30; ++i) rows.push_back({1, static_cast<uint16_t>(i * 10)});
    for (uint16_t i = 1; i <= 30; ++i) rows.push_back({4, static_cast<uint16_t>(i * 10)});
    SetList(rows);
    for (const Listed& r : rows) {
        EXPECT_EQ(MPT_CheckAddress(r.prefix, kNone, r.ident, 20), kListed2) << r.prefix << ":" << r.ident;
        EXPECT_EQ(MPT_CheckAddress(r.prefix, static_cast<uint16_t>(r.ident + 5), kNone, 20), 0)
            << r.prefix << ":" << r.ident + 5;
    }
    EXPECT_EQ(MPT_CheckAddress(2, 10, kNone, 20), 0);
    EXPECT_EQ(MPT_CheckAddress(4, 305, kNone, 20), 0);  // beyond the last entry
    EXPECT_EQ(MPT_CheckAddress(0, 5, kNone, 20), 0);    // before the first
}

TEST_F(MptAddressCheck, AddressedToRadioTakesTheLowByteOfTheHighPartAsPrefix) {
    SetList({{1, 300}});
    struct Case {
        const char* name;
        uint16_t high, low;
        uint32_t n;
        uint8_t expected;
    };
    const Case cases[] = {
        {"own address", kOwnPrefix, kOwnIdent, 20, 1},
        {"high byte of the high part ignored", 0x0100 | kOwnPrefix, kOwnIdent, 20, 1},
        {"other prefix", 2, kOwnIdent, 20, 0},
        {"other prefix, n 13", 2, kOwnIdent, 13, 1},
        {"listed", 1, 300, 20, 1},
        {"all-call", 9, 8191, 20, 1},
        {"no ident", 1, 0xFFFF, 20, 0},
        {"neither", 1, 301, 20, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MPT_IsAddressedToRadio({TRK_ADDRESS_FORMAT_MPT1327, c.high, c.low}, c.n), c.expected) << c.name;
    }
}

}  // namespace

}  // namespace mpt_address_match_test
