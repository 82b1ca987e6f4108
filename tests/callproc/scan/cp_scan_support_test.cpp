// Scan support routing and the hand-over records: requests go to the vote
// scan while one exists, a voting list starts the vote scan, a
// held scan refuses starts of either form, the records reset on take, and
// the combined queries.
#include <gtest/gtest.h>

#include <algorithm>

#include "callproc/context/cp_activity.h"
#include "tests/callproc/scan/scan_support.h"

namespace cp_scan_support_test {

namespace {

using namespace scantest;

rftest::Db0 TwoMembers() { return rftest::Db0(1).Set(0x011202, 2, {1}); }

// A scan over two members started, and landed on one by a busy channel.
void LandOnAMember() {
    StartScanSide(TwoMembers());
    Post(0x1822, {0, 0});
    Wait(50);
    Post(0x1013);
    Wait(20);
}

TEST(ScanRouting, SelectIsDroppedWhileAVoteScanExists) {
    const Result r = OnTx([] {
        LandOnAMember();
        ASSERT_EQ(View().state, CP_SCAN_ST_LANDED);
        CP_VoteModeForceForTest(true, 0);
        Notes();
        Post(0x1825, {1});
        Wait(20);
        EXPECT_EQ(Notes(), std::vector<std::string>{});
        Post(0x1827);  // a delete goes to the vote scan: its exclusion answers
        Wait(20);
        const std::vector<std::string> answer = Notes();
        ASSERT_EQ(answer.size(), 1u);
        EXPECT_TRUE(answer[0].rfind("0C1E", 0) == 0 || answer[0].rfind("0C1F", 0) == 0) << answer[0];
        EXPECT_EQ(View().state, CP_SCAN_ST_LANDED);

        // Without the vote scan the selection is applied.
        CP_VoteModeForceForTest(false, 0);
        Post(0x1825, {1});
        Wait(20);
        const std::vector<std::string> notes = Notes();
        EXPECT_NE(std::find(notes.begin(), notes.end(), "0C1C:1,0"), notes.end());
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The channel modules' scan request (0x1822 or 0x1823, {u16 list, u16
// value} most significant byte first) reaches the scan with its list, and
// the start notification names it.
TEST(ScanRouting, TheChannelModulesScanRequestNamesItsList) {
    const Result r = OnTx([] {
        StartScanSide();
        Notes();
        CP_SendScanRequest(1, 0);
        Wait(20);
        const std::vector<std::string> notes = Notes();
        ASSERT_FALSE(notes.empty());
        EXPECT_EQ(notes[0].rfind("0C17:1,", 0), 0u) << notes[0];
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(ScanRouting, VotingListStartsTheVoteScan) {
    struct Case {
        uint16_t number;
        const char* call;
    };
    const Case cases[] = {{0x1822, "start"}, {0x1823, "start at the return channel"}};
    const Result r = OnTx([&] {
        for (const Case& c : cases) {
            // A voting list of one member: the vote scan's start answers that it
            // cannot vote (0x0C18 for list 0) and leaves no vote scan.
            StartScanSide(rftest::Db0(1).Set(0x011202, 1, {1}).Set(0x011002, 0, {1}));
            Post(c.number, {0, 0});
            Wait(20);
            EXPECT_EQ(Notes(), std::vector<std::string>{"0C18:0,0"}) << c.call;
            EXPECT_FALSE(CP_VoteScanExists());
            EXPECT_EQ(View().state, CP_SCAN_ST_IDLE);
        }
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(ScanRouting, HeldScanRefusesStartsOfEitherForm) {
    struct Case {
        const char* name;
        uint32_t type;
    };
    const Case cases[] = {{"conventional", 0}, {"voting", 1}};
    for (const Case& c : cases) {
        const Result r = OnTx([&] {
            StartScanSide(TwoMembers().Set(0x011002, 3, {c.type}));
            Post(0x1822, {0, 0});
            Wait(50);
            CP_ScanRouteUserChannel(1);  // the user changes channel: held
            Wait(50);
            ASSERT_TRUE(CP_ScanIsHeld());
            Notes();
            g_reports.clear();
            const uint32_t state = View().state;
            Post(0x1822, {3, 0});
            Wait(20);
            EXPECT_EQ(Notes(), std::vector<std::string>{"0C18:3,2"}) << c.name;
            EXPECT_EQ(Reports(CP_ERR_SCAN_START_REFUSED), 0u) << c.name;
            EXPECT_FALSE(CP_VoteScanExists()) << c.name;
            EXPECT_EQ(View().state, state) << c.name;
        });
        EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
    }
}

// The event module's receive hold reaches the landed scan through the
// listener the start registers: taken stops the resume timer, released
// restarts it.
TEST(ScanRouting, ReceiveHoldStopsAndRestartsTheResumeTimer) {
    const Result r = OnTx([] {
        LandOnAMember();
        ASSERT_EQ(View().state, CP_SCAN_ST_LANDED);
        ASSERT_EQ(CP_ScanResumeTimerState(), CP_SCAN_TIMER_RUNNING);
        PERS_SetReceiveHoldForTest(true);
        Wait(5);
        EXPECT_EQ(CP_ScanResumeTimerState(), CP_SCAN_TIMER_STOPPED);
        PERS_SetReceiveHoldForTest(false);
        Wait(5);
        EXPECT_EQ(CP_ScanResumeTimerState(), CP_SCAN_TIMER_RUNNING);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(ScanRouting, TakesResetTheRecords) {
    const Result r = OnTx([] {
        StartScanSide();
        const CP_ScanActivationSetup full{0, 7, 1, 7, 2, 7, 1, 1, 7};
        CP_ScanSetupPut(&full);
        CP_ScanActivationSetup s{};
        CP_ScanSetupTake(&s);
        EXPECT_EQ(s.landed_value, 2u);
        CP_ScanSetupTake(&s);
        const CP_ScanActivationSetup fresh{1, 0, 0, 0, 0, 0, 0, 0, 0};
        EXPECT_EQ(std::memcmp(&s, &fresh, sizeof s), 0);

        const CP_ScanRxSetup rx{0, 0, 3, 0, 0, 1, 1, 1, 9};
        CP_ScanRxSetupPut(&rx);
        CP_ScanRxSetup out{};
        CP_ScanRxSetupTake(&out);
        EXPECT_EQ(out.rule, 3u);
        CP_ScanRxSetupTake(&out);
        EXPECT_EQ(out.slot2_reports, 1);
        EXPECT_EQ(out.key_check, 1);
        EXPECT_EQ(out.rule, 2u);
        EXPECT_EQ(out.path_a_check, 1);
        EXPECT_EQ(out.open_on_busy + out.close_on_free + out.unused1 + out.unused2, 0);

        CP_ScanOverrideSetA(4);
        CP_ScanOverrideSetB(5);
        CP_ScanRxOverride o{};
        CP_ScanOverrideTake(&o);
        EXPECT_EQ(o.a_set + o.b_set, 2);
        CP_ScanOverrideTake(&o);
        EXPECT_EQ(o.a_set + o.b_set + o.a_value + o.b_value, 0u);

        CP_ScanSetLandingFlag(1);
        EXPECT_EQ(CP_ScanTakeLandingFlag(), 1);
        EXPECT_EQ(CP_ScanTakeLandingFlag(), 0);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(ScanRouting, TunesLeaveTheirReceiveSetUp) {
    // A member without the talk-back flag: path A check off, closing on a
    // free channel, receive override B set. Scan tune (scan first) and
    // return tune (start at the return channel, the designated member 0).
    struct Case {
        uint8_t scanFirst;
        uint8_t tune, slot2;
        uint32_t rule;
    };
    const Case cases[] = {{1, 1, 1, 2}, {0, 0, 0, 3}};
    for (const Case& c : cases) {
        const Result r = OnTx([&] {
            StartScanSide(TwoMembers());
            CP_ScanRequestStart(c.scanFirst, 0, 0);
            Wait(50);
            EXPECT_EQ(View().state, c.scanFirst != 0 ? CP_SCAN_ST_CHECKING : CP_SCAN_ST_ON_RETURN);
            // The channel's operating record carries what the scan left.
            CP_TxUserInfo info{};
            CP_TxGetUserInfoForTest(&info);
            CP_TxOperatingRecord* base = info.owner != nullptr ? info.owner : info.prev_owner;
            ASSERT_NE(base, nullptr);
            const auto* rec = reinterpret_cast<const CP_ChannelOperatingRecord*>(base);
            EXPECT_EQ(rec->base.tracker_input.detector_option1, c.tune);
            EXPECT_EQ(rec->rx_setup.slot2_reports, c.slot2);
            EXPECT_EQ(rec->rx_setup.key_check, 1);
            EXPECT_EQ(rec->rx_setup.rule, c.rule);
            EXPECT_EQ(rec->rx_setup.path_a_check, 0);
            EXPECT_EQ(rec->rx_setup.close_on_free, 1);
            EXPECT_EQ(rec->rx_override.b_set, 1);
            EXPECT_EQ(rec->rx_override.b_value, 1u);
            EXPECT_EQ(CP_GetRequestedChannel(), 0);
        });
        EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
    }
}

TEST(ScanRouting, CombinedQueries) {
    const Result r = OnTx([] {
        StartScanSide();
        EXPECT_FALSE(CP_ScanAnyActive());
        EXPECT_EQ(CP_ScanPermitsActivation(), 0);
        CP_VoteModeForceForTest(true, 0);
        EXPECT_TRUE(CP_ScanAnyActive());
        EXPECT_FALSE(CP_ScanAnyPaused());
        CP_VoteModeForceForTest(true, 1);
        EXPECT_TRUE(CP_ScanAnyPaused());
        CP_VoteModeForceForTest(false, 0);
        // The machine not running at all answers as active and permitting.
        CP_ScanResetForTest();
        EXPECT_TRUE(CP_ScanAnyActive());
        EXPECT_EQ(CP_ScanPermitsActivation(), 1);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

}  // namespace

}  // namespace cp_scan_support_test
