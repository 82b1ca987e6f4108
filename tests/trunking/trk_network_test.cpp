// The trunking network record: the load from the trunked configuration,
// getters before and after it, the service and mode overrides, the writers,
// the own-address follow rule and the direct configuration readers.
#include "trunking/core/trk_network.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "storage/db_accessors.h"
#include "system/syserr.h"
#include "tests/trunking/trk_support.h"
#include "trunking/core/trk_state.h"

namespace trk_network_test {

namespace {

using trktest::kMptNetwork;
using trktest::kTier3Network;

// The name goes into the failure message. The callable widens whatever the getter returns to
// int64_t, so flags, counts and negative levels such as -1050 can share one table.
struct Getter {
    const char* name;
    std::function<int64_t()> read;
};

// Every value getter with its report code and default when no record is
// loaded, and its value for each network of trunked.cfg.
struct Case {
    Getter getter;
    uint32_t code;
    // The default is not always 0: in the table below the getters of 95002, 100864, 94997 and
    // 95017 answer 1 without a record.
    int64_t fallback;
    int64_t mpt;
    int64_t tier3;
};

// Stringizes the function's name and wraps the call in a lambda, so an entry's name and function
// cannot drift apart. It works for functions callable without arguments; it is undefined again at
// the end of this test's code.
#define G(fn) Getter{#fn, [] { return static_cast<int64_t>(fn()); }}

// The table is built on the first call and then shared by the tests before and after the load.
// Each report code appears once here, so a getter that reports another one's code fails its own
// line.
const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {G(TRK_GetAddressFormat), 653, 0, 1, 2},
        {G(TRK_GetNetField92445), 663, 0, 2, 2},
        {G(TRK_GetNetField92446), 675, 0, 30, 30},
        {G(TRK_GetNetField92447), 684, 0, 60, 60},
        {G(TRK_GetNetField92448), 693, 0, 100, 100},
        {G(TRK_GetNetField92449), 702, 0, 150, 150},
        {G(TRK_GetNetField92453), 719, 0, 60, 60},
        {G(TRK_GetNetField92439Secs), 727, 0, 3, 3},
        {G(TRK_GetNetField92440), 735, 0, 2, 2},
        {G(TRK_GetSystemCheckTimeoutSecs), 743, 0, 10, 10},
        {G(TRK_IsNetField94988Set), 751, 0, 1, 1},
        {G(TRK_IsBackgroundHuntEnabled), 759, 0, 1, 0},
        {G(TRK_GetBackgroundHuntIntervalSecs), 1110, 0, 30, 30},
        {G(TRK_GetNetField92444), 770, 0, 4, 4},
        {G(TRK_IsNetField93187Set), 781, 0, 1, 1},
        {G(TRK_GetNetField93188), 789, 0, 60, 50},
        {G(TRK_IsNetField93187Two), 825, 0, 1, 0},
        {G(TRK_GetNetField93190), 833, 0, 3, 3},
        {G(TRK_GetNetField92437), 876, 0, 5, 5},
        {G(TRK_GetNetField97538), 884, 0, 8, 0},
        {G(TRK_GetNetField97537), 892, 0, 4, 0},
        {G(TRK_IsNetField93185Clear), 900, 0, 1, 1},
        {G(TRK_GetNetField94990), 908, 0, 3, 2},
        {G(TRK_CountNetRows93442), 916, 0, 3, 0},
        {G(TRK_IsNetField98827Clear), 976, 0, 0, 0},
        {G(TRK_IsNetField93191Set), 1000, 0, 1, 0},
        {G(TRK_IsNetField93194Set), 1008, 0, 0, 1},
        {G(TRK_GetNetField92452), 1016, 0, -1050, -1050},
        {G(TRK_GetNetField92455), 1024, 0, -900, -900},
        {G(TRK_GetNetField92451), 1032, 0, -1100, -1100},
        {G(TRK_IsNetField97552Set), 1070, 0, 1, 1},
        {G(TRK_IsNetField97549Set), 1078, 0, 1, 1},
        {G(TRK_IsNetField97550Set), 1086, 0, 0, 0},
        {G(TRK_GetNetField98834), 1307, 0, 5, 4},
        {G(TRK_IsNetField97559Set), 1490, 0, 0, 1},
        {G(TRK_IsNetField95002Set), 1499, 1, 1, 1},
        {G(TRK_IsNetField100864Set), 1531, 1, 1, 1},
        {G(TRK_IsNetField93952Set), 1543, 0, 1, 0},
        {G(TRK_IsNetField93959Set), 1549, 0, 0, 0},
        {G(TRK_GetNetField93953), 1555, 0, 60, 60},
        {G(TRK_GetNetField93954), 1561, 0, 80, 80},
        {G(TRK_GetNetField93955), 1567, 0, 100, 100},
        {G(TRK_GetNetField93956), 1573, 0, 40, 40},
        {G(TRK_GetNetField93957), 1579, 0, 120, 120},
        {G(TRK_GetNetField93196), 1585, 0, 0, 0},
        {G(TRK_IsNetField93197Set), 1591, 0, 1, 1},
        {G(TRK_IsNetField93198Set), 1597, 0, 1, 0},
        {G(TRK_IsNetField95016One), 1604, 0, 0, 1},
        {G(TRK_GetNetField95016), 1610, 0, 0, 1},
        {G(TRK_GetNetField94997), 1617, 1, 1, 1},
        {G(TRK_IsNetField95017Set), 1636, 1, 1, 1},
    };
    return cases;
}

