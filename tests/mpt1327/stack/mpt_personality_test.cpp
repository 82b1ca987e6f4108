// The MPT1327 personality record: every getter against the trunked
// configuration, the computed fields, the getters before a load, a second
// load over the first, the stop and the module reset, and the readers that
// go to the configuration directly.
#include "mpt1327/stack/mpt_personality.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "storage/db_image.h"
#include "system/os_heap.h"
#include "system/syserr.h"
#include "tests/trunking/trk_support.h"
#include "trunking/core/trk_network.h"

namespace mpt_personality_test {

namespace {

using trktest::kMptNetwork;
using trktest::kTier3Network;

// Pairs a printable name with a callable that returns uint32_t, so getters with different return
// types fit in one table and a failure can say which one was wrong.
struct Getter {
    const char* name;
    std::function<uint32_t()> read;
};

// The stringized name is also what ExpectGettersWithoutRecord compares to skip one getter, so
// renaming that getter means changing the string there too.
#define G(fn) Getter{#fn, [] { return static_cast<uint32_t>(fn()); }}

// Every getter with its value for the MPT1327 network of trunked.cfg and
// for the second configuration below (every field changed).
struct Case {
    Getter getter;
    // Expected after loading the unmodified trunked configuration.
    uint32_t trunked;
    // Expected after a load with kChangedPersonality laid over that configuration.
    uint32_t changed;
};

// Built on the first call and then shared by the tests, which walk the same rows after a first
// load, after a second load and with no record held.
const std::vector<Case>& Cases() {
    // Some values are computed, not copied: the traffic sync word is the 16-bit complement of the
    // control sync word (0xC4D7 gives 0x3B28, 0x1234 gives 0xEDCB), and an option 98836 mode of 1
    // reads as mask 2. Lowest status, highest status and the spare byte have equal columns, so
    // those rows cannot tell a fresh value from one left by an earlier load.
    static const std::vector<Case> cases = {
        {G(MPT_GetParameter96265), 3, 0x8001},
        {G(MPT_GetAddressWidthA), 4, 9},
        {G(MPT_GetAddressWidthB), 2, 7},
        {G(MPT_GetAddressWidthC), 3, 5},
        {G(MPT_GetControlSyncWord), 0xC4D7, 0x1234},
        {G(MPT_GetTrafficSyncWord), 0x3B28, 0xEDCB},
        {G(MPT_GetDataSyncWord), 0xB1E6, 0x4E19},
        {G(MPT_GetParameter91912), 0x1A2B, 0x7FFF},
        {G(MPT_GetParameter91909), 2, 4},
        {G(MPT_GetParameter91910), 2, 5},
        {G(MPT_GetBroadcastDefault92441), 12, 200},
        {G(MPT_GetLeadingPreambleWords), 3, 9},
        {G(MPT_GetTrailingPreambleWords), 1, 6},
        {G(MPT_GetParameter97540), 3, 11},
        {G(MPT_GetParameter97545), 2000, 40000},
        {G(MPT_GetParameter97544), 500, 1300},
        {G(MPT_GetTimer97546Secs), 5, 25},
        {G(MPT_GetTimer97547Secs), 15, 45},
        {G(MPT_GetParameter97553), 7, 19},
        {G(MPT_GetParameter94995), 1, 255},
        {G(MPT_HasList96770), 1, 0},
        {G(MPT_IsOption98832Set), 1, 0},
        {G(MPT_GetOption98836Mask), 4, 2},
        {G(MPT_GetLowestStatus), 0, 0},
        {G(MPT_GetHighestStatus), 31, 31},
        {G(MPT_GetList97027Size), 2, 3},
        {G(MPT_IsOption97539Set), 1, 0},
        {G(MPT_GetParameter96263), 1, 3},
        {G(MPT_GetTimer92434Secs), 8, 33},
        {G(MPT_GetParameter92435), 30, 90},
        {G(MPT_GetTimer92436Secs), 20, 50},
        {G(MPT_GetParameter92442), 10, 70},
        {G(MPT_GetRequestRepeats), 4, 13},
        {G(MPT_GetParameter92432), 6, 14},
        {G(MPT_GetParameter92429), 1, 2},
        {G(MPT_GetParameter92430), 3, 15},
        {G(MPT_GetParameter92431), 2, 16},
        {G(MPT_GetParameter92438), 60, 0xABCD},
        {G(MPT_GetSpareByte), 0, 0},
        {G(MPT_IsLevelBroadcastEnabled), 1, 0},
    };
    return cases;
}

// The MPT1327 network of trunked.cfg with every personality field changed:
// other values, no 0x017A rows (moved to network 0), three 0x017B rows and
// 0x0168 values 40 and 34.
constexpr const char* kChangedPersonality = R"(
0x017313[1] = 255
0x017809[1] = 0x8001
0x017807[1] = 3
0x018210[1] = 0
0x018214[1] = 1
0x016C0B[1] = 0
0x017D03[1] = 0
0x017D04[1] = 11
0x017D05[1] = 9
0x017D06[1] = 6
0x017D07[1] = 0x4E19
0x017D08[1] = 1300
0x017D09[1] = 40000
0x017D0A[1] = 25
0x017D0B[1] = 45
0x017D11[1] = 19
0x016700[1] = 0
0x016701[1] = 0x1234
0x016702[1] = 9
0x016703[1] = 7
0x016704[1] = 5
0x016705[1] = 4
0x016706[1] = 5
0x016708[1] = 0x7FFF
0x01690D[1] = 2
0x01690E[1] = 15
0x01690F[1] = 16
0x016910[1] = 14
0x016911[1] = 13
0x016912[1] = 33
0x016913[1] = 90
0x016914[1] = 50
0x016916[1] = 0xABCD
0x016919[1] = 200
0x01691A[1] = 70
0x017A02[0..1] = 0
table 0x017B entries 3
0x017B03[0..2] = 1
0x017B02[2] = 77
0x016800[0] = 40
)";

// The personality record, the current network and the report list outlive a single test, so the
// fixture clears them around each one. The helpers turn reports, heap use and fatal stops into
// values a test can compare.
class MptPersonalityTest : public trktest::TrunkedDbFixture {
protected:
    // The base class sets up first; after that no record is held, no network choice is left over
    // and the report list is empty, which the tests for getters before a load depend on.
    void SetUp() override {
        TrunkedDbFixture::SetUp();
        MPT_ForgetPersonalityForTest();
        TRK_ForgetNetworkForTest();
        SYSERR_ResetForTest();
    }
    void TearDown() override {
        MPT_ForgetPersonalityForTest();
        TRK_ForgetNetworkForTest();
        TrunkedDbFixture::TearDown();
    }
    // The report codes raised since the last call.
    static std::vector<uint32_t> Reports() {
        std::vector<uint32_t> codes;
        // Codes are collected in index order and the list is then reset, so a call also serves to
        // discard earlier reports before a step under test.
        for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) codes.push_back(SYSERR_RecentAt(i)->code);
        SYSERR_ResetForTest();
        return codes;
    }
    // Tests compare this count with one taken earlier in the same test, since the fixture's own
    // blocks may be part of it.
    static uint32_t LiveBlocks() {
        OS_HeapStats s{};
        OS_HeapGetStats(&s);
        return s.live_count;
    }
    // Runs fn where a fatal stop can be caught and expects that stop with code 0. The name labels
    // the failure, as many callables pass through here.
    static void ExpectStops(const char* name, std::function<void()> fn) {
        const dbtest::Stop s = dbtest::RunForStop(std::move(fn));
        MPT_ForgetPersonalityForTest();  // a record of the boot went with its heap
        EXPECT_TRUE(s.stopped) << name;
        EXPECT_EQ(s.code, 0u) << name;
    }
    // Every getter in a kernel boot: each a fatal stop with code 0, but the
    // level-broadcast flag (report 450, answer 0).
    void ExpectGettersWithoutRecord() {
        for (const Case& c : Cases()) {
            // The std::string makes this a comparison of text; two const char pointers would be
            // compared by address.
            if (std::string(c.getter.name) == "MPT_IsLevelBroadcastEnabled") continue;
            ExpectStops(c.getter.name, [&c] { c.getter.read(); });
        }
        // Takes an argument, so it has no row in Cases(). The value 33 is one the loaded MPT1327
        // network does list.
        ExpectStops("MPT_IsInList92161", [] { MPT_IsInList92161(33); });
        // Drops whatever the stops above reported, so that the list checked below holds only the
        // report of the next call.
        Reports();
        EXPECT_EQ(MPT_IsLevelBroadcastEnabled(), 0);
        EXPECT_EQ(Reports(), std::vector<uint32_t>{450});
    }
};

