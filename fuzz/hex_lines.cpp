// Bytes received on a hex-line port with the external link registered:
// line collection, hex decoding and the external link's decoders.
//
// Input: reads, each a length byte then that many bytes received at once.
// Every record the link delivers is one of the received types, a type-9
// record never carries more than 24 payload bytes, and every block is
// freed (ASan sees a leak or a double free).
#include <cstdint>
#include <cstring>

#include "board_run.h"
#include "fuzz_support.h"
#include "net/hexline.h"
#include "net/portmgr.h"
#include "net/xlink.h"
#include "system/os_heap.h"
#include "tests/support/fake_port.h"

namespace {

const uint8_t* g_data;
size_t g_size;
fakeport::FakePort g_port;
constexpr uint32_t kQueues[] = {OS_TASK_PERS, OS_TASK_CP};

void Client(const XLINK_Received* r) {
    uint8_t* record = r->record.get();
    switch (r->type) {
        case 3: case 6: case 7: break;
        case 9:
            if (record[32] > XLINK_PAYLOAD_MAX) fuzz::Finding("a type-9 record with more than 24 payload bytes");
            break;
        default: fuzz::Finding("a record of a type the link does not receive");
    }
    OS_Free(record);
}

void Run() {
    while (fuzz::RunCalls(OS_TASK_PERS) + fuzz::RunCalls(OS_TASK_CP) != 0) {
    }
}

void Body() {
    PORTMGR_ResetForTest();
    XLINK_ResetForTest();
    g_port = fakeport::FakePort{};
    fakeport::InitFake(&g_port, 1);
    PORTMGR_TestSetPort(1, PORTMGR_NO_FUNCTION, &g_port.header);
    XLINK_Open(&g_port.header);
    XLINK_PostRegister(Client);
    Run();
    fuzz::Input in(g_data, g_size);
    while (in.left() > 0) {
        const size_t n = in.U8();
        const size_t take = n < in.left() ? n : in.left();
        const uint8_t* bytes = in.rest();
        in.Skip(take);
        if (take == 0) continue;  // the notification fires only for waiting bytes
        g_port.rx.insert(g_port.rx.end(), bytes, bytes + take);
        fakeport::FireRx(&g_port);
        Run();
        if (g_port.rx_callback == nullptr) fuzz::Finding("the receive notification was not armed again");
    }
    PORTMGR_ResetForTest();
    XLINK_ResetForTest();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 14) return -1;
    g_data = data;
    g_size = size;
    fuzz::BareRun run;
    run.queues = kQueues;
    run.queue_count = 2;
    fuzz::RunBare(&Body, run);
    return 0;
}