// The MPT1327 network's own address: prefix 1, ident 2001, format 1.
constexpr uint32_t kMptOwnAddress = 1u << 13 | 2001u;

// The network record, the current index, the mode override and the list of reports outlive a
// single test, so the fixture clears them around each one. No network is loaded here: a test
// selects or loads its own.
class TrkNetworkTest : public trktest::TrunkedDbFixture {
protected:
    void SetUp() override {
        TrunkedDbFixture::SetUp();
        TRK_ForgetNetworkForTest();
        TRK_ClearModeOverride();
        // Done last, so that anything reported by the steps above does not show up in the test's
        // first call of Reports().
        SYSERR_ResetForTest();
    }
    void TearDown() override {
        TRK_ForgetNetworkForTest();
        TrunkedDbFixture::TearDown();
    }
    // The report codes raised since the last call.
    static std::vector<uint32_t> Reports() {
        // Codes are collected in list order and duplicates are kept, so comparing the result with
        // a one-element vector proves exactly one report.
        std::vector<uint32_t> codes;
        for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) codes.push_back(SYSERR_RecentAt(i)->code);
        // Reading also empties the list. A loop can therefore check one getter's report at a time,
        // but a second call for the same reports answers nothing.
        SYSERR_ResetForTest();
        return codes;
    }
    // Expects the network to be loaded already. Any index other than the MPT one is checked
    // against the tier3 column, so a third network would need a column of its own.
    void ExpectLoaded(uint32_t network) {
        for (const Case& c : Cases()) {
            EXPECT_EQ(c.getter.read(), network == kMptNetwork ? c.mpt : c.tier3)
                << c.getter.name << " of network " << network;
        }
        // Checked once after all getters, so a stray report fails here without naming its getter.
        // Reports left unread from before the call fail here too.
        EXPECT_EQ(Reports(), std::vector<uint32_t>{});
    }
};

