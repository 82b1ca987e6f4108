// The keypad side of live DTMF dialling: key events before the grant wait
// in the ring and go out in order at the grant, later ones at once; a
// finished sender after a digit is left alone, after an end it is aborted;
// a full ring reports and drops the new event; a start nobody will grant
// returns to idle. Dial requests answer their requester when they cannot
// be started.
#include "callproc/context/cp_dial_requests.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data_services/rds_channel.h"
#include "drivers/driver_support.h"
#include "signalling/dial/dtmf_sender.h"
#include "signalling/dial/sig_dial_caps.h"
#include "signalling/sig_services.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/util_standin_log.h"

namespace cp_dial_requests_test {

namespace {

using drvtest::Reported;

unsigned g_requests = 0;
void CountRequest() { ++g_requests; }

void Fresh(CP_KeypadRequest* callback = CountRequest) {
    CP_DialRequestsResetForTest();
    CP_InitDtmfKeypad(callback);
    STANDIN_Reset();
    g_requests = 0;
    SYSERR_ResetForTest();
}

// What the keypad sent to the "CP task": "5" a digit, "end", "abort".
std::string ToCp() {
    std::string out;
    drvtest::TakeMessages(OS_TASK_CP, [&](const OS_Message* msg) {
        const auto* b = reinterpret_cast<const uint8_t*>(msg);
        if (msg->number == DTMF_MSG_DIGIT) out += std::string(1, static_cast<char>(b[8])) + " ";
        if (msg->number == DTMF_MSG_END) out += "end ";
        if (msg->number == DTMF_MSG_ABORT) out += "abort ";
    });
    return out;
}

void Key(bool down, char digit = 0, uint32_t kind = 1) {
    uint8_t m[CP_KEYPAD_MSG_BYTES] = {};
    *reinterpret_cast<OS_Message*>(m) = OS_Message{sizeof m, CP_MSG_KEYPAD, OS_MSG_KIND_QUEUED};
    m[8] = 6;  // the requester
    m[9] = 1;
    be::Put32(m + CP_KEYPAD_AT_END, down ? 0 : 1);
    m[CP_KEYPAD_AT_DIGIT] = static_cast<uint8_t>(digit);
    be::Put32(m + CP_KEYPAD_AT_OPTION, 9);
    m[CP_KEYPAD_AT_KIND] = static_cast<uint8_t>(kind);
    be::Put16(m + CP_KEYPAD_AT_CHANNEL, 0x0102);
    CP_DispatchDialRequest(reinterpret_cast<const OS_Message*>(m));
}

void Finished() {
    const OS_Message m{sizeof(OS_Message), DTMF_EVT_SEQUENCE_DONE, OS_MSG_KIND_QUEUED};
    CP_DispatchDialRequest(&m);
}

TEST(CpDialRequests, KeysBeforeTheGrantWaitAndGoOutInOrder) {
    const auto r = drvtest::OnBoard([] {
        Fresh();
        Key(true, '5');
        Key(false);
        EXPECT_EQ(g_requests, 1u);  // one request for the sender
        EXPECT_EQ(CP_GetKeypadState()->state, CP_KEYPAD_REQUESTING);
        Key(true, '#');  // still waiting: queued, no second request
        EXPECT_EQ(g_requests, 1u);
        EXPECT_EQ(ToCp(), "");
        CP_DtmfGranted();
        EXPECT_EQ(ToCp(), "5 end # ");
        EXPECT_EQ(CP_GetKeypadState()->state, CP_KEYPAD_SENDING);
        Key(false);  // granted: at once
        Key(true, '7');
        EXPECT_EQ(ToCp(), "end 7 ");
        CP_DtmfGranted();  // a second grant changes nothing
        EXPECT_EQ(ToCp(), "");
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(CpDialRequests, AFinishedSenderIsAbortedOnlyAfterAnEnd) {
    const auto r = drvtest::OnBoard([] {
        Fresh();
        Key(true, '1');
        CP_DtmfGranted();
        EXPECT_EQ(ToCp(), "1 ");
        Finished();  // the key is still held
        EXPECT_EQ(ToCp(), "");
        EXPECT_EQ(CP_GetKeypadState()->state, CP_KEYPAD_SENDING);
        Key(false);
        EXPECT_EQ(ToCp(), "end ");
        Finished();
        EXPECT_EQ(ToCp(), "abort ");
        EXPECT_EQ(CP_GetKeypadState()->state, CP_KEYPAD_STOPPING);
        // Completion: idle again, and the next key asks for the sender anew.
        EXPECT_EQ(CP_DtmfCompletion(1), 1u);
        EXPECT_EQ(CP_GetKeypadState()->state, CP_KEYPAD_IDLE);
        Key(true, '2');
        EXPECT_EQ(g_requests, 2u);
        EXPECT_EQ(CP_DtmfCompletion(1), 1u);  // while requesting: an end first
        EXPECT_EQ(ToCp(), "end ");
        EXPECT_EQ(CP_DtmfCompletion(1), 0u);  // idle: nothing to finish
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(CpDialRequests, AFullRingReportsAndDropsTheNewEvent) {
    const auto r = drvtest::OnBoard([] {
        Fresh();
        const std::string digits = "0123456789ABCD*#";
        for (char c : digits) Key(true, c);
        EXPECT_EQ(CP_GetKeypadState()->pending, CP_KEYPAD_RING);
        EXPECT_FALSE(Reported(CP_ERR_KEYPAD_RING_FULL));
        Key(false);  // the 17th
        EXPECT_TRUE(Reported(CP_ERR_KEYPAD_RING_FULL));
        CP_DtmfGranted();
        std::string expected;
        for (char c : digits) expected += std::string(1, c) + " ";
        EXPECT_EQ(ToCp(), expected);  // the first 16, in order
        EXPECT_EQ(CP_GetKeypadState()->pending, 0u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// The sender request by kind: the data services' keypad sender (refused
// by its least form today), the tone sender, or a kind that is reported.
// A request that nobody will grant leaves the keypad idle for the next key.
TEST(CpDialRequests, ASenderRequestThatCannotStartLeavesTheKeypadIdle) {
    const auto r = drvtest::OnBoard([] {
        const struct {
            uint32_t kind;
            uint32_t tone_calls;
            bool reported;
        } cases[] = {{1, 0, false}, {2, 1, false}, {3, 0, true}};
        for (const auto& c : cases) {
            Fresh(CP_RequestDtmfSender);
            Key(true, '4', c.kind);
            EXPECT_EQ(CP_GetKeypadState()->state, CP_KEYPAD_IDLE) << c.kind;
            EXPECT_EQ(CP_GetKeypadState()->pending, 0u) << c.kind;
            EXPECT_EQ(STANDIN_Count("SIG_StartToneSender"), c.tone_calls) << c.kind;
            EXPECT_EQ(Reported(CP_ERR_KEYPAD_KIND), c.reported) << c.kind;
            EXPECT_EQ(ToCp(), "") << c.kind;
        }
        Fresh(CP_RequestDtmfSender);
        static uint32_t asked[2];
        asked[0] = asked[1] = 0;
        STANDIN_SetHook([](const char* name, const OS_Message*) {
            if (std::string(name) == "SIG_StartToneSender") asked[0] = STANDIN_Value(0), asked[1] = STANDIN_Value(1);
        });
        Key(true, '4', 2);
        STANDIN_SetHook(nullptr);
        // The signalling's tone sender is asked with the option byte and
        // the channel word (and refuses: the keypad is idle again).
        EXPECT_EQ(STANDIN_Count("SIG_StartToneSender"), 1u);
        EXPECT_EQ(asked[0], 9u);
        EXPECT_EQ(asked[1], 0x0102u);
        EXPECT_EQ(CP_GetKeypadState()->state, CP_KEYPAD_IDLE);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

std::vector<uint32_t> g_replies;  // first words of the requester's answers
void SeeReply(const char* name, const OS_Message*) {
    if (std::string(name) == "PERS_ReplyToRequester") g_replies.push_back(STANDIN_Value(1));
}

// Dial requests that cannot go to the data services are answered at once:
// another kind of 0x283E (1, status 5), a 0x1C16 with too many digits (its
// class), and a dial the data services refuse.
TEST(CpDialRequests, DialRequestsThatCannotStartAreAnsweredAtOnce) {
    const auto r = drvtest::OnBoard([] {
        Fresh();
        STANDIN_SetHook(SeeReply);
        // 0x283E from the dial operations: a number dial (kind 1) and a
        // third-system dial (kind 3).
        EXPECT_EQ(SIG_DialNumber(1, "42", 0, 0, 0, 0, 0, 0, 0, 0), SIG_DIAL_POSTED);
        EXPECT_EQ(SIG_DialType3(2, "43", 0, 0, 0, 0, 0, 0, 0, 0), SIG_DIAL_POSTED);
        const unsigned refused = RDS_GetChannelLog()->dials_refused;
        drvtest::TakeMessages(OS_TASK_PERS, [](const OS_Message* msg) { CP_DispatchDialRequest(msg); });
        EXPECT_EQ(RDS_GetChannelLog()->dials_refused, refused + 1);  // only kind 1 reached the services
        EXPECT_EQ(g_replies, (std::vector<uint32_t>{1, 1}));

        const struct {
            uint32_t kind, count, cls;
        } by_kind[] = {{0, 101, 1}, {1, 101, 1}, {3, 101, 2}, {9, 3, 0}, {2, 3, 2}};
        for (const auto& c : by_kind) {
            g_replies.clear();
            uint8_t m[CP_DIAL_BY_KIND_BYTES] = {};
            *reinterpret_cast<OS_Message*>(m) = OS_Message{sizeof m, CP_MSG_DIAL_BY_KIND, OS_MSG_KIND_QUEUED};
            be::Put32(m + 12, c.kind);
            be::Put32(m + 16, c.count);
            std::memset(m + CP_DIAL_BY_KIND_AT_DIGITS, '1', 100);
            CP_DispatchDialRequest(reinterpret_cast<const OS_Message*>(m));
            EXPECT_EQ(g_replies, std::vector<uint32_t>{c.cls}) << c.kind << " " << c.count;
        }
        STANDIN_SetHook(nullptr);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// The sender's stop notices by keypad state: "stopping" only from sending
// on (earlier it is reported), a stop request from requesting on.
TEST(CpDialRequests, StopNoticesByState) {
    const auto r = drvtest::OnBoard([] {
        const struct {
            const char* what;
            bool request;  // CP_DtmfStopRequested, else CP_DtmfStopping
            uint32_t from, to;
            bool reported;
        } cases[] = {
            {"stopping while idle", false, CP_KEYPAD_IDLE, CP_KEYPAD_IDLE, true},
            {"stopping while requesting", false, CP_KEYPAD_REQUESTING, CP_KEYPAD_REQUESTING, true},
            {"stopping while sending", false, CP_KEYPAD_SENDING, CP_KEYPAD_STOPPING, false},
            {"stopping twice", false, CP_KEYPAD_STOPPING, CP_KEYPAD_STOPPING, false},
            {"stop request while idle", true, CP_KEYPAD_IDLE, CP_KEYPAD_IDLE, false},
            {"stop request while requesting", true, CP_KEYPAD_REQUESTING, CP_KEYPAD_STOPPING, false},
            {"stop request while sending", true, CP_KEYPAD_SENDING, CP_KEYPAD_STOPPING, false},
        };
        for (const auto& c : cases) {
            Fresh();
            if (c.from >= CP_KEYPAD_REQUESTING) Key(true, '3');
            if (c.from >= CP_KEYPAD_SENDING) CP_DtmfGranted();
            if (c.from == CP_KEYPAD_STOPPING) CP_DtmfStopping();
            ASSERT_EQ(CP_GetKeypadState()->state, c.from) << c.what;
            SYSERR_ResetForTest();
            if (c.request) {
                CP_DtmfStopRequested();
            } else {
                CP_DtmfStopping();
            }
            EXPECT_EQ(CP_GetKeypadState()->state, c.to) << c.what;
            EXPECT_EQ(Reported(CP_ERR_KEYPAD_STOPPING), c.reported) << c.what;
        }
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// The keypad state notice to the user interface: the fields at the
// offsets the "PERS task"'s entry-state handler reads (announce word at 16,
// entry at 22).
TEST(CpDialRequests, TheKeypadNoticeGoesToTheUserInterface) {
    const auto r = drvtest::OnBoard([] {
        Fresh();
        CP_NotifyKeypadState(0xA1, 0xB2, 0xC3, 0x11223344, 0x5566);
        std::vector<uint8_t> got;
        drvtest::TakeMessages(OS_TASK_PERS, [&](const OS_Message* msg) {
            if (msg->number != CP_MSG_KEYPAD_NOTICE) return;
            const auto* b = reinterpret_cast<const uint8_t*>(msg);
            got.assign(b + 8, b + msg->length);
            EXPECT_EQ(msg->length, CP_KEYPAD_NOTICE_BYTES);
        });
        const std::vector<uint8_t> expected = {4,    2, OS_GetLocalNodeId(), OS_GetLocalSubAddress(),
                                               0xA1, 0xB2, 0xC3, 0, 0x11, 0x22, 0x33, 0x44, 16, 0, 0x55, 0x66};
        EXPECT_EQ(got, expected);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace

}  // namespace cp_dial_requests_test
