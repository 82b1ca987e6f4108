// A resumable job's state file ("/ru/t/patch_state") as the job opens it
// again after a restart (`OTAP_StateFileOpen`), then closes it at its end
// (`OTAP_StateFileClose`).
//
// Input: a byte whose low 4 bits are the value's size (0..15) and whose
// bit 7 leaves the file out, then the file's bytes (at most 64). Each input
// is one storage run of the kernel in virtual time with the file system
// mounted (a "FILESYSTEM task" serving call-messages).
// Findings: a fatal stop (among them a read past the file's end); a file the
// open refused (a file of another size is made again); a value other than
// the file's bytes when the file holds exactly the value's size, or other
// than the caller's initial value otherwise, and then a file that does not
// hold exactly that value; a close that did not delete the file; a heap
// block left after the close.
#include <cstdint>
#include <cstring>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "flash_run.h"
#include "fuzz_support.h"
#include "otap/otap_file.h"
#include "otap/otap_state.h"
#include "storage/fs_api.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "tools/codeplug/storage_pass.h"

namespace {

constexpr uint32_t kMaxFile = 64;
constexpr const char* kPath = "/ru/t/patch_state";
std::vector<uint8_t> g_base;
// Firmware memory (requests carry 32-bit pointers): static.
uint8_t g_file[kMaxFile];
uint32_t g_file_bytes;
uint32_t g_size;
bool g_absent;

uint32_t LiveBlocks() {
    OS_HeapStats heap;
    OS_HeapGetStats(&heap);
    return heap.live_count;
}

// The file's bytes now; false when it does not exist.
bool StoredBytes(std::vector<uint8_t>* out) {
    static char name[32];
    std::strcpy(name, kPath);
    FS_FileHandle* h = nullptr;
    if (FS_Open(&h, name) != FS_RESULT_OK) return false;
    out->assign(FS_Size(h), 0);
    static uint8_t buffer[kMaxFile];
    if (!out->empty() && FS_Read(h, 0, static_cast<uint32_t>(out->size()), buffer) != FS_RESULT_OK) {
        fuzz::Finding("the state file cannot be read back");
    }
    std::memcpy(out->data(), buffer, out->size());
    FS_Close(&h);
    return true;
}

void Body() {
    fuzz::MountFileSystem();
    if (!g_absent) {
        FS_FileHandle* h = fuzz::WriteStoredFile(kPath, g_file, g_file_bytes);
        FS_Close(&h);
    }
    uint8_t initial[16];
    for (uint32_t i = 0; i < sizeof initial; ++i) initial[i] = static_cast<uint8_t>(0xA0 + i);
    static uint8_t value[16];
    std::memcpy(value, initial, sizeof value);
    const uint32_t before = LiveBlocks();
    OTAP_StateFile* state = OTAP_StateFileOpen(kPath, value, g_size, nullptr);
    if (state == nullptr) fuzz::Finding("the state file was refused");
    const bool kept = !g_absent && g_file_bytes == g_size && g_size != 0;
    const uint8_t* expect = kept ? g_file : initial;
    if (std::memcmp(value, expect, g_size) != 0) fuzz::Finding("the value is not the one expected");
    if (std::memcmp(value + g_size, initial + g_size, sizeof value - g_size) != 0) {
        fuzz::Finding("bytes past the value changed");
    }
    std::vector<uint8_t> stored;
    if (!StoredBytes(&stored)) fuzz::Finding("the state file is missing after the open");
    if (stored != std::vector<uint8_t>(expect, expect + g_size)) fuzz::Finding("the file does not hold the value");
    if (!OTAP_StateFileClose(&state) || state != nullptr) fuzz::Finding("the close failed");
    if (StoredBytes(&stored)) fuzz::Finding("the state file is left after the close");
    if (LiveBlocks() != before) fuzz::Finding("a heap block is left after the close");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_base = fuzz::MountedFlashBase();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return -1;
    g_size = data[0] & 0x0F;
    g_absent = (data[0] & 0x80) != 0;
    return fuzz::RunFileInput(g_base, data + 1, size - 1, g_file, kMaxFile, &g_file_bytes, &Body);
}
