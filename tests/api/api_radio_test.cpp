// System kinds of channels and of the trunked network, the own trunked
// address, the radio mode class that follows from the network's kind, the
// index base and the list-A range kept for the application layer.
#include <gtest/gtest.h>

#include <string>

#include "api/api_kinds.h"
#include "api/api_radio.h"
#include "system/syserr.h"
#include "tests/storage/db_test_support.h"
#include "tests/trunked_app/trkapp_config_support.h"
#include "tools/codeplug/db_image_builder.h"

namespace api_radio_test {

namespace {

// Kind state is cleared before and after each test, so an own address cached under one network
// does not reach the next test.
class ApiKinds : public trkapptest::TrunkedDbFixture {
protected:
    void SetUp() override {
        TrunkedDbFixture::SetUp();
        API_KindsResetForTest();
        SYSERR_ResetForTest();
    }
    void TearDown() override {
        API_KindsResetForTest();
        TrunkedDbFixture::TearDown();
    }
    // The selection's network entry 0 with its type, prefix and identity.
    void LoadNetwork(uint32_t type, uint32_t prefix, uint32_t identity) {
        LoadTrunked(trkapptest::Rows({{0x017300, {type}}, {0x017301, {prefix}}, {0x017800, {identity}}}));
        // The own address is kept once computed, so a loop that loads one network after another
        // would go on reading the first result without this reset.
        API_KindsResetForTest();
    }
};

TEST_F(ApiKinds, TrunkedKindModeClassAndProtocolFollowTheNetworkType) {
    // Types 3, 4 and 7 share the catch-all kind 11. Only types 6 and 2 give mode class 2, and the
    // address test below uses the multiplier 32768 for the same two.
    const struct {
        uint32_t type, kind, mode_class;
    } cases[] = {{5, 5, 1}, {0, 6, 1}, {1, 7, 1}, {6, 8, 2}, {2, 10, 2}, {3, 11, 1}, {4, 11, 1}, {7, 11, 1}};
    for (const auto& c : cases) {
        LoadNetwork(c.type, 0, 1);
        EXPECT_EQ(API_GetTrunkedSystemKind(), c.kind) << c.type;
        EXPECT_EQ(API_GetSystemKind(API_CHANNEL_TRUNKED), c.kind) << c.type;
        EXPECT_EQ(API_GetProtocolKind(), c.kind) << c.type;
        EXPECT_EQ(API_GetRadioModeClass(), c.mode_class) << c.type;
    }
}

// Conventional channels: the kind of the configuration entry each channel
// links to (0x010518 -> 0x011526).
TEST_F(ApiKinds, ConventionalKindsByLinkedKind) {
    using codeplug::FieldSpec;
    // The index is both channel and record row: channel 2 links to record 2, which holds 5, so its
    // kind is 3. Linked kinds 3 and 0 have no kind of their own and end at 11.
    const uint32_t linked[] = {2, 1, 5, 6, 3, 0};
    const uint32_t kinds[] = {1, 2, 3, 4, 11, 11};
    codeplug::ImageBuilder b(1);
    b.AddIdentity();
    auto& channels = b.AddTable(0x05, 6, dbtest::Fields({{0x18, FieldSpec{16, 1}}}));
    auto& records = b.AddTable(0x15, 6, dbtest::Fields({{0x26, FieldSpec{8, 1}}}));
    for (uint32_t i = 0; i < 6; ++i) {
        channels.Set(0x18, i, 0, i);
        records.Set(0x26, i, 0, linked[i]);
    }
    ASSERT_TRUE(Load(b));
    for (uint16_t ch = 0; ch < 6; ++ch) EXPECT_EQ(API_GetSystemKind(ch), kinds[ch]) << ch;
    EXPECT_EQ(API_GetSystemKind(6), API_KIND_UNKNOWN) << "no such channel";
}

TEST_F(ApiKinds, NoConfigurationIsUnknown) {
    EXPECT_EQ(API_GetTrunkedSystemKind(), API_KIND_UNKNOWN);
    EXPECT_EQ(API_GetSystemKind(3), API_KIND_UNKNOWN);
    // The mode class has no unknown value here: without a network it is 1, as for the types other
    // than 2 and 6.
    EXPECT_EQ(API_GetRadioModeClass(), 1u);
}

TEST_F(ApiKinds, InvalidChannelIsReportedAndUnknown) {
    LoadNetwork(2, 0, 1);
    EXPECT_EQ(API_GetSystemKind(API_CHANNEL_INVALID), API_KIND_UNKNOWN);
    // An empty log must stop the test here, because the next step indexes the newest entry as
    // count - 1.
    ASSERT_GT(SYSERR_RecentCount(), 0u);
    EXPECT_EQ(SYSERR_RecentAt(SYSERR_RecentCount() - 1)->code, API_ERR_INVALID_CHANNEL);
}

TEST_F(ApiKinds, OwnTrunkedAddressByNetworkType) {
    // Types 0 and 1 multiply the prefix by 8192 while the identity fits 13 bits, so 3 and 0x1FFF
    // give 24576 + 8191 = 32767. With type 0, identity 0x2000 moves the factor to 65536 and gives
    // 204800.
    const struct {
        uint32_t type, prefix, identity, address;
    } cases[] = {
        {6, 3, 10, 98314},                       // 3 x 32768 + 10
        {2, 3, 10, 3 * 32768 + 10},
        {0, 3, 0x2000, 3 * 65536 + 0x2000},      // identity above 0x1FFF
        {0, 3, 0x1FFF, 3 * 8192 + 0x1FFF},
        {1, 0xFFFF, 5, 0xFFFFu * 8192 + 5},
    };
    for (const auto& c : cases) {
        LoadNetwork(c.type, c.prefix, c.identity);
        EXPECT_EQ(API_GetOwnTrunkedAddress(), c.address) << c.type << " " << c.prefix << " " << c.identity;
        char text[16];
        API_FormatOwnTrunkedAddress(text, sizeof text, API_CHANNEL_TRUNKED);
        EXPECT_EQ(std::string(text), std::to_string(c.address));
        // The buffer still holds the number from the call before, so the empty string shows that a
        // channel other than the trunked one clears the text.
        API_FormatOwnTrunkedAddress(text, sizeof text, 2);
        EXPECT_STREQ(text, "");
    }
}

TEST_F(ApiKinds, OwnTrunkedAddressIsComputedOnce) {
    LoadNetwork(6, 3, 10);
    EXPECT_EQ(API_GetOwnTrunkedAddress(), 98314u);
    // Loaded directly, because LoadNetwork would reset the cache. Computed anew, this network
    // would give 1 x 32768 + 1 = 32769.
    LoadTrunked(trkapptest::Rows({{0x017300, {6}}, {0x017301, {1}}, {0x017800, {1}}}));
    EXPECT_EQ(API_GetOwnTrunkedAddress(), 98314u) << "cached";
}

TEST_F(ApiKinds, MapIndexOnTheBase) {
    EXPECT_EQ(API_MapIndex(1), 0xFFFF) << "no base yet";
    // Indexes count from 1 and map to base + index - 1, so 5 gives 10 + 5 - 1 = 14, while 0 has no
    // place and gives 0xFFFF.
    API_SetIndexBase(10, 4);
    EXPECT_EQ(API_MapIndex(0), 0xFFFF);
    EXPECT_EQ(API_MapIndex(1), 10);
    EXPECT_EQ(API_MapIndex(5), 14);
    // A base of 0xFFFF means none and turns the mapping off again.
    API_SetIndexBase(0xFFFF, 4);
    EXPECT_EQ(API_MapIndex(1), 0xFFFF);
}

// There is no fixture and no reset here: the first check needs a range that nothing in the process
// has set yet, and 3 to 17 stay set afterwards.
TEST(ApiRadio, ListARangeIsKeptAndStartsUnused) {
    uint16_t first = 0, last = 0;
    API_GetListARange(&first, &last);
    EXPECT_EQ(first, 0xFFFF);
    EXPECT_EQ(last, 0xFFFF);
    API_SetListARange(3, 17);
    API_GetListARange(&first, &last);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(last, 17);
}

}  // namespace

}  // namespace api_radio_test
