// The settings store's start-up load on any content of its file (object
// class 4), then a write of what was loaded and a second load: the second
// load must find every item as the first left it (set or not, same value).
//
// Input: the bytes of class 4 from page 0 (at most the class's 128 pages;
// the rest of the last page erased, the pages after it absent). Each input
// is one storage run of the kernel in virtual time.
#include <cstdint>
#include <cstring>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "flash_run.h"
#include "fuzz_support.h"
#include "plat/board.h"
#include "plat/kernel.h"
#include "platform/board/nor_flash.h"
#include "storage/fs_class.h"
#include "storage/nv_items.h"
#include "storage/nv_store.h"
#include "tools/codeplug/storage_pass.h"

namespace {

constexpr uint32_t kMaxBytes = 128 * NV_PAGE_BYTES;

// ---- class 4 written raw (a class job in the "DATABASE task")
struct Raw {
    FS_ClassJob job;
    FS_ClassVersion* version;
    const uint8_t* data;
    uint32_t pages;
    uint32_t page;
    volatile bool busy;
};
Raw g_raw;

void RawDone(uint32_t) { g_raw.busy = false; }
void RawPage(uint32_t code, FS_PageBuffer* buffer, uint32_t) {
    if (code != 0 || buffer == nullptr) fuzz::Finding("no writable page for the raw settings file");
    FS_WritePageBytes(buffer, 0, NV_PAGE_BYTES, g_raw.data + NV_PAGE_BYTES * g_raw.page);
    FS_ReleasePageBuffer(&buffer);
    if (++g_raw.page < g_raw.pages) {
        FS_GetWritablePage(g_raw.version, g_raw.page, 0, &RawPage);
        return;
    }
    for (uint32_t p = g_raw.pages; p < FS_ClassPageLimit(NV_FILE_CLASS); ++p) FS_FreeClassPage(g_raw.version, p);
    FS_CommitVersion(g_raw.version, &RawDone, 0);
}
void RawJob(FS_ClassJob*, uint32_t code, FS_ClassVersion* version) {
    if (code != 0) fuzz::Finding("no version for the raw settings file");
    g_raw.version = version;
    g_raw.page = 0;
    if (g_raw.pages == 0) {
        FS_FreeAllClassPages(version);
        FS_CommitVersion(version, &RawDone, 0);
        return;
    }
    FS_GetWritablePage(version, 0, 0, &RawPage);
}

void WriteRaw(const std::vector<uint8_t>& bytes) {
    g_raw.data = bytes.data();
    g_raw.pages = static_cast<uint32_t>(bytes.size() / NV_PAGE_BYTES);
    g_raw.busy = true;
    g_raw.job = FS_ClassJob{};
    g_raw.job.cls = NV_FILE_CLASS;
    g_raw.job.function = &RawJob;
    FS_QueueClassJob(&g_raw.job);
    while (g_raw.busy) cyg_thread_delay(1);
}

// Every item: whether it is set, then its value.
std::vector<uint8_t> Items() {
    std::vector<uint8_t> all;
    for (uint32_t i = 0; i < NV_ITEM_COUNT; ++i) {
        std::vector<uint8_t> value(NV_GetItemDescriptor(i)->size);
        all.push_back(NV_ReadItem(i, value.data(), static_cast<uint32_t>(value.size())) ? 1 : 0);
        all.insert(all.end(), value.begin(), value.end());
    }
    return all;
}

std::vector<uint8_t> g_file;
std::vector<uint8_t> g_base;  // the whole flash with a started volume

void Body() {
    WriteRaw(g_file);
    NV_ResetForTest();
    NV_Load();
    const std::vector<uint8_t> loaded = Items();
    // The file rewritten from what was loaded (a change record makes the
    // commit write even when nothing changed).
    static NV_ChangeRecord record;
    static volatile bool durable;
    durable = false;
    record = NV_ChangeRecord{};
    record.function = +[](NV_ChangeRecord*, uint32_t) { durable = true; };
    if (!NV_Begin()) fuzz::Finding("no transaction after the load");
    NV_Commit(&record);
    while (!durable) cyg_thread_delay(1);
    while (NV_IsWriteInProgress()) cyg_thread_delay(1);
    NV_ResetForTest();
    NV_Load();
    if (Items() != loaded) fuzz::Finding("the settings read back differ from those loaded");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    plat::NorFlash* nor = fuzz::SetUpQuickNorFlash();
    // The first start on the erased flash, once: every input starts from its result.
    if (codeplug::RunStoragePass([] {}) != plat::RunEnd::kStopped) fuzz::Finding("first storage run");
    g_base = fuzz::Snapshot(nor);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxBytes) return -1;
    g_file.assign(data, data + size);
    g_file.resize((size + NV_PAGE_BYTES - 1) / NV_PAGE_BYTES * NV_PAGE_BYTES, 0xFF);
    fuzz::RunStorageFrom(g_base, &Body);
    return 0;
}
