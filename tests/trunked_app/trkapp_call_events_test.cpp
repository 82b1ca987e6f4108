// Trunked call events: the service wait, the selection replies granted
// through request 19, the call-kind codes, the caller display and the call
// restart from a list event.
#include "trunked_app/trkapp_call_events.h"

#include <gtest/gtest.h>

#include "Bluetooth/bt_devmgr.h"

#include <cstring>
#include <string>
#include <vector>

#include "callproc/arbiter/cp_arbiter.h"
#include "pers/pers_requests.h"
#include "signalling/stun/sig_stun.h"
#include "storage/db_accessors.h"
#include "system/be_bytes.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/util_standin_log.h"
#include "tests/drivers/board_start.h"
#include "tests/drivers/driver_support.h"
#include "tests/storage/db_test_support.h"
#include "trunked_app/dial/trkapp_dial_strings.h"
#include "trunked_app/standin_trkapp_call_ops.h"
#include "trunked_app/trkapp_posts.h"
#include "trunked_app/trkapp_session.h"
#include "trunked_app/trkapp_terminal.h"
#include "trunking/app_interface/trk_requests.h"

namespace trkapp_call_events_test {

namespace {

using codeplug::FieldSpec;

// Filled by Drain and emptied by Take, so each check sees what was posted since the last Take.
std::vector<std::vector<uint8_t>> g_msgs;
// Copies each message's bytes out, which lets later checks read them without the queue's buffer.
// The loop ends when a pass takes nothing, so messages posted while earlier ones were being taken
// are collected too.
void Drain() {
    while (drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message* msg) {
               const auto* b = reinterpret_cast<const uint8_t*>(msg);
               g_msgs.emplace_back(b, b + msg->length);
           }) != 0) {
    }
}
// Filters the collected messages without removing them: a second call with the same number returns
// the same messages again until Take clears the list.
std::vector<std::vector<uint8_t>> Sent(uint16_t number) {
    Drain();
    std::vector<std::vector<uint8_t>> out;
    for (const auto& m : g_msgs) {
        if (reinterpret_cast<const OS_Message*>(m.data())->number == number) out.push_back(m);
    }
    return out;
}
void Take() {
    Drain();
    g_msgs.clear();
    STANDIN_Reset();
}

// These modules keep their state between tests, so each one is reset here, and the shared working
// request is blanked to a default one.
void Reset() {
    CP_ArbiterResetForTest();
    SIG_StunResetForTest();
    TRK_RequestsResetForTest();
    TRKAPP_SessionResetForTest();
    TRKAPP_CallEventsResetForTest();
    TRKAPP_CallOpsResetForTest();
    *TRKAPP_GetWorkingRequest() = TRKAPP_CallRequest{};
}

