// Database backup files: the backup job (pages collected four at a time and
// appended to the file) and the restore job (a class job that writes each
// record's page and commits once the file has been read to its end).
#include "otap/otap_dbbackup.h"

#include <cstring>

#include "storage/fs_class.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

// A non-null object marks a backup as running; both the start check and the write completion rely
// on it.
struct Backup {
    OTAP_BackupCompletion* completion;
    FS_ClassVersion* object;
    // The next page to examine, not the last one saved. It is kept between batches so that each
    // one resumes where the previous stopped.
    uint32_t page;
    // Kept in static storage because the write outlives the call that posts it. Its address also
    // identifies the completion that belongs to this backup.
    FS_Request request;
    // Room for 4 x 516 = 2064 bytes. The contents must stay untouched until the write completes,
    // so the next batch is built only from the completion.
    uint8_t records[OTAP_BACKUP_BATCH_RECORDS * OTAP_BACKUP_RECORD_BYTES];
};

struct Restore {
    FS_FileHandle* file;
    OTAP_BackupCompletion* completion;
    uint32_t cls;
    // Still to be done. Cleared once the pages have been wiped, so the second run of the job goes
    // on to the records.
    bool wipe;
    bool checked;           // the file's first record has been seen whole
    FS_ClassVersion* pages;  // the page-writing handle while the job runs
    FS_ClassJob job;
};

struct Sync {
    OTAP_BackupCompletion* completion;
    uint32_t cls;  // the class whose unchanged commit is awaited
    FS_ClassJob job;
};

struct State {
    Backup backup;
    Restore restore;
    Sync sync;
};

State g;

// ---- backup ("FS_CLIENT task")

void EndBackup(uint32_t result) {
    FS_ReleaseHandle(&g.backup.object);
    OTAP_BackupCompletion* completion = g.backup.completion;
    g.backup.completion = nullptr;
    if (completion != nullptr) completion(result);
}

// Skips unused pages without using up a record slot. With six pages of which page 1 is unused, the
// first batch holds 0, 2, 3 and 4, the second holds page 5 in 516 bytes, and the third finds
// nothing and ends the backup with 1.
void RunBatch() {
    const uint32_t count = FS_GetClassPageCount(g.backup.object);
    uint32_t n = 0;
    while (n < OTAP_BACKUP_BATCH_RECORDS && g.backup.page < count) {
        const uint32_t page = g.backup.page++;
        if (!FS_IsPageUsed(g.backup.object, page)) continue;
        uint8_t* record = g.backup.records + n * OTAP_BACKUP_RECORD_BYTES;
        be::Put32(record, page);
        FS_ReadPage(g.backup.object, page, 0, OTAP_BACKUP_PAGE_BYTES, record + 4);
        ++n;
    }
    if (n == 0) {
        EndBackup(1);
        return;
    }
    // Writing at the current position puts each batch straight after the one before; the start
    // function seeks to 0 once.
    g.backup.request.operand2 = FS_POSITION_CURRENT;
    g.backup.request.length = n * OTAP_BACKUP_RECORD_BYTES;
    // A request that was not accepted is ended here. In the first batch this runs the completion
    // before OTAP_BackupClassToFile returns true.
    if (FS_PostWrite(&g.backup.request) != 0) EndBackup(0);
}

struct WriteResult {
    uint32_t code;
    uint32_t request;
};

void WrittenStep(void* payload) {
    WriteResult r;
    std::memcpy(&r, payload, sizeof r);
    // The object is tested as well as the address, because the static request keeps the same
    // address after a backup has ended. A foreign completion is reported and dropped, and a
    // running backup goes on.
    if (g.backup.object == nullptr || OS_U32ToPtr<FS_Request>(r.request) != &g.backup.request) {
        SYSERR_Report(OTAP_ERR_BACKUP_FOREIGN_WRITE, SYSERR_HERE(), r.code, r.request);
        return;
    }
    if (r.code != FS_RESULT_OK) {
        EndBackup(0);
        return;
    }
    RunBatch();
}

