// A database class written back from a backup file
// (`OTAP_RestoreClassFromFile`) into class 3 (8 pages of 512 bytes), blank
// before the restore.
//
// Input: a flags byte (bit 0: wipe first), then the file's bytes (at most
// 8 records of 516 bytes and 4 more). Each input is one storage run of the
// kernel in virtual time with the file system mounted.
// Findings: a fatal stop; a completion other than once with 0 or 1; 1 for a
// file that is not a non-empty sequence of whole records with page numbers
// below 8, or 0 for one that is; after 1, a page that does not hold its last
// record's bytes (pages without a record stay blank); after 0, a page that
// is not blank (the class transaction was not aborted).
#include <cstdint>
#include <cstring>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "flash_run.h"
#include "fuzz_support.h"
#include "otap/otap_dbbackup.h"
#include "otap/otap_file.h"
#include "storage/fs_api.h"
#include "storage/fs_class.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "tools/codeplug/storage_pass.h"

namespace {

constexpr uint32_t kClass = 3;
constexpr uint32_t kPages = 8;
constexpr uint32_t kMaxFile = kPages * OTAP_BACKUP_RECORD_BYTES + 4;
constexpr const char* kPath = "ru/b/03";
std::vector<uint8_t> g_base;
// Firmware memory (requests carry 32-bit pointers): static.
uint8_t g_file[kMaxFile];
uint32_t g_file_bytes;
bool g_wipe;
volatile uint32_t g_completions;
volatile uint32_t g_result;

void Done(uint32_t result) {
    g_result = result;
    g_completions = g_completions + 1;
}

// Whether the file is a non-empty sequence of whole records naming pages
// of the class; expected holds the pages it leaves.
bool Valid(std::vector<std::vector<uint8_t>>* expected) {
    if (g_file_bytes == 0 || g_file_bytes % OTAP_BACKUP_RECORD_BYTES != 0) return false;
    for (uint32_t at = 0; at < g_file_bytes; at += OTAP_BACKUP_RECORD_BYTES) {
        const uint32_t page = be::Get32(g_file + at);
        if (page >= kPages) return false;
        (*expected)[page].assign(g_file + at + 4, g_file + at + OTAP_BACKUP_RECORD_BYTES);
    }
    return true;
}

void Body() {
    fuzz::MountFileSystem();
    OTAP_DbBackupResetForTest();
    FS_FileHandle* h = fuzz::WriteStoredFile(kPath, g_file, g_file_bytes);
    g_completions = 0;
    g_result = 0xFF;
    if (!OTAP_RestoreClassFromFile(kClass, h, &Done, g_wipe)) fuzz::Finding("the restore was refused");
    while (g_completions == 0) cyg_thread_delay(1);
    cyg_thread_delay(100);  // a second completion would come by now
    FS_Close(&h);
    if (g_completions != 1) fuzz::Finding("the completion did not run once");
    std::vector<std::vector<uint8_t>> expected(kPages, std::vector<uint8_t>(OTAP_BACKUP_PAGE_BYTES, 0xFF));
    const bool valid = Valid(&expected);
    if (g_result != (valid ? 1u : 0u)) fuzz::Finding("the result does not match the file");
    if (!valid) expected.assign(kPages, std::vector<uint8_t>(OTAP_BACKUP_PAGE_BYTES, 0xFF));
    FS_ClassVersion* v = FS_AcquireClass(kClass);
    if (v == nullptr) fuzz::Finding("the class is not available");
    static uint8_t page[OTAP_BACKUP_PAGE_BYTES];
    for (uint32_t p = 0; p < kPages; ++p) {
        FS_ReadClassPage(v, p, 0, sizeof page, page);
        if (std::memcmp(page, expected[p].data(), sizeof page) != 0) fuzz::Finding("a page does not hold what it should");
    }
    FS_ReleaseVersion(&v);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_base = fuzz::MountedFlashBase();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return -1;
    g_wipe = (data[0] & 1) != 0;
    return fuzz::RunFileInput(g_base, data + 1, size - 1, g_file, kMaxFile, &g_file_bytes, &Body);
}
