// Bytes arriving on a serial line: the vector-12 drain into the receive
// ring, the flow characters of XON/XOFF mode, the ring's wrap and its
// overflow, reads, flushes, receive notifications and the flow control's
// own sends, on port index 1 (hardware channel 0). Every byte that is not a
// flow character must be read back in order, unless the ring overflowed or
// the FIFO overran.
//
// Input: settings (baud-rate code byte, mode byte: bit 0 XON/XOFF, then the
// XON and XOFF characters), then steps: an op byte (low 3 bits the op,
// the rest an amount n) - 0 bytes arrive (n + 1 of them, from the input),
// 1 read up to 8n + 1, 2 wait n ms, 3 write n bytes, 4 flush the ring,
// 5 ask for a receive notification at 19n bytes, 6 change the settings
// (next two bytes as the mode and XON characters), 7 read everything.
#include <cstdint>
#include <string>
#include <vector>

#include "board_run.h"
#include "drivers/port.h"
#include "drivers/uart.h"
#include "platform/board/uart.h"

namespace {

constexpr unsigned kHw = 0;

const uint8_t* g_data;
size_t g_size;

struct Expect {
    bool xonxoff = false;
    uint8_t xon = 0x11, xoff = 0x13;
    std::vector<uint8_t> arrived;  // bytes for the ring, in order
    size_t read = 0;               // of those, read back so far
    bool lost = false;             // a flush, an overflow or an overrun: no order check
};
Expect g_expect;
unsigned g_notified;

plat::UartModel& Uart() { return plat::Board().uart; }

void Check(const uint8_t* got, size_t n) {
    Expect& e = g_expect;
    if (FIFO_GetRecord(kHw)->overflow != 0 || Uart().overruns(kHw) != 0) e.lost = true;
    if (e.lost) return;
    for (size_t i = 0; i < n; ++i) {
        if (e.read + i >= e.arrived.size() || got[i] != e.arrived[e.read + i]) {
            fuzz::Finding("a byte read differs from the byte that arrived");
        }
    }
    e.read += n;
}

void ReadAll(PORT_Port* port) {
    static uint8_t buffer[UART_RX_RING + 16];
    for (;;) {
        const uint16_t n = PORT_Read(port, buffer, sizeof buffer);
        if (n > UART_RX_RING) fuzz::Finding("a read returned more than the ring holds");
        Check(buffer, n);
        if (n == 0) break;
    }
}

// Reads until the line has been quiet for a while: everything injected has
// arrived and been read.
void Settle(PORT_Port* port) {
    for (unsigned quiet = 0; quiet < 3;) {
        const size_t before = g_expect.read;
        OS_SleepMs(50);
        ReadAll(port);
        quiet = g_expect.read == before ? quiet + 1 : 0;
    }
}

void Apply(PORT_Port* port, uint32_t mode, uint8_t xon, uint8_t xoff, uint32_t baud) {
    Settle(port);
    PORT_Settings s = PORT_DEFAULT_SETTINGS;
    s.baud_code = baud;
    s.flow_mode = mode;
    s.xon = xon;
    s.xoff = xoff;
    PORT_SetSettings(port, &s);
    g_expect.xonxoff = mode == PORT_FLOW_XONXOFF;
    g_expect.xon = xon;
    g_expect.xoff = xoff;
}

void Body() {
    fuzz::Input in(g_data, g_size);
    HAL_InitBoardInterrupts();
    UART_InitAll();
    PORT_Port* port = nullptr;
    if (PORT_OpenUart(1, &port, 0x51) != 0) fuzz::Finding("the UART port did not open");
    static const uint32_t kBauds[4] = {5, 7, 10, 11};
    const uint32_t baud = kBauds[in.U8() & 3];
    g_expect = Expect{};
    g_notified = 0;
    {
        const uint8_t mode = in.U8();
        const uint8_t xon = in.U8();
        const uint8_t xoff = in.U8();
        Apply(port, (mode & 1) ? PORT_FLOW_XONXOFF : PORT_FLOW_NONE, xon, xoff, baud);
    }
    static uint8_t buffer[2048];
    while (in.left() > 0) {
        const uint8_t op = in.U8();
        const uint32_t n = op >> 3;
        switch (op & 7) {
        case 0: {
            const size_t k = std::min<size_t>(n + 1, in.left());
            for (size_t i = 0; i < k; ++i) {
                const uint8_t b = in.rest()[i];
                if (g_expect.xonxoff && (b == g_expect.xon || b == g_expect.xoff)) continue;
                g_expect.arrived.push_back(b);
            }
            Uart().Inject(kHw, in.rest(), k);
            in.Skip(k);
            break;
        }
        case 1: {
            const uint16_t want = static_cast<uint16_t>(8 * n + 1);
            const uint16_t got = PORT_Read(port, buffer, want);
            if (got > want) fuzz::Finding("a read returned more than asked for");
            Check(buffer, got);
            break;
        }
        case 2:
            OS_SleepMs(n);
            break;
        case 3: {
            uint8_t out[32];
            for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(i);
            PORT_Write(port, out, static_cast<uint16_t>(n));
            break;
        }
        case 4:
            PORT_FlushRx(port);
            g_expect.lost = true;
            break;
        case 5:
            // At most the ring (more is a caller's error: a fatal stop).
            PORT_NotifyRxAvailable(port, static_cast<uint16_t>(n * 19), 50, [](uint32_t) { ++g_notified; });
            break;
        case 6: {
            const uint8_t mode = in.U8();
            const uint8_t xon = in.U8();
            Apply(port, (mode & 1) ? PORT_FLOW_XONXOFF : PORT_FLOW_NONE, xon, static_cast<uint8_t>(mode >> 1),
                  baud);
            break;
        }
        default:
            ReadAll(port);
            break;
        }
    }
    // Everything still on the line arrives and is read.
    Settle(port);
    if (!g_expect.lost && g_expect.read != g_expect.arrived.size()) fuzz::Finding("bytes that arrived were never read");
    PORT_CancelRxNotify(port);
    PORT_Close(&port);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    spine::MapRam();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return -1;
    g_data = data;
    g_size = size;
    fuzz::RunOnBoard(&Body, nullptr, 0, 600000);
    return 0;
}