TEST_F(MptPersonalityTest, EveryGetterAnswersTheMptNetworkOfTheTrunkedConfiguration) {
    MPT_LoadPersonality(kMptNetwork);
    // The load also makes its network the current one; the readers that go to the configuration
    // directly depend on that.
    EXPECT_EQ(TRK_GetCurrentNetwork(), kMptNetwork);
    for (const Case& c : Cases()) EXPECT_EQ(c.getter.read(), c.trunked) << c.getter.name;
    EXPECT_EQ(Reports(), std::vector<uint32_t>{});
}

TEST_F(MptPersonalityTest, DirectReadersOfTheMptNetwork) {
    MPT_LoadPersonality(kMptNetwork);
    EXPECT_EQ(MPT_IsSystemCheckEnabled(), 1);
    EXPECT_EQ(MPT_GetParameter91904(), 1);

    struct Listed {
        uint16_t ident;
        uint8_t type;
        uint8_t in;
    };
    // Ident and type must match together: 1 is listed with type 2 and 9 with type 0, but swapping
    // the types gives 0. Ident 0x0101 has the same low byte as 1, so it would be found if only
    // eight bits were compared.
    const Listed listed[] = {{1, 2, 1}, {9, 0, 1}, {1, 0, 0}, {9, 2, 0}, {0, 0, 0}, {0x0101, 2, 0}};
    for (const Listed& l : listed) {
        EXPECT_EQ(MPT_IsInList96770(l.ident, l.type), l.in) << "ident " << l.ident << " type " << int{l.type};
    }
    for (const auto& [value, in] : std::vector<std::pair<uint8_t, uint8_t>>{{33, 1}, {34, 1}, {35, 0}, {0, 0}}) {
        EXPECT_EQ(MPT_IsInList92161(value), in) << "value " << int{value};
    }
    const MPT_List97027Entry e0 = MPT_GetList97027Entry(0), e1 = MPT_GetList97027Entry(1);
    // Widened to int so that both entries are compared at once and a mismatch prints as numbers,
    // not characters.
    EXPECT_EQ((std::vector<int>{e0.value, e0.length, e0.mark, e1.value, e1.length, e1.mark}),
              (std::vector<int>{9, 4, 1, 2, 2, 0}));
    static_assert(sizeof(MPT_List97027Entry) == 4);

    // The Tier III network: no list rows, system check on, format 0.
    TRK_SetCurrentNetwork(kTier3Network);
    // The same query answered 1 above. Only the current network changed, with no new load, so the
    // answer comes from the configuration and not from the record.
    EXPECT_EQ(MPT_IsInList96770(1, 2), 0);
    EXPECT_EQ(MPT_IsSystemCheckEnabled(), 1);
    EXPECT_EQ(MPT_GetParameter91904(), 0);
    EXPECT_EQ(Reports(), std::vector<uint32_t>{});
}

