// Hunt candidates, the excluded-channel list, channel kinds, the channel
// generators and the measurement list with its comparison rule, on the
// networks of the trunked configuration (selection 1: MPT1327 channels
// 1..399, plan 1; selection 0: DMR channels 1..1000, plan 2) with overlays.
#include "trunking/hunting/trk_candidates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "drivers/driver_support.h"
#include "system/syserr.h"
#include "system/util_random.h"
#include "tests/trunking/trk_support.h"
#include "trunking/core/trk_acq.h"
#include "trunking/core/trk_channel_table.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_ops.h"
#include "trunking/core/trk_site_list.h"
#include "trunking/core/trk_state.h"
#include "trunking/hunting/trk_hunt.h"

namespace trk_candidates_test {

namespace {

using trktest::kMptNetwork;
using trktest::kTier3Network;

// The hunt levels of the MPT1327 network for the comparison: floor -1100,
// move ceiling -800, margins M1..M4 20, 30, 100, 150 (tenths of dB).
constexpr const char* kLevels =
    "0x016923[1] = -110\n0x016924[1] = -80\n"
    "0x01691E[1] = 2\n0x01691F[1] = 3\n0x016920[1] = 10\n0x016921[1] = 15\n";
// The MPT1327 network's channel table as plan 3 (both kinds).
constexpr const char* kMixedPlan = "0x016A05[1] = 2\n";

// n configured candidates of the MPT1327 network: channels first, first + 1, ...
std::string ConfiguredRows(uint32_t n, uint16_t first) {
    // Range ends are inclusive, so n must be at least 1: with n = 0 the unsigned n - 1 wraps to
    // 4294967295. ConfiguredRows(3, 1050) fills rows 0..2 with the not-preferred flag 0.
    std::string s = "0x016D02[0.." + std::to_string(n - 1) + "] = 1\n0x016D01[0.." + std::to_string(n - 1) + "] = 0\n";
    // Channel numbers differ per row, so they need one overlay line each: rows 0, 1, 2 become
    // 1050, 1051, 1052.
    for (uint32_t i = 0; i < n; ++i) s += "0x016D00[" + std::to_string(i) + "] = " + std::to_string(first + i) + "\n";
    return s;
}

// Takes the list in index order, so comparing the result checks the order as well as the content.
// The uint8_t counter is wide enough because the list stops at 148 entries.
std::vector<uint16_t> Channels() {
    std::vector<uint16_t> v;
    for (uint8_t i = 0; i < TRK_GetCandidateCount(); ++i) v.push_back(TRK_GetCandidate(i).channel);
    return v;
}

// Reads each stored slot and then strips the empty ones at the end only. An empty slot between two
// used ones stays in the result and makes a comparison fail.
std::vector<uint16_t> Stored() {
    std::vector<uint16_t> v;
    for (uint32_t i = 0; i < TRK_STORED_CANDIDATES; ++i) v.push_back(TRK_GetStoredCandidate(i).channel);
    while (!v.empty() && v.back() == TRK_CANDIDATE_EMPTY) v.pop_back();
    return v;
}

// Lists the measured channels in rank order, variant bits included, so 0x4000 | 17 and 17 are
// separate entries here.
std::vector<uint16_t> Measured() {
    std::vector<uint16_t> v;
    for (uint8_t i = 0; i < TRK_GetMeasurementCount(); ++i) v.push_back(TRK_GetMeasurement(i).channel);
    return v;
}

// Counts the reports with this code among the recent ones. Tests that look at one step call
// SYSERR_ResetForTest() first, so that earlier reports do not add to the number.
unsigned ReportsOf(uint32_t code) {
    unsigned n = 0;
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) n += SYSERR_RecentAt(i)->code == code ? 1 : 0;
    return n;
}

// Drains the CP task's queue. Broadcasts, exclusions and the clearing of the excluded list are
// posted, so their effect is checked only after this has run.
void RunCp() { drvtest::TakeMessages(OS_TASK_CP, [](OS_Message*) {}); }
// Throws away what was queued for the PERS task. Recording measurements leaves summaries there,
// which would otherwise be counted together with later ones.
void DropPers() { drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message*) {}); }

// The arguments are not in record order: value comes before site_value here, after it in the
// record. The queue is drained before returning, while r is still alive.
void Broadcast(uint16_t channel, uint32_t preferred, uint8_t value, uint8_t site_value = 0) {
    const TRK_BroadcastChannelRecord r{channel, preferred, site_value, value, {0, 0}};
    TRK_PostServingSiteChannel(&r);
    RunCp();
}

// Each test body runs inside OnNetwork, which rebuilds the module state from the configuration and
// an overlay, so a test does not depend on what the one before it left.
class TrkCandidates : public trktest::TrunkedDbFixture {
protected:
    // The network is forgotten before the base fixture takes down what it set up.
    void TearDown() override {
        TRK_ForgetNetworkForTest();
        TrunkedDbFixture::TearDown();
    }

    // A boot with the network loaded (as the active protocol) and the
    // candidate list built from its configuration.
    void OnNetwork(uint32_t network, std::function<void()> body, const char* overlay = "") {
        // The overlay has to be in the configuration before the boot, because loading the network
        // and building the candidate list read it.
        Reload(trktest::TrunkedConfig(overlay));
        // The boot lambda captures nothing, so the body and the network index reach it through
        // statics. They are assigned anew on each call, which lets one test call OnNetwork several
        // times.
        static std::function<void()> run;
        static uint32_t index;
        run = std::move(body);
        index = network;
        const drvtest::Result r = drvtest::OnBoard([] {
            TRK_ForgetNetworkForTest();
            TRK_ChannelTableResetForTest();
            TRK_StateResetForTest();
            TRK_AcqResetForTest();
            TRK_HuntResetForTest();
            TRK_CandidatesResetForTest();
            // Cleared before the network is loaded, so that reports raised while loading and while
            // building the list still count. ConfiguredStopAt128AndTheListAt148 relies on this for
            // its first two reports.
            SYSERR_ResetForTest();
            // A fixed seed makes the random start channels and start kinds the same in each run.
            UTIL_SeedRandom(42);
            TRK_LoadNetworkRecord(index);
            // The active protocol follows the network. A body may override it afterwards, as
            // StartKindByPlan does.
            TRK_SetServiceKind(index == kMptNetwork ? TRK_PROTOCOL_MPT1327 : TRK_PROTOCOL_DMR_TIER3);
            TRK_RebuildCandidateList(0);
            // An ASSERT that fails in the body returns from the body only, so the PERS queue is
            // still emptied after it.
            run();
            DropPers();
        });
        // A fatal stop during the boot or the body becomes a test failure that names its code,
        // instead of passing as a body that simply ended early.
        EXPECT_FALSE(r.fatal) << "fatal stop " << r.code << " " << r.info;
    }
};

