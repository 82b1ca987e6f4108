// The data-request dispatcher and the outgoing data call service on a
// running radio: classification and admission, the queue of service 3, the
// stunned radio's service 5, the routing of 0x1402..0x1406, the settings
// query; service 1's filter, its session results and what the caller and
// the application hear.
#include "data_services/rds_data_mode.h"
#include "data_services/rds_datacall.h"
#include "data_services/rds_dispatch.h"
#include "data_services/rds_store.h"

#include <gtest/gtest.h>

#include <string>

#include <algorithm>
#include <cstring>
#include <vector>

#include "callproc/context/cp_context.h"
#include "callproc/context/cp_data_session.h"
#include "data_services/rds_outcall.h"
#include "data_services/rds_session_actions.h"
#include "data_services/rds_status_txn.h"
#include "system/os_heap.h"
#include "tests/data_services/rds_out_support.h"

namespace rds_dispatch_test {

namespace {

using rdsout::Outcome;
using rdsout::Outcomes;
using rdsout::Pump;

// An incoming record of the call class on channel 1 (heap, for the dispatcher).
RDS_IncomingRecord* Incoming(uint32_t call_class, uint32_t service_type = 0, uint32_t word32 = 0) {
    auto* r = static_cast<RDS_IncomingRecord*>(OS_Malloc(sizeof(RDS_IncomingRecord)));
    std::memset(static_cast<void*>(r), 0, sizeof *r);
    r->channel = rdsout::kChannel;
    r->system_kind = 2;
    r->call_class = call_class;
    r->service_type = service_type;
    r->direction = 2;
    r->addressing = 1;
    r->word32 = word32;
    return r;
}

bool DispatchIncoming(RDS_IncomingRecord* r) {
    return RDS_DispatchDataRequest(7, 1, rdsout::kChannel, r, RDS_DIR_INCOMING);
}

class Dispatch : public rdsout::Fixture {};

struct RankCase {
    uint32_t running;
    uint32_t arriving;
    bool dropped;
};

TEST_F(Dispatch, AnOutgoingRequestOfALowerRankThanTheRunningOneIsDroppedWith1And8) {
    edit = nullptr;
    SetUp();
    for (const RankCase c : {RankCase{4, 6, true}, RankCase{6, 1, true}, RankCase{4, 9, false},
                             RankCase{1, 6, false}, RankCase{6, 7, false}}) {
        rdsout::OnRadio([c] {
            rdsout::Submit(22, c.running, 1);
            Pump();
            ASSERT_TRUE(RDS_Service1IsBusy());
            ASSERT_NE(RDS_GetCurrentRequest(1), nullptr);
            rdsout::Submit(22, c.arriving, 2);
            const std::vector<Outcome> dropped{{2, 1, RDS_DROP_DETAIL}};
            EXPECT_EQ(Outcomes(), c.dropped ? dropped : std::vector<Outcome>{}) << c.running << " " << c.arriving;
            EXPECT_EQ(RDS_OutRecordOf(RDS_GetCurrentRequest(1))->sub_kind, c.running);
        });
    }
}

TEST_F(Dispatch, AHigherRankOnService3AbortsTheRunningOneAndWaitsForItsEnd) {
    edit = nullptr;
    SetUp();
    rdsout::OnRadio([] {
        const uint32_t before = chtest::LiveBlocks();
        RDS_IncomingRecord* poll = Incoming(4, 0, 9);  // class 4 with word 32 in 8..10: rank 2
        ASSERT_TRUE(DispatchIncoming(poll));
        RDS_DataRequest* running = RDS_GetCurrentRequest(3);
        ASSERT_NE(running, nullptr);
        EXPECT_EQ(running->rank, 2u);

        ASSERT_TRUE(DispatchIncoming(Incoming(5)));  // class 5: rank 3
        RDS_DataRequest* queued = RDS_GetQueuedRequest(3);
        ASSERT_NE(queued, nullptr);
        EXPECT_EQ(RDS_InRecordOf(queued)->call_class, 5u);
        EXPECT_EQ(RDS_GetCurrentRequest(3), running);

        // Service 3 ends each (a request of direction 2 has no session):
        // the queued one begins at the running one's 0x1402 and ends too.
        Pump();
        EXPECT_EQ(rdsout::Taken(RDS_MSG_SERVICE_DONE).size(), 2u);
        EXPECT_EQ(RDS_GetCurrentRequest(3), nullptr);
        EXPECT_EQ(RDS_GetQueuedRequest(3), nullptr);
        EXPECT_EQ(chtest::LiveBlocks(), before);
    });
}

TEST_F(Dispatch, ALowerRankOnService3IsDroppedToService5) {
    edit = nullptr;
    SetUp();
    rdsout::OnRadio([] {
        ASSERT_TRUE(DispatchIncoming(Incoming(4)));  // rank 4
        RDS_DataRequest* running = RDS_GetCurrentRequest(3);
        EXPECT_FALSE(DispatchIncoming(Incoming(5)));  // rank 3: below
        EXPECT_EQ(RDS_GetCurrentRequest(3), running);
        EXPECT_EQ(RDS_GetQueuedRequest(3), nullptr);
        ASSERT_NE(RDS_GetCurrentRequest(5), nullptr);
        EXPECT_EQ(RDS_InRecordOf(RDS_GetCurrentRequest(5))->call_class, 5u);
    });
}

TEST_F(Dispatch, AFullyStunnedRadioHandsPriority3ToService5) {
    edit = nullptr;
    SetUp();
    rdsout::OnRadio([] {
        DB_SetCachedFlag(1);
        EXPECT_FALSE(DispatchIncoming(Incoming(1)));  // service 2, priority 3
        EXPECT_EQ(RDS_GetCurrentRequest(2), nullptr);
        ASSERT_NE(RDS_GetCurrentRequest(5), nullptr);
        EXPECT_EQ(RDS_InRecordOf(RDS_GetCurrentRequest(5))->call_class, 1u);

        EXPECT_TRUE(DispatchIncoming(Incoming(3)));  // service 4, priority 0: not held back
        EXPECT_NE(RDS_GetCurrentRequest(4), nullptr);

        // Service 5 busy: the next dropped one is freed.
        const uint32_t before = chtest::LiveBlocks();
        EXPECT_FALSE(DispatchIncoming(Incoming(6)));
        EXPECT_EQ(chtest::LiveBlocks(), before);
        DB_SetCachedFlag(0);
    });
}

// A second incoming data call while the first one runs waits for the first
// one's end; then it begins on its own channel context (once the first
// one's context, held by its data session, has ended), and both end and
// are freed with no report.
TEST_F(Dispatch, TwoService2RequestsBackToBackBothEndAndAreFreed) {
    edit = nullptr;
    SetUp();
    rdsout::OnRadio([] {
        // The radio has been on a channel: the data mode's start-up
        // evaluation (level 0 here: its reset stops any data session) has run.
        RDS_DataModeRefresh();
        Pump();
        const uint32_t before = chtest::LiveBlocks();
        SYSERR_ResetForTest();
        auto service2_done = [] {
            uint32_t n = 0;
            for (const rdsout::Seen& s : rdsout::Taken(RDS_MSG_SERVICE_DONE)) n += s.Word(8) == 2 ? 1 : 0;
            return n;
        };
        ASSERT_TRUE(DispatchIncoming(Incoming(1)));
        RDS_DataRequest* first = RDS_GetCurrentRequest(2);
        ASSERT_NE(first, nullptr);
        ASSERT_TRUE(DispatchIncoming(Incoming(1, 4)));  // rank 4: not above the first one's 6
        EXPECT_EQ(RDS_GetCurrentRequest(2), first);
        ASSERT_NE(RDS_GetQueuedRequest(2), nullptr);
        EXPECT_EQ(RDS_InRecordOf(RDS_GetQueuedRequest(2))->service_type, 4u);

        // The first one is answered and ends; the second one becomes current
        // and waits for the channel (the first one's data session holds it).
        Pump();
        EXPECT_EQ(service2_done(), 1u);
        ASSERT_NE(RDS_GetCurrentRequest(2), nullptr);
        EXPECT_EQ(RDS_InRecordOf(RDS_GetCurrentRequest(2))->service_type, 4u);
        EXPECT_EQ(RDS_GetQueuedRequest(2), nullptr);

        // The first one's data call ends: the second one runs and ends; then
        // its own data call ends too.
        CP_StopDataSession();
        Pump();
        EXPECT_EQ(service2_done(), 2u);
        CP_StopDataSession();
        Pump();
        EXPECT_EQ(RDS_GetCurrentRequest(2), nullptr);
        EXPECT_EQ(RDS_Service2State(), 0u);
        EXPECT_EQ(SYSERR_RecentCount(), 0u) << SYSERR_RecentAt(0)->code;
        RDS_DropKeptRequest();
        EXPECT_EQ(chtest::LiveBlocks(), before);
    });
}

// A service-2 request kept for a repeat: not from the unit the last status
// went to (that unit is forgotten instead); re-reported once when reports
// are wanted, then dropped.
TEST_F(Dispatch, AKeptService2RequestIsReportedAgainOnceUnlessFromThePendingUnit) {
    edit = nullptr;
    SetUp();
    rdsout::OnRadio([] {
        const uint32_t before = chtest::LiveBlocks();
        struct Case {
            uint32_t source;
            uint32_t report_mode;
            bool kept;
            uint32_t reports;
        };
        for (const Case c : {Case{77, 0, false, 0}, Case{78, 0, true, 1}, Case{78, RDS_REPORT_MODE_OFF, true, 0}}) {
            RDS_SetPendingUnit(77, 1);
            RDS_SetReportMode(c.report_mode);
            RDS_DataRequest* r = RDS_NewDataRequest();
            RDS_IncomingRecord* rec = Incoming(1);
            rec->word56 = c.source;
            r->record = rec;
            r->report = 1;
            RDS_KeepService2Request(r);
            EXPECT_EQ(RDS_GetKeptRequest() != nullptr, c.kept) << c.source;
            EXPECT_EQ(RDS_IsPendingUnit(77), c.kept) << "forgotten once it answered";
            RDS_FreeDataRequest(r);  // the kept one is a copy

            RDS_DispatchView v0{}, v1{};
            RDS_GetDispatchView(&v0);
            RDS_ResubmitKeptRequest();
            RDS_GetDispatchView(&v1);
            EXPECT_EQ(v1.reports - v0.reports, c.reports) << c.source << " " << c.report_mode;
            EXPECT_EQ(RDS_GetKeptRequest(), nullptr);
        }
        RDS_SetReportMode(0);
        RDS_SetPendingUnit(0, 0);
        EXPECT_EQ(chtest::LiveBlocks(), before);
    });
}

// Stop all: the queued service-3 request is dropped and the running one
// told to stop; with nothing running and no busy context, 0.
TEST_F(Dispatch, StopAllServicesDropsTheQueuedAndStopsTheRunning) {
    edit = nullptr;
    SetUp();
    rdsout::OnRadio([] {
        EXPECT_EQ(RDS_StopAllServices(), 0u);
        const uint32_t before = chtest::LiveBlocks();
        ASSERT_TRUE(DispatchIncoming(Incoming(4, 0, 9)));
        ASSERT_TRUE(DispatchIncoming(Incoming(5)));
        ASSERT_NE(RDS_GetQueuedRequest(3), nullptr);
        EXPECT_EQ(RDS_StopAllServices(), 1u);
        EXPECT_EQ(RDS_GetQueuedRequest(3), nullptr);
        Pump();
        EXPECT_EQ(RDS_GetCurrentRequest(3), nullptr);
        EXPECT_EQ(chtest::LiveBlocks(), before);

        // With no service running, a busy channel context is ended and
        // counts as stopped.
        static constexpr CP_ContextCallbacks kPlain{};
        CP_StartContext(rdsout::kChannel, 4, 0, 0, nullptr, &kPlain);
        Pump();
        ASSERT_EQ(CP_GetContextType(), 4u);
        EXPECT_EQ(RDS_StopAllServices(), 1u);
        Pump();
        EXPECT_NE(CP_GetContextType(), 4u);
        EXPECT_EQ(RDS_StopAllServices(), 0u);
    });
}

// The configuration gates of an incoming data call of system kind 0 (call
// classes 1 and 6): an individual call of event form 1 needs 0x01050C of the
// entry its call word names, one of form 2 needs 0x01050D, a group call
// needs 0x01050E. Entry 2 has only 0x01050C set, entry 3 only 0x01050D,
// entry 4 only 0x01050E; a call of neither form or class passes. The call-list message 0x2C49 carries the address
// class at 20 and the event form at 24 whether the call passes or not.
TEST_F(Dispatch, AnIncomingCallOfSystemKind0PassesTheGateOfItsAddressClassAndForm) {
    edit = [](chtest::ConfigEdit& c) {
        c.Set(0x01050C, 2, {1}).Set(0x01050D, 3, {1}).Set(0x01050E, 4, {1});
    };
    SetUp();
    struct Case {
        uint16_t entry;
        uint32_t address_class;  // 1 individual, 2 group
        uint32_t form;
        uint32_t call_class;
        bool dispatched;
    };
    for (const Case c : {Case{2, 1, 1, 1, true}, Case{3, 1, 1, 1, false}, Case{4, 1, 1, 1, false},
                         Case{3, 1, 2, 1, true}, Case{2, 1, 2, 1, false}, Case{4, 1, 2, 1, false},
                         Case{4, 2, 1, 1, true}, Case{2, 2, 1, 1, false}, Case{4, 2, 2, 6, true},
                         Case{3, 2, 2, 6, false}, Case{2, 1, 1, 6, true}, Case{4, 1, 1, 6, false},
                         // No form or no address class: no gate (entry 5 has none set).
                         Case{5, 1, 0, 6, true}, Case{5, 0, 1, 1, true}}) {
        rdsout::OnRadio([c] {
            SCOPED_TRACE(testing::Message() << "entry " << c.entry << " class " << c.address_class << " form "
                                            << c.form << " call class " << c.call_class);
            RDS_IncomingRecord r{};
            r.word0 = c.entry;
            r.channel = rdsout::kChannel;
            r.system_kind = 0;
            r.call_class = c.call_class;
            r.direction = c.address_class;
            r.addressing = c.form;
            RDS_OnIncomingDataCall(7, 1, &r);
            EXPECT_EQ(RDS_GetCurrentRequest(2) != nullptr, c.dispatched);
            Pump();
            const auto list = rdsout::Taken(RDS_MSG_CALL_LIST);
            ASSERT_EQ(list.size(), 1u);
            EXPECT_EQ(list[0].Word(20), c.address_class);
            EXPECT_EQ(list[0].Word(24), c.form);
        });
    }
    edit = nullptr;
}

// The DMR data services' clean-up of a data call ({a, b}): b set stops call
// processing's data session; b clear stops it and drops the requests that
// wait for a service as well. While the session runner waits for its
// parameters, the clean-up stops that session (result stopped), tells radio
// event {6, 32} and touches nothing else.
TEST_F(Dispatch, DataCallCleanupStopsTheSessionReleasesAllOrStopsTheWaitingRunner) {
    edit = nullptr;
    SetUp();
    struct Case {
        const char* name;
        uint8_t b;
        bool runner_waiting;
        bool queued_kept;
    };
    for (const Case c : {Case{"b set", 1, false, true}, Case{"b clear", 0, false, false},
                         Case{"runner waiting, b clear", 0, true, true}, Case{"runner waiting, b set", 1, true, true}}) {
        rdsout::OnRadio([c] {
            SCOPED_TRACE(c.name);
            RDS_DataCallResetForTest();
            constexpr uint32_t kNoService = 9;  // a session result no service takes
            const uint32_t before = chtest::LiveBlocks();
            if (c.runner_waiting) {
                std::vector<uint8_t> req(RDS_SESSION_REQUEST_BYTES, 0);
                be::Put32(req.data(), kNoService);
                be::Put16(req.data() + 4, 0xFFFF);
                be::Put16(req.data() + 6, 0xFFFF);
                be::Put32(req.data() + 12, 2);  // parameters supplied later
                ASSERT_TRUE(RDS_StartSession(req.data()));
                Pump();
                RDS_SessionView v{};
                RDS_SessionGetView(&v);
                ASSERT_EQ(v.state, RDS_SESSION_WAIT_PARAMS);
            }
            ASSERT_TRUE(DispatchIncoming(Incoming(4, 0, 9)));
            ASSERT_TRUE(DispatchIncoming(Incoming(5)));
            ASSERT_NE(RDS_GetQueuedRequest(3), nullptr);
            rdsout::Log().clear();
            const uint8_t cleanup[2] = {0, c.b};
            RDS_DataCallCleanup(cleanup);
            EXPECT_EQ(RDS_GetQueuedRequest(3) != nullptr, c.queued_kept);
            Pump();
            const auto events = rdsout::RadioEvents();
            const bool stop_event = std::find(events.begin(), events.end(), std::make_pair(6u, 32u)) != events.end();
            EXPECT_EQ(stop_event, c.runner_waiting);
            if (c.runner_waiting) {
                EXPECT_FALSE(RDS_IsTransactionActive());
                const auto stopped = rdsout::Taken(RDS_MSG_SESSION_RESULT2);
                ASSERT_EQ(stopped.size(), 1u);
                EXPECT_EQ(stopped[0].Word(sizeof(OS_Message)), kNoService);
            }
            EXPECT_EQ(RDS_GetCurrentRequest(3), nullptr);
            EXPECT_EQ(chtest::LiveBlocks(), before);
        });
    }
}

// The automatic data mode ends while an incoming data call waits to be
// answered: the call is aborted, and with its byte 81 radio event {6, 0}.
TEST_F(Dispatch, TheDataModeTimeoutAbortsAWaitingIncomingCall) {
    edit = nullptr;
    SetUp();
    rdsout::OnRadio([] {
        RDS_OnDataModeTimeout();  // nothing running: nothing happens
        EXPECT_TRUE(rdsout::RadioEvents().empty());
        ASSERT_TRUE(DispatchIncoming(Incoming(1)));
        ASSERT_EQ(RDS_Service2State(), 2u);
        RDS_InRecordOf(RDS_GetCurrentRequest(2))->flag81 = 1;
        RDS_OnDataModeTimeout();
        EXPECT_NE(RDS_Service2State(), 2u);
        Pump();
        const auto events = rdsout::RadioEvents();
        EXPECT_NE(std::find(events.begin(), events.end(), std::make_pair(6u, 0u)), events.end());
        EXPECT_NE(std::find(events.begin(), events.end(), std::make_pair(1u, 5u)), events.end()) << "aborted";
        RDS_DropKeptRequest();
    });
}

// A reported request becomes an item of the received message store: the
// offered status (its name as the item's text) and a dropped call of
// service type 6 (the source's number as its name, no name configured).
TEST_F(Dispatch, AReportedRequestIsStoredAsAReceivedItem) {
    edit = nullptr;
    SetUp();
    rdsout::OnRadio([] {
        RDS_StoreResetForTest();
        RDS_StoreConfig store{};
        store.reset = 1;
        store.mode = 1;
        RDS_StoreStart(&store);
        RDS_ReceivedStatus st{};
        st.entry = rdsout::kChannel;
        st.source = 4711;
        st.word20 = 3;
        const uint8_t name[] = {5, 'A', 'l', 'p', 'h', 'a'};
        ASSERT_EQ(RDS_OfferReceivedStatus(&st, name, 2, rdsout::kChannel), 1u);
        ASSERT_EQ(RDS_StoreCount(), 1u) << "the report is stored";
        RDS_StoreEntryView e{};
        ASSERT_TRUE(RDS_StoreGetEntry(0, &e));
        EXPECT_EQ(std::string(e.text, e.textLength), "Alpha");
        EXPECT_EQ(e.configEntry, rdsout::kChannel);
        EXPECT_EQ(e.reportWord, 1u);
    });
}

// A received status offered as a reported incoming request: only while
// reports are wanted; the request is written and freed.
TEST_F(Dispatch, AReceivedStatusIsOfferedOnlyWhileReportsAreWanted) {
    edit = nullptr;
    SetUp();
    rdsout::OnRadio([] {
        const uint32_t before = chtest::LiveBlocks();
        RDS_ReceivedStatus st{};
        st.entry = rdsout::kChannel;
        st.source = 4294967295u;  // ten digits: within the field
        st.word20 = 3;
        const uint8_t name[] = {5, 'A', 'l', 'p', 'h', 'a'};
        RDS_DispatchView v0{}, v1{};
        RDS_GetDispatchView(&v0);
        EXPECT_EQ(RDS_OfferReceivedStatus(&st, name, 2, rdsout::kChannel), 1u);
        RDS_GetDispatchView(&v1);
        EXPECT_EQ(v1.reports - v0.reports, 1u);
        EXPECT_EQ(v1.last_report_service, 2u);
        RDS_SetReportMode(RDS_REPORT_MODE_OFF);
        EXPECT_EQ(RDS_OfferReceivedStatus(&st, name, 2, rdsout::kChannel), 0u);
        RDS_SetReportMode(0);
        EXPECT_EQ(chtest::LiveBlocks(), before);
    });
}

TEST_F(Dispatch, AnUnknownServiceInItsDoneMessageIsReported) {
    edit = nullptr;
    SetUp();
    rdsout::OnRadio([] {
        rdsout::Post(RDS_MSG_SERVICE_DONE, {9, 0, 0});
        Pump();
        EXPECT_TRUE(drvtest::Reported(RDS_ERR_UNKNOWN_SERVICE));
    });
}

TEST_F(Dispatch, TheSettingsQueryMapsTheDataMode) {
    for (const auto& [mode, code] : std::vector<std::pair<uint32_t, uint32_t>>{{1, 0}, {2, 1}, {4, 4}}) {
        edit = [mode = mode](chtest::ConfigEdit& c) { c.Set(RDS_PARAM_DATA_MODE, 0, {mode}); };
        SetUp();
        rdsout::OnRadio([code = code] {
            RDS_HandleFeatureFlags(0);
            Pump();
            const auto settings = rdsout::Taken(RDS_MSG_DATA_SETTINGS);
            ASSERT_EQ(settings.size(), 1u);
            EXPECT_EQ(settings[0].bytes.size(), RDS_DATA_SETTINGS_BYTES);
            EXPECT_EQ(settings[0].Word(12), code);
        });
    }
}

TEST_F(Dispatch, ADataModeOutsideTheListIsAFatalStop) {
    edit = [](chtest::ConfigEdit& c) { c.Set(RDS_PARAM_DATA_MODE, 0, {3}); };
    SetUp();
    const auto r = drvtest::OnBoard([] {
        RDS_OnDataSettingsQuery(nullptr);
        ADD_FAILURE() << "no fatal stop";
    });
    EXPECT_TRUE(r.fatal);
    EXPECT_EQ(r.code, RDS_FATAL_DATA_MODE);
}

// ---- service 1

class Outgoing : public rdsout::Fixture {};

RDS_Service1Block* CurrentBlock() { return RDS_Service1CurrentBlock(); }

TEST_F(Outgoing, Kind24WantsCompletionSoReason15IsRefusedUntilReason11) {
    edit = nullptr;
    SetUp();
    rdsout::OnRadio([] {
        rdsout::Submit(24, 4, 1);
        Pump();
        RDS_Service1Block* b = CurrentBlock();
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(b->request.get(), RDS_GetCurrentRequest(1));
        EXPECT_EQ(b->completion_wanted, 1);
        EXPECT_EQ(RDS_Service1Filter(15, b), 0u);
        EXPECT_EQ(RDS_Service1Filter(11, b), 2u);  // acknowledged; completion wanted: hand down
        EXPECT_EQ(RDS_Service1Filter(15, b), 2u);
        EXPECT_EQ(RDS_Service1Filter(12, b), 0u);
    });
    rdsout::OnRadio([] {
        rdsout::Submit(22, 4, 1);
        Pump();
        RDS_Service1Block* b = CurrentBlock();
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->completion_wanted, 0);
        EXPECT_EQ(RDS_Service1Filter(11, b), 0u);  // acknowledged, completion not wanted
        EXPECT_EQ(RDS_Service1Filter(17, b), 2u);  // now wanted; acknowledged
    });
}

struct FailCase {
    uint32_t reason;
    uint32_t word;
};

TEST_F(Outgoing, AFailedSessionEndsWithResult1AndTheReasonsDetailWord) {
    edit = nullptr;
    SetUp();
    for (const FailCase c : {FailCase{1, 1}, FailCase{2, 2}, FailCase{4, 2}, FailCase{5, 3}, FailCase{6, 4},
                             FailCase{7, 0}, FailCase{8, 5}, FailCase{9, 6}, FailCase{10, 0}}) {
        rdsout::OnRadio([c] {
            rdsout::Submit(22, 4, 1);
            Pump();
            rdsout::Post(RDS_MSG_SESSION_RESULT1, {1, c.reason});
            Pump();
            EXPECT_EQ(Outcomes(), (std::vector<Outcome>{{1, 1, c.word}})) << c.reason;
            EXPECT_FALSE(RDS_Service1IsBusy());
            EXPECT_EQ(RDS_GetCurrentRequest(1), nullptr);
            const auto results = rdsout::Taken(RDS_MSG_SERVICE1_RESULT);
            ASSERT_EQ(results.size(), 1u);
            EXPECT_EQ(results[0].Word(12), 1u);
            EXPECT_EQ(results[0].Word(16), c.word);
        });
    }
}

struct EventCase {
    uint32_t sub_kind;
    uint32_t reason;
    bool message_1c1d;
    std::pair<uint32_t, uint32_t> event;
};

TEST_F(Outgoing, TheFailureReasonChoosesWhatTheRequesterHears) {
    edit = nullptr;
    SetUp();
    for (const EventCase& c : {EventCase{8, 5, true, {1, 5}}, EventCase{9, 5, true, {1, 5}},
                              EventCase{4, 5, true, {2, 0}}, EventCase{4, 3, false, {7, 5}},
                              EventCase{8, 1, false, {7, 5}}}) {
        rdsout::OnRadio([c] {
            rdsout::Submit(22, c.sub_kind, 1);
            Pump();
            rdsout::Post(RDS_MSG_SESSION_RESULT1, {1, c.reason});
            Pump();
            EXPECT_EQ(rdsout::Taken(PERS_MSG_1C1D).size(), c.message_1c1d ? 1u : 0u) << c.sub_kind << " " << c.reason;
            EXPECT_EQ(rdsout::RadioEvents(), (std::vector<std::pair<uint32_t, uint32_t>>{c.event}));
            const auto events = rdsout::Taken(PERS_MSG_RADIO_EVENT);
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].bytes[8], 9);  // to the requester
            EXPECT_EQ(events[0].bytes[9], 3);
        });
    }
}

