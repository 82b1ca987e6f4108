// The programming session's stream decoder and copy engine: "w" and "ws"
// blocks (table values and schema records) and "cre" bitmaps into an update
// session of database 1 on the flash file system.
//
// Input: a flags byte (bit 0: commit at the end, else abort), then
// operations, each an op byte, a length byte and that many bytes:
//   op & 3 = 0: a first "w" block, the first byte the table selector;
//            1: a further block of the current stream;
//            2: a first "ws" block into table 0x10 narrowed to entry 1;
//            3: "cre" with the bytes as the bitmap.
// After each operation the "FS_CLIENT task"'s calls run until the session
// is idle. Each input is one storage run from an array holding the image.
// Findings: a fatal stop; a session that stays busy.
#include <cstdint>
#include <cstring>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "board_run.h"
#include "flash_run.h"
#include "fuzz_support.h"
#include "maintenance/pcprog.h"
#include "maintenance/pcprog_session.h"
#include "storage/db_fsclass.h"
#include "storage/db_image.h"
#include "storage/fs_class.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "tools/codeplug/db_image_builder.h"
#include "tools/codeplug/storage_pass.h"

namespace {

std::vector<uint8_t> g_base;
std::vector<uint8_t> g_image;
const uint8_t* g_data = nullptr;
size_t g_size = 0;

// ---- the image as the content of class 1 (first run only)

struct Put {
    FS_ClassJob job;
    uint32_t page;
    FS_ClassVersion* version;
    volatile bool done;
};
Put g_put;

void PutDurable(uint32_t) { g_put.done = true; }
void PutNext();
void PutBuffer(uint32_t code, FS_PageBuffer* buffer, uint32_t) {
    if (code != 0) fuzz::Finding("no page for the image");
    uint8_t page[FS_PAGE_DATA_BYTES];
    std::memset(page, 0xFF, sizeof page);
    const uint32_t at = g_put.page * FS_PAGE_DATA_BYTES;
    const uint32_t left = static_cast<uint32_t>(g_image.size()) - at;
    std::memcpy(page, g_image.data() + at, left < sizeof page ? left : sizeof page);
    FS_WritePageBytes(buffer, 0, FS_PAGE_DATA_BYTES, page);
    FS_ReleasePageBuffer(&buffer);
    ++g_put.page;
    PutNext();
}
void PutNext() {
    if (g_put.page * FS_PAGE_DATA_BYTES < g_image.size()) {
        FS_GetWritablePage(g_put.version, g_put.page, 0, &PutBuffer);
        return;
    }
    FS_CommitVersion(g_put.version, &PutDurable, 0);
}
void PutJob(FS_ClassJob*, uint32_t code, FS_ClassVersion* version) {
    if (code != 0) fuzz::Finding("class 1 not available");
    g_put.version = version;
    FS_FreeAllClassPages(version);
    g_put.page = 0;
    PutNext();
}
void PutImage() {
    g_put.done = false;
    g_put.job.cls = 1;
    g_put.job.function = &PutJob;
    FS_QueueClassJob(&g_put.job);
    while (!g_put.done) cyg_thread_delay(1);
}

// ---- one input

void Pump() {
    for (int round = 0; round < 200000; ++round) {
        const unsigned n = fuzz::RunCalls(OS_TASK_FS_CLIENT);
        if (n == 0 && !PCPROG_SessionBusy()) return;
        cyg_thread_delay(1);
    }
    fuzz::Finding("the session stays busy");
}

void Body() {
    const OS_TaskRecord* row = OS_GetTaskRecord(OS_TASK_FS_CLIENT);
    OS_QueueInit(OS_GetTaskQueue(OS_TASK_FS_CLIENT), row->pool.get(), row->pool_units, 0, 0, 0);
    DB_FsClassInstall();
    DB_LoadAll(0);
    PCPROG_SessionResetForTest();
    fuzz::Input in(g_data, g_size);
    const uint8_t flags = in.U8();
    static PCPROG_RecordCursor cursor;
    PCPROG_CursorInit(&cursor);
    PCPROG_BeginUpdate(&cursor);
    Pump();
    static uint8_t block[256];
    while (in.left() > 0) {
        const uint8_t op = in.U8();
        const size_t n = in.U8();
        const size_t take = n < in.left() ? n : in.left();
        std::memcpy(block, in.rest(), take);
        in.Skip(take);
        const uint32_t count = static_cast<uint32_t>(take);
        switch (op & 3) {
            case 0:
                if (count == 0) break;
                PCPROG_WriteBlock(&cursor, block[0], block + 1, count - 1, true);
                break;
            case 1: PCPROG_WriteBlockContinue(&cursor, block, count, false); break;
            case 2:
                if (PCPROG_SetRange(&cursor, 0x10, 1, 1, 0, 1) == PCPROG_OK) {
                    PCPROG_WriteBlockContinue(&cursor, block, count, true);
                }
                break;
            default: PCPROG_StartTableCopy(&cursor, block, count); break;
        }
        Pump();
    }
    if (flags & 1) {
        PCPROG_EndUpdate(&cursor);
    } else {
        PCPROG_AbortUpdate(&cursor);
    }
    Pump();
    PCPROG_AbortUpdate(&cursor);
    PCPROG_CursorRelease(&cursor);
    PCPROG_SessionResetForTest();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    codeplug::ImageBuilder b(1);
    auto& t = b.AddTable(0x10, 3, {{8, 1}, {4, 3, 1}, {32, 2}}, 0, 3);
    t.SetTableByte(0, 1).SetTableByte(1, 1).SetTableByte(2, 1);
    t.Set(0, 0, 0, 0xAB).SetArray(1, 0, {1, 2}).Set(2, 2, 1, 0x0D103E5E);
    b.AddTable(0x20, 2, {{16, 1}, {3, 4}}, 0, 1).SetTableByte(0, 2).Set(0, 0, 0, 0x1234);
    b.AddIdentity();
    g_image = b.Build();
    g_base = fuzz::MountedFlashBase();
    // The image on flash once: every input starts from it.
    fuzz::RunStorageFrom(g_base, &PutImage);
    g_base = fuzz::Snapshot(plat::MappedNorFlash());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 4096) return -1;
    g_data = data;
    g_size = size;
    fuzz::RunStorageFrom(g_base, &Body);
    return 0;
}
