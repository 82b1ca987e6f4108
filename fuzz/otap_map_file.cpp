// The transfer record of a file being received as it is read back from its
// map file ("ru/t/%08X.map") when the server offers the file again
// (`OTAP_TransferRead`, from the file's start).
//
// Input: the map file's bytes (at most 4096). Each input is one storage run
// of the kernel in virtual time with the file system mounted (a
// "FILESYSTEM task" serving call-messages).
// Findings: a fatal stop (among them a read past the file's end or an
// allocation the heap refuses); a record accepted whose repeated count
// differs from the head's, lies above the block limit or whose words are not
// all in the file; a missing count that is not the number of clear bits; a
// hole list outside the map or naming a present block; a record that does
// not write back to the file's bytes (the missing count recounted); a
// position beyond the file; a heap block left after the record is freed.
#include <cstdint>
#include <cstring>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "flash_run.h"
#include "fuzz_support.h"
#include "otap/otap_blockmap.h"
#include "otap/otap_file.h"
#include "otap/otap_range.h"
#include "storage/fs_api.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "tools/codeplug/storage_pass.h"

namespace {

constexpr uint32_t kMaxFile = 4096;
std::vector<uint8_t> g_base;
// Firmware memory (requests carry 32-bit pointers): static.
uint8_t g_file[kMaxFile];
uint32_t g_file_bytes;

uint32_t LiveBlocks() {
    OS_HeapStats heap;
    OS_HeapGetStats(&heap);
    return heap.live_count;
}

void CheckRecord(const OTAP_TransferRecord* r) {
    const OTAP_BlockMap* m = OTAP_TransferMap(r);
    const uint32_t blocks = OTAP_TransferBlocks(r);
    const uint32_t words = (blocks + 31) / 32;
    if (g_file_bytes < 22 || be::Get32(g_file + 18) != be::Get32(g_file + 4)) {
        fuzz::Finding("a record whose repeated count is not the head's");
    }
    if (blocks > OTAP_MAX_BLOCKS) fuzz::Finding("a record above the block limit");
    if (g_file_bytes < 26 + 4 * words) fuzz::Finding("a record whose words are not all in the file");
    uint32_t clear = 0;
    for (uint32_t i = 0; i < blocks; ++i) clear += OTAP_BlockMapTest(m, i) ? 0 : 1;
    if (OTAP_TransferMissing(r) != clear) fuzz::Finding("a missing count that is not the clear bits");
    uint32_t first = 0;
    if (OTAP_TransferFirstMissing(r, &first) != (clear != 0) || (clear != 0 && OTAP_BlockMapTest(m, first))) {
        fuzz::Finding("the first missing block is wrong");
    }
    if (words != 0) {
        OTAP_BlockRange* holes = OTAP_BlockMapHoles(m, 0xFFFFFFFF);
        uint32_t named = 0;
        for (const OTAP_BlockRange* h = holes; h != nullptr; h = h->next) {
            if (h->first > h->last || h->last >= blocks) fuzz::Finding("a hole outside the map");
            for (uint32_t i = h->first; i <= h->last; ++i) {
                if (OTAP_BlockMapTest(m, i)) fuzz::Finding("a hole names a present block");
            }
            named += h->last - h->first + 1;
        }
        if (named != clear) fuzz::Finding("the holes do not name every missing block");
        OTAP_RangeFreeList(holes);
    }
    // Written back: the file's bytes, the missing count recounted.
    OTAP_ByteChain chain{};
    const bool written = OTAP_TransferWrite(r, &chain);
    if (written != (words != 0)) fuzz::Finding("a map with words was not written back");
    if (written) {
        uint8_t* flat = OTAP_ChainFlatten(&chain);
        std::vector<uint8_t> expect(g_file, g_file + 26 + 4 * words);
        be::Put32(expect.data() + 22, clear);
        if (chain.length != expect.size() || std::memcmp(flat, expect.data(), expect.size()) != 0) {
            fuzz::Finding("the record writes back to other bytes");
        }
        OS_Free(flat);
    }
    OTAP_ChainFree(&chain);
}

void Body() {
    fuzz::MountFileSystem();
    FS_FileHandle* h = fuzz::WriteStoredFile("ru/t/0000ABCD.map", g_file, g_file_bytes);
    FS_Seek(h, 0);
    const uint32_t before = LiveBlocks();
    OTAP_TransferRecord* r = OTAP_TransferRead(h);
    if (FS_Tell(h) > g_file_bytes) fuzz::Finding("the position lies beyond the file");
    if (r != nullptr) {
        CheckRecord(r);
        OTAP_TransferFree(r);
    }
    if (LiveBlocks() != before) fuzz::Finding("a heap block is left after the record");
    FS_Close(&h);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_base = fuzz::MountedFlashBase();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::RunFileInput(g_base, data, size, g_file, kMaxFile, &g_file_bytes, &Body);
}