// ---- candidate list

TEST_F(TrkCandidates, ConfiguredFirstThenStoredAndBroadcastNewestFirst) {
    // Rows: 101 (preferred), 250, 500 (not in the table), 305, 250 again now preferred.
    const char* rows =
        "0x016D02[0..4] = 1\n0x016D00[0] = 101\n0x016D01[0] = 1\n0x016D00[1] = 250\n0x016D01[1] = 0\n"
        "0x016D00[2] = 500\n0x016D01[2] = 0\n0x016D00[3] = 305\n0x016D01[3] = 0\n"
        "0x016D00[4] = 250\n0x016D01[4] = 1\n";
    OnNetwork(
        kMptNetwork,
        [] {
            // Five rows give three entries: 500 lies beyond the table's last channel 399, and the
            // second row for 250 changes the flag of the existing entry without moving it.
            EXPECT_EQ(Channels(), (std::vector<uint16_t>{101, 250, 305}));
            EXPECT_EQ(TRK_GetCandidateFlag(250), 1) << "a repeated row updates the flag";
            // The two top bits carry the channel variant and are ignored in the lookup, so 0x4065
            // finds channel 101.
            EXPECT_EQ(TRK_GetCandidateFlag(0x4000 | 101), 1) << "looked up by channel number";
            EXPECT_EQ(TRK_GetCandidateFlag(305), 0);
            EXPECT_EQ(TRK_GetCandidateFlag(7), 0) << "not listed";

            TRK_AddStoredCandidate(20, 1);
            // The variant bits are dropped on adding as well: the entry is listed and stored as
            // plain 21.
            TRK_AddStoredCandidate(0x4000 | 21, 0);
            Broadcast(22, 1, 7);
            TRK_AddStoredCandidate(400, 1);  // not in the channel table
            // Stored and broadcast channels share the block behind the configured ones, newest
            // first. They arrived as 20, 21, 22 and so read 22, 21, 20, while 400 is left out.
            EXPECT_EQ(Channels(), (std::vector<uint16_t>{101, 250, 305, 22, 21, 20}));
            // The published stored list holds only entries of stored origin, so the broadcast 22
            // is missing until it is added as stored below.
            EXPECT_EQ(Stored(), (std::vector<uint16_t>{21, 20}));
            EXPECT_EQ(TRK_GetCandidateFlag(20), 1);

            // Listed again as stored: moves to the front of its block and
            // loses its broadcast mark; a configured entry keeps its place.
            TRK_AddStoredCandidate(22, 0);
            TRK_AddStoredCandidate(305, 1);
            EXPECT_EQ(Channels(), (std::vector<uint16_t>{101, 250, 305, 22, 21, 20}));
            // The add with flag 1 changed nothing on the configured entry, not even its preferred
            // flag.
            EXPECT_EQ(TRK_GetCandidateFlag(305), 0);
            EXPECT_EQ(TRK_GetCandidate(3).origin, TRK_ORIGIN_STORED);
            // With null arrays and size 0 the call only counts.
            EXPECT_EQ(TRK_GetBroadcastCandidates(nullptr, nullptr, 0), 0);
            EXPECT_EQ(Stored(), (std::vector<uint16_t>{22, 21, 20}));

            // Broadcasts of a configured and of a new channel.
            Broadcast(250, 0, 3);
            // Channel 250 is configured and stays at index 1 with its origin, yet it counts as a
            // broadcast candidate. Channel 30 is new and goes to the front of the second block.
            Broadcast(30, 0, 9);
            EXPECT_EQ(Channels(), (std::vector<uint16_t>{101, 250, 305, 30, 22, 21, 20}));
            EXPECT_EQ(TRK_GetCandidate(1).origin, TRK_ORIGIN_CONFIGURED);
            uint16_t channels[4] = {};
            uint8_t values[4] = {};
            // With room for one entry only channels[0] is written. The return value is still 2, so
            // a caller must limit its loop to its own array size.
            ASSERT_EQ(TRK_GetBroadcastCandidates(channels, values, 1), 2) << "the count, whatever fits";
            EXPECT_EQ(channels[0], 250);
            EXPECT_EQ(channels[1], 0);
            ASSERT_EQ(TRK_GetBroadcastCandidates(channels, values, 4), 2);
            EXPECT_EQ((std::vector<uint16_t>{channels[0], channels[1]}), (std::vector<uint16_t>{250, 30}));
            EXPECT_EQ((std::vector<uint8_t>{values[0], values[1]}), (std::vector<uint8_t>{3, 9}));
            // This clears the summary flag, not the marks on the entries: the count reads 0
            // although 250 and 30 are still listed.
            TRK_ClearBroadcastFlag();
            EXPECT_EQ(TRK_GetBroadcastCandidates(channels, values, 4), 0);
            EXPECT_EQ(ReportsOf(TRK_ERR_BROADCAST_VALUE), 0u);

            // A rebuild keeps the stored order; skipping the stored ones
            // republishes none.
            TRK_RebuildCandidateList(0);
            // Channel 30 is gone after the rebuild because it was known from a broadcast only, and
            // neither the configuration nor the stored list can bring it back.
            EXPECT_EQ(Channels(), (std::vector<uint16_t>{101, 250, 305, 22, 21, 20}));
            EXPECT_EQ(Stored(), (std::vector<uint16_t>{22, 21, 20}));
            TRK_RebuildCandidateList(1);
            EXPECT_EQ(Channels(), (std::vector<uint16_t>{101, 250, 305}));
            EXPECT_TRUE(Stored().empty());
        },
        rows);
}

