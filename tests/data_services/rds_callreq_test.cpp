// The call request with back-off on a running radio: the 0x1809 request
// through the request slots, the five replies, the random back-off, the
// hold timer, the call record and the caller's stop.
#include "data_services/rds_callreq.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "callproc/context/cp_data_requests.h"
#include "data_services/rds_channel.h"
#include "data_services/rds_emergency.h"
#include "data_services/rds_requests.h"
#include "system/util_random.h"
#include "tests/data_services/rds_out_support.h"

namespace rds_callreq_test {

namespace {

using rdsout::Pump;

constexpr uint16_t kEntry = 0;  // the personality the current entry reads

// One log shared by the four callbacks of kOps. Start clears it, so a test that starts twice sees
// the callbacks of the latest request only.
std::string& OpsLog() {
    static std::string log;
    return log;
}
// Each callback appends one word and a space, so a single string comparison checks which callbacks
// ran, how often and in what order.
const RDS_CallRequestOps kOps{[] { OpsLog() += "started "; }, [] { OpsLog() += "accepted "; },
                              [] { OpsLog() += "cancelling "; }, [] { OpsLog() += "finished "; }};

RDS_CallRequestParams Params(uint32_t type, const char* text = nullptr) {
    RDS_CallRequestParams p{};
    p.call_type = type;
    p.dial_text = text;
    p.status = 100;
    return p;
}

// A reply of the request slots {slot, continuation, 0, 0, u32 word}.
void Reply(uint16_t number, uint8_t continuation = 0, uint32_t word = 0) {
    // The slot number is read when the reply is built, so a request must already hold a slot. The
    // word goes big-endian into bytes 4 to 7.
    std::vector<uint8_t> body{RDS_GetCallRequestSlot(), continuation, 0, 0, 0, 0, 0, 0};
    be::Put32(body.data() + 4, word);
    chtest::PostToPers(number, body);
    Pump();
}
// Continuation 1 keeps the slot open, so further replies can follow this one. Tests that want the
// slot closed call Reply with continuation 0 instead.
void SetUpReply(uint32_t status) { Reply(PERS_MSG_SLOT_RESULT, 1, status); }

// Counts over the whole log of messages to call processing. Start does not clear that log, so
// requests sent again within one run add up.
unsigned Requests1809() {
    unsigned n = 0;
    for (const auto& m : jobtest::CpLog()) n += m.number == RDS_MSG_CP_REQUEST_1809 ? 1 : 0;
    return n;
}

CP_DataRequestNote Note() {
    CP_DataRequestNote n{};
    CP_GetDataRequestNote(&n);
    return n;
}

// Clears the callback log and the data request note first, so both describe this request alone. A
// failed ASSERT_TRUE returns from this helper only: the calling test goes on, without the Pump.
void Start(const RDS_CallRequestParams& p, uint32_t value = 0) {
    OpsLog().clear();
    CP_ResetDataRequestNote();
    ASSERT_TRUE(RDS_StartCallRequest(&p, value, &kOps));
    Pump();
}

class CallRequest : public rdsout::Fixture {
protected:
    void TearDown() override {
        // Some tests make kEntry the current entry. Setting 0xFFFF here keeps that choice from
        // reaching the next test.
        RDS_SetCurrentEntryForTest(0xFFFF);
        rdsout::Fixture::TearDown();
    }
};

TEST_F(CallRequest, SentCompleteAndRefusedEndsAndTheirOutcomes) {
    edit = nullptr;
    SetUp();
    rdsout::OnRadio([] {
        Start(Params(0));
        EXPECT_EQ(Requests1809(), 1u);
        EXPECT_EQ(RDS_GetCallRequestState(), RDS_CALLREQ_SENT);
        const RDS_CallRequestParams again = Params(0);
        EXPECT_FALSE(RDS_StartCallRequest(&again, 0, nullptr));  // busy: refused
        Reply(PERS_MSG_SLOT_ACCEPTED);
        Reply(PERS_MSG_SLOT_DONE);
        EXPECT_EQ(OpsLog(), "started accepted finished ");
        EXPECT_EQ(RDS_GetCallRequestState(), RDS_CALLREQ_IDLE);
        EXPECT_EQ(Note().done, 1u);

        Start(Params(0));
        // Word 32 is a single refusal bit, which the table in the next test maps to code 7. The
        // request ends with no "accepted" because that reply never came.
        Reply(PERS_MSG_SLOT_FAILED, 0, 32);
        EXPECT_EQ(OpsLog(), "started finished ");
        EXPECT_EQ(Note().results, 1u);
        EXPECT_EQ(Note().last_code, 7u);
        EXPECT_FALSE(RDS_IsCallRequestBusy());
    });
}

TEST_F(CallRequest, RefusalBitsMapToResultCodes) {
    // Pairs of refusal word and result code. The word is matched as a whole, not bit by bit: 1
    // gives 4 and 2 gives 5, but 3 gives 13, and 0x30 gives 13 although 16 and 32 have the codes 8
    // and 7. Zero and the unlisted bit 8 also give 13.
    const std::vector<std::pair<uint32_t, uint32_t>> cases{
        {0, 13},  {3, 13},  {1, 4},    {2, 5},   {4, 12},   {16, 8},   {32, 7},      {64, 11}, {256, 11},
        {128, 6}, {4096, 6}, {512, 9}, {1024, 10}, {2048, 10}, {0x80000, 10}, {8, 13}, {0x30, 13}};
    for (const auto& [bits, code] : cases) EXPECT_EQ(RDS_CallRequestResultCode(bits), code) << bits;
}

TEST_F(CallRequest, ASetUpReplyWithoutBits45Or7IsARefusalWithItsStatusBits) {
    edit = nullptr;
    SetUp();
    rdsout::OnRadio([] {
        // Bits 4, 5 and 7 together are 0xB0, and none of these words meets that mask; 0x40 is bit
        // 6, in the gap between them. The codes come from the same mapping as a failed reply, for
        // example 0x40 = 64 gives 11.
        for (const auto& [status, code] : std::vector<std::pair<uint32_t, uint32_t>>{{0x02, 5}, {0x40, 11}, {0x01, 4}}) {
            Start(Params(0));
            SetUpReply(status);
            EXPECT_EQ(RDS_GetCallRequestState(), RDS_CALLREQ_IDLE) << status;
            EXPECT_EQ(Note().last_code, code) << status;
            EXPECT_EQ(OpsLog(), "started finished ");
        }
        // A caller's non-zero value refuses even a good set-up.
        Start(Params(0), 5);
        SetUpReply(0x10);
        EXPECT_EQ(Note().results, 1u);
        EXPECT_EQ(Note().last_code, 8u);  // the status word's bit 4
    });
}

TEST_F(CallRequest, TheHoldTimeStartsATimerAndEvent15IsPostedEitherWay) {
    for (const uint32_t seconds : {0u, 3u}) {
        // The lambda takes seconds by value because edit keeps it beyond this statement. The value
        // goes into the record of kEntry, which is why the test makes that entry current before
        // starting.
        edit = [seconds](chtest::ConfigEdit& c) { c.Set(RDS_PARAM_HOLD_SECONDS, kEntry, {seconds}); };
        SetUp();
        rdsout::OnRadio([seconds] {
            RDS_SetCurrentEntryForTest(kEntry);
            Start(Params(0));
            // Drops what the start itself logged, so the event check below sees only what the
            // set-up reply posts.
            rdsout::Log().clear();
            // 0x90 has bits 7 and 4 set, so the reply counts as a set-up and not as a refusal.
            Reply(PERS_MSG_SLOT_RESULT, 0, 0x90);  // the slot's last reply: no supervision left
            EXPECT_EQ(RDS_GetCallRequestState(), RDS_CALLREQ_SET_UP);
            EXPECT_EQ(RDS_IsCallRequestHoldTimerRunning(), seconds != 0);
            EXPECT_EQ(rdsout::RadioEvents(), (std::vector<std::pair<uint32_t, uint32_t>>{{1, 15}}));
            // Leaves only this lambda; the loop still goes on to the case of 3 seconds.
            if (seconds == 0) return;
            // Checks both sides of the limit: for 3 seconds the call is still set up at 2900 ms
            // and has ended by 3100 ms.
            drvtest::RunFor(seconds * 1000 - 100);
            Pump();
            EXPECT_EQ(RDS_GetCallRequestState(), RDS_CALLREQ_SET_UP);
            drvtest::RunFor(200);
            Pump();
            EXPECT_EQ(RDS_GetCallRequestState(), RDS_CALLREQ_IDLE);  // the local stop
            EXPECT_EQ(Note().stopped, 1u);
            EXPECT_EQ(OpsLog(), "started finished ");
        });
    }
}

TEST_F(CallRequest, TheBackOffIsARandomWaitOfAtLeast500Ms) {
    edit = nullptr;
    SetUp();
    // Seeds whose first draw falls below the floor and above it.
    uint32_t low_seed = 0, high_seed = 0;
    bool low = false, high = false;
    // Looks for one seed on each side of the floor instead of fixing seeds that depend on the
    // generator. The high draw must reach 2000, well clear of 500, so a wait stuck at the floor
    // cannot pass for it.
    for (uint32_t s = 1; s < 100000 && !(low && high); ++s) {
        UTIL_SeedRandom(s);
        const uint32_t d = UTIL_RandomBelow(RDS_CALLREQ_BACKOFF_RANGE_MS);
        if (d < 500 && !low) low_seed = s, low = true;
        if (d >= 2000 && !high) high_seed = s, high = true;
    }
    ASSERT_TRUE(low && high);
    for (const uint32_t seed : {low_seed, high_seed}) {
        UTIL_SeedRandom(seed);
        // The same seed gives the same first draw, so this predicts the wait: 500 for the low
        // seed, the draw itself for the high one.
        const uint32_t expected = std::max<uint32_t>(500, UTIL_RandomBelow(RDS_CALLREQ_BACKOFF_RANGE_MS));
        rdsout::OnRadio([seed, expected] {
            Start(Params(0));
            Reply(PERS_MSG_SLOT_RESULT, 0, 0x90);  // the last reply of the slot
            // Seeds again right before the retry, so the back-off takes the first draw even if the
            // start has used random numbers.
            UTIL_SeedRandom(seed);
            // Argument 0 asks for the random wait; the next test passes 1, which sends at once.
            SDM_RetryAfterChannelFree(0);
            EXPECT_EQ(RDS_GetCallRequestState(), RDS_CALLREQ_RETRY_WAIT);
            EXPECT_EQ(RDS_GetCallRequestBackoffMs(), expected) << seed;
            // With a wait of 500 ms this stops at 480 ms, where only the first request may exist;
            // the next 100 ms lead to 580 ms, past the end of the wait.
            drvtest::RunFor(expected - 20);
            Pump();
            EXPECT_EQ(Requests1809(), 1u);
            drvtest::RunFor(100);
            Pump();
            EXPECT_EQ(Requests1809(), 2u);  // sent again
            EXPECT_EQ(RDS_GetCallRequestState(), RDS_CALLREQ_SENT);
        });
    }
}

TEST_F(CallRequest, TheRetryReplyAndAChannelFreeNoticeSendAgainAtOnce) {
    edit = nullptr;
    SetUp();
    rdsout::OnRadio([] {
        Start(Params(0));
        SetUpReply(0x90);
        // The caller has not asked for a stop, so this reply to a set-up call leads to a new
        // request instead of ending it.
        Reply(PERS_MSG_SLOT_CANCELLED);
        EXPECT_EQ(RDS_GetCallRequestState(), RDS_CALLREQ_SENT);
        EXPECT_EQ(Requests1809(), 2u);
        SetUpReply(0x90);
        SDM_RetryAfterChannelFree(1);
        Pump();
        EXPECT_EQ(Requests1809(), 3u);
        // Each new sending calls the started callback again, and no "finished" comes between,
        // since it is still the same call request.
        EXPECT_EQ(OpsLog(), "started started started ");
    });
}

// The call record's call kind (record offset 16; 0x1C13 carries the record from byte 12).
struct RecordCase {
    uint32_t type;
    uint32_t entry_kind;
    const char* text;
    bool posted;
    uint32_t call_kind;
};

TEST_F(CallRequest, TheCallRecordFollowsTheCallTypeEntryKindAndDialText) {
    // Types 1 and 12 and entry kind 6 give no record. Where one is posted, a G anywhere in the
    // text gives call kind 4, otherwise it is 1.
    for (const RecordCase& c : {RecordCase{1, 1, "123", false, 0}, RecordCase{12, 1, "123", false, 0},
                                RecordCase{0, 6, "123", false, 0}, RecordCase{0, 0, "123", true, 1},
                                RecordCase{6, 1, "12G4", true, 4}, RecordCase{7, 1, "55", true, 1},
                                RecordCase{8, 1, "G", true, 4}}) {
        edit = [c](chtest::ConfigEdit& e) { e.Set(0x011526, kEntry, {c.entry_kind}); };
        SetUp();
        rdsout::OnRadio([c] {
            RDS_SetCurrentEntryForTest(kEntry);
            Start(Params(c.type, c.text));
            const auto records = rdsout::Taken(PERS_MSG_CALL_RECORD);
            ASSERT_EQ(records.size(), c.posted ? 1u : 0u) << c.type << " " << c.entry_kind;
            if (!c.posted) return;
            EXPECT_EQ(records[0].Word(12 + 16), c.call_kind) << c.type << " " << c.text;
            EXPECT_EQ(records[0].Word(12 + 4), 4u);
            const bool dial = c.entry_kind == 1;
            // Record byte 296 holds the text length and the text starts at 297, so the string is
            // built by length and needs no terminator. Only entry kind 1 carries the dial text.
            const std::string text(reinterpret_cast<const char*>(records[0].bytes.data()) + 12 + 297,
                                   records[0].bytes[12 + 296]);
            EXPECT_EQ(text, dial ? c.text : "");
            // Bit 0x20 of the half word at record offset 28 marks a G in the text, and stays clear
            // when the entry kind leaves the text out.
            EXPECT_EQ(be::Get16(records[0].bytes.data() + 12 + 28) & 0x20, std::string(c.text).find('G') != std::string::npos && dial ? 0x20 : 0);
        });
    }
}

// The 0x1809 request's flags: A when the caller's value is 0, B while an
// emergency is in progress; the request value by call type.
TEST_F(CallRequest, TheRequestCarriesFlagAForValue0AndFlagBDuringAnEmergency) {
    edit = nullptr;
    SetUp();
    rdsout::OnRadio([] {
        struct Case {
            uint32_t type, value;
            bool emergency;
            uint8_t flag_a, flag_b;
            uint32_t request_value;
        };
        // The request value depends on the type alone: type 0 gives 7 with either caller's value,
        // in an emergency or not.
        for (const Case c : {Case{0, 0, false, 1, 0, 7}, Case{0, 1, false, 0, 0, 7}, Case{0, 0, true, 1, 1, 7},
                             Case{1, 1, true, 0, 1, 10}, Case{5, 0, false, 1, 0, 9}, Case{7, 0, true, 1, 1, 16},
                             Case{13, 0, false, 1, 0, 16}}) {
            SCOPED_TRACE(testing::Message() << "type " << c.type << " value " << c.value << " emergency "
                                            << c.emergency);
            // Must be set before the start, because the flags go into the request sent there. It
            // is cleared right after, so the reply and the next case run without an emergency.
            RDS_SetEmergencyActiveForTest(c.emergency);
            jobtest::CpLog().clear();
            Start(Params(c.type), c.value);
            RDS_SetEmergencyActiveForTest(false);
            // Points into the log, so it is used before the next reply or start can change that
            // log.
            const jobtest::CpMessage* sent = nullptr;
            for (const auto& m : jobtest::CpLog()) {
                if (m.number == RDS_MSG_CP_REQUEST_1809) sent = &m;
            }
            ASSERT_NE(sent, nullptr);
            // The logged body lacks the 8-byte message header, but the decoder counts offsets from
            // the start of the message, so zero bytes take the header's place.
            std::vector<uint8_t> whole(8, 0);
            whole.insert(whole.end(), sent->body.begin(), sent->body.end());
            RDS_CpRequestHeader h{};
            RDS_DecodeCpRequestHeader(whole.data(), &h);
            EXPECT_EQ(h.flag_a, c.flag_a);
            EXPECT_EQ(h.flag_b, c.flag_b);
            EXPECT_EQ(h.value, c.request_value);
            // Ends the request; otherwise the next case's start would be refused as busy.
            Reply(PERS_MSG_SLOT_DONE);
            ASSERT_FALSE(RDS_IsCallRequestBusy());
        }
    });
}

TEST_F(CallRequest, AStopWhileSentWaitsInCancellingForTheLastReply) {
    edit = nullptr;
    SetUp();
    rdsout::OnRadio([] {
        EXPECT_FALSE(RDS_StopCallRequest());  // idle
        // After a stop the last reply decides the count: a done reply counts as stopped, a failed
        // one still as a result.
        for (const uint16_t last : {PERS_MSG_SLOT_DONE, PERS_MSG_SLOT_FAILED}) {
            Start(Params(0));
            // Emptied after the start, so a slot request found below can only be the cancel.
            jobtest::CpLog().clear();
            EXPECT_TRUE(RDS_StopCallRequest());
            Pump();
            EXPECT_EQ(RDS_GetCallRequestState(), RDS_CALLREQ_CANCELLING);
            bool cancel_sent = false;
            for (const auto& m : jobtest::CpLog()) cancel_sent |= m.number == PERS_MSG_SLOT_REQUEST;
            EXPECT_TRUE(cancel_sent);
            EXPECT_TRUE(RDS_StopCallRequest());  // nothing more
            EXPECT_EQ(OpsLog(), "started cancelling ");
            Reply(last, 0, 0);
            EXPECT_EQ(RDS_GetCallRequestState(), RDS_CALLREQ_IDLE);
            EXPECT_EQ(OpsLog(), "started cancelling finished ");
            const CP_DataRequestNote n = Note();
            EXPECT_EQ(n.stopped, last == PERS_MSG_SLOT_DONE ? 1u : 0u);
            EXPECT_EQ(n.results, last == PERS_MSG_SLOT_FAILED ? 1u : 0u);
        }
        // Set up: the stop is local and at once.
        Start(Params(0));
        SetUpReply(0x90);
        // The state is checked without a Pump in between, which shows that this stop waits for no
        // reply.
        EXPECT_TRUE(RDS_StopCallRequest());
        EXPECT_EQ(RDS_GetCallRequestState(), RDS_CALLREQ_IDLE);
        EXPECT_EQ(Note().stopped, 1u);
    });
}

TEST_F(CallRequest, ASetUpReplyWhereItCannotOccurIsAFatalStop) {
    edit = nullptr;
    SetUp();
    // Calls the reply handler directly on the bare board, so the test does its own resets first
    // and receives the fatal stop as a result.
    const auto r = drvtest::OnBoard([] {
        RDS_ResetCallRequest();
        PERS_SlotsResetForTest();
        RDS_InitCpRequests();
        const RDS_CallRequestParams p = Params(0);
        RDS_StartCallRequest(&p, 0, nullptr);
        const uint8_t slot = RDS_GetCallRequestSlot();
        std::vector<uint8_t> body{slot, 1, 0, 0, 0, 0, 0, 0x90};
        // The first reply moves the request from sent to set up, and its continuation 1 keeps the
        // slot, so the second still reaches the request.
        for (int i = 0; i < 2; ++i) {
            std::vector<uint8_t> m(sizeof(OS_Message) + body.size());
            *reinterpret_cast<OS_Message*>(m.data()) = OS_Message{static_cast<uint16_t>(m.size()), 0x0C0A, 40};
            std::memcpy(m.data() + sizeof(OS_Message), body.data(), body.size());
            PERS_SlotReplyResult(reinterpret_cast<OS_Message*>(m.data()));  // the second one in state set up
        }
        // Reached only when both replies return, since a fatal stop leaves the lambda before this
        // line.
        ADD_FAILURE() << "no fatal stop";
    });
    EXPECT_TRUE(r.fatal);
    EXPECT_EQ(r.code, RDS_FATAL_CALLREQ_STATE);
}

}  // namespace

}  // namespace rds_callreq_test
