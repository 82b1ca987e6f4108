// UART ports on the serial channel model: receive through the vector-12
// service routine, transmit through the FIFO, flow control, notifications,
// the transmit delay and the blocking calls. Port index 1 is hardware
// channel 0.
#include <gtest/gtest.h>

#include <string>

#include "driver_support.h"
#include "drivers/port.h"
#include "drivers/uart.h"
#include "plat/kernel.h"

namespace uart_test {

namespace {

using drvtest::Board;
using drvtest::OnBoard;
using drvtest::Reported;

constexpr unsigned kHw = 0;  // channel of port index 1
constexpr uint32_t kRts = 6, kCts = 4;
constexpr unsigned kCtsPin = 5;

// RTS a fixed output (pin 40), CTS a fixed input (pin 5); the rest unwired.
constexpr IO_LineDescriptor kLines[IO_LINE_COUNT] = {
    {64, 64, 0}, {64, 64, 0}, {64, 64, 0}, {64, 64, 0}, {5, 64, 0},  {64, 64, 0}, {64, 40, 1},
    {64, 64, 0}, {64, 64, 0}, {64, 64, 0}, {64, 64, 0}, {64, 64, 0}, {64, 64, 0}, {64, 64, 0},
    {64, 64, 0}, {64, 64, 0}, {64, 64, 0}, {64, 64, 0}, {64, 64, 0}, {64, 64, 0}, {64, 64, 0},
};

// Waits in virtual time by polling a status register (each read advances
// time), so that waits shorter than a kernel tick are exact.
void WaitMs(uint64_t ms) {
    const uint64_t end = plat::Now() + ms * plat::kCountsPerMs;
    while (plat::Now() < end) HAL_Read32(UART_STATUS_REG);
}

PORT_Port* g_port;

// Interrupt set-up, the UART module, and port index 1 open with settings.
void Open(uint32_t baud = 5, uint32_t flow = 0) {
    HAL_InitBoardInterrupts();
    UART_InitAll();
    ASSERT_EQ(PORT_OpenUart(1, &g_port, 0x51), 0u);
    PORT_Settings s = PORT_DEFAULT_SETTINGS;
    s.baud_code = baud;
    s.flow_mode = flow;
    PORT_SetSettings(g_port, &s);
    WaitMs(2);  // an XON sent on entering XON/XOFF mode
    Board().uart.ClearSent(kHw);
}

void Inject(const std::string& bytes) { Board().uart.Inject(kHw, bytes.data(), bytes.size()); }
void Inject(size_t n, char c = 'x') { Inject(std::string(n, c)); }
const std::string& Sent() { return Board().uart.sent(kHw); }

int g_calls;
uint64_t g_call_ms;
void Count(uint32_t id) {
    EXPECT_EQ(id, 0x51u);
    ++g_calls;
    g_call_ms = OS_GetTimeMs();
}

TEST(Uart, OpenTwiceAndBeforeSetUp) {
    const auto r = OnBoard([] {
        UART_InitAll();
        PORT_Port* a = nullptr;
        PORT_Port* b = nullptr;
        EXPECT_EQ(PORT_OpenUart(1, &a, 1), 0u);
        EXPECT_TRUE(Reported(FIFO_ERR_BEFORE_SETUP));  // opened before the interrupt set-up
        EXPECT_EQ(PORT_OpenUart(1, &b, 2), 1u);
        EXPECT_EQ(b, nullptr);
        EXPECT_EQ(PORT_GetId(a), 1u);
        EXPECT_EQ(Board().uart.baud(kHw), 5u);  // reset code: open does not write it
        PORT_Close(&a);
        EXPECT_EQ(PORT_OpenUart(1, &b, 3), 0u);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(Uart, WriteLimits) {
    struct Case {
        uint16_t length;
        bool fatal;
    };
    for (const Case c : {Case{1200, false}, Case{1201, true}}) {
        const auto r = OnBoard([&] {
            Open();
            static uint8_t data[1201];
            EXPECT_EQ(PORT_Write(g_port, data, c.length), c.length);
        });
        EXPECT_EQ(r.fatal, c.fatal) << c.length;
        if (c.fatal) {
            EXPECT_EQ(r.info, 1201u);
        }
    }
    // All or nothing: 700 bytes with 600 free queue nothing.
    const auto r = OnBoard([] {
        Open(5, PORT_FLOW_XONXOFF);
        Inject("\x13");  // the peer holds the transmitter
        WaitMs(5);
        static uint8_t data[700];
        EXPECT_EQ(PORT_Write(g_port, data, 600), 600);
        EXPECT_EQ(PORT_GetTxSpace(g_port), 600);
        EXPECT_EQ(PORT_Write(g_port, data, 700), 0);
        EXPECT_EQ(PORT_GetTxSpace(g_port), 600);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(Uart, ReceiveRingAndOverflow) {
    const auto r = OnBoard([] {
        Open();
        Inject("hello");
        OS_SleepMs(10);
        EXPECT_EQ(PORT_GetRxCount(g_port), 5);
        uint8_t buf[700];
        EXPECT_EQ(PORT_Read(g_port, buf, sizeof buf), 5);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), "hello");
        EXPECT_EQ(FIFO_GetRecord(kHw)->overflow, 0);
        // A full ring drops what arrives and flags it; the drain still ends.
        Inject(700);
        OS_SleepMs(500);
        EXPECT_EQ(PORT_GetRxCount(g_port), 600);
        EXPECT_EQ(FIFO_GetRecord(kHw)->overflow, 1);
        PORT_FlushRx(g_port);
        EXPECT_EQ(PORT_GetRxCount(g_port), 0);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(Uart, XonXoff) {
    const auto r = OnBoard([] {
        Open(5, PORT_FLOW_XONXOFF);
        // The flow characters never reach the ring; XOFF holds the transmitter, XON restarts it.
        Inject("ab\x13" "cd");
        OS_SleepMs(10);
        EXPECT_EQ(PORT_GetRxCount(g_port), 4);
        PORT_Write(g_port, reinterpret_cast<const uint8_t*>("hello"), 5);
        OS_SleepMs(50);
        EXPECT_EQ(Sent(), "");
        Inject("\x11");
        OS_SleepMs(50);
        EXPECT_EQ(Sent(), "hello");
        uint8_t buf[600];
        PORT_Read(g_port, buf, sizeof buf);
        Board().uart.ClearSent(kHw);

        // XOFF once 344 wait (256 free); XON when a read leaves at most 344.
        Inject(343);
        OS_SleepMs(400);
        EXPECT_EQ(Sent(), "");
        Inject(1);
        OS_SleepMs(10);
        EXPECT_EQ(Sent(), "\x13");
        EXPECT_EQ(PORT_Read(g_port, buf, 1), 1);  // 343 left
        WaitMs(5);
        EXPECT_EQ(Sent(), "\x13\x11");

        // Leaving XON/XOFF mode sends XON (a peer held by an XOFF goes on)
        // and the flow characters are data again.
        PORT_Read(g_port, buf, sizeof buf);
        Board().uart.ClearSent(kHw);
        PORT_Settings s = PORT_DEFAULT_SETTINGS;
        PORT_SetSettings(g_port, &s);
        WaitMs(2);
        EXPECT_EQ(Sent(), "\x11");
        Inject("\x13\x11");
        OS_SleepMs(10);
        EXPECT_EQ(PORT_GetRxCount(g_port), 2);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(Uart, RtsCts) {
    const auto r = OnBoard([] {
        IO_SetLineTable(kLines);
        ASSERT_EQ(IO_AssignOutputLine(kRts, 1), IO_LINE_OK);
        ASSERT_EQ(IO_AssignInputLine(kCts, 1, 0, 0), IO_LINE_OK);
        UART_SetFlowLines(kRts, kCts);
        Board().gpio.SetInput(kCtsPin, false);
        WaitMs(5);
        // From XON/XOFF mode: leaving it sends XON.
        Open(5, PORT_FLOW_XONXOFF);
        PORT_Settings s = PORT_DEFAULT_SETTINGS;
        s.flow_mode = PORT_FLOW_RTSCTS;
        PORT_SetSettings(g_port, &s);
        WaitMs(2);
        EXPECT_EQ(Sent(), "\x11");
        Board().uart.ClearSent(kHw);
        IO_ResetLines();  // line changes reach the interrupt
        const bool cts_off = IO_ReadDigitalLine(kCts) == 1;  // the level of an unasserted CTS, as read
        PORT_Write(g_port, reinterpret_cast<const uint8_t*>("abc"), 3);
        OS_SleepMs(20);
        EXPECT_EQ(Sent(), cts_off ? "abc" : "");
        Board().gpio.SetInput(kCtsPin, true);
        OS_SleepMs(20);
        EXPECT_EQ(Sent(), "abc");

        EXPECT_EQ(IO_GetOutputState(kRts), 1u);
        Inject(564);
        OS_SleepMs(400);
        EXPECT_EQ(IO_GetOutputState(kRts), 1u);
        Inject(1);
        WaitMs(5);
        EXPECT_EQ(IO_GetOutputState(kRts), 0u);  // 565 wait: 35 free
        uint8_t buf[600];
        PORT_Read(g_port, buf, 554);             // 11 wait
        EXPECT_EQ(IO_GetOutputState(kRts), 0u);
        PORT_Read(g_port, buf, 1);               // 10 wait
        EXPECT_EQ(IO_GetOutputState(kRts), 1u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(Uart, RtsCtsRefusals) {
    // At 460800 bit/s RTS/CTS is refused and the port runs without flow control.
    auto r = OnBoard([] {
        UART_SetFlowLines(kRts, kCts);
        Open(11, PORT_FLOW_RTSCTS);
        EXPECT_TRUE(Reported(UART_ERR_RTSCTS_AT_460800));
        PORT_Write(g_port, reinterpret_cast<const uint8_t*>("abc"), 3);
        WaitMs(5);
        EXPECT_EQ(Sent(), "abc");
    });
    EXPECT_FALSE(r.fatal);
    // Below 460800 without configured lines: a fatal stop.
    r = OnBoard([] { Open(10, PORT_FLOW_RTSCTS); });
    EXPECT_TRUE(r.fatal);
    EXPECT_EQ(r.code, UART_NO_LINE);
}

TEST(Uart, TransmitNotifications) {
    const auto r = OnBoard([] {
        Open();
        g_calls = 0;
        PORT_Write(g_port, reinterpret_cast<const uint8_t*>("0123456789"), 10);
        PORT_NotifyTxSpace(g_port, 0xFFFF, &Count);
        EXPECT_EQ(g_calls, 0);  // bytes still in the FIFO
        OS_SleepMs(20);
        EXPECT_EQ(g_calls, 1);
        EXPECT_EQ(Sent().size(), 10u);
        // Space already free: at once.
        PORT_NotifyTxSpace(g_port, 1200, &Count);
        EXPECT_EQ(g_calls, 2);
        // Receive notification at its count.
        PORT_NotifyRxAvailable(g_port, 5, 0, &Count);
        Inject(4);
        OS_SleepMs(10);
        EXPECT_EQ(g_calls, 2);
        Inject(1);
        OS_SleepMs(10);
        EXPECT_EQ(g_calls, 3);
        // Receive timeout.
        PORT_FlushRx(g_port);
        const uint64_t t0 = OS_GetTimeMs();
        PORT_NotifyRxAvailable(g_port, 5, 100, &Count);
        OS_SleepMs(150);
        EXPECT_EQ(g_calls, 4);
        EXPECT_NEAR(static_cast<double>(g_call_ms - t0), 100, 10);
    });
    EXPECT_FALSE(r.fatal);
}

// Milliseconds until the channel has sent something (polled every 1 ms).
uint64_t MsUntilSent(uint64_t limit) {
    const uint64_t t0 = OS_GetTimeMs();
    while (Sent().empty() && OS_GetTimeMs() - t0 < limit) WaitMs(1);
    return OS_GetTimeMs() - t0;
}

TEST(Uart, TransmitDelay) {
    const auto r = OnBoard([] {
        Open(7);  // 115200 bit/s
        PORT_SetTxDelay(g_port, 20);
        const uint64_t t0 = OS_GetTimeMs();
        PORT_Write(g_port, reinterpret_cast<const uint8_t*>("AB"), 2);
        WaitMs(5);
        PORT_Write(g_port, reinterpret_cast<const uint8_t*>("CD"), 2);
        MsUntilSent(100);
        const uint64_t first = OS_GetTimeMs() - t0;
        EXPECT_GE(first, 20u);
        EXPECT_LE(first, 32u);  // the timer's tick rounding
        WaitMs(1);
        EXPECT_EQ(Sent(), "ABCD");  // one burst
        Board().uart.ClearSent(kHw);
        PORT_Write(g_port, reinterpret_cast<const uint8_t*>("E"), 1);
        EXPECT_LE(MsUntilSent(100), 1u);  // the delay is spent
        // More than 1180 queued cancels a running delay.
        Board().uart.ClearSent(kHw);
        PORT_SetTxDelay(g_port, 20);
        static uint8_t data[1181];
        PORT_Write(g_port, data, 10);
        WaitMs(2);
        EXPECT_EQ(Sent().size(), 0u);
        PORT_Write(g_port, data, 1171);
        EXPECT_LE(MsUntilSent(100), 1u);
    });
    EXPECT_FALSE(r.fatal);
}

void Abort() { PORT_AbortBlocking(g_port); }

TEST(Uart, BlockingRead) {
    struct Case {
        uint16_t wanted;
        size_t arriving;
        bool abort;
        uint16_t result;
    };
    const Case cases[] = {{100, 100, false, 100}, {600, 536, false, 536}, {100, 50, true, 0}};
    for (const Case& c : cases) {
        const auto r = OnBoard([&] {
            Open(10);
            Inject(c.arriving);
            OS_Timer* t = OS_TimerCreate(&Abort);
            if (c.abort) OS_TimerStart(t, 100);
            uint8_t buf[600];
            EXPECT_EQ(PORT_ReadBlocking(g_port, buf, c.wanted), c.result) << c.wanted;
        });
        EXPECT_FALSE(r.fatal);
    }
}

TEST(Uart, BlockingWrite) {
    const auto r = OnBoard([] {
        Open(11);
        static uint8_t data[3000];
        EXPECT_EQ(PORT_WriteBlocking(g_port, data, 3000), 3000);
        OS_SleepMs(100);
        EXPECT_EQ(Sent().size(), 3000u);
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

namespace {

TEST(BoardInterrupts, SetUpReports) {
    const auto r = OnBoard([] {
        HAL_UnmaskBoardInterrupt(HAL_BOARD_IRQ_LINE_CHANGE);
        HAL_InitBoardInterrupts();
        EXPECT_TRUE(drvtest::Reported(HAL_ERR_IRQ_MASK_NOT_CLEAR));
        EXPECT_EQ(HAL_GetBoardInterruptMask(), 0);
        EXPECT_FALSE(drvtest::Reported(HAL_ERR_IRQ_SECOND_SETUP));
        HAL_InitBoardInterrupts();
        EXPECT_TRUE(drvtest::Reported(HAL_ERR_IRQ_SECOND_SETUP));
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace uart_test