TEST_F(TrkCandidates, ConfiguredStopAt128AndTheListAt148) {
    // Channels 1..130 are all in the table, so only the limit on configured entries can reject any
    // of them.
    const std::string rows = ConfiguredRows(130, 1);
    OnNetwork(
        kMptNetwork,
        [] {
            ASSERT_EQ(TRK_GetCandidateCount(), 128);
            EXPECT_EQ(TRK_GetCandidate(127).channel, 128);
            EXPECT_EQ(ReportsOf(TRK_ERR_CANDIDATES_FULL), 2u) << "rows 129 and 130";

            SYSERR_ResetForTest();
            // Twenty stored channels on top of 128 configured ones reach the overall limit of 148
            // exactly, which must not raise a report yet.
            for (uint16_t c = 201; c <= 220; ++c) TRK_AddStoredCandidate(c, 0);
            ASSERT_EQ(TRK_GetCandidateCount(), 148);
            EXPECT_EQ(ReportsOf(TRK_ERR_CANDIDATES_FULL), 0u);
            TRK_AddStoredCandidate(221, 0);
            // At 148 entries both ways of adding are refused, and each refusal reports once, hence
            // the 2 below.
            Broadcast(222, 0, 1);
            EXPECT_EQ(TRK_GetCandidateCount(), 148);
            EXPECT_EQ(ReportsOf(TRK_ERR_CANDIDATES_FULL), 2u);
            const std::vector<uint16_t> listed = Channels();
            EXPECT_EQ(std::count(listed.begin(), listed.end(), 221), 0);
            EXPECT_EQ(std::count(listed.begin(), listed.end(), 222), 0);
            // Index 128 is the first place after the configured block. The adds ran from 201 up to
            // 220, so 220 stands there and 201 is last at 147.
            EXPECT_EQ(TRK_GetCandidate(128).channel, 220) << "the newest stored first";
            EXPECT_EQ(TRK_GetCandidate(147).channel, 201);
            // Re-adding a listed one still works at 148 (it leaves first).
            TRK_AddStoredCandidate(201, 1);
            // Channel 201 moves from the last place to the front of the block. The others shift
            // down by one, which leaves 202 at index 147.
            EXPECT_EQ(TRK_GetCandidate(128).channel, 201);
            EXPECT_EQ(TRK_GetCandidateCount(), 148);
            EXPECT_EQ(TRK_GetCandidate(147).channel, 202);
        },
        rows.c_str());
}

TEST_F(TrkCandidates, TheOnlyCandidateCannotBeRemoved) {
    OnNetwork(kMptNetwork, [] {
        TRK_AddStoredCandidate(20, 0);
        ASSERT_EQ(Channels(), (std::vector<uint16_t>{101, 250, 305, 20}));
        TRK_RemoveCandidate(20);
        // Removing a stored entry also updates the published stored list, so the channel does not
        // return with the next rebuild.
        EXPECT_TRUE(Stored().empty()) << "republished";
        TRK_RemoveCandidate(250);
        TRK_RemoveCandidate(99);  // not listed
        // Removal goes by channel number, so the variant bit does not keep 101 in the list.
        TRK_RemoveCandidate(0x8000 | 101);
        EXPECT_EQ(Channels(), (std::vector<uint16_t>{305}));
        // Configured entries can be removed too, but the last remaining one stays, so removal
        // alone never empties the list.
        TRK_RemoveCandidate(305);
        EXPECT_EQ(Channels(), (std::vector<uint16_t>{305}));

        // A removal leaves a cleared any-broadcast flag clear; an add
        // recomputes it.
        Broadcast(22, 0, 1);
        Broadcast(23, 0, 2);
        // Both 22 and 23 carry a broadcast mark at this point. After the clear the count is 0, and
        // removing 23 leaves it at 0 although 22 is still marked. Adding 24 looks at the marks
        // again and finds one, that of 22.
        TRK_ClearBroadcastFlag();
        TRK_RemoveCandidate(23);
        EXPECT_EQ(TRK_GetBroadcastCandidates(nullptr, nullptr, 0), 0);
        TRK_AddStoredCandidate(24, 0);
        EXPECT_EQ(TRK_GetBroadcastCandidates(nullptr, nullptr, 0), 1);
    });
}

TEST_F(TrkCandidates, BroadcastChannelIsKeptForTheServingSite) {
    OnNetwork(kMptNetwork, [] {
        TRK_SetSystemCode(0x1234);
        // The serving site is set before the broadcast, since the record is filed under the
        // current system code and control channel. The lookups below use the same values, 0x1234
        // and 55.
        TRK_SetControlChannel(55, 1, 0, 0);
        Broadcast(22, 1, 7, 9);
        EXPECT_EQ(TRK_GetCandidateFlag(22), 1);
        uint16_t channels[20] = {};
        uint8_t values[20] = {};
        uint32_t count = 0;
        // The two values of the record end up in different places: 7 belongs to the adjacent
        // channel 22, and 9 belongs to the serving site itself.
        ASSERT_TRUE(TRK_GetSiteAdjacentChannels(0x1234, 55, TRK_PROTOCOL_MPT1327, 20, &count, channels, values));
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(channels[0], 22);
        EXPECT_EQ(values[0], 7);
        EXPECT_EQ(TRK_GetSiteValue(0x1234, 55, TRK_PROTOCOL_MPT1327), 9);
    });
}

// ---- excluded-channel list

std::vector<int> g_done;
// Notes each completion as 1 or 0 in the order it arrives, so one vector comparison checks number,
// order and outcome.
void Done(bool added) { g_done.push_back(added ? 1 : 0); }

TEST_F(TrkCandidates, ExcludedChannelsAreAddedOnceAndMeasuredAsClass13) {
    OnNetwork(kMptNetwork, [] {
        g_done.clear();
        // Without a list the request is still completed, with false, so a caller waiting for the
        // callback is not left hanging.
        TRK_PostExcludeChannel(17, Done);  // no list yet
        RunCp();
        TRK_CreateExcludedList();
        TRK_PostExcludeChannel(17, Done);
        TRK_PostExcludeChannel(0x4000 | 17, Done);  // the same number
        // The callback is optional. The four posts so far therefore produce three entries in
        // g_done: 0 without a list, 1 for the add, 0 for the duplicate.
        TRK_PostExcludeChannel(18, nullptr);
        RunCp();
        EXPECT_EQ(g_done, (std::vector<int>{0, 1, 0}));
        EXPECT_TRUE(TRK_IsChannelExcluded(0x8000 | 17));
        EXPECT_TRUE(TRK_IsChannelExcluded(18));
        // The sample is handed in with class 2, but being on the excluded list overrides the class
        // given by the caller.
        TRK_RecordMeasurement(17, -500, 2, 0, 0, TRK_PROTOCOL_MPT1327, 0, 0);
        EXPECT_EQ(TRK_GetMeasurement(0).cls, TRK_CLASS_EXCLUDED);

        TRK_PostClearExcludedList();
        RunCp();
        EXPECT_FALSE(TRK_IsChannelExcluded(17));
        TRK_CreateExcludedList();  // an existing list is cleared
        TRK_PostExcludeChannel(19, Done);
        RunCp();
        TRK_CreateExcludedList();
        // Creating the list again empties it at once, with no message to wait for, unlike the
        // posted clear above.
        EXPECT_FALSE(TRK_IsChannelExcluded(19));
        TRK_DestroyExcludedList();
        // Destroying a list that is already gone has no effect, and a request posted afterwards
        // completes with false as it did at the start.
        TRK_DestroyExcludedList();
        TRK_PostExcludeChannel(19, Done);
        RunCp();
        EXPECT_EQ(g_done, (std::vector<int>{0, 1, 0, 1, 0}));
    });
}