TEST_F(TrkNetworkTest, BeforeTheLoadEachGetterReportsItsCodeAndAnswersItsDefault) {
    // Selecting sets the index and loads no record. This gives the missing-record reports; with
    // the index unset, the own-address getter, for one, stops fatally instead of reporting.
    TRK_SetCurrentNetwork(kMptNetwork);
    for (const Case& c : Cases()) {
        EXPECT_EQ(c.getter.read(), c.fallback) << c.getter.name;
        // Reading the list inside the loop ties each report to its getter. A getter that reported
        // twice, or not at all, fails here.
        EXPECT_EQ(Reports(), std::vector<uint32_t>{c.code}) << c.getter.name;
    }
    // Kept out of the table because it answers a structure. Its default is format 0 with all value
    // bits set, which cannot be mistaken for an address packed from a small prefix and ident.
    const TRK_PackedAddress own = TRK_GetOwnAddress();
    EXPECT_EQ(own.format, 0u);
    EXPECT_EQ(own.value, 0xFFFFFFFFu);
    EXPECT_EQ(Reports(), std::vector<uint32_t>{612});

    // The option mask is computed from the configuration, without a report;
    // the own-address writers do nothing and report nothing.
    EXPECT_EQ(TRK_GetNetOptionFlags(), 0x0082u);
    TRK_SetOwnAddressValue(12345);
    TRK_RestoreOwnAddress();
    EXPECT_EQ(Reports(), std::vector<uint32_t>{});
}

TEST_F(TrkNetworkTest, InvalidNetworkIndexOrMissingRecordStopsFatally) {
    // Index 4 is refused, and it is also what the forgotten state amounts to. The cases that
    // select network 1 have a valid index and no record. Candidate row 3 is the first one past the
    // MPT network's rows 0 to 2.
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"index starts at 4", [] { TRK_GetCurrentNetwork(); }},
        {"own address at index 4", [] { TRK_GetOwnAddress(); }},
        {"set 4", [] { TRK_SetCurrentNetwork(4); }},
        {"load 4", [] { TRK_LoadNetworkRecord(4); }},
        {"row lookup at index 4", [] { TRK_FindNetworkFieldRow(0x016D02, 0); }},
        {"serial without record", [] { TRK_SetCurrentNetwork(1); TRK_GetRadioSerial(); }},
        {"site code without record", [] {
             uint8_t code[6];
             TRK_SetCurrentNetwork(1);
             TRK_GetNetSiteCode(code);
         }},
        {"93188 writer without record", [] { TRK_SetNetField93188(1); }},
        {"92452 writer without record", [] { TRK_SetNetField92452(1); }},
        {"candidate row past the end", [] { TRK_SetCurrentNetwork(1); TRK_GetNetRow93442(3); }},
        {"candidate row of a network without any", [] { TRK_SetCurrentNetwork(0); TRK_GetNetRow93442(0); }},
    };
    for (const auto& [name, fn] : cases) {
        // Several cases leave network 1 selected. Without this reset, a later case that relies on
        // the unset index would depend on the order of the table.
        TRK_ForgetNetworkForTest();
        const dbtest::Stop s = dbtest::RunForStop(fn);
        EXPECT_TRUE(s.stopped) << name;
        // A fatal stop here carries code 0, unlike the numbered reports of the getters, after
        // which the caller still gets a default.
        EXPECT_EQ(s.code, 0u) << name;
    }
}

TEST_F(TrkNetworkTest, WithoutDatabaseOneTheLoadAndTheDirectReadersStop) {
    // A repeat count read while the database was there is not answered
    // after it is gone.
    TRK_SetCurrentNetwork(kMptNetwork);
    // This read fills the kept count for the current network, so the repeat-count case below would
    // answer 3 if the kept value were used without looking at the database.
    EXPECT_EQ(TRK_GetNetRepeatCount(1), 3);
    // Installing a null image takes database 1 away while the network selection stays as it was.
    DB_InstallVersion(1, nullptr);
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"load", [] { TRK_LoadNetworkRecord(1); }},
        {"option flags", [] { TRK_GetNetOptionFlags(); }},
        {"repeat count", [] { TRK_GetNetRepeatCount(1); }},
        {"gps", [] { TRK_IsGpsAvailable(); }},
    };
    // Unlike the test above, nothing is forgotten between the cases. The MPT network stays
    // selected, so an unset index cannot be the cause of a stop.
    for (const auto& [name, fn] : cases) {
        const dbtest::Stop s = dbtest::RunForStop(fn);
        EXPECT_TRUE(s.stopped) << name;
        EXPECT_EQ(s.code, 0u) << name;
    }
}

