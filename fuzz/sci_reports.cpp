// The serial command interface's report builders fed message bodies of the
// radio (0x1D20, 0x2C49, 0x1C89, 0x2C02, 0x2C08, 0x2C38 and the other numbers it
// turns into frames), with a context on a port that keeps what it is given.
//
// Input: messages, each a number selector byte, a length byte and that many
// body bytes after the address block.
#include <cstdint>
#include <cstring>

#include "drivers/port.h"
#include "fuzz_support.h"
#include "maintenance/sci_commands.h"
#include "maintenance/sci_reports.h"
#include "system/os_msg.h"

namespace {

// The numbers fed: the report table's rows whose bodies carry no pointer.
constexpr uint16_t kNumbers[] = {0x1C1D, 0x1C6D, 0x1C80, 0x1C89, 0x1CAA, 0x1CDC, 0x1CDD, 0x1D20, 0x1D28,
                                 0x2C02, 0x2C05, 0x2C08, 0x2C38, 0x2C3A, 0x2C4E, 0x2C50, 0x2C54, 0x2C55,
                                 0x2C56, 0x2C49, 0x1C00, 0x2CFF};

uint32_t g_written = 0;

PORT_Ops MakeOps() {
    PORT_Ops ops{};
    ops.tx_space = [](PORT_Port*) { return 5000u; };
    ops.write = [](PORT_Port*, const uint8_t*, uint16_t n) {
        g_written += n;
        return static_cast<uint32_t>(n);
    };
    ops.get_id = [](PORT_Port* p) { return p->id; };
    ops.notify_tx = [](PORT_Port*, uint16_t, PORT_Callback*) {};
    return ops;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return -1;
    static const PORT_Ops ops = MakeOps();
    PORT_Port port{};
    PORT_InitHeader(&port, 0, &ops);
    SCI_Context context{};
    context.port = &port;
    context.escape_count = 3;
    context.escape_char = '+';
    context.reports_held = true;
    context.conventional = true;
    SCI_CommandsResetForTest();
    fuzz::Input in(data, size);
    while (in.left() > 0) {
        const uint16_t number = kNumbers[in.U8() % (sizeof kNumbers / sizeof kNumbers[0])];
        const size_t n = in.U8();
        uint8_t message[12 + 255] = {};
        const size_t take = n < in.left() ? n : in.left();
        std::memcpy(message + 12, in.rest(), take);
        in.Skip(take);
        auto* m = reinterpret_cast<OS_Message*>(message);
        *m = OS_Message{static_cast<uint16_t>(12 + take), number, 0};
        g_written = 0;
        SCI_HandlePersMessage(&context, m);
        // One frame and its prompt at most: 5 + payload + CR + '.'.
        if (g_written > 5 + 255 + 2) fuzz::Finding("a report wrote more than one frame");
    }
    SCI_CommandsResetForTest();
    return 0;
}