// ---- kinds

TEST_F(TrkCandidates, KindPairsAndWeakCodes) {
    OnNetwork(kMptNetwork, [] {
        // Makes 17 a preferred candidate, so pairs for it carry flag 1. Channel 18 is not listed
        // and its pair carries 0.
        TRK_AddStoredCandidate(17, 1);
        const TRK_ChannelPair p1 = TRK_MakeKindPair(0x8000 | 17, 1);
        const TRK_ChannelPair p2 = TRK_MakeKindPair(17, 2);
        const TRK_ChannelPair p3 = TRK_MakeKindPair(18, 3);
        // The kind replaces whatever variant bits come in: 0x8000 | 17 as kind 1 becomes plain 17
        // with protocol 1.
        EXPECT_EQ((std::vector<uint32_t>{p1.channel, p1.flag, p1.protocol}), (std::vector<uint32_t>{17, 1, 1}));
        // Kind 2 sets 0x4000, giving 0x4011 for channel 17, and kind 3 sets 0x8000, giving 0x8012
        // for channel 18. Both belong to protocol 2.
        EXPECT_EQ((std::vector<uint32_t>{p2.channel, p2.flag, p2.protocol}), (std::vector<uint32_t>{0x4011, 1, 2}));
        EXPECT_EQ((std::vector<uint32_t>{p3.channel, p3.flag, p3.protocol}), (std::vector<uint32_t>{0x8012, 0, 2}));
        EXPECT_EQ(ReportsOf(TRK_ERR_KIND_PAIR), 0u);
        // An unknown kind yields the plain channel number with protocol 0 and one report, so a
        // caller can recognise the result by its protocol.
        const TRK_ChannelPair p0 = TRK_MakeKindPair(0x4000 | 17, 4);
        EXPECT_EQ((std::vector<uint32_t>{p0.channel, p0.protocol}), (std::vector<uint32_t>{17, 0}));
        EXPECT_EQ(ReportsOf(TRK_ERR_KIND_PAIR), 1u);

        // The configured floor is -1100 (plan 1 here).
        EXPECT_EQ(TRK_WeakCode(-1100, TRK_PROTOCOL_MPT1327), 0u);
        // On plan 1 a weak MPT1327 carrier has no code of its own, because there is no other kind
        // to skip. The floor itself is not weak: for DMR -1100 gives 0 and -1101 gives 1.
        EXPECT_EQ(TRK_WeakCode(-1101, TRK_PROTOCOL_MPT1327), 0u);
        EXPECT_EQ(TRK_WeakCode(-1100, TRK_PROTOCOL_DMR_TIER3), 0u);
        EXPECT_EQ(TRK_WeakCode(-1101, TRK_PROTOCOL_DMR_TIER3), 1u);
    });
    OnNetwork(kTier3Network, [] {
        // The same weak MPT1327 carrier that gave 0 on plan 1 gives code 2 here, so the code
        // depends on the plan as well as on level and protocol.
        EXPECT_EQ(TRK_WeakCode(-1101, TRK_PROTOCOL_MPT1327), 2u);
        EXPECT_EQ(TRK_WeakCode(-1101, TRK_PROTOCOL_DMR_TIER3), 1u);
    });
}

// One step of a kind cycle: the state before it, and the result that TRK_KindNext,
// TRK_KindCycleComplete and TRK_KindAdvance have to agree on.
struct KindCase {
    uint8_t plan;   // 1 MPT1327 network, 2 DMR network, 3 the MPT1327 network as both
    uint8_t fixed;  // 0x016C0C: 0 none, 1 kind 2, 2 kind 3
    uint32_t start, current, weak;
    uint32_t next;
    // In each row of the table this is true exactly when next equals start. Keep that when adding
    // rows, since the check of cycle.current depends on it.
    bool complete;
};

// The text is the overlay for the boot and also the key by which cases are grouped, so cases with
// equal plan and fixed variant give equal strings.
std::string KindOverlay(const KindCase& c) {
    // Selects the configuration row of the network under test: 0 for the DMR network, 1 for the
    // MPT1327 network, which plan 3 uses too.
    const uint32_t net = c.plan == 2 ? 0 : 1;
    std::string s = "0x016C0C[" + std::to_string(net) + "] = " + std::to_string(c.fixed) + "\n";
    if (c.plan == 3) s += kMixedPlan;
    return s;
}

