#include "system/syserr_crashfile.h"

#include <algorithm>
#include <cstring>

#include <cyg/kernel/kapi.h>

#include "storage/fs_api.h"
#include "system/os_heap.h"
#include "system/os_ptr32.h"
#include "system/syserr.h"

namespace {

constexpr char kCrashFileName[] = "err/1";
constexpr char kNoDump[] = "\"No error dump found\"";

// The write: the saving task posts the file's creation to the "FILESYSTEM
// task"; the open's completion there posts the write of a heap copy of the
// text, whose completion closes the file, frees the copy and posts the
// semaphore the saving task waits on.
struct CrashFile {
    FS_Request request;
    cyg_sem_t written;
    uint8_t* text;
    uint32_t length;
};
CrashFile g_crash_file;

void CrashFileOpened(uint32_t code, FS_FileHandle* handle, FS_Request* request, uint32_t /*user*/) {
    if (code != FS_RESULT_OK || handle == nullptr) {
        SYSERR_Fatal(code, 0, SYSERR_HERE());
    }
    std::memset(request, 0, sizeof *request);
    request->completion = OS_FnToU32(&FS_CompleteWriteAndSignal);
    request->user = OS_PtrToU32(&g_crash_file.written);
    request->operand1 = OS_PtrToU32(handle);
    request->operand2 = 0;
    request->length = g_crash_file.length;
    request->data = g_crash_file.text;
    const uint32_t refused = FS_PostWrite(request);
    if (refused != 0) {
        SYSERR_Fatal(refused, 0, SYSERR_HERE());
    }
}

// Opens "err/1" for reading. An empty one counts as none: the file is created
// by one request and written by the next, and a power cut between the two
// leaves it empty (the record it would hold went with the RAM).
uint32_t OpenCrashFile(FS_FileHandle** handle) {
    const uint32_t code = FS_Open(handle, kCrashFileName);
    if (code != FS_RESULT_OK || *handle == nullptr || FS_Size(*handle) != 0) return code;
    FS_Close(handle);
    return FS_RESULT_NOT_FOUND;
}

}  // namespace

extern "C" {

bool SYSERR_WriteCrashFile(const char* text, uint32_t length) {
    CrashFile& f = g_crash_file;
    f.text = static_cast<uint8_t*>(OS_Malloc(length));
    std::memcpy(f.text, text, length);
    f.length = length;
    cyg_semaphore_init(&f.written, 0);
    std::memset(&f.request, 0, sizeof f.request);
    f.request.completion = OS_FnToU32(&CrashFileOpened);
    f.request.operand1 = OS_PtrToU32(kCrashFileName);
    const uint32_t refused = FS_PostCreate(&f.request);
    if (refused != 0) {
        SYSERR_Fatal(refused, 0, SYSERR_HERE());
    }
    cyg_semaphore_wait(&f.written);
    return true;
}

bool SYSERR_CrashFileExists(void) {
    FS_FileHandle* handle = nullptr;
    if (OpenCrashFile(&handle) != FS_RESULT_OK) return false;
    FS_Close(&handle);
    return true;
}

void SYSERR_DeleteEmptyCrashFile(void) {
    if (FS_Exists(kCrashFileName) && !SYSERR_CrashFileExists()) SYSERR_DeleteCrashFile(nullptr);
}

uint32_t SYSERR_ReadCrashDump(char* buffer, uint32_t offset, uint32_t size) {
    if (size == 0) SYSERR_Fatal(0, 0, SYSERR_HERE());
    FS_FileHandle* handle = nullptr;
    const uint32_t code = OpenCrashFile(&handle);
    if (code == FS_RESULT_NOT_FOUND) {
        if (offset != 0) {
            buffer[0] = 0;
            return 0;
        }
        // The notice, cut to the buffer like file content would be.
        const uint32_t n = std::min<uint32_t>(sizeof kNoDump - 1, size - 1);
        std::memcpy(buffer, kNoDump, n);
        buffer[n] = 0;
        return n;
    }
    if (code != FS_RESULT_OK || handle == nullptr) SYSERR_Fatal(code, 0, SYSERR_HERE());
    const uint32_t file_size = FS_Size(handle);
    const uint32_t n = std::min(file_size - std::min(offset, file_size), size - 1);
    if (n > 0) {
        const uint32_t read = FS_Read(handle, offset, n, buffer);
        if (read == FS_RESULT_DAMAGED) {
            // Reported by the read: the dump ends where the damage begins.
            FS_Close(&handle);
            buffer[0] = 0;
            return 0;
        }
        if (read != FS_RESULT_OK) SYSERR_Fatal(read, 0, SYSERR_HERE());
    }
    FS_Close(&handle);
    buffer[n] = 0;
    return n;
}

void SYSERR_DeleteCrashFile(void (*completion)(void)) {
    auto* request = static_cast<FS_Request*>(OS_Malloc(sizeof(FS_Request)));
    std::memset(request, 0, sizeof *request);
    request->completion = OS_FnToU32(&FS_CompleteFreeRequest);
    request->user = OS_FnToU32(completion);
    request->operand1 = OS_PtrToU32(kCrashFileName);
    const uint32_t refused = FS_PostDelete(request);
    if (refused != 0) SYSERR_Fatal(refused, 0, SYSERR_HERE());
}

}  // extern "C"