TEST_F(Outgoing, ASessionSetUpAndDoneEndsWithResult0AndItsRadioEvent) {
    edit = nullptr;
    SetUp();
    for (const auto& [sub_kind, event] : std::vector<std::pair<uint32_t, std::pair<uint32_t, uint32_t>>>{
             {4, {2, 0}}, {8, {1, 5}}, {5, {1, 5}}}) {
        rdsout::OnRadio([sub_kind = sub_kind, event = event] {
            rdsout::Submit(22, sub_kind, 1);
            Pump();
            EXPECT_EQ(RDS_Service1GetState(), RDS_SVC1_REQUESTED);
            rdsout::Post(RDS_MSG_SESSION_RESULT2, {1});
            Pump();
            EXPECT_EQ(RDS_Service1GetState(), RDS_SVC1_RUNNING);
            rdsout::Post(RDS_MSG_SESSION_RESULT0, {1, 0, 0, 0, 0, 0});
            Pump();
            EXPECT_EQ(Outcomes(), (std::vector<Outcome>{{1, 0, 0}}));
            EXPECT_EQ(rdsout::RadioEvents(), (std::vector<std::pair<uint32_t, uint32_t>>{event})) << sub_kind;
            EXPECT_FALSE(RDS_Service1IsBusy());
        });
    }
}

