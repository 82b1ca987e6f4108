// The vote member list built from the configuration, its ring walk and its
// guards, the sampler arrays, the ranking with its reference window, the
// rotation, the detector steps, the references and the tune of an entry.
// The list is built on its own here: the voting group is whichever list the
// scan mode machine names, so both lists 0 and 1 start the test's ring.
#include "callproc/scan/cp_vote_members.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "callproc/scan/cp_vote_channel.h"
#include "callproc/scan/cp_vote_check.h"
#include "callproc/scan/cp_vote_hold.h"
#include "callproc/scan/cp_vote_mode.h"
#include "callproc/scan/cp_vote_queue.h"
#include "tests/callproc/scan/scan_support.h"

namespace cp_vote_members_test {

namespace {

using namespace scantest;

// A voting group whose ring has n links, records 9 .. 9 + n - 1, link i
// naming member (zone/channel row) i % 3; the last link goes to `last` (9
// closes the ring).
rftest::Db0 Ring(uint32_t n = 3, uint32_t last = 9, rftest::Db0 db = rftest::Db0(1)) {
    db.Entries(0x12, 9 + n);
    db.Set(0x011019, 0, {9});
    db.Set(0x011019, 1, {9});
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t link = 9 + i;
        db.Set(0x011201, link, {i % 3});
        db.Set(0x011202, link, {i + 1 < n ? link + 1 : last});
    }
    return db;
}

// The scan side started on the configuration and the list built.
void Build(rftest::Db0 db = Ring()) {
    StartScanSide(std::move(db));
    CP_VoteBuildList();
}

CP_VoteList& List() { return *const_cast<CP_VoteList*>(CP_VoteGetList()); }

void Done() { CP_VoteFreeList(); }

TEST(VoteMembers, BuildsTheGroupFromTheConfiguration) {
    const Result r = OnTx([] {
        // Channel 1 carries coded signalling on an analog personality that
        // is not uncoded: a coded member, detector mode 1 starting at 8.
        Build(Ring(3, 9, rftest::Db0(1).Set(0x010515, 1, {1}).Set(0x010513, 2, {2}).Set(0x010504, 2, {1})));
        ASSERT_NE(CP_VoteGetList(), nullptr);
        ASSERT_EQ(CP_ScanGetListCount(), 3);
        EXPECT_EQ(List().tunedEntry, CP_VOTE_NONE);
        EXPECT_EQ(List().pendingEntry, CP_VOTE_NONE);
        const uint32_t frequency[3] = {445100000, 445112500, 445125000};
        for (uint16_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const CP_VoteEntry& e = List().entries[i];
            const CP_SamplerChannel& c = CP_VoteSamplerArray()[i];
            EXPECT_EQ(e.member, i);
            EXPECT_EQ(e.level, CP_VOTE_NO_LEVEL);
            EXPECT_EQ(e.rank, 0u);
            EXPECT_EQ(c.frequency, frequency[i]);
            EXPECT_EQ(c.enabled, 1);
            EXPECT_EQ(c.rxOption1, IOTXRX_ChannelOnRaster(frequency[i]) ? 1 : 0);
            EXPECT_EQ(CP_VoteResultArray()[i].level, CP_VOTE_NO_LEVEL);
            EXPECT_EQ(CP_VoteResultArray()[i].measured, 0);
        }
        EXPECT_FALSE(CP_VoteIsCoded(0));
        EXPECT_EQ(CP_VoteDetectorValue(0), 1u);  // the channel's own value
        EXPECT_TRUE(CP_VoteIsCoded(1));
        EXPECT_EQ(CP_VoteDetectorValue(1), 8u);
        EXPECT_EQ(CP_VoteSamplerArray()[1].detectorMode, 1u);
        EXPECT_EQ(CP_VoteSamplerArray()[1].detectorValue, 8u);
        EXPECT_EQ(CP_VoteDetectorValue(2), 2u);
        EXPECT_EQ(CP_VoteSamplerArray()[2].rxOption2, 1);
        Done();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The walk ends where the ring closes; a ring that never comes back to its
// first link, or a zero link, must not hang the radio: 50 members at most.
TEST(VoteMembers, RingWalkAndItsGuards) {
    const struct {
        const char* name;
        uint32_t links, last;
        uint16_t count;
    } cases[] = {
        {"ring of 50", 50, 9, 50},
        {"ring of 52: the first 50", 52, 9, 50},
        {"ring that closes on its second link", 60, 10, 50},
        {"zero link after 4", 4, 0, 4},
    };
    for (const auto& c : cases) {
        const Result r = OnTx([&c] {
            Build(Ring(c.links, c.last));
            EXPECT_EQ(CP_ScanGetListCount(), c.count) << c.name;
            EXPECT_EQ(CP_VoteGetMember(static_cast<uint16_t>(c.count - 1)), (c.count - 1) % 3) << c.name;
            EXPECT_EQ(CP_VoteFindMember(0), (c.count - 1) / 3 * 3) << c.name << ": the last entry of the member";
            Done();
        });
        EXPECT_FALSE(r.fatal) << c.name << std::hex << " " << r.code << " " << r.info;
    }
}

// Levels of measured, usable entries; -2000 unmeasured.
void Levels(std::vector<int16_t> levels) {
    for (uint16_t i = 0; i < levels.size(); ++i) {
        if (levels[i] == CP_VOTE_NO_LEVEL) continue;
        CP_ScanMarkEntry(i, 1, levels[i]);
    }
}

std::vector<uint32_t> Ranks(uint16_t n) {
    std::vector<uint32_t> v;
    for (uint16_t i = 0; i < n; ++i) v.push_back(CP_VoteGetRank(i));
    return v;
}

TEST(VoteMembers, RankingByLevel) {
    const struct {
        const char* name;
        std::vector<int16_t> levels;
        std::vector<uint32_t> ranks;
    } cases[] = {
        {"strongest first", {-900, -700, -800}, {3, 1, 2}},
        {"equal levels: the lower index ranks better", {-800, -800, -900}, {1, 2, 3}},
        {"unmeasured entries stay unranked", {-800, CP_VOTE_NO_LEVEL, -700}, {2, 0, 1}},
        {"ascending", {-1000, -900, -800}, {3, 2, 1}},
    };
    const Result r = OnTx([&cases] {
        Build(Ring(5, 9));
        for (const auto& c : cases) {
            CP_VoteClearMeasured();
            Levels(c.levels);
            CP_VoteRank();
            EXPECT_EQ(Ranks(static_cast<uint16_t>(c.ranks.size())), c.ranks) << c.name;
        }
        // Best and the chain of next ranks.
        uint16_t best = 99, next = 99;
        ASSERT_TRUE(CP_VoteFindBest(&best));
        EXPECT_EQ(best, 2);
        ASSERT_TRUE(CP_VoteFindNextRank(best, &next));
        EXPECT_EQ(next, 1);

        // A member whose level lies within its reference window is left out
        // even when it is the strongest: 5 dB at a reference of -1250.
        CP_VoteClearMeasured();
        Levels({-800, -1200, -900});
        CP_VoteSetReference(1, -1250);
        CP_VoteRank();
        EXPECT_EQ(Ranks(3), (std::vector<uint32_t>{1, 0, 2}));
        EXPECT_TRUE(CP_VoteInWindow(1));
        CP_ScanMarkEntry(1, 1, -1199);  // just outside
        EXPECT_FALSE(CP_VoteInWindow(1));
        CP_VoteRank();
        EXPECT_EQ(Ranks(3), (std::vector<uint32_t>{1, 3, 2}));
        Done();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(VoteMembers, RotationSkipsExcludedAndVisited) {
    const Result r = OnTx([] {
        Build(Ring(4, 9));
        uint16_t i = 99;
        CP_VoteFirstInRotation(&i);
        EXPECT_EQ(i, 0);
        std::vector<uint16_t> order;
        std::vector<bool> fresh;
        for (int k = 0; k < 4; ++k) {
            fresh.push_back(CP_VoteNextInRotation(&i));
            order.push_back(i);
        }
        EXPECT_EQ(order, (std::vector<uint16_t>{1, 2, 3, 0}));
        EXPECT_EQ(fresh, (std::vector<bool>{true, true, true, false}));

        // All others excluded: the rotation stays on the one left.
        for (uint16_t k : {0, 1, 3}) List().entries[k].excluded = 1;
        EXPECT_EQ(CP_VoteCountAvailable(), 1);
        CP_VoteClearVisited();
        CP_VoteFirstInRotation(&i);
        EXPECT_EQ(i, 2);
        EXPECT_FALSE(CP_VoteNextInRotation(&i));
        EXPECT_EQ(i, 2);
        EXPECT_EQ(CP_VoteFindMember(0), CP_VOTE_NONE);  // member 0 only in excluded entries
        EXPECT_EQ(CP_VoteFindMember(2), 2);
        CP_VoteSyncSampling();
        EXPECT_EQ(CP_VoteSamplerArray()[1].enabled, 0);
        EXPECT_EQ(CP_VoteSamplerArray()[2].enabled, 1);
        Done();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// A coded member's detector value steps up by 4 to 20 at most, and the
// relax timer brings it back by 4 every 10 s down to 8.
TEST(VoteMembers, DetectorStepsUpAndRelaxes) {
    const Result r = OnTx([] {
        Build(Ring(3, 9, rftest::Db0(1).Set(0x010515, 0, {1})));
        ASSERT_TRUE(CP_VoteIsCoded(0));
        std::vector<uint32_t> values{CP_VoteDetectorValue(0)};
        for (int k = 0; k < 4; ++k) {
            CP_VoteRaiseDetector(0);
            values.push_back(CP_VoteDetectorValue(0));
        }
        EXPECT_EQ(values, (std::vector<uint32_t>{8, 12, 16, 20, 20}));
        CP_VoteRaiseDetector(1);  // not coded: stays
        EXPECT_EQ(CP_VoteDetectorValue(1), 1u);
        values.clear();
        Wait(5000);  // half way to the first relax step
        EXPECT_EQ(CP_VoteDetectorValue(0), 20u);
        for (int k = 0; k < 4; ++k) {
            Wait(10000);
            values.push_back(CP_VoteDetectorValue(0));
        }
        EXPECT_EQ(values, (std::vector<uint32_t>{16, 12, 8, 8}));
        EXPECT_EQ(CP_VoteSamplerArray()[0].detectorValue, 8u);
        Done();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// References: the timer clears them all 5 s after the first was set.
TEST(VoteMembers, ReferencesExpire) {
    const Result r = OnTx([] {
        Build();
        int16_t level = 0;
        CP_VoteSetReference(0, -1000);
        Wait(3000);
        CP_VoteSetReference(2, -900);  // the timer runs on from the first
        EXPECT_TRUE(CP_VoteHasReference(2, &level));
        EXPECT_EQ(level, -900);
        Wait(2100);
        EXPECT_FALSE(CP_VoteHasReference(0, &level));
        EXPECT_FALSE(CP_VoteHasReference(2, &level));
        EXPECT_EQ(level, CP_VOTE_NO_LEVEL);
        Done();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// Tuning an entry hands the receive and activation set-ups to the scan
// support and asks the channel activation for the member's channel.
TEST(VoteMembers, TuneEntry) {
    const Result r = OnTx([] {
        Build();
        CP_VoteChannelRequest req{};
        req.coded = 1;
        req.detectorValue = 12;
        req.rx.rule = 2;
        req.rx.path_a_check = 1;
        List().entries[1].excluded = 1;
        EXPECT_EQ(CP_VoteTuneEntry(1, &req), 0);  // excluded
        EXPECT_EQ(CP_VoteTuneEntry(3, &req), 0);  // beyond the count
        EXPECT_EQ(List().tunedEntry, CP_VOTE_NONE);
        EXPECT_EQ(CP_VoteTuneEntry(2, &req), 1);
        EXPECT_EQ(List().tunedEntry, 2);
        EXPECT_EQ(CP_GetRequestedChannel(), 2);
        CP_ScanActivationSetup setup{};
        CP_ScanSetupTake(&setup);
        EXPECT_EQ(setup.scan_tune, 1);
        EXPECT_EQ(setup.option2, 1);
        EXPECT_EQ(setup.word, 12u);
        CP_ScanRxSetup rx{};
        CP_ScanRxSetupTake(&rx);
        EXPECT_EQ(rx.rule, 2u);
        CP_VotePendingFromTuned();
        EXPECT_EQ(CP_VoteGetPending(), 2);
        Done();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// Better than a level: any usable member when the level lies in entry i's
// reference window, else only a stronger one.
TEST(VoteMembers, BetterThanAndTheMeasureCursor) {
    const Result r = OnTx([] {
        Build();
        Levels({-900, CP_VOTE_NO_LEVEL, -700});
        EXPECT_TRUE(CP_VoteBetterThan(0, -800));   // entry 2 is stronger
        EXPECT_FALSE(CP_VoteBetterThan(0, -700));  // equal is not better
        CP_VoteSetReference(1, -700);              // -700 in entry 1's window
        EXPECT_TRUE(CP_VoteBetterThan(1, -680));
        CP_VoteClearMeasured();
        EXPECT_FALSE(CP_VoteBetterThan(1, -680));  // nobody measured

        // The measurement cursor starts at the vote-channel machine's entry
        // (0 without one) and skips measured entries.
        uint16_t i = 99;
        CP_VoteSetMeasureCursor(1, &i);
        EXPECT_TRUE(CP_VoteNextToMeasure(&i));
        EXPECT_EQ(i, 0);
        CP_ScanMarkEntry(0, 1, -800);
        CP_ScanMarkEntry(2, 1, -800);
        EXPECT_TRUE(CP_VoteNextToMeasure(&i));
        EXPECT_EQ(i, 1);
        CP_ScanMarkEntry(1, 1, -800);
        EXPECT_FALSE(CP_VoteNextToMeasure(&i));  // all measured: the first available
        EXPECT_EQ(i, 0);
        Done();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// Excluding the held member during a vote scan: refused while nothing is
// held and when one member would be left; otherwise the member is out of
// the rotation and the sampling, and the first available one is current.
TEST(VoteMembers, ExcludeTheCurrentMember) {
    const Result r = OnTx([] {
        Build();
        CP_VoteModeForceForTest(true, 0);
        CP_VoteEventsCreate();
        CP_VoteHoldInit();
        CP_VoteChannelStart();
        CP_VoteCheckStart();
        CP_VoteCheckEnter(0);  // parked: the released member's search goes nowhere
        auto* channel = const_cast<CP_VoteChannel*>(CP_VoteChannelPeek());
        ASSERT_NE(channel, nullptr);
        channel->holding = 0;
        EXPECT_EQ(CP_VoteExcludeCurrent(), 2u);
        CP_VoteModeForceForTest(true, 1);
        channel->holding = 1;
        EXPECT_EQ(CP_VoteExcludeCurrent(), 3u);  // paused
        auto* hold = const_cast<CP_VoteHoldRules*>(CP_VoteHoldPeek());
        hold->suspended = 1;
        EXPECT_EQ(CP_VoteExcludeCurrent(), 4u);  // suspended comes before paused
        hold->suspended = 0;
        CP_VoteModeForceForTest(true, 0);

        channel->current = 1;
        channel->holding = 1;
        Wait(0);
        g_pers.clear();
        EXPECT_EQ(CP_VoteExcludeCurrent(), 0u);
        EXPECT_EQ(List().entries[1].excluded, 1);
        EXPECT_EQ(CP_VoteSamplerArray()[1].enabled, 0);
        EXPECT_EQ(CP_VoteCountAvailable(), 2);
        EXPECT_EQ(CP_VoteChannelCurrent(), 0);
        Wait(0);
        EXPECT_NE(std::find(g_pers.begin(), g_pers.end(), 0x0C22), g_pers.end());  // the current member changed

        channel = const_cast<CP_VoteChannel*>(CP_VoteChannelPeek());
        channel->current = 0;
        channel->holding = 1;
        EXPECT_EQ(CP_VoteExcludeCurrent(), 0u);
        EXPECT_EQ(CP_VoteChannelCurrent(), 2);
        channel->holding = 1;
        EXPECT_EQ(CP_VoteExcludeCurrent(), 1u);  // the last one stays
        EXPECT_EQ(CP_VoteCountAvailable(), 1);
        CP_VoteCheckFree();
        CP_VoteChannelStop();
        CP_VoteHoldFree();
        CP_VoteEventsFree();
        CP_VoteModeForceForTest(false, 0);
        Done();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// After a member was received: the receiver's level becomes its reference
// when the mode word is 1 or 2 or the RF state is 1; RF state 2 or a clear
// removes it; any other state leaves it.
TEST(VoteMembers, TakeReferenceAfterReception) {
    const Result r = OnTx([] {
        Build();
        CP_VoteModeForceForTest(true, 0);
        const struct {
            uint32_t word, rf;
            uint8_t clear;
            int result;  // 1 set from the receiver, 0 cleared, -1 left as it was
        } cases[] = {
            {1, 0, 0, 1}, {2, 3, 0, 1}, {0, 1, 0, 1}, {0, 2, 0, 0}, {0, 3, 0, -1}, {1, 1, 1, 0},
        };
        for (const auto& c : cases) {
            CP_VoteSetReference(0, -1234);
            CP_VoteModeStoreReport(c.rf, 0, c.word);
            int16_t now = CP_VOTE_NO_LEVEL;
            if (IOTXRX_ReadSignalLevel(&now) != 0) now = CP_VOTE_NO_LEVEL;
            CP_VoteTakeReference(0, c.clear);
            int16_t level = 0;
            const bool has = CP_VoteHasReference(0, &level);
            const int16_t expected = c.result == 1 ? now : c.result == 0 ? CP_VOTE_NO_LEVEL : -1234;
            EXPECT_EQ(has, c.result != 0) << c.word << " " << c.rf << " " << int(c.clear);
            EXPECT_EQ(level, expected) << c.word << " " << c.rf << " " << int(c.clear);
        }
        CP_VoteModeForceForTest(false, 0);
        Done();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

}  // namespace

}  // namespace cp_vote_members_test