// Network 0 has a row in every table the load reads but no list rows.
TEST_F(MptPersonalityTest, TheTier3NetworkLoadsWithEmptyLists) {
    MPT_LoadPersonality(kTier3Network);
    EXPECT_EQ(MPT_GetControlSyncWord(), 0);
    // The complement of a control sync word of 0, cut to 16 bits.
    EXPECT_EQ(MPT_GetTrafficSyncWord(), 0xFFFF);
    EXPECT_EQ(MPT_HasList96770(), 0);
    EXPECT_EQ(MPT_GetList97027Size(), 0);
    // Asks for 0 because a zero-filled unused place would match it if the list length were
    // ignored.
    EXPECT_EQ(MPT_IsInList92161(0), 0);
    EXPECT_EQ(MPT_GetHighestStatus(), 31);
    EXPECT_EQ(MPT_IsLevelBroadcastEnabled(), 0);
    EXPECT_EQ(Reports(), std::vector<uint32_t>{});
}

TEST_F(MptPersonalityTest, TrafficSyncWordIsTheComplementOfTheConfiguredWord) {
    // Covers both extremes and a word with only its end bits set: 0x0000 gives 0xFFFF, 0xFFFF
    // gives 0 and 0x8001 gives 0x7FFE.
    for (const uint32_t word : {0xC4D7u, 0x0000u, 0xFFFFu, 0x8001u}) {
        Reload(trktest::TrunkedConfig().Set(0x016701, kMptNetwork, {word}));
        MPT_LoadPersonality(kMptNetwork);
        EXPECT_EQ(MPT_GetControlSyncWord(), word);
        // The mask is needed because the complement is taken in 32 bits: ~0xC4D7 is 0xFFFF3B28,
        // and only 0x3B28 is the sync word.
        EXPECT_EQ(MPT_GetTrafficSyncWord(), (~word) & 0xFFFF) << std::hex << word;
    }
}

