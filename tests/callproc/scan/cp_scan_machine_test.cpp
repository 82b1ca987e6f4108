// The conventional scan machine on the board models with the real channel
// activation: starts and their refusals, stepping through the list,
// activity while tuning, the invalid-event reports, nuisance delete, the
// deferral of requests during sampling, and the sampling verdicts.
#include <gtest/gtest.h>

#include "tests/callproc/scan/scan_support.h"

namespace cp_scan_machine_test {

namespace {

using namespace scantest;

// List 0 over members 0 and 1 (ring 1 -> 2 -> 1): channels the models'
// controller handles.
rftest::Db0 TwoMembers() { return rftest::Db0(1).Set(0x011202, 2, {1}); }

// A scan of list 0 started and settled on its first member (checking).
void StartList(uint16_t startMember = 0) {
    Post(0x1822, {0, startMember});
    Wait(50);
}

// Activity on the member being checked: the machine lands there.
void Land() {
    Post(0x1013);
    Wait(20);
    ASSERT_EQ(View().state, CP_SCAN_ST_LANDED);
}

TEST(ScanMachine, StartsAreRefusedOutsideIdleAndOnShortLists) {
    const Result r = OnTx([] {
        // A second start while scanning: refused, nothing changes.
        StartScanSide();
        StartList();
        ASSERT_EQ(View().state, CP_SCAN_ST_CHECKING);
        Notes();
        g_reports.clear();
        Post(0x1822, {3, 2});
        Wait(20);
        EXPECT_EQ(Notes(), std::vector<std::string>{"0C18:3,15"});
        EXPECT_EQ(Reports(CP_ERR_SCAN_START_REFUSED), 1u);
        EXPECT_EQ(View().state, CP_SCAN_ST_CHECKING);
        EXPECT_EQ(View().list, 0);

        // A list of one member, and an empty list (the ring starts at 0):
        // refused with reason 11, back to idle, the radio runs on.
        struct Case {
            const char* name;
            rftest::Db0 db;
        };
        const Case cases[] = {
            {"one member", rftest::Db0(1).Set(0x011202, 1, {1})},
            {"empty", rftest::Db0(1).Set(0x011019, 0, {0})},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            StartScanSide(c.db);
            g_reports.clear();
            StartList();
            EXPECT_EQ(Notes(), (std::vector<std::string>{"0C18:0,11", "0C19:0"}));
            EXPECT_EQ(Reports(CP_ERR_SCAN_SHORT), 1u);
            EXPECT_EQ(View().state, CP_SCAN_ST_IDLE);
            EXPECT_FALSE(CP_ScanIsActive());
        }
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(ScanMachine, StepsThroughTheListAndWraps) {
    const Result r = OnTx([] {
        StartScanSide(TwoMembers());
        StartList();
        std::vector<uint16_t> tuned{View().cur.member};
        for (int i = 0; i < 4; ++i) {
            Post(0x1014);
            Wait(50);
            ASSERT_EQ(View().state, CP_SCAN_ST_CHECKING) << i;
            tuned.push_back(View().cur.member);
            // The activation made the member's channel active.
            EXPECT_EQ(CP_GetActiveChannel(), View().cur.member);
        }
        EXPECT_EQ(tuned, (std::vector<uint16_t>{0, 1, 0, 1, 0}));
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(ScanMachine, ActivityWhileTuningIsReplayedWhenChecking) {
    const Result r = OnTx([] {
        StartScanSide();
        CP_ScanRequestStart(1, 0, 0);  // runs up to the tune; its report is still queued
        ASSERT_EQ(View().state, CP_SCAN_ST_TUNING);
        CP_ScanOnActivity();
        EXPECT_EQ(View().state, CP_SCAN_ST_TUNING);
        EXPECT_EQ(View().pendingActivity, 1u);
        Notes();
        Wait(50);
        const CP_ScanView v = View();
        EXPECT_EQ(v.state, CP_SCAN_ST_LANDED);
        EXPECT_EQ(v.landed.member, 0);
        EXPECT_EQ(v.lastActive.member, 0);
        EXPECT_EQ(Notes(), (std::vector<std::string>{"0C17:0,0,0", "0C20:0,0,1,1"}));
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(ScanMachine, InvalidEventsAreReportedExceptTheHoldRelease) {
    const Result r = OnTx([] {
        StartScanSide();
        CP_ScanRequestStart(1, 0, 0);
        ASSERT_EQ(View().state, CP_SCAN_ST_TUNING);
        g_reports.clear();
        Post(0x182D);  // hold release: event 11, invalid in this state
        Wait(0);
        EXPECT_EQ(Reports(CP_ERR_SCAN_INVALID), 0u);
        CP_ScanRequestDelete();  // event 24, invalid here too
        EXPECT_EQ(Reports(CP_ERR_SCAN_INVALID), 1u);
        ASSERT_EQ(g_reports.size(), 1u);
        EXPECT_EQ(g_reports[0].aux1, CP_SCAN_ST_TUNING);
        EXPECT_EQ(g_reports[0].aux2, CP_SCAN_EV_DELETE);
        EXPECT_EQ(View().state, CP_SCAN_ST_TUNING);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(ScanMachine, NuisanceDeleteRefusalsAndRemoval) {
    const Result r = OnTx([] {
        // Landed on a voting group: refused with 9, back to landed.
        StartScanSide();
        StartList();
        Land();
        const CP_ScanChannelRef group{0, 1, 0};
        CP_ScanSetLandedForTest(&group);
        Notes();
        Post(0x1827);
        Wait(20);
        std::vector<std::string> notes = Notes();
        ASSERT_FALSE(notes.empty());
        EXPECT_EQ(notes[0], "0C1F:9");
        EXPECT_EQ(View().state, CP_SCAN_ST_LANDED);
        EXPECT_EQ(View().prevState, CP_SCAN_ST_DELETING);

        // An ordinary landed member is removed from the list; the scan
        // moves on to the next member.
        StartScanSide(rftest::Db0(1).Set(0x011202, 3, {1}));  // members 0, 1, 2
        StartList();
        Post(0x1014);
        Wait(50);
        Land();
        ASSERT_EQ(View().landed.member, 1);
        Notes();
        Post(0x1827);
        Wait(50);
        notes = Notes();
        ASSERT_FALSE(notes.empty());
        EXPECT_EQ(notes[0], "0C1E");
        EXPECT_FALSE(CP_ScanCfgContains(1));
        EXPECT_NE(View().cur.member, 1);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// Members 0 and 1 with priority-1 member 1 (list: 1, 0, 1), landed on
// member 0 and sampling: the measurement of member 1 is pending in state 13.
void SampleFromMember0() {
    StartScanSide(TwoMembers().Set(0x011007, 0, {1}).Set(0x011016, 0, {1}));
    StartList();
    ASSERT_EQ(View().cur.member, 1);
    Post(0x1014);
    Wait(50);
    Land();
    ASSERT_EQ(View().landed.member, 0);
    CP_ScanOnSampleDue();
    ASSERT_EQ(View().state, CP_SCAN_ST_SAMPLING_LANDED);
    ASSERT_EQ(View().measPending, 1);
}

// A measurement result as the measurement machine's callback posts it.
void Result1076(uint32_t member, uint8_t detected, int32_t level, uint32_t detector = 0) {
    struct {
        OS_Message header;
        CP_ScanMeasResult body;
    } m{};
    m.header = OS_Message{sizeof m, CP_MSG_SCAN_MEASURED, 0};
    m.body = CP_ScanMeasResult{member, detected, {}, level, detector};
    CP_ScanOnMeasurement(&m.header);
}

TEST(ScanSampling, APauseDuringSamplingWaitsForTheResult) {
    const Result r = OnTx([] {
        SampleFromMember0();
        CP_ScanRequestPause();
        EXPECT_EQ(View().state, CP_SCAN_ST_SAMPLING_LANDED);
        EXPECT_EQ(View().deferredEvent, CP_SCAN_EV_PAUSE);
        Result1076(1, 0, 0);  // strong activity, but the pause goes first
        EXPECT_EQ(View().state, CP_SCAN_ST_PAUSED);
        EXPECT_EQ(View().cur.member, 0);
        EXPECT_EQ(View().deferredEvent, 0u);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(ScanSampling, VerdictByDetectorAndLevel) {
    struct Case {
        uint8_t detected;
        int32_t level;  // relative to the detector's level offset when detected
        bool activity;
    };
    const Case cases[] = {
        {1, 0, false}, {1, 1, true}, {0, -469, true}, {0, -470, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.detected) + " " + std::to_string(c.level));
        const Result r = OnTx([&] {  // one boot each: the measurement left running ends with it
            SampleFromMember0();
            const int32_t level = c.detected != 0 ? CP_GetRfLevelOffset(1) + c.level : c.level;
            Result1076(1, c.detected, level, 1);
            if (c.activity) {
                // Activity: the priority member is tuned.
                EXPECT_EQ(View().cur.member, 1);
                EXPECT_EQ(View().state, CP_SCAN_ST_TUNING);
            } else {
                // None: the round ends and the machine stays landed.
                EXPECT_EQ(View().cur.member, 0);
                EXPECT_EQ(View().state, CP_SCAN_ST_LANDED);
            }
        });
        EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
    }
}

TEST(ScanMachine, ARefusedChannelDoesNotStopTheRadio) {
    const Result r = OnTx([] {
        StartScanSide();
        StartList();
        g_reports.clear();
        alignas(OS_Message) uint8_t m[12] = {};
        const OS_Message header{12, 0x1028, 0};
        std::memcpy(m, &header, sizeof header);
        m[8] = 1;  // the controller refused
        CP_ScanMarkReactivate(reinterpret_cast<const OS_Message*>(m));
        EXPECT_EQ(Reports(CP_ERR_SCAN_INVALID), 1u);
        EXPECT_EQ(View().reactivate, 0);
        EXPECT_EQ(View().state, CP_SCAN_ST_CHECKING);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(ScanMachine, UserChannelChangeReturnsThereAndHoldsUntilReleased) {
    const Result r = OnTx([] {
        StartScanSide(TwoMembers());
        StartList();
        ASSERT_EQ(View().cur.member, 0);
        Notes();
        CP_ScanRouteUserChannel(1);  // the user picks member 1's channel
        Wait(50);
        CP_ScanView v = View();
        EXPECT_EQ(v.state, CP_SCAN_ST_ON_RETURN);  // held there
        EXPECT_EQ(v.target.member, 1);
        EXPECT_EQ(v.ret.member, 1);
        EXPECT_EQ(v.request.member, CP_SCAN_NONE);  // taken
        EXPECT_EQ(CP_GetActiveChannel(), 1);
        EXPECT_TRUE(CP_ScanIsHeld());
        EXPECT_EQ(Notes(), std::vector<std::string>{"0C20:1,0,0,1"});

        // The hold released: the return channel is checked again and kept.
        Post(0x182D);
        Wait(50);
        v = View();
        EXPECT_FALSE(CP_ScanIsHeld());
        EXPECT_EQ(v.state, CP_SCAN_ST_LANDED);
        EXPECT_EQ(v.cur.member, 1);
        EXPECT_EQ(CP_ScanResumeTimerState(), CP_SCAN_TIMER_RUNNING);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(ScanMachine, SelectionLandsOnAListMemberOnly) {
    struct Case {
        uint16_t selected;
        bool inList;
    };
    const Case cases[] = {{1, true}, {5, false}};
    for (const Case& c : cases) {
        const Result r = OnTx([&] {
            StartScanSide(TwoMembers());
            StartList();
            Land();  // on member 0
            Notes();
            Post(0x1825, {c.selected});
            Wait(50);
            const std::vector<std::string> notes = Notes();
            ASSERT_GE(notes.size(), 2u);
            EXPECT_EQ(notes[0], "0C21");  // the landing on member 0 is given up
            EXPECT_EQ(notes[1], "0C1C:" + std::to_string(c.selected) + ",0");
            EXPECT_EQ(CP_ScanCfgSelectedMember(), c.selected);
            const CP_ScanView v = View();
            if (c.inList) {
                EXPECT_EQ(notes.size(), 3u);
                EXPECT_EQ(v.state, CP_SCAN_ST_LANDED);
                EXPECT_EQ(v.landed.member, c.selected);
                EXPECT_EQ(v.cur.member, c.selected);
            } else {
                // Nothing to land on: scanning goes on from the entry iterator.
                EXPECT_EQ(notes.size(), 2u);
                EXPECT_EQ(v.state, CP_SCAN_ST_CHECKING);
                EXPECT_FALSE(CP_ScanHasLanded());
            }
        });
        EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
    }
}

}  // namespace

}  // namespace cp_scan_machine_test
