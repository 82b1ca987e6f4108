// The Bluetooth test console (command id 194 and the remote mode of the
// serial command interface): the gate before a start, the argument checks
// and their answers, the help answer as a long reply, the list lines, and
// the short codes of the remote mode.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Bluetooth/bt_console.h"
#include "system/os_identity.h"
#include "tests/Bluetooth/bt_console_support.h"

namespace bt_console_test {

namespace {

using btcon::Answer;
using btcon::Line;
using btcon::Record;

constexpr uint64_t kA = 0x001122334455;
constexpr uint64_t kB = 0x0011223344AA;

// Activated, three devices found, two paired.
void ActiveConsole() {
    const BT_FoundRecord found[3] = {Record("HS-1", kA), Record("GPS", kB), Record("K", 0x0A0B0C0D0E0F)};
    const BT_FoundRecord paired[2] = {Record("HS-1", kA), Record("GPS", kB)};
    BT_ConsoleSetStateForTest(true, found, 3, paired, 2);
}

drvtest::Result OnConsole(std::function<void()> body) {
    return drvtest::OnBoard([body = std::move(body)] {
        boardstart::InitTaskQueue(OS_TASK_BLUETOOTH_MAIN);
        BT_ConsoleResetForTest();
        body();
        btcon::TakeReplies();
        btcon::DropBtCalls();
        BT_ConsoleResetForTest();
    });
}

TEST(BtConsole, BeforeAStartOnlyAvailableAndStartPass) {
    const auto r = OnConsole([] {
        struct Case {
            const char* line;
            uint32_t status;
            uint8_t final_part;
            const char* text;
        };
        const Case cases[] = {
            // What the list is before a start: empty (it fills after one).
            {"list", 0, 1, "BLUETOOTH: No paired devices. Not started.\n"},
            {"scan", 3, 0, ""},
            {"stop", 3, 0, ""},
            {"nosuch", 3, 0, ""},  // an unknown keyword is refused by the gate too
            {"available", 0, 1, "BLUETOOTH AVAILABLE"},
        };
        for (const Case& c : cases) {
            const Answer a = Line(c.line);
            EXPECT_EQ(a.body.status, c.status) << c.line;
            EXPECT_EQ(a.body.final_part, c.final_part) << c.line;
            EXPECT_EQ(a.text(), c.text) << c.line;
        }
        EXPECT_EQ(btcon::DropBtCalls(), 0u) << "nothing reached the manager";
        const Answer start = Line("start");
        EXPECT_EQ(start.body.status, 0u);
        EXPECT_EQ(start.body.final_part, 0u) << "the start report follows";
        EXPECT_EQ(btcon::DropBtCalls(), 2u) << "the start request and the paired-list listener";
    });
    EXPECT_FALSE(r.fatal);
}

TEST(BtConsole, ArgumentsOfAnActiveConsole) {
    const auto r = OnConsole([] {
        ActiveConsole();
        struct Case {
            const char* line;
            uint32_t status;
            uint8_t final_part;
            const char* text;  // nullptr: the help answer
            unsigned requests;  // posted to the manager
        };
        const Case cases[] = {
            {"pair 3", 0, 0, nullptr, 0},  // three found: index 3 is past them
            {"pair", 0, 0, nullptr, 0},
            {"pair 2", 0, 0, "", 1},
            {"unpair 2", 0, 0, nullptr, 0},  // not a valid paired entry
            {"unpair 1", 0, 0, "", 1},
            {"connect 0 3", 0, 0, "", 1},  // the manager's answer comes as the report
            {"connect 0 4", 3, 1, "", 0},
            {"connect 0 0", 3, 1, "", 0},
            {"connect 5", 0, 0, nullptr, 0},
            {"connect", 0, 0, nullptr, 0},
            {"connect 1", 0, 0, "", 1},  // profile 1 by default
            {"disconnect 0 4", 0, 0, nullptr, 0},
            {"disconnect 4 1", 0, 0, nullptr, 0},
            {"disconnect 0 2", 0, 0, "", 1},
            {"stop", 3, 0, "STOP SERVICE\n", 0},
            {"discoverable", 0, 1, "BLUETOOTH: NOW DISCOVERABLE\n", 1},
            {"scan", 0, 1, "BLUETOOTH: SCAN STARTED\n", 1},
            {"stop_scan", 0, 0, "", 1},
            {"unpair_all", 0, 0, "", 1},
            {"notify 1", 0, 1, "Notify Events Registered\n", 1},
            {"notify 0", 0, 1, "Notify Events Unregistered\n", 1},
            {"notify 2", 3, 1, "Invalid Flag Value\n", 0},
            {"notify", 3, 1, "Invalid Number of Arguments\n", 0},
            {"pincode 1234", 0, 1, "", 1},  // no PIN request pending: final
            {"pincode 1 2", 3, 1, "Invalid Number of Arguments\n", 0},
            {"spptx 1 hello", 0, 0, "SPP TX Command\n", 1},
            {"spptx 3 hello", 3, 1, "Invalid Number of Arguments\n", 0},
            {"spptx 1", 3, 1, "Invalid Number of Arguments\n", 0},
            {"spprx 1 0", 0, 1, "SPP RX Registered\n", 0},
            {"spprx 0", 0, 1, "SPP RX Unegistered\n", 0},
            {"spprx 1 5", 3, 1, "Invalid Flag Value\n", 0},
            {"spprx 7", 3, 1, "Invalid Flag Value\n", 0},
            {"spprx", 3, 1, "Invalid Number of Arguments\n", 0},
            {"discover 1", 0, 1, "Discover Device 1\n", 1},
            {"discover 2", 3, 1, "Invalid Number of Arguments\n", 0},
            {"nosuch", 0, 0, nullptr, 0},
        };
        const std::string help = BT_ConsoleHelpText();
        ASSERT_EQ(help.size(), 440u);
        for (const Case& c : cases) {
            const Answer a = Line(c.line);
            EXPECT_EQ(a.body.status, c.status) << c.line;
            if (c.text == nullptr) {
                // A long reply: the first 340 characters, the rest follows.
                EXPECT_EQ(a.text(), help.substr(0, 340)) << c.line;
                EXPECT_EQ(a.body.final_part, 0u) << c.line;
                EXPECT_TRUE(a.body.continuation) << c.line;
            } else {
                EXPECT_EQ(a.text(), c.text) << c.line;
                EXPECT_EQ(a.body.final_part, c.final_part) << c.line;
            }
            EXPECT_EQ(btcon::DropBtCalls(), c.requests) << c.line;
        }
    });
    EXPECT_FALSE(r.fatal);
}

// The callbacks of the last "pair" as the request layer received them
// (its call-message to task 14: address, pairing report, PIN-request
// report); the other posted requests are dropped.
struct PairCallbacks {
    uint64_t address;
    BT_ResultCallback* result;
    BT_AddressCallback* pin_request;
};
PairCallbacks TakePair() {
    PairCallbacks out{};
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_BLUETOOTH_MAIN);
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        auto* call = reinterpret_cast<OS_CallMessage*>(msg);
        if (msg->number == OS_MSG_CALL) std::memcpy(&out, call->payload.get(), sizeof out);
        OS_MsgDone(q, msg->number == OS_MSG_CALL ? call->function : msg->number);
    }
    return out;
}

