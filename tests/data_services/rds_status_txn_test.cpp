// Status and service transactions on a running radio: requests 0x1435 and
// 0x1C49, the status job's short data 0x180A through the request slots, its
// call record and radio events, the kept status of a call-back.
#include "data_services/rds_status_txn.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "callproc/cp_status_action.h"
#include "data_services/rds_dispatch.h"
#include "dmr/services/dmr_svc_data.h"
#include "dmr/services/dmr_svc_session.h"
#include "pers/pers_call_list.h"
#include "pers/pers_host.h"
#include "system/util_standin_log.h"
#include "tests/data_services/rds_out_support.h"

namespace rds_status_txn_test {

namespace {

using rdsout::Pump;
using Events = std::vector<std::pair<uint32_t, uint32_t>>;

constexpr uint8_t kNode = 9;
constexpr uint8_t kSub = 3;
constexpr uint16_t kStatus = 0x0123;
// The received-status and call-list tests compare this number's digits with the literal "1234", so
// a change here has to be made there too.
constexpr uint32_t kUnit = 1234;

// Request 0x1435 to the "PERS task".
void Request(uint32_t kind, uint32_t destination, uint8_t group, uint16_t status = kStatus, uint8_t extra = 0,
             uint8_t sub = kSub) {
    // Room for the whole message, OS_Message header included, as the encoder fills it from its
    // first byte. The post below takes the number and the body apart, so the header is cut off
    // again.
    uint8_t m[RDS_STATUS_REQUEST_BYTES];
    const RDS_StatusRequest r{kNode, sub, kind, rdsout::kChannel, destination, group, status, extra};
    RDS_EncodeStatusRequest(&r, m);
    chtest::PostToPers(RDS_MSG_STATUS_REQUEST,
                       std::vector<uint8_t>(m + sizeof(OS_Message), m + RDS_STATUS_REQUEST_BYTES));
    // The callers look at the logs as soon as this returns, so the queued request has to be served
    // here.
    Pump();
}

// Indication 0x1C49 from call processing {word at 12, kind at 16, value at
// 24, flag at 30}.
void ServiceResult(uint32_t word, uint32_t kind, uint32_t value = 0) {
    // Offsets in the body are the message's offsets less the header: the word at 12 goes to body
    // byte 4, the kind at 16 to byte 8, the value at 24 to byte 16. The flag at 30 is left 0.
    std::vector<uint8_t> body(32 - sizeof(OS_Message));
    be::Put32(body.data() + 4, word);
    be::Put32(body.data() + 8, kind);
    be::Put32(body.data() + 16, value);
    std::vector<uint8_t> m(32);
    *reinterpret_cast<OS_Message*>(m.data()) = OS_Message{32, RDS_MSG_SERVICE_RESULT, OS_MSG_KIND_QUEUED};
    std::memcpy(m.data() + sizeof(OS_Message), body.data(), body.size());
    // The handler is called directly instead of through a queue. The message is a local buffer
    // that stays alive until the pump below has finished.
    RDS_OnServiceResult(reinterpret_cast<OS_Message*>(m.data()));
    Pump();
}

// Copies the matching entries in the order of the log, so back() is the latest request and the
// result outlives a clearing of the log. Counts run over all requests since the log was last
// cleared.
std::vector<jobtest::CpMessage> Sent(uint16_t number) {
    std::vector<jobtest::CpMessage> out;
    for (const auto& m : jobtest::CpLog()) {
        if (m.number == number) out.push_back(m);
    }
    return out;
}

// The slot of the last request of that number (its key: slot at byte 12).
uint8_t SlotOf(uint16_t number) {
    const auto s = Sent(number);
    // Logged bodies start after the OS_Message header, hence the subtraction. 0xFF stands for
    // "nothing sent", so that a missing request does not read from an empty list.
    return s.empty() ? 0xFF : s.back().body[12 - sizeof(OS_Message)];
}

// Answers the latest request of that number, whose slot is looked up in the log. It therefore has
// to follow the request, and clearing the log in between would lose the slot. The word after the
// slot carries the failure flags for PERS_MSG_SLOT_FAILED.
void Reply(uint16_t reply, uint16_t number, uint32_t word = 0) {
    std::vector<uint8_t> body{SlotOf(number), 0, 0, 0, 0, 0, 0, 0};
    be::Put32(body.data() + 4, word);
    chtest::PostToPers(reply, body);
    Pump();
}

// A snapshot by value: call it again after each step, as an earlier view does not follow the
// transaction.
RDS_StatusTxnView View() {
    RDS_StatusTxnView v{};
    RDS_GetStatusTxnView(&v);
    return v;
}

// Finds the code anywhere among the recent errors, so a test has to call SYSERR_ResetForTest
// before the step it checks, or an older report would count.
bool Reported(uint32_t code) {
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) {
        if (SYSERR_RecentAt(i)->code == code) return true;
    }
    return false;
}

// Runs the status transaction on the test radio. GoogleTest calls SetUp before the test body, too
// early for an edit made in the body, so the tests set the edit first and then call SetUp
// themselves.
class StatusTxn : public rdsout::Fixture {
protected:
    void TearDown() override {
        // The transaction's state belongs to the module and not to the fixture object, so a status
        // still kept for call-back would otherwise reach the next test.
        RDS_ResetStatusTxn();
        rdsout::Fixture::TearDown();
    }
    // Every permission of the channel's entry (records 0 and 1) on, the
    // call-back flag as the test says.
    static void Permit(uint32_t call_back, std::vector<uint32_t> off = {}) {
        // Captures by value, because the edit runs only when the configuration is built, after
        // Permit has returned and its arguments are gone.
        edit = [call_back, off](chtest::ConfigEdit& c) {
            for (uint32_t r = 0; r < 2; ++r) {
                for (uint32_t id : {RDS_PARAM_STATUS_PERMIT, RDS_PARAM_PERMIT_3, RDS_PARAM_PERMIT_4,
                                    RDS_PARAM_PERMIT_5, RDS_PARAM_PERMIT_9_10}) {
                    bool is_off = false;
                    // A permission named in off is written as 0, the others as 1. An empty list
                    // leaves all five on.
                    for (uint32_t o : off) is_off = is_off || o == id;
                    c.Set(id, r, {is_off ? 0u : 1u});
                }
                c.Set(RDS_PARAM_CALL_BACK, r, {call_back});
            }
        };
    }
};

// Follows one individual status from the request through acceptance to completion. The call-back
// flag is off, and the end must give one radio event and one call record addressed to the
// requester.
TEST_F(StatusTxn, AStatusGoesOutAsShortDataOfKind2WithItsNumber) {
    Permit(0);
    SetUp();
    rdsout::OnRadio([] {
        RDS_ResetStatusTxn();
        Request(8, kUnit, 0);
        const auto sent = Sent(RDS_MSG_SHORT_DATA);
        ASSERT_EQ(sent.size(), 1u);
        // The log holds only the body, while the decoder reads a whole message, so the header is
        // put back in front with the full length.
        std::vector<uint8_t> m(sizeof(OS_Message) + sent[0].body.size());
        *reinterpret_cast<OS_Message*>(m.data()) =
            OS_Message{static_cast<uint16_t>(m.size()), RDS_MSG_SHORT_DATA, 0};
        std::memcpy(m.data() + sizeof(OS_Message), sent[0].body.data(), sent[0].body.size());
        DMR_SvcDataRecord r{};
        DMR_SvcDecodeDataRecord(reinterpret_cast<const OS_Message*>(m.data()), &r);
        EXPECT_EQ(r.kind, 2u);
        EXPECT_EQ(r.destination, kUnit);
        EXPECT_EQ(r.group, 0);
        ASSERT_NE(r.data, nullptr);
        uint16_t status = 0;
        // Copied bytewise, which needs no alignment, and compared in the machine's own byte order,
        // unlike the message words read with be::.
        std::memcpy(&status, r.data, sizeof status);
        EXPECT_EQ(status, kStatus);

        Reply(PERS_MSG_SLOT_ACCEPTED, RDS_MSG_SHORT_DATA);
        Reply(PERS_MSG_SLOT_DONE, RDS_MSG_SHORT_DATA);
        EXPECT_EQ(rdsout::RadioEvents(), (Events{{1, 8}}));
        const auto records = rdsout::Taken(PERS_MSG_CALL_RECORD);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].bytes[9], kSub);  // to the requester
        EXPECT_EQ(records[0].Word(PERS_REQUEST_HEAD_BYTES + 16), 8u);
        EXPECT_EQ(be::Get16(records[0].bytes.data() + PERS_REQUEST_HEAD_BYTES + 28), 0u);  // no group marker
    });
}

