// Over-the-air programming: state files, the switch trial word and the
// identity lookups (see the header).
#include "otap/otap_state.h"

#include <cstring>

#include "drivers/hal_tasks.h"
#include "otap/otap_file.h"
#include "storage/sflash.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_image_areas.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/syserr.h"

namespace {

// ---- state files

struct StateWrite {
    FS_Request request;
    OTAP_StateFileCompletion* completion;
    uint8_t* copy;
    uint32_t code;
};

// The write's completion comes back to the "FS_CLIENT task".
void StateWrittenStep(void* payload) {
    StateWrite* job = nullptr;
    std::memcpy(&job, payload, sizeof job);
    if (job->code != FS_RESULT_OK) SYSERR_Report(OTAP_ERR_STATE_FILE_WRITE, SYSERR_HERE(), job->code, 0);
    OTAP_StateFileCompletion* completion = job->completion;
    const bool ok = job->code == FS_RESULT_OK;
    OS_Free(job->copy);
    OS_Free(job);
    if (completion != nullptr) completion(ok);
}

void StateWritten(uint32_t code, FS_Request* request, uint32_t /*user*/) {
    auto* job = reinterpret_cast<StateWrite*>(request);
    job->code = code;
    void* p = OS_AllocCallMsg(OS_TASK_FS_CLIENT, &StateWrittenStep, sizeof job);
    std::memcpy(p, &job, sizeof job);
    OS_SendCallMsg(OS_TASK_FS_CLIENT);
}

// ---- the trial word

uint32_t TrialAddress() { return SYSERR_GetStoreBase() + SYSERR_GetStoreField(2); }

// A serial flash too small for the store areas has no trial word: reading
// it would be a range stop at every start. Such a word reads as the preset
// (idle) and is never written.
bool TrialWordExists() { return uint64_t{TrialAddress()} + 4 <= SF_GetSize(); }

}  // namespace

