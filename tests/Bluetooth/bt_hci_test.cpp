// The raw HCI link against the controller model: the command on the wire,
// the checks of the command-complete answer, both families' scripts, the
// identification and the test operations.
#include <cstring>

#include "bt_support.h"
#include "system/os_timer.h"

namespace bt_hci_test {

namespace {

using bttest::Ctrl;
using bttest::OnBt;
using bttest::OpenAndPower;
using bttest::TakePowerEvents;
using bttest::Wire;
using plat::BtFault;

TEST(BtHci, ResetOnTheWire) {
    const auto r = OnBt([] {
        OpenAndPower();
        EXPECT_EQ(BT_HciReset(), 1u);
        // The length 4 must be passed: the last byte is the zero parameter length, and a string
        // built from the bare literal would end before it. Bytes 03 0c are opcode 0x0C03, low byte
        // first.
        EXPECT_EQ(Wire(), std::string("\x01\x03\x0c\x00", 4));
        EXPECT_EQ(Ctrl().resets(), 1u);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(BtHci, MalformedAnswersStopWithTheOffendingByte) {
    struct Case {
        BtFault fault;
        uint32_t out_size;
        uint32_t code;  // the fatal stop's code
    };
    // The answer to this command has L = 12: packet count (1), opcode (2), status (1) and 8 bytes
    // of version data. An out size of 8 allows 8 + 4 = 12 and passes the length check, so rows one
    // and two stop for their own reason; with 7 the limit is 11 and the length itself, 12, becomes
    // the code.
    const Case cases[] = {
        {BtFault::kTwoPackets, 8, 2},
        {BtFault::kOtherOpcode, 8, 0x02},  // Read Local Version 0x1001: low byte 01 echoed as 02
        {BtFault::kNone, 7, 12},           // L = 12 > out size + 4
        {BtFault::kShortAnswer, 8, 0},     // fewer than 7 bytes (read ends when the port is closed)
    };
    for (const Case& c : cases) {
        PORT_Port* port = nullptr;
        const auto r = OnBt([&] {
            port = OpenAndPower();
            // 0x1001 is OGF 4 in the top six bits and OCF 1 below them (4 << 10 | 1), the command
            // sent further down. The fault is armed only after the power-up, so it meets that
            // command alone.
            if (c.fault != BtFault::kNone) Ctrl().SetFault(c.fault, 0x1001);
            if (c.fault == BtFault::kShortAnswer) {
                // The timer takes a plain function, so its lambda cannot capture the port. The
                // static carries it across and is set again on each use.
                static PORT_Port* p;
                p = port;
                OS_Timer* t = OS_TimerCreate([] { PORT_AbortBlocking(p); });
                // The timer has to run before the send, because the send blocks in its read and
                // this thread could not close the port itself.
                OS_TimerStart(t, 500);
            }
            const BT_HciCommand version = {4, 1, 0, nullptr};
            uint8_t out[8];
            BT_HciSendCommand(&version, out, c.out_size);
            // Reached only when the send returns; a fatal stop leaves the body before this line.
            ADD_FAILURE() << "no stop";
        });
        EXPECT_TRUE(r.fatal) << static_cast<int>(c.fault);
        EXPECT_EQ(r.code, c.code) << static_cast<int>(c.fault);
    }
}

TEST(BtHci, StatusOfTheAnswerIsTheResult) {
    const auto r = OnBt([] {
        OpenAndPower();
        const BT_HciCommand version = {4, 1, 0, nullptr};
        uint8_t out[8] = {};
        EXPECT_TRUE(BT_HciSendCommand(&version, out, sizeof out));
        // The output holds what follows the status byte: version (1), revision (2), LMP version
        // (1), then the manufacturer at bytes 4 and 5, low byte first. 15 is what the model
        // reports when OnBt is given no manufacturer.
        EXPECT_EQ(out[4] | out[5] << 8, 15);
        // A well-formed answer with a non-zero status is an ordinary false, not a stop, unlike the
        // malformed answers in the test above.
        Ctrl().SetFault(BtFault::kStatus12, 0x1001);
        EXPECT_FALSE(BT_HciSendCommand(&version, out, sizeof out));
    });
    EXPECT_FALSE(r.fatal);
}

TEST(BtHci, BadCommandsStop) {
    // Each entry breaks one rule: OGF 64 does not fit six bits (at most 63), OCF 0x400 does not
    // fit ten bits (at most 0x3FF), and the last one announces 2 parameter bytes with a null
    // pointer.
    const BT_HciCommand cases[] = {{64, 1, 0, nullptr}, {4, 0x400, 0, nullptr}, {63, 1, 2, nullptr}};
    for (const BT_HciCommand& c : cases) {
        const auto r = OnBt([&] {
            OpenAndPower();
            BT_HciSendCommand(&c, nullptr, 0);
        });
        EXPECT_TRUE(r.fatal);
        // The stop must come before the first byte goes out, so a refused command leaves no
        // partial packet on the line.
        EXPECT_EQ(Wire(), "");
    }
}

TEST(BtHci, ScriptsLoadWhole) {
    struct Case {
        uint16_t manufacturer;
        uint32_t (*init)(void);
        unsigned records;
        uint32_t bytes;
    };
    // The manufacturer is also handed to OnBt below, so that the model plays the controller the
    // script belongs to. The totals catch a record that was skipped, cut short or sent twice.
    const Case cases[] = {{15, &BT_SendInitScript, 100, 17514}, {13, &BT_SendInitScriptB, 48, 8931}};
    for (const Case& c : cases) {
        const auto r = OnBt(
            [&] {
                OpenAndPower();
                EXPECT_EQ(c.init(), 1u);
                EXPECT_TRUE(Ctrl().script_loaded()) << c.manufacturer;
                EXPECT_EQ(Ctrl().script_records(), c.records);
                EXPECT_EQ(Ctrl().script_bytes(), c.bytes);
                EXPECT_EQ(Ctrl().commands().back(), 0x0C03);  // then a reset
                // Calling front() on the list is fine here: the message is evaluated only when the
                // check fails, and then the list has an entry.
                EXPECT_TRUE(Ctrl().problems().empty()) << Ctrl().problems().front();
            },
            c.manufacturer);
        EXPECT_FALSE(r.fatal);
    }
}

TEST(BtHci, ScriptsWaitBeforeTheirReset) {
    for (const uint16_t manufacturer : {uint16_t{15}, uint16_t{13}}) {
        const auto r = OnBt(
            [&] {
                OpenAndPower();
                manufacturer == 15 ? BT_SendInitScript() : BT_SendInitScriptB();
                // The last two times belong to the final script record and the reset after it. The
                // size check must be an ASSERT, since with fewer than two entries the unsigned
                // size() - 2 below would wrap.
                const auto& times = Ctrl().command_times();
                ASSERT_GE(times.size(), 2u);
                // 100 ms in kernel ticks: at least 90 ms from mid-tick.
                EXPECT_GE(times[times.size() - 1] - times[times.size() - 2], 90 * plat::kCountsPerMs);
            },
            manufacturer);
        EXPECT_FALSE(r.fatal);
    }
}

TEST(BtHci, ScriptBGivesUpAfterEightFailures) {
    const auto r = OnBt(
        [] {
            OpenAndPower();
            // Bytes 1 and 2 of the script are the first record's opcode, low byte first. Taking it
            // from the script keeps the fault on the right command if the script changes.
            const uint16_t first = static_cast<uint16_t>(BT_InitScriptB[1] | BT_InitScriptB[2] << 8);
            Ctrl().SetFault(BtFault::kStatus12, first, 8);
            EXPECT_EQ(BT_SendInitScriptB(), 0u);
            EXPECT_EQ(Ctrl().commands().size(), 8u);  // no wait, no reset
            // Giving up is reported by the return value 0 alone; no power event is posted.
            EXPECT_TRUE(TakePowerEvents().empty());
        },
        13);
    EXPECT_FALSE(r.fatal);
    // Seven failures are retried: the script loads.
    const auto r7 = OnBt(
        [] {
            OpenAndPower();
            const uint16_t first = static_cast<uint16_t>(BT_InitScriptB[1] | BT_InitScriptB[2] << 8);
            // One failure fewer than above leaves the eighth attempt to succeed, so the two runs
            // pin the limit from both sides.
            Ctrl().SetFault(BtFault::kStatus12, first, 7);
            EXPECT_EQ(BT_SendInitScriptB(), 1u);
            EXPECT_TRUE(Ctrl().script_loaded());
        },
        13);
    EXPECT_FALSE(r7.fatal);
}

// 0xFF stands for "no call yet". The case table uses the same value for controllers whose
// identification must not call back.
uint32_t g_start_result = 0xFF;
unsigned g_start_calls = 0;
void StartCallback(uint32_t result) {
    g_start_result = result;
    ++g_start_calls;
}

TEST(BtHci, IdentificationSelectsTheFamily) {
    struct Case {
        uint16_t manufacturer;
        const BT_ControllerOps* ops;
        std::vector<uint32_t> events;
        uint32_t callback;
    };
    const Case cases[] = {
        {15, &BT_ControllerOpsA, {BT_PWR_EV_CONTROLLER_READY}, 0xFF},
        {13, &BT_ControllerOpsB, {BT_PWR_EV_CONTROLLER_READY}, 0xFF},
        {10, nullptr, {}, BT_START_UNKNOWN_CONTROLLER},
    };
    for (const Case& c : cases) {
        g_start_result = 0xFF;
        g_start_calls = 0;
        const auto r = OnBt(
            [&] {
                OpenAndPower();
                BT_RequestStart(1, &StartCallback);  // state 0: pending, event 0 posted
                // Throws away the event posted by the request, so that the comparison below sees
                // only what the identification posts.
                TakePowerEvents();
                BT_PwrSetState(2);
                BT_IdentifyAndInitController();
                // State 3 is reached for the unknown manufacturer as well; only the null
                // operations, the absent ready event and the callback tell that case apart.
                EXPECT_EQ(BT_PowerState(), 3u);
                EXPECT_EQ(BT_SelectedControllerOps(), c.ops);
                EXPECT_EQ(TakePowerEvents(), c.events);
            },
            c.manufacturer);
        EXPECT_FALSE(r.fatal) << c.manufacturer;
        EXPECT_EQ(g_start_result, c.callback) << c.manufacturer;
        EXPECT_EQ(g_start_calls, c.callback == 0xFF ? 0u : 1u);
    }
}

TEST(BtHci, TestOperationsRefuseBeforeSending) {
    struct Case {
        uint32_t (*op)(uint32_t, uint32_t, uint32_t, uint32_t);
        uint32_t a, b, c, d;
        uint32_t result;
    };
    // The rows show the order of the checks, each one correcting the argument refused before. For
    // A4, c = 3 gives 4, then a = 81 gives 2, b = 8 gives 3 and d = 6 gives 5; the largest
    // accepted values are a 80, b 7, c 2, d 5. B4 checks in the same order with a up to 78, b 15,
    // c 4 and d 6.
    const Case cases[] = {
        {&BT_RfTestA4, 81, 8, 3, 6, 4}, {&BT_RfTestA4, 81, 8, 2, 6, 2}, {&BT_RfTestA4, 80, 8, 2, 6, 3},
        {&BT_RfTestA4, 80, 7, 2, 6, 5}, {&BT_RfTestB4, 79, 16, 5, 7, 4}, {&BT_RfTestB4, 79, 16, 4, 7, 2},
        {&BT_RfTestB4, 78, 16, 4, 7, 3}, {&BT_RfTestB4, 78, 15, 4, 7, 5},
    };
    const auto r = OnBt([&] {
        OpenAndPower();
        for (const Case& c : cases) EXPECT_EQ(c.op(c.a, c.b, c.c, c.d), c.result);
        EXPECT_EQ(BT_RfTestA6(81), 2u);
        EXPECT_EQ(BT_RfTestA3(0, 1, 0), 2u);
        EXPECT_EQ(BT_RfTestB3(0, 79, 0), 2u);
        // With flag 1 the channel is not checked, so 79 passes here and the value 12 is what gets
        // refused; 11 is still accepted.
        EXPECT_EQ(BT_RfTestB3(1, 79, 12), 4u);
        EXPECT_EQ(BT_RfTestB6(79), 2u);
        EXPECT_EQ(Wire(), "");  // nothing sent
        // Accepted values go out as the command's bytes.
        EXPECT_EQ(BT_RfTestA6(80), 1u);
        EXPECT_EQ(Wire(), std::string("\x01\x2b\xfc\x02\x50\x00", 6));
        // Wire() gathers everything sent so far, so the previous command must be cleared before
        // the next exact comparison.
        bttest::Board().uart.ClearSent(plat::BtControllerModel::kChannel);
        EXPECT_EQ(BT_RfTestA4(80, 7, 2, 5), 1u);
        // The parameters are not in argument order: 0, a (0x50 = 80), d (5), c (2), b (7), then
        // two zeros.
        EXPECT_EQ(Wire(), std::string("\x01\x14\xfc\x07\x00\x50\x05\x02\x07\x00\x00", 11));
    });
    EXPECT_FALSE(r.fatal);
}

// Each accepted test operation sends its vendor command (OGF 63) with its
// parameter bytes: the fixed patterns, the channel and value in their places.
TEST(BtHci, TestOperationsOnTheWire) {
    struct Case {
        const char* what;
        uint32_t (*run)();
        std::string wire;
    };
    // Opcodes are low byte first: 51 fc is 0xFC51, OGF 63 with OCF 0x51, and 85 fd is 0xFD85, OCF
    // 0x185. Byte positions in the names count from 0 after the length byte. Each string length is
    // 4 header bytes plus the parameters, such as 4 + 16 = 20 for A3, and must be given because of
    // the embedded zeros.
    const Case cases[] = {
        {"A3 flag 1: the pattern as it is", [] { return BT_RfTestA3(1, 99, 0); },
         std::string("\x01\x51\xfc\x10\x00\x00\x55\xb1\x29\x43\x00\x00\x04\x01\x0f\x53\x01\x00\x00\x00", 20)},
        {"A3 flag 0: 1 and the channel at bytes 6, 7", [] { return BT_RfTestA3(0, 40, 0); },
         std::string("\x01\x51\xfc\x10\x00\x00\x55\xb1\x29\x43\x01\x28\x04\x01\x0f\x53\x01\x00\x00\x00", 20)},
        {"A5", [] { return BT_RfTestA5(); }, std::string("\x01\x14\xfc\x01\x01", 5)},
        {"B3 flag 0: 3, channel, value at byte 3", [] { return BT_RfTestB3(0, 10, 11); },
         std::string("\x01\x85\xfd\x0c\x03\x0a\xff\x0b\x05\x00\x00\x00\x0f\x00\x00\x00", 16)},
        {"B3 flag 1: the pattern with the value", [] { return BT_RfTestB3(1, 99, 2); },
         std::string("\x01\x85\xfd\x0c\x00\x00\xff\x02\x05\x00\x00\x00\x0f\x00\x00\x00", 16)},
        {"B4: c, d, a, b then zeros", [] { return BT_RfTestB4(78, 15, 4, 6); },
         std::string("\x01\x84\xfd\x0c\x04\x06\x4e\x0f\x00\x00\x00\x00\x00\x00\x00\x00", 16)},
        {"B5", [] { return BT_RfTestB5(); }, std::string("\x01\x88\xfd\x01\x01", 5)},
        {"B6: channel, 1", [] { return BT_RfTestB6(78); }, std::string("\x01\x17\xfd\x02\x4e\x01", 6)},
    };
    const auto r = OnBt([&] {
        OpenAndPower();
        for (const Case& c : cases) {
            bttest::Board().uart.ClearSent(plat::BtControllerModel::kChannel);
            EXPECT_EQ(c.run(), 1u) << c.what;
            EXPECT_EQ(Wire(), c.wire) << c.what;
        }
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace bt_hci_test
