// The dial-up service's modem emulation on a real UART port (the answers
// are read on the line's host side) and its timeouts for the IP stack's PPP
// in virtual time.
#include "net/dialup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/board_irq.h"
#include "drivers/port.h"
#include "drivers/uart.h"
#include "lwip/timeouts.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "tests/drivers/driver_support.h"

namespace dialup_modem_test {

namespace {

using drvtest::OnBoard;

constexpr unsigned kHw = 0;  // hardware channel of UART port index 1

// Global, so it outlives a test. The Line constructor clears it, and Sent() empties it after each
// reading.
std::string g_line;  // what the radio sent on the line

// Opens UART port index 1 and collects what it transmits. The interrupts and the UART driver are
// set up before the open. All instances share g_line and the one sink, so only one may exist at a
// time.
struct Line {
    PORT_Port* port = nullptr;
    Line() {
        g_line.clear();
        HAL_InitBoardInterrupts();
        UART_InitAll();
        EXPECT_EQ(PORT_OpenUart(1, &port, 1), 0u);
        PORT_Settings s{};
        // The current settings are read first so that only the baud rate changes.
        PORT_GetSettings(port, &s);
        s.baud_code = PORT_BAUD_115200;
        PORT_SetSettings(port, &s);
        drvtest::Board().uart.SetSink(kHw, [](uint8_t b) { g_line += static_cast<char>(b); });
    }
    ~Line() {
        // The sink goes before the port closes, so later bytes on this channel cannot land in
        // g_line.
        drvtest::Board().uart.SetSink(kHw, nullptr);
        PORT_Close(&port);
    }
    // What went out on the line since the last call.
    std::string Sent() {
        // Bytes leave the port in virtual time. At 115200 baud and ten bits a byte, 50 ms carries
        // about 576 bytes, far more than the longest answer expected here.
        OS_SleepMs(50);
        std::string out;
        out.swap(g_line);
        return out;
    }
};

void Feed(DIALUP_AtParser* p, const std::string& s) {
    DIALUP_AtParserInput(p, reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint32_t>(s.size()));
}
void Feed(DIALUP_ClientDetector* d, const std::string& s) {
    DIALUP_ClientDetectorInput(d, reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint32_t>(s.size()));
}

TEST(DialupModem, AtLinesAreAnsweredAsAModem) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> steps;  // input -> answer
    };
    // Steps of one case share a parser, so state carries over: after CONNECT even ATZ gets no
    // answer. In "ATDAT\r" the second A starts the line afresh, leaving "AT", hence OK and not
    // CONNECT. The overlong line is 47 characters before its carriage return; it gets no answer
    // and must not spoil the ATZ after it.
    const std::vector<Case> cases = {
        {"reset", {{"ATZ\r", "OK\r"}, {"ATE0\r", "OK\r"}}},
        {"dial once", {{"ATDT123\r", "CONNECT 4800\r"}, {"ATZ\r", ""}, {"ATDT5\r", ""}}},
        {"lower case", {{"at\r", ""}, {"atdt1\r", ""}}},
        {"line feed ends a line", {{"ATZ\n", "OK\r"}}},
        {"bytes before A are dropped", {{"xyz\rATZ\r", "OK\r"}}},
        {"A restarts the line", {{"ATDAT\r", "OK\r"}}},
        {"split over calls", {{"AT", ""}, {"Z", ""}, {"\r", "OK\r"}}},
        {"too long a line", {{"AT" + std::string(45, 'E') + "\r", ""}, {"ATZ\r", "OK\r"}}},
        {"dial after a reset", {{"ATZ\rATD\r", "OK\rCONNECT 4800\r"}}},
    };
    const auto r = OnBoard([&] {
        Line line;
        for (const Case& c : cases) {
            // A fresh parser for each case, since one that has connected stays silent.
            DIALUP_AtParser p;
            DIALUP_AtParserInit(&p, line.port, DIALUP_CONNECT_SPEED);
            for (const auto& [in, answer] : c.steps) {
                Feed(&p, in);
                EXPECT_EQ(line.Sent(), answer) << c.name << ": " << in;
            }
        }
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(DialupModem, NothingIsStoredUntilAnAArrives) {
    const auto r = OnBoard([] {
        Line line;
        DIALUP_AtParser p;
        DIALUP_AtParserInit(&p, line.port, DIALUP_CONNECT_SPEED);
        Feed(&p, std::string(60, 'x'));
        // While no A has come, writePos stays at DIALUP_AT_LINE, one past the end of the buffer.
        EXPECT_EQ(p.writePos, DIALUP_AT_LINE);
        // Both strings are built with an explicit length, so every byte of the buffer is compared,
        // zeros included.
        EXPECT_EQ(std::string(p.line, DIALUP_AT_LINE), std::string(DIALUP_AT_LINE, '\0'));
        EXPECT_EQ(line.Sent(), "");
        EXPECT_EQ(p.connected, 0);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(DialupModem, ClientHandshakeIsAnswered) {
    // No line end is needed: the answer follows the final T. In "CCLIENT" the second C must count
    // as a new start, and "CLIENTCLIENT" shows that the detector is ready again after a match.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"CLIENT", "CLIENTSERVER"},
        {"XCLIENT", "CLIENTSERVER"},
        {"CCLIENT", "CLIENTSERVER"},
        {"CLIENX", ""},
        {"CLIEN", ""},
        {"client", ""},
        {"CLIENTCLIENT", "CLIENTSERVERCLIENTSERVER"},
    };
    const auto r = OnBoard([&] {
        Line line;
        for (const auto& [in, answer] : cases) {
            DIALUP_ClientDetector d;
            DIALUP_ClientDetectorInit(&d, line.port);
            Feed(&d, in);
            EXPECT_EQ(line.Sent(), answer) << in;
        }
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// ---- timeouts

std::vector<uintptr_t> g_called;
void Note(void* arg) { g_called.push_back(reinterpret_cast<uintptr_t>(arg)); }
// The number is only a label carried in the pointer; nothing dereferences it.
void* Arg(uintptr_t v) { return reinterpret_cast<void*>(v); }

// Repeats until a pass runs nothing, so calls queued by other calls are run too.
void RunCp() {
    while (drvtest::RunCalls(OS_TASK_CP) != 0) {
    }
}

TEST(DialupTimeouts, ZeroCallsAtOnceOthersRunInTheCpTaskWhenDue) {
    const auto r = OnBoard([] {
        DIALUP_ResetForTest();
        g_called.clear();
        sys_timeout(0, Note, Arg(1));  // the stack's call is the service's
        EXPECT_EQ(g_called, std::vector<uintptr_t>{1});
        EXPECT_EQ(DIALUP_PendingTimeouts(), 0u);

        // Set in the reverse of their due order: at 90 ms neither has run, at 120 ms only 3, at
        // 320 ms also 2.
        DIALUP_PppTimeout(300, Note, Arg(2));
        DIALUP_PppTimeout(100, Note, Arg(3));
        OS_SleepMs(90);
        RunCp();
        EXPECT_EQ(g_called.size(), 1u);
        OS_SleepMs(30);
        RunCp();
        EXPECT_EQ(g_called, (std::vector<uintptr_t>{1, 3}));
        EXPECT_EQ(DIALUP_PendingTimeouts(), 1u);
        OS_SleepMs(200);
        RunCp();
        EXPECT_EQ(g_called, (std::vector<uintptr_t>{1, 3, 2}));
        EXPECT_EQ(DIALUP_PendingTimeouts(), 0u);
        EXPECT_FALSE(drvtest::Reported(DIALUP_ERR_TIMEOUT_GONE));
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(DialupTimeouts, RemovedBeforeExpiryNothingRuns) {
    const auto r = OnBoard([] {
        DIALUP_ResetForTest();
        g_called.clear();
        // Same function and delay for both, so only the argument tells the entries apart.
        DIALUP_PppTimeout(100, Note, Arg(4));
        DIALUP_PppTimeout(100, Note, Arg(5));
        sys_untimeout(Note, Arg(4));
        EXPECT_EQ(DIALUP_PppUntimeout(Note, Arg(4)), 0u);  // already gone
        EXPECT_EQ(DIALUP_PendingTimeouts(), 1u);
        OS_SleepMs(200);
        RunCp();
        EXPECT_EQ(g_called, std::vector<uintptr_t>{5});
        EXPECT_FALSE(drvtest::Reported(DIALUP_ERR_TIMEOUT_GONE));
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(DialupTimeouts, ExpiryOfAnEntryRemovedMeanwhileReports160) {
    const auto r = OnBoard([] {
        DIALUP_ResetForTest();
        g_called.clear();
        DIALUP_PppTimeout(100, Note, Arg(6));
        OS_SleepMs(150);  // the expiry is queued for the "CP task"
        // Returns 1 because the entry stays pending until the queued call runs, even though its
        // time has passed.
        EXPECT_EQ(DIALUP_PppUntimeout(Note, Arg(6)), 1u);
        // The queued call now finds no entry: it reports the error and leaves Note uncalled.
        RunCp();
        EXPECT_TRUE(g_called.empty());
        EXPECT_TRUE(drvtest::Reported(DIALUP_ERR_TIMEOUT_GONE));
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace

}  // namespace dialup_modem_test
