// The Bluetooth console bridge between a serial-port peer and the console
// pipe (port 10): what a peer sends goes into the pipe's receive side, what
// the console writes goes back in chunks of 128, one send in flight.
//
// Input: records, each a kind byte and a length byte n, then n bytes:
// kind % 5 = 0 bytes from the console peer, 1 from another device, 2 from
// address 0, 3 console output written to the pipe, 4 the link lost and the
// bridge opened again (no bytes). The sends go to a Bluetooth manager that
// has no link (each completes as failed, which lets the next chunk go).
// Findings: a fatal stop, AddressSanitizer, bytes in the pipe other than
// exactly the peer's, console output left in the pipe while the bridge is
// open, output taken while it is closed.
#include <cstdint>
#include <cstring>

#include "Bluetooth/bt_serial_peers.h"
#include "board_run.h"
#include "drivers/pipe_port.h"
#include "drivers/port.h"
#include "system/os_heap.h"
#include "tests/system/os_queue_drop.h"

namespace {

constexpr uint32_t kTasks[] = {OS_TASK_PERS, OS_TASK_BLUETOOTH_MAIN, OS_TASK_SISCM_LOW_LATENCY};
constexpr uint64_t kPeer = 0x0000AA0000000001;
constexpr uint64_t kOther = 0x0000AA0000000002;

const uint8_t* g_data;
size_t g_size;

// The tasks' calls until none is left (each completion posts the next step).
void Settle() {
    for (int round = 0; round < 64; ++round) {
        const unsigned n = fuzz::RunCalls(OS_TASK_PERS) + fuzz::RunCalls(OS_TASK_BLUETOOTH_MAIN);
        spine::DropQueued(OS_TASK_SISCM_LOW_LATENCY);
        if (n == 0) return;
    }
    fuzz::Finding("the bridge's calls do not settle");
}

void Body() {
    fuzz::Input in(g_data, g_size);
    PORT_PipeResetForTest();
    BT_SerialPeersResetForTest();
    PORT_Port* pipe = nullptr;
    if (PORT_OpenPipe(BT_CONSOLE_PORT, &pipe) != 0 || pipe == nullptr) fuzz::Finding("no pipe");
    BT_DataCallback* handler = BT_OpenConsoleBridge(kPeer);
    BT_ConsoleBridgeLinkUp(kPeer);
    bool open = true;
    while (in.left() > 0) {
        const uint8_t kind = in.U8() % 5;
        const uint8_t n = in.U8();
        uint8_t bytes[256] = {};
        const size_t take = n < in.left() ? n : in.left();
        std::memcpy(bytes, in.rest(), take);
        in.Skip(n);
        if (kind <= 2) {
            const uint64_t address = kind == 0 ? kPeer : kind == 1 ? kOther : 0;
            auto* copy = static_cast<uint8_t*>(OS_Malloc(n == 0 ? 1 : n));
            std::memcpy(copy, bytes, n);
            handler(address, copy, n);  // frees the copy
            uint8_t got[PIPE_RING] = {};
            const uint32_t count = PORT_Read(pipe, got, sizeof got);
            const bool expected = kind == 0 && open;
            if (count != (expected ? n : 0u) || (count != 0 && std::memcmp(got, bytes, count) != 0)) {
                fuzz::Finding("the pipe holds other bytes than the console peer's");
            }
        } else if (kind == 3) {
            const uint16_t taken = PORT_Write(pipe, bytes, n);
            if (!open && taken != 0) fuzz::Finding("output taken while the bridge is closed");
        } else {
            BT_CloseConsoleBridge(kPeer);
            open = false;
            Settle();
            if (in.left() > 0 && (in.rest()[0] & 1) != 0) {
                handler = BT_OpenConsoleBridge(kPeer);
                BT_ConsoleBridgeLinkUp(kPeer);
                open = true;
            }
        }
        Settle();
        if (open && PORT_GetTxSpace(pipe) != PIPE_RING) fuzz::Finding("console output stuck in the pipe");
    }
    BT_CloseConsoleBridge(kPeer);
    Settle();
    BT_SerialPeersResetForTest();
    PORT_Close(&pipe);
    PORT_PipeResetForTest();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192 || size == 0) return -1;
    g_data = data;
    g_size = size;
    fuzz::BareRun run;
    run.queues = kTasks;
    run.queue_count = 3;
    fuzz::RunBare(&Body, run);
    return 0;
}
