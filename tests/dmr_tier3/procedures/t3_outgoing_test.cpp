// Tier III outgoing service procedures in a boot with virtual time, on the
// trunked configuration's Tier III site (wait time 10 s, response time 5 s),
// with call control held in "Outgoing" and the real uplink builders and
// senders. The random access is never given a slot here: a delivery is
// played as the sender plays it (its completion cleared, then called with
// 1). Results are read from the trunked application's posts, call control's
// state and outcomes, and the procedure's own flags.
#include "dmr_tier3/procedures/t3_outgoing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dmr_tier3/pdu/t3_formats.h"
#include "dmr_tier3/procedures/t3_call_control.h"
#include "dmr_tier3/procedures/t3_idle.h"
#include "dmr_tier3/procedures/t3_incoming.h"
#include "dmr_tier3/procedures/t3_uplink.h"
#include "dmr_tier3/procedures/t3_uplink_send.h"
#include "system/be_bytes.h"
#include "tests/dmr_tier3/procedures/t3_cc_support.h"
#include "trunking/core/trk_network.h"

namespace t3_outgoing_test {

namespace {

using cctest::Posts;
using cctest::Reported;
using cctest::WaitMs;

// The party the test requests call by default. Answers are matched on their source address, so an
// answer meant for the running request has to carry this value; 0x000999 and 0x000555 play other
// radios.
constexpr uint32_t kPeer = 0x000777;
constexpr uint32_t kTalkgroup = 0x000400;  // not one of the radio's groups
// The configured site's two times in milliseconds. The time-out tests count virtual time against
// them, and QueuedAnswerRestartsTheWaitBySiteTime asserts that they equal the site's own values in
// seconds times 1000, so a changed configuration shows there first.
constexpr uint32_t kWaitMs = 10000;
constexpr uint32_t kResponseMs = 5000;

// Filled by the listener that OnSite registers and emptied before each body. Comparing the whole
// vector with {2} therefore checks the code and also that the listener was called exactly once.
std::vector<uint32_t> g_outcomes;
void Outcome(uint32_t code) { g_outcomes.push_back(code); }

// One call of the service listener. The number is the handle to pass back to T3_AcceptService or
// T3_RejectService to take or refuse this offer.
struct Offer {
    uint8_t sub;
    uint32_t format, address, number;
};
std::vector<Offer> g_offers;
// The address arrives untyped and is read as two 32-bit words in host order, format first. Copying
// with memcpy needs no alignment, but the pointer must have eight readable bytes behind it. The
// copy keeps the values usable after the listener has returned.
void Offered(uint8_t sub, const void* address, uint32_t number) {
    uint32_t pair[2];
    std::memcpy(pair, address, sizeof pair);
    g_offers.push_back({sub, pair[0], pair[1], number});
}

uint32_t Own() { return TRK_GetOwnAddress().value; }

// The service events posted so far, and the last one.
uint32_t ServiceEvents() { return Posts(TRKAPP_POST_SERVICE_EVENT); }
// A result of 0 is ambiguous: the buffer starts out zeroed, and 0 is also a real event, posted for
// instance when an offered call is taken. A check that nothing was posted has to count with
// ServiceEvents instead.
uint32_t LastServiceEvent() {
    uint8_t r[TRKAPP_POST_MAX_SIZE] = {};
    Posts(TRKAPP_POST_SERVICE_EVENT, r);
    return be::Get32(r);
}

// The target goes in twice, in the unit address and in the request's own target field, and the two
// must agree. Everything not set here is zero, so tests add data kind, data count or status
// themselves where a service needs them.
T3_CallRequest UnitRequest(uint32_t target = kPeer, uint16_t flags = 0) {
    T3_CallRequest r{};
    r.kind = T3_REQ_UNIT;
    r.address.unit.format = TRK_GetOwnAddress().format;
    r.address.unit.address = target;
    r.target = target;
    r.flags = flags;
    return r;
}

// The digits are the values 0 to 3, not characters. No flags are set, so any answer record the
// start holds for this request follows from its kind alone.
T3_CallRequest PstnRequest() {
    T3_CallRequest r{};
    r.kind = T3_REQ_PSTN;
    r.address.number.count = 4;
    const uint8_t digits[4] = {0, 1, 2, 3};
    std::memcpy(r.address.number.digits, digits, sizeof digits);
    return r;
}

// The site's random access delivered the request.
void Delivered() {
    // The pending access is dropped first so that its own completion cannot report the same
    // request again. Call this once for each request that goes out: a call that is cancelled after
    // delivery has a second request, the cancel, which needs a second delivery.
    T3_RandomAccessCancel();
    T3_OnProcedureRequestSent(1);
}

// Plays an acknowledgement addressed to this radio. The top two bits of the reason give its class:
// 0x00 refusal, 0x40 acknowledgement, 0x80 queued, 0xC0 wait; 0x45, for example, is an
// acknowledgement and 45 (0x2D) a refusal. The CP task's queued calls run before returning, so
// callers see the finished result.
void Answer(uint8_t reason, uint32_t source, uint8_t info = 0) {
    T3_AckdFields f{};
    f.reasonCode = reason;
    f.responseInfo = info;
    f.target = Own();
    f.source = source;
    T3_OnProcedureAnswer(&f);
    drvtest::RunCalls(OS_TASK_CP);
}

// Fields not passed in stay zero, so a test that needs the ambient listening mark or the service
// kind flag sets it on the returned value.
T3_AhoyFields Ahoy(uint32_t source, uint8_t serviceKind, uint32_t target) {
    T3_AhoyFields a{};
    a.source = source;
    a.serviceKind = serviceKind;
    a.target = target;
    return a;
}

// The control blocks handed to layer 2: {opcode, reason, target} of a CSBK,
// and whether it was a unified-data header (its opcode at bits 75-80).
struct Sent {
    uint32_t opcode, reason, target;
    bool udt;
};
std::vector<Sent> SentBlocks() {
    std::vector<Sent> out;
    for (const l2rec::Send& s : l2rec::L().sends) {
        // The last field read ends at bit 80, so twelve bytes cover all the reads below; shorter
        // payloads cannot be control blocks and are left out of the counts.
        if (s.payload.size() < 12) continue;
        const uint8_t* p = s.payload.data();
        // Both readings are taken from every block. The opcode, reason and target are meaningful
        // only for a CSBK, so where a test expects a unified-data header it looks at the udt flag
        // alone.
        out.push_back({t3test::Bits(p, 3, 6), t3test::Bits(p, 24, 8), t3test::Bits(p, 33, 24),
                       t3test::Bits(p, 75, 6) == 0x1B});
    }
    return out;
}
constexpr uint32_t kOpAcku = 0x21;

// Call control in "Outgoing" with the random access open, listeners set.
template <typename Body>
void OnSite(Body body, uint32_t level = 3) {
    // The body is a lambda of its own, so a failed ASSERT in it returns only from the body and the
    // clean-up after it still runs. Tests call OnSite once per table row, which gives each row a
    // fresh boot.
    const auto r = cctest::Boot([&body] {
        g_outcomes.clear();
        g_offers.clear();
        // These modules keep state between calls, so they are cleared both before and after the
        // body. Without that, a procedure, offer or idle record left by one row could change the
        // result of the next.
        T3_CallControlForgetForTest();
        T3_OutgoingForgetForTest();
        T3_IncomingForgetForTest();
        T3_ForgetIdleForTest();
        T3_UplinkSendForgetForTest();
        T3_RandomAccessOpen();
        T3_RegisterCallOutcomeListener(Outcome);
        T3_RegisterServiceListener(Offered);
        // The tests start procedures directly, without going through call control's request path,
        // so the state a real request would have reached is set by hand. Ended procedures are then
        // seen as a change from Outgoing to Inactive.
        T3_ForceCallStateForTest(T3_CS_OUTGOING);
        // Comes last in the setup so that posts caused by the setup itself are not counted by the
        // body.
        TRKAPP_PostsResetForTest();
        body();
        // The procedure is stopped and the queued CP calls are run before the state is forgotten;
        // the other way round, a call still in the queue would run against cleared modules.
        T3_CancelProcedure();
        drvtest::RunCalls(OS_TASK_CP);
        T3_OutgoingForgetForTest();
        T3_IncomingForgetForTest();
        T3_ForgetIdleForTest();
        T3_CallControlForgetForTest();
        T3_RandomAccessClose();
        T3_UplinkSendForgetForTest();
    }, level, true);
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// ---- starts

TEST(T3Outgoing, SecondStartReportsItsBusyErrorAndLeavesTheRunningProcedure) {
    struct Row {
        bool (*start)(const T3_CallRequest*);
        uint32_t error;
    };
    // Each start reports a number of its own when a procedure is already running, so the number in
    // the error log tells which start was turned away.
    const Row rows[] = {
        {T3_StartVoiceProcedure, 77},        {T3_StartDataProcedure, 126},
        {T3_StartDiversionProcedure, 176},   {T3_StartDiversionCancelProcedure, 213},
        {T3_StartShortDataProcedure, 232},   {T3_StartShortDataReportProcedure, 275},
        {T3_StartPollProcedure, 310},        {T3_StartStatusProcedure, 334},
        {T3_StartPresetStatusProcedure, 369}, {T3_StartMakerServiceProcedure, 397},
        {T3_StartLocationProcedure, 530},    {T3_StartRegistrationServiceProcedure, 742},
    };
    OnSite([&rows] {
        const T3_CallRequest voice = UnitRequest();
        ASSERT_TRUE(T3_StartVoiceProcedure(&voice));
        EXPECT_TRUE(T3_ProcedureHanded());
        EXPECT_TRUE(T3_IsRandomAccessPending());
        // The record is copied by value because the getter points at the live one. The second
        // request names another target, 0x000999, so a start that wrote the record before noticing
        // the running procedure would fail the comparison.
        const T3_ProcedureRecord before = *T3_GetProcedureRecord();
        const uint32_t flags = T3_GetProcedureFlags();
        EXPECT_EQ(before.kind, 0u);
        EXPECT_EQ(before.target, kPeer);
        const T3_CallRequest other = UnitRequest(0x000999);
        for (const Row& row : rows) {
            SCOPED_TRACE(row.error);
            // Cleared for each row so that the number found afterwards comes from this start and
            // not from an earlier one.
            SYSERR_ResetForTest();
            EXPECT_FALSE(row.start(&other));
            EXPECT_TRUE(Reported(row.error));
            EXPECT_EQ(std::memcmp(&before, T3_GetProcedureRecord(), sizeof before), 0);
            EXPECT_EQ(T3_GetProcedureFlags(), flags);
        }
        // The kind-14 form of the maker-service start has its own number.
        T3_CallRequest list{};
        // The sub-kind picks the form within one start function: with 4 the refusal is reported as
        // 521, while the request in the table, whose sub-kind is not 4, gives 397.
        list.address.service.subKind = 4;
        SYSERR_ResetForTest();
        EXPECT_FALSE(T3_StartMakerServiceProcedure(&list));
        EXPECT_TRUE(Reported(521));
        EXPECT_FALSE(Reported(397));
        // A refused start must not leave queued work behind either, so the CP calls are run once
        // and the first procedure is checked again.
        drvtest::RunCalls(OS_TASK_CP);
        EXPECT_TRUE(T3_IsProcedureRunning());
        EXPECT_EQ(std::memcmp(&before, T3_GetProcedureRecord(), sizeof before), 0);
        EXPECT_EQ(ServiceEvents(), 0u);
    });
}

// A start keeps aside the data the site may ask for later and marks it with a held flag. A plain
// unit call holds nothing, since its address fits the request; an appended address or a PSTN
// number holds record 0. Short data and location share kind 4 and differ only in the record held,
// 2 against 4.
TEST(T3Outgoing, StartsHoldTheAnswerRecordsTheirRequestNeeds) {
    OnSite([] {
        struct Row {
            const char* name;
            bool (*start)(const T3_CallRequest*);
            T3_CallRequest request;
            uint32_t held;
            uint32_t kind;
        };
        T3_CallRequest shortData = UnitRequest();
        shortData.dataKind = T3_DK_TEXT8;
        shortData.dataCount = 3;
        std::memcpy(shortData.data, "abc", 3);
        T3_CallRequest appended = UnitRequest(kPeer, T3_RF_APPENDED);
        const Row rows[] = {
            {"unit voice", T3_StartVoiceProcedure, UnitRequest(), 0, 0},
            {"voice with appended address", T3_StartVoiceProcedure, appended, T3_PROC_REC0_HELD, 0},
            {"PSTN voice", T3_StartVoiceProcedure, PstnRequest(), T3_PROC_REC0_HELD, 0},
            {"unit data", T3_StartDataProcedure, UnitRequest(), 0, 2},
            {"short data", T3_StartShortDataProcedure, shortData, T3_PROC_REC2_HELD, 4},
            {"location", T3_StartLocationProcedure, UnitRequest(), T3_PROC_REC4_HELD, 4},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            ASSERT_TRUE(row.start(&row.request));
            // The flags word carries other bits as well, so it is masked to the six record flags;
            // the equality then also proves that no record is held beyond the expected one.
            const uint32_t records = T3_PROC_REC0_HELD | T3_PROC_REC1_HELD | T3_PROC_REC2_HELD |
                                     T3_PROC_REC3_HELD | T3_PROC_REC4_HELD | T3_PROC_REC5_HELD;
            EXPECT_EQ(T3_GetProcedureFlags() & records, row.held);
            EXPECT_EQ(T3_GetProcedureRecord()->kind, row.kind);
            T3_CancelProcedure();
            drvtest::RunCalls(OS_TASK_CP);
            EXPECT_FALSE(T3_IsProcedureRunning());
            // Set again so that each row starts from Outgoing, whatever the cancel did to call
            // control's state.
            T3_ForceCallStateForTest(T3_CS_OUTGOING);
        }
    });
}

// ---- delivery

TEST(T3Outgoing, FailedDeliveryEndsTheAttemptByResult) {
    struct Row {
        uint32_t result;
        bool cancelling;
        uint32_t event;
    };
    // Result 2 normally ends with event 8, but the same result ends with event 10 once the cancel
    // request is under way, because the user then sees a cancelled call and not a failed one.
    // Result 10 has its own event, 16.
    const Row rows[] = {{2, false, 8}, {10, false, 16}, {2, true, 10}};
    for (const Row& row : rows) {
        // Folds both inputs into one number for the failure message: the rows show as 20, 100 and
        // 21.
        SCOPED_TRACE(row.result * 10 + row.cancelling);
        OnSite([&row] {
            const T3_CallRequest voice = UnitRequest();
            ASSERT_TRUE(T3_StartVoiceProcedure(&voice));
            if (row.cancelling) {
                T3_ProcedureTimeout(0);  // the cancel request is now under way
                ASSERT_TRUE(T3_ProcedureTimeoutDone());
            }
            // Done by hand and not through Delivered, which would report result 1, a success.
            T3_RandomAccessCancel();
            T3_OnProcedureRequestSent(row.result);
            drvtest::RunCalls(OS_TASK_CP);
            EXPECT_FALSE(T3_IsProcedureRunning());
            EXPECT_EQ(LastServiceEvent(), row.event);
            uint8_t r[TRKAPP_POST_MAX_SIZE] = {};
            // A failed delivery posts one address event with the radio's own address in its second
            // word. This is what sets it apart from an end by an answer, which posts none.
            ASSERT_EQ(Posts(TRKAPP_POST_ADDRESS_EVENT, r), 1u);
            EXPECT_EQ(be::Get32(r + 4), Own());
            EXPECT_EQ(be::Get32(r + 8), 1u);
            EXPECT_EQ(T3_GetCallState(), T3_CS_INACTIVE);
            EXPECT_EQ(g_outcomes, std::vector<uint32_t>{2});
        });
    }
}

// ---- answers

TEST(T3Outgoing, RefusalsEndWithTheirServiceEvent) {
    struct Row {
        uint8_t reason;
        uint32_t event;
        uint32_t reportCode;
    };
    // Several reasons share an event: 0 and 32 give 22, 18 and 46 give 11, 33 and 63 give 9, 5 and
    // 62 give 8. The report code groups them differently, so 0, 33 and 5 all report 6 although
    // their events differ.
    const Row rows[] = {{0, 22, 6},  {32, 22, 6}, {18, 11, 9}, {46, 11, 9}, {35, 12, 7},
                        {33, 9, 6},  {63, 9, 6},  {45, 16, 8}, {5, 8, 6},   {62, 8, 6}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        OnSite([&row] {
            // The current system pair is given a known code, so that its loss can be seen at the
            // end of the test.
            TRK_SystemPair registered = TRK_GetCurrentSystemPair();
            registered.code = 0x0123;
            TRK_SetCurrentSystemPair(&registered);
            const T3_CallRequest voice = UnitRequest();
            ASSERT_TRUE(T3_StartVoiceProcedure(&voice));
            Delivered();
            Answer(row.reason, kPeer);
            EXPECT_FALSE(T3_IsProcedureRunning());
            EXPECT_EQ(LastServiceEvent(), row.event);
            // An answered end reports no address event.
            EXPECT_EQ(Posts(TRKAPP_POST_ADDRESS_EVENT), 0u);
            uint8_t r[TRKAPP_POST_MAX_SIZE] = {};
            ASSERT_EQ(Posts(TRKAPP_POST_ADDRESS_PAIRS, r), 1u);
            EXPECT_EQ(be::Get32(r + 4), row.reportCode);
            EXPECT_EQ(be::Get32(r + 12), kPeer);
            EXPECT_EQ(T3_GetCallState(), T3_CS_INACTIVE);
            EXPECT_EQ(g_outcomes, std::vector<uint32_t>{2});
            // Reason 45: the radio is no longer registered there.
            EXPECT_EQ(TRK_GetCurrentSystemPair().code == 0x0123, row.reason != 45);
        });
    }
}

// A refusal is used for the foreign answer because it would end the procedure if it were taken.
// Being ignored means leaving no trace: the answered flag stays clear and neither a service event
// nor an address pair is posted.
TEST(T3Outgoing, AnswersForAnotherPartyOrRepeatedAreIgnored) {
    OnSite([] {
        const T3_CallRequest voice = UnitRequest();
        ASSERT_TRUE(T3_StartVoiceProcedure(&voice));
        Delivered();
        Answer(0x00, 0x000999);  // a refusal of someone else's request
        EXPECT_TRUE(T3_IsProcedureRunning());
        EXPECT_FALSE(T3_ProcedureAnswered());
        EXPECT_EQ(ServiceEvents(), 0u);
        EXPECT_EQ(Posts(TRKAPP_POST_ADDRESS_PAIRS), 0u);
        // Queued once; the same answer again within the filter time is dropped.
        Answer(0x80, kPeer);
        EXPECT_TRUE(T3_ProcedureAnswered());
        EXPECT_EQ(Posts(TRKAPP_POST_ADDRESS_PAIRS), 1u);
        Answer(0x80, kPeer);
        EXPECT_EQ(Posts(TRKAPP_POST_ADDRESS_PAIRS), 1u);
        EXPECT_EQ(LastServiceEvent(), 2u);
    });
}

// A queued answer restarts the wait: the wait time for a call, the response
// time for short data; a call then sends its cancel request, short data ends.
// A queued answer (class 0x80, service event 2) and a wait answer (class
// 0xC0, no event) both restart the wait by the site's time.
TEST(T3Outgoing, QueuedAnswerRestartsTheWaitBySiteTime) {
    struct Row {
        const char* name;
        bool (*start)(const T3_CallRequest*);
        uint32_t ms;
        uint8_t answer;
    };
    const Row rows[] = {{"voice", T3_StartVoiceProcedure, kWaitMs, 0x80},
                        {"short data", T3_StartShortDataProcedure, kResponseMs, 0x80},
                        {"short data, wait", T3_StartShortDataProcedure, kResponseMs, 0xC0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OnSite([&row] {
            ASSERT_EQ(T3_GetWaitSecs() * 1000u, kWaitMs);
            ASSERT_EQ(T3_GetResponseSecs() * 1000u, kResponseMs);
            T3_CallRequest request = UnitRequest();
            request.dataKind = T3_DK_RAW;
            request.dataCount = 1;
            ASSERT_TRUE(row.start(&request));
            Delivered();
            // The answer arrives one second before the first deadline. For voice that is at 9 s of
            // 10; waiting another 9.8 s reaches 18.8 s after delivery, which the call can survive
            // only if the answer restarted the full time. For short data the same sum is 4 + 4.8 =
            // 8.8 s against 5.
            WaitMs(row.ms - 1000);
            // Kept because a wait answer posts no event: the last event must then be the same as
            // before the answer, while a queued answer makes it 2.
            const uint32_t before = LastServiceEvent();
            Answer(row.answer, kPeer);
            EXPECT_EQ(LastServiceEvent(), row.answer == 0x80 ? 2u : before);
            WaitMs(row.ms - 200);
            EXPECT_TRUE(T3_IsProcedureRunning());
            EXPECT_FALSE(T3_ProcedureTimeoutDone());
            // Goes from 200 ms before the restarted deadline to 200 ms after it.
            WaitMs(400);
            if (row.ms == kWaitMs) {
                // The call asks the site to cancel it and waits again.
                EXPECT_TRUE(T3_IsProcedureRunning());
                EXPECT_TRUE(T3_ProcedureTimeoutDone());
                EXPECT_EQ(T3_GetProcedureRecord()->kind, 15u);
                EXPECT_TRUE(T3_IsRandomAccessPending());
            } else {
                // Short data has no cancel request to send, so its time-out ends the procedure at
                // once, with event 8.
                EXPECT_FALSE(T3_IsProcedureRunning());
                EXPECT_EQ(LastServiceEvent(), 8u);
                EXPECT_EQ(T3_GetCallState(), T3_CS_INACTIVE);
            }
        });
    }
}

// The same reason means different things by service: 0x44 only tells a call to wait for its grant,
// but completes short data with event 17 and a status with event 18. Each row also posts the
// answer's address pair with a report code, even where no service event follows.
TEST(T3Outgoing, AcknowledgementsByKindAndReason) {
    struct Row {
        const char* name;
        bool (*start)(const T3_CallRequest*);
        uint8_t reason;
        bool ends;
        uint32_t event;      // the last service event
        uint32_t reportCode;
    };
    const Row rows[] = {
        {"call accepted, waits for its grant", T3_StartVoiceProcedure, 0x44, false, 0, 0},
        {"call in progress", T3_StartVoiceProcedure, 0x46, false, 3, 2},
        {"call answered for good", T3_StartVoiceProcedure, 0x45, true, 19, 11},
        {"short data delivered", T3_StartShortDataProcedure, 0x44, true, 17, 0},
        {"status delivered", T3_StartStatusProcedure, 0x44, true, 18, 0},
        {"wait", T3_StartVoiceProcedure, 0xE0, false, 0, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OnSite([&row] {
            T3_CallRequest request = UnitRequest();
            request.dataCount = 1;
            ASSERT_TRUE(row.start(&request));
            Delivered();
            Answer(row.reason, kPeer);
            EXPECT_EQ(T3_IsProcedureRunning(), !row.ends);
            // A row with event 0 that does not end expects silence, which LastServiceEvent cannot
            // show, so the posts are counted.
            if (row.ends || row.event != 0) {
                EXPECT_EQ(LastServiceEvent(), row.event);
            } else {
                EXPECT_EQ(ServiceEvents(), 0u);
            }
            uint8_t r[TRKAPP_POST_MAX_SIZE] = {};
            ASSERT_GE(Posts(TRKAPP_POST_ADDRESS_PAIRS, r), 1u);
            EXPECT_EQ(be::Get32(r + 4), row.reportCode);
            EXPECT_EQ(be::Get32(r + 12), kPeer);
            EXPECT_EQ(T3_GetCallState(), row.ends ? T3_CS_INACTIVE : T3_CS_OUTGOING);
        });
    }
}

// ---- time-out and cancel

TEST(T3Outgoing, CancelledCallEndsOnTheSitesAnswerOrWhenNoneComes) {
    for (const bool answered : {true, false}) {
        SCOPED_TRACE(answered);
        OnSite([answered] {
            const T3_CallRequest voice = UnitRequest();
            ASSERT_TRUE(T3_StartVoiceProcedure(&voice));
            Delivered();
            // Cancelling a delivered call does not end it. The procedure turns into a cancel
            // request, kind 15, sets the same flag as a time-out, and needs its own delivery and
            // answer.
            T3_CancelOutgoing();
            EXPECT_TRUE(T3_ProcedureTimeoutDone());
            EXPECT_EQ(T3_GetProcedureRecord()->kind, 15u);
            // A second cancel changes nothing.
            T3_CancelOutgoing();
            EXPECT_TRUE(T3_IsProcedureRunning());
            Delivered();
            if (answered) {
                Answer(0x60, kPeer);
            } else {
                // With no answer to the cancel request, the wait time runs a second time and then
                // ends the call with the same event and outcome as an answered cancel.
                WaitMs(kWaitMs + 100);
            }
            EXPECT_FALSE(T3_IsProcedureRunning());
            EXPECT_EQ(LastServiceEvent(), 10u);
            EXPECT_EQ(T3_GetCallState(), T3_CS_INACTIVE);
            EXPECT_EQ(g_outcomes, std::vector<uint32_t>{2});
        });
    }
}

// A status has no cancel request, so the procedure keeps running after the user's cancel until the
// response time is over. It then ends with the time-out's event 8 and not the cancel's 10.
TEST(T3Outgoing, TimeoutOfAServiceWithoutCancelRequest) {
    OnSite([] {
        T3_CallRequest request = UnitRequest();
        request.status = 9;
        ASSERT_TRUE(T3_StartStatusProcedure(&request));
        Delivered();
        // The user's cancel only arms call control's re-check.
        T3_CancelOutgoing();
        EXPECT_TRUE(T3_IsProcedureRunning());
        EXPECT_FALSE(T3_ProcedureTimeoutDone());
        WaitMs(kResponseMs + 100);
        EXPECT_FALSE(T3_IsProcedureRunning());
        EXPECT_EQ(LastServiceEvent(), 8u);
    });
}

// The counter is static so that the completion can reach it without a capture, and it is set to
// zero in the body because a static keeps its value if the test is run again.
TEST(T3Outgoing, AbortEndsAndCallsTheCompletion) {
    static uint32_t calls;
    calls = 0;
    OnSite([] {
        const T3_CallRequest voice = UnitRequest();
        ASSERT_TRUE(T3_StartVoiceProcedure(&voice));
        T3_AbortProcedure([](uint32_t) { ++calls; });
        // Checked before any queued calls are run: the completion is called within the abort
        // itself, and the pending random access is withdrawn by then.
        EXPECT_EQ(calls, 1u);
        EXPECT_FALSE(T3_IsProcedureRunning());
        EXPECT_FALSE(T3_IsRandomAccessPending());
        EXPECT_EQ(LastServiceEvent(), 10u);
        // A new request may start at once.
        EXPECT_TRUE(T3_StartVoiceProcedure(&voice));
    });
}

// ---- AHOYs

TEST(T3Outgoing, GatewaySendsTheHeldRecordOnlyWhenHeld) {
    for (const bool pstn : {true, false}) {
        SCOPED_TRACE(pstn);
        OnSite([pstn] {
            const T3_CallRequest request = pstn ? PstnRequest() : UnitRequest();
            ASSERT_TRUE(T3_StartVoiceProcedure(&request));
            Delivered();
            // The PSTN gateway asks for the dialled number. Only the PSTN call has it in record 0;
            // the unit call has nothing to give, yet the AHOY still counts as its answer.
            const T3_AhoyFields a = Ahoy(T3_GW_PSTN, 9, Own());
            T3_OnProcedureAhoy(&a);
            EXPECT_TRUE(T3_ProcedureAnswered());
            // The sent flag is set while the AHOY is handled, but the data block reaches layer 2
            // only after the CP task has run.
            EXPECT_EQ((T3_GetProcedureFlags() & T3_PROC_REC0_SENT) != 0, pstn);
            drvtest::RunCalls(OS_TASK_CP);
            const std::vector<Sent> sent = SentBlocks();
            ASSERT_EQ(sent.size(), pstn ? 1u : 0u);
            if (pstn) {
                EXPECT_TRUE(sent[0].udt);
            }
            EXPECT_TRUE(T3_IsProcedureRunning());
        });
    }
}

TEST(T3Outgoing, CallOfferedWhileOutgoing) {
    struct Row {
        const char* name;
        uint8_t serviceKind;
        uint8_t ambient;
        uint8_t offerFlag;
        bool offered;
        uint32_t offerKind;
        uint8_t sub;
        uint32_t state;  // after the user took it
    };
    // The site's offer flag matters only for ambient listening: plain voice is offered with the
    // flag at 0, while an ambient call with the flag at 0 is refused. The zeros at the end of the
    // refused row are not read, since the body returns early for it.
    const Row rows[] = {
        {"voice", 0, 0, 0, true, T3_OFFER_VOICE_CALL, 0, T3_CS_INCOMING},
        {"ambient listening, allowed", 1, 1, 1, true, T3_OFFER_VOICE_CALL, 2, T3_CS_INCOMING},
        {"ambient listening, not allowed", 0, 1, 0, false, 0, 0, 0},
        {"packet data", 2, 0, 0, true, T3_OFFER_DATA_CALL, 1, T3_CS_INCOMING},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OnSite([&row] {
            ASSERT_EQ(TRK_IsNetFlag57Set(), 0u);
            // The getter gives a read-only view, so the live parameters are written through a
            // cast. Each row sets the flag itself and does not rely on what another row left.
            const_cast<T3_SiteParameters*>(T3_GetSiteParameters())->individualVoiceOffer = row.offerFlag;
            const T3_CallRequest voice = UnitRequest();
            ASSERT_TRUE(T3_StartVoiceProcedure(&voice));
            Delivered();
            T3_AhoyFields a = Ahoy(0x000555, row.serviceKind, Own());
            a.ambientListening = row.ambient;
            T3_OnProcedureAhoy(&a);
            ASSERT_EQ(g_offers.size(), row.offered ? 1u : 0u);
            // An offer takes the procedure over but does not end it: it stays running so that the
            // user's answer still finds the caller.
            EXPECT_EQ((T3_GetProcedureFlags() & T3_PROC_TAKEN_OVER) != 0, row.offered);
            EXPECT_TRUE(T3_IsProcedureRunning());
            drvtest::RunCalls(OS_TASK_CP);
            const std::vector<Sent> sent = SentBlocks();
            if (!row.offered) {
                // A refusal (reason 0) goes back to the caller instead.
                ASSERT_EQ(sent.size(), 1u);
                EXPECT_EQ(sent[0].opcode, kOpAcku);
                EXPECT_EQ(sent[0].reason, 0u);
                EXPECT_EQ(sent[0].target, 0x000555u);
                return;
            }
            EXPECT_TRUE(sent.empty());
            EXPECT_EQ(T3_GetLastOfferKind(), row.offerKind);
            EXPECT_EQ(g_offers[0].sub, row.sub);
            EXPECT_EQ(g_offers[0].address, 0x000555u);
            // While the offer stands, the user's cancel only ends the attempt
            // for the listeners.
            T3_CancelOutgoing();
            EXPECT_TRUE(T3_IsProcedureRunning());
            EXPECT_EQ(LastServiceEvent(), 10u);
            // The listeners hear the end of the user's own attempt here, while the offer is still
            // open. Taking the offer afterwards posts event 0, which replaces 10 as the last
            // event.
            EXPECT_EQ(g_outcomes, std::vector<uint32_t>{2});
            // The user takes the call: it becomes an incoming call.
            T3_AcceptService(g_offers[0].number);
            drvtest::RunCalls(OS_TASK_CP);
            EXPECT_FALSE(T3_IsProcedureRunning());
            EXPECT_EQ(LastServiceEvent(), 0u);
            EXPECT_EQ(T3_GetCallState(), row.state);
        });
    }
}

TEST(T3Outgoing, RejectedOfferAnswersItsCaller) {
    OnSite([] {
        const T3_CallRequest voice = UnitRequest();
        ASSERT_TRUE(T3_StartVoiceProcedure(&voice));
        Delivered();
        const T3_AhoyFields a = Ahoy(0x000555, 0, Own());
        T3_OnProcedureAhoy(&a);
        ASSERT_EQ(g_offers.size(), 1u);
        // Grant offers have nothing to answer.
        T3_RejectOutgoingOffer(T3_OFFER_VOICE_GRANT, 20);
        drvtest::RunCalls(OS_TASK_CP);
        EXPECT_TRUE(SentBlocks().empty());
        // The user's cause 1 goes out on the air as reason 20. The refusal is sent to the caller
        // at 0x000555, and the radio's own call to kPeer carries on.
        T3_RejectService(g_offers[0].number, 1);  // busy
        drvtest::RunCalls(OS_TASK_CP);
        const std::vector<Sent> sent = SentBlocks();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].opcode, kOpAcku);
        EXPECT_EQ(sent[0].reason, 20u);
        EXPECT_EQ(sent[0].target, 0x000555u);
        EXPECT_TRUE(T3_IsProcedureRunning());
    });
}

// Kinds 6 and 15 are the ones a procedure records for its own poll and cancel requests. The AHOY
// of kind 9 comes from a unit that is not the called party and still marks the request as
// answered; none of the three raises an offer.
TEST(T3Outgoing, OtherAhoysCountAsAnswerButPollAndCancel) {
    for (const uint8_t kind : {uint8_t{9}, uint8_t{6}, uint8_t{15}}) {
        SCOPED_TRACE(kind);
        OnSite([kind] {
            const T3_CallRequest voice = UnitRequest();
            ASSERT_TRUE(T3_StartVoiceProcedure(&voice));
            Delivered();
            const T3_AhoyFields a = Ahoy(0x000555, kind, Own());
            T3_OnProcedureAhoy(&a);
            EXPECT_EQ(T3_ProcedureAnswered(), kind == 9);
            EXPECT_TRUE(g_offers.empty());
        });
    }
}

// ---- grants

TEST(T3Outgoing, GrantForTheRadioOrForSomeoneElse) {
    for (const bool own : {true, false}) {
        SCOPED_TRACE(own);
        OnSite([own] {
            // A group call has a pending group target for as long as its procedure runs; the
            // getter must refuse again once the grant has ended it.
            const T3_CallRequest request = UnitRequest(kTalkgroup, T3_RF_TALKGROUP);
            ASSERT_TRUE(T3_StartVoiceProcedure(&request));
            uint32_t pending = 0;
            EXPECT_TRUE(T3_GetPendingGroupTarget(&pending));
            EXPECT_EQ(pending, kTalkgroup);
            Delivered();
            T3_CallRecord grant{};
            grant.target = kTalkgroup;
            // Both grants match the requested talkgroup, so the source decides. With the radio's
            // own address the call is granted, event 4; with another the same group is already in
            // use by someone else, and the own attempt ends with event 0.
            grant.source = own ? Own() : 0x000555;
            grant.group = 1;
            grant.channelWord = 0x4000 | 9;
            // Read before the "CP task" runs on: a grant given way to is
            // replayed to the idle services there.
            T3_OnProcedureGrant(&grant);
            EXPECT_FALSE(T3_IsProcedureRunning());
            EXPECT_FALSE(T3_GetPendingGroupTarget(&pending));
            EXPECT_EQ(LastServiceEvent(), own ? 4u : 0u);
            EXPECT_EQ(Posts(TRKAPP_POST_CALLER_ADDRESS), own ? 1u : 0u);
            // Own: onto the payload channel; else the call gives way.
            EXPECT_EQ(T3_GetCallState(), own ? T3_CS_PAYLOAD : T3_CS_INACTIVE);
        });
    }
}

// The source is the radio's own address, so only the target can make the grant foreign. Voice and
// data grants are both tried, and neither may end the procedure or post an event.
TEST(T3Outgoing, GrantForAnotherTargetIsIgnored) {
    OnSite([] {
        const T3_CallRequest voice = UnitRequest();
        ASSERT_TRUE(T3_StartVoiceProcedure(&voice));
        uint32_t pending = 0;
        EXPECT_FALSE(T3_GetPendingGroupTarget(&pending));
        Delivered();
        T3_CallRecord grant{};
        grant.target = 0x000999;
        grant.source = Own();
        T3_OnProcedureGrant(&grant);
        T3_OnProcedureDataGrant(&grant);
        EXPECT_TRUE(T3_IsProcedureRunning());
        EXPECT_EQ(ServiceEvents(), 0u);
    });
}

}  // namespace

namespace {

// ---- services with their own answers

TEST(T3Outgoing, AddressListRequestAnswersTheSiteAndPostsTheList) {
    OnSite([] {
        T3_CallRequest request{};
        request.kind = T3_REQ_NONE;
        request.address.service.subKind = 4;  // the kind-14 request
        request.address.service.address = 0x000321;
        // The count says how many entries of the address list are valid; it comes back as the
        // count byte in the posted list.
        request.dataCount = 2;
        request.addressList[0] = 0x000111;
        request.addressList[1] = 0x000222;
        ASSERT_TRUE(T3_StartMakerServiceProcedure(&request));
        EXPECT_EQ(T3_GetProcedureRecord()->kind, 14u);
        EXPECT_TRUE(T3_ProcedureHoldsRecord3());
        Delivered();
        // The site asks for the list.
        T3_AhoyFields a = Ahoy(0xFFFED7, 14, Own());
        a.serviceKindFlag = 1;
        T3_OnProcedureAhoy(&a);
        EXPECT_NE(T3_GetProcedureFlags() & T3_PROC_REC3_SENT, 0u);
        drvtest::RunCalls(OS_TASK_CP);
        const std::vector<Sent> sent = SentBlocks();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_TRUE(sent[0].udt);
        // Delivered; the answer's info marks the first address only.
        Answer(0x65, 0xFFFED7, 0x40);
        EXPECT_FALSE(T3_IsProcedureRunning());
        EXPECT_EQ(LastServiceEvent(), 17u);
        uint8_t r[TRKAPP_POST_MAX_SIZE] = {};
        // After the leading word the post holds the list: address words from offset 0, one mark
        // byte per address from offset 28, and the count at offset 35. Info 0x40 has a single bit
        // set, which gives marks 1 and 0 for the two addresses. The info byte itself follows at
        // offset 56 of the post.
        ASSERT_EQ(Posts(TRKAPP_POST_LIST_EVENT, r), 1u);
        const uint8_t* list = r + 4;
        EXPECT_EQ(be::Get32(list), 0x000111u);
        EXPECT_EQ(be::Get32(list + 4), 0x000222u);
        EXPECT_EQ(list[28], 1u);
        EXPECT_EQ(list[29], 0u);
        EXPECT_EQ(list[35], 2u);
        EXPECT_EQ(r[56], 0x40u);
    });
}

// The result of a poll is the data header, so the 0x44 that completes a status leaves the poll
// running without an event. The header ends it with event 14, is posted to the application, and is
// then acknowledged to the polled unit.
TEST(T3Outgoing, PollIsAnsweredByADataHeader) {
    OnSite([] {
        T3_CallRequest request{};
        request.kind = T3_REQ_UNIT;
        request.address.service.subKind = 1;
        request.address.service.address = kPeer;
        ASSERT_TRUE(T3_StartPollProcedure(&request));
        EXPECT_EQ(T3_GetProcedureRecord()->kind, 6u);
        Delivered();
        // A poll has no acknowledgement of its own: it waits on.
        Answer(0x44, kPeer);
        EXPECT_TRUE(T3_IsProcedureRunning());
        EXPECT_EQ(ServiceEvents(), 0u);
        T3_UdtFields header{};
        header.format = T3_UDT_LOCATION;
        header.destination = Own();
        header.source = kPeer;
        header.length = 9;
        T3_OnProcedureHeader(&header);
        EXPECT_FALSE(T3_IsProcedureRunning());
        EXPECT_EQ(LastServiceEvent(), 14u);
        uint8_t r[TRKAPP_POST_MAX_SIZE] = {};
        ASSERT_EQ(Posts(TRKAPP_POST_DATA_MESSAGE, r), 1u);
        drvtest::RunCalls(OS_TASK_CP);
        const std::vector<Sent> sent = SentBlocks();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].opcode, kOpAcku);
        // 68 is 0x44, the same reason the other tests feed in as an acknowledgement, here sent by
        // the radio.
        EXPECT_EQ(sent[0].reason, 68u);
        EXPECT_EQ(sent[0].target, kPeer);
        EXPECT_EQ(T3_GetCallState(), T3_CS_INACTIVE);
    });
}

// Sending with no prepared request posts event 1 and opens no random access. Result 2 would end a
// running procedure with a further event, so a count that stays at 1 proves that the late result
// was dropped.
TEST(T3Outgoing, NothingPreparedIsNotSent) {
    OnSite([] {
        T3_SendProcedureRequest();
        EXPECT_FALSE(T3_IsProcedureRunning());
        EXPECT_FALSE(T3_IsRandomAccessPending());
        EXPECT_EQ(LastServiceEvent(), 1u);
        // A late delivery result of an ended procedure is ignored.
        T3_OnProcedureRequestSent(2);
        EXPECT_EQ(ServiceEvents(), 1u);
    });
}

}  // namespace