// The call-back flag is on and the failure flags are 0, which for an individual status means
// keeping it silently. The group status must instead fail at once with {7, 17}.
TEST_F(StatusTxn, AGroupStatusIsMarkedAndNeverKeptForCallBack) {
    Permit(1);
    SetUp();
    rdsout::OnRadio([] {
        RDS_ResetStatusTxn();
        Request(8, 7, 1);
        Reply(PERS_MSG_SLOT_ACCEPTED, RDS_MSG_SHORT_DATA);
        const auto records = rdsout::Taken(PERS_MSG_CALL_RECORD);
        // The record is already there after acceptance, before the outcome of the sending is
        // known.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(be::Get16(records[0].bytes.data() + PERS_REQUEST_HEAD_BYTES + 28), RDS_STATUS_GROUP_MARKER);
        Reply(PERS_MSG_SLOT_FAILED, RDS_MSG_SHORT_DATA, 0);
        EXPECT_EQ(rdsout::RadioEvents(), (Events{{7, 17}}));
        EXPECT_EQ(View().status_kept, 0);
    });
}

// The final failure of an individual status on a channel with the call-back
// flag, by its flags.
struct FinalCase {
    // Passed as the word of the PERS_MSG_SLOT_FAILED reply.
    uint32_t flags;
    Events events;
    // Expected status_kept of the view once the failure has been handled.
    uint8_t kept;
};

