// The DMR channel configuration: every field read from its channel,
// personality or DMR profile entry and converted, the admit value's table,
// the receive group list found by its key (none for key 0, at most 32
// entries), group-list membership, the fatal stop without database 1, and
// the channel activation's block filled through the same loader.
#include "dmr/services/dmr_svc_config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "callproc/core/cp_channel_activation.h"
#include "dmr/dmr_services.h"
#include "system/syserr.h"
#include "tests/drivers/driver_support.h"
#include "tests/radio_hw/rf_support.h"

namespace dmr_svc_config_test {

namespace {

using drvtest::OnBoard;

// Shared by the helpers below: Seen appends to it, Load empties it first, and Codes reads it. It
// therefore describes only the most recent Load.
std::vector<SYSERR_EarlyReport> g_reports;
void Seen(const SYSERR_EarlyReport* r) { g_reports.push_back(*r); }

// Database 1 of the default configuration: channels 4..7 are DMR channels of
// personality 1, whose DMR profile is entry 0.
rftest::Db0 Config() { return rftest::Db0(1); }

// Loads one channel's configuration into a block pre-filled with 0xA5, so a field the loader
// leaves unwritten reads back as 0xA5 bytes instead of a plausible zero. The sink is installed
// only around the loader call, so reports from setting up the database are not collected.
DMR_ChannelConfig Load(uint16_t channel, uint16_t personality = 1) {
    DMR_ChannelConfig s;
    std::memset(&s, 0xA5, sizeof s);
    g_reports.clear();
    SYSERR_SetReportSink(Seen);
    DMR_LoadChannelConfig(channel, personality, &s);
    SYSERR_SetReportSink(nullptr);
    return s;
}

// Takes just the first groupCount entries, so a wrong count shows up as a list of the wrong
// length. Slots beyond the count have to be checked separately.
std::vector<uint32_t> Groups(const DMR_ChannelConfig& s) {
    return std::vector<uint32_t>(s.groupList, s.groupList + s.groupCount);
}

// Keeps the codes in the order they were reported, so comparing with a one-element list also
// proves that nothing was reported twice.
std::vector<uint32_t> Codes() {
    std::vector<uint32_t> out;
    for (const SYSERR_EarlyReport& r : g_reports) out.push_back(r.code);
    return out;
}

// Follows the chain from channel entry 5 to personality 1 and on to profile 1, and checks each
// converted value. The numbers are mostly distinct, so a field filled from a neighbour's entry
// tends to fail its own line.
TEST(DmrSvcConfig, EveryFieldIsReadFromItsEntryAndConverted) {
    const auto r = OnBoard([] {
        rftest::NoDatabases();
        // Personality 1 points at DMR profile 1 (a second profile entry);
        // profile 0 and personality 0 hold other values, so a read from the
        // wrong entry shows.
        Config()
            .Entries(0x55, 2)
            .Set(0x011522, 1, {1})
            .Set(0x010704, 5, {0xF123})  // only the low 12 bits are the channel number
            .Set(0x01052E, 5, {7})
            .Set(0x01052F, 5, {9})
            .Set(0x010512, 5, {1})
            .Set(0x010525, 5, {1})
            .Entries(0xCA, 2)
            .Set(0x01CA00, 1, {0x123456})
            .Set(0x015520, 1, {1})
            .Set(0x015521, 1, {25})
            .Set(0x015522, 1, {3})
            .Set(0x015523, 1, {700})
            .Set(0x015501, 1, {0xABCDEF})
            .Set(0x015505, 1, {11})
            .Set(0x015506, 1, {12})
            .Set(0x015502, 1, {13})
            .Set(0x01157A, 1, {1})
            .Set(0x011552, 1, {1})
            .Set(0x01155F, 1, {1})
            .Set(0x011560, 1, {0})
            .Set(0x01155A, 1, {1})
            .Set(0x01550A, 1, {0})
            .Set(0x01155C, 1, {0})
            .Set(0x011558, 1, {1})
            .Set(0x01550E, 1, {4})
            .Set(0x015514, 1, {6})
            .Set(0x015511, 1, {0x5A})
            .Set(0x011575, 1, {0x00FFFFFE})
            .Set(0x01551C, 1, {70000})  // x 100 still fits 32 bits
            .Set(0x015503, 1, {8})
            .Set(0x015504, 1, {6000})   // x 10 = 60000 still fits 16 bits
            .Set(0x011546, 1, {1})
            .Set(0x011547, 1, {1})
            .Set(0x011553, 1, {1})
            .Set(0x015512, 1, {1})
            .Set(0x01551F, 1, {200})
            .Set(0x015515, 1, {1})
            .Set(0x015516, 1, {10})
            .Set(0x015517, 1, {239})
            .Set(0x015518, 1, {1500})
            .Set(0x015519, 1, {1})
            .Set(0x01551A, 1, {4001})
            .Set(0x01551B, 1, {1})
            .Set(0x01551D, 1, {4005})
            .Set(0x01551E, 1, {2})
            .Load();
        const DMR_ChannelConfig s = Load(5);
        // 0xF123 masked to its low 12 bits is 0x0123. The timeslot bit comes from the default
        // configuration, which has channel 5 on timeslot 2.
        EXPECT_EQ(s.channelWord, 0x0123u | DMR_L2_SLOT2);
        EXPECT_EQ(s.channelCode, 9u);
        // The configured admit value 1 becomes mode 0. The numbers are translated, not copied, as
        // AdmitValueTable shows.
        EXPECT_EQ(s.admitMode, 0u);
        EXPECT_EQ(s.wakeupEnable, 1u);
        // The profile holds this wait in units of 100 ms: 25 becomes 2500.
        EXPECT_EQ(s.wakeupWaitMs, 2500u);
        // The loaded count is one more than the configured value, so 3 gives 4 attempts.
        EXPECT_EQ(s.wakeupTries, 4u);
        EXPECT_EQ(s.wakeupHoldoff, 700u);
        EXPECT_EQ(s.ownAddress, 0xABCDEFu);
        EXPECT_EQ(s.defaultGroup, 0x123456u);
        // The test sets no group-list key for channel 5, so these groups come from the default
        // configuration's list 1.
        EXPECT_EQ(Groups(s), (std::vector<uint32_t>{1, 9}));
        EXPECT_EQ(s.groupFlag, 0u);
        EXPECT_EQ(s.channelMode, 0u);
        EXPECT_EQ(s.callOption1, 11u);
        EXPECT_EQ(s.callOption2, 12u);
        EXPECT_EQ(s.callOption3, 13u);
        EXPECT_EQ(s.personalityFlag1, 1u);
        EXPECT_EQ(s.personalityFlag2, 1u);
        EXPECT_EQ(s.monitorAnswer127, 1u);
        EXPECT_EQ(s.monitorAnswer126, 0u);
        EXPECT_EQ(s.monitorAnswer0, 1u);
        EXPECT_EQ(s.statusAck, 0u);
        EXPECT_EQ(s.checkAnswer, 0u);
        EXPECT_EQ(s.alertAnswer, 1u);
        EXPECT_EQ(s.preambleCount1, 4u);
        EXPECT_EQ(s.preambleCount2, 6u);
        EXPECT_EQ(s.profileByte11, 0x5Au);
        EXPECT_EQ(s.digitDestination, 0x00FFFFFEu);
        // 70000 x 100 = 7000000 needs more than 16 bits. If the product were cut to 16 bits it
        // would come out as 53184, so the multiplication has to be done in 32 bits.
        EXPECT_EQ(s.answerWaitMs, 7000000u);
        EXPECT_EQ(s.bsPreambleCount, 8u);
        EXPECT_EQ(s.bsPreambleGapMs, 60000u);
        EXPECT_EQ(s.personalityFlag3, 1u);
        EXPECT_EQ(s.statusReceive, 1u);
        EXPECT_EQ(s.statusOption, 1u);
        EXPECT_EQ(s.positionReporting, 1u);
        EXPECT_EQ(s.reportDestination, 200u);
        EXPECT_EQ(s.packetData, 1u);
        EXPECT_EQ(s.packetOption1, 10u);
        EXPECT_EQ(s.packetOption2, 239u);
        EXPECT_EQ(s.packetLimit, 1500u);
        EXPECT_EQ(s.compressedHeader, 1u);
        EXPECT_EQ(s.port1, 4001u);
        EXPECT_EQ(s.port1Id, 1u);
        EXPECT_EQ(s.port2, 4005u);
        EXPECT_EQ(s.port2Id, 2u);
        // Every configured value here is acceptable to the loader, so it must stay silent. The
        // admit value matters in particular, since some of its values are reported even though
        // loading succeeds.
        EXPECT_TRUE(g_reports.empty());
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(DmrSvcConfig, DefaultChannelsTimeslotsAttemptsAndPacketDataByKind) {
    const auto r = OnBoard([] {
        rftest::NoDatabases();
        // The default configuration: channels 4 and 6 on timeslot 1, 5 and 7
        // on timeslot 2, colour code 1, group list 1 (groups 1 and 9).
        Config().Set(0x015515, 0, {1}).Load();
        const uint16_t slot[] = {DMR_L2_SLOT1, DMR_L2_SLOT2, DMR_L2_SLOT1, DMR_L2_SLOT2};
        for (uint16_t ch = 4; ch <= 7; ++ch) {
            const DMR_ChannelConfig s = Load(ch);
            // The default channel numbers are the entry index plus one, combined with the timeslot
            // bit: entry 4 gives 5 on timeslot 1, entry 7 gives 8 on timeslot 2.
            EXPECT_EQ(s.channelWord, (ch + 1u) | slot[ch - 4]) << ch;
            EXPECT_EQ(s.channelCode, 1u) << ch;
            EXPECT_EQ(s.admitMode, DMR_ADMIT_NO_WAKEUP) << ch;  // admit value 0: no wake-up
            EXPECT_EQ(s.wakeupTries, 3u) << ch;
            EXPECT_EQ(s.wakeupWaitMs, 1000u) << ch;
            EXPECT_EQ(s.ownAddress, 1001u) << ch;
            EXPECT_EQ(s.defaultGroup, 1u) << ch;
            EXPECT_EQ(Groups(s), (std::vector<uint32_t>{1, 9})) << ch;
            EXPECT_EQ(s.answerWaitMs, 5000u) << ch;
            EXPECT_EQ(s.alertAnswer, 1u) << ch;
            EXPECT_EQ(s.checkAnswer, 1u) << ch;
            EXPECT_EQ(s.packetData, 1u) << ch;
        }
        // The packet-data switch counts only on a personality of kind 6.
        Config().Set(0x015515, 0, {1}).Set(0x011526, 1, {2}).Load();
        // The profile's switch is still 1 here, so the 0 can only come from the personality's
        // kind.
        EXPECT_EQ(Load(4).packetData, 0u);
        // A configured 0 still gives one wake-up attempt.
        Config().Set(0x015522, 0, {0}).Load();
        // The same plus-one rule applies at the bottom of the range: 0 + 1 = 1, so the attempt
        // count never loads as zero from a configured 0.
        EXPECT_EQ(Load(4).wakeupTries, 1u);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// Checks both the resulting mode and whether the value was reported, because the loader treats
// unsupported values in two different ways.
TEST(DmrSvcConfig, AdmitValueTable) {
    const auto r = OnBoard([] {
        rftest::NoDatabases();
        struct Case {
            uint32_t value;
            uint32_t mode;  // 0xA5A5A5A5: left as it was
            bool reported;
        };
        // Values 0, 1 and 5 have modes of their own. Values 2 to 4 fall back to mode 0 with a
        // report. For 6 and 255 the loader neither writes the field nor reports, so the 0xA5 fill
        // survives and a caller keeps whatever its block held before.
        const Case cases[] = {
            {0, 2, false}, {1, 0, false}, {5, 1, false}, {2, 0, true},
            {3, 0, true},  {4, 0, true},  {6, 0xA5A5A5A5, false}, {255, 0xA5A5A5A5, false},
        };
        for (const Case& c : cases) {
            Config().Set(0x010512, 4, {c.value}).Load();
            const DMR_ChannelConfig s = Load(4);
            EXPECT_EQ(s.admitMode, c.mode) << c.value;
            EXPECT_EQ(Codes(), c.reported ? std::vector<uint32_t>{DMR_ERR_ADMIT_MODE} : std::vector<uint32_t>{})
                << c.value;
        }
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// Group-list table 0x015A with the given keys (sorted) and, as each entry's
// group, 1000 + its index.
rftest::Db0 GroupTable(const std::vector<uint32_t>& keys, uint32_t list_key) {
    rftest::Db0 db = Config();
    // The list key is set on channel entry 4 only, so a test using this table has to load channel
    // 4 to reach it.
    db.Entries(0x5A, static_cast<uint32_t>(keys.size())).Set(0x010530, 4, {list_key});
    for (uint32_t i = 0; i < keys.size(); ++i) db.Set(0x015A00, i, {keys[i]}).Set(0x015A01, i, {1000 + i});
    return db;
}

TEST(DmrSvcConfig, GroupListIsTheKeysRangeInTableOrderAtMost32) {
    const auto r = OnBoard([] {
        rftest::NoDatabases();
        // The finished key column is 1, then 33 times 4, then 9. The fours sit at indexes 1 to 33
        // and carry groups 1001 to 1033, one more than a list can hold.
        std::vector<uint32_t> many(33, 4);
        many.insert(many.begin(), 1);
        many.push_back(9);
        std::vector<uint32_t> first32;
        // Groups 1001 to 1032 are the ones that fit. Group 1033 is dropped and the overflow is
        // reported once.
        for (uint32_t i = 1; i <= 32; ++i) first32.push_back(1000 + i);
        struct Case {
            std::vector<uint32_t> keys;
            uint32_t list_key;
            std::vector<uint32_t> groups;
            std::vector<uint32_t> codes;
        };
        // The matching run is tested in the middle of the table and at its very end, where the
        // scan must stop at the table size because no larger key follows. A missing key and an
        // empty table both give an empty list without a report.
        const Case cases[] = {
            {{1, 2, 2, 2, 3}, 2, {1001, 1002, 1003}, {}},
            {{1, 2, 2, 2, 3}, 3, {1004}, {}},
            {{1, 3}, 2, {}, {}},  // no entry under the key
            {{}, 2, {}, {}},      // empty table
            {many, 4, first32, {DMR_ERR_GROUP_LIST_LONG}},
        };
        for (const Case& c : cases) {
            GroupTable(c.keys, c.list_key).Load();
            const DMR_ChannelConfig s = Load(4);
            EXPECT_EQ(Groups(s), c.groups) << c.list_key << " of " << c.keys.size();
            EXPECT_EQ(Codes(), c.codes) << c.list_key << " of " << c.keys.size();
            // Load filled these slots with 0xA5, so zeros here prove that the loader clears the
            // unused tail itself.
            for (uint32_t i = s.groupCount; i < DMR_GROUP_LIST_MAX; ++i) EXPECT_EQ(s.groupList[i], 0u) << i;
        }
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(DmrSvcConfig, ListKeyZeroMeansNoListEvenWithEntriesUnderKeyZero) {
    // Table entries filed under key 0 are never taken for a channel without
    // a list: key 0 is not searched.
    const auto r = OnBoard([] {
        rftest::NoDatabases();
        GroupTable({0, 0, 1}, 0).Load();
        const DMR_ChannelConfig s = Load(4);
        EXPECT_EQ(s.groupCount, 0u);
        // 1000 is the group of the table's first entry, which is filed under key 0. A search for
        // key 0 would have put it in the list.
        EXPECT_FALSE(DMR_SvcInGroupList(1000, &s));
        EXPECT_TRUE(g_reports.empty());
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(DmrSvcConfig, GroupListMembershipUsesOnlyTheCountedEntries) {
    DMR_ChannelConfig s{};
    s.groupList[0] = 1;
    s.groupList[1] = 9;
    s.groupList[2] = 77;  // beyond the count
    struct Case {
        uint8_t count;
        uint32_t address;
        bool in;
    };
    // Address 77 is stored in the third slot, so it is outside with count 2 and inside with count
    // 3. Address 0 must not match the zeroed slots, whether the count is 0 or 2.
    const Case cases[] = {{0, 1, false}, {0, 0, false}, {2, 1, true}, {2, 9, true}, {2, 77, false}, {2, 0, false},
                          {3, 77, true}};
    for (const Case& c : cases) {
        s.groupCount = c.count;
        EXPECT_EQ(DMR_SvcInGroupList(c.address, &s), c.in) << unsigned(c.count) << " " << c.address;
    }
}

TEST(DmrSvcConfig, WithoutDatabaseOneTheLoaderStops) {
    const auto r = OnBoard([] {
        rftest::NoDatabases();
        DMR_ChannelConfig s{};
        // The fatal stop leaves the lambda from inside this call, so the failure on the next line
        // is recorded only if the loader comes back.
        DMR_LoadChannelConfig(4, 1, &s);
        ADD_FAILURE() << "the loader returned";
    });
    EXPECT_TRUE(r.fatal);
    EXPECT_EQ(r.info, 4u);
}

// Loads the same channel by two routes, DMR_PrepareChannelConfig and DMR_LoadChannelBlock, and
// requires identical bytes. A field added to one route only would show here.
TEST(DmrSvcConfig, ChannelActivationBlockIsThePreparedSection) {
    const auto r = OnBoard([] {
        rftest::NoDatabases();
        Config().Load();
        // No session runs: no section, and the remembered group becomes 0.
        DMR_SvcSessionResetForTest();
        // A nonzero group is remembered first, so the 0 read after the preparation shows that the
        // preparation cleared it.
        DMR_SvcSetRememberedGroup(55);
        EXPECT_EQ(DMR_SvcGetConfig(), nullptr);
        DMR_ChannelConfig direct{};
        EXPECT_EQ(DMR_PrepareChannelConfig(6, 1, &direct), 6u);
        EXPECT_EQ(DMR_SvcGetRememberedGroup(), 0u);

        static CP_ChannelOperatingRecord rec;
        // Both destinations start out zeroed, so a field that the loader leaves unwritten cannot
        // make the byte comparison differ.
        std::memset(&rec, 0, sizeof rec);
        DMR_LoadChannelBlock(6, 1, rec.dmr_block);
        EXPECT_EQ(std::memcmp(rec.dmr_block, &direct, sizeof direct), 0);
        // The activation record carries the configuration as raw bytes from the start of
        // dmr_block, so it can be read back through the structure and passed to the membership
        // check like any other.
        const auto* s = reinterpret_cast<const DMR_ChannelConfig*>(rec.dmr_block);
        EXPECT_EQ(s->channelWord, 7u | DMR_L2_SLOT1);
        EXPECT_TRUE(DMR_SvcInGroupList(9, s));
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

}  // namespace

}  // namespace dmr_svc_config_test