TEST_F(TrkNetworkTest, LoadedValuesOfTheMptNetwork) {
    TRK_LoadNetworkRecord(kMptNetwork);
    EXPECT_EQ(TRK_GetCurrentNetwork(), kMptNetwork);
    ExpectLoaded(kMptNetwork);
    // The same mask as before the load, because it comes from the configuration and not from the
    // record.
    EXPECT_EQ(TRK_GetNetOptionFlags(), 0x0082u);

    uint32_t serial = 0;
    // An assertion that ends the test, since comparing with a serial number that was never read
    // would mean nothing.
    ASSERT_TRUE(DB_GetRadioSerialNumber(&serial));
    EXPECT_EQ(TRK_GetRadioSerial(), serial);
    uint8_t site[6];
    TRK_GetNetSiteCode(site);
    EXPECT_EQ(std::vector<uint8_t>(site, site + 6), (std::vector<uint8_t>{0x02, 0xA5, 0xC3, 0x12, 0x34, 0x56}));
}

TEST_F(TrkNetworkTest, OwnAddressIsPackedFromPrefixAndIdent) {
    TRK_LoadNetworkRecord(kMptNetwork);
    const TRK_PackedAddress own = TRK_GetOwnAddress();
    EXPECT_EQ(own.format, 1u);
    // Prefix 1 shifted up by 13 bits is 8192, and ident 2001 added gives 10193. The ident thus has
    // the low 13 bits to itself.
    EXPECT_EQ(own.value, kMptOwnAddress);
}

// Field 0x017300 AND 0xFB equal to 2 selects the 24-bit format.
TEST_F(TrkNetworkTest, AddressFormatFromTheDiallingPlan) {
    // The mask 0xFB drops bit 2. Plan 6 therefore becomes 2 and selects format 2 as plan 2 does,
    // while 3 stays 3 and 5 becomes 1, which both give format 1.
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 1}, {2, 2}, {3, 1}, {6, 2}, {5, 1}};
    for (const auto& [plan, format] : cases) {
        Reload(trktest::TrunkedConfig().Set(0x017300, kMptNetwork, {plan}));
        TRK_LoadNetworkRecord(kMptNetwork);
        EXPECT_EQ(TRK_GetAddressFormat(), format) << "plan " << plan;
        EXPECT_EQ(TRK_GetOwnAddress().format, format) << "plan " << plan;
    }
}

// Level values are signed bytes, margins unsigned bytes, both times 10.
TEST_F(TrkNetworkTest, SignedAndUnsignedBytesTimesTen) {
    // The same byte goes to both fields to show the difference. As a signed byte 0xF6 is -10 and
    // gives -100; as an unsigned byte it is 246 and gives 2460.
    Reload(trktest::TrunkedConfig().Set(0x016923, kMptNetwork, {0xF6}).Set(0x01691E, kMptNetwork, {0xF6}));
    TRK_LoadNetworkRecord(kMptNetwork);
    EXPECT_EQ(TRK_GetNetField92451(), -100);
    EXPECT_EQ(TRK_GetNetField92446(), 2460);
}

TEST_F(TrkNetworkTest, ServiceOverrideAnswersFixedValuesWhileSet) {
    TRK_LoadNetworkRecord(kTier3Network);  // background hunt off, cycle count 2
    // The Tier III network suits this test because its own values differ from all four fixed ones:
    // 2 against 1, hunt 0 against 1, interval 30 against 15, and 4 against 40.
    TRK_SetNetOverride();
    EXPECT_EQ(TRK_GetNetField92445(), 1);
    EXPECT_EQ(TRK_IsBackgroundHuntEnabled(), 1);
    EXPECT_EQ(TRK_GetBackgroundHuntIntervalSecs(), 15);
    EXPECT_EQ(TRK_GetNetField92444(), 40);
    TRK_ClearNetOverride();
    // The loaded values come back without another load, so the override must leave the record's
    // contents alone.
    EXPECT_EQ(TRK_GetNetField92445(), 2);
    EXPECT_EQ(TRK_IsBackgroundHuntEnabled(), 0);
    EXPECT_EQ(TRK_GetBackgroundHuntIntervalSecs(), 30);
    EXPECT_EQ(TRK_GetNetField92444(), 4);
    EXPECT_EQ(Reports(), std::vector<uint32_t>{});
}