// Shows which flag decides when several are set: 0x20 alone refuses the call-back and gives {7,
// 17}, while 0x20020, the same bit with 0x20000 added, gives {7, 19}. Only flags of 0 keep the
// status, and then no event is sent.
TEST_F(StatusTxn, FinalFailureByFlagsAndTheKeptStatus) {
    Permit(1);
    SetUp();
    static const FinalCase cases[] = {
        {0x200000, {{7, 31}}, 0},  // no answer wins over the call-back
        {0x0, {}, 1},              // kept for call-back, nothing told
        {0x20, {{7, 17}}, 0},      // the call-back refused
        {0x20020, {{7, 19}}, 0},
    };
    for (const FinalCase& c : cases) {
        // The lambda captures nothing, and such a lambda can use a static local but not an
        // automatic one. The pointer is assigned separately because a static's initializer would
        // run for the first case only.
        static const FinalCase* k;
        k = &c;
        rdsout::OnRadio([] {
            RDS_ResetStatusTxn();
            Request(8, kUnit, 0);
            Reply(PERS_MSG_SLOT_FAILED, RDS_MSG_SHORT_DATA, k->flags);
            EXPECT_EQ(rdsout::RadioEvents(), k->events) << k->flags;
            EXPECT_EQ(View().status_kept, k->kept) << k->flags;
        });
    }
}

// Result kind 1 uses up the kept status: it is sent a second time and status_kept falls back to 0,
// so one failure leads to one repeat.
TEST_F(StatusTxn, AKeptStatusIsSentAgainOnResultKind1AndCancelledOnKind14) {
    Permit(1);
    SetUp();
    rdsout::OnRadio([] {
        RDS_ResetStatusTxn();
        Request(8, kUnit, 0);
        Reply(PERS_MSG_SLOT_FAILED, RDS_MSG_SHORT_DATA, 0);
        ASSERT_EQ(View().status_kept, 1);
        ServiceResult(0, 1);
        EXPECT_EQ(View().status_kept, 0);
        // The log has not been cleared, so this counts the first sending and the repeat.
        ASSERT_EQ(Sent(RDS_MSG_SHORT_DATA).size(), 2u);
        // Answers the repeat, as the slot is taken from the latest request in the log.
        Reply(PERS_MSG_SLOT_DONE, RDS_MSG_SHORT_DATA);
        // The first failure told nothing because the status was kept, so both events belong to the
        // call-back and the second sending.
        EXPECT_EQ(rdsout::RadioEvents(), (Events{{1, 8}, {1, 29}}));

        // Kind 14 with nothing kept: {1, 25, 0}.
        rdsout::Log().clear();
        ServiceResult(0, 14);
        // RadioEvents gives pairs only, so the third word is read from the message itself.
        const auto ev = rdsout::Taken(PERS_MSG_RADIO_EVENT);
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(ev[0].Word(12), 1u);
        EXPECT_EQ(ev[0].Word(16), 25u);
        EXPECT_EQ(ev[0].Word(20), 0u);
    });
}