namespace {

// A delivered request that the site never answers still ends: a call asks
// for its cancel once the wait time is over, other services end after the
// response time.
TEST(T3Outgoing, DeliveredRequestWithoutAnswerTimesOut) {
    struct Row {
        const char* name;
        bool (*start)(const T3_CallRequest*);
        uint32_t ms;
        bool cancels;
    };
    const Row rows[] = {{"voice", T3_StartVoiceProcedure, kWaitMs, true},
                        {"short data", T3_StartShortDataProcedure, kResponseMs, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OnSite([&row] {
            T3_CallRequest request = UnitRequest();
            request.dataCount = 1;
            ASSERT_TRUE(row.start(&request));
            Delivered();
            // The checks stand 200 ms either side of the limit: 9.8 s and 10.2 s for voice, 4.8 s
            // and 5.2 s for short data.
            WaitMs(row.ms - 200);
            EXPECT_TRUE(T3_IsProcedureRunning());
            EXPECT_FALSE(T3_ProcedureTimeoutDone());
            WaitMs(400);
            // After the limit both flags follow the service: a call has timed out but still runs
            // for its cancel request, while short data has ended and shows neither flag.
            EXPECT_EQ(T3_ProcedureTimeoutDone(), row.cancels);
            EXPECT_EQ(T3_IsProcedureRunning(), row.cancels);
            if (!row.cancels) {
                EXPECT_EQ(LastServiceEvent(), 8u);
            }
        });
    }
}

}  // namespace

namespace {

// Address headers to the radio while a request waits: the default gateway
// naming the radio itself means the request failed; any other carries a
// status for the application. Neither is acknowledged; headers for another
// radio are not looked at.
TEST(T3Outgoing, AddressHeadersWhileWaiting) {
    struct Row {
        const char* name;
        // A zero in destination or first stands for the radio's own address, which is filled in
        // inside the boot.
        uint32_t destination, source, first;
        bool ends;
        uint32_t event;
        uint32_t dataPosts;
    };
    // The second and third rows differ only in the destination, so the third shows that the
    // destination alone keeps a header from being looked at.
    const Row rows[] = {
        {"gateway names the radio", 0, T3_GW_DEFAULT, 0, true, 8, 0},
        {"status from a unit", 0, kPeer, 0x000999, true, 13, 1},
        {"for another radio", 0x000999, kPeer, 0x000999, false, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OnSite([&row] {
            T3_CallRequest request = UnitRequest();
            request.status = 4;
            ASSERT_TRUE(T3_StartStatusProcedure(&request));
            Delivered();
            T3_UdtFields header{};
            header.format = T3_UDT_ADDRESSES;
            header.destination = row.destination != 0 ? row.destination : Own();
            header.source = row.source;
            header.payload.list.addresses[0] = row.first != 0 ? row.first : Own();
            header.length = 4;
            T3_OnProcedureHeader(&header);
            EXPECT_EQ(T3_IsProcedureRunning(), !row.ends);
            if (row.ends) {
                EXPECT_EQ(LastServiceEvent(), row.event);
                EXPECT_EQ(T3_GetCallState(), T3_CS_INACTIVE);
            } else {
                EXPECT_EQ(ServiceEvents(), 0u);
            }
            EXPECT_EQ(Posts(TRKAPP_POST_DATA_MESSAGE), row.dataPosts);
            // The queued calls are run first because an acknowledgement would leave only then, as
            // it does after a poll; an earlier check would pass without proving anything.
            drvtest::RunCalls(OS_TASK_CP);
            EXPECT_TRUE(SentBlocks().empty());
        });
    }
}

}  // namespace

}  // namespace t3_outgoing_test