TEST_F(MptPersonalityTest, Option98836ReadsAsAMaskOnlyForModesOneAndTwo) {
    // Modes 1 and 2 read as 1 << mode, that is 2 and 4. Mode 3 must give 0 and not 8, and 255
    // stands for values far beyond a legal shift.
    const std::pair<uint32_t, uint8_t> modes[] = {{0, 0}, {1, 2}, {2, 4}, {3, 0}, {4, 0}, {255, 0}};
    for (const auto& [mode, mask] : modes) {
        Reload(trktest::TrunkedConfig().Set(0x018214, kMptNetwork, {mode}));
        MPT_LoadPersonality(kMptNetwork);
        EXPECT_EQ(MPT_GetOption98836Mask(), mask) << "mode " << mode;
    }
}

TEST_F(MptPersonalityTest, SecondLoadReusesTheRecordAndOverwritesEveryField) {
    const uint32_t before = LiveBlocks();
    MPT_LoadPersonality(kMptNetwork);
    // The whole personality takes one heap block, so a second block after a reload would mean the
    // record was allocated again.
    EXPECT_EQ(LiveBlocks(), before + 1);

    // Only the configuration is replaced here; the record from the first load stays held, with its
    // old values, until the next load.
    Reload(trktest::TrunkedConfig(kChangedPersonality));
    MPT_LoadPersonality(kMptNetwork);
    EXPECT_EQ(LiveBlocks(), before + 1) << "the record is reused";
    for (const Case& c : Cases()) EXPECT_EQ(c.getter.read(), c.changed) << c.getter.name;
    EXPECT_EQ(MPT_GetParameter91904(), 0);
    EXPECT_EQ(MPT_IsInList96770(1, 2), 0);
    // The overlay replaces the first listed value, 33, with 40 and leaves 34 in place, so a list
    // that was appended to instead of rewritten would still find 33.
    EXPECT_EQ(MPT_IsInList92161(33), 0);
    EXPECT_EQ(MPT_IsInList92161(40), 1);
    EXPECT_EQ(MPT_IsInList92161(34), 1);
    // Index 2 exists only in the changed configuration, which grows the table from two rows to
    // three.
    EXPECT_EQ(MPT_GetList97027Entry(2).value, 77);

    // And back: the first configuration's values return whole.
    Reload(trktest::TrunkedConfig());
    MPT_LoadPersonality(kMptNetwork);
    // Going back also tests the opposite direction: flags that went from 1 to 0 must be set again,
    // and the three-row list must shrink to two.
    for (const Case& c : Cases()) EXPECT_EQ(c.getter.read(), c.trunked) << c.getter.name;
    EXPECT_EQ(LiveBlocks(), before + 1);
    EXPECT_EQ(Reports(), std::vector<uint32_t>{});
}

