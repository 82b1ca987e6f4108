// Controller answers to the radio's HCI link, two readers:
// - the raw exchange of the bring-up (BT_HciExchange): an answer that
//   passes its checks (event 0x04 0x0E, L from 4 to the out size + 4, one
//   allowed packet, the echoed opcode) must give true exactly for status 0
//   and the return parameters unchanged; answers the checks refuse are a
//   fatal stop by design and are not run here;
// - the running stack's receive thread: any bytes from the controller are
//   read as H4 packets and handed on; afterwards every pool block the
//   packets took is free again.
//
// Input: out size byte (0..15), answer length byte n, n answer bytes for
// the exchange; the rest arrives at the running stack.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Bluetooth/bt_hci.h"
#include "Bluetooth/bt_heap.h"
#include "Bluetooth/bt_port.h"
#include "Bluetooth/bt_power.h"
#include "board_run.h"
#include "drivers/board_irq.h"
#include "drivers/port.h"
#include "drivers/uart.h"
#include "platform/board/uart.h"
#include "platform/bt/bt_stack_links.h"
#include "system/os_timer.h"

namespace {

const uint8_t* g_data;
size_t g_size;

// The running stack's input: the rest of the fuzz input, then nothing.
const uint8_t* g_stream;
size_t g_stream_left;
volatile bool g_open;  // the controller starts sending

void NoWrite(const uint8_t*, uint32_t) {}
uint32_t StreamRead(uint8_t* buffer, uint32_t length) {
    while (!g_open) cyg_thread_delay(1);
    if (g_stream_left == 0) {
        cyg_thread_delay(1u << 30);  // the controller stays quiet
        return 0;
    }
    const uint32_t n = length < g_stream_left ? length : static_cast<uint32_t>(g_stream_left);
    std::memcpy(buffer, g_stream, n);
    g_stream += n;
    g_stream_left -= n;
    return n;
}
void NoClose() {}
const ClxTransportHooks kStream = {&NoWrite, &StreamRead, &NoClose};

uint32_t OnEvent(uint8_t, const uint8_t* params, uint8_t length) {
    volatile uint8_t sink = 0;
    for (uint8_t i = 0; i < length; ++i) sink = static_cast<uint8_t>(sink + params[i]);
    return 1;
}
void OnAcl(uint16_t, const uint8_t* data, uint16_t length) {
    if (length > 1024) fuzz::Finding("an ACL packet longer than the stack takes");
    volatile uint8_t sink = 0;
    for (uint16_t i = 0; i < length; ++i) sink = static_cast<uint8_t>(sink + data[i]);
}
const ClxLinkHandlers kLinks = {nullptr, &OnEvent, &OnAcl, nullptr};

// True when the exchange's checks accept the answer and it is complete.
bool Accepted(const std::vector<uint8_t>& a, uint32_t out_size, const uint8_t* packet) {
    if (a.size() < 7) return false;
    const uint8_t l = a[2];
    if (a[0] != 0x04 || a[1] != 0x0E || l < 4 || l > out_size + 4 || a[3] != 1) return false;
    if (a[4] != packet[0] || a[5] != packet[1]) return false;
    return a.size() >= 7u + (l - 4u);
}

void Exchange(fuzz::Input& in) {
    const uint32_t out_size = in.U8() & 15;
    const size_t n = in.U8();
    std::vector<uint8_t> answer(in.rest(), in.rest() + (n < in.left() ? n : in.left()));
    in.Skip(n);
    static const uint8_t kPacket[3] = {0x01, 0x10, 0x00};  // Read Local Version
    if (!Accepted(answer, out_size, kPacket)) return;
    HAL_InitBoardInterrupts();
    UART_InitAll();
    PORT_Port* port = nullptr;
    if (PORT_OpenUart(1, &port, 0x61) != 0) fuzz::Finding("the UART port did not open");
    BT_CtrlPortOpen(port);
    plat::Board().uart.Inject(0, answer.data(), answer.size());
    uint8_t out[16];
    std::memset(out, 0xEE, sizeof out);
    const bool ok = BT_HciExchange(kPacket, sizeof kPacket, out_size == 0 ? nullptr : out, out_size);
    if (ok != (answer[6] == 0)) fuzz::Finding("the result is not the answer's status");
    const uint32_t ret = out_size == 0 ? 0 : answer[2] - 4u;
    if (std::memcmp(out, answer.data() + 7, ret) != 0) fuzz::Finding("return parameters changed");
    for (uint32_t i = ret; i < sizeof out; ++i) {
        if (out[i] != 0xEE) fuzz::Finding("written beyond the return parameters");
    }
}

void Receive(fuzz::Input& in) {
    g_stream = in.rest();
    g_stream_left = in.left();
    g_open = false;
    BT_HeapResetForTest();
    BT_InstallHeapCallbacks();
    BT_InstallOsPort();
    static const ClxStackConfig config = {&BT_PoolTable, BT_StackConstants, BT_ConfigLines};
    clxInstallConfig(&config);
    clxInstallTransportHooks(&kStream);
    clxCoreSetLinkHandlers(&kLinks);
    ClxHandle handle = nullptr;
    clxInitClarinoxBlue(nullptr, false, nullptr, nullptr, &handle, false);
    OS_SleepMs(20);  // the start; nothing from the input has been read yet
    uint32_t free_before[BT_POOL_ROWS];
    for (uint32_t r = 0; r < BT_POOL_ROWS; ++r) free_before[r] = clxPoolFreeBlocks(r);
    g_open = true;
    OS_SleepMs(2000);
    for (uint32_t r = 0; r < BT_POOL_ROWS; ++r) {
        if (clxPoolFreeBlocks(r) != free_before[r]) fuzz::Finding("pool blocks kept after the packets were handled");
    }
    clxCoreSetLinkHandlers(nullptr);
}

void Body() {
    fuzz::Input in(g_data, g_size);
    Exchange(in);
    Receive(in);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return -1;
    fuzz::InstallFatalStopHook();
    g_data = data;
    g_size = size;
    BT_ResetForTest();
    static const uint32_t kQueues[] = {OS_TASK_BLUETOOTH_MAIN};
    fuzz::RunOnBoard(&Body, kQueues, 1, 600000);
    BT_ResetForTest();
    return 0;
}