// Runs a test body on the simulated board between two resets. The request manager is initialised
// after the reset that would undo it, and the closing Take empties the queue before the last
// reset. A fatal stop inside the body comes back in the result and fails the test with its code.
template <typename F>
void OnBoard(F body) {
    const auto r = drvtest::OnBoard([body] {
        Reset();
        TRK_InitRequestManager();
        g_msgs.clear();
        STANDIN_Reset();
        body();
        Take();
        Reset();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The (w1, w2, w3) of the 0x1C0B answers.
std::vector<std::vector<uint32_t>> ModeAnswers() {
    // The three words are big-endian and start right after the request head, at +0, +4 and +8.
    std::vector<std::vector<uint32_t>> out;
    for (const auto& m : Sent(PERS_MSG_MODE_ANSWER)) {
        const uint8_t* b = m.data() + PERS_REQUEST_HEAD_BYTES;
        out.push_back({be::Get32(b), be::Get32(b + 4), be::Get32(b + 8)});
    }
    return out;
}

TEST(TrkAppCallEvents, ServiceWaitEventsAndResults) {
    OnBoard([] {
        TRKAPP_StartServiceWait();
        EXPECT_EQ(ModeAnswers(), (std::vector<std::vector<uint32_t>>{{4, 1, 1}}));
        TRKAPP_OnServiceWaitEvent(13);
        EXPECT_EQ(TRKAPP_GetServiceWaitState(), TRKAPP_WAIT_REQUESTED) << "event 13 changes nothing";
        TRKAPP_OnServiceWaitEvent(6);
        EXPECT_EQ(TRKAPP_GetServiceWaitState(), TRKAPP_WAIT_WAITING);
        EXPECT_EQ(STANDIN_Count("TRKAPP_NotifyServiceWait"), 1u);
        EXPECT_EQ(STANDIN_Value(1), 3u);
        TRKAPP_OnServiceWaitEvent(13);
        EXPECT_EQ(TRKAPP_GetServiceWaitState(), TRKAPP_WAIT_WAITING);
        TRKAPP_OnServiceWaitEvent(23);
        EXPECT_EQ(TRKAPP_GetServiceWaitState(), TRKAPP_WAIT_WAITING) << "events above 22 are ignored";
        TRKAPP_OnServiceWaitEvent(14);
        EXPECT_EQ(TRKAPP_GetServiceWaitState(), TRKAPP_WAIT_IDLE) << "event 14 ends the wait";
        // One notice came from entering the wait and one from leaving it; the ignored events 13
        // and 23 added none.
        EXPECT_EQ(STANDIN_Count("TRKAPP_NotifyServiceWait"), 2u);
        Take();

        // The wait timer's expiry ends it and answers (4, 2, 2); a result
        // then runs the follow-up once.
        TRKAPP_StartServiceWait();
        TRKAPP_OnServiceWaitEvent(7);
        // Drops the (4, 1, 1) sent by the start, so that the timer's answer is the only one left
        // to compare after the sleep.
        Take();
        // The test depends on the wait timer expiring within these 50 ms.
        OS_SleepMs(50);
        EXPECT_EQ(ModeAnswers(), (std::vector<std::vector<uint32_t>>{{4, 2, 2}}));
        EXPECT_EQ(TRKAPP_GetServiceWaitState(), TRKAPP_WAIT_ENDED);
        TRKAPP_OnServiceWaitResult(3);
        EXPECT_EQ(STANDIN_Count("TRKAPP_RunWaitFollowUp"), 0u) << "only results 1 and 2";
        TRKAPP_OnServiceWaitResult(1);
        // Result 1 has already moved the state to DONE, so this second result must not run the
        // follow-up again and the count stays at 1.
        TRKAPP_OnServiceWaitResult(2);
        EXPECT_EQ(STANDIN_Count("TRKAPP_RunWaitFollowUp"), 1u);
        EXPECT_EQ(TRKAPP_GetServiceWaitState(), TRKAPP_WAIT_DONE);

        // A result while waiting ends the wait and runs the follow-up.
        TRKAPP_StartServiceWait();
        TRKAPP_OnServiceWaitEvent(6);
        TRKAPP_OnServiceWaitResult(2);
        EXPECT_EQ(TRKAPP_GetServiceWaitState(), TRKAPP_WAIT_DONE);
        // The count runs on from the part before, since no Take came between: 1 there plus 1 here.
        EXPECT_EQ(STANDIN_Count("TRKAPP_RunWaitFollowUp"), 2u);
        // Clears the new start's (4, 1, 1) before sleeping past the expiry time, so a timer left
        // running would be the only source of an answer.
        Take();
        OS_SleepMs(50);
        EXPECT_EQ(ModeAnswers().size(), 0u) << "the deleted timer answers nothing";
    });
}

// Compares both forms of the code lookup on the same type and flags. No codeplug image is loaded
// here; the SelectionReplies fixture covers the option that changes the first form.
TEST(TrkAppCallEvents, CallKindCodesByTypeAndFlags) {
    OnBoard([] {
        struct Case {
            uint32_t type;
            uint32_t flags;
            uint32_t code;
            uint32_t code2;
        };
        // For type 0 the base is 81, and 0x2000 makes it 145. Flag 0x0400 adds 256 in the second
        // form only: 81 becomes 337 and 145 becomes 401. Flag 0x0040 wins over 0x0400, so 0x0440
        // gives 2081 in both forms, and 0x80 together with 0x2000 gives 4129. For type 1 the first
        // form stays 8 whether or not 0x2000 is set, while the second goes from 514 to 1026.
        const Case cases[] = {
            {0, 0x0040, 2081, 2081}, {0, 0x2080, 4129, 4129}, {0, 0x2000, 145, 145},
            {0, 0x0000, 81, 81},     {0, 0x0400, 81, 337},    {0, 0x2400, 145, 401},
            {0, 0x0440, 2081, 2081}, {1, 0x0000, 8, 514},     {1, 0x2000, 8, 1026},
            {2, 0x0040, 4, 2081},
        };
        for (const Case& c : cases) {
            EXPECT_EQ(TRKAPP_GetCallKindCode(c.type, c.flags), c.code) << c.type << " " << c.flags;
            EXPECT_EQ(TRKAPP_GetCallKindCode2(c.type, c.flags), c.code2) << c.type << " " << c.flags;
        }
        // Checked before the bad type is tried, which ties error 60 to type 3 and not to a row of
        // the table.
        EXPECT_FALSE(drvtest::Reported(60));
        EXPECT_EQ(TRKAPP_GetCallKindCode(3, 0), 0u);
        EXPECT_TRUE(drvtest::Reported(60));
    });
}

// Builds a descriptor whose digits are packed two to a byte, the even positions in the high half.
// {1, 2, 3} gives count 3 and the bytes 0x12, 0x30; the 40-digit case takes 20 bytes.
TRKAPP_CallDescriptor Digits(uint32_t kind, std::vector<uint8_t> digits) {
    TRKAPP_CallDescriptor d{};
    d.kind = kind;
    d.address.digits.count = static_cast<uint8_t>(digits.size());
    for (size_t i = 0; i < digits.size(); ++i) {
        d.address.digits.packed[i / 2] |= static_cast<uint8_t>(i % 2 == 0 ? digits[i] << 4 : digits[i]);
    }
    return d;
}

TEST(TrkAppCallEvents, CallerDisplayFromDescriptors) {
    OnBoard([] {
        struct Case {
            const char* what;
            TRKAPP_CallDescriptor d;
            uint32_t flags_word;
            const char* text;
            uint32_t length;
            uint32_t kind;
            uint8_t individual;
        };
        TRKAPP_CallDescriptor ident{};
        ident.kind = TRKAPP_ADDR_EXCHANGE_SHORT;
        ident.address.exchange.extension = 234;
        TRKAPP_CallDescriptor other{};
        // A kind with no text form: the display comes out empty with kind 0, yet its flags and
        // individual byte are still filled in.
        other.kind = 9;
        const std::vector<uint8_t> many(40, 7);
        // Dialled digits gain a leading 0, so {1, 2, 3} becomes "0123" with length 4. The cut
        // applies to the digits before that 0 is added: 33 digits plus the 0 give length 34. Bit
        // 0x40 of the flags word clears the individual byte.
        const Case cases[] = {
            {"3 digits of kind 3", Digits(3, {1, 2, 3}), 0, "0123", 4, 6, 1},
            {"kind 5 digits, group", Digits(5, {9, 0}), 0x40, "090", 3, 5, 0},
            {"40 digits cut to 33", Digits(3, many), 0, "0777777777777777777777777777777777", 34, 6, 1},
            {"numeric ident", ident, 0, "1234", 4, 5, 1},
            {"other kind", other, 0, "", 0, 0, 1},
        };
        for (const Case& c : cases) {
            TRKAPP_BuildCallerDisplay(0x1E, &c.d, 0, 0, "caller", c.flags_word);
            const TRKAPP_CallerDisplay* r = TRKAPP_GetCallerDisplay();
            EXPECT_STREQ(r->text, c.text) << c.what;
            EXPECT_EQ(r->length, c.length) << c.what;
            EXPECT_EQ(r->kind, c.kind) << c.what;
            EXPECT_EQ(r->individual, c.individual) << c.what;
            // The first argument is stored shifted right by one: 0x1E becomes 0x0F, and the 0x04
            // used further down becomes 2.
            EXPECT_EQ(r->flags, 0x0Fu) << c.what;
        }

        // Sent as 0x1C26: the 56-byte big-endian record.
        TRKAPP_BuildCallerDisplay(0x04, &cases[0].d, 0, 0, "", 0);
        Take();
        TRKAPP_SendCallerDisplay(TRKAPP_GetCallerDisplay());
        const auto sent = Sent(PERS_MSG_1C26);
        // Leaves the body if nothing was sent, before sent[0] is used; the clean-up in OnBoard
        // still runs.
        ASSERT_EQ(sent.size(), 1u);
        const uint8_t* b = sent[0].data() + PERS_REQUEST_HEAD_BYTES;
        // The record holds the flags at +0, the kind at +4, the length byte at +17 and the text
        // from +18.
        EXPECT_EQ(be::Get32(b), 2u);
        EXPECT_EQ(be::Get32(b + 4), 6u);
        EXPECT_EQ(b[17], 4);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 18), 4), "0123");
        EXPECT_EQ(STANDIN_Count("TRKAPP_ShowDialStringLine"), 1u) << "flags set: the dial-string line";
    });
}