// "pincode" keeps the exchange open only for a PIN request whose pairing
// is still running: once the pairing report came, it answers at once.
TEST(BtConsole, PincodeWaitsOnlyWhileThePairingRuns) {
    const auto r = OnConsole([] {
        ActiveConsole();
        struct Case {
            bool pin_request;  // the pairing asked for a PIN
            bool ended;        // its pairing report came before the pincode
            uint8_t final_part;
        };
        const Case cases[] = {{false, false, 1}, {true, false, 0}, {true, true, 1}, {false, true, 1}};
        for (const Case& c : cases) {
            EXPECT_EQ(Line("pair 1").body.final_part, 0u);
            const PairCallbacks pair = TakePair();
            ASSERT_EQ(pair.address, kB);
            ASSERT_NE(pair.pin_request, nullptr);
            if (c.pin_request) pair.pin_request(pair.address);
            if (c.ended) pair.result(pair.address, false);
            btcon::TakeReplies();
            EXPECT_EQ(Line("pincode 1234").body.final_part, c.final_part) << c.pin_request << c.ended;
            btcon::DropBtCalls();
            if (!c.ended) pair.result(pair.address, true);  // the report the open exchange waits for
            btcon::TakeReplies();
        }
        // The reported sequence: a PIN request answered, then a second
        // pairing that ended without one; its pincode must not wait.
        Line("pair 1");
        PairCallbacks pair = TakePair();
        pair.pin_request(pair.address);
        Line("pair 0");
        pair = TakePair();
        pair.result(pair.address, false);
        btcon::TakeReplies();
        EXPECT_EQ(Line("pincode 1234").body.final_part, 1u);
    });
    EXPECT_FALSE(r.fatal);
}

