// Activation requests, external access, database backup and restore jobs,
// overlay switch and revert.
#include "otap/otap_activation.h"

#include "drivers/board_ctrl.h"
#include "drivers/hal_tasks.h"
#include "otap/otap_bearer.h"
#include "otap/otap_datagram.h"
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
#include "otap/otap_verify.h"
#include "system/be_bytes.h"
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

// The decisions' settings writes: the response in flight (item 33) and the
// "not ready" answer being stored (item 32).
struct Decisions {
    bool responseInFlight;
    uint8_t responseType;
    NV_ChangeRecord responseCommit;
    bool notReadyStoring;
    NV_ChangeRecord notReadyCommit;
};
Decisions d;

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
    // A running trial hands external access back, unless the update's final
    // record was lost after the trial started: then every such start would
    // restart in this mode until the trial ran out and rolled back a
    // complete update. The sequencer completes the record instead.
    if (word >= 2 && word <= 31 && !OTAP_UpdateAwaitsFinalRecord(&r)) {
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

uint32_t OTAP_CheckActivation(const OTAP_UpdateRecord* r, uint32_t manifest, uint32_t sufi) {
    if (r->sufi == sufi &&
        (r->request == OTAP_REQUEST_UPDATE_FINISHED || r->request == OTAP_REQUEST_ROLLBACK_FINISHED)) {
        return OTAP_CHECK_DONE;
    }
    if (sufi != manifest) return OTAP_CHECK_MISMATCH;
    switch (OTAP_VerifyManifest(sufi, true)) {
        case OTAP_VERIFY_UNUSABLE: return OTAP_CHECK_CONTENT;
        case OTAP_VERIFY_FAILED: return OTAP_CHECK_SYSTEM;
        default: break;
    }
    switch (OTAP_SchedManifestStatus(sufi)) {
        case OTAP_MANIFEST_IN_PROGRESS: return OTAP_CHECK_NOT_READY;
        case OTAP_MANIFEST_FAILED: return OTAP_CHECK_PREPATCH;
        case OTAP_MANIFEST_COMPLETE: return OTAP_CHECK_OK;
        default: return OTAP_CHECK_MISMATCH;
    }
}

bool OTAP_DecideActivation(uint32_t sufi, uint32_t manifest, uint32_t bearerId, uint32_t type) {
    OTAP_LogPrint(OTAP_LOG_NORMAL, "Activation type %d for %08X", static_cast<int>(type), sufi);
    if (HAL_GetDeferredActivationOption() == 0) type = 0;
    OTAP_UpdateRecord r;
    OTAP_GetUpdateRequest(&r);
    const uint32_t check = OTAP_CheckActivation(&r, manifest, sufi);
    uint32_t code = 0;
    switch (check) {
        case OTAP_CHECK_CONTENT:
            OTAP_LogPrint(OTAP_LOG_CRITICAL, "Cannot activate %08X (file content problems)", sufi);
            code = OTAP_RESPONSE_CONTENT;
            break;
        case OTAP_CHECK_SYSTEM:
            OTAP_LogPrint(OTAP_LOG_CRITICAL, "Cannot activate %08X (system check failed)", sufi);
            code = OTAP_RESPONSE_SYSTEM_CHECK;
            break;
        case OTAP_CHECK_DONE:
            OTAP_LogPrint(OTAP_LOG_CRITICAL, "Already activated %08X", sufi);
            code = r.request == OTAP_REQUEST_ROLLBACK_FINISHED ? OTAP_RESPONSE_ROLLED_BACK : r.status;
            break;
        case OTAP_CHECK_MISMATCH:
            OTAP_LogPrint(OTAP_LOG_CRITICAL, "Cannot activate %08X (manifest is %08X)", sufi, manifest);
            code = OTAP_RESPONSE_MISMATCH_OR_NOT_ACTIVE;
            break;
        case OTAP_CHECK_PREPATCH:
            OTAP_LogPrint(OTAP_LOG_CRITICAL, "Cannot activate %08X (pre-patching failed)", sufi);
            code = OTAP_RESPONSE_PREPATCH_OR_NO_BACKUP;
            break;
        case OTAP_CHECK_NOT_READY: {
            if (d.notReadyStoring) return false;
            d.notReadyStoring = true;
            OTAP_LogPrint(OTAP_LOG_CRITICAL, "Cannot activate %08X (not ready)", sufi);
            uint8_t item[12];
            be::Put32(item, bearerId);
            be::Put32(item + 4, sufi);
            be::Put32(item + 8, type);
            if (!NV_Begin()) {
                d.notReadyStoring = false;  // the settings store is not open: nothing kept
                return false;
            }
            NV_WriteItem(OTAP_ITEM_DEFERRED_REQUEST, item, sizeof item);
            d.notReadyCommit = NV_ChangeRecord{};
            d.notReadyCommit.function = +[](NV_ChangeRecord*, uint32_t) {
                OS_PostCall(OS_TASK_FS_CLIENT, [](void*) {
                    d.notReadyStoring = false;
                    uint8_t held[12] = {};
                    NV_ReadItem(OTAP_ITEM_DEFERRED_REQUEST, held, sizeof held);
                    OTAP_QueueResponse(OTAP_RESPONSE_PENDING, be::Get32(held + 4), OTAP_ACTIVATE_RESPONSE);
                });
            };
            NV_Commit(&d.notReadyCommit);
            return false;
        }
        case OTAP_CHECK_OK: break;
        default: SYSERR_Fatal(sufi, check, SYSERR_HERE());
    }
    if (check != OTAP_CHECK_OK) {
        OTAP_QueueResponse(code, sufi, OTAP_ACTIVATE_RESPONSE);
        return true;
    }
    r.sufi = sufi;
    r.status = OTAP_UPDATE_INITIAL;
    r.flag20 = 0;
    r.flag21 = 0;
    if (type == 0 && OTAP_OperationAllowed()) {
        if (OTAP_RequestActivation(false, 1, sufi)) {
            OTAP_LogPrint(OTAP_LOG_CRITICAL, "Pending activation %08X", sufi);
        } else {
            OTAP_LogPrint(OTAP_LOG_CRITICAL, "Could not store activation %08X", sufi);
            OTAP_QueueResponse(OTAP_RESPONSE_NOT_STORED, sufi, OTAP_ACTIVATE_RESPONSE);
        }
        return true;
    }
    if (type == 1 || type == 3) {
        r.request = OTAP_REQUEST_ACTIVATION_PENDING;
        r.forced = 0;
    } else {
        r.request = OTAP_REQUEST_ACTIVATION_DEFERRED;
        r.forced = 1;
    }
    if (!OTAP_SetUpdateRequest(&r)) {
        OTAP_LogPrint(OTAP_LOG_CRITICAL, "Could not store activation %08X", sufi);
        OTAP_QueueResponse(OTAP_RESPONSE_NOT_STORED, sufi, OTAP_ACTIVATE_RESPONSE);
        return true;
    }
    OTAP_LogPrint(OTAP_LOG_CRITICAL, "Pending activation %08X", sufi);
    OTAP_NotifyActivationState(type == 1 ? 1 : 0);
    OTAP_QueueResponse(OTAP_RESPONSE_PENDING, sufi, OTAP_ACTIVATE_RESPONSE);
    return true;
}

void OTAP_DecideRollback(uint32_t sufi, uint32_t /*bearerId*/, uint32_t type) {
    OTAP_LogPrint(OTAP_LOG_NORMAL, "Rollback type %d for %08X", static_cast<int>(type), sufi);
    if (HAL_GetDeferredActivationOption() == 0) type = 0;
    OTAP_UpdateRecord r;
    OTAP_GetUpdateRequest(&r);
    if (r.sufi == sufi && r.request == OTAP_REQUEST_ROLLBACK_FINISHED) {
        OTAP_LogPrint(OTAP_LOG_CRITICAL, "Already rolled back %08X", sufi);
        OTAP_QueueResponse(r.status, sufi, OTAP_ROLLBACK_RESPONSE);
        return;
    }
    if (r.installed != sufi) {
        OTAP_LogPrint(OTAP_LOG_CRITICAL, "Cannot rollback %08X (not active)", sufi);
        OTAP_QueueResponse(OTAP_RESPONSE_MISMATCH_OR_NOT_ACTIVE, sufi, OTAP_ROLLBACK_RESPONSE);
        return;
    }
    if (!OTAP_HaveDbBackup()) {
        OTAP_LogPrint(OTAP_LOG_CRITICAL, "No backup for %08X", sufi);
        OTAP_QueueResponse(OTAP_RESPONSE_PREPATCH_OR_NO_BACKUP, sufi, OTAP_ROLLBACK_RESPONSE);
        return;
    }
    r.sufi = sufi;
    r.status = OTAP_UPDATE_INITIAL;
    r.flag20 = 0;
    r.flag21 = 0;
    r.forced = 1;
    if (type == 0 && OTAP_OperationAllowed()) {
        if (OTAP_RequestActivation(true, 1, sufi)) {
            OTAP_LogPrint(OTAP_LOG_CRITICAL, "Pending rollback %08X", sufi);
        } else {
            OTAP_LogPrint(OTAP_LOG_CRITICAL, "Could not store rollback for %08X", sufi);
            OTAP_QueueResponse(OTAP_RESPONSE_NOT_STORED, sufi, OTAP_ROLLBACK_RESPONSE);
        }
        return;
    }
    r.request = OTAP_REQUEST_ROLLBACK_DEFERRED;
    if (!OTAP_SetUpdateRequest(&r)) {
        OTAP_LogPrint(OTAP_LOG_CRITICAL, "Could not store rollback for %08X", sufi);
        OTAP_QueueResponse(OTAP_RESPONSE_NOT_STORED, sufi, OTAP_ROLLBACK_RESPONSE);
        return;
    }
    OTAP_LogPrint(OTAP_LOG_CRITICAL, "Pending rollback for %08X", sufi);
    OTAP_NotifyActivationState(0);
    OTAP_QueueResponse(OTAP_RESPONSE_PENDING, sufi, OTAP_ROLLBACK_RESPONSE);
}

void OTAP_QueueResponse(uint32_t code, uint32_t sufi, uint8_t datagramType) {
    if (d.responseInFlight) return;
    d.responseInFlight = true;
    d.responseType = datagramType;
    uint8_t item[8];
    be::Put32(item, sufi);
    be::Put32(item + 4, code);
    if (!NV_Begin()) {
        d.responseInFlight = false;  // the settings store is not open: dropped
        return;
    }
    NV_WriteItem(OTAP_ITEM_PENDING_RESPONSE, item, sizeof item);
    d.responseCommit = NV_ChangeRecord{};
    d.responseCommit.function = +[](NV_ChangeRecord*, uint32_t) {
        OS_PostCall(OS_TASK_FS_CLIENT, [](void*) {
            d.responseInFlight = false;
            uint8_t held[8] = {};
            NV_ReadItem(OTAP_ITEM_PENDING_RESPONSE, held, sizeof held);
            const uint32_t heldSufi = be::Get32(held);
            if (heldSufi == OTAP_SUFI_NONE) return;
            OTAP_UnicastDatagram* dg = OTAP_NewDatagram(d.responseType);
            if (dg == nullptr) return;
            OTAP_SetT(dg, 0);
            OTAP_SetSufi(dg, heldSufi);
            OTAP_SetOperationType(dg, static_cast<uint8_t>(be::Get32(held + 4)));
            if (const OTAP_AddressKey* server = OTAP_AddressTableFirst(0)) {
                OTAP_SendBuffer(server, OTAP_DatagramBuffer(dg), nullptr);
            }
            OTAP_FreeDatagram(dg);
        });
    };
    NV_Commit(&d.responseCommit);
}

void OTAP_NotifyActivationState(uint8_t prompt) {
    OTAP_UpdateRecord r;
    const bool read = OTAP_GetUpdateRequest(&r);
    const bool promptCounts = read && OTAP_OperationAllowed() && prompt != 0;
    const uint8_t node = OS_GetLocalNodeId();
    if (read && r.flag20 == 0 &&
        (r.request == OTAP_REQUEST_UPDATE_FINISHED || r.request == OTAP_REQUEST_ROLLBACK_FINISHED)) {
        uint8_t m[OTAP_UPDATE_NOTICE_BYTES] = {};
        *reinterpret_cast<OS_Message*>(m) =
            OS_Message{static_cast<uint16_t>(sizeof m), OTAP_MSG_UPDATE_NOTICE, OS_MSG_KIND_QUEUED};
        m[8] = node;
        m[9] = 2;
        m[10] = node;
        m[11] = 2;
        const bool rolledBack = r.request == OTAP_REQUEST_ROLLBACK_FINISHED && r.status != OTAP_UPDATE_TRIAL_FAILED;
        be::Put32(m + 12, rolledBack ? OTAP_NOTICE_KIND_ROLLBACK : OTAP_NOTICE_KIND_UPDATE);
        m[16] = r.forced;
        const bool good = r.status == OTAP_UPDATE_GOOD;
        be::Put32(m + 20, good ? 1 : 2);
        be::Put32(m + 24, good ? 0 : 1);
        OS_PostMessage(OS_TASK_PERS, reinterpret_cast<OS_Message*>(m));
    }
    uint8_t m[OTAP_ACTIVATION_STATE_BYTES] = {};
    *reinterpret_cast<OS_Message*>(m) =
        OS_Message{static_cast<uint16_t>(sizeof m), OTAP_MSG_ACTIVATION_STATE, OS_MSG_KIND_QUEUED};
    m[8] = node;
    m[9] = 2;
    m[10] = node;
    m[11] = 2;
    const bool pending = read && r.request == OTAP_REQUEST_ACTIVATION_PENDING;
    m[12] = pending ? 1 : 0;
    m[13] = pending && promptCounts ? 1 : 0;
    const bool requested = r.request == OTAP_REQUEST_UPDATE || r.request == OTAP_REQUEST_ROLLBACK ||
                           r.request == OTAP_REQUEST_ACTIVATION_DEFERRED ||
                           r.request == OTAP_REQUEST_ROLLBACK_DEFERRED;
    m[14] = !requested && OTAP_HaveDbBackup() ? 1 : 0;
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<OS_Message*>(m));
}

void OTAP_ActivationResetForTest(void) {
    g = State{};
    d = Decisions{};
}
}