// A list event for the working request: the 60-byte image.
void PostRestart(uint32_t kind, uint32_t format, uint32_t value, uint32_t flag) {
    // The fields not set below stay zero. The descriptor's kind, format and value are consecutive
    // big-endian words, while the flag has its own offset.
    uint8_t e[TRKAPP_LIST_EVENT_SIZE] = {};
    be::Put32(e + TRKAPP_LIST_EVENT_DESCRIPTOR_AT, kind);
    be::Put32(e + TRKAPP_LIST_EVENT_DESCRIPTOR_AT + 4, format);
    be::Put32(e + TRKAPP_LIST_EVENT_DESCRIPTOR_AT + 8, value);
    be::Put32(e + TRKAPP_LIST_EVENT_FLAG_AT, flag);
    TRKAPP_PostListEvent(e);
    Drain();
}

// Each row puts flags 0x0140 in the working request and checks what the started request carries.
// The terminal is told of the restart in every row, even where no request starts.
TEST(TrkAppCallEvents, RestartStartsByTypeAndSetsTheGroupFlag) {
    OnBoard([] {
        struct Case {
            const char* what;
            uint32_t type;
            uint32_t flag;
            uint32_t format;
            bool in_range;
            uint32_t starts;
            uint32_t flags;  // of the started request
        };
        // 0x0140 survives when the event's flag is set, or when the address has format 1 and lies
        // in the ident range; otherwise the started request has flags 0. Format 2 gives 0 even
        // with the range answer true, because the range is not asked. Types 8 and 15 start nothing
        // although their flag is set.
        const Case cases[] = {
            {"flag set", 0, 1, 1, false, 1, 0x0140},
            {"in the ident range", 0, 0, 1, true, 1, 0x0140},
            {"outside the range", 0, 0, 1, false, 1, 0x0000},
            {"format 2 not tested", 0, 0, 2, true, 1, 0x0000},
            {"GAS", 10, 0, 1, false, 1, 0x0000},
            {"type 8", 8, 1, 1, false, 0, 0},
            {"type 15 ignored", 15, 1, 1, false, 0, 0},
        };
        for (const Case& c : cases) {
            TRKAPP_CallRequest* w = TRKAPP_GetWorkingRequest();
            *w = TRKAPP_CallRequest{};
            w->type = c.type;
            w->flags = 0x0140;
            TRKAPP_SetInIdentRangeForTest(c.in_range);
            STANDIN_Reset();
            PostRestart(1, c.format, 0x123456, c.flag);
            EXPECT_EQ(STANDIN_Count("TRKAPP_NotifyTerminalRestart"), 1u) << c.what;
            EXPECT_EQ(STANDIN_Count("TRKAPP_StartRequestOfType"), c.starts) << c.what;
            // The flags are read from the logged start, so there is nothing to compare in rows
            // that start no request.
            if (c.starts != 0) { EXPECT_EQ(STANDIN_Value(1), c.flags) << c.what; }
            // The group flag is worked out on the started request, so the stored one must keep
            // 0x0140 for later use.
            EXPECT_EQ(w->flags, 0x0140) << "the working request is left as it was: " << c.what;
        }
        EXPECT_TRUE(drvtest::Reported(169));
    });
}