TEST_F(TrkCandidates, KindSteppingOverPlansAndWeakCodes) {
    const KindCase cases[] = {
        // plan 1: always 1
        {1, 0, 1, 1, 0, 1, true},
        {1, 0, 1, 1, 2, 1, true},
        // plan 2: fixed variant, weak, alternate
        {2, 1, 2, 2, 0, 2, true},
        {2, 2, 3, 3, 1, 3, true},
        {2, 0, 2, 2, 1, 2, true},
        {2, 0, 3, 2, 1, 3, true},
        {2, 0, 2, 2, 0, 3, false},
        {2, 0, 2, 3, 0, 2, true},
        {2, 0, 3, 3, 0, 2, false},
        {2, 0, 3, 2, 0, 3, true},
        // plan 3: weak 2 back to the start
        {3, 0, 1, 2, 2, 1, true},
        {3, 1, 2, 1, 2, 2, true},
        // fixed variant after 1, else 1
        {3, 1, 1, 1, 0, 2, false},
        {3, 2, 1, 1, 0, 3, false},
        {3, 2, 1, 3, 0, 1, true},
        {3, 2, 3, 3, 1, 1, false},
        // weak 1 on a DMR kind
        {3, 0, 1, 2, 1, 1, true},
        {3, 0, 2, 3, 1, 1, false},
        {3, 0, 3, 2, 1, 3, true},
        {3, 0, 3, 3, 1, 1, false},
        {3, 0, 1, 1, 1, 2, false},  // weak 1 on kind 1: the plain order
        // 1 -> 2 -> 3 -> 1
        {3, 0, 1, 1, 0, 2, false},
        {3, 0, 1, 2, 0, 3, false},
        {3, 0, 1, 3, 0, 1, true},
        {3, 0, 2, 1, 0, 2, true},
    };
    // One boot per configuration, every case of it there.
    std::vector<std::string> overlays;
    for (const KindCase& c : cases) {
        // Keeps each overlay once, in the order of first use, because every overlay costs a reload
        // and a boot.
        if (std::find(overlays.begin(), overlays.end(), KindOverlay(c)) == overlays.end()) overlays.push_back(KindOverlay(c));
    }
    for (const std::string& overlay : overlays) {
        // Static for the same reason as in OnNetwork: the body captures nothing. It is refilled
        // before each boot.
        static std::vector<KindCase> group;
        group.clear();
        for (const KindCase& c : cases) {
            if (KindOverlay(c) == overlay) group.push_back(c);
        }
        OnNetwork(
            group[0].plan == 2 ? kTier3Network : kMptNetwork,
            [] {
                // Proves that the overlay really produced the wanted plan. Otherwise the cases
                // would be checked against the rules of another one.
                ASSERT_EQ(TRK_GetChannelTableKind(), group[0].plan);
                for (const KindCase& c : group) {
                    const std::string name = "plan " + std::to_string(c.plan) + " fixed " + std::to_string(c.fixed) +
                                             " start " + std::to_string(c.start) + " current " +
                                             std::to_string(c.current) + " weak " + std::to_string(c.weak);
                    // All three calls share this object. The first two must leave it unchanged,
                    // and TRK_KindAdvance comes last because it moves the cycle.
                    TRK_KindCycle cycle{c.start, c.current};
                    EXPECT_EQ(TRK_KindNext(&cycle, c.weak), c.next) << name;
                    EXPECT_EQ(TRK_KindCycleComplete(&cycle, c.weak), c.complete) << name;
                    EXPECT_EQ(TRK_KindAdvance(&cycle, c.weak), c.complete) << name;
                    // For plan 2 with start 2 and current 2 the step gives 3 and is not complete,
                    // so current becomes 3. From there the next step gives 2, completes, and
                    // current is back at the start.
                    EXPECT_EQ(cycle.current, c.complete ? c.start : c.next) << name;
                    EXPECT_EQ(cycle.start, c.start) << name;
                }
            },
            overlay.c_str());
    }
}

TEST_F(TrkCandidates, StartKindByPlan) {
    struct Case {
        uint8_t plan;
        const char* overlay;
        uint8_t protocol;  // active protocol
        std::set<uint32_t> kinds;
    };
    // On plan 3 with 0x018C00 at 0 the start kind follows the active protocol: kind 1 for MPT1327,
    // kind 2 or 3 for DMR.
    const std::string mixed_mpt = std::string(kMixedPlan) + "0x018C00 = 0\n";
    // With the value 1 the cycle starts in a DMR kind even while MPT1327 is the active protocol.
    const std::string mixed_link = std::string(kMixedPlan) + "0x018C00 = 1\n";
    // The fixed variant plays no part when the start kind is 1, so this expects the same as
    // without it.
    const std::string mixed_fixed = std::string(kMixedPlan) + "0x018C00 = 0\n0x016C0C[1] = 2\n";
    const Case cases[] = {
        {1, "", 1, {1}},
        {2, "", 2, {2, 3}},
        {2, "0x016C0C[0] = 1\n", 2, {2}},
        {2, "0x016C0C[0] = 2\n", 2, {3}},
        {3, mixed_mpt.c_str(), 1, {1}},
        {3, mixed_fixed.c_str(), 1, {1}},
        {3, mixed_mpt.c_str(), 2, {2, 3}},
        {3, mixed_link.c_str(), 1, {2, 3}},
    };
    for (const Case& c : cases) {
        static const Case* now;
        static std::set<uint32_t> seen;
        now = &c;
        seen.clear();
        OnNetwork(
            c.plan == 2 ? kTier3Network : kMptNetwork,
            [] {
                ASSERT_EQ(TRK_GetChannelTableKind(), now->plan);
                // Replaces the protocol that OnNetwork set from the network, which the plan 3 case
                // with DMR active needs on the MPT1327 network.
                TRK_SetServiceKind(now->protocol);
                // Where two kinds are possible both must turn up in the set, so one draw is not
                // enough. Forty draws make a missing one practically impossible, and the fixed
                // seed makes the outcome repeatable.
                for (int i = 0; i < 40; ++i) {
                    // 9 is no valid kind, so a field that TRK_KindStart failed to write would show
                    // up in the set or in the comparison.
                    TRK_KindCycle cycle{9, 9};
                    TRK_KindStart(&cycle);
                    EXPECT_EQ(cycle.start, cycle.current);
                    seen.insert(cycle.start);
                }
            },
            c.overlay);
        EXPECT_EQ(seen, c.kinds) << "plan " << int{c.plan} << " protocol " << int{c.protocol} << " " << c.overlay;
    }
}

TEST_F(TrkCandidates, UnknownPlanGivesKind0) {
    OnNetwork(kMptNetwork, [] {
        // The table is dropped after OnNetwork has loaded it, which leaves a running network
        // without a plan.
        TRK_ChannelTableResetForTest();  // no table: plan 0
        SYSERR_ResetForTest();
        TRK_KindCycle cycle{1, 1};
        TRK_KindStart(&cycle);
        EXPECT_EQ(cycle.start, 0u);
        EXPECT_EQ(cycle.current, 0u);
        EXPECT_EQ(ReportsOf(TRK_ERR_KIND_START_PLAN), 1u);
        // Start and step report under different codes, so the cycle is set back to valid kinds
        // before the step is tried by itself.
        cycle = TRK_KindCycle{1, 1};
        EXPECT_EQ(TRK_KindNext(&cycle, 0), 0u);
        EXPECT_EQ(ReportsOf(TRK_ERR_KIND_PLAN), 1u);
    });
}

// ---- generators