// A "connect" typed on the pairing report reaches the device just paired,
// before the stack's paired list has come; the list then replaces the table.
TEST(BtConsole, ConnectRightAfterThePairingReport) {
    const auto r = OnConsole([] {
        ActiveConsole();  // K (found index 2) is not paired yet
        Line("pair 2");
        const PairCallbacks pair = TakePair();
        ASSERT_EQ(pair.address, 0x0A0B0C0D0E0Full);
        pair.result(pair.address, true);
        btcon::TakeReplies();
        const Answer a = Line("connect 2");
        EXPECT_EQ(a.text(), "") << "not the help answer";
        EXPECT_EQ(btcon::DropBtCalls(), 1u) << "the connect request";
        // A failed pairing enters nothing.
        Line("pair 0");
        TakePair().result(0x001122334455ull, false);
        btcon::TakeReplies();
        EXPECT_EQ(Line("connect 3").text(), std::string(BT_ConsoleHelpText()).substr(0, 340));
        btcon::TakeReplies();
    });
    EXPECT_FALSE(r.fatal);
}

// The callbacks of the last "scan" and "connect" as the request layer
// received them; the other posted requests are dropped.
struct ScanConnect {
    BT_ScanCompleteCallback* scan_complete = nullptr;
    uint64_t address = 0;
    BT_ResultCallback* connect_result = nullptr;
};
void TakeScanConnect(ScanConnect& out) {
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_BLUETOOTH_MAIN);
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        auto* call = reinterpret_cast<OS_CallMessage*>(msg);
        if (msg->number == OS_MSG_CALL && call->payload_size >= 40) {
            struct {  // the connect request's record
                uint64_t address;
                uint32_t profile;
                BT_DataCallback* data;
                BT_AddressCallback* disconnected;
                BT_ResultCallback* result;
            } c;
            std::memcpy(&c, call->payload.get(), sizeof c);
            out.address = c.address;
            out.connect_result = c.result;
        } else if (msg->number == OS_MSG_CALL) {
            struct {
                BT_FoundListener* found;
                BT_ScanCompleteCallback* complete;
            } a;
            std::memcpy(&a, call->payload.get(), sizeof a);
            if (a.complete != nullptr) out.scan_complete = a.complete;
        }
        OS_MsgDone(q, msg->number == OS_MSG_CALL ? call->function : msg->number);
    }
}

// A report ends only the wait of the command it answers: the scan's end
// while a connect waits is a line of its own, the connect's exchange
// stays open; the connect's report ends it.
TEST(BtConsole, AReportEndsOnlyItsOwnCommandsWait) {
    const auto r = OnConsole([] {
        ActiveConsole();
        ScanConnect calls;
        EXPECT_EQ(Line("scan").body.final_part, 1u);
        TakeScanConnect(calls);
        ASSERT_NE(calls.scan_complete, nullptr);
        EXPECT_EQ(Line("connect 0 2").body.final_part, 0u) << "the connect report follows";
        TakeScanConnect(calls);
        ASSERT_NE(calls.connect_result, nullptr);
        ASSERT_EQ(calls.address, kA);

        calls.scan_complete();
        auto replies = btcon::TakeReplies();
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_NE(replies[0].text.find("SCANNING COMPLETED"), std::string::npos);
        EXPECT_EQ(replies[0].final_part, 0u) << "the scan's end must not end the connect's wait";

        calls.connect_result(kA, false);
        replies = btcon::TakeReplies();
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].text, "BLUETOOTH CONNECTION FAILED to device 0 using authentication 0\n");
        EXPECT_EQ(replies[0].final_part, 1u);

        // With nothing waiting, the scan's end is final (the prompt follows).
        Line("scan");
        TakeScanConnect(calls);
        calls.scan_complete();
        replies = btcon::TakeReplies();
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].final_part, 1u);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(BtConsole, HelpForARequestThatIsNoCommandLine) {
    const auto r = OnConsole([] {
        SICCTM_Request request{};
        request.command = BT_CONSOLE_COMMAND_ID;
        sidata_Init(&request.params, sidata_FLAVOUR_INT_32S);
        SICCTM_ReplyBody body;
        SICCTM_InitReplyBody(&body, BT_CONSOLE_COMMAND_ID);
        BT_ConsoleCommand(&request, &body);
        EXPECT_EQ(std::string(sidata_GetString(&body.results)), std::string(BT_ConsoleHelpText()).substr(0, 340));
        // The second part ends the answer.
        body.continuation.get()(&body, body.continuation_data);
        EXPECT_EQ(std::string(sidata_GetString(&body.results)), std::string(BT_ConsoleHelpText()).substr(340));
    });
    EXPECT_FALSE(r.fatal);
}

