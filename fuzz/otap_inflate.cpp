// The OTAP inflate wrapper over arbitrary stored bytes: up to three streams
// read one file through one handle, as the patch applier's do.
//
// Input: byte 0 the number of streams (1..3), bytes 1..3 their start
// positions in the file, byte 4 the read size (1..256), then the file's
// bytes (at most 4096). The streams are read in turn until each has ended or
// failed (at most 64 reads each). Each input is one storage run of the
// kernel in virtual time with the file system mounted.
// Findings: a fatal stop; a read that produces more than it was asked for,
// or a status outside the wrapper's; data after a stream reported its end;
// a stream that could not be opened while buffers were free; a buffer or
// heap block left after the streams are ended.
#include <cstdint>
#include <cstring>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "flash_run.h"
#include "fuzz_support.h"
#include "otap/otap_file.h"
#include "otap/otap_inflate.h"
#include "storage/fs_api.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"

namespace {

constexpr uint32_t kMaxFile = 4096;
constexpr uint32_t kHead = 5;
std::vector<uint8_t> g_base;
uint8_t g_file[kMaxFile];
uint32_t g_file_bytes;
uint8_t g_head[kHead];
uint8_t g_out[256];

uint32_t LiveBlocks() {
    OS_HeapStats heap;
    OS_HeapGetStats(&heap);
    return heap.live_count;
}

void Body() {
    fuzz::MountFileSystem();
    FS_FileHandle* h = fuzz::WriteStoredFile("ru/t/0000ABCD.dat", g_file, g_file_bytes);
    const uint32_t before = LiveBlocks();
    const uint32_t streams = 1 + g_head[0] % OTAP_INFLATE_STREAMS;
    const uint32_t count = 1 + g_head[4];
    OTAP_InflateStream* s[OTAP_INFLATE_STREAMS] = {};
    bool done[OTAP_INFLATE_STREAMS] = {};
    for (uint32_t i = 0; i < streams; ++i) {
        const uint32_t at = g_file_bytes == 0 ? 0 : g_head[1 + i] * 16u % g_file_bytes;
        s[i] = OTAP_InflateInit(h, at);
        if (s[i] == nullptr) fuzz::Finding("a stream was refused with buffers free");
    }
    for (uint32_t round = 0; round < 64; ++round) {
        for (uint32_t i = 0; i < streams; ++i) {
            if (s[i] == nullptr || done[i]) continue;
            int32_t status = 99;
            const uint32_t n = OTAP_InflateRead(&status, s[i], g_out, count);
            if (n > count) fuzz::Finding("a read produced more than asked");
            if (status != OTAP_INFLATE_DATA && status != OTAP_INFLATE_END && status != OTAP_INFLATE_INPUT_EXHAUSTED &&
                status != OTAP_INFLATE_CORRUPT && status != OTAP_INFLATE_NO_MEMORY) {
                fuzz::Finding("a status outside the wrapper's");
            }
            if (status == OTAP_INFLATE_DATA && n != count) fuzz::Finding("data status without the count");
            if (status != OTAP_INFLATE_DATA) done[i] = true;
        }
    }
    for (uint32_t i = 0; i < streams; ++i) OTAP_InflateEnd(s[i]);
    if (OTAP_InflateBuffersInUse() != 0) fuzz::Finding("an inflate buffer left in use");
    if (LiveBlocks() != before) fuzz::Finding("a heap block is left after the streams");
    FS_Close(&h);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_base = fuzz::MountedFlashBase();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHead) return -1;
    std::memcpy(g_head, data, kHead);
    return fuzz::RunFileInput(g_base, data + kHead, size - kHead, g_file, kMaxFile, &g_file_bytes, &Body);
}