TEST_F(TrkCandidates, CandidateGeneratorWalksTheListAndWraps) {
    OnNetwork(kMptNetwork, [] {
        const std::vector<uint16_t> list{101, 250, 305};
        // The walk begins at a random entry. The test takes that one as given and predicts only
        // the ones after it.
        const uint16_t first = TRK_CandidateGeneratorNext(0).channel;
        auto at = std::find(list.begin(), list.end(), first);
        ASSERT_NE(at, list.end());
        size_t i = static_cast<size_t>(at - list.begin());
        for (int n = 0; n < 4; ++n) {
            // Four steps over three channels pass the end of the list at least once, whatever the
            // start was.
            i = (i + 1) % list.size();
            const TRK_ChannelPair p = TRK_CandidateGeneratorNext(0);
            EXPECT_EQ(p.channel, list[i]);
            EXPECT_EQ(p.protocol, TRK_PROTOCOL_MPT1327);
            EXPECT_EQ(p.flag, list[i] == 101 ? 1 : 0);
        }
        // Save, walk on, restore: the walk resumes where it was saved.
        TRK_CandidateGeneratorSave();
        // The saved position is the last channel returned, so this one must come again after the
        // restore, even though two further calls were made in between.
        const uint16_t after_save = TRK_CandidateGeneratorNext(0).channel;
        TRK_CandidateGeneratorNext(0);
        TRK_CandidateGeneratorRestore();
        EXPECT_EQ(TRK_CandidateGeneratorNext(0).channel, after_save);
        // The current channel no longer listed: the walk goes on from the first.
        TRK_RemoveCandidate(after_save);
        // The generator finds its place by looking up the current channel. After the removal that
        // fails, and the walk goes on at index 0 instead of stopping.
        EXPECT_EQ(TRK_CandidateGeneratorNext(0).channel, TRK_GetCandidate(0).channel);
        // Reset: a fresh random start.
        TRK_CandidateGeneratorReset();
        const uint16_t again = TRK_CandidateGeneratorNext(0).channel;
        EXPECT_TRUE(again == TRK_GetCandidate(0).channel || again == TRK_GetCandidate(1).channel);
    });
}

TEST_F(TrkCandidates, CandidateGeneratorTriesEachKindOfAChannel) {
    // DMR network, no fixed variant: two kinds per channel, a weak carrier
    // moves on at once.
    OnNetwork(
        kTier3Network,
        [] {
            ASSERT_EQ(TRK_GetCandidateCount(), 0) << "no configured candidates";
            // An empty list still returns a pair. Its number part is 0, which is no channel of the
            // table, and the variant bits may be set, so the check masks them.
            EXPECT_EQ(TRK_CandidateGeneratorNext(0).channel & TRK_CHANNEL_NUMBER_MASK, 0) << "an empty list";
            TRK_CandidateGeneratorReset();
            TRK_AddStoredCandidate(7, 0);
            TRK_AddStoredCandidate(8, 0);
            const TRK_ChannelPair a = TRK_CandidateGeneratorNext(0);
            const TRK_ChannelPair b = TRK_CandidateGeneratorNext(0);
            EXPECT_EQ(a.channel & TRK_CHANNEL_NUMBER_MASK, b.channel & TRK_CHANNEL_NUMBER_MASK);
            // Each result carries one variant bit, so the two together give 0xC000 only if one was
            // 0x4000 and the other 0x8000.
            EXPECT_EQ((a.channel | b.channel) & 0xC000, 0xC000) << "both variants";
            const TRK_ChannelPair c = TRK_CandidateGeneratorNext(0);
            EXPECT_NE(c.channel & TRK_CHANNEL_NUMBER_MASK, a.channel & TRK_CHANNEL_NUMBER_MASK);
            EXPECT_EQ(c.channel & 0xC000, a.channel & 0xC000) << "the cycle's start kind again";
            EXPECT_EQ(c.protocol, TRK_PROTOCOL_DMR_TIER3);
            // The weak code describes the result returned last, c. Its second kind is skipped, and
            // with two channels in the list the next one is the channel of a again.
            const TRK_ChannelPair d = TRK_CandidateGeneratorNext(TRK_WEAK_DMR);
            EXPECT_EQ(d.channel, a.channel) << "weak: the next channel in its start kind";
        });
}

TEST_F(TrkCandidates, GeneratorSkipsMptKindsBeyondChannel1023) {
    // Channels up to 1100; three configured candidates above 1023.
    const std::string overlay = "0x016401[2] = 1100\n" + ConfiguredRows(3, 1050);
    OnNetwork(
        kMptNetwork,
        [] {
            ASSERT_EQ(Channels(), (std::vector<uint16_t>{1050, 1051, 1052}));
            SYSERR_ResetForTest();
            // All three candidates are too high for an MPT1327 kind. The search gives up after
            // three results, hands out the last one anyway and reports once.
            const TRK_ChannelPair p = TRK_CandidateGeneratorNext(0);
            EXPECT_EQ(ReportsOf(TRK_ERR_GENERATOR_HIGH_MPT), 1u);
            EXPECT_EQ(p.protocol, TRK_PROTOCOL_MPT1327);
            // Three results in all: the third channel after the random first.
            const uint16_t next = TRK_CandidateGeneratorNext(0).channel;
            EXPECT_EQ(ReportsOf(TRK_ERR_GENERATOR_HIGH_MPT), 2u);
            EXPECT_EQ(next, p.channel) << "three steps of three channels come round again";

            // Two channels above 1023 in a row are stepped over quietly.
            TRK_AddStoredCandidate(20, 0);
            TRK_AddStoredCandidate(21, 0);
            // The list is now 1050, 1051, 21, 20. At most two high channels follow each other, so
            // the third try at the latest is usable. With 1052 still listed, three in a row would
            // bring the report back.
            TRK_RemoveCandidate(1052);
            SYSERR_ResetForTest();
            for (int i = 0; i < 10; ++i) EXPECT_LE(TRK_CandidateGeneratorNext(0).channel, 1023);
            EXPECT_EQ(ReportsOf(TRK_ERR_GENERATOR_HIGH_MPT), 0u);
        },
        overlay.c_str());
}

TEST_F(TrkCandidates, TableGeneratorWalksTheChannelTable) {
    OnNetwork(kMptNetwork, [] {
        // The start is random within the table, so only its range can be checked.
        const TRK_ChannelPair first = TRK_TableGeneratorNext(0);
        ASSERT_GE(first.channel, 1);
        ASSERT_LE(first.channel, 399);
        uint16_t c = first.channel;
        for (int i = 0; i < 5; ++i) {
            const TRK_ChannelPair p = TRK_TableGeneratorNext(0);
            // The order comes from the channel table and not from the candidate list, which is
            // consulted for the preferred flag only.
            EXPECT_EQ(p.channel, TRK_NextTableChannel(c));
            EXPECT_EQ(p.flag, TRK_GetCandidateFlag(p.channel));
            c = p.channel;
        }
        TRK_TableGeneratorReset();
        EXPECT_GE(TRK_TableGeneratorNext(0).channel, 1);
    });
}

// ---- measurements