TEST_F(MptPersonalityTest, GettersBeforeTheFirstLoadStop) { ExpectGettersWithoutRecord(); }

TEST_F(MptPersonalityTest, TheStopReleasesTheRecordAndGettersStopAgain) {
    const uint32_t before = LiveBlocks();
    MPT_LoadPersonality(kMptNetwork);
    MPT_FreePersonality();
    // Back to the starting count, so the load left no other block behind.
    EXPECT_EQ(LiveBlocks(), before);
    MPT_FreePersonality();  // nothing held: nothing to do
    // The stop must clear the pointer as well as release the block; otherwise the getters would
    // read freed memory instead of stopping.
    ExpectGettersWithoutRecord();
}

// The module reset forgets the record without releasing it (the stop does
// that); the next load allocates a new one.
TEST_F(MptPersonalityTest, ModuleResetForgetsTheRecordPointer) {
    const uint32_t before = LiveBlocks();
    MPT_LoadPersonality(kMptNetwork);
    MPT_ResetPersonality();
    // The block is still live although the module no longer points to it.
    EXPECT_EQ(LiveBlocks(), before + 1);
    Reports();
    EXPECT_EQ(MPT_IsLevelBroadcastEnabled(), 0);
    EXPECT_EQ(Reports(), std::vector<uint32_t>{450});
    ExpectStops("getter after the reset", [] { MPT_GetControlSyncWord(); });
}

TEST_F(MptPersonalityTest, MissingDatabaseOrRowsStop) {
    // A network without 0x017B rows, and rows past the end of a list.
    ExpectStops("list entry of a network without rows", [] {
        TRK_SetCurrentNetwork(kTier3Network);
        MPT_GetList97027Entry(0);
    });
    ExpectStops("list entry past the end", [] {
        TRK_SetCurrentNetwork(kMptNetwork);
        // The MPT1327 network has two entries, 0 and 1, so 2 is the first index past the end.
        MPT_GetList97027Entry(2);
    });
    ExpectStops("load of an index that is not a selection", [] { MPT_LoadPersonality(4); });

    // Table 0x017D without a row of the MPT1327 network.
    Reload(trktest::TrunkedConfig().Set(0x017D0C, 1, {0}));
    ExpectStops("load without a 0x017D row", [] { MPT_LoadPersonality(kMptNetwork); });

    Reload(trktest::TrunkedConfig());
    // Takes the database away. The reload just before restores the 0x017D row, so the stops below
    // come from the missing database and not from the missing row.
    DB_InstallVersion(1, nullptr);
    // These calls read the configuration themselves, so they stop without a database whether or
    // not a record is held.
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"load", [] { MPT_LoadPersonality(kMptNetwork); }},
        {"system check", [] { MPT_IsSystemCheckEnabled(); }},
        {"list 96770", [] { MPT_IsInList96770(1, 2); }},
        {"list 97027", [] { MPT_GetList97027Entry(0); }},
        {"parameter 91904", [] { MPT_GetParameter91904(); }},
    };
    for (const auto& [name, fn] : cases) ExpectStops(name, fn);
}

}  // namespace

}  // namespace mpt_personality_test

#undef G