TEST_F(TrkNetworkTest, ModeOverrideDecidesField94997AndTheLoadClearsIt) {
    TRK_LoadNetworkRecord(kMptNetwork);
    // The configured value gives 1, which is also one of the override's answers. Setting the field
    // to 0 makes the loaded answer 0, distinct from the override's 1 and 2.
    Reload(trktest::TrunkedConfig().Set(0x017315, kMptNetwork, {0}));
    TRK_LoadNetworkRecord(kMptNetwork);
    EXPECT_EQ(TRK_GetNetField94997(), 0u);
    // The argument is not the answer: 1 makes the getter say 1, and 0 makes it say 2. An override
    // of 0 is thus still an override, and going back to the loaded value takes a clear or a load.
    TRK_SetModeOverride(1);  // byte 2
    EXPECT_EQ(TRK_GetNetField94997(), 1u);
    TRK_SetModeOverride(0);  // byte 1
    EXPECT_EQ(TRK_GetNetField94997(), 2u);
    TRK_LoadNetworkRecord(kMptNetwork);
    EXPECT_EQ(TRK_GetNetField94997(), 0u);
}

TEST_F(TrkNetworkTest, SecondLoadReplacesEveryValue) {
    TRK_LoadNetworkRecord(kMptNetwork);
    // Neither 999 nor -1234 occurs in either network's column, so a value that survived the next
    // load would be noticed.
    TRK_SetNetField93188(999);
    TRK_SetNetField92452(-1234);
    TRK_LoadNetworkRecord(kTier3Network);
    EXPECT_EQ(TRK_GetCurrentNetwork(), kTier3Network);
    ExpectLoaded(kTier3Network);
    EXPECT_EQ(TRK_GetOwnAddress().format, 2u);

    // The same network again from a changed configuration.
    trktest::TrunkedConfig c;
    // Each of the values checked below differs from what the load above gave: 2 becomes 7, and two
    // flags go from 1 to 0. A load that skipped a network already current would fail.
    c.Set(0x01691D, kTier3Network, {7}).Set(0x016C0D, kTier3Network, {0}).Set(0x017D17, kTier3Network, {0});
    Reload(c);
    TRK_LoadNetworkRecord(kTier3Network);
    EXPECT_EQ(TRK_GetNetField92445(), 7);
    EXPECT_EQ(TRK_IsNetField93197Set(), 0);
    EXPECT_EQ(TRK_IsNetField97559Set(), 0);
}

TEST_F(TrkNetworkTest, BroadcastValuesAreOverwrittenAndReloaded) {
    TRK_LoadNetworkRecord(kMptNetwork);
    TRK_SetNetField93188(120);
    TRK_SetNetField92452(-950);
    EXPECT_EQ(TRK_GetNetField93188(), 120);
    EXPECT_EQ(TRK_GetNetField92452(), -950);
    // Each reload restores one field only. After this one 93188 is back at 60 while 92452 must
    // still hold the written -950.
    TRK_ReloadNetField93188();
    EXPECT_EQ(TRK_GetNetField93188(), 60);
    EXPECT_EQ(TRK_GetNetField92452(), -950);
    TRK_ReloadNetField92452();
    EXPECT_EQ(TRK_GetNetField92452(), -1050);
}