TEST_F(TrkCandidates, MeasurementDefaultsAndRunningAverage) {
    OnNetwork(kMptNetwork, [] {
        // Reading past the count is allowed and gives a default entry, here at index 0 of an empty
        // list.
        const TRK_Measurement none = TRK_GetMeasurement(0);
        EXPECT_EQ(none.channel, 0);
        EXPECT_EQ(none.level, -120);
        EXPECT_EQ(none.cls + none.reported + none.samples + none.protocol + none.candidate_flag, 0);
        EXPECT_EQ(TRK_GetMeasurementCount(), 0);

        // Halves truncated toward zero: -751 + (-700 / 2) - (-751 / 2) = -726
        // (the halved sum would give -725).
        TRK_RecordMeasurement(5, -751, 3, 0x1234, 1, TRK_PROTOCOL_MPT1327, 0, 0);
        // The arguments after the level are class, reported code, candidate flag, protocol, weak
        // code and force. A repeated sample averages only the level; class, code and flag are
        // taken from the newest one.
        TRK_RecordMeasurement(5, -700, 2, 0x1235, 0, TRK_PROTOCOL_MPT1327, 0, 0);
        TRK_Measurement m = TRK_GetMeasurement(0);
        EXPECT_EQ(m.level, -726);
        EXPECT_EQ(m.samples, 2);
        EXPECT_EQ(m.cls, 2);
        EXPECT_EQ(m.reported, 0x1235);
        EXPECT_EQ(m.candidate_flag, 0);
        // Fourteen samples have been recorded by now, but the sample count stops at 10.
        for (int i = 0; i < 12; ++i) TRK_RecordMeasurement(5, -700, 2, 0, 0, TRK_PROTOCOL_MPT1327, 0, 0);
        EXPECT_EQ(TRK_GetMeasurement(0).samples, 10);
        EXPECT_EQ(TRK_GetMeasurement(1).level, -120) << "past the count";

        TRK_SaveMeasurementList();
        TRK_FreeMeasurementList();
        EXPECT_EQ(TRK_GetMeasurementCount(), 0);
        // Freeing the active list does not touch the saved copy, so the entry for channel 5
        // returns.
        TRK_RestoreMeasurementList();
        EXPECT_EQ(Measured(), (std::vector<uint16_t>{5}));
        TRK_DropSavedMeasurementList();
        TRK_FreeMeasurementList();
        TRK_RestoreMeasurementList();  // nothing saved
        EXPECT_EQ(TRK_GetMeasurementCount(), 0);
    });
}

TEST_F(TrkCandidates, MeasurementClassesAndRanking) {
    OnNetwork(kMptNetwork, [] {
        TRK_CreateExcludedList();
        TRK_PostExcludeChannel(13, nullptr);
        RunCp();
        // Being marked as allowed puts channel 14 into class 14, although its sample is handed in
        // as class 1.
        TRK_MarkChannelAllowed(0, 14);
        struct Sample {
            uint16_t channel;
            int16_t level;
            uint8_t cls;
            uint8_t force;
        };
        // Channel 12 is below the floor and is listed only because force is set. It ends in class
        // 12 instead of the 1 passed in, as does channel 10, which was passed with class 0.
        for (const Sample& s : {Sample{14, -500, 1, 0}, Sample{13, -500, 1, 0}, Sample{12, -1200, 1, 1},
                                Sample{10, -900, 0, 0}, Sample{3, -900, 3, 0}, Sample{4, -800, 3, 0},
                                Sample{5, 20, 3, 0}, Sample{1, -1000, 1, 0}}) {
            TRK_RecordMeasurement(s.channel, s.level, s.cls, 0, 0, TRK_PROTOCOL_MPT1327, 0, s.force);
        }
        // Lower classes rank first, and within a class the stronger level does: 4 at -800 comes
        // before 3 at -900. Channel 5 with the positive level 20 is last of its class and not
        // first. The order of recording has no influence.
        EXPECT_EQ(Measured(), (std::vector<uint16_t>{1, 4, 3, 5, 10, 12, 13, 14}));
        std::vector<uint8_t> classes;
        for (uint8_t i = 0; i < TRK_GetMeasurementCount(); ++i) classes.push_back(TRK_GetMeasurement(i).cls);
        EXPECT_EQ(classes, (std::vector<uint8_t>{1, 3, 3, 3, 12, 12, 13, 14}));
    });
}

TEST_F(TrkCandidates, The149thChannelReplacesTheLast) {
    OnNetwork(kMptNetwork, [] {
        for (uint16_t c = 1; c <= 148; ++c) {
            // Levels run from -501 for channel 1 down to -648 for channel 148, so the rank order
            // equals the channel order and channel 148 is last.
            TRK_RecordMeasurement(c, static_cast<int16_t>(-500 - c), 3, 0, 0, TRK_PROTOCOL_MPT1327, 0, 0);
        }
        ASSERT_EQ(TRK_GetMeasurementCount(), 148);
        ASSERT_EQ(TRK_GetMeasurement(147).channel, 148);
        TRK_RecordMeasurement(149, -900, 3, 0, 0, TRK_PROTOCOL_MPT1327, 0, 0);
        EXPECT_EQ(TRK_GetMeasurementCount(), 148);
        // The full list gives up its last place without comparing levels: 149 at -900 replaces 148
        // at -648.
        EXPECT_EQ(TRK_GetMeasurement(147).channel, 149);
        EXPECT_EQ(TRK_GetMeasurement(147).samples, 1) << "its count restarts";
        EXPECT_EQ(TRK_GetMeasurement(147).level, -900);
        // A strong newcomer takes the last place and is ranked up.
        TRK_RecordMeasurement(150, -400, 3, 0, 0, TRK_PROTOCOL_MPT1327, 0, 0);
        EXPECT_EQ(TRK_GetMeasurement(0).channel, 150);
        // Channel 150 overwrote 149 in the last place and then moved to the top. The rest shifted
        // down by one, so 147 is last now.
        EXPECT_EQ(TRK_GetMeasurement(147).channel, 147);
        for (uint8_t i = 0; i < 148; ++i) ASSERT_NE(TRK_GetMeasurement(i).channel, 149);
    });
}