// A status asked from sub-address 1 goes out with request value 3, from
// any other with 7; a kept status cancelled with the flag is answered
// {1, 25, 4}, without it {1, 25, 0}.
TEST_F(StatusTxn, RequestValueBySubAddressAndTheCancelledCallBack) {
    Permit(1);
    SetUp();
    rdsout::OnRadio([] {
        const std::pair<uint8_t, uint32_t> values[] = {{1, 3}, {kSub, 7}, {2, 7}};
        for (const auto& [sub, value] : values) {
            RDS_ResetStatusTxn();
            // Sent counts everything in the log, so without this the second round would find two
            // requests instead of one.
            jobtest::CpLog().clear();
            Request(8, kUnit, 0, kStatus, 0, sub);
            const auto sent = Sent(RDS_MSG_SHORT_DATA);
            ASSERT_EQ(sent.size(), 1u) << int{sub};
            EXPECT_EQ(be::Get32(sent[0].body.data()), value) << int{sub};  // the request's value word
            // Ends this round's request before the next one starts.
            Reply(PERS_MSG_SLOT_DONE, RDS_MSG_SHORT_DATA);
        }
        for (const uint32_t flag : {1u, 0u}) {
            RDS_ResetStatusTxn();
            Request(8, kUnit, 0);
            Reply(PERS_MSG_SLOT_FAILED, RDS_MSG_SHORT_DATA, 0);
            ASSERT_EQ(View().status_kept, 1) << flag;
            // Leaves only what the cancelling itself sends, so exactly one event is expected
            // below.
            rdsout::Log().clear();
            RDS_CancelCallBack(flag);
            Pump();
            const auto ev = rdsout::Taken(PERS_MSG_RADIO_EVENT);
            ASSERT_EQ(ev.size(), 1u) << flag;
            EXPECT_EQ(ev[0].Word(12), 1u);
            EXPECT_EQ(ev[0].Word(16), 25u);
            EXPECT_EQ(ev[0].Word(20), flag * 4) << flag;
            EXPECT_EQ(View().status_kept, 0);
        }
    });
}

// Each service kind starts the data transaction of its own context type.
TEST(StatusTxnKinds, ServiceKindsAndTheirContextTypes) {
    const std::pair<uint32_t, uint32_t> types[] = {{2, 20}, {3, 13}, {4, 14}, {5, 11}, {6, 12}, {7, 3},
                                                   {8, 2},  {9, 15}, {10, 16}, {16, 17}, {17, 19}};
    for (const auto& [kind, type] : types) EXPECT_EQ(RDS_ServiceContextType(kind), type) << kind;
    // Type 0 means that the kind has no data transaction. Kinds 11 to 15 are the gap between 10
    // and 16, and 18 lies just past the last valid kind.
    for (const uint32_t kind : {0u, 1u, 11u, 12u, 13u, 14u, 15u, 18u}) EXPECT_EQ(RDS_ServiceContextType(kind), 0u) << kind;
}

// Each of the first five cases turns off just the permission of its own kind, so the refusal {7,
// 23} can come from that one alone. Kind 11 is refused with every permission on and by another
// event, {7, 26}.
TEST_F(StatusTxn, RefusalsAreAnsweredWithTheirEvents) {
    struct Case {
        uint32_t kind;
        std::vector<uint32_t> off;
        Events events;
    };
    static const std::vector<Case> cases{
        {8, {RDS_PARAM_STATUS_PERMIT}, {{7, 23}}}, {3, {RDS_PARAM_PERMIT_3}, {{7, 23}}},
        {4, {RDS_PARAM_PERMIT_4}, {{7, 23}}},      {5, {RDS_PARAM_PERMIT_5}, {{7, 23}}},
        {9, {RDS_PARAM_PERMIT_9_10}, {{7, 23}}},   {11, {}, {{7, 26}}},
    };
    for (const Case& c : cases) {
        // The permissions are part of the configuration, so it has to be built anew for each case
        // before the radio runs.
        Permit(0, c.off);
        SetUp();
        static const Case* k;
        k = &c;
        rdsout::OnRadio([] {
            RDS_ResetStatusTxn();
            Request(k->kind, kUnit, 0);
            EXPECT_EQ(rdsout::RadioEvents(), k->events) << k->kind;
            // Both send paths are checked, since kind 8 goes out as short data and the service
            // kinds as request 0x1809.
            EXPECT_TRUE(Sent(RDS_MSG_SHORT_DATA).empty());
            EXPECT_TRUE(Sent(RDS_MSG_CP_REQUEST_1809).empty());
        });
    }
}