// Adds one precondition at a time: without the operation the result is 28, without a request
// record 2, and with both 11. The operation itself runs on the grant, which is seen after the
// drain.
TEST(TrkAppCallEvents, StoredCallsNeedTheProtocolOperation) {
    OnBoard([] {
        TRKAPP_CallRequest r{};
        r.type = TRKAPP_REQ_SELECTOR_SET;
        EXPECT_EQ(TRKAPP_SubmitStoredCall(&r), 28u) << "no type-4 operation";
        TRKAPP_SetProtocolOperationForTest(4, true);
        EXPECT_EQ(TRKAPP_SubmitStoredCall(&r), 2u) << "no request record: busy";
        TRKAPP_CreateStoredCallRequest();
        EXPECT_EQ(TRKAPP_SubmitStoredCall(&r), 11u);
        Drain();
        EXPECT_EQ(STANDIN_Count("TRKAPP_RunProtocolOperation"), 1u) << "the grant runs the type-4 operation";
        EXPECT_EQ(STANDIN_Value(0), 4u);
        // Operation 4 is still installed, yet a plain call gets 28: the operation needed depends
        // on the request's type.
        r.type = TRKAPP_REQ_CALL;
        EXPECT_EQ(TRKAPP_SubmitStoredCall(&r), 28u);
        TRKAPP_CancelStoredCallRequest();
        Drain();
    });
}

