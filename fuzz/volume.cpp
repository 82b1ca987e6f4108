// The flash file system's volume start (the scan of every block and the
// recovery of what a power loss interrupted) on a damaged NOR image, then
// every page of every class, the configuration databases' checked opens,
// the mount, the volume summary, every file read to its end, and one file
// opened for writing with a reserve (pages taken from the free-page pool).
//
// Input: a base byte (bit 0: 0 an erased flash, 1 the factory image with
// the default configuration databases written by the storage layers and the
// file system formatted by a mount), then
// patches of the file system's region: u32 offset (big-endian, taken modulo
// the region), u16 length, the bytes. Each input is one storage run of the
// kernel in virtual time (the "DATABASE task" and a "FILESYSTEM task"
// serving call-messages).
#include <cstdint>
#include <cstring>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "flash_run.h"
#include "fuzz_support.h"
#include "plat/board.h"
#include "plat/kernel.h"
#include "platform/board/nor_flash.h"
#include "sim/factory_image.h"
#include "storage/db_image.h"
#include "storage/fs_api.h"
#include "storage/fs_class.h"
#include "storage/fs_format.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "tools/codeplug/codeplug.h"

namespace {

constexpr uint32_t kRegionBase = 0x060000;
constexpr uint32_t kRegionBytes = 48 * FS_BLOCK_BYTES;

plat::NorFlash* g_nor = nullptr;
std::vector<uint8_t> g_base[2];

void ReadEveryClassPage() {
    static uint8_t page[FS_PAGE_DATA_BYTES];
    for (uint32_t cls = 0; cls < FS_CLASS_COUNT; ++cls) {
        FS_ClassVersion* v = FS_AcquireClass(cls);
        if (v == nullptr) continue;
        const uint32_t limit = FS_ClassPageLimit(cls);
        for (uint32_t p = 0; p < limit; ++p) FS_ReadClassPage(v, p, 0, sizeof page, page);
        FS_ReleaseVersion(&v);
    }
}

void OpenDatabases() {
    for (uint32_t db = 0; db < DB_COUNT; ++db) DB_InstallVersion(db, DB_OpenInstance(db, 1));
    char text[64];
    (void)DB_ReadText(1, sizeof text, text);
    for (uint32_t db = 0; db < DB_COUNT; ++db) DB_InstallVersion(db, nullptr);
}

void MountAndReadEveryFile() {
    fuzz::StartFilesystemTask();
    OS_PostCall(OS_TASK_FILESYSTEM, [](void*) {
        FS_ClearApiRam();
        FS_MountVolume();
    });
    while (!FS_IsMounted() || FS_IsFormatting()) cyg_thread_delay(1);
    FS_VolumeInfo info{};
    (void)FS_GetVolumeInfo(&info);
    FS_DirIterator it{};
    if (FS_ListBegin(&it, "") != FS_RESULT_OK) return;
    FS_DirListEntry entry{};
    static uint8_t buffer[4096];
    for (uint32_t files = 0; files < 4000 && FS_ListNext(&it, &entry); ++files) {
        FS_FileHandle* h = nullptr;
        if (FS_Open(&h, entry.name) != FS_RESULT_OK || h == nullptr) continue;
        const uint32_t size = FS_Size(h);
        for (uint32_t at = 0; at < size && at < (1u << 20);) {
            const uint32_t n = size - at < sizeof buffer ? size - at : static_cast<uint32_t>(sizeof buffer);
            if (FS_Read(h, at, n, buffer) != FS_RESULT_OK) break;
            at += n;
        }
        FS_Close(&h);
    }
    FS_ListEnd(&it);
}

// A new file opened for writing with two data pages reserved.
void CreateOneFile() {
    static FS_Request create;
    static char name[] = "fuzz/new";
    static volatile bool created;
    std::memset(&create, 0, sizeof create);
    created = false;
    create.operand1 = OS_PtrToU32(name);
    create.operand2 = 1000;
    create.completion = OS_FnToU32<FS_OpenCompletion>([](uint32_t, FS_FileHandle* handle, FS_Request*, uint32_t) {
        FS_Close(&handle);
        created = true;
    });
    if (FS_PostCreate(&create) != FS_RESULT_OK) return;
    while (!created) cyg_thread_delay(1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    g_nor = fuzz::SetUpQuickNorFlash();
    g_base[0] = fuzz::Snapshot(g_nor);
    // The factory image and the default configuration databases.
    sim::WriteFactoryImageIfBlank(*g_nor);
    codeplug::Config config;
    std::vector<std::string> errors;
    if (!codeplug::CompileConfig(codeplug::EmbeddedDefaultConfig(), config, errors)) fuzz::Finding("default text");
    std::string error;
    codeplug::RunStoragePass([&] {
        for (uint32_t db = 0; db < codeplug::kDatabases; ++db) {
            if (!codeplug::WriteDatabase(db, codeplug::BuiltInSchema(), config, error)) fuzz::Finding("base image");
        }
    });
    // The file system formatted by its first mount.
    codeplug::RunStoragePass(&MountAndReadEveryFile);
    g_base[1] = fuzz::Snapshot(g_nor);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 21)) return -1;
    fuzz::Input in(data, size);
    const std::vector<uint8_t>& base = g_base[in.U8() & 1];
    g_nor->PowerOn();
    g_nor->PokeBytes(0, base.data(), static_cast<uint32_t>(base.size()));
    while (in.left() >= 6) {
        const uint32_t offset = in.U32() % kRegionBytes;
        uint32_t length = in.U16();
        length = std::min<uint32_t>({length, static_cast<uint32_t>(in.left()), kRegionBytes - offset});
        g_nor->PokeBytes(kRegionBase + offset, in.rest(), length);
        in.Skip(length);
    }
    const plat::RunEnd end = codeplug::RunStoragePass(
        [] {
            ReadEveryClassPage();
            OpenDatabases();
            MountAndReadEveryFile();
            CreateOneFile();
        },
        3600u * 1000u);
    if (end != plat::RunEnd::kStopped) {
        std::fprintf(stderr, "storage run ended: %s\n", plat::RunEndName(end));
        fuzz::Finding("the storage run did not end normally");
    }
    return 0;
}