TEST_F(Outgoing, ASessionStoppedByTheFarSideEndsWithResult2AndWord7) {
    edit = nullptr;
    SetUp();
    rdsout::OnRadio([] {
        rdsout::Submit(22, 4, 1);
        Pump();
        rdsout::Post(RDS_MSG_SESSION_RESULT2, {1});
        rdsout::Post(RDS_MSG_SESSION_RESULT2, {1});
        Pump();
        EXPECT_EQ(Outcomes(), (std::vector<Outcome>{{1, 2, 7}}));
    });
}

TEST_F(Outgoing, AResultInAStateThatCannotHaveItIsOnlyReported) {
    edit = nullptr;
    SetUp();
    rdsout::OnRadio([] {
        for (const uint16_t number : {RDS_MSG_SESSION_RESULT0, RDS_MSG_SESSION_RESULT2, RDS_MSG_SESSION_RESULT1}) {
            rdsout::Post(number, {1, 5, 0, 0, 0, 0});
        }
        Pump();
        EXPECT_EQ(drvtest::ReportsOf(RDS_ERR_SERVICE1_STATE, RDS_SVC1_IDLE), 3u);
        EXPECT_TRUE(rdsout::Taken(RDS_MSG_SERVICE_DONE).empty());
        EXPECT_TRUE(rdsout::RadioEvents().empty());
        EXPECT_FALSE(RDS_Service1IsBusy());

        rdsout::Submit(22, 4, 1);
        Pump();
        rdsout::Post(RDS_MSG_SESSION_RESULT0, {1, 0, 0, 0, 0, 0});  // done before set up
        Pump();
        EXPECT_EQ(drvtest::ReportsOf(RDS_ERR_SERVICE1_STATE, RDS_SVC1_REQUESTED), 1u);
        EXPECT_EQ(RDS_Service1GetState(), RDS_SVC1_REQUESTED);
        EXPECT_TRUE(Outcomes().empty());
    });
}

}  // namespace

}  // namespace rds_dispatch_test