extern "C" {

// ---------------------------------------------------------------- state files

OTAP_StateFile* OTAP_StateFileOpen(const char* path, void* value, uint32_t size,
                                   OTAP_StateFileCompletion* completion) {
    // The file system's requests carry the name as a 32-bit pointer: the
    // heap copy (kept for the deletion) serves them all.
    const uint32_t n = static_cast<uint32_t>(std::strlen(path)) + 1;
    auto* copy = static_cast<char*>(OS_Malloc(n));
    std::memcpy(copy, path, n);
    FS_FileHandle* file = nullptr;
    bool ok = OTAP_OpenOrCreateSync(&file, copy) == FS_RESULT_OK && file != nullptr;
    const uint32_t stored = ok ? FS_Size(file) : 0;
    if (ok && stored != 0 && stored != size) {
        // Not the value's size (cut short, or another value's file): it is
        // made again, so that the value alone fills it.
        FS_Close(&file);
        ok = OTAP_DeleteSync(copy) == FS_RESULT_OK && OTAP_OpenOrCreateSync(&file, copy) == FS_RESULT_OK &&
             file != nullptr;
    }
    if (ok && stored != size) {
        // Empty or remade: the caller's value is written and the job starts
        // from its beginning.
        auto* bytes = static_cast<uint8_t*>(OS_Malloc(size == 0 ? 1 : size));
        std::memcpy(bytes, value, size);
        ok = OTAP_WriteAtSync(file, 0, bytes, size) == FS_RESULT_OK;
        OS_Free(bytes);
    } else if (ok && size != 0) {
        ok = FS_Read(file, 0, size, value) == FS_RESULT_OK;
    }
    if (!ok) {
        if (file != nullptr) FS_Close(&file);
        OS_Free(copy);
        return nullptr;
    }
    auto* state = static_cast<OTAP_StateFile*>(OS_Malloc(sizeof(OTAP_StateFile)));
    *state = OTAP_StateFile{file, copy, completion, OS_GetTimeMs()};
    return state;
}

void OTAP_StateFileWrite(OTAP_StateFile* state, const void* value, uint32_t size) {
    if (state == nullptr) SYSERR_Fatal(0, 0, SYSERR_HERE());
    if (state->file == nullptr) {
        SYSERR_Report(OTAP_ERR_STATE_FILE_NO_FILE, SYSERR_HERE(), 0, 0);
        return;
    }
    const uint64_t now = OS_GetTimeMs();
    if (now - state->lastWriteMs <= OTAP_STATE_WRITE_SPACING_MS) {
        if (state->completion != nullptr) state->completion(true);
        return;
    }
    state->lastWriteMs = now;
    auto* job = static_cast<StateWrite*>(OS_Calloc(1, sizeof(StateWrite)));
    job->completion = state->completion;
    job->copy = static_cast<uint8_t*>(OS_Malloc(size == 0 ? 1 : size));
    std::memcpy(job->copy, value, size);
    job->request.completion = OS_FnToU32(&StateWritten);
    job->request.operand1 = OS_PtrToU32(state->file);
    job->request.operand2 = 0;
    job->request.length = size;
    job->request.data = job->copy;
    if (FS_PostWrite(&job->request) != 0) {
        OTAP_StateFileCompletion* completion = job->completion;
        OS_Free(job->copy);
        OS_Free(job);
        if (completion != nullptr) completion(false);
    }
}

bool OTAP_StateFileClose(OTAP_StateFile** state) {
    if (state == nullptr || *state == nullptr) SYSERR_Fatal(0, 0, SYSERR_HERE());
    OTAP_StateFile* s = *state;
    bool deleted = false;
    if (s->file != nullptr) FS_Close(&s->file);
    if (s->path == nullptr) {
        SYSERR_Report(OTAP_ERR_STATE_FILE_NO_PATH, SYSERR_HERE(), 0, 0);
    } else {
        deleted = OTAP_DeleteSync(s->path) == FS_RESULT_OK;
        OS_Free(s->path);
    }
    OS_Free(s);
    *state = nullptr;
    return deleted;
}

// ---------------------------------------------------------------- trial word

uint32_t OTAP_TrialRead(void) {
    uint8_t b[4];
    be::Put32(b, OTAP_TRIAL_READ_PRESET);
    if (TrialWordExists()) FLASH_SerialFlashRead(TrialAddress(), b, sizeof b);
    return be::Get32(b);
}

void OTAP_TrialWrite(uint32_t value) {
    if (!TrialWordExists()) return;
    uint8_t b[4];
    be::Put32(b, value);
    FLASH_SerialFlashProgram(TrialAddress(), b, sizeof b);
}

void OTAP_TrialErase(void) {
    if (TrialWordExists()) FLASH_SerialFlashErase(TrialAddress());
}

void OTAP_TrialArm(void) {
    if (OTAP_TrialRead() == OTAP_TRIAL_ARMED) return;
    OTAP_TrialErase();
    OTAP_TrialWrite(OTAP_TRIAL_ARMED);
}

void OTAP_TrialStart(void) {
    const uint32_t w = OTAP_TrialRead();
    if (w != OTAP_TRIAL_ARMED) SYSERR_Fatal(0, w, SYSERR_HERE());
    OTAP_TrialWrite(OTAP_TRIAL_STARTED);
}

void OTAP_TrialClear(void) {
    if (OTAP_TrialRead() != OTAP_TRIAL_CLEARED) OTAP_TrialWrite(OTAP_TRIAL_CLEARED);
}

bool OTAP_TrialRunning(void) {
    const uint32_t w = OTAP_TrialRead();
    return w >= 2 && w <= 0x1F;
}

bool OTAP_TrialFailed(void) { return OTAP_TrialRead() == OTAP_TRIAL_EXHAUSTED; }

bool OTAP_TrialBootStep(void) {
    const uint32_t w = OTAP_TrialRead();
    if (w == OTAP_TRIAL_CLEARED) return true;
    if (w == OTAP_TRIAL_EXHAUSTED || w == OTAP_TRIAL_ARMED) return false;
    if (w > 0x1F) return true;
    const uint32_t next = w >> 1;
    OTAP_TrialWrite(next);
    return next != OTAP_TRIAL_EXHAUSTED;
}

bool OTAP_DatabaseUseAllowed(void) { return OTAP_TrialBootStep(); }

// ---------------------------------------------------------------- identity

bool OTAP_IsThisPlatform(uint32_t id) { return id == HAL_GetPlatformId(); }

const char* OTAP_NodeText(uint8_t node, uint32_t kind) {
    if (kind > 4) SYSERR_Fatal(0, kind, SYSERR_HERE());
    if (!OS_IsNodeListEmpty()) return nullptr;
    if (kind == 1) return OS_FindNodeRecordTail(node);
    if (kind == 3) return OS_FindNodeRecord(node);
    return nullptr;
}

}  // extern "C"
