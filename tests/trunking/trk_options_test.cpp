// The trunking core's option bytes, call settings and the application's
// address list on the checked heap.
#include "trunking/core/trk_options.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "system/os_heap.h"
#include "system/syserr.h"

namespace trk_options_test {

namespace {

// Checks the option bytes, call settings and address list through their public functions, with
// reported error codes and heap counters as further evidence. The state under test is global, so
// the fixture resets it on both sides of every test. Tests that need an address list build it on
// the heap with MakeList and hand it to the core, and TearDown then checks that no block outlives
// the test.
class TrkOptions : public ::testing::Test {
protected:
    void SetUp() override {
        TRK_ResetOptionsForTest();
        SYSERR_ResetForTest();
        // Taken after the reset, so a list left over from earlier is already gone and cannot
        // distort the baseline.
        live_at_start_ = Heap().live_count;
    }
    void TearDown() override {
        // This has to precede the comparison: a test may end with its list still installed, as the
        // listed-address one does, and that block would count as a leak.
        TRK_ResetOptionsForTest();
        EXPECT_EQ(Heap().live_count, live_at_start_) << "heap blocks leaked";
    }

    static OS_HeapStats Heap() {
        OS_HeapStats s{};
        OS_HeapGetStats(&s);
        return s;
    }
    static std::vector<uint32_t> Reports() {
        std::vector<uint32_t> codes;
        for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) codes.push_back(SYSERR_RecentAt(i)->code);
        return codes;
    }