TEST(BtConsole, ListLinesAndTheEmptyList) {
    const auto r = OnConsole([] {
        ActiveConsole();
        const Answer a = Line("list");
        EXPECT_EQ(a.body.final_part, 1u);
        EXPECT_EQ(a.text(), "");
        const auto lines = btcon::TakeReplies();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].text, "0 : HS-1  Disconnected");
        EXPECT_EQ(lines[1].text, "1 : GPS  Disconnected");
        EXPECT_EQ(lines[0].final_part, 0u);

        BT_ConsoleSetStateForTest(true, nullptr, 0, nullptr, 0);
        EXPECT_EQ(Line("list").text(), "BLUETOOTH: No paired devices.\n");
        EXPECT_TRUE(btcon::TakeReplies().empty());
    });
    EXPECT_FALSE(r.fatal);
}

std::vector<BT_ConsoleResponse> g_responses;
void Collect(const BT_ConsoleResponse* r) { g_responses.push_back(*r); }

BT_RemoteRequest Remote(uint32_t keyword, std::vector<std::string> args) {
    BT_RemoteRequest q{};
    q.keyword = keyword;
    q.count = static_cast<uint8_t>(args.size());
    if (args.size() > 0) std::strncpy(q.arg1, args[0].c_str(), sizeof q.arg1 - 1);
    if (args.size() > 1) std::strncpy(q.arg2, args[1].c_str(), sizeof q.arg2 - 1);
    q.callback = &Collect;
    return q;
}

TEST(BtConsole, RemoteModeAnswersWithCodes) {
    const auto r = OnConsole([] {
        const uint8_t address[6] = {0x00, 0x1B, 0xA0, 0x00, 0x00, 0x01};
        OS_SetBluetoothAddress(address);
        struct Case {
            uint32_t keyword;
            std::vector<std::string> args;
            bool active;
            uint32_t status;
            uint8_t final_part;
            const char* text;
        };
        const Case cases[] = {
            {11, {}, false, 3, 0, "0b0300"},  // the gate: (index, status, final)
            {0, {}, false, 0, 1, "BLUETOOTH AVAILABLE"},
            {2, {}, true, 3, 0, "020000"},
            {6, {"0"}, true, 0, 0, "060000"},
            {9, {"0", "4"}, true, 3, 1, "090301"},
            {12, {"2"}, true, 3, 1, "0c0001"},
            {14, {}, true, 0, 1, "0e0000,00:1B:A0:00:00:01"},
            {16, {"1", "1"}, true, 0, 1, "100001"},
            {17, {"1"}, true, 0, 1, "110001"},
        };
        for (const Case& c : cases) {
            if (c.active) {
                ActiveConsole();
            } else {
                BT_ConsoleResetForTest();
            }
            g_responses.clear();
            const BT_RemoteRequest q = Remote(c.keyword, c.args);
            BT_RemoteCommand(&q);
            btcon::DropBtCalls();
            ASSERT_EQ(g_responses.size(), 1u) << c.keyword;
            EXPECT_EQ(g_responses[0].status, c.status) << c.keyword;
            EXPECT_EQ(g_responses[0].final_part, c.final_part) << c.keyword;
            EXPECT_STREQ(g_responses[0].text, c.text) << c.keyword;
        }
        EXPECT_TRUE(btcon::TakeReplies().empty()) << "nothing to the test console in remote mode";

        // The list: one line per entry, then the command's own answer.
        ActiveConsole();
        g_responses.clear();
        BT_RemoteRequest q = Remote(11, {});
        BT_RemoteCommand(&q);
        ASSERT_EQ(g_responses.size(), 3u);
        EXPECT_STREQ(g_responses[0].text, "0b0001,00,HS-1");
        EXPECT_STREQ(g_responses[1].text, "0b0001,01,GPS");
        EXPECT_STREQ(g_responses[2].text, "0b0001");  // (index, status, final): no text of its own

        // Help: a report of status 2 through task 14.
        g_responses.clear();
        q = Remote(6, {"9"});
        BT_RemoteCommand(&q);
        ASSERT_EQ(g_responses.size(), 1u);
        EXPECT_STREQ(g_responses[0].text, "060000");
        drvtest::RunCalls(OS_TASK_BLUETOOTH_MAIN);
        ASSERT_EQ(g_responses.size(), 2u);
        EXPECT_EQ(g_responses[1].status, 2u);
        EXPECT_EQ(g_responses[1].final_part, 1u);
        EXPECT_STREQ(g_responses[1].text, "06FF02,27f");

        // A command of the test console leaves remote mode.
        EXPECT_EQ(Line("stop").text(), "STOP SERVICE\n");
    });
    EXPECT_FALSE(r.fatal);
}

TEST(BtConsole, RemoteRequestWithoutCallbackStops) {
    const auto r = OnConsole([] {
        BT_RemoteRequest q{};
        BT_RemoteCommand(&q);
    });
    EXPECT_TRUE(r.fatal);
}

}  // namespace

}  // namespace bt_console_test