TEST_F(StatusTxn, ServiceKinds11To15AreRefusedWith7And26) {
    Permit(0);
    SetUp();
    rdsout::OnRadio([] {
        // The two ends of the gap 11 to 15, and one kind from below and one from above the valid
        // range.
        for (uint32_t kind : {11u, 15u, 1u, 18u}) {
            RDS_ResetStatusTxn();
            rdsout::Log().clear();
            // Without a fresh error list, the report of the first kind would satisfy the check for
            // the later ones.
            SYSERR_ResetForTest();
            RDS_StartServiceJob(kNode, kSub, rdsout::kChannel, kind, kUnit, 0);
            Pump();
            EXPECT_EQ(rdsout::RadioEvents(), (Events{{7, 26}})) << kind;
            EXPECT_TRUE(Reported(RDS_ERR_SERVICE_KIND)) << kind;
            EXPECT_TRUE(Sent(RDS_MSG_CP_REQUEST_1809).empty());
        }
    });
}

// A received status: the channel's status list (list 7) gives its action;
// actions 1 and 3 announce it (0x1D5E and the offer as a reported incoming
// request), 2 and 3 hand it to call processing; a status the list does not
// hold is announced.
TEST_F(StatusTxn, AReceivedStatusIsActedOnAsItsListEntrySays) {
    edit = [](chtest::ConfigEdit& c) {
        for (uint32_t r = 0; r < 2; ++r) {
            c.Set(RDS_PARAM_STATUS_RX, r, {1});
            c.Set(RDS_PARAM_STATUS_LIST, r, {7});
        }
        c.Entries(0xD0, 2);
        // Entry 0 gives status 5 of list 7 the action 3, entry 1 gives status 6 the action 2.
        // Status 9 is left out on purpose of both, for the case of a status the list does not
        // hold.
        c.Set(0x01D000, 0, {5}).Set(0x01D001, 0, {7}).Set(RDS_PARAM_STATUS_ACTION, 0, {3});
        c.Set(RDS_PARAM_STATUS_VALUE, 0, {42});
        c.Set(0x01D000, 1, {6}).Set(0x01D001, 1, {7}).Set(RDS_PARAM_STATUS_ACTION, 1, {2});
    };
    SetUp();
    rdsout::OnRadio([] {
        struct Case {
            uint16_t status;
            bool announced;
            bool acted;
        };
        // Status 5 has action 3 and is both announced and acted on; status 6 has action 2 and is
        // only acted on; status 9 is not in the list and is only announced.
        for (const Case& k : {Case{5, true, true}, Case{6, false, true}, Case{9, true, false}}) {
            rdsout::Log().clear();
            RDS_DispatchView v0{}, v1{};
            RDS_GetDispatchView(&v0);
            // The counters keep running from case to case, so each case compares the difference
            // and not the total.
            const uint32_t acted = CP_StatusActionCount();
            RDS_DmrServiceRecord r{};
            r.channel = rdsout::kChannel;
            r.source = kUnit;
            r.destination = 77;
            r.type = 8;
            r.status = k.status;
            RDS_OnStatusReceived(&r);
            Pump();
            RDS_GetDispatchView(&v1);
            const auto notices = rdsout::Taken(RDS_MSG_STATUS_RECEIVED);
            EXPECT_EQ(notices.size(), k.announced ? 1u : 0u) << k.status;
            EXPECT_EQ(v1.reports - v0.reports, k.announced ? 1u : 0u) << k.status;
            // A failed EXPECT does not stop the test, so the emptiness check keeps the lines below
            // from reading a notice that is not there.
            if (k.announced && !notices.empty()) {
                // Only one byte is compared, which is enough because the statuses used are all
                // below 256. The sender's digits follow directly after it.
                EXPECT_EQ(notices[0].bytes[12], k.status);
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(&notices[0].bytes[13]), 4), "1234");
            }
            EXPECT_EQ(CP_StatusActionCount() - acted, k.acted ? 1u : 0u) << k.status;
            CP_StatusAction last{};
            if (k.acted && CP_GetLastStatusAction(&last)) {
                EXPECT_EQ(last.status, k.status);
                EXPECT_EQ(last.channel, rdsout::kChannel);
                EXPECT_EQ(last.source, kUnit);
                // The word handed to call processing is the destination of the received record.
                EXPECT_EQ(last.word, 77u);
            }
        }
    });
}