// With option bit 7 an assigned address at or above the configured one and
// with its two low bits becomes the own address until the restore.
TEST_F(TrkNetworkTest, OwnAddressFollowsAnAssignedAddressUnderOptionBit7) {
    struct Step {
        uint32_t offered;
        uint32_t own_after;
    };
    // The configured address is 10193, with low two bits 01. Adding 4 keeps those bits, adding 9
    // gives 10202 with bits 10, and subtracting 4 keeps them but falls below.
    const uint32_t c = kMptOwnAddress;
    // The steps run in order after a single load, so a refused offer leaves the result of the step
    // before. The fourth is lower than the current own address and is still taken: the limit is
    // the configured address, inclusive.
    const Step steps[] = {
        {c + 4, c + 4},      // same low bits, above
        {c + 9, c + 4},      // other low bits
        {c - 4, c + 4},      // below the configured address
        {c, c},              // the configured address itself
        {c + 0x400, c + 0x400},
    };
    TRK_LoadNetworkRecord(kMptNetwork);
    for (const Step& s : steps) {
        TRK_SetOwnAddressValue(s.offered);
        EXPECT_EQ(TRK_GetOwnAddress().value, s.own_after) << "offered " << s.offered;
    }
    // The last step left c + 0x400 as own address, so the restore has something to undo.
    TRK_RestoreOwnAddress();
    EXPECT_EQ(TRK_GetOwnAddress().value, c);

    // With this field 0 the follow rule is off. The offer c + 4, accepted above, is now ignored,
    // and no report is raised for it.
    Reload(trktest::TrunkedConfig().Set(0x018C08, 0, {0}));
    TRK_LoadNetworkRecord(kMptNetwork);
    TRK_SetOwnAddressValue(c + 4);
    EXPECT_EQ(TRK_GetOwnAddress().value, c);
    EXPECT_EQ(Reports(), std::vector<uint32_t>{});
}

TEST_F(TrkNetworkTest, NetworkRowsAndTheirCount) {
    struct Row {
        uint32_t network;
        DB_ParamId key;
        uint32_t offset;
        uint16_t row;
    };
    // The offset counts the network's own rows, while the answer is the row index in the whole
    // table. For key 0x016407 the MPT network has rows 1 and 2, so offset 0 gives 1, offset 1
    // gives 2 and offset 2 gives 0xFFFF for no row.
    const Row rows[] = {
        {kMptNetwork, 0x016407, 0, 1},      {kMptNetwork, 0x016407, 1, 2},
        {kMptNetwork, 0x016407, 2, 0xFFFF}, {kTier3Network, 0x016407, 0, 0},
        {kTier3Network, 0x016407, 1, 0xFFFF}, {kMptNetwork, 0x016D02, 2, 2},
        {kMptNetwork, 0x016D02, 3, 0xFFFF}, {kTier3Network, 0x016D02, 0, 0xFFFF},
        {kMptNetwork, 0x017314, 0, 1},
    };
    for (const Row& r : rows) {
        TRK_SetCurrentNetwork(r.network);
        EXPECT_EQ(TRK_FindNetworkFieldRow(r.key, r.offset), r.row)
            << "network " << r.network << " key " << std::hex << r.key << " offset " << r.offset;
    }
    TRK_SetCurrentNetwork(kMptNetwork);
    // A count equals the first offset that found no row above: 2 and 3 for the MPT network, 0 for
    // a network without rows.
    EXPECT_EQ(TRK_CountNetworkFieldRows(0x016407), 2);
    EXPECT_EQ(TRK_CountNetworkFieldRows(0x016D02), 3);
    TRK_SetCurrentNetwork(kTier3Network);
    EXPECT_EQ(TRK_CountNetworkFieldRows(0x016D02), 0);
}

