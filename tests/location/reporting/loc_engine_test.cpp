// The reporting engine on a booted radio in virtual time: periodic reports
// with jitter, emergency and suspension, retries after send outcomes, the
// minimum gap, the lost fix, speed/distance pairs, power-down, the LOCATION
// journal and the trunked application's session of two functions.
#include <gtest/gtest.h>

#include <vector>

#include "location/gps/gps_clients.h"
#include "location/reporting/loc_engine.h"
#include "system/os_time.h"
#include "system/smlog.h"
#include "system/syserr.h"
#include "tests/location/reporting/loc_fixture.h"

namespace loc_engine_test {

namespace {

using loctest::Wait;

// Reports the sender took, with their times; each is delivered (event 0)
// unless a test holds the outcomes back.
struct Report {
    std::vector<uint8_t> bytes;
    uint64_t ms;
};
std::vector<Report> g_reports;
bool g_deliver = true;

uint32_t Sender(const LOC_SendRecord* r) {
    const uint8_t* d = r->data.get();
    g_reports.push_back({std::vector<uint8_t>(d, d + r->length), OS_GetTimeMs()});
    OS_Free(r->data.get());
    if (g_deliver) LOC_PostEvent(0);
    return 0;
}

uint32_t Reason(const Report& r) { return static_cast<uint32_t>((r.bytes[8] & 0x0F) << 4 | r.bytes[9] >> 4); }
uint32_t PositionError(const Report& r) { return r.bytes[6] & 0x07; }

class LocEngine : public loctest::ReportingFixture {
protected:
    // Profile 5 of the given fields; the sender registered with it and
    // reporting allowed (radio event 2).
    void Start(const std::vector<std::pair<uint32_t, uint32_t>>& fields, const std::vector<loctest::Pair>& pairs = {}) {
        LoadConfig({{5, fields}}, pairs);
    }
};

void Begin(bool deliver = true) {
    g_reports.clear();
    g_deliver = deliver;
    LOC_RegisterSender(5, &Sender);
    SIG_BroadcastRadioEvent(2);
    loctest::Pump();
}

TEST_F(LocEngine, PeriodicReportsWithJitter) {
    Start({{0x06, 60}, {0x07, 1}, {0x05, 1}});
    Run([] {
        Begin();
        Wait(245000);
        ASSERT_GE(g_reports.size(), 4u);
        for (size_t i = 0; i < g_reports.size(); ++i) {
            EXPECT_EQ(Reason(g_reports[i]), 129u);
            if (i == 0) continue;
            const uint64_t gap = g_reports[i].ms - g_reports[i - 1].ms;
            EXPECT_GE(gap, 59500u) << i;
            EXPECT_LE(gap, 60510u) << i;
        }
    });
}

TEST_F(LocEngine, EmergencyWhileSuspendedGoesAtTheEndOfTheSuspension) {
    Start({{0x03, 1}});
    Run([] {
        // The sender's own registration clears the emergency flag: the
        // profile is configured as call processing does, with it kept.
        g_reports.clear();
        LOC_RegisterSender(0, &Sender);
        LOC_ReportingProfile p{};
        ASSERT_EQ(LOC_LoadReportingProfile(&p, 5, 1, 1), 5u);
        EXPECT_EQ(p.emergency, 1);
        ASSERT_EQ(LOC_ConfigureReportingResult(&p), 0u);
        ASSERT_EQ(LOC_StartDefaultSession(), 0u);
        SIG_BroadcastRadioEvent(2);
        SIG_BroadcastRadioEvent(7);
        SIG_BroadcastRadioEvent(6);
        Wait(5000);
        EXPECT_TRUE(g_reports.empty());
        EXPECT_TRUE(loctest::Engine().suspended);
        SIG_BroadcastRadioEvent(8);
        loctest::Pump();
        ASSERT_EQ(g_reports.size(), 1u);
        EXPECT_EQ(Reason(g_reports[0]), 2u);
        EXPECT_EQ(PositionError(g_reports[0]), 7u) << "no fix, sent all the same";
        EXPECT_FALSE(loctest::Engine().emergency);
    });
}

TEST_F(LocEngine, OutcomeFourTwiceArmsOneLongRetry) {
    Start({{0x0B, 60}, {0x05, 1}});
    Run([] {
        Begin(false);
        LOC_AddReasons(LOC_REASON_STATIONARY);
        loctest::Pump();
        ASSERT_EQ(g_reports.size(), 1u);
        EXPECT_EQ(Reason(g_reports[0]), 20u);
        LOC_PostEvent(4);
        loctest::Pump();
        LOC_PostEvent(4);
        loctest::Pump();
        EXPECT_EQ(loctest::Engine().pending, LOC_REASON_STATIONARY);
        Wait(14900);
        EXPECT_EQ(g_reports.size(), 1u);
        Wait(200);
        EXPECT_EQ(g_reports.size(), 2u) << "the 15000 ms retry";
        LOC_PostEvent(3);  // short retry
        Wait(1900);
        EXPECT_EQ(g_reports.size(), 2u);
        Wait(200);
        EXPECT_EQ(g_reports.size(), 3u) << "the 2000 ms retry";
    });
}

TEST_F(LocEngine, MinimumGapDefersAReportForTheRemainingTime) {
    Start({{0x04, 30}, {0x0B, 60}, {0x05, 1}});
    Run([] {
        Begin();
        LOC_AddReasons(LOC_REASON_STATIONARY);
        Wait(10000);
        ASSERT_EQ(g_reports.size(), 1u);
        LOC_AddReasons(LOC_REASON_STATIONARY);
        Wait(19900);
        EXPECT_EQ(g_reports.size(), 1u);
        Wait(200);
        ASSERT_EQ(g_reports.size(), 2u);
        const uint64_t gap = g_reports[1].ms - g_reports[0].ms;
        EXPECT_GE(gap, 30000u);
        EXPECT_LE(gap, 30020u);
    });
}

// Only the start and emergency reasons (0x0807) go out inside the minimum
// gap: a power-down report is not held, a lost fix is.
TEST_F(LocEngine, MinimumGapIsSkippedOnlyByStartAndEmergencyReasons) {
    struct Case {
        uint32_t reason;
        uint32_t field;  // the profile field that enables it
        bool held;
    };
    for (const Case c : {Case{LOC_REASON_POWER_DOWN, 0x12, false}, Case{LOC_REASON_FIX_LOST, 0x0A, true}}) {
        SCOPED_TRACE(c.reason);
        Start({{0x04, 30}, {0x0B, 60}, {0x05, 1}, {c.field, 1}});
        Run([c] {
            Begin();
            LOC_AddReasons(LOC_REASON_STATIONARY);
            Wait(5000);
            ASSERT_EQ(g_reports.size(), 1u);
            LOC_AddReasons(c.reason);
            Wait(100);
            EXPECT_EQ(g_reports.size(), c.held ? 1u : 2u);
            Wait(25000);
            EXPECT_EQ(g_reports.size(), 2u) << "sent by the end of the gap either way";
        });
    }
}

// A send that ends with outcome 2 is retried like outcome 3, and reports
// keep flowing after it.
TEST_F(LocEngine, OutcomeTwoRequeuesAndReportingGoesOn) {
    Start({{0x0B, 60}, {0x05, 1}});
    Run([] {
        Begin(false);
        LOC_AddReasons(LOC_REASON_STATIONARY);
        loctest::Pump();
        ASSERT_EQ(g_reports.size(), 1u);
        LOC_PostEvent(2);
        loctest::Pump();
        EXPECT_EQ(loctest::Engine().inFlight, 0u);
        EXPECT_EQ(loctest::Engine().pending, LOC_REASON_STATIONARY);
        Wait(2100);
        ASSERT_EQ(g_reports.size(), 2u) << "the 2000 ms retry";
        LOC_PostEvent(0);
        loctest::Pump();
        LOC_AddReasons(LOC_REASON_STATIONARY);
        loctest::Pump();
        EXPECT_EQ(g_reports.size(), 3u) << "a new reason goes out";
    });
}

// A GPS client that vanished under the engine is reported and the
// configuration says it failed.
TEST_F(LocEngine, AClientUpdateThatFindsNoClientIsReported) {
    Start({{0x0B, 60}, {0x05, 1}});
    Run([] {
        Begin();
        const uint16_t main = loctest::Engine().mainClient;
        ASSERT_NE(main, 0);
        LOC_ReportingProfile p = loctest::Engine().profile;
        GPS_RemovePositionClient(main);
        SYSERR_ResetForTest();
        EXPECT_FALSE(LOC_ConfigureReporting(&p));
        std::vector<uint32_t> codes;
        for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) codes.push_back(SYSERR_RecentAt(i)->code);
        EXPECT_EQ(codes, (std::vector<uint32_t>{380, 387, 394, 401}));
    });
}

TEST_F(LocEngine, LostFixIsReportedWithoutAPosition) {
    Start({{0x0A, 1}});
    Run([] {
        Begin();
        loctest::FeedFix();
        Wait(100);
        loctest::FeedNoFix();
        Wait(100);
        ASSERT_EQ(g_reports.size(), 1u);
        EXPECT_EQ(Reason(g_reports[0]), 21u);
        EXPECT_EQ(PositionError(g_reports[0]), 7u);
        // A fix again: nothing to report (0x0008 only counts without one).
        loctest::FeedFix();
        Wait(100);
        EXPECT_EQ(g_reports.size(), 1u);
    });
}

TEST_F(LocEngine, SpeedDistancePairsSetTheDistanceTrigger) {
    // {0 km/h, 100 m}, {100 km/h, 1000 m}; a third pair after a zero speed is not used.
    Start({{0x05, 1}}, {{4, 9, 9}, {5, 0, 100}, {5, 100, 1000}, {5, 0, 50}});
    Run([] {
        Begin();
        const LOC_EngineTestState e = loctest::Engine();
        EXPECT_EQ(e.profile.pairs[0].distance, 100u);
        EXPECT_EQ(e.profile.pairs[1].speed, 53u) << "100 km/h in knots, truncated";
        EXPECT_EQ(e.profile.pairs[1].distance, 1000u);
        ASSERT_NE(e.speedClient, 0);
        loctest::FeedFix();
        Wait(6000);
        loctest::FeedFix("0000.0000,N", "00000.0000,E", "054.0", "000.0");
        Wait(100);
        GPS_PositionClient c{};
        ASSERT_TRUE(GPS_GetClientForTest(e.mainClient, &c));
        EXPECT_EQ(c.distance_threshold, 1000u * 1000u);
        EXPECT_NE(c.trigger_mask & GPS_TRIG_DISTANCE, 0u);
    });
}

TEST_F(LocEngine, PowerDownReportsAndCompletesWhenTheSessionEnds) {
    static int done = 0;
    Start({{0x12, 1}, {0x05, 1}});
    Run([] {
        Begin(false);
        done = 0;
        LOC_OnPowerDown([] { ++done; });
        loctest::Pump();
        ASSERT_EQ(g_reports.size(), 1u);
        EXPECT_EQ(loctest::Engine().inFlight, LOC_REASON_POWER_DOWN);
        EXPECT_EQ(done, 0);
        LOC_StopSession();
        EXPECT_EQ(done, 1);
        EXPECT_FALSE(loctest::Engine().active);
    });
    Start({{0x05, 1}});  // without the option: complete at once
    Run([] {
        Begin();
        done = 0;
        LOC_OnPowerDown([] { ++done; });
        EXPECT_EQ(done, 1);
        EXPECT_TRUE(g_reports.empty());
    });
}

std::vector<std::vector<uint8_t>> g_journal;

TEST_F(LocEngine, JournalWritesOneLocationRecordPerNotice) {
    Start({});
    Run([] {
        g_journal.clear();
        SMLOG_StartForTest(6, [](SMLOG_RecordBuffer* r) {
            g_journal.emplace_back(r->data + SMLOG_HEADER_BYTES, r->data + SMLOG_HEADER_BYTES + 14);
            SMLOG_ReleaseRecord(r);
        });
        LOC_OpenJournal();
        loctest::FeedFix();
        Wait(100);
        loctest::FeedFix();  // no change: no notice
        Wait(100);
        loctest::FeedNoFix();
        Wait(100);
        ASSERT_EQ(g_journal.size(), 2u);
        // u32 time, the position field (8 bytes), fix valid, receiver active.
        EXPECT_EQ(g_journal[0][12], 1) << "fix valid";
        EXPECT_EQ(g_journal[0][13], 1) << "receiver active";
        EXPECT_EQ(g_journal[1][12], 0);
        EXPECT_EQ(g_journal[1][13], 1);
        EXPECT_GT(be::Get32(g_journal[1].data()), be::Get32(g_journal[0].data()));
        LOC_CloseJournal();
        loctest::FeedFix();
        Wait(100);
        EXPECT_EQ(g_journal.size(), 2u);
        SMLOG_ResetForTest();
    });
}

// The trunked application's session: a report reaches its event function,
// an event report its data function.
std::vector<uint32_t> g_events;
std::vector<LOC_EventReport> g_data;

TEST_F(LocEngine, SessionOfAnEventAndADataFunction) {
    Start({{0x08, 1}, {0x05, 1}});
    Run([] {
        g_events.clear();
        g_data.clear();
        LOC_ReportingProfile p{};
        ASSERT_EQ(LOC_LoadReportingProfile(&p, 5, 1, 1), 5u);
        EXPECT_EQ(LOC_LoadReportingProfile(&p, 6, 1, 1), 0u);
        EXPECT_EQ(LOC_LoadReportingProfile(&p, 0, 1, 1), 0u);
        LOC_InitEventProfile(&p);
        p.eventMask = 0x01;
        p.eventOn[0] = 7;
        ASSERT_TRUE(LOC_ConfigureReporting(&p));
        static const LOC_SessionFunctions kFunctions = {
            [](const LOC_Notice* n) { g_events.push_back(n->reasons); },
            [](const uint8_t* r) { g_data.push_back(*reinterpret_cast<const LOC_EventReport*>(r)); }};
        ASSERT_TRUE(LOC_StartReportSession(&kFunctions));
        EXPECT_FALSE(LOC_StartDefaultSession() == 0) << "another session holds the engine";
        SIG_BroadcastRadioEvent(2);
        SIG_BroadcastRadioEvent(0);  // the start event: power-on
        loctest::Pump();
        EXPECT_EQ(g_events, std::vector<uint32_t>{LOC_REASON_POWER_ON});
        LOC_RecordEvent(1 << 8 | 1, 42);
        ASSERT_EQ(g_data.size(), 1u);
        EXPECT_EQ(g_data[0].value, 42);
        ASSERT_EQ(g_data[0].count, 1);
        EXPECT_EQ(g_data[0].entries[0].index, 0);
        EXPECT_EQ(g_data[0].entries[0].value, 7);
        LOC_RecordEvent(2 << 8 | 1, 1);  // not in the mask, nothing waiting: dropped
        LOC_PostDataResult(0);
        loctest::Pump();
        EXPECT_EQ(g_data.size(), 1u);
        LOC_StopSession();
    });
}

}  // namespace

}  // namespace loc_engine_test