// What no receiver takes goes to the call list: a received status while
// the dispatcher's reports are off (source with its number, the channel
// entry, the destination's digits; a group marked), and every call alert
// (type 4; a record of type 6 marked). An alert on an invalid channel is
// reported and not listed.
TEST_F(StatusTxn, UntakenStatusesAndCallAlertsGoToTheCallList) {
    edit = [](chtest::ConfigEdit& c) {
        for (uint32_t r = 0; r < 2; ++r) c.Set(RDS_PARAM_STATUS_RX, r, {1});
    };
    SetUp();
    rdsout::OnRadio([] {
        PERS_ClearCallList();
        RDS_DmrServiceRecord r{};
        r.channel = rdsout::kChannel;
        r.source = kUnit;
        r.destination = 77;
        r.type = 8;
        r.status = 9;
        RDS_OnStatusReceived(&r);
        Pump();
        EXPECT_EQ(PERS_CallListCount(), 0u) << "the dispatcher took it as a report";

        // The same record as before, now with reports off and marked as a group's, so that the
        // change from no entry to one comes from the report mode.
        RDS_SetReportMode(RDS_REPORT_MODE_OFF);
        r.group = 1;
        RDS_OnStatusReceived(&r);
        Pump();
        ASSERT_EQ(PERS_CallListCount(), 1u);
        PERS_CallListEntry e{};
        ASSERT_TRUE(PERS_GetCallListEntry(0, &e));
        EXPECT_EQ(e.type, PERS_CALL_LIST_TYPE_STATUS);
        EXPECT_EQ(e.flags, PERS_CALL_LIST_FLAG_GROUP);
        // In each party block the number is at byte 48, the count of digits at 52 and the digits
        // from 53. Party 0 is the source and party 2 the destination.
        EXPECT_EQ(be::Get32(e.party[0] + 48), kUnit);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.party[0] + 53), e.party[0][52]), "1234");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.party[2] + 53), e.party[2][52]), "77");
        EXPECT_EQ(be::Get32(e.party[2] + 48), 77u);
        // Reports are back on before the alerts, which must reach the list even so.
        RDS_SetReportMode(0);

        struct Case {
            uint32_t type;
            uint32_t flags;
        };
        for (const Case& k : {Case{5, 0}, Case{6, PERS_CALL_LIST_FLAG_MARKED}}) {
            RDS_DmrServiceRecord a{};
            a.channel = rdsout::kChannel;
            a.source = 4321;
            a.destination = 1001;
            a.type = k.type;
            RDS_OnCallAlertReceived(&a);
            // New entries go in at index 0, so each alert is found there straight after it was
            // received.
            ASSERT_TRUE(PERS_GetCallListEntry(0, &e));
            EXPECT_EQ(e.type, PERS_CALL_LIST_TYPE_ALERT) << k.type;
            EXPECT_EQ(e.flags, k.flags) << k.type;
            EXPECT_EQ(be::Get32(e.party[0] + 48), 4321u);
            EXPECT_EQ(be::Get32(e.party[2] + 48), 1001u);
        }
        // One status and two alerts; the status refused by the list at the start, when the
        // dispatcher took it, left no entry.
        EXPECT_EQ(PERS_CallListCount(), 3u);
        ASSERT_TRUE(PERS_GetCallListEntry(2, &e));
        EXPECT_EQ(e.type, PERS_CALL_LIST_TYPE_STATUS) << "the oldest last";

        SYSERR_ResetForTest();
        RDS_DmrServiceRecord bad{};
        bad.channel = 0x7FFF;
        bad.type = 5;
        RDS_OnCallAlertReceived(&bad);
        EXPECT_TRUE(Reported(RDS_ERR_ALERT_CHANNEL));
        // The count is unchanged from before the bad alert, which shows that it was not listed.
        EXPECT_EQ(PERS_CallListCount(), 3u);
        PERS_ClearCallList();
    });
}