// Selections 1 and 3, 1 current; table 0x019C entries 0, 1 in group 1 and 2 in group 3; the
// trunked profile's call-kind option 0x018211 is 4; the ident call command
// 0x016C05 is allowed.
class SelectionReplies : public dbtest::DbFixture {
protected:
    void SetUp() override {
        DbFixture::SetUp();
        // Accessor state must not carry over from one image to the next, so it is reset before
        // this image is loaded and again in TearDown.
        DB_ResetAccessors();
        codeplug::ImageBuilder b(1);
        b.AddIdentity();
        b.AddTable(0x6A, 2, dbtest::Fields({{0x04, FieldSpec{8, 1}}, {0x05, FieldSpec{8, 1}}}))
            .Set(0x04, 0, 0, 1)
            .Set(0x04, 1, 0, 3);
        b.AddTable(0x22, 1, dbtest::Fields({{0x19, FieldSpec{8, 1}}}));
        b.AddTable(0x78, 1, dbtest::Fields({{0x0A, FieldSpec{8, 1}}, {0x14, FieldSpec{8, 1}}, {0x15, FieldSpec{16, 1}}}))
            .Set(0x0A, 0, 0, 1);
        b.AddTable(0x6C, 1, dbtest::Fields({{0x05, FieldSpec{8, 1}}, {0x09, FieldSpec{8, 1}}}))
            .Set(0x05, 0, 0, 1)
            .Set(0x09, 0, 0, 1);
        // Item numbers in the comments join 0x01, the table and the field: 0x018211 is field 0x11
        // of table 0x82, set to 4 here.
        b.AddTable(0x82, 1, dbtest::Fields({{0x11, FieldSpec{8, 1}}, {0x13, FieldSpec{8, 1}}}))
            .Set(0x11, 0, 0, 4)
            .Set(0x13, 0, 0, 1);
        // Entry 2 is the one outside the current selection 1, which makes it the value that forces
        // a switch in the tests below.
        auto& index = b.AddTable(0x9C, 3, dbtest::Fields({{0x01, FieldSpec{8, 1}}}));
        index.Set(0x01, 0, 0, 1).Set(0x01, 1, 0, 1).Set(0x01, 2, 0, 3);
        // A failed load here makes gtest skip the test body, so no test runs on a missing image.
        ASSERT_TRUE(Load(b));
    }
    void TearDown() override {
        DB_ResetAccessors();
        DbFixture::TearDown();
    }
};

