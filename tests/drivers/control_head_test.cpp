// The control head link on UART port 2 with the head model on its channel:
// identification, key bytes, commands and acknowledgements, the link events
// (the MMI engine's attachment of the head: tests/mmi).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver_support.h"
#include "tests/drivers/pers_pump.h"
#include "drivers/panel_head.h"
#include "drivers/uart.h"
#include "net/portmgr.h"
#include "pers/pers_task.h"

namespace control_head_test {

namespace {

using drvtest::Board;
using drvtest::OnBoard;
using drvtest::PumpPers;
using drvtest::RunFor;

constexpr uint16_t kLinkEvent = 0x805E, kKeyEvent = 0x805D;


// The events that reached the registered task ("CP task" here), as text.
std::vector<std::string> Events(uint32_t task = OS_TASK_CP) {
    std::vector<std::string> out;
    OS_Queue* q = OS_GetTaskQueue(task);
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        if (msg->number == kLinkEvent) {
            out.push_back("link " + std::to_string(reinterpret_cast<OS_EventMessage*>(msg)->arg));
        } else if (msg->number == kKeyEvent) {
            const auto* k = reinterpret_cast<const HEAD_KeyEvent*>(msg);
            EXPECT_EQ(k->length, 16u);
            out.push_back((k->released != 0 ? "release " : "press ") + std::to_string(k->key));
        } else {
            out.push_back("other " + std::to_string(msg->number));
        }
        OS_MsgDone(q, msg->number);
    }
    return out;
}

std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s.push_back(static_cast<char>(v));
    return s;
}

// Serial ports up, the head model on port 2's channel, the "CP task" as the
// event destination and the head service bound to port 2.
void Start() {
    HAL_InitBoardInterrupts();
    UART_InitAll();
    PORTMGR_ResetForTest();
    HEAD_ResetForTest();
    Board().head.Attach();
    const HEAD_RegisterMessage reg{16, HEAD_MSG_REGISTER, OS_MSG_KIND_QUEUED, OS_TASK_CP, kLinkEvent, kKeyEvent};
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(&reg));
    PORTMGR_BindService(2, HEAD_PORT_FUNCTION, &HEAD_SERVICE);
    PumpPers();
}

// Identified after the first poll, command 0 acknowledged.
void StartIdentified() {
    Start();
    RunFor(600);
    EXPECT_EQ(Events(), std::vector<std::string>{"link 1"});
    Board().head.ClearReceived();
}

TEST(ControlHead, BindOpensThePortAtTwoThousandFourHundredAndIdentifies) {
    std::string received;
    uint32_t baud = 0;
    int channel = -1;
    const auto r = OnBoard([&] {
        Start();
        EXPECT_TRUE(PORTMGR_IsPortFunction(HEAD_PORT_FUNCTION, 2));
        EXPECT_FALSE(PORTMGR_IsPortFunction(HEAD_PORT_FUNCTION, 1));
        channel = Board().head.channel();
        baud = Board().uart.baud(1);
        RunFor(490);
        EXPECT_EQ(Board().head.polls(), 0u);
        RunFor(100);
        EXPECT_EQ(HEAD_GetLinkState(), HEAD_LINK_IDENTIFIED);
        EXPECT_FALSE(HEAD_IsAwaitingAck());
        RunFor(2000);  // polling stopped
        received = Board().head.received();
        EXPECT_EQ(Events(), std::vector<std::string>{"link 1"});
    });
    EXPECT_FALSE(r.fatal);
    EXPECT_EQ(channel, 1);
    EXPECT_EQ(baud, PORT_BAUD_2400);
    EXPECT_EQ(received, Bytes({0xC0, 0xA0}));
}

struct KeyCase {
    const char* name;
    std::initializer_list<int> bytes;
    std::vector<std::string> events;
};