TEST_F(StatusTxn, AServiceRequestSetsTheModeAndSends1809WithItsKind) {
    Permit(0);
    SetUp();
    rdsout::OnRadio([] {
        RDS_ResetStatusTxn();
        // Status 0 and extra byte 5: the service kinds have no status number to send, but the
        // extra byte must reach the request.
        Request(4, kUnit, 0, 0, 5);
        EXPECT_EQ(View().mode, 4u);
        const auto sent = Sent(RDS_MSG_CP_REQUEST_1809);
        ASSERT_EQ(sent.size(), 1u);
        // RDS_CP_HEADER_BYTES counts from the start of the message and the logged body starts
        // after OS_Message, so the difference leads to the payload.
        const uint8_t* p = sent[0].body.data() + RDS_CP_HEADER_BYTES - sizeof(OS_Message);
        EXPECT_EQ(be::Get32(p), 11u);
        EXPECT_EQ(be::Get16(p + 4), 5u);  // the extra byte
        EXPECT_EQ(be::Get32(p + 8), kUnit);
        EXPECT_EQ(p[18] & 0x40, 0x40);
        EXPECT_EQ(be::Get32(p + 20), 4u);
        // The DMR services' result 0 in mode 4 remembers the pending unit.
        RDS_OnDmrServiceResult(0, 77);
        Pump();
        EXPECT_TRUE(RDS_IsPendingUnit(77));
        EXPECT_FALSE(RDS_IsPendingUnit(78));
        // Result 2 for the same unit takes the mark away again.
        RDS_OnDmrServiceResult(2, 77);
        Pump();
        EXPECT_FALSE(RDS_IsPendingUnit(77));
    });
}

// A failed service job (its context ends with reason 6) is noted with the
// "PERS task"'s data module, with its requester and extra byte; a sent one
// (reason 7) is not.
TEST_F(StatusTxn, AFailedServiceIsNotedWithThePersDataModule) {
    Permit(0);
    SetUp();
    rdsout::OnRadio([] {
        const struct {
            uint16_t reply;
            uint32_t notes;
        } cases[] = {{PERS_MSG_SLOT_DONE, 0}, {PERS_MSG_SLOT_FAILED, 1}};
        for (const auto& c : cases) {
            RDS_ResetStatusTxn();
            // The number is copied before the job starts, as the count of service ends goes on
            // from one case to the next.
            const uint32_t before = PERS_GetHostState()->service_ends;
            Request(4, kUnit, 0, 0, 5);
            ASSERT_EQ(Sent(RDS_MSG_CP_REQUEST_1809).empty(), false);
            Reply(c.reply, RDS_MSG_CP_REQUEST_1809);
            const PERS_HostState* h = PERS_GetHostState();
            EXPECT_EQ(h->service_ends - before, c.notes) << c.reply;
            // The details are only meaningful when this case made a note; after a sent job they
            // would not belong to it.
            if (c.notes != 0) {
                EXPECT_EQ(h->service_end_node, kNode);
                EXPECT_EQ(h->service_end_sub_address, kSub);
                EXPECT_EQ(h->service_end_byte, 5);
            }
        }
    });
}

// The DMR services' indications 9 and 10 (the answered function requests)
// set the channel module's mark to 2 and 0.
TEST_F(StatusTxn, FunctionIndicationsSetTheChannelMark) {
    SetUp();
    rdsout::OnRadio([] {
        const struct {
            uint32_t type;
            uint32_t before;
            uint32_t after;
        } cases[] = {{9, 0, 2}, {10, 2, 0}, {9, 1, 2}, {7, 1, 1}};
        // In the first three cases the mark starts at a value other than the expected one, so a
        // call without effect is noticed. Type 7 is the counter-check: the mark stays at 1.
        for (const auto& c : cases) {
            CP_SetChannelMark(c.before);
            DMR_SvcIndication ind{};
            ind.channel = rdsout::kChannel;
            ind.first = kUnit;
            ind.second = 77;
            ind.kind = c.type;
            // The handler takes raw record bytes, so the indication is copied to the front of a
            // zeroed buffer, which must be at least as large as the structure.
            uint8_t record[24] = {};
            std::memcpy(record, &ind, sizeof ind);
            RDS_OnDmrServiceIndication(record);
            Pump();
            EXPECT_EQ(CP_GetChannelMark(), c.after) << "type " << c.type;
        }
        // The mark is shared state of the channel module, so it is put back to 0 for the tests
        // that follow.
        CP_SetChannelMark(0);
    });
}

}  // namespace

}  // namespace rds_status_txn_test