// Builds a selection request with room for the largest number of ids, whatever the count.
// Request(5, 1, {2}) holds operation 5, send byte 1, count 1 and the value 2. The callers pass
// data() of a temporary, which lives only until the end of that call.
std::vector<uint8_t> Request(uint32_t operation, uint8_t send, std::vector<uint16_t> values) {
    std::vector<uint8_t> r(TRKAPP_SELECTION_VALUES_AT + 2 * TRKAPP_SELECTION_MAX_IDS);
    be::Put32(r.data(), operation);
    r[TRKAPP_SELECTION_SEND_AT] = send;
    r[TRKAPP_SELECTION_COUNT_AT] = static_cast<uint8_t>(values.size());
    for (size_t i = 0; i < values.size(); ++i) be::Put16(r.data() + TRKAPP_SELECTION_VALUES_AT + 2 * i, values[i]);
    return r;
}

// The same request is made before and after the ready call. Both return 1, so the return value
// alone does not show that a switch was sent; the messages and the switch counter do.
TEST_F(SelectionReplies, AnotherGroupsEntryAnswersTheSwitchWhenGranted) {
    OnBoard([] {
        ASSERT_EQ(DB_GetSelection(), 1);
        // The counter is not reset between tests, so the test compares the difference.
        const uint32_t switches = BT_DevMgrSystemSwitchCount();
        // The switch restarts the radio once idle: the power-down's tasks.
        boardstart::OpenPowerDownQueues();
        TRKAPP_CreateSelectionReplyRequest();
        EXPECT_EQ(TRKAPP_OnSelectionRequest(Request(5, 1, {2}).data()), 1u) << "not ready: the send flag";
        Drain();
        EXPECT_EQ(Sent(PERS_MSG_SYSTEM_SWITCH).size(), 0u);
        // Operation 8 is refused with 0. The next request is taken although its send byte is 0,
        // and that byte is stored and read back.
        EXPECT_EQ(TRKAPP_OnSelectionRequest(Request(8, 1, {2}).data()), 0u);
        EXPECT_EQ(TRKAPP_OnSelectionRequest(Request(5, 0, {2}).data()), 1u);
        EXPECT_EQ(TRKAPP_GetSelectionSendFlag(), 0);

        TRKAPP_SetSelectionReady();
        EXPECT_EQ(TRKAPP_OnSelectionRequest(Request(5, 1, {2}).data()), 1u);
        Drain();
        EXPECT_EQ(Sent(PERS_MSG_SYSTEM_SWITCH).size(), 1u);
        EXPECT_EQ(BT_DevMgrSystemSwitchCount() - switches, 1u);
        EXPECT_EQ(BT_DevMgrSystemSwitchKind(), 7u) << "0x1D38 (7, group 3)";
        TRKAPP_CancelSelectionReply();
        Drain();
    });
}

}  // namespace

namespace {
// Runs with option 0x018211 at 4, as the fixture's image sets it. Type 0 with 0x2000 then gives 0,
// where the test without an image gets 145.
TEST_F(SelectionReplies, CallKindCodesAreZeroWhileTheOptionIs4) {
    OnBoard([] {
        EXPECT_EQ(TRKAPP_GetCallKindCode(0, 0x2000), 0u);
        // Type 3 gives 0 without error 60, so the option is tested before the type.
        EXPECT_EQ(TRKAPP_GetCallKindCode(3, 0), 0u);
        EXPECT_FALSE(drvtest::Reported(60));
        EXPECT_EQ(TRKAPP_GetCallKindCode2(0, 0x2000), 145u) << "the second form has no such rule";
    });
}
}  // namespace

