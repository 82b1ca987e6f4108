// The OTAP file header parser over a stored file's bytes (header, extension
// entries, data), then the serialiser on what it parsed.
//
// Input: the file's bytes (at most 4096). Each input is one storage run of
// the kernel in virtual time with the file system mounted (a "FILESYSTEM
// task" serving call-messages); the file is written and parsed from its
// start.
// Findings: a fatal stop (among them a read past the file's end); a parsed
// header that leaves the position beyond the file or whose data does not fit
// in the file; a serialised header of another size than the header's size or
// whose CRC field is not its CRC; a heap block left after the header is
// freed.
#include <cstdint>
#include <cstring>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "flash_run.h"
#include "fuzz_support.h"
#include "otap/otap_file.h"
#include "storage/fs_api.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"

namespace {

constexpr uint32_t kMaxFile = 4096;
std::vector<uint8_t> g_base;
// Firmware memory (requests carry 32-bit pointers): static.
uint8_t g_file[kMaxFile];
uint32_t g_file_bytes;
uint8_t g_out[18 + 65536];

uint32_t LiveBlocks() {
    OS_HeapStats heap;
    OS_HeapGetStats(&heap);
    return heap.live_count;
}

void Body() {
    fuzz::MountFileSystem();
    FS_FileHandle* h = fuzz::WriteStoredFile("ru/t/0000ABCD.dat", g_file, g_file_bytes);
    FS_Seek(h, 0);
    const uint32_t before = LiveBlocks();
    OTAP_FileHeader* header = OTAP_ParseFileHeader(h);
    if (header != nullptr) {
        const uint32_t at = FS_Tell(h);
        if (at > g_file_bytes) fuzz::Finding("the position after the header lies beyond the file");
        if (uint64_t{at} + OTAP_FileHeaderDataLength(header) > g_file_bytes) fuzz::Finding("the data exceeds the file");
        const uint32_t size = OTAP_FileHeaderSize(header);
        if (size > sizeof g_out) fuzz::Finding("a header larger than any extension length");
        std::memset(g_out, 0xA5, sizeof g_out);
        OTAP_SerialiseFileHeader(header, g_out);
        if (size < sizeof g_out && g_out[size] != 0xA5) fuzz::Finding("serialised beyond the header's size");
        if (be::Get16(g_out + 16) != OTAP_FileHeaderCrc(header, g_out)) fuzz::Finding("a serialised header's CRC is off");
        if (be::Get32(g_out + 1) != OTAP_FileHeaderSufi(header)) fuzz::Finding("the SUFI did not come back");
        OTAP_FreeFileHeader(header);
    }
    if (LiveBlocks() != before) fuzz::Finding("a heap block is left after the header");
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
