// The serial programming protocol's reading loop, decoding and commands over
// arbitrary byte streams, against a RAM-backed database 1.
//
// Input: a set-up byte (bit 0: the internal link, port 3, else port 0;
// bit 1: a type-1 key in the key store, so that authentication is asked
// for; bit 2: the write lock), then reads, each a length byte and that
// many bytes arriving on the port. After each read the "FS_CLIENT task"'s
// calls run and the port's notices fire until nothing is left to do.
// Findings: a fatal stop, a frame that does not end in CR or the prompt, an
// input length beyond the buffer.
#include <cstdint>
#include <cstring>
#include <vector>

#include "board_run.h"
#include "port_run.h"
#include "drivers/hal_keystore.h"
#include "maintenance/pcprog.h"
#include "net/portmgr.h"
#include "storage/db_image.h"
#include "storage/db_memimage.h"
#include "system/os_callafter.h"
#include "system/os_identity.h"
#include "tools/codeplug/db_image_builder.h"

namespace {

const uint8_t* g_data = nullptr;
size_t g_size = 0;
std::vector<uint8_t> g_image;

void Body() {
    OS_CallAfterInit();  // the rate change and the restart request wait on it
    fuzz::Input in(g_data, g_size);
    const uint8_t setup = in.U8();
    DB_MemReset();
    DB_SetClassAccess(DB_MemClassAccess());
    DB_SetUseAllowedCheck(nullptr);
    DB_LoadAll(1);
    DB_MemSetImage(1, g_image.data(), static_cast<uint32_t>(g_image.size()));
    DB_InstallVersion(1, DB_OpenInstance(1, 1));
    OS_SetFactorySerial(4711);
    PORTMGR_ResetForTest();
    PCPROG_ResetForTest();
    HAL_KeyStoreResetForTest();
    PCPROG_SetWriteLock((setup & 4) != 0);
    if (setup & 2) {
        const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        HAL_KeyStoreSet(1, 0x42, key, sizeof key);
    }
    fakeport::FakePort& port = fuzz::BindFakePort((setup & 1) ? 3 : 0, PCPROG_FUNCTION, &PCPROG_ServiceOps);
    while (in.left() > 0) {
        fuzz::FeedRead(in, port);
        fuzz::SettlePort(port, {OS_TASK_FS_CLIENT});
        fuzz::RunCalls(OS_TASK_SISCM_LOW_LATENCY);
        const PCPROG_Session* s = PCPROG_GetSession();
        if (s == nullptr) fuzz::Finding("the session went");
        if (s->input_length > PCPROG_INPUT_BYTES) fuzz::Finding("input beyond the buffer");
        if (!port.written.empty() && port.written.back() != 0x0D && port.written.back() != '>') {
            fuzz::Finding("output that ends inside a frame");
        }
        port.written.clear();
    }
    PORTMGR_ResetForTest();
    PCPROG_ResetForTest();
    HAL_KeyStoreResetForTest();
    PCPROG_SetWriteLock(false);
    DB_SetClassAccess(nullptr);
    DB_MemReset();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    codeplug::ImageBuilder b(1);
    auto& t = b.AddTable(0x10, 3, {{8, 1}, {4, 3, 1}, {32, 2}});
    t.Set(0, 0, 0, 0xAB).SetArray(1, 0, {1, 2}).Set(0, 1, 0, 0x3E).Set(2, 2, 1, 0x0D103E5E);
    b.AddTable(0x20, 1, {{16, 1}}).Set(0, 0, 0, 0x1234);
    b.AddIdentity();
    g_image = b.Build();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 14) return -1;
    g_data = data;
    g_size = size;
    static const uint32_t kQueues[] = {OS_TASK_FS_CLIENT, OS_TASK_SISCM_LOW_LATENCY};
    fuzz::RunOnBoard(&Body, kQueues, 2);
    return 0;
}