// The write's completion ("FILESYSTEM task"): the next batch runs in the
// "FS_CLIENT task".
void Written(uint32_t code, FS_Request* request, uint32_t /*user*/) {
    const WriteResult r{code, OS_PtrToU32(request)};
    void* p = OS_AllocCallMsg(OS_TASK_FS_CLIENT, &WrittenStep, sizeof r);
    std::memcpy(p, &r, sizeof r);
    OS_SendCallMsg(OS_TASK_FS_CLIENT);
}

// ---- restore ("DATABASE task")

void EndRestore(uint32_t result) {
    if (result != 1 && g.restore.pages != nullptr) FS_AbortHandle(&g.restore.pages);
    g.restore.pages = nullptr;
    g.restore.file = nullptr;
    OTAP_BackupCompletion* completion = g.restore.completion;
    g.restore.completion = nullptr;
    if (completion != nullptr) completion(result);
}

void Committed(uint32_t /*context*/) { EndRestore(1); }

void NextRecord();

void PageOpened(uint32_t code, FS_PageBuffer* buffer, uint32_t /*context*/) {
    if (g.restore.pages == nullptr) SYSERR_Fatal(0, code, SYSERR_HERE());
    if (code != FS_CODE_OK || buffer == nullptr) {
        // No flash page left for the write.
        EndRestore(0);
        return;
    }
    // NextRecord has consumed the 4-byte page number, so the current position is at the 512 data
    // bytes. They go straight into the page buffer.
    const bool read = FS_Read(g.restore.file, FS_POSITION_CURRENT, OTAP_BACKUP_PAGE_BYTES,
                              FS_PageBufferData(buffer)) == FS_RESULT_OK;
    // Done even when the read failed: EndRestore then aborts the class handle, and the half-filled
    // page goes with the transaction.
    FS_CommitPage(&buffer);
    if (!read) {
        EndRestore(0);
        return;
    }
    NextRecord();
}

void NextRecord() {
    const uint32_t size = FS_Size(g.restore.file);
    const uint32_t at = FS_Tell(g.restore.file);
    // The only way to success. A file of 1032 bytes is looked at with the position at 0, 516 and
    // 1032, and the third look commits.
    if (at >= size) {
        FS_ClassVersion* pages = g.restore.pages;
        // Cleared before the commit so that nothing can abort a handle already given away. The
        // file pointer stays set until Committed runs, which keeps a second restore out meanwhile.
        g.restore.pages = nullptr;
        FS_CommitHandle(pages, &Committed, 0);
        return;
    }
    // A file of 1000 bytes passes the first record and fails here with 484 bytes left; the page
    // already written is dropped by the abort.
    if (size - at < OTAP_BACKUP_RECORD_BYTES) {
        EndRestore(0);
        return;
    }
    uint8_t number[4];
    if (FS_Read(g.restore.file, FS_POSITION_CURRENT, sizeof number, number) != FS_RESULT_OK) {
        EndRestore(0);
        return;
    }
    const uint32_t page = be::Get32(number);
    if (page == 0xFFFFFFFF || page >= FS_GetClassPageCount(g.restore.pages)) {
        EndRestore(0);
        return;
    }
    FS_OpenPageWrite(g.restore.pages, page, 0, &PageOpened);
}

// Runs once without a wipe and twice with one: the first run clears the pages and requeues the
// job, the second receives a handle for the records.
void RestoreJob(FS_ClassJob* /*job*/, uint32_t code, FS_ClassVersion* pages) {
    if (code != FS_CODE_OK || pages == nullptr) {
        EndRestore(0);
        return;
    }
    g.restore.pages = pages;
    if (!g.restore.checked) {
        // A file without a whole record is refused before anything changes
        // (a wipe first would otherwise leave the database empty).
        if (FS_Size(g.restore.file) < OTAP_BACKUP_RECORD_BYTES) {
            EndRestore(0);
            return;
        }
        g.restore.checked = true;
    }
    if (g.restore.wipe) {
        FS_ClearAllPages(pages);
        // Must be cleared before the requeue, or the next run would wipe and requeue again without
        // end.
        g.restore.wipe = false;
        // The handle now belongs to the requeue. If the second run is refused, EndRestore finds no
        // handle to abort.
        g.restore.pages = nullptr;
        FS_RequeueHandle(pages, nullptr, 0, &g.restore.job);
        return;
    }
    NextRecord();
}