TEST_F(TrkCandidates, WeakSamplesDropTheChannelsOtherKinds) {
    // A weak sample for one channel, and what remains of the four entries recorded before it. The
    // weak code decides which other kinds of the same channel go with it.
    struct Case {
        uint16_t sampled;
        uint32_t weak;
        std::vector<uint16_t> left;
    };
    const uint16_t a = TRK_CHANNEL_VARIANT_A, b = TRK_CHANNEL_VARIANT_B;
    const Case cases[] = {
        {static_cast<uint16_t>(a | 17), TRK_WEAK_DMR, {17, 18}},
        {static_cast<uint16_t>(a | 17), TRK_WEAK_NONE, {17, static_cast<uint16_t>(b | 17), 18}},
        {17, TRK_WEAK_MIXED, {18}},
        {17, TRK_WEAK_DMR, {18}},
        {19, TRK_WEAK_MIXED, {17, static_cast<uint16_t>(a | 17), static_cast<uint16_t>(b | 17), 18}},
    };
    for (const Case& c : cases) {
        static const Case* now;
        now = &c;
        OnNetwork(kMptNetwork, [] {
            const uint16_t va = TRK_CHANNEL_VARIANT_A, vb = TRK_CHANNEL_VARIANT_B;
            // All three kinds of channel 17, plus channel 18 to show that other channels are not
            // touched.
            for (uint16_t ch : {uint16_t{17}, static_cast<uint16_t>(va | 17), static_cast<uint16_t>(vb | 17),
                                uint16_t{18}}) {
                TRK_RecordMeasurement(ch, -700, 3, 0, 0, TRK_PROTOCOL_DMR_TIER3, 0, 0);
            }
            // At -1200 and without force the sample is below the floor, so its own entry goes.
            // TRK_WEAK_DMR also removes both variants, so for A | 17 only plain 17 and 18 stay.
            // TRK_WEAK_MIXED on 17 removes all three kinds. Channel 19 was never listed and
            // changes nothing.
            TRK_RecordMeasurement(now->sampled, -1200, 3, 0, 0, TRK_PROTOCOL_DMR_TIER3, now->weak, 0);
            std::vector<uint16_t> left = Measured();
            // Both sides are sorted because only the set of remaining entries matters here, not
            // their rank.
            std::sort(left.begin(), left.end());
            std::vector<uint16_t> want = now->left;
            std::sort(want.begin(), want.end());
            EXPECT_EQ(left, want) << std::hex << now->sampled << " weak " << now->weak;
        });
    }
    // Beyond channel 1023 only the DMR kinds go.
    OnNetwork(
        kMptNetwork,
        [] {
            TRK_RecordMeasurement(1100, -700, 3, 0, 0, TRK_PROTOCOL_MPT1327, 0, 1);
            TRK_RecordMeasurement(0x8000 | 1100, -700, 3, 0, 0, TRK_PROTOCOL_MPT1327, 0, 0);
            TRK_RecordMeasurement(0x4000 | 1100, -700, 3, 0, 0, TRK_PROTOCOL_MPT1327, 0, 0);
            // The sample names one variant, and the other goes with it, which leaves one of the
            // three entries.
            TRK_RecordMeasurement(0x4000 | 1100, -1200, 3, 0, 0, TRK_PROTOCOL_MPT1327, TRK_WEAK_MIXED, 0);
            EXPECT_EQ(Measured(), (std::vector<uint16_t>{1100}));
        },
        "0x016401[2] = 1100\n");
}

TEST_F(TrkCandidates, EveryRecordSendsTheSummary) {
    OnNetwork(kMptNetwork, [] {
        DropPers();
        TRK_RecordMeasurement(5, -700, 3, 0x1234, 0, TRK_PROTOCOL_MPT1327, 0, 0);
        // A weak sample that adds nothing still sends a summary, with the count unchanged at 1.
        TRK_RecordMeasurement(6, -1200, 3, 0x1234, 0, TRK_PROTOCOL_MPT1327, 0, 0);  // weak, unlisted
        TRK_RecordMeasurement(6, -710, 3, 0x1235, 0, TRK_PROTOCOL_MPT1327, 0, 0);
        std::vector<uint16_t> counts;
        drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) {
            // Other messages to the same task are skipped, so only the summaries are counted.
            if (m->number == TRK_MSG_SITE_HISTORY) {
                const auto* body = reinterpret_cast<const uint8_t*>(m) + sizeof(OS_Message);
                // The entry count follows the message header at body offset 4, high byte first:
                // the bytes 0 and 2 give 2.
                counts.push_back(static_cast<uint16_t>(body[4] << 8 | body[5]));
            }
        });
        EXPECT_EQ(counts, (std::vector<uint16_t>{1, 1, 2}));
    });
}

// ---- comparison

TEST_F(TrkCandidates, ComparisonRule) {
    // Class and level of the current reference (a, la) and of the channel that might replace it
    // (b, lb). The sides are not interchangeable, since the ceiling applies to the reference only.
    struct Case {
        uint8_t a;
        int16_t la;
        uint8_t b;
        int16_t lb;
        // The limits themselves do not count as better. Class 2 needs more than -1100 + 150 =
        // -950, so -949 wins and -950 does not. For M3 the limit is -1100 + 100 = -1000, so -999
        // wins. Between core classes -900 to -879 gains 21 and wins, while a gain of exactly M1,
        // 20, does not.
        bool better;
    };
    // Floor -1100, ceiling -800, M1 20, M2 30, M3 100, M4 150.
    static const Case cases[] = {
        // same protocol class: the margin M2 and the ceiling
        {3, -900, 3, -880, false},
        {3, -900, 3, -869, true},
        {3, -900, 3, -860, true},
        {3, -790, 3, -700, false},  // reference above the ceiling
        {3, -800, 3, -700, true},
        // a better class: above floor + M4
        {3, -900, 2, -949, true},
        {3, -900, 2, -950, false},
        {3, -700, 2, -949, true},
        // a worse protocol class is never better
        {2, -1000, 3, -500, false},
        // core class against a protocol class: above floor + M3
        {12, -500, 5, -999, true},
        {12, -500, 5, -1000, false},
        {14, -500, 12, -999, true},
        {14, -500, 12, -1000, false},
        {5, -1000, 12, -500, false},
        {12, -1000, 14, -500, false},
        // both core classes: M1 and the ceiling
        {12, -900, 11, -879, true},
        {12, -900, 13, -880, false},
        {14, -900, 14, -870, true},
        {12, -790, 11, -600, false},
    };
    // The levels are pinned by kLevels because the cases lie right at the limits. The overlay
    // values are scaled by ten on loading, so -110 there is -1100 here.
    OnNetwork(
        kMptNetwork,
        [] {
            for (const Case& c : cases) {
                EXPECT_EQ(TRK_IsBetterChannel(c.a, c.la, c.b, c.lb), c.better)
                    << int{c.a} << "/" << c.la << " vs " << int{c.b} << "/" << c.lb;
            }
        },
        kLevels);
}

}  // namespace

}  // namespace trk_candidates_test
