// Activation requests, external access, database backup and restore jobs,
// overlay switch and revert.
#include "otap/otap_activation.h"

#include "drivers/hal_tasks.h"
#include "otap/otap_areas.h"
#include "otap/otap_dbbackup.h"
#include "otap/otap_file.h"
#include "otap/otap_jobs.h"
#include "otap/otap_entity.h"
#include "otap/otap_log.h"
#include "otap/otap_manifest.h"
#include "otap/otap_patchlist.h"
#include "otap/otap_sequencer.h"
#include "otap/otap_state.h"
#include "otap/otap_update.h"
#include "signalling/sig_services.h"
#include "storage/fs_api.h"
#include "storage/nv_store.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

// The start-up code of the pending-activation start.
constexpr uint32_t OTAP_STARTUP_CODE_ACTIVATION = 8;

enum class Job : uint8_t { kNone, kBackup, kRestore };

struct State {
    Job job;
    uint32_t row;
    FS_FileHandle* file;
    OTAP_DbJobCallback* callback;
    NV_ChangeRecord commit;
};

State g;

const char* BackupPath(uint32_t row) {
    static char path[24];
    OTAP_BackupFilePath(OTAP_BACKUP_DATABASES[row], path, sizeof path);
    return path;
}

void EndJob(bool ok) {
    FS_Close(&g.file);
    if (!ok && g.job == Job::kBackup) {
        char dir[24];
        OTAP_BackupDirPath(dir, sizeof dir);
        OTAP_DeleteStoreFiles(dir);
    }
    OTAP_DbJobCallback* callback = g.callback;
    g = State{};
    if (callback != nullptr) callback(ok);
}

// ---- backup and restore: one row per step, each completion posted as a step

void BackupRow();
void RestoreRow();

// A row's completion in the "FS_CLIENT task": its file closed, then the
// running job's next row, or the job's end on a failure.
void RowStep(void* payload) {
    const uint32_t result = *static_cast<const uint32_t*>(payload);
    FS_Close(&g.file);
    if (result != 1) {
        EndJob(false);
        return;
    }
    ++g.row;
    if (g.job == Job::kBackup) {
        BackupRow();
    } else {
        RestoreRow();
    }
}

// "DATABASE task": a row's class job has ended.
void RowDone(uint32_t result) {
    void* p = OS_AllocCallMsg(OS_TASK_FS_CLIENT, &RowStep, sizeof result);
    *static_cast<uint32_t*>(p) = result;
    OS_SendCallMsg(OS_TASK_FS_CLIENT);
}

void BackupRow() {
    if (g.row == OTAP_BACKUP_ROWS) {
        EndJob(true);
        return;
    }
    if (OTAP_OpenOrCreateSync(&g.file, BackupPath(g.row)) != FS_RESULT_OK || g.file == nullptr ||
        !OTAP_BackupClassToFile(OTAP_BACKUP_DATABASES[g.row], g.file, &RowDone)) {
        EndJob(false);
    }
}

// ---- restore

void RestoreRow() {
    if (g.row == OTAP_BACKUP_ROWS) {
        EndJob(true);
        return;
    }
    if (FS_Open(&g.file, BackupPath(g.row)) != FS_RESULT_OK || g.file == nullptr) {
        EndJob(false);
        return;
    }
    OTAP_RestoreClassFromFile(OTAP_BACKUP_DATABASES[g.row], g.file, &RowDone, OTAP_BACKUP_WIPE_FIRST[g.row]);
}

void RestoreMarked(NV_ChangeRecord* /*record*/, uint32_t /*argument*/) {
    OS_PostCall(OS_TASK_FS_CLIENT, [](void*) { RestoreRow(); });
}

// ---- overlay

// The switch rule of one marker kind: 1 switched, 0 provisional accepted, 2
// failure.
uint32_t SwitchPair(uint32_t marker) {
    if (OTAP_IsLoadReady(marker)) {
        return OTAP_BankTransition(marker, 0) ? OTAP_OVERLAY_SWITCHED : OTAP_OVERLAY_FAILED;
    }
    if (OTAP_IsProvisional(marker)) {
        return OTAP_BankTransition(marker, 1) ? OTAP_OVERLAY_NOTHING : OTAP_OVERLAY_FAILED;
    }
    return OTAP_OVERLAY_FAILED;
}

}  // namespace