TEST_F(TrkNetworkTest, DirectReadersOfTheCurrentNetwork) {
    TRK_SetCurrentNetwork(kMptNetwork);
    // Argument 1 selects one count; 0 and 2 both give the other, so every value tried except 1 is
    // treated alike.
    EXPECT_EQ(TRK_GetNetRepeatCount(1), 3);
    EXPECT_EQ(TRK_GetNetRepeatCount(0), 2);
    EXPECT_EQ(TRK_GetNetRepeatCount(2), 2);
    const TRK_NetTriple a = TRK_GetNetTriple92419(1), b = TRK_GetNetTriple92419(0);
    const TRK_NetTriple d = TRK_GetNetTriple92421(1), e = TRK_GetNetTriple92421(0);
    EXPECT_EQ((std::vector<int>{a.first, a.second, a.third, b.first, b.second, b.third}),
              (std::vector<int>{10, 4, 5, 20, 8, 5}));
    EXPECT_EQ((std::vector<int>{d.first, d.second, d.third, e.first, e.second, e.third}),
              (std::vector<int>{15, 6, 5, 30, 12, 5}));
    const TRK_NetCandidateRow r0 = TRK_GetNetRow93442(0), r2 = TRK_GetNetRow93442(2);
    EXPECT_EQ(r0.channel, 101);
    EXPECT_EQ(r0.flag, 1);
    EXPECT_EQ(r2.channel, 305);
    EXPECT_EQ(r2.flag, 0);
    EXPECT_EQ(TRK_GetNetField93192(), 1u);
    EXPECT_EQ(TRK_IsNetField98567Set(), 1);
    EXPECT_EQ(TRK_IsNetFlag98831Set(), 1);
    EXPECT_EQ(TRK_IsNetFlag96273Set(), 1);
    EXPECT_EQ(TRK_IsGpsAvailable(), 0);

    // Changing the index alone is enough to change these three flags, with no record loaded at any
    // time in this test.
    TRK_SetCurrentNetwork(kTier3Network);
    EXPECT_EQ(TRK_IsNetField98567Set(), 0);
    EXPECT_EQ(TRK_IsNetFlag98831Set(), 0);
    EXPECT_EQ(TRK_IsNetFlag96273Set(), 0);
    EXPECT_EQ(Reports(), std::vector<uint32_t>{});
}

// The repeat count is read at every control block, so it is kept; a kept
// count must follow the network and a replaced configuration (and an
// unloaded database: the stop above).
TEST_F(TrkNetworkTest, RepeatCountFollowsTheNetworkAndEveryDatabaseChange) {
    TRK_SetCurrentNetwork(kMptNetwork);
    EXPECT_EQ(TRK_GetNetRepeatCount(1), 3);
    EXPECT_EQ(TRK_GetNetRepeatCount(0), 2);

    trktest::TrunkedConfig c;
    c.Set(0x016908, kMptNetwork, {6}).Set(0x016907, kMptNetwork, {5});
    c.Set(0x016908, kTier3Network, {9}).Set(0x016907, kTier3Network, {8});
    Reload(c);
    // Nothing is selected or loaded after the replacement, so the read itself must notice that the
    // kept counts 3 and 2 are out of date. The four new numbers all differ, which shows up a mix
    // of networks or arguments.
    EXPECT_EQ(TRK_GetNetRepeatCount(1), 6);
    EXPECT_EQ(TRK_GetNetRepeatCount(0), 5);
    TRK_SetCurrentNetwork(kTier3Network);
    EXPECT_EQ(TRK_GetNetRepeatCount(1), 9);
    EXPECT_EQ(TRK_GetNetRepeatCount(2), 8);
    TRK_SetCurrentNetwork(kMptNetwork);
    EXPECT_EQ(TRK_GetNetRepeatCount(1), 6);
    EXPECT_EQ(Reports(), std::vector<uint32_t>{});
}

// The 0x0181 flag is read at the 0x018108 row of the network, not at the
// row index of another table.
TEST_F(TrkNetworkTest, Field98567FollowsItsOwnKeyedRow) {
    // Table 0x0181 with an extra leading row of another network: the MPT
    // network's row moves to index 2.
    trktest::TrunkedConfig c("table 0x0181 entries 3\n");
    // Rows 0 and 1 belong to network 0 and row 2 to the MPT network, and only row 2 has the flag
    // set. Reading at index 1, where the MPT row of 0x017314 lies, would answer 0.
    c.Set(0x018108, 0, {0}).Set(0x018108, 1, {0}).Set(0x018108, 2, {1});
    c.Set(0x018107, 0, {0}).Set(0x018107, 1, {0}).Set(0x018107, 2, {1});
    Reload(c);
    TRK_SetCurrentNetwork(kMptNetwork);
    EXPECT_EQ(TRK_FindNetworkFieldRow(0x018108, 0), 2);
    EXPECT_EQ(TRK_IsNetField98567Set(), 1);
}

