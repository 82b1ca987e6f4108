// Shared by the fuzz targets over bytes stored in the NOR flash: the board
// set up with the flash in process memory at the shortest busy times, copies
// of the array, and the "FILESYSTEM task" serving call-messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "fuzz_support.h"
#include "otap/otap_file.h"
#include "plat/board.h"
#include "platform/board/nor_flash.h"
#include "storage/fs_api.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "tools/codeplug/storage_pass.h"

namespace fuzz {

// The board with the NOR flash in memory, its busy times as short as the
// device model allows: the inputs are about the bytes, and every status poll
// of a wait costs a register access.
inline plat::NorFlash* SetUpQuickNorFlash() {
    if (!plat::SetUpBoard(nullptr)) Finding("cannot set up the board");
    plat::NorFlash* nor = plat::MapNorFlashMemory();
    plat::NorTiming quick;
    quick.program_word = 1;
    quick.program_otp = 1;
    quick.erase_small = quick.erase_large = 16;
    quick.suspend_latency = 1;
    nor->SetTiming(quick);
    return nor;
}

// The whole array as it is now.
inline std::vector<uint8_t> Snapshot(const plat::NorFlash* nor) {
    std::vector<uint8_t> v(plat::NorFlash::kSize);
    for (uint32_t a = 0; a < plat::NorFlash::kSize; ++a) v[a] = nor->PeekByte(a);
    return v;
}

// A storage run of `body` on the NOR flash powered on with `base` in its
// array; a run that does not end with the body's end is a finding.
inline void RunStorageFrom(const std::vector<uint8_t>& base, void (*body)()) {
    plat::NorFlash* nor = plat::MapNorFlashMemory();
    nor->PowerOn();
    nor->PokeBytes(0, base.data(), static_cast<uint32_t>(base.size()));
    const plat::RunEnd end = codeplug::RunStoragePass(body, 3600u * 1000u);
    if (end != plat::RunEnd::kStopped) {
        std::fprintf(stderr, "storage run ended: %s\n", plat::RunEndName(end));
        Finding("the storage run did not end normally");
    }
}

// An input of at most `max` bytes that becomes a stored file's bytes: kept
// in `file` (firmware memory, static: requests carry 32-bit pointers) with
// its length in *length, then the storage run of `body` from `base`. A longer
// input is refused (-1: not added to the corpus).
inline int RunFileInput(const std::vector<uint8_t>& base, const uint8_t* data, size_t size, uint8_t* file,
                        uint32_t max, uint32_t* length, void (*body)()) {
    if (size > max) return -1;
    *length = static_cast<uint32_t>(size);
    if (size != 0) std::memcpy(file, data, size);
    RunStorageFrom(base, body);
    return 0;
}

// Creates the file (or opens it) and writes the bytes into it; either
// failing is a finding. The handle is left at the end of what was written.
inline FS_FileHandle* WriteStoredFile(const char* path, const uint8_t* bytes, uint32_t length) {
    FS_FileHandle* h = nullptr;
    if (OTAP_OpenOrCreateSync(&h, path) != FS_RESULT_OK) Finding("the file was not created");
    if (length != 0 && OTAP_WriteSync(h, bytes, length) != FS_RESULT_OK) Finding("the file was not written");
    return h;
}

// A task on a thread of its own at its priority, serving call-messages
// only (one thread a task and stack size: the thread is started once).
template <uint32_t kTask, size_t kStackBytes>
inline void StartCallTask(const char* name) {
    OS_CreateMsgTask(kTask, &OS_UnexpectedMessage);
    const OS_TaskRecord* row = OS_GetTaskRecord(kTask);
    alignas(16) static uint8_t stack[kStackBytes];
    static cyg_thread thread;
    static cyg_handle_t handle;
    cyg_thread_create(
        row->priority,
        [](cyg_addrword_t) {
            for (;;) {
                OS_Message* msg = OS_ReceiveOwnMessage();
                if (msg->number == OS_MSG_CALL) {
                    const auto* call = reinterpret_cast<const OS_CallMessage*>(msg);
                    reinterpret_cast<OS_CallFunction*>(static_cast<uintptr_t>(call->function))(call->payload.get());
                }
                OS_FreeOwnMessage(msg);
            }
        },
        reinterpret_cast<cyg_addrword_t>(row), const_cast<char*>(name), stack, sizeof stack, &handle, &thread);
    cyg_thread_resume(handle);
}

// The "FILESYSTEM task" on a thread of its own: call-messages only.
inline void StartFilesystemTask() { StartCallTask<OS_TASK_FILESYSTEM, 32768>("FILESYSTEM service"); }

// The body of a first storage run: the file system mounted (formatted on a
// blank array) by its "FILESYSTEM task", its RAM as at power-on (the runs
// share the process).
inline void MountFileSystem() {
    StartFilesystemTask();
    OS_PostCall(OS_TASK_FILESYSTEM, [](void*) {
        FS_ClearApiRam();
        FS_MountVolume();
    });
    while (!FS_IsMounted() || FS_IsFormatting()) cyg_thread_delay(1);
}

// The array of a freshly mounted file system on the quick board, with the
// fatal-stop hook installed: the state every input of a file target starts
// from.
inline std::vector<uint8_t> MountedFlashBase() {
    InstallFatalStopHook();
    plat::NorFlash* nor = SetUpQuickNorFlash();
    if (codeplug::RunStoragePass(&MountFileSystem) != plat::RunEnd::kStopped) Finding("first storage run");
    return Snapshot(nor);
}

}  // namespace fuzz