    // A heap list as the application builds it: {format, address, kind,
    // flags, mark} per entry.
    struct Row {
        uint32_t format, address, kind, flags;
        uint8_t mark;
    };
    // Builds one heap block that belongs to the caller until TRK_SetAddressList takes it over. The
    // counter n is both the index and the returned count, and being a uint8_t it limits a list to
    // 255 rows.
    static TRK_AddressList MakeList(std::initializer_list<Row> rows) {
        auto* entries = static_cast<TRK_AddressEntry*>(OS_Calloc(static_cast<uint32_t>(rows.size()),
                                                                 sizeof(TRK_AddressEntry)));
        uint8_t n = 0;
        for (const Row& r : rows) {
            entries[n].address = {r.format, r.address};
            entries[n].kind = r.kind;
            entries[n].flags = r.flags;
            entries[n].mark = r.mark;
            ++n;
        }
        return {entries, n};
    }

private:
    uint32_t live_at_start_ = 0;
};

TEST_F(TrkOptions, StartValues) {
    EXPECT_EQ(TRK_GetLastRssi(), -1200);
    EXPECT_FALSE(TRK_IsCallParamHighZero());
    EXPECT_EQ(TRK_GetCallParamLow(), 1u);
    // Clearing with an empty mask changes nothing, so the returned value is the whole byte.
    EXPECT_EQ(TRK_ClearOptionBitsD(0), 0);
    EXPECT_EQ(TRK_GetTraceLengthLimit(), 0);  // no trace line passes until the application sets a limit
    EXPECT_TRUE(TRK_IsCallModeZero());
    EXPECT_EQ(TRK_GetOptionByteA(), 0);
    EXPECT_EQ(TRK_GetOptionByteB(), 0);
    EXPECT_FALSE(TRK_IsReturnToChannel());
    // The 99 shows that the count is really written as 0 when there is no list.
    uint8_t count = 99;
    EXPECT_EQ(TRK_GetAddressList(&count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(TRK_GetOptionFixedOff(), 0);
}

TEST_F(TrkOptions, OptionByteDSetsAndClearsOnlyTheMasksBits) {
    TRK_SetOptionBitsD(0x0F);
    EXPECT_EQ(TRK_ClearOptionBitsD(10), 0x05);  // bits 1 and 3 go, 0 and 2 stay
    EXPECT_TRUE(TRK_IsOptionD0Set());
    EXPECT_FALSE(TRK_IsOptionD1Set());
    EXPECT_TRUE(TRK_IsTraceEnabled());
    EXPECT_FALSE(TRK_IsOptionD3Set());
    // Setting adds to the bits already there: bit 0, left from 0x05, must still read as set
    // afterwards.
    TRK_SetOptionBitsD(TRK_OPTION_D3);
    EXPECT_TRUE(TRK_IsOptionD3Set());
    EXPECT_TRUE(TRK_IsOptionD0Set());
}

TEST_F(TrkOptions, OptionBitsAUpdateTouchesOnlyBitsZeroAndOne) {
    TRK_SetOptionByteA(0xFF);
    // The first field is a set-or-clear switch and the second a mask, of which bits 0 and 1 are
    // used. Here 0 clears both, so 0xFF becomes 0xFC.
    TRK_UpdateOptionBitsA({0, 0xFF});
    EXPECT_EQ(TRK_GetOptionByteA(), 0xFC);
    EXPECT_FALSE(TRK_IsOptionA0Set());
    EXPECT_FALSE(TRK_IsOptionA1Set());

    TRK_SetOptionByteA(0x00);
    // The 1 means "set the masked bits", not a bit pattern: 0xFE limited to bits 0 and 1 leaves
    // 0x02, which is set although bit 1 of the value 1 is clear.
    TRK_UpdateOptionBitsA({1, 0xFE});  // only bit 1 of the mask counts
    EXPECT_EQ(TRK_GetOptionByteA(), 0x02);
    EXPECT_FALSE(TRK_IsOptionA0Set());
    EXPECT_TRUE(TRK_IsOptionA1Set());
}

TEST_F(TrkOptions, CallSettingBits) {
    TRK_SetOptionByteB(0x05);
    EXPECT_TRUE(TRK_IsOptionB0Set());
    EXPECT_FALSE(TRK_IsOptionB1Set());
    EXPECT_TRUE(TRK_IsOptionB2Set());
    TRK_SetCallMode(2);
    EXPECT_FALSE(TRK_IsCallModeZero());
    EXPECT_FALSE(TRK_IsCallModeOne());
    EXPECT_TRUE(TRK_IsCallModeTwo());
    TRK_SetCallParamHigh(0);
    EXPECT_TRUE(TRK_IsCallParamHighZero());
}

TEST_F(TrkOptions, CountAddressKind) {
    TRK_SetAddressList(MakeList({{1, 100, 0, 1, 0}, {1, 101, 3, 0, 0}, {1, 102, 3, 0, 0}, {2, 103, 2, 0, 0}}));
    EXPECT_EQ(TRK_CountAddressKind(0), 1);
    EXPECT_EQ(TRK_CountAddressKind(2), 1);
    EXPECT_EQ(TRK_CountAddressKind(1), 0);
    EXPECT_TRUE(Reports().empty());
    // Two entries match, yet the report below appears once: it belongs to the call, not to each
    // match.
    EXPECT_EQ(TRK_CountAddressKind(3), 2);  // reported, and counted all the same
    EXPECT_EQ(Reports(), std::vector<uint32_t>{TRK_ERR_ADDRESS_KIND});

    TRK_FreeAddressList();
    EXPECT_EQ(TRK_CountAddressKind(0), 0);
}

TEST_F(TrkOptions, ListedAddressNeedsTheListedFlagAndA24BitAddress) {
    EXPECT_FALSE(TRK_IsListedAddress(100));  // no list
    // 0xFFFFFF is the largest address of 24 bits, so it must still match without a report;
    // 0x1000000 below is the first one refused.
    TRK_SetAddressList(MakeList({{1, 100, 0, 0, 0}, {2, 200, 1, 1, 0}, {2, 0xFFFFFF, 1, 1, 0}, {2, 300, 1, 2, 0}}));
    EXPECT_FALSE(TRK_IsListedAddress(100));  // flag word 0
    EXPECT_TRUE(TRK_IsListedAddress(200));
    EXPECT_TRUE(TRK_IsListedAddress(0xFFFFFF));
    EXPECT_FALSE(TRK_IsListedAddress(300));  // flag word 2 is not "listed"
    EXPECT_TRUE(Reports().empty());
    EXPECT_FALSE(TRK_IsListedAddress(0x1000000));
    EXPECT_EQ(Reports(), std::vector<uint32_t>{TRK_ERR_ADDRESS_RANGE});
}

// Exactly one marked entry answers the list's first entry, wherever the
// mark is; none or two marks answer nothing.
TEST_F(TrkOptions, SingleMarkedAddress) {
    struct Case {
        const char* name;
        uint8_t marks[3];
        bool found;
    };
    const Case cases[] = {
        {"none marked", {0, 0, 0}, false},
        {"first marked", {1, 0, 0}, true},
        {"last marked", {0, 0, 7}, true},
        {"two marked", {0, 1, 1}, false},
    };
    for (const Case& c : cases) {
        // The first row differs from the others in format and address, so the result shows which
        // entry was answered. Each pass also replaces the previous pass's list, which the core
        // frees.
        TRK_SetAddressList(
            MakeList({{2, 0x123456, 0, 0, c.marks[0]}, {1, 40000, 1, 0, c.marks[1]}, {1, 50000, 1, 0, c.marks[2]}}));
        // The 9s show that a failed call leaves the output untouched.
        TRK_PackedAddress out{9, 9};
        EXPECT_EQ(TRK_GetSingleMarkedAddress(&out), c.found) << c.name;
        const TRK_PackedAddress expected = c.found ? TRK_PackedAddress{2, 0x123456} : TRK_PackedAddress{9, 9};
        EXPECT_EQ(out.format, expected.format) << c.name;
        EXPECT_EQ(out.value, expected.value) << c.name;
    }
    TRK_FreeAddressList();
    TRK_PackedAddress out{9, 9};
    EXPECT_FALSE(TRK_GetSingleMarkedAddress(&out));
}

// The core owns the application's array: a new list frees the old one, the
// same array handed over again stays, and freeing leaves nothing.
TEST_F(TrkOptions, AddressListOwnership) {
    const OS_HeapStats before = Heap();
    TRK_SetAddressList(MakeList({{1, 1, 0, 0, 0}, {1, 2, 0, 0, 0}}));
    EXPECT_EQ(Heap().live_count, before.live_count + 1);
    EXPECT_EQ(Heap().live_bytes, before.live_bytes + 2 * sizeof(TRK_AddressEntry));

    // Both arrays are live until the next call. The local copy keeps the pointer, for comparing
    // with what the core returns and for handing the same array over again.
    const TRK_AddressList second = MakeList({{1, 7, 0, 0, 0}});
    TRK_SetAddressList(second);
    EXPECT_EQ(Heap().live_count, before.live_count + 1);  // the first array was freed
    EXPECT_EQ(Heap().live_bytes, before.live_bytes + sizeof(TRK_AddressEntry));
    uint8_t count = 0;
    const TRK_AddressEntry* list = TRK_GetAddressList(&count);
    EXPECT_EQ(list, second.entries);
    EXPECT_EQ(count, 1);

    // Freeing the old array without first comparing pointers would release the very block being
    // installed: the live count would drop and the read below would touch freed memory.
    TRK_SetAddressList(second);
    EXPECT_EQ(Heap().live_count, before.live_count + 1);
    EXPECT_EQ(TRK_GetAddressList(&count)->address.value, 7u);  // still readable

    TRK_FreeAddressList();
    EXPECT_EQ(Heap().live_count, before.live_count);
    EXPECT_EQ(TRK_GetAddressList(&count), nullptr);
    EXPECT_EQ(count, 0);
}

}  // namespace

}  // namespace trk_options_test
