// The Tier III site parameters loaded from the trunked configuration (the
// Tier III network, selection 0) with overlays: getters, the load-once rule,
// the network table and the site, value and channel queries.
#include "dmr_tier3/procedures/t3_site_params.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dmr/services/dmr_trunk_session.h"
#include "system/syserr.h"
#include "tests/dmr/packet_data/pd_support.h"
#include "tests/drivers/driver_support.h"
#include "tests/dmr_tier3/t3_support.h"
#include "tests/trunking/trk_fixture.h"
#include "tests/trunking/trk_support.h"
#include "trunking/core/trk_network.h"

namespace t3_site_params_test {

namespace {

using drvtest::OnBoard;

// Model 1: 7-bit network code, 5-bit site number, partition in bits 0-1.
constexpr uint16_t Code(uint32_t network, uint32_t site) {
    // The model number sits in bits 14-15, so a network above 127 would spill into it, and a site
    // above 31 would spill into the network code. Neither is masked, so callers must keep both in
    // range.
    return static_cast<uint16_t>(1u << 14 | network << 7 | site << 2);
}
// 1 << 14 is 0x4000, 5 << 7 is 0x280 and 3 << 2 is 0x0C, which add up to 0x428C.
constexpr uint16_t kSite = Code(5, 3);  // 0x428C, the known network's site 3
static_assert(kSite == 0x428C);

// Database 1 from the trunked configuration plus the overlay; the network
// record of the Tier III network; the site parameters forgotten.
void Install(const std::string& overlay = {}) {
    // The overlay text is laid over the base configuration before the database is built from it,
    // so each test states only the rows it changes.
    trktest::TrunkedConfig config(overlay);
    pdtest::InstallDatabase1(config);
    trktest::ForgetTrunkingModules();
    TRK_LoadNetworkRecord(trktest::kTier3Network);
    // Without this reset the load-once rule would hand a later test the record of an earlier one,
    // and its overlay would never be read.
    T3_SiteParamsResetForTest();
    // Cleared last, so that a later count of zero reports speaks only of the calls the test makes
    // after Install.
    SYSERR_ResetForTest();
}

// Runs the body through OnBoard and turns a fatal stop into a test failure showing its code and
// info. A test that expects the stop must call OnBoard itself.
void RunOnBoard(std::function<void()> body) {
    const auto r = OnBoard(std::move(body));
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

TEST(T3SiteParams, LoadsEveryFieldOnceFromTheNetworksRows) {
    RunOnBoard([] {
        Install(R"(
0x01A811[0] = 0
0x01A814[0] = 0x1234
0x01A80F[0] = 1
0x01A805[0] = 1
0x01A705[0] = 1
0x01A706[0] = 3
0x01A715[0] = 2
0x017801[0] = "Unit 1001"
0x017816[0] = 2
0x017317[0] = 1
)");
        const T3_SiteParameters* p = T3_LoadSiteParameters(trktest::kTier3Network);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->loaded, 1u);
        EXPECT_EQ(TRK_GetCurrentNetwork(), trktest::kTier3Network);
        struct Want {
            const char* name;
            uint32_t got, want;
        };
        // The getters run while this array is being filled, so all values are taken from the one
        // load above. The loop then checks with EXPECT, so one wrong field does not hide the
        // others. The attempts entry shows a derived value: a configured 1 reads back as 3.
        const Want table[] = {
            {"registration access", T3_GetRegistrationAccessSecs(), 10},
            {"refused-site hold", T3_GetRefusedHoldSecs(), 60},
            {"response time", T3_GetResponseSecs(), 5},
            {"wait time", T3_GetWaitSecs(), 10},
            {"normal tries", T3_GetNormalTries(), 3},
            {"emergency tries", T3_GetEmergencyTries(), 5},
            {"leave count others", T3_GetLeaveCountOthers(), 3},
            {"leave count own", T3_GetLeaveCountOwn(), 3},
            {"transmit time-out", T3_GetTxTimeoutSecs(), 60},
            {"re-registration", T3_GetReRegistrationHours(), 24},
            {"preset normal", T3_GetPresetStatusNormal(), 0},
            {"preset selected", T3_GetPresetStatusSelected(), 31},
            {"talk individual", T3_GetTalkIndividual(), 1},
            {"talk group", T3_GetTalkGroup(), 1},
            {"talk emergency", T3_GetTalkEmergency(), 1},
            {"talk gateway", T3_GetTalkGateway(), 1},
            {"reserved", T3_GetReservedByte(), 0},
            {"alias format", T3_GetOwnAliasFormat(), 2},
            {"position on transmission", T3_GetPositionOnTx(), 1},
            {"location format", T3_GetLocationFormat(), 3},
            {"report kind", T3_GetReportKindOnTx(), 2},
            {"audio release", T3_GetAudioReleaseOption(), 1},
            {"transmit interrupt", T3_GetTxInterruptEnable(), 1},
            {"interrupt answer ms", T3_GetTxInterruptAnswerMs(), 5000},
            {"individual voice offer", T3_GetIndividualVoiceOffer(), 1},
            {"PDU retry time", T3_GetPduRetryTime(), 1000},
            {"PDU attempts (configured + 2)", T3_GetPduAttempts(), 3},
            {"PDU last value", T3_GetPduLastValue(), 0x1234},
            {"large network values", T3_HasLargeNetworkValues(), 1},
            {"networks", T3_GetNetworkCount(), 1},
            {"no provisioned key", T3_GetAuthKey(nullptr) ? 1u : 0u, 0},
        };
        for (const Want& w : table) EXPECT_EQ(w.got, w.want) << w.name;
        char alias[40];
        // The returned length leaves out the terminator: "Unit 1001" counts as 9.
        EXPECT_EQ(T3_GetOwnAlias(alias, sizeof alias), 9u);
        EXPECT_STREQ(alias, "Unit 1001");
        // A size of 5 leaves room for four characters and the terminator, and the return value is
        // the length copied, not the stored length.
        EXPECT_EQ(T3_GetOwnAlias(alias, 5), 4u) << "bounded by the caller's size";
        EXPECT_STREQ(alias, "Unit");

        // A second load without an unload returns the record unchanged,
        // even for another network.
        T3_SetOwnAlias("changed");
        // Network 1 is ignored because a record is already loaded. The current network stays put
        // and the alias set by hand survives with its 7 characters, which proves that no row was
        // read again.
        EXPECT_EQ(T3_LoadSiteParameters(1), p);
        EXPECT_EQ(TRK_GetCurrentNetwork(), trktest::kTier3Network);
        EXPECT_EQ(T3_GetOwnAlias(alias, sizeof alias), 7u);

        T3_UnloadSiteParameters();
        EXPECT_EQ(T3_SiteParametersLoaded(), 0u);
        // The record itself can still be reached after an unload, but its network table pointer is
        // null.
        EXPECT_EQ(T3_GetSiteParameters()->networks, nullptr);
        T3_LoadSiteParameters(trktest::kTier3Network);
        // After the unload the next load does read the rows, so "changed" gives way to the
        // configured 9-character alias.
        EXPECT_EQ(T3_GetOwnAlias(alias, sizeof alias), 9u) << "loaded again";
        EXPECT_EQ(SYSERR_RecentCount(), 0u) << "nothing reported";
    });
}

TEST(T3SiteParams, ThePduRetryFlagSilencesTheFirstThreeTalkBits) {
    for (uint32_t retry : {0u, 1u}) {
        SCOPED_TRACE(retry);
        RunOnBoard([retry] {
            Install("0x01A811[0] = " + std::to_string(retry) + "\n");
            T3_LoadSiteParameters(trktest::kTier3Network);
            // The flag works inversely: 0 leaves the individual, group and emergency bits at 1,
            // while 1 makes those three getters return 0.
            const uint8_t on = retry == 0 ? 1 : 0;
            EXPECT_EQ(T3_GetTalkIndividual(), on);
            EXPECT_EQ(T3_GetTalkGroup(), on);
            EXPECT_EQ(T3_GetTalkEmergency(), on);
            EXPECT_EQ(T3_GetTalkGateway(), 1u) << "the gateway bit stays";
            EXPECT_EQ(T3_GetPduRetry(), retry);
        });
    }
}

TEST(T3SiteParams, AliasIsCutAt31CharactersAndTheTemplateFollowsItsFlag) {
    RunOnBoard([] {
        Install(R"(
0x017801[0] = "01234567890123456789012345678901"
0x01A70A[0] = 1
0x01A70B[0] = 10 1 2 3
)");
        T3_LoadSiteParameters(trktest::kTier3Network);
        char alias[64];
        // The configured alias has 32 characters and the buffer holds 64, so the cut to 31 comes
        // from the stored field and not from the caller's size.
        EXPECT_EQ(T3_GetOwnAlias(alias, sizeof alias), 31u);
        EXPECT_EQ(std::string(alias), std::string("0123456789012345678901234567890"));
        // The setter keeps the same limit: 40 characters go in and 31 come back.
        T3_SetOwnAlias("0123456789012345678901234567890123456789");
        EXPECT_EQ(T3_GetOwnAlias(alias, sizeof alias), 31u);
        // An empty alias counts as having none.
        T3_SetOwnAlias("");
        EXPECT_EQ(T3_HasOwnAlias(), 0u);

        ASSERT_EQ(T3_HasLocationTemplate(), 1u);
        uint8_t tpl[T3_LOCATION_TEMPLATE_BYTES];
        // No size is passed, so the buffer must hold T3_LOCATION_TEMPLATE_BYTES.
        T3_GetLocationTemplate(tpl);
        const std::vector<uint8_t> head(tpl, tpl + 12);
        // The four configured bytes 10 1 2 3 land at offsets 8 to 11, behind an eight-byte head;
        // the 40 bytes after them must be zero.
        EXPECT_EQ(head, (std::vector<uint8_t>{0, 0, 0, 6, 0, 0, 0, 0, 10, 1, 2, 3}));
        EXPECT_EQ(std::vector<uint8_t>(tpl + 12, tpl + sizeof tpl), std::vector<uint8_t>(40, 0));
    });
}

// Site lists: the network's list key names the rows of 0x01A1 and 0x01A2.
// The known network has a site-field width of 7 here: a scaled row compares
// with the code's site number shifted right by 7 - 5.
TEST(T3SiteParams, SiteListsValuesAndScaling) {
    struct Case {
        const char* what;
        const char* rows;
        uint16_t code;
        uint8_t listed;
        uint8_t value;
    };
    // With a shift of 2, site 13 becomes 3 and matches a scaled row for 3, while site 17 becomes 4
    // and does not. Rows under another key leave this network without a list, so any site passes.
    // Among matching rows 4, 9 and 2 the largest wins, wherever it stands. In the last value case
    // the unscaled row for site 4 does not match site 13, so its 8 loses to 6.
    const Case cases[] = {
        {"no list: any site", "", Code(5, 17), 1, 0},
        {"listed site", "0x01A100[0] = 1\n0x01A102[0] = 3\n", kSite, 1, 0},
        {"not listed", "0x01A100[0] = 1\n0x01A102[0] = 3\n", Code(5, 4), 0, 0},
        {"list of another key", "0x01A100[0] = 2\n0x01A102[0] = 3\n", Code(5, 4), 1, 0},
        {"scaled row matches the shifted site", "0x01A100[0] = 1\n0x01A101[0] = 1\n0x01A102[0] = 3\n",
         Code(5, 13), 1, 0},
        {"unscaled row must match exactly", "0x01A100[0] = 1\n0x01A102[0] = 3\n", Code(5, 13), 0, 0},
        {"scaled row, other site", "0x01A100[0] = 1\n0x01A101[0] = 1\n0x01A102[0] = 3\n", Code(5, 17), 0, 0},
        {"largest value of the matching rows",
         "0x01A200[0..2] = 1\n0x01A203[0..2] = 3\n0x01A202[0] = 4\n0x01A202[1] = 9\n0x01A202[2] = 2\n", kSite, 1,
         9},
        {"scaled value row",
         "0x01A200[0..1] = 1\n0x01A201[0] = 1\n0x01A203[0] = 3\n0x01A202[0] = 6\n0x01A203[1] = 4\n0x01A202[1] = 8\n",
         Code(5, 13), 1, 6},
        {"unknown network", "", Code(6, 3), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunOnBoard([&c] {
            // The width of 7 is set for every case, so the shift is the same throughout and only
            // the list rows differ.
            Install(std::string("0x01A302[0] = 7\n") + c.rows);
            T3_LoadSiteParameters(trktest::kTier3Network);
            EXPECT_EQ(T3_IsSiteListed(c.code), c.listed);
            EXPECT_EQ(T3_SiteValue(c.code), c.value);
            // A site that is not listed and a network that is not known are ordinary answers, not
            // reported errors.
            EXPECT_EQ(SYSERR_RecentCount(), 0u);
        });
    }
}

TEST(T3SiteParams, NetworkQueriesAndTheirReportsWithoutATable) {
    RunOnBoard([] {
        Install(R"(
table 0x01A3 entries 2
0x01A300[1] = 0
0x01A301[1] = 2
0x01A303[1] = 9
0x01A302[1] = 8
0x01A305[1] = 4
)");
        T3_LoadSiteParameters(trktest::kTier3Network);
        // Entries are numbered from 1 in row order, which leaves 0 free to mean not found.
        EXPECT_EQ(T3_FindNetworkEntry(kSite), 1u);
        // A model 2 code keeps its network in bits 10-13 and its site in bits 2-9, so network 9
        // with site 1 is 0xA404.
        EXPECT_EQ(T3_FindNetworkEntry(static_cast<uint16_t>(2u << 14 | 9u << 10 | 1u << 2)), 2u);
        // The added row does carry network 9, but for model 2: the model must match as well as the
        // network code.
        EXPECT_EQ(T3_FindNetworkEntry(Code(9, 1)), 0u) << "model 1, network 9: not known";
        EXPECT_EQ(T3_NetworkSiteWidth(kSite), 5u);
        EXPECT_EQ(T3_NetworkPriority(kSite), 1u);
        EXPECT_EQ(T3_IsKnownNetwork(kSite), 1u);
        EXPECT_EQ(T3_NetworkPriority(Code(9, 1)), 0u);
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
    });
    RunOnBoard([] {
        // Rows of other networks are left out of the table, so this load ends with no table at
        // all. The queries still answer 0, but unlike an unknown network in a filled table, the
        // lack of a table is reported.
        Install("0x01A300[0] = 1\n");  // the only known-network row belongs to network 1
        T3_LoadSiteParameters(trktest::kTier3Network);
        EXPECT_EQ(T3_GetNetworkCount(), 0u);
        EXPECT_EQ(T3_FindNetworkEntry(kSite), 0u);
        EXPECT_EQ(T3_NetworkSiteWidth(kSite), 0u);
        EXPECT_EQ(T3_NetworkPriority(kSite), 0u);
        // Having no list rows does not make a site listed here, because the network has to be
        // known first.
        EXPECT_EQ(T3_IsSiteListed(kSite), 0u);
        for (uint32_t code : {T3_ERR_NO_TABLE_FIND, T3_ERR_NO_TABLE_WIDTH, T3_ERR_NO_TABLE_PRIORITY}) {
            EXPECT_TRUE(drvtest::Reported(code)) << code;
        }
    });
}

TEST(T3SiteParams, ChannelValuesComeFromTheChannelTable) {
    RunOnBoard([] {
        Install("0x019B08[0] = 7\n0x019B09[0] = 1\n");
        T3_LoadSiteParameters(trktest::kTier3Network);
        // Dropping the top two bits of 0x4001 leaves channel 1, and 0xC3E8 leaves 0x3E8, which is
        // 1000.
        EXPECT_EQ(T3_ChannelWord(0x4001), 7u) << "timeslot bits ignored";
        EXPECT_EQ(T3_ChannelFlags(0xC3E8), 1u) << "channel 1000";
        // This check has to come before the lookups of channel 1001, which raise reports on
        // purpose.
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
        EXPECT_EQ(T3_ChannelWord(1001), 0u);
        // The fallback for flags is 1, the same as a real channel can give, so only the report
        // tells a failed lookup apart; the word falls back to 0.
        EXPECT_EQ(T3_ChannelFlags(1001), 1u);
        EXPECT_TRUE(drvtest::Reported(T3_ERR_CHANNEL_WORD));
        EXPECT_TRUE(drvtest::Reported(T3_ERR_CHANNEL_FLAGS));
    });
}

TEST(T3SiteParams, AnUnloadedDatabaseIsAFatalStop) {
    const auto r = OnBoard([] {
        Install();
        // The databases are removed only after Install has used them, leaving the site parameter
        // load to meet their absence.
        rftest::NoDatabases();
        T3_LoadSiteParameters(trktest::kTier3Network);
    });
    EXPECT_TRUE(r.fatal);
}

}  // namespace

}  // namespace t3_site_params_test