TEST(ControlHead, KeyBytesAreEchoedAndBecomeEvents) {
    const KeyCase cases[] = {
        {"press, repeat, release", {0xF3, 0xF3, 0xB3}, {"press 3", "release 3"}},
        {"another key while held", {0xF3, 0xF5}, {"press 3", "release 3", "press 5"}},
        {"bit 7 clear is ignored", {0x73, 0x33}, {}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string echoed;
        std::vector<std::string> events;
        const auto r = OnBoard([&] {
            StartIdentified();
            Board().head.Send(Bytes(c.bytes));
            RunFor(50);
            echoed = Board().head.received();
            events = Events();
        });
        EXPECT_FALSE(r.fatal);
        std::string expected_echo;
        for (int b : c.bytes) {
            if (b & 0x80) expected_echo.push_back(static_cast<char>(b));
        }
        EXPECT_EQ(echoed, expected_echo);
        EXPECT_EQ(events, c.events);
    }
}

TEST(ControlHead, KeysBeforeIdentificationAreEchoedOnly) {
    std::string echoed;
    std::vector<std::string> events;
    const auto r = OnBoard([&] {
        Start();
        Board().head.Send(Bytes({0xF3, 0xB3}));
        RunFor(100);
        echoed = Board().head.received();
        events = Events();
    });
    EXPECT_FALSE(r.fatal);
    EXPECT_EQ(echoed, Bytes({0xF3, 0xB3}));
    EXPECT_TRUE(events.empty());
}

TEST(ControlHead, StatusBytesDecideTheLink) {
    std::vector<std::string> other_type, busy, again;
    const auto r = OnBoard([&] {
        Start();
        Board().head.ScriptPollAnswers({0x84});  // type 1: not the head this radio drives
        RunFor(600);
        other_type = Events();
        EXPECT_NE(HEAD_GetLinkState(), HEAD_LINK_IDENTIFIED);
        RunFor(500);  // the next poll identifies
        EXPECT_EQ(Events(), std::vector<std::string>{"link 1"});
        Board().head.Send(Bytes({0x88, 0x88}));  // once identified, no second link event
        RunFor(50);
        again = Events();
        Board().head.Send(Bytes({0xC8, 0xC8, 0xC8, 0xC8}));  // busy: lost after more than three
        RunFor(50);
        busy = Events();
    });
    EXPECT_FALSE(r.fatal);
    EXPECT_EQ(other_type, std::vector<std::string>{"link 0"});
    EXPECT_TRUE(again.empty());
    EXPECT_EQ(busy, std::vector<std::string>{"link 0"});
}

TEST(ControlHead, UnansweredPollsReportTheLinkLost) {
    std::vector<std::string> events;
    unsigned polls = 0;
    const auto r = OnBoard([&] {
        Start();
        Board().head.Detach();  // nothing answers
        RunFor(3100);              // ticks at 0.5 .. 3.0 s
        events = Events();
        polls = static_cast<unsigned>(Board().uart.sent(1).size());
    });
    EXPECT_FALSE(r.fatal);
    EXPECT_EQ(polls, 4u);  // the first poll and three unanswered repeats
    EXPECT_EQ(events, (std::vector<std::string>{"link 0", "link 0"}));
}

TEST(ControlHead, CommandIsRepeatedUntilAcknowledged) {
    std::string mismatch, lost;
    uint32_t command = 9;
    const auto r = OnBoard([&] {
        StartIdentified();
        struct {
            OS_Message header;
            uint32_t value;
        } set{{12, HEAD_MSG_SET_COMMAND, OS_MSG_KIND_QUEUED}, 2};
        Board().head.AckWith(0xA1);  // acknowledges another value: sent again at once
        OS_PostMessage(OS_TASK_PERS, &set.header);
        RunFor(60);
        mismatch = Board().head.received();
        Board().head.ClearReceived();
        Board().head.DropAcks(1);  // no acknowledgement: sent again after 100 ms
        set.value = 3;
        OS_PostMessage(OS_TASK_PERS, &set.header);
        RunFor(60);
        EXPECT_EQ(Board().head.received(), Bytes({0xA3}));
        EXPECT_TRUE(HEAD_IsAwaitingAck());
        RunFor(100);
        lost = Board().head.received();
        EXPECT_FALSE(HEAD_IsAwaitingAck());
        command = static_cast<uint32_t>(Board().head.last_command());
    });
    EXPECT_FALSE(r.fatal);
    EXPECT_EQ(mismatch, Bytes({0xA2, 0xA2}));
    EXPECT_EQ(lost, Bytes({0xA3, 0xA3}));
    EXPECT_EQ(command, 3u);
}

// A command value above 3 goes out as its two low bits; their
// acknowledgement ends the exchange (comparing it with the whole value would
// resend the command at every acknowledgement, for ever).
TEST(ControlHead, WideCommandValueIsAcknowledgedByItsTwoBits) {
    std::string sent;
    const auto r = OnBoard([&] {
        StartIdentified();
        struct {
            OS_Message header;
            uint32_t value;
        } set{{12, HEAD_MSG_SET_COMMAND, OS_MSG_KIND_QUEUED}, 6};
        OS_PostMessage(OS_TASK_PERS, &set.header);
        RunFor(300);
        sent = Board().head.received();
        EXPECT_FALSE(HEAD_IsAwaitingAck());
    });
    EXPECT_FALSE(r.fatal);
    EXPECT_EQ(sent, Bytes({0xA2}));
}

TEST(ControlHead, ReaderIgnoresAPortNotBoundToTheHead) {
    std::vector<std::string> events;
    const auto r = OnBoard([&] {
        StartIdentified();
        PORTMGR_TestSetPort(2, 5, PORTMGR_GetPort(2));  // the entry now serves another function
        Board().head.Send(Bytes({0xF3}));
        RunFor(50);
        EXPECT_TRUE(Board().head.received().empty());  // not read, not echoed
        events = Events();
    });
    EXPECT_FALSE(r.fatal);
    EXPECT_TRUE(events.empty());
}

}  // namespace

}  // namespace control_head_test
