// The BZDIFF40 applier on arbitrary patch bytes against a fixed old image
// in a RAM-backed area (16 KiB old content, 64 KiB area).
//
// Input: the patch file's bytes (at most 2048). Each input is one storage
// run of the kernel in virtual time with the file system mounted; the test
// thread serves the "FS_CLIENT task"'s call-messages, where the applier
// runs one step per message.
// Findings: a fatal stop; a result outside 0, 1, 3, 8, 9; no result; a byte
// programmed outside [0, new length) of the header; an old byte read
// outside the area; the state file left after the end; inflate buffers or
// heap blocks left.
#include <cstdint>
#include <cstring>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "board_run.h"
#include "flash_run.h"
#include "fuzz_support.h"
#include "otap/otap_file.h"
#include "otap/otap_inflate.h"
#include "otap/otap_patch.h"
#include "storage/fs_api.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"

namespace {

constexpr uint32_t kMaxFile = 2048;
constexpr uint32_t kArea = 0x10000;
std::vector<uint8_t> g_base;
uint8_t g_file[kMaxFile];
uint32_t g_file_bytes;
uint8_t g_old[kArea];
uint64_t g_limit;  // the header's new length
int g_result;

bool Read(uint32_t copy, uint32_t, uint32_t offset, void* buffer, uint32_t length) {
    if (copy != 0) fuzz::Finding("the other copy was read");
    if (uint64_t{offset} + length > kArea) return false;
    std::memcpy(buffer, g_old + offset, length);
    return true;
}

bool Write(uint32_t, uint32_t offset, const void*, uint32_t length) {
    if (uint64_t{offset} + length > g_limit) fuzz::Finding("programmed beyond the new content");
    return uint64_t{offset} + length <= kArea;
}

const OTAP_PatchFlash kRam{&Read, &Write};

void Done(uint8_t r) { g_result = r; }

uint32_t LiveBlocks() {
    OS_HeapStats heap;
    OS_HeapGetStats(&heap);
    return heap.live_count;
}

void Body() {
    OS_CreateMsgTask(OS_TASK_FS_CLIENT, &OS_UnexpectedMessage);
    fuzz::MountFileSystem();
    FS_FileHandle* h = fuzz::WriteStoredFile("ru/t/0000ABCD.dat", g_file, g_file_bytes);
    FS_Seek(h, 0);
    g_limit = 0;
    if (g_file_bytes >= 32) {
        const int32_t n = OTAP_ReadOfftin(g_file + 24);
        g_limit = n < 0 ? 0 : static_cast<uint64_t>(n);
    }
    const uint32_t before = LiveBlocks();
    OTAP_PatchSetFlashForTest(&kRam);
    g_result = -1;
    const OTAP_PatchRequest r{h, 2, 0, &Done};
    OTAP_ApplyBzdiff40Patch(&r);
    // Enough steps for every byte the area holds, a triple each way round.
    for (uint32_t idle = 0; g_result < 0 && idle < 1000;) {
        if (fuzz::RunCalls(OS_TASK_FS_CLIENT) == 0) {
            ++idle;
            cyg_thread_delay(1);
        } else {
            idle = 0;
        }
    }
    if (g_result < 0) fuzz::Finding("no result");
    if (g_result == 2 || (g_result > 3 && g_result != 8 && g_result != 9)) fuzz::Finding("an unknown result");
    if (FS_Exists(OTAP_PATCH_STATE_PATH)) fuzz::Finding("the state file is left");
    if (OTAP_InflateBuffersInUse() != 0) fuzz::Finding("inflate buffers are left");
    if (LiveBlocks() != before) fuzz::Finding("a heap block is left");
    OTAP_PatchSetFlashForTest(nullptr);
    FS_Close(&h);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_base = fuzz::MountedFlashBase();
    for (uint32_t i = 0; i < 0x4000; ++i) g_old[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    std::memset(g_old + 0x4000, 0xFF, kArea - 0x4000);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::RunFileInput(g_base, data, size, g_file, kMaxFile, &g_file_bytes, &Body);
}
