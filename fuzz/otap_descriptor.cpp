// The OTAP descriptor readers over a stored file's bytes: the first input
// byte picks the reader (even: the manifest body's descriptor record with
// its check records, `OTAP_ReadDescriptor`; odd: the component descriptor,
// `OTAP_ReadComponentDescriptor`), the rest is the file, read from its
// start.
//
// Input: a selector byte and the file's bytes (at most 4096). Each input is
// one storage run of the kernel in virtual time with the file system
// mounted (a "FILESYSTEM task" serving call-messages).
// Findings: a fatal stop (among them a read past the file's end); a record
// that left the position beyond the file; counts that disagree with the
// lists the accessors copy; an item whose data the by-type accessor does not
// return; a check record with an unknown kind; a heap block left after the
// record is freed.
#include <cstdint>
#include <cstring>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "flash_run.h"
#include "fuzz_support.h"
#include "otap/otap_descriptor.h"
#include "otap/otap_file.h"
#include "storage/fs_api.h"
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
bool g_component;

uint32_t LiveBlocks() {
    OS_HeapStats heap;
    OS_HeapGetStats(&heap);
    return heap.live_count;
}

void CheckDescriptor(const OTAP_Descriptor* d) {
    static uint32_t types[256];
    static OTAP_ManifestCheck* checks[256];
    static uint8_t data[256];
    const uint32_t items = OTAP_DescriptorItemTypes(d, types);
    if (items != OTAP_DescriptorItemCount(d)) fuzz::Finding("the item list and its count disagree");
    if (OTAP_DescriptorChecks(d, checks) != OTAP_DescriptorCheckCount(d)) {
        fuzz::Finding("the check list and its count disagree");
    }
    for (uint32_t i = 0; i < OTAP_DescriptorCheckCount(d); ++i) {
        if (checks[i]->kind > OTAP_CHECK_VERSION) fuzz::Finding("a check record of an unknown kind");
        if (std::strlen(checks[i]->name) != checks[i]->nameLength) fuzz::Finding("a check name of another length");
    }
    for (uint32_t i = 0; i < items; ++i) {
        if (OTAP_DescriptorItemTypeAt(d, i) != types[i]) fuzz::Finding("the item at a position is another");
        const uint32_t n = OTAP_DescriptorItemData(d, types[i], data);
        if (n != OTAP_DescriptorItemLength(d, types[i])) fuzz::Finding("an item's data is not its length");
        if (n != 0 && !OTAP_DescriptorItemHasByte(d, types[i], data[0])) fuzz::Finding("an item lacks its own byte");
        if (n == 0 && !OTAP_DescriptorItemHasByte(d, types[i], 0x5A)) fuzz::Finding("an empty item does not apply");
    }
    if (OTAP_DescriptorItemTypeAt(d, items) != 0xFFFFFFFF) fuzz::Finding("an item past the count");
}

void Body() {
    fuzz::MountFileSystem();
    FS_FileHandle* h = fuzz::WriteStoredFile("ru/t/0000ABCD.dat", g_file, g_file_bytes);
    FS_Seek(h, 0);
    const uint32_t before = LiveBlocks();
    if (g_component) {
        OTAP_ComponentDescriptor* c = OTAP_ReadComponentDescriptor(h);
        if (c != nullptr) {
            if (c->payloadPosition > g_file_bytes) fuzz::Finding("the payload starts beyond the file");
            OS_Free(c);
        }
    } else {
        OTAP_Descriptor* d = OTAP_ReadDescriptor(h);
        if (d != nullptr) {
            CheckDescriptor(d);
            OTAP_FreeDescriptor(d);
        }
    }
    if (FS_Tell(h) > g_file_bytes) fuzz::Finding("the position lies beyond the file");
    if (LiveBlocks() != before) fuzz::Finding("a heap block is left after the record");
    FS_Close(&h);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_base = fuzz::MountedFlashBase();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return -1;
    g_component = (data[0] & 1) != 0;
    return fuzz::RunFileInput(g_base, data + 1, size - 1, g_file, kMaxFile, &g_file_bytes, &Body);
}