// ---- sync of the databases' classes ("DATABASE task")

void EndSync(uint32_t result) {
    OTAP_BackupCompletion* completion = g.sync.completion;
    g.sync = Sync{};
    if (completion != nullptr) completion(result);
}

void SyncClass();

// The unchanged version is on flash, and with it every earlier one.
void SyncCommitted(uint32_t /*context*/) {
    ++g.sync.cls;
    SyncClass();
}

void SyncJob(FS_ClassJob* /*job*/, uint32_t code, FS_ClassVersion* version) {
    if (code != FS_CODE_OK || version == nullptr) {
        EndSync(0);
        return;
    }
    FS_CommitHandle(version, &SyncCommitted, 0);
}

// Goes round by way of SyncJob and SyncCommitted, one class at a time: 0, 1, 2, 3, and at 4 the
// sync ends with 1. The next class is queued only after the previous commit has been reported.
void SyncClass() {
    if (g.sync.cls > OTAP_BACKUP_LAST_CLASS) {
        EndSync(1);
        return;
    }
    g.sync.job = FS_ClassJob{};
    g.sync.job.cls = g.sync.cls;
    g.sync.job.function = &SyncJob;
    FS_QueueClassJob(&g.sync.job);
}

}  // namespace

extern "C" {

bool OTAP_BackupClassToFile(uint32_t cls, FS_FileHandle* file, OTAP_BackupCompletion* completion) {
    if (g.backup.object != nullptr) SYSERR_Fatal(0, cls, SYSERR_HERE());
    if (cls > OTAP_BACKUP_LAST_CLASS) return false;
    g.backup.object = FS_AcquireClass(cls);
    // No completion has been stored yet, so a false return means that the caller gets no callback.
    if (g.backup.object == nullptr) return false;
    g.backup.completion = completion;
    g.backup.page = 0;
    FS_Seek(file, 0);
    g.backup.request = FS_Request{};
    g.backup.request.completion = OS_FnToU32(&Written);
    g.backup.request.operand1 = OS_PtrToU32(file);
    g.backup.request.data = g.backup.records;
    RunBatch();
    return true;
}

bool OTAP_RestoreClassFromFile(uint32_t cls, FS_FileHandle* file, OTAP_BackupCompletion* completion,
                               bool wipeFirst) {
    if (g.restore.file != nullptr || g.restore.pages != nullptr) SYSERR_Fatal(0, cls, SYSERR_HERE());
    if (cls > OTAP_BACKUP_LAST_CLASS) {
        // Only the databases' classes are written back.
        if (completion != nullptr) completion(0);
        return true;
    }
    g.restore.file = file;
    g.restore.completion = completion;
    g.restore.cls = cls;
    g.restore.wipe = wipeFirst;
    g.restore.checked = false;
    FS_Seek(file, 0);
    g.restore.job = FS_ClassJob{};
    g.restore.job.cls = cls;
    g.restore.job.function = &RestoreJob;
    FS_QueueClassJob(&g.restore.job);
    return true;
}

void OTAP_SyncDatabaseClasses(OTAP_BackupCompletion* completion) {
    // A null completion is refused because the non-null pointer is the busy mark; without one a
    // second sync could not be detected.
    if (g.sync.completion != nullptr || completion == nullptr) SYSERR_Fatal(0, g.sync.cls, SYSERR_HERE());
    g.sync.completion = completion;
    g.sync.cls = 0;
    SyncClass();
}

void OTAP_DbBackupResetForTest(void) { g = State{}; }
}