TEST_F(TrkNetworkTest, GpsAvailabilityIsTheGpsRadioOption) {
    // No network is selected in this test, so the answer must not depend on the current index.
    Reload(trktest::TrunkedConfig().Set(0x014516, 0, {1}));
    EXPECT_EQ(TRK_IsGpsAvailable(), 1);
}

TEST_F(TrkNetworkTest, OptionMaskBitsFollowTheirFields) {
    trktest::TrunkedConfig c;
    // The first two fields clear bits 1 and 7 of the usual 0x0082, and the other two set bits 0
    // and 15, which together make 0x8001.
    c.Set(0x018C02, 0, {0}).Set(0x018C08, 0, {0}).Set(0x018C01, 0, {1}).Set(0x018C10, 0, {1});
    Reload(c);
    EXPECT_EQ(TRK_GetNetOptionFlags(), 0x8001u);
    TRK_LoadNetworkRecord(kMptNetwork);
    EXPECT_EQ(TRK_GetNetOptionFlags(), 0x8001u);
}

// The network record's fields under the names the DMR layers use (by the
// field's place in the record): each reports its field's code and answers
// its default before the load, and the field's value of each network after.
TEST_F(TrkNetworkTest, OffsetNamedGettersReadTheirFields) {
    // These getters share codes and values with entries of the main table: TRK_GetNetWord26, for
    // one, has the 1032 and -1100 of TRK_GetNetField92451. A change to such a field has to be made
    // in both tables.
    const Case cases[] = {
        {G(TRK_GetNetWord26), 1032, 0, -1100, -1100},
        {G(TRK_GetNetByte33TimerSecs), 727, 0, 3, 3},
        {G(TRK_GetNetByte48), 876, 0, 5, 5},
        {G(TRK_GetNetWord52), 908, 0, 3, 2},
        {G(TRK_IsNetFlag57Set), 976, 0, 0, 0},
        {G(TRK_IsNetFlag58Set), 1000, 0, 1, 0},
        {G(TRK_GetNetByte60), 1307, 0, 5, 4},
        {G(TRK_IsNetFlag62Set), 1078, 0, 1, 1},
        {G(TRK_GetNetByte78), 1490, 0, 0, 1},
        {G(TRK_IsNetFlag84Set), 1499, 1, 1, 1},
        {G(TRK_IsNetFlag85Set), 1531, 1, 1, 1},
        {G(TRK_GetNetMode108), 1610, 0, 0, 1},
        {G(TRK_IsNetMode108One), 1604, 0, 0, 1},
        {G(TRK_GetNetMode112), 1617, 1, 1, 1},
        {G(TRK_IsNetFlag116Set), 1636, 1, 1, 1},
    };
    TRK_SetCurrentNetwork(kMptNetwork);
    for (const Case& c : cases) {
        EXPECT_EQ(c.getter.read(), c.fallback) << c.getter.name;
        EXPECT_EQ(Reports(), std::vector<uint32_t>{c.code}) << c.getter.name;
    }
    for (uint32_t network : {kMptNetwork, kTier3Network}) {
        TRK_LoadNetworkRecord(network);
        for (const Case& c : cases) {
            EXPECT_EQ(c.getter.read(), network == kMptNetwork ? c.mpt : c.tier3) << c.getter.name << " " << network;
        }
        EXPECT_EQ(Reports(), std::vector<uint32_t>{});
    }
    uint32_t serial = 0;
    ASSERT_TRUE(DB_GetRadioSerialNumber(&serial));
    EXPECT_EQ(TRK_GetRadioSerialNumber(), serial);
    EXPECT_EQ(TRK_GetResponseCount(1), TRK_GetNetRepeatCount(1));
}

}  // namespace

}  // namespace trk_network_test

#undef G