extern "C" {

bool OTAP_RequestActivation(bool rollback, uint8_t forced, uint32_t sufi) {
    OTAP_UpdateRecord r;
    OTAP_GetUpdateRequest(&r);
    r.request = rollback ? OTAP_REQUEST_ROLLBACK : OTAP_REQUEST_UPDATE;
    r.sufi = sufi;
    r.status = OTAP_UPDATE_INITIAL;
    r.flag20 = 0;
    r.flag21 = 0;
    r.forced = forced;
    if (!OTAP_SetUpdateRequest(&r)) return false;
    OTAP_LogPrint(2, "%s %08X (%s)", rollback ? "Rolling back" : "Activating", sufi,
                  forced != 0 ? "forced" : "user requested");
    OTAP_PostExternalAccess();
    return true;
}

void OTAP_PostExternalAccess(void) {
    OS_PostCall(OS_TASK_FS_CLIENT, [](void*) {
        SIG_SetExternalAccessInhibit(0);
        SIG_NotifyExternalAccess();
    });
}

bool OTAP_HaveDbBackup(void) {
    for (uint32_t row = 0; row < OTAP_BACKUP_ROWS; ++row) {
        if (!FS_Exists(BackupPath(row))) return false;
    }
    return true;
}

bool OTAP_StartDbBackup(OTAP_DbJobCallback* callback) {
    if (g.job != Job::kNone) SYSERR_Fatal(0, static_cast<uint32_t>(g.job), SYSERR_HERE());
    char path[24];
    OTAP_StateFilePath("backup", path, sizeof path);
    OTAP_DeleteSync(path);
    OTAP_BackupDirPath(path, sizeof path);
    OTAP_DeleteStoreFiles(path);
    if (OTAP_HaveDbBackup()) return false;
    g.job = Job::kBackup;
    g.callback = callback;
    g.row = 0;
    BackupRow();
    return true;
}

bool OTAP_StartDbRestore(OTAP_DbJobCallback* callback) {
    if (g.job != Job::kNone) SYSERR_Fatal(0, static_cast<uint32_t>(g.job), SYSERR_HERE());
    if (!OTAP_HaveDbBackup()) return false;
    g.job = Job::kRestore;
    g.callback = callback;
    g.row = 0;
    if (!NV_Begin()) SYSERR_Fatal(0, 0, SYSERR_HERE());
    NV_ResetFlaggedItems();
    const uint8_t mark = 1;
    NV_WriteItem(OTAP_ITEM_RESTORE_MARK, &mark, sizeof mark);
    g.commit = NV_ChangeRecord{};
    g.commit.function = &RestoreMarked;
    NV_Commit(&g.commit);
    return true;
}

uint32_t OTAP_OverlaySwitch(uint32_t sufi) {
    char manifest[OTAP_PATH_BYTES];
    OTAP_TransferFilePath(sufi, manifest, sizeof manifest);
    OTAP_PatchList* list = OTAP_BuildPatchList(manifest, 0, HAL_GetPlatformId());
    if (list == nullptr) return OTAP_OVERLAY_FAILED;
    bool area0 = false;
    bool area12 = false;
    bool readable = true;
    for (uint32_t i = 0; readable && i < OTAP_PatchListCount(list); ++i) {
        const OTAP_PatchListEntry* e = OTAP_PatchListNext(list, static_cast<int32_t>(i));
        FS_FileHandle* h = nullptr;
        if (e == nullptr || FS_Open(&h, e->path) != FS_RESULT_OK || h == nullptr) {
            readable = false;
            break;
        }
        if (e->dataOffset > FS_Size(h)) {
            readable = false;
        } else {
            FS_Seek(h, e->dataOffset);
            OTAP_ComponentDescriptor* d = OTAP_ReadComponentDescriptor(h);
            if (d == nullptr) {
                readable = false;
            } else {
                area0 = area0 || d->area == 0;
                area12 = area12 || d->area == 1 || d->area == 2;
                OS_Free(d);
            }
        }
        FS_Close(&h);
    }
    OTAP_FreePatchList(list);
    if (!readable) return OTAP_OVERLAY_FAILED;
    uint32_t result = OTAP_OVERLAY_NOTHING;
    if (area0) {
        result = SwitchPair(1);
        if (!area12) return result;
    }
    if (area12) {
        const uint32_t p = SwitchPair(0);
        if (!area0) return p;
        return p == OTAP_OVERLAY_FAILED || result == OTAP_OVERLAY_FAILED ? OTAP_OVERLAY_FAILED : (p | result);
    }
    return result;
}

uint32_t OTAP_OverlayRevert(void) {
    uint32_t result = OTAP_OVERLAY_NOTHING;
    if (OTAP_HasBackup(1)) {
        if (!OTAP_BankTransition(1, 2)) return OTAP_OVERLAY_FAILED;
        result = OTAP_OVERLAY_SWITCHED;
    }
    if (OTAP_HasBackup(0)) return OTAP_BankTransition(0, 2) ? OTAP_OVERLAY_SWITCHED : OTAP_OVERLAY_FAILED;
    return result;
}

void OTAP_CheckPendingSwitch(void) {
    if (OTAP_IsStartBlocked() != 0) return;
    OTAP_UpdateRecord r;
    if (!OTAP_GetUpdateRequest(&r)) return;
    const uint32_t word = OTAP_TrialRead();
    if (word >= 2 && word <= 31) {
        OTAP_PostExternalAccess();
        return;
    }
    if (r.request == OTAP_REQUEST_UPDATE || r.request == OTAP_REQUEST_ROLLBACK || word == 1) {
        OS_PostCall(OS_TASK_FS_CLIENT, [](void*) {
            SIG_SetExternalAccessInhibit(1);
            OTAP_SchedDeleteState();
            if (!OTAP_UpdateSequencerStart()) OTAP_PostExternalAccess();
        });
    }
}

bool OTAP_IsSwitchPending(void) { return OTAP_IsStartBlocked() == 0 && OTAP_IsUpdatePending(); }

bool OTAP_IsActivationPending(void) { return OTAP_IsSwitchPending(); }

void OTAP_NotifyStartupCode(uint32_t code) {
    if (code == OTAP_STARTUP_CODE_ACTIVATION) OTAP_CheckPendingSwitch();
}

void OTAP_ActivationResetForTest(void) { g = State{}; }
}
