// The persistent channel/site list: each network's slice of settings item 1,
// the site matching rules, storing adjacent channels, the refusals, and the
// item's big-endian image surviving a restart on a real settings store.
//
// The list is enabled by the network record's flag 0x016C0D: while the
// record cannot be loaded the tests needing an enabled list skip.
#include "trunking/core/trk_site_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/syserr.h"
#include "tests/storage/nv_support.h"
#include "tests/trunking/trk_support.h"
#include "trunking/core/trk_channel_table.h"
#include "trunking/core/trk_network.h"

namespace trk_site_list_test {

namespace {

using trktest::kMptNetwork;

constexpr uint8_t kMpt = 1;
constexpr uint8_t kTier3 = 2;

// The MPT1327 network keeps a site list.
constexpr const char* kListOn = "0x016C0D[1] = 1\n";
constexpr const char* kListOff = "0x016C0D[1] = 0\n";
// A third network (selection 2): each network owns 200 / 3 = 66 entries.
constexpr const char* kThirdNetwork =
    "0x016A04[2] = 2\n0x016A05[2] = 1\n0x016A00[2] = 0\n0x016A01[2] = 0\n"
    "0x016C09[2] = 2\n0x016C0D[2] = 1\n";

constexpr const char* kNoRecord = "the network record does not load yet: the site list stays disabled";

using Adjacent = std::vector<std::pair<uint16_t, uint8_t>>;

// The adjacent channels the list gives for the site (max slots), empty when
// it refuses or knows none.
Adjacent Lookup(uint16_t code, uint16_t channel, uint8_t type, uint32_t max = 40) {
    std::vector<uint16_t> channels(max + 1, 0xEEEE);
    std::vector<uint8_t> values(max + 1, 0xEE);
    uint32_t count = 99;
    const bool found = TRK_GetSiteAdjacentChannels(code, channel, type, max, &count, channels.data(), values.data());
    EXPECT_EQ(found, count != 0);
    EXPECT_EQ(channels[max], 0xEEEE) << "written past max";
    Adjacent out;
    for (uint32_t i = 0; i < count; ++i) out.emplace_back(channels[i], values[i]);
    return out;
}

// The entries describing the site, anywhere in the list.
std::vector<uint32_t> EntriesOf(uint16_t code, uint16_t channel, uint8_t type) {
    std::vector<uint32_t> found;
    for (uint32_t i = 0; i < TRK_SITE_LIST_ENTRIES; ++i) {
        if (TRK_SiteMatches(code, channel, type, i)) found.push_back(i);
    }
    return found;
}

// Database 1 from the trunked configuration with the list on; no settings
// store (saves keep the list in RAM).
class TrkSiteListBase : public trktest::TrunkedDbFixture {
protected:
    void SetUp() override {
        NV_ResetForTest();
        SYSERR_ResetForTest();
        TrunkedDbFixture::SetUp();
    }
    void Edit(trktest::TrunkedConfig& c) override { c.Apply(kListOn); }
};

// The MPT1327 network loaded (two networks: its slice is entries 100..199).
class TrkSiteList : public TrkSiteListBase {
protected:
    static constexpr uint32_t kFirst = 100;
    void SetUp() override {
        TrkSiteListBase::SetUp();
        TRK_LoadNetworkRecord(kMptNetwork);
        if (TRK_IsNetField93197Set() == 0) GTEST_SKIP() << kNoRecord;
    }
};

TEST_F(TrkSiteList, ThreeNetworksOwn66EntriesEach) {
    Reload(trktest::TrunkedConfig(kListOn).Apply(kThirdNetwork));
    TRK_LoadNetworkRecord(kMptNetwork);
    TRK_StoreSiteAdjacentChannel(7, 20, 0, kMpt, 30, 0);
    EXPECT_EQ(EntriesOf(7, 20, kMpt), std::vector<uint32_t>{66});  // row 1: entries 66..131

    // The list of network 2 (row 2), set up as its load ends.
    TRK_SetCurrentNetwork(2);
    TRK_InitSiteList();
    for (uint16_t k = 0; k < 67; ++k) TRK_StoreSiteAdjacentChannel(1000 + k, 1 + k, 0, kMpt, 500, 0);
    for (uint16_t k = 0; k < 66; ++k) {
        ASSERT_EQ(EntriesOf(1000 + k, 1 + k, kMpt), std::vector<uint32_t>{132u + k}) << k;
    }
    EXPECT_TRUE(EntriesOf(1066, 67, kMpt).empty());  // the slice ends at 197: the 67th site is not kept
    EXPECT_TRUE(Lookup(1066, 67, kMpt).empty());
    EXPECT_EQ(Lookup(1065, 66, kMpt), (Adjacent{{500, 0}}));
}

TEST_F(TrkSiteList, AdjacentEqualToTheServingChannelIsNotStored) {
    struct Case {
        uint8_t type;
        uint16_t channel, adj;
    };
    for (const Case& c : {Case{kMpt, 5, 5}, Case{kTier3, 0x4005, 0x8005}, Case{kTier3, 0x0005, 0xC005}}) {
        TRK_StoreSiteAdjacentChannel(0x1230, c.channel, 4, c.type, c.adj, 1);
        EXPECT_TRUE(EntriesOf(0x1230, c.channel, c.type).empty()) << c.channel << " " << c.adj;
    }
}

TEST_F(TrkSiteList, TwentyAdjacentChannelsPerSite) {
    // The first two come without a value: their bytes follow the last slot.
    auto value = [](uint16_t k) { return static_cast<uint8_t>(k < 2 ? 0 : k); };
    for (uint16_t k = 0; k < 21; ++k) TRK_StoreSiteAdjacentChannel(9, 40, 0, kMpt, 100 + k, value(k));
    Adjacent expected;
    for (uint16_t k = 0; k < 20; ++k) expected.emplace_back(100 + k, value(k));
    EXPECT_EQ(Lookup(9, 40, kMpt), expected);  // the 21st is not kept
    EXPECT_EQ(Lookup(9, 40, kMpt, 3), (Adjacent{{100, 0}, {101, 0}, {102, 2}}));

    // A known channel: value 0 keeps the stored value, another one replaces it.
    TRK_StoreSiteAdjacentChannel(9, 40, 0, kMpt, 105, 0);
    TRK_StoreSiteAdjacentChannel(9, 40, 0, kMpt, 106, 60);
    expected[6].second = 60;
    EXPECT_EQ(Lookup(9, 40, kMpt), expected);
    EXPECT_EQ(EntriesOf(9, 40, kMpt), std::vector<uint32_t>{kFirst});
}

TEST_F(TrkSiteList, SiteValueChangesOnlyForANonZeroValue) {
    TRK_StoreSiteAdjacentChannel(9, 40, 7, kMpt, 41, 0);
    EXPECT_EQ(TRK_GetSiteValue(9, 40, kMpt), 7);
    TRK_StoreSiteAdjacentChannel(9, 40, 0, kMpt, 42, 0);
    EXPECT_EQ(TRK_GetSiteValue(9, 40, kMpt), 7);
    TRK_StoreSiteAdjacentChannel(9, 40, 8, kMpt, 42, 0);
    EXPECT_EQ(TRK_GetSiteValue(9, 40, kMpt), 8);
    EXPECT_EQ(TRK_GetSiteValue(9, 41, kMpt), 0);  // unknown site
}

// A DMR Tier III site is its code without the partition bits and its
// channel's number; an MPT1327 site matches exactly and never a Tier III entry.
TEST_F(TrkSiteList, Tier3PartitionBitsNameOneSite) {
    TRK_StoreSiteAdjacentChannel(0x1231, 0x4100, 0, kTier3, 0x8200, 3);
    TRK_StoreSiteAdjacentChannel(0x1232, 0x8100, 0, kTier3, 0x0201, 0);
    EXPECT_EQ(EntriesOf(0x1230, 0x100, kTier3), std::vector<uint32_t>{kFirst});
    EXPECT_EQ(Lookup(0x1233, 0xC100, kTier3), (Adjacent{{0x200, 3}, {0x201, 0}}));
    EXPECT_TRUE(EntriesOf(0x1230, 0x100, kMpt).empty());

    TRK_StoreSiteAdjacentChannel(0x1231, 0x100, 0, kMpt, 0x300, 0);
    EXPECT_EQ(EntriesOf(0x1231, 0x100, kMpt), std::vector<uint32_t>{kFirst + 1});
    EXPECT_TRUE(EntriesOf(0x1232, 0x100, kMpt).empty());
    EXPECT_TRUE(TRK_SiteMatches(0x1231, 0x100, kTier3, kFirst));
    EXPECT_FALSE(TRK_SiteMatches(0x1231, 0x100, 3, kFirst));
    EXPECT_FALSE(TRK_SiteMatches(0x1231, 0x100, 0, kFirst + 1));
}

TEST_F(TrkSiteList, RefusedRequests) {
    TRK_StoreSiteAdjacentChannel(7, 20, 5, kMpt, 30, 0);
    struct Case {
        const char* name;
        uint16_t channel;
        uint8_t type;
        uint32_t max;
    };
    const Case cases[] = {{"max 0", 20, kMpt, 0}, {"channel 0", 0, kMpt, 40}, {"type 0", 20, 0, 40},
                          {"type 3", 20, 3, 40}};
    for (const Case& c : cases) {
        uint16_t channels[40];
        uint8_t values[40];
        uint32_t count = 99;
        EXPECT_FALSE(TRK_GetSiteAdjacentChannels(7, c.channel, c.type, c.max, &count, channels, values)) << c.name;
        EXPECT_EQ(count, 0u) << c.name;
        if (c.max != 0) {  // the refusals of the lookup are those of the other requests
            EXPECT_EQ(TRK_GetSiteValue(7, c.channel, c.type), 0) << c.name;
            TRK_StoreSiteAdjacentChannel(8, c.channel, 5, c.type, 31, 0);
        }
    }
    TRK_StoreSiteAdjacentChannel(8, 20, 5, kMpt, 0, 0);  // no adjacent channel
    for (uint32_t i = kFirst + 1; i < TRK_SITE_LIST_ENTRIES; ++i) {
        for (uint8_t type : {kMpt, kTier3}) EXPECT_FALSE(TRK_SiteMatches(8, 20, type, i)) << i;
        for (uint8_t type : {kMpt, kTier3}) EXPECT_FALSE(TRK_SiteMatches(8, 0, type, i)) << i;
    }
    EXPECT_EQ(Lookup(7, 20, kMpt), (Adjacent{{30, 0}}));
}

// A network load with the list off leaves the entries in RAM but answers
// and stores nothing.
TEST_F(TrkSiteList, ListTurnedOffRefusesLookups) {
    TRK_StoreSiteAdjacentChannel(7, 20, 5, kMpt, 30, 0);
    Reload(trktest::TrunkedConfig(kListOff));
    TRK_LoadNetworkRecord(kMptNetwork);
    EXPECT_TRUE(TRK_SiteMatches(7, 20, kMpt, kFirst));
    EXPECT_TRUE(Lookup(7, 20, kMpt).empty());
    EXPECT_EQ(TRK_GetSiteValue(7, 20, kMpt), 0);
    TRK_StoreSiteAdjacentChannel(8, 20, 5, kMpt, 31, 0);
    EXPECT_TRUE(EntriesOf(8, 20, kMpt).empty());
}

// Needs no enabled list: a network whose list is off never stores or answers.
TEST_F(TrkSiteListBase, NetworkWithoutListStoresNothing) {
    Reload(trktest::TrunkedConfig(kListOff));
    TRK_LoadNetworkRecord(kMptNetwork);
    // A site no other test stores: the list in RAM is not read again while off.
    TRK_StoreSiteAdjacentChannel(777, 77, 5, kMpt, 30, 1);
    EXPECT_TRUE(EntriesOf(777, 77, kMpt).empty());
    EXPECT_TRUE(Lookup(777, 77, kMpt).empty());
    EXPECT_EQ(TRK_GetSiteValue(777, 77, kMpt), 0);
}

// Without network rows (database 1 not loaded) the set-up reports 92 and
// counts one network. It runs inside a boot: the network lookup that
// follows may stop fatally, there being no network.
class TrkSiteListNoRows : public dbtest::DbFixture {};

TEST_F(TrkSiteListNoRows, Reported) {
    SYSERR_ResetForTest();
    dbtest::RunForStop([] { TRK_InitSiteList(); });
    bool seen = false;
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) seen |= SYSERR_RecentAt(i)->code == TRK_ERR_NO_NETWORK_ROWS;
    EXPECT_TRUE(seen);
}

// ---- on a real settings store

class TrkSiteListStore : public TrkSiteListBase {
protected:
    void TearDown() override {
        NV_ResetForTest();
        TrkSiteListBase::TearDown();
    }
    // A storage boot on a fresh flash; the body's fatal stop is reported.
    // Every network load happens inside it (the boot starts a fresh heap).
    static void OnSettings(std::function<void()> body) {
        nvtest::FreshDevice();
        static std::function<void()> run;
        run = std::move(body);
        const plat::RunEnd end = nvtest::Boot([] {
            nvtest::StartStore();
            // The record and table of an earlier test lived in another heap.
            TRK_ForgetNetworkForTest();
            TRK_ChannelTableResetForTest();
            run();
            nvtest::WaitWrites();
            TRK_ForgetNetworkForTest();
            TRK_ChannelTableResetForTest();
        });
        EXPECT_EQ(end, plat::RunEnd::kStopped) << plat::RunEndName(end);
        EXPECT_EQ(spine::Crash().count, 0u) << std::hex << spine::Crash().code << " " << spine::Crash().info;
    }
};

// The list is written only when it changes, as a big-endian image, and a
// restart (the settings loaded again, the network loaded again) reads it back.
TEST_F(TrkSiteListStore, ItemImageSurvivesARestart) {
    bool enabled = true;
    OnSettings([&enabled] {
        TRK_LoadNetworkRecord(kMptNetwork);
        if (TRK_IsNetField93197Set() == 0) {
            enabled = false;
            return;
        }
        const uint32_t writes = NV_GetWritesStarted();
        TRK_StoreSiteAdjacentChannel(0x1231, 0x4100, 9, kTier3, 0x8200, 3);
        nvtest::WaitWrites();
        EXPECT_EQ(NV_GetWritesStarted(), writes + 1);
        TRK_StoreSiteAdjacentChannel(0x1232, 0x4100, 0, kTier3, 0x0201, 0);
        nvtest::WaitWrites();
        EXPECT_EQ(NV_GetWritesStarted(), writes + 2);
        TRK_StoreSiteAdjacentChannel(0x1231, 0x4100, 9, kTier3, 0x0200, 0);  // nothing new
        TRK_StoreSiteAdjacentChannel(0x1231, 0x4100, 0, kTier3, 0x0201, 0);
        nvtest::WaitWrites();
        EXPECT_EQ(NV_GetWritesStarted(), writes + 2);

        nvtest::Reload();
        std::vector<uint8_t> item = nvtest::ItemBytes(TRK_SITE_LIST_ITEM);
        ASSERT_EQ(item.size(), TRK_SITE_LIST_BYTES);
        std::vector<uint8_t> entry(TRK_SITE_ENTRY_BYTES, 0);
        const uint8_t head[] = {0x12, 0x30, 0x00, 0x03, 0x01, 0x00, 9, 0, 0x02, 0x00, 0x02, 0x01};
        std::copy(std::begin(head), std::end(head), entry.begin());
        entry[48] = 3;  // the value of adjacent 0x200; 0x201's is 0
        std::vector<uint8_t> expected(TRK_SITE_LIST_BYTES, 0);
        std::copy(entry.begin(), entry.end(), expected.begin() + 100 * TRK_SITE_ENTRY_BYTES);
        EXPECT_EQ(item, expected);

        TRK_LoadNetworkRecord(kMptNetwork);
        EXPECT_EQ(Lookup(0x1230, 0x100, kTier3), (Adjacent{{0x200, 3}, {0x201, 0}}));
        EXPECT_EQ(TRK_GetSiteValue(0x1230, 0x100, kTier3), 9);
    });
    if (!enabled) GTEST_SKIP() << kNoRecord;
}

}  // namespace

}  // namespace trk_site_list_test
