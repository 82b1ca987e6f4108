// The event journal's restart scan of a stored journal file (the slot after
// the newest record, found by the lap parity, unused and torn slots), then
// records written from the position it found and a second restart.
//
// Input: a byte choosing the journal type (its index in the table, modulo
// 5), then the file's bytes. Each input is one storage run of the kernel in
// virtual time with the file system mounted (a "FILESYSTEM task" serving
// call-messages), the settings loaded and every journal type enabled.
#include <cstdint>
#include <cstring>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "flash_run.h"
#include "fuzz_support.h"
#include "plat/board.h"
#include "plat/kernel.h"
#include "platform/board/nor_flash.h"
#include "storage/fs_api.h"
#include "storage/nv_store.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/smlog.h"
#include "tools/codeplug/storage_pass.h"

namespace {

constexpr uint32_t kTypes[SMLOG_TYPES] = {7, 1, 5, 6, 3};

constexpr uint32_t kMaxFile = 140000;  // beyond the largest store

std::vector<uint8_t> g_base;
const SMLOG_LogType* g_type;
// Firmware memory (requests carry 32-bit pointers): static.
uint8_t g_file[kMaxFile];
uint32_t g_file_bytes;
FS_FileHandle* g_handle;

// The "FILESYSTEM task" (call-messages only), the mount and the settings.
void Mount() {
    fuzz::StartFilesystemTask();
    OS_PostCall(OS_TASK_FILESYSTEM, [](void*) {
        FS_ClearApiRam();  // its RAM as at power-on (the runs share the process)
        FS_MountVolume();
    });
    while (!FS_IsMounted() || FS_IsFormatting()) cyg_thread_delay(1);
    NV_ResetForTest();
    NV_Load();
}

bool AllActive() {
    for (uint32_t t : kTypes) {
        if (!SMLOG_GetLogType(t)->state->active) return false;
    }
    return true;
}

void WaitIdle(const SMLOG_LogType* t) {
    while (t->state->flushing || t->state->creating) cyg_thread_delay(1);
}

// Settings as after the defaults: journaling on, every type; the files made.
void FirstStart() {
    Mount();
    if (!NV_Begin()) fuzz::Finding("no settings transaction");
    const uint8_t one = 1;
    uint32_t mask = 0;
    for (uint32_t t : kTypes) mask |= 1u << t;
    NV_WriteItem(SMLOG_ITEM_DEFAULTS_APPLIED, &one, 1);
    NV_WriteItem(SMLOG_ITEM_ENABLED, &one, 1);
    NV_WriteItem(SMLOG_ITEM_TYPE_MASK, &mask, sizeof mask);
    NV_Commit(nullptr);
    while (NV_IsWriteInProgress()) cyg_thread_delay(1);
    SMLOG_ResetForTest();
    SMLOG_Init();
    while (!AllActive()) cyg_thread_delay(1);
}

volatile bool g_done;
FS_Request g_request;

// The type's file replaced by the input's bytes.
void PutFile(const SMLOG_LogType* t) {
    g_done = false;
    g_handle = nullptr;
    g_request = FS_Request{};
    g_request.operation = FS_OP_OPEN_WRITE;
    g_request.completion = OS_FnToU32(+[](uint32_t code, FS_FileHandle* handle, FS_Request*, uint32_t user) {
        if (code != FS_RESULT_OK || handle == nullptr) fuzz::Finding("the journal file was not created");
        *OS_U32ToPtr<FS_FileHandle*>(user) = handle;
        g_done = true;
    });
    g_request.user = OS_PtrToU32(&g_handle);
    g_request.operand1 = OS_PtrToU32(t->topic);
    if (FS_PostCreate(&g_request) != 0) fuzz::Finding("create refused");
    while (!g_done) cyg_thread_delay(1);
    if (g_file_bytes != 0) {
        g_done = false;
        g_request = FS_Request{};
        g_request.operation = FS_OP_WRITE;
        g_request.completion = OS_FnToU32(+[](uint32_t code, FS_Request*, uint32_t) {
            if (code != FS_RESULT_OK) fuzz::Finding("the journal file was not written");
            g_done = true;
        });
        g_request.operand1 = OS_PtrToU32(g_handle);
        g_request.length = g_file_bytes;
        g_request.data = g_file;
        if (FS_PostWrite(&g_request) != 0) fuzz::Finding("write refused");
        while (!g_done) cyg_thread_delay(1);
    }
    FS_Close(&g_handle);
}

// A restart of the journal; the type's position must be a whole slot with
// room for a record.
void Restart(const SMLOG_LogType* t) {
    for (uint32_t k : kTypes) {
        SMLOG_TypeState& s = *SMLOG_GetLogType(k)->state;
        WaitIdle(SMLOG_GetLogType(k));
        if (s.file != nullptr) FS_Close(&s.file);
    }
    SMLOG_ResetForTest();
    SMLOG_Init();
    WaitIdle(t);
    const SMLOG_TypeState& s = *t->state;
    if (!s.active) fuzz::Finding("the journal type is not active after its restart");
    if (s.position % t->record_size != 0 || s.position + t->record_size > t->store_size) {
        fuzz::Finding("the restart scan gave a position that is not a slot");
    }
}

void Body() {
    Mount();
    SMLOG_ResetForTest();  // file handles of an earlier run are gone
    PutFile(g_type);
    Restart(g_type);
    for (uint8_t i = 0; i < 3; ++i) {
        uint8_t* cursor = nullptr;
        SMLOG_RecordBuffer* r = SMLOG_BeginRecord(g_type->type, &cursor);
        if (r == nullptr) fuzz::Finding("no record buffer");
        SMLOG_PutU8(&cursor, i);
        SMLOG_CommitRecord(r);
        WaitIdle(g_type);
    }
    Restart(g_type);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    plat::NorFlash* nor = fuzz::SetUpQuickNorFlash();
    if (codeplug::RunStoragePass(&FirstStart) != plat::RunEnd::kStopped) fuzz::Finding("first storage run");
    g_base = fuzz::Snapshot(nor);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > kMaxFile + 1) return -1;
    g_type = SMLOG_GetLogType(kTypes[data[0] % SMLOG_TYPES]);
    g_file_bytes = static_cast<uint32_t>(size - 1);
    if (g_file_bytes != 0) std::memcpy(g_file, data + 1, g_file_bytes);
    fuzz::RunStorageFrom(g_base, &Body);
    return 0;
}