namespace {
// Sends each operation once on a single request record that stays ready, and clears the messages
// before each one so the counts belong to that operation.
TEST_F(SelectionReplies, GrantsByOperation) {
    OnBoard([] {
        boardstart::OpenPowerDownQueues();
        TRKAPP_CreateSelectionReplyRequest();
        TRKAPP_SetSelectionReady();
        struct Case {
            uint32_t operation;
            uint32_t switches;  // 0x1D38 sent
            uint32_t kind;      // its system kind
        };
        // Operations 1 and 7 both lead to system kind 6, 2 to kind 3 and 3 to kind 4. Operation 6
        // is accepted with 1 but switches nothing.
        const Case cases[] = {{1, 1, 6}, {2, 1, 3}, {3, 1, 4}, {7, 1, 6}, {6, 0, 0}};
        for (const Case& c : cases) {
            Take();
            const uint32_t before = BT_DevMgrSystemSwitchCount();
            EXPECT_EQ(TRKAPP_OnSelectionRequest(Request(c.operation, 1, {0x55}).data()), 1u) << c.operation;
            Drain();
            EXPECT_EQ(Sent(PERS_MSG_SYSTEM_SWITCH).size(), c.switches) << c.operation;
            EXPECT_EQ(BT_DevMgrSystemSwitchCount() - before, c.switches) << c.operation;
            // Without a new switch there is no new kind to compare, so operation 6 skips this
            // check.
            if (c.switches != 0) {
                EXPECT_EQ(BT_DevMgrSystemSwitchKind(), c.kind) << c.operation;
            }
        }
        // Starts at 9, which is neither 0 nor 1, so a 1 afterwards must have been written by the
        // call.
        uint8_t not_busy = 9;
        uint16_t a = 9, b = 9;
        EXPECT_TRUE(TRKAPP_GetSelectionPositions(&not_busy, &a, &b));
        EXPECT_EQ(not_busy, 1) << "operation 6 leaves the busy byte clear";
        TRKAPP_CancelSelectionReply();
        EXPECT_EQ(TRKAPP_OnSelectionRequest(Request(1, 1, {}).data()), 1u) << "not ready after the cancel";
        Drain();
    });
}

// Goes through the conditions in order: the type-6 operation, then the ident's acceptance, then
// the start. The fixture's image allows the command.
TEST_F(SelectionReplies, IdentCallCommand) {
    OnBoard([] {
        boardstart::InitTaskQueue(OS_TASK_MAP27);
        TRKAPP_TerminalResetForTest();
        // The link has to be up for the refusal bytes to reach the terminal, where they are read
        // back.
        TRKAPP_SetTerminalLinkUpForTest(true);
        const uint8_t command[2] = {0x01, 0x23};
        TRKAPP_StartIdentCall(command);
        EXPECT_EQ(STANDIN_Count("TRKAPP_StartRequestOfType"), 0u) << "no type-6 operation";
        TRKAPP_SetProtocolOperationForTest(6, true);
        TRKAPP_StartIdentCall(command);
        // One query after two commands: the first stopped at the missing operation and never got
        // as far as the ident.
        EXPECT_EQ(STANDIN_Count("TRKAPP_IsIdentAccepted"), 1u);
        uint32_t sent = 0;
        const uint8_t* answer = TRKAPP_LastTerminalBytesForTest(&sent);
        EXPECT_EQ(std::vector<uint8_t>(answer, answer + sent), (std::vector<uint8_t>{0xB4, 2})) << "an ident not accepted";
        EXPECT_EQ(STANDIN_Count("TRKAPP_StartRequestOfType"), 0u);
        TRKAPP_SetIdentAcceptedForTest(true);
        TRKAPP_StartIdentCall(command);
        EXPECT_EQ(STANDIN_Count("TRKAPP_StartRequestOfType"), 1u);
        // Sent covers the whole test up to here, so the two commands that started nothing gave no
        // 0x1C3D.
        EXPECT_EQ(Sent(PERS_MSG_HANDLER_REPLY).size(), 1u) << "the result as 0x1C3D";
        // 0xF0 0x00 counts as ident zero, so the high half of the first byte is not part of the
        // ident. The call starts without a query, and the query count stays at the 2 from the
        // refused and the accepted ident.
        const uint8_t none[2] = {0xF0, 0x00};
        TRKAPP_StartIdentCall(none);
        EXPECT_EQ(STANDIN_Count("TRKAPP_IsIdentAccepted"), 2u) << "a zero ident is not checked";
        EXPECT_EQ(STANDIN_Count("TRKAPP_StartRequestOfType"), 2u);
    });
}
}  // namespace

}  // namespace trkapp_call_events_test
